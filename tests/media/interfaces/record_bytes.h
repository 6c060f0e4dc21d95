// Byte-level helpers for tests of fixed record layouts: records filled with
// a recognisable pattern or a constant, and a record's bytes as a vector for
// whole-record comparisons.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace ovra_test {

// Distinct non-zero bytes in every position (period 251), shifted by `seed`.
inline std::vector<uint8_t> PatternBytes(size_t size, uint8_t seed = 0) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((i + seed) % 251 + 1);
  return bytes;
}

template <typename T>
T Patterned(uint8_t seed = 0) {
  T record;
  const std::vector<uint8_t> bytes = PatternBytes(sizeof(T), seed);
  std::memcpy(&record, bytes.data(), sizeof(T));
  return record;
}

template <typename T>
T Filled(uint8_t value) {
  T record;
  std::memset(&record, value, sizeof(T));
  return record;
}

template <typename T>
std::vector<uint8_t> BytesOf(const T& record) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(&record);
  return std::vector<uint8_t>(p, p + sizeof(T));
}

}  // namespace ovra_test
