/*
 * Builds the JPEG header, from the start marker to the scan header, that precedes the encoded
 * data. CalJpegeHeadSize picks the total size and the COM padding from the two table modes;
 * JpegeWriteHeader then runs the section writers in order, each returning the bytes it wrote or a
 * negative code. The padding is kept in comSize_, so the size must be computed on the same object
 * before the header is written. JpegeMakeQuantTable stands apart: it scales quantisation tables,
 * while the DQT writer copies the tables it is given as they stand.
 */
#include "jpeg/JpegeProtocolHeader.h"

#include <cstring>

#include "base/ovra_err_code.h"
#include "base/ovra_log.h"
#include "taven/secstr.h"

namespace Ovra {
namespace Jpege {
namespace {

constexpr const char* kTag = "JPEGE";

constexpr uint8_t JPEGE_HEAD_JFIF[] = {0xFF, 0xE0, 0x00, 0x10, 0x4A, 0x46, 0x49, 0x46, 0x00,
                                       0x01, 0x01, 0x01, 0x00, 0x60, 0x00, 0x60, 0x00, 0x00};
constexpr uint8_t JPEGE_HEAD_SOF[] = {0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00, 0x10, 0x00, 0x10, 0x03,
                                      0x01, 0x22, 0x00, 0x02, 0x11, 0x01, 0x03, 0x11, 0x01};
constexpr uint8_t JPEGE_HEAD_DRI[] = {0xFF, 0xDD, 0x00, 0x04, 0x00, 0x00};
constexpr uint8_t JPEGE_HEAD_SOS[] = {0xFF, 0xDA, 0x00, 0x0C, 0x03, 0x01, 0x00,
                                      0x02, 0x11, 0x03, 0x11, 0x00, 0x3F, 0x00};

// Header size and COM padding by table modes.
struct HeadSizeRow {
  uint32_t qtMode;
  uint32_t htMode;
  uint32_t total;
  // Bytes of the whole COM segment, its marker and length field included; 0 leaves the segment
  // out.
  uint32_t com;
};
// Each total is the sum of the sections, and com brings it to a multiple of 16: with both tables
// shared, 2 + 8 + 18 + 69 + 19 + 216 + 6 + 14 = 352. A change to the size of a section has to be
// matched here, or the reported size and the written size differ.
constexpr HeadSizeRow kHeadSizes[] = {
    {kTableModeShared, kTableModeShared, 352, 8},
    {kTableModeSplit, kTableModeShared, 432, 19},
    {kTableModeShared, kTableModeSplit, 560, 0},
    {kTableModeSplit, kTableModeSplit, 640, 11},
};

// 2 marker bytes plus the 67 that the length field counts: 2 for itself, 1 table byte and 64
// entries.
constexpr uint32_t kDqtSegment = 69;
constexpr uint32_t kSofSize = sizeof(JPEGE_HEAD_SOF);
constexpr uint32_t kDcSegment = 4 + 1 + kHuffmanBitsSize + kHuffmanDcValSize;  // 33
constexpr uint32_t kAcSegment = 4 + 1 + kHuffmanBitsSize + kHuffmanAcValSize;  // 183
constexpr uint32_t kDhtPair = kDcSegment + kAcSegment;                        // 216
// Byte offsets into the SOF and SOS templates, counted from the first marker byte; they must
// follow any change to those templates.
constexpr size_t kSofHeight = 5;
constexpr size_t kSofWidth = 7;
constexpr size_t kSofSampling = 11;
constexpr size_t kSofQt2 = 15;
constexpr size_t kSofQt3 = 18;
constexpr size_t kSosTable2 = 8;
constexpr size_t kSosTable3 = 10;
constexpr uint8_t kSampling420 = 0x22;
constexpr uint8_t kSampling422 = 0x21;

// Any value but kTableModeShared counts as split. The size calculation and the section writers all
// ask here, so they agree even on an unexpected mode.
bool Split(uint32_t mode) { return mode != kTableModeShared; }

// JPEG stores 16-bit fields high byte first: 181 becomes 00 B5. Bits above the low 16 are dropped.
void PutBe16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

// The helpers below log for the section writer at `site`.
bool Enough(const ovra::log::CallSite& site, uint32_t space, uint32_t need) {
  if (space >= need) return true;
  OVRA_TLOGE_AT(site, kTag, "addr buffer not enough space.");
  return false;
}

uint32_t SumOf(const uint8_t (&bits)[kHuffmanBitsSize]) {
  uint32_t sum = 0;
  for (uint8_t b : bits) sum += b;
  return sum;
}

// One DQT segment: marker, length, table byte, 64 entries.
int32_t WriteQuantTable(uint8_t* buf, uint8_t tableByte, const uint8_t (&table)[kQuantTableSize],
                        const char* failure) {
  const uint8_t head[] = {0xFF, 0xDB, 0x00, 0x43, tableByte};
  if (memcpy_s(buf, kDqtSegment, head, sizeof(head)) != EOK) {
    OVRA_TLOGE(kTag, "memcpy_s dQt fail.\n");
    return -1;
  }
  if (memcpy_s(buf + sizeof(head), kDqtSegment - sizeof(head), table, kQuantTableSize) != EOK) {
    OVRA_TLOGE(kTag, "%s", failure);
    return -1;
  }
  return static_cast<int32_t>(kDqtSegment);
}

// One DHT segment of `bits` and `valSize` values.
int32_t WriteHuffmanSegment(const ovra::log::CallSite& site, uint8_t* buf, uint8_t classId,
                            const uint8_t (&bits)[kHuffmanBitsSize], const uint8_t* val, uint32_t valSize,
                            const char* bitsFailure, const char* valFailure) {
  // The memcpy_s limits below derive from this size and not from the space really left, so
  // WriteDHTSection has to check the space first.
  const uint32_t segment = 4 + 1 + kHuffmanBitsSize + valSize;
  const uint8_t marker[] = {0xFF, 0xC4};
  if (memcpy_s(buf, segment, marker, sizeof(marker)) != EOK) {
    OVRA_TLOGE_AT(site, kTag, "memcpy_s dHT fail.\n");
    return -1;
  }
  uint8_t length[] = {0, 0, classId};
  // The length field counts itself but not the marker: 33 - 2 = 31 for a DC segment, 183 - 2 = 181
  // for an AC segment.
  PutBe16(length, segment - 2);
  if (memcpy_s(buf + 2, segment - 2, length, sizeof(length)) != EOK) {
    OVRA_TLOGE_AT(site, kTag, "memcpy_s length fail.\n");
    return -1;
  }
  if (memcpy_s(buf + 5, segment - 5, bits, kHuffmanBitsSize) != EOK) {
    OVRA_TLOGE_AT(site, kTag, "%s", bitsFailure);
    return -1;
  }
  if (memcpy_s(buf + 5 + kHuffmanBitsSize, valSize, val, valSize) != EOK) {
    OVRA_TLOGE_AT(site, kTag, "%s", valFailure);
    return -1;
  }
  return static_cast<int32_t>(segment);
}

// The DC and AC segments of one table id (0 luma, 1 chroma).
int32_t WriteHuffmanPair(const ovra::log::CallSite& site, uint8_t* buf, uint32_t id, const HuffmanParam& h) {
  const HuffmanDcTable& dc = h.dc[id];
  const HuffmanAcTable& ac = h.ac[id];
  // A decoder takes the number of values from the sum of the 16 counts, while the segments here
  // always carry 12 and 162 values. With another sum it would lose its place in the header, so the
  // table is refused before a byte of this pair is written.
  if (SumOf(dc.bits) != kHuffmanDcValSize || SumOf(ac.bits) != kHuffmanAcValSize) {
    OVRA_TLOGE_AT(site, kTag, "huffman table %u code counts dc %u ac %u should be %u and %u.\n", id, SumOf(dc.bits),
                  SumOf(ac.bits), kHuffmanDcValSize, kHuffmanAcValSize);
    return JpegeProtocolHeader::kBadHuffmanTable;
  }
  if (WriteHuffmanSegment(site, buf, static_cast<uint8_t>(id), dc.bits, dc.val, kHuffmanDcValSize,
                          "memcpy_s lum dcBits fail.\n", "memcpy_s lum dcVal fail.\n") < 0) {
    OVRA_TLOGE_AT(site, kTag, "WriteHuffmanDCTable fail.\n");
    return -1;
  }
  // The high half of the table byte is the class, 0 for DC and 1 for AC, and the low half the
  // table id: id 1 gives 0x01 and 0x11.
  if (WriteHuffmanSegment(site, buf + kDcSegment, static_cast<uint8_t>(0x10 | id), ac.bits, ac.val,
                          kHuffmanAcValSize, "memcpy_s lum acBits fail.\n", "memcpy_s lum acVal fail.\n") < 0) {
    OVRA_TLOGE_AT(site, kTag, "WriteHuffmanACTable fail.\n");
    return -1;
  }
  return static_cast<int32_t>(kDhtPair);
}

int32_t CopyTemplate(const ovra::log::CallSite& site, uint8_t* buf, uint32_t space, const uint8_t* tmpl, uint32_t size,
                     const char* failure) {
  if (!Enough(site, space, size)) return -1;
  if (memcpy_s(buf, space, tmpl, size) != EOK) {
    OVRA_TLOGE_AT(site, kTag, "%s", failure);
    return -1;
  }
  return static_cast<int32_t>(size);
}

uint8_t ScaleEntry(uint32_t scale, uint8_t base) {
  // Scales by percent and rounds to nearest: scale 50 on base 25 gives 1300 / 100 = 13. The result
  // is held to 1 to 255, because a baseline entry is one byte and must not be zero.
  const uint32_t v = (scale * base + 50) / 100;
  if (v == 0) return 1;
  return v > 255 ? 255 : static_cast<uint8_t>(v);
}

}  // namespace

uint32_t JpegeProtocolHeader::CalJpegeHeadSize(const JpegeParam& param) {
  // Brings every mode that is not shared to the one split value, so that a row is found for it.
  const uint32_t qt = Split(param.qtMode) ? kTableModeSplit : kTableModeShared;
  const uint32_t ht = Split(param.htMode) ? kTableModeSplit : kTableModeShared;
  for (const HeadSizeRow& row : kHeadSizes) {
    if (row.qtMode == qt && row.htMode == ht) {
      // Adds to comSize_ and does not set it, so an object serves one call: a second one would
      // lengthen the COM segment again while the returned total stayed the same.
      comSize_ += row.com;
      return row.total;
    }
  }
  return 0;  // not reached: the table covers all four pairs
}

void JpegeProtocolHeader::JpegeMakeQuantTable(const QuantParam& in, QuantParam& out) const {
  const uint32_t q = in.quality;
  // This value is a request to keep the tables as they are, not a quality, so it is handled before
  // any scale is derived.
  if (q == kQualityUnscaled) {
    std::memcpy(out.yQt, in.yQt, kQuantTableSize);
    std::memcpy(out.cbQt, in.cbQt, kQuantTableSize);
    std::memcpy(out.crQt, in.crQt, kQuantTableSize);
    return;
  }
  uint32_t scale = 0;
  // Quality 0 acts like 1 and is kept away from the division. Quality 25 doubles the entries
  // (scale 200), 50 keeps them (100) and 75 halves them (50). At 100 the scale is 0, as it stays
  // for larger values, and ScaleEntry then makes every entry 1.
  if (q == 0) {
    scale = 5000;
  } else if (q < 50) {
    scale = 5000 / q;
  } else if (q <= 100) {
    scale = 200 - 2 * q;
  }
  for (uint32_t i = 0; i < kQuantTableSize; ++i) {
    out.yQt[i] = ScaleEntry(scale, in.yQt[i]);
    out.cbQt[i] = ScaleEntry(scale, in.cbQt[i]);
    out.crQt[i] = ScaleEntry(scale, in.crQt[i]);
  }
}

// A format that matches neither this range nor the next test keeps the SOF template's sampling
// byte, 0x22, the same as 4:2:0.
bool JpegeProtocolHeader::IsFmtYUV422(uint32_t format) { return format >= 7 && format <= 10; }
bool JpegeProtocolHeader::IsFmtYUV420(uint32_t format) { return format == 1 || format == 2; }

int32_t JpegeProtocolHeader::WriteCOMSection(uint8_t* buf, uint32_t space) const {
  const uint32_t p = comSize_;
  // The 2 extra bytes are the start marker, which this writer puts before the COM segment. This
  // one check covers all the writes below.
  if (!Enough(OVRA_CALL_SITE, space, p + 2)) return -1;
  const uint8_t soi[] = {0xFF, 0xD8};
  if (memcpy_s(buf, space, soi, sizeof(soi)) != EOK) {
    OVRA_TLOGE(kTag, "Write SOI_ID fail.\n");
    return -1;
  }
  // Without padding the start marker stands alone; going on would make the unsigned p - 2 and p -
  // 4 wrap.
  if (p == 0) return 2;
  const uint8_t com[] = {0xFF, 0xFE};
  if (memcpy_s(buf + 2, space - 2, com, sizeof(com)) != EOK) {
    OVRA_TLOGE(kTag, "Write COM_ID fail.\n");
    return -1;
  }
  uint8_t size[2];
  PutBe16(size, p - 2);
  if (memcpy_s(buf + 4, space - 4, size, sizeof(size)) != EOK) {
    OVRA_TLOGE(kTag, "Write comment size fail.\n");
    return -1;
  }
  // The comment's content is zeros: with p = 8 the length field holds 6 and 4 bytes are cleared
  // here.
  std::memset(buf + 6, 0, p - 4);
  return static_cast<int32_t>(p + 2);
}

int32_t JpegeProtocolHeader::WriteJFIFSection(uint8_t* buf, uint32_t space) const {
  return CopyTemplate(OVRA_CALL_SITE, buf, space, JPEGE_HEAD_JFIF, sizeof(JPEGE_HEAD_JFIF),
                      "memcpy_s JPEGE_HEAD_JFIF fail.");
}

int32_t JpegeProtocolHeader::WriteDQTSection(uint8_t* buf, uint32_t space, const JpegeParam& param) const {
  const bool split = Split(param.qtMode);
  if (!Enough(OVRA_CALL_SITE, space, split ? 2 * kDqtSegment : kDqtSegment)) return -1;
  if (WriteQuantTable(buf, 0x00, param.quant.yQt, "memcpy_s yQT fail.\n") < 0) {
    OVRA_TLOGE(kTag, "Write qt luma fail.\n");
    return -1;
  }
  if (!split) return static_cast<int32_t>(kDqtSegment);
  // The SOF template gives both chroma components table id 1, so one chroma table is written, from
  // cbQt; crQt does not reach the header.
  if (WriteQuantTable(buf + kDqtSegment, 0x01, param.quant.cbQt, "memcpy_s cbQT fail.\n") < 0) {
    OVRA_TLOGE(kTag, "Write qt chroma fail.\n");
    return -1;
  }
  return static_cast<int32_t>(2 * kDqtSegment);
}

int32_t JpegeProtocolHeader::WriteBaselineDCTSection(uint8_t* buf, uint32_t space, const ko_jpege_frame_info& frame,
                                                     const JpegeParam& param) const {
  // Asks for at least one byte more than the 19 it writes, unlike the other sections, which accept
  // an exact fit. In a full header the DHT, DRI and SOS segments still follow, so the difference
  // does not show.
  if (space <= kSofSize) {
    OVRA_TLOGE(kTag, "addr buffer not enough space.");
    return -1;
  }
  if (memcpy_s(buf, space, JPEGE_HEAD_SOF, kSofSize) != EOK) {
    OVRA_TLOGE(kTag, "memcpy_s JPEGE_HEAD_SOF fail.\n");
    return -1;
  }
  // Both fields are 16 bits wide, so only the low 16 bits of each dimension are stored.
  PutBe16(buf + kSofHeight, frame.v_frame.height & 0xFFFF);
  PutBe16(buf + kSofWidth, frame.v_frame.width & 0xFFFF);
  uint32_t format = 0;
  std::memcpy(&format, &frame.v_frame.pixel_format, sizeof(format));
  if (IsFmtYUV422(format)) {
    buf[kSofSampling] = kSampling422;
    OVRA_TLOGI(kTag, "input pic is yuv422\n");
  } else if (IsFmtYUV420(format)) {
    buf[kSofSampling] = kSampling420;
    OVRA_TLOGI(kTag, "input pic is yuv420\n");
  }
  // With shared tables only table 0 is in the header, so the chroma components must be pointed
  // away from the template's table 1.
  if (!Split(param.qtMode)) {
    buf[kSofQt2] = 0;
    buf[kSofQt3] = 0;
  }
  return static_cast<int32_t>(kSofSize);
}

int32_t JpegeProtocolHeader::WriteDHTSection(uint8_t* buf, uint32_t space, const JpegeParam& param) const {
  const bool split = Split(param.htMode);
  const ovra::log::CallSite site = OVRA_CALL_SITE;
  if (!Enough(site, space, split ? 2 * kDhtPair : kDhtPair)) return -1;
  int32_t ret = WriteHuffmanPair(site, buf, 0, param.huffman);
  // The code is passed on unchanged, because JpegeWriteHeader tells a bad table from a failed
  // write by it.
  if (ret < 0) {
    OVRA_TLOGE(kTag, "WriteHuffmanLumaTablel fail.\n");
    return ret;
  }
  if (!split) return static_cast<int32_t>(kDhtPair);
  ret = WriteHuffmanPair(site, buf + kDhtPair, 1, param.huffman);
  if (ret < 0) {
    OVRA_TLOGE(kTag, "WriteHuffmanChromaTable fail.\n");
    return ret;
  }
  return static_cast<int32_t>(2 * kDhtPair);
}

// The template's restart interval is 0, which means no restart markers. The segment is written all
// the same, and its 6 bytes are part of the totals in kHeadSizes.
int32_t JpegeProtocolHeader::WriteDRISection(uint8_t* buf, uint32_t space) const {
  return CopyTemplate(OVRA_CALL_SITE, buf, space, JPEGE_HEAD_DRI, sizeof(JPEGE_HEAD_DRI),
                      "memcpy_s JPEGE_HEAD_DRI fail.\n");
}

int32_t JpegeProtocolHeader::WriteSOSSection(uint8_t* buf, uint32_t space, const JpegeParam& param) const {
  const int32_t ret = CopyTemplate(OVRA_CALL_SITE, buf, space, JPEGE_HEAD_SOS, sizeof(JPEGE_HEAD_SOS),
                                   "memcpy_s JPEGE_HEAD_SOS fail.\n");
  // With shared tables the DHT section holds only the pair with id 0, so the chroma components' DC
  // and AC selectors change from 0x11 to 0.
  if (ret > 0 && !Split(param.htMode)) {
    buf[kSosTable2] = 0;
    buf[kSosTable3] = 0;
  }
  return ret;
}

uint32_t JpegeProtocolHeader::JpegeWriteHeader(const ko_jpege_frame_info& frame, const JpegeParam& param,
                                               uint8_t* buf, uint32_t len) const {
  struct Section {
    const char* failure;
    int32_t (*write)(const JpegeProtocolHeader& self, uint8_t* buf, uint32_t space, const ko_jpege_frame_info& frame,
                     const JpegeParam& param);
  };
  // The order here is the order of the bytes in the header. The start marker comes with the first
  // entry, and SOS must stay last because a decoder expects the encoded data right after it.
  static constexpr Section kSections[] = {
      {"WriteCOMSection fail.\n",
       [](const JpegeProtocolHeader& s, uint8_t* b, uint32_t n, const ko_jpege_frame_info&, const JpegeParam&) {
         return s.WriteCOMSection(b, n);
       }},
      {"WriteJFIFSection fail.\n",
       [](const JpegeProtocolHeader& s, uint8_t* b, uint32_t n, const ko_jpege_frame_info&, const JpegeParam&) {
         return s.WriteJFIFSection(b, n);
       }},
      {"WriteDQTSection fail.\n",
       [](const JpegeProtocolHeader& s, uint8_t* b, uint32_t n, const ko_jpege_frame_info&, const JpegeParam& p) {
         return s.WriteDQTSection(b, n, p);
       }},
      {"WriteBaselineDCTSection fail.\n",
       [](const JpegeProtocolHeader& s, uint8_t* b, uint32_t n, const ko_jpege_frame_info& f, const JpegeParam& p) {
         return s.WriteBaselineDCTSection(b, n, f, p);
       }},
      {"WriteDHTSection fail.\n",
       [](const JpegeProtocolHeader& s, uint8_t* b, uint32_t n, const ko_jpege_frame_info&, const JpegeParam& p) {
         return s.WriteDHTSection(b, n, p);
       }},
      {"WriteDRISection fail.\n",
       [](const JpegeProtocolHeader& s, uint8_t* b, uint32_t n, const ko_jpege_frame_info&, const JpegeParam&) {
         return s.WriteDRISection(b, n);
       }},
      {"WriteSOSSection fail.\n",
       [](const JpegeProtocolHeader& s, uint8_t* b, uint32_t n, const ko_jpege_frame_info&, const JpegeParam& p) {
         return s.WriteSOSSection(b, n, p);
       }},
  };
  if (buf == nullptr) {
    OVRA_TLOGE(kTag, "addr buffer not enough space.");
    return ovra::ERR_VENC_SYS_ERROR;
  }
  uint32_t offset = 0;
  for (const Section& section : kSections) {
    // A writer fails when its section does not fit, so offset never passes len and the subtraction
    // cannot wrap. With both tables shared the offsets after each section are 10, 28, 97, 116,
    // 332, 338 and 352.
    const int32_t written = section.write(*this, buf + offset, len - offset, frame, param);
    if (written < 0) {
      OVRA_TLOGE(kTag, "%s", section.failure);
      // Only a Huffman table with wrong code counts is reported as the caller's parameter error.
      // Sections already written stay in the buffer on either failure.
      return written == kBadHuffmanTable ? ovra::ERR_VENC_ILLEGAL_PARAM : ovra::ERR_VENC_SYS_ERROR;
    }
    offset += static_cast<uint32_t>(written);
  }
  return 0;
}

}  // namespace Jpege
}  // namespace Ovra
