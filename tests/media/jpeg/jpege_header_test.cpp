// The JPEG encode header writer, quality scaling, the encoder configuration
// and the encode TLV list: header bytes by table modes, read back by
// libjpeg-turbo, and the configuration the hardware gets from a task record.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "jpeg/JpegdParserTables.h"
#include "jpeg/JpegeDefaults.h"
#include "jpeg/JpegeParser.h"
#include "jpeg/JpegeProtocolHeader.h"
#include "jpeg/JpegeTlvList.h"
#include "layout/jpeg_decompressor.h"
#include "log_site.h"
#include "sim_fixture.h"
#include "taven_sim/sim.h"

namespace {

using Ovra::Jpege::JpegeParam;
using Ovra::Jpege::JpegeProtocolHeader;
using Ovra::Jpege::QuantParam;
using Ovra::Jpege::TaskInfo;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kErrIllegalParam = 0xA0088003;
constexpr uint32_t kErrSysError = 0xA0088015;

// The channel defaults with the given modes and the quantisation tables
// scaled by `quality` (as a task record holds them).
JpegeParam ParamOf(uint32_t qtMode, uint32_t htMode, uint32_t quality = 50) {
  // Value initialised, so param.quant.quality stays 0: the scaling below fills the three tables
  // but not that field. With the default quality of 50 the tables come out equal to the base
  // tables.
  JpegeParam param{};
  param.qtMode = qtMode;
  param.htMode = htMode;
  QuantParam base{};
  base.quality = quality;
  std::memcpy(base.yQt, Ovra::Jpege::DefaultLumaQuant(), 64);
  std::memcpy(base.cbQt, Ovra::Jpege::DefaultChromaQuant(), 64);
  std::memcpy(base.crQt, Ovra::Jpege::DefaultChromaQuant(), 64);
  JpegeProtocolHeader().JpegeMakeQuantTable(base, param.quant);
  param.huffman = Ovra::Jpege::DefaultHuffman();
  return param;
}

ko_jpege_frame_info FrameOf(uint32_t width, uint32_t height, uint32_t format) {
  ko_jpege_frame_info frame{};
  frame.v_frame.width = width;
  frame.v_frame.height = height;
  // Copied as bytes, so a test can use a plain format number without a cast to the field's own
  // type.
  std::memcpy(&frame.v_frame.pixel_format, &format, sizeof(format));
  return frame;
}

struct Header {
  uint32_t result = 0;
  Bytes bytes;
};

Header Write(const JpegeParam& param, const ko_jpege_frame_info& frame, int32_t slack = 0) {
  JpegeProtocolHeader writer;
  const uint32_t size = writer.CalJpegeHeadSize(param);
  Header h;
  h.bytes.assign(size + 16, 0xEE);
  // The slack changes only the size the writer is told, not the buffer, which has 16 spare bytes.
  // A slack of -1 on a 640 byte header announces 639; the unsigned sum wraps to the right value.
  h.result = writer.JpegeWriteHeader(frame, param, h.bytes.data(), static_cast<uint32_t>(size + slack));
  h.bytes.resize(size);
  return h;
}

// Offsets of every segment with `marker` after SOI.
std::vector<size_t> Segments(const Bytes& b, uint8_t marker) {
  std::vector<size_t> at;
  // Starts behind the two SOI bytes and needs four more for a marker and its length. The length
  // counts its own two bytes but not the marker, hence the extra 2 in the step: a comment segment
  // at 2 with length 6 leads to the next segment at 10.
  for (size_t i = 2; i + 4 <= b.size();) {
    if (b[i] != 0xFF) break;
    if (b[i + 1] == marker) at.push_back(i);
    // The scan header is the last segment with a usable length, as entropy-coded data follows it.
    // The check comes after the match above, so that a search for 0xDA still finds it.
    if (b[i + 1] == 0xDA) break;
    i += 2 + (static_cast<size_t>(b[i + 2]) << 8 | b[i + 3]);
  }
  return at;
}

class JpegeHeaderTest : public ovra_test::SimTest {};

TEST_F(JpegeHeaderTest, HeaderSizeAndSegmentsFollowTheTableModes) {
  // Each size is a multiple of 16, and the comment segment takes up the difference. Without it the
  // shared tables need 344 bytes, so 8 are added to reach 352. Two more Huffman tables add 216 and
  // land on 560 exactly, so no comment is written. With a second 69 byte quantisation segment
  // alone the sum is 413; 416 would leave 3 bytes, less than the 4 a comment needs, so it grows to
  // 432.
  const struct {
    uint32_t qt, ht, size;
    size_t com, dqt, dht;
  } cases[] = {{0, 0, 352, 1, 1, 2}, {2, 0, 432, 1, 2, 2}, {0, 2, 560, 0, 1, 4}, {2, 2, 640, 1, 2, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.qt) + "," + std::to_string(c.ht));
    const Header h = Write(ParamOf(c.qt, c.ht), FrameOf(64, 48, 1));
    ASSERT_EQ(h.result, 0u);
    ASSERT_EQ(h.bytes.size(), c.size);
    EXPECT_EQ(Segments(h.bytes, 0xFE).size(), c.com);
    EXPECT_EQ(Segments(h.bytes, 0xDB).size(), c.dqt);
    EXPECT_EQ(Segments(h.bytes, 0xC4).size(), c.dht);
    const std::vector<size_t> sos = Segments(h.bytes, 0xDA);
    ASSERT_EQ(sos.size(), 1u);
    // A scan header for three components takes 14 bytes with its marker.
    EXPECT_EQ(sos[0] + 14, c.size) << "the scan header ends the header";
  }
  const Bytes shared = Write(ParamOf(0, 0), FrameOf(64, 48, 1)).bytes;
  EXPECT_EQ(Bytes(shared.begin(), shared.begin() + 12),
            (Bytes{0xFF, 0xD8, 0xFF, 0xFE, 0x00, 0x06, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xE0}));
  const size_t dqt = Segments(shared, 0xDB)[0];
  // The byte before the values holds precision and table number; 0 means 8-bit values for table 0.
  // The 64 values follow in the order the task record holds them.
  EXPECT_EQ(shared[dqt + 4], 0x00);
  EXPECT_EQ(0, std::memcmp(&shared[dqt + 5], ParamOf(0, 0).quant.yQt, 64));
  const size_t sof = Segments(shared, 0xC0)[0];
  // Bytes 15 and 18 of the frame header are the quantisation table numbers of the second and third
  // component. Both must be 0 here, because only table 0 was written.
  EXPECT_EQ(shared[sof + 15], 0);
  EXPECT_EQ(shared[sof + 18], 0);
  const size_t sos = Segments(shared, 0xDA)[0];
  // In the scan header, bytes 8 and 10 select the Huffman tables of the chroma components, DC in
  // the high half and AC in the low half. Split tables turn 0 into 0x11.
  EXPECT_EQ(shared[sos + 8], 0);
  EXPECT_EQ(shared[sos + 10], 0);

  const Bytes split = Write(ParamOf(2, 2), FrameOf(64, 48, 1)).bytes;
  EXPECT_EQ(Bytes(split.begin() + 2, split.begin() + 6), (Bytes{0xFF, 0xFE, 0x00, 0x09}));
  // Length 9 less its own two bytes leaves seven bytes of zero padding.
  EXPECT_EQ(Bytes(split.begin() + 6, split.begin() + 13), Bytes(7, 0));
  EXPECT_EQ(split[Segments(split, 0xC0)[0] + 15], 1);
  EXPECT_EQ(split[Segments(split, 0xDA)[0] + 8], 0x11);

  const Bytes noCom = Write(ParamOf(0, 2), FrameOf(64, 48, 1)).bytes;
  EXPECT_EQ(Bytes(noCom.begin(), noCom.begin() + 4), (Bytes{0xFF, 0xD8, 0xFF, 0xE0}));
}

TEST_F(JpegeHeaderTest, FrameSizeAndSamplingComeFromTheFrame) {
  const struct {
    uint32_t format;
    uint8_t sampling;
  } cases[] = {{1, 0x22}, {2, 0x22}, {7, 0x21}, {10, 0x21}, {18, 0x22}};
  for (const auto& c : cases) {
    const Bytes b = Write(ParamOf(0, 0), FrameOf(1920, 1080, c.format)).bytes;
    const size_t sof = Segments(b, 0xC0)[0];
    // The frame header stores height before width, high byte first: 0x0438 is 1080 and 0x0780 is
    // 1920.
    EXPECT_EQ(Bytes(b.begin() + sof + 5, b.begin() + sof + 9), (Bytes{0x04, 0x38, 0x07, 0x80})) << c.format;
    // Horizontal factor in the high half, vertical in the low half: 0x22 is 4:2:0 luma sampling,
    // 0x21 is 4:2:2.
    EXPECT_EQ(b[sof + 11], c.sampling) << c.format;
  }
}

TEST_F(JpegeHeaderTest, QualityScalesTheBaseTables) {
  QuantParam base{};
  std::memset(base.yQt, 10, 64);
  std::memset(base.cbQt, 200, 64);
  std::memset(base.crQt, 1, 64);
  // Below 50 the percentage is 5000 / quality, from 50 on it is 200 - 2 * quality, and results are
  // rounded and held within 1 to 255. Quality 49 gives 102 percent, so 200 becomes 204 while 10
  // stays 10. Quality 0 acts as 1 and 101 as 100, but 0xFFFFFFFF leaves the base tables unchanged.
  const struct {
    uint32_t quality;
    uint8_t y, cb, cr;
  } cases[] = {
      {0, 255, 255, 50},  {1, 255, 255, 50}, {25, 20, 255, 2}, {49, 10, 204, 1}, {50, 10, 200, 1},
      {100, 1, 1, 1},     {101, 1, 1, 1},    {0xFFFFFFFF, 10, 200, 1},
  };
  for (const auto& c : cases) {
    base.quality = c.quality;
    QuantParam out{};
    out.quality = 7;
    JpegeProtocolHeader().JpegeMakeQuantTable(base, out);
    EXPECT_EQ(out.yQt[0], c.y) << c.quality;
    EXPECT_EQ(out.cbQt[63], c.cb) << c.quality;
    EXPECT_EQ(out.crQt[5], c.cr) << c.quality;
    EXPECT_EQ(out.quality, 7u) << "the quality field is not written";
  }
}

TEST_F(JpegeHeaderTest, ShortSpaceAndBadHuffmanTablesFail) {
  // One byte short in total, so the sections before it fit and the scan header, written last, is
  // the one that fails.
  Header h = Write(ParamOf(2, 2), FrameOf(64, 48, 1), -1);
  EXPECT_EQ(h.result, kErrSysError);
  const std::vector<std::string> errors = ovra_test::LogMessages(taven_sim::kError);
  ASSERT_GE(errors.size(), 2u);
  EXPECT_EQ(errors[errors.size() - 2], "addr buffer not enough space.");
  EXPECT_EQ(errors.back(), "WriteSOSSection fail.\n");
  // The section that ran short says so.
  EXPECT_EQ(ovra_test::LineSitesOf(taven_sim::kError, "addr buffer not enough space."),
            (std::vector<ovra_test::Site>{{"WriteSOSSection", "JpegeProtocolHeader.cpp"}}));

  // DC code counts adding up to 11 would leave the picture undecodable.
  for (uint32_t ht : {0u, 2u}) {
    JpegeParam bad = ParamOf(0, ht);
    // Mode 0 breaks table 0 and mode 2 breaks table 1, which shows that the second pair is checked
    // as well once it is written.
    bad.huffman.dc[ht == 0 ? 0 : 1].bits[2] = 4;
    taven_sim::ResetCaptures();
    EXPECT_EQ(Write(bad, FrameOf(64, 48, 1)).result, kErrIllegalParam) << ht;
    EXPECT_EQ(ovra_test::LogMessages(taven_sim::kError).back(), "WriteDHTSection fail.\n");
    const std::vector<ovra_test::LineSite> counts = ovra_test::LinesOf(taven_sim::kError, "huffman table ", false);
    ASSERT_EQ(counts.size(), 1u);
    EXPECT_EQ(counts[0].site, (ovra_test::Site{"WriteDHTSection", "JpegeProtocolHeader.cpp"}));
  }
  JpegeParam badAc = ParamOf(2, 2);
  // Index 15 counts the 16-bit codes, so the AC counts no longer match the number of values.
  badAc.huffman.ac[0].bits[15] = 0;
  EXPECT_EQ(Write(badAc, FrameOf(64, 48, 1)).result, kErrIllegalParam);
  JpegeParam crOnly = ParamOf(2, 2);
  crOnly.huffman.dc[2].bits[2] = 4;
  EXPECT_EQ(Write(crOnly, FrameOf(64, 48, 1)).result, 0u) << "the Cr tables are never written";
}

// libjpeg does not expect its error handler to return, so the handler leaves by an exception that
// ASSERT_NO_THROW can report.
[[noreturn]] void ThrowOnError(j_common_ptr) { throw std::runtime_error("libjpeg error"); }

TEST_F(JpegeHeaderTest, LibjpegReadsEveryHeaderBack) {
  for (uint32_t qt : {0u, 2u}) {
    for (uint32_t ht : {0u, 2u}) {
      SCOPED_TRACE(std::to_string(qt) + "," + std::to_string(ht));
      // Quality 75 makes the scaled tables differ from the base ones, so a header carrying
      // unscaled tables would be noticed.
      const JpegeParam param = ParamOf(qt, ht, 75);
      Bytes b = Write(param, FrameOf(1920, 1080, 2)).bytes;
      // The written header stops after the scan header; an EOI marker closes the stream for the
      // reader.
      b.push_back(0xFF);
      b.push_back(0xD9);
      ovra::JpegDecompressor dec(&ThrowOnError);
      ASSERT_NO_THROW(dec.ReadHeader(b.data(), b.size()));
      const jpeg_decompress_struct& d = dec.Get();
      EXPECT_EQ(d.image_width, 1920u);
      EXPECT_EQ(d.image_height, 1080u);
      ASSERT_EQ(d.num_components, 3);
      EXPECT_EQ(d.comp_info[0].h_samp_factor, 2);
      EXPECT_EQ(d.comp_info[0].v_samp_factor, 2);
      EXPECT_EQ(d.comp_info[1].quant_tbl_no, qt == 2 ? 1 : 0);
      EXPECT_EQ(d.comp_info[2].quant_tbl_no, qt == 2 ? 1 : 0);
      ASSERT_NE(d.quant_tbl_ptrs[0], nullptr);
      for (int i = 0; i < 64; ++i) {
        // The header carries the values in zigzag order, while libjpeg keeps them in natural
        // order, so the index is mapped before comparing.
        EXPECT_EQ(d.quant_tbl_ptrs[0]->quantval[Ovra::Jpegd::kJpegZigzagToNatural[i]], param.quant.yQt[i]);
      }
      if (qt == 2) {
        ASSERT_NE(d.quant_tbl_ptrs[1], nullptr);
        EXPECT_EQ(d.quant_tbl_ptrs[1]->quantval[0], param.quant.cbQt[0]);
      }
      const int chromaTables = ht == 2 ? 1 : 0;
      ASSERT_NE(d.ac_huff_tbl_ptrs[chromaTables], nullptr);
      const Ovra::Jpege::HuffmanAcTable& ac = param.huffman.ac[chromaTables];
      // libjpeg leaves bits[0] unused and counts codes of length n in bits[n]; the task record
      // starts with length 1 at index 0.
      for (int i = 0; i < 16; ++i) EXPECT_EQ(d.ac_huff_tbl_ptrs[chromaTables]->bits[i + 1], ac.bits[i]);
      EXPECT_EQ(0, std::memcmp(d.ac_huff_tbl_ptrs[chromaTables]->huffval, ac.val, 162));
      EXPECT_EQ(d.restart_interval, 0u);
      EXPECT_EQ(d.JFIF_major_version, 1);
      EXPECT_EQ(d.X_density, 96);
    }
  }
}

// ---- encoder configuration ------------------------------------------------------------

TEST_F(JpegeHeaderTest, ConfigurationComesFromTheTaskRecord) {
  // Format 3 raises none of the flags, the same outcome as format 8.
  const struct {
    uint32_t format, yuv420, swapYuv, swapUv;
  } cases[] = {{1, 1, 0, 0}, {2, 1, 0, 1}, {7, 0, 1, 0}, {8, 0, 0, 0}, {9, 0, 1, 1}, {10, 0, 0, 1}, {3, 0, 0, 0}};
  for (const auto& c : cases) {
    TaskInfo task{};
    task.frame = FrameOf(1920, 1080, c.format);
    task.frame.v_frame.virt_addr[0] = 0x1000;
    task.frame.v_frame.virt_addr[1] = 0x2000;
    // Twice the width, so a stride worked out from the width instead of taken from the frame would
    // fail.
    task.frame.v_frame.width_stride[0] = 3840;
    // The stream address already lies past the 352 header bytes of modes 0 and 0. It must reach
    // outAddr unchanged, with no header size added again.
    task.streamAddr = 0x3000 + 352;
    task.resultAddr = 0x4000;
    task.param = ParamOf(0, 0, 100);
    Ovra::Jpege::JpegeConfig config{};
    // A marker value: GetVpuConfig fills the caller's structure in place and must leave this field
    // as it was.
    config.reserved2 = 0x77;
    Ovra::Jpege::JpegeParser(task).GetVpuConfig(config);
    EXPECT_EQ(config.isYuv420, c.yuv420) << c.format;
    EXPECT_EQ(config.swapYuv, c.swapYuv) << c.format;
    EXPECT_EQ(config.swapUv, c.swapUv) << c.format;
    EXPECT_EQ(config.widthMinus1, 1919u);
    EXPECT_EQ(config.heightMinus1, 1079u);
    EXPECT_EQ(config.yAddr, 0x1000u);
    EXPECT_EQ(config.uvAddr, 0x2000u);
    EXPECT_EQ(config.yStride, 3840u);
    EXPECT_EQ(config.outAddr, 0x3000u + 352);
    EXPECT_EQ(config.resultAddr, 0x4000u);
    EXPECT_EQ(config.yQuant[0], 1);
    EXPECT_EQ(config.cbQuant[63], 1);
    EXPECT_EQ(config.crQuant[10], 1) << "quality 100 gives tables of ones";
    EXPECT_EQ(0, std::memcmp(config.chromaAcValues, Ovra::Jpege::DefaultHuffman().ac[1].val, 162));
    EXPECT_EQ(0, std::memcmp(config.lumaDcBits, Ovra::Jpege::DefaultHuffman().dc[0].bits, 16));
    EXPECT_EQ(config.reserved2, 0x77u);
  }
}

}  // namespace
