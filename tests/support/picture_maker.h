// Small pictures made on the spot for the header-reader and JPEG decoder
// tests, the fuzz seed corpora and the header benchmarks: JPEG streams
// written by libjpeg-turbo's compressor (any size, sampling, colour space,
// CMYK, progressive or arithmetic coding, chosen Huffman tables, one scan per
// component, restart intervals, extra APP1 markers), EXIF and XMP APP1
// payloads, hand edits of the marker segments (runs of markers after the
// start of image among them), and PNG stream starts written by hand.
//
// Header-only so that the benchmark (built without the tests) can use it.
// Thread-safe: stateless; a compressor error throws std::runtime_error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace ovra_test {

using Bytes = std::vector<uint8_t>;

struct JpegRecipe {
  uint32_t width = 64;
  uint32_t height = 32;
  int components = 3;  // 1 grey, 3 colour, 4 CMYK
  // Sampling factors of component 0 and of components 1 and 2 (4:2:0 by default).
  int lumaH = 2;
  int lumaV = 2;
  int chromaH = 1;
  int chromaV = 1;
  int crH = 0;  // component 2 when it differs from component 1 (0: the same)
  int crV = 0;
  int greyH = 1;  // component 0 of a grey picture
  int greyV = 1;
  bool rgbColourSpace = false;  // store the colour picture as RGB, not YCbCr
  bool progressive = false;
  bool arithmetic = false;
  bool ownTablesPerComponent = false;  // component i uses DC and AC table i
  bool scanPerComponent = false;       // baseline, each component in a scan of its own
  unsigned int restartInterval = 0;    // MCUs between restart markers (a DRI segment)
  int quality = 75;
  std::vector<Bytes> app1;             // APP1 payloads, in stream order
};

namespace detail {

[[noreturn]] inline void CompressorErrorExit(j_common_ptr cinfo) {
  char message[JMSG_LENGTH_MAX] = {};
  (*cinfo->err->format_message)(cinfo, message);
  throw std::runtime_error(std::string("jpeg compressor: ") + message);
}

// Frees the compressor and its output buffer on every path.
struct Compressor {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  ~Compressor() {
    jpeg_destroy_compress(&cinfo);
    std::free(out);
  }
};

inline void PutU16(Bytes& b, uint32_t v, bool le) {
  if (le) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
  } else {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
  }
}

inline void PutU32(Bytes& b, uint32_t v, bool le) {
  if (le) {
    PutU16(b, v & 0xFFFF, le);
    PutU16(b, v >> 16, le);
  } else {
    PutU16(b, v >> 16, le);
    PutU16(b, v & 0xFFFF, le);
  }
}

}  // namespace detail

inline Bytes MakeJpeg(const JpegRecipe& recipe) {
  detail::Compressor c;
  c.cinfo.err = jpeg_std_error(&c.err);
  c.err.error_exit = detail::CompressorErrorExit;
  jpeg_create_compress(&c.cinfo);
  jpeg_mem_dest(&c.cinfo, &c.out, &c.outSize);
  c.cinfo.image_width = recipe.width;
  c.cinfo.image_height = recipe.height;
  c.cinfo.input_components = recipe.components;
  c.cinfo.in_color_space = recipe.components == 1 ? JCS_GRAYSCALE : recipe.components == 4 ? JCS_CMYK : JCS_RGB;
  jpeg_set_defaults(&c.cinfo);
  jpeg_set_quality(&c.cinfo, recipe.quality, TRUE);
  c.cinfo.restart_interval = recipe.restartInterval;
  if (recipe.rgbColourSpace) jpeg_set_colorspace(&c.cinfo, JCS_RGB);
  c.cinfo.comp_info[0].h_samp_factor = recipe.components == 1 ? recipe.greyH : recipe.lumaH;
  c.cinfo.comp_info[0].v_samp_factor = recipe.components == 1 ? recipe.greyV : recipe.lumaV;
  for (int i = 1; i < recipe.components; ++i) {
    c.cinfo.comp_info[i].h_samp_factor = recipe.chromaH;
    c.cinfo.comp_info[i].v_samp_factor = recipe.chromaV;
  }
  if (recipe.components == 3 && recipe.crH != 0) {
    c.cinfo.comp_info[2].h_samp_factor = recipe.crH;
    c.cinfo.comp_info[2].v_samp_factor = recipe.crV;
  }
  if (recipe.ownTablesPerComponent) {
    c.cinfo.optimize_coding = TRUE;  // builds the tables that jpeg_set_defaults has not
    for (int i = 0; i < recipe.components; ++i) {
      c.cinfo.comp_info[i].dc_tbl_no = i;
      c.cinfo.comp_info[i].ac_tbl_no = i;
    }
  }
  c.cinfo.arith_code = recipe.arithmetic ? TRUE : FALSE;
  if (recipe.progressive) jpeg_simple_progression(&c.cinfo);
  jpeg_scan_info scans[4] = {};  // read until the compression ends
  if (recipe.scanPerComponent) {
    for (int i = 0; i < recipe.components; ++i) {
      scans[i].comps_in_scan = 1;
      scans[i].component_index[0] = i;
      scans[i].Ss = 0;
      scans[i].Se = 63;
    }
    c.cinfo.scan_info = scans;
    c.cinfo.num_scans = recipe.components;
  }
  jpeg_start_compress(&c.cinfo, TRUE);
  for (const Bytes& payload : recipe.app1) {
    jpeg_write_marker(&c.cinfo, JPEG_APP0 + 1, payload.data(), static_cast<unsigned int>(payload.size()));
  }
  Bytes row(static_cast<size_t>(recipe.width) * static_cast<size_t>(recipe.components));
  while (c.cinfo.next_scanline < c.cinfo.image_height) {
    const uint32_t y = c.cinfo.next_scanline;
    for (size_t x = 0; x < row.size(); ++x) row[x] = static_cast<uint8_t>((x * 7 + y * 3) & 0xFF);
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&c.cinfo, rows, 1);
  }
  jpeg_finish_compress(&c.cinfo);
  return Bytes(c.out, c.out + c.outSize);
}

// ---------------------------------------------------------------------------
// Hand edits of a compressed stream's marker segments, for the cases the
// compressor cannot write.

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

// `count` copies of `unit` (whole marker segments) inserted just after the
// start-of-image marker: streams with a run of empty or repeated markers.
inline Bytes WithRunAfterSoi(const Bytes& b, const Bytes& unit, size_t count) {
  Bytes out(b.begin(), b.begin() + 2);
  out.reserve(b.size() + unit.size() * count);
  for (size_t i = 0; i < count; ++i) out.insert(out.end(), unit.begin(), unit.end());
  out.insert(out.end(), b.begin() + 2, b.end());
  return out;
}

// The smallest segments that a stream may repeat before its frame header,
// each a whole marker segment: an empty APP1, an empty COM, an APP1 holding
// only the 6-byte EXIF header, a quantisation table (table 0, all ones) and a
// one-code DC Huffman table (table 0).
struct HeaderUnit {
  const char* what;
  Bytes unit;
};
inline std::vector<HeaderUnit> HeaderRunUnits() {
  Bytes dqt = {0xFF, 0xDB, 0x00, 0x43, 0x00};
  dqt.resize(dqt.size() + 64, 1);
  return {
      {"empty APP1", {0xFF, 0xE1, 0x00, 0x02}},
      {"empty COM", {0xFF, 0xFE, 0x00, 0x02}},
      {"6-byte EXIF APP1", {0xFF, 0xE1, 0x00, 0x08, 'E', 'x', 'i', 'f', 0, 0}},
      {"DQT", dqt},
      {"DHT", {0xFF, 0xC4, 0x00, 0x14, 0x00, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00}},
  };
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

// The stream with a DNL segment before its first scan that holds, after the
// segment's line count, a second SOI and a copy of the frame header giving
// `width` x `height`: markers that a reader stepping over the segment by its
// length never sees.
inline Bytes WithFrameHiddenInDnl(const Bytes& b, uint32_t width, uint32_t height) {
  const Bytes resized = WithFrameSize(b, width, height);
  const size_t at = FindSegment(resized, 0xC0);
  const size_t len = 2 + (static_cast<size_t>(resized[at + 2]) << 8 | resized[at + 3]);
  Bytes hidden = {static_cast<uint8_t>(height >> 8), static_cast<uint8_t>(height), 0xFF, 0xD8};
  hidden.insert(hidden.end(), resized.begin() + static_cast<std::ptrdiff_t>(at),
                resized.begin() + static_cast<std::ptrdiff_t>(at + len));
  return WithSegmentBeforeScan(b, Segment(0xDC, hidden));
}

// The stream cut just before its final FF D9.
inline Bytes WithoutEoi(Bytes b) {
  b.resize(b.size() - 2);
  return b;
}

// One IFD entry of an EXIF block: tag, type, count and the 4 value bytes
// (a short value sits in the first two).
struct ExifEntry {
  uint16_t tag;
  uint16_t type;
  uint32_t count;
  uint32_t value;
};

struct ExifRecipe {
  bool littleEndian = true;
  uint32_t ifdOffset = 8;                // from the TIFF header
  std::vector<ExifEntry> entries;        // IFD0
  int64_t entryCount = -1;               // written count; -1: entries.size()
};

// "Exif\0\0", a TIFF header, IFD0 at ifdOffset (when it lies in the block).
inline Bytes MakeExif(const ExifRecipe& recipe) {
  Bytes b = {'E', 'x', 'i', 'f', 0, 0};
  const bool le = recipe.littleEndian;
  if (le) {
    b.insert(b.end(), {0x49, 0x49, 0x2A, 0x00});
  } else {
    b.insert(b.end(), {0x4D, 0x4D, 0x00, 0x2A});
  }
  detail::PutU32(b, recipe.ifdOffset, le);
  if (recipe.ifdOffset < 8 || recipe.ifdOffset > 0xFFFF) return b;
  b.resize(6 + recipe.ifdOffset, 0);
  detail::PutU16(b, recipe.entryCount < 0 ? static_cast<uint32_t>(recipe.entries.size())
                                          : static_cast<uint32_t>(recipe.entryCount),
                 le);
  for (const ExifEntry& e : recipe.entries) {
    detail::PutU16(b, e.tag, le);
    detail::PutU16(b, e.type, le);
    detail::PutU32(b, e.count, le);
    if (e.type == 3 && e.count == 1) {
      detail::PutU16(b, e.value, le);
      detail::PutU16(b, 0, le);
    } else {
      detail::PutU32(b, e.value, le);
    }
  }
  detail::PutU32(b, 0, le);  // no next IFD
  return b;
}

// An EXIF block whose IFD0 holds a maker tag and the orientation tag.
inline Bytes ExifWithOrientation(uint32_t orientation, bool littleEndian = true) {
  ExifRecipe recipe;
  recipe.littleEndian = littleEndian;
  recipe.entries = {{0x010F, 2, 4, 0x0074736F}, {0x0112, 3, 1, orientation}};
  return MakeExif(recipe);
}

// An APP1 payload that is no EXIF block: a metadata packet behind its own
// namespace identifier, as XMP packets travel.
inline Bytes XmpApp1() {
  const std::string text =
      std::string("urn:ovra:test:metadata") + '\0' + "<x:meta xmlns:x=\"urn:ovra:test:ns\"><rdf:RDF/></x:meta>";
  return Bytes(text.begin(), text.end());
}

// The signature and an image header chunk (with a zero CRC; nothing reads it),
// padded with zero bytes to `totalLength` when that is longer.
inline Bytes MakePngHeader(uint32_t width, uint32_t height, uint8_t colourType, size_t totalLength = 33,
                           uint8_t bitDepth = 8) {
  Bytes b = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  detail::PutU32(b, 13, false);
  b.insert(b.end(), {'I', 'H', 'D', 'R'});
  detail::PutU32(b, width, false);
  detail::PutU32(b, height, false);
  b.insert(b.end(), {bitDepth, colourType, 0, 0, 0});
  detail::PutU32(b, 0, false);
  if (totalLength > b.size()) b.resize(totalLength, 0);
  return b;
}

}  // namespace ovra_test
