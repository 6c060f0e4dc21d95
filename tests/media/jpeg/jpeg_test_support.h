// Helpers of the JPEG decode tests: task records over a stream in host
// memory, and hand edits of a compressed stream's marker segments for the
// cases the compressor cannot write.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "jpeg/JpegdTaskInfo.h"
#include "picture_maker.h"
#include "sim_fixture.h"

namespace jpeg_test {

using ovra_test::Bytes;
using ovra_test::JpegRecipe;

constexpr uint64_t kStreamDeviceAddr = 0x100000000ull;  // the device address a record names
constexpr uint32_t kUnknownFormat = 10000;

// Whether a line at `level` carries exactly `message` after its prefix.
inline bool Logged(int level, const std::string& message) {
  for (const std::string& m : ovra_test::LogMessages(level)) {
    if (m == message) return true;
  }
  return false;
}

inline ko_vdec_stream StreamOf(const Bytes& bytes) {
  ko_vdec_stream stream{};
  stream.addr = reinterpret_cast<uintptr_t>(bytes.data());
  stream.len = static_cast<uint32_t>(bytes.size());
  return stream;
}

// A fresh record over `bytes` asking for `format` into `outAddr`.
inline Ovra::Jpegd::TaskInfo TaskOf(const Bytes& bytes, uint32_t format, uint64_t outAddr = 0x200000000ull,
                                    uint32_t precisionMode = 0) {
  Ovra::Jpegd::TaskInfo task{};
  task.stream = StreamOf(bytes);
  task.streamAddr = kStreamDeviceAddr;
  Ovra::Jpegd::SetPixelFormatBits(task.outPicInfo.picInfo, format);
  task.outPicInfo.picInfo.vir_addr = outAddr;
  task.precisionMode = precisionMode;
  return task;
}

using ovra_test::FindSegment;
using ovra_test::HuffmanTable;
using ovra_test::Segment;
using ovra_test::WithFrameSize;
using ovra_test::WithoutEoi;
using ovra_test::WithoutSegments;
using ovra_test::WithSegmentBeforeScan;

inline Bytes Jpeg(uint32_t width, uint32_t height, int lumaH = 2, int lumaV = 2) {
  JpegRecipe recipe;
  recipe.width = width;
  recipe.height = height;
  recipe.lumaH = lumaH;
  recipe.lumaV = lumaV;
  return ovra_test::MakeJpeg(recipe);
}

inline Bytes GreyJpeg(uint32_t width, uint32_t height) {
  JpegRecipe recipe;
  recipe.width = width;
  recipe.height = height;
  recipe.components = 1;
  return ovra_test::MakeJpeg(recipe);
}

}  // namespace jpeg_test
