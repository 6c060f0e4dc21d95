// The vision manager's class, channel operations and common call pattern:
// the processor and channel checks of every operation, the device check of
// InitVpc, the 0-slots and the not-supported slots, the call site that lines
// and reports name, and the calling thread's recorded check code.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "manager_test_support.h"

namespace {

using namespace manager_test;

// The manager is a parameter of the call and not captured, so the list can be run against a
// manager built by the test, here one without a processor.
struct NamedCall {
  const char* name;
  std::function<int32_t(ovra::VpcManager&)> call;
};

// Every operation here that checks the processor, with arguments that would
// pass the null checks.
std::vector<NamedCall> ProcessorCheckedCalls() {
  // Static, because the returned lambdas run after this function has returned. They name these
  // objects without capturing them, which the language allows for statics; plain locals would be
  // gone by then.
  static ko_vpc_chn_attr attr = Attr();
  // The address 0x1000 belongs to no memory. It is enough that it is not zero, since the processor
  // check answers before a picture is used.
  static ko_vpc_pic_info pic = ovra_test::Pic(1, 64, 64, 64, 64, 0x1000, 64 * 64 * 3 / 2);
  static ko_vpc_crop_region_info crop{};
  static ko_vpc_crop_resize_region cropResize{};
  static ko_vpc_crop_resize_paste_region paste{};
  static ko_vpc_crop_resize_border_region border{};
  static const ko_vpc_pic_info* sources[] = {&pic};
  static uint32_t counts[] = {1};
  static uint32_t taskId = 0;
  static int32_t chn = 0;
  static int stream = 0;
  // The address of an int stands for a stream: it must not be null, and with no processor nothing
  // is launched onto it.
  static void* streamPtr = &stream;
  static ko_csc_matrix matrix{};
  static ko_csc_coefficient coefficient{};
  // The one argument that is not static; the two lambdas that need it capture a copy.
  const ko_vpc_make_border_info makeBorder{};
  using M = ovra::VpcManager;
  return {
      {"create_chn", [](M& m) { return m.ko_mpi_vpc_create_chn(0, &attr); }},
      {"create_chn with stream", [](M& m) { return m.ko_mpi_vpc_create_chn(0, &attr, &streamPtr); }},
      {"sys_create_chn", [](M& m) { return m.ko_mpi_vpc_sys_create_chn(&chn, &attr); }},
      {"sys_create_stream_chn", [](M& m) { return m.ko_mpi_vpc_sys_create_stream_chn(0, &attr, &streamPtr); }},
      {"create_chn_for_tvl", [](M& m) { return m.ko_mpi_vpc_create_chn_for_tvl(&chn, &attr); }},
      {"destroy_chn", [](M& m) { return m.ko_mpi_vpc_destroy_chn(0); }},
      {"get_process_result", [](M& m) { return m.ko_mpi_vpc_get_process_result(0, 1, -1); }},
      {"set_perf_interval", [](M& m) { return m.ko_mpi_vpc_set_perf_interval(0, 10); }},
      {"InitVpc", [](M& m) { return m.InitVpc(0); }},
      {"set_chn_csc_matrix", [](M& m) { return m.vpc_set_chn_csc_matrix(0, matrix, &coefficient); }},
      {"get_chn_csc_matrix", [](M& m) { return m.vpc_get_chn_csc_matrix(0, matrix, coefficient); }},
      {"resize", [](M& m) { return m.ko_mpi_vpc_resize(0, &pic, &pic, 1, 1, 0, &taskId, -1); }},
      {"resize_for_tvl", [](M& m) { return m.ko_mpi_vpc_resize_for_tvl(0, &pic, &pic, 1, 1, 0, streamPtr); }},
      {"crop", [](M& m) { return m.ko_mpi_vpc_crop(0, &pic, &crop, 1, &taskId, -1); }},
      {"crop_resize", [](M& m) { return m.ko_mpi_vpc_crop_resize(0, &pic, &cropResize, 1, &taskId, -1); }},
      {"crop_resize_paste", [](M& m) { return m.ko_mpi_vpc_crop_resize_paste(0, &pic, &paste, 1, &taskId, -1); }},
      {"crop_resize_make_border",
       [](M& m) { return m.ko_mpi_vpc_crop_resize_make_border(0, &pic, &border, 1, &taskId, -1); }},
      {"crop_resize_paste_for_tvl",
       [](M& m) { return m.ko_mpi_vpc_crop_resize_paste_for_tvl(0, &pic, &paste, 1, streamPtr); }},
      {"copy_make_border",
       [makeBorder](M& m) { return m.ko_mpi_vpc_copy_make_border(0, &pic, &pic, makeBorder, &taskId, -1); }},
      {"copy_make_border_for_tvl",
       [makeBorder](M& m) { return m.ko_mpi_vpc_copy_make_border_for_tvl(0, &pic, &pic, makeBorder, streamPtr); }},
      {"batch_crop_resize_paste",
       [](M& m) { return m.ko_mpi_vpc_batch_crop_resize_paste(0, sources, 1, &paste, counts, &taskId, -1); }},
      {"batch_crop_resize_make_border",
       [](M& m) { return m.ko_mpi_vpc_batch_crop_resize_make_border(0, sources, 1, &border, counts, &taskId, -1); }},
      {"batch_crop_resize_paste_for_tvl",
       [](M& m) { return m.ko_mpi_vpc_batch_crop_resize_paste_for_tvl(0, sources, 1, &paste, counts, streamPtr); }},
      {"batch_crop_resize_make_border_for_tvl",
       [](M& m) {
         return m.ko_mpi_vpc_batch_crop_resize_make_border_for_tvl(0, sources, 1, &border, counts, streamPtr);
       }},
  };
}

// The arguments are good, so the missing processor is the one thing left to report. An operation
// that lacks the check would show as another code or a crash, and one that checks twice as a
// second report.
TEST_F(ManagerTest, WithoutAProcessorEveryCheckedOperationAnswersOneNullReport) {
  ovra::VpcManager none(nullptr);
  for (const NamedCall& c : ProcessorCheckedCalls()) {
    SCOPED_TRACE(c.name);
    taven_sim::ResetCaptures();
    EXPECT_EQ(c.call(none), kNullPtr);
    EXPECT_EQ(ReportCodes(), std::vector<std::string>{"EN0003"});
    EXPECT_EQ(ReportValues("EN0003"), std::vector<std::string>{"param=vpcProcessor_"});
    // One report goes with two error lines, in this order.
    EXPECT_EQ(Errors(), (std::vector<std::string>{"Argument [vpcProcessor_] must not be null.",
                                                  "param[vpcProcessor_] is nullptr"}));
  }
  // The descriptor API's create checks its pointers first.
  taven_sim::ResetCaptures();
  // In the list above the same operation has good pointers and reports the processor. Here both
  // are missing and the pointer is named, which fixes the order of the two checks.
  EXPECT_EQ(none.ko_mpi_vpc_create_chn_for_tvl(nullptr, nullptr), kNullPtr);
  EXPECT_EQ(ReportValues("EN0003"), std::vector<std::string>{"param=chn"});
}

// sys_create_chn and create_chn_for_tvl get two null pointers and must report the channel pointer
// alone. The parameter is spelled "chnl" in one form and "chn" in the other.
TEST_F(ManagerTest, NullPointersOfTheCreateFormsReportOnlyTheFirst) {
  const struct {
    const char* name;
    std::function<int32_t()> call;
    const char* param;
  } cases[] = {
      {"sys_create_chn", [&] { return manager->ko_mpi_vpc_sys_create_chn(nullptr, nullptr); }, "param=chnl"},
      {"create_chn_for_tvl", [&] { return manager->ko_mpi_vpc_create_chn_for_tvl(nullptr, nullptr); }, "param=chn"},
      {"create_chn", [&] { return manager->ko_mpi_vpc_create_chn(0, nullptr); }, "param=attr"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    taven_sim::ResetCaptures();
    EXPECT_EQ(c.call(), kNullPtr);
    EXPECT_EQ(ReportValues("EN0003"), std::vector<std::string>{c.param});
  }
}

TEST_F(ManagerTest, ChannelRangeIsTheProcessorsAndComesBeforeTheNullChecks) {
  // The limit is asked for and not written here, so the test follows the edition. The value itself
  // is still a valid channel number.
  const int32_t max = MaxChn();
  const std::string reason = "should be in [0, " + std::to_string(max) + "]";
  const struct {
    int32_t chn;
    int32_t expected;
  } cases[] = {{max, kUnexist}, {max + 1, kInvalidChn}, {-1, kInvalidChn}, {0, kUnexist}};
  // max and 0 are in range but have no channel, so they answer that it does not exist; max + 1 and
  // -1 are refused by the range check itself.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chn);
    taven_sim::ResetCaptures();
    EXPECT_EQ(manager->ko_mpi_vpc_destroy_chn(c.chn), c.expected);
    // The numbers in range give no range report, so the rest applies to the two refused ones.
    if (c.expected != kInvalidChn) continue;
    const std::string value = std::to_string(c.chn);
    EXPECT_EQ(Errors(), std::vector<std::string>{"value [" + value + "] for [Vpc chn id] is invalid. " + reason});
    EXPECT_EQ(ReportValues("EN0001"),
              (std::vector<std::string>{"value=" + value, "param=Vpc chn id", "reason=" + reason}));
    // The line names the operation.
    ASSERT_EQ(ovra_test::LogTexts(DLOG_ERROR).size(), 1u);
    // The search stops at the colon, which leaves the line number open; edits to the manager's
    // source do not break the test.
    EXPECT_NE(ovra_test::LogTexts(DLOG_ERROR)[0].find("[VpcManager.cpp:"), std::string::npos);
    EXPECT_NE(ovra_test::LogTexts(DLOG_ERROR)[0].find("[ko_mpi_vpc_destroy_chn:"), std::string::npos);
  }
  taven_sim::ResetCaptures();
  // The attribute is null as well, but the bad channel number is answered and no null report is
  // made.
  EXPECT_EQ(manager->ko_mpi_vpc_create_chn(max + 1, nullptr), kInvalidChn);
  EXPECT_TRUE(taven_sim::FindReports("EN0003").empty());
}

// The fixed numbers max and max - 1 must not meet the numbers 0 and 1 that the library picks, so
// the test needs a max of at least 3.
TEST_F(ManagerTest, EveryCreateFormMakesAChannelThatDestroyFrees) {
  const ko_vpc_chn_attr attr{{0xFFFFFFFFu, 7, 9}};  // any contents
  void* stream = CallerStream();
  const int32_t max = MaxChn();
  EXPECT_EQ(manager->ko_mpi_vpc_create_chn(max, &attr), 0);
  // The number is taken by the line before, so the second create is refused and the first channel
  // remains, as its destruction below shows.
  EXPECT_EQ(manager->ko_mpi_vpc_create_chn(max, &attr), static_cast<int32_t>(0xA0078004u));
  EXPECT_EQ(manager->ko_mpi_vpc_sys_create_stream_chn(max - 1, &attr, &stream), 0);
  int32_t chosen = -1;
  EXPECT_EQ(manager->ko_mpi_vpc_sys_create_chn(&chosen, &attr), 0);
  // With the two highest numbers in use, the library picks 0 and then 1, the lowest free ones.
  EXPECT_EQ(chosen, 0);
  EXPECT_EQ(manager->ko_mpi_vpc_create_chn_for_tvl(&chosen, &attr), 0);
  EXPECT_EQ(chosen, 1);
  for (int32_t chn : {max, max - 1, 0, 1}) EXPECT_EQ(manager->ko_mpi_vpc_destroy_chn(chn), 0) << chn;
  // Destroyed just before, so the number is valid but has no channel.
  EXPECT_EQ(manager->ko_mpi_vpc_destroy_chn(0), kUnexist);
}

// Shows that the manager hands the values on and returns the channel's answers: an interval of 0
// is refused, 5 is taken, and the matrix set is the matrix read back.
TEST_F(ManagerTest, SettingsPassThroughToTheChannel) {
  const int32_t chn = Channel();
  EXPECT_EQ(manager->ko_mpi_vpc_set_perf_interval(chn, 0), kIllegal);
  EXPECT_EQ(manager->ko_mpi_vpc_set_perf_interval(chn, 5), 0);
  ko_csc_coefficient coefficient{};
  EXPECT_EQ(manager->vpc_set_chn_csc_matrix(chn, static_cast<ko_csc_matrix>(3), &coefficient), 0);
  // Starts at zero, so the 3 read below must come from the channel.
  ko_csc_matrix matrix{};
  EXPECT_EQ(manager->vpc_get_chn_csc_matrix(chn, matrix, coefficient), 0);
  EXPECT_EQ(static_cast<uint32_t>(matrix), 3u);
}

// 1123 is the last id taken, with 1124 and -1 just outside the range. The refusal is reported as a
// parameter error but answered with the system error code.
TEST_F(ManagerTest, InitVpcTakesDeviceIdsUpTo1123) {
  for (int32_t devId : {1124, -1}) {
    SCOPED_TRACE(devId);
    taven_sim::ResetCaptures();
    EXPECT_EQ(manager->InitVpc(devId), kSysError);
    const std::string value = std::to_string(devId);
    EXPECT_EQ(ReportValues("EN0001"),
              (std::vector<std::string>{"value=" + value, "param=input device Id", "reason=should be in [0, 1123]"}));
  }
  taven_sim::ResetCaptures();
  EXPECT_EQ(manager->InitVpc(1123), 0);
  EXPECT_TRUE(taven_sim::Reports().empty());
  // Asks the processor directly, to show that the start reached it and was kept for this device.
  EXPECT_EQ(processor->CheckInit(1123), 0u);
}

TEST_F(ManagerTest, LegacySlotsAnswerZeroAndNotSupported) {
  // Marker values: the slots answer 0 but must not write a channel number or a task id.
  int32_t chnl = 77;
  uint32_t taskId = 55;
  ovra::koVPC_PIC_INFO pic{};
  ovra::koVPC_MAKE_BORD_INFO border{};
  EXPECT_EQ(manager->KO_MPI_VPC_SysCreateChn(&chnl, nullptr), 0);
  EXPECT_EQ(manager->KO_MPI_VPC_Resize(0, &pic, &pic, 1, 1, 0, &taskId, -1), 0);
  EXPECT_EQ(manager->KO_MPI_VPC_CopyMakeBorder(0, &pic, &pic, border, &taskId, -1), 0);
  // Channel -5 and timeout -9 would not pass a range check; the slot answers 0 without looking at
  // them.
  EXPECT_EQ(manager->KO_MPI_VPC_GetProcessResult(-5, 0, -9), 0);
  EXPECT_EQ(chnl, 77);
  EXPECT_EQ(taskId, 55u);
  EXPECT_TRUE(taven_sim::Logs().empty());

  // Unlike the slots above, this one refuses and reports, and it does so before the null pointers
  // count.
  EXPECT_EQ(manager->KO_MPI_VPC_PyrDown(0, nullptr, nullptr, 0, nullptr, 0, border, nullptr, 0), kNotSupport);
  EXPECT_EQ(Errors(), std::vector<std::string>{
                          "The operation not supported. Reason: ko_mpi_vpc_pyrdown is not supported, please check."});
  EXPECT_EQ(ReportValues("EN0004"),
            std::vector<std::string>{"reason=ko_mpi_vpc_pyrdown is not supported, please check."});

  // The round-view slots of the older editions keep the interface default.
  taven_sim::ResetCaptures();
  EXPECT_EQ(manager->KO_MPI_VPC_Set_Roundview_Stitch_Param(0, nullptr), kNotSupport);
  EXPECT_EQ(ReportCodes(), std::vector<std::string>{"EN0004"});
  // Required operations of later work answer as before, without a report.
  taven_sim::ResetCaptures();
  EXPECT_EQ(manager->ko_mpi_vpc_convert_color(0, nullptr, nullptr, nullptr, 0), kNotSupport);
  EXPECT_TRUE(taven_sim::Reports().empty());
}

// A crop whose size differs from its destination's: refused by the setter,
// not by a picture check.
int32_t RefusedCrop(ovra::VpcManager& manager, int32_t chn, const ko_vpc_pic_info& src, ko_vpc_pic_info dst) {
  ko_vpc_crop_region_info region{};
  region.dest_pic_info = dst;
  // Two columns wider than the destination: for the 64 x 32 destination used below this is 66 x
  // 32, still inside the 128 x 64 source, so the mismatch is what remains to be refused.
  region.crop_region = Crop(0, 0, dst.picture_width + 2, dst.picture_height);
  uint32_t taskId = 0;
  return manager.ko_mpi_vpc_crop(chn, &src, &region, 1, &taskId, -1);
}

// A failing check can record a code that the operation then returns in place of the general one.
// The test alternates failures that record a code with failures that do not, to show that a code
// does not outlive its call.
TEST_F(ManagerTest, AFailedSetterReportsTheOperationsSiteAndTheRecordedCode) {
  const int32_t chn = Channel();
  const ko_vpc_pic_info src = Pic(1, 128, 64);
  const ko_vpc_pic_info dst = Pic(1, 64, 32);
  EXPECT_EQ(RefusedCrop(*manager, chn, src, dst), kIllegal);
  EXPECT_TRUE(Logged("set crop user para fail, please check."));
  const std::string text = InnerReportText();
  // rfind with position 0 matches at the start of the text only, so this is a prefix test. It ends
  // before the line number.
  EXPECT_EQ(
      text.rfind("set crop user para fail, please check.[FUNC:ko_mpi_vpc_crop][FILE:VpcManagerCrop.cpp][LINE:", 0), 0u)
      << text;

  // A source outside device memory records the bad-address code; the
  // thread's next failure of another cause does not see it again.
  std::vector<uint8_t> host(128 * 64 * 2);
  // The same picture with its address in ordinary host memory. The buffer's 16384 bytes exceed the
  // 12288 that 128 x 64 needs in NV12, so the place of the memory is what is wrong, not its size.
  ko_vpc_pic_info hostSrc = src;
  hostSrc.picture_address = reinterpret_cast<uintptr_t>(host.data());
  ko_vpc_crop_region_info region{};
  region.dest_pic_info = dst;
  region.crop_region = Crop(0, 0, 64, 32);
  uint32_t taskId = 0;
  EXPECT_EQ(manager->ko_mpi_vpc_crop(chn, &hostSrc, &region, 1, &taskId, -1), kBadAddr);
  // The same thread fails again for another reason and must get the general code, not the
  // bad-address code of the call before.
  EXPECT_EQ(RefusedCrop(*manager, chn, src, dst), kIllegal);

  // The YUV-scaler paste does not read the code: it is cleared all the same.
  const int32_t tvl = TvlChannel();
  void* stream = CallerStream();
  ko_vpc_crop_resize_paste_region scaled = Paste(Pic(1, 64, 32), Crop(0, 0, 64, 32), 64, 32, 0, 0, 5);
  // The same host source that gave the bad-address code above gives the general code on this path.
  // The crop after it shows that nothing was left behind for the next call.
  EXPECT_EQ(manager->ko_mpi_vpc_crop_resize_paste_for_tvl(tvl, &hostSrc, &scaled, 1, stream), kIllegal);
  EXPECT_EQ(RefusedCrop(*manager, chn, src, dst), kIllegal);
  EXPECT_EQ(CmdlistCount(), 0u);
}

// The recorded code has to be kept apart for each thread. Both threads use one manager and one
// channel; with a shared code, one thread's bad address would sooner or later be returned to the
// other.
TEST_F(ManagerTest, TwoThreadsFailingAtOnceEachGetTheirOwnCode) {
  const int32_t chn = Channel();
  const ko_vpc_pic_info src = Pic(1, 128, 64);
  const ko_vpc_pic_info dst = Pic(1, 64, 32);
  std::vector<uint8_t> host(128 * 64 * 2);
  ko_vpc_pic_info hostSrc = src;
  hostSrc.picture_address = reinterpret_cast<uintptr_t>(host.data());
  // Both threads count into it, so it is atomic; the check is made once, after they have ended.
  std::atomic<int> wrong{0};
  auto badAddress = [&] {
    for (int i = 0; i < 50; ++i) {
      // The region and the task id are made anew in each round and belong to this thread. The
      // source and destination records are shared but only read.
      ko_vpc_crop_region_info region{};
      region.dest_pic_info = dst;
      region.crop_region = Crop(0, 0, 64, 32);
      uint32_t taskId = 0;
      if (manager->ko_mpi_vpc_crop(chn, &hostSrc, &region, 1, &taskId, -1) != kBadAddr) ++wrong;
    }
  };
  auto otherCause = [&] {
    for (int i = 0; i < 50; ++i) {
      if (RefusedCrop(*manager, chn, src, dst) != kIllegal) ++wrong;
    }
  };
  std::thread a(badAddress);
  std::thread b(otherCause);
  // The threads use locals of this test by reference, so both have to end before it returns.
  a.join();
  b.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
