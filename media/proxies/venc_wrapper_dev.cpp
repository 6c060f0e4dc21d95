/*
 * Implements the encoder interface by passing calls to functions looked up once, at construction,
 * in the on-device adapter library. The lookup table, the enum that indexes it and the member
 * function pointers belong together: a method names its row and its pointer, and the shared
 * forwarding helper does the rest. Create, destroy and attribute set take a longer path through
 * RecordedStep, which runs the adapter call under a per-channel lock and then updates what the
 * host remembers of that channel. The two query methods answer from that memory alone and never
 * reach the adapter.
 */
#include "venc_wrapper_dev.h"

#include <cstring>
#include <new>

#include "base/PlatformInfo.h"
#include "base/ovra_err_code.h"

namespace ovra {
namespace {

using adapter::Store;

// Rows of VencWrapperDev::kRows.
enum VencRow : size_t {
  // The values count up from 0 and index kRows, so an enumerator and its row must stand at the
  // same position: kCreateChn is 0 and picks the first row. The assertion in LoadFunctions
  // compares only the number of rows, so a swapped pair would still build and a call would then go
  // out with another function's row.
  kCreateChn,
  kDestroyChn,
  kStartRecvFrame,
  kStopRecvFrame,
  kQueryStatus,
  kGetStream,
  kReleaseStream,
  kSendFrame,
  kSendJpegeFrameV2,
  kRequestIDR,
  kSetModParam,
  kGetModParam,
  kGetFd,
  kCloseFd,
  kSetChnParam,
  kGetChnParam,
  kSetJpegParam,
  kGetJpegParam,
  kSetJpegHuffmanParam,
  kGetJpegHuffmanParam,
  kCompactJpegTables,
  kSetSceneMode,
  kSetRcParam,
  kGetRcParam,
  kSetRoiAttr,
  kGetRoiAttr,
  kSetRefParam,
  kGetRefParam,
  kGetSceneMode,
  kSetH264Vui,
  kGetH264Vui,
  kSetH265Vui,
  kGetH265Vui,
  kSetCuPred,
  kGetCuPred,
  kSetIntraRefresh,
  kGetIntraRefresh,
  kSetChnAttr,
  kGetChnAttr,
  kVencRows
};

// Passed with every forwarded call, so a missing function or a failed device-id hook gives the
// same code whichever operation meets it.
constexpr adapter::Answers kAnswers = {ERR_VENC_NOT_SUPPORT, ERR_VENC_SYS_ERROR, false};
// Answered by the payload query for a channel that was never created, was destroyed, or lies
// outside the records, so a caller cannot tell these cases apart.
constexpr uint32_t kFreePayloadType = 2001;
// The rate-control counterpart of kFreePayloadType, stored and answered in the same cases.
constexpr uint32_t kFreeRcMode = 18;
// Where the legacy channel attributes keep the payload type and the
// rate-control mode (read as raw bits: the caller may put any value there).
constexpr size_t kPayloadTypeOffset = 0;
// The mode is taken from bytes 60 to 63 of the attributes, so a change to the layout of
// koVENC_CHN_ATTR_S has to be followed here.
constexpr size_t kRcModeOffset = 60;

// Copies four bytes out instead of reading an enum member, so a number outside the enum arrives
// unchanged and alignment does not matter. The caller must pass a non-null attr and an offset
// whose four bytes lie inside the structure.
uint32_t U32At(const koVENC_CHN_ATTR_S* attr, size_t offset) {
  uint32_t value = 0;
  std::memcpy(&value, reinterpret_cast<const uint8_t*>(attr) + offset, sizeof(value));
  return value;
}

}  // namespace

// Each row joins a symbol name, the setter of the member that receives its address, the line
// logged when that member is null, and whether the device is told to the adapter before the call.
// A new operation needs a row here, an enumerator at the same position in VencRow and a pointer
// member of the matching signature.
const VencWrapperDev::Row VencWrapperDev::kRows[] = {
    {"KoMpiVencCreateChn", &Store<&VencWrapperDev::vencCreateChnFunPtr_>, "vencCreateChnFunPtr_ is null", true},
    {"KoMpiVencDestroyChn", &Store<&VencWrapperDev::vencDestroyChnFunPtr_>, "vencDestroyChnFunPtr_ is null", true},
    {"KoMpiVencStartRecvFrame", &Store<&VencWrapperDev::vencStartRecvFrameFunPtr_>, "vencStartRecvFrameFunPtr_ is null",
     true},
    {"KoMpiVencStopRecvFrame", &Store<&VencWrapperDev::vencStopRecvFrameFunPtr_>, "vencStopRecvFrameFunPtr_ is null",
     true},
    {"KoMpiVencQueryStatus", &Store<&VencWrapperDev::vencQueryStatusFunPtr_>, "vencQueryStatusFunPtr_ is null", true},
    {"KoMpiVencGetStream", &Store<&VencWrapperDev::vencGetStreamFunPtr_>, "vencGetStreamFunPtr_ is null", true},
    {"KoMpiVencReleaseStream", &Store<&VencWrapperDev::vencReleaseStreamFunPtr_>, "vencReleaseStreamFunPtr_ is null",
     true},
    {"KoMpiVencSendFrame", &Store<&VencWrapperDev::vencSendFrameFunPtr_>, "vencSendFrameFunPtr_ is null", true},
    {"KoMpiVencSendJpegeFrameV2", &Store<&VencWrapperDev::vencSendJpegeFrameV2FunPtr_>,
     "vencSendJpegeFrameV2FunPtr_ is null", true},
    {"KoMpiVencRequestIDR", &Store<&VencWrapperDev::vencRequestIDRFunPtr_>, "vencRequestIDRFunPtr_ is null", true},
    {"KoMpiVencSetModParam", &Store<&VencWrapperDev::vencSetModParamFunPtr_>, "vencSetModParamFunPtr_ is null", true},
    {"KoMpiVencGetModParam", &Store<&VencWrapperDev::vencGetModParamFunPtr_>, "vencGetModParamFunPtr_ is null", true},
    {"KoMpiVencGetFd", &Store<&VencWrapperDev::vencGetFdFunPtr_>, "vencGetFdFunPtr_ is null", true},
    {"KoMpiVencCloseFd", &Store<&VencWrapperDev::vencCloseFdFunPtr_>, "vencCloseFdFunPtr_ is null", true},
    {"KoMpiVencSetChnParam", &Store<&VencWrapperDev::vencSetChnParamFunPtr_>, "vencSetChnParamFunPtr_ is null", true},
    // Read without telling the adapter the device first.
    {"KoMpiVencGetChnParam", &Store<&VencWrapperDev::vencGetChnParamFunPtr_>, "vencGetChnParamFunPtr_ is null", false},
    {"KoMpiVencSetJpegParam", &Store<&VencWrapperDev::vencSetJpegParamFunPtr_>, "vencSetJpegParamFunPtr_ is null",
     true},
    {"KoMpiVencGetJpegParam", &Store<&VencWrapperDev::vencGetJpegParamFunPtr_>, "vencGetJpegParamFunPtr_ is null",
     true},
    {"KoMpiVencSetJpegHuffmanParam", &Store<&VencWrapperDev::vencSetJpegHuffmanParam_>,
     "vencSetJpegHuffmanParam_ is null", true},
    {"KoMpiVencGetJpegHuffmanParam", &Store<&VencWrapperDev::vencGetJpegHuffmanParam_>,
     "vencGetJpegHuffmanParam_ is null", true},
    {"KoMpiVencCompactJpegTables", &Store<&VencWrapperDev::vencCompactJpegTables_>, "vencCompactJpegTables_ is null",
     true},
    {"KoMpiVencSetSceneMode", &Store<&VencWrapperDev::vencSetSceneModeFunPtr_>, "vencSetSceneModeFunPtr_ is null",
     true},
    {"KoMpiVencSetRcParam", &Store<&VencWrapperDev::vencSetRcParamFunPtr_>, "vencSetRcParamFunPtr_ is null", true},
    {"KoMpiVencGetRcParam", &Store<&VencWrapperDev::vencGetRcParamFunPtr_>, "vencGetRcParamFunPtr_ is null", true},
    {"KoMpiVencSetRoiAttr", &Store<&VencWrapperDev::vencSetRoiFunPtr_>, "vencSetRoiFunPtr_ is null", true},
    {"KoMpiVencGetRoiAttr", &Store<&VencWrapperDev::vencGetRoiFunPtr_>, "vencGetRoiFunPtr_ is null", true},
    {"KoMpiVencSetRefParam", &Store<&VencWrapperDev::vencSetRefParamFunPtr_>, "vencSetRefParamFunPtr_ is null", true},
    {"KoMpiVencGetRefParam", &Store<&VencWrapperDev::vencGetRefParamFunPtr_>, "vencGetRefParamFunPtr_ is null", true},
    {"KoMpiVencGetSceneMode", &Store<&VencWrapperDev::vencGetSceneModeFunPtr_>, "vencGetSceneModeFunPtr_ is null",
     true},
    {"KoMpiVencSetH264Vui", &Store<&VencWrapperDev::vencSetH264VuiFunPtr_>, "vencSetH264VuiFunPtr_ is null", true},
    {"KoMpiVencGetH264Vui", &Store<&VencWrapperDev::vencGetH264VuiFunPtr_>, "vencGetH264VuiFunPtr_ is null", true},
    {"KoMpiVencSetH265Vui", &Store<&VencWrapperDev::vencSetH265VuiFunPtr_>, "vencSetH265VuiFunPtr_ is null", true},
    {"KoMpiVencGetH265Vui", &Store<&VencWrapperDev::vencGetH265VuiFunPtr_>, "vencGetH265VuiFunPtr_ is null", true},
    {"KoMpiVencSetCuPred", &Store<&VencWrapperDev::vencSetCuPredFunPtr_>, "vencSetCuPredFunPtr_ is null", true},
    {"KoMpiVencGetCuPred", &Store<&VencWrapperDev::vencGetCuPredFunPtr_>, "vencGetCuPredFunPtr_ is null", true},
    {"KoMpiVencSetIntraRefresh", &Store<&VencWrapperDev::vencSetIntraRefreshFunPtr_>,
     "vencSetIntraRefreshFunPtr_ is null", true},
    {"KoMpiVencGetIntraRefresh", &Store<&VencWrapperDev::vencGetIntraRefreshFunPtr_>,
     "vencGetIntraRefreshFunPtr_ is null", true},
    {"KoMpiVencSetChnAttr", &Store<&VencWrapperDev::vencSetChnAttrFunPtr_>, "vencSetChnAttrFunPtr_ is null", true},
    {"KoMpiVencGetChnAttr", &Store<&VencWrapperDev::vencGetChnAttrFunPtr_>, "vencGetChnAttrFunPtr_ is null", true},
};

// Gives all 256 channels the free values before the records are shared, so a query that finds the
// device but not a created channel still answers 2001 and 18. Relaxed stores are enough because
// the release store in UseRecordsOf publishes the finished object.
VencWrapperDev::DeviceRecords::DeviceRecords() {
  for (ChannelRecord& entry : channels) {
    entry.payloadType.store(kFreePayloadType, std::memory_order_relaxed);
    entry.rcMode.store(kFreeRcMode, std::memory_order_relaxed);
  }
}

// Only an array of pointers is made up front; the 256 entries of a device wait until an operation
// needs them. The loop is needed because new leaves the array elements without a dependable value,
// and RecordsOf takes anything but null for finished records.
VencWrapperDev::VencWrapperDev() : devices_(new std::atomic<DeviceRecords*>[kMaxDeviceCount]) {
  for (uint32_t devId = 0; devId < kMaxDeviceCount; ++devId) devices_[devId].store(nullptr, std::memory_order_relaxed);
  LoadFunctions();
}

// Deleting a slot that is still null does nothing, so unused devices need no test. No other method
// may be running by now, since they hold plain pointers into these records; the pointer array
// itself goes with devices_ afterwards.
VencWrapperDev::~VencWrapperDev() {
  for (uint32_t devId = 0; devId < kMaxDeviceCount; ++devId) delete devices_[devId].load(std::memory_order_acquire);
}

void VencWrapperDev::LoadFunctions() {
  // kVencRows is one past the last index: the 39 rows have indices 0 to 38, so a row added without
  // its enumerator, or the reverse, stops the build.
  static_assert(sizeof(kRows) / sizeof(kRows[0]) == kVencRows, "one row per symbol");
  adapter::BindAdapter(*this, kRows,
                       {OVRA_CALL_SITE, log::CallSite{__FILE__, __LINE__, "VencLoadFunc"}, "venc", false});
}

// Takes no lock. The acquire load pairs with the release store in UseRecordsOf, so a thread that
// sees the pointer also sees the free values written by the constructor.
VencWrapperDev::DeviceRecords* VencWrapperDev::RecordsOf(uint32_t devId) const {
  return devId < kMaxDeviceCount ? devices_[devId].load(std::memory_order_acquire) : nullptr;
}

VencWrapperDev::DeviceRecords* VencWrapperDev::UseRecordsOf(const log::CallSite& site, uint32_t devId) {
  DeviceRecords* records = RecordsOf(devId);
  // Leaves early in two cases: the records exist, or the device is out of range and must not index
  // devices_ below.
  if (records != nullptr || devId >= kMaxDeviceCount) return records;
  std::lock_guard<std::mutex> lock(devicesMutex_);
  // Looks again under the mutex, because another thread may have made the records while this one
  // waited; without this, the second thread would replace records already in use. The mutex gives
  // the ordering, so a relaxed load will do.
  records = devices_[devId].load(std::memory_order_relaxed);
  if (records != nullptr) return records;
  // The nothrow form turns a shortage of memory into null, which RecordedStep can answer with an
  // error code or by forwarding without a record.
  records = new (std::nothrow) DeviceRecords();
  if (records == nullptr) {
    OVRA_TLOGE_AT(site, "WRAP", "malloc venc channel records failed, devId %u", devId);
    return nullptr;
  }
  // Stored last, once construction is complete, since RecordsOf may pick the pointer up at once
  // without the mutex. The slot then keeps this pointer until the destructor, so callers may use
  // it after the lock is gone.
  devices_[devId].store(records, std::memory_order_release);
  return records;
}

const VencWrapperDev::ChannelRecord* VencWrapperDev::Queried(int32_t chn) const {
  // The cast lets one comparison reject both ends: -1 becomes 4294967295, which is above 255 just
  // as 256 is.
  const uint32_t index = static_cast<uint32_t>(chn);
  if (index >= kChannels) return nullptr;
  // Uses RecordsOf rather than UseRecordsOf, so a query never allocates records for a device.
  const DeviceRecords* records = RecordsOf(OvraDevDeviceId());
  return records == nullptr ? nullptr : &records->channels[index];
}

// Shared by the three operations that change a channel's record. The call and record parameters
// are lambdas supplied by the caller, and record runs at most once, after a successful call.
template <typename Call, typename Record>
int32_t VencWrapperDev::RecordedStep(const log::CallSite& site, int32_t chn, bool refuseUnrecorded, Call&& call,
                                     Record&& record) {
  // Read once and handed to call, so the records chosen here and the device named to the adapter
  // are the same one.
  const uint32_t devId = OvraDevDeviceId();
  const uint32_t index = static_cast<uint32_t>(chn);
  DeviceRecords* records = nullptr;
  if (index < kChannels && devId < kMaxDeviceCount) {
    records = UseRecordsOf(site, devId);
    // Taken by create only. Forwarding it anyway could leave a live channel that the queries
    // report as free, whereas destroy and attribute set go ahead without a record.
    if (records == nullptr && refuseUnrecorded) return static_cast<int32_t>(ERR_VENC_NOMEM);
  }
  // With no entry there is no lock either, so such calls on one channel are ordered by nothing in
  // this class.
  if (records == nullptr) return call(devId);
  ChannelRecord& entry = records->channels[index];
  // Must cover the call and the record write together. Otherwise a destroy could finish in the
  // adapter, a create could follow and record its type, and the destroy's late write of 2001 would
  // then mark a live channel as free.
  std::lock_guard<std::mutex> lock(entry.step);
  const int32_t result = call(devId);
  // Any other answer leaves the record as it was, so a refused second create does not disturb the
  // values of the channel already there.
  if (result == 0) record(entry);
  return result;
}

// Answers what the last successful create stored, not what the adapter says now. It takes no lock,
// so it does not wait for a create in progress and may still give the earlier value.
int32_t VencWrapperDev::VencWrapperGetPayloadType(int32_t chn) {
  const ChannelRecord* entry = Queried(chn);
  return static_cast<int32_t>(entry == nullptr ? kFreePayloadType
                                               : entry->payloadType.load(std::memory_order_relaxed));
}

int32_t VencWrapperDev::VencWrapperGetRcMode(int32_t chn) {
  const ChannelRecord* entry = Queried(chn);
  return static_cast<int32_t>(entry == nullptr ? kFreeRcMode : entry->rcMode.load(std::memory_order_relaxed));
}

int32_t VencWrapperDev::KO_MPI_VENC_CreateChn(int32_t chn, const koVENC_CHN_ATTR_S* attr) {
  // One site serves both RecordedStep and the forwarded call, so their log lines point to the same
  // place.
  const log::CallSite site = OVRA_CALL_SITE;
  return RecordedStep(
      site, chn, true,
      [&](uint32_t devId) {
        // Passes the device RecordedStep already chose, rather than leaving the choice to be made
        // a second time.
        return adapter::ForwardOn(site, kAnswers, kRows[kCreateChn], &devId, vencCreateChnFunPtr_, chn, attr);
      },
      [&](ChannelRecord& entry) {
        // A null record that the adapter accepted leaves nothing to record.
        if (attr == nullptr) return;
        // Read after the adapter has returned, so attr has to stay valid for the whole call.
        entry.payloadType.store(U32At(attr, kPayloadTypeOffset), std::memory_order_relaxed);
        entry.rcMode.store(U32At(attr, kRcModeOffset), std::memory_order_relaxed);
      });
}

// Passes false for refuseUnrecorded, so a shortage of host memory does not keep the channel from
// being released in the adapter.
int32_t VencWrapperDev::KO_MPI_VENC_DestroyChn(int32_t chn) {
  const log::CallSite site = OVRA_CALL_SITE;
  return RecordedStep(
      site, chn, false,
      [&](uint32_t devId) {
        return adapter::ForwardOn(site, kAnswers, kRows[kDestroyChn], &devId, vencDestroyChnFunPtr_, chn);
      },
      [](ChannelRecord& entry) {
        // Back to the constructor's values, after which the queries cannot tell this channel from
        // one never created. A refused destroy skips this and the old values stay.
        entry.payloadType.store(kFreePayloadType, std::memory_order_relaxed);
        entry.rcMode.store(kFreeRcMode, std::memory_order_relaxed);
      });
}

// The plain operations share this shape: the row supplies the messages and the hook choice, the
// pointer supplies the function, and both must name the same operation. They use no channel record
// and no lock of this class, so they may overlap each other or a create on the same channel.
int32_t VencWrapperDev::ko_mpi_venc_get_chn_param(int32_t chn, ko_venc_chn_param* chnParam) {
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kGetChnParam], vencGetChnParamFunPtr_, chn, chnParam);
}

int32_t VencWrapperDev::ko_mpi_venc_get_scene_mode(int32_t chn, ko_venc_scene_mode* sceneMode) {
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kGetSceneMode], vencGetSceneModeFunPtr_, chn, sceneMode);
}

int32_t VencWrapperDev::ko_mpi_venc_set_roi_attr(int32_t chn, const ko_venc_roi_attr* roiAttr) {
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kSetRoiAttr], vencSetRoiFunPtr_, chn, roiAttr);
}

// The region is chosen by a separate index argument, which is passed on without a range test; the
// setter takes only the attribute record.
int32_t VencWrapperDev::ko_mpi_venc_get_roi_attr(int32_t chn, uint32_t index, ko_venc_roi_attr* roiAttr) {
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kGetRoiAttr], vencGetRoiFunPtr_, chn, index, roiAttr);
}

int32_t VencWrapperDev::ko_mpi_venc_set_ref_param(int32_t chn, const ko_venc_ref_param* refParam) {
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kSetRefParam], vencSetRefParamFunPtr_, chn, refParam);
}

int32_t VencWrapperDev::ko_mpi_venc_get_ref_param(int32_t chn, ko_venc_ref_param* refParam) {
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kGetRefParam], vencGetRefParamFunPtr_, chn, refParam);
}

// The recorded payload type is not consulted, so a channel of another type is not refused here and
// the adapter's answer stands. The same holds for the H.265 pair.
int32_t VencWrapperDev::ko_mpi_venc_set_h264_vui(int32_t chn, const ko_venc_h264_vui* h264Vui) {
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kSetH264Vui], vencSetH264VuiFunPtr_, chn, h264Vui);
}

int32_t VencWrapperDev::ko_mpi_venc_get_h264_vui(int32_t chn, ko_venc_h264_vui* h264Vui) {
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kGetH264Vui], vencGetH264VuiFunPtr_, chn, h264Vui);
}

int32_t VencWrapperDev::ko_mpi_venc_set_h265_vui(int32_t chn, const ko_venc_h265_vui* h265Vui) {
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kSetH265Vui], vencSetH265VuiFunPtr_, chn, h265Vui);
}

int32_t VencWrapperDev::ko_mpi_venc_get_h265_vui(int32_t chn, ko_venc_h265_vui* h265Vui) {
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kGetH265Vui], vencGetH265VuiFunPtr_, chn, h265Vui);
}

int32_t VencWrapperDev::ko_mpi_venc_set_cu_pred(int32_t chn, const ko_venc_cu_prediction* cuPred) {
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kSetCuPred], vencSetCuPredFunPtr_, chn, cuPred);
}

int32_t VencWrapperDev::ko_mpi_venc_get_cu_pred(int32_t chn, ko_venc_cu_prediction* cuPred) {
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kGetCuPred], vencGetCuPredFunPtr_, chn, cuPred);
}

int32_t VencWrapperDev::ko_mpi_venc_set_intra_refresh(int32_t chn, const ko_venc_intra_refresh* intraRefresh) {
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kSetIntraRefresh], vencSetIntraRefreshFunPtr_, chn,
                          intraRefresh);
}

int32_t VencWrapperDev::ko_mpi_venc_get_intra_refresh(int32_t chn, ko_venc_intra_refresh* intraRefresh) {
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kGetIntraRefresh], vencGetIntraRefreshFunPtr_, chn,
                          intraRefresh);
}

// Updates the mode only; the payload type stays as create left it. With false for
// refuseUnrecorded, the attributes still reach the adapter when no record can be made, and the
// mode query then keeps answering 18.
int32_t VencWrapperDev::ko_mpi_venc_set_chn_attr(int32_t chn, const ko_venc_chn_attr* chnAttr) {
  const log::CallSite site = OVRA_CALL_SITE;
  return RecordedStep(
      site, chn, false,
      [&](uint32_t devId) {
        return adapter::ForwardOn(site, kAnswers, kRows[kSetChnAttr], &devId, vencSetChnAttrFunPtr_, chn, chnAttr);
      },
      [&](ChannelRecord& entry) {
        // The adapter took the new attributes: later rate-control records
        // are converted by their mode.
        if (chnAttr != nullptr) entry.rcMode.store(chnAttr->rc_mode, std::memory_order_relaxed);
      });
}

// Reads from the adapter, and a success does not refresh the recorded mode.
int32_t VencWrapperDev::ko_mpi_venc_get_chn_attr(int32_t chn, ko_venc_chn_attr* chnAttr) {
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kGetChnAttr], vencGetChnAttrFunPtr_, chn, chnAttr);
}

int32_t VencWrapperDev::KO_MPI_VENC_StartRecvFrame(int32_t chn, const koVENC_RECV_PIC_PARAM_S* recvParam) {
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kStartRecvFrame], vencStartRecvFrameFunPtr_, chn, recvParam);
}

int32_t VencWrapperDev::KO_MPI_VENC_StopRecvFrame(int32_t chn) {
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kStopRecvFrame], vencStopRecvFrameFunPtr_, chn);
}

int32_t VencWrapperDev::KO_MPI_VENC_QueryStatus(int32_t chn, koVENC_CHN_STATUS_S* status) {
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kQueryStatus], vencQueryStatusFunPtr_, chn, status);
}

// Any waiting for milliSec happens in the adapter with no lock of this class held, so a release or
// destroy on the same channel is not held up here.
int32_t VencWrapperDev::KO_MPI_VENC_GetStream(int32_t chn, koVENC_STREAM_S* stream, int32_t milliSec) {
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kGetStream], vencGetStreamFunPtr_, chn, stream, milliSec);
}

// No list of fetched streams is kept in this class: the stream goes on as the caller gives it, and
// matching it to an earlier fetch is left to the adapter.
int32_t VencWrapperDev::KO_MPI_VENC_ReleaseStream(int32_t chn, koVENC_STREAM_S* stream) {
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kReleaseStream], vencReleaseStreamFunPtr_, chn, stream);
}

int32_t VencWrapperDev::KO_MPI_VENC_SendFrame(int32_t chn, const koVIDEO_FRAME_INFO_S* frame, int32_t milliSec) {
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kSendFrame], vencSendFrameFunPtr_, chn, frame, milliSec);
}

// Bound to the V2 symbol although the method name lacks the suffix, so the line logged for a
// missing function names the V2 member. Both the input frame and the output stream are passed
// along.
int32_t VencWrapperDev::KO_MPI_VENC_SendJpegeFrame(int32_t chn, const koVIDEO_FRAME_INFO_S* frame,
                                                   const koIMAGE_STREAM_S* stream, int32_t milliSec) {
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kSendJpegeFrameV2], vencSendJpegeFrameV2FunPtr_, chn, frame,
                          stream, milliSec);
}

int32_t VencWrapperDev::KO_MPI_VENC_RequestIDR(int32_t chn, KO_BOOL instant) {
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kRequestIDR], vencRequestIDRFunPtr_, chn, instant);
}

// Takes no channel, so no channel record is involved.
int32_t VencWrapperDev::KO_MPI_VENC_SetModParam(const koVENC_MODPARAM_S* modParam) {
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kSetModParam], vencSetModParamFunPtr_, modParam);
}

int32_t VencWrapperDev::KO_MPI_VENC_GetModParam(koVENC_MODPARAM_S* modParam) {
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kGetModParam], vencGetModParamFunPtr_, modParam);
}

// One return value carries both outcomes: the adapter's own result, or a code such as 0xA0088008
// for a missing function, which is negative as int32_t.
int32_t VencWrapperDev::KO_MPI_VENC_GetFd(int32_t chn) {
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kGetFd], vencGetFdFunPtr_, chn);
}

// Goes by channel number, because the descriptor handed out by GetFd is not remembered here.
int32_t VencWrapperDev::KO_MPI_VENC_CloseFd(int32_t chn) {
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kCloseFd], vencCloseFdFunPtr_, chn);
}

int32_t VencWrapperDev::KO_MPI_VENC_SetChnParam(int32_t chn, const koVENC_CHN_PARAM_S* chnParam) {
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kSetChnParam], vencSetChnParamFunPtr_, chn, chnParam);
}

int32_t VencWrapperDev::KO_MPI_VENC_SetJpegParam(int32_t chn, const koVENC_JPEG_PARAM_S* jpegParam) {
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kSetJpegParam], vencSetJpegParamFunPtr_, chn, jpegParam);
}

int32_t VencWrapperDev::KO_MPI_VENC_GetJpegParam(int32_t chn, koVENC_JPEG_PARAM_S* jpegParam) {
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kGetJpegParam], vencGetJpegParamFunPtr_, chn, jpegParam);
}

int32_t VencWrapperDev::KO_MPI_VENC_SetJpegHuffmanParam(int32_t chn, const koVENC_JPEG_HUFFMAN_PARAM_S* param) {
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kSetJpegHuffmanParam], vencSetJpegHuffmanParam_, chn, param);
}

int32_t VencWrapperDev::KO_MPI_VENC_GetJpegHuffmanParam(int32_t chn, koVENC_JPEG_HUFFMAN_PARAM_S* param) {
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kGetJpegHuffmanParam], vencGetJpegHuffmanParam_, chn, param);
}

int32_t VencWrapperDev::KO_MPI_VENC_CompactJpegTables(int32_t chn, uint32_t tableType, KO_BOOL enable) {
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kCompactJpegTables], vencCompactJpegTables_, chn, tableType,
                          enable);
}

int32_t VencWrapperDev::KO_MPI_VENC_SetSceneMode(int32_t chn, koVENC_SCENE_MODE_E sceneMode) {
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kSetSceneMode], vencSetSceneModeFunPtr_, chn, sceneMode);
}

// Leaves the recorded mode alone, so a plain forward is enough; that mode changes only through
// create, destroy and ko_mpi_venc_set_chn_attr.
int32_t VencWrapperDev::KO_MPI_VENC_SetRcParam(int32_t chn, const koVENC_RC_PARAM_S* rcParam) {
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kSetRcParam], vencSetRcParamFunPtr_, chn, rcParam);
}

int32_t VencWrapperDev::KO_MPI_VENC_GetRcParam(int32_t chn, koVENC_RC_PARAM_S* rcParam) {
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kGetRcParam], vencGetRcParamFunPtr_, chn, rcParam);
}

}  // namespace ovra
