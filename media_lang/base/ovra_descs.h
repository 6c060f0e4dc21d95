// The records behind the picture, batch-picture and stream descriptors and
// the LUT map, border configuration and histogram, with the device images
// the control-CPU kernels read. Every descriptor that has a device image
// names it through its `dataBuffer` head {device address, length}.
//
// Placement: in host run mode (1) a picture, batch or stream record is
// page-aligned host memory and its device image a separate device block; in
// device run mode (0) a picture or stream record is one device block whose
// `dataBuffer.data` points at its own embedded image. A batch record is
// always host memory; its pictures' images lie packed in one device buffer.
//
// Not thread-safe: a descriptor belongs to the thread that uses it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tvl_ovra_base.h"

namespace tvl {
namespace ovra {

// The device address and length of a descriptor's device image, or of a
// buffer of it.
struct OvraDataBuffer {
  uint64_t data = 0;
  uint64_t length = 0;
};
static_assert(sizeof(OvraDataBuffer) == 16 && offsetof(OvraDataBuffer, length) == 8, "data-buffer head layout");

// How every descriptor's device memory is asked of the runtime (rtMalloc's
// memory type and the module id of this library).
constexpr uint32_t kDescMemoryType = 0x1000;
constexpr uint16_t kDescModuleId = 48;
// The run modes of the processors.
constexpr uint32_t kRunModeDevice = 0;
constexpr uint32_t kRunModeHost = 1;

inline uint64_t AsAddress(const void* pointer) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(pointer)); }
inline void* AsPointer(uint64_t address) { return reinterpret_cast<void*>(static_cast<uintptr_t>(address)); }

}  // namespace ovra
}  // namespace tvl

namespace tcore {
namespace ovra {

// One picture's device image (48 bytes, natural alignment).
struct OvraPicDesc {
  uint64_t data;
  uint32_t format;
  uint32_t width;
  uint32_t height;
  uint32_t widthStride;
  uint32_t heightStride;
  uint32_t size;
  uint32_t retCode;
  uint16_t setFlags;  // bit 0: the format was set
  uint8_t reserved[10];
};
static_assert(offsetof(OvraPicDesc, format) == 8 && offsetof(OvraPicDesc, width) == 12 &&
                  offsetof(OvraPicDesc, height) == 16 && offsetof(OvraPicDesc, widthStride) == 20 &&
                  offsetof(OvraPicDesc, heightStride) == 24 && offsetof(OvraPicDesc, size) == 28 &&
                  offsetof(OvraPicDesc, retCode) == 32 && offsetof(OvraPicDesc, setFlags) == 36 &&
                  offsetof(OvraPicDesc, reserved) == 38 && sizeof(OvraPicDesc) == 48,
              "picture device image layout");
constexpr uint16_t kPicFormatSetFlag = 0x1;

// A batch's device image: the count, then that many picture images packed
// behind it (so each picture is only 4-byte aligned: the slots are bytes).
// The record ends with the first slot; further slots follow it.
struct OvraBatchPicDesc {
  uint32_t batchSize;
  uint8_t picDescs[1][sizeof(OvraPicDesc)];
};
static_assert(offsetof(OvraBatchPicDesc, picDescs) == 4 && sizeof(OvraBatchPicDesc) == 4 + sizeof(OvraPicDesc),
              "batch device image layout");

// A stream buffer's device image (45 bytes, packed; retCode unaligned).
struct __attribute__((packed)) OvraStreamDesc {
  uint64_t data;
  uint32_t size;
  uint32_t format;
  uint64_t timestamp;
  uint8_t eos;
  uint32_t retCode;
  uint8_t reserved[16];
};
static_assert(offsetof(OvraStreamDesc, size) == 8 && offsetof(OvraStreamDesc, format) == 12 &&
                  offsetof(OvraStreamDesc, timestamp) == 16 && offsetof(OvraStreamDesc, eos) == 24 &&
                  offsetof(OvraStreamDesc, retCode) == 25 && offsetof(OvraStreamDesc, reserved) == 29 &&
                  sizeof(OvraStreamDesc) == 45,
              "stream device image layout");

// The three lookup tables of histogram equalisation (21 bytes, packed); map
// is the host address of the tables, one behind the other.
struct __attribute__((packed)) OvraLutMap {
  uint8_t dims;
  uint16_t lens[4];
  uint64_t map;
  uint32_t extendInfoLen;
};
static_assert(offsetof(OvraLutMap, lens) == 1 && offsetof(OvraLutMap, map) == 9 &&
                  offsetof(OvraLutMap, extendInfoLen) == 17 && sizeof(OvraLutMap) == 21,
              "LUT map image layout");

// A border (48 bytes, packed).
struct __attribute__((packed)) OvraBorderConfig {
  uint32_t borderType;  // 0 constant, 1 replicate; others passed on
  uint16_t top;
  uint16_t bottom;
  uint16_t left;
  uint16_t right;
  double value[4];
  uint32_t extendInfoLen;
};
static_assert(offsetof(OvraBorderConfig, top) == 4 && offsetof(OvraBorderConfig, bottom) == 6 &&
                  offsetof(OvraBorderConfig, left) == 8 && offsetof(OvraBorderConfig, right) == 10 &&
                  offsetof(OvraBorderConfig, value) == 12 && offsetof(OvraBorderConfig, extendInfoLen) == 44 &&
                  sizeof(OvraBorderConfig) == 48,
              "border configuration image layout");

// A histogram's device image (44 bytes, packed); hist names the u32 bins,
// dimension after dimension.
struct __attribute__((packed)) OvraHistDesc {
  uint32_t dims;
  uint16_t lens[4];
  uint32_t retCode;
  uint8_t reserved[16];
  uint64_t hist;
  uint32_t extendInfoLen;
};
static_assert(offsetof(OvraHistDesc, lens) == 4 && offsetof(OvraHistDesc, retCode) == 12 &&
                  offsetof(OvraHistDesc, reserved) == 16 && offsetof(OvraHistDesc, hist) == 32 &&
                  offsetof(OvraHistDesc, extendInfoLen) == 40 && sizeof(OvraHistDesc) == 44,
              "histogram image layout");

// The resize and JPEG-encode configurations (8 bytes, then extendInfoLen
// extension bytes): the records are their own device images.
struct OvraResizeConfig {
  uint32_t interpolation;
  uint32_t extendInfoLen;
};
static_assert(sizeof(OvraResizeConfig) == 8 && offsetof(OvraResizeConfig, extendInfoLen) == 4,
              "resize configuration layout");

struct OvraJpegeConfig {
  uint32_t level;
  uint32_t extendInfoLen;
};
static_assert(sizeof(OvraJpegeConfig) == 8 && offsetof(OvraJpegeConfig, extendInfoLen) == 4,
              "JPEG-encode configuration layout");

}  // namespace ovra
}  // namespace tcore

// Host record of a picture (64 bytes): the head, then the host copy of the
// device image.
struct tvlovraPicDesc {
  tvl::ovra::OvraDataBuffer dataBuffer;
  tcore::ovra::OvraPicDesc ovraPicDesc;
};
static_assert(offsetof(tvlovraPicDesc, ovraPicDesc) == 16 && sizeof(tvlovraPicDesc) == 64, "picture record layout");

// Host record of a batch: the head {device buffer, 4 + 48 x capacity}, the
// element records, then the host copy of the batch image, whose further
// slots follow the record.
struct tvlovraBatchPicDesc {
  tvl::ovra::OvraDataBuffer dataBuffer;
  tvlovraPicDesc* picDescs;
  tcore::ovra::OvraBatchPicDesc ovraBatchPicDesc;
};
static_assert(offsetof(tvlovraBatchPicDesc, picDescs) == 16 && offsetof(tvlovraBatchPicDesc, ovraBatchPicDesc) == 24,
              "batch record layout");

// Host record of a stream buffer (64 bytes): the head, the 45-byte image and
// three bytes that are never copied.
struct tvlovraStreamDesc {
  tvl::ovra::OvraDataBuffer dataBuffer;
  tcore::ovra::OvraStreamDesc ovraStreamDesc;
};
static_assert(offsetof(tvlovraStreamDesc, ovraStreamDesc) == 16 && sizeof(tvlovraStreamDesc) == 64,
              "stream record layout");

struct tvlovraLutMap {
  tcore::ovra::OvraLutMap ovraLutMap;
};
static_assert(sizeof(tvlovraLutMap) == 21, "the LUT map is its image");

struct tvlovraBorderConfig {
  tcore::ovra::OvraBorderConfig ovraBorderConfig;
};
static_assert(sizeof(tvlovraBorderConfig) == 48, "the border configuration is its image");

// Host record of a histogram: the head of its image, the head of its data
// (media memory), then the image; in device run mode dataBuffer.data names
// this record's own image.
struct tvlovraHist {
  tvl::ovra::OvraDataBuffer dataBuffer;
  tvl::ovra::OvraDataBuffer shareBuffer;
  tcore::ovra::OvraHistDesc ovraHistDesc;
};
static_assert(offsetof(tvlovraHist, shareBuffer) == 16 && offsetof(tvlovraHist, ovraHistDesc) == 32,
              "histogram record layout");

// A region of interest (8 bytes): the four sides, each at most 65535.
struct tvlovraRoiConfig {
  uint16_t left;
  uint16_t right;
  uint16_t top;
  uint16_t bottom;
};
static_assert(sizeof(tvlovraRoiConfig) == 8 && offsetof(tvlovraRoiConfig, top) == 4, "ROI configuration layout");

struct tvlovraResizeConfig {
  tcore::ovra::OvraResizeConfig ovraResizeConfig;
};
static_assert(sizeof(tvlovraResizeConfig) == 8, "the resize configuration is its image");

struct tvlovraJpegeConfig {
  tcore::ovra::OvraJpegeConfig ovraJpegeConfig;
};
static_assert(sizeof(tvlovraJpegeConfig) == 8, "the JPEG-encode configuration is its image");
