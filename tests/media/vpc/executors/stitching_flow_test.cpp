// Round-view stitching on a vision channel, played as the vision manager
// runs it: the set-up (checks, CalcStitchMem, the processor's workspace,
// TransferTable under the channel's stitching lock) with the tables read
// back from simulated device memory, and the run (the four-step remap task,
// its result, then the blend task over the middle pictures). Registered in
// both run modes: in host run mode the tables are staged and copied.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "executor_test_support.h"
#include "log_site.h"
#include "processor_fixture.h"
#include "stitching_test_support.h"
#include "vpc/config/VpcCfgPayload.h"
#include "vpc/executors/BlendExecutor.h"
#include "vpc/executors/Remapx4Executor.h"
#include "vpc/processor/VpcTaskParaChecker.h"

namespace {

using namespace processor_test;
using Ovra::Vpc::BlendExecutor;
using Ovra::Vpc::ChnStitchWorkspace;
using Ovra::Vpc::Remapx4Executor;
using stitching_test::Covering;
using stitching_test::Entry;

// Element numbers under which the run test looks up a node's affine and blend blocks in the
// launched task list.
constexpr uint16_t kAffineElement = 29;
constexpr uint16_t kBlendElement = 33;
// The value a table word has until a point is stored in it. The tests count and locate written
// entries by comparing with it.
constexpr uint32_t kUnwritten = Remapx4Executor::kUnwrittenWord;

bool HostRunMode() { return ovra::PlatformInfo::Instance().GetRunMode() != 0; }

// A user reference on the channel for as long as the copied workspace (its
// lock and addresses) is used.
class ChannelHold {
 public:
  // The result of GetChan is kept because the channel may not be available. Callers ask Held()
  // before they go on, and the destructor gives back a reference only if one was obtained.
  ChannelHold(Ovra::Vpc::VpcProcessor& processor, int32_t chn)
      : processor_(processor), chn_(chn), held_(processor.GetChan(0, chn)) {}
  ~ChannelHold() {
    if (held_) processor_.PutChan(0, chn_);
  }
  bool Held() const { return held_; }

 private:
  Ovra::Vpc::VpcProcessor& processor_;
  int32_t chn_;
  bool held_;
};

// The set-up of a channel, after the manager's null checks.
uint32_t SetUpStitching(Ovra::Vpc::VpcProcessor& processor, int32_t chn, const ko_roundview_stitching_param& param) {
  const ko_stiching_ipm_param& ipm = param.ipm_conf;
  const Remapx4Executor executor;
  // The table must have exactly one entry per output pixel, for example 2560 for 64 x 40. The
  // product is evaluated last, after both sizes have passed their limits.
  if (!executor.CheckResolutionLimit(ipm.src_pic_width, ipm.src_pic_height) ||
      !executor.CheckResolutionLimit(ipm.dest_pic_width, ipm.dest_pic_height) ||
      ipm.ipm_table_len != ipm.dest_pic_width * ipm.dest_pic_height) {
    return kErrIllegalParam;
  }
  // Reserved words have to be zero; Param() satisfies this by value-initialising the structure.
  for (uint32_t word : param.reserved) {
    if (word != 0) return kErrIllegalParam;
  }
  // The layout is worked out in a local record, so a failure in CalcStitchMem returns before the
  // channel has been touched.
  ChnStitchWorkspace ws{};
  ws.dstWidth = ipm.dest_pic_width;
  ws.dstHeight = ipm.dest_pic_height;
  uint32_t ret = executor.CalcStitchMem(ws, ipm);
  if (ret != 0) return ret;
  ChannelHold hold(processor, chn);
  if (!hold.Held()) return kErrUnexist;
  if ((ret = processor.SetChnStitchWorkspace(chn, ws)) != 0) return ret;
  Ovra::ChnMemoryHold memory;
  // Reads the channel's record back after setting it, and the transfer works with what is returned
  // here, including the lock taken on the next line.
  if ((ret = processor.GetChnStitchWorkspace(chn, ws, memory)) != 0) return ret;
  // Declared last, so destroyed first: the mutex is released before the memory hold and the
  // channel reference go, and it is not used after either of them has ended.
  std::lock_guard<std::mutex> stitching(*ws.lock);
  return executor.TransferTable(ws, ipm);
}

// A run of the channel into `dest`; the remap task's id too.
uint32_t RunStitching(Ovra::Vpc::VpcProcessor& processor, int32_t chn, const ko_vpc_pic_info& dest,
                      const ko_vpc_pic_info* cams, uint32_t camNum, uint32_t& taskId, uint32_t& remapId) {
  // The reference comes before the workspace is read and lasts until the function returns, the
  // same order as in the set-up.
  ChannelHold hold(processor, chn);
  if (!hold.Held()) return kErrUnexist;
  ChnStitchWorkspace ws{};
  Ovra::ChnMemoryHold memory;
  uint32_t ret = processor.GetChnStitchWorkspace(chn, ws, memory);
  if (ret != 0) return ret;
  Remapx4Executor remap;
  if (!remap.CheckDestFormat(dest.picture_format) ||
      !remap.CheckResolutionLimit(dest.picture_width, dest.picture_height)) {
    return kErrIllegalParam;
  }
  // Splits the four remap steps into two groups; the run test sees them as two batches of two
  // nodes.
  remap.SetTaskGroupNum(2);
  ko_transform_config config{};
  // The two values return in the affine block as the padding word 0x8080, since 128 is 0x80 in
  // each of its bytes.
  config.scalar_value[0] = 128;
  config.scalar_value[1] = 128;
  auto checkerCode = [] {
    // Fetches the code the checker recorded and clears it, so that it cannot be taken for the
    // result of a later call. If nothing was recorded, a general error is returned instead,
    // because a refusal must not come back as 0.
    const uint32_t recorded = Ovra::Vpc::VpcTaskParaChecker::GetAndResetCheckRet();
    return recorded != 0 ? recorded : kErrIllegalParam;
  };
  if (!remap.SetRemapPara(cams, camNum, ws.middlePics, 2, ws.luts, config, ws.lineBytes)) return checkerCode();
  // Held from here until the blend has been launched: the remap writes the channel's two middle
  // pictures and the blend reads them, so a second run must not start its own remap in between.
  std::lock_guard<std::mutex> stitching(*ws.lock);
  // The middle pictures follow the format of the first camera, 10001 for format 1 and 10002
  // otherwise. It is set in the local copy, and the run test checks that the channel's record
  // stays the same.
  const auto format = static_cast<ko_pixel_format>(cams[0].picture_format == 1 ? 10001 : 10002);
  ws.middlePics[0].picture_format = format;
  ws.middlePics[1].picture_format = format;
  if ((ret = processor.LaunchTask(chn, remap, remapId, -1)) != 0) return ret;
  // Waits for the remap, since the blend takes the middle pictures as its input. This also uses up
  // the remap's result, so the caller cannot fetch it again.
  if ((ret = processor.GetResult(chn, remapId, -1)) != 0) return ret;
  BlendExecutor blend(ws.middlePics[0], dest);
  ko_vpc_blending_config blending{};
  blending.alpha_pic = ws.alphaPic;
  if (!blend.SetUserPara(ws.middlePics[1], blending, true)) return checkerCode();
  // The blend is launched but not waited for. The caller gets its id in taskId and fetches the
  // result itself.
  return processor.LaunchTask(chn, blend, taskId, -1);
}

ko_roundview_stitching_param Param(uint32_t camW, uint32_t camH, uint32_t width, uint32_t height,
                                   const std::vector<ko_stiching_ipm_table>& table) {
  ko_roundview_stitching_param param{};
  param.ipm_conf = stitching_test::Ipm(camW, camH, width, height, &table);
  return param;
}

// The words of a table and the bytes of the alpha table, read from the
// simulated device memory.
std::vector<uint32_t> Words(const ko_remap_lut& lut) {
  // The size is in bytes, with four to a word. Each point takes two words, x and then y, so point
  // n of a table is found at 2 * n and 2 * n + 1.
  std::vector<uint32_t> words(lut.lut_size / 4);
  std::memcpy(words.data(), reinterpret_cast<const void*>(static_cast<uintptr_t>(lut.lut)), lut.lut_size);
  return words;
}
std::vector<uint8_t> Alpha(const ko_vpc_pic_info& pic) {
  std::vector<uint8_t> bytes(pic.picture_buffer_size);
  std::memcpy(bytes.data(), reinterpret_cast<const void*>(static_cast<uintptr_t>(pic.picture_address)),
              bytes.size());
  return bytes;
}
// The x and y words of a point.
uint32_t XWord(float x) { return static_cast<uint32_t>(std::lround(x * 256.0f)); }

// Expected messages are formatted rather than typed out because a float widened to double prints
// more digits than its literal: 639.999f does not print as 639.999000. The buffer has ample room
// for 1e30 with its 31 digits before the point.
std::string Printed(const char* format, double a, double b) {
  char text[256] = {};
  (void)std::snprintf(text, sizeof(text), format, a, b);
  return text;
}

class StitchingTest : public executor_test::PicturesTest<ProcessorTest> {
 protected:
  // Returns a copy of the channel's record. The memory hold ends with this function, so the
  // addresses in the copy are for use while the channel still has its workspace.
  ChnStitchWorkspace Workspace(int32_t chn) {
    ChnStitchWorkspace ws{};
    Ovra::ChnMemoryHold memory;
    EXPECT_EQ(processor->GetChnStitchWorkspace(chn, ws, memory), 0u);
    return ws;
  }
  // The single refusal of the last call: its error line and report.
  static std::vector<std::string> Refusal() {
    // Puts the error lines first, then the code and the key-value pairs of each report, into one
    // list. Comparing that list as a whole also shows that there was no second error line and no
    // second report.
    std::vector<std::string> seen = ovra_test::LogMessages(DLOG_ERROR);
    for (const taven_sim::Report& r : taven_sim::Reports()) {
      seen.push_back(r.code);
      for (const std::string& kv : ovra_test::KeyValues(r)) seen.push_back(kv);
    }
    return seen;
  }
  static std::vector<std::string> Invalid(const std::string& value, const std::string& param,
                                          const std::string& reason) {
    // Has to keep the order in which Refusal() collects: the log line, the code, then value, param
    // and reason.
    return {"value [" + value + "] for [" + param + "] is invalid. " + reason, "EN0001", "value=" + value,
            "param=" + param, "reason=" + reason};
  }
};

// ---- set-up ---------------------------------------------------------------------------

TEST_F(StitchingTest, SetUpOfAFullHdPictureFillsTablesAndAlpha) {
  const int32_t chn = NewChannel();
  taven_sim::ResetCaptures();
  // Value-initialised entries have weights of 0, so a pixel not set below leaves its table words
  // alone. That is what makes the exact count of written words further down possible.
  std::vector<ko_stiching_ipm_table> table(1920 * 1080);  // zero weights: nothing is written
  auto at = [&](uint32_t x, uint32_t y) -> ko_stiching_ipm_table& { return table[y * 1920 + x]; };
  at(3, 2) = Entry(0, 1, 0.5f, 0.5f, 10.999f, 7.25f, 0.1f, 2.5f);
  at(100, 700) = Entry(1, 2, 0.25f, 0.75f, 1, 1, 1, 1);   // lower-left quarter
  at(1500, 800) = Entry(3, 3, 1.0f, 0.0f, 2, 3, 1, 1);    // right half
  // Camera 3 does not reach column 5, but with both weights at 0 the entry is skipped rather than
  // refused for coverage.
  at(5, 5) = Entry(0, 3, 0.0f, 0.0f, 1, 1, 1, 1);
  at(5, 6) = Entry(0, 0, 0.5f, 0.5f, 1, 1, 4, 5);          // the second point's words remain
  ASSERT_EQ(SetUpStitching(*processor, chn, Param(1280, 720, 1920, 1080, table)), 0u);

  const ChnStitchWorkspace ws = Workspace(chn);
  // Cameras 0 and 2 have the upper and lower halves at full width, cameras 1 and 3 the left and
  // right halves at full height. At 8 bytes per point both shapes need 1920 * 540 * 8 = 960 * 1080
  // * 8 = 8294400 bytes.
  const uint32_t sizes[4][2] = {{1920, 540}, {960, 1080}, {1920, 540}, {960, 1080}};
  for (uint32_t k = 0; k < 4; ++k) {
    EXPECT_EQ(ws.luts[k].dest_pic_width, sizes[k][0]);
    EXPECT_EQ(ws.luts[k].dest_pic_height, sizes[k][1]);
    EXPECT_EQ(ws.luts[k].lut_size, 8294400u);
  }
  // The middle pictures have 3 bytes per pixel: 1920 * 3 = 5760 and 960 * 3 = 2880 per line, and
  // 1920 * 1080 * 3 = 6220800 in total. The alpha table has one byte per pixel.
  EXPECT_EQ(std::vector<uint32_t>(ws.lineBytes, ws.lineBytes + 4), (std::vector<uint32_t>{5760, 2880, 5760, 2880}));
  EXPECT_EQ(ws.middlePics[0].picture_buffer_size, 6220800u);
  EXPECT_EQ(ws.alphaPic.picture_buffer_size, 2073600u);

  const std::vector<uint32_t> cam0 = Words(ws.luts[0]);
  const std::vector<uint32_t> cam1 = Words(ws.luts[1]);
  const std::vector<uint32_t> cam2 = Words(ws.luts[2]);
  const std::vector<uint32_t> cam3 = Words(ws.luts[3]);
  // Coordinates are stored in 256ths, rounded to the nearest. Pixel (3, 2) is entry 2 * 1920 + 3 =
  // 3843 here, and 10.999 * 256 = 2815.7 becomes 2816, or 0xB00. Camera 1's table is 960 wide, so
  // the same pixel is entry 1923 there, and 0.1 * 256 = 25.6 becomes 26, or 0x1A.
  EXPECT_EQ(cam0[2 * 3843], 0xB00u);
  EXPECT_EQ(cam0[2 * 3843 + 1], 0x740u);
  EXPECT_EQ(cam1[2 * 1923], 0x1Au);
  EXPECT_EQ(cam1[2 * 1923 + 1], 0x280u);
  const std::vector<uint8_t> alpha = Alpha(ws.alphaPic);
  EXPECT_EQ(alpha[2 * 1920 + 3], 128u);
  // Alpha is the weight of camera 0 or 2 in 256ths, whichever place the entry names it in: camera
  // 2 has 0.75 here, and 0.75 * 256 = 192. Pixel (1500, 800) comes from camera 3 alone and
  // therefore gets 0.
  EXPECT_EQ(alpha[700 * 1920 + 100], 192u) << "camera 2 named second";
  EXPECT_EQ(alpha[800 * 1920 + 1500], 0u);
  EXPECT_EQ(cam1[2 * (700 * 960 + 100)], 0x100u);
  EXPECT_EQ(cam2[2 * ((700 - 540) * 1920 + 100)], 0x100u);
  // Tables are indexed from the corner of their own region: column 1500 is 1500 - 960 = 540 for
  // camera 3, just as row 700 is 700 - 540 = 160 for camera 2.
  EXPECT_EQ(cam3[2 * (800 * 960 + 540)], 0x200u);
  EXPECT_EQ(cam3[2 * (800 * 960 + 540) + 1], 0x300u);
  EXPECT_EQ(cam0[2 * (6 * 1920 + 5)], 0x400u);
  EXPECT_EQ(cam0[2 * (6 * 1920 + 5) + 1], 0x500u);
  // Every other word is still the initial one, zero weights included.
  size_t written = 0;
  for (const std::vector<uint32_t>* words : {&cam0, &cam1, &cam2, &cam3}) {
    for (uint32_t w : *words) written += w != kUnwritten ? 1 : 0;
  }
  // Six points of two words: two each from pixels (3, 2) and (100, 700), one from (1500, 800),
  // whose second weight is 0, and one from (5, 6), where both points land in the same place.
  EXPECT_EQ(written, 2u * 6);
  EXPECT_EQ(cam0[2 * (5 * 1920 + 5)], kUnwritten);
  EXPECT_EQ(cam3[2 * (5 * 960 + 5)], kUnwritten);

  if (HostRunMode()) {
    const std::vector<taven_sim::Call> allocs = taven_sim::Calls("rtMallocHost");
    ASSERT_EQ(allocs.size(), 1u);
    // One staging block holds the four point tables and the alpha table, and each of the five is
    // then copied on its own. The block must be freed by the time the set-up returns.
    EXPECT_EQ(allocs[0].args[0], 4 * 8294400 + 2073600);
    const std::vector<taven_sim::Call> copies = taven_sim::Calls("rtMemcpy");
    ASSERT_EQ(copies.size(), 5u);
    for (const taven_sim::Call& copy : copies) EXPECT_EQ(copy.args[2], 1) << "host to device";
    EXPECT_EQ(LiveBlocks(taven_sim::MemoryKind::kHost), 0u);
  } else {
    EXPECT_EQ(taven_sim::CallCount("rtMallocHost"), 0u);
    EXPECT_EQ(taven_sim::CallCount("rtMemcpy"), 0u);
  }
}

TEST_F(StitchingTest, OddSizesSkipThePixelsOutsideBothRegionsOfAPair) {
  const int32_t chn = NewChannel();
  // Halves round down: 11 x 7 gives regions 5 wide and 3 high. Rows 0 to 2 and 3 to 5 belong to
  // cameras 0 and 2, columns 0 to 4 and 5 to 9 to cameras 1 and 3, which leaves row 6 and column
  // 10 without a region in their pair.
  const std::vector<ko_stiching_ipm_table> table = Covering(11, 7);
  ASSERT_EQ(SetUpStitching(*processor, chn, Param(640, 480, 11, 7, table)), 0u);
  const ChnStitchWorkspace ws = Workspace(chn);
  EXPECT_EQ(ws.luts[0].dest_pic_width, 11u);
  EXPECT_EQ(ws.luts[0].dest_pic_height, 3u);
  EXPECT_EQ(ws.luts[1].dest_pic_width, 5u);
  EXPECT_EQ(ws.luts[1].dest_pic_height, 7u);
  // Each table entry holds the point of its own pixel.
  struct Region {
    uint32_t x0, y0;
    bool second;  // the entry's second point
  };
  const Region regions[] = {{0, 0, false}, {0, 0, true}, {0, 3, false}, {5, 0, true}};
  for (uint32_t k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    const std::vector<uint32_t> words = Words(ws.luts[k]);
    const uint32_t w = ws.luts[k].dest_pic_width;
    for (uint32_t n = 0; n < w * ws.luts[k].dest_pic_height; ++n) {
      // Turns table entry n back into its output pixel. For camera 3, entry 7 with a width of 5 is
      // pixel (5 + 2, 1), whose second point is (7.25, 1.5).
      const float x = static_cast<float>(regions[k].x0 + n % w);
      const float y = static_cast<float>(regions[k].y0 + n / w);
      ASSERT_EQ(words[2 * n], XWord(regions[k].second ? x + 0.25f : x + 0.5f)) << n;
      ASSERT_EQ(words[2 * n + 1], XWord(regions[k].second ? y + 0.5f : y + 0.25f)) << n;
    }
  }
  EXPECT_EQ(Alpha(ws.alphaPic), std::vector<uint8_t>(77, 128)) << "row 6 and column 10 too";
}

TEST_F(StitchingTest, RefusedEntriesEndTheTransferAndKeepTheChannelSet) {
  struct Case {
    const char* what;
    uint32_t x, y;
    ko_stiching_ipm_table entry;
    std::vector<std::string> refusal;
  };
  const float far = 1e30f;
  // With 64 x 40 the halves meet at row 20 and column 32. The range is checked on the rounded
  // value: 639.999 * 256 rounds to 163840, which is exactly 640. Values too large for an int are
  // reported as 2147483647. A coordinate is refused even when its weight is 0, as the second y at
  // 480 shows.
  const std::vector<Case> cases = {
      {"camera 0 in the lower half", 3, 30, Entry(0, 1, 0.5f, 0.5f, 1, 1, 1, 1),
       Invalid("0", "Ipm table pic1_index", "pic 1 index 0 does not cover output pixel (3, 30)\n")},
      {"camera 3 in the left half", 3, 3, Entry(0, 3, 0.5f, 0.5f, 1, 1, 1, 1),
       Invalid("3", "Ipm table pic2_index", "pic 2 index 3 does not cover output pixel (3, 3)\n")},
      {"x rounds up to the width", 5, 1, Entry(0, 1, 0.5f, 0.5f, 639.999f, 1.25f, 1, 1),
       Invalid("640", "xInt1",
               Printed("pic1 coordinates(%f, %f) cannot be large than (640, 480)\n", 639.999f, 1.25f))},
      {"x far beyond", 5, 1, Entry(0, 1, 0.5f, 0.5f, far, 1.25f, 1, 1),
       Invalid("2147483647", "xInt1", Printed("pic1 coordinates(%f, %f) cannot be large than (640, 480)\n", far, 1.25))},
      {"infinite y", 5, 1, Entry(0, 1, 0.5f, 0.5f, 1, INFINITY, 1, 1),
       Invalid("2147483647", "yInt1", "pic1 coordinates(1.000000, inf) cannot be large than (640, 480)\n")},
      {"second y at the height, zero weight", 5, 1, Entry(0, 1, 1.0f, 0.0f, 1, 1, 1, 480.0f),
       Invalid("480", "yInt2", "pic2 coordinates y(480.000000) cannot be large than (480)\n")},
      {"pic2 index in row 17", 0, 17, Entry(0, 4, 0.5f, 0.5f, 1, 1, 1, 1),
       Invalid("4", "Ipm table pic2_index", "pic 2 index 4 should be in [0, 3]\n")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A channel accepts a single set-up, so each case needs a new one.
    const int32_t chn = NewChannel();
    std::vector<ko_stiching_ipm_table> table = Covering(64, 40);
    table[c.y * 64 + c.x] = c.entry;
    taven_sim::ResetCaptures();
    EXPECT_EQ(SetUpStitching(*processor, chn, Param(640, 480, 64, 40, table)), kErrIllegalParam);
    EXPECT_EQ(Refusal(), c.refusal);
    // The transfer's own refusals name it; the entry check names itself.
    const bool transfers = c.refusal[0].find("cannot be large than") != std::string::npos ||
                           c.refusal[0].find("does not cover") != std::string::npos;
    EXPECT_EQ(ovra_test::LineSitesOf(DLOG_ERROR, c.refusal[0]),
              (std::vector<ovra_test::Site>{
                  {transfers ? "TransferTable" : "CheckRoundviewIpmTable", "Remapx4Executor.cpp"}}));
    if (HostRunMode()) EXPECT_EQ(taven_sim::CallCount("rtMemcpy"), 5u) << "copied also after a refusal";

    // The entries before the refused one are written, the rest not.
    const ChnStitchWorkspace ws = Workspace(chn);
    EXPECT_TRUE(ws.memAllocated);
    const std::vector<uint32_t> cam0 = Words(ws.luts[0]);
    const std::vector<uint32_t> cam1 = Words(ws.luts[1]);
    const uint32_t refused = c.y * 64 + c.x;
    for (uint32_t y = 0; y < 20; ++y) {
      for (uint32_t x = 0; x < 64; ++x) {
        // Entries are handled row by row, so the written ones are those with a lower index. For a
        // refusal at (5, 1), index 69, row 0 and the first five pixels of row 1 are written. The
        // refused entry itself writes nothing, even if its first point is good, so both points are
        // checked before either is stored.
        const bool before = y * 64 + x < refused;
        ASSERT_EQ(cam0[2 * (y * 64 + x)] != kUnwritten, before) << x << ", " << y;
        if (x < 32) ASSERT_EQ(cam1[2 * (y * 32 + x)] != kUnwritten, before) << x << ", " << y;
      }
    }
    if (c.y == 17) {
      const std::vector<uint8_t> alpha = Alpha(ws.alphaPic);
      EXPECT_EQ(std::vector<uint8_t>(alpha.begin(), alpha.begin() + 17 * 64), std::vector<uint8_t>(17 * 64, 128));
      EXPECT_EQ(cam0[2 * (16 * 64 + 63)], XWord(63.5f));
      EXPECT_EQ(cam0[2 * (16 * 64 + 63) + 1], XWord(16.25f));
    }
    taven_sim::ResetCaptures();
    // The same bad table is passed again, yet the answer is kErrNotPerm and not kErrIllegalParam:
    // the existing workspace is refused before the entries are looked at.
    EXPECT_EQ(SetUpStitching(*processor, chn, Param(640, 480, 64, 40, table)), kErrNotPerm)
        << "the workspace stays set";
  }
}

TEST_F(StitchingTest, TheLastFractionBelowTheWidthIsKept) {
  const int32_t chn = NewChannel();
  std::vector<ko_stiching_ipm_table> table = Covering(64, 40);
  table[2 * 64 + 3].pic1_coordinates.x = 639.998f;
  ASSERT_EQ(SetUpStitching(*processor, chn, Param(640, 480, 64, 40, table)), 0u);
  // 639.998 * 256 = 163839.5 less a little, which rounds down to 163839, or 0x27FFF, one step
  // below the width of 640. The case above with 639.999 rounds up to 640 and is refused.
  EXPECT_EQ(Words(Workspace(chn).luts[0])[2 * (2 * 64 + 3)], 0x27FFFu);
}

TEST_F(StitchingTest, FailedStagingAnswersItsCode) {
  if (!HostRunMode()) GTEST_SKIP() << "device run mode writes in place";
  struct Case {
    const char* function;
    uint32_t code;
    const char* message;
  };
  const Case cases[] = {{"rtMallocHost", kErrNoMem, "Malloc host buffer failed"},
                        {"rtMemcpy", kErrSysError, "Copy buffer from host to device failed"}};
  const std::vector<ko_stiching_ipm_table> table = Covering(64, 40);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.function);
    const int32_t chn = NewChannel();
    taven_sim::ResetCaptures();
    taven_sim::FailCalls(c.function, 1, 1);
    EXPECT_EQ(SetUpStitching(*processor, chn, Param(640, 480, 64, 40, table)), c.code);
    executor_test::ExpectInternalError(c.message);
    const std::vector<ovra_test::Site> transfer{{"TransferTable", "Remapx4Executor.cpp"}};
    EXPECT_EQ(ovra_test::LineSitesOf(DLOG_ERROR, c.message), transfer);
    EXPECT_EQ(ovra_test::ReportsOf(c.message), transfer);
    // The staging block must be gone on both failure paths, including the one where it was
    // allocated and the copy then failed.
    EXPECT_EQ(LiveBlocks(taven_sim::MemoryKind::kHost), 0u);
    EXPECT_TRUE(Workspace(chn).memAllocated);
    // The workspace was set before the staging failed and is kept, so a second attempt on this
    // channel is refused although its table is good.
    EXPECT_EQ(SetUpStitching(*processor, chn, Param(640, 480, 64, 40, table)), kErrNotPerm);
  }
}

// ---- run --------------------------------------------------------------------------------

class StitchingRunTest : public StitchingTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(StitchingTest::SetUp());
    // The cameras match the source size of 1280 x 720 given to the set-ups below.
    for (uint32_t k = 0; k < 4; ++k) cams[k] = Pic(1, 1280, 720);
    dest = Pic(12, 1920, 1080);
  }
  ko_vpc_pic_info cams[4]{};
  ko_vpc_pic_info dest{};
};

TEST_F(StitchingRunTest, RemapsFourCamerasInTwoBatchesThenBlends) {
  const int32_t chn = NewChannel();
  // A set-up whose transfer failed at its first entry: runs are accepted.
  std::vector<ko_stiching_ipm_table> table(1920 * 1080);
  // Index 7 is outside 0 to 3, so the transfer stops at the very first entry. The workspace is in
  // place by then, which is all a run asks for.
  table[0].pic1_index = 7;
  ASSERT_EQ(SetUpStitching(*processor, chn, Param(1280, 720, 1920, 1080, table)), kErrIllegalParam);
  const ChnStitchWorkspace ws = Workspace(chn);
  taven_sim::ResetCaptures();
  uint32_t taskId = 0;
  uint32_t remapId = 0;
  ASSERT_EQ(RunStitching(*processor, chn, dest, cams, 4, taskId, remapId), 0u);
  EXPECT_NE(taskId, remapId);
  EXPECT_EQ(processor->GetResult(chn, taskId, -1), 0u) << "the caller's task is the blend's";
  // RunStitching has already fetched this result, so asking for it again is an error; the blend's
  // result above was still there to fetch.
  EXPECT_EQ(processor->GetResult(chn, remapId, 0), kErrIllegalParam) << "the remap result was fetched";

  const std::vector<taven_sim::CmdlistRequest> requests = taven_sim::CmdlistRequests();
  ASSERT_EQ(requests.size(), 2u);
  const ListView remap = ReadList(requests[0].tlv);
  EXPECT_EQ(remap.batchNodes, (std::vector<uint16_t>{2, 2}));
  ASSERT_EQ(remap.nodeElements.size(), 4u);
  struct Node {
    uint32_t camera;
    uint64_t out;
    uint32_t heightM1, widthM1, stride;
  };
  const uint64_t mid0 = ws.middlePics[0].picture_address;
  const uint64_t mid1 = ws.middlePics[1].picture_address;
  // Cameras 0 and 2 write the first middle picture, with camera 2 starting 540 lines of 5760 bytes
  // further on, at 3110400. Cameras 1 and 3 write the second, with camera 3 starting 960 pixels of
  // 3 bytes, or 2880, into the line. The stride is that of the point table: 1920 * 8 = 15360 or
  // 960 * 8 = 7680.
  const Node nodes[] = {{0, mid0, 539, 1919, 15360},
                        {1, mid1, 1079, 959, 7680},
                        {2, mid0 + 3110400, 539, 1919, 15360},
                        {3, mid1 + 2880, 1079, 959, 7680}};
  for (uint32_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const ListView::Element* element = remap.Find(i, kAffineElement);
    ASSERT_NE(element, nullptr);
    const auto affine = ReadAt<Ovra::Vpc::Affine>(requests[0].tlv, element->offset);
    EXPECT_EQ(affine.srcHeightM1, 719u);
    EXPECT_EQ(affine.srcWidthM1, 1279u);
    EXPECT_EQ(affine.dstHeightM1, nodes[i].heightM1);
    EXPECT_EQ(affine.dstWidthM1, nodes[i].widthM1);
    EXPECT_EQ(affine.lutStride, nodes[i].stride);
    EXPECT_EQ(static_cast<uint64_t>(affine.lutAddrHigh) << 32 | affine.lutAddrLow, ws.luts[nodes[i].camera].lut);
    EXPECT_EQ(static_cast<uint64_t>(affine.dstAddrHigh) << 32 | affine.dstAddrLow, nodes[i].out);
    EXPECT_EQ(affine.padValue[0], 0x8080u);
    EXPECT_EQ(affine.bilinear, 1u);
  }
  const ListView blend = ReadList(requests[1].tlv);
  ASSERT_EQ(blend.nodeElements.size(), 1u);
  EXPECT_NE(blend.Find(0, kBlendElement), nullptr);
  const ChnStitchWorkspace after = Workspace(chn);
  // The copy was taken before the run, so this also covers the middle pictures' format, which
  // RunStitching sets in its own copy only.
  EXPECT_EQ(std::memcmp(&after, &ws, sizeof(ws)), 0) << "a run changes nothing in the record";
}

TEST_F(StitchingRunTest, RefusedRunsLaunchNothing) {
  // The workspace of a channel without a set-up can still be read, but its sizes are 0. The
  // refusal therefore comes from the remap's parameter check and takes two error lines.
  const int32_t withoutSetUp = NewChannel();
  const int32_t chn = NewChannel();
  const std::vector<ko_stiching_ipm_table> table = Covering(64, 40);
  ASSERT_EQ(SetUpStitching(*processor, chn, Param(1280, 720, 64, 40, table)), 0u);
  ko_vpc_pic_info yuv422 = dest;
  yuv422.picture_format = static_cast<ko_pixel_format>(3);
  struct Case {
    const char* what;
    int32_t chn;
    const ko_vpc_pic_info* dest;
    uint32_t cameras;
    std::vector<std::string> errors;
  };
  const std::vector<Case> cases = {
      {"no set-up", withoutSetUp, &dest, 4,
       {"value [0] for [pic width] is invalid. set width = 0 failed, its range should be [10, 4096]",
        "Check luts[0].src_pic_width = 0, luts[0].src_pic_height = 0 failed."}},
      {"three cameras", chn, &dest, 3, {"value [3] for [input pic num] is invalid. input pic num 3 should be 4\n"}},
      {"output format 3", chn, &yuv422, 4,
       {"value [3] for [format] is invalid. dest pic format num 3 should be [1,2] or [12, 13]\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    taven_sim::ResetCaptures();
    uint32_t taskId = 0;
    uint32_t remapId = 0;
    EXPECT_EQ(RunStitching(*processor, c.chn, *c.dest, cams, c.cameras, taskId, remapId), kErrIllegalParam);
    EXPECT_EQ(ovra_test::LogMessages(DLOG_ERROR), c.errors);
    // Nothing may have been requested or launched: each refusal comes before the first LaunchTask,
    // so no remap is left behind without its blend.
    EXPECT_TRUE(taven_sim::CmdlistRequests().empty());
    EXPECT_TRUE(taven_sim::Launches().empty());
  }
}

}  // namespace
