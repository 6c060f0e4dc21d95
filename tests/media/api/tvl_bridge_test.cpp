// The entry points of the descriptor media API and the code conversions:
// the order of their checks, their exact lines and line forms, the chip gate
// of the encode entry points, what reaches the operations, and the codes
// that come back.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "../layout/layout_test_support.h"
#include "base/ErrorCodeConversion.h"
#include "capi_fakes.h"
#include "ko_mpi_for_tvl.h"

namespace {

using ovra_test::Addr;
using ovra_test::Fakes;
using ovra_test::KeyValues;
using ovra_test::LogMessages;
using ovra_test::UseChip;

// An error line split into its prefix fields.
struct Line {
  // Parse matches the source line numbers and thread digits but drops them, so moving code inside
  // a library file breaks no expectation.
  std::string file, tag, func, thread, message;
  bool operator==(const Line& o) const {
    return file == o.file && tag == o.tag && func == o.func && thread == o.thread && message == o.message;
  }
};

std::ostream& operator<<(std::ostream& os, const Line& l) {
  return os << "[" << l.file << "][" << l.tag << "] [" << l.func << "] [" << l.thread << "] \"" << l.message << "\"";
}

Line Parse(const std::string& text) {
  // "[a.cpp:12][WRAP] [f:12] [tid:77] text" gives file a.cpp, tag WRAP, func f, thread tid and
  // message text. The message group is [\s\S]* because a dot does not match a newline, and some
  // expected messages end in one.
  static const std::regex kPrefix(R"(^\[([^:\]]+):\d+\]\[(\w+)\] \[([^:\]]+):\d+\] \[(T2|tid):?\d*\] ([\s\S]*)$)");
  std::smatch m;
  // Text of another shape comes back whole under question marks, so it matches no expected line
  // and the failure output shows what was logged.
  if (!std::regex_match(text, m, kPrefix)) return {"?", "?", "?", "?", text};
  return {m[1], m[2], m[3], m[4], m[5]};
}

std::vector<Line> ErrorLines() {
  std::vector<Line> lines;
  for (const std::string& text : ovra_test::LogTexts(DLOG_ERROR)) lines.push_back(Parse(text));
  return lines;
}

// The two line forms the tests tell apart: T expects tag OVRA with thread field T2, W expects tag
// WRAP with tid. The right message in the wrong form is a mismatch.
Line T(const char* file, const char* func, const char* message) { return {file, "OVRA", func, "T2", message}; }
Line W(const char* file, const char* func, const char* message) { return {file, "WRAP", func, "tid", message}; }

constexpr const char* kJpege = "jpege_mpi_for_tvl.cpp";
constexpr const char* kVdec = "vdec_mpi_for_tvl_internal.cpp";

// ---------------------------------------------------------------------------
// Conversions.

class ConversionTest : public ovra_test::SimTest {};

// Codes that start with 0xA005, 0xA007 or 0xA008 are accepted. A code from elsewhere and an
// unlisted code inside these groups both become 500000, so the logged line is what separates them.
// Some known codes, such as 0xA0058007, also give 500000 but log nothing.
TEST_F(ConversionTest, MediaCodesToDescriptorCodes) {
  const char* kNotOvra = "convert fail, the error code does not belong to OVRA.";
  const char* kUnknown = "convert fail, unknown error code.";
  // The low part alone does not decide the result: 0xA0058008 gives 148052, while 0xA0078008 and
  // 0xA0088008 give 200006. The 0x8000 bit is part of the match, since 0xA0078008 is known and
  // 0xA0070008 is not.
  const struct {
    uint32_t code;
    int32_t converted;
    const char* line;
  } cases[] = {
      {0, 0, nullptr},
      {0xA0078006u, 100000, nullptr},
      {0xA0058002u, 100000, nullptr},
      {0xA0088003u, 100000, nullptr},
      {0xA0078004u, 100000, nullptr},
      {0xA0058005u, 100000, nullptr},
      {0xA0058007u, 500000, nullptr},
      {0xA0058008u, 148052, nullptr},  // decode only
      {0xA0078008u, 200006, nullptr},
      {0xA0088008u, 200006, nullptr},
      {0xA0058009u, 500000, nullptr},
      {0xA008800Cu, 200000, nullptr},
      {0xA008800Du, 500000, nullptr},
      {0xA0078010u, 500000, nullptr},
      {0xA0088012u, 500000, nullptr},
      {0xA0058015u, 500000, nullptr},
      {0xA0028008u, 500000, kNotOvra},
      {0xA0038008u, 500000, kNotOvra},
      {0xA0408006u, 500000, kNotOvra},
      {0xFFFFFFFFu, 500000, kNotOvra},
      {0x00058006u, 500000, kNotOvra},
      {0xA0058001u, 500000, kUnknown},
      {0xA0078000u, 500000, kUnknown},
      {0xA007800Au, 500000, kUnknown},
      {0xA008800Bu, 500000, kUnknown},
      {0xA0058013u, 500000, kUnknown},
      {0xA0078014u, 500000, kUnknown},
      {0xA0078016u, 500000, kUnknown},
      {0xA0050006u, 500000, kUnknown},  // the 0x8000 bit clear
      {0xA0070008u, 500000, kUnknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.code);
    // Captures gather across calls, so without the reset a later case would also see the lines of
    // those before it.
    taven_sim::ResetCaptures();
    EXPECT_EQ(ovra::KoMpiToTvlErrCode(c.code), c.converted);
    EXPECT_EQ(LogMessages(DLOG_ERROR), c.line ? std::vector<std::string>{c.line} : std::vector<std::string>{});
  }
}

TEST_F(ConversionTest, VisionCodesToDecodeCodes) {
  // A code starting with 0xA007 keeps its low 16 bits and moves to 0xA005, as 0xA0078003 becomes
  // 0xA0058003. Zero stays zero. The other codes tried, one already in 0xA005 included, collapse
  // to 0xA0058015 with a line, so a second pass would lose the cause.
  const struct {
    uint32_t code;
    uint32_t converted;
    bool logged;
  } cases[] = {
      {0, 0, false},
      {0xA0078003u, 0xA0058003u, false},
      {0xA0078015u, 0xA0058015u, false},
      {0xA007803Fu, 0xA005803Fu, false},  // whatever the errno
      {0xA0088003u, 0xA0058015u, true},
      {0xA0058003u, 0xA0058015u, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.code);
    taven_sim::ResetCaptures();
    EXPECT_EQ(ovra::VpcToVdecErrCode(c.code), c.converted);
    EXPECT_EQ(LogMessages(DLOG_ERROR),
              c.logged ? std::vector<std::string>{"convert fail, this error code does not belong to Vpc."}
                       : std::vector<std::string>{});
  }
}

// ---------------------------------------------------------------------------
// Encode entry points.

const ko_video_frame_info kFrame{};
// These records live at namespace scope so that the captureless lambdas in the tables can take
// their addresses, which stay valid for the whole run.
const ko_venc_jpeg_param kJpegParam{};
const ko_venc_chn_attr kChnAttr{};
const ko_img_stream kOutBuf{};
const ko_jpege_outsize_info kOutSize{};
int32_t g_chn = 0;
uint32_t g_size = 0;
int g_rtStream = 0;

// A row serves both the chip test and the no-interface test. Messages keep their full stops and
// trailing newlines because they are compared exactly, and the bool after a message picks its line
// form: true for T, false for W.
struct EncodeBridge {
  const char* name;
  std::function<int32_t()> call;      // every argument set
  std::function<int32_t()> nullCall;  // one argument null; empty when nothing is checked
  const char* nullLine;
  bool nullT;
  const char* noInterfaceLine;
  bool noInterfaceT;
  const char* otherChipLine;
  bool otherChipT;
  const char* defaultOp;  // the operation that answers when the fake keeps its default
};

// A row added here is run by both encode tests. Set jpeg param and destroy end in operations named
// differently from the entry point, which is why defaultOp is stored apart from name.
const std::vector<EncodeBridge>& EncodeBridges() {
  static const std::vector<EncodeBridge> bridges = {
      {"ko_mpi_venc_set_jpeg_param_for_tvl", [] { return ko_mpi_venc_set_jpeg_param_for_tvl(1, &kJpegParam); },
       [] { return ko_mpi_venc_set_jpeg_param_for_tvl(1, nullptr); }, "jpeg_param is null", false,
       "venc wrapper or attr is null", false, "the interface ko_mpi_venc_set_jpeg_param_for_tvl is not supported",
       false, "ko_mpi_venc_set_jpeg_param"},
      {"ko_mpi_venc_get_jpege_predicted_size_for_tvl",
       [] { return ko_mpi_venc_get_jpege_predicted_size_for_tvl(&kFrame, &kJpegParam, &g_size); },
       [] { return ko_mpi_venc_get_jpege_predicted_size_for_tvl(&kFrame, &kJpegParam, nullptr); },
       "frame jpegParam or size is null", true, "venc wrapper is null", true,
       "the interface ko_mpi_venc_get_jpege_predicted_size_for_tvl is not supported.\n", true,
       "ko_mpi_venc_get_jpege_predicted_size_for_tvl"},
      {"ko_mpi_jpege_create_chn_for_tvl", [] { return ko_mpi_jpege_create_chn_for_tvl(&g_chn, &kChnAttr); },
       [] { return ko_mpi_jpege_create_chn_for_tvl(nullptr, &kChnAttr); }, "chn or attr is nullptr.\n", true,
       "venc wrapper is null", true, "the interface ko_mpi_jpege_create_chn_for_tvl is not supported.\n", true,
       "ko_mpi_jpege_create_chn_for_tvl"},
      {"ko_mpi_jpege_destroy_chn_for_tvl", [] { return ko_mpi_jpege_destroy_chn_for_tvl(1); }, nullptr, nullptr, false,
       "venc wrapper is null", true, "the interface ko_mpi_jpege_destroy_chn_for_tvl is not supported.\n", true,
       "ko_mpi_venc_destroy_chn"},
      {"ko_mpi_venc_send_jpege_frame_for_tvl",
       [] { return ko_mpi_venc_send_jpege_frame_for_tvl(1, &kFrame, &kOutBuf, &kOutSize, &g_rtStream); },
       [] { return ko_mpi_venc_send_jpege_frame_for_tvl(1, &kFrame, &kOutBuf, &kOutSize, nullptr); },
       "input param must not be null.", true, "venc wrapper is null", true,
       "the interface ko_mpi_venc_send_jpege_frame_for_tvl is not supported", true,
       "ko_mpi_venc_send_jpege_frame_for_tvl"},
  };
  return bridges;
}

Line EncodeLine(const EncodeBridge& b, const char* message, bool tForm) {
  return tForm ? T(kJpege, b.name, message) : W(kJpege, b.name, message);
}

using BridgeTest = ovra_test::FakeFamilyTest;
using BridgeNoFamilyTest = ovra_test::NoFamilyTest;

TEST_F(BridgeTest, EncodeEntryPointsCheckArgumentsThenTheChipType) {
  for (const EncodeBridge& b : EncodeBridges()) {
    SCOPED_TRACE(b.name);
    for (uint32_t chip : {2u, 4u, 5u}) {
      UseChip(chip);
      Fakes().Reset();
      // An empty std::function tests false, so destroy, which takes no pointer, skips this step.
      if (b.nullCall) {
        // The null argument is refused first, on every chip type.
        EXPECT_EQ(b.nullCall(), 100000);
        EXPECT_EQ(ErrorLines(), std::vector<Line>{EncodeLine(b, b.nullLine, b.nullT)});
        taven_sim::ResetCaptures();
      }
      const int32_t code = b.call();
      if (chip == 5) {
        // The fake keeps every default but the send: its own name answers.
        EXPECT_EQ(ovra_test::Reached(Fakes().venc), b.defaultOp);
        // A recorded call means the fake answered by itself, as for the send, whose code the
        // byte-for-byte test checks. With nothing recorded the default refused, and that refusal
        // converts to 200006.
        if (Fakes().venc.calls.empty()) EXPECT_EQ(code, 200006);
      } else {
        // A default operation on chip 5 gives 200006 as well, so the exact line and the empty call
        // list are what prove that the gate stopped the call.
        EXPECT_EQ(code, 200006);
        EXPECT_EQ(ErrorLines(), std::vector<Line>{EncodeLine(b, b.otherChipLine, b.otherChipT)});
        EXPECT_TRUE(Fakes().venc.calls.empty());
      }
      // Neither a refused chip nor a default encode operation files a report, unlike the vision
      // defaults further down.
      EXPECT_TRUE(taven_sim::Reports().empty());
    }
  }
}

// A missing wrapper and a null argument both return 100000, so the logged line is what tells them
// apart.
TEST_F(BridgeNoFamilyTest, EncodeEntryPointsWithoutInterface) {
  for (const EncodeBridge& b : EncodeBridges()) {
    SCOPED_TRACE(b.name);
    taven_sim::ResetCaptures();
    EXPECT_EQ(b.call(), 100000);
    EXPECT_EQ(ErrorLines(), std::vector<Line>{EncodeLine(b, b.noInterfaceLine, b.noInterfaceT)});
    EXPECT_TRUE(taven_sim::Reports().empty());
    if (!b.nullCall) continue;
    // A null argument is refused before the wrapper manager is asked.
    taven_sim::ResetCaptures();
    EXPECT_EQ(b.nullCall(), 100000);
    EXPECT_EQ(ErrorLines(), std::vector<Line>{EncodeLine(b, b.nullLine, b.nullT)});
    EXPECT_EQ(taven_sim::CallCount("halGetDeviceInfo"), 0u);
  }
}

TEST_F(BridgeTest, JpegEncodeRequestIsBuiltByteForByte) {
  ko_video_frame_info frame;
  ko_img_stream outBuf;
  ko_jpege_outsize_info outSize;
  auto fill = [](void* record, size_t size, uint8_t seed) {
    auto* bytes = static_cast<uint8_t*>(record);
    // Byte i is seed + 7i modulo 256. As 7 is odd, a value repeats only after 256 bytes, so a copy
    // from a nearby wrong offset shows. The seeds set the records apart at equal offsets: byte 8
    // is 57 in frame, 157 in outBuf and 1 in outSize (201 + 56 = 257).
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
  };
  fill(&frame, sizeof(frame), 1);
  fill(&outBuf, sizeof(outBuf), 101);
  fill(&outSize, sizeof(outSize), 201);
  Fakes().venc.Answer("ko_mpi_venc_send_jpege_frame_for_tvl", static_cast<int32_t>(0xA008800Cu));

  EXPECT_EQ(ko_mpi_venc_send_jpege_frame_for_tvl(6, &frame, &outBuf, &outSize, &g_rtStream), 200000);
  ASSERT_EQ(Fakes().venc.calls.size(), 1u);
  // The channel and the stream pointer go through unchanged. The three records are missing from
  // the arguments because they are merged into the request checked below.
  EXPECT_EQ(Fakes().venc.calls[0].args, (std::vector<int64_t>{6, Addr(&g_rtStream)}));

  // Starting from zeros makes the gaps part of the check: bytes 332 to 335 and 348 to 351 belong
  // to no copied field and must be zero in the request.
  std::vector<uint8_t> expected(352, 0);
  const auto* f = reinterpret_cast<const uint8_t*>(&frame);
  const auto* s = reinterpret_cast<const uint8_t*>(&outBuf);
  const auto* o = reinterpret_cast<const uint8_t*>(&outSize);
  std::memcpy(&expected[0], f, 320);       // the picture, without the two words after it
  std::memcpy(&expected[320], s + 8, 8);   // output buffer address
  std::memcpy(&expected[328], s + 16, 4);  // its length
  std::memcpy(&expected[336], o, 8);       // where the JPEG length goes
  std::memcpy(&expected[344], o + 8, 4);   // and its byte size
  EXPECT_EQ(Fakes().venc.request, expected);
}

// ---------------------------------------------------------------------------
// Vision entry points.

TEST_F(BridgeTest, VisionEntryPointsPassEverythingOnAndConvert) {
  // The vision entry points have no chip gate: chip 2, which the encode ones refuse, must give the
  // same results here as chip 5.
  for (uint32_t chip : {2u, 5u}) {
    UseChip(chip);
    Fakes().Reset();
    Fakes().vpc.Answer("ko_mpi_vpc_resize_for_tvl", static_cast<int32_t>(0xA0078003u));
    // A null picture and a null runtime stream reach the operation.
    EXPECT_EQ(ko_mpi_vpc_resize_for_tvl(4, nullptr, nullptr, 2.0, 2.0, 1, nullptr), 100000);
    ASSERT_EQ(Fakes().vpc.calls.size(), 1u);
    // The two 2.0 factors are absent from the recorded integers and pointers, so this comparison
    // does not cover them.
    EXPECT_EQ(Fakes().vpc.calls[0].args, (std::vector<int64_t>{4, 0, 0, 1, 0}));
    EXPECT_TRUE(taven_sim::Logs().empty());

    // An operation left at its default: its refusal, reported, then 200006.
    taven_sim::ResetCaptures();
    const ko_vpc_make_border_info border{};
    EXPECT_EQ(ko_mpi_vpc_pyrdown_for_tvl(4, nullptr, nullptr, 1, nullptr, 16, border, nullptr), 200006);
    EXPECT_EQ(LogMessages(DLOG_ERROR),
              std::vector<std::string>{
                  "The operation not supported. Reason: the interface ko_mpi_vpc_pyrdown_for_tvl is not supported"});
    EXPECT_EQ(KeyValues(ovra_test::OnlyReport()),
              std::vector<std::string>{"reason=the interface ko_mpi_vpc_pyrdown_for_tvl is not supported"});

    // Destroy goes to the ordinary destroy operation.
    taven_sim::ResetCaptures();
    Fakes().Reset();
    EXPECT_EQ(ko_mpi_vpc_destroy_chn_for_tvl(4), 200006);
    EXPECT_EQ(ovra_test::Reached(Fakes().vpc), "ko_mpi_vpc_destroy_chn");
  }
}

TEST_F(BridgeNoFamilyTest, VisionAndSystemEntryPointsWithoutInterface) {
  // Null pointers are fine here: the expected line names the wrapper, not an argument, so the
  // missing wrapper is what stops these calls.
  const std::function<int32_t()> visionCalls[] = {
      [] { return ko_mpi_vpc_create_chn_for_tvl(nullptr, nullptr); },
      [] { return ko_mpi_vpc_destroy_chn_for_tvl(1); },
      [] { return ko_mpi_vpc_calc_hist_for_tvl(1, nullptr, nullptr, 0, nullptr); },
  };
  for (const auto& call : visionCalls) {
    taven_sim::ResetCaptures();
    EXPECT_EQ(call(), 100000);
    EXPECT_EQ(LogMessages(DLOG_ERROR), std::vector<std::string>{"vpc wrapper is null"});
    EXPECT_TRUE(taven_sim::Reports().empty());
  }
  // The system start returns media codes, unconverted.
  taven_sim::ResetCaptures();
  // The media conversion would turn this code into 500000, for 0xA002 is not among its groups, so
  // getting it whole shows that no conversion runs. The cast is needed because the function
  // returns a signed int and the code has its top bit set.
  EXPECT_EQ(static_cast<uint32_t>(ko_mpi_sys_init_for_tvl()), 0xA0028015u);
  EXPECT_EQ(ErrorLines(),
            std::vector<Line>{W("sys_mpi_for_tvl.cpp", "ko_mpi_sys_init_for_tvl", "sys wrapper is null")});
  EXPECT_TRUE(taven_sim::Reports().empty());
}

TEST_F(BridgeTest, SystemStartReturnsTheMediaCode) {
  EXPECT_EQ(static_cast<uint32_t>(ko_mpi_sys_init_for_tvl()), 0xA0028008u);
  EXPECT_EQ(LogMessages(DLOG_ERROR),
            std::vector<std::string>{"the interface ko_mpi_sys_init_for_tvl is not supported"});
}

// ---------------------------------------------------------------------------
// JPEG decode and image information.

struct DecodeBridge {
  const char* name;
  std::function<int32_t()> call;
  std::function<int32_t()> nullCall;
  const char* nullLine;
  // True where the entry point logs a debug line made of "start " and its own name. Of the rows
  // below, the JPEG decode call alone has none.
  bool startLine;
};

ko_vdec_chn_attr g_vdecAttr{};
ko_vdec_stream g_vdecStream{};
ko_img_info g_imgInfo{};
ko_pic_info g_picInfo{};
int32_t g_components = 0;

// Unlike the encode rows, these need no form flags: start lines are expected in the T form and
// refusals in the W form.
const std::vector<DecodeBridge>& DecodeBridges() {
  static const std::vector<DecodeBridge> bridges = {
      {"ko_mpi_jpegd_create_chn_for_tvl", [] { return ko_mpi_jpegd_create_chn_for_tvl(&g_chn, &g_vdecAttr); }, nullptr,
       nullptr, true},
      {"ko_mpi_jpegd_destroy_chn_for_tvl", [] { return ko_mpi_jpegd_destroy_chn_for_tvl(1); }, nullptr, nullptr, true},
      {"ko_mpi_ovra_get_image_info_for_tvl",
       [] { return ko_mpi_ovra_get_image_info_for_tvl(KO_PT_JPEG, &g_vdecStream, &g_imgInfo, &g_components); },
       [] { return ko_mpi_ovra_get_image_info_for_tvl(KO_PT_JPEG, &g_vdecStream, nullptr, &g_components); },
       "stream or img_info is null", true},
      {"ko_mpi_ovra_get_pic_buf_size_for_tvl",
       [] { return ko_mpi_ovra_get_pic_buf_size_for_tvl(KO_PT_JPEG, &g_vdecStream, &g_picInfo); },
       [] { return ko_mpi_ovra_get_pic_buf_size_for_tvl(KO_PT_JPEG, nullptr, &g_picInfo); },
       "stream or out_pic_info is null", true},
      {"ko_mpi_jpegd_decode_for_tvl",
       [] {
         return ko_mpi_jpegd_decode_for_tvl(1, reinterpret_cast<const ko_img_stream_enhance*>(&g_vdecStream),
                                            &g_picInfo, &g_rtStream);
       },
       [] {
         // The runtime stream alone is null here, so the refusal shows that the last argument is
         // checked too.
         return ko_mpi_jpegd_decode_for_tvl(1, reinterpret_cast<const ko_img_stream_enhance*>(&g_vdecStream),
                                            &g_picInfo, nullptr);
       },
       "img_stream or out_pic_info or stream is null", false},
  };
  return bridges;
}

TEST_F(BridgeTest, DecodeEntryPointsLogTheirStartCheckAndConvert) {
  for (const DecodeBridge& b : DecodeBridges()) {
    SCOPED_TRACE(b.name);
    taven_sim::ResetCaptures();
    Fakes().Reset();
    const int32_t code = b.call();
    // The whole debug list is compared, so a second debug line fails, and the row without a start
    // line must log nothing at that level.
    const std::vector<Line> start = b.startLine
                                        ? std::vector<Line>{T(kVdec, b.name, (std::string("start ") + b.name).c_str())}
                                        : std::vector<Line>{};
    std::vector<Line> debug;
    for (const std::string& text : ovra_test::LogTexts(DLOG_DEBUG)) debug.push_back(Parse(text));
    EXPECT_EQ(debug, start);
    // Where the fake records a call, its code is not checked here. Otherwise a default answered,
    // and its refusal converts to 148052, the decode-only value of the conversion table.
    if (Fakes().vdec.calls.empty()) {
      // The defaults of the decode interface answer in the entry point's own name.
      EXPECT_EQ(code, 148052);
      EXPECT_EQ(LogMessages(DLOG_ERROR),
                std::vector<std::string>{std::string("the interface ") + b.name + " is not supported"});
    }
    if (!b.nullCall) continue;
    taven_sim::ResetCaptures();
    EXPECT_EQ(b.nullCall(), 100000);
    EXPECT_EQ(ErrorLines(), std::vector<Line>{W(kVdec, b.name, b.nullLine)});
  }
  // The component count is optional: a null one reaches the operation.
  Fakes().Reset();
  // The fake answers this call itself with 0. The null count must arrive as 0 in the last recorded
  // argument, and passing PNG would expose an entry point that sends a fixed JPEG type.
  EXPECT_EQ(ko_mpi_ovra_get_image_info_for_tvl(KO_PT_PNG, &g_vdecStream, &g_imgInfo, nullptr), 0);
  ASSERT_EQ(Fakes().vdec.calls.size(), 1u);
  EXPECT_EQ(Fakes().vdec.calls[0].args, (std::vector<int64_t>{KO_PT_PNG, Addr(&g_vdecStream), Addr(&g_imgInfo), 0}));
}

TEST_F(BridgeNoFamilyTest, DecodeEntryPointsWithoutInterface) {
  for (const DecodeBridge& b : DecodeBridges()) {
    SCOPED_TRACE(b.name);
    taven_sim::ResetCaptures();
    EXPECT_EQ(b.call(), 100000);
    // A missing wrapper and a null argument share both the code 100000 and the W form, so the
    // message is the only difference.
    EXPECT_EQ(ErrorLines(), std::vector<Line>{W(kVdec, b.name, "vdec wrapper is null")});
    if (!b.nullCall) continue;
    // A null argument is refused before the wrapper manager is asked.
    taven_sim::ResetCaptures();
    EXPECT_EQ(b.nullCall(), 100000);
    EXPECT_EQ(ErrorLines(), std::vector<Line>{W(kVdec, b.name, b.nullLine)});
    EXPECT_EQ(taven_sim::CallCount("halGetDeviceInfo"), 0u);
  }
}

}  // namespace
