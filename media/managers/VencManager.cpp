/*
 * Sends each encode call to one of two engines: JPEG channels go to the JPEG manager, H.264 and
 * H.265 channels to a video wrapper picked by run mode. InitVenc has to make the current device's
 * channel table first; until then channel calls are refused. A create claims a table entry, runs
 * the engine, then completes or frees that claim. Later calls go through Routed, which applies the
 * tests in their kOps row and dispatches by the recorded type; only the bridge encode reads the
 * entry itself. Module parameters and the size prediction name no channel and skip the table.
 */
#include "managers/VencManager.h"

#include <cstring>
#include <new>

#include "base/ovra_report.h"
#include "engine/Runtime.h"
#include "interfaces/ovra_venc_convert.h"
#include "proxies/venc_wrapper_dev.h"
#include "proxies/venc_wrapper_hdc.h"

namespace ovra {

namespace {

// Module name given to the refusal helpers and report lines. Refusals because the chip has no JPEG
// encoder pass "JPEGE" instead.
constexpr const char* kTag = "VENC";
constexpr uint32_t kLimitNarrow = 128;  // chip types 7 and 8
constexpr uint32_t kLimitWide = 256;
// The one mod_type that ModParam sends to the JPEG manager; 1 to 3 go to the video wrapper and
// other values are refused.
constexpr uint32_t kJpegeModule = 4;
// A rate-control mode without a mode block: the shared words alone.
constexpr uint32_t kNoRcMode = 0;

// Lookup applies this test when it is given a type, as AddChnl does, so a type outside these three
// is refused before it can be recorded in an entry.
bool IsKnownType(int32_t type) { return type == KO_PT_JPEG || type == KO_PT_H264 || type == KO_PT_H265; }

// The payload type as the caller's bits say it.
int32_t PayloadOf(const ko_venc_chn_attr& attr) {
  // Copies the bits instead of reading the enum: a caller may have stored a number that names no
  // enumerator, and it has to reach the type test, and the refusal that prints it, unchanged.
  int32_t type = 0;
  std::memcpy(&type, &attr.venc_attr.type, sizeof(type));
  return type;
}

// An engine's answer to a destroy. "Not created" means that the engine holds
// no such channel any more (an earlier destroy whose answer was lost reached
// it): nothing is left to destroy, and the destroy succeeds, freeing the
// number, instead of keeping it recorded for ever. Only a created entry's
// destroy reaches the engine (RouterChnlEntry.h).
int32_t DestroyAnswer(int32_t engineCode) {
  // The constant is cast because engine codes travel as int32_t. Every other answer, 0 or a
  // failure, passes through as it is.
  return engineCode == static_cast<int32_t>(ERR_VENC_UNEXIST) ? 0 : engineCode;
}

// The line of an entry freed by the step at `site`.
void LogDeleted(const log::CallSite& site, int32_t devId, int32_t chn, int32_t type) {
  OVRA_TLOGI_AT_T(site, "OVRA", "dev %d Chn id = %d del, type = %u!\n", devId, chn, static_cast<uint32_t>(type));
}

}  // namespace

// Delegates with both seams empty, so Init builds the engines that fit the chip type and the run
// mode.
VencManager::VencManager() : VencManager(VencManagerSeams{}) {}

// A maker that throws does not make construction fail: Init catches it, the engine pointer stays
// null, and the calls that need that engine refuse with a missing-member code.
VencManager::VencManager(VencManagerSeams seams) { Init(seams); }

// Clears each published pointer before releasing the table's owner, then drops the engines.
// Relaxed stores are enough because no call may still be running on the manager while it is
// destroyed.
VencManager::~VencManager() {
  // The test compares first and decrements afterwards, so the body runs for kMaxDeviceCount - 1
  // down to 0. A plain `dev >= 0` test would never end for an unsigned index.
  for (size_t dev = kMaxDeviceCount; dev-- > 0;) {
    tables_[dev].store(nullptr, std::memory_order_relaxed);
    vencChnlAttrs_[dev].reset();
  }
  vencWrapper_.reset();
  jpegeManager_.reset();
}

// Sets the channel limit and makes the engines, once per manager. Two different states leave
// jpegeManager_ null: on the V2B chip jpegeSupported_ is false and JPEG calls answer "not
// supported"; elsewhere support stays true, the maker gave nothing, and calls answer with the
// missing-member refusal.
void VencManager::Init(const VencManagerSeams& seams) {
  const uint32_t chip = PlatformInfo::Instance().GetChipType();
  const bool narrow = chip == kChipPellV2A || chip == kChipPellV2B;
  // Bounds both the numbers Lookup accepts and the ones FindFreeChn tries: a limit of 128 allows
  // channels 0 to 127, a limit of 256 allows 0 to 255.
  maxChnNum_ = static_cast<int32_t>(narrow ? kLimitNarrow : kLimitWide);
  try {
    if (chip == kChipPellV2B) {
      jpegeSupported_ = false;
    } else {
      // Set before the maker runs, so a throw leaves support on and the manager null, which
      // callers report as a missing engine and not as an unsupported interface.
      jpegeSupported_ = true;
      jpegeManager_ = seams.makeJpegeManager ? seams.makeJpegeManager() : std::make_shared<JpegeManager>();
    }
    // A seam wins over the run mode. A null answer from it is kept, and calls for the video engine
    // then take the missing-member refusal.
    if (seams.makeVencWrapper) {
      vencWrapper_ = seams.makeVencWrapper();
    } else if (PlatformInfo::Instance().GetRunMode() == kRunModeHost) {
      vencWrapper_ = std::make_shared<VencWrapperHdc>();
    } else {
      // Any run mode other than host ends here, so there is no mode for which the choice of a
      // wrapper is skipped.
      vencWrapper_ = std::make_shared<VencWrapperDev>();
    }
  } catch (...) {
    // Both engines are made in the same try block, JPEG first, so a throw from the JPEG maker also
    // leaves vencWrapper_ null.
    OVRA_TLOGE_T("OVRA", "Make shared failed");
  }
}

// ---------------------------------------------------------------------------
// Per-device initialisation.

int32_t VencManager::InitVencAttr(int32_t devId) {
  // Makes the device's table on the first call and keeps it on later ones, so initialising a
  // device again does not lose its recorded channels. The mutex serialises the makers. devId
  // indexes the arrays directly and must already be range-checked, as InitVenc does.
  std::lock_guard<std::mutex> lock(tableMutex_);
  std::shared_ptr<ChnlTable>& slot = vencChnlAttrs_[static_cast<size_t>(devId)];
  if (!slot) {
    try {
      slot = std::make_shared<ChnlTable>();
    } catch (const std::bad_alloc&) {
      // The slot stays empty after a failed allocation and nothing is published, so a later call
      // tries again.
      OVRA_TLOGE_T("OVRA", "Make shared failed");
      return static_cast<int32_t>(ERR_VENC_NOMEM);
    }
    // Published only once the table is fully built: a thread that gets the pointer through an
    // acquire load also sees the constructed entries, without taking tableMutex_.
    tables_[static_cast<size_t>(devId)].store(slot.get(), std::memory_order_release);
  }
  OVRA_TLOGD_T("OVRA", "device %d InitVencAttr success.\n", devId);
  return 0;
}

// Makes the device's table, then initialises the JPEG manager for the device; the video wrapper
// gets no call here. A failure in the JPEG step does not remove the table, so repeating the call
// keeps the table and runs the JPEG step again.
int32_t VencManager::InitVenc(int32_t devId) {
  // One unsigned comparison covers both ends of the range: -1 becomes 4294967295 and is refused
  // just like an id above kMaxDeviceId.
  if (static_cast<uint32_t>(devId) > kMaxDeviceId) {
    return static_cast<int32_t>(RefuseValue(OVRA_CALL_SITE, kTag, DecimalText(devId).text, "devId",
                                            ERR_VENC_SYS_ERROR, "devId[%d] should be [0, %d]", devId,
                                            static_cast<int32_t>(kMaxDeviceId)));
  }
  int32_t ret = InitVencAttr(devId);
  if (ret != 0) {
    OVRA_TLOGE_REPORT(kTag, "dev[%d] init venc attr fail", devId);
    return ret;
  }
  // Without JPEG support the table is all the device needs. This has to come before the null test,
  // because jpegeManager_ is null on such a chip in normal operation.
  if (!jpegeSupported_) return 0;
  if (!jpegeManager_) {
    return static_cast<int32_t>(RefuseMissingMember(OVRA_CALL_SITE, kTag, "jpegeManager_", ERR_VENC_NULL_PTR));
  }
  ret = jpegeManager_->InitJpege(devId);
  if (ret != 0) {
    OVRA_TLOGE_REPORT("WRAP", "dev[%d] init jpege fail", devId);
    return ret;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// The table.

int32_t VencManager::NotInitialised(const log::CallSite& site, int32_t devId) {
  // Answers the same ERR_VENC_SYS_ERROR as a failed device query, so the report line is what tells
  // the two cases apart.
  OVRA_TLOGE_REPORT_AT(site, kTag, "dev[%d] venc has not been initialized", devId);
  return static_cast<int32_t>(ERR_VENC_SYS_ERROR);
}

// Resolves the current device and its table. The checks run in a fixed order: device, channel
// range, payload type if one is given, table. A channel number out of range is therefore refused
// as such even when the device was never initialised. `table` is set only after the first three
// pass, so callers must test the return code before using it.
int32_t VencManager::Lookup(const log::CallSite& site, int32_t chn, const int32_t* type, int32_t& devId,
                            ChnlTable*& table) const {
  devId = Ovra::Runtime::GetDeviceId();
  // A negative id means that there is no current device. It has to stop here, since devId is used
  // as an index for the table below.
  if (devId < 0) return static_cast<int32_t>(ERR_VENC_SYS_ERROR);
  // With a limit of 128, channel 127 passes and 128 is refused with the range [0, 127] in the
  // message. The table index taken by the callers relies on this test.
  if (chn < 0 || chn >= maxChnNum_) {
    return static_cast<int32_t>(RefuseValue(site, kTag, DecimalText(chn).text, "chan", ERR_VENC_INVALID_CHNID,
                                            "dev[%d] Chn[%d], chn should be [0, %d]", devId, chn, maxChnNum_ - 1));
  }
  // AddChnl passes the type it is about to record; callers that look for an existing channel pass
  // null and skip the test.
  if (type != nullptr && !IsKnownType(*type)) {
    return static_cast<int32_t>(RefuseNotSupported(
        site, kTag, ERR_VENC_NOT_SUPPORT,
        "dev[%d] Chn[%d], input para type[%d] error, supported type : %d or %d or %d", devId, chn, *type,
        static_cast<int32_t>(KO_PT_JPEG), static_cast<int32_t>(KO_PT_H264), static_cast<int32_t>(KO_PT_H265)));
  }
  table = TableOf(devId);
  if (table == nullptr) return NotInitialised(site, devId);
  return 0;
}

// Claims entry `chn` for `type` on the current device. With `claim` the entry is taken as still
// creating and the caller has to settle it through EndCreate; without it the entry counts as
// created at once. `owner` receives the device, so that the end of the create can use the same
// table even if the current device has changed.
int32_t VencManager::AddChnl(int32_t chn, int32_t type, uint64_t* claim, int32_t* owner) {
  int32_t devId = 0;
  ChnlTable* table = nullptr;
  const log::CallSite site = OVRA_CALL_SITE;
  const int32_t ret = Lookup(site, chn, &type, devId, table);
  if (ret != 0) return ret;
  VencChnlAttr& entry = (*table)[static_cast<size_t>(chn)];
  // LooksTaken is a cheap first look; Take makes the decision. Of two creates racing for one
  // number, one gets the entry and the other falls through to the refusal below.
  if (!entry.LooksTaken() && entry.Take(type, claim != nullptr, claim)) {
    OVRA_TLOGI_T("OVRA", "dev %d Chn id = %d, type = %u, add!\n", devId, chn, static_cast<uint32_t>(type));
    if (owner != nullptr) *owner = devId;
    return 0;
  }
  return static_cast<int32_t>(
      RefuseChannelResource(site, kTag, chn, ERR_VENC_EXIST, "dev[%d] channel[%d] has been created", devId, chn));
}

// Frees an entry in the table only; no engine is called. Claim 0 frees whatever created entry has
// the number, while another value frees the entry only if it still belongs to that claim.
int32_t VencManager::DelChnl(int32_t chn, uint64_t claim) {
  int32_t devId = 0;
  ChnlTable* table = nullptr;
  const log::CallSite site = OVRA_CALL_SITE;
  const int32_t ret = Lookup(site, chn, nullptr, devId, table);
  if (ret != 0) return ret;
  VencChnlAttr& entry = (*table)[static_cast<size_t>(chn)];
  int32_t type = VencChnlAttr::kFree;
  // The freeing call also hands back the type the entry held, because the log line needs it after
  // the entry has been cleared.
  if (entry.LooksTaken() && (claim == 0 ? entry.FreeCreated(&type) : entry.Free(claim, &type))) {
    LogDeleted(site, devId, chn, type);
    return 0;
  }
  return static_cast<int32_t>(RefuseChannelResource(site, kTag, chn, ERR_VENC_UNEXIST,
                                                    "dev[%d] channel[%d] has not been created", devId, chn));
}

// Takes the lowest free number of the current device: with 0 and 1 in use, the answer is 2. Each
// entry is taken as it is tried, so no other create can slip in between finding a number and
// claiming it. `chn` and `owner` are written only on success. `type` is recorded without a test,
// so the caller has to pass a supported one.
int32_t VencManager::FindFreeChn(int32_t& chn, int32_t type, uint64_t* claim, int32_t* owner) {
  const int32_t devId = Ovra::Runtime::GetDeviceId();
  if (devId < 0) return static_cast<int32_t>(ERR_VENC_SYS_ERROR);
  ChnlTable* table = TableOf(devId);
  if (table == nullptr) return NotInitialised(OVRA_CALL_SITE, devId);
  for (int32_t i = 0; i < maxChnNum_; ++i) {
    VencChnlAttr& entry = (*table)[static_cast<size_t>(i)];
    if (!entry.Take(type, claim != nullptr, claim)) continue;
    OVRA_TLOGI_T("OVRA", "dev %d find chn id %d !\n", devId, i);
    chn = i;
    if (owner != nullptr) *owner = devId;
    return 0;
  }
  return static_cast<int32_t>(RefuseChannelResource(OVRA_CALL_SITE, kTag, chn, ERR_VENC_UNEXIST,
                                                    "dev[%d] all channels are being used", devId));
}

// Reads the type of a created entry, and its claim on request. A free or still creating entry is
// not an error here: the answer is 0 and `type` matches none of the payload types, so callers must
// test `type` as well as the return code.
int32_t VencManager::GetChnlType(int32_t chn, int32_t& type, uint64_t* claim) const {
  int32_t devId = 0;
  ChnlTable* table = nullptr;
  const int32_t ret = Lookup(OVRA_CALL_SITE, chn, nullptr, devId, table);
  if (ret != 0) return ret;
  type = (*table)[static_cast<size_t>(chn)].Created(claim);
  return 0;
}

// Both creates finish here with the device and claim their start received. An engine code of 0
// completes the entry; any other code frees it and is returned unchanged.
int32_t VencManager::EndCreate(int32_t devId, int32_t chn, uint64_t claim, int32_t engineCode) {
  // The table its start took the entry in, which lives as long as the
  // router: a device look-up failing now cannot strand the entry.
  VencChnlAttr& entry = EntryOf(devId, chn);
  // The number is taken only while an engine holds the channel; a failed
  // create frees its own claim, never an entry another create took.
  if (engineCode != 0) {
    int32_t type = VencChnlAttr::kFree;
    // Free answers false when the entry no longer belongs to this claim; nothing was freed then,
    // so nothing is logged.
    if (entry.Free(claim, &type)) LogDeleted(OVRA_CALL_SITE, devId, chn, type);
    return engineCode;
  }
  // The engine has made the channel by now, so its success is what the caller gets even if the
  // claim is gone; the lost entry shows only in this warning.
  if (!entry.Complete(claim)) {
    OVRA_TLOGW_T("OVRA", "dev %d Chn id = %d was freed while it was created\n", devId, chn);
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Creation and the bridge prediction.

int32_t VencManager::ko_mpi_venc_create_chn(int32_t chn, const ko_venc_chn_attr* attr, void** stream) {
  // Creates a channel under a number the caller chooses: claim the entry, run the engine the
  // payload type selects, settle the claim. `stream` is used on the JPEG route only.
  if (attr == nullptr) return static_cast<int32_t>(RefuseNull(OVRA_CALL_SITE, kTag, "attr", ERR_VENC_NULL_PTR));
  const int32_t type = PayloadOf(*attr);
  // Refused before an entry is claimed, so there is nothing to undo.
  if (!jpegeSupported_ && type == KO_PT_JPEG) {
    return static_cast<int32_t>(RefuseNotSupported(OVRA_CALL_SITE, "JPEGE", ERR_VENC_NOT_SUPPORT, "%s",
                                                   "The interface ko_mpi_venc_create_chn is not supported"));
  }
  // Creating until the engine answers: met as not created meanwhile.
  uint64_t claim = 0;
  int32_t devId = 0;
  // Also refuses unknown payload types, which is why the engine call below can treat every type
  // except JPEG as video.
  int32_t ret = AddChnl(chn, type, &claim, &devId);
  if (ret != 0) {
    OVRA_TLOGE_T("OVRA", "create chn id %d fail, chn type = %u, ret = 0x%x!\n", chn, static_cast<uint32_t>(type),
                 static_cast<uint32_t>(ret));
    return ret;
  }
  // Captured outside the lambda, so that the lines written inside it carry the call site of this
  // function.
  const log::CallSite site = OVRA_CALL_SITE;
  // The tests for a missing engine sit inside the call on purpose of the claim: their refusal
  // comes back like an engine failure, and EndCreate then frees the entry.
  ret = EntryOf(devId, chn).RunCreate(claim, [&] {
    if (type == KO_PT_JPEG) {
      if (!jpegeManager_) {
        return static_cast<int32_t>(RefuseMissingMember(site, kTag, "jpegeManager_", ERR_VENC_NULL_PTR));
      }
      return jpegeManager_->ko_mpi_venc_create_chn(chn, attr, stream);
    }
    if (!vencWrapper_) {
      return static_cast<int32_t>(RefuseMissingMember(site, kTag, "vencWrapper_", ERR_VENC_NULL_PTR));
    }
    // The video engine takes the internal layout, so it is given a converted local record that
    // ends with this call.
    koVENC_CHN_ATTR_S record;
    VencChnAttrToInternal(*attr, record);
    OVRA_TLOGI_AT_T(site, "OVRA", "start to create chan\n");
    return vencWrapper_->KO_MPI_VENC_CreateChn(chn, &record);
  });
  return EndCreate(devId, chn, claim, ret);
}

// Creates a JPEG channel under a number the manager picks. FindFreeChn writes that number to *chn
// before the engine runs and a failed create does not restore the old value, so *chn means
// something only when 0 is returned.
int32_t VencManager::ko_mpi_jpege_create_chn_for_tvl(int32_t* chn, const ko_venc_chn_attr* attr) {
  if (attr == nullptr) return static_cast<int32_t>(RefuseNull(OVRA_CALL_SITE, kTag, "attr", ERR_VENC_NULL_PTR));
  if (chn == nullptr) return static_cast<int32_t>(RefuseNull(OVRA_CALL_SITE, kTag, "chn", ERR_VENC_NULL_PTR));
  const int32_t type = PayloadOf(*attr);
  // Tested before chip support, so a video type gets ERR_VENC_ILLEGAL_PARAM even on a chip without
  // JPEG encoding.
  if (type != KO_PT_JPEG) {
    OVRA_TLOGE_T("OVRA", "payload type can not support %u", static_cast<uint32_t>(type));
    return static_cast<int32_t>(ERR_VENC_ILLEGAL_PARAM);
  }
  if (!jpegeSupported_) {
    OVRA_TLOGE_T("OVRA", "the interface ko_mpi_jpege_create_chn_for_tvl is not supported! \n");
    return static_cast<int32_t>(ERR_VENC_NOT_SUPPORT);
  }
  uint64_t claim = 0;
  int32_t devId = 0;
  // Passing KO_PT_JPEG meets FindFreeChn's need for a supported type, since other types were
  // refused above.
  int32_t ret = FindFreeChn(*chn, KO_PT_JPEG, &claim, &devId);
  if (ret != 0) return ret;
  // The number found, kept apart from *chn, which the engine may write.
  const int32_t found = *chn;
  const log::CallSite site = OVRA_CALL_SITE;
  ret = EntryOf(devId, found).RunCreate(claim, [&] {
    if (!jpegeManager_) {
      return static_cast<int32_t>(RefuseMissingMember(site, kTag, "jpegeManager_", ERR_VENC_NULL_PTR));
    }
    IVencTvlWrapper& bridge = *jpegeManager_;
    const int32_t created = bridge.ko_mpi_jpege_create_chn_for_tvl(chn, attr);
    if (created != 0) OVRA_TLOGE_AT_T(site, "OVRA", "create chn %d fail.\n", found);
    return created;
  });
  // Settled under `found`: if the engine changed *chn, using that value here could complete or
  // free the wrong entry.
  return EndCreate(devId, found, claim, ret);
}

// Needs no channel, so neither the current device nor its table is consulted. Chip support is
// tested before the arguments, so a null argument on a chip without JPEG still answers "not
// supported".
int32_t VencManager::ko_mpi_venc_get_jpege_predicted_size_for_tvl(const ko_video_frame_info* frame,
                                                                  const ko_venc_jpeg_param* jpegParam,
                                                                  uint32_t* size) {
  if (!jpegeSupported_) {
    OVRA_TLOGE_T("OVRA", "the interface ko_mpi_venc_get_jpege_predicted_size_for_tvl is not supported! \n");
    return static_cast<int32_t>(ERR_VENC_NOT_SUPPORT);
  }
  // Tested in this order, and the first null one is named in the refusal: with all three null the
  // report names "frame".
  const struct {
    const void* ptr;
    const char* name;
  } args[] = {{frame, "frame"}, {jpegParam, "jpegeParam"}, {size, "size"}};
  for (const auto& arg : args) {
    if (arg.ptr == nullptr) return static_cast<int32_t>(RefuseNull(OVRA_CALL_SITE, kTag, arg.name, ERR_VENC_NULL_PTR));
  }
  if (!jpegeManager_) {
    return static_cast<int32_t>(RefuseMissingMember(OVRA_CALL_SITE, kTag, "jpegeManager_", ERR_VENC_NULL_PTR));
  }
  IVencTvlWrapper& bridge = *jpegeManager_;
  return bridge.ko_mpi_venc_get_jpege_predicted_size_for_tvl(frame, jpegParam, size);
}

// ---------------------------------------------------------------------------
// Rate-control mode blocks.

void VencManager::ConvertSetRcParam(uint32_t mode, koVENC_RC_PARAM_S& legacy, const ko_venc_rc_param& param) const {
  // Adds the block of one rate-control mode to a record; the caller converts the shared words
  // separately. An unknown mode is only logged, and as nothing is returned the caller carries on
  // with its set.
  if (!VencRcModeBlockToInternal(param, mode, legacy)) OVRA_TLOGE_T("OVRA", "rc mode %u error!\n ", mode);
}

// The same step in the other direction. After an unknown mode ko_mpi_venc_get_rc_param still
// answers 0.
void VencManager::ConvertGetRcParam(uint32_t mode, const koVENC_RC_PARAM_S& legacy, ko_venc_rc_param& param) const {
  if (!VencRcModeBlockToPublic(legacy, mode, param)) OVRA_TLOGE_T("OVRA", "rc mode %u error!\n ", mode);
}

// ---------------------------------------------------------------------------
// Module parameters.

template <typename Record, typename Jpeg, typename Video>
int32_t VencManager::ModParam(const log::CallSite& site, const char* name, const char* reason, Record* modParam,
                              Jpeg&& jpeg, Video&& video) const {
  // Picks the engine by mod_type, as there is no channel to look up. `reason` is a format string
  // that has to take five integers, the refused type and then the four supported ones; `name`
  // appears only in the refusal for a chip without JPEG.
  if (modParam == nullptr) return static_cast<int32_t>(RefuseNull(site, kTag, "mod_param", ERR_VENC_NULL_PTR));
  const uint32_t modType = modParam->mod_type;
  if (modType == kJpegeModule) {
    if (!jpegeSupported_) {
      return static_cast<int32_t>(
          RefuseNotSupported(site, "JPEGE", ERR_VENC_NOT_SUPPORT, "The interface %s is not supported", name));
    }
    if (!jpegeManager_) {
      return static_cast<int32_t>(RefuseMissingMember(site, kTag, "jpegeManager_", ERR_VENC_NULL_PTR));
    }
    return jpeg(*jpegeManager_);
  }
  // Type 4 was handled above, so 0 and 5 are refused here. A negative value is refused too, since
  // it turns into a large unsigned number.
  if (modType < 1 || modType > 3) {
    return static_cast<int32_t>(RefuseNotSupported(site, kTag, ERR_VENC_NOT_SUPPORT, reason,
                                                   static_cast<int32_t>(modType), 4, 2, 3, 1));
  }
  if (!vencWrapper_) return static_cast<int32_t>(RefuseMissingMember(site, kTag, "vencWrapper_", ERR_VENC_NULL_PTR));
  return video(*vencWrapper_);
}

// Both engines get the caller's own record. The video wrapper sees it through a cast, so the
// public and internal module-parameter structs have to keep the same layout.
int32_t VencManager::ko_mpi_venc_set_mod_param(const ko_venc_mod_param* modParam) {
  return ModParam(
      OVRA_CALL_SITE, "ko_mpi_venc_set_mod_param",
      "input para mod_type[%d] error, supported type : %d or %d or %d or %d", modParam,
      [&](JpegeManager& j) { return j.ko_mpi_venc_set_mod_param(modParam); },
      [&](IVencWrapper& v) { return v.KO_MPI_VENC_SetModParam(reinterpret_cast<const koVENC_MODPARAM_S*>(modParam)); });
}

// mod_type is an input here as well: it selects the engine, so the caller has to fill it in before
// asking for the parameters.
int32_t VencManager::ko_mpi_venc_get_mod_param(ko_venc_mod_param* modParam) {
  return ModParam(
      OVRA_CALL_SITE, "ko_mpi_venc_get_mod_param",
      "input para mod_type[%d] error, supported type: %d or %d or %d or %d", modParam,
      [&](JpegeManager& j) { return j.ko_mpi_venc_get_mod_param(modParam); },
      [&](IVencWrapper& v) { return v.KO_MPI_VENC_GetModParam(reinterpret_cast<koVENC_MODPARAM_S*>(modParam)); });
}

// ---------------------------------------------------------------------------
// The per-channel operations: one row each.

struct VencManager::OpRow {
  // Says which payload types the operation serves and how the others are refused; used once the
  // record and timeout tests have passed.
  Route route;
  // Records tested for null before the lookup, in this order (null: none).
  const char* records[2];
  // milli_sec tested after the records.
  bool timeout;
};

namespace {

// Positions in kOps. Only the order ties the two together, so a new operation needs its enumerator
// and its row at the same place; a row out of place compiles and gives operations the wrong tests
// and route.
enum OpIndex : size_t {
  kDestroy,
  kStart,
  kStop,
  kQueryStatus,
  kGetStream,
  kReleaseStream,
  kSendFrame,
  kJpegeSendFrame,
  kSetJpegParam,
  kGetJpegParam,
  kGetFd,
  kCloseFd,
  kSetChnParam,
  kGetChnParam,
  kCompactJpegTables,
  kRequestIdr,
  kSetSceneMode,
  kGetSceneMode,
  kSetRcParam,
  kGetRcParam,
  kSendJpegeFrameForTvl,
  kSendJpegeFrame,
  kJpegeSetPerfInterval,
  kSetRoiAttr,
  kGetRoiAttr,
  kSetRefParam,
  kGetRefParam,
  kSetH264Vui,
  kGetH264Vui,
  kSetH265Vui,
  kGetH265Vui,
  kSetCuPred,
  kGetCuPred,
  kSetJpegHuffmanParam,
  kGetJpegHuffmanParam,
  kSetIntraRefresh,
  kGetIntraRefresh,
  kSetChnAttr,
  kGetChnAttr,
  // Has to stay last, because it is the size of kOps.
  kOpCount
};

using Row = VencManager::OpRow;
using R = VencManager::Route;

// Served on every payload type.
constexpr R Both(const char* name) { return R{name, true, true}; }
// JPEG channels only; the video kind's refusal on the others.
constexpr R JpegOnly(const char* name) { return R{name, true, false}; }
// Video channels only (of `type` alone when not 0), refused on JPEG
// channels with the video kind's reason.
constexpr R VideoOnly(const char* name, int32_t type = 0) {
  // The VUI rows pass a type: with KO_PT_H264 an H.265 channel is refused as well as a JPEG one.
  // With 0 both video types are served.
  return R{name, false, true, type, nullptr, false, true};
}
// Video channels only, refused on JPEG channels with the JPEG kind's reason.
constexpr R NotOnJpeg(const char* name) { return R{name, false, true}; }

// Indexed by OpIndex.
const Row kOps[kOpCount] = {
    {Both("ko_mpi_venc_destroy_chn"), {nullptr, nullptr}, false},
    {Both("ko_mpi_venc_start_chn"), {"recv_param", nullptr}, false},
    {Both("ko_mpi_venc_stop_chn"), {nullptr, nullptr}, false},
    // The status record tested before the lookup, as the JPEG route tests
    // it, so that both kinds refuse a null one.
    {Both("ko_mpi_venc_query_status"), {"status", nullptr}, false},
    {Both("ko_mpi_venc_get_stream"), {"stream", nullptr}, true},
    {Both("ko_mpi_venc_release_stream"), {"stream", nullptr}, false},
    {Both("ko_mpi_venc_send_frame"), {"frame", nullptr}, false},
    {R{"ko_mpi_jpege_send_frame", true, false, 0, "chn[%d] is venc channel, interface %s is not supported"},
     {"pstFrame", nullptr},
     true},
    {R{"ko_mpi_venc_set_jpeg_param", true, false, 0, nullptr, true}, {nullptr, nullptr}, false},
    {JpegOnly("ko_mpi_venc_get_jpeg_param"), {nullptr, nullptr}, false},
    {Both("ko_mpi_venc_get_fd"), {nullptr, nullptr}, false},
    {Both("ko_mpi_venc_close_fd"), {nullptr, nullptr}, false},
    {NotOnJpeg("ko_mpi_venc_set_chn_param"), {nullptr, nullptr}, false},
    {NotOnJpeg("ko_mpi_venc_get_chn_param"), {nullptr, nullptr}, false},
    {JpegOnly("ko_mpi_venc_compact_jpeg_tables"), {nullptr, nullptr}, false},
    {NotOnJpeg("ko_mpi_venc_request_idr"), {nullptr, nullptr}, false},
    {NotOnJpeg("ko_mpi_venc_set_scene_mode"), {nullptr, nullptr}, false},
    {NotOnJpeg("ko_mpi_venc_get_scene_mode"), {nullptr, nullptr}, false},
    {NotOnJpeg("ko_mpi_venc_set_rc_param"), {nullptr, nullptr}, false},
    {NotOnJpeg("ko_mpi_venc_get_rc_param"), {nullptr, nullptr}, false},
    // Its own rules (ko_mpi_venc_send_jpege_frame_for_tvl below); the row
    // names its records.
    {JpegOnly("ko_mpi_venc_send_jpege_frame_for_tvl"), {"frame", "stream"}, false},
    {JpegOnly("ko_mpi_venc_send_jpege_frame"), {"frame", "jpege_stream"}, false},
    {JpegOnly("ko_mpi_jpege_set_perf_interval"), {nullptr, nullptr}, false},
    {VideoOnly("ko_mpi_venc_set_roi_attr"), {"roi_attr", nullptr}, false},
    {VideoOnly("ko_mpi_venc_get_roi_attr"), {"roi_attr", nullptr}, false},
    {VideoOnly("ko_mpi_venc_set_ref_param"), {"ref_param", nullptr}, false},
    {VideoOnly("ko_mpi_venc_get_ref_param"), {"ref_param", nullptr}, false},
    {VideoOnly("ko_mpi_venc_set_h264_vui", KO_PT_H264), {"h264_vui", nullptr}, false},
    {VideoOnly("ko_mpi_venc_get_h264_vui", KO_PT_H264), {"h264_vui", nullptr}, false},
    {VideoOnly("ko_mpi_venc_set_h265_vui", KO_PT_H265), {"h265_vui", nullptr}, false},
    {VideoOnly("ko_mpi_venc_get_h265_vui", KO_PT_H265), {"h265_vui", nullptr}, false},
    {VideoOnly("ko_mpi_venc_set_cu_pred"), {"cu_pred", nullptr}, false},
    {VideoOnly("ko_mpi_venc_get_cu_pred"), {"cu_pred", nullptr}, false},
    {JpegOnly("ko_mpi_venc_set_jpeg_huffman_param"), {nullptr, nullptr}, false},
    {JpegOnly("ko_mpi_venc_get_jpeg_huffman_param"), {nullptr, nullptr}, false},
    {VideoOnly("ko_mpi_venc_set_intra_refresh"), {"intra_refresh", nullptr}, false},
    {VideoOnly("ko_mpi_venc_get_intra_refresh"), {"intra_refresh", nullptr}, false},
    {NotOnJpeg("ko_mpi_venc_set_chn_attr"), {nullptr, nullptr}, false},
    {NotOnJpeg("ko_mpi_venc_get_chn_attr"), {nullptr, nullptr}, false},
};

// The engine of a kind the row refuses: never called.
struct Refused {
  // Routed wants a callable for both kinds, so this one fills the place of the kind a row
  // excludes. The template lets the same type stand in for either engine.
  template <typename Engine>
  int32_t operator()(Engine&) const {
    // Should a row and its call ever disagree about the kinds served, the caller gets this code
    // and no engine is reached.
    return static_cast<int32_t>(ERR_VENC_NOT_SUPPORT);
  }
};

}  // namespace

// Common path of the channel operations: null tests, timeout test, then the lookup and dispatch in
// RouteByChannel. A bad argument is therefore reported before a bad channel number. `first` and
// `second` match row.records by position, and `milliSec` is tested only if the row asks for it.
template <typename Jpeg, typename Video>
int32_t VencManager::Routed(const log::CallSite& site, const OpRow& row, int32_t chn, const void* first,
                            const void* second, int32_t milliSec, Jpeg&& jpeg, Video&& video, uint64_t* claim) const {
  const void* const records[2] = {first, second};
  for (size_t i = 0; i < 2; ++i) {
    // A pointer is tested only where the row gives it a name. kStop names none, so its two null
    // arguments pass, while kGetStream names "stream" and a null first argument is refused.
    if (row.records[i] != nullptr && records[i] == nullptr) {
      return static_cast<int32_t>(RefuseNull(site, kTag, row.records[i], ERR_VENC_NULL_PTR));
    }
  }
  // -1 is the lowest value accepted: -1, 0 and 500 pass, -2 is refused. Rows without the flag,
  // such as kSendFrame, hand the value on untested.
  if (row.timeout && milliSec < -1) {
    return static_cast<int32_t>(RefuseValue(site, kTag, DecimalText(milliSec).text, "milli_sec",
                                            ERR_VENC_ILLEGAL_PARAM, "Chn[%d], milli_sec[%d] should be >= -1", chn,
                                            milliSec));
  }
  return RouteByChannel(site, chn, row.route, std::forward<Jpeg>(jpeg), std::forward<Video>(video), claim);
}

// Runs an engine's destroy while the entry is held for `claim`, so the number cannot be given to a
// new channel before the engine is done. An answer of 0 frees the entry; a real failure keeps it
// recorded, and the destroy can be tried again.
template <typename Call>
int32_t VencManager::DestroyHeld(const log::CallSite& site, int32_t chn, uint64_t claim, Call&& call) const {
  int32_t devId = 0;
  ChnlTable* table = nullptr;
  // Looked up again because the route hands its callables an engine, not the device or the table.
  const int32_t ret = Lookup(site, chn, nullptr, devId, table);
  if (ret != 0) return ret;
  int32_t type = VencChnlAttr::kFree;
  // The engine's answer is translated before Destroy sees it, so a channel the engine no longer
  // knows counts as 0 and its entry is freed. The second callable answers when the entry cannot be
  // held for this claim, for example because another destroy has it.
  const int32_t answer = (*table)[static_cast<size_t>(chn)].Destroy(
      claim, [&] { return DestroyAnswer(call()); }, [&] { return RefuseNotCreated(site, chn); }, &type);
  if (answer == 0) LogDeleted(site, devId, chn, type);
  return answer;
}

// The lambdas capture `claim` by reference and the route fills it before calling one of them.
// DestroyHeld then acts only on the channel that was routed, never on one created later under the
// same number.
int32_t VencManager::ko_mpi_venc_destroy_chn(int32_t chn) {
  const log::CallSite site = OVRA_CALL_SITE;
  uint64_t claim = 0;
  return Routed(
      site, kOps[kDestroy], chn, nullptr, nullptr, 0,
      [&](JpegeManager& j) { return DestroyHeld(site, chn, claim, [&] { return j.ko_mpi_venc_destroy_chn(chn); }); },
      [&](IVencWrapper& v) { return DestroyHeld(site, chn, claim, [&] { return v.KO_MPI_VENC_DestroyChn(chn); }); },
      &claim);
}

int32_t VencManager::ko_mpi_venc_start_chn(int32_t chn, const ko_venc_start_param* recvParam) {
  return Routed(
      OVRA_CALL_SITE, kOps[kStart], chn, recvParam, nullptr, 0,
      [&](JpegeManager& j) { return j.ko_mpi_venc_start_chn(chn, recvParam); },
      [&](IVencWrapper& v) {
        // The wrapper reads the public record in place through a cast, so the two structs have to
        // keep the same layout.
        return v.KO_MPI_VENC_StartRecvFrame(chn, reinterpret_cast<const koVENC_RECV_PIC_PARAM_S*>(recvParam));
      });
}

int32_t VencManager::ko_mpi_venc_stop_chn(int32_t chn) {
  return Routed(
      OVRA_CALL_SITE, kOps[kStop], chn, nullptr, nullptr, 0,
      [&](JpegeManager& j) { return j.ko_mpi_venc_stop_chn(chn); },
      [&](IVencWrapper& v) { return v.KO_MPI_VENC_StopRecvFrame(chn); });
}

int32_t VencManager::ko_mpi_venc_query_status(int32_t chn, ko_venc_chn_status* status) {
  return Routed(
      OVRA_CALL_SITE, kOps[kQueryStatus], chn, status, nullptr, 0,
      [&](JpegeManager& j) { return j.ko_mpi_venc_query_status(chn, status); },
      [&](IVencWrapper& v) {
        // The video engine fills a local record, and *status is written only after success, so a
        // failed query on this route leaves the caller's record as it was.
        koVENC_CHN_STATUS_S legacy{};
        const int32_t ret = v.KO_MPI_VENC_QueryStatus(chn, &legacy);
        if (ret == 0) VencChnStatusToPublic(legacy, *status);
        return ret;
      });
}

int32_t VencManager::ko_mpi_venc_get_stream(int32_t chn, ko_venc_stream* stream, int32_t milliSec) {
  return Routed(
      OVRA_CALL_SITE, kOps[kGetStream], chn, stream, nullptr, milliSec,
      [&](JpegeManager& j) { return j.ko_mpi_venc_get_stream(chn, stream, milliSec); },
      [&](IVencWrapper& v, int32_t type) {
        koVENC_STREAM_S legacy;
        // Converted before the call as well as after it, so what the caller put into the record
        // reaches the engine. *stream is rewritten only on success, and the conversion back needs
        // the channel's payload type, which is why this callable takes a second argument.
        VencStreamToInternal(*stream, legacy);
        const int32_t ret = v.KO_MPI_VENC_GetStream(chn, &legacy, milliSec);
        if (ret != 0) return ret;
        VencStreamToPublic(legacy, static_cast<uint32_t>(type), *stream);
        return 0;
      });
}

int32_t VencManager::ko_mpi_venc_release_stream(int32_t chn, ko_venc_stream* stream) {
  return Routed(
      OVRA_CALL_SITE, kOps[kReleaseStream], chn, stream, nullptr, 0,
      [&](JpegeManager& j) { return j.ko_mpi_venc_release_stream(chn, stream); },
      [&](IVencWrapper& v) {
        koVENC_STREAM_S legacy;
        // The engine learns what to release from this converted copy and the channel number alone,
        // so the caller has to pass the record as ko_mpi_venc_get_stream left it.
        VencStreamToInternal(*stream, legacy);
        return v.KO_MPI_VENC_ReleaseStream(chn, &legacy);
      });
}

int32_t VencManager::ko_mpi_venc_send_frame(int32_t chn, const ko_video_frame_info* frame, int32_t milliSec) {
  return Routed(
      OVRA_CALL_SITE, kOps[kSendFrame], chn, frame, nullptr, milliSec,
      [&](JpegeManager& j) { return j.ko_mpi_venc_send_frame(chn, frame, milliSec); },
      [&](IVencWrapper& v) {
        // The engine works from a converted local record that ends with this call; the caller's
        // frame record is only read.
        koVIDEO_FRAME_INFO_S legacy;
        VencFrameToInternal(*frame, legacy);
        return v.KO_MPI_VENC_SendFrame(chn, &legacy, milliSec);
      });
}

// Its row carries a refusal text of its own, which a video channel gets in place of the general
// one.
int32_t VencManager::ko_mpi_jpege_send_frame(int32_t chn, const ko_jpege_frame_info* pstFrame, int32_t milliSec) {
  return Routed(
      OVRA_CALL_SITE, kOps[kJpegeSendFrame], chn, pstFrame, nullptr, milliSec,
      [&](JpegeManager& j) { return j.ko_mpi_jpege_send_frame(chn, pstFrame, milliSec); }, Refused{});
}

// The row names no record, so jpegParam goes on to the JPEG manager without a null test at this
// level.
int32_t VencManager::ko_mpi_venc_set_jpeg_param(int32_t chn, const ko_venc_jpeg_param* jpegParam) {
  return Routed(
      OVRA_CALL_SITE, kOps[kSetJpegParam], chn, nullptr, nullptr, 0,
      [&](JpegeManager& j) { return j.ko_mpi_venc_set_jpeg_param(chn, jpegParam); }, Refused{});
}

int32_t VencManager::ko_mpi_venc_get_jpeg_param(int32_t chn, ko_venc_jpeg_param* jpegParam) {
  return Routed(
      OVRA_CALL_SITE, kOps[kGetJpegParam], chn, nullptr, nullptr, 0,
      [&](JpegeManager& j) { return j.ko_mpi_venc_get_jpeg_param(chn, jpegParam); }, Refused{});
}

// A refusal by the routing comes back through the same int32_t as the engine's answer, so a caller
// must rule out an error code before using the value as a descriptor.
int32_t VencManager::ko_mpi_venc_get_fd(int32_t chn) {
  return Routed(
      OVRA_CALL_SITE, kOps[kGetFd], chn, nullptr, nullptr, 0,
      [&](JpegeManager& j) { return j.ko_mpi_venc_get_fd(chn); },
      [&](IVencWrapper& v) { return v.KO_MPI_VENC_GetFd(chn); });
}

int32_t VencManager::ko_mpi_venc_close_fd(int32_t chn) {
  return Routed(
      OVRA_CALL_SITE, kOps[kCloseFd], chn, nullptr, nullptr, 0,
      [&](JpegeManager& j) { return j.ko_mpi_venc_close_fd(chn); },
      [&](IVencWrapper& v) { return v.KO_MPI_VENC_CloseFd(chn); });
}

// The record is passed on through a cast, which ties the public struct to the internal layout. The
// get below calls a wrapper method that takes the public type and needs no cast.
int32_t VencManager::ko_mpi_venc_set_chn_param(int32_t chn, const ko_venc_chn_param* chnParam) {
  return Routed(OVRA_CALL_SITE, kOps[kSetChnParam], chn, nullptr, nullptr, 0, Refused{}, [&](IVencWrapper& v) {
    return v.KO_MPI_VENC_SetChnParam(chn, reinterpret_cast<const koVENC_CHN_PARAM_S*>(chnParam));
  });
}

int32_t VencManager::ko_mpi_venc_get_chn_param(int32_t chn, ko_venc_chn_param* chnParam) {
  return Routed(OVRA_CALL_SITE, kOps[kGetChnParam], chn, nullptr, nullptr, 0, Refused{},
                [&](IVencWrapper& v) { return v.ko_mpi_venc_get_chn_param(chn, chnParam); });
}

int32_t VencManager::ko_mpi_venc_compact_jpeg_tables(int32_t chn, uint32_t tableType, ko_bool enable) {
  return Routed(
      OVRA_CALL_SITE, kOps[kCompactJpegTables], chn, nullptr, nullptr, 0,
      [&](JpegeManager& j) { return j.ko_mpi_venc_compact_jpeg_tables(chn, tableType, enable); }, Refused{});
}

int32_t VencManager::ko_mpi_venc_request_idr(int32_t chn, ko_bool instant) {
  return Routed(OVRA_CALL_SITE, kOps[kRequestIdr], chn, nullptr, nullptr, 0, Refused{}, [&](IVencWrapper& v) {
    return v.KO_MPI_VENC_RequestIDR(chn, static_cast<KO_BOOL>(instant));
  });
}

int32_t VencManager::ko_mpi_venc_set_scene_mode(int32_t chn, ko_venc_scene_mode sceneMode) {
  return Routed(OVRA_CALL_SITE, kOps[kSetSceneMode], chn, nullptr, nullptr, 0, Refused{}, [&](IVencWrapper& v) {
    koVENC_SCENE_MODE_E legacy{};
    // Guards the copy below: if either enum changed its size, the copy would read or fill the
    // wrong number of bytes. Copying the bits lets a value without an enumerator reach the engine
    // unchanged.
    static_assert(sizeof(legacy) == sizeof(sceneMode), "scene mode passed as its bits");
    std::memcpy(&legacy, &sceneMode, sizeof(legacy));
    return v.KO_MPI_VENC_SetSceneMode(chn, legacy);
  });
}

int32_t VencManager::ko_mpi_venc_get_scene_mode(int32_t chn, ko_venc_scene_mode* sceneMode) {
  return Routed(OVRA_CALL_SITE, kOps[kGetSceneMode], chn, nullptr, nullptr, 0, Refused{},
                [&](IVencWrapper& v) { return v.ko_mpi_venc_get_scene_mode(chn, sceneMode); });
}

int32_t VencManager::ko_mpi_venc_set_rc_param(int32_t chn, const ko_venc_rc_param* rcParam) {
  const log::CallSite site = OVRA_CALL_SITE;
  return Routed(site, kOps[kSetRcParam], chn, nullptr, nullptr, 0, Refused{}, [&](IVencWrapper& v) {
    // Tested inside the callable and not by the row, so a bad channel number or a JPEG channel is
    // refused before a null rcParam is.
    if (rcParam == nullptr) return static_cast<int32_t>(RefuseNull(site, kTag, "rc_param", ERR_VENC_NULL_PTR));
    // The shared words, then the mode block of the mode recorded at creation.
    koVENC_RC_PARAM_S legacy;
    // Asked of the wrapper and not taken from rcParam, because it decides which mode block of the
    // caller's record is converted.
    const uint32_t mode = static_cast<uint32_t>(v.VencWrapperGetRcMode(chn));
    (void)VencRcParamToInternal(*rcParam, kNoRcMode, legacy);
    ConvertSetRcParam(mode, legacy, *rcParam);
    return v.KO_MPI_VENC_SetRcParam(chn, &legacy);
  });
}

int32_t VencManager::ko_mpi_venc_get_rc_param(int32_t chn, ko_venc_rc_param* rcParam) {
  const log::CallSite site = OVRA_CALL_SITE;
  return Routed(site, kOps[kGetRcParam], chn, nullptr, nullptr, 0, Refused{}, [&](IVencWrapper& v) {
    if (rcParam == nullptr) return static_cast<int32_t>(RefuseNull(site, kTag, "rc_param", ERR_VENC_NULL_PTR));
    // Zeroed, so that no indeterminate word is converted for the caller if the engine fills only
    // part of the record.
    koVENC_RC_PARAM_S legacy{};
    const int32_t ret = v.KO_MPI_VENC_GetRcParam(chn, &legacy);
    // Returns before the conversions, so rcParam is written only after the engine succeeded.
    if (ret != 0) return ret;
    (void)VencRcParamToPublic(legacy, kNoRcMode, *rcParam);
    ConvertGetRcParam(static_cast<uint32_t>(v.VencWrapperGetRcMode(chn)), legacy, *rcParam);
    return 0;
  });
}

// The row names both records, so a null frame is reported before a null jpegeStream. Its timeout
// flag is off, and milliSec goes to the engine as given.
int32_t VencManager::ko_mpi_venc_send_jpege_frame(int32_t chn, const ko_video_frame_info* frame,
                                                  const ko_img_stream* jpegeStream, int32_t milliSec) {
  return Routed(
      OVRA_CALL_SITE, kOps[kSendJpegeFrame], chn, frame, jpegeStream, milliSec,
      [&](JpegeManager& j) { return j.ko_mpi_venc_send_jpege_frame(chn, frame, jpegeStream, milliSec); }, Refused{});
}

int32_t VencManager::ko_mpi_jpege_set_perf_interval(int32_t chn, uint32_t interval) {
  return Routed(
      OVRA_CALL_SITE, kOps[kJpegeSetPerfInterval], chn, nullptr, nullptr, 0,
      [&](JpegeManager& j) { return j.ko_mpi_jpege_set_perf_interval(chn, interval); }, Refused{});
}

// The video-only operations that pass their record unchanged.
#define OVRA_VENC_VIDEO_ONLY_(index, member, record, ...)                                                \
  Routed(OVRA_CALL_SITE, kOps[index], chn, record, nullptr, 0, Refused{},                                \
         [&](IVencWrapper& v) { return v.member(chn, ##__VA_ARGS__); })

// The macro's third argument is the pointer tested against the row's record name; those after it
// are what the engine receives behind the channel number. Here both are roiAttr.
int32_t VencManager::ko_mpi_venc_set_roi_attr(int32_t chn, const ko_venc_roi_attr* roiAttr) {
  return OVRA_VENC_VIDEO_ONLY_(kSetRoiAttr, ko_mpi_venc_set_roi_attr, roiAttr, roiAttr);
}
int32_t VencManager::ko_mpi_venc_get_roi_attr(int32_t chn, uint32_t index, ko_venc_roi_attr* roiAttr) {
  // Only the record is tested here; `index` goes to the engine as given.
  return OVRA_VENC_VIDEO_ONLY_(kGetRoiAttr, ko_mpi_venc_get_roi_attr, roiAttr, index, roiAttr);
}
int32_t VencManager::ko_mpi_venc_set_ref_param(int32_t chn, const ko_venc_ref_param* refParam) {
  return OVRA_VENC_VIDEO_ONLY_(kSetRefParam, ko_mpi_venc_set_ref_param, refParam, refParam);
}
int32_t VencManager::ko_mpi_venc_get_ref_param(int32_t chn, ko_venc_ref_param* refParam) {
  return OVRA_VENC_VIDEO_ONLY_(kGetRefParam, ko_mpi_venc_get_ref_param, refParam, refParam);
}
// The row is limited to KO_PT_H264, so an H.265 channel is refused here although the operation
// belongs to the video kind.
int32_t VencManager::ko_mpi_venc_set_h264_vui(int32_t chn, const ko_venc_h264_vui* h264Vui) {
  return OVRA_VENC_VIDEO_ONLY_(kSetH264Vui, ko_mpi_venc_set_h264_vui, h264Vui, h264Vui);
}
int32_t VencManager::ko_mpi_venc_get_h264_vui(int32_t chn, ko_venc_h264_vui* h264Vui) {
  return OVRA_VENC_VIDEO_ONLY_(kGetH264Vui, ko_mpi_venc_get_h264_vui, h264Vui, h264Vui);
}
// Mirror of the H.264 pair: the row allows KO_PT_H265 alone.
int32_t VencManager::ko_mpi_venc_set_h265_vui(int32_t chn, const ko_venc_h265_vui* h265Vui) {
  return OVRA_VENC_VIDEO_ONLY_(kSetH265Vui, ko_mpi_venc_set_h265_vui, h265Vui, h265Vui);
}
int32_t VencManager::ko_mpi_venc_get_h265_vui(int32_t chn, ko_venc_h265_vui* h265Vui) {
  return OVRA_VENC_VIDEO_ONLY_(kGetH265Vui, ko_mpi_venc_get_h265_vui, h265Vui, h265Vui);
}
int32_t VencManager::ko_mpi_venc_set_cu_pred(int32_t chn, const ko_venc_cu_prediction* cuPred) {
  return OVRA_VENC_VIDEO_ONLY_(kSetCuPred, ko_mpi_venc_set_cu_pred, cuPred, cuPred);
}
int32_t VencManager::ko_mpi_venc_get_cu_pred(int32_t chn, ko_venc_cu_prediction* cuPred) {
  return OVRA_VENC_VIDEO_ONLY_(kGetCuPred, ko_mpi_venc_get_cu_pred, cuPred, cuPred);
}
int32_t VencManager::ko_mpi_venc_set_intra_refresh(int32_t chn, const ko_venc_intra_refresh* intraRefresh) {
  return OVRA_VENC_VIDEO_ONLY_(kSetIntraRefresh, ko_mpi_venc_set_intra_refresh, intraRefresh, intraRefresh);
}
int32_t VencManager::ko_mpi_venc_get_intra_refresh(int32_t chn, ko_venc_intra_refresh* intraRefresh) {
  return OVRA_VENC_VIDEO_ONLY_(kGetIntraRefresh, ko_mpi_venc_get_intra_refresh, intraRefresh, intraRefresh);
}
// Passes nullptr as the tested pointer, matching a row that names no record, so chnAttr reaches
// the wrapper without a null test here. The row is also of the NotOnJpeg kind, so a JPEG channel
// gets the JPEG kind's reason.
int32_t VencManager::ko_mpi_venc_set_chn_attr(int32_t chn, const ko_venc_chn_attr* chnAttr) {
  return OVRA_VENC_VIDEO_ONLY_(kSetChnAttr, ko_mpi_venc_set_chn_attr, nullptr, chnAttr);
}
int32_t VencManager::ko_mpi_venc_get_chn_attr(int32_t chn, ko_venc_chn_attr* chnAttr) {
  return OVRA_VENC_VIDEO_ONLY_(kGetChnAttr, ko_mpi_venc_get_chn_attr, nullptr, chnAttr);
}

#undef OVRA_VENC_VIDEO_ONLY_

// The JPEG table pair.
int32_t VencManager::ko_mpi_venc_set_jpeg_huffman_param(int32_t chn, const ko_venc_jpeg_huffman_param* param) {
  return Routed(
      OVRA_CALL_SITE, kOps[kSetJpegHuffmanParam], chn, nullptr, nullptr, 0,
      [&](JpegeManager& j) { return j.ko_mpi_venc_set_jpeg_huffman_param(chn, param); }, Refused{});
}

int32_t VencManager::ko_mpi_venc_get_jpeg_huffman_param(int32_t chn, ko_venc_jpeg_huffman_param* param) {
  return Routed(
      OVRA_CALL_SITE, kOps[kGetJpegHuffmanParam], chn, nullptr, nullptr, 0,
      [&](JpegeManager& j) { return j.ko_mpi_venc_get_jpeg_huffman_param(chn, param); }, Refused{});
}

// The bridge encode: its own null tests and quiet refusals.
int32_t VencManager::ko_mpi_venc_send_jpege_frame_for_tvl(int32_t chn, const ko_jpege_frame_info* frame,
                                                          void* rtStream) {
  // Only the row's record names are used. The call does not go through Routed, so changing the
  // route or the timeout flag of this row has no effect on it.
  const OpRow& row = kOps[kSendJpegeFrameForTvl];
  const void* const records[2] = {frame, rtStream};
  for (size_t i = 0; i < 2; ++i) {
    // Both arguments are required. They match the row's names by position, so a null rtStream is
    // reported as "stream".
    if (records[i] == nullptr) return static_cast<int32_t>(RefuseNull(OVRA_CALL_SITE, kTag, row.records[i], ERR_VENC_NULL_PTR));
  }
  int32_t type = VencChnlAttr::kFree;
  // Answers 0 for a channel that does not exist too; `type` then matches none of the tests below
  // and the last refusal applies.
  const int32_t ret = GetChnlType(chn, type);
  if (ret != 0) return ret;
  if (type == KO_PT_JPEG) {
    if (!jpegeManager_) {
      return static_cast<int32_t>(RefuseMissingMember(OVRA_CALL_SITE, kTag, "jpegeManager_", ERR_VENC_NULL_PTR));
    }
    IVencTvlWrapper& bridge = *jpegeManager_;
    return bridge.ko_mpi_venc_send_jpege_frame_for_tvl(chn, frame, rtStream);
  }
  if (type == KO_PT_H264 || type == KO_PT_H265) {
    OVRA_TLOGE_T("OVRA", "Chn id %d  type %u not support!\n", chn, static_cast<uint32_t>(type));
    return static_cast<int32_t>(ERR_VENC_NOT_SUPPORT);
  }
  // Reached for a free number and for one whose create has not finished yet.
  OVRA_TLOGE_T("OVRA", "Chn id %d not exist.\n", chn);
  return static_cast<int32_t>(ERR_VENC_UNEXIST);
}

}  // namespace ovra
