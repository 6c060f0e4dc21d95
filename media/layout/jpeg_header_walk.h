// The two readings of raw JPEG bytes that both media libraries make next to
// libjpeg-turbo's header read: the manual marker walk that counts the
// Huffman tables used by the first scan, and the EXIF orientation of the
// first saved APP1 block. Header-only templates over a sink, so that each
// library keeps its own texts, reports and log levels while the walk itself
// (its offsets, bounds and stopping rules) exists once and no symbol is
// defined twice when one program links both libraries.
//
// Every offset is computed in 64 bits and checked against the length before
// a byte is read: nothing wraps and nothing is read outside the buffer.
//
// A sink provides (each called at most where the walk says):
//   void Marker(uint32_t code);
//   void SosTooClose(uint32_t pos, uint32_t len);
//   void SosLength(uint32_t length, uint32_t pos, uint32_t len);
//   void SosComponents(uint32_t components, uint32_t length);
//   void SosOutOfMemory(uint32_t pos, uint32_t components, uint32_t len);
//   void Component(uint32_t id, uint32_t dc, uint32_t ac);
// and, for the EXIF reading,
//   static constexpr bool kCountLow16;  // compare only the count's low 16 bits with 1
//   void ExifShort(uint64_t length);                    // too short for a TIFF header
//   void ExifByteOrder();                               // no byte-order mark
//   void ExifIfdBeyond(uint64_t pos, uint64_t length);  // directory head past the end
//   void ExifEntriesBeyond(uint64_t pos, uint64_t length, uint64_t entries);
//   void ExifTag(uint64_t pos, uint32_t type, uint32_t count);  // orientation entry malformed
//
// Thread-safe: no state; the sink is the caller's.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ovra {
namespace JpegWalk {

constexpr uint8_t kMarkerPrefix = 0xFF;
constexpr uint8_t kStuffedByte = 0x00;
constexpr uint8_t kSoi = 0xD8;
constexpr uint8_t kEoi = 0xD9;
constexpr uint8_t kSos = 0xDA;
constexpr uint32_t kMaxScanComponents = 4;
constexpr uint32_t kTableIds = 16;

inline uint32_t BigEndianU16(const uint8_t* p) { return (static_cast<uint32_t>(p[0]) << 8) | p[1]; }

// The first scan header at `pos` (the index of its code). Sets `count` to the
// distinct DC plus AC tables of a scan of two to four components; a
// one-component scan or an empty segment leaves it. False for a malformed
// header, after the sink's line.
template <typename Sink>
bool ParseSos(Sink& sink, uint32_t& count, uint32_t pos, const uint8_t* data, uint32_t len) {
  const uint64_t at = pos;
  if (at + 2 >= len) {
    sink.SosTooClose(pos, len);
    return false;
  }
  const uint32_t length = BigEndianU16(data + at + 1);
  if (length <= 2) return true;
  if (at + length >= len) {
    sink.SosLength(length, pos, len);
    return false;
  }
  const uint32_t components = data[at + 3];
  if (components < 1 || components > kMaxScanComponents || length != 2 * components + 6) {
    sink.SosComponents(components, length);
    return false;
  }
  // Implied by the two checks above; kept so that the entries are never read
  // on a weaker length rule.
  if (at + 2 * components + 3 >= len) {
    sink.SosOutOfMemory(pos, components, len);
    return false;
  }
  if (components == 1) return true;
  bool dcUsed[kTableIds] = {};
  bool acUsed[kTableIds] = {};
  uint32_t distinct = 0;
  for (uint32_t i = 0; i < components; ++i) {
    const uint8_t* entry = data + at + 4 + 2 * i;
    const uint32_t dc = entry[1] >> 4;
    const uint32_t ac = entry[1] & 0x0F;
    sink.Component(entry[0], dc, ac);
    distinct += dcUsed[dc] ? 0 : 1;
    distinct += acUsed[ac] ? 0 : 1;
    dcUsed[dc] = true;
    acUsed[ac] = true;
  }
  count = distinct;
  return true;
}

// One marker of the walk; `pos` indexes its code and is moved to the last
// byte of its segment (at most to `len`). True ends the walk; `sosOk`
// receives the scan header's result when the marker is one.
template <typename Sink>
bool ParseMarker(Sink& sink, uint32_t& count, uint8_t marker, uint32_t& pos, const uint8_t* data, uint32_t len,
                 bool* sosOk = nullptr) {
  sink.Marker(marker);
  switch (marker) {
    case kStuffedByte:
    case kSoi:
      return false;
    case kEoi:
      return true;
    case kSos: {
      // Only the first scan header is examined, whatever it holds.
      const bool ok = ParseSos(sink, count, pos, data, len);
      if (sosOk != nullptr) *sosOk = ok;
      return true;
    }
    default:
      break;
  }
  if (static_cast<uint64_t>(pos) + 2 < len) {
    // The segment length counts its own two bytes: pos lands on the last one.
    const uint64_t next = static_cast<uint64_t>(pos) + BigEndianU16(data + pos + 1);
    pos = next < len ? static_cast<uint32_t>(next) : len;
  }
  return false;
}

// Walks [data, data + len) from its start up to the end, an EOI or the first
// scan header. One pass over the bytes: each step moves forward.
template <typename Sink>
void CountScanTables(Sink& sink, uint32_t& count, const uint8_t* data, uint32_t len) {
  if (data == nullptr) return;
  uint64_t pos = 0;
  while (pos < len) {
    if (data[pos] != kMarkerPrefix) {
      ++pos;
      continue;
    }
    while (pos < len && data[pos] == kMarkerPrefix) ++pos;
    if (pos >= len) return;
    uint32_t markerPos = static_cast<uint32_t>(pos);
    if (ParseMarker(sink, count, data[pos], markerPos, data, len)) return;
    pos = static_cast<uint64_t>(markerPos) + 1;
  }
}

// ---------------------------------------------------------------------------
// EXIF orientation. Offsets count from the start of the APP1 data (after the
// marker and its length field).

constexpr uint32_t kApp1 = 0xE1;
constexpr uint8_t kExifHeader[] = {'E', 'x', 'i', 'f', 0, 0};
constexpr uint64_t kTiffStart = sizeof(kExifHeader);  // 6
constexpr uint64_t kMinExifLength = 13;               // longer than this to hold a TIFF header
constexpr uint64_t kIfdOffsetAt = kTiffStart + 4;     // 10
constexpr uint64_t kIfdEntrySize = 12;
constexpr uint32_t kOrientationTag = 274;
constexpr uint32_t kTypeShort = 3;

enum class ByteOrder { kLittle, kBig };

inline uint32_t ReadU16(const uint8_t* p, ByteOrder order) {
  return order == ByteOrder::kLittle ? (static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8))
                                     : ((static_cast<uint32_t>(p[0]) << 8) | static_cast<uint32_t>(p[1]));
}

inline uint32_t ReadU32(const uint8_t* p, ByteOrder order) {
  return order == ByteOrder::kLittle
             ? (static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24))
             : ((static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
                (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]));
}

// Whether an APP1 marker's data (`length` bytes) starts an EXIF block.
inline bool IsExifData(uint32_t code, const uint8_t* data, uint64_t length) {
  if (code != kApp1 || data == nullptr || length < sizeof(kExifHeader)) return false;
  for (size_t i = 0; i < sizeof(kExifHeader); ++i) {
    if (data[i] != kExifHeader[i]) return false;
  }
  return true;
}

// The orientation entry of an EXIF block.
struct ExifOrientation {
  bool read;       // false: the block is malformed or the entry is (sink told why)
  bool present;    // an orientation entry exists
  uint32_t value;  // its value when present
};

template <typename Sink>
ExifOrientation ReadExifOrientation(Sink& sink, const uint8_t* data, uint64_t length) {
  if (length <= kMinExifLength) {
    sink.ExifShort(length);
    return {false, false, 0};
  }
  static constexpr uint8_t kMarks[2][4] = {{0x49, 0x49, 0x2A, 0x00}, {0x4D, 0x4D, 0x00, 0x2A}};
  static constexpr ByteOrder kOrders[2] = {ByteOrder::kLittle, ByteOrder::kBig};
  int found = -1;
  for (int m = 0; m < 2; ++m) {
    bool same = true;
    for (size_t i = 0; i < 4; ++i) same = same && data[kTiffStart + i] == kMarks[m][i];
    if (same) found = m;
  }
  if (found < 0) {
    sink.ExifByteOrder();
    return {false, false, 0};
  }
  const ByteOrder order = kOrders[found];
  const uint64_t ifd = ReadU32(data + kIfdOffsetAt, order);
  if (length < ifd + 8) {
    sink.ExifIfdBeyond(ifd + kTiffStart, length);
    return {false, false, 0};
  }
  const uint64_t entries = ReadU16(data + kTiffStart + ifd, order);
  const uint64_t first = ifd + 8;
  if (length < first + kIfdEntrySize * entries) {
    sink.ExifEntriesBeyond(first, length, entries);
    return {false, false, 0};
  }
  for (uint64_t i = 0; i < entries; ++i) {
    const uint64_t at = first + kIfdEntrySize * i;
    const uint8_t* entry = data + at;
    if (ReadU16(entry, order) != kOrientationTag) continue;
    const uint32_t type = ReadU16(entry + 2, order);
    const uint32_t count = ReadU32(entry + 4, order);
    const bool countOk = Sink::kCountLow16 ? (count & 0xFFFFu) == 1 : count == 1;
    if (type != kTypeShort || !countOk) {
      sink.ExifTag(at, type, count);
      return {false, false, 0};
    }
    return {true, true, ReadU16(entry + 8, order)};
  }
  return {true, false, 0};
}

}  // namespace JpegWalk
}  // namespace ovra
