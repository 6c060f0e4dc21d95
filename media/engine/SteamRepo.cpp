/*
 * Hands out runtime streams from one vector that only grows, so a node's position stays fixed once
 * it is added. Init must come first, because Alloc creates streams with the stored group and
 * context. Alloc and Free keep the user counts that decide sharing, while Get walks the same
 * vector by a running counter.
 */
#include "engine/SteamRepo.h"

#include <new>

#include "base/ovra_report.h"
#include "engine/ChangeContext.h"

namespace Ovra {
namespace {
constexpr const char* kTag = "OVRA";
constexpr int32_t kStreamPriority = 0;
constexpr uint32_t kStreamFlags = 0;
}  // namespace

SteamRepo::~SteamRepo() {
  ChangeContext guard(context_);
  for (const STREAM_NODE& node : nodes_) (void)rtStreamDestroy(node.stream);
  nodes_.clear();
}

void SteamRepo::Init(rtOvraGroup_t group, rtContext_t context, uint32_t limit) {
  std::lock_guard<std::mutex> lock(mutex_);
  group_ = group;
  context_ = context;
  limit_ = limit == 0 ? 1 : limit;
}

rtStream_t SteamRepo::Alloc() {
  std::lock_guard<std::mutex> lock(mutex_);
  rtError_t ret = RT_ERROR_NONE;
  bool noRoom = false;
  if (nodes_.size() < limit_) {
    // Room first: a stream made without a place in the pool would be lost.
    try {
      nodes_.reserve(nodes_.size() + 1);
    } catch (const std::bad_alloc&) {
      noRoom = true;
    }
    rtStream_t stream = nullptr;
    if (!noRoom) {
      ChangeContext guard(context_);
      ret = rtStreamCreateByGrp(&stream, kStreamPriority, kStreamFlags, group_);
    }
    // The reserve above already made the room, so this push_back does not allocate and the new
    // stream cannot be lost to an exception.
    if (!noRoom && ret == RT_ERROR_NONE) {
      nodes_.push_back(STREAM_NODE{stream, 1});
      return stream;
    }
  }
  if (nodes_.empty()) {
    if (noRoom) {
      OVRA_TLOGE_REPORT(kTag, "Catch oom exception.");
    } else {
      OVRA_TLOGE_REPORT(kTag, "Call rtStreamCreateByGrp failed, runtime result = %d.", ret);
    }
    return nullptr;
  }
  // A pool that cannot grow shares its least-used stream.
  STREAM_NODE* least = &nodes_.front();
  for (STREAM_NODE& node : nodes_) {
    if (node.users < least->users) least = &node;
  }
  ++least->users;
  return least->stream;
}

rtStream_t SteamRepo::Get() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (nodes_.empty()) {
    OVRA_TLOGE_REPORT(kTag, "Get one stream failed, stream vector is empty.");
    return nullptr;
  }
  // With 3 streams and counter_ at 4, index 1 is served.
  size_t index = static_cast<size_t>(counter_ % nodes_.size());
  ++counter_;
  return nodes_[index].stream;
}

void SteamRepo::Free(rtStream_t stream) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (STREAM_NODE& node : nodes_) {
    if (node.stream == stream) {
      // The test keeps a surplus Free from wrapping the unsigned count, which would make Alloc
      // avoid this stream.
      if (node.users > 0) --node.users;
      return;
    }
  }
}

}  // namespace Ovra
