// The vision C API end to end through the library's vision manager on the
// chip and run mode of the process: the media service start, a channel, a
// crop-resize fetched by its task id, a channel bound to the caller's stream
// and the descriptor API's bridges, and the counted start and stop of the
// vision share per device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "alloc_fault.h"
#include "api/ovra_wrapper_manager.h"
#include "device_fixture.h"
#include "executor_test_support.h"
#include "ko_mpi_for_tvl.h"
#include "ko_mpi_sys.h"
#include "ko_mpi_vpc.h"
#include "taven/runtime.h"
#include "taven_sim/drivers.h"

namespace {

using executor_test::Crop;
using executor_test::CropResize;
using executor_test::Paste;

// The codes have the top bit set, so as int32_t they are negative; the cast gives them the type
// that the API returns, and the comparisons are between equal types.
constexpr int32_t kIllegal = static_cast<int32_t>(0xA0078003u);
constexpr int32_t kSysError = static_cast<int32_t>(0xA0078015u);

ko_vpc_chn_attr Attr() { return ko_vpc_chn_attr{{0, 4096, 4096}}; }

// Fixture of the C API tests. It holds one start of the media service on the current device from
// SetUp to TearDown and owns the pictures and streams a test asks for. A test that starts or stops
// the service itself has to leave the count so that the stop in TearDown still answers 0.
class CapiTest : public ovra_test::DeviceTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(DeviceTest::SetUp());
    ASSERT_EQ(ko_mpi_sys_init(), 0);
  }
  void TearDown() override {
    // The order matters: pictures go while the service is still up, and streams go after it has
    // stopped, because a channel may be bound to one until then. The base tears the device down
    // last.
    pictures_.reset();
    EXPECT_EQ(ko_mpi_sys_exit(), 0);
    for (void* stream : streams_) (void)rtStreamDestroy(stream);
    DeviceTest::TearDown();
  }
  // The memory belongs to the fixture and lasts until TearDown; callers get a record that they may
  // copy and change.
  ko_vpc_pic_info Pic(uint32_t format, uint32_t width, uint32_t height) {
    return pictures_->Pic(format, width, height);
  }
  // The fixture keeps the handle and destroys the stream in TearDown, so a test must not destroy
  // it itself.
  void* CallerStream() {
    void* stream = nullptr;
    EXPECT_EQ(rtStreamCreate(&stream, 0), RT_ERROR_NONE);
    streams_.push_back(stream);
    return stream;
  }
  // One entry for each launch, repeats included. Comparing with a list of one stream therefore
  // checks both that there was a single launch and where it went.
  static std::vector<void*> LaunchStreams() {
    std::vector<void*> streams;
    for (const taven_sim::Launch& launch : taven_sim::Launches()) streams.push_back(launch.stream);
    return streams;
  }

 private:
  // Held by pointer so that TearDown can free the pictures early; a plain member would live until
  // the fixture is destroyed, after the service and the device are gone.
  std::unique_ptr<executor_test::DevicePictures> pictures_ = std::make_unique<executor_test::DevicePictures>();
  std::vector<void*> streams_;
};

// The three regions travel in one call and give one task id; the command list has a node for each
// region, hence 3.
TEST_F(CapiTest, ACropResizeOfThreeRegionsIsLaunchedAndFetched) {
  const ko_vpc_chn_attr attr = Attr();
  ASSERT_EQ(ko_mpi_vpc_create_chn(0, &attr), 0);
  const ko_vpc_pic_info src = Pic(1, 640, 480);
  // The first two regions are halved, 200 x 100 to 100 x 50 and 320 x 240 to 160 x 120; the third
  // is doubled, 64 x 64 to 128 x 128. The crops lie inside the 640 x 480 source.
  std::vector<ko_vpc_crop_resize_region> regions = {
      CropResize(Pic(1, 100, 50), Crop(0, 0, 200, 100), 100, 50),
      CropResize(Pic(1, 160, 120), Crop(100, 50, 320, 240), 160, 120),
      CropResize(Pic(1, 128, 128), Crop(300, 200, 64, 64), 128, 128),
  };
  uint32_t taskId = 0;
  ASSERT_EQ(ko_mpi_vpc_crop_resize(0, &src, regions.data(), 3, &taskId, -1), 0);
  // Fatal, because back() on an empty list is undefined.
  ASSERT_FALSE(taven_sim::CmdlistRequests().empty());
  EXPECT_EQ(taven_sim::CmdlistRequests().back().nodes, 3u);
  EXPECT_EQ(ko_mpi_vpc_get_process_result(0, taskId, -1), 0);
  EXPECT_EQ(ko_mpi_vpc_destroy_chn(0), 0);
}

// Two kinds of channel are used: number 3, which the test binds to its stream at creation, and
// tvl, whose number the library picks and whose operations take the stream with each call. Both
// must launch onto the same stream.
TEST_F(CapiTest, ACallerStreamChannelAndTheBridgesLaunchOntoTheCallersStream) {
  void* stream = CallerStream();
  const ko_vpc_chn_attr attr = Attr();
  ASSERT_EQ(ko_mpi_vpc_sys_create_stream_chn(3, &attr, &stream), 0);
  int32_t tvl = -1;
  ASSERT_EQ(ko_mpi_vpc_create_chn_for_tvl(&tvl, &attr), 0);
  const ko_vpc_pic_info src = Pic(1, 640, 480);
  ko_vpc_pic_info dst = Pic(1, 64, 32);
  ko_vpc_pic_info small = Pic(1, 64, 32);
  // A 64 x 32 picture with borders of 8 rows above and below and 16 columns at either side gives
  // 96 x 48.
  ko_vpc_pic_info framed = Pic(1, 96, 48);
  ko_vpc_crop_resize_region region = CropResize(dst, Crop(0, 0, 128, 64), 64, 32);
  ko_vpc_crop_resize_paste_region paste = Paste(dst, Crop(0, 0, 128, 64), 64, 32, 0, 0);
  // The last argument is the interpolation; 5 selects the YUV scaler, so the same region takes
  // another path than the paste above.
  ko_vpc_crop_resize_paste_region scaled = Paste(dst, Crop(0, 0, 128, 64), 64, 32, 0, 0, 5);
  ko_vpc_crop_resize_border_region border = executor_test::BorderRegion(dst, Crop(0, 0, 128, 64), 32, 16, 8, 16);
  const ko_vpc_pic_info* sources[] = {&src};
  uint32_t counts[] = {1};
  const struct {
    const char* name;
    std::function<int32_t()> call;
  } cases[] = {
      {"crop_resize on the bound channel",
       [&] {
         // A marker value: on a channel bound to a stream the call succeeds without writing a task
         // id, so the marker must survive.
         uint32_t taskId = 0xDEADu;
         const int32_t ret = ko_mpi_vpc_crop_resize(3, &src, &region, 1, &taskId, -1);
         EXPECT_EQ(taskId, 0xDEADu);
         return ret;
       }},
      {"resize_for_tvl", [&] { return ko_mpi_vpc_resize_for_tvl(tvl, &src, &dst, 0, 0, 0, stream); }},
      {"crop_resize_paste_for_tvl", [&] { return ko_mpi_vpc_crop_resize_paste_for_tvl(tvl, &src, &paste, 1, stream); }},
      {"crop_resize_paste_for_tvl, YUV scaler",
       [&] { return ko_mpi_vpc_crop_resize_paste_for_tvl(tvl, &src, &scaled, 1, stream); }},
      {"copy_make_border_for_tvl",
       [&] {
         return ko_mpi_vpc_copy_make_border_for_tvl(tvl, &small, &framed, executor_test::Border(8, 8, 16, 16), stream);
       }},
      {"batch_crop_resize_paste_for_tvl",
       [&] { return ko_mpi_vpc_batch_crop_resize_paste_for_tvl(tvl, sources, 1, &paste, counts, stream); }},
      {"batch_crop_resize_make_border_for_tvl",
       [&] { return ko_mpi_vpc_batch_crop_resize_make_border_for_tvl(tvl, sources, 1, &border, counts, stream); }},
      {"convert_color_for_tvl",
       [&] {
         ko_csc_conf conf{};
         ko_vpc_pic_info rgb = Pic(12, 640, 480);
         return ko_mpi_vpc_convert_color_for_tvl(tvl, &src, &rgb, &conf, stream);
       }},
      {"calc_hist_for_tvl",
       [&] {
         // A one-row picture of 3072 bytes serves as plain device memory for the histogram; its
         // address is passed on as a pointer.
         const ko_vpc_pic_info out = Pic(0, 3072, 1);
         return ko_mpi_vpc_calc_hist_for_tvl(
             tvl, &src, reinterpret_cast<void*>(static_cast<uintptr_t>(out.picture_address)), 3072, stream);
       }},
      {"equalize_hist_for_tvl",
       [&] {
         ko_vpc_lut_remap lut{};
         ko_vpc_pic_info out = Pic(1, 640, 480);
         return ko_mpi_vpc_equalize_hist_for_tvl(tvl, &src, &out, &lut, stream);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the launches of the case before, so that the list compared below belongs to this call
    // alone.
    taven_sim::ResetDeviceCaptures();
    EXPECT_EQ(c.call(), 0);
    EXPECT_EQ(LaunchStreams(), std::vector<void*>{stream});
  }
  // Work on a caller's stream is not fetched through the channel, so the tried ids are refused on
  // both kinds of channel, even directly after successful launches.
  for (int32_t chn : {3, tvl}) {
    for (uint32_t id : {0u, 1u, 7u}) EXPECT_EQ(ko_mpi_vpc_get_process_result(chn, id, 0), kIllegal) << chn;
  }
  EXPECT_EQ(ko_mpi_vpc_destroy_chn(3), 0);
  EXPECT_EQ(ko_mpi_vpc_destroy_chn_for_tvl(tvl), 0);
}

// The operation runs in two steps: the call has the device write to a buffer of the library's own,
// and fetching the result copies that buffer to the caller's record and frees it. The test plays
// the device by filling the buffer between the two steps.
TEST_F(CapiTest, TheHistogramIsCopiedToTheCallersRecordWhenTheResultIsFetched) {
  const ko_vpc_chn_attr attr = Attr();
  ASSERT_EQ(ko_mpi_vpc_create_chn(0, &attr), 0);
  const ko_vpc_pic_info src = Pic(1, 640, 480);
  // In device run mode the caller's record is device memory too.
  const bool deviceMode = taven_sim::GetConfig().run_mode == 0;
  const ko_vpc_pic_info deviceRecord = Pic(0, 3072, 1);
  std::vector<uint8_t> hostRecord(3072);
  auto* hist = reinterpret_cast<ko_vpc_histogram_config*>(
      deviceMode ? reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(deviceRecord.picture_address))
                 : hostRecord.data());
  // A pattern unlike the one written later, so that a copy made too early is seen.
  std::memset(hist, 0xEE, 3072);
  // The addresses alive before the call. deviceRecord is a 3072-byte device block as well, and
  // this list is what keeps the search below from taking it for the library's buffer.
  std::vector<void*> before;
  for (const taven_sim::MemoryBlock& block : taven_sim::LiveMemory()) before.push_back(block.address);
  // Switched on for the copy count further down and off again at the end of the test.
  taven_sim::SetCallRecording(true);
  uint32_t taskId = 0;
  ASSERT_EQ(ko_mpi_vpc_calc_hist(0, &src, hist, &taskId, -1), 0);
  // The buffer the device writes: the one new device block of 3072 bytes.
  void* stat = nullptr;
  for (const taven_sim::MemoryBlock& block : taven_sim::LiveMemory()) {
    if (block.kind == taven_sim::MemoryKind::kDevice && block.size == 3072 &&
        std::find(before.begin(), before.end(), block.address) == before.end()) {
      stat = block.address;
    }
  }
  // Fatal, because the next line writes through the pointer.
  ASSERT_NE(stat, nullptr);
  // Stands in for the result of the device. The caller's record must still hold 0xEE after this.
  std::memset(stat, 0x5A, 3072);
  const std::vector<uint8_t> untouched(3072, 0xEE);
  EXPECT_EQ(std::memcmp(hist, untouched.data(), 3072), 0);
  // Copies made before the fetch are dropped, so the single rtMemcpy counted below is the one of
  // the fetch.
  taven_sim::ClearCalls();
  ASSERT_EQ(ko_mpi_vpc_get_process_result(0, taskId, -1), 0);
  const std::vector<uint8_t> written(3072, 0x5A);
  EXPECT_EQ(std::memcmp(hist, written.data(), 3072), 0);
  const std::vector<taven_sim::Call> copies = taven_sim::Calls("rtMemcpy");
  ASSERT_EQ(copies.size(), 1u);
  // The last argument is the kind of copy: 3 where the record is device memory like the buffer, 2
  // where it is host memory.
  EXPECT_EQ(copies[0].args.back(), deviceMode ? 3 : 2);
  // The buffer is no longer among the live blocks: the fetch released it.
  for (const taven_sim::MemoryBlock& block : taven_sim::LiveMemory()) EXPECT_NE(block.address, stat);
  taven_sim::SetCallRecording(false);
  EXPECT_EQ(ko_mpi_vpc_destroy_chn(0), 0);
}

TEST_F(CapiTest, ConversionFlipRotationAndBlendingLaunchAndAreFetched) {
  const ko_vpc_chn_attr attr = Attr();
  ASSERT_EQ(ko_mpi_vpc_create_chn(0, &attr), 0);
  const bool tarn = taven_sim::GetConfig().chip_type == 5;
  const ko_vpc_pic_info nv12 = Pic(1, 640, 480);
  const ko_vpc_pic_info rgb = Pic(12, 640, 480);
  const ko_vpc_pic_info layer = Pic(12, 320, 240);
  // The half turn uses another picture format on chip type 5 than elsewhere; source and
  // destination share it.
  const uint32_t halfTurnFormat = tarn ? 1012 : 1;
  const struct {
    const char* name;
    // The id is passed in, so the loop owns it and can fetch the result of whichever operation
    // ran.
    std::function<int32_t(uint32_t*)> call;
  } cases[] = {
      {"convert_color",
       [&](uint32_t* id) {
         ko_vpc_pic_info dst = Pic(12, 640, 480);
         return ko_mpi_vpc_convert_color(0, &nv12, &dst, id, -1);
       }},
      {"convert_color_to_yuv420",
       [&](uint32_t* id) {
         ko_vpc_pic_info dst = Pic(1, 640, 480);
         return ko_mpi_vpc_convert_color_to_yuv420(0, &rgb, &dst, id, -1);
       }},
      {"convert_color_v2",
       [&](uint32_t* id) {
         ko_vpc_pic_info dst = Pic(12, 640, 480);
         ko_csc_conf conf{};
         conf.csc_alpha = 128;
         return ko_mpi_vpc_convert_color_v2(0, &nv12, &dst, &conf, id, -1);
       }},
      {"equalize_hist",
       [&](uint32_t* id) {
         ko_vpc_pic_info dst = Pic(1, 640, 480);
         ko_vpc_lut_remap lut{};
         return ko_mpi_vpc_equalize_hist(0, &nv12, &dst, &lut, id, -1);
       }},
      {"flip",
       [&](uint32_t* id) {
         ko_flip_param flip{nv12, Pic(1, 640, 480), KO_FLIP_BOTH};
         return ko_mpi_vpc_flip(0, &flip, id, -1);
       }},
      {"rotate by 180 degrees",
       [&](uint32_t* id) {
         ko_rotate_param rotate{Pic(halfTurnFormat, 640, 480), Pic(halfTurnFormat, 640, 480), KO_ROTATION_180};
         return ko_mpi_vpc_rotate(0, &rotate, id, -1);
       }},
      {"blending",
       [&](uint32_t* id) {
         ko_vpc_pic_info dst = Pic(12, 640, 480);
         // The second layer, 320 x 240, is smaller than the first layer and the destination, which
         // are both 640 x 480.
         const ko_vpc_pic_info* sources[] = {&rgb, &layer};
         ko_vpc_blending_config config{};
         config.blending_type = KO_VPC_BLENDING_ADD_WEIGHT;
         config.add_weight = {0.5F, 0.5F, 0.0F};
         return ko_mpi_vpc_blending(0, sources, 2, config, &dst, id, -1);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    uint32_t taskId = 0;
    // Fatal, because a failed call leaves no task to fetch.
    ASSERT_EQ(c.call(&taskId), 0);
    EXPECT_EQ(ko_mpi_vpc_get_process_result(0, taskId, -1), 0);
  }
  EXPECT_EQ(ko_mpi_vpc_destroy_chn(0), 0);
}

// The null record tells the two outcomes apart without running an operation: the null code means
// that the call got through to the manager's check, the not-supported code that it was stopped
// before. On chip type 7, for example, mosaic, osd, erode and gaussian blur get through and the
// other four do not.
TEST_F(CapiTest, TheGatedOperationsReachTheManagerOnTheirChipsOnly) {
  constexpr int32_t kNullPtr = static_cast<int32_t>(0xA0078006u);
  constexpr int32_t kNotSupport = static_cast<int32_t>(0xA0078008u);
  const ko_vpc_chn_attr attr = Attr();
  ASSERT_EQ(ko_mpi_vpc_create_chn(0, &attr), 0);
  uint32_t taskId = 0;
  struct Case {
    const char* what;
    std::vector<uint32_t> chips;  // where the frame lets the call through
    std::function<int32_t()> call;
  };
  const std::vector<Case> cases = {
      {"stitching set-up", {8}, [] { return ko_mpi_vpc_set_roundview_stitching_param(0, nullptr); }},
      {"stitching", {8}, [&] { return ko_mpi_vpc_roundview_stitching(0, nullptr, &taskId, -1); }},
      {"mosaic", {7, 8}, [&] { return ko_mpi_vpc_draw_mosaic(0, nullptr, &taskId, -1); }},
      {"osd", {7, 8}, [&] { return ko_mpi_vpc_draw_osd(0, nullptr, &taskId, -1); }},
      {"erode", {5, 7, 8}, [&] { return ko_mpi_vpc_erode(0, nullptr, &taskId, -1); }},
      {"gaussian blur", {5, 7, 8}, [&] { return ko_mpi_vpc_gaussian_blur(0, nullptr, &taskId, -1); }},
      {"hue", {5}, [&] { return ko_mpi_vpc_adjust_hue(0, nullptr, &taskId, -1); }},
      {"normalize", {5}, [&] { return ko_mpi_vpc_normalize(0, nullptr, &taskId, -1); }},
  };
  const uint32_t chip = taven_sim::GetConfig().chip_type;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const bool through = std::find(c.chips.begin(), c.chips.end(), chip) != c.chips.end();
    EXPECT_EQ(c.call(), through ? kNullPtr : kNotSupport);
  }
  EXPECT_EQ(ko_mpi_vpc_destroy_chn(0), 0);
}

TEST_F(CapiTest, TheVisionShareOfTheServiceStartIsCountedPerDevice) {
  // The set-up started the service once; a channel starts the engine.
  const ko_vpc_chn_attr attr = Attr();
  // The count is now 2, one start from SetUp and this one. The channel that follows is needed so
  // that there is an engine whose stop can be seen.
  ASSERT_EQ(ko_mpi_sys_init(), 0);
  ASSERT_EQ(ko_mpi_vpc_create_chn(0, &attr), 0);
  ASSERT_EQ(ko_mpi_vpc_destroy_chn(0), 0);
  const uint64_t destroyed = taven_sim::CallCount("rtCtxDestroy");
  // From 2 to 1: the engine stays. The next stop takes the count to 0 and destroys one context.
  EXPECT_EQ(ko_mpi_sys_exit(), 0);
  EXPECT_EQ(taven_sim::CallCount("rtCtxDestroy"), destroyed) << "the engine stopped with a start left";
  EXPECT_EQ(ko_mpi_sys_exit(), 0);
  EXPECT_EQ(taven_sim::CallCount("rtCtxDestroy"), destroyed + 1);
  // A stop without a start does nothing; the tear-down's stop is one.
  EXPECT_EQ(ko_mpi_sys_exit(), 0);
  // Brings the count back to 1, as SetUp left it.
  ASSERT_EQ(ko_mpi_sys_init(), 0);
}

TEST_F(CapiTest, AFailedVisionStartAnswersAnInternalErrorAndIsRetried) {
  if (!ovra_test::AllocationFaultsAvailable()) GTEST_SKIP() << "no allocation faults in this build";
  // Device 1 has no vision tables yet: its first start makes them. Its
  // encode and decode shares are made beforehand and the bridge start (no
  // agent, no channel) runs without debug and info lines, so that the first
  // allocations of the start are the vision share's.
  taven_sim::SetDeviceCount(2);
  // The service start works on the current device, so from here it is device 1; the start made in
  // SetUp belongs to device 0.
  taven_sim::SetCurrentDevice(1);
  ovra::IVencWrapper* venc = ovra::OvraWrapperManager::GetInstance().GetVencWrapper();
  ASSERT_NE(venc, nullptr);
  ASSERT_EQ(venc->InitVenc(1), 0);
  ovra::IVdecWrapper* vdec = ovra::OvraWrapperManager::GetInstance().GetVdecWrapper();
  ASSERT_NE(vdec, nullptr);
  ASSERT_EQ(vdec->InitVdec(1), 0);
  taven_sim::SetLogLevelEnabled(taven_sim::kDebug, false);
  taven_sim::SetLogLevelEnabled(taven_sim::kInfo, false);
  int32_t failed = 0;
  // Fails a later allocation on each round until the start answers the system error. Another error
  // code moves on to the next round; a success ends the test as a failure.
  for (int n = 0; n < 32 && failed == 0; ++n) {
    ovra_test::FailNthAllocation(n);
    const int32_t ret = ko_mpi_sys_init_for_tvl();
    // Disarmed straight after the call, so that the test's own allocations cannot meet the fault.
    // The result tells whether it struck at all.
    const bool fired = ovra_test::DisarmAllocationFault();
    if (ret == kSysError) {
      failed = ret;
      break;
    }
    if (ret == 0) {
      // The fault hit nothing of the vision start: nothing to find.
      EXPECT_EQ(ko_mpi_sys_exit(), 0);
      ASSERT_TRUE(fired) << "no allocation failed the start";
      FAIL() << "the start succeeded in spite of the fault";
    }
  }
  taven_sim::EnableAllLogLevels();
  // Still 0 if 32 rounds brought no system error.
  ASSERT_EQ(failed, kSysError);
  EXPECT_GE(taven_sim::CountLogs("vpc init fail."), 1u);
  // The count stayed 0: the next start initialises the device again.
  taven_sim::ResetCaptures();
  EXPECT_EQ(ko_mpi_sys_init(), 0);
  // The line appears once for the plain start, which shows that the failed start was not counted.
  EXPECT_EQ(taven_sim::CountLogs("sys init, devid = 1."), 1u);
  EXPECT_EQ(ko_mpi_sys_exit(), 0);
  // TearDown stops the service on the current device, which has to be the one SetUp started.
  taven_sim::SetCurrentDevice(0);
}

}  // namespace
