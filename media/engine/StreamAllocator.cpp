/*
 * Sets up one pool per pooled stream type and forwards each call to the pool that the type
 * indexes. The type is checked before each indexing, since pools_ and the limit tables have just
 * three entries.
 */
#include "engine/StreamAllocator.h"

#include "base/PlatformInfo.h"

namespace Ovra {
namespace {

constexpr uint32_t kTarnV2Limits[kPooledStreamTypes] = {10, 4, 28};
constexpr uint32_t kOtherChipLimits[kPooledStreamTypes] = {2, 1, 2};
constexpr uint32_t kUnpooledLimit = 1;

}  // namespace

StreamAllocator::StreamAllocator(rtOvraGroup_t group, rtContext_t context) {
  for (uint32_t type = 0; type < kPooledStreamTypes; ++type) {
    // Init only stores values; no stream is created until the first Alloc on that pool.
    pools_[type].Init(group, context, GetStmLimit(static_cast<StreamType>(type)));
  }
}

uint32_t StreamAllocator::GetStmLimit(StreamType type) const {
  if (type >= kPooledStreamTypes) return kUnpooledLimit;
  bool tarnV2 = ovra::PlatformInfo::Instance().GetChipType() == ovra::kChipTarnV2;
  return tarnV2 ? kTarnV2Limits[type] : kOtherChipLimits[type];
}

rtStream_t StreamAllocator::Alloc(StreamType type) {
  return type < kPooledStreamTypes ? pools_[type].Alloc() : nullptr;
}

rtStream_t StreamAllocator::Get(StreamType type) { return type < kPooledStreamTypes ? pools_[type].Get() : nullptr; }

void StreamAllocator::Free(StreamType type, rtStream_t stream) {
  if (type < kPooledStreamTypes) pools_[type].Free(stream);
}

}  // namespace Ovra
