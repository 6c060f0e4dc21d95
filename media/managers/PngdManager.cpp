/*
 * Builds one PNG decode delegate at construction and forwards each decode operation to it. The
 * constructors end in Init, which reads the run mode and chip type once and leaves either a
 * delegate, an unsupported mark or neither. Every operation then asks Delegate for the pointer,
 * and either passes its arguments on or returns the refusal code that Delegate wrote.
 */
#include "managers/PngdManager.h"

#include <utility>

#include "base/PlatformInfo.h"
#include "base/ovra_err_code.h"
#include "managers/ManagerRefusal.h"
#include "proxies/pngd_wrapper_dev.h"
#include "proxies/pngd_wrapper_hdc.h"

namespace ovra {

namespace {

constexpr const char* kPngdTag = "PNGD";

// Asked for in run mode 0 or 1 only: Init makes no delegate in any other.
std::shared_ptr<IPngdWrapper> MakeDefaultPngdWrapper() {
  if (PlatformInfo::Instance().GetRunMode() == kRunModeHost) return std::make_shared<PngdWrapperHdc>();
  return std::make_shared<PngdWrapperDev>();
}

}  // namespace

PngdManager::PngdManager() : PngdManager(PngdManagerSeams{}) {}

PngdManager::PngdManager(PngdManagerSeams seams) {
  // An empty maker tests false here and gives way to the default, so Init is handed a callable one
  // unless the caller's own target is bad.
  Init(seams.makePngdWrapper ? seams.makePngdWrapper : MakeDefaultPngdWrapper);
}

PngdManager::~PngdManager() { pngdWrapper_.reset(); }

void PngdManager::Init(const std::function<std::shared_ptr<IPngdWrapper>()>& makePngdWrapper) {
  const uint32_t runMode = PlatformInfo::Instance().GetRunMode();
  const uint32_t chipType = PlatformInfo::Instance().GetChipType();
  if (chipType == kChipPellV2B) {
    isSupported_ = false;
    return;
  }
  // isSupported_ stays true here, so later calls are refused with ERR_PNGD_NULL_PTR rather than
  // ERR_PNGD_NOT_SUPPORT.
  if (runMode != kRunModeHost && runMode != kRunModeDevice) return;
  std::shared_ptr<IPngdWrapper> wrapper;
  try {
    wrapper = makePngdWrapper();
  } catch (...) {
    OVRA_TLOGE_T(kPngdTag, "get pngd wrapper failed");
    return;
  }
  pngdWrapper_ = std::move(wrapper);
}

// Writes `*refusal` only when it returns null. The pointer is borrowed: the manager's shared
// reference keeps the delegate alive, so callers must not delete it.
IPngdWrapper* PngdManager::Delegate(const log::CallSite& site, uint32_t* refusal) const {
  // Must precede the null test: an unsupported chip has no delegate either, and would otherwise
  // answer ERR_PNGD_NULL_PTR.
  if (!isSupported_) {
    *refusal = RefuseNotSupported(site, kPngdTag, ERR_PNGD_NOT_SUPPORT, "The interface %s is not supported", site.func);
    return nullptr;
  }
  if (pngdWrapper_ == nullptr) {
    *refusal = RefuseMissingMember(site, kPngdTag, "pngdWrapper_", ERR_PNGD_NULL_PTR);
    return nullptr;
  }
  return pngdWrapper_.get();
}

uint32_t PngdManager::KO_MPI_PNGD_CreateChn(int32_t chn, const koPNGD_CHN_ATTR_S* attr) {
  uint32_t refusal = 0;
  // The call site is taken here, not inside Delegate, so that the refusal's log line and reason
  // name this operation.
  IPngdWrapper* wrapper = Delegate(OVRA_CALL_SITE, &refusal);
  return wrapper == nullptr ? refusal : wrapper->KO_MPI_PNGD_CreateChn(chn, attr);
}

uint32_t PngdManager::KO_MPI_PNGD_DestroyChn(int32_t chn) {
  uint32_t refusal = 0;
  IPngdWrapper* wrapper = Delegate(OVRA_CALL_SITE, &refusal);
  return wrapper == nullptr ? refusal : wrapper->KO_MPI_PNGD_DestroyChn(chn);
}

uint32_t PngdManager::KO_MPI_PNGD_SendStream(int32_t chn, const koIMAGE_STREAM_S* stream, koPIC_INFO_S* picInfo,
                                             int32_t milliSec) {
  uint32_t refusal = 0;
  IPngdWrapper* wrapper = Delegate(OVRA_CALL_SITE, &refusal);
  return wrapper == nullptr ? refusal : wrapper->KO_MPI_PNGD_SendStream(chn, stream, picInfo, milliSec);
}

uint32_t PngdManager::KO_MPI_PNGD_GetImageData(int32_t chn, koPIC_INFO_S* picInfo, koIMAGE_STREAM_S* stream,
                                               int32_t milliSec) {
  uint32_t refusal = 0;
  IPngdWrapper* wrapper = Delegate(OVRA_CALL_SITE, &refusal);
  return wrapper == nullptr ? refusal : wrapper->KO_MPI_PNGD_GetImageData(chn, picInfo, stream, milliSec);
}

// Takes no channel, yet passes the same gate, so it too is refused without a delegate.
uint32_t PngdManager::KO_MPI_PNG_GetImageInfo(const koIMAGE_STREAM_S* stream, koIMG_INFO_S* imgInfo) {
  uint32_t refusal = 0;
  IPngdWrapper* wrapper = Delegate(OVRA_CALL_SITE, &refusal);
  return wrapper == nullptr ? refusal : wrapper->KO_MPI_PNG_GetImageInfo(stream, imgInfo);
}

}  // namespace ovra
