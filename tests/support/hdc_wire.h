// Bytes of the host-device channel as tests, seeds and the simulated device
// write them: little-endian fields, requests (header, payload, 8 reserved
// bytes) and device-to-host messages (20-byte header, payload).
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace ovra_test {

using WireBytes = std::vector<uint8_t>;

inline void AppendLe(WireBytes& bytes, uint64_t value, int width) {
  for (int i = 0; i < width; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// The bytes of `count` records from `value` on.
template <typename T>
WireBytes BytesOf(const T& value, size_t count = 1) {
  const uint8_t* raw = reinterpret_cast<const uint8_t*>(&value);
  return WireBytes(raw, raw + sizeof(T) * count);
}

// A record whose byte i is (seed + i) & 0xFF.
template <typename T>
T Patterned(uint8_t seed) {
  T value;
  uint8_t* raw = reinterpret_cast<uint8_t*>(&value);
  for (size_t i = 0; i < sizeof(T); ++i) raw[i] = static_cast<uint8_t>(seed + i);
  return value;
}

inline WireBytes Cat(std::initializer_list<WireBytes> parts) {
  WireBytes all;
  for (const WireBytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// A payload of u32 words.
inline WireBytes Words(std::initializer_list<uint32_t> words) {
  WireBytes bytes;
  for (uint32_t word : words) AppendLe(bytes, word, 4);
  return bytes;
}

// One request as a poster writes it into a send batch.
inline WireBytes HdcRequestBytes(uint32_t type, uint32_t sequence, const WireBytes& payload, uint8_t reserved = 0) {
  WireBytes bytes = Words({static_cast<uint32_t>(payload.size() + 20), type, sequence});
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  bytes.insert(bytes.end(), 8, reserved);
  return bytes;
}

// One device-to-host message; `size` (the header's size field) defaults to
// the payload's length.
inline WireBytes HdcMsgBytes(uint32_t chnl, uint32_t type, uint32_t sequence, uint32_t retCode,
                             const WireBytes& payload = {}, int64_t size = -1) {
  WireBytes bytes = Words(
      {chnl, type, size < 0 ? static_cast<uint32_t>(payload.size()) : static_cast<uint32_t>(size), sequence, retCode});
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  return bytes;
}

}  // namespace ovra_test
