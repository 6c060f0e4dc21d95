// A fuzz input copied into a buffer whose offsets the harness turns into
// addresses: an array claimed by Array fits and overlaps no array claimed
// before, a region named by Within fits (and may overlap), anything else
// becomes 0. The copy ends with a NUL, so a string starting inside ends
// inside.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace ovra_fuzz {

class Copy {
 public:
  // At least `head` bytes (zero-filled past the input); the head is claimed.
  Copy(const uint8_t* data, size_t size, size_t head) : len_(std::max(size, head)), bytes_(len_ + 1, 0) {
    if (size > 0) std::memcpy(bytes_.data(), data, size);
    (void)Claim(0, head);
  }
  size_t Size() const { return len_; }
  uint8_t* At(size_t offset) { return bytes_.data() + offset; }
  uint64_t Addr(size_t offset) { return reinterpret_cast<uintptr_t>(At(offset)); }

  // The address of an array of `bytes` at `offset` that fits and overlaps no
  // array claimed before; else 0.
  uint64_t Array(uint64_t offset, uint64_t bytes) {
    return Claim(offset, bytes) ? Addr(static_cast<size_t>(offset)) : 0;
  }
  // The address of `bytes` readable at `offset` (may overlap); else 0.
  uint64_t Within(uint64_t offset, uint64_t bytes) {
    return offset < len_ && bytes <= len_ - offset ? Addr(static_cast<size_t>(offset)) : 0;
  }

  template <typename T>
  T Read(size_t offset) {
    T value;
    std::memcpy(&value, At(offset), sizeof(T));
    return value;
  }
  template <typename T>
  void Write(size_t offset, const T& value) {
    std::memcpy(At(offset), &value, sizeof(T));
  }

 private:
  bool Claim(uint64_t offset, uint64_t bytes) {
    if (offset >= len_ || bytes > len_ - offset) return false;
    for (const auto& region : claimed_) {
      if (offset < region.second && region.first < offset + bytes) return false;
    }
    claimed_.emplace_back(offset, offset + bytes);
    return true;
  }

  size_t len_;
  std::vector<uint8_t> bytes_;
  std::vector<std::pair<uint64_t, uint64_t>> claimed_;
};

}  // namespace ovra_fuzz
