// The kernel parameter checker through the kernel base's forwarders: the
// resolution ranges, the format sets and the one refusal each check makes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "graph/OvraKernelParamsChecker.h"
#include "graph_kernel_support.h"

namespace {

using ovra_test::ReportLines;
using Strings = std::vector<std::string>;

// Calls the format and size checks, partly through the forwarders of a kernel and partly on the
// shared checker, and compares the answer, the report and the error line. CheckingKernel exists to
// give OvraKernel an object: its build step does nothing, and the checks need no operator or
// descriptor. The first test walks named cases around the limits, resetting the captures before
// each so that one refusal can be told from two; the second sweeps format numbers for the answer
// alone.
class CheckingKernel : public Ovra::OvraKernel {
 public:
  int BuildOvraArgs(const std::shared_ptr<Ovra::OvraOpsDesc>&) override { return 0; }
};

// Fields not named here are zero, so the result can depend on format, width and height and nothing
// else.
ko_vpc_pic_info Pic(uint32_t format, uint32_t width, uint32_t height) {
  ko_vpc_pic_info pic{};
  pic.picture_format = static_cast<ko_pixel_format>(format);
  pic.picture_width = width;
  pic.picture_height = height;
  return pic;
}

// The cast lets numbers outside the accepted sets reach the checks, which have to refuse them.
ko_pixel_format Fmt(uint32_t value) { return static_cast<ko_pixel_format>(value); }

class ParamsCheckerTest : public ovra_test::SimTest {};

TEST_F(ParamsCheckerTest, OneRefusalPerCheck) {
  const CheckingKernel k;
  const Ovra::OvraKernelParamsChecker& checker = Ovra::OvraKernelParamsChecker::GetChecker();
  // Format 12 is in the accepted set, so the size alone decides the result.
  auto usual = [&](uint32_t w, uint32_t h) { return k.CheckSrcPicParams(Pic(12, w, h)); };
  // The checks stop at the first fault: format comes before size, as Pic(1, 0, 0) reports the
  // format alone, and width before height, as 5000 x 9000 names 5000. Parameter names are compared
  // exactly, so "Pic width" of the 4096 check and "pic width" of the 32k check are told apart.
  struct Case {
    const char* name;
    std::function<bool()> check;
    Strings refusal;  // value, param and reason; empty: accepted
  } cases[] = {
      {"6 x 4", [&] { return usual(6, 4); }, {}},
      {"4096 x 8192", [&] { return usual(4096, 8192); }, {}},
      {"width 5", [&] { return usual(5, 100); }, {"5", "Pic width", "pic width should be in [6, 4096], width is 5."}},
      {"width 4097",
       [&] { return usual(4097, 100); },
       {"4097", "Pic width", "pic width should be in [6, 4096], width is 4097."}},
      {"width 0", [&] { return usual(0, 100); }, {"0", "Pic width", "pic width should be in [6, 4096], width is 0."}},
      {"height 3",
       [&] { return k.CheckDstPicParams(Pic(69, 100, 3)); },
       {"3", "pic height", "pic height should be in [4, 8192], height is 3."}},
      {"height 8193",
       [&] { return checker.CheckResolutionLimit(100, 8193); },
       {"8193", "pic height", "pic height should be in [4, 8192], height is 8193."}},
      {"5000 x 9000: the width alone",
       [&] { return usual(5000, 9000); },
       {"5000", "Pic width", "pic width should be in [6, 4096], width is 5000."}},
      {"32k: 32768 x 32768", [&] { return k.Check32kResolutionLimit(32768, 32768); }, {}},
      {"32k: 4097 x 4", [&] { return k.Check32kSrcPicParams(Pic(1006, 4097, 4)); }, {}},
      {"32k: width 32769",
       [&] { return k.Check32kResolutionLimit(32769, 100); },
       {"32769", "pic width", "width is 32769, should be in [6, 32768]."}},
      {"32k: width 5",
       [&] { return k.Check32kDstPicParams(Pic(1012, 5, 100)); },
       {"5", "pic width", "width is 5, should be in [6, 32768]."}},
      {"32k: height 32769",
       [&] { return k.Check32kResolutionLimit(100, 32769); },
       {"32769", "pic height", "height is 32769, should be in [4, 32768]."}},
      {"32k: height 3",
       [&] { return k.Check32kResolutionLimit(100, 3); },
       {"3", "pic height", "height is 3, should be in [4, 32768]."}},
      {"source format 1, size not looked at",
       [&] { return k.CheckSrcPicParams(Pic(1, 0, 0)); },
       {"1", "Input pic format", "Ovra not supported input pic format:1."}},
      {"32k source format 13",
       [&] { return k.Check32kSrcPicParams(Pic(13, 0, 0)); },
       {"13", "Input pic format", "Ovra not supported input pic format:13."}},
      {"destination format 0",
       [&] { return k.CheckDstPicParams(Pic(0, 0, 0)); },
       {"0", "Output pic format", "Ovra not supported output pic format: 0."}},
      {"32k destination format 70",
       [&] { return k.Check32kDstPicParams(Pic(70, 0, 0)); },
       {"70", "Output pic format", "Ovra not supported output pic format: 70."}},
      {"YUV 1001", [&] { return k.CheckSupportedYUVFormat(Fmt(1001)); }, {}},
      {"YUV 12",
       [&] { return k.CheckSupportedYUVFormat(Fmt(12)); },
       {"12", "YUV format", "Ovra does not supported src format: 12."}},
      {"YUV 2000",
       [&] { return k.CheckSupportedYUVFormat(Fmt(2000)); },
       {"2000", "YUV format", "Ovra does not supported src format: 2000."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    taven_sim::ResetCaptures();
    // An empty refusal doubles as the expected answer true, so verdict and message cannot disagree
    // in the table.
    EXPECT_EQ(c.check(), c.refusal.empty());
    if (c.refusal.empty()) {
      EXPECT_TRUE(taven_sim::Reports().empty());
      continue;
    }
    const std::string& value = c.refusal[0];
    const std::string& param = c.refusal[1];
    const std::string& reason = c.refusal[2];
    // Comparing the whole list, and not its first element, is what catches a second report for the
    // same call.
    EXPECT_EQ(ReportLines(), Strings{"EN0001 value=" + value + " param=" + param + " reason=" + reason});
    EXPECT_EQ(ovra_test::ErrorMessages(), Strings{"value [" + value + "] for [" + param + "] is invalid. " + reason});
  }
}

TEST_F(ParamsCheckerTest, FormatSets) {
  const CheckingKernel k;
  const Ovra::OvraKernelParamsChecker& checker = Ovra::OvraKernelParamsChecker::GetChecker();
  // Numbers missing from the list are gaps to be refused, such as 12, which is in the RGB set
  // instead.
  const std::vector<uint32_t> yuv = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,   20,  21,
                                     22, 55, 56, 57, 58, 61, 62, 63, 64, 65, 66, 1000, 1001};
  const std::vector<uint32_t> rgb = {12, 69, 1006, 1012};
  // The sweep goes past 1012, the largest listed number, so that numbers between and above the
  // sets are tried too.
  for (uint32_t v = 0; v <= 1200; ++v) {
    SCOPED_TRACE(v);
    const bool inYuv = std::find(yuv.begin(), yuv.end(), v) != yuv.end();
    const bool inRgb = std::find(rgb.begin(), rgb.end(), v) != rgb.end();
    EXPECT_EQ(k.CheckSupportedYUVFormat(Fmt(v)), inYuv);
    EXPECT_EQ(checker.CheckSupportedSrcFormat(Fmt(v)), inRgb);
    EXPECT_EQ(checker.CheckSupportedDstFormat(Fmt(v)), inRgb);
  }
  // These lie at edges of the gaps and are asked of the checker itself, since the loop put the YUV
  // question through the kernel's forwarder: 23 and 54 border on 22 and 55.
  for (uint32_t v : {12u, 19u, 23u, 54u, 59u, 60u, 67u}) EXPECT_FALSE(checker.CheckSupportedYUVFormat(Fmt(v))) << v;
}

}  // namespace
