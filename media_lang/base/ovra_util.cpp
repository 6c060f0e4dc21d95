/*
 * Checks super task support, queues copies of descriptor images between host and device, releases
 * device memory and refuses bad arguments or channel states. The image copies check their
 * arguments and then only queue work on the caller's stream: success means queued, not finished,
 * so the host record must stay allocated until the stream has run the copy. A refusal leaves a log
 * line and an error code or flag for the caller to act on, while a failed release is logged and
 * goes no further. No state is kept between calls.
 */
#include "ovra_util.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "ovra_descs.h"
#include "taven/runtime.h"
#include "taven/secstr.h"
#include "taven/tavencl.h"

namespace tvl {
namespace ovra {
namespace {

// These values feed IsSupportSuperTask: the first two select the capability to query, the others
// are what its answer and the two versions are compared with.
constexpr int32_t kSuperTaskModule = 1;
constexpr int32_t kSuperTaskFeature = 0;
constexpr int32_t kSuperTaskAllowed = 1;
constexpr uint32_t kSuperTaskEngine = 100;
constexpr uint32_t kSuperTaskMinKernel = 3;

// A batch image takes 4 bytes for the count plus 48 for each picture, so two pictures need 4 + 2 *
// 48 = 100 bytes.
constexpr uint64_t kPicImageSize = sizeof(tcore::ovra::OvraPicDesc);
constexpr uint64_t kBatchCountSize = sizeof(uint32_t);


// Queues the copy of `length` bytes between `host` and the device image at
// `device` in the direction of `kind` (1 or 2, checked by the caller).
rtError_t QueueImageCopy(void* host, uint64_t device, uint64_t length, uint32_t kind, void* stream) {
  // The runtime takes the destination first, so the two addresses swap places with the direction;
  // the destination's capacity is given as the same length.
  if (kind == kCopyHostToDevice) return rtMemcpyAsync(AsPointer(device), length, host, length, kind, stream);
  return rtMemcpyAsync(host, length, AsPointer(device), length, kind, stream);
}

// Must pass before QueueImageCopy runs, because that function treats every kind other than
// host-to-device as a copy back to the host.
bool IsCopyKind(uint32_t kind) { return kind == kCopyHostToDevice || kind == kCopyDeviceToHost; }

// A failed queued copy of a picture or batch image, under the copying
// function's `site`.
tvlovraError CopyFailed(const log::CallSite& site, uint32_t kind, rtError_t ret) {
  TVL_LOGE_CALL_AT(site, "%s[Copy][Mem]memcpy between host and device failed, kind = %d, runtime errorCode = %d", kind,
                   ret);
  return log::RuntimeStatus(ret);
}

}  // namespace

// A failed runtime query is logged and answers false, so the caller sees it as no support. The
// engine version must equal 100 exactly, while the kernel version is a minimum: with the
// capability at 1, engine 100 and kernel 3 pass, but kernel 2 does not.
bool IsSupportSuperTask(uint32_t engineVersion, uint32_t kernelVersion) {
  int32_t device = 0;
  rtError_t ret = rtGetDevice(&device);
  if (ret != RT_ERROR_NONE) {
    TVL_LOGE_CALL("%s[Get][DeviceId]fail to get deviceId, runtime errorCode = %d", ret);
    return false;
  }
  int32_t value = 0;
  ret = rtGetDeviceCapability(device, kSuperTaskModule, kSuperTaskFeature, &value);
  if (ret != RT_ERROR_NONE) {
    TVL_LOGE_CALL("%s[Get][Feature]fail to get feature information, runtime errorCode = %d", ret);
    return false;
  }
  if (value == kSuperTaskAllowed && kernelVersion >= kSuperTaskMinKernel && engineVersion == kSuperTaskEngine) {
    TVL_LOGI("super task is supported");
    return true;
  }
  return false;
}

namespace {

// The pictures the batch's buffer holds room for.
uint32_t BatchCapacity(const tvlovraBatchPicDesc& batchPicDesc) {
  // A length below 4 cannot even hold the count, and the unsigned subtraction would wrap to a huge
  // capacity, so it answers 0. Otherwise the division rounds down: 120 bytes give (120 - 4) / 48 =
  // 2 pictures.
  const uint64_t length = batchPicDesc.dataBuffer.length;
  return length < kBatchCountSize ? 0 : static_cast<uint32_t>((length - kBatchCountSize) / kPicImageSize);
}

}  // namespace

// The recorded count is capped by the room in the device buffer: a batchSize of 5 with a 100-byte
// buffer counts as 2.
uint32_t BatchCount(const tvlovraBatchPicDesc& batchPicDesc) {
  return std::min(batchPicDesc.ovraBatchPicDesc.batchSize, BatchCapacity(batchPicDesc));
}

tvlovraError CopyOvraPicDescAsync(tvlovraPicDesc* picDesc, uint32_t kind, void* stream) {
  if (picDesc == nullptr) {
    RefuseNullParam(TVL_CALL_SITE, "tvlPicDesc");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  // Address 0 means the record has no device image to copy to or from.
  if (picDesc->dataBuffer.data == 0) {
    RefuseNullParam(TVL_CALL_SITE, "tvlPicDesc->dataBuffer.data");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  if (!IsCopyKind(kind)) {
    TVL_LOGE_INNER("%s[Check][Kind]invalid memcpy kind: %d", kind);
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  const rtError_t ret =
      QueueImageCopy(&picDesc->ovraPicDesc, picDesc->dataBuffer.data, picDesc->dataBuffer.length, kind, stream);
  return ret == RT_ERROR_NONE ? TVL_OVRA_SUCCESS : CopyFailed(TVL_CALL_SITE, kind, ret);
}

// Sends or fetches the image of exactly `count` pictures. Two checks bound the count: it may not
// exceed BatchCount, and its image must fill the device buffer exactly. With a 100-byte buffer and
// a batchSize of 2, a count of 2 passes, a count of 3 fails the first check, and a count of 1
// needs 52 bytes and fails the second.
tvlovraError CopyOvraBatchPicDescAsync(tvlovraBatchPicDesc* batchPicDesc, uint32_t kind, uint32_t count,
                                       void* stream) {
  if (batchPicDesc == nullptr) {
    RefuseNullParam(TVL_CALL_SITE, "tvlBatchPicDesc");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  if (batchPicDesc->dataBuffer.data == 0) {
    RefuseNullParam(TVL_CALL_SITE, "tvlBatchPicDesc->dataBuffer.data");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  tcore::ovra::OvraBatchPicDesc& image = batchPicDesc->ovraBatchPicDesc;
  const uint32_t batchSize = BatchCount(*batchPicDesc);
  if (batchSize < count) {
    TVL_LOGE_INNER("%s[Check][BatchSize]batchSize[%u] must be larger than or equal to roi batch size[%u]",
                   batchSize, count);
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  const uint64_t used = kBatchCountSize + kPicImageSize * count;
  image.batchSize = count;
  if (used != batchPicDesc->dataBuffer.length) {
    TVL_LOGE_INNER("%s[Check][Size]memory size between host [%zu] and device [%zu] not equal",
                   static_cast<size_t>(used), static_cast<size_t>(batchPicDesc->dataBuffer.length));
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  // Slots are addressed as bytes from the start of the image, since the type declares only the
  // first one and the rest follow the record.
  uint8_t* slots = reinterpret_cast<uint8_t*>(&image) + offsetof(tcore::ovra::OvraBatchPicDesc, picDescs);
  for (uint32_t i = 0; i < count; ++i) {
    // Each element record has its head before its image, so the images are gathered here into one
    // packed block that a single copy can move. A device-to-host copy later overwrites these
    // slots; the element records are not updated from them here.
    std::memcpy(slots + kPicImageSize * i, &batchPicDesc->picDescs[i].ovraPicDesc, kPicImageSize);
  }
  if (!IsCopyKind(kind)) {
    TVL_LOGE_INNER("%s[Check][Kind]invalid memcpy kind: %d", kind);
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  const rtError_t ret = QueueImageCopy(&image, batchPicDesc->dataBuffer.data, used, kind, stream);
  return ret == RT_ERROR_NONE ? TVL_OVRA_SUCCESS : CopyFailed(TVL_CALL_SITE, kind, ret);
}

tvlovraError CopyOvraHistDescAsync(tvlovraHist* hist, uint32_t kind, void* stream) {
  if (hist == nullptr) {
    RefuseNullParam(TVL_CALL_SITE, "ovraHist");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  // The bins' address is required in both directions, although only the copy to the device carries
  // it.
  if (hist->ovraHistDesc.hist == 0) {
    RefuseNullParam(TVL_CALL_SITE, "ovraHist->ovraHistDesc.hist");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  if (hist->dataBuffer.data == 0) {
    RefuseNullParam(TVL_CALL_SITE, "ovraHist->dataBuffer.data");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  if (!IsCopyKind(kind)) {
    TVL_LOGE_INNER("%s[Copy][Kind]invalid memcpy kind: %d", kind);
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  void* host = &hist->ovraHistDesc;
  void* device = AsPointer(hist->dataBuffer.data);
  const size_t length = static_cast<size_t>(hist->dataBuffer.length);
  // The data address is the host's: the device's view of it never replaces
  // the block that the histogram's destruction releases.
  const size_t back = std::min(length, offsetof(tcore::ovra::OvraHistDesc, hist));
  // With a 44-byte image, all 44 bytes go to the device but only the first 32 come back: dims,
  // lens, retCode and the reserved bytes. The host keeps its own hist and extendInfoLen.
  const tvlError_t ret = kind == kCopyHostToDevice ? tvlrtMemcpyAsync(device, length, host, length, kind, stream)
                                                   : tvlrtMemcpyAsync(host, back, device, back, kind, stream);
  if (ret != TVL_SUCCESS) {
    TVL_LOGE_INNER("%s[Copy][Mem]memcpy between host and device failed, kind = %d, errorCode = %d", kind, ret);
    // The error of tvlrtMemcpyAsync is returned unchanged, whereas the picture and batch copies
    // pass theirs through RuntimeStatus.
    return ret;
  }
  return TVL_OVRA_SUCCESS;
}

// The caller's address is set to 0 even when the release fails, so a repeated call does nothing
// instead of freeing the block twice.
void FreeDeviceBuffer(uint64_t* address) {
  if (*address != 0) {
    const rtError_t ret = rtFree(AsPointer(*address));
    if (ret != RT_ERROR_NONE) TVL_LOGE_CALL("%s[Free][Mem]free device mem failed, runtime errorCode = %d", ret);
  }
  *address = 0;
}

// Follows the same rules as FreeDeviceBuffer but releases through rtOvraFree, so the caller must
// choose the function that matches how the block was allocated.
void FreeOvraDeviceBuffer(uint64_t* address) {
  if (*address != 0) {
    const rtError_t ret = rtOvraFree(AsPointer(*address));
    if (ret != RT_ERROR_NONE) {
      TVL_LOGE_CALL("%s[Free][Mem]free ovra device mem(4G) failed, runtime errorCode = %d", ret);
    }
  }
  *address = 0;
}

// Takes the pointer by value and cannot clear the caller's copy, which must not be used or
// released again afterwards.
void FreeDeviceAddr(void* address) {
  if (address == nullptr) return;
  const rtError_t ret = rtFree(address);
  if (ret != RT_ERROR_NONE) TVL_LOGE_CALL("%s[Free][Mem]free device mem failed, runtime errorCode = %d", ret);
}

// Copies srcLen bytes and leaves the rest of a larger destination as it was. When both pointers
// are null, only src is named in the log.
tvlovraError CopyChannelDescParam(const void* src, uint64_t srcLen, void* dst, uint64_t dstLen) {
  if (src == nullptr || dst == nullptr) {
    LogNullParam(TVL_CALL_SITE, src == nullptr ? "src" : "dst");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  if (srcLen > dstLen) {
    TVL_LOGE_INNER("%s[Check][Len]src length=%zu is larger than dst length=%zu when memcpy", static_cast<size_t>(srcLen),
                   static_cast<size_t>(dstLen));
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  // The lengths are already checked, but memcpy_s can still refuse the copy, and that gets an
  // error code of its own.
  const errno_t ret = memcpy_s(dst, static_cast<size_t>(dstLen), src, static_cast<size_t>(srcLen));
  if (ret != EOK) {
    TVL_LOGE_INNER("%s[Call][MemCpy]call memcpy failed, result=%d, srcLen=%zu, dstLen=%zu", ret,
                   static_cast<size_t>(srcLen), static_cast<size_t>(dstLen));
    return TVL_OVRA_ERROR_COPY_OR_MEDIA_CHANNEL;
  }
  return TVL_OVRA_SUCCESS;
}

namespace {

// A channel refusal: true after its error line under the caller's name when
// `refuse`, false otherwise.
bool RefuseChannel(bool refuse, const char* line, const log::CallSite& site) noexcept {
  // The answer depends on the flag alone: a failure while logging is swallowed and the refusal
  // still stands.
  if (!refuse) return false;
  try {
    TVL_LOGE_AT(site, "%s%s", line);
  } catch (...) {
    // Logging is best effort.
  }
  return true;
}

}  // namespace

// True means the caller must stop: creation may go on only while no channel exists for the
// descriptor.
bool RefuseSecondCreation(bool created, const log::CallSite& site) noexcept {
  return RefuseChannel(created,
                       "[Check][Channel]the channel of this descriptor already exists, destroy it before creating it "
                       "again.",
                       site);
}

bool RefuseFailedChannel(bool failed, const log::CallSite& site) noexcept {
  return RefuseChannel(failed,
                       "[Check][Channel]the channel failed after its work reached the device, destroy it before using "
                       "it again.",
                       site);
}

// Adds the parameter report to the line of LogNullParam, which by itself only logs.
void RefuseNullParam(const log::CallSite& site, const char* name) noexcept {
  LogNullParam(site, name);
  log::ReportNullParam(name);
}

// True means the arguments are usable, the opposite sense to the Refuse functions above. The
// descriptor is checked first, so if both pointers are null only descName is reported.
bool DataSetterArgsValid(const void* desc, const char* descName, const void* dataDev,
                         const log::CallSite& site) noexcept {
  const char* missing = desc == nullptr ? descName : (dataDev == nullptr ? "dataDev" : nullptr);
  if (missing == nullptr) return true;
  RefuseNullParam(site, missing);
  return false;
}

void LogNullParam(const log::CallSite& site, const char* name) noexcept {
  try {
    TVL_LOGE_AT(site, "%s[Check][%s]param must not be null.", name);
  } catch (...) {
    // Logging is best effort.
  }
}

}  // namespace ovra
}  // namespace tvl
