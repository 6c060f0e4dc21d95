// Vision channels: creation by chip edition, the not-initialised and
// not-created refusals, user references, destruction with users and tasks in
// flight, owned and caller streams.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "alloc_fault.h"
#include "engine/WexaEngine.h"
#include "processor_fixture.h"
#include "use_chip.h"
#include "vpc/processor/VpcProcessorDevice.h"
#include "vpc/processor/VpcProcessorHost.h"

namespace {

using namespace processor_test;

using ChipEditionTest = ProcessorTest;
using ChannelTest = ProcessorTest;

// Exercises the life of a vision channel on the simulated runtime: an id is taken, tasks are
// launched on the channel's own or the caller's stream, results are fetched, and the channel is
// destroyed. Two suites share one fixture; the edition suite takes its expected channel count from
// the chip type through a table kept apart from the processor's own answer. Refusal tests compare
// the code, the one log line and the one report, and check that nothing was launched. Tests that
// stop the engine, inject faults or create another processor change state shared with the fixture,
// so they work in a fixed order and put back what later steps need.
int32_t ChnNumOfChip(uint32_t chip) {
  switch (chip) {
    case 5:
      return 256;
    case 7:
    case 8:
      return 128;
    default:
      return 512;
  }
}

TEST_F(ChipEditionTest, ChannelsAreHandedOutLowestFirstUpToTheEditionsCount) {
  const int32_t expected = ChnNumOfChip(ovra::PlatformInfo::Instance().GetChipType());
  ASSERT_EQ(processor->ChnNum(), expected);
  for (int32_t i = 0; i < expected; ++i) {
    int32_t chn = -1;
    // The loop takes every id the edition has, and each must equal the loop index. The table is
    // then full for the refusal that follows.
    ASSERT_EQ(processor->SysCreateChn(chn, false), 0u);
    ASSERT_EQ(chn, i);
    Track(chn);
  }
  int32_t chn = -1;
  EXPECT_EQ(processor->SysCreateChn(chn, false), kErrNotPerm);
  // The id keeps its starting value of -1, so a refused creation writes nothing to the caller's
  // variable.
  EXPECT_EQ(chn, -1);
  EXPECT_EQ(ovra_test::LogMessages(taven_sim::kError), std::vector<std::string>{"dev 0 There is no free chnl left"});
  EXPECT_EQ(taven_sim::FindReports("EN9999").size(), 1u);

  // Frees 3 before 1 so that the order of release differs from the numeric order. Getting 1 back
  // first shows that the lowest free id wins, not the one freed first. Both ids are taken again,
  // so the tracked set still matches the live channels.
  ASSERT_EQ(processor->DestroyChn(3), 0u);
  ASSERT_EQ(processor->DestroyChn(1), 0u);
  EXPECT_EQ(processor->SysCreateChn(chn, false), 0u);
  EXPECT_EQ(chn, 1);
  EXPECT_EQ(processor->SysCreateChn(chn, false), 0u);
  EXPECT_EQ(chn, 3);
}

TEST_F(ChipEditionTest, ReportsOfChannelsBeyondTheEditionAreDropped) {
  const int32_t chnNum = processor->ChnNum();
  struct Case {
    int64_t chn;
    std::string message;
  };
  // A report's user id holds the channel in the upper 32 bits and the task id in the lower 32.
  // Channel 300 exists only where the edition has 512 channels; there the slot is found but the
  // task is unknown, and the message prints the whole id, (300 << 32) | 1 = 1288490188801. On
  // smaller editions the channel itself is refused. The value 0xFFFFFFFF is read as a signed
  // 32-bit channel and printed as -1.
  const Case cases[] = {
      {chnNum, "invalid chnl " + std::to_string(chnNum) + "\n"},
      {300, 300 < chnNum ? "invalid uid " + std::to_string((300ull << 32) | 1) + " for chnl 300.\n"
                         : "invalid chnl 300\n"},
      {0xFFFFFFFF, "invalid chnl -1\n"},
  };
  for (const Case& c : cases) {
    taven_sim::ResetCaptures();
    Ovra::CQ_RESULT result{0, 0};
    processor->HandleCQNotify(static_cast<uint64_t>(c.chn) << 32 | 1, &result);
    EXPECT_EQ(ovra_test::LogMessages(taven_sim::kError), std::vector<std::string>{c.message});
    EXPECT_EQ(taven_sim::FindReports("EN9999").size(), 1u);
  }
}

TEST_F(ChipEditionTest, ListsOfAnEditionWithoutBuilderAreNotBuilt) {
  const uint32_t chip = ovra::PlatformInfo::Instance().GetChipType();
  // Creating a channel works on every edition; only the launch depends on a list builder.
  const int32_t chn = NewChannel();
  ScriptedExecutor executor;
  uint32_t taskId = 0;
  const uint32_t ret = processor->LaunchTask(chn, executor, taskId, -1);
  if (chip == 5 || chip == 7 || chip == 8) {
    ASSERT_EQ(ret, 0u);
    EXPECT_EQ(processor->GetResult(chn, taskId, -1), 0u);
    return;
  }
  EXPECT_EQ(ret, kErrNotReady);
  EXPECT_EQ(ovra_test::LogMessages(taven_sim::kError),
            std::vector<std::string>{"vpc config builder of chip type " + std::to_string(chip) + " is null."});
  // The refusal comes before the executor is asked for anything, so it has no recorded step.
  EXPECT_TRUE(executor.steps.empty());
  EXPECT_TRUE(taven_sim::Launches().empty());
}

TEST_F(ChannelTest, EveryOperationOnADeviceWithoutInitIsRefused) {
  // The calls take no device id except CheckInit, so they work on the thread's current device.
  // Device 3 was never given to Init, which makes each of them fail in the same way.
  taven_sim::SetCurrentDevice(3);
  ScriptedExecutor executor;
  uint32_t taskId = 0;
  int32_t chn = -1;
  // The null arguments and the made-up ids never matter here, since the device check answers
  // first. Each entry captures the locals by reference and runs once in the loop below.
  const std::vector<std::pair<const char*, std::function<uint32_t()>>> operations = {
      {"SysCreateChn", [&] { return processor->SysCreateChn(chn, true); }},
      {"CreateChn", [&] { return processor->CreateChn(0, nullptr); }},
      {"DestroyChn", [&] { return processor->DestroyChn(0); }},
      {"LaunchTask", [&] { return processor->LaunchTask(0, executor, taskId, -1); }},
      {"LaunchTaskForTvl", [&] { return processor->LaunchTaskForTvl(0, executor, nullptr); }},
      {"GetResult", [&] { return processor->GetResult(0, 1, 0); }},
      {"CheckInit", [&] { return processor->CheckInit(3); }},
  };
  for (const auto& op : operations) {
    SCOPED_TRACE(op.first);
    taven_sim::ResetCaptures();
    EXPECT_EQ(op.second(), kErrSysError);
    EXPECT_EQ(ovra_test::LogMessages(taven_sim::kError),
              std::vector<std::string>{"vpc processor resources for devId [3] are not inited.\n"});
    EXPECT_EQ(taven_sim::FindReports("EN9999").size(), 1u);
  }
  EXPECT_TRUE(taven_sim::Launches().empty());
  EXPECT_TRUE(executor.steps.empty());
}

TEST_F(ChannelTest, ChannelsNotCreatedAreRefused) {
  ScriptedExecutor executor;
  uint32_t taskId = 0;
  // Device 0 is initialised and 9 is a valid id on every edition, so the missing channel is the
  // only reason left to refuse.
  const std::vector<std::pair<const char*, std::function<uint32_t()>>> operations = {
      {"DestroyChn", [&] { return processor->DestroyChn(9); }},
      {"LaunchTask", [&] { return processor->LaunchTask(9, executor, taskId, -1); }},
      {"LaunchTaskForTvl", [&] { return processor->LaunchTaskForTvl(9, executor, nullptr); }},
      {"GetResult", [&] { return processor->GetResult(9, 1, 0); }},
      {"CheckChanValid", [&] { return processor->CheckChanValid(0, 9); }},
  };
  for (const auto& op : operations) {
    SCOPED_TRACE(op.first);
    taven_sim::ResetCaptures();
    EXPECT_EQ(op.second(), kErrUnexist);
    EXPECT_EQ(ovra_test::LogMessages(taven_sim::kError),
              std::vector<std::string>{"dev 0 chnl 9 has not be created\n"});
    EXPECT_EQ(taven_sim::FindReports("EN9999").size(), 1u);
  }
  // A failed GetChan takes no user reference, so no PutChan follows.
  EXPECT_FALSE(processor->GetChan(0, 9));
}

TEST_F(ChannelTest, CreatingALiveChannelIsBusyAndLeavesItAsItWas) {
  ASSERT_EQ(processor->CreateChn(5, nullptr), 0u);
  Track(5);
  taven_sim::ResetCaptures();
  // A made-up handle that must not be used: if the refused creation replaced the channel's stream,
  // the launch below would run on it.
  void* stream = reinterpret_cast<void*>(0x1234);
  EXPECT_EQ(processor->CreateChn(5, &stream), kErrExist);
  EXPECT_EQ(ovra_test::LogMessages(taven_sim::kError), std::vector<std::string>{"dev 0 chnl 5 is busy."});
  EXPECT_EQ(taven_sim::FindReports("EN9999").size(), 1u);
  // Named after the creation, not the slot step it shares with SysCreateChn.
  const ovra_test::Site create{"CreateChn", "VpcProcessor.cpp"};
  // Compares the function and file that the log line and the report name, so moving the message
  // into a shared helper would fail the test.
  EXPECT_EQ(ovra_test::LineSitesOf(taven_sim::kError, "dev 0 chnl 5 is busy."), std::vector<ovra_test::Site>{create});
  EXPECT_EQ(ovra_test::ReportsOf("dev 0 chnl 5 is busy."), std::vector<ovra_test::Site>{create});
  ScriptedExecutor executor;
  uint32_t taskId = 0;
  ASSERT_EQ(processor->LaunchTask(5, executor, taskId, -1), 0u) << "still on its own stream";
  // A launch on a caller's stream leaves the task id untouched, so the value 1 confirms that the
  // channel still runs on its own stream.
  EXPECT_EQ(taskId, 1u);
  EXPECT_EQ(processor->GetResult(5, taskId, -1), 0u);
  // Ids run from 0 to ChnNum() - 1, which makes ChnNum() the first one out of range.
  EXPECT_EQ(processor->CreateChn(processor->ChnNum(), nullptr), 0xA0078002u);
}

TEST_F(ChannelTest, StreamThatCannotBeMadeReleasesTheChannel) {
  // A fresh device engine has no pooled stream yet.
  Ovra::WexaEngine::Instance()->Stop(0);
  // Two failures are armed, one for each of the two ways to create a channel. The third attempt
  // finds the fault used up.
  taven_sim::FailCalls("rtStreamCreateByGrp", 2, 1);
  int32_t chn = -1;
  EXPECT_EQ(processor->SysCreateChn(chn, true), kErrSysError);
  EXPECT_EQ(processor->CreateChn(0, nullptr), kErrSysError);
  EXPECT_EQ(ovra_test::LogMessages(taven_sim::kError).back(), "dev 0 chnl 0 create stream failed.");
  EXPECT_EQ(processor->CheckChanValid(0, 0), kErrUnexist);
  // The lowest free id is handed out, so getting 0 here shows that both failed creations gave
  // their slot back.
  EXPECT_EQ(processor->SysCreateChn(chn, true), 0u);
  EXPECT_EQ(chn, 0);
  Track(chn);
}

TEST_F(ChannelTest, SecondInitKeepsChannelsAndRestartsTaskIds) {
  const int32_t chn = NewChannel();
  ScriptedExecutor executor;
  uint32_t taskId = 0;
  for (uint32_t expected : {1u, 2u}) {
    ASSERT_EQ(processor->LaunchTask(chn, executor, taskId, -1), 0u);
    EXPECT_EQ(taskId, expected);
    ASSERT_EQ(processor->GetResult(chn, taskId, -1), 0u);
  }
  // Initialising a device again keeps the channel table but sets its task counter back, so the
  // next launch gets id 1 although 1 and 2 were already used.
  ASSERT_EQ(processor->Init(0), 0u);
  EXPECT_EQ(processor->CheckChanValid(0, chn), 0u);
  ASSERT_EQ(processor->LaunchTask(chn, executor, taskId, -1), 0u);
  EXPECT_EQ(taskId, 1u);
  EXPECT_EQ(processor->GetResult(chn, taskId, -1), 0u);
}

TEST_F(ChannelTest, InitOfADeviceOutOfMemoryFailsCleanly) {
  if (!ovra_test::AllocationFaultsAvailable()) GTEST_SKIP() << "operator new belongs to the sanitizer";
  // Index 0 means the very next allocation fails. The result is stored and the fault disarmed
  // before any check runs, because the checks may allocate as well.
  ovra_test::FailNthAllocation(0);
  const uint32_t ret = processor->Init(2);
  EXPECT_TRUE(ovra_test::DisarmAllocationFault());
  EXPECT_EQ(ret, kErrNoMem);
  EXPECT_EQ(ovra_test::LogMessages(taven_sim::kError), std::vector<std::string>{"Make shared failed"});
  // The failed Init leaves the device uninitialised instead of half set up, and a second Init can
  // then succeed.
  EXPECT_EQ(processor->CheckInit(2), kErrSysError);
  EXPECT_EQ(processor->Init(2), 0u);
}

TEST_F(ChannelTest, AChannelWhoseContextCannotBeMadeIsNotCreated) {
  if (!ovra_test::AllocationFaultsAvailable()) GTEST_SKIP() << "operator new belongs to the sanitizer";
  ovra_test::FailNthAllocation(0);
  const uint32_t ret = processor->CreateChn(7, nullptr);
  EXPECT_TRUE(ovra_test::DisarmAllocationFault());
  EXPECT_EQ(ret, kErrNoMem);
  // The creation's line, not the helper's that makes the context.
  const ovra_test::Site create{"CreateChn", "VpcProcessor.cpp"};
  EXPECT_EQ(ovra_test::LineSitesOf(taven_sim::kError, "Make shared failed"), std::vector<ovra_test::Site>{create});
  EXPECT_EQ(processor->CheckChanValid(0, 7), kErrUnexist);
  // The slot is free again after the failure, so the same id can be created once memory is
  // available.
  ASSERT_EQ(processor->CreateChn(7, nullptr), 0u);
  Track(7);
}

TEST_F(ChannelTest, DestroyWaitsForTheLastUser) {
  const int32_t chn = NewChannel();
  // Takes a user reference on the channel, which DestroyChn has to wait for.
  ASSERT_TRUE(processor->GetChan(0, chn));
  std::atomic<bool> destroyed{false};
  uint32_t ret = 1;
  std::thread destroyer([&] {
    ret = processor->DestroyChn(chn);
    destroyed = true;
  });
  // Gives the other thread time to return too early. A slow start cannot make the test fail, since
  // the flag then simply stays false.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(destroyed.load());
  processor->PutChan(0, chn);
  // The plain ret is written by the other thread, so it may only be read after the join.
  destroyer.join();
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(processor->CheckChanValid(0, chn), kErrUnexist);
  Forget(chn);
}

TEST_F(ChannelTest, DestroyDrainsTasksInFlightAndFreesTheirBuffers) {
  const int32_t chn = NewChannel();
  taven_sim::ScriptReports(Script(taven_sim::ReportMode::kHeld, 3));
  ScriptedExecutor executor;
  uint32_t taskId = 0;
  // The reports of the three launches are held back, so all three tasks stay in flight. The
  // variable ends with the id of the last one, and the result buffer below is attached to that
  // task.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(processor->LaunchTask(chn, executor, taskId, -1), 0u);
  void* result = nullptr;
  ASSERT_EQ(rtMalloc(&result, 64, 0, 6), RT_ERROR_NONE);
  std::vector<uint8_t> user(64, 0);
  // Hands the device buffer over with the task: the test never frees it itself and expects it gone
  // once the channel is destroyed.
  processor->SetMemoryInfo(chn, taskId,
                           Ovra::MemoryInfo{reinterpret_cast<uintptr_t>(result), reinterpret_cast<uintptr_t>(user.data()),
                                            64, true});
  // Each task in flight keeps one read-only command-list block alive, and the drain must bring
  // this count to 0.
  EXPECT_EQ(LiveReadOnly(), 3u);

  std::atomic<bool> destroyed{false};
  std::thread destroyer([&] {
    EXPECT_EQ(processor->DestroyChn(chn), 0u);
    destroyed = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(destroyed.load());
  EXPECT_EQ(taven_sim::ReleaseHeldReports(), 3u);
  destroyer.join();
  Forget(chn);
  EXPECT_EQ(LiveReadOnly(), 0u);
  EXPECT_EQ(LiveBlocks(taven_sim::MemoryKind::kDevice), 0u) << "the drained task's result buffer";
  // The user buffer belongs to a caller who never fetched the result, so destruction frees the
  // device buffer without writing to it.
  EXPECT_EQ(taven_sim::CallCount("rtMemcpy"), 0u) << "drained results are not copied back";
  EXPECT_EQ(processor->GetResult(chn, taskId, 0), kErrUnexist);
}

TEST_F(ChannelTest, CallerStreamChannelLaunchesUntrackedAndKeepsTheStream) {
  rtStream_t stream = nullptr;
  ASSERT_EQ(rtStreamCreate(&stream, 0), RT_ERROR_NONE);
  ASSERT_EQ(processor->CreateChn(4, &stream), 0u);
  ScriptedExecutor executor;
  // A marker value: a launch on a caller's stream does not track the task and must leave the id as
  // it was.
  uint32_t taskId = 0xBEEF;
  ASSERT_EQ(processor->LaunchTask(4, executor, taskId, -1), 0u);
  EXPECT_EQ(taskId, 0xBEEFu);
  const std::vector<taven_sim::Launch> launches = taven_sim::Launches();
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0].stream, stream);
  EXPECT_EQ(processor->GetResult(4, 1, 0), kErrIllegalParam) << "nothing to fetch";
  EXPECT_EQ(processor->DestroyChn(4), 0u);
  // Destroying the channel must not destroy a stream it does not own, so the test can still
  // synchronise it and has to destroy it itself.
  EXPECT_EQ(rtStreamSynchronize(stream), RT_ERROR_NONE) << "the caller's stream lives on";
  EXPECT_EQ(rtStreamDestroy(stream), RT_ERROR_NONE);
}

TEST_F(ChannelTest, OwnStreamOfAStoppedEngineDoesNotBlockTheDestroy) {
  const int32_t chn = NewChannel();
  // The completion report never arrives, so without the engine's stop the endless wait in
  // GetResult would not end.
  taven_sim::ScriptReports(Script(taven_sim::ReportMode::kDropped));
  ScriptedExecutor executor;
  uint32_t taskId = 0;
  ASSERT_EQ(processor->LaunchTask(chn, executor, taskId, -1), 0u);
  // Stop completes the task in flight with 0x100.
  Ovra::WexaEngine::Instance()->Stop(0);
  // 0x100 is 256 in decimal, the result quoted in the message below. The fetch reports it as a
  // system error and takes the task off the channel.
  EXPECT_EQ(processor->GetResult(chn, taskId, -1), kErrSysError);
  EXPECT_EQ(ovra_test::LogMessages(taven_sim::kError).back(),
            "task execute error, result: 256, devId: 0, chnl: " + std::to_string(chn) + ", taskid: 1.");
  EXPECT_EQ(processor->DestroyChn(chn), 0u);
  Forget(chn);
  EXPECT_EQ(processor->CheckChanValid(0, chn), kErrUnexist);
  // The destroyed id is handed out again, and the new channel gets a stream although the engine
  // was stopped in between.
  EXPECT_EQ(NewChannel(), chn);
}

TEST_F(ChannelTest, RunModeChoosesTheVariantAndItsCopyKind) {
  struct Case {
    uint32_t runMode;
    bool host;
    bool device;
    uint32_t copyKind;
  };
  // Each row gives the run mode, the expected variant and the copy kind passed to rtMemcpy. Mode 2
  // yields no processor at all, so its copy kind is never compared.
  const Case cases[] = {{1, true, false, 2}, {0, false, true, 3}, {2, false, false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.runMode);
    ovra_test::UseChip(5, c.runMode);
    std::shared_ptr<Ovra::Vpc::VpcProcessor> made = Ovra::Vpc::VpcProcessor::CreateVpcProcessor();
    EXPECT_EQ(dynamic_cast<Ovra::Vpc::VpcProcessorHost*>(made.get()) != nullptr, c.host);
    EXPECT_EQ(dynamic_cast<Ovra::Vpc::VpcProcessorDevice*>(made.get()) != nullptr, c.device);
    // Both casts on the null pointer give null and match the row's two false values; there is
    // nothing to copy with after that.
    if (!made) continue;
    std::vector<uint8_t> src(8, 0x42);
    std::vector<uint8_t> dst(8, 0);
    EXPECT_EQ(made->CopyToUserBuf(Ovra::MemoryInfo{reinterpret_cast<uintptr_t>(src.data()),
                                                   reinterpret_cast<uintptr_t>(dst.data()), 8, true}),
              0u);
    EXPECT_EQ(dst, src);
    const std::vector<taven_sim::Call> copies = taven_sim::Calls("rtMemcpy");
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].args[2], c.copyKind);
    // Makes the next copy fail, which CopyToUserBuf must pass on as a non-zero result and log.
    taven_sim::FailCalls("rtMemcpy", 1, 1);
    EXPECT_NE(made->CopyToUserBuf(Ovra::MemoryInfo{reinterpret_cast<uintptr_t>(src.data()),
                                                   reinterpret_cast<uintptr_t>(dst.data()), 8, true}),
              0u);
    EXPECT_EQ(ovra_test::LogMessages(taven_sim::kError).back(), "copy memory fail");
  }
  // Returns to chip type 5 in host mode before the fixture's processor is replaced, as the run
  // mode in force at creation picks the variant.
  ovra_test::UseChip(5, 1);
  // The processor of the test was replaced as the completion callback.
  processor = Ovra::Vpc::VpcProcessor::CreateVpcProcessor();
  // The new processor has no initialised device yet, so device 0 needs its own Init.
  ASSERT_EQ(processor->Init(0), 0u);
}

TEST_F(ChannelTest, InstanceIsOneProcessorOfTheRunMode) {
  std::shared_ptr<Ovra::Vpc::VpcProcessor> first = Ovra::Vpc::VpcProcessor::Instance();
  ASSERT_TRUE(first);
  // Repeated calls give the same shared object, unlike CreateVpcProcessor, which the tests use to
  // get a fresh one.
  EXPECT_EQ(Ovra::Vpc::VpcProcessor::Instance(), first);
  EXPECT_NE(dynamic_cast<Ovra::Vpc::VpcProcessorHost*>(first.get()), nullptr);
  // The test's own processor takes the completions again.
  processor = Ovra::Vpc::VpcProcessor::CreateVpcProcessor();
  ASSERT_EQ(processor->Init(0), 0u);
}

}  // namespace
