// What the JPEG decoder hands the vision manager for a rotation entry: its
// decoded picture, the caller's picture and its own intermediate buffers in
// device memory, and the release of what a built entry leaves to the caller.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/Runtime.h"
#include "engine/Sqe.h"

namespace manager_test {

// Two intermediate buffers of three bytes a pixel of a width x height
// picture, freed with the set.
class IntermediateBuffers {
 public:
  IntermediateBuffers(uint32_t width, uint32_t height) {
    for (int i = 0; i < 2; ++i) {
      void* block = nullptr;
      EXPECT_EQ(Ovra::Runtime::MallocDevMem(&block, static_cast<uint64_t>(width) * height * 3), 0);
      addresses.push_back(reinterpret_cast<uintptr_t>(block));
    }
  }
  ~IntermediateBuffers() {
    for (uint64_t address : addresses) {
      void* block = reinterpret_cast<void*>(static_cast<uintptr_t>(address));
      EXPECT_EQ(Ovra::Runtime::FreeDevMem(block), 0);
    }
  }
  IntermediateBuffers(const IntermediateBuffers&) = delete;
  IntermediateBuffers& operator=(const IntermediateBuffers&) = delete;

  std::vector<uint64_t> addresses;
};

// Frees the read-only command-list memory an entry names and its TLV buffer.
inline void ReleaseEntry(const uint32_t (&words)[Ovra::Sqe::kWordCount], uint64_t tlvBuf) {
  Ovra::Sqe sqe{};
  for (size_t i = 0; i < Ovra::Sqe::kWordCount; ++i) sqe.word[i] = words[i];
  void* readOnly = reinterpret_cast<void*>(static_cast<uintptr_t>(sqe.Addr(Ovra::Sqe::kWordCmdListAddr)));
  EXPECT_EQ(Ovra::Runtime::FreeReadOnlyMem(readOnly), 0);
  void* host = reinterpret_cast<void*>(static_cast<uintptr_t>(tlvBuf));
  Ovra::Runtime::FreeMem(host);
}

}  // namespace manager_test
