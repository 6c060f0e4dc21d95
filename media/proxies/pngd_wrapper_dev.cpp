/*
 * Binds the PNG decode functions of the on-device adapter by symbol name during construction, then
 * passes each call through its bound pointer. Forward takes the pointer and the table row
 * separately, so a method must name the pair that belongs together: the row supplies the
 * missing-function text and the hook flag, the pointer the call itself.
 */
#include "pngd_wrapper_dev.h"

#include "base/ovra_err_code.h"

namespace ovra {
namespace {

using adapter::Store;

// Rows of PngdWrapperDev::kRows.
enum PngdRow : size_t { kCreateChn, kDestroyChn, kSendStream, kGetImageData, kGetImageInfo, kPngdRows };

// With the last field false, a missing function is only logged, not reported as "EN0004".
constexpr adapter::Answers kAnswers = {ERR_PNGD_NOT_SUPPORT, ERR_PNGD_SYS_ERROR, false};

}  // namespace

// Order must match PngdRow, which the methods use as index. Store casts each symbol to its
// member's type, so the compiler cannot notice a signature that differs from the adapter's.
const PngdWrapperDev::Row PngdWrapperDev::kRows[] = {
    {"KoMpiPngdCreateChn", &Store<&PngdWrapperDev::pngdCreateChnFunPtr_>, "pngdCreateChnFunPtr_ is null", true},
    {"KoMpiPngdDestroyChn", &Store<&PngdWrapperDev::pngdDestroyChnFunPtr_>, "pngdDestroyChnFunPtr_ is null", true},
    {"KoMpiPngdSendStream", &Store<&PngdWrapperDev::pngdSendStreamFunPtr_>, "pngdSendStreamFunPtr_ is null", true},
    {"KoMpiPngdGetImageData", &Store<&PngdWrapperDev::pngdGetFrameFunPtr_>, "pngdGetFrameFunPtr_ is null", true},
    {"KoMpiPngGetImageInfo", &Store<&PngdWrapperDev::pngdGetImageInfoFunPtr_>, "pngdGetImageInfoFunPtr_ is null", true},
};

PngdWrapperDev::PngdWrapperDev() { LoadFunctions(); }

void PngdWrapperDev::LoadFunctions() {
  // Catches a missing or extra row, but not two swapped ones.
  static_assert(sizeof(kRows) / sizeof(kRows[0]) == kPngdRows, "one row per symbol");
  // If the library does not open, no row is stored: all pointers stay null and every call answers
  // ERR_PNGD_NOT_SUPPORT.
  adapter::BindAdapter(*this, kRows, {OVRA_CALL_SITE, log::CallSite{__FILE__, __LINE__, "LoadFunc"}, "pngd", false});
}

uint32_t PngdWrapperDev::KO_MPI_PNGD_CreateChn(int32_t chn, const koPNGD_CHN_ATTR_S* attr) {
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kCreateChn], pngdCreateChnFunPtr_, chn, attr);
}

uint32_t PngdWrapperDev::KO_MPI_PNGD_DestroyChn(int32_t chn) {
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kDestroyChn], pngdDestroyChnFunPtr_, chn);
}

uint32_t PngdWrapperDev::KO_MPI_PNGD_SendStream(int32_t chn, const koIMAGE_STREAM_S* stream, koPIC_INFO_S* picInfo,
                                                int32_t milliSec) {
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kSendStream], pngdSendStreamFunPtr_, chn, stream, picInfo,
                          milliSec);
}

uint32_t PngdWrapperDev::KO_MPI_PNGD_GetImageData(int32_t chn, koPIC_INFO_S* picInfo, koIMAGE_STREAM_S* stream,
                                                  int32_t milliSec) {
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kGetImageData], pngdGetFrameFunPtr_, chn, picInfo, stream,
                          milliSec);
}

uint32_t PngdWrapperDev::KO_MPI_PNG_GetImageInfo(const koIMAGE_STREAM_S* stream, koIMG_INFO_S* imgInfo) {
  // Takes no channel, yet its row still runs the device-id hook first.
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kGetImageInfo], pngdGetImageInfoFunPtr_, stream, imgInfo);
}

}  // namespace ovra
