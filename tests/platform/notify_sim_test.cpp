// The simulated device's notifies, event ids, queued waits and resets, and
// the descriptor media kernels that create channels and record a channel's
// notify or event.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "sim_fixture.h"
#include "taven/runtime.h"
#include "taven_sim/device.h"

namespace {

// Checks the simulated device through a stream: a kernel, wait or reset is queued, and its outcome
// is read from the synchronisation that follows, not from the call that queued it. The fixture
// gives each test a stream and a zeroed channel image; LaunchOn writes an id into that image, and
// a recording kernel given its address records the notify or event of that id. Tests therefore
// queue the record, then the wait, then synchronise.
constexpr const char* kLibrary = "libovra_kernels.so";

class NotifySimTest : public ovra_test::SimTest {
 protected:
  void SetUp() override {
    ovra_test::SimTest::SetUp();
    taven_sim::ResetDeviceCaptures();
    ASSERT_EQ(rtStreamCreate(&stream_, 0), RT_ERROR_NONE);
    ASSERT_EQ(rtMalloc(&image_, 1044, 4096, 48), RT_ERROR_NONE);
    std::memset(image_, 0, 1044);
  }
  void TearDown() override {
    // Undoes the code set by the create channel test, which could otherwise reach a later create
    // kernel. The stream goes before the image, because work queued on it may still hold the
    // image's address.
    taven_sim::SetCreateChannelRetCode(0);
    EXPECT_EQ(rtStreamDestroy(stream_), RT_ERROR_NONE);
    EXPECT_EQ(rtFree(image_), RT_ERROR_NONE);
    taven_sim::ResetDeviceCaptures();
    ovra_test::SimTest::TearDown();
  }
  // Launches `kernel` with a block whose first address is the channel image
  // carrying `id`; the answer of the launch.
  rtError_t LaunchOn(const char* kernel, uint32_t id) {
    std::memcpy(image_, &id, sizeof(id));
    // The size follows from the number of addresses: 20 bytes come before them and each takes 8,
    // so one address gives 20 + 8 = 28 and the head {28, 1}.
    std::vector<uint8_t> block(28, 0);
    const uint32_t head[2] = {28, 1};
    std::memcpy(block.data(), head, sizeof(head));
    const uint64_t address = reinterpret_cast<uintptr_t>(image_);
    std::memcpy(block.data() + 20, &address, sizeof(address));
    return rtCpuKernelLaunch(kLibrary, kernel, 1, block.data(), 28, nullptr, stream_);
  }

  rtStream_t stream_ = nullptr;
  // Bytes 0 to 3 carry the id that LaunchOn writes; bytes 8 to 11 receive the ret code of the
  // create channel kernels.
  void* image_ = nullptr;
};

TEST_F(NotifySimTest, IdsAreUniqueOnADeviceForNotifiesAndEvents) {
  rtNotify_t notifies[2] = {};
  rtEvent_t events[2] = {};
  // One set takes both kinds of id, so a notify and an event sharing a number would leave fewer
  // than four entries.
  std::set<uint32_t> ids;
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(rtNotifyCreate(0, &notifies[i]), RT_ERROR_NONE);
    ASSERT_EQ(rtEventCreateWithFlag(&events[i], 11), RT_ERROR_NONE);
    uint32_t id = 0;
    ASSERT_EQ(rtGetNotifyID(notifies[i], &id), RT_ERROR_NONE);
    ids.insert(id);
    ASSERT_EQ(rtGetEventID(events[i], &id), RT_ERROR_NONE);
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), 4u);
  EXPECT_EQ(ids.count(0), 0u);
  EXPECT_EQ(taven_sim::LiveNotifyCount(), 2u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(rtNotifyDestroy(notifies[i]), RT_ERROR_NONE);
    EXPECT_EQ(rtEventDestroy(events[i]), RT_ERROR_NONE);
  }
  EXPECT_EQ(taven_sim::LiveNotifyCount(), 0u);
}

TEST_F(NotifySimTest, NullAndDestroyedHandlesAreRefused) {
  rtNotify_t notify = nullptr;
  rtEvent_t event = nullptr;
  ASSERT_EQ(rtNotifyCreate(0, &notify), RT_ERROR_NONE);
  ASSERT_EQ(rtEventCreateWithFlag(&event, 11), RT_ERROR_NONE);
  ASSERT_EQ(rtNotifyDestroy(notify), RT_ERROR_NONE);
  ASSERT_EQ(rtEventDestroy(event), RT_ERROR_NONE);
  uint32_t id = 0;
  // The cast gives both elements the type void*; with a bare nullptr the loop could not deduce one
  // element type for the list.
  for (void* handle : {static_cast<void*>(nullptr), notify}) {
    EXPECT_EQ(rtNotifyWait(handle, stream_), RT_ERROR_INVALID_HANDLE);
    EXPECT_EQ(rtGetNotifyID(handle, &id), RT_ERROR_INVALID_HANDLE);
    EXPECT_EQ(rtNotifyDestroy(handle), RT_ERROR_INVALID_HANDLE);
  }
  for (void* handle : {static_cast<void*>(nullptr), event}) {
    EXPECT_EQ(rtStreamWaitEvent(stream_, handle), RT_ERROR_INVALID_HANDLE);
    EXPECT_EQ(rtEventReset(handle, stream_), RT_ERROR_INVALID_HANDLE);
    EXPECT_EQ(rtGetEventID(handle, &id), RT_ERROR_INVALID_HANDLE);
  }
  EXPECT_EQ(rtNotifyCreate(static_cast<int32_t>(taven_sim::GetConfig().device_count), &notify),
            RT_ERROR_INVALID_VALUE);
  // A refused wait that had been queued all the same would make this synchronisation fail.
  EXPECT_EQ(rtStreamSynchronize(stream_), RT_ERROR_NONE);
}

// A notify wait takes the device's record; the next one waits for another.
TEST_F(NotifySimTest, NotifyWaitEndsAtTheDevicesRecord) {
  rtNotify_t notify = nullptr;
  ASSERT_EQ(rtNotifyCreate(0, &notify), RT_ERROR_NONE);
  uint32_t id = 0;
  ASSERT_EQ(rtGetNotifyID(notify, &id), RT_ERROR_NONE);
  ASSERT_EQ(LaunchOn("OvraResize", id), RT_ERROR_NONE);
  ASSERT_EQ(rtNotifyWait(notify, stream_), RT_ERROR_NONE);
  EXPECT_EQ(rtStreamSynchronize(stream_), RT_ERROR_NONE);

  taven_sim::SetStreamWaitLimit(50);
  // The first wait used up the only record, so this one finds nothing to take and runs into the
  // short limit.
  ASSERT_EQ(rtNotifyWait(notify, stream_), RT_ERROR_NONE);
  EXPECT_EQ(rtStreamSynchronize(stream_), RT_ERROR_WAIT_TIMEOUT);

  // Held back, the record ends a waiting synchronisation when released.
  taven_sim::SetStreamWaitLimit(5000);
  taven_sim::HoldDeviceRecords(true);
  ASSERT_EQ(LaunchOn("OvraDecodeJpeg", id), RT_ERROR_NONE);
  ASSERT_EQ(rtNotifyWait(notify, stream_), RT_ERROR_NONE);
  std::thread release([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(taven_sim::ReleaseHeldDeviceRecords(), 1u);
  });
  // An ASSERT here would return on failure before the join, and destroying a std::thread that is
  // still joinable terminates the process.
  EXPECT_EQ(rtStreamSynchronize(stream_), RT_ERROR_NONE);
  release.join();
  EXPECT_EQ(rtNotifyDestroy(notify), RT_ERROR_NONE);
}

// An event stays recorded until its queued reset.
TEST_F(NotifySimTest, EventStaysRecordedUntilReset) {
  rtEvent_t event = nullptr;
  ASSERT_EQ(rtEventCreateWithFlag(&event, 11), RT_ERROR_NONE);
  uint32_t id = 0;
  ASSERT_EQ(rtGetEventID(event, &id), RT_ERROR_NONE);
  ASSERT_EQ(LaunchOn("OvraCrop", id), RT_ERROR_NONE);
  ASSERT_EQ(rtStreamWaitEvent(stream_, event), RT_ERROR_NONE);
  // One record satisfies both waits, and the reset queued behind them takes effect only after they
  // pass. With a notify, the second wait would already time out.
  ASSERT_EQ(rtStreamWaitEvent(stream_, event), RT_ERROR_NONE);
  ASSERT_EQ(rtEventReset(event, stream_), RT_ERROR_NONE);
  EXPECT_EQ(rtStreamSynchronize(stream_), RT_ERROR_NONE);
  taven_sim::SetStreamWaitLimit(50);
  ASSERT_EQ(rtStreamWaitEvent(stream_, event), RT_ERROR_NONE);
  EXPECT_EQ(rtStreamSynchronize(stream_), RT_ERROR_WAIT_TIMEOUT);
  EXPECT_EQ(rtEventDestroy(event), RT_ERROR_NONE);
}

TEST_F(NotifySimTest, OperationKernelOfAnUnknownIdFails) {
  ASSERT_EQ(LaunchOn("OvraResize", 0xFFFFFF), RT_ERROR_NONE);
  EXPECT_EQ(rtStreamSynchronize(stream_), RT_ERROR_KERNEL_FAILED);
  // "V2" forms record nothing.
  ASSERT_EQ(LaunchOn("OvraResizeV2", 0xFFFFFF), RT_ERROR_NONE);
  // Also shows that the failure reported by the synchronisation before does not stay on the
  // stream.
  EXPECT_EQ(rtStreamSynchronize(stream_), RT_ERROR_NONE);
}

TEST_F(NotifySimTest, CreateChannelKernelWritesItsRetCode) {
  std::vector<uint8_t> block(36, 0);
  const uint32_t head[2] = {36, 2};
  std::memcpy(block.data(), head, sizeof(head));
  const uint64_t address = reinterpret_cast<uintptr_t>(image_);
  // Two addresses make the block 20 + 2 * 8 = 36 bytes. The image goes into the second slot, at
  // 28; the first, at 20, stays zero.
  std::memcpy(block.data() + 28, &address, sizeof(address));
  taven_sim::SetCreateChannelRetCode(3);
  for (const char* kernel : {"OvraCreateChannel", "OvraCreateChannelV2"}) {
    // Clears the 3 left by the previous round, without which the second kernel would pass even if
    // it wrote nothing.
    std::memset(image_, 0, 1044);
    ASSERT_EQ(rtCpuKernelLaunch(kLibrary, kernel, 1, block.data(), 36, nullptr, stream_), RT_ERROR_NONE);
    EXPECT_EQ(rtStreamSynchronize(stream_), RT_ERROR_NONE);
    uint32_t retCode = 0;
    std::memcpy(&retCode, static_cast<uint8_t*>(image_) + 8, sizeof(retCode));
    EXPECT_EQ(retCode, 3u) << kernel;
  }
  // A block of another size, or an image outside device memory, fails.
  ASSERT_EQ(rtCpuKernelLaunch(kLibrary, "OvraCreateChannel", 1, block.data(), 28, nullptr, stream_), RT_ERROR_NONE);
  EXPECT_EQ(rtStreamSynchronize(stream_), RT_ERROR_KERNEL_FAILED);
  uint8_t host[64] = {};
  const uint64_t hostAddress = reinterpret_cast<uintptr_t>(host);
  std::memcpy(block.data() + 20, &hostAddress, sizeof(hostAddress));
  ASSERT_EQ(rtCpuKernelLaunch(kLibrary, "OvraDestroyChannel", 1, block.data(), 28, nullptr, stream_), RT_ERROR_NONE);
  EXPECT_EQ(rtStreamSynchronize(stream_), RT_ERROR_KERNEL_FAILED);
}

}  // namespace
