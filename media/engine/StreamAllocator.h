// The stream pools of one device engine: one SteamRepo per stream type with
// hardware work (0 vision, 1 JPEG encode, 2 JPEG decode), all creating their
// streams in the device's report group and context, each limited by the chip
// edition (GetStmLimit). Types above 2 have no pool: Alloc and Get answer
// null and Free ignores them.
//
// Thread-safe as its pools are; construction and destruction happen while no
// other thread uses the device engine. Owns the pools and their streams, not
// the group or context.
#pragma once

#include <cstdint>

#include "engine/SteamRepo.h"
#include "engine/StreamType.h"

namespace Ovra {

class StreamAllocator {
 public:
  StreamAllocator(rtOvraGroup_t group, rtContext_t context);
  // Destroys the pools in the order 2, 1, 0 (the array's reverse order).
  ~StreamAllocator() = default;
  StreamAllocator(const StreamAllocator&) = delete;
  StreamAllocator& operator=(const StreamAllocator&) = delete;

  // The pool limit of the chip type read at load: chip type 5 allows
  // {10, 4, 28} streams of types 0, 1, 2, every other chip {2, 1, 2}; any
  // other stream type 1.
  uint32_t GetStmLimit(StreamType type) const;
  rtStream_t Alloc(StreamType type);
  rtStream_t Get(StreamType type);
  void Free(StreamType type, rtStream_t stream);

 private:
  SteamRepo pools_[kPooledStreamTypes];
};

}  // namespace Ovra
