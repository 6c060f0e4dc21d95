// Small helpers of the JPEG decode processor and its variants: output
// strides, the formats whose chroma plane is twice as wide as the picture,
// and printf-style formatting of log and report reasons. Stateless.
#pragma once

#include <cstdint>
#include <string>

#include "base/ovra_log.h"
#include "jpeg/JpegdTaskInfo.h"

namespace Ovra {
namespace Jpegd {

constexpr uint32_t kWidthAlign = 64;   // bytes of a luma row stride
constexpr uint32_t kHeightAlign = 16;  // rows of a height stride

constexpr uint32_t AlignUp(uint32_t value, uint32_t align) { return (value + align - 1) / align * align; }

// Semi-planar 4:4:4 and 4:4:0 (5, 6, 1000, 1001): the interleaved chroma
// row holds two bytes per pixel.
bool DoubleChromaWidth(uint32_t pixelFormat);

// The output description of a software decode, both run modes: the parsed
// size, the format (10000 becomes the raw format's default, 2 for a raw
// format without one), sides made even where the format subsamples, and the
// strides.
void FillSoftDecodePicInfo(const ovra::log::CallSite& site, TaskInfo& task, const JpegdInfo& info);

// The raw format (ko_jpeg_raw_format) a graph operator's output pixel format
// decodes from: true and `rawFormat` for the nine formats of the table,
// false (untouched) for any other.
bool RawFormatOfPixelFormat(uint32_t pixelFormat, uint32_t& rawFormat);

// The data address and length of the bridge's 40-byte stream record, read
// at the given byte offsets, into `stream`.
void ReadEnhanceStream(ko_vdec_stream& stream, const ko_img_stream_enhance* enhance, size_t addrOffset,
                       size_t lenOffset);

inline bool HasRotation(const TaskInfo& task) { return task.vpcRotate != 0 || task.cpuRotate != 0; }

// "An error occurred on channel resource %d. Reason: <reason>" with EN0005
// (keys "channel" and "reason"), the line naming `site`.
void ReportChannelResource(const ovra::log::CallSite& site, int32_t chn, const std::string& reason);
// The same for a channel not created, the reason ending in a line feed
// unless `lineFeed` is false.
void ReportNotCreated(const ovra::log::CallSite& site, int32_t devId, int32_t chn, bool lineFeed = true);

// Microseconds of the monotonic clock.
uint64_t MonotonicUs();

// The host pointer a 64-bit address names.
inline void* AddrPtr(uint64_t addr) { return reinterpret_cast<void*>(static_cast<uintptr_t>(addr)); }
inline uint64_t PtrAddr(const void* ptr) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(ptr)); }

// The output is cut at 1023 characters.
std::string JpegdPrintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace Jpegd
}  // namespace Ovra
