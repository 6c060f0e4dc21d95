// The simulated device's contract: report groups and scripted reports, task
// ids, context checks of launches, tracked memory and kernel handlers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include "alloc_fault.h"
#include "sim_fixture.h"
#include "taven/hal.h"
#include "taven/runtime.h"
#include "taven_sim/device.h"

namespace {

std::vector<tagOvraGrpRptInfo> g_delivered;
void Collect(tagOvraGrpRptInfo* report) { g_delivered.push_back(*report); }

// A group with one stream reporting to it, made without a context.
class DeviceSimTest : public ovra_test::SimTest {
 protected:
  void SetUp() override {
    ovra_test::SimTest::SetUp();
    taven_sim::ResetDeviceCaptures();
    g_delivered.clear();
    ASSERT_EQ(rtOvraGroupCreate(&group_, 0), RT_ERROR_NONE);
    ASSERT_EQ(rtStreamCreateByGrp(&stream_, 0, 0, group_), RT_ERROR_NONE);
  }
  void TearDown() override {
    EXPECT_EQ(rtStreamDestroy(stream_), RT_ERROR_NONE);
    if (group_ != nullptr) EXPECT_EQ(rtOvraGroupDestory(group_), RT_ERROR_NONE);
    taven_sim::ResetDeviceCaptures();
    ovra_test::SimTest::TearDown();
  }
  rtError_t Launch(uint8_t type) {
    uint8_t sqe[64] = {type};
    uintptr_t ctrl[3] = {reinterpret_cast<uintptr_t>(sqe), 64, reinterpret_cast<uintptr_t>(stream_)};
    return rtGeneralCtrl(ctrl, 3, 6);
  }
  rtOvraGroup_t group_ = nullptr;
  rtStream_t stream_ = nullptr;
};

TEST_F(DeviceSimTest, ScriptedReportsComeAtOnceLateHeldOrNever) {
  taven_sim::ReportScript held;
  held.mode = taven_sim::ReportMode::kHeld;
  held.error = 9;
  taven_sim::ReportScript dropped;
  dropped.mode = taven_sim::ReportMode::kDropped;
  taven_sim::ReportScript delayed;
  delayed.mode = taven_sim::ReportMode::kDelayed;
  delayed.delay_ms = 200;
  taven_sim::ScriptReports(held);
  taven_sim::ScriptReports(dropped);
  taven_sim::ScriptReports(delayed);
  for (int i = 0; i < 4; ++i) ASSERT_EQ(Launch(12), RT_ERROR_NONE);  // the last uses the default

  while (g_delivered.size() < 2) ASSERT_EQ(rtOvraWaitGroupReport(group_, Collect, 2000), RT_ERROR_NONE);
  ASSERT_EQ(g_delivered.size(), 2u);
  EXPECT_EQ(g_delivered[0].taskId, 3u);  // at once, before the delayed one
  EXPECT_EQ(g_delivered[0].sqeType, 12u);
  EXPECT_EQ(g_delivered[1].taskId, 2u);
  EXPECT_EQ(rtOvraWaitGroupReport(group_, Collect, 10), RT_ERROR_WAIT_TIMEOUT);

  EXPECT_EQ(taven_sim::ReleaseHeldReports(), 1u);
  ASSERT_EQ(rtOvraWaitGroupReport(group_, Collect, 2000), RT_ERROR_NONE);
  ASSERT_EQ(g_delivered.size(), 3u);
  EXPECT_EQ(g_delivered[2].taskId, 0u);
  EXPECT_EQ(g_delivered[2].errCode, 9u);
  EXPECT_TRUE(taven_sim::WaitReportsDelivered(100));
}

// Entries that run later are accepted at the launch and run, in launch
// order, at the release or at a synchronisation of their stream, their
// reports posted then; an event recorded behind them completes only then.
// An entry whose command list was freed meanwhile (or freed and made anew at
// the same address) runs nothing and is counted.
TEST_F(DeviceSimTest, EntriesThatRunLaterReportThenAndCountFreedCommandLists) {
  const auto launchNaming = [this](void* list) {
    uint8_t sqe[64] = {12};
    const uint64_t addr = reinterpret_cast<uintptr_t>(list);
    std::memcpy(sqe + 56, &addr, sizeof(addr));
    uintptr_t ctrl[3] = {reinterpret_cast<uintptr_t>(sqe), 64, reinterpret_cast<uintptr_t>(stream_)};
    return rtGeneralCtrl(ctrl, 3, 6);
  };
  void* lists[2] = {};
  for (void*& list : lists) ASSERT_EQ(halMemAlloc(&list, 4096, 0x21404400), DRV_ERROR_NONE);
  taven_sim::ReportScript later;
  later.mode = taven_sim::ReportMode::kRunsLater;
  later.count = 2;
  taven_sim::ScriptReports(later);
  for (void* list : lists) ASSERT_EQ(launchNaming(list), RT_ERROR_NONE);
  rtEvent_t event = nullptr;
  ASSERT_EQ(rtEventCreateWithFlag(&event, 0), RT_ERROR_NONE);
  ASSERT_EQ(rtEventRecord(event, stream_), RT_ERROR_NONE);
  EXPECT_EQ(rtEventQuery(event), RT_ERROR_EVENT_NOT_COMPLETE) << "the entries before it have not run";
  EXPECT_EQ(taven_sim::ReleaseHeldEvents(), 0u) << "not a held event";
  EXPECT_EQ(rtEventQuery(event), RT_ERROR_EVENT_NOT_COMPLETE);
  EXPECT_EQ(rtOvraWaitGroupReport(group_, Collect, 10), RT_ERROR_WAIT_TIMEOUT) << "no report yet";
  // The second list is freed, and a new block may take its place.
  ASSERT_EQ(halMemFree(lists[1]), DRV_ERROR_NONE);
  void* reused = nullptr;
  ASSERT_EQ(halMemAlloc(&reused, 4096, 0x21404400), DRV_ERROR_NONE);
  EXPECT_EQ(taven_sim::HeldReportCount(), 2u);
  EXPECT_EQ(taven_sim::ReleaseHeldReports(), 2u);
  EXPECT_EQ(taven_sim::FreedMemoryNamedCount(), 1u) << "the second entry found its command list gone";
  EXPECT_EQ(rtEventQuery(event), RT_ERROR_NONE);
  while (g_delivered.size() < 2) ASSERT_EQ(rtOvraWaitGroupReport(group_, Collect, 2000), RT_ERROR_NONE);
  EXPECT_EQ(g_delivered[0].taskId, 0u) << "in launch order";
  EXPECT_EQ(g_delivered[1].taskId, 1u);

  // A synchronisation of the stream runs them too.
  later.count = 1;
  taven_sim::ScriptReports(later);
  ASSERT_EQ(launchNaming(lists[0]), RT_ERROR_NONE);
  EXPECT_EQ(taven_sim::HeldReportCount(), 1u);
  EXPECT_EQ(rtStreamSynchronize(stream_), RT_ERROR_NONE);
  EXPECT_EQ(taven_sim::HeldReportCount(), 0u);
  ASSERT_EQ(rtOvraWaitGroupReport(group_, Collect, 2000), RT_ERROR_NONE);
  EXPECT_EQ(g_delivered.size(), 3u);
  EXPECT_EQ(taven_sim::FreedMemoryNamedCount(), 1u);
  EXPECT_EQ(rtEventDestroy(event), RT_ERROR_NONE);
  for (void* block : {lists[0], reused}) EXPECT_EQ(halMemFree(block), DRV_ERROR_NONE);
}

// Once a stream is destroyed nothing queued on it runs any more: its entries
// that were to run later run at its destruction. A context's destruction
// takes the streams and events made in it: the events' handles name nothing
// from then on, and a wait on one under way ends.
TEST_F(DeviceSimTest, DestroyedStreamsRunWhatTheyHeldAndDestroyedContextsTakeTheirEvents) {
  rtContext_t ctx = nullptr;
  ASSERT_EQ(rtCtxCreate(&ctx, 0, 0), RT_ERROR_NONE);
  rtStream_t stream = nullptr;
  ASSERT_EQ(rtStreamCreateByGrp(&stream, 0, 0, group_), RT_ERROR_NONE);
  taven_sim::ReportScript later;
  later.mode = taven_sim::ReportMode::kRunsLater;
  taven_sim::ScriptReports(later);
  uint8_t sqe[64] = {12};
  uintptr_t ctrl[3] = {reinterpret_cast<uintptr_t>(sqe), 64, reinterpret_cast<uintptr_t>(stream)};
  ASSERT_EQ(rtGeneralCtrl(ctrl, 3, 6), RT_ERROR_NONE);
  rtEvent_t behind = nullptr;
  ASSERT_EQ(rtEventCreateWithFlag(&behind, 0), RT_ERROR_NONE);
  ASSERT_EQ(rtEventRecord(behind, stream), RT_ERROR_NONE);
  EXPECT_EQ(rtEventQuery(behind), RT_ERROR_EVENT_NOT_COMPLETE);
  ASSERT_EQ(rtStreamDestroy(stream), RT_ERROR_NONE);
  EXPECT_EQ(taven_sim::HeldReportCount(), 0u) << "it ran at its stream's destruction";
  EXPECT_EQ(rtEventQuery(behind), RT_ERROR_NONE);

  // A stream and a held event of the context, and a wait on it under way.
  ASSERT_EQ(rtStreamCreateByGrp(&stream, 0, 0, group_), RT_ERROR_NONE);
  taven_sim::HoldEvents(true);
  rtEvent_t held = nullptr;
  ASSERT_EQ(rtEventCreateWithFlag(&held, 0), RT_ERROR_NONE);
  ASSERT_EQ(rtEventRecord(held, stream), RT_ERROR_NONE);
  std::atomic<rtError_t> waited{RT_ERROR_NONE};
  const uint64_t waits = taven_sim::CallCount("rtEventSynchronize");
  std::thread waiter([&] { waited = rtEventSynchronize(held); });
  ovra_test::WaitForCallAfter("rtEventSynchronize", waits);
  ASSERT_EQ(rtCtxDestroy(ctx), RT_ERROR_NONE);
  waiter.join();
  EXPECT_EQ(waited.load(), RT_ERROR_INVALID_HANDLE);
  for (rtEvent_t event : {behind, held}) {
    EXPECT_EQ(rtEventQuery(event), RT_ERROR_INVALID_HANDLE);
    EXPECT_EQ(rtEventDestroy(event), RT_ERROR_INVALID_HANDLE);
  }
  EXPECT_EQ(rtStreamDestroy(stream), RT_ERROR_INVALID_HANDLE) << "it went with its context";
  EXPECT_EQ(taven_sim::LiveEventCount(), 0u);
  taven_sim::HoldEvents(false);
}

TEST_F(DeviceSimTest, AWaitEndsPromptlyWhenItsGroupIsDestroyed) {
  std::atomic<rtError_t> result{RT_ERROR_NONE};
  std::thread waiter([&] { result = rtOvraWaitGroupReport(group_, Collect, 60000); });
  while (taven_sim::CallCount("rtOvraWaitGroupReport") == 0) std::this_thread::yield();
  ASSERT_EQ(rtOvraGroupDestory(group_), RT_ERROR_NONE);
  group_ = nullptr;
  waiter.join();  // long before the minute is up
  EXPECT_EQ(result.load(), RT_ERROR_INVALID_HANDLE);
  EXPECT_EQ(Launch(12), RT_ERROR_NONE);  // the stream lives on; its report goes nowhere
}

TEST_F(DeviceSimTest, TaskIdsCountPerStreamWithAFlipCountAbove16Bits) {
  auto streams = taven_sim::Streams();
  ASSERT_EQ(streams.size(), 1u);
  ASSERT_TRUE(taven_sim::SetNextTaskId(streams[0].device, streams[0].id, 0xFFFF));
  uint32_t taskId = 0;
  uint32_t streamId = 0;
  ASSERT_EQ(Launch(14), RT_ERROR_NONE);
  ASSERT_EQ(rtGetTaskIdAndStreamID(&taskId, &streamId), RT_ERROR_NONE);
  EXPECT_EQ(taskId, 0xFFFFu);
  EXPECT_EQ(streamId, streams[0].id);
  ASSERT_EQ(Launch(14), RT_ERROR_NONE);
  ASSERT_EQ(rtGetTaskIdAndStreamID(&taskId, &streamId), RT_ERROR_NONE);
  EXPECT_EQ(taskId, 0x10000u);
  ASSERT_EQ(rtOvraWaitGroupReport(group_, Collect, 2000), RT_ERROR_NONE);
  ASSERT_EQ(g_delivered.size(), 2u);
  EXPECT_EQ(g_delivered[0].taskId, 0xFFFFu);
  EXPECT_EQ(g_delivered[1].taskId, 0u);  // the report carries the 16-bit id only

  std::thread([] {
    uint32_t id = 0;
    uint32_t stream = 0;
    EXPECT_EQ(rtGetTaskIdAndStreamID(&id, &stream), RT_ERROR_NO_LAUNCH);  // per thread
  }).join();
}

TEST_F(DeviceSimTest, LaunchesNeedTheStreamsContextCurrent) {
  rtContext_t ctx = nullptr;
  ASSERT_EQ(rtCtxCreate(&ctx, 0, 0), RT_ERROR_NONE);  // now current
  EXPECT_EQ(Launch(12), RT_ERROR_CONTEXT_MISMATCH);
  EXPECT_TRUE(taven_sim::Launches().empty());
  ASSERT_EQ(rtCtxSetCurrent(nullptr), RT_ERROR_NONE);
  EXPECT_EQ(Launch(12), RT_ERROR_NONE);
  EXPECT_EQ(rtCtxDestroy(ctx), RT_ERROR_NONE);
  EXPECT_EQ(rtCtxSetCurrent(ctx), RT_ERROR_INVALID_HANDLE);
  EXPECT_EQ(rtCtxCreate(&ctx, 0, static_cast<int32_t>(taven_sim::GetConfig().device_count)),
            RT_ERROR_INVALID_VALUE);
}

TEST_F(DeviceSimTest, TrackedMemoryBoundsCopiesAndAnswersTheAddressCheck) {
  void* dev = nullptr;
  void* host = nullptr;
  ASSERT_EQ(rtMalloc(&dev, 64, 0, 6), RT_ERROR_NONE);
  ASSERT_EQ(rtMallocHost(&host, 64, 6), RT_ERROR_NONE);
  char big[128] = {};
  EXPECT_EQ(rtMemcpy(dev, 32, big, 33, 1), RT_ERROR_INVALID_VALUE);   // above the destination size
  EXPECT_EQ(rtMemcpy(dev, 128, big, 65, 1), RT_ERROR_INVALID_VALUE);  // past the block
  EXPECT_EQ(rtMemcpy(dev, 64, big, 64, 1), RT_ERROR_NONE);

  auto check = [](uint32_t device, const void* p, uint64_t size) {
    uint64_t addrs[2] = {reinterpret_cast<uintptr_t>(p), reinterpret_cast<uintptr_t>(p) + size - 1};
    halMemAddrCheckInfo info{};
    info.addrs = addrs;
    info.count = 2;
    info.memTypeMask = 0xA;
    return halMemGetInfo(device, HAL_MEM_INFO_TYPE_ADDR_CHECK, &info);
  };
  EXPECT_EQ(check(0, dev, 64), DRV_ERROR_NONE);
  EXPECT_EQ(check(0, dev, 65), DRV_ERROR_NOT_DEVICE_MEMORY);
  EXPECT_EQ(check(1, dev, 64), DRV_ERROR_NOT_DEVICE_MEMORY);
  EXPECT_EQ(check(0, host, 64), DRV_ERROR_NOT_DEVICE_MEMORY);

  EXPECT_EQ(rtFree(dev), RT_ERROR_NONE);
  EXPECT_EQ(rtFree(dev), RT_ERROR_INVALID_VALUE);  // twice
  EXPECT_EQ(check(0, dev, 64), DRV_ERROR_NOT_DEVICE_MEMORY);
  EXPECT_EQ(rtFreeHost(host), RT_ERROR_NONE);
  EXPECT_TRUE(taven_sim::LiveMemory().empty());
}

TEST_F(DeviceSimTest, KernelsRunAfterTheStreamsQueuedCopiesAndFailTheNextSync) {
  char staged[4] = {};
  std::vector<std::string> seen;
  taven_sim::RegisterKernelHandler("libk.so", "Read", [&](const taven_sim::KernelCall&) {
    seen.emplace_back(staged, 3);
    return 1;
  });
  ASSERT_EQ(rtMemcpyAsync(staged, sizeof(staged), "abc", 3, 6, stream_), RT_ERROR_NONE);
  ASSERT_EQ(rtCpuKernelLaunch("libk.so", "Read", 1, nullptr, 0, nullptr, stream_), RT_ERROR_NONE);
  EXPECT_EQ(seen, (std::vector<std::string>{"abc"}));
  EXPECT_EQ(rtStreamSynchronize(stream_), RT_ERROR_KERNEL_FAILED);
  EXPECT_EQ(rtStreamSynchronize(stream_), RT_ERROR_NONE);
  EXPECT_EQ(rtCpuKernelLaunch("libk.so", "Unknown", 1, nullptr, 0, nullptr, stream_), RT_ERROR_NONE);
}

// A platform call answers codes and never throws: the machine's own
// allocations pass an armed allocation fault, while the code of the caller
// that it runs (a kernel handler) meets it. A block larger than the machine
// holds is refused as a device out of memory refuses it.
TEST_F(DeviceSimTest, TheMachinesOwnAllocationsPassAllocationFaults) {
  if (!ovra_test::AllocationFaultsAvailable()) GTEST_SKIP() << "operator new is the sanitizer's";
  rtStream_t other = nullptr;
  ovra_test::FailNthAllocation(0);
  ASSERT_EQ(rtStreamCreate(&other, 0), RT_ERROR_NONE);
  EXPECT_FALSE(ovra_test::DisarmAllocationFault()) << "the machine's allocations are not counted";
  bool refusedInHandler = false;
  taven_sim::RegisterKernelHandler("libk.so", "Grow", [&](const taven_sim::KernelCall&) {
    try {
      std::vector<int> grown(16);
    } catch (const std::bad_alloc&) {
      refusedInHandler = true;
    }
    return 0;
  });
  ovra_test::FailNthAllocation(0);
  EXPECT_EQ(rtCpuKernelLaunch("libk.so", "Grow", 1, nullptr, 0, nullptr, other), RT_ERROR_NONE);
  EXPECT_TRUE(ovra_test::DisarmAllocationFault());
  EXPECT_TRUE(refusedInHandler) << "the handler's allocation is the caller's";
  taven_sim::RegisterKernelHandler("libk.so", "Grow", nullptr);
  EXPECT_EQ(rtStreamDestroy(other), RT_ERROR_NONE);

  void* huge = nullptr;
  EXPECT_EQ(rtMalloc(&huge, taven_sim::kMaxBlockBytes + 1, 0, 0), RT_ERROR_MEMORY_ALLOCATION);
  EXPECT_EQ(huge, nullptr);
  EXPECT_TRUE(taven_sim::LiveMemory().empty());
}

TEST_F(DeviceSimTest, EventsCompleteAtTheirRecordUnlessHeld) {
  rtEvent_t event = nullptr;
  ASSERT_EQ(rtEventCreateWithFlag(&event, 3), RT_ERROR_NONE);
  EXPECT_EQ(taven_sim::LiveEventCount(), 1u);
  EXPECT_EQ(rtEventQuery(event), RT_ERROR_NONE) << "never recorded";
  ASSERT_EQ(rtEventRecord(event, stream_), RT_ERROR_NONE);
  EXPECT_EQ(rtEventQuery(event), RT_ERROR_NONE);
  EXPECT_EQ(rtEventSynchronize(event), RT_ERROR_NONE);

  taven_sim::HoldEvents(true);
  ASSERT_EQ(rtEventRecord(event, stream_), RT_ERROR_NONE);
  EXPECT_EQ(rtEventQuery(event), RT_ERROR_EVENT_NOT_COMPLETE);
  // A wait ends when the held event is released.
  std::thread releaser([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(taven_sim::ReleaseHeldEvents(), 1u);
  });
  EXPECT_EQ(rtEventSynchronize(event), RT_ERROR_NONE);
  releaser.join();
  // The stream may go while its event lives on.
  ASSERT_EQ(rtEventRecord(event, stream_), RT_ERROR_NONE);
  rtStream_t other = nullptr;
  ASSERT_EQ(rtStreamCreate(&other, 0), RT_ERROR_NONE);
  ASSERT_EQ(rtStreamDestroy(other), RT_ERROR_NONE);
  EXPECT_EQ(rtEventRecord(event, other), RT_ERROR_INVALID_HANDLE);
  taven_sim::ResetDeviceCaptures();
  EXPECT_EQ(rtEventQuery(event), RT_ERROR_NONE) << "the reset completes held events";

  EXPECT_EQ(rtEventDestroy(event), RT_ERROR_NONE);
  EXPECT_EQ(taven_sim::LiveEventCount(), 0u);
  for (rtError_t ret : {rtEventQuery(event), rtEventSynchronize(event), rtEventRecord(event, stream_),
                        rtEventDestroy(event)}) {
    EXPECT_EQ(ret, RT_ERROR_INVALID_HANDLE);
  }
  EXPECT_EQ(rtEventCreateWithFlag(nullptr, 0), RT_ERROR_INVALID_VALUE);
  EXPECT_EQ(taven_sim::Calls("rtEventCreateWithFlag").at(0).args, std::vector<int64_t>{3});
}

}  // namespace
