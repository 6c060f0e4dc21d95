/*
 * Binds a table of adapter symbols to typed function pointers once, at construction, and then
 * turns each decode call into one call through its pointer. A table row ties a symbol name to the
 * member that receives it and to the text logged when that member is null; the enum gives each row
 * its index. Every operation hands adapter::Forward its call site, a pair of failure answers, its
 * row, its pointer and the caller's arguments in their original order. The object keeps no channel
 * state, so any order of create, start, send and get is left to the adapter.
 */
#include "vdec_wrapper_dev.h"

#include "base/ovra_err_code.h"

namespace ovra {
namespace {

using adapter::Store;

// Rows of VdecWrapperDev::kRows.
enum VdecRow : size_t {
  // The order must follow kRows line by line, since an operation finds its row by this index. The
  // values run from 0 here to 22 for kGetDisplayMode.
  kGetPicBufferSize,
  kGetTmvBufferSize,
  kCreateChn,
  kDestroyChn,
  kSetChnAttr,
  kGetChnAttr,
  kSetProtocolParam,
  kGetProtocolParam,
  kStartRecvStream,
  kStopRecvStream,
  kQueryStatus,
  kResetChn,
  kSetChnParam,
  kGetChnParam,
  kSendStream,
  kGetFrame,
  kReleaseFrame,
  kGetFd,
  kCloseFd,
  kGetImageInfo,
  kSetJpegdPrecMode,
  kSetDisplayMode,
  kGetDisplayMode,
  // One past the last index, so it equals the number of rows (23); new entries go above it.
  kVdecRows
};

// The first answer is for a function that was not bound, the second for a device-id hook that
// failed, so a caller can tell an old adapter library from a device problem.
constexpr adapter::Answers kAnswers = {ERR_VDEC_NOT_SUPPORT, ERR_VDEC_SYS_ERROR, false};
// The buffer-size queries answer a size: 0 when the adapter is not reached.
constexpr adapter::Answers kSizeAnswers = {0, 0, false};

}  // namespace

// Each row carries both the symbol and the member it fills, so the binding does not depend on the
// order. The order matters to Forward: with two rows swapped, a call would still go through its
// own pointer but log the other member's null text. The table is a static member because Store
// names private members. A symbol is looked up by name alone, so the compiler cannot check it
// against the member's signature; a changed adapter signature must be changed in the header by
// hand.
const VdecWrapperDev::Row VdecWrapperDev::kRows[] = {
    {"VdecGetPicBufferSize", &Store<&VdecWrapperDev::vdecGetPicBufferSizeFunPtr_>,
     "vdecGetPicBufferSizeFunPtr_ is null", true},
    {"VdecGetTmvBufferSize", &Store<&VdecWrapperDev::vdecGetTmvBufferSizeFunPtr_>,
     "vdecGetTmvBufferSizeFunPtr_ is null", true},
    {"KoMpiVdecCreateChn", &Store<&VdecWrapperDev::vdecCreateChnFunPtr_>, "vdecCreateChnFunPtr_ is null", true},
    {"KoMpiVdecDestroyChn", &Store<&VdecWrapperDev::vdecDestroyChnFunPtr_>, "vdecDestroyChnFunPtr_ is null", true},
    {"KoMpiVdecSetChnAttr", &Store<&VdecWrapperDev::vdecSetChnAttrFunPtr_>, "vdecSetChnAttrFunPtr_ is null", true},
    {"KoMpiVdecGetChnAttr", &Store<&VdecWrapperDev::vdecGetChnAttrFunPtr_>, "vdecGetChnAttrFunPtr_ is null", true},
    {"KoMpiVdecSetProtocolParam", &Store<&VdecWrapperDev::vdecSetProtocolParamFunPtr_>,
     "vdecSetProtocolParamFunPtr_ is null", true},
    {"KoMpiVdecGetProtocolParam", &Store<&VdecWrapperDev::vdecGetProtocolParamFunPtr_>,
     "vdecGetProtocolParamFunPtr_ is null", true},
    {"KoMpiVdecStartRecvStream", &Store<&VdecWrapperDev::vdecStartRecvStreamFunPtr_>,
     "vdecStartRecvStreamFunPtr_ is null", true},
    {"KoMpiVdecStopRecvStream", &Store<&VdecWrapperDev::vdecStopRecvStreamFunPtr_>, "vdecStopRecvStreamFunPtr_ is null",
     true},
    {"KoMpiVdecQueryStatus", &Store<&VdecWrapperDev::vdecQueryStatusFunPtr_>, "vdecQueryStatusFunPtr_ is null", true},
    {"KoMpiVdecResetChn", &Store<&VdecWrapperDev::vdecResetChnFunPtr_>, "vdecResetChnFunPtr_ is null", true},
    {"KoMpiVdecSetChnParam", &Store<&VdecWrapperDev::vdecSetChnParamFunPtr_>, "vdecSetChnParamFunPtr_ is null", true},
    {"KoMpiVdecGetChnParam", &Store<&VdecWrapperDev::vdecGetChnParamFunPtr_>, "vdecGetChnParamFunPtr_ is null", true},
    {"KoMpiVdecSendStream", &Store<&VdecWrapperDev::vdecSendStreamFunPtr_>, "vdecSendStreamFunPtr_ is null", true},
    {"KoMpiVdecGetFrame", &Store<&VdecWrapperDev::vdecGetFrameFunPtr_>, "vdecGetFrameFunPtr_ is null", true},
    {"KoMpiVdecReleaseFrame", &Store<&VdecWrapperDev::vdecReleaseFrameFunPtr_>, "vdecReleaseFrameFunPtr_ is null",
     true},
    {"KoMpiVdecGetFd", &Store<&VdecWrapperDev::vdecGetFdFunPtr_>, "vdecGetFdFunPtr_ is null", true},
    {"KoMpiVdecCloseFd", &Store<&VdecWrapperDev::vdecCloseFdFunPtr_>, "vdecCloseFdFunPtr_ is null", true},
    {"KoMpiOvraGetImageInfo", &Store<&VdecWrapperDev::vdecOvraGetImageInfoFunPtr_>,
     "vdecOvraGetImageInfoFunPtr_ is null", true},
    {"ko_mpi_vdec_set_jpegd_precision_mode", &Store<&VdecWrapperDev::vdecOvraSetJpegdPrecModeFunPtr_>,
     "vdecOvraSetJpegdPrecModeFunPtr_ is null", true},
    {"KoMpiVdecSetDisplayMode", &Store<&VdecWrapperDev::vdecSetDisplayModeFunPtr_>, "vdecSetDisplayModeFunPtr_ is null",
     true},
    {"KoMpiVdecGetDisplayMode", &Store<&VdecWrapperDev::vdecGetDisplayModeFunPtr_>, "vdecGetDisplayModeFunPtr_ is null",
     true},
};

// Binding here, before the object can be shared, is what lets the operations read the pointers
// without a lock.
VdecWrapperDev::VdecWrapperDev() { LoadFunctions(); }

void VdecWrapperDev::LoadFunctions() {
  // The header declares kRows without a bound, so its size is known only after the definition
  // above. An enumerator added without its row gives 23 rows against 24 and stops the build; rows
  // in the wrong order pass unnoticed.
  static_assert(sizeof(kRows) / sizeof(kRows[0]) == kVdecRows, "one row per symbol");
  // A symbol that is not found leaves its member null, and the failure shows only when that
  // operation is called; the other operations keep working.
  adapter::BindAdapter(*this, kRows,
                       {OVRA_CALL_SITE, log::CallSite{__FILE__, __LINE__, "VdecLoadFunc"}, "vdec", false});
}

int32_t VdecWrapperDev::ko_mpi_vdec_set_jpegd_precision_mode(int32_t chn, ko_jpegd_precision_mode mode) {
  // The adapter's symbol for this one is in lower case with underscores, unlike the KoMpi names of
  // the other channel operations.
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kSetJpegdPrecMode], vdecOvraSetJpegdPrecModeFunPtr_, chn,
                          mode);
}

uint32_t VdecWrapperDev::VDEC_GetPicBufferSize(PAYLOAD_TYPE_E type, uint32_t width, uint32_t height,
                                               koPIXEL_FORMAT_E pixelFormat, koDATA_BITWIDTH_E bitWidth,
                                               uint32_t bufParam) {
  // The result is an unsigned size, so an error code would read as a huge buffer: 0xA0058008 is
  // 2684715016 bytes. That is why kSizeAnswers is used, and why a caller must treat 0 as failure
  // before allocating.
  return adapter::Forward(OVRA_CALL_SITE, kSizeAnswers, kRows[kGetPicBufferSize], vdecGetPicBufferSizeFunPtr_, type,
                          width, height, pixelFormat, bitWidth, bufParam);
}

uint32_t VdecWrapperDev::VDEC_GetTmvBufferSize(PAYLOAD_TYPE_E type, uint32_t width, uint32_t height) {
  // Shares the zero-on-failure answers of the picture-buffer query, for the same reason.
  return adapter::Forward(OVRA_CALL_SITE, kSizeAnswers, kRows[kGetTmvBufferSize], vdecGetTmvBufferSizeFunPtr_, type,
                          width, height);
}

int32_t VdecWrapperDev::KO_MPI_VDEC_CreateChn(int32_t chn, const koVDEC_CHN_ATTR_S* attr) {
  // The attribute pointer is passed on as it came, so a null or an out-of-range channel reaches
  // the adapter, and its verdict is what the caller gets.
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kCreateChn], vdecCreateChnFunPtr_, chn, attr);
}

int32_t VdecWrapperDev::KO_MPI_VDEC_DestroyChn(int32_t chn) {
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kDestroyChn], vdecDestroyChnFunPtr_, chn);
}

int32_t VdecWrapperDev::KO_MPI_VDEC_SetChnAttr(int32_t chn, const koVDEC_CHN_ATTR_S* attr) {
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kSetChnAttr], vdecSetChnAttrFunPtr_, chn, attr);
}

int32_t VdecWrapperDev::KO_MPI_VDEC_GetChnAttr(int32_t chn, koVDEC_CHN_ATTR_S* attr) {
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kGetChnAttr], vdecGetChnAttrFunPtr_, chn, attr);
}

int32_t VdecWrapperDev::KO_MPI_VDEC_SetProtocolParam(int32_t chn, const koVDEC_PRTCL_PARAM_S* param) {
  // The structure is not converted on the way, so its layout here must match the one the adapter
  // library was built with.
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kSetProtocolParam], vdecSetProtocolParamFunPtr_, chn, param);
}

int32_t VdecWrapperDev::KO_MPI_VDEC_GetProtocolParam(int32_t chn, koVDEC_PRTCL_PARAM_S* param) {
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kGetProtocolParam], vdecGetProtocolParamFunPtr_, chn, param);
}

int32_t VdecWrapperDev::KO_MPI_VDEC_StartRecvStream(int32_t chn) {
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kStartRecvStream], vdecStartRecvStreamFunPtr_, chn);
}

int32_t VdecWrapperDev::KO_MPI_VDEC_StopRecvStream(int32_t chn) {
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kStopRecvStream], vdecStopRecvStreamFunPtr_, chn);
}

int32_t VdecWrapperDev::KO_MPI_VDEC_QueryStatus(int32_t chn, koVDEC_CHN_STATUS_S* status) {
  // On a failure answered by Forward itself the adapter never ran, so nothing has been written to
  // status; check the result before reading it.
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kQueryStatus], vdecQueryStatusFunPtr_, chn, status);
}

int32_t VdecWrapperDev::KO_MPI_VDEC_ResetChn(int32_t chn) {
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kResetChn], vdecResetChnFunPtr_, chn);
}

int32_t VdecWrapperDev::KO_MPI_VDEC_SetChnParam(int32_t chn, const koVDEC_CHN_PARAM_S* param) {
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kSetChnParam], vdecSetChnParamFunPtr_, chn, param);
}

int32_t VdecWrapperDev::KO_MPI_VDEC_GetChnParam(int32_t chn, koVDEC_CHN_PARAM_S* param) {
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kGetChnParam], vdecGetChnParamFunPtr_, chn, param);
}

int32_t VdecWrapperDev::KO_MPI_VDEC_SendStream(int32_t chn, const koVDEC_STREAM_S* stream,
                                               const koVDEC_PIC_INFO_S* picInfo, int32_t milliSec) {
  // Neither the stream nor the picture information is copied here; both must stay valid at least
  // until the call returns. The time-out goes on unchanged, its special values being the adapter's
  // affair.
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kSendStream], vdecSendStreamFunPtr_, chn, stream, picInfo,
                          milliSec);
}

int32_t VdecWrapperDev::KO_MPI_VDEC_GetFrame(int32_t chn, koVIDEO_FRAME_INFO_S* frame, koVDEC_STREAM_S* stream,
                                             int32_t milliSec) {
  // Both frame and stream are outputs that the adapter fills. The call may block for as long as
  // the adapter honours milliSec; no lock of this class is held meanwhile, so other threads can go
  // on using the object.
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kGetFrame], vdecGetFrameFunPtr_, chn, frame, stream,
                          milliSec);
}

int32_t VdecWrapperDev::KO_MPI_VDEC_ReleaseFrame(int32_t chn, const koVIDEO_FRAME_INFO_S* frame) {
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kReleaseFrame], vdecReleaseFrameFunPtr_, chn, frame);
}

int32_t VdecWrapperDev::KO_MPI_VDEC_GetFd(int32_t chn) {
  // The descriptor and the failure codes share one return value. Both codes in kAnswers have the
  // top bit set and so are negative as int32_t, which keeps them apart from a valid descriptor.
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kGetFd], vdecGetFdFunPtr_, chn);
}

int32_t VdecWrapperDev::KO_MPI_VDEC_CloseFd(int32_t chn) {
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kCloseFd], vdecCloseFdFunPtr_, chn);
}

int32_t VdecWrapperDev::KO_MPI_OvraGetImageInfo(PAYLOAD_TYPE_E type, const koVDEC_STREAM_S* stream,
                                                koIMG_INFO_S* imgInfo) {
  // Takes a payload type instead of a channel, so it needs no channel to have been created through
  // this object.
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kGetImageInfo], vdecOvraGetImageInfoFunPtr_, type, stream,
                          imgInfo);
}

int32_t VdecWrapperDev::KO_MPI_VDEC_SetDisplayMode(int32_t chn, koVIDEO_DISPLAY_MODE_E mode) {
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kSetDisplayMode], vdecSetDisplayModeFunPtr_, chn, mode);
}

int32_t VdecWrapperDev::KO_MPI_VDEC_GetDisplayMode(int32_t chn, koVIDEO_DISPLAY_MODE_E* mode) {
  // The mode is returned through the pointer, as the return value carries only the status.
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kGetDisplayMode], vdecGetDisplayModeFunPtr_, chn, mode);
}

}  // namespace ovra
