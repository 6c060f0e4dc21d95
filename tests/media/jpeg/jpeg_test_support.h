// Helpers of the JPEG decode tests: task records over a stream in host
// memory, and hand edits of a compressed stream's marker segments for the
// cases the compressor cannot write.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "jpeg/JpegdTaskInfo.h"
#include "picture_maker.h"
#include "sim_fixture.h"

namespace jpeg_test {

using ovra_test::Bytes;
using ovra_test::JpegSpec;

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

// Index of the first FF <marker> pair before the first scan header (or of
// the scan header itself), or SIZE_MAX.
inline size_t FindSegment(const Bytes& b, uint8_t marker) {
  size_t pos = 2;  // after SOI
  while (pos + 4 <= b.size() && b[pos] == 0xFF) {
    if (b[pos + 1] == marker) return pos;
    if (b[pos + 1] == 0xDA) break;
    pos += 2 + (static_cast<size_t>(b[pos + 2]) << 8 | b[pos + 3]);
  }
  return SIZE_MAX;
}

// The stream without any segment of `marker` before its first scan.
inline Bytes WithoutSegments(Bytes b, uint8_t marker) {
  for (size_t at = FindSegment(b, marker); at != SIZE_MAX; at = FindSegment(b, marker)) {
    const size_t len = 2 + (static_cast<size_t>(b[at + 2]) << 8 | b[at + 3]);
    b.erase(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + len));
  }
  return b;
}

// `segment` (marker included) inserted just before the first scan header.
inline Bytes WithSegmentBeforeScan(Bytes b, const Bytes& segment) {
  const size_t at = FindSegment(b, 0xDA);
  b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), segment.begin(), segment.end());
  return b;
}

// A marker segment: FF marker, the length, the payload.
inline Bytes Segment(uint8_t marker, const Bytes& payload) {
  Bytes s = {0xFF, marker, static_cast<uint8_t>((payload.size() + 2) >> 8), static_cast<uint8_t>(payload.size() + 2)};
  s.insert(s.end(), payload.begin(), payload.end());
  return s;
}

// A DHT table: class << 4 | id, code counts of lengths 1 to 16, values.
inline Bytes HuffmanTable(uint8_t classId, const std::vector<uint8_t>& counts, const Bytes& values) {
  Bytes t = {classId};
  for (size_t i = 0; i < 16; ++i) t.push_back(i < counts.size() ? counts[i] : 0);
  t.insert(t.end(), values.begin(), values.end());
  return t;
}

// Width and height written into the frame header.
inline Bytes WithFrameSize(Bytes b, uint32_t width, uint32_t height, uint8_t sof = 0xC0) {
  const size_t at = FindSegment(b, sof);
  b[at + 5] = static_cast<uint8_t>(height >> 8);
  b[at + 6] = static_cast<uint8_t>(height);
  b[at + 7] = static_cast<uint8_t>(width >> 8);
  b[at + 8] = static_cast<uint8_t>(width);
  return b;
}

// The stream cut just before its final FF D9.
inline Bytes WithoutEoi(Bytes b) {
  b.resize(b.size() - 2);
  return b;
}

inline Bytes Jpeg(uint32_t width, uint32_t height, int lumaH = 2, int lumaV = 2) {
  JpegSpec spec;
  spec.width = width;
  spec.height = height;
  spec.lumaH = lumaH;
  spec.lumaV = lumaV;
  return ovra_test::MakeJpeg(spec);
}

inline Bytes GreyJpeg(uint32_t width, uint32_t height) {
  JpegSpec spec;
  spec.width = width;
  spec.height = height;
  spec.components = 1;
  return ovra_test::MakeJpeg(spec);
}

}  // namespace jpeg_test
