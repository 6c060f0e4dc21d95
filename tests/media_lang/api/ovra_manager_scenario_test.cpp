// The processor manager decides once per process: each suite runs in its own
// process (registered with the engine's answer and the run mode in its
// environment, see CMakeLists.txt).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ImageProcessorV100.h"
#include "ImageProcessorV200.h"
#include "ImageProcessorV300.h"
#include "VideoProcessorV100.h"
#include "VideoProcessorV200.h"
#include "ovra_channel_descs.h"
#include "ovra_manager.h"
#include "tvl_ovra.h"
#include "tvl_test_support.h"

namespace {

using tvl::ovra::OvraManager;
using tvl::ovra::VideoProcessor;
using tvl_test::Header;
using tvl_test::InnerReports;
using tvl_test::VersionLaunches;

// What an export returns when the manager holds no image processor to forward to; the engine 400
// suite below expects it.
constexpr tvlovraError kInternal = 500000;

using tvl_test::CallImageExport;

// needNotify of an image and a decode channel descriptor after their
// creators ran, with device capability 1 set to `capability`.
struct NeedNotify {
  bool image;
  bool video;
};
// The capability is set before the creators run because they read it, and put back to 0 so later
// tests in the process start from the same device. The creators' results are dropped: only the
// flag matters, and it is set even when the operation behind it fails.
NeedNotify CreateChannels(int32_t capability) {
  taven_sim::SetDeviceCapability(0, 1, 0, capability);
  tvlovraChannelDesc image;
  tvlvdecChannelDesc video;
  tvlovraCreateChannel(&image);
  tvlvdecCreateChannel(&video);
  taven_sim::SetDeviceCapability(0, 1, 0, 0);
  return NeedNotify{image.needNotify, video.needNotify};
}

// An answer of 200003 reads as engine 200 and kernel 3, while a plain 100 reads as engine 100 and
// kernel 0. The engine is signed because an unknown one leaves -1 here.
struct Ready {
  int32_t engine;
  uint32_t kernel;
};

// The manager's state after the first call of an export.
Ready ReadyState() {
  OvraManager& manager = OvraManager::GetInstance();
  return Ready{manager.GetOvraVersion(), manager.GetTcoreVersion()};
}

// The launch of the version query: a 28-byte block with one address.
void ExpectVersionBlock() {
  // A failed ASSERT leaves only this helper, so the calling test carries on after it.
  auto launches = taven_sim::Launches();
  ASSERT_EQ(launches.size(), 1u);
  ASSERT_EQ(launches[0].tasks.size(), 1u);
  const auto& task = launches[0].tasks[0];
  EXPECT_EQ(task.so_name, "libovra_kernels.so");
  EXPECT_EQ(task.kernel_name, "OvraGetVersion");
  // Three 4-byte words and two 8-byte values make 12 + 8 + 8 = 28. The size has to be right before
  // the copies below read up to the last byte.
  ASSERT_EQ(task.args.size(), 28u);
  uint32_t head[3];
  // Both start at the opposite of what is expected, 1 against 0 and 0 against non-zero, so a value
  // that was never copied fails the check.
  uint64_t extension = 1;
  uint64_t result = 0;
  std::memcpy(head, task.args.data(), sizeof(head));
  // The 8-byte values lie at offsets 12 and 20, neither a multiple of 8, so they are copied out
  // rather than read through a cast pointer.
  std::memcpy(&extension, task.args.data() + 12, 8);
  std::memcpy(&result, task.args.data() + 20, 8);
  EXPECT_EQ(head[0], 28u);
  EXPECT_EQ(head[1], 1u);
  EXPECT_EQ(head[2], 0u);
  EXPECT_EQ(extension, 0u);
  EXPECT_NE(result, 0u);
  const auto allocations = taven_sim::Calls("rtMalloc");
  ASSERT_EQ(allocations.size(), 1u);
  // The first argument is the size: the result buffer holds just the 4 bytes that host mode copies
  // back.
  EXPECT_EQ(allocations[0].args, (std::vector<int64_t>{4, 4096, 48}));
}

// No private stream or result buffer is left behind by a query.
void ExpectNothingLeft(size_t streamsBefore, size_t blocksBefore) {
  // Compared with counts taken before the first export, so whatever was already live does not
  // matter.
  EXPECT_EQ(taven_sim::Streams().size(), streamsBefore);
  EXPECT_EQ(taven_sim::LiveMemory().size(), blocksBefore);
}

// The suites below are aliases of this one fixture. TEST_F takes the suite name from the alias,
// which lets each configuration be selected and run by itself.
class ManagerTest : public tvl_test::TvlTest {};

// --- engine 100, host run mode ---------------------------------------------------
using Answer100 = ManagerTest;

// Relies on being the first test in its process to call an export. The manager decides once, so a
// test placed ahead of it could use up the only query and leave no launch to inspect.
TEST_F(Answer100, FirstCallQueriesOnceAndChoosesTheVersion100Pair) {
  const size_t streams = taven_sim::Streams().size();
  const size_t blocks = taven_sim::LiveMemory().size();
  EXPECT_EQ(CallImageExport(), 100000);  // the operation refuses the null channel
  // The query ran even though the export itself failed, and it has to be inspected while it is the
  // only launch captured.
  ExpectVersionBlock();
  const auto copies = taven_sim::Calls("rtMemcpyAsync");
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(copies[0].args[1], 4);  // 4 bytes
  EXPECT_EQ(copies[0].args[2], 2);  // device to host
  EXPECT_EQ(taven_sim::CountLogs("get version success, ovra version = 100, tcore version = 0"), 1u);
  ExpectNothingLeft(streams, blocks);
  Ready ready = ReadyState();
  EXPECT_EQ(ready.engine, 100);
  EXPECT_EQ(ready.kernel, 0u);
  OvraManager& manager = OvraManager::GetInstance();
  // The manager hands out base pointers, so the concrete class is what shows which version was
  // chosen.
  EXPECT_NE(dynamic_cast<tvl::ovra::ImageProcessorV100*>(manager.GetImageProcessor()), nullptr);
  EXPECT_NE(dynamic_cast<tvl::ovra::VideoProcessorV100*>(manager.GetVideoProcessor()), nullptr);
  EXPECT_EQ(manager.GetImageProcessor()->GetRunMode(), 1u);
  // The video run mode is a static of the class, while the image run mode belongs to the object,
  // so both are checked.
  EXPECT_EQ(VideoProcessor::GetRunMode(), 1u);
  // Ready: never asked again.
  CallImageExport();
  EXPECT_EQ(VersionLaunches(), 1u);
}

TEST_F(Answer100, PngExportsStopAtTheKernelVersionWithoutReachingTheProcessor) {
  uint32_t width = 0, height = 0, size = 0;
  int32_t components = 0;
  // Kernel 0 is below the required 1, so the version error comes back although every pointer is
  // null. With a kernel version the same arguments get as far as the null checks, as the
  // Answer200003 suite shows.
  EXPECT_EQ(tvlovraPngDecodeAsync(nullptr, nullptr, 0, nullptr, nullptr), 200004);
  EXPECT_EQ(tvlovraPngGetImageInfo(nullptr, 0, &width, &height, &components), 200004);
  EXPECT_EQ(tvlovraPngPredictDecSize(nullptr, 0, PIXEL_FORMAT_RGB_888, &size), 200004);
  const std::string decode =
      "[Check][tcoreVersion]curVersion[0], tcore version must be larger than or equal to version 1 when using pngd.";
  const std::string info =
      "[Check][Version]curVersion[0], tcore version must be larger than or equal to version 1 when using pngd.";
  const std::string predict = "curVersion[0], tcore version must be larger than or equal to version 1 when using pngd.";
  EXPECT_EQ(tvl_test::LinesOf("tvlovraPngDecodeAsync", Header("OVRA") + decode), 1u);
  EXPECT_EQ(tvl_test::LinesOf("tvlovraPngGetImageInfo", info), 1u);
  EXPECT_EQ(tvl_test::LinesOf("tvlovraPngPredictDecSize", predict), 1u);
  EXPECT_EQ(InnerReports(decode), 1u);
  EXPECT_EQ(InnerReports(info), 1u);
  // One report each from decode and image info.
  EXPECT_EQ(taven_sim::Reports().size(), 2u);  // the size prediction reports nothing
  EXPECT_EQ(taven_sim::CountLogs("operation is not available"), 0u);
}

TEST_F(Answer100, ChannelCreatorsKeepNeedNotifyWithoutAKernelVersion) {
  // The capability is present, but the answer 100 carries kernel 0, so the flags stay set. With
  // kernel 3 on the same engine they are cleared.
  const NeedNotify flags = CreateChannels(1);
  EXPECT_TRUE(flags.image);
  EXPECT_TRUE(flags.video);
}

// --- engine 200 with control-CPU kernel 3 ------------------------------------------
using Answer200003 = ManagerTest;

TEST_F(Answer200003, ChoosesTheVersion200PairAndNeverSuperTasks) {
  // Also serves as the first export call that makes the manager decide. Kernel 3 and the
  // capability clear the flags on engine 100, but not on engine 200.
  const NeedNotify flags = CreateChannels(1);
  EXPECT_TRUE(flags.image);
  EXPECT_TRUE(flags.video);
  Ready ready = ReadyState();
  EXPECT_EQ(ready.engine, 200);
  EXPECT_EQ(ready.kernel, 3u);
  OvraManager& manager = OvraManager::GetInstance();
  EXPECT_NE(dynamic_cast<tvl::ovra::ImageProcessorV200*>(manager.GetImageProcessor()), nullptr);
  // Rules out the newer class as well, since the cast above would also succeed for a class derived
  // from version 200.
  EXPECT_EQ(dynamic_cast<tvl::ovra::ImageProcessorV300*>(manager.GetImageProcessor()), nullptr);
  EXPECT_NE(dynamic_cast<tvl::ovra::VideoProcessorV200*>(manager.GetVideoProcessor()), nullptr);
  EXPECT_EQ(manager.GetImageProcessor()->GetTcoreVersion(), 3u);  // handed over when made
  EXPECT_EQ(taven_sim::CountLogs("get version success, ovra version = 200, tcore version = 3"), 1u);
}

TEST_F(Answer200003, PngExportsReachTheProcessorWithAKernelVersion) {
  uint32_t width = 0, height = 0, size = 0;
  int32_t components = 0;
  tvlovraPngDecodeAsync(nullptr, nullptr, 0, nullptr, nullptr);
  tvlovraPngGetImageInfo(nullptr, 0, &width, &height, &components);
  tvlovraPngPredictDecSize(nullptr, 0, PIXEL_FORMAT_RGB_888, &size);
  // Kernel 3 passes the minimum of 1, so no version refusal is logged.
  EXPECT_EQ(taven_sim::CountLogs("curVersion["), 0u);
  // The processor's own refusals.
  EXPECT_EQ(tvl_test::LinesOf("tvlovraPngDecodeAsync", Header("OVRA") + "[Check][channelDesc]param must not be null."),
            1u);
  EXPECT_EQ(tvl_test::LinesOf("tvlovraPngGetImageInfo", "[Check][data]param must not be null."), 1u);
  EXPECT_EQ(tvl_test::LinesOf("tvlovraPngPredictDecSize", "[Check][data]param must not be null."), 1u);
}

// --- engine 300 with control-CPU kernel 4 ------------------------------------------
using Answer300004 = ManagerTest;

TEST_F(Answer300004, ChoosesTheVersion300ImageAndTheVersion200VideoProcessor) {
  CallImageExport();
  Ready ready = ReadyState();
  EXPECT_EQ(ready.engine, 300);
  EXPECT_EQ(ready.kernel, 4u);
  OvraManager& manager = OvraManager::GetInstance();
  EXPECT_NE(dynamic_cast<tvl::ovra::ImageProcessorV300*>(manager.GetImageProcessor()), nullptr);
  // Only the image side has a class of its own for engine 300; video shares the one used for
  // engine 200.
  EXPECT_NE(dynamic_cast<tvl::ovra::VideoProcessorV200*>(manager.GetVideoProcessor()), nullptr);
  EXPECT_EQ(manager.GetImageProcessor()->GetTcoreVersion(), 4u);
}

// --- engine 100 with control-CPU kernel 3: super-task mode ---------------------------
using Answer100003 = ManagerTest;

TEST_F(Answer100003, ChannelCreatorsFollowTheDeviceCapability) {
  // Running with 0 first and 1 second in one process shows that the capability is read at each
  // creation, not stored along with the version.
  NeedNotify flags = CreateChannels(0);
  EXPECT_TRUE(flags.image);
  EXPECT_TRUE(flags.video);
  // The operations fail (the descriptors have no device image): the flag
  // stays cleared all the same.
  flags = CreateChannels(1);
  EXPECT_FALSE(flags.image);
  EXPECT_FALSE(flags.video);
  // One line each from the image and the decode creator, both from the second run; the first run
  // had no capability.
  EXPECT_EQ(taven_sim::CountLogs("super task is supported"), 2u);
  // The image creator fails in both runs, whatever the capability.
  EXPECT_EQ(tvl_test::LinesOf("OvraImageCreateChannel",
                              Header("CREATE") + "[Check][channelDesc->dataBuffer.data]param must not be null."),
            2u);
}

TEST_F(Answer100003, EncodeChannelCreatorPassesANullDescriptorOn) {
  // The export makes no check of its own: the operation refuses the null
  // descriptor under its own name.
  EXPECT_EQ(tvlvencCreateChannel(nullptr), TVL_OVRA_ERROR_INVALID_PARAM);
  EXPECT_EQ(tvl_test::LinesOf("tvlvencCreateChannel", Header("CREATE") + "[Check][channelDesc]param must not be null."),
            1u);
}

// --- engine 100 in device run mode ----------------------------------------------------
using DeviceRunMode = ManagerTest;

TEST_F(DeviceRunMode, ReadsTheAnswerFromTheDeviceBufferWithoutACopy) {
  CallImageExport();
  // Host mode needs one 4-byte copy here. The engine checked next shows the answer still arrived.
  EXPECT_EQ(taven_sim::CallCount("rtMemcpyAsync"), 0u);
  EXPECT_EQ(ReadyState().engine, 100);
  EXPECT_EQ(OvraManager::GetInstance().GetImageProcessor()->GetRunMode(), 0u);
  EXPECT_EQ(VideoProcessor::GetRunMode(), 0u);
}

// --- run mode 2 (neither host nor device) -----------------------------------------------
using RunMode2 = ManagerTest;

TEST_F(RunMode2, QueuesNoCopyAndTakesThePresetAnswer) {
  CallImageExport();  // the device answers 200003; the host takes 100
  EXPECT_EQ(taven_sim::CallCount("rtMemcpyAsync"), 0u);
  // Had the device's 200003 been used, this would be engine 200 and kernel 3.
  Ready ready = ReadyState();
  EXPECT_EQ(ready.engine, 100);
  EXPECT_EQ(ready.kernel, 0u);
  EXPECT_EQ(OvraManager::GetInstance().GetImageProcessor()->GetRunMode(), 2u);
  EXPECT_EQ(VideoProcessor::GetRunMode(), 2u);
}

// --- engine 400 with control-CPU kernel 3: no processors ---------------------------------
using Answer400003 = ManagerTest;

TEST_F(Answer400003, PngQueriesReachTheMissingProcessorWithTheKernelVersionKept) {
  uint32_t width = 0, height = 0, size = 0;
  int32_t components = 0;
  // The kept kernel version 3 passes the PNG version check, so the call gets as far as the missing
  // processor and returns 500000 instead of 200004.
  EXPECT_EQ(tvlovraPngGetImageInfo(nullptr, 0, &width, &height, &components), kInternal);
  // At least one, because each new query may log the line again.
  EXPECT_GE(taven_sim::CountLogs("[Unknown][Kernel]ovra kernel is unknown version 400."), 1u);
  // An engine of -1 means the manager is not ready, which is why the next export queries the
  // device again.
  EXPECT_EQ(ReadyState().engine, -1);
  EXPECT_EQ(OvraManager::GetInstance().GetTcoreVersion(), 3u);
  EXPECT_EQ(tvlovraPngPredictDecSize(nullptr, 0, PIXEL_FORMAT_RGB_888, &size), kInternal);
  EXPECT_EQ(tvl_test::LinesOf("tvlovraPngGetImageInfo", "image processor is null."), 1u);
  EXPECT_EQ(tvl_test::LinesOf("tvlovraPngPredictDecSize", "image processor is null."), 1u);
  // No parameter report, although the data pointer is null: the missing processor is noticed
  // before the arguments are checked.
  EXPECT_TRUE(taven_sim::FindReports("EH0002").empty());
  EXPECT_GE(VersionLaunches(), 2u);  // every call queried again
}

}  // namespace
