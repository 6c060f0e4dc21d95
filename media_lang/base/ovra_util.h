// Small helpers shared by the exports and the processors: the super-task
// test, the asynchronous copies of descriptor images between their host copy
// and the device, and null-tolerant release of device memory.
//
// Thread-safe. The copies are only queued on the caller's stream: the host
// copy is read (kind 1) or written (kind 2) when the stream runs them, so the
// descriptor must stay alive and unchanged until then.
#pragma once

#include <cstdint>

#include "tvl_log.h"
#include "tvl_ovra_base.h"

namespace tvl {
namespace ovra {

// Whether channels run in super-task mode ("V2" kernels, no notify, no
// wait): only on engine version 100 with a control-CPU kernel version above
// 2 on a device whose capability 1 reads 1. A failed runtime query answers
// false after its error line and call-error report.
bool IsSupportSuperTask(uint32_t engineVersion, uint32_t kernelVersion);

// Copy kinds of the descriptor copies.
constexpr uint32_t kCopyHostToDevice = 1;
constexpr uint32_t kCopyDeviceToHost = 2;

// Queues the copy of a picture's image (dataBuffer.length bytes) between its
// host copy and its device image. 100000 for a null picture or device image
// or another kind (nothing queued); a failed copy answers the converted
// runtime code.
tvlovraError CopyOvraPicDescAsync(tvlovraPicDesc* picDesc, uint32_t kind, void* stream);
// A batch's count bounded by the number of pictures it was made for, from
// its device length (4 + 48 per picture): in host run mode the copy of a
// batch back from the device replaces the count with the device's, which
// never widens the host arrays.
uint32_t BatchCount(const tvlovraBatchPicDesc& batchPicDesc);

// Checks that `count` is within the batch's (bounded) count and that its used
// length (4 + 48 x count) equals the batch's device length, then writes
// `count` into the batch's count, packs the host images of its first `count`
// pictures behind it and queues the copy of that length. A count above the
// batch's fails with nothing written; a length mismatch fails after writing
// the count only.
tvlovraError CopyOvraBatchPicDescAsync(tvlovraBatchPicDesc* batchPicDesc, uint32_t kind, uint32_t count,
                                       void* stream);
// Queues the copy of a histogram's image with tvlrtMemcpyAsync: to the device
// the whole image, back from it the fields ahead of the data address (dims,
// lengths, retCode), so that the host's own data address stays. A failed copy
// answers that library's code unchanged.
tvlovraError CopyOvraHistDescAsync(tvlovraHist* hist, uint32_t kind, void* stream);

// Release device memory named by *address (rtFree; rtOvraFree for media
// memory) when it is not null, and set *address to null whether the release
// succeeded or not. A failed release is logged and reported, not returned.
void FreeDeviceBuffer(uint64_t* address);
void FreeOvraDeviceBuffer(uint64_t* address);
// rtFree of a non-null block; the caller's pointer is left as it is.
void FreeDeviceAddr(void* address);

// Copies `srcLen` bytes of a channel-descriptor parameter into `dst`
// (`dstLen` bytes): 100000 for a null side (line only) or a source longer than
// the destination (line and internal-error report), 500001 when the bounded
// copy fails; 0 otherwise. A shorter source leaves the rest of `dst` as it is.
tvlovraError CopyChannelDescParam(const void* src, uint64_t srcLen, void* dst, uint64_t dstLen);

// The refusal of a channel creation on a descriptor whose channel exists:
// true after the error line under the caller's name when `created`, false
// otherwise. The caller answers 100000 and changes nothing of the
// descriptor, so that the channel it holds stays the one in use.
bool RefuseSecondCreation(bool created, const log::CallSite& site) noexcept;

// The answer of every send or operation on a failed channel: one whose
// earlier call failed after its kernel was queued, so that the device may be
// one step out of line with the host (see VideoProcessor.h and
// ImageProcessor.h). It stays until the channel is destroyed.
constexpr tvlovraError kFailedChannelStatus = TVL_OVRA_ERROR_EOS_ABNORMAL;

// The refusal of a send or operation on a failed channel: true after the
// error line under the caller's name when `failed` (the caller answers
// kFailedChannelStatus and launches no kernel), false otherwise. The video
// channels refuse before anything is queued; the image operations refuse in
// their launch, after the copies of the caller's descriptors to the device
// were queued on the caller's stream (a batch copy also rewrites the host
// batch's count), which touch only those descriptors.
bool RefuseFailedChannel(bool failed, const log::CallSite& site) noexcept;

// The null-parameter refusal "[Check][name]param must not be null." under the
// caller's name: with the "EH0002" report, or only the line.
void RefuseNullParam(const log::CallSite& site, const char* name) noexcept;
void LogNullParam(const log::CallSite& site, const char* name) noexcept;
// The checks of a descriptor's data setter: the descriptor (named `descName`)
// first, then the data address; false after the refusal.
bool DataSetterArgsValid(const void* desc, const char* descName, const void* dataDev,
                         const log::CallSite& site) noexcept;

}  // namespace ovra
}  // namespace tvl
