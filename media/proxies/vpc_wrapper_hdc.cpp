/*
 * Sends picture-processing requests for VPC channels to the device as messages and collects their
 * results on the host. The lower-case slots answer at once, while the KO_MPI_VPC_ methods do the
 * work: those that talk to the device compose a VpcPayload and post it, directly or through
 * SendTask. A create claims the channel's slot, resets its context and hands the device a buffer;
 * tasks then take room in that context, are posted and booked, and are popped by
 * KO_MPI_VPC_GetProcessResult. The table in buffers_ holds, per device and channel, the buffer
 * given out and the connection owning it, so that creates and destroys of different connections do
 * not free each other's memory. A buffer the device may still write is left allocated and logged.
 */
#include "proxies/vpc_wrapper_hdc.h"

#include <array>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "base/OnUnwind.h"
#include "base/PlatformInfo.h"
#include "base/ovra_err_code.h"
#include "base/ovra_err_msg.h"
#include "base/ovra_log.h"
#include "base/ovra_report.h"
#include "hdc/vpc_chan_mgr_hdc.h"
#include "interfaces/ovra_not_supported.h"
#include "ko_mpi_sys.h"
#include "proxies/vpc_wrapper_hdc_msg.h"
#include "taven/secstr.h"
#include "taven/tavencl.h"

namespace ovra {

// What checks a task operation makes beyond its pointers.
enum class VpcRangeCheck : uint8_t { kNone, kCount, kFilterLevel };

// One task operation: its request, the pointer arguments in the order they
// are checked, its range check, the line of a channel without a context,
// the reason text of its time-out check and its name in reports.
struct VpcTaskOp {
  // Key for VpcMsgOf, whose row gives SendTask the message type, the reply form and the time-out
  // of the post. That time-out is separate from the caller's milliSec, which limits the wait for
  // room in the channel.
  VpcMsgId msg;
  // Matched by position with the pointer list the entry point passes to CheckTaskArgs, so a change
  // of order in one must be made in the other. A wrong order still compiles and reports the wrong
  // argument name.
  const char* pointerNames[4];
  VpcRangeCheck range;
  // Used as a format string by SendTask, channel first and device second; both conversions have to
  // stay and keep that order.
  const char* noContextText;  // formatted with (chn, devId)
  const char* milliReason;
  const char* apiName;
};

namespace {

// Two wordings of one rule: CheckTaskArgs and RunBatch refuse a time-out below -1 whichever text
// the row carries.
const char kMustBe[] = "must be -1, 0 or positive number";
const char kMustOnlyBe[] = "must only be -1, 0 or positive number";

// The values index kTaskOps through Op, so a new operation needs its enumerator and its row at the
// same position, before kVpcTaskOpCount.
enum VpcTaskOpId {
  kOpResize,
  kOpCrop,
  kOpCropResize,
  kOpCropResizePaste,
  kOpCropResizeMakeBorder,
  kOpConvertColor,
  kOpConvertColorV2,
  kOpConvertColor2Yuv420,
  kOpCopyMakeBorder,
  kOpCalcHist,
  kOpEqualizeHist,
  kOpPyrDown,
  kOpBatchCropResizePaste,
  kOpBatchCropResizeMakeBorder,
  kVpcTaskOpCount,
};

using C = VpcRangeCheck;

// In the order of VpcTaskOpId. The batch rows name their region array and
// take their other checks from CheckBatchPara.
const VpcTaskOp kTaskOps[] = {
    {kVpcMsgResize, {"source_pic", "dest_pic", "task_id"}, C::kNone,
     "resize got invalid device or channel, chnl: %d, devId: %d", kMustBe, "ko_mpi_vpc_resize"},
    {kVpcMsgCrop, {"crop_info", "source_pic", "task_id"}, C::kCount,
     "crop got invalid device or channel, chnl: %d, devId: %d", kMustBe, "ko_mpi_vpc_crop"},
    {kVpcMsgCropResize, {"crop_resize_info", "source_pic", "task_id"}, C::kCount,
     "cropResize got invalid device or channel, chnl: %d, devId: %d", kMustBe, "ko_mpi_vpc_crop_resize"},
    {kVpcMsgCropResizePaste, {"crop_resize_paste_info", "source_pic", "task_id"}, C::kCount,
     "cropResizePaste got invalid device or channel, chnl: %d, devId: %d", kMustBe, "ko_mpi_vpc_crop_resize_paste"},
    {kVpcMsgCropResizeMakeBorder, {"crop_resize_make_border_info", "source_pic", "task_id"}, C::kCount,
     "cropResizeMakeBorder got invalid device or channel, chnl: %d, devId: %d", kMustBe,
     "ko_mpi_vpc_crop_resize_make_border"},
    {kVpcMsgConvertColor, {"source_pic", "dest_pic", "task_id"}, C::kNone,
     "ConvertColor got invalid device or channel, chnl: %d, devId: %d", kMustOnlyBe, "ko_mpi_vpc_convert_color"},
    {kVpcMsgConvertColorV2, {"source_pic", "dest_pic", "conf", "task_id"}, C::kNone,
     "ConvertColor V2 got invalid device or channel, chnl: %d, devId: %d", kMustOnlyBe, "ko_mpi_vpc_convert_color_v2"},
    {kVpcMsgConvertColor2Yuv420, {"source_pic", "dest_pic", "task_id"}, C::kNone,
     "ConvertColor2Yuv420 got invalid device or channel, chnl: %d, devId: %d", kMustOnlyBe,
     "ko_mpi_vpc_convert_color_to_yuv420"},
    {kVpcMsgCopyMakeBorder, {"source_pic", "dest_pic", "task_id"}, C::kNone,
     "CopyMakeBorder got invalid device or channel, chnl: %d, devId: %d", kMustOnlyBe, "ko_mpi_vpc_copy_make_border"},
    {kVpcMsgCalcHist, {"hist_config", "source_pic", "task_id"}, C::kNone,
     "CalcHist got invalid device or channel, chnl: %d, devId: %d", kMustOnlyBe, "ko_mpi_vpc_calc_hist"},
    {kVpcMsgEqualizeHist, {"source_pic", "dest_pic", "task_id", "lut_remap"}, C::kNone,
     "EqualizeHist got invalid device or channel, chnl: %d, devId: %d", kMustOnlyBe, "ko_mpi_vpc_equalize_hist"},
    {kVpcMsgPyrDown, {"dest_pic", "gaussian_filter", "source_pic", "task_id"}, C::kFilterLevel,
     "PyrDown got invalid device or channel, chnl: %d, devId: %d", kMustOnlyBe, "ko_mpi_vpc_pyrdown"},
    {kVpcMsgBatchCropResizePaste, {"crop_resize_paste_info"}, C::kNone,
     "invalid device or channel, chnl: %d, devId: %d", kMustOnlyBe, "ko_mpi_vpc_batch_crop_resize_paste"},
    {kVpcMsgBatchCropResizeMakeBorder, {"crop_resize_make_border_info"}, C::kNone,
     "invalid device or channel, chnl: %d, devId: %d", kMustOnlyBe, "ko_mpi_vpc_batch_crop_resize_make_border"},
};
// Catches a missing or surplus row but not two rows swapped: those would compile and send one
// operation's message for the other.
static_assert(sizeof(kTaskOps) / sizeof(kTaskOps[0]) == kVpcTaskOpCount, "one row per task operation");

// No bounds check: kVpcTaskOpCount is the number of rows and must not be passed as an id.
const VpcTaskOp& Op(VpcTaskOpId id) { return kTaskOps[id]; }

// Chip type for which AllocChnBuffer takes the allocation call with a flag.
constexpr uint32_t kChipType4 = 4;
constexpr size_t kHistBytes = sizeof(HistogramAddr::hist);
// KO_MPI_VPC_GetProcessResult writes kHistBytes through a bare address, so the compiler cannot
// check the target there. Equal sizes mean the copy neither runs past the caller's record nor
// leaves its tail unwritten.
static_assert(kHistBytes == sizeof(VPC_HISTOGRAM_CONFIG_S), "the histogram copy fills the caller's record");

// A buffer the device may still use is kept for good, with one line.
void KeepChnBuffer(const log::CallSite& site, int32_t devId, int32_t chn) {
  // Logging is all that happens here; the caller drops its last copy of the address, so the memory
  // cannot be freed later.
  OVRA_TLOGW_AT(site, "WRAP", "vpc channel buffer kept, the device may still use it, chnl: %d, devId: %d", chn, devId);
}

// Names given to Finish for its reports, in the lower-case form that the kTaskOps rows use too.
const char kCreateName[] = "ko_mpi_vpc_create_chn";
const char kSysCreateName[] = "ko_mpi_vpc_sys_create_chn";
const char kDestroyName[] = "ko_mpi_vpc_destroy_chn";

}  // namespace

// An entry of the channel-buffer table: the buffer, the connection of the
// create that owns the entry (0: none yet) and, while that create has not
// ended, what it published.
struct VpcWrapperHdc::ChnEntry {
  // 0 means the entry holds no buffer, which FreeChnBuffer and SettleChnBuffer accept as nothing
  // to do.
  uint64_t addr = 0;
  // Connections are compared by size, a later one having the larger number. With owner 5, a create
  // of connection 4 is turned away by StartClean, and a destroy sent on connection 4 leaves the
  // entry alone.
  uint64_t owner = 0;
  // Points at a local of KO_MPI_VPC_CreateChn, so it has to be cleared before that frame ends.
  // EndChnBuffer does so, and a later create or a destroy that takes the entry clears it as well.
  PublishedBuffer* published = nullptr;
};

// Guarded by `mutex` (a leaf but for the task contexts' mutexes, which a
// create's start takes under it).
struct VpcWrapperHdc::ChnBuffers {
  // Posts, allocations and frees are made outside this mutex; it covers just the short reads and
  // updates of an entry, so a slow device call does not hold up other channels.
  std::mutex mutex;
  // kLastChnl is itself a valid channel, hence the extra element.
  std::array<std::array<ChnEntry, VpcChanMgr::kLastChnl + 1>, kHdcMaxDevices> entries{};
};

VpcWrapperHdc::VpcWrapperHdc() : buffers_(new ChnBuffers()) {}

// Buffers of channels never destroyed stay allocated.
VpcWrapperHdc::~VpcWrapperHdc() = default;

// The caller holds buffers_->mutex and has a device and channel known to be in range. A negative
// number would turn into a huge index through the casts, and nothing here stops it.
VpcWrapperHdc::ChnEntry& VpcWrapperHdc::Entry(int32_t devId, int32_t chn) {
  return buffers_->entries[static_cast<uint32_t>(devId)][static_cast<uint32_t>(chn)];
}

uint64_t VpcWrapperHdc::ChnBufferForTest(int32_t devId, int32_t chn) const {
  // The casts make negative numbers large, so one upper bound refuses both ends: -1 becomes
  // 4294967295. The answer 0 also stands for a channel without a buffer.
  if (static_cast<uint32_t>(devId) >= kHdcMaxDevices || static_cast<uint32_t>(chn) > VpcChanMgr::kLastChnl) return 0;
  std::lock_guard<std::mutex> lock(buffers_->mutex);
  return buffers_->entries[static_cast<uint32_t>(devId)][static_cast<uint32_t>(chn)].addr;
}

int32_t VpcWrapperHdc::WrapperError(int code) const {
  return static_cast<int32_t>(ModuleWrapperError(OVRA_CALL_SITE, kModVpc, code));
}

// Common end of a failed request: the raw code is put into the module's wrapper form first, and
// both the report and the caller get that form. It also takes codes of requests that were not
// posted, such as kHdcNotSent or a refused claim.
int32_t VpcWrapperHdc::Finish(uint32_t raw, int32_t chn, const char* apiName) {
  const int32_t code = WrapperError(static_cast<int>(raw));
  ReportResult(static_cast<uint32_t>(code), chn, apiName);
  return code;
}

// ---------------------------------------------------------------------------
// The pure new-style slots.

int32_t VpcWrapperHdc::ko_mpi_vpc_create_chn(int32_t, const ko_vpc_chn_attr*) { return 0; }

// The one slot of this group that refuses; the others answer 0 without looking at their arguments.
int32_t VpcWrapperHdc::ko_mpi_vpc_sys_create_stream_chn(int32_t, const ko_vpc_chn_attr*, void**) {
  return RaiseInterfaceNotSupported(OVRA_CALL_SITE, ERR_VPC_NOT_SUPPORT);
}

int32_t VpcWrapperHdc::ko_mpi_vpc_destroy_chn(int32_t) { return 0; }

// Answers 0 without waiting and without touching a channel context; booked tasks are collected
// through KO_MPI_VPC_GetProcessResult.
int32_t VpcWrapperHdc::ko_mpi_vpc_get_process_result(int32_t, uint32_t, int32_t) { return 0; }

// Success here means neither that a task was sent nor that a task id was written: the output
// arguments stay as the caller left them. The same holds for the slots below.
int32_t VpcWrapperHdc::ko_mpi_vpc_resize(int32_t, const ko_vpc_pic_info*, ko_vpc_pic_info*, double, double, uint32_t,
                                         uint32_t*, int32_t) {
  return 0;
}

int32_t VpcWrapperHdc::ko_mpi_vpc_crop_resize_paste(int32_t, const ko_vpc_pic_info*, ko_vpc_crop_resize_paste_region*,
                                                    uint32_t, uint32_t*, int32_t) {
  return 0;
}

int32_t VpcWrapperHdc::ko_mpi_vpc_convert_color(int32_t, const ko_vpc_pic_info*, ko_vpc_pic_info*, uint32_t*,
                                                int32_t) {
  return 0;
}

int32_t VpcWrapperHdc::ko_mpi_vpc_convert_color_to_yuv420(int32_t, const ko_vpc_pic_info*, ko_vpc_pic_info*,
                                                          uint32_t*, int32_t) {
  return 0;
}

int32_t VpcWrapperHdc::ko_mpi_vpc_crop(int32_t, const ko_vpc_pic_info*, ko_vpc_crop_region_info*, uint32_t, uint32_t*,
                                       int32_t) {
  return 0;
}

int32_t VpcWrapperHdc::ko_mpi_vpc_crop_resize(int32_t, const ko_vpc_pic_info*, ko_vpc_crop_resize_region*, uint32_t,
                                              uint32_t*, int32_t) {
  return 0;
}

int32_t VpcWrapperHdc::ko_mpi_vpc_crop_resize_make_border(int32_t, const ko_vpc_pic_info*,
                                                          ko_vpc_crop_resize_border_region*, uint32_t, uint32_t*,
                                                          int32_t) {
  return 0;
}

int32_t VpcWrapperHdc::ko_mpi_vpc_copy_make_border(int32_t, const ko_vpc_pic_info*, ko_vpc_pic_info*,
                                                   ko_vpc_make_border_info, uint32_t*, int32_t) {
  return 0;
}

int32_t VpcWrapperHdc::ko_mpi_vpc_equalize_hist(int32_t, const ko_vpc_pic_info*, ko_vpc_pic_info*,
                                                const ko_vpc_lut_remap*, uint32_t*, int32_t) {
  return 0;
}

// ---------------------------------------------------------------------------
// Channels.

int32_t VpcWrapperHdc::AllocChnBuffer(int32_t devId, uint64_t* addr) {
  // On failure *addr becomes 0, so a caller may pass it on to FreeChnBuffer without a test. The
  // result is the allocator's own code, which the creates log and replace by ERR_VPC_NOMEM.
  void* buffer = nullptr;
  const uint32_t dev = static_cast<uint32_t>(devId);
  const int32_t ret = PlatformInfo::Instance().GetChipType() == kChipType4
                          ? ko_mpi_ovra_malloc_with_flag(dev, &buffer, kChnBufferBytes, kChnBufferFlag)
                          : ko_mpi_ovra_malloc(dev, &buffer, kChnBufferBytes);
  *addr = ret == 0 ? reinterpret_cast<uint64_t>(buffer) : 0;
  // An allocation that reports success but gives no memory counts as out of memory; otherwise the
  // device would be sent address 0 as its buffer.
  if (ret == 0 && buffer == nullptr) return static_cast<int32_t>(ERR_VPC_NOMEM);
  return ret;
}

void VpcWrapperHdc::FreeChnBuffer(const log::CallSite& site, uint64_t addr) {
  if (addr == 0) return;
  // A failed free is logged and not returned: the callers are already ending a channel or
  // reporting another error, and have nothing left to undo.
  const int32_t ret = ko_mpi_ovra_free(reinterpret_cast<void*>(addr));
  if (ret != 0) OVRA_TLOGE_AT(site, "WRAP", "free vpc channel buffer failed, ret:%d", ret);
}

// For a create whose request failed while its buffer was still its own. The outcome of the post
// decides: if the request may have reached the device, the buffer stays allocated, since freeing
// it could let the device write into memory that has been given to someone else.
void VpcWrapperHdc::DropChnBuffer(const log::CallSite& site, int32_t devId, int32_t chn, const PostOutcome& outcome,
                                  uint64_t addr) {
  if (outcome.DeviceMayUse()) {
    KeepChnBuffer(site, devId, chn);
  } else {
    FreeChnBuffer(site, addr);
  }
}

// For a buffer whose connection is gone, so that no destroy can be confirmed on it any more. The
// end of the device behind that connection is then the remaining proof that nothing writes the
// buffer.
void VpcWrapperHdc::SettleChnBuffer(const log::CallSite& site, int32_t devId, int32_t chn, uint64_t addr,
                                    uint64_t connection) {
  if (addr == 0) return;
  if (hdcDev_->DeviceEnded(devId, connection)) {
    FreeChnBuffer(site, addr);
  } else {
    KeepChnBuffer(site, devId, chn);
  }
}

// Makes the entry and the context belong to the connection `generation`, and runs before the new
// buffer is published. False means a later connection already has the channel, and the caller must
// then leave the channel's host state alone. An equal owner is let through to StartFor: with owner
// 5, generation 4 is refused, while 5 and 6 go on.
bool VpcWrapperHdc::StartClean(const log::CallSite& site, int32_t devId, int32_t chn, VpcChanContext* ctx,
                               uint64_t generation) {
  ChnEntry stale;
  {
    // The owner test, the start of the context and the new owner form one step under this mutex. A
    // destroy clears the context under it too, so it cannot wipe a context that was started in
    // between.
    std::lock_guard<std::mutex> lock(buffers_->mutex);
    ChnEntry& entry = Entry(devId, chn);
    // Nothing of an earlier channel of this number is collected or counted;
    // its senders still waiting find room and, posting under their own
    // connection, send nothing. A create of a later connection owns it.
    if (generation < entry.owner || !ctx->StartFor(generation)) return false;
    // Copied out so that the old buffer can be dealt with after the mutex is released.
    stale = entry;
    // The buffer of a create that has not ended goes back to it: only it
    // knows whether its request left.
    if (stale.published != nullptr) {
      // Read by EndChnBuffer under the same mutex, so the waiting create sees the flag when its
      // post returns.
      stale.published->handedBack = true;
      // Makes the SettleChnBuffer call below do nothing; otherwise both creates could free the
      // same buffer.
      stale.addr = 0;
    }
    // Owned but without a buffer until PublishChnBuffer fills it in. A destroy arriving in between
    // finds address 0 and has nothing to free.
    entry = ChnEntry{0, generation, nullptr};
  }
  // Never destroyed on its connection, which is gone: its device may still
  // write the buffer, unless it ended.
  SettleChnBuffer(site, devId, chn, stale.addr, stale.owner);
  return true;
}

// Records the buffer under the ownership StartClean set up, and refuses if a later create took the
// entry meanwhile; the buffer then stays with the caller. KO_MPI_VPC_CreateChn publishes before it
// posts and so passes a record to be notified through, while KO_MPI_VPC_SysCreateChn publishes
// after its post has ended and passes none.
bool VpcWrapperHdc::PublishChnBuffer(int32_t devId, int32_t chn, uint64_t generation, uint64_t addr,
                                     PublishedBuffer* published) {
  std::lock_guard<std::mutex> lock(buffers_->mutex);
  ChnEntry& entry = Entry(devId, chn);
  if (entry.owner != generation) return false;
  entry.addr = addr;
  entry.published = published;
  return true;
}

// Ends the time in which another create may hand the buffer back, and says who has to let it go.
// kHandedBack: the caller, through ReturnedChnBuffer. kGone: a destroy already dealt with it.
// kOwn: the entry still had it, and with `withdraw` it has now been taken out for the caller.
PublishedEnd VpcWrapperHdc::EndChnBuffer(int32_t devId, int32_t chn, uint64_t generation, uint64_t addr,
                                         PublishedBuffer* published, bool withdraw) noexcept {
  std::lock_guard<std::mutex> lock(buffers_->mutex);
  ChnEntry& entry = Entry(devId, chn);
  // Compared first, because the entry may by now point at the record of a later create, which must
  // keep its link.
  if (entry.published == published) entry.published = nullptr;
  // Asked before the ownership test: a takeover changes the owner as well, so that test would
  // answer kGone and the buffer would be let go by nobody.
  if (published->handedBack) return PublishedEnd::kHandedBack;
  // Taken by a destroy meanwhile, which let the buffer go.
  if (entry.owner != generation || entry.addr != addr) return PublishedEnd::kGone;
  // Leaves the owner in place and clears the address, so that a later destroy or create does not
  // free what the caller is about to free.
  if (withdraw) entry.addr = 0;
  return PublishedEnd::kOwn;
}

// Differs from DropChnBuffer in the uncertain case: the entry was taken by a later connection, so
// the buffer can still be freed if the device of the old one has ended. A request known not to
// have left frees it at once.
void VpcWrapperHdc::ReturnedChnBuffer(const log::CallSite& site, int32_t devId, int32_t chn,
                                      const PostOutcome& outcome, uint64_t addr, uint64_t connection) {
  if (outcome.DeviceMayUse()) {
    SettleChnBuffer(site, devId, chn, addr, connection);
  } else {
    FreeChnBuffer(site, addr);
  }
}

// Undoes a channel that the device made but the host could not take over. The buffer is freed only
// after the device confirmed the destroy; on any other way out it stays allocated. Failures are
// logged and not returned, because the caller answers with its own error.
void VpcWrapperHdc::AbandonDeviceChn(const log::CallSite& site, int32_t devId, uint32_t chn, uint64_t addr,
                                     uint64_t connection) {
  // The number comes from the device's reply and is unsigned, so one comparison covers the whole
  // range.
  if (chn > VpcChanMgr::kLastChnl) {
    OVRA_TLOGE_AT(site, "WRAP", "device channel %u cannot be destroyed, its buffer is kept, devId: %d", chn, devId);
    return;
  }
  const uint32_t chnWord = chn;
  const VpcMsg& msg = VpcMsgOf(kVpcMsgDestroyChn);
  VpcPayload payload(msg, 0);
  payload.Add(&chnWord, sizeof(chnWord));
  // Bound to the connection the channel was made on, so that the destroy cannot hit a channel with
  // the same number on a later one.
  const uint32_t raw =
      PostMessage(OVRA_MODE_VPC, devId, static_cast<int32_t>(chn), msg.type, VpcPayloadWriter(&payload),
                  VpcReplyParser(msg.reply, nullptr), msg.timeoutMs, connection);
  if (raw != 0) {
    OVRA_TLOGE_AT(site, "WRAP", "destroy device channel %u failed, ret: %u, its buffer is kept, devId: %d", chn, raw,
                  devId);
    return;
  }
  FreeChnBuffer(site, addr);
}

// The caller chooses the number, so the slot is claimed first, then the context reset, the buffer
// allocated and published, and the request posted. Each failure undoes what was done up to that
// point. Publishing comes before the post because a destroy or a later create must be able to find
// the buffer as soon as the device might know it.
int32_t VpcWrapperHdc::KO_MPI_VPC_CreateChn(int32_t chn, const koVPC_CHN_ATTR_S* attr) {
  if (attr == nullptr) {
    RefuseNullParamAt(OVRA_CALL_SITE, "attr");
    return static_cast<int32_t>(ERR_VPC_NULL_PTR);
  }
  const int32_t devId = CurrentDevice();
  // The claim also fixes the connection: its generation is passed to each later step, so work
  // begun on one connection is not finished on another.
  const ChannelClaim claim = ClaimChannel(OVRA_MODE_VPC, devId, chn);
  if (!claim) {
    OVRA_LOGE("add channel fail for chan %d, devId %d", chn, devId);
    return Finish(claim.code, chn, kCreateName);
  }
  VpcChanContext* ctx = VpcChanMgr::GetInstance().GetVpcChan(devId, chn);
  // The claim is given back here, or the number would stay taken although no channel exists.
  if (ctx == nullptr) {
    OVRA_LOGE("got invalid device or channel, chnl: %d, devId: %d", chn, devId);
    ReleaseChannel(OVRA_MODE_VPC, devId, chn, claim.generation);
    return static_cast<int32_t>(ERR_VPC_INVALID_CHNID);
  }
  // Refused only for a create whose connection is gone: the channel is a
  // later connection's.
  if (!StartClean(OVRA_CALL_SITE, devId, chn, ctx, claim.generation)) return Finish(kHdcNotSent, chn, kCreateName);
  uint64_t buffer = 0;
  const int32_t allocated = AllocChnBuffer(devId, &buffer);
  if (allocated != 0) {
    OVRA_TLOGE_REPORT("WRAP", "ko_mpi_ovra_malloc failed, ret:%d, chnl:%d, devId:%d", allocated, chn, devId);
    ReleaseChannel(OVRA_MODE_VPC, devId, chn, claim.generation);
    return static_cast<int32_t>(ERR_VPC_NOMEM);
  }
  // Lives in this frame and is reachable through the table while published, so it has to be ended
  // before the method returns, also when an exception leaves it.
  PublishedBuffer published;
  if (!PublishChnBuffer(devId, chn, claim.generation, buffer, &published)) {
    // Its connection went while the buffer was made: nothing was sent.
    FreeChnBuffer(OVRA_CALL_SITE, buffer);
    return Finish(kHdcNotSent, chn, kCreateName);
  }
  // The entry never keeps pointing into this frame.
  const OnUnwind unpublish(
      [&]() noexcept { (void)EndChnBuffer(devId, chn, claim.generation, buffer, &published, false); });
  // Runs in the window between publishing and posting, where a create of a later connection can
  // take the entry over.
  if (afterPublishForTest_ != nullptr) afterPublishForTest_(afterPublishContext_);
  const uint32_t chnWord = static_cast<uint32_t>(chn);
  const VpcMsg& msg = VpcMsgOf(kVpcMsgCreateChn);
  VpcPayload payload(msg, 0);
  // The buffer travels as an address of eight bytes, after the channel number and the attributes;
  // the order is part of the request.
  payload.Add(&chnWord, sizeof(chnWord)).Add(attr, sizeof(koVPC_CHN_ATTR_S)).Add(&buffer, sizeof(buffer));
  PostOutcome outcome;
  // `outcome` is kept beside the code because an error alone does not say whether the request
  // reached the device, and the fate of the buffer depends on that.
  const uint32_t raw = PostMessage(OVRA_MODE_VPC, devId, chn, msg.type, VpcPayloadWriter(&payload),
                                   VpcReplyParser(msg.reply, nullptr), msg.timeoutMs, claim.generation, &outcome);
  // Undone before the slot goes: released, the entry is the next create's.
  const PublishedEnd end = EndChnBuffer(devId, chn, claim.generation, buffer, &published, raw != 0);
  // A create of a later connection took the entry over: the channel's host
  // state is its, and this create's buffer is this create's to let go.
  if (end == PublishedEnd::kHandedBack) {
    ReturnedChnBuffer(OVRA_CALL_SITE, devId, chn, outcome, buffer, claim.generation);
  }
  if (raw != 0) {
    // With kHandedBack the buffer was dealt with just above, and with kGone a destroy took it;
    // dropping it in those cases would free it twice.
    if (end == PublishedEnd::kOwn) DropChnBuffer(OVRA_CALL_SITE, devId, chn, outcome, buffer);
    ReleaseChannel(OVRA_MODE_VPC, devId, chn, claim.generation);
    return Finish(raw, chn, kCreateName);
  }
  // Set after the device accepted the channel, from the first attribute word.
  ctx->SetChnQueueThreshold(attr->u32AttrWord[0]);
  return 0;
}

// The device chooses the number, so the order differs from KO_MPI_VPC_CreateChn: buffer and post
// come first, then claim, start and publish. A failure after the post therefore also has to deal
// with a channel that exists on the device. *chnl is written on success and is untouched
// otherwise.
int32_t VpcWrapperHdc::KO_MPI_VPC_SysCreateChn(int32_t* chnl, const koVPC_CHN_ATTR_S* attr) {
  if (attr == nullptr || chnl == nullptr) {
    // With both pointers null, `attr` is the one reported.
    RefuseNullParamAt(OVRA_CALL_SITE, attr == nullptr ? "attr" : "chnl");
    return static_cast<int32_t>(ERR_VPC_NULL_PTR);
  }
  const int32_t devId = CurrentDevice();
  uint64_t buffer = 0;
  const int32_t allocated = AllocChnBuffer(devId, &buffer);
  if (allocated != 0) {
    OVRA_TLOGE_REPORT("WRAP", "ko_mpi_ovra_malloc failed, ret:%d, devId:%d", allocated, devId);
    return static_cast<int32_t>(ERR_VPC_NOMEM);
  }
  // The connection the device makes the channel on, and the only one whose
  // slot this create claims.
  const uint64_t generation = hdcDev_->Generation(devId);
  // Stands in the channel field of the request, where a number is not known yet; reports of this
  // method use it as well.
  const uint32_t chnWord = kVpcSysChnl;
  const VpcMsg& msg = VpcMsgOf(kVpcMsgSysCreateChn);
  VpcPayload payload(msg, 0);
  payload.Add(&chnWord, sizeof(chnWord)).Add(attr, sizeof(koVPC_CHN_ATTR_S)).Add(&buffer, sizeof(buffer));
  // Filled by the reply parser, so it has meaning only once the post has returned 0.
  uint32_t newChn = 0;
  PostOutcome outcome;
  const uint32_t raw =
      PostMessage(OVRA_MODE_VPC, devId, static_cast<int32_t>(kVpcSysChnl), msg.type, VpcPayloadWriter(&payload),
                  VpcReplyParser(msg.reply, &newChn), msg.timeoutMs, generation, &outcome);
  const int32_t sysChn = static_cast<int32_t>(kVpcSysChnl);
  if (raw != 0) {
    // Nothing has been claimed or published yet, so the buffer is all there is to undo.
    DropChnBuffer(OVRA_CALL_SITE, devId, sysChn, outcome, buffer);
    return Finish(raw, sysChn, kSysCreateName);
  }
  const int32_t chn = static_cast<int32_t>(newChn);
  // Claims on the connection the request went out on. If that one was replaced meanwhile, the
  // claim is refused with kHdcNotSent instead of binding the number to the new connection.
  const ChannelClaim claim = ClaimChannelSys(OVRA_MODE_VPC, devId, chn, generation);
  if (!claim) {
    OVRA_LOGE("add channel fail for chan %d, devId %d", chn, devId);
    if (claim.code == kHdcNotSent) {
      // The connection the device made the channel on is gone: a destroy
      // now could only reach a channel of that number of a later one.
      SettleChnBuffer(OVRA_CALL_SITE, devId, chn, buffer, generation);
    } else {
      // The connection still stands but the host has no slot for the number, so the channel is
      // taken down on the device before its buffer is freed.
      AbandonDeviceChn(OVRA_CALL_SITE, devId, newChn, buffer, generation);
    }
    return Finish(claim.code, sysChn, kSysCreateName);
  }
  VpcChanContext* ctx = VpcChanMgr::GetInstance().GetVpcChan(devId, chn);
  if (ctx == nullptr) {
    OVRA_LOGE("got invalid device or channel, chnl: %d, devId: %d", chn, devId);
    // Done before the release, so that the number is still claimed while the device is asked to
    // destroy its channel.
    AbandonDeviceChn(OVRA_CALL_SITE, devId, newChn, buffer, generation);
    ReleaseChannel(OVRA_MODE_VPC, devId, chn, claim.generation);
    return static_cast<int32_t>(ERR_VPC_INVALID_CHNID);
  }
  // The second call runs only if the first succeeded, as publishing needs the ownership that
  // StartClean sets.
  if (!StartClean(OVRA_CALL_SITE, devId, chn, ctx, claim.generation) ||
      !PublishChnBuffer(devId, chn, claim.generation, buffer)) {
    // A create of a later connection owns the channel's host state: this
    // one's connection is gone with the channel its device made.
    SettleChnBuffer(OVRA_CALL_SITE, devId, chn, buffer, generation);
    return Finish(kHdcNotSent, sysChn, kSysCreateName);
  }
  *chnl = chn;
  ctx->SetChnQueueThreshold(attr->u32AttrWord[0]);
  return 0;
}

// The device is asked first, and the buffer, the context and the slot are let go after it agreed:
// until then it may still be writing the buffer.
int32_t VpcWrapperHdc::KO_MPI_VPC_DestroyChn(int32_t chn) {
  // The cast lets one comparison refuse negative numbers too, which keeps the later table index in
  // range.
  if (static_cast<uint32_t>(chn) > VpcChanMgr::kLastChnl) {
    RefuseChannelResourceAt(OVRA_CALL_SITE, chn,
                            RefusalReason("invalid channel id, must be [0, %d]\n", VpcChanMgr::kLastChnl));
    return static_cast<int32_t>(ERR_VPC_INVALID_CHNID);
  }
  const int32_t devId = CurrentDevice();
  VpcChanContext* ctx = VpcChanMgr::GetInstance().GetVpcChan(devId, chn);
  if (ctx == nullptr) {
    OVRA_LOGE("invalid device or channel, chnl: %d, devId: %d", chn, devId);
    return static_cast<int32_t>(ERR_VPC_INVALID_CHNID);
  }
  // The destroy's connection: what it frees and releases is of it.
  const uint64_t generation = hdcDev_->Generation(devId);
  const uint32_t chnWord = static_cast<uint32_t>(chn);
  const VpcMsg& msg = VpcMsgOf(kVpcMsgDestroyChn);
  VpcPayload payload(msg, 0);
  payload.Add(&chnWord, sizeof(chnWord));
  const uint32_t raw = PostMessage(OVRA_MODE_VPC, devId, chn, msg.type, VpcPayloadWriter(&payload),
                                   VpcReplyParser(msg.reply, nullptr), msg.timeoutMs, generation);
  OVRA_LOGD("destroy chn result: %d\n", static_cast<int32_t>(raw));
  // Nothing on the host has changed yet, so the channel stays claimed with its buffer recorded,
  // and the destroy can be called again.
  if (raw != 0) return Finish(raw, chn, kDestroyName);
  ChnEntry taken;
  bool own = false;
  {
    std::lock_guard<std::mutex> lock(buffers_->mutex);
    ChnEntry& entry = Entry(devId, chn);
    // A create of a later connection started the entry and the context
    // since the destroy was sent (under this mutex): the destroyed channel
    // went with its connection, and neither its buffer nor its tasks are
    // let go. Cleared here, the context is cleared before such a start.
    own = entry.owner <= generation;
    // For a destroy sent on connection 3: owner 3 is taken and its buffer freed, owner 2 is taken
    // and its buffer settled by whether that device ended, and owner 4 is left as it is.
    if (own) {
      taken = entry;
      // A create still waiting for its reply finds address 0 in place of its own in EndChnBuffer,
      // gets kGone and does not free the buffer again.
      entry.addr = 0;
      entry.published = nullptr;
      ctx->ClearAll();
    }
  }
  // The channel's own buffer goes back; one an earlier connection's channel
  // left, which this device's destroy does not speak for, by its device.
  if (own) {
    if (taken.owner == generation) {
      // The device confirmed the destroy on the very connection that was given the buffer, so no
      // further proof is needed.
      FreeChnBuffer(OVRA_CALL_SITE, taken.addr);
    } else {
      SettleChnBuffer(OVRA_CALL_SITE, devId, chn, taken.addr, taken.owner);
    }
  }
  // Comes last: once the slot is free, a new create may claim the number and start filling the
  // entry and the context.
  ReleaseChannel(OVRA_MODE_VPC, devId, chn, generation);
  return 0;
}

// A plain request that keeps no host state. Unlike create and destroy it names no connection for
// the post, and its code is converted but not reported.
int32_t VpcWrapperHdc::KO_MPI_VPC_SetCmdBufReadOnly(int32_t chn) {
  const int32_t devId = CurrentDevice();
  const uint32_t chnWord = static_cast<uint32_t>(chn);
  const VpcMsg& msg = VpcMsgOf(kVpcMsgSetCmdBufReadOnly);
  VpcPayload payload(msg, 0);
  payload.Add(&chnWord, sizeof(chnWord));
  return WrapperError(static_cast<int>(PostMessage(OVRA_MODE_VPC, devId, chn, msg.type, VpcPayloadWriter(&payload),
                                                   VpcReplyParser(msg.reply, nullptr), msg.timeoutMs)));
}

// ---------------------------------------------------------------------------
// Tasks.

uint32_t VpcWrapperHdc::CheckTaskArgs(const log::CallSite& site, const VpcTaskOp& op,
                                      std::initializer_list<const void*> pointers, uint32_t rangeValue,
                                      int32_t milliSec) {
  // Counts along with the list to find the matching name. For a crop the list is {cropInfo,
  // sourcePic, taskId}, so a null sourcePic stops at i = 1 and is reported as "source_pic".
  size_t i = 0;
  for (const void* pointer : pointers) {
    if (pointer == nullptr) {
      RefuseNullParamAt(site, op.pointerNames[i]);
      return ERR_VPC_NULL_PTR;
    }
    ++i;
  }
  // The order of the checks decides which error a call with several bad arguments gets: pointers,
  // then range, then time-out. Rows with kNone skip the range, so the 0 their entry points pass as
  // rangeValue is not refused.
  if (op.range == VpcRangeCheck::kCount && (rangeValue < 1 || rangeValue > kVpcMaxRegions)) {
    RefuseInvalidValueAt(site, "WRAP", std::to_string(rangeValue).c_str(), "count", "must be [1, %d]",
                         static_cast<int>(kVpcMaxRegions));
    return ERR_VPC_ILLEGAL_PARAM;
  }
  if (op.range == VpcRangeCheck::kFilterLevel && (rangeValue < 1 || rangeValue > kVpcMaxFilterLevel)) {
    RefuseInvalidValueAt(site, "WRAP", std::to_string(rangeValue).c_str(), "filter_level", "%s", "must be [1, 4]");
    return ERR_VPC_ILLEGAL_PARAM;
  }
  // -1 and 0 pass, as do positive values; -2 is the first one refused.
  if (milliSec < -1) {
    RefuseInvalidValueAt(site, "WRAP", std::to_string(milliSec).c_str(), "milli_sec", "%s", op.milliReason);
    return ERR_VPC_ILLEGAL_PARAM;
  }
  return 0;
}

// Takes OVRA_CALL_SITE here, so refusals carry the call site of this method and not that of
// KO_MPI_VPC_PyrDown.
uint32_t VpcWrapperHdc::CheckPyramidPara(const VpcTaskOp& op, std::initializer_list<const void*> pointers,
                                         uint32_t filterLevel, int32_t milliSec) {
  return CheckTaskArgs(OVRA_CALL_SITE, op, pointers, filterLevel, milliSec);
}

// Common path of single and batch tasks, entered after the argument checks: find the context, make
// the registration nodes, wait for room, post, then book the task. batchTotal 0 selects the
// single-task counters; any other value is the amount of room a batch takes and gives back.
// histAddr is 0 except for a histogram task.
int32_t VpcWrapperHdc::SendTask(const log::CallSite& site, const VpcTaskOp& op, int32_t chn, uint32_t batchTotal,
                                VpcPayload& payload, uint32_t* taskId, int32_t milliSec, uint64_t histAddr) {
  const int32_t devId = CurrentDevice();
  VpcChanContext* ctx = VpcChanMgr::GetInstance().GetVpcChan(devId, chn);
  if (ctx == nullptr) {
    OVRA_TLOGE_AT(site, "WRAP", "%s", RefusalReason(op.noContextText, chn, devId).text());
    return static_cast<int32_t>(ERR_VPC_INVALID_CHNID);
  }
  // The task's registration is made before it takes its slots: a task the
  // device accepted is registered without host memory, so that it can be
  // collected and its slots come back.
  VpcChanContext::TaskNodes nodes;
  // Allocation may throw, and doing it here means there is no room to give back and no task on the
  // device when it does.
  try {
    nodes = VpcChanContext::MakeTaskNodes(histAddr != 0, batchTotal != 0);
  } catch (const std::bad_alloc&) {
    OVRA_TLOGE_REPORT_AT(site, "WRAP", "no memory to register a vpc task, chnl: %d, devId: %d", chn, devId);
    return static_cast<int32_t>(ERR_VPC_NOMEM);
  }
  // The ticket carries the connection and the clear count under which the room was granted; the
  // post uses the first, and the booking or the give-back uses the second.
  const SendTicket ticket =
      batchTotal == 0 ? ctx->WaitForSend(milliSec) : ctx->BatchWaitForSend(batchTotal, milliSec);
  // Tested before the plain failure because the two answers differ: a lost connection is reported
  // as not sent, a missing slot as a full buffer.
  if (ticket.Lost()) return Finish(kHdcNotSent, chn, op.apiName);
  // No slot within the time-out, or the channel cleared (destroyed, or
  // created again) while the task waited for one: nothing is sent, and the
  // task is refused as when no slot came.
  if (!ticket) {
    OvraErrMsg::GetInstance().ReportInputErrFromErrCode(static_cast<int>(ERR_VPC_BUF_FULL), chn, op.apiName);
    return static_cast<int32_t>(ERR_VPC_BUF_FULL);
  }
  const VpcMsg& msg = VpcMsgOf(op.msg);
  // Posted on the ticket's connection, so a task that waited across a reconnect does not land on
  // the new channel of the same number. The parser gets taskId, which is read for the booking
  // below.
  const uint32_t raw = PostMessage(OVRA_MODE_VPC, devId, chn, msg.type, VpcPayloadWriter(&payload),
                                   VpcReplyParser(msg.reply, taskId), msg.timeoutMs, ticket.generation);
  // Booked only while the context is the one the room was taken in.
  if (raw != 0) {
    // Gives back what was taken above through the matching counter. Without it each failed post
    // would shrink the room of the channel until it is cleared.
    if (batchTotal == 0) {
      ctx->SubtractTask(ticket.clears);
    } else {
      ctx->SubtractBatchTask(batchTotal, ticket.clears);
    }
    return Finish(raw, chn, op.apiName);
  }
  // Uses the nodes made earlier, so the booking of a task the device has accepted needs no new
  // memory.
  ctx->BookTask(nodes, *taskId, histAddr, batchTotal, ticket.clears);
  return 0;
}

int32_t VpcWrapperHdc::RunTask(const log::CallSite& site, const VpcTaskOp& op, int32_t chn,
                               std::initializer_list<const void*> pointers, uint32_t rangeValue, VpcPayload& payload,
                               uint32_t* taskId, int32_t milliSec, uint64_t histAddr) {
  // The payload is already composed by the caller when these checks run; a refused call returns
  // before anything is posted.
  const uint32_t refused = CheckTaskArgs(site, op, pointers, rangeValue, milliSec);
  if (refused != 0) return static_cast<int32_t>(refused);
  return SendTask(site, op, chn, 0, payload, taskId, milliSec, histAddr);
}

int32_t VpcWrapperHdc::KO_MPI_VPC_Resize(int32_t chn, const koVPC_PIC_INFO* sourcePic, koVPC_PIC_INFO* destPic,
                                         double fx, double fy, uint32_t interpolation, uint32_t* taskId,
                                         int32_t milliSec) {
  const VpcTaskOp& op = Op(kOpResize);
  const uint32_t chnWord = static_cast<uint32_t>(chn);
  VpcPayload payload(VpcMsgOf(op.msg), 0);
  // Here, as in the other tasks, the caller's task-id value travels in the request, and SendTask
  // hands the same pointer to the reply parser.
  payload.Add(&chnWord, 4).Add(sourcePic, 32).Add(destPic, 32).Add(&fx, 8).Add(&fy, 8).Add(&interpolation, 4).Add(
      taskId, 4);
  return RunTask(OVRA_CALL_SITE, op, chn, {sourcePic, destPic, taskId}, 0, payload, taskId, milliSec);
}

namespace {

// The crop family: channel, source, then the count and the task-id value
// (the crop itself has them the other way round), then the regions.
template <typename Region>
void CropPayload(VpcPayload& payload, const uint32_t* chnWord, const koVPC_PIC_INFO* sourcePic, const Region* regions,
                 const uint32_t* count, const uint32_t* taskId, bool taskIdFirst) {
  // `count` is dereferenced here and sent unchanged, even if it is out of range; the refusal comes
  // later, from CheckTaskArgs.
  payload.Add(chnWord, 4).Add(sourcePic, 32);
  if (taskIdFirst) {
    payload.Add(taskId, 4).Add(count, 4);
  } else {
    payload.Add(count, 4).Add(taskId, 4);
  }
  // Runs before the count is checked, so a count above the limit adds no regions. Otherwise a
  // count of 4294967295 would overflow the 32-bit byte size and read far past the caller's array.
  const uint32_t regionCount = *count <= kVpcMaxRegions ? *count : 0;
  payload.Add(regions, static_cast<uint32_t>(sizeof(Region)) * regionCount);
}

// Gives the payload's constructor the same clamped count that CropPayload uses for the regions;
// the two rules must stay equal, or the announced number of items and the added bytes differ.
uint32_t ItemsOf(uint32_t count, uint32_t max) { return count <= max ? count : 0; }

}  // namespace

int32_t VpcWrapperHdc::KO_MPI_VPC_Crop(int32_t chn, const koVPC_PIC_INFO* sourcePic, const koVPC_CROP_INFO* cropInfo,
                                       uint32_t count, uint32_t* taskId, int32_t milliSec) {
  const VpcTaskOp& op = Op(kOpCrop);
  const uint32_t chnWord = static_cast<uint32_t>(chn);
  VpcPayload payload(VpcMsgOf(op.msg), ItemsOf(count, kVpcMaxRegions));
  // The one caller that puts the task id before the count; the other crop requests pass false.
  CropPayload(payload, &chnWord, sourcePic, cropInfo, &count, taskId, true);
  return RunTask(OVRA_CALL_SITE, op, chn, {cropInfo, sourcePic, taskId}, count, payload, taskId, milliSec);
}

int32_t VpcWrapperHdc::KO_MPI_VPC_CropResize(int32_t chn, const koVPC_PIC_INFO* sourcePic,
                                             const koVPC_CROP_RESIZE_REGION* cropResizeInfo, uint32_t count,
                                             uint32_t* taskId, int32_t milliSec) {
  const VpcTaskOp& op = Op(kOpCropResize);
  const uint32_t chnWord = static_cast<uint32_t>(chn);
  VpcPayload payload(VpcMsgOf(op.msg), ItemsOf(count, kVpcMaxRegions));
  CropPayload(payload, &chnWord, sourcePic, cropResizeInfo, &count, taskId, false);
  // The region array comes before the picture in this list, as in pointerNames, though the payload
  // has the picture first.
  return RunTask(OVRA_CALL_SITE, op, chn, {cropResizeInfo, sourcePic, taskId}, count, payload, taskId, milliSec);
}

int32_t VpcWrapperHdc::KO_MPI_VPC_CropResizePaste(int32_t chn, const koVPC_PIC_INFO* sourcePic,
                                                  const koVPC_CROP_RESIZE_PASTE_REGION* cropResizePasteInfo,
                                                  uint32_t count, uint32_t* taskId, int32_t milliSec) {
  const VpcTaskOp& op = Op(kOpCropResizePaste);
  const uint32_t chnWord = static_cast<uint32_t>(chn);
  VpcPayload payload(VpcMsgOf(op.msg), ItemsOf(count, kVpcMaxRegions));
  CropPayload(payload, &chnWord, sourcePic, cropResizePasteInfo, &count, taskId, false);
  return RunTask(OVRA_CALL_SITE, op, chn, {cropResizePasteInfo, sourcePic, taskId}, count, payload, taskId,
                 milliSec);
}

int32_t VpcWrapperHdc::KO_MPI_VPC_CropResizeMakeBorder(int32_t chn, const koVPC_PIC_INFO* sourcePic,
                                                       const koVPC_CROP_RESIZE_BORDER_REGION* cropResizeMakeBorderInfo,
                                                       uint32_t count, uint32_t* taskId, int32_t milliSec) {
  const VpcTaskOp& op = Op(kOpCropResizeMakeBorder);
  const uint32_t chnWord = static_cast<uint32_t>(chn);
  VpcPayload payload(VpcMsgOf(op.msg), ItemsOf(count, kVpcMaxRegions));
  CropPayload(payload, &chnWord, sourcePic, cropResizeMakeBorderInfo, &count, taskId, false);
  return RunTask(OVRA_CALL_SITE, op, chn, {cropResizeMakeBorderInfo, sourcePic, taskId}, count, payload, taskId,
                 milliSec);
}

int32_t VpcWrapperHdc::KO_MPI_VPC_ConvertColor(int32_t chn, const koVPC_PIC_INFO* sourcePic, koVPC_PIC_INFO* destPic,
                                               uint32_t* taskId, int32_t milliSec) {
  const VpcTaskOp& op = Op(kOpConvertColor);
  const uint32_t chnWord = static_cast<uint32_t>(chn);
  VpcPayload payload(VpcMsgOf(op.msg), 0);
  // Same fields as KO_MPI_VPC_ConvertColor2Yuv420; the message id from the table row tells the two
  // requests apart.
  payload.Add(&chnWord, 4).Add(sourcePic, 32).Add(destPic, 32).Add(taskId, 4);
  return RunTask(OVRA_CALL_SITE, op, chn, {sourcePic, destPic, taskId}, 0, payload, taskId, milliSec);
}

int32_t VpcWrapperHdc::KO_MPI_VPC_ConvertColor2Yuv420(int32_t chn, const koVPC_PIC_INFO* sourcePic,
                                                      koVPC_PIC_INFO* destPic, uint32_t* taskId, int32_t milliSec) {
  const VpcTaskOp& op = Op(kOpConvertColor2Yuv420);
  const uint32_t chnWord = static_cast<uint32_t>(chn);
  VpcPayload payload(VpcMsgOf(op.msg), 0);
  payload.Add(&chnWord, 4).Add(sourcePic, 32).Add(destPic, 32).Add(taskId, 4);
  return RunTask(OVRA_CALL_SITE, op, chn, {sourcePic, destPic, taskId}, 0, payload, taskId, milliSec);
}

int32_t VpcWrapperHdc::KO_MPI_VPC_ConvertColorV2(int32_t chn, const koVPC_PIC_INFO* sourcePic, koVPC_PIC_INFO* destPic,
                                                 VPC_CSC_CONF* cscConf, uint32_t* taskId, int32_t milliSec) {
  const VpcTaskOp& op = Op(kOpConvertColorV2);
  const uint32_t chnWord = static_cast<uint32_t>(chn);
  VpcPayload payload(VpcMsgOf(op.msg), 0);
  payload.Add(&chnWord, 4).Add(sourcePic, 32).Add(destPic, 32).Add(cscConf, sizeof(VPC_CSC_CONF)).Add(taskId, 4);
  // Four pointers, the most a row of pointerNames can name; a fifth would need a larger array.
  return RunTask(OVRA_CALL_SITE, op, chn, {sourcePic, destPic, cscConf, taskId}, 0, payload, taskId, milliSec);
}

int32_t VpcWrapperHdc::KO_MPI_VPC_CopyMakeBorder(int32_t chn, const koVPC_PIC_INFO* sourcePic, koVPC_PIC_INFO* destPic,
                                                 koVPC_MAKE_BORD_INFO border, uint32_t* taskId, int32_t milliSec) {
  const VpcTaskOp& op = Op(kOpCopyMakeBorder);
  const uint32_t chnWord = static_cast<uint32_t>(chn);
  VpcPayload payload(VpcMsgOf(op.msg), 0);
  // The border is passed by value, so it needs no pointer check and is missing from the list
  // below.
  payload.Add(&chnWord, 4).Add(sourcePic, 32).Add(destPic, 32).Add(&border, sizeof(border)).Add(taskId, 4);
  return RunTask(OVRA_CALL_SITE, op, chn, {sourcePic, destPic, taskId}, 0, payload, taskId, milliSec);
}

int32_t VpcWrapperHdc::KO_MPI_VPC_CalcHist(int32_t chn, const koVPC_PIC_INFO* sourcePic,
                                           VPC_HISTOGRAM_CONFIG_S* histConfig, uint32_t* taskId, int32_t milliSec) {
  const VpcTaskOp& op = Op(kOpCalcHist);
  const uint32_t chnWord = static_cast<uint32_t>(chn);
  // The request carries the address of the caller's record, not its contents. The result is
  // written there by KO_MPI_VPC_GetProcessResult, so the record has to stay valid until the task
  // has been collected.
  const uint64_t histAddr = reinterpret_cast<uint64_t>(histConfig);
  VpcPayload payload(VpcMsgOf(op.msg), 0);
  payload.Add(&chnWord, 4).Add(sourcePic, 32).Add(&histAddr, 8).Add(taskId, 4);
  return RunTask(OVRA_CALL_SITE, op, chn, {histConfig, sourcePic, taskId}, 0, payload, taskId, milliSec, histAddr);
}

int32_t VpcWrapperHdc::KO_MPI_VPC_EqualizeHist(int32_t chn, const koVPC_PIC_INFO* sourcePic, koVPC_PIC_INFO* destPic,
                                               const VPC_LUT_REMAP* lutRemap, uint32_t* taskId, int32_t milliSec) {
  const VpcTaskOp& op = Op(kOpEqualizeHist);
  const uint32_t chnWord = static_cast<uint32_t>(chn);
  VpcPayload payload(VpcMsgOf(op.msg), 0);
  payload.Add(&chnWord, 4).Add(sourcePic, 32).Add(destPic, 32).Add(lutRemap, sizeof(VPC_LUT_REMAP)).Add(taskId, 4);
  // The task id is checked before the remap table, following the row's names; the payload has them
  // the other way round.
  return RunTask(OVRA_CALL_SITE, op, chn, {sourcePic, destPic, taskId, lutRemap}, 0, payload, taskId, milliSec);
}

int32_t VpcWrapperHdc::KO_MPI_VPC_PyrDown(int32_t chn, const koVPC_PIC_INFO* sourcePic, const koVPC_PIC_INFO* destPic,
                                          uint32_t filterLevel, const int8_t gaussianFilter[][5], uint16_t divisor,
                                          koVPC_MAKE_BORD_INFO border, uint32_t* taskId, int32_t milliSec) {
  const VpcTaskOp& op = Op(kOpPyrDown);
  // Checked before the payload is made, unlike the other single tasks, because filterLevel sets
  // how many target pictures are read from destPic.
  const uint32_t refused = CheckPyramidPara(op, {destPic, gaussianFilter, sourcePic, taskId}, filterLevel, milliSec);
  if (refused != 0) return static_cast<int32_t>(refused);
  const uint32_t chnWord = static_cast<uint32_t>(chn);
  // One item per level: with filterLevel 3 the message holds three target picture records, and
  // destPic must point at three of them in a row.
  VpcPayload payload(VpcMsgOf(op.msg), filterLevel);
  payload.Add(&chnWord, 4)
      .Add(sourcePic, 32)
      .Add(&filterLevel, 4)
      .Add(&divisor, 2)
      .Add(&border, sizeof(border))
      .Add(taskId, 4)
      .Add(destPic, static_cast<uint32_t>(sizeof(koVPC_PIC_INFO)) * filterLevel)
      .Add(gaussianFilter, kVpcKernelBytes);
  // Goes straight to SendTask, since RunTask would repeat the checks made above.
  return SendTask(OVRA_CALL_SITE, op, chn, 0, payload, taskId, milliSec, 0);
}

// Shared by both batch entry points, which differ in the region type: the regions come as untyped
// memory with the size of one element. The null check on them is made here because the argument
// name comes from the row.
int32_t VpcWrapperHdc::RunBatch(const log::CallSite& site, const VpcTaskOp& op, int32_t chn,
                                const koVPC_PIC_INFO* const* sourcePic, uint32_t picCount, const void* regions,
                                uint32_t regionBytes, const uint32_t* regionCount, uint32_t* taskId, int32_t milliSec) {
  if (regions == nullptr) {
    RefuseNullParamAt(site, op.pointerNames[0]);
    return static_cast<int32_t>(ERR_VPC_NULL_PTR);
  }
  // Set by CheckBatchPara; it sizes the region block and is also the room SendTask asks the
  // context for.
  uint32_t total = 0;
  const uint32_t refused = CheckBatchPara(sourcePic, picCount, regions, regionCount, taskId, &total);
  if (refused != 0) return static_cast<int32_t>(refused);
  // Repeated here because batches do not pass through CheckTaskArgs.
  if (milliSec < -1) {
    RefuseInvalidValueAt(site, "WRAP", std::to_string(milliSec).c_str(), "milli_sec", "%s", op.milliReason);
    return static_cast<int32_t>(ERR_VPC_ILLEGAL_PARAM);
  }
  // The pictures travel back to back: copied once, on the stack.
  koVPC_PIC_INFO pictures[kVpcMaxPictures];
  // The caller has an array of pointers while the message needs the records themselves. The loop
  // has no bound of its own besides picCount, so it must stay behind CheckBatchPara.
  for (uint32_t i = 0; i < picCount; ++i) pictures[i] = *sourcePic[i];
  const uint32_t chnWord = static_cast<uint32_t>(chn);
  VpcPayload payload(VpcMsgOf(op.msg), total, picCount);
  // With picCount 2 and total 4, the variable part is two picture records, then 8 bytes of region
  // counts, then 4 * regionBytes of regions. The regions lie in one array for all pictures.
  payload.Add(&chnWord, 4)
      .Add(&picCount, 4)
      .Add(taskId, 4)
      .Add(pictures, static_cast<uint32_t>(sizeof(koVPC_PIC_INFO)) * picCount)
      .Add(regionCount, 4 * picCount)
      .Add(regions, regionBytes * total);
  // A total other than 0 makes SendTask take, book and give back room as a batch.
  return SendTask(site, op, chn, total, payload, taskId, milliSec, 0);
}

int32_t VpcWrapperHdc::KO_MPI_VPC_BatchCropResizePaste(int32_t chn, const koVPC_PIC_INFO* sourcePic[],
                                                       uint32_t picCount,
                                                       const koVPC_CROP_RESIZE_PASTE_REGION* cropResizePasteInfo,
                                                       const uint32_t regionCount[], uint32_t* taskId,
                                                       int32_t milliSec) {
  // The element size must be that of the array passed: RunBatch multiplies it by the total to know
  // how much to read.
  return RunBatch(OVRA_CALL_SITE, Op(kOpBatchCropResizePaste), chn, sourcePic, picCount, cropResizePasteInfo,
                  sizeof(koVPC_CROP_RESIZE_PASTE_REGION), regionCount, taskId, milliSec);
}

int32_t VpcWrapperHdc::KO_MPI_VPC_BatchCropResizeMakeBorder(
    int32_t chn, const koVPC_PIC_INFO* sourcePic[], uint32_t picCount,
    const koVPC_CROP_RESIZE_BORDER_REGION* cropResizeMakeBorderInfo, const uint32_t regionCount[], uint32_t* taskId,
    int32_t milliSec) {
  return RunBatch(OVRA_CALL_SITE, Op(kOpBatchCropResizeMakeBorder), chn, sourcePic, picCount, cropResizeMakeBorderInfo,
                  sizeof(koVPC_CROP_RESIZE_BORDER_REGION), regionCount, taskId, milliSec);
}

// ---------------------------------------------------------------------------
// Results.

int32_t VpcWrapperHdc::KO_MPI_VPC_GetProcessResult(int32_t chn, uint32_t taskId, int32_t milliSec) {
  // Collects one task by its id, waiting up to milliSec. The channel is looked up on the calling
  // thread's current device choice, as it was when the task was sent, so both calls need the same
  // device.
  const int32_t devId = CurrentDevice();
  VpcChanContext* ctx = VpcChanMgr::GetInstance().GetVpcChan(devId, chn);
  if (ctx == nullptr) {
    OVRA_LOGE("GetProcessResult got invalid device or channel, chnl: %d devId: %d", chn, devId);
    return static_cast<int32_t>(ERR_VPC_INVALID_CHNID);
  }
  if (milliSec < -1) {
    RefuseInvalidValueAt(OVRA_CALL_SITE, "WRAP", std::to_string(milliSec).c_str(), "milli_sec", "%s", kMustOnlyBe);
    return static_cast<int32_t>(ERR_VPC_ILLEGAL_PARAM);
  }
  uint32_t status = 0;
  uint64_t expectedAddr = 0;
  // Zeroed so that histAddr reads as "no histogram" unless the popped result sets it.
  HistogramAddr result{};
  HistogramAddr* body = &result;
  const uint32_t popped = ctx->PopFrame(taskId, &status, body, milliSec, &expectedAddr);
  // Nothing was collected, so the code is passed on as it is, without the conversion and report
  // that Finish makes.
  if (popped != 0) return static_cast<int32_t>(popped);
  // Only the caller's record of a histogram task is written, and the
  // successful result of a histogram task names it: one naming no address
  // would leave the caller's record unwritten and answer success. A failed
  // task may name none; it answers its failure below.
  const bool failedWithoutAddr = status != 0 && body->histAddr == 0;
  // With 0x1000 expected, a result naming 0x1000 passes, one naming 0 passes only if the task
  // failed, and one naming 0x2000 is refused. For other tasks 0 is expected, so a result naming an
  // address is refused before anything is written.
  if (body->histAddr != expectedAddr && !failedWithoutAddr) {
    OVRA_TLOGE_REPORT("WRAP", "histogram result address mismatch, task id %u", taskId);
    return static_cast<int32_t>(ERR_VPC_BADADDR);
  }
  // The address equals the expected one at this point. A failed task that names its record still
  // has the counts copied before its failure is answered.
  if (body->histAddr != 0) {
    const errno_t copied =
        memcpy_s(reinterpret_cast<void*>(body->histAddr), kHistBytes, body->hist, kHistBytes);
    if (copied != EOK) {
      OVRA_TLOGE_REPORT("WRAP", "copy histogram result failed. Ret = %d", static_cast<int>(copied));
      return static_cast<int32_t>(ERR_VPC_BADADDR);
    }
  }
  // The status decides last, after the address check and the copy. Its value is not passed on: any
  // failure of the task becomes ERR_VPC_SYS_ERROR.
  if (status == 0) return 0;
  OVRA_LOGE("device %d chn %d task exec error", devId, chn);
  OVRA_TLOGE_REPORT("WRAP", "device %d chn %d task exec error!", devId, chn);
  return static_cast<int32_t>(ERR_VPC_SYS_ERROR);
}

}  // namespace ovra
