// Media device memory for the picture and stream buffers that descriptors
// name.
#include <cstddef>
#include <cstdint>

#include "ovra_descs.h"
#include "ovra_export_frame.h"
#include "ovra_util.h"
#include "taven/runtime.h"
#include "tvl_ovra.h"

namespace tvl {
namespace ovra {
namespace {

// Sizes above this one would wrap in the rounding below.
constexpr uint64_t kMaxOvraSize = UINT64_MAX - 64;
constexpr uint64_t kOvraRoundUp = 63;
constexpr uint64_t kOvraAlignMask = ~uint64_t{31};

}  // namespace

// The size asked of the runtime: the next multiple of 32 at or above the
// size, plus 32 (0 -> 32, 1..32 -> 64, 33 -> 96). False (after the rule's own
// line and report) for sizes that would wrap.
bool GetAlignedSizeForOvra(uint64_t size, uint64_t* alignedSize) {
  if (size > kMaxOvraSize) {
    TVL_LOGE_INNER("%s[Check][Size]size too large: %zu", static_cast<size_t>(size));
    return false;
  }
  *alignedSize = (size + kOvraRoundUp) & kOvraAlignMask;
  return true;
}

}  // namespace ovra
}  // namespace tvl

tvlovraError tvlovraMalloc(void** devPtr, size_t size) {
  const tvl::ovra::log::CallSite site = TVL_CALL_SITE;
  return tvl::ovra::RunOwnExport<0x40026>(site, [&]() -> tvlovraError {
    TVL_LOGD_AT(site, "start to execute tvlovraMalloc, size = %zu", size);
    if (devPtr == nullptr) {
      tvl::ovra::RefuseNullParam(site, "devPtr");
      return TVL_OVRA_ERROR_INVALID_PARAM;
    }
    uint64_t alignedSize = 0;
    if (!tvl::ovra::GetAlignedSizeForOvra(size, &alignedSize)) return TVL_OVRA_ERROR_INVALID_PARAM;
    const rtError_t ret = rtOvraMalloc(devPtr, alignedSize, tvl::ovra::kDescModuleId);
    if (ret != RT_ERROR_NONE) {
      TVL_LOGE_CALL_AT(site, "%salloc device memory for ovra failed, errorCode = %d", ret);
      return tvl::ovra::log::RuntimeStatus(ret);
    }
    return TVL_OVRA_SUCCESS;
  });
}

tvlovraError tvlovraFree(void* devPtr) {
  const tvl::ovra::log::CallSite site = TVL_CALL_SITE;
  return tvl::ovra::RunOwnExport<0x40027>(site, [&]() -> tvlovraError {
    TVL_LOGD_AT(site, "start to execute tvlovraFree");
    if (devPtr == nullptr) {
      tvl::ovra::RefuseNullParam(site, "devPtr");
      return TVL_OVRA_ERROR_INVALID_PARAM;
    }
    const rtError_t ret = rtOvraFree(devPtr);
    if (ret != RT_ERROR_NONE) {
      TVL_LOGE_CALL_AT(site, "%sfree device memory for ovra failed, errorCode = %d", ret);
      return tvl::ovra::log::RuntimeStatus(ret);
    }
    return TVL_OVRA_SUCCESS;
  });
}
