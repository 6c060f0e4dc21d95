// Records of the device memory that a vision channel keeps per task and per
// channel: the result buffers copied back when a task's result is fetched
// (MemoryInfo) and the channel workspaces (ChnWorkspace). The channel
// context stores them; the vision processor fills them and frees the memory
// they name; the executors read the workspaces.
//
// The memory a channel keeps from one task to the next (its workspaces, its
// intermediate buffer, its stitching memory) is shared: the channel holds one
// reference, and every launch that was handed its addresses holds another
// (ChnMemoryHold) until the device ran the launch. The memory is freed with
// the last reference, so neither destroying the channel nor replacing the
// memory frees it under queued work.
//
// Plain records: not synchronised; their owner guards them. A hold may be
// copied and dropped on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>

namespace Ovra {

// A reference to shared channel memory; null: none.
using ChnMemoryHold = std::shared_ptr<void>;

// One result buffer of a task.
struct MemoryInfo {
  uint64_t srcDevAddr;   // device buffer the task writes
  uint64_t dstUserAddr;  // the user's buffer it is copied to
  uint64_t size;         // bytes
  bool valid;            // true: copy back when the result is fetched
};

constexpr size_t kChnWorkspacePicSizes = 8;

// One channel workspace.
struct ChnWorkspace {
  uint32_t picSize[kChnWorkspacePicSizes];
  uint64_t devAddr;
};

static_assert(std::is_trivially_copyable<MemoryInfo>::value && sizeof(MemoryInfo) == 32, "MemoryInfo layout");
static_assert(offsetof(MemoryInfo, dstUserAddr) == 8 && offsetof(MemoryInfo, size) == 16 &&
                  offsetof(MemoryInfo, valid) == 24,
              "MemoryInfo layout");
static_assert(std::is_trivially_copyable<ChnWorkspace>::value && sizeof(ChnWorkspace) == 40, "ChnWorkspace layout");
static_assert(offsetof(ChnWorkspace, devAddr) == 32, "ChnWorkspace layout");

}  // namespace Ovra
