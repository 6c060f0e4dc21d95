/*
 * Sends each decode call to one of two engines, the JPEG manager or the video wrapper, chosen by
 * the payload type recorded for the channel. InitVdec has to run for a device first, since it
 * makes the channel table that later lookups read. A create claims a table entry, runs the
 * engine's create and ends in EndCreate, which confirms the entry or frees it; a destroy frees the
 * entry only when its answer is 0. Other channel calls read the type through ByChannel or
 * ByJpegBridge and then call the engine. Queries by payload type take the type from the caller and
 * need no table.
 */
#include "managers/VdecManager.h"

#include <cstring>
#include <new>
#include <utility>

#include "base/ovra_err_code.h"
#include "base/ovra_log.h"
#include "base/ovra_report.h"
#include "engine/Runtime.h"
#include "managers/ManagerRefusal.h"
#include "proxies/vdec_wrapper_dev.h"
#include "proxies/vdec_wrapper_hdc.h"

namespace ovra {

namespace {

constexpr const char* kVdecTag = "VDEC";
constexpr const char* kJpegTag = "JPEGD";
constexpr const char* kOvraTag = "OVRA";
// Payload types are compared as plain 32-bit numbers, since callers bring them in two different
// enumerations, ko_payload_type and PAYLOAD_TYPE_E.
constexpr int32_t kJpeg = 26;
constexpr int32_t kH264 = 96;
constexpr int32_t kH265 = 265;
constexpr int32_t kFree = VdecChnlAttr::kFree;
// Used as a format with the channel as its only argument, so a replacement text must keep exactly
// one %d.
constexpr const char* kNotCreated = "channel[%d] has not been created";
constexpr const char* kNotCreatedLf = "channel[%d] has not been created\n";

int32_t Code(uint32_t code) { return static_cast<int32_t>(code); }

template <typename Enum>
int32_t RawBits(const Enum& value) {
  // The copy below reads exactly four bytes, so an enumeration of another size has to stop the
  // build. Copying the bits also keeps a number that matches no enumerator, which the type checks
  // can then refuse and log.
  static_assert(sizeof(Enum) == sizeof(int32_t), "a 32-bit enumeration");
  int32_t bits = 0;
  std::memcpy(&bits, &value, sizeof(bits));
  return bits;
}

bool IsVideo(int32_t type) { return type == kH264 || type == kH265; }

// An engine's answer to a destroy. "Not created" means that the engine holds
// no such channel any more (an earlier destroy whose answer was lost reached
// it): nothing is left to destroy, and the destroy succeeds, freeing the
// number, instead of keeping it recorded for ever. Only a created entry's
// destroy reaches the engine (RouterChnlEntry.h).
int32_t DestroyAnswer(int32_t engineCode) { return engineCode == Code(ERR_VDEC_UNEXIST) ? 0 : engineCode; }

// The line of an entry freed by the step at `site`.
void LogDeleted(const log::CallSite& site, int32_t devId, int32_t chn, int32_t type) {
  OVRA_TLOGI_AT_T(site, kOvraTag, "dev %d Chn id = %d del, type = %d!\n", devId, chn, type);
}

// What a JPEG route of a legacy operation does: nothing.
struct Nothing {
  // A template, so it can stand in wherever a callable for the JPEG manager is expected. ByChannel
  // still checks the channel and the manager before it runs, so the 0 is returned only for an
  // existing JPEG channel with its engine present.
  template <typename Engine>
  int32_t operator()(Engine&) const {
    return 0;
  }
};

// Null for any other run mode: video calls are then refused one by one, while JPEG channels go on
// working.
std::shared_ptr<IVdecWrapper> MakeDefaultVdecWrapper() {
  switch (PlatformInfo::Instance().GetRunMode()) {
    case kRunModeHost:
      return std::make_shared<VdecWrapperHdc>();
    case kRunModeDevice:
      return std::make_shared<VdecWrapperDev>();
    default:
      return nullptr;
  }
}

uint32_t RefuseMissing(const log::CallSite& site, const char* member) {
  return RefuseMissingMember(site, kVdecTag, member, ERR_VDEC_NULL_PTR);
}

}  // namespace

VdecManager::VdecManager() : VdecManager(VdecManagerSeams{}) {}

VdecManager::VdecManager(VdecManagerSeams seams) {
  // Relaxed is enough because no other thread can know the object during construction. Null marks
  // a device whose InitVdec has not run.
  for (std::atomic<ChnlTable*>& table : tables_) table.store(nullptr, std::memory_order_relaxed);
  const uint32_t chip = PlatformInfo::Instance().GetChipType();
  // Channels run from 0 to 127 on the two Pell V2 chips and from 0 to 255 elsewhere; Lookup and
  // FindUnusedChnl both use this bound.
  maxChnlNum_ = (chip == kChipPellV2A || chip == kChipPellV2B) ? 128 : 256;
  // Only kChipPellV2B goes without JPEG decode. The flag tells a chip that does not offer it from
  // a manager that could not be made, and the two cases give different errors.
  jpegdEnable_ = chip != kChipPellV2B;
  try {
    // The JPEG manager is made first. If its maker throws, the video wrapper is not made either;
    // if the video maker throws, the JPEG manager is kept.
    if (jpegdEnable_) {
      jpegdManager_ = seams.makeJpegdManager ? seams.makeJpegdManager() : std::make_shared<JpegdManager>();
    }
    vdecWrapper_ = seams.makeVdecWrapper ? seams.makeVdecWrapper() : MakeDefaultVdecWrapper();
  } catch (...) {
    // What was made stays; the operations that need what is missing refuse.
  }
}

VdecManager::~VdecManager() {
  // The decrement inside the condition lets an unsigned index count down to 0 and stop there
  // without wrapping.
  for (size_t dev = kMaxDeviceCount; dev-- > 0;) {
    // The borrowed pointer is cleared before the table it points to is released. The relaxed store
    // orders nothing for other threads, so channel calls must have ended before destruction.
    tables_[dev].store(nullptr, std::memory_order_relaxed);
    chnlAttrTables_[dev].reset();
  }
  vdecWrapper_.reset();
  jpegdManager_.reset();
}

// ---- the tables ------------------------------------------------------------------

int32_t VdecManager::InitVdecAttr(int32_t devId) {
  // Serialises initialisations only; lookups do not take this mutex. devId is used as an index
  // unchecked, so the caller has to check its range, as InitVdec does.
  std::lock_guard<std::mutex> lock(tableMutex_);
  // A repeated call keeps the existing table, so channels already recorded for the device survive
  // it.
  if (chnlAttrTables_[devId] == nullptr) {
    std::shared_ptr<ChnlTable> table;
    try {
      table = std::make_shared<ChnlTable>();
    } catch (...) {
      // Running out of memory becomes an error code here, and the device stays without a table, so
      // a later call can try again.
      OVRA_TLOGE_T(kOvraTag, "Make shared failed");
      return Code(ERR_VDEC_NOMEM);
    }
    // The owning pointer is stored before the raw one is published, so whoever sees the raw
    // pointer sees a table that is already owned.
    chnlAttrTables_[devId] = table;
    // Channel calls read the table without a lock: publish it complete.
    tables_[devId].store(table.get(), std::memory_order_release);
  }
  OVRA_TLOGD_T(kOvraTag, "device %d InitVdecAttr success.\n", devId);
  return 0;
}

int32_t VdecManager::Lookup(const log::CallSite& site, int32_t chn, int32_t& devId, ChnlTable*& table) const {
  // The device is the one the runtime reports for this call, so one channel number can mean
  // different entries on different devices. devId is written even when the lookup fails.
  devId = Ovra::Runtime::GetDeviceId();
  if (devId < 0) return Code(ERR_VDEC_SYS_ERROR);  // the runtime wrapper has said why
  // Checked before the table is indexed by callers. With 128 channels, 127 passes and 128 is
  // refused.
  if (chn < 0 || chn >= maxChnlNum_) {
    return Code(RefuseValue(site, kVdecTag, DecimalText(chn).text, "chan", ERR_VDEC_INVALID_CHNID,
                            "dev[%d] chn[%d], chn should be [0, %d]", devId, chn, maxChnlNum_ - 1));
  }
  table = TableOf(devId);
  // Null until InitVdec has made this device's table, so a channel call before it is refused here.
  if (table == nullptr) {
    OVRA_TLOGE_REPORT_AT(site, kVdecTag, "dev[%d] vdec has not been initialized", devId);
    return Code(ERR_VDEC_SYS_ERROR);
  }
  return 0;
}

int32_t VdecManager::GetType(int32_t chn, int32_t& type, uint64_t* claim) const {
  int32_t devId = -1;
  ChnlTable* table = nullptr;
  const int32_t ret = Lookup(OVRA_CALL_SITE, chn, devId, table);
  if (ret != 0) return ret;
  // The claim is read together with the type, so a destroy can later name the same creation of the
  // channel that it looked up.
  type = (*table)[chn].Created(claim);
  return 0;
}

int32_t VdecManager::AddChnl(int32_t chn, int32_t type, uint64_t* claim, int32_t* owner) {
  int32_t devId = -1;
  ChnlTable* table = nullptr;
  const int32_t ret = Lookup(OVRA_CALL_SITE, chn, devId, table);
  if (ret != 0) return ret;
  // Refused before an entry is taken, so a bad type leaves the table as it was.
  if (type != kJpeg && !IsVideo(type)) {
    return Code(RefuseNotSupported(OVRA_CALL_SITE, kVdecTag, ERR_VDEC_NOT_SUPPORT,
                                   "dev[%d] chn[%d], input para type[%d] error, supported type : %d or %d or %d",
                                   devId, chn, type, kJpeg, kH264, kH265));
  }
  VdecChnlAttr& entry = (*table)[chn];
  // LooksTaken only saves a needless attempt; the result of Take decides when two threads want the
  // same number. Passing a claim asks for a create in two steps, which the caller has to finish
  // with EndCreate.
  if (!entry.LooksTaken() && entry.Take(type, claim != nullptr, claim)) {
    OVRA_TLOGI_T(kOvraTag, "dev %d Chn id = %d, type = %d, add!\n", devId, chn, type);
    // Written on success only. The caller reuses this device for the rest of the create and does
    // not ask the runtime again.
    if (owner != nullptr) *owner = devId;
    return 0;
  }
  return Code(RefuseChannelResource(OVRA_CALL_SITE, kVdecTag, chn, ERR_VDEC_EXIST,
                                    "dev[%d] chn[%d] has been created", devId, chn));
}

int32_t VdecManager::DelChnl(int32_t chn, uint64_t claim) {
  int32_t devId = -1;
  ChnlTable* table = nullptr;
  const int32_t ret = Lookup(OVRA_CALL_SITE, chn, devId, table);
  if (ret != 0) return ret;
  VdecChnlAttr& entry = (*table)[chn];
  int32_t type = kFree;
  // Claim 0 means that the caller holds none, and whatever creation is recorded is freed. Any
  // other value frees the entry only if it still belongs to that claim.
  if (entry.LooksTaken() && (claim == 0 ? entry.FreeCreated(&type) : entry.Free(claim, &type))) {
    LogDeleted(OVRA_CALL_SITE, devId, chn, type);
    return 0;
  }
  return Code(RefuseChannelResource(OVRA_CALL_SITE, kVdecTag, chn, ERR_VDEC_UNEXIST,
                                    "dev[%d] chn[%d] has not been created", devId, chn));
}

int32_t VdecManager::FindUnusedChnl(int32_t& chn, int32_t type, uint64_t* claim, int32_t* owner) {
  // Repeats the device and table checks of Lookup, which cannot be used here because there is no
  // channel number to check yet.
  const int32_t devId = Ovra::Runtime::GetDeviceId();
  if (devId < 0) return Code(ERR_VDEC_SYS_ERROR);
  ChnlTable* table = TableOf(devId);
  if (table == nullptr) {
    OVRA_TLOGE_REPORT(kVdecTag, "dev[%d] vdec has not been initialized", devId);
    return Code(ERR_VDEC_SYS_ERROR);
  }
  // The lowest free number wins: with 0 and 1 taken the result is 2. An entry lost to another
  // thread is passed over and the search goes on.
  for (int32_t i = 0; i < maxChnlNum_; ++i) {
    VdecChnlAttr& entry = (*table)[i];
    // Taken meanwhile when the take fails.
    if (entry.LooksTaken() || !entry.Take(type, claim != nullptr, claim)) continue;
    chn = i;
    OVRA_TLOGI_T(kOvraTag, "dev %d Chn id = %d, type = %d, add!\n", devId, i, type);
    if (owner != nullptr) *owner = devId;
    return 0;
  }
  // chn still holds the caller's value here, because it is written only when an entry has been
  // taken.
  return Code(RefuseChannelResource(OVRA_CALL_SITE, kVdecTag, chn, ERR_VDEC_NOT_PERM,
                                    "dev[%d] all channels are being used", devId));
}

int32_t VdecManager::EndCreate(int32_t devId, int32_t chn, uint64_t claim, int32_t engineCode) {
  // The table its start took the entry in, which lives as long as the
  // router: a device look-up failing now cannot strand the entry.
  VdecChnlAttr& entry = EntryOf(devId, chn);
  // The number is taken only while an engine holds the channel; a failed
  // create frees its own claim, never an entry another create took.
  if (engineCode != 0) {
    int32_t type = kFree;
    // Nothing is logged when the claim no longer holds the entry, as somebody else has then freed
    // it. The engine's code is returned either way.
    if (entry.Free(claim, &type)) LogDeleted(OVRA_CALL_SITE, devId, chn, type);
    return engineCode;
  }
  // A false answer means that the entry was freed during the create. The engine did succeed, so
  // this is only a warning and the answer stays 0.
  if (!entry.Complete(claim)) {
    OVRA_TLOGW_T(kOvraTag, "dev %d Chn id = %d was freed while it was created\n", devId, chn);
  }
  return 0;
}

// ---- per-device initialisation -----------------------------------------------------

int32_t VdecManager::InitVdec(int32_t devId) {
  // The unsigned cast refuses negative ids as well, and the check protects the table index in
  // InitVdecAttr.
  if (static_cast<uint32_t>(devId) > kMaxDeviceId) {
    return Code(RefuseValue(OVRA_CALL_SITE, "WRAP", DecimalText(devId).text, "devId", ERR_VDEC_SYS_ERROR,
                            "devId[%d] should be [0, %u]", devId, kMaxDeviceId));
  }
  // The table comes first and stays when the JPEG step below fails; the next call finds it and
  // goes straight on to that step.
  int32_t ret = InitVdecAttr(devId);
  if (ret != 0) {
    OVRA_TLOGE_REPORT(kVdecTag, "dev[%d] init vdec attr fail", devId);
    return ret;
  }
  if (!jpegdEnable_) return 0;
  // JPEG decode is offered but its manager could not be made: refused as
  // the other operations refuse a missing engine.
  if (jpegdManager_ == nullptr) return Code(RefuseMissing(OVRA_CALL_SITE, "jpegdManager_"));
  // Runs at every call for the device and not just the first, so InitJpegd has to accept a device
  // it has already initialised.
  ret = jpegdManager_->InitJpegd(devId);
  if (ret != 0) {
    OVRA_TLOGE_REPORT(kVdecTag, "dev[%d] init jpegd fail", devId);
    return ret;
  }
  return 0;
}

// ---- channel operations ----------------------------------------------------------

template <typename Jpeg, typename Video>
int32_t VdecManager::ByChannel(const log::CallSite& site, int32_t chn, const char* freeReason, Jpeg&& jpeg,
                               Video&& video, uint64_t* claim) {
  // Stays kFree unless GetType finds a created channel, and then leads to the refusal at the end.
  // The type is a snapshot: nothing holds the entry while the engine call runs, which is why
  // destroys go through DestroyHeld.
  int32_t type = kFree;
  const int32_t ret = GetType(chn, type, claim);
  if (ret != 0) return ret;
  if (type == kJpeg) {
    // Tested only after the type is known, so a missing JPEG manager does not disturb video
    // channels, nor a missing wrapper JPEG channels.
    if (jpegdManager_ == nullptr) return Code(RefuseMissing(site, "jpegdManager_"));
    return jpeg(*jpegdManager_);
  }
  if (IsVideo(type)) {
    if (vdecWrapper_ == nullptr) return Code(RefuseMissing(site, "vdecWrapper_"));
    return video(*vdecWrapper_, type);
  }
  // Reached for a free entry and also for one whose create has not finished. freeReason is the
  // format and chn its only argument.
  return Code(RefuseChannelResource(site, kVdecTag, chn, ERR_VDEC_UNEXIST, freeReason, chn));
}

template <typename Call, typename Refuse>
int32_t VdecManager::DestroyHeld(const log::CallSite& site, int32_t chn, uint64_t claim, Call&& call,
                                 Refuse&& refuse) {
  // Looks the entry up again, because ByChannel and ByJpegBridge hand over only the engine. The
  // claim makes sure that the entry is still the creation seen by that first lookup.
  int32_t devId = -1;
  ChnlTable* table = nullptr;
  const int32_t ret = Lookup(site, chn, devId, table);
  if (ret != 0) return ret;
  int32_t type = kFree;
  // The engine call runs inside Destroy, and refuse gives the answer when the claim can no longer
  // be used. If the engine says ERR_VDEC_UNEXIST, DestroyAnswer turns it into 0 and the number is
  // freed; any other error is returned and the channel stays recorded.
  const int32_t answer = (*table)[chn].Destroy(claim, [&] { return DestroyAnswer(call()); }, refuse, &type);
  if (answer == 0) LogDeleted(site, devId, chn, type);
  return answer;
}

// Shared by the type check of ByJpegBridge and by the destroy that loses to another one, so both
// give the same line and code.
int32_t VdecManager::RefuseNotJpeg(const log::CallSite& site, int32_t chn, int32_t type) {
  OVRA_TLOGE_AT_T(site, kOvraTag, "Chn id %d not exist or type %d error!\n", chn, type);
  return Code(ERR_VDEC_UNEXIST);
}

template <typename Jpeg>
int32_t VdecManager::ByJpegBridge(const log::CallSite& site, int32_t chn, bool checkManagerFirst, Jpeg&& jpeg,
                                  uint64_t* claim) {
  int32_t type = kFree;
  const int32_t ret = GetType(chn, type, claim);
  if (ret != 0) return ret;
  // Decides which error wins when the manager is missing and the channel is wrong as well: with
  // true the missing manager is reported first, with false the channel error is.
  if (checkManagerFirst && jpegdManager_ == nullptr) return Code(RefuseMissing(site, "jpegdManager_"));
  // A video channel exists but is of the wrong kind, hence ERR_VDEC_ILLEGAL_PARAM; a free one gets
  // ERR_VDEC_UNEXIST below.
  if (IsVideo(type)) {
    OVRA_TLOGE_AT_T(site, kOvraTag, "Chn = %d, type = %d, not jpegd channel!\n", chn, type);
    return Code(ERR_VDEC_ILLEGAL_PARAM);
  }
  if (type != kJpeg) return RefuseNotJpeg(site, chn, type);
  if (jpegdManager_ == nullptr) return Code(RefuseMissing(site, "jpegdManager_"));
  return jpeg(*jpegdManager_);
}

int32_t VdecManager::ko_mpi_vdec_create_chn(int32_t chn, const ko_vdec_chn_attr* attr) {
  if (attr == nullptr) return Code(RefuseNull(OVRA_CALL_SITE, kVdecTag, "attr", ERR_VDEC_NULL_PTR));
  const int32_t type = RawBits(attr->type);
  // Comes before AddChnl, so no number is claimed for a payload type the chip does not offer.
  // AddChnl itself would accept it.
  if (!jpegdEnable_ && type == kJpeg) {
    return Code(RefuseNotSupported(OVRA_CALL_SITE, kJpegTag, ERR_VDEC_NOT_SUPPORT, "%s",
                                   "The interface ko_mpi_vdec_create_chn is not supported"));
  }
  // Creating until the engine answers: met as not created meanwhile.
  uint64_t claim = 0;
  int32_t devId = -1;
  // Once this succeeds every path has to reach EndCreate, or the number would stay claimed.
  int32_t ret = AddChnl(chn, type, &claim, &devId);
  if (ret != 0) {
    OVRA_TLOGE_T(kOvraTag, "create chn id %d fail, chn type = %d, ret = %#x.", chn, type, static_cast<uint32_t>(ret));
    return ret;
  }
  const log::CallSite site = OVRA_CALL_SITE;
  ret = EntryOf(devId, chn).RunCreate(claim, [&] {
    if (type == kJpeg) {
      // The missing-engine checks sit inside the callable on purpose: their code comes out of
      // RunCreate like an engine failure, and EndCreate then frees the number. An early return
      // from the method would skip that.
      if (jpegdManager_ == nullptr) return Code(RefuseMissing(site, "jpegdManager_"));
      return jpegdManager_->ko_mpi_vdec_create_chn(chn, attr);
    }
    if (vdecWrapper_ == nullptr) return Code(RefuseMissing(site, "vdecWrapper_"));
    // The engine gets its own attribute record, zeroed and then filled from the caller's. It is a
    // local, valid only during the call.
    koVDEC_CHN_ATTR_S internal{};
    vdecWrapper_->ko_mpi_vdec_create_chn_preprocess(internal, attr);
    return vdecWrapper_->KO_MPI_VDEC_CreateChn(chn, &internal);
  });
  return EndCreate(devId, chn, claim, ret);
}

int32_t VdecManager::ko_mpi_vdec_destroy_chn(int32_t chn) {
  const log::CallSite site = OVRA_CALL_SITE;
  // Filled by ByChannel through the pointer passed last, before either lambda runs. The lambdas
  // capture it by reference and so see the filled value and not this 0.
  uint64_t claim = 0;
  // Another destroy of the channel in its engine: met as a free entry.
  const auto beingDestroyed = [&] {
    return Code(RefuseChannelResource(site, kVdecTag, chn, ERR_VDEC_UNEXIST, kNotCreatedLf, chn));
  };
  // A failed destroy leaves the channel recorded, so that it can be repeated.
  return ByChannel(
      site, chn, kNotCreatedLf,
      [&](JpegdManager& j) {
        return DestroyHeld(site, chn, claim, [&] { return j.ko_mpi_vdec_destroy_chn(chn); }, beingDestroyed);
      },
      [&](IVdecWrapper& v, int32_t) {
        return DestroyHeld(site, chn, claim, [&] { return v.KO_MPI_VDEC_DestroyChn(chn); }, beingDestroyed);
      },
      &claim);
}

int32_t VdecManager::ko_mpi_vdec_send_stream(int32_t chn, const ko_vdec_stream* stream,
                                             const ko_vdec_pic_info* vdecPicInfo, int32_t milliSec) {
  const log::CallSite site = OVRA_CALL_SITE;
  if (stream == nullptr) return Code(RefuseNull(site, kVdecTag, "stream", ERR_VDEC_NULL_PTR));
  return ByChannel(
      site, chn, kNotCreated,
      [&](JpegdManager& j) {
        // Only the JPEG route requires the picture record; on the video route a null pointer is
        // passed on to the engine.
        if (vdecPicInfo == nullptr) {
          return Code(RefuseNull(site, kVdecTag, "vdec_pic_info", ERR_VDEC_NULL_PTR));
        }
        return j.ko_mpi_vdec_send_stream(chn, stream, vdecPicInfo, milliSec);
      },
      [&](IVdecWrapper& v, int32_t) {
        // The caller's stream is translated into the engine's own record, whereas the picture
        // record is passed by cast and so depends on both types having one layout.
        koVDEC_STREAM_S internal{};
        v.ko_mpi_vdec_send_stream_preprocess(internal, stream);
        return v.KO_MPI_VDEC_SendStream(chn, &internal, reinterpret_cast<const koVDEC_PIC_INFO_S*>(vdecPicInfo),
                                        milliSec);
      });
}

int32_t VdecManager::ko_mpi_vdec_get_frame(int32_t chn, ko_video_frame_info* frameInfo,
                                           ko_vdec_supplement_info* supplement, ko_vdec_stream* stream,
                                           int32_t milliSec) {
  const log::CallSite site = OVRA_CALL_SITE;
  return ByChannel(
      site, chn, kNotCreated,
      [&](JpegdManager& j) { return j.ko_mpi_vdec_get_frame(chn, frameInfo, supplement, stream, milliSec); },
      [&](IVdecWrapper& v, int32_t) {
        // These checks belong to the video route, which writes through the pointers after the
        // engine call. The JPEG manager receives the same pointers as given.
        if (frameInfo == nullptr) return Code(RefuseNull(site, kVdecTag, "frame_info", ERR_VDEC_NULL_PTR));
        if (stream == nullptr) return Code(RefuseNull(site, kVdecTag, "stream", ERR_VDEC_NULL_PTR));
        koVIDEO_FRAME_INFO_S internalFrame{};
        koVDEC_STREAM_S internalStream{};
        const int32_t ret = v.KO_MPI_VDEC_GetFrame(chn, &internalFrame, &internalStream, milliSec);
        // The engine fills local records, and only the conversion below writes to the caller's, so
        // a failed or timed-out call leaves the caller's structures untouched.
        if (ret != 0) return ret;
        v.ko_mpi_vdec_get_frame_postprocess(stream, frameInfo, supplement, internalStream, internalFrame);
        return 0;
      });
}

int32_t VdecManager::ko_mpi_vdec_query_status(int32_t chn, ko_vdec_chn_status* status) {
  const log::CallSite site = OVRA_CALL_SITE;
  return ByChannel(
      site, chn, kNotCreated, [&](JpegdManager& j) { return j.ko_mpi_vdec_query_status(chn, status); },
      [&](IVdecWrapper& v, int32_t) {
        // Checked before the engine is asked, since the result is written through it afterwards.
        // As with frames, a failed query leaves *status unchanged.
        if (status == nullptr) return Code(RefuseNull(site, kVdecTag, "status", ERR_VDEC_NULL_PTR));
        koVDEC_CHN_STATUS_S internal{};
        const int32_t ret = v.KO_MPI_VDEC_QueryStatus(chn, &internal);
        if (ret != 0) return ret;
        v.ko_mpi_vdec_query_status_postprocess(status, internal);
        return 0;
      });
}

int32_t VdecManager::ko_mpi_vdec_set_jpegd_precision_mode(int32_t chn, ko_jpegd_precision_mode mode) {
  const log::CallSite site = OVRA_CALL_SITE;
  return ByChannel(
      site, chn, kNotCreated,
      [&](JpegdManager& j) { return j.ko_mpi_vdec_set_jpegd_precision_mode(chn, mode); },
      [&](IVdecWrapper&, int32_t) {
        // The setting exists for JPEG channels only. ByChannel tests the wrapper first, so a video
        // channel without one gets the missing-engine error and not this refusal.
        return Code(RefuseNotSupported(
            site, kVdecTag, ERR_VDEC_NOT_SUPPORT,
            "chn[%d] is vdec channel, The interface ko_mpi_vdec_set_jpegd_precision_mode is not supported", chn));
      });
}

int32_t VdecManager::ko_mpi_vdec_set_perf_interval(int32_t chn, uint32_t interval) {
  const log::CallSite site = OVRA_CALL_SITE;
  return ByChannel(
      site, chn, kNotCreated, [&](JpegdManager& j) { return j.ko_mpi_vdec_set_perf_interval(chn, interval); },
      [&](IVdecWrapper&, int32_t) {
        // Refused without calling the engine, so the state of a video channel does not change.
        return Code(RefuseNotSupported(
            site, kVdecTag, ERR_VDEC_NOT_SUPPORT,
            "chn[%d] is vdec channel, The interface ko_mpi_vdec_set_perf_interval is not supported", chn));
      });
}

int32_t VdecManager::ko_mpi_jpegd_decode_for_tvl(int32_t chn, const ko_img_stream_enhance* stream,
                                                 ko_pic_info* picInfo, void* rtStream) {
  // With false the channel type is judged first, so a video channel gets the wrong-kind error even
  // when the JPEG manager is missing.
  return ByJpegBridge(OVRA_CALL_SITE, chn, false,
                      [&](JpegdManager& j) { return j.ko_mpi_jpegd_decode_for_tvl(chn, stream, picInfo, rtStream); });
}

int32_t VdecManager::ko_mpi_jpegd_destroy_chn_for_tvl(int32_t chn) {
  const log::CallSite site = OVRA_CALL_SITE;
  uint64_t claim = 0;
  return ByJpegBridge(
      site, chn, true,
      [&](JpegdManager& j) {
        // The claim was filled by the lookup in ByJpegBridge. If another destroy got there first,
        // the refusal uses kFree, just as if the entry had already been found free.
        return DestroyHeld(site, chn, claim, [&] { return j.ko_mpi_jpegd_destroy_chn_for_tvl(chn); },
                           [&] { return RefuseNotJpeg(site, chn, kFree); });
      },
      &claim);
}

int32_t VdecManager::ko_mpi_jpegd_create_chn_for_tvl(int32_t* chn, const ko_vdec_chn_attr* attr) {
  if (!jpegdEnable_) {
    OVRA_TLOGE_T(kOvraTag, "the interface ko_mpi_jpegd_create_chn_for_tvl is not supported! \n");
    return Code(ERR_VDEC_NOT_SUPPORT);
  }
  // Tested before a number is taken, so this refusal leaves nothing to free.
  if (jpegdManager_ == nullptr) return Code(RefuseMissing(OVRA_CALL_SITE, "jpegdManager_"));
  if (chn == nullptr) return Code(RefuseNull(OVRA_CALL_SITE, kVdecTag, "chn", ERR_VDEC_NULL_PTR));
  uint64_t claim = 0;
  int32_t devId = -1;
  // Writes the number straight into the caller's variable, and it stays there even if the engine's
  // create fails afterwards; the return code tells whether it can be used.
  const int32_t ret = FindUnusedChnl(*chn, kJpeg, &claim, &devId);
  if (ret != 0) return ret;
  // The number found, kept apart from *chn, which the engine may write.
  const int32_t found = *chn;
  // The engine gets the caller's pointer while the table is addressed with found. If 3 was claimed
  // and the engine writes 40 to *chn, it is still entry 3 that gets confirmed or freed.
  const int32_t created =
      EntryOf(devId, found).RunCreate(claim, [&] { return jpegdManager_->ko_mpi_jpegd_create_chn_for_tvl(chn, attr); });
  return EndCreate(devId, found, claim, created);
}

// ---- legacy channel operations --------------------------------------------------------

#define OVRA_VDEC_LEGACY_(name, jpegRoute, ...)                                                          \
  ByChannel(OVRA_CALL_SITE, chn, kNotCreated, jpegRoute,                                                 \
            [&](IVdecWrapper& v, int32_t) { return static_cast<int32_t>(v.name(chn, ##__VA_ARGS__)); })

// The macro uses chn from the surrounding method by name, so each method that uses it needs a
// parameter called that. The ## drops the comma when there are no further arguments, as in
// KO_MPI_VDEC_ResetChn.
int32_t VdecManager::KO_MPI_VDEC_SetChnAttr(int32_t chn, const koVDEC_CHN_ATTR_S* attr) {
  return OVRA_VDEC_LEGACY_(KO_MPI_VDEC_SetChnAttr, Nothing{}, attr);
}
// On a JPEG channel this answers 0 without writing *attr, so a 0 alone does not show that the
// record was filled. The other getters that use Nothing behave the same way.
int32_t VdecManager::KO_MPI_VDEC_GetChnAttr(int32_t chn, koVDEC_CHN_ATTR_S* attr) {
  return OVRA_VDEC_LEGACY_(KO_MPI_VDEC_GetChnAttr, Nothing{}, attr);
}
int32_t VdecManager::KO_MPI_VDEC_SetProtocolParam(int32_t chn, const koVDEC_PRTCL_PARAM_S* param) {
  return OVRA_VDEC_LEGACY_(KO_MPI_VDEC_SetProtocolParam, Nothing{}, param);
}
int32_t VdecManager::KO_MPI_VDEC_GetProtocolParam(int32_t chn, koVDEC_PRTCL_PARAM_S* param) {
  return OVRA_VDEC_LEGACY_(KO_MPI_VDEC_GetProtocolParam, Nothing{}, param);
}
// Starting and stopping reception reach both engines, unlike the neighbouring calls that do
// nothing for JPEG.
int32_t VdecManager::KO_MPI_VDEC_StartRecvStream(int32_t chn) {
  return OVRA_VDEC_LEGACY_(KO_MPI_VDEC_StartRecvStream,
                           [&](JpegdManager& j) { return j.ko_mpi_vdec_start_recv_stream(chn); });
}
int32_t VdecManager::KO_MPI_VDEC_StopRecvStream(int32_t chn) {
  return OVRA_VDEC_LEGACY_(KO_MPI_VDEC_StopRecvStream,
                           [&](JpegdManager& j) { return j.ko_mpi_vdec_stop_recv_stream(chn); });
}
int32_t VdecManager::KO_MPI_VDEC_ResetChn(int32_t chn) { return OVRA_VDEC_LEGACY_(KO_MPI_VDEC_ResetChn, Nothing{}); }
int32_t VdecManager::KO_MPI_VDEC_SetChnParam(int32_t chn, const koVDEC_CHN_PARAM_S* param) {
  return OVRA_VDEC_LEGACY_(KO_MPI_VDEC_SetChnParam, Nothing{}, param);
}
int32_t VdecManager::KO_MPI_VDEC_GetChnParam(int32_t chn, koVDEC_CHN_PARAM_S* param) {
  return OVRA_VDEC_LEGACY_(KO_MPI_VDEC_GetChnParam, Nothing{}, param);
}
// Goes to the video engine only; for a JPEG channel the 0 means that nothing was released here.
int32_t VdecManager::KO_MPI_VDEC_ReleaseFrame(int32_t chn, const koVIDEO_FRAME_INFO_S* frame) {
  return OVRA_VDEC_LEGACY_(KO_MPI_VDEC_ReleaseFrame, Nothing{}, frame);
}
// The engine's result and a refusal code come back through the same int32_t, so callers have to
// tell the two apart.
int32_t VdecManager::KO_MPI_VDEC_GetFd(int32_t chn) {
  return OVRA_VDEC_LEGACY_(KO_MPI_VDEC_GetFd, [&](JpegdManager& j) { return j.ko_mpi_vdec_get_fd(chn); });
}
int32_t VdecManager::KO_MPI_VDEC_CloseFd(int32_t chn) {
  return OVRA_VDEC_LEGACY_(KO_MPI_VDEC_CloseFd, [&](JpegdManager& j) { return j.ko_mpi_vdec_close_fd(chn); });
}
int32_t VdecManager::KO_MPI_VDEC_SetDisplayMode(int32_t chn, koVIDEO_DISPLAY_MODE_E mode) {
  return OVRA_VDEC_LEGACY_(KO_MPI_VDEC_SetDisplayMode, Nothing{}, mode);
}
int32_t VdecManager::KO_MPI_VDEC_GetDisplayMode(int32_t chn, koVIDEO_DISPLAY_MODE_E* mode) {
  return OVRA_VDEC_LEGACY_(KO_MPI_VDEC_GetDisplayMode, Nothing{}, mode);
}

#undef OVRA_VDEC_LEGACY_

// ---- queries by payload type -------------------------------------------------------------

uint32_t VdecManager::ko_vdec_get_pic_buf_size(ko_payload_type type, const ko_pic_buf_attr* bufAttr) {
  // No channel is involved, so neither a table nor an earlier InitVdec is needed.
  const int32_t payload = RawBits(type);
  if (!jpegdEnable_ && payload == kJpeg) {
    // Returned through the unsigned size, as is the missing-engine refusal below. A non-zero
    // result is therefore not always a size, while a null record and an unknown type give 0.
    return RefuseNotSupported(OVRA_CALL_SITE, kJpegTag, ERR_VDEC_NOT_SUPPORT, "%s",
                              "The interface ko_vdec_get_pic_buf_size is not supported");
  }
  // No size: a null record or an unknown payload type (the log says which).
  if (bufAttr == nullptr) return RefuseNull(OVRA_CALL_SITE, kVdecTag, "buf_attr", 0);
  if (payload == kJpeg) {
    if (jpegdManager_ == nullptr) return RefuseMissing(OVRA_CALL_SITE, "jpegdManager_");
    return jpegdManager_->ko_vdec_get_pic_buf_size(type, bufAttr);
  }
  if (IsVideo(payload)) {
    if (vdecWrapper_ == nullptr) return RefuseMissing(OVRA_CALL_SITE, "vdecWrapper_");
    koPIXEL_FORMAT_E format{};
    // The two pixel-format enumerations are distinct types, so the bits are copied; the bit width
    // is converted by value in the call below.
    std::memcpy(&format, &bufAttr->pixel_format, sizeof(format));
    return vdecWrapper_->VDEC_GetPicBufferSize(static_cast<PAYLOAD_TYPE_E>(payload), bufAttr->width,
                                               bufAttr->height, format,
                                               static_cast<koDATA_BITWIDTH_E>(bufAttr->bit_width),
                                               bufAttr->buf_param);
  }
  return RefuseNotSupported(OVRA_CALL_SITE, kVdecTag, 0, "input para type[%d] error, supported type : %d or %d or %d",
                            payload, kJpeg, kH264, kH265);
}

uint32_t VdecManager::VDEC_GetTmvBufferSize(PAYLOAD_TYPE_E type, uint32_t width, uint32_t height) {
  const int32_t payload = static_cast<int32_t>(type);
  if (payload == kJpeg) {
    // A JPEG channel needs no motion-vector buffer.
    if (jpegdEnable_) return 0;
    return RefuseNotSupported(OVRA_CALL_SITE, kJpegTag, ERR_VDEC_NOT_SUPPORT, "%s",
                              "The interface VDEC_GetTmvBufferSize is not supported");
  }
  if (IsVideo(payload)) {
    if (vdecWrapper_ == nullptr) return RefuseMissing(OVRA_CALL_SITE, "vdecWrapper_");
    return vdecWrapper_->VDEC_GetTmvBufferSize(type, width, height);
  }
  // An unknown type gives the error code here and not 0 as in ko_vdec_get_pic_buf_size, because 0
  // is already the proper answer for JPEG.
  return RefuseNotSupported(OVRA_CALL_SITE, kVdecTag, ERR_VDEC_NOT_SUPPORT,
                            "input para enType[%d] error, supported type : %d or %d", payload, kH264, kH265);
}

int32_t VdecManager::ko_mpi_ovra_get_image_info(ko_payload_type type, const ko_vdec_stream* stream,
                                                ko_img_info* imgInfo) {
  const int32_t payload = RawBits(type);
  // Tested before the pointers, so on a chip without JPEG decode this error wins even when stream
  // or imgInfo is null.
  if (!jpegdEnable_ && payload == kJpeg) {
    return Code(RefuseNotSupported(OVRA_CALL_SITE, kJpegTag, ERR_VDEC_NOT_SUPPORT, "%s",
                                   "The interface ko_mpi_ovra_get_image_info is not supported"));
  }
  // Both pointers are checked before the type is routed, so neither engine sees a null one from
  // here. An unknown type is refused only after these checks.
  if (stream == nullptr) return Code(RefuseNull(OVRA_CALL_SITE, kVdecTag, "stream", ERR_VDEC_NULL_PTR));
  if (imgInfo == nullptr) return Code(RefuseNull(OVRA_CALL_SITE, kVdecTag, "img_info", ERR_VDEC_NULL_PTR));
  if (payload == kJpeg) {
    if (jpegdManager_ == nullptr) return Code(RefuseMissing(OVRA_CALL_SITE, "jpegdManager_"));
    return jpegdManager_->ko_mpi_ovra_get_image_info(type, stream, imgInfo);
  }
  if (IsVideo(payload)) {
    if (vdecWrapper_ == nullptr) return Code(RefuseMissing(OVRA_CALL_SITE, "vdecWrapper_"));
    // As when sending a stream, the input goes through a translated local record, while imgInfo is
    // written by the engine through a cast and depends on a shared layout.
    koVDEC_STREAM_S internal{};
    vdecWrapper_->ko_mpi_ovra_get_image_info_preprocess(internal, stream);
    return vdecWrapper_->KO_MPI_OvraGetImageInfo(static_cast<PAYLOAD_TYPE_E>(payload), &internal,
                                                 reinterpret_cast<koIMG_INFO_S*>(imgInfo));
  }
  return Code(RefuseNotSupported(OVRA_CALL_SITE, kVdecTag, ERR_VDEC_NOT_SUPPORT,
                                 "input para type[%d] error, supported type : %d or %d or %d", payload, kJpeg, kH264,
                                 kH265));
}

int32_t VdecManager::ko_mpi_ovra_get_image_info_for_tvl(ko_payload_type type, const ko_vdec_stream* stream,
                                                        ko_img_info* imgInfo, int32_t* components) {
  // Only the JPEG manager serves this call, so the whole call is refused on a chip without it,
  // whatever the type. Otherwise type and pointers go on unchecked by this method.
  if (!jpegdEnable_) {
    OVRA_TLOGE_T(kOvraTag, "the interface ko_mpi_ovra_get_image_info_for_tvl is not supported! \n");
    return Code(ERR_VDEC_NOT_SUPPORT);
  }
  if (jpegdManager_ == nullptr) return Code(RefuseMissing(OVRA_CALL_SITE, "jpegdManager_"));
  return jpegdManager_->ko_mpi_ovra_get_image_info_for_tvl(type, stream, imgInfo, components);
}

int32_t VdecManager::ko_mpi_ovra_get_pic_buf_size_for_tvl(ko_payload_type type, const ko_vdec_stream* stream,
                                                          ko_pic_info* picInfo) {
  // Same order as above: first whether the chip offers JPEG decode, then whether its manager could
  // be made. The two give different codes, so a caller can tell an unsupported chip from a failed
  // setup.
  if (!jpegdEnable_) {
    OVRA_TLOGE_T(kOvraTag, "the interface ko_mpi_ovra_get_pic_buf_size_for_tvl is not supported! \n");
    return Code(ERR_VDEC_NOT_SUPPORT);
  }
  if (jpegdManager_ == nullptr) return Code(RefuseMissing(OVRA_CALL_SITE, "jpegdManager_"));
  return jpegdManager_->ko_mpi_ovra_get_pic_buf_size_for_tvl(type, stream, picInfo);
}

}  // namespace ovra
