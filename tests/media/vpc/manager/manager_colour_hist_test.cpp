// The vision manager's colour conversions and histogram operations: the null
// checks of every operation of these families and of flip, rotate and
// blending in one table, the 4:2:0 destination check, a destination
// completed from the source, the option, the histogram's copy-back at the
// result fetch and the device buffer on every other path, and the codes a
// setter failure answers.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/Runtime.h"
#include "manager_test_support.h"
#include "taven_sim/device.h"
#include "vpc/config/FormatConfig.h"
#include "vpc/config/VpcCfgPayload.h"

namespace {

using namespace manager_test;

// Device blocks allocated and not freed (pictures included).
size_t LiveDeviceBlocks() { return processor_test::LiveBlocks(taven_sim::MemoryKind::kDevice); }

// The one live device block of `size` bytes; null when there is none or
// more than one.
void* LiveBlockOf(uint64_t size) {
  void* found = nullptr;
  size_t count = 0;
  for (const taven_sim::MemoryBlock& block : taven_sim::LiveMemory()) {
    // Pictures count as device blocks too, so a picture of exactly `size` bytes would also match.
    // The histogram tests use pictures of other sizes, which leaves 3072 to the manager's
    // statistics buffer.
    if (block.kind != taven_sim::MemoryKind::kDevice || block.size != size) continue;
    found = block.address;
    ++count;
  }
  // With two blocks of the same size the one found last would be an arbitrary choice, so the
  // answer is null rather than a guess.
  return count == 1 ? found : nullptr;
}

// The tests work on two kinds of channel: `chn` keeps a result that is fetched by task id, while
// `tvl` runs on its caller's stream and keeps none. Most tests compare LiveDeviceBlocks() before
// and after a call to see whether a buffer was left behind.
class ColourHistTest : public ChannelsTest {
 protected:
  // The same picture over host memory: not usable device memory.
  ko_vpc_pic_info OnHost(ko_vpc_pic_info pic) {
    // The returned picture points into host_, so its address is backed by storage only until a
    // later call makes the vector grow, or until the fixture goes. The pictures made here serve as
    // addresses outside device memory, not as pixels to read.
    host_.resize(pic.picture_buffer_size);
    pic.picture_address = reinterpret_cast<uintptr_t>(host_.data());
    return pic;
  }
  // Both overloads only reinterpret the pointer, so the two declarations of each structure must
  // keep the same layout. They take a non-const pointer, which is why tests with a const picture
  // cast the const away first.
  static ovra::koVPC_PIC_INFO* Legacy(ko_vpc_pic_info* pic) { return reinterpret_cast<ovra::koVPC_PIC_INFO*>(pic); }
  static ovra::VPC_HISTOGRAM_CONFIG_S* Legacy(ko_vpc_histogram_config* config) {
    return reinterpret_cast<ovra::VPC_HISTOGRAM_CONFIG_S*>(config);
  }

 private:
  std::vector<uint8_t> host_;
};

// Several cases leave out more than one argument on purpose, so the name expected also fixes the
// order of the checks. Reordering the checks in the manager changes the reported parameter even
// when the return code stays the same.
TEST_F(ColourHistTest, NullChecksNameTheFirstMissingArgumentOfEachOperation) {
  ko_vpc_pic_info src = Pic(1, 64, 64);
  ko_vpc_pic_info dst = Pic(1, 64, 64);
  // It differs from `dst` in the address alone, so a refusal of it can only come from the address
  // check.
  ko_vpc_pic_info noAddress = dst;
  noAddress.picture_address = 0;
  ko_csc_conf conf{};
  ko_vpc_lut_remap lut{};
  ko_vpc_histogram_config hist{};
  ko_vpc_blending_config blend{};
  ko_flip_param flip{src, dst, KO_FLIP_HORIZONTAL};
  const ko_vpc_pic_info* two[] = {&src, &src};
  // The order differs between operations. convert_color without a source and a task id names
  // task_id, but convert_color_v2 with the same two missing names source_pic; rotate names
  // task_id, while flip names flip_param. equalize_hist_for_tvl reports its missing table as
  // hist_config_ptr, not lut_remap.
  const struct {
    const char* name;
    // The call is deferred so that it runs inside the loop, after the captures are cleared and the
    // blocks are counted. The lambdas capture by reference, so the locals above must outlive the
    // loop.
    std::function<int32_t()> call;
    int32_t code;
    const char* param;  // the "EN0003" name; null: an "EN0001" refusal
  } cases[] = {
      {"convert_color", [&] { return manager->ko_mpi_vpc_convert_color(chn, nullptr, &dst, nullptr, -1); }, kNullPtr,
       "task_id"},
      {"convert_color_to_yuv420",
       [&] { return manager->ko_mpi_vpc_convert_color_to_yuv420(chn, nullptr, &dst, nullptr, -1); }, kNullPtr,
       "task_id"},
      {"convert_color_v2", [&] { return manager->ko_mpi_vpc_convert_color_v2(chn, nullptr, &dst, &conf, nullptr, -1); },
       kNullPtr, "source_pic"},
      {"convert_color_v2 without an option",
       [&] { return manager->ko_mpi_vpc_convert_color_v2(chn, &src, &dst, nullptr, &taskId, -1); }, kNullPtr, "conf"},
      {"convert_color_for_tvl",
       [&] { return manager->ko_mpi_vpc_convert_color_for_tvl(tvl, &src, &dst, nullptr, nullptr); }, kNullPtr, "conf"},
      {"convert_color destination address",
       [&] { return manager->ko_mpi_vpc_convert_color(chn, &src, &noAddress, &taskId, -1); }, kNullPtr,
       "dest_pic->picture_address"},
      {"CalcHist", [&] { return manager->KO_MPI_VPC_CalcHist(chn, Legacy(&src), nullptr, nullptr, -1); }, kNullPtr,
       "taskID"},
      {"CalcHist source address",
       [&] { return manager->KO_MPI_VPC_CalcHist(chn, Legacy(&noAddress), Legacy(&hist), &taskId, -1); }, kNullPtr,
       "sourcePic->pictureAddress"},
      {"calc_hist_for_tvl", [&] { return manager->ko_mpi_vpc_calc_hist_for_tvl(tvl, &src, nullptr, 3072, nullptr); },
       kNullPtr, "hist_config_ptr"},
      {"equalize_hist", [&] { return manager->ko_mpi_vpc_equalize_hist(chn, &src, &dst, nullptr, &taskId, -1); },
       kNullPtr, "lut_remap"},
      {"equalize_hist_for_tvl",
       [&] { return manager->ko_mpi_vpc_equalize_hist_for_tvl(tvl, &src, &dst, nullptr, stream); }, kNullPtr,
       "hist_config_ptr"},
      {"equalize_hist without a task id",
       [&] { return manager->ko_mpi_vpc_equalize_hist(chn, &src, &dst, &lut, nullptr, -1); }, kNullPtr, "task_id"},
      {"rotate", [&] { return manager->ko_mpi_vpc_rotate(chn, nullptr, nullptr, -1); }, kNullPtr, "task_id"},
      {"flip", [&] { return manager->ko_mpi_vpc_flip(chn, nullptr, nullptr, -1); }, kNullPtr, "flip_param"},
      {"flip destination address",
       [&] {
         // The zero address goes into a copy, which leaves `dst` usable for the other cases.
         // `flip` itself keeps the changed destination, and no other case reads it.
         ko_vpc_pic_info none = dst;
         none.picture_address = 0;
         flip.dst = none;
         return manager->ko_mpi_vpc_flip(chn, &flip, &taskId, -1);
       },
       kNullPtr, "flip_param->dst.picture_address"},
      {"blending of 3", [&] { return manager->ko_mpi_vpc_blending(chn, nullptr, 3, nullptr, nullptr, nullptr, -1); },
       kIllegal, nullptr},
      {"blending without element 1",
       [&] {
         // Element 0 is valid, so the report must carry the index of the element that is really
         // missing. The array is local to the lambda and lives until the call has returned.
         const ko_vpc_pic_info* one[] = {&src, nullptr};
         return manager->ko_mpi_vpc_blending(chn, one, 2, nullptr, &dst, &taskId, -1);
       },
       kNullPtr, "source_pic[1]"},
      {"blending destination address",
       [&] { return manager->ko_mpi_vpc_blending(chn, two, 2, &blend, &noAddress, &taskId, -1); }, kNullPtr,
       "dest_pic->picture_address"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    taven_sim::ResetCaptures();
    taven_sim::ResetDeviceCaptures();
    // Counted anew for each case, so a block leaked by one operation is blamed on that operation
    // and not on the next.
    const size_t live = LiveDeviceBlocks();
    EXPECT_EQ(c.call(), c.code);
    if (c.param != nullptr) {
      EXPECT_EQ(ReportCodes(), std::vector<std::string>{"EN0003"});
      EXPECT_EQ(ReportValues("EN0003"), std::vector<std::string>{std::string("param=") + c.param});
    } else {
      // The count is checked before the pointers: this case passes null for each of them and is
      // still refused for its 3 pictures.
      EXPECT_EQ(ReportValues("EN0001"),
                (std::vector<std::string>{"value=3", "param=blending input pic count",
                                          "reason=blending only support 2 picture, but input pic count is 3"}));
    }
    EXPECT_EQ(CmdlistCount(), 0u);
    EXPECT_EQ(LiveDeviceBlocks(), live);
  }
}

TEST_F(ColourHistTest, The420FormOnlyTakesA420DestinationAndRunsIn420Mode) {
  const ko_vpc_pic_info src = Pic(12, 64, 48);
  // 0 and 3 are the neighbours on both sides of the accepted formats 1 and 2, so a range check
  // that is off by one at either end fails here.
  for (uint32_t format : {0u, 3u}) {
    SCOPED_TRACE(format);
    ko_vpc_pic_info dst = Pic(format, 64, 48);
    dst.picture_width = 0;  // refused before the executor would complete it
    taven_sim::ResetCaptures();
    EXPECT_EQ(manager->ko_mpi_vpc_convert_color_to_yuv420(chn, &src, &dst, &taskId, -1), kIllegal);
    const std::string value = std::to_string(format);
    // The refusal is told twice, as a log line and as an EN0001 report, and both must carry the
    // format that was passed.
    EXPECT_EQ(Errors(), std::vector<std::string>{"value [" + value +
                                                 "] for [Output pic format] is invalid. Output format only support 1 "
                                                 "or 2"});
    EXPECT_EQ(ReportValues("EN0001"), (std::vector<std::string>{"value=" + value, "param=Output pic format",
                                                                "reason=Output format only support 1 or 2"}));
    EXPECT_EQ(dst.picture_width, 0u);
  }
  for (uint32_t format : {1u, 2u}) {
    SCOPED_TRACE(format);
    ko_vpc_pic_info dst = Pic(format, 64, 48);
    // Cleared so that the kernel read below belongs to this launch and not to the one of the
    // previous format.
    taven_sim::ResetDeviceCaptures();
    ASSERT_EQ(manager->ko_mpi_vpc_convert_color_to_yuv420(chn, &src, &dst, &taskId, -1), 0);
    EXPECT_EQ(LastKernel(), 48u);
    // The result is fetched before the plain conversion runs, because that call overwrites taskId
    // and the id of this task would be lost.
    EXPECT_EQ(manager->ko_mpi_vpc_get_process_result(chn, taskId, -1), 0);
    // The plain conversion of the same pair keeps its usual kernel.
    ASSERT_EQ(manager->ko_mpi_vpc_convert_color(chn, &src, &dst, &taskId, -1), 0);
    EXPECT_NE(LastKernel(), 48u);
    EXPECT_EQ(manager->ko_mpi_vpc_get_process_result(chn, taskId, -1), 0);
  }
}

TEST_F(ColourHistTest, AnEmptyDestinationIsCompletedFromTheSourceAlsoWhenTheCheckRefuses) {
  const Ovra::Vpc::FormatConfig& formats = Ovra::Vpc::FormatConfig::GetInstance();
  const ko_vpc_pic_info src = Pic(1, 640, 480);
  ko_vpc_pic_info dst = Pic(12, 640, 480);
  // One zero dimension is enough to count as empty: here the width is 0 and the height stays 480,
  // in the second half it is the other way round.
  dst.picture_width = 0;
  dst.picture_width_stride = 0;
  dst.picture_height_stride = 0;
  ASSERT_EQ(manager->ko_mpi_vpc_convert_color(chn, &src, &dst, &taskId, -1), 0);
  EXPECT_EQ(dst.picture_width, 640u);
  EXPECT_EQ(dst.picture_height, 480u);
  // The size comes from the source, but the strides follow the destination's own format, 12, and
  // not the source's format 1. The expected values are asked from FormatConfig so that its
  // alignment rules are not repeated here.
  EXPECT_EQ(dst.picture_width_stride, formats.CalcWidthStride(640, 12));
  EXPECT_EQ(dst.picture_height_stride, formats.CalcHeightStride(480, 12));
  EXPECT_EQ(manager->ko_mpi_vpc_get_process_result(chn, taskId, -1), 0);

  // Refused by the check (alpha above 255), completed all the same.
  ko_csc_conf conf{};
  // 256 is the first value above the limit of 255, and the same call with 255 succeeds at the end
  // of the test. Nothing else is wrong with the arguments.
  conf.csc_alpha = 256;
  ko_vpc_pic_info empty = Pic(12, 640, 480);
  empty.picture_height = 0;
  taven_sim::ResetCaptures();
  EXPECT_EQ(manager->ko_mpi_vpc_convert_color_v2(chn, &src, &empty, &conf, &taskId, -1), kIllegal);
  EXPECT_EQ(empty.picture_width, 640u);
  EXPECT_EQ(empty.picture_height, 480u);
  EXPECT_EQ(empty.picture_width_stride, formats.CalcWidthStride(640, 12));
  EXPECT_TRUE(Logged("check convert color v2 user param failed, please check."));
  EXPECT_EQ(ReportCodes(), (std::vector<std::string>{"EN0001", "EN9999"}));
  // The picture completed by the refused call is used again as it stands, which shows that the
  // values left in it make a valid destination.
  conf.csc_alpha = 255;
  ASSERT_EQ(manager->ko_mpi_vpc_convert_color_v2(chn, &src, &empty, &conf, &taskId, -1), 0);
  EXPECT_EQ(manager->ko_mpi_vpc_get_process_result(chn, taskId, -1), 0);
}

// The bridge takes an option and needs it to be non-null, but the request it builds must equal the
// plain form's byte for byte.
TEST_F(ColourHistTest, TheBridgeConvertsAsThePlainFormWhateverTheOption) {
  const ko_vpc_pic_info src = Pic(1, 640, 480);
  ko_vpc_pic_info dst = Pic(12, 640, 480);
  ASSERT_EQ(manager->ko_mpi_vpc_convert_color(chn, &src, &dst, &taskId, -1), 0);
  // Taken as a copy, because the device captures are cleared before the second conversion.
  const std::vector<uint8_t> plain = LastRequest().tlv;
  EXPECT_EQ(manager->ko_mpi_vpc_get_process_result(chn, taskId, -1), 0);
  ko_csc_conf conf{};
  // convert_color_v2 refuses this very value, so a bridge that started to check the option would
  // fail the test.
  conf.csc_alpha = 256;  // not read by the bridge
  taven_sim::ResetDeviceCaptures();
  taven_sim::EnableAllLogLevels();
  taven_sim::ResetCaptures();
  ASSERT_EQ(manager->ko_mpi_vpc_convert_color_for_tvl(tvl, &src, &dst, &conf, stream), 0);
  EXPECT_EQ(LastRequest().tlv, plain);
  // Comparing the whole list proves two things: the task went to the caller's stream, and there
  // was exactly one launch.
  EXPECT_EQ(LaunchStreams(), std::vector<void*>{stream});
  EXPECT_TRUE(Logged("ko_mpi_vpc_convert_color_for_tvl start"));
  EXPECT_TRUE(Logged("ko_mpi_vpc_convert_color_for_tvl input check"));
}

// The test plays the device: it writes into the manager's buffer between launch and fetch, then
// checks that the bytes arrive in the caller's record at the fetch and no earlier.
TEST_F(ColourHistTest, TheHistogramReachesTheCallersRecordAtTheResultFetch) {
  const ko_vpc_pic_info src = Pic(1, 640, 480);
  ko_vpc_histogram_config hist;
  // A filled record makes an early write visible; with a zeroed one, a premature copy of an
  // all-zero buffer would go unnoticed.
  std::memset(&hist, 0xEE, sizeof(hist));
  const ko_vpc_histogram_config before = hist;
  taven_sim::SetCallRecording(true);
  const size_t live = LiveDeviceBlocks();
  ASSERT_EQ(manager->KO_MPI_VPC_CalcHist(chn, Legacy(const_cast<ko_vpc_pic_info*>(&src)), Legacy(&hist), &taskId, -1),
            0);
  // The one extra block is the statistics buffer, which has to outlive the call because the device
  // writes it later. The fetch gives it back, and the count returns to `live`.
  EXPECT_EQ(LiveDeviceBlocks(), live + 1);
  // What the device wrote into the manager's buffer.
  void* stat = LiveBlockOf(3072);
  ASSERT_NE(stat, nullptr);
  std::vector<uint8_t> written(3072);
  // The values change from byte to byte: 1, 8, 15 and so on, with index 36 giving 253 and index 37
  // giving 260, cut to 4. A constant fill would not show a copy that starts at the wrong offset.
  for (size_t i = 0; i < written.size(); ++i) written[i] = static_cast<uint8_t>(i * 7 + 1);
  std::memcpy(stat, written.data(), written.size());
  // Still the 0xEE bytes, although the buffer already holds the statistics: the launch alone must
  // not touch the caller's record.
  EXPECT_EQ(std::memcmp(&hist, &before, sizeof(hist)), 0);
  // Drops what the launch recorded, so the single rtMemcpy counted below is the one made by the
  // fetch.
  taven_sim::ClearCalls();
  ASSERT_EQ(manager->ko_mpi_vpc_get_process_result(chn, taskId, -1), 0);
  EXPECT_EQ(std::memcmp(&hist, written.data(), written.size()), 0);
  EXPECT_EQ(LiveDeviceBlocks(), live);
  const std::vector<taven_sim::Call> copies = taven_sim::Calls("rtMemcpy");
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(copies[0].args, (std::vector<int64_t>{3072, 3072, 2}));  // device to host
  taven_sim::SetCallRecording(false);
}

// A manager that destroys the channel between the histogram's launch and
// the registration of its copy-back.
class DestroyingManager : public ovra::VpcManager {
 public:
  using VpcManager::VpcManager;

 protected:
  // The hook runs inside KO_MPI_VPC_CalcHist and returns nothing, so the answer of the destroy
  // call is kept for the test to check afterwards.
  void OnHistogramLaunched(int32_t chn, uint32_t) override { destroyed = ko_mpi_vpc_destroy_chn(chn); }

 public:
  // It starts at -1, so a check for 0 proves both that the hook ran and that the channel was
  // destroyed.
  int32_t destroyed = -1;
};

// Each path is measured against the one count taken at the start, so a buffer left by an early
// step also shows up in the later ones.
TEST_F(ColourHistTest, NoHistogramBufferOutlivesAFailedPath) {
  ko_vpc_pic_info src = Pic(1, 640, 480);
  ko_vpc_histogram_config hist{};
  ko_vpc_pic_info narrow = Pic(1, 8, 8);
  const size_t live = LiveDeviceBlocks();
  // A refused source: no buffer, no record, 0xA0078003 even for a picture
  // outside device memory; the thread's next failure is not stale.
  ko_vpc_pic_info host = OnHost(src);
  taven_sim::ResetCaptures();
  EXPECT_EQ(manager->KO_MPI_VPC_CalcHist(chn, Legacy(&host), Legacy(&hist), &taskId, -1), kIllegal);
  EXPECT_TRUE(Logged("set histogram user para fail, please check."));
  EXPECT_EQ(LiveDeviceBlocks(), live);
  // The refusal before this one involved a host address. Had that been left recorded on the
  // thread, this call would answer the bad address instead of kIllegal. The address 0x1000 only
  // has to be non-null, since the 8x8 source is refused first.
  EXPECT_EQ(manager->ko_mpi_vpc_calc_hist_for_tvl(tvl, &narrow, reinterpret_cast<void*>(0x1000), 3072, stream),
            kIllegal);

  // A refused launch (time-out below -1) frees the buffer.
  EXPECT_EQ(manager->KO_MPI_VPC_CalcHist(chn, Legacy(&src), Legacy(&hist), &taskId, -2), kIllegal);
  EXPECT_EQ(LiveDeviceBlocks(), live);
  EXPECT_EQ(manager->KO_MPI_VPC_CalcHist(MaxChn(), Legacy(&src), Legacy(&hist), &taskId, -1), kUnexist);
  EXPECT_EQ(LiveDeviceBlocks(), live);

  // A failed allocation answers the runtime wrapper's value unchanged.
  taven_sim::FailCalls("rtMalloc", 1, 207001);
  void* probe = nullptr;
  // The probe uses up the first injected failure to learn what the wrapper makes of 207001. The
  // failure is then armed again for the histogram, so the test does not depend on the wrapper's
  // mapping.
  const int32_t wrapperValue = Ovra::Runtime::MallocDevMem(&probe, 3072);
  ASSERT_NE(wrapperValue, 0);
  taven_sim::FailCalls("rtMalloc", 1, 207001);
  taven_sim::ResetDeviceCaptures();
  EXPECT_EQ(manager->KO_MPI_VPC_CalcHist(chn, Legacy(&src), Legacy(&hist), &taskId, -1), wrapperValue);
  EXPECT_EQ(CmdlistCount(), 0u);
  EXPECT_EQ(LiveDeviceBlocks(), live);

  // The channel destroyed right after the launch: its drain frees the
  // buffer registered with the task, and the launched call still answers 0.
  DestroyingManager destroying(processor);
  // A channel of its own is created here because the hook destroys it; the fixture's `chn` stays
  // intact.
  int32_t doomed = -1;
  const ko_vpc_chn_attr attr = Attr();
  ASSERT_EQ(destroying.ko_mpi_vpc_sys_create_chn(&doomed, &attr), 0);
  taven_sim::ResetCaptures();
  EXPECT_EQ(destroying.KO_MPI_VPC_CalcHist(doomed, Legacy(&src), Legacy(&hist), &taskId, -1), 0);
  EXPECT_EQ(destroying.destroyed, 0);
  EXPECT_EQ(LiveDeviceBlocks(), live);
  EXPECT_TRUE(Errors().empty());
}

// A manager that fetches the histogram's result before the call returns.
class FetchingManager : public ovra::VpcManager {
 public:
  using VpcManager::VpcManager;

 protected:
  void OnHistogramLaunched(int32_t chn, uint32_t taskId) override {
    // Uses the id handed to the hook, since KO_MPI_VPC_CalcHist has not yet returned to the test.
    // Without a copy-back registered by now, the fetch would find nothing to copy and the buffer
    // would stay allocated.
    fetched = ko_mpi_vpc_get_process_result(chn, taskId, -1);
  }

 public:
  int32_t fetched = -1;
};

// The copy-back is registered with the task before its launch: a fetch as
// soon as the task is on the device copies the histogram back and leaves
// no buffer behind.
TEST_F(ColourHistTest, AFetchRightAfterTheLaunchFindsTheCopyBack) {
  const ko_vpc_pic_info src = Pic(1, 640, 480);
  ko_vpc_histogram_config hist;
  std::memset(&hist, 0xEE, sizeof(hist));
  FetchingManager fetching(processor);
  const size_t live = LiveDeviceBlocks();
  taven_sim::SetCallRecording(true);
  EXPECT_EQ(fetching.KO_MPI_VPC_CalcHist(chn, Legacy(const_cast<ko_vpc_pic_info*>(&src)), Legacy(&hist), &taskId,
                                         -1),
            0);
  EXPECT_EQ(fetching.fetched, 0);
  EXPECT_EQ(taven_sim::Calls("rtMemcpy").size(), 1u) << "the histogram was copied back";
  // The fetch in the hook already freed the buffer, and the rest of the call must neither allocate
  // another nor free it again.
  EXPECT_EQ(LiveDeviceBlocks(), live);
  taven_sim::SetCallRecording(false);
}

// On a channel that runs on its caller's stream no result is kept: the
// histogram is refused before anything is allocated or launched.
TEST_F(ColourHistTest, AHistogramOnACallerStreamChannelIsRefusedWithNothingAllocated) {
  const ko_vpc_pic_info src = Pic(1, 640, 480);
  ko_vpc_histogram_config hist{};
  int32_t bound = 5;
  void* callerStream = CallerStream();
  const ko_vpc_chn_attr attr = Attr();
  ASSERT_EQ(manager->ko_mpi_vpc_create_chn(bound, &attr, &callerStream), 0);
  // Both ways to such a channel are covered: the fixture's `tvl`, and a channel created here under
  // a chosen id with a stream passed in.
  for (const int32_t channel : {tvl, bound}) {
    SCOPED_TRACE(channel);
    const size_t live = LiveDeviceBlocks();
    taven_sim::ResetCaptures();
    taven_sim::ResetDeviceCaptures();
    // A marker value: a refused call must not write the caller's task id, so 77 has to be there
    // afterwards.
    taskId = 77;
    EXPECT_EQ(manager->KO_MPI_VPC_CalcHist(channel, Legacy(const_cast<ko_vpc_pic_info*>(&src)), Legacy(&hist),
                                           &taskId, -1),
              kIllegal);
    EXPECT_EQ(Errors(), (std::vector<std::string>{"dev 0 chnl " + std::to_string(channel) +
                                        " runs on its caller's stream and has no result to fetch."}));
    EXPECT_EQ(taven_sim::CallCount("rtMalloc"), 0u);
    EXPECT_EQ(LiveDeviceBlocks(), live);
    EXPECT_EQ(CmdlistCount(), 0u);
    EXPECT_TRUE(taven_sim::Launches().empty());
    EXPECT_EQ(taskId, 77u);
  }
  EXPECT_EQ(manager->ko_mpi_vpc_destroy_chn(bound), 0);
}

// On a channel that is not created the histogram refuses in its own order:
// the record, the time-out and the allocation answer as they do on any
// channel, and the launch refuses the channel last. Only a created channel
// on its caller's stream is refused before the buffer.
TEST_F(ColourHistTest, OnAChannelNotCreatedTheRefusalsComeInTheHistogramsOrder) {
  ko_vpc_pic_info src = Pic(1, 640, 480);
  ko_vpc_pic_info host = OnHost(src);
  ko_vpc_histogram_config hist{};
  const int32_t absent = MaxChn();
  const size_t live = LiveDeviceBlocks();
  void* probe = nullptr;
  taven_sim::FailCalls("rtMalloc", 1, 207001);
  const int32_t wrapperValue = Ovra::Runtime::MallocDevMem(&probe, 3072);
  struct Case {
    const char* name;
    std::function<int32_t()> call;
    int32_t code;
    std::string line;  // the refusal's error line
  };
  // Each case passes the check that stopped the one before: the host picture fails the record, the
  // device picture with -2 fails the time-out, with -1 the forced allocation failure stops it, and
  // with nothing forced only the launch is left to refuse the channel.
  const Case cases[] = {
      {"refused record", [&] { return manager->KO_MPI_VPC_CalcHist(absent, Legacy(&host), Legacy(&hist), &taskId, -1); },
       kIllegal, "set histogram user para fail, please check."},
      {"time-out of -2", [&] { return manager->KO_MPI_VPC_CalcHist(absent, Legacy(&src), Legacy(&hist), &taskId, -2); },
       kIllegal, "value [-2] for [Param milli sec] is invalid. should be equal or larger than -1"},
      {"failed allocation",
       [&] {
         // Armed inside the lambda, so the failure hits this case's allocation. Armed while the
         // table is built, it could be used up by another case.
         taven_sim::FailCalls("rtMalloc", 1, 207001);
         return manager->KO_MPI_VPC_CalcHist(absent, Legacy(&src), Legacy(&hist), &taskId, -1);
       },
       wrapperValue, "malloc device memory failed, runtime result = 207001"},
      {"launch", [&] { return manager->KO_MPI_VPC_CalcHist(absent, Legacy(&src), Legacy(&hist), &taskId, -1); },
       kUnexist, "dev 0 chnl " + std::to_string(absent) + " has not be created\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    taven_sim::ResetCaptures();
    EXPECT_EQ(c.call(), c.code);
    EXPECT_TRUE(Logged(c.line));
    // The log is counted in all four cases, so a channel check moved to the front would fail the
    // first three even if their codes stayed the same.
    EXPECT_EQ(taven_sim::CountLogs("has not be created"), c.code == kUnexist ? 1u : 0u)
        << "the channel is refused by the launch only";
    EXPECT_EQ(LiveDeviceBlocks(), live);
  }
  taven_sim::ResetCaptures();
  // The contrast to the table: the arguments are those of the launch case, but this channel exists
  // and runs on its caller's stream, so the refusal comes before the buffer.
  EXPECT_EQ(manager->KO_MPI_VPC_CalcHist(tvl, Legacy(&src), Legacy(&hist), &taskId, -1), kIllegal);
  const std::string refused =
      "dev 0 chnl " + std::to_string(tvl) + " runs on its caller's stream and has no result to fetch.";
  EXPECT_TRUE(Logged(refused));
  // Pins the refusal to the processor's own check, so the same words logged from another place
  // would not pass.
  const ovra_test::Site check{"CheckResultChannel", "VpcProcessor.cpp"};
  EXPECT_EQ(ovra_test::LineSitesOf(taven_sim::kError, refused), std::vector<ovra_test::Site>{check});
  // The earlier allocations of this test are not counted, because the captures were reset just
  // before the call.
  EXPECT_EQ(taven_sim::CallCount("rtMalloc"), 0u);
}

// An engine answer of -2: the entry may be on the device, so the buffer it
// writes stays with its command list until the channel is destroyed.
TEST_F(ColourHistTest, ABufferTheDeviceMayWriteStaysUntilTheChannelIsDestroyed) {
  const ko_vpc_pic_info src = Pic(1, 640, 480);
  ko_vpc_histogram_config hist{};
  // The test needs to destroy the channel to see the buffer freed, so it does not use the shared
  // one.
  int32_t own = -1;
  const ko_vpc_chn_attr attr = Attr();
  ASSERT_EQ(manager->ko_mpi_vpc_sys_create_chn(&own, &attr), 0);
  const size_t live = LiveDeviceBlocks();
  // Only the query for the task's ids fails, not the launch before it. The caller gets an error
  // and no task to fetch, yet the entry may still run.
  taven_sim::FailCalls("rtGetTaskIdAndStreamID", 1, 8);
  EXPECT_EQ(manager->KO_MPI_VPC_CalcHist(own, Legacy(const_cast<ko_vpc_pic_info*>(&src)), Legacy(&hist), &taskId, -1),
            static_cast<int32_t>(0xA0078015u));
  EXPECT_NE(LiveBlockOf(3072), nullptr) << "the device may still write it";
  // Freeing the buffer on this error would let the device write into memory that may already
  // belong to someone else, so one extra block is the right count until the destroy call.
  EXPECT_EQ(LiveDeviceBlocks(), live + 1);
  EXPECT_EQ(manager->ko_mpi_vpc_destroy_chn(own), 0);
  EXPECT_EQ(LiveDeviceBlocks(), live);
}

TEST_F(ColourHistTest, TheBridgeHistogramTakesTheCallersBufferOfAtLeast3072Bytes) {
  const ko_vpc_pic_info src = Pic(1, 640, 480);
  // The picture serves only as a piece of device memory large enough for the sizes below; its
  // address is passed on as a raw buffer.
  const ko_vpc_pic_info out = Pic(0, 3072, 2);
  void* buffer = reinterpret_cast<void*>(static_cast<uintptr_t>(out.picture_address));
  taven_sim::ResetCaptures();
  // One byte short of the 3072 the statistics need. The size is refused as stated, although the
  // block behind the buffer is large enough.
  EXPECT_EQ(manager->ko_mpi_vpc_calc_hist_for_tvl(tvl, &src, buffer, 3071, stream), kIllegal);
  EXPECT_EQ(ReportValues("EN0001"),
            (std::vector<std::string>{"value=3071", "param=size", "reason=should not be smaller than in 3072"}));
  const size_t live = LiveDeviceBlocks();
  for (uint32_t size : {3072u, 4096u}) {
    SCOPED_TRACE(size);
    taven_sim::ResetDeviceCaptures();
    EXPECT_EQ(manager->ko_mpi_vpc_calc_hist_for_tvl(tvl, &src, buffer, size, stream), 0);
    EXPECT_EQ(LaunchStreams(), std::vector<void*>{stream});
    // Unlike KO_MPI_VPC_CalcHist, the bridge allocates nothing: the device writes straight into
    // the caller's buffer, so there is no copy-back and no fetch.
    EXPECT_EQ(LiveDeviceBlocks(), live);
  }
}

// The device writes 3072 bytes of statistics into the bridge's buffer: one
// outside device memory, or a device block shorter than that, is refused
// with the recorded bad address before anything is built.
TEST_F(ColourHistTest, TheBridgeHistogramRefusesAnOutputBufferTheDeviceCannotWrite) {
  const ko_vpc_pic_info src = Pic(1, 640, 480);
  std::vector<uint8_t> onHost(3072);
  const struct {
    const char* what;
    void* buffer;
  } cases[] = {
      {"host memory", onHost.data()},
      {"a device block of 1024 bytes", DeviceBlock(1024)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    taven_sim::ResetDeviceCaptures();
    // The size argument is 3072 in both cases, so the refusal of the 1024-byte block must rest on
    // the real extent of the block and not on what the caller claims.
    EXPECT_EQ(manager->ko_mpi_vpc_calc_hist_for_tvl(tvl, &src, c.buffer, 3072, stream), kBadAddr);
    EXPECT_EQ(CmdlistCount(), 0u);
    EXPECT_TRUE(LaunchStreams().empty());
  }
}

// The same unusable source gives different codes: equalize_hist and CalcHist on a channel answer
// kIllegal, while their bridge forms answer the bad address. Colour conversion, flip and blending
// answer the bad address on a channel too.
TEST_F(ColourHistTest, WhichFailuresAnswerTheRecordedBadAddress) {
  const ko_vpc_pic_info src = Pic(1, 640, 480);
  ko_vpc_pic_info dst = Pic(1, 640, 480);
  const ko_vpc_pic_info host = OnHost(src);
  ko_vpc_lut_remap lut{};
  ko_vpc_histogram_config hist{};
  ko_vpc_pic_info hostCopy = host;
  ko_vpc_pic_info rgb = Pic(12, 640, 480);
  ko_vpc_blending_config blend{};
  blend.blending_type = KO_VPC_BLENDING_ADD_WEIGHT;
  blend.add_weight = {0.5F, 0.5F, 0.0F};
  ko_vpc_pic_info rgbHost = OnHost(rgb);
  // Only element 0 lies in host memory; the second picture, the weights and the destination are
  // usable, so the address is the one cause of the refusal.
  const ko_vpc_pic_info* rgbPictures[] = {&rgbHost, &rgb};
  ko_vpc_pic_info rgbOut = Pic(12, 640, 480);
  ko_flip_param flip{host, dst, KO_FLIP_VERTICAL};
  const struct {
    const char* name;
    std::function<int32_t()> call;
    int32_t code;
  } cases[] = {
      {"equalize_hist", [&] { return manager->ko_mpi_vpc_equalize_hist(chn, &host, &dst, &lut, &taskId, -1); },
       kIllegal},
      {"equalize_hist_for_tvl",
       [&] { return manager->ko_mpi_vpc_equalize_hist_for_tvl(tvl, &host, &dst, &lut, stream); }, kBadAddr},
      {"CalcHist", [&] { return manager->KO_MPI_VPC_CalcHist(chn, Legacy(&hostCopy), Legacy(&hist), &taskId, -1); },
       kIllegal},
      {"calc_hist_for_tvl", [&] { return manager->ko_mpi_vpc_calc_hist_for_tvl(tvl, &host, &hist, 3072, stream); },
       kBadAddr},
      {"convert_color", [&] { return manager->ko_mpi_vpc_convert_color(chn, &host, &rgbOut, &taskId, -1); }, kBadAddr},
      {"flip", [&] { return manager->ko_mpi_vpc_flip(chn, &flip, &taskId, -1); }, kBadAddr},
      {"blending", [&] { return manager->ko_mpi_vpc_blending(chn, rgbPictures, 2, &blend, &rgbOut, &taskId, -1); },
       kBadAddr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    taven_sim::ResetDeviceCaptures();
    EXPECT_EQ(c.call(), c.code);
    EXPECT_EQ(CmdlistCount(), 0u);
    // Nothing stale for the thread's next failure of another cause.
    ko_vpc_pic_info otherFormat = Pic(2, 640, 480);
    // Source format 1 against destination format 2 is a refusal that has nothing to do with
    // addresses. It goes through the bridge form because that one answers a recorded bad address,
    // so a record left by the case above would turn kIllegal into kBadAddr.
    EXPECT_EQ(manager->ko_mpi_vpc_equalize_hist_for_tvl(tvl, &src, &otherFormat, &lut, stream), kIllegal);
  }
}

}  // namespace
