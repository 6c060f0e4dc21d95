// The vision manager's round-view stitching on chip type 8: the set-up's
// checks and what the channel keeps after each outcome, the per-frame run
// (the remap waited for, then the blend whose id the caller gets), its
// failures at each step with the stitching lock free again, and a destroy
// that waits for a run in progress.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "manager_test_support.h"
#include "stitching_test_support.h"

namespace {

using namespace manager_test;
using Ovra::Vpc::ChnStitchWorkspace;
using stitching_test::Covering;

// This refusal covers a workspace that already exists. A second set-up gets it after a successful
// first one, and also after one that failed half-way.
constexpr int32_t kNotPerm = static_cast<int32_t>(0xA0078009u);
constexpr int32_t kBufFull = static_cast<int32_t>(0xA007800Fu);
constexpr uint32_t kWidth = 64;
constexpr uint32_t kHeight = 40;

// `frames` keeps pointers to `dest` and `cams`, so a test that assigns new pictures to those
// members changes what the next Stitch sends without rebuilding `frames`. SetUpStitching likewise
// reads `table` as it is at the time of the call.
class StitchTest : public ChannelsTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ChannelsTest::SetUp());
    table = Covering(kWidth, kHeight);
    for (ko_vpc_pic_info& cam : cams) cam = Pic(1, 640, 480);
    dest = Pic(12, kWidth, kHeight);
    frames = {&dest, 4, cams};
  }
  // Clears both sets of captures. Tests call it right before the step under test, so that launch
  // counts, messages and reports read afterwards belong to that step and not to the set-up.
  static void Reset() {
    taven_sim::ResetCaptures();
    taven_sim::ResetDeviceCaptures();
  }
  // The sizes can be varied, but the table is always the fixture's, with 64 * 40 = 2560 entries. A
  // caller that passes another output size also has to supply a matching table, or expect the
  // length check to refuse it.
  ko_roundview_stitching_param Param(uint32_t camW = 640, uint32_t camH = 480, uint32_t width = kWidth,
                                     uint32_t height = kHeight) const {
    ko_roundview_stitching_param param{};
    param.ipm_conf = stitching_test::Ipm(camW, camH, width, height, &table);
    return param;
  }
  int32_t SetUpStitching(int32_t channel) {
    const ko_roundview_stitching_param param = Param();
    return manager->ko_mpi_vpc_set_roundview_stitching_param(channel, &param);
  }
  // The id of the task lands in the fixture's `taskId`, which the tests then use to fetch the
  // result. Tests that need the call to give up at once pass a time-out of 0.
  int32_t Stitch(int32_t channel, int32_t milliSec = -1) {
    return manager->ko_mpi_vpc_roundview_stitching(channel, &frames, &taskId, milliSec);
  }
  // Returns a copy of the channel's workspace record. The memory hold is local and ends with this
  // function, so the addresses and the lock in the copy may be used only while the test keeps the
  // channel alive.
  ChnStitchWorkspace Workspace(int32_t channel) {
    ChnStitchWorkspace ws{};
    Ovra::ChnMemoryHold memory;
    EXPECT_EQ(processor->GetChnStitchWorkspace(channel, ws, memory), 0u);
    return ws;
  }
  // The lock is free: taken and given back at once.
  static bool Free(std::mutex* lock) {
    // A null lock counts as not free, so a channel without a set-up cannot pass this check by
    // accident. It must be called from a thread that does not hold the lock itself, because
    // try_lock on an owned std::mutex is undefined.
    if (lock == nullptr || !lock->try_lock()) return false;
    lock->unlock();
    return true;
  }
  // Copies the table's contents out, so that a later comparison sees the old bytes even if the
  // memory behind the address is rewritten. The address is read directly, so it has to be readable
  // by the test process.
  static std::vector<uint8_t> Bytes(const ko_remap_lut& lut) {
    std::vector<uint8_t> bytes(lut.lut_size);
    std::memcpy(bytes.data(), reinterpret_cast<const void*>(static_cast<uintptr_t>(lut.lut)), bytes.size());
    return bytes;
  }
  // Formats a code as the log lines show it: lower case, without a prefix, through an unsigned
  // cast. 0xA007800F becomes "a007800f", eight digits that fit the 16-byte buffer with the
  // terminator.
  static std::string Hex(int32_t code) {
    char text[16] = {};
    (void)std::snprintf(text, sizeof(text), "%x", static_cast<unsigned>(code));
    return text;
  }

  // Has to stay alive and unresized while a set-up call reads it, since the parameter block refers
  // to this storage and not to a copy.
  std::vector<ko_stiching_ipm_table> table;
  ko_vpc_pic_info cams[4]{};
  ko_vpc_pic_info dest{};
  ko_roundview_stitching_pic_param frames{};
};

// Each case starts from a valid parameter block and spoils one thing, so the expected message
// names the check that refused it. The cases share one channel, which works because a refusal at
// this stage leaves no workspace behind that would block the next set-up.
TEST_F(StitchTest, TheSetUpChecksSizesTableLengthAndReservedWordsBeforeAllocating) {
  struct Case {
    const char* what;
    // Applied to a fresh Param(), so the changes of one case do not reach the next.
    std::function<void(ko_roundview_stitching_param&)> edit;
    int32_t code;
    std::vector<std::string> lines;  // error messages that must be among the captured ones
    std::string lastReport;
  };
  const std::vector<Case> cases = {
      {"table one entry short", [](ko_roundview_stitching_param& p) { --p.ipm_conf.ipm_table_len; }, kIllegal,
       {"value [2559] for [ipm table len] is invalid. ipm table len should be equal to width 64 * height 40"},
       "EN0001"},
      {"the last reserved word 1", [](ko_roundview_stitching_param& p) { p.reserved[7] = 1; }, kIllegal,
       {"value [1] for [roundview stitching para reserved value] is invalid. reserved value should be 0"},
       "EN0001"},
      {"camera 9 x 6",
       [](ko_roundview_stitching_param& p) {
         // 9 is one below the smallest accepted width. The same height of 6 with a width of 10 is
         // accepted at the end of this test.
         p.ipm_conf.src_pic_width = 9;
         p.ipm_conf.src_pic_height = 6;
       },
       kIllegal, {"illegal ipm src pic size [9, 6]"}, "EN9999"},
      {"output 4097 x 6",
       [](ko_roundview_stitching_param& p) {
         p.ipm_conf.dest_pic_width = 4097;
         p.ipm_conf.dest_pic_height = 6;
       },
       kIllegal, {"illegal ipm dest pic size [4097, 6]"}, "EN9999"},
      {"output 4096 x 4096 passes the sizes",
       [](ko_roundview_stitching_param& p) {
         p.ipm_conf.dest_pic_width = 4096;
         p.ipm_conf.dest_pic_height = 4096;
         // 4096 * 4096 is 16777216, so this length is one short. Getting the length message
         // instead of the size message proves that 4096 is still a legal size, and the refusal
         // comes before the 2560-entry table could be read as millions of entries.
         p.ipm_conf.ipm_table_len = 4096 * 4096 - 1;
       },
       kIllegal,
       {"value [16777215] for [ipm table len] is invalid. ipm table len should be equal to width 4096 * height 4096"},
       "EN0001"},
      {"no table", [](ko_roundview_stitching_param& p) { p.ipm_conf.ipm_table_address = nullptr; }, kNullPtr,
       {"param[ipm_conf.ipm_table_address] is nullptr"}, "EN0003"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ko_roundview_stitching_param param = Param();
    c.edit(param);
    Reset();
    EXPECT_EQ(manager->ko_mpi_vpc_set_roundview_stitching_param(chn, &param), c.code);
    for (const std::string& line : c.lines) EXPECT_TRUE(Logged(line)) << line;
    EXPECT_EQ(ReportCodes().back(), c.lastReport);
    // The allocation count and the workspace flag are checked together: nothing was requested from
    // the runtime, and the channel does not claim to own anything.
    EXPECT_EQ(taven_sim::CallCount("rtMalloc"), 0u) << "nothing allocated";
    EXPECT_FALSE(Workspace(chn).memAllocated);
  }
  Reset();
  EXPECT_EQ(manager->ko_mpi_vpc_set_roundview_stitching_param(chn, nullptr), kNullPtr);
  EXPECT_EQ(ReportValues("EN0003"), std::vector<std::string>{"param=stitch_param"});

  // All reserved words 0 and the smallest camera: accepted.
  const ko_roundview_stitching_param smallest = Param(10, 6);
  // The loop below changes only the camera indexes of these entries. The table keeps the default
  // 64 * 40 entries, so the length that Param wrote still matches it.
  std::vector<ko_stiching_ipm_table> inside(kWidth * kHeight, stitching_test::Entry(0, 1, 0.5f, 0.5f, 1, 1, 1, 1));
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      // The upper and lower halves choose camera 0 or 2, the left and right halves camera 1 or 3,
      // so all four cameras are used. The entry at x = 40, y = 25, for example, blends cameras 2
      // and 3.
      inside[y * kWidth + x].pic1_index = y < kHeight / 2 ? 0 : 2;
      inside[y * kWidth + x].pic2_index = x < kWidth / 2 ? 1 : 3;
    }
  }
  ko_roundview_stitching_param small = smallest;
  small.ipm_conf.ipm_table_address = inside.data();
  Reset();
  EXPECT_EQ(manager->ko_mpi_vpc_set_roundview_stitching_param(chn, &small), 0);
  EXPECT_TRUE(Errors().empty());
  EXPECT_TRUE(Workspace(chn).memAllocated);
}

// The second table has the same size and is valid in length, so the refusal can come only from the
// workspace that is already there.
TEST_F(StitchTest, ASecondSetUpIsRefusedAndTheFirstTablesStay) {
  ASSERT_EQ(SetUpStitching(chn), 0);
  const ChnStitchWorkspace ws = Workspace(chn);
  const std::vector<uint8_t> first = Bytes(ws.luts[0]);
  table = Covering(kWidth, kHeight);
  // Makes the second table differ from the first in every entry. Without a difference, the byte
  // comparison below could not tell a kept table from an overwritten one.
  for (ko_stiching_ipm_table& entry : table) entry.pic1_coordinates = {2, 3};
  Reset();
  EXPECT_EQ(SetUpStitching(chn), kNotPerm);
  EXPECT_TRUE(Logged("SetChnStitchWorkspace failed, return a0078009\n"));
  EXPECT_EQ(ReportCodes().back(), "EN9999");
  EXPECT_EQ(Bytes(Workspace(chn).luts[0]), first);
  // Equal bytes alone would also fit a fresh buffer with the same contents, so the address is
  // compared too.
  EXPECT_EQ(Workspace(chn).luts[0].lut, ws.luts[0].lut);
}

TEST_F(StitchTest, ARefusedEntryLeavesTheWorkspaceSetAndTheLockFree) {
  // Entry 5 * 64 + 3 = 323 names camera 7, while there are only cameras 0 to 3. Sizes and length
  // are still right, so the set-up passes its first checks and fails later, while the table is
  // being converted.
  table[5 * kWidth + 3].pic1_index = 7;
  Reset();
  EXPECT_EQ(SetUpStitching(chn), kIllegal);
  EXPECT_TRUE(Logged("TransferTable failed, return a0078003\n"));
  EXPECT_EQ(ReportCodes().back(), "EN9999");
  const ChnStitchWorkspace ws = Workspace(chn);
  EXPECT_TRUE(ws.memAllocated);
  EXPECT_TRUE(Free(ws.lock));
  // Even a corrected table is refused now, because the failed conversion left the workspace
  // allocated. A caller has to destroy and re-create the channel to try again.
  table = Covering(kWidth, kHeight);
  EXPECT_EQ(SetUpStitching(chn), kNotPerm) << "until the channel is destroyed";
}

TEST_F(StitchTest, ARunAnswersTheBlendsTaskAfterTheRemapWasFetched) {
  ASSERT_EQ(SetUpStitching(chn), 0);
  for (uint32_t format : {1u, 2u, 12u, 13u}) {
    SCOPED_TRACE(format);
    dest = Pic(format, kWidth, kHeight);
    Reset();
    ASSERT_EQ(Stitch(chn), 0);
    // One launch and one command list belong to the remap, the others to the blend.
    EXPECT_EQ(taven_sim::Launches().size(), 2u);
    EXPECT_EQ(CmdlistCount(), 2u);
    EXPECT_EQ(manager->ko_mpi_vpc_get_process_result(chn, taskId, -1), 0);
    Reset();
    // Nothing else launches on this channel during the run, so the remap's id is the one right
    // before the blend's. The run has already fetched that result itself, which makes a second
    // fetch illegal.
    EXPECT_EQ(manager->ko_mpi_vpc_get_process_result(chn, taskId - 1, 0), kIllegal) << "the remap's, fetched";
    EXPECT_TRUE(Free(Workspace(chn).lock));
  }
  // Camera 0 decides the middle pictures' format for the blend: the blend's
  // list (the last one generated) follows camera 0 whatever the others are.
  dest = Pic(12, kWidth, kHeight);
  // Stitches with camera 0 in one format and the other three in another, then returns the last
  // command list. Older lists may still be in the captures, which does no harm since only the last
  // one is taken. The destination is made once, before the calls, so it cannot cause a difference
  // between the lists.
  const auto blendList = [&](uint32_t first, uint32_t others) {
    cams[0] = Pic(first, 640, 480);
    for (int i = 1; i < 4; ++i) cams[i] = Pic(others, 640, 480);
    EXPECT_EQ(Stitch(chn), 0);
    EXPECT_EQ(manager->ko_mpi_vpc_get_process_result(chn, taskId, -1), 0);
    const std::vector<taven_sim::CmdlistRequest> requests = taven_sim::CmdlistRequests();
    return requests.empty() ? std::vector<uint8_t>{} : requests.back().tlv;
  };
  const std::vector<uint8_t> fromNv12 = blendList(1, 1);
  const std::vector<uint8_t> fromNv21 = blendList(2, 2);
  // An empty result would make the equality checks below hold for two missing lists.
  ASSERT_FALSE(fromNv12.empty());
  EXPECT_NE(fromNv12, fromNv21);
  // Mixed formats give the same list as camera 0's format used for all four, in both directions.
  EXPECT_EQ(blendList(1, 2), fromNv12);
  EXPECT_EQ(blendList(2, 1), fromNv21);
}

// The failures follow the order of the steps inside a run: workspace fetch, destination check,
// remap parameters, remap launch, remap wait. After the launch and wait failures the lock is
// tried, since a run that kept it would block the next one.
TEST_F(StitchTest, RunsFailAtTheirStepAndLeaveTheLockFree) {
  // The highest legal id, which no test step creates. The bound channel further down takes the id
  // just below it, so the two do not collide.
  const int32_t never = MaxChn();
  const int32_t plain = Channel();
  ASSERT_EQ(SetUpStitching(chn), 0);

  // A channel never created: the workspace fetch, before the destination.
  dest.picture_format = static_cast<ko_pixel_format>(3);
  Reset();
  // The destination format is already illegal here, yet only the missing channel is reported,
  // which shows that the channel is looked up first.
  EXPECT_EQ(Stitch(never), kUnexist);
  EXPECT_TRUE(Logged("GetChnStitchWorkspace failed, return a0078005\n"));
  EXPECT_FALSE(Logged("dest pic resolution 64 * 40, format 3 is illegal\n"));
  // Destination format 3.
  Reset();
  EXPECT_EQ(Stitch(chn), kIllegal);
  EXPECT_TRUE(Logged("dest pic resolution 64 * 40, format 3 is illegal\n"));
  EXPECT_EQ(ReportCodes().back(), "EN9999");
  dest.picture_format = static_cast<ko_pixel_format>(12);
  // No set-up: refused at the remap parameters (the workspace has no lock).
  Reset();
  EXPECT_EQ(Stitch(plain), kIllegal);
  EXPECT_TRUE(Logged("Remapx4 SetRemapPara fail\n"));
  EXPECT_TRUE(taven_sim::Launches().empty());
  EXPECT_EQ(Workspace(plain).lock, nullptr);

  // A full task pool and a time-out of 0: the remap's launch.
  ko_median_blur_param median{Pic(1, 64, 48), Pic(1, 64, 48), 3};
  std::vector<uint32_t> ids;
  // Each launched task keeps its slot in the pool until its result is fetched. Launching as many
  // as the pool holds, without fetching, leaves no slot for the remap.
  for (size_t i = 0; i < Ovra::Vpc::VpcChnlContext::kTaskPoolSize; ++i) {
    ASSERT_EQ(manager->ko_mpi_vpc_median_blur(chn, &median, &taskId, -1), 0);
    ids.push_back(taskId);
  }
  Reset();
  const int32_t full = Stitch(chn, 0);
  EXPECT_EQ(full, kBufFull);
  EXPECT_TRUE(Logged("Remapx4 LaunchTask fail, return " + Hex(full) + "\n"));
  EXPECT_TRUE(Free(Workspace(chn).lock));
  // Fetching every stored id gives the slots back and shows that the failed run did not disturb
  // the tasks that filled the pool.
  for (uint32_t id : ids) EXPECT_EQ(manager->ko_mpi_vpc_get_process_result(chn, id, -1), 0);

  // A channel bound to a caller's stream numbers no task: the wait fails,
  // no blend.
  const int32_t bound = MaxChn() - 1;
  const ko_vpc_chn_attr attr = Attr();
  ASSERT_EQ(manager->ko_mpi_vpc_create_chn(bound, &attr, &stream), 0);
  Track(bound);
  ASSERT_EQ(SetUpStitching(bound), 0);
  Reset();
  EXPECT_EQ(Stitch(bound), kIllegal);
  EXPECT_TRUE(Logged("Remapx4 GetResult fail, return a0078003\n"));
  // Exactly one launch, on the caller's stream. A blend after the failed wait would have added a
  // second entry.
  EXPECT_EQ(LaunchStreams(), std::vector<void*>{stream}) << "the remap was submitted";
  EXPECT_TRUE(Free(Workspace(bound).lock));

  // Null arguments in order.
  const std::vector<std::pair<ko_roundview_stitching_pic_param, std::string>> nulls = {
      {{nullptr, 4, cams}, "roundview_stitching_pic_param->dest_pic"},
      {{&dest, 4, nullptr}, "roundview_stitching_pic_param->source_pic"},
  };
  for (const auto& [param, name] : nulls) {
    // The call takes a non-const pointer, so the const table entry is copied first.
    ko_roundview_stitching_pic_param copy = param;
    Reset();
    EXPECT_EQ(manager->ko_mpi_vpc_roundview_stitching(chn, &copy, &taskId, -1), kNullPtr);
    EXPECT_EQ(ReportValues("EN0003"), std::vector<std::string>{"param=" + name});
  }
  Reset();
  // Block and task id are both null, and the block is the one reported. The next call has a valid
  // block, so there the null task id is what gets refused.
  EXPECT_EQ(manager->ko_mpi_vpc_roundview_stitching(chn, nullptr, nullptr, -1), kNullPtr);
  EXPECT_EQ(ReportValues("EN0003"), std::vector<std::string>{"param=roundview_stitching_pic_param"});
  EXPECT_EQ(manager->ko_mpi_vpc_roundview_stitching(chn, &frames, nullptr, -1), kNullPtr);
}

// Each case spoils one picture of an otherwise good call. A bad fourth camera has to stop the call
// as early as a bad destination does, before even the remap is launched.
TEST_F(StitchTest, TheCallersPicturesAreCheckedBeforeAnyTask) {
  ASSERT_EQ(SetUpStitching(chn), 0);
  const bool host = ovra::PlatformInfo::Instance().GetRunMode() == ovra::kRunModeHost;
  // Room for 640 * 480 pixels of 3 bytes, 921600 bytes, so the address is refused for where the
  // memory lies and not for its size.
  std::vector<uint8_t> hostMemory(640 * 480 * 3);
  const uint64_t hostAddress = reinterpret_cast<uintptr_t>(hostMemory.data());
  using Change = std::function<void(ko_vpc_pic_info& dest, ko_vpc_pic_info* cams)>;
  const struct {
    const char* what;
    Change change;
    int32_t code;
    std::string null;  // the "EN0003" name of a zero address, or empty
    // Cases that hand over host memory run only in host run mode and are skipped otherwise.
    bool hostOnly;
  } cases[] = {
      {"destination at address 0", [](ko_vpc_pic_info& d, ko_vpc_pic_info*) { d.picture_address = 0; }, kNullPtr,
       "roundview_stitching_pic_param->dest_pic->picture_address", false},
      {"destination too small", [](ko_vpc_pic_info& d, ko_vpc_pic_info*) { d.picture_buffer_size = 4096; }, kIllegal,
       "", false},
      {"destination stride below its width",
       [](ko_vpc_pic_info& d, ko_vpc_pic_info*) { d.picture_width_stride = 16; }, kIllegal, "", false},
      {"destination of another size",
       [](ko_vpc_pic_info& d, ko_vpc_pic_info*) {
         // Width and stride change together: 32 pixels of 3 bytes make a stride of 96. The picture
         // is consistent in itself and wrong only against the 64 * 40 output that was set up.
         d.picture_width = 32;
         d.picture_width_stride = 96;
       },
       kIllegal, "", false},
      {"destination outside device memory",
       [&](ko_vpc_pic_info& d, ko_vpc_pic_info*) { d.picture_address = hostAddress; }, kBadAddr, "", true},
      {"camera 2 at address 0", [](ko_vpc_pic_info&, ko_vpc_pic_info* c) { c[2].picture_address = 0; }, kNullPtr,
       "roundview_stitching_pic_param->source_pic[2].picture_address", false},
      {"camera 2 stride wrapping 32-bit row offsets",
       [](ko_vpc_pic_info&, ko_vpc_pic_info* c) { c[2].picture_width_stride = 0x80000000u; }, kIllegal, "", false},
      {"camera 2 too small", [](ko_vpc_pic_info&, ko_vpc_pic_info* c) { c[2].picture_buffer_size = 4096; }, kIllegal,
       "", false},
      {"camera 3 outside device memory",
       [&](ko_vpc_pic_info&, ko_vpc_pic_info* c) { c[3].picture_address = hostAddress; }, kBadAddr, "", true},
  };
  // The cases edit the fixture's own pictures, because `frames` points at them. These copies
  // restore the good state before each case, so that a single fault is tested at a time.
  const ko_vpc_pic_info goodDest = dest;
  ko_vpc_pic_info goodCams[4];
  std::copy(std::begin(cams), std::end(cams), goodCams);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.hostOnly && !host) continue;
    dest = goodDest;
    std::copy(std::begin(goodCams), std::end(goodCams), cams);
    c.change(dest, cams);
    Reset();
    EXPECT_EQ(Stitch(chn), c.code);
    if (!c.null.empty()) EXPECT_EQ(ReportValues("EN0003"), std::vector<std::string>{"param=" + c.null});
    EXPECT_TRUE(taven_sim::Launches().empty()) << "neither task runs";
    EXPECT_EQ(CmdlistCount(), 0u);
    // The lock is checked after every refusal, so no early return may leave it held.
    EXPECT_TRUE(Free(Workspace(chn).lock));
  }
  // A call that says it has one camera has only the one looked at: the
  // remap refuses the count.
  dest = goodDest;
  std::copy(std::begin(goodCams), std::end(goodCams), cams);
  ko_roundview_stitching_pic_param one{&dest, 1, cams};
  // Camera 1 would fail with a null address if it were looked at. The expected report is about the
  // count instead, which shows that pictures beyond the stated count are not read.
  cams[1].picture_address = 0;
  Reset();
  EXPECT_EQ(manager->ko_mpi_vpc_roundview_stitching(chn, &one, &taskId, -1), kIllegal);
  EXPECT_EQ(ReportValues("EN0001"), (std::vector<std::string>{"value=1", "param=input pic num",
                                                              "reason=input pic num 1 should be 4\n"}));
  std::copy(std::begin(goodCams), std::end(goodCams), cams);
  Reset();
  // After all the refusals the same channel still stitches, so none of them damaged its workspace.
  ASSERT_EQ(Stitch(chn), 0);
  EXPECT_EQ(manager->ko_mpi_vpc_get_process_result(chn, taskId, -1), 0);
}

TEST_F(StitchTest, TheHelperWritesTheMiddleFormatsOfNv12AndNv21Only) {
  struct Case {
    uint32_t source;
    uint32_t written;
  };
  // The 77 in the last case is the value both outputs start with, so it means that an unsupported
  // source format leaves them unwritten.
  const Case cases[] = {{1, 10001}, {2, 10002}, {3, 77}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    const auto source = static_cast<ko_pixel_format>(c.source);
    auto mid1 = static_cast<ko_pixel_format>(77);
    auto mid2 = static_cast<ko_pixel_format>(77);
    Reset();
    ovra::vpc_roundview_stitching_helper(&source, &mid1, &mid2);
    EXPECT_EQ(static_cast<uint32_t>(mid1), c.written);
    EXPECT_EQ(static_cast<uint32_t>(mid2), c.written);
    const bool refused = c.written == 77;
    EXPECT_EQ(ReportValues("EN0001"),
              refused ? (std::vector<std::string>{"value=3", "param=Input pic format",
                                                  "reason=The format is not supported"})
                      : std::vector<std::string>{});
    if (refused) {
      const std::vector<std::string> lines = ovra_test::LogTexts(DLOG_ERROR);
      // One refusal gives exactly one error line, although two outputs are left unset.
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_NE(lines[0].find("SetMidPicFormat"), std::string::npos) << lines[0];
      EXPECT_EQ(ovra_test::MessageOf(lines[0]),
                "value [3] for [Input pic format] is invalid. The format is not supported");
    }
  }
}

// Holds back the remap's completion so that the run stays blocked inside its wait, then starts a
// destroy and checks that it returns only after the run has launched its blend.
TEST_F(StitchTest, ADestroyWaitsForARunThatWaitsForItsRemap) {
  ASSERT_EQ(SetUpStitching(chn), 0);
  // The script has to be in place before the run starts, or the remap's report could arrive before
  // it can be held.
  taven_sim::ScriptReports(ovra_test::Script(taven_sim::ReportMode::kHeld, 1));
  std::atomic<bool> destroyed{false};
  // Both results are plain integers because they are read only after the joins. `destroyed` is
  // atomic because the main thread reads it while the other thread may be writing.
  int32_t stitchRet = -1;
  int32_t destroyRet = -1;
  // The run's last step, the blend's launch, writes its task id before the
  // run lets go of the channel, which the destroy waits for; what the run's
  // thread does after its call returns may come after the destroy returned.
  constexpr uint32_t kNoTask = 0xFFFFFFFFu;
  taskId = kNoTask;
  uint32_t taskAtDestroy = kNoTask;
  // Both end once the held report is released; joined below.
  std::thread run([&] { stitchRet = Stitch(chn); });
  // Polls for up to 5000 rounds of at least 1 ms until the run's report is being held, which
  // proves that the remap was launched and the run is waiting.
  for (int i = 0; i < 5000 && taven_sim::HeldReportCount() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(taven_sim::HeldReportCount(), 1u);
  std::thread destroy([&] {
    destroyRet = manager->ko_mpi_vpc_destroy_chn(chn);
    // Read in the destroying thread right after its call returns, which captures whether the
    // blend's id was already written at that moment.
    taskAtDestroy = taskId;
    destroyed = true;
  });
  // Gives a destroy that does not wait the time to return and be noticed. If the thread starts
  // late the check still passes, so the delay cannot cause a false failure.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(destroyed.load()) << "the run still holds the channel";
  EXPECT_EQ(taven_sim::ReleaseHeldReports(), 1u);
  run.join();
  destroy.join();
  EXPECT_EQ(stitchRet, 0);
  EXPECT_EQ(destroyRet, 0);
  EXPECT_NE(taskAtDestroy, kNoTask) << "the destroy returned before the run launched its blend";
  // The id seen right after the destroy is also the final one, so the run launched nothing
  // afterwards.
  EXPECT_EQ(taskAtDestroy, taskId);
  EXPECT_EQ(processor_test::LiveReadOnly(), 0u);
}

}  // namespace
