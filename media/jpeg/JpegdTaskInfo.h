// The JPEG decode task record and the records around it.
//
// TaskInfo (272 bytes) describes one JPEG decode from launch to result fetch.
// Its bytes cross to the device: a software companion entry carries the
// record's host address and the runtime copies the 272 bytes whole into the
// control-CPU kernel's arguments, so every offset below is an interface with
// that kernel. Padding is spelt out as members so that a value-initialised
// record is all zero bytes (but `outPicInfo.rawFormat`, 100) and copies and
// compares as bytes.
//
// JpegdInfo (64 bytes, host only) is the result of the header analysis that
// every decode path starts from.
//
// Plain value types without locks: a record belongs to one thread at a time
// (its owner hands it over through the channel context's locks).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "ko_common.h"
#include "ko_mpi_vdec.h"

namespace Ovra {
namespace Jpegd {

constexpr uint32_t kPixelFormatUnknown = 10000;  // KO_PIXEL_FORMAT_UNKNOWN: the decoder chooses
constexpr uint32_t kRawFormatUnknown = 100;      // KO_JPEG_RAW_FORMAT_UNKNOWN: not analysed yet

// The device addresses of a task's workspaces, in allocation order: at most
// two, with their count, in the 24 bytes the device kernel expects. Owns
// nothing; trivially copyable, so a copy of the record copies the list
// element by element.
struct WorkspaceList {
  static constexpr uint32_t kCapacity = 2;

  uint64_t addr[kCapacity];
  uint32_t count;
  uint32_t reserved;

  uint32_t size() const { return count; }
  bool empty() const { return count == 0; }
  const uint64_t* begin() const { return addr; }
  const uint64_t* end() const { return addr + count; }
  uint64_t operator[](uint32_t i) const { return addr[i]; }
  // False (nothing stored) when the list is full.
  bool push_back(uint64_t address) {
    if (count >= kCapacity) return false;
    addr[count++] = address;
    return true;
  }
  void clear() {
    addr[0] = addr[1] = 0;
    count = 0;
  }
  // Drops every entry equal to `address`, keeping the order of the others.
  void erase(uint64_t address) {
    uint32_t kept = 0;
    for (uint32_t i = 0; i < count; ++i) {
      if (addr[i] != address) addr[kept++] = addr[i];
    }
    for (uint32_t i = kept; i < kCapacity; ++i) addr[i] = 0;
    count = kept;
  }
};

// Rotation data of a decode, at offset 96 of the task record.
struct RotateInfo {
  uint32_t width;            // decoded picture, before orientation
  uint32_t height;
  uint32_t widthStride;      // width rounded up to 64
  uint32_t heightStride;     // height rounded up to 16
  uint64_t chipOutAddr;      // workspace the decoder writes into when a rotation follows; 0 otherwise
  WorkspaceList workspaces;
  uint32_t workspaceSize;    // bytes of each workspace
  uint32_t orientation;      // EXIF orientation 1 to 8
  uint32_t rotWidth;         // after orientation (sides swapped for 5 to 8)
  uint32_t rotHeight;
  uint32_t rotWidthStride;   // rotWidth rounded up to 64
  uint32_t rotHeightStride;  // rotHeight rounded up to 16
};

// Output description and rotation data, at offset 48 of the task record.
struct OutPicInfo {
  ko_vdec_pic_info picInfo;  // the caller's output description as the launch rewrote it
  RotateInfo rotateInfo;
  uint64_t userOutAddr;      // the caller's output address while picInfo.vir_addr names a workspace
  uint32_t rawFormat = kRawFormatUnknown;  // ko_jpeg_raw_format of the stream
  uint32_t reserved;
};

// Launch and fetch times, microseconds of the monotonic clock.
struct JpegdTimestamp {
  uint64_t launchBegin;
  uint64_t launchEnd;
  uint64_t fetchBegin;
  uint64_t fetchEnd;
};

struct TaskInfo {
  ko_vdec_stream stream;          // addr: host-readable while the TLV list is built
  OutPicInfo outPicInfo;
  ko_pic_info* enhanceOutPicInfo; // when set, receives the final output description
  uint8_t needSoftDecode;         // 1: decoded in software on the control CPU
  uint8_t reserved0[3];
  uint32_t widthStride;           // luma plane, bytes
  uint32_t uvWidthStride;         // interleaved chroma plane, bytes
  uint32_t heightStride;          // lines
  uint64_t streamAddr;            // device address the hardware decoder reads
  uint64_t reserved1;
  uint32_t result;                // completion report's code; 0 success
  uint8_t hardwareTask;
  uint8_t vpcRotate;              // a vision rotation entry follows
  uint8_t cpuRotate;              // a CPU rotation entry follows
  uint8_t reserved2;
  uint32_t precisionMode;         // ko_jpegd_precision_mode of the channel
  uint32_t reserved3;
  JpegdTimestamp timestamp;
};

// Result of the header analysis. Default: all zero, rawFormat 100.
struct JpegdInfo {
  uint32_t width;
  uint32_t height;
  uint32_t widthStride;      // width rounded up to 64
  uint32_t heightStride;     // height rounded up to 16
  uint32_t bufSize;          // output bytes in the raw format's default pixel format
  uint32_t orientation;      // 1 to 8; 1 without EXIF orientation
  uint32_t rotWidth;
  uint32_t rotHeight;
  uint32_t rotWidthStride;
  uint32_t rotHeightStride;
  uint32_t rotBufSize;
  uint8_t needSoftDecode;
  // Set by a channel launch whose submission the engine refused after the
  // entries were queued (its -2 with queued entries): they run, so nothing
  // else may write the output buffer for this decode. Read by the decode
  // manager.
  uint8_t entriesMayRun;
  uint8_t reserved[2];
  uint32_t rawFormat = kRawFormatUnknown;
  uint32_t componentNum;
  uint64_t hostStreamBuf;    // host copy of the stream (host run mode), 0 when none
};

// The pixel format fields of the public records are enumerations that a
// caller may fill with any 32-bit value: read and written as raw bits.
inline uint32_t PixelFormatBits(const ko_vdec_pic_info& pic) {
  uint32_t bits = 0;
  std::memcpy(&bits, &pic.pixel_format, sizeof(bits));
  return bits;
}
inline void SetPixelFormatBits(ko_vdec_pic_info& pic, uint32_t bits) {
  std::memcpy(&pic.pixel_format, &bits, sizeof(bits));
}

// Chroma class of an output pixel format.
enum ImageType : uint32_t {
  IMAGE_TYPE_NO_SUBSAMPLING = 0,  // 5, 6 and every format not listed
  IMAGE_TYPE_HORIZONTAL = 1,      // 3, 4
  IMAGE_TYPE_BOTH = 2,            // 1, 2
  IMAGE_TYPE_VERTICAL = 3,        // 1000, 1001
  IMAGE_TYPE_GREY = 4,            // 0
};

ImageType ImageTypeOf(uint32_t pixelFormat);

#define OVRA_JPEGD_LAYOUT_(type, field, offset) \
  static_assert(offsetof(type, field) == (offset), #type "." #field " at " #offset)

static_assert(sizeof(WorkspaceList) == 24 && std::is_trivially_copyable<WorkspaceList>::value, "workspace list");

static_assert(sizeof(RotateInfo) == 72, "RotateInfo is 72 bytes");
OVRA_JPEGD_LAYOUT_(RotateInfo, width, 0);
OVRA_JPEGD_LAYOUT_(RotateInfo, height, 4);
OVRA_JPEGD_LAYOUT_(RotateInfo, widthStride, 8);
OVRA_JPEGD_LAYOUT_(RotateInfo, heightStride, 12);
OVRA_JPEGD_LAYOUT_(RotateInfo, chipOutAddr, 16);
OVRA_JPEGD_LAYOUT_(RotateInfo, workspaces, 24);
OVRA_JPEGD_LAYOUT_(RotateInfo, workspaceSize, 48);
OVRA_JPEGD_LAYOUT_(RotateInfo, orientation, 52);
OVRA_JPEGD_LAYOUT_(RotateInfo, rotWidth, 56);
OVRA_JPEGD_LAYOUT_(RotateInfo, rotHeight, 60);
OVRA_JPEGD_LAYOUT_(RotateInfo, rotWidthStride, 64);
OVRA_JPEGD_LAYOUT_(RotateInfo, rotHeightStride, 68);

static_assert(sizeof(OutPicInfo) == 136, "OutPicInfo is 136 bytes");
OVRA_JPEGD_LAYOUT_(OutPicInfo, picInfo, 0);
OVRA_JPEGD_LAYOUT_(OutPicInfo, rotateInfo, 48);
OVRA_JPEGD_LAYOUT_(OutPicInfo, userOutAddr, 120);
OVRA_JPEGD_LAYOUT_(OutPicInfo, rawFormat, 128);

static_assert(sizeof(JpegdTimestamp) == 32, "JpegdTimestamp is 32 bytes");
OVRA_JPEGD_LAYOUT_(JpegdTimestamp, launchBegin, 0);
OVRA_JPEGD_LAYOUT_(JpegdTimestamp, launchEnd, 8);
OVRA_JPEGD_LAYOUT_(JpegdTimestamp, fetchBegin, 16);
OVRA_JPEGD_LAYOUT_(JpegdTimestamp, fetchEnd, 24);

static_assert(sizeof(TaskInfo) == 272, "TaskInfo is 272 bytes");
OVRA_JPEGD_LAYOUT_(TaskInfo, stream, 0);
OVRA_JPEGD_LAYOUT_(TaskInfo, outPicInfo, 48);
OVRA_JPEGD_LAYOUT_(TaskInfo, enhanceOutPicInfo, 184);
OVRA_JPEGD_LAYOUT_(TaskInfo, needSoftDecode, 192);
OVRA_JPEGD_LAYOUT_(TaskInfo, widthStride, 196);
OVRA_JPEGD_LAYOUT_(TaskInfo, uvWidthStride, 200);
OVRA_JPEGD_LAYOUT_(TaskInfo, heightStride, 204);
OVRA_JPEGD_LAYOUT_(TaskInfo, streamAddr, 208);
OVRA_JPEGD_LAYOUT_(TaskInfo, reserved1, 216);
OVRA_JPEGD_LAYOUT_(TaskInfo, result, 224);
OVRA_JPEGD_LAYOUT_(TaskInfo, hardwareTask, 228);
OVRA_JPEGD_LAYOUT_(TaskInfo, vpcRotate, 229);
OVRA_JPEGD_LAYOUT_(TaskInfo, cpuRotate, 230);
OVRA_JPEGD_LAYOUT_(TaskInfo, precisionMode, 232);
OVRA_JPEGD_LAYOUT_(TaskInfo, timestamp, 240);
static_assert(std::is_trivially_copyable<TaskInfo>::value && std::is_standard_layout<TaskInfo>::value,
              "the record is copied byte for byte");
static_assert(std::has_unique_object_representations<TaskInfo>::value, "no hidden padding in the record");

static_assert(sizeof(JpegdInfo) == 64, "JpegdInfo is 64 bytes");
OVRA_JPEGD_LAYOUT_(JpegdInfo, width, 0);
OVRA_JPEGD_LAYOUT_(JpegdInfo, height, 4);
OVRA_JPEGD_LAYOUT_(JpegdInfo, widthStride, 8);
OVRA_JPEGD_LAYOUT_(JpegdInfo, heightStride, 12);
OVRA_JPEGD_LAYOUT_(JpegdInfo, bufSize, 16);
OVRA_JPEGD_LAYOUT_(JpegdInfo, orientation, 20);
OVRA_JPEGD_LAYOUT_(JpegdInfo, rotWidth, 24);
OVRA_JPEGD_LAYOUT_(JpegdInfo, rotHeight, 28);
OVRA_JPEGD_LAYOUT_(JpegdInfo, rotWidthStride, 32);
OVRA_JPEGD_LAYOUT_(JpegdInfo, rotHeightStride, 36);
OVRA_JPEGD_LAYOUT_(JpegdInfo, rotBufSize, 40);
OVRA_JPEGD_LAYOUT_(JpegdInfo, needSoftDecode, 44);
OVRA_JPEGD_LAYOUT_(JpegdInfo, rawFormat, 48);
OVRA_JPEGD_LAYOUT_(JpegdInfo, componentNum, 52);
OVRA_JPEGD_LAYOUT_(JpegdInfo, hostStreamBuf, 56);
static_assert(std::has_unique_object_representations<JpegdInfo>::value, "no hidden padding in JpegdInfo");

#undef OVRA_JPEGD_LAYOUT_

}  // namespace Jpegd
}  // namespace Ovra
