#include "ErrorCodeConversion.h"

#include "ovra_err_code.h"
#include "ovra_log.h"

namespace ovra {
namespace {

constexpr uint32_t kCodeHighMask = 0xFFFF0000u;
constexpr uint32_t kCodeLowMask = 0x0000FFFFu;
constexpr uint32_t kModuleMask = 0x00FF0000u;
constexpr uint32_t kFirstConvertedErrNo = kErrInvalidChnId;
constexpr uint32_t kLastConvertedErrNo = kErrSysError;

// The modules whose codes cross into the descriptor media API.
constexpr uint32_t kConvertedModules[] = {kModVdec, kModVpc, kModVenc};

// Marks the errnos that the table leaves unconverted.
constexpr int32_t kUnknown = -1;

// Descriptor-API code by errno 2 to 21 (index errno - 2). Errno 8 of the
// decode module gives 148052 instead (see KoMpiToTvlErrCode).
constexpr int32_t kTvlCodeByErrNo[] = {
    kTvlBadParam,           // 2 channel id invalid
    kTvlBadParam,           // 3 illegal parameter
    kTvlBadParam,           // 4 resource exists
    kTvlBadParam,           // 5 resource does not exist
    kTvlBadParam,           // 6 null pointer
    kTvlInternalError,      // 7 not configured
    kTvlFeatureNotSupport,  // 8 not supported
    kTvlInternalError,      // 9 not permitted
    kUnknown,               // 10 invalid pipe id
    kUnknown,               // 11 invalid stitch group id
    kTvlAllocFailed,        // 12 memory allocation failed
    kTvlInternalError,      // 13 buffer allocation failed
    kTvlInternalError,      // 14 buffer empty
    kTvlInternalError,      // 15 buffer full
    kTvlInternalError,      // 16 system not ready
    kTvlInternalError,      // 17 bad address
    kTvlInternalError,      // 18 resource busy
    kUnknown,               // 19 buffer smaller than required
    kUnknown,               // 20 timeout
    kTvlInternalError,      // 21 internal error
};
static_assert(sizeof(kTvlCodeByErrNo) / sizeof(kTvlCodeByErrNo[0]) == kLastConvertedErrNo - kFirstConvertedErrNo + 1,
              "one row per converted errno");

bool IsConvertedModule(uint32_t code) {
  for (uint32_t module : kConvertedModules) {
    if ((code & kCodeHighMask) == (kErrCodeBase | (module << 16))) return true;
  }
  return false;
}

}  // namespace

int32_t KoMpiToTvlErrCode(uint32_t code) {
  if (code == 0) return kTvlSuccess;
  if (!IsConvertedModule(code)) {
    OVRA_LOGE("convert fail, the error code does not belong to OVRA.");
    return kTvlInternalError;
  }
  const uint32_t low = code & kCodeLowMask;
  int32_t converted = kUnknown;
  if (low >= (kErrCodeFlag | kFirstConvertedErrNo) && low <= (kErrCodeFlag | kLastConvertedErrNo)) {
    converted = kTvlCodeByErrNo[low - (kErrCodeFlag | kFirstConvertedErrNo)];
  }
  if (converted == kUnknown) {
    OVRA_LOGE("convert fail, unknown error code.");
    return kTvlInternalError;
  }
  if (code == ERR_VDEC_NOT_SUPPORT) return kTvlPicNotSupport;
  return converted;
}

uint32_t VpcToVdecErrCode(uint32_t code) {
  if (code == 0) return 0;
  if (ErrModuleOf(code) != kModVpc) {
    OVRA_LOGE("convert fail, this error code does not belong to Vpc.");
    return ERR_VDEC_SYS_ERROR;
  }
  return (code & ~kModuleMask) | (kModVdec << 16);
}

}  // namespace ovra
