// The JPEG encode manager's argument checks and its size prediction: limits
// by chip type, channel attributes, frames and their planes, output
// buffers, quality and quantisation tables, Huffman tables; the refusal
// texts, reports and codes; device-memory queries in host run mode only.
#include <cstdint>
#include <limits>
#include <string>

#include "log_site.h"
#include "venc_manager_support.h"

namespace venc_test {
namespace {

using ovra::JpegeManager;

// The fixture's manager is built from an empty ProcessorMaker. The checks and the size prediction
// work on their arguments and the chip type, so none of these tests creates a processor or a
// channel.
class JpegeChecksTest : public VencTest {
 protected:
  JpegeManager m{JpegeManager::ProcessorMaker()};
};

// Chip 5 stops at 8192 per side, chips 7 and 8 at 16384, and the lower bound is 32 for both
// directions. Both ends of a range are allowed: 8192 x 8192 passes on chip 5, while 8193 passes on
// chip 7 and is refused on chip 5.
TEST_F(JpegeChecksTest, SizeLimitsFollowTheChipType) {
  const struct {
    uint32_t chip, width, height, ret;
    const char* reason;  // the logged refusal, empty when none
  } cases[] = {
      {5, 32, 32, 0, ""},
      {5, 8192, 8192, 0, ""},
      {5, 8193, 64, kIllegal, "value [8193] for [width] is invalid. width[8193] should be [32, 8192]"},
      {5, 31, 20, kIllegal, "value [31] for [width] is invalid. width[31] should be [32, 8192]"},
      {5, 64, 8193, kIllegal, "value [8193] for [height] is invalid. height[8193] should be [32, 8192]"},
      {7, 8193, 16384, 0, ""},
      {8, 16385, 64, kIllegal, "value [16385] for [width] is invalid. width[16385] should be [32, 16384]"},
      {7, 64, 31, kIllegal, "value [31] for [height] is invalid. height[31] should be [32, 16384]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "chip " << c.chip << " " << c.width << " x " << c.height);
    // CheckSize takes its upper bound from the chip type, so the type has to be set before the
    // call. The pass then expects exactly one error line and one report, which needs the captures
    // to be empty at this point.
    Chip(c.chip);
    EXPECT_EQ(m.CheckSize(c.width, c.height), c.ret);
    if (c.ret == 0) {
      EXPECT_TRUE(Errors().empty());
      continue;
    }
    // The case 31 x 20 breaks both lower bounds, yet one line about the width is expected. A
    // second line would mean that the check went on after its first refusal.
    EXPECT_EQ(Errors(), Names{c.reason}) << "one refusal, the height is not examined after the width";
    EXPECT_EQ(TagOf(LastErrorLine()), "JPEGE");
    ASSERT_EQ(taven_sim::Reports().size(), 1u);
    EXPECT_EQ(taven_sim::Reports()[0].code, "EN0001");
    EXPECT_EQ(taven_sim::Reports()[0].keys, (Names{"value", "param", "reason"}));
  }
}

// A good attribute passes, and the other cases break one step each: the maximum size against the
// chip's limits, the picture size against the same limits, height and width against their maxima,
// and the payload type. In "max size" the width 1280 also exceeds the maximum of 20, but no line
// about that appears, so the range check ends the run first.
TEST_F(JpegeChecksTest, ChannelAttributeSteps) {
  const struct {
    const char* name;
    uint32_t maxW, maxH, w, h, type;
    Names errors;
  } cases[] = {
      {"valid", 1920, 1080, 1280, 720, 26, {}},
      {"max size", 20, 1080, 1280, 720, 26,
       {"value [20] for [width] is invalid. width[20] should be [32, 8192]",
        "check max pic width or max pic height fail.\n"}},
      {"pic size", 1920, 1080, 1280, 10, 26,
       {"value [10] for [height] is invalid. height[10] should be [32, 8192]", "check pic width or pic height fail.\n"}},
      {"height", 1920, 720, 1280, 1080, 26,
       {"value [1080] for [attr->venc_attr.pic_height] is invalid. attr->venc_attr.pic_height=1080, "
        "attr->venc_attr.max_pic_height=720, pic_height should be <= max_pic_height"}},
      {"width", 1280, 1080, 1920, 1080, 26,
       {"value [1920] for [attr->venc_attr.pic_width] is invalid. attr->venc_attr.pic_width=1920, "
        "attr->venc_attr.max_pic_width=1280, pic_width should be <= max_pic_width"}},
      {"type", 1920, 1080, 1280, 720, 96,
       {"value [96] for [attr->venc_attr.type] is invalid. attr->venc_attr.type[96] should be KO_PT_JPEG"}},
  };
  Chip(5);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    taven_sim::ResetCaptures();
    ko_venc_chn_attr attr = Attr(c.type, c.w, c.h);
    attr.venc_attr.max_pic_width = c.maxW;
    attr.venc_attr.max_pic_height = c.maxH;
    EXPECT_EQ(m.CheckChnAttr(&attr), c.errors.empty() ? 0u : kIllegal);
    EXPECT_EQ(Errors(), c.errors);
    // A size refusal logs two lines, first the one from the size check and then a summary with the
    // tag WRAP. The steps that compare fields directly log one line with the tag JPEGE, so the
    // number of expected lines decides which tag the last one carries.
    if (!c.errors.empty()) EXPECT_EQ(TagOf(LastErrorLine()), c.errors.size() == 2 ? "WRAP" : "JPEGE");
  }
}

// The expected values come from sides that are rounded up before the bytes are counted. For 100 x
// 50 in 4:2:0, 10752 is 112 x 64 x 3 / 2, and for the 2-byte formats 13312 is 104 x 64 x 2. The
// output buffer check uses the same figure as its lower bound.
TEST_F(JpegeChecksTest, ImageSizes) {
  EXPECT_EQ(m.CalculateImgBufSize(Frame(100, 50, 1)), 10752u);
  EXPECT_EQ(m.CalculateImgBufSize(Frame(100, 50, 2)), 10752u);
  EXPECT_EQ(m.CalculateImgBufSize(Frame(100, 50, 8)), 13312u);
  // Format 3 belongs to neither family by the predicates' rules, and the size calculation still
  // gives an answer for it. Refusing such a format is the job of the frame check, not of this
  // calculation.
  EXPECT_EQ(m.CalculateImgBufSize(Frame(100, 50, 3)), 13312u) << "any other format counts 2 bytes a pixel";
  // 10 is the last value taken as packed 4:2:2, and 11 lies just past it.
  EXPECT_TRUE(m.IsFormatYUV422(static_cast<ko_pixel_format>(10)));
  EXPECT_FALSE(m.IsFormatYUV422(static_cast<ko_pixel_format>(11)));
  EXPECT_FALSE(m.IsFormatYUV420(static_cast<ko_pixel_format>(3)));
}

// The frame is held against the channel's picture size, here 1280 x 720, and not against the
// chip's limits: 1920 x 1080 would be fine for the chip but is too wide for this channel. A frame
// of exactly 1280 x 720 gets past the size step, as the later cases show by failing on format or
// planes.
TEST_F(JpegeChecksTest, FrameSizesFormatsAndNullPlanes) {
  const ko_venc_chn_attr attr = Attr(26, 1280, 720);
  const struct {
    const char* name;
    // In the 4:2:0 case the first plane is 0x1000, which is no device memory, yet the expected
    // line names the null address. Null planes are therefore refused before a memory query is
    // made. For 4:2:2 the first plane decides, and the non-null second address does not help.
    ko_video_frame frame;
    uint32_t ret;
    const char* error;
    const char* report;  // the one report's code, empty for none
  } cases[] = {
      {"too wide", Frame(1920, 1080, 1), kIllegal, "value [1920] for [width] is invalid. width[1920] should be <= 1280",
       "EN0001"},
      {"too high", Frame(1280, 721, 1), kIllegal, "value [721] for [height] is invalid. height[721] should be <= 720",
       "EN0001"},
      {"format 3", Frame(1280, 720, 3), kIllegal,
       "value [3] for [pixelFormat] is invalid. pixelFormat = 3 invalid, it should be "
       "KO_PIXEL_FORMAT_YUV_SEMIPLANAR_420|KO_PIXEL_FORMAT_YVU_SEMIPLANAR_420|KO_PIXEL_FORMAT_YUYV_PACKED_422|"
       "KO_PIXEL_FORMAT_UYVY_PACKED_422|KO_PIXEL_FORMAT_YVYU_PACKED_422|KO_PIXEL_FORMAT_VYUY_PACKED_422",
       "EN0001"},
      {"4:2:0 second plane", Frame(1280, 720, 1, 0x1000, 0), kNullPtr,
       "param[frame.virt_addr[0]|frame.virt_addr[1]: input YUV data addr] is nullptr", "EN0003"},
      {"4:2:2 first plane", Frame(1280, 720, 7, 0, 0x2000), kNullPtr, "input frame.virt_addr is null", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    taven_sim::ResetCaptures();
    EXPECT_EQ(m.CheckJpegeFrame(c.frame, attr), c.ret);
    EXPECT_EQ(Errors(), Names{c.error});
    // The null plane of a packed 4:2:2 frame is logged without a report, unlike the 4:2:0 one,
    // which reports EN0003. The table marks this with an empty code.
    EXPECT_EQ(ReportCodes(), std::string(c.report).empty() ? Names{} : Names{c.report});
  }
}

TEST_F(JpegeChecksTest, HostModePlanesMustLieInDeviceMemory) {
  DeviceBuffer luma(64 * 48);
  DeviceBuffer chroma(64 * 24);
  const ko_venc_chn_attr attr = Attr(26, 64, 48);
  // For 64 x 48 in 4:2:0 the luma plane takes 64 x 48 = 3072 bytes and the chroma plane 64 x 24 =
  // 1536. Both buffers have exactly that size, so a range measured one byte too long would fail
  // here.
  EXPECT_EQ(m.CheckJpegeFrame(Frame(64, 48, 1, luma.Addr(), chroma.Addr()), attr), 0u);
  const std::vector<taven_sim::Call> calls = taven_sim::Calls("halMemGetInfo");
  ASSERT_EQ(calls.size(), 2u);
  // The last two arguments are the first and the last byte of the range. The end is inclusive,
  // hence the -1: 3072 bytes from address A are asked about as A to A + 3071.
  EXPECT_EQ(calls[0].args, (std::vector<int64_t>{0, 5, 2, 0xA, static_cast<int64_t>(luma.Addr()),
                                                 static_cast<int64_t>(luma.Addr() + 64 * 48 - 1)}));
  EXPECT_EQ(calls[1].args[5], static_cast<int64_t>(chroma.Addr() + 64 * 24 - 1));

  const struct {
    const char* name;
    ko_video_frame frame;
    const char* param;
  } cases[] = {
      {"luma outside", Frame(64, 48, 1, 0x1000, chroma.Addr()), "frame.virt_addr[0]"},
      {"chroma outside", Frame(64, 48, 1, luma.Addr(), 0x2000), "frame.virt_addr[1]"},
      {"packed outside", Frame(64, 48, 8, 0x1000, 0), "frame.virt_addr[0]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    taven_sim::ResetCaptures();
    EXPECT_EQ(m.CheckJpegeFrame(c.frame, attr), kBadAddr);
    // The last line alone is compared, which leaves room for lines logged earlier in the same
    // call. The parameter name tells which plane was refused, and a packed frame has its single
    // plane named as virt_addr[0].
    EXPECT_EQ(Errors().back(),
              "value [0] for [" + std::string(c.param) + "] is invalid. input YUV data addr invalid");
    EXPECT_EQ(ovra_test::LineSitesOf(taven_sim::kError, Errors().back()),
              (std::vector<ovra_test::Site>{{"CheckJpegeFrame", "JpegeManager.cpp"}}))
        << "the plane check writes for the frame check";
    EXPECT_EQ(KeyValues(ovra_test::OnlyReport()),
              (Names{"value=0", "param=" + std::string(c.param), "reason=input YUV data addr invalid"}));
  }

  // A stride whose product with the height passes 32 bits is checked over
  // its whole range, not over the wrapped one.
  taven_sim::ResetCaptures();
  // Format 8 needs 128 bytes for a row of 64 pixels, so the huge stride passes the minimum check
  // and reaches the range query. A 32-bit product would leave a range of 32 bytes, which lies
  // inside the luma buffer and would be accepted.
  ko_video_frame wide = Frame(64, 48, 8, luma.Addr(), 0);
  wide.width_stride[0] = 0x5555556u;  // x 48 rows = 0x100000020: 32 bytes when wrapped
  EXPECT_EQ(m.CheckJpegeFrame(wide, attr), kBadAddr);
  ASSERT_EQ(taven_sim::Calls("halMemGetInfo").size(), 1u);
  // The expected end is computed in 64 bits through the ull suffix. Without it the test's own
  // product would wrap in the same way and expect the wrong range.
  EXPECT_EQ(taven_sim::Calls("halMemGetInfo")[0].args[5],
            static_cast<int64_t>(luma.Addr() + 0x5555556ull * 48 - 1));
}

// The encoder reads every plane with width_stride[0] (width_stride[1] does
// not reach it): the frame is measured with that stride, over the rows the
// encoder reads, and a stride below a row's bytes is refused in either run
// mode before any memory is asked about.
TEST_F(JpegeChecksTest, PlanesAreMeasuredWithTheStrideTheEncoderUses) {
  // The attribute allows 1920 x 1088, larger than the frames below, so that no case is refused for
  // exceeding the channel's size and each one reaches the stride or the plane step it is about.
  const ko_venc_chn_attr attr = Attr(26, 1920, 1088);
  DeviceBuffer luma(1920 * 1080);
  DeviceBuffer fullChroma(1920 * 540);
  // This buffer would hold 540 chroma rows at a stride of 64, which is 34560 bytes. The encoder's
  // stride of 1920 needs 1036800, so the case fails in host run mode even though width_stride[1]
  // says 64.
  DeviceBuffer narrowChroma(64 * 540);
  // A height of 47 gives 24 chroma rows, so 64 x 24 = 1536 bytes are needed. The buffer has 64 x
  // 47 / 2 = 1504, which would be enough if the half row were not rounded up.
  DeviceBuffer oddChroma(64 * 47 / 2);  // the chroma rows of an odd height, less the last
  DeviceBuffer packed(2 * 64 * 48);
  // The frame is taken by value and returned changed, so the table can set both strides in one
  // expression. Cases that do not use this helper keep the strides that Frame() gives.
  const auto strides = [](ko_video_frame f, uint32_t s0, uint32_t s1) {
    f.width_stride[0] = s0;
    f.width_stride[1] = s1;
    return f;
  };
  const uint64_t l = luma.Addr();
  // The smallest stride depends on the format. For 4:2:0 it is the width rounded up to an even
  // number, because chroma bytes come in pairs: 63 needs 64. Packed 4:2:2 takes two bytes a pixel,
  // so 64 needs 128. A stride of 0 is refused and does not stand for a default.
  const struct {
    const char* name;
    ko_video_frame frame;
    uint32_t hostRet;
    uint32_t deviceRet;
    std::string error;  // the last error line in host run mode, empty for none
    // The last bytes of the two ranges asked about in host run mode (none
    // for a stride refusal).
    uint64_t lumaLast, chromaLast;
  } cases[] = {
      {"the ignored chroma stride over a narrow buffer",
       strides(Frame(1920, 1080, 1, l, narrowChroma.Addr()), 1920, 64),
       kBadAddr, 0, "value [0] for [frame.virt_addr[1]] is invalid. input YUV data addr invalid",
       l + 1920 * 1080 - 1, narrowChroma.Addr() + 1920 * 540 - 1},
      {"the ignored chroma stride over a whole buffer", strides(Frame(1920, 1080, 1, l, fullChroma.Addr()), 1920, 64),
       0, 0, "", l + 1920 * 1080 - 1, fullChroma.Addr() + 1920 * 540 - 1},
      {"an odd height's last chroma row", Frame(64, 47, 1, l, oddChroma.Addr()), kBadAddr, 0,
       "value [0] for [frame.virt_addr[1]] is invalid. input YUV data addr invalid", l + 64 * 47 - 1,
       oddChroma.Addr() + 64 * 24 - 1},
      {"strides of 0", strides(Frame(1920, 1080, 1, l, fullChroma.Addr()), 0, 0), kIllegal, kIllegal,
       "value [0] for [frame.width_stride[0]] is invalid. width_stride[0][0] should be >= 1920", 0, 0},
      {"a luma stride below the width", strides(Frame(1920, 1080, 1, l, fullChroma.Addr()), 64, 1920), kIllegal,
       kIllegal, "value [64] for [frame.width_stride[0]] is invalid. width_stride[0][64] should be >= 1920", 0, 0},
      {"an odd width's chroma pairs", strides(Frame(63, 48, 1, l, fullChroma.Addr()), 63, 63), kIllegal, kIllegal,
       "value [63] for [frame.width_stride[0]] is invalid. width_stride[0][63] should be >= 64", 0, 0},
      {"a packed 4:2:2 stride in pixels", strides(Frame(64, 48, 7, packed.Addr(), 0), 64, 64), kIllegal, kIllegal,
       "value [64] for [frame.width_stride[0]] is invalid. width_stride[0][64] should be >= 128", 0, 0},
      {"a packed 4:2:2 stride in bytes", Frame(64, 48, 7, packed.Addr(), 0), 0, 0, "", packed.Addr() + 128 * 48 - 1,
       0},
      {"an empty frame", Frame(0, 48, 1, l, fullChroma.Addr()), kIllegal, kIllegal,
       "value [0] for [width] is invalid. width[0] should be >= 1", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    taven_sim::ResetCaptures();
    taven_sim::ClearCalls();
    EXPECT_EQ(m.CheckJpegeFrame(c.frame, attr), HostMode() ? c.hostRet : c.deviceRet);
    // The condition groups as (HostMode() || deviceRet != 0) ? error : empty. A case refused in
    // both modes has its text checked in both, while one that fails through a memory query alone
    // must leave no error line in device run mode.
    EXPECT_EQ(LastError(), HostMode() || c.deviceRet != 0 ? c.error : std::string());
    std::vector<int64_t> lastBytes;
    for (const taven_sim::Call& call : taven_sim::Calls("halMemGetInfo")) lastBytes.push_back(call.args.at(5));
    std::vector<int64_t> expected;
    if (HostMode()) {
      // A 0 in the table means that the plane is not asked about, as with packed frames and stride
      // refusals. The comparison below also fixes the order, luma before chroma, and in device run
      // mode it expects an empty list.
      for (uint64_t last : {c.lumaLast, c.chromaLast}) {
        if (last != 0) expected.push_back(static_cast<int64_t>(last));
      }
    }
    EXPECT_EQ(lastBytes, expected);
  }
}

TEST_F(JpegeChecksTest, DeviceModeQueriesNoMemory) {
  if (HostMode()) GTEST_SKIP() << "device run mode only";
  const ko_venc_chn_attr attr = Attr(26, 64, 48);
  EXPECT_EQ(m.CheckJpegeFrame(Frame(64, 48, 1, 0x1000, 0x2000), attr), 0u);
  ko_img_stream out{};
  out.addr = 0x3000;
  // 64 x 48 x 3 / 2 = 4608 is the smallest length the output check accepts for this frame. The
  // addresses are made up, so the two calls can succeed here because device run mode asks nothing
  // about them.
  out.len = 64 * 48 * 3 / 2;
  const ko_img_stream* outPtr = &out;
  EXPECT_EQ(m.CheckImgStream(Frame(64, 48, 1), outPtr), 0u);
  EXPECT_TRUE(taven_sim::Calls("halMemGetInfo").empty());
}

// A 100 x 50 frame in 4:2:0 needs 10752 bytes, the figure from ImageSizes. An address 100 below
// the 64-bit maximum is refused as too large a length, not as a bad address, so the overflow of
// address plus length is caught before a range is queried.
TEST_F(JpegeChecksTest, OutputBuffers) {
  DeviceBuffer out(10752);
  const struct {
    const char* name;
    uint64_t addr;
    uint32_t len;
    uint32_t ret;
    const char* error;
    bool hostOnly;
  } cases[] = {
      {"one byte short", out.Addr(), 10751, kIllegal,
       "value [10751] for [jpege_stream->len] is invalid. jpege_stream output buffer size 10751 too small, should be "
       ">= 10752",
       false},
      {"exact", out.Addr(), 10752, 0, "", false},
      {"end beyond 64 bits", std::numeric_limits<uint64_t>::max() - 100, 10752, kIllegal,
       "value [10752] for [jpege_stream->len] is invalid. jpege_stream output buffer size 10752 too large", false},
      {"null", 0, 10752, kNullPtr, "param[jpege_stream->addr: output stream addr] is nullptr", false},
      {"unknown range", out.Addr(), 20000, kBadAddr,
       "value [0] for [jpege_stream->addr] is invalid. output stream addr invalid", true},
  };
  for (const auto& c : cases) {
    // A length of 20000 over a 10752-byte buffer can be found out by a memory query alone, and
    // device run mode makes none, so the case is left out there.
    if (c.hostOnly && !HostMode()) continue;
    SCOPED_TRACE(c.name);
    taven_sim::ResetCaptures();
    ko_img_stream stream{};
    stream.addr = c.addr;
    stream.len = c.len;
    const ko_img_stream* ptr = &stream;
    EXPECT_EQ(m.CheckImgStream(Frame(100, 50, 1), ptr), c.ret);
    if (c.ret == 0) {
      EXPECT_TRUE(Errors().empty());
    } else {
      EXPECT_EQ(Errors().back(), c.error);
    }
  }
}

// A qfactor from 1 to 100 is used by itself, which is why the first two cases pass with zeros in
// the tables. 0xFFFFFFFF selects the tables instead, and then their entries must be 1 to 255.
// Other values are refused, also 0xFFFFFFFE just below the special one.
TEST_F(JpegeChecksTest, QualityAndQuantisationTables) {
  ko_venc_jpeg_param p{};
  // The three tables start at 1, the smallest allowed entry, so a zero put in by a case is the one
  // thing that can fail.
  std::memset(p.y_qt, 1, sizeof(p.y_qt));
  std::memset(p.cb_qt, 1, sizeof(p.cb_qt));
  std::memset(p.cr_qt, 1, sizeof(p.cr_qt));
  const struct {
    uint32_t qfactor;
    // With zeros at y_qt[4] and cr_qt[3] the refusal names cr_qt[3]. The scan therefore does not
    // finish the Y table before it looks at the Cr table, and a caller sees one refusal, not a
    // list.
    int yZero, crZero;  // indexes of zero entries, -1 none
    uint32_t ret;
    const char* error;
  } cases[] = {
      {1, 0, 0, 0, ""},
      {100, 0, 0, 0, ""},
      {0, -1, -1, 0xFFFFFFFFu,
       "value [0] for [jpegParam->qfactor] is invalid. qfactor = 0 invalid, it should be 0XFFFFFFFF or between in [1, "
       "100]"},
      {101, -1, -1, 0xFFFFFFFFu,
       "value [101] for [jpegParam->qfactor] is invalid. qfactor = 101 invalid, it should be 0XFFFFFFFF or between in "
       "[1, 100]"},
      {0xFFFFFFFEu, -1, -1, 0xFFFFFFFFu,
       "value [4294967294] for [jpegParam->qfactor] is invalid. qfactor = 4294967294 invalid, it should be 0XFFFFFFFF "
       "or between in [1, 100]"},
      {0xFFFFFFFFu, -1, -1, 0, ""},
      {0xFFFFFFFFu, 4, 3, 0xFFFFFFFFu,
       "value [0] for [jpegParam->cr_qt] is invalid. cr_qt[3] = 0 invalid, it should between in [1, 255]"},
      {0xFFFFFFFFu, 63, -1, 0xFFFFFFFFu,
       "value [0] for [jpegParam->y_qt] is invalid. y_qt[63] = 0 invalid, it should between in [1, 255]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "qfactor " << c.qfactor << " zeros " << c.yZero << "/" << c.crZero);
    taven_sim::ResetCaptures();
    ko_venc_jpeg_param q = p;
    q.qfactor = c.qfactor;
    if (c.yZero >= 0) q.y_qt[c.yZero] = 0;
    if (c.crZero >= 0) q.cr_qt[c.crZero] = 0;
    // The check itself answers 0xFFFFFFFF for a refusal. The operations built on it turn that into
    // kIllegal, as PredictionRefusals expects for a qfactor of 0.
    EXPECT_EQ(m.CheckJpegeParam(&q), c.ret);
    EXPECT_EQ(Errors(), std::string(c.error).empty() ? Names{} : Names{c.error});
  }
  taven_sim::ResetCaptures();
  EXPECT_EQ(m.CheckJpegeParam(nullptr), 0xFFFFFFFFu);
  EXPECT_EQ(KeyValues(ovra_test::OnlyReport()), Names{"param=jpegParam"});
}

// Table 0 is Y, 1 is Cb and 2 is Cr. The Cb and Cr tables must agree in bit counts and values, for
// DC as well as AC, while Y may differ from both.
TEST_F(JpegeChecksTest, HuffmanChromaTablesMustMatch) {
  ko_venc_jpeg_huffman_param h{};
  for (int t = 0; t < 3; ++t) {
    for (int i = 0; i < 162; ++i) h.ac_table[t].val[i] = static_cast<uint8_t>(i);
  }
  h.dc_table[0].bits[3] = 9;  // Y tables are free
  h.ac_table[0].val[5] = 77;
  EXPECT_TRUE(m.CheckHuffmanParam(&h));
  EXPECT_TRUE(Errors().empty());

  const struct {
    const char* name;
    // Lambdas without captures convert to this plain function pointer. Each changes one entry on
    // one side, and the value in the text is the Cb entry: 200 when Cb was changed, but 161 when
    // Cr's entry 161 was set to 0.
    void (*change)(ko_venc_jpeg_huffman_param&);
    const char* error;
  } cases[] = {
      {"dc bits", [](ko_venc_jpeg_huffman_param& x) { x.dc_table[1].bits[15] = 4; },
       "value [4] for [dc_tables] is invalid. Cb dc_bits[15] should be equal Cr dc_bits[15]"},
      {"dc value", [](ko_venc_jpeg_huffman_param& x) { x.dc_table[2].val[0] = 4; },
       "value [0] for [dc_tables] is invalid. Cb dc_value[0] should be equal Cr dc_value[0]"},
      {"ac bits", [](ko_venc_jpeg_huffman_param& x) { x.ac_table[1].bits[2] = 200; },
       "value [200] for [ac_tables] is invalid. Cb ac_bits[2] should be equal Cr ac_bits[2]\n"},
      {"ac value 161", [](ko_venc_jpeg_huffman_param& x) { x.ac_table[2].val[161] = 0; },
       "value [161] for [ac_tables] is invalid. Cb ac_value[161] should be equal Cr ac_value[161]\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    taven_sim::ResetCaptures();
    // Working on a copy keeps h valid for the next case. The copy still carries the odd Y entries
    // set above, so the refusals come from the changed chroma entry alone.
    ko_venc_jpeg_huffman_param x = h;
    c.change(x);
    EXPECT_FALSE(m.CheckHuffmanParam(&x));
    EXPECT_EQ(Errors(), Names{c.error});
    EXPECT_EQ(ReportCodes(), Names{"EN0001"});
  }
}

// Predictions come in steps of 2 MiB. 32 x 32 gets one step, and 1920 x 1080 in 4:2:0, about 3 MB,
// gets two. An exact multiple goes one step higher: 1024 x 1024 x 2 is 2 MiB and yields 4, and
// 16384 x 16384 x 2 is 512 MiB and yields 514.
TEST_F(JpegeChecksTest, PredictedSizes) {
  ko_venc_jpeg_param param{};
  param.qfactor = 90;
  const struct {
    uint32_t chip, width, height, format, size;
  } cases[] = {
      {5, 32, 32, 1, 2097152u},
      {5, 1920, 1080, 1, 4194304u},
      {5, 1024, 1024, 8, 4194304u},
      {7, 16384, 16384, 7, 514u * 1024 * 1024},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " format " << c.format);
    Chip(c.chip);
    ko_video_frame_info frame{};
    frame.v_frame = Frame(c.width, c.height, c.format, 0, 0);
    // Neither the null planes nor a stride of 0 stops the prediction, although CheckJpegeFrame
    // would refuse both. It needs the dimensions and the format, so a caller can size the output
    // before any plane exists.
    frame.v_frame.width_stride[0] = 0;
    uint32_t size = 0;
    EXPECT_EQ(m.ko_mpi_venc_get_jpege_predicted_size_for_tvl(&frame, &param, &size), 0);
    EXPECT_EQ(size, c.size);
  }
  EXPECT_TRUE(taven_sim::Calls("halMemGetInfo").empty()) << "no address is read";
}

// Several cases are wrong in two ways to show the order: a null frame is named before a null size,
// a null param before a null size, and a null size before the unsupported format 3.
TEST_F(JpegeChecksTest, PredictionRefusals) {
  Chip(5);
  ko_video_frame_info frame{};
  frame.v_frame = Frame(64, 48, 1);
  ko_venc_jpeg_param param{};
  param.qfactor = 50;
  ko_venc_jpeg_param badQ{};
  ko_video_frame_info small = frame;
  // A width of 16 is below the lower bound of 32, so the same size check that guards channel
  // attributes refuses it with its summary line.
  small.v_frame.width = 16;
  ko_video_frame_info format3 = frame;
  SetRaw(format3.v_frame.pixel_format, 3);
  // 7 is a marker, not a possible prediction. The loop finds it unchanged after every refusal, so
  // the output must be written after the last check has passed.
  uint32_t size = 7;
  const struct {
    const char* name;
    const ko_video_frame_info* frame;
    const ko_venc_jpeg_param* param;
    uint32_t* size;
    uint32_t ret;
    const char* error;
  } cases[] = {
      {"frame and size null", nullptr, &param, nullptr, kNullPtr, "param[frame] is nullptr"},
      {"param null", &frame, nullptr, nullptr, kNullPtr, "param[jpegeParam] is nullptr"},
      {"size null", &format3, &param, nullptr, kNullPtr, "param[size] is nullptr"},
      {"size limit", &small, &param, &size, kIllegal, "check max pic width or max pic height fail.\n"},
      {"quality", &frame, &badQ, &size, kIllegal,
       "value [0] for [jpegParam->qfactor] is invalid. qfactor = 0 invalid, it should be 0XFFFFFFFF or between in [1, "
       "100]"},
      {"format", &format3, &param, &size, kIllegal,
       "value [3] for [frame->v_frame.pixel_format] is invalid. frame->v_frame.pixel_format = 3 invalid, it should be "
       "KO_PIXEL_FORMAT_YUV_SEMIPLANAR_420|KO_PIXEL_FORMAT_YVU_SEMIPLANAR_420|KO_PIXEL_FORMAT_YUYV_PACKED_422|"
       "KO_PIXEL_FORMAT_UYVY_PACKED_422|KO_PIXEL_FORMAT_YVYU_PACKED_422|KO_PIXEL_FORMAT_VYUY_PACKED_422"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    taven_sim::ResetCaptures();
    EXPECT_EQ(U(m.ko_mpi_venc_get_jpege_predicted_size_for_tvl(c.frame, c.param, c.size)), c.ret);
    EXPECT_EQ(Errors().back(), c.error);
    EXPECT_EQ(size, 7u) << "nothing written";
  }
}

}  // namespace
}  // namespace venc_test
