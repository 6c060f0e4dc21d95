// Graph engine runtime stand-in: the attribute list's lookups, the only
// out-of-line calls of the run-time context.
#include "gxrt/ovra_context.h"

namespace gxrt {

size_t RuntimeAttrs::GetAttrNum() const { return count_; }

const void* RuntimeAttrs::GetPointerByIndex(size_t index) const {
  return (payloads_ == nullptr || index >= count_) ? nullptr : payloads_[index];
}

}  // namespace gxrt
