// Image channel descriptors and channels on the simulated device, in the
// run mode and with the engine answer of the registration: the descriptor's
// layout and lifetime, the create and destroy kernels and their blocks, the
// notify (version 100) or event (version 200), the command-list buffer, the
// failure of every runtime step, and the launch of operation kernels.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ImageProcessor.h"
#include "desc_fixture.h"
#include "kernel_args.h"
#include "ovra_channel_desc.h"
#include "ovra_channel_descs.h"
#include "ovra_manager.h"
#include "taven/runtime.h"
#include "taven_sim/device.h"
#include "tvl_ovra.h"

namespace {

using tvl_test::AsAddress;
using tvl_test::CallArgs;
using tvl_test::CallReports;
using tvl_test::HostRunMode;
using tvl_test::InnerReports;
using tvl_test::LinesOf;
using tvl_test::LiveBlock;
using tvl_test::RuntimeStatus;

// Runs image channels through their whole life on the simulated device and checks both the
// descriptor and the runtime calls behind it. Descriptor tests come first, then the Channel
// fixture, which gives each of its tests a fresh descriptor and compares streams and wait objects
// with the counts it noted at the start. Faults are injected by function name with this one code,
// so a test can look for 107000 in the log line and for its translated status in the return value.
// Expected values branch on the engine, the kernel version and the run mode, because the same
// tests run under several registrations.
constexpr int32_t kFault = 107000;

// Engine and kernel version are asked for on each call and not cached, so a test sees the values
// of the registration it runs under.
int32_t Engine() { return tvl::ovra::OvraManager::GetInstance().GetOvraVersion(); }
uint32_t Kernel() { return tvl::ovra::OvraManager::GetInstance().GetTcoreVersion(); }
// Engine 100 waits through a notify; any other engine value takes the event path.
bool EventChannels() { return Engine() != 100; }
tvl::ovra::ImageProcessor& Processor() { return *tvl::ovra::OvraManager::GetInstance().GetImageProcessor(); }

// The control-CPU tasks launched so far, by kernel name.
std::vector<taven_sim::LaunchedTask> Tasks(const std::string& kernel) {
  // The name must match exactly, so "OvraCreateChannel" does not pick up "OvraCreateChannelV2";
  // several tests rely on this to tell the two kernels apart. Tasks stay in launch order.
  std::vector<taven_sim::LaunchedTask> found;
  for (const auto& launch : taven_sim::Launches()) {
    for (const auto& task : launch.tasks) {
      if (task.kernel_name == kernel) found.push_back(task);
    }
  }
  return found;
}

// Flattens an argument block into words: three 32-bit head fields, the 64-bit field at byte 12,
// then one address for every 8 bytes from byte 20. A block with two addresses is 20 + 2 * 8 = 36
// bytes and gives {36, 2, 0, 0, first, second}. The block must hold at least 20 bytes.
std::vector<uint64_t> BlockWords(const std::vector<uint8_t>& block) {
  std::vector<uint64_t> words;
  uint32_t head[3];
  std::memcpy(head, block.data(), sizeof(head));
  words.assign(head, head + 3);
  uint64_t extend = 0;
  // Copied with memcpy because offsets 12 and 20 are not multiples of 8, so a direct 64-bit read
  // could be misaligned.
  std::memcpy(&extend, block.data() + 12, sizeof(extend));
  words.push_back(extend);
  for (size_t at = 20; at + 8 <= block.size(); at += 8) {
    uint64_t address = 0;
    std::memcpy(&address, block.data() + at, sizeof(address));
    words.push_back(address);
  }
  return words;
}

// Adds up both kinds of wait object, so one leak check serves notify and event channels alike.
size_t LiveWaitObjects() { return taven_sim::LiveNotifyCount() + taven_sim::LiveEventCount(); }

class ChannelIds : public tvl_test::DescTest {};

// Registered on its own: the first descriptors of the process.
TEST_F(ChannelIds, FirstDescriptorsOfTheProcess) {
  tvlovraChannelDesc* first = tvlovraCreateChannelDesc();
  tvlovraChannelDesc* second = tvlovraCreateChannelDesc();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // Ids start at 1, which leaves 0 free as the answer for a null descriptor.
  EXPECT_EQ(tvlovraGetChannelDescChannelId(first), 1u);
  EXPECT_EQ(tvlovraGetChannelDescChannelId(second), 2u);
  EXPECT_EQ(tvlovraGetChannelDescChannelId(nullptr), 0u);
  EXPECT_EQ(tvlovraDestroyChannelDesc(first), 0);
  EXPECT_EQ(tvlovraDestroyChannelDesc(second), 0);
}

// Adds nothing to DescTest, so each test here destroys the descriptors it creates; the Channel
// fixture further down does that in TearDown.
class ChannelDesc : public tvl_test::DescTest {};

TEST_F(ChannelDesc, NewDescriptorByRunMode) {
  tvlovraChannelDesc* desc = tvlovraCreateChannelDesc();
  ASSERT_NE(desc, nullptr);
  EXPECT_EQ(desc->ovraDesc.channelMode, 15u);
  EXPECT_EQ(desc->ovraDesc.extendInfoLen, 0u);
  EXPECT_EQ(desc->ovraDesc.notifyId, 0u);
  EXPECT_TRUE(desc->needNotify);
  EXPECT_FALSE(desc->channelCreated);
  EXPECT_EQ(desc->notify, nullptr);
  EXPECT_EQ(desc->cmdListBuffer.data, 0u);
  // The image is 20 bytes of fixed fields followed by a 1024-byte extension area, hence 1044.
  EXPECT_EQ(desc->dataBuffer.length, 1044u);
  EXPECT_EQ(desc->shareBuffer.length, 1024u);
  if (HostRunMode()) {
    // In host run mode one device allocation holds both buffers, the share buffer right behind the
    // image: 1044 + 1024 = 2068 bytes. The descriptor itself is not device memory, so its live
    // block has size 0.
    EXPECT_EQ(desc->shareBuffer.data, desc->dataBuffer.data + 1044);
    EXPECT_EQ(LiveBlock(tvl_test::AsPointer(desc->dataBuffer.data)).size, 2068u);
    EXPECT_EQ(LiveBlock(desc).size, 0u);
    EXPECT_EQ(CallArgs("rtMalloc"), (std::vector<std::vector<int64_t>>{{2068, 4096, 48}}));
  } else {
    // In device run mode the image is the descriptor's own ovraDesc, so there is no second copy to
    // keep in step; this is why channel creation makes no rtMemcpyAsync call in that mode.
    EXPECT_EQ(desc->dataBuffer.data, AsAddress(&desc->ovraDesc));
    EXPECT_EQ(LiveBlock(desc).size, sizeof(tvlovraChannelDesc) + 1024);
    EXPECT_EQ(LiveBlock(tvl_test::AsPointer(desc->shareBuffer.data)).size, 1024u);
  }
  EXPECT_EQ(tvlovraDestroyChannelDesc(desc), 0);
  // With a processor present, destroying null succeeds and does nothing; without one the same call
  // fails, as WithoutAProcessor checks.
  EXPECT_EQ(tvlovraDestroyChannelDesc(nullptr), 0);
}

TEST_F(ChannelDesc, DestroyedOnlyAfterItsChannel) {
  tvlovraChannelDesc* desc = tvlovraCreateChannelDesc();
  ASSERT_NE(desc, nullptr);
  ASSERT_EQ(tvlovraCreateChannel(desc), 0);
  EXPECT_EQ(tvlovraDestroyChannelDesc(desc), 148051);
  EXPECT_EQ(LinesOf("tvlovraDestroyChannelDesc",
                    "Ovra channel should be destroyed first before running tvlovraDestroyChannelDesc"),
            1u);
  // Reading the id after the refusal shows that the descriptor was not freed by the failed call
  // and can still be used to destroy the channel.
  EXPECT_NE(tvlovraGetChannelDescChannelId(desc), 0u);
  EXPECT_EQ(tvlovraDestroyChannel(desc), 0);
  EXPECT_EQ(tvlovraDestroyChannelDesc(desc), 0);
}

TEST_F(ChannelDesc, WithoutAProcessor) {
  tvl::ovra::OvraManager::ScopedProcessors none(nullptr, nullptr);
  const std::string checked = "[Check][imageProcessor]image processor is null.";
  EXPECT_EQ(tvlovraCreateChannelDesc(), nullptr);
  // The processor is checked before the descriptor, so even null, otherwise accepted, gives 500000
  // here.
  EXPECT_EQ(tvlovraDestroyChannelDesc(nullptr), 500000);
  EXPECT_EQ(LinesOf("tvlovraCreateChannelDesc", checked), 1u);
  EXPECT_EQ(LinesOf("tvlovraDestroyChannelDesc", checked), 1u);
  // One report from the create call and one from the destroy call.
  EXPECT_EQ(InnerReports(checked), 2u);
  taven_sim::ResetCaptures();
  // The mode setter fails with the same code but only logs: its line lacks the check prefix and no
  // report is filed.
  EXPECT_EQ(tvlovraSetChannelDescMode(nullptr, 1), 500000);
  EXPECT_EQ(LinesOf("tvlovraSetChannelDescMode", "image processor is null."), 1u);
  EXPECT_TRUE(taven_sim::Reports().empty());
}

// A failing zeroing of the extension area leaves nothing and takes no id.
TEST_F(ChannelDesc, ZeroingTheExtensionAreaFails) {
  tvlovraChannelDesc* before = tvlovraCreateChannelDesc();
  ASSERT_NE(before, nullptr);
  taven_sim::ResetCaptures();
  // Makes one memset_s call fail with result 34, the number that has to turn up in the log line
  // below.
  taven_sim::FailCalls("memset_s", 1, 34);
  EXPECT_EQ(tvlovraCreateChannelDesc(), nullptr);
  const std::string line = "[Set][Mem]set ovraDesc extendInfo to 0 failed, dstLen = 0, srclen = 0, result = 34.";
  EXPECT_EQ(LinesOf(HostRunMode() ? "CreateChannelDescOnHost" : "CreateChannelDescOnDevice", line), 1u);
  EXPECT_EQ(InnerReports(line), 1u);
  EXPECT_EQ(InnerReports("[Check][ChannelDesc]create channel desc failed. Please check."), 1u);
  // In device mode the descriptor is itself device memory and has to go back through rtFree; in
  // host mode it is not, so no rtFree call is expected.
  EXPECT_EQ(CallArgs("rtFree").size(), HostRunMode() ? 0u : 1u);
  tvlovraChannelDesc* after = tvlovraCreateChannelDesc();
  ASSERT_NE(after, nullptr);
  // Consecutive ids around the failed attempt prove that an id is taken only once the descriptor
  // is complete.
  EXPECT_EQ(tvlovraGetChannelDescChannelId(after), tvlovraGetChannelDescChannelId(before) + 1);
  EXPECT_EQ(tvlovraDestroyChannelDesc(before), 0);
  EXPECT_EQ(tvlovraDestroyChannelDesc(after), 0);
}

TEST_F(ChannelDesc, ParameterFunctionsOfModeAndId) {
  tvlovraChannelDesc* desc = tvlovraCreateChannelDesc();
  ASSERT_NE(desc, nullptr);
  uint8_t small[4] = {};
  size_t retSize = 77;
  // The id takes 8 bytes, so a 4-byte destination is refused, and retSize keeps its old 77 instead
  // of reporting a size that was never written.
  EXPECT_EQ(tvl::ovra::GetOvraChannelDescChannelId(desc, sizeof(small), &retSize, small), 100000);
  EXPECT_EQ(retSize, 77u);
  uint64_t id = 0;
  EXPECT_EQ(tvl::ovra::GetOvraChannelDescChannelId(desc, sizeof(id), &retSize, &id), 0);
  EXPECT_EQ(retSize, 8u);
  EXPECT_EQ(id, tvlovraGetChannelDescChannelId(desc));

  taven_sim::ResetCaptures();
  const uint64_t wide = 3;
  // The 8-byte value is refused with 100000 on every engine, while a value of the right size gives
  // 200006 on engine 100: the size check comes before the version check.
  EXPECT_EQ(tvl::ovra::SetOvraChannelDescMode(desc, sizeof(wide), &wide), 100000);
  EXPECT_EQ(InnerReports("[Call][Memcpy]memcpy value failed, ret = 100000."), 1u);
  const uint32_t mode = 3;
  EXPECT_EQ(tvl::ovra::SetOvraChannelDescMode(desc, sizeof(mode), &mode), Engine() == 100 ? 200006 : 0);
  // After the refusal on engine 100 the mode is still the 15 a new descriptor starts with.
  EXPECT_EQ(desc->ovraDesc.channelMode, Engine() == 100 ? 15u : 3u);
  EXPECT_EQ(tvlovraDestroyChannelDesc(desc), 0);
}

// Gives every test one descriptor without a channel and cleans up whatever state the test leaves
// it in. The baselines are taken after the descriptor exists, so later differences come from the
// channel alone.
class Channel : public tvl_test::DescTest {
 protected:
  void SetUp() override {
    DescTest::SetUp();
    desc_ = tvlovraCreateChannelDesc();
    ASSERT_NE(desc_, nullptr);
    streams_ = taven_sim::Streams().size();
    waits_ = LiveWaitObjects();
    // Drops the calls made while creating the descriptor, so that the call counts in a test start
    // from zero.
    taven_sim::ResetCaptures();
  }
  void TearDown() override {
    // Undoes the answer DeviceRefusesTheChannel sets, so it cannot leak into a later test.
    taven_sim::SetCreateChannelRetCode(0);
    if (desc_ != nullptr) {
      // The channel has to go first, since destroying a descriptor that still has one returns
      // 148051.
      if (desc_->channelCreated) EXPECT_EQ(tvlovraDestroyChannel(desc_), 0);
      EXPECT_EQ(tvlovraDestroyChannelDesc(desc_), 0);
    }
    // Every test on this fixture is thereby also a leak check for notifies and events, including
    // those that end after an injected failure.
    EXPECT_EQ(LiveWaitObjects(), waits_);
    DescTest::TearDown();
  }
  // The channel's notify or event id as the runtime gives it.
  uint32_t WaitObjectId() {
    uint32_t id = 0;
    // The two kinds of wait object have separate id functions; asking the runtime gives a value
    // independent of the notifyId the creation stored in the descriptor.
    const rtError_t ret =
        EventChannels() ? rtGetEventID(desc_->notify, &id) : rtGetNotifyID(desc_->notify, &id);
    EXPECT_EQ(ret, RT_ERROR_NONE);
    return id;
  }

  tvlovraChannelDesc* desc_ = nullptr;
  size_t streams_ = 0;
  size_t waits_ = 0;
};

TEST_F(Channel, CreatedAndDestroyedOnTheDevice) {
  ASSERT_EQ(tvlovraCreateChannel(desc_), 0);
  EXPECT_TRUE(desc_->channelCreated);
  ASSERT_NE(desc_->notify, nullptr);
  EXPECT_EQ(desc_->waitTaskType, EventChannels() ? 1u : 0u);
  EXPECT_EQ(desc_->ovraDesc.notifyId, WaitObjectId());
  EXPECT_NE(desc_->ovraDesc.notifyId, 0u);
  EXPECT_EQ(LiveWaitObjects(), waits_ + 1);
  // Creation works on a private stream that must be gone again when the call returns.
  EXPECT_EQ(taven_sim::Streams().size(), streams_);
  if (EventChannels()) {
    EXPECT_EQ(CallArgs("rtEventCreateWithFlag"), (std::vector<std::vector<int64_t>>{{11}}));
    const auto resets = CallArgs("rtEventReset");
    ASSERT_EQ(resets.size(), 1u);
    // Only the event is compared, as the stream it was reset on is the private one, which no
    // longer exists.
    EXPECT_EQ(resets[0][0], static_cast<int64_t>(AsAddress(desc_->notify)));
  } else {
    EXPECT_EQ(CallArgs("rtNotifyCreate").size(), 1u);
  }
  // The image goes to the device and comes back: 20 bytes each way.
  const auto copies = CallArgs("rtMemcpyAsync");
  if (HostRunMode()) {
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ((std::vector<int64_t>{copies[0][0], copies[0][1], copies[0][2]}), (std::vector<int64_t>{1044, 20, 1}));
    EXPECT_EQ((std::vector<int64_t>{copies[1][0], copies[1][1], copies[1][2]}), (std::vector<int64_t>{1044, 20, 2}));
  } else {
    EXPECT_TRUE(copies.empty());
  }
  // The command-list buffer by version.
  const bool readOnly = Engine() == 100 ? (Kernel() >= 4 && Kernel() < 100) : true;
  const int64_t size = Engine() == 100 ? 2097152 : 4194304;
  // On engine 100 the buffer has 2097152 bytes and the flag is set only for kernels 4 to 99, so
  // kernel 3 expects 0 and kernel 4 expects 1048576. Other engines expect 4194304 bytes and the
  // flag at any kernel version.
  EXPECT_EQ(CallArgs("rtOvraMallocWithFlag"),
            (std::vector<std::vector<int64_t>>{{size, readOnly ? 1048576 : 0, 48}}));
  EXPECT_EQ(desc_->cmdListBuffer.length, static_cast<uint64_t>(size));
  const auto created = Tasks("OvraCreateChannel");
  ASSERT_EQ(created.size(), 1u);
  // The create block carries two addresses, the command-list buffer first and the image second.
  EXPECT_EQ(BlockWords(created[0].args),
            (std::vector<uint64_t>{36, 2, 0, 0, desc_->cmdListBuffer.data, desc_->dataBuffer.data}));

  ASSERT_EQ(tvlovraDestroyChannel(desc_), 0);
  EXPECT_FALSE(desc_->channelCreated);
  EXPECT_EQ(desc_->notify, nullptr);
  EXPECT_EQ(LiveWaitObjects(), waits_);
  const auto destroyed = Tasks("OvraDestroyChannel");
  ASSERT_EQ(destroyed.size(), 1u);
  EXPECT_EQ(BlockWords(destroyed[0].args), (std::vector<uint64_t>{28, 1, 0, 0, desc_->dataBuffer.data}));
  // Still the count from the creation: destroying copies no image in either direction.
  EXPECT_EQ(CallArgs("rtMemcpyAsync").size(), HostRunMode() ? 2u : 0u);

  // A second creation reuses the command-list buffer.
  ASSERT_EQ(tvlovraCreateChannel(desc_), 0);
  // The single call is the one from the first creation. The buffer belongs to the descriptor and
  // outlives the channel.
  EXPECT_EQ(CallArgs("rtOvraMallocWithFlag").size(), 1u);
  EXPECT_EQ(LinesOf("OvraMallocCmdlistBuffer", "cmdlist buffer is not nullptr"), 1u);
}

// A creation while the channel exists is refused and changes nothing: the
// notify or event, the command-list buffer and the device's channel stay
// those of the first creation, which one destruction ends.
TEST_F(Channel, ASecondCreationIsRefused) {
  // Both rounds matter: without notify the notify pointer is null even while the channel lives, so
  // it cannot serve to tell whether a channel exists.
  for (const bool notify : {true, false}) {
    SCOPED_TRACE(notify ? "with notify" : "without notify");
    desc_->needNotify = notify;
    ASSERT_EQ(tvlovraCreateChannel(desc_), 0);
    void* const waitObject = desc_->notify;
    const uint32_t id = desc_->ovraDesc.notifyId;
    const uint64_t commandList = desc_->cmdListBuffer.data;
    taven_sim::ResetCaptures();
    taven_sim::ClearLaunches();
    EXPECT_EQ(tvlovraCreateChannel(desc_), 100000);
    EXPECT_EQ(taven_sim::CountLogs(
                  "[Check][Channel]the channel of this descriptor already exists, destroy it before creating it again."),
              1u);
    EXPECT_TRUE(desc_->channelCreated);
    EXPECT_EQ(desc_->notify, waitObject);
    EXPECT_EQ(desc_->ovraDesc.notifyId, id);
    EXPECT_EQ(desc_->cmdListBuffer.data, commandList);
    EXPECT_EQ(LiveWaitObjects(), waits_ + (notify ? 1 : 0));
    EXPECT_TRUE(taven_sim::Launches().empty());
    // None of the creation's runtime steps may be tried, not even one that would be rolled back
    // later.
    EXPECT_TRUE(taven_sim::CallsOf({"rtStreamCreate", "rtEventCreateWithFlag", "rtNotifyCreate", "rtMemcpyAsync",
                                    "rtOvraMallocWithFlag"})
                    .empty());
    ASSERT_EQ(tvlovraDestroyChannel(desc_), 0);
    EXPECT_EQ(LiveWaitObjects(), waits_);
  }
}

// A creation refused while the device has since turned to super-task mode
// leaves the live channel's waits alone: its operations keep waiting on its
// notify, and its destruction ends that notify.
TEST_F(Channel, ARefusedSecondCreationKeepsTheChannelsWaits) {
  if (Engine() != 100 || Kernel() <= 2) GTEST_SKIP() << "super-task mode needs engine 100 and a kernel above 2";
  ASSERT_EQ(tvlovraCreateChannel(desc_), 0);
  ASSERT_TRUE(desc_->needNotify);
  taven_sim::SetDeviceCapability(0, 1, 0, 1);
  EXPECT_EQ(tvlovraCreateChannel(desc_), 100000);
  // The capability is put back before the destruction, so what the destruction does depends on the
  // descriptor alone.
  taven_sim::SetDeviceCapability(0, 1, 0, 0);
  EXPECT_TRUE(desc_->needNotify);
  taven_sim::ClearLaunches();
  ASSERT_EQ(tvlovraDestroyChannel(desc_), 0);
  // Had the refused call cleared needNotify, the destruction would launch OvraDestroyChannelV2 and
  // this count would be 0.
  EXPECT_EQ(Tasks("OvraDestroyChannel").size(), 1u);
  EXPECT_EQ(LiveWaitObjects(), waits_);
}

// On version 200 a channel without the VPC mode has a command-list buffer
// only below control-CPU kernel version 2; the block then carries 0.
TEST_F(Channel, CommandListBufferByMode) {
  if (Engine() == 100) {
    EXPECT_EQ(tvlovraSetChannelDescMode(desc_, 2), 200006);
    GTEST_SKIP() << "version 100 always has the buffer";
  }
  ASSERT_EQ(tvlovraSetChannelDescMode(desc_, 2), 0);
  ASSERT_EQ(tvlovraCreateChannel(desc_), 0);
  const bool needed = Kernel() < 2;
  EXPECT_EQ(CallArgs("rtOvraMallocWithFlag").size(), needed ? 1u : 0u);
  const auto created = Tasks("OvraCreateChannel");
  ASSERT_EQ(created.size(), 1u);
  // Word 4 is the first address, after the three head fields and the 64-bit field. The slot stays
  // in the block even without a buffer, so the image address keeps its place.
  EXPECT_EQ(BlockWords(created[0].args)[4], needed ? desc_->cmdListBuffer.data : 0u);
}

TEST_F(Channel, ParametersReachTheDeviceImage) {
  if (Engine() == 100) GTEST_SKIP() << "no channel parameters on version 100";
  ASSERT_EQ(Processor().tvlovraSetChannelDescHeight(desc_, 1080), 0);
  ASSERT_EQ(Processor().tvlovraSetChannelDescWidth(desc_, 1920), 0);
  ASSERT_EQ(tvlovraCreateChannel(desc_), 0);
  EXPECT_EQ(desc_->ovraDesc.extendInfoLen, 24u);
  // Three records of 8 bytes, each a 4-byte head and a 4-byte value: height, width, then the
  // compatibility record the creation appends, which makes up the 24 bytes above.
  const uint32_t expected[6] = {0x40005, 1080, 0x40004, 1920, 0x40003, 0};
  EXPECT_EQ(std::memcmp(tvl_test::AsPointer(desc_->dataBuffer.data + 20), expected, sizeof(expected)), 0);
  // Only the used part of the image is copied: 20 fixed bytes plus 24 bytes of records.
  if (HostRunMode()) EXPECT_EQ(CallArgs("rtMemcpyAsync")[0][1], 44);
}

// Destruction does not ask whether a channel was ever created; it launches its kernel and returns
// success.
TEST_F(Channel, NeverCreatedChannelIsDestroyedAllTheSame) {
  EXPECT_EQ(tvlovraDestroyChannel(desc_), 0);
  EXPECT_EQ(Tasks("OvraDestroyChannel").size(), 1u);
  EXPECT_EQ(taven_sim::Streams().size(), streams_);
}

TEST_F(Channel, DeviceRefusesTheChannel) {
  // Here every runtime call succeeds and it is the device that answers with an error code, so the
  // result is 500000 and not a translated runtime status.
  taven_sim::SetCreateChannelRetCode(3);
  EXPECT_EQ(tvlovraCreateChannel(desc_), 500000);
  EXPECT_EQ(InnerReports("[Create][Channel]create channel failed, errorCode = 3"), 1u);
  EXPECT_FALSE(desc_->channelCreated);
  EXPECT_EQ(desc_->notify, nullptr);
  EXPECT_EQ(LiveWaitObjects(), waits_);
  EXPECT_EQ(taven_sim::Streams().size(), streams_);
}

TEST_F(Channel, WithoutNotify) {
  desc_->needNotify = false;
  // A marker value: creation with a wait object would write 0 or 1, so a 5 that survives shows the
  // field was left alone.
  desc_->waitTaskType = 5;
  ASSERT_EQ(tvlovraCreateChannel(desc_), 0);
  EXPECT_TRUE(desc_->channelCreated);
  EXPECT_EQ(desc_->notify, nullptr);
  EXPECT_EQ(desc_->waitTaskType, 5u);
  EXPECT_EQ(Tasks("OvraCreateChannelV2").size(), 1u);
  EXPECT_TRUE(Tasks("OvraCreateChannel").empty());
  EXPECT_EQ(LiveWaitObjects(), waits_);
  ASSERT_EQ(tvlovraDestroyChannel(desc_), 0);
  EXPECT_FALSE(desc_->channelCreated);
  EXPECT_EQ(Tasks("OvraDestroyChannelV2").size(), 1u);
  EXPECT_TRUE(Tasks("OvraDestroyChannel").empty());
  EXPECT_EQ(desc_->waitTaskType, 5u);
  EXPECT_EQ(taven_sim::Streams().size(), streams_);
}

// One row of the fault table: which runtime call fails, and what the creation must log for it.
struct StepFault {
  const char* function;
  // Matching calls to let through before the fault: rtMemcpyAsync with 0 fails the copy to the
  // device, with 1 the copy back.
  int skip;
  const char* line;  // the step's own line, with the runtime code
  bool hostOnly;
  int engine;        // 0: every engine
};

TEST_F(Channel, EveryRuntimeStepOfTheCreationFails) {
  const std::string code = std::to_string(kFault);
  // The allocation row has to stay first. The buffer survives the later failures and is reused, so
  // in any later place rtOvraMallocWithFlag would not be called and its fault would not fire.
  const std::vector<StepFault> faults = {
      {"rtOvraMallocWithFlag", 0, "[Ovra][Malloc]malloc cmdlistReadOnly memory for channel failed, size = ", false, 0},
      {"rtGetDevice", 0, "[Get][DeviceId]fail to get deviceId when create ovra channel, errorCode = 107000", false, 100},
      {"rtNotifyCreate", 0, "[Create][Notify]fail to create notify, errorCode = 107000", false, 100},
      {"rtGetNotifyID", 0, "[Get][Notify]fail to get NotifyId, errorCode = 107000", false, 100},
      {"rtEventCreateWithFlag", 0, "[Create][Event]fail to create sendFrameEvent, runtime errorCode = 107000", false, 200},
      {"rtGetEventID", 0, "[Get][EventID]fail to get eventId, runtime errorCode = 107000", false, 200},
      {"rtStreamCreate", 0, "[Create][Stream]create stream failed, errorCode = 107000", false, 0},
      {"rtMemcpyAsync", 0, "[Copy][Mem]memcpy to device memory failed, size = 20, runtime errorCode = 107000", true, 0},
      {"rtCpuKernelLaunch", 0, "[Create][Channel]ovra create channel call rtCpuKernelLaunch failed, runtime errorCode = 107000.", false, 0},
      {"rtMemcpyAsync", 1, "[Copy][Mem]memcpy to host memory failed, size = 20, runtime errorCode = 107000", true, 0},
      {"rtStreamSynchronize", 0, "[Copy][Stream]synchronize stream failed, errorCode = 107000", false, 0},
      {"rtStreamDestroy", 0, "[Destroy][Stream]destroy stream failed, runtime errorCode = 107000", false, 0},
  };
  // Folds every engine other than 100 into 200, the value the event rows carry.
  const int engine = Engine() == 100 ? 100 : 200;
  for (const StepFault& f : faults) {
    if ((f.hostOnly && !HostRunMode()) || (f.engine != 0 && f.engine != engine)) continue;
    SCOPED_TRACE(std::string(f.function) + " " + std::to_string(f.skip));
    const auto streamsBefore = taven_sim::Streams();
    taven_sim::ResetCaptures();
    taven_sim::FailCalls(f.function, 1, kFault, f.skip);
    EXPECT_EQ(Processor().tvlovraCreateChannel(desc_), RuntimeStatus(kFault));
    std::string line = f.line;
    // Only the allocation line ends in a space; it lacks the buffer size, which depends on the
    // engine.
    if (line.back() == ' ') line += Engine() == 100 ? "2097152" : "4194304";
    EXPECT_EQ(CallReports(line), 1u);
    // Each failure has to bring the descriptor back to its state without a channel, because the
    // next row creates on the same descriptor.
    EXPECT_FALSE(desc_->channelCreated);
    EXPECT_EQ(desc_->notify, nullptr);
    EXPECT_EQ(LiveWaitObjects(), waits_);
    const auto streamsAfter = taven_sim::Streams();
    if (std::string(f.function) == "rtStreamDestroy") {
      // The private stream whose destruction failed stays.
      ASSERT_EQ(streamsAfter.size(), streamsBefore.size() + 1);
      // The test ends the leftover stream itself; as the newest one it is last in the list.
      EXPECT_EQ(rtStreamDestroy(streamsAfter.back().stream), RT_ERROR_NONE);
    } else {
      EXPECT_EQ(streamsAfter.size(), streamsBefore.size());
    }
    if (std::string(f.function) != "rtOvraMallocWithFlag") EXPECT_NE(desc_->cmdListBuffer.data, 0u);
  }
}

// A destruction failing before the notify or event is destroyed drops it
// and keeps the channel; the retry completes.
TEST_F(Channel, FailedDestructionIsRetried) {
  ASSERT_EQ(tvlovraCreateChannel(desc_), 0);
  taven_sim::FailCalls("rtCpuKernelLaunch", 1, kFault);
  EXPECT_EQ(tvlovraDestroyChannel(desc_), RuntimeStatus(kFault));
  EXPECT_EQ(CallReports("[Destroy][Channel]ovra destroy channel call rtCpuKernelLaunch failed, runtime errorCode = "
                        "107000."),
            1u);
  // The flag stays set although the wait object is gone, so the descriptor still cannot be freed
  // and only a retry of the channel's destruction gets further.
  EXPECT_TRUE(desc_->channelCreated);
  EXPECT_EQ(desc_->notify, nullptr);
  EXPECT_EQ(LiveWaitObjects(), waits_);
  EXPECT_EQ(tvlovraDestroyChannelDesc(desc_), 148051);
  EXPECT_EQ(tvlovraDestroyChannel(desc_), 0);
  EXPECT_FALSE(desc_->channelCreated);
}

// Memory running out for the create or destroy block (the first allocation
// of its size): 100000 after the "args" line; a failed creation leaves no
// stream or wait, a failed destruction keeps the channel for the retry.
TEST_F(Channel, ArgumentBlockOutOfMemory) {
  if (!ovra_test::AllocationFaultsAvailable()) GTEST_SKIP() << "operator new belongs to the sanitizer";
  for (const bool notify : {true, false}) {
    SCOPED_TRACE(notify ? "with notify" : "without notify");
    desc_->needNotify = notify;
    // 36 bytes is the size of the create block with its two addresses; the destroy block below has
    // one address and 28 bytes.
    EXPECT_EQ(tvl_test::WithoutArgumentBlock(0, 36, [&] { return tvlovraCreateChannel(desc_); }),
              TVL_OVRA_ERROR_INVALID_PARAM);
    EXPECT_FALSE(desc_->channelCreated);
    EXPECT_EQ(desc_->notify, nullptr);
    EXPECT_EQ(LiveWaitObjects(), waits_);
    EXPECT_EQ(taven_sim::Streams().size(), streams_);
    ASSERT_EQ(tvlovraCreateChannel(desc_), 0);
    EXPECT_EQ(tvl_test::WithoutArgumentBlock(0, 28, [&] { return tvlovraDestroyChannel(desc_); }),
              TVL_OVRA_ERROR_INVALID_PARAM);
    EXPECT_TRUE(desc_->channelCreated);
    // Unlike a failed kernel launch, running out of memory for the block leaves the wait object in
    // place, so the channel is still whole.
    EXPECT_EQ(desc_->notify != nullptr, notify);
    EXPECT_EQ(taven_sim::Streams().size(), streams_);
    EXPECT_EQ(tvlovraDestroyChannel(desc_), 0);
    EXPECT_EQ(LiveWaitObjects(), waits_);
  }
}

TEST_F(Channel, DestroyingTheWaitObjectFails) {
  ASSERT_EQ(tvlovraCreateChannel(desc_), 0);
  const char* destroy = EventChannels() ? "rtEventDestroy" : "rtNotifyDestroy";
  taven_sim::FailCalls(destroy, 1, kFault);
  EXPECT_EQ(tvlovraDestroyChannel(desc_), RuntimeStatus(kFault));
  EXPECT_EQ(CallReports("[Destroy][Notify]fail to destroy Notify, runtime errorCode = 107000."), 1u);
  EXPECT_TRUE(desc_->channelCreated);
  // The pointer is kept when its destruction fails, otherwise the second attempt could not free
  // the object and TearDown would count it as left over.
  EXPECT_NE(desc_->notify, nullptr);
  EXPECT_EQ(tvlovraDestroyChannel(desc_), 0);
}

TEST_F(Channel, OperationKernelsWaitOnTheChannel) {
  ASSERT_EQ(tvlovraCreateChannel(desc_), 0);
  rtStream_t stream = Stream();
  std::vector<uint8_t> block = tvl::ovra::MakeKernelArgs({desc_->dataBuffer.data}, 4);
  const std::vector<uint8_t> sent = block;
  taven_sim::ResetCaptures();
  ASSERT_EQ(Processor().LaunchOvraTask(desc_, block.data(), static_cast<uint32_t>(block.size()), "OvraResize", stream),
            0);
  // The caller's block is overwritten after the launch; the task must still show the bytes in
  // sent.
  std::fill(block.begin(), block.end(), 0xEE);  // taken during the call
  const auto tasks = Tasks("OvraResize");
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0].args, sent);
  EXPECT_EQ(LinesOf("LaunchOvraTask", "Launch ovra tasks success, notifyId = " +
                                          std::to_string(desc_->ovraDesc.notifyId)),
            1u);
  const auto notify = static_cast<int64_t>(AsAddress(desc_->notify));
  const auto onStream = static_cast<int64_t>(AsAddress(stream));
  // An event takes two tasks on the caller's stream, the wait and a reset that readies it for the
  // next launch; a notify takes the wait alone.
  if (EventChannels()) {
    EXPECT_EQ(CallArgs("rtStreamWaitEvent"), (std::vector<std::vector<int64_t>>{{onStream, notify}}));
    EXPECT_EQ(CallArgs("rtEventReset"), (std::vector<std::vector<int64_t>>{{notify, onStream}}));
  } else {
    EXPECT_EQ(CallArgs("rtNotifyWait"), (std::vector<std::vector<int64_t>>{{notify, onStream}}));
  }
  EXPECT_EQ(rtStreamSynchronize(stream), RT_ERROR_NONE);

  // The wait ends when the device records: held back, the stream waits.
  taven_sim::HoldDeviceRecords(true);
  ASSERT_EQ(Processor().LaunchOvraTask(desc_, sent.data(), static_cast<uint32_t>(sent.size()), "OvraCrop", stream), 0);
  // The release has to come from another thread, since this one is blocked in rtStreamSynchronize
  // until the record arrives.
  std::thread release([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    taven_sim::ReleaseHeldDeviceRecords();
  });
  EXPECT_EQ(rtStreamSynchronize(stream), RT_ERROR_NONE);
  release.join();
  // A record that never comes times the stream out.
  taven_sim::SetStreamWaitLimit(100);
  ASSERT_EQ(Processor().LaunchOvraTask(desc_, sent.data(), static_cast<uint32_t>(sent.size()), "OvraCrop", stream), 0);
  EXPECT_EQ(rtStreamSynchronize(stream), RT_ERROR_WAIT_TIMEOUT);
  // The hold and the wait limit are state of the simulated device, so they are undone before
  // TearDown destroys the channel there.
  taven_sim::HoldDeviceRecords(false);
  taven_sim::ReleaseHeldDeviceRecords();
  taven_sim::SetStreamWaitLimit(-1);
}

TEST_F(Channel, OperationKernelsWithoutNotify) {
  desc_->needNotify = false;
  ASSERT_EQ(tvlovraCreateChannel(desc_), 0);
  const std::vector<uint8_t> block = tvl::ovra::MakeKernelArgs({desc_->dataBuffer.data}, 0);
  taven_sim::ResetCaptures();
  ASSERT_EQ(Processor().LaunchOvraTask(desc_, block.data(), static_cast<uint32_t>(block.size()), "OvraResize",
                                       Stream()),
            0);
  // The caller passes the plain kernel name; the launch adds V2 when the channel has no notify,
  // and queues no wait behind it.
  EXPECT_EQ(Tasks("OvraResizeV2").size(), 1u);
  EXPECT_TRUE(Tasks("OvraResize").empty());
  EXPECT_TRUE(CallArgs("rtNotifyWait").empty());
  EXPECT_TRUE(CallArgs("rtStreamWaitEvent").empty());
  EXPECT_EQ(LinesOf("LaunchOvraTask", "Launch ovra tasks success"), 0u);
  taven_sim::FailCalls("rtCpuKernelLaunch", 1, kFault);
  EXPECT_EQ(Processor().LaunchOvraTask(desc_, block.data(), static_cast<uint32_t>(block.size()), "OvraResize",
                                       Stream()),
            RuntimeStatus(kFault));
  EXPECT_EQ(CallReports("[Call][Kernel]ovra call rtCpuKernelLaunch failed, runtime errorCode = 107000."), 1u);
}

TEST_F(Channel, LaunchFailures) {
  ASSERT_EQ(tvlovraCreateChannel(desc_), 0);
  const std::vector<uint8_t> block = tvl::ovra::MakeKernelArgs({desc_->dataBuffer.data}, 0);
  const auto launch = [&] {
    return Processor().LaunchOvraTask(desc_, block.data(), static_cast<uint32_t>(block.size()), "OvraResize",
                                      Stream());
  };
  taven_sim::ResetCaptures();
  taven_sim::FailCalls("rtCpuKernelLaunch", 1, kFault);
  // A kernel that was never queued leaves the notify or event in step, so the channel stays
  // usable: the first launch in the loop below gets as far as its wait.
  EXPECT_EQ(launch(), RuntimeStatus(kFault));
  EXPECT_EQ(InnerReports("[Call][KernelLaunch]ovra call rtCpuKernelLaunch failed, runtime errorCode = 107000."), 1u);

  const std::string status = std::to_string(RuntimeStatus(kFault));
  const std::vector<std::pair<const char*, const char*>> waits =
      EventChannels() ? std::vector<std::pair<const char*, const char*>>{
                            {"rtStreamWaitEvent", "[Wait][Event]wait for a event to stream failed, runtime errorCode = 107000"},
                            {"rtEventReset", "[Reset][Event]reset a event to stream failed, runtime errorCode = 107000"}}
                      : std::vector<std::pair<const char*, const char*>>{
                            {"rtNotifyWait", "[Wait][Notify]wait for a notify to stream failed, runtime errorCode = 107000"}};
  // A failed wait task leaves the kernel queued with its notify or event out
  // of line: the channel refuses every later launch, before the kernel,
  // until it is destroyed; a new channel on the descriptor works.
  for (const auto& wait : waits) {
    SCOPED_TRACE(wait.first);
    taven_sim::ResetCaptures();
    taven_sim::ClearLaunches();
    taven_sim::FailCalls(wait.first, 1, kFault);
    // The kernel is already queued when its wait task fails, which is why one OvraResize task is
    // counted although the call returns an error.
    EXPECT_EQ(launch(), RuntimeStatus(kFault));
    EXPECT_EQ(CallReports(wait.second), 1u);
    EXPECT_EQ(InnerReports("[Launch][WaitTask]launch ovra wait task failed, errorCode = " + status + "."), 1u);
    EXPECT_EQ(Tasks("OvraResize").size(), 1u);
    EXPECT_EQ(launch(), TVL_OVRA_ERROR_EOS_ABNORMAL);
    EXPECT_EQ(taven_sim::CountLogs(tvl_test::kFailedChannelLine), 1u);
    // The count has not moved, so the second launch was turned away before it reached the kernel.
    EXPECT_EQ(Tasks("OvraResize").size(), 1u);
    EXPECT_EQ(rtStreamSynchronize(Stream()), RT_ERROR_NONE);
    ASSERT_EQ(tvlovraDestroyChannel(desc_), 0);
    // The new channel also lets the next row start from a working one; on the event path the loop
    // runs twice.
    ASSERT_EQ(tvlovraCreateChannel(desc_), 0);
    EXPECT_EQ(launch(), 0);
    EXPECT_EQ(rtStreamSynchronize(Stream()), RT_ERROR_NONE);
  }
}

}  // namespace
