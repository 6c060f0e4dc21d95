// Per-channel resources of the vision processor: workspaces, the
// intermediate buffer, round-view stitching memory, the colour-conversion
// setting, the performance interval and the command-word dump.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <future>
#include <initializer_list>
#include <string>
#include <vector>

#include "processor_fixture.h"

namespace {

using namespace processor_test;

using ResourceTest = ProcessorTest;

// Reads the sizes from the recorded rtMalloc calls, so it covers what was asked for since the last
// ResetCaptures, refused calls included. The record is signed: a request of 2^64 - 1 bytes reads
// back as -1.
std::vector<int64_t> DeviceAllocSizes() {
  std::vector<int64_t> sizes;
  for (const taven_sim::Call& call : taven_sim::Calls("rtMalloc")) sizes.push_back(call.args[0]);
  return sizes;
}

// Counts device memory only; command lists are read-only blocks and do not disturb the count.
size_t LiveDevice() { return LiveBlocks(taven_sim::MemoryKind::kDevice); }

// ---- workspaces ----------------------------------------------------------------

TEST_F(ResourceTest, WorkspacesTakeTheLargestPictureAndGoToTheExecutorInKeyOrder) {
  // The second request's destination is the largest of the four pictures, so it sets the buffer
  // size: 3840 x 2160 x 3 = 24883200 bytes.
  const std::vector<ko_vpc_workspace_param> requests = {WorkspaceRequest(0, 1920, 1080, 1280, 720),
                                                        WorkspaceRequest(1, 640, 480, 3840, 2160)};
  // The count is the number of buffers, not of requests: a count of 1 still takes both requests.
  for (uint32_t count : {2u, 1u}) {
    SCOPED_TRACE(count);
    // The size list below is compared whole, so the allocations of the previous round must be gone
    // from the record.
    taven_sim::ResetCaptures();
    const int32_t chn = NewChannel();
    ASSERT_EQ(processor->SetChnWorkspace(chn, requests, count), 0u);
    EXPECT_EQ(DeviceAllocSizes(), std::vector<int64_t>(count, 3840 * 2160 * 3));
    // The logged count is that of the request kinds, 2 in both rounds, even when a single buffer
    // is made.
    EXPECT_EQ(taven_sim::CountLogs("dev 0 Set chnl id " + std::to_string(chn) + " workspace success, count = 2"), 1u);
    ScriptedExecutor executor;
    Ovra::ChnMemoryHold hold;
    // This overload allocates nothing: it hands the channel's workspaces to the executor and fills
    // the hold that keeps them alive.
    ASSERT_EQ(processor->SetChnWorkspace(chn, executor, hold), 0u);
    ASSERT_EQ(executor.ChnWorkspaces().size(), count);
    EXPECT_NE(hold, nullptr) << "handed out with the addresses";
    std::vector<uint64_t> addresses;
    for (const Ovra::ChnWorkspace& workspace : executor.ChnWorkspaces()) {
      // Each buffer carries the whole size table: four numbers per kind (source width and height,
      // destination width and height), kind 0 before kind 1.
      EXPECT_EQ(std::vector<uint32_t>(workspace.picSize, workspace.picSize + 8),
                (std::vector<uint32_t>{1920, 1080, 1280, 720, 640, 480, 3840, 2160}));
      addresses.push_back(workspace.devAddr);
    }
    std::vector<uint64_t> live;
    for (const taven_sim::MemoryBlock& block : taven_sim::LiveMemory()) {
      if (block.kind == taven_sim::MemoryKind::kDevice) live.push_back(reinterpret_cast<uintptr_t>(block.address));
    }
    // Both lists are sorted because the order of the simulator's live blocks need not be that of
    // the executor's list; what counts is that they name the same buffers.
    std::sort(live.begin(), live.end());
    std::sort(addresses.begin(), addresses.end());
    EXPECT_EQ(addresses, live);
    ASSERT_EQ(processor->DestroyChn(chn), 0u);
    // TearDown destroys what is still tracked, so a channel the test destroyed itself has to be
    // taken off the set.
    Forget(chn);
    EXPECT_EQ(LiveDevice(), count) << "the destroy drops only the channel's reference";
    hold.reset();
    EXPECT_EQ(LiveDevice(), 0u) << "the workspaces go with the last hold";
  }
}

// A second set is refused even with an identical request, and before any memory is asked for.
TEST_F(ResourceTest, WorkspacesAreSetOnce) {
  const int32_t chn = NewChannel();
  ASSERT_EQ(processor->SetChnWorkspace(chn, {WorkspaceRequest(0, 64, 64, 64, 64)}, 1), 0u);
  // Drops the first call's log lines and allocation, so that the single report and the zero
  // rtMalloc count below belong to the refused call.
  taven_sim::ResetCaptures();
  EXPECT_EQ(processor->SetChnWorkspace(chn, {WorkspaceRequest(0, 64, 64, 64, 64)}, 1), kErrNotPerm);
  const std::string reason =
      "dev 0 channel " + std::to_string(chn) + " workspace has been set, cannot be set again by SetChnWorkspace";
  EXPECT_EQ(ovra_test::LogMessages(taven_sim::kError),
            std::vector<std::string>{"The operation not supported. Reason: " + reason});
  taven_sim::Report report = ovra_test::OnlyReport();
  EXPECT_EQ(report.code, "EN0004");
  EXPECT_EQ(ovra_test::KeyValues(report), std::vector<std::string>{"reason=" + reason});
  EXPECT_EQ(taven_sim::CallCount("rtMalloc"), 0u);
}

TEST_F(ResourceTest, WorkspaceRequestsOfOneKindLetTheLastWinAndCountZeroMakesNone) {
  const int32_t chn = NewChannel();
  // A count of 0 succeeds without making a buffer and does not mark the channel as set: the next
  // call is accepted where a channel with workspaces would answer kErrNotPerm.
  ASSERT_EQ(processor->SetChnWorkspace(chn, {WorkspaceRequest(0, 64, 64, 32, 32)}, 0), 0u);
  EXPECT_EQ(taven_sim::CallCount("rtMalloc"), 0u);
  EXPECT_EQ(taven_sim::CountLogs("workspace success, count = 1"), 1u);
  // Both requests are of kind 0, so the second replaces the first as a whole, its smaller 16 x 16
  // source included; sizes are not merged field by field.
  ASSERT_EQ(
      processor->SetChnWorkspace(chn, {WorkspaceRequest(0, 64, 64, 32, 32), WorkspaceRequest(0, 16, 16, 100, 100)}, 1),
      0u);
  ScriptedExecutor executor;
  Ovra::ChnMemoryHold hold;
  ASSERT_EQ(processor->SetChnWorkspace(chn, executor, hold), 0u);
  ASSERT_EQ(executor.ChnWorkspaces().size(), 1u);
  // Kind 1 was never requested, so its four numbers stay zero.
  EXPECT_EQ(std::vector<uint32_t>(executor.ChnWorkspaces()[0].picSize, executor.ChnWorkspaces()[0].picSize + 8),
            (std::vector<uint32_t>{16, 16, 100, 100, 0, 0, 0, 0}));
  // The captures were not reset after the call with count 0, so the single entry covers both
  // calls. It is 30000 bytes, from the winning request's destination, not 64 x 64 x 3 = 12288.
  EXPECT_EQ(DeviceAllocSizes(), std::vector<int64_t>{100 * 100 * 3});
}

TEST_F(ResourceTest, AFailedWorkspaceAllocationFreesTheCallsBuffersAndAllowsARetry) {
  const int32_t chn = NewChannel();
  // One rtMalloc passes, the next one fails with code 2: the first of the two workspaces exists
  // when the second is refused.
  taven_sim::FailCalls("rtMalloc", 1, 2, 1);
  EXPECT_EQ(processor->SetChnWorkspace(chn, {WorkspaceRequest(1, 64, 64, 64, 64)}, 2), 0xFFFFFFFFu);
  EXPECT_EQ(ovra_test::LogMessages(taven_sim::kError).back(), "dev 0 malloc device buffer failed");
  ScriptedExecutor executor;
  Ovra::ChnMemoryHold hold;
  // Asking a channel without workspaces is no error: the executor gets an empty list and the hold
  // stays null.
  ASSERT_EQ(processor->SetChnWorkspace(chn, executor, hold), 0u);
  EXPECT_TRUE(executor.ChnWorkspaces().empty());
  EXPECT_EQ(hold, nullptr);
  EXPECT_EQ(LiveDevice(), 0u) << "the first buffer is freed with its record";
  // The fault was used up by the first attempt, and the failed set left no record on the channel,
  // so the same request now goes through.
  ASSERT_EQ(processor->SetChnWorkspace(chn, {WorkspaceRequest(1, 64, 64, 64, 64)}, 2), 0u);
  ScriptedExecutor retried;
  ASSERT_EQ(processor->SetChnWorkspace(chn, retried, hold), 0u);
  EXPECT_EQ(retried.ChnWorkspaces().size(), 2u);
  EXPECT_EQ(LiveDevice(), 2u);
}

// ---- intermediate buffer ---------------------------------------------------------

TEST_F(ResourceTest, IntermediateBufferGrowsWithoutWaitingAndTheOldOneGoesWithItsLastHold) {
  rtStream_t stream = nullptr;
  ASSERT_EQ(rtStreamCreate(&stream, 0), RT_ERROR_NONE);
  // The channel is made on a stream the test owns, so the test also destroys that stream, after
  // the channel.
  ASSERT_EQ(processor->CreateChn(3, &stream), 0u);
  // CreateChn with a chosen id bypasses NewChannel; without tracking, an assertion that ends the
  // test early would leave the channel undestroyed.
  Track(3);
  uint64_t first = 0;
  uint64_t again = 0;
  Ovra::ChnMemoryHold firstHold;
  Ovra::ChnMemoryHold againHold;
  ASSERT_EQ(processor->GetMemFromChnl(first, 1000, 3, firstHold), 0u);
  // 500 bytes fit the 1000 already there, so the same buffer is handed out again and the two holds
  // share ownership.
  ASSERT_EQ(processor->GetMemFromChnl(again, 500, 3, againHold), 0u);
  EXPECT_EQ(again, first);
  EXPECT_EQ(againHold, firstHold) << "one buffer, one owner";
  // Leaves firstHold as the one hold of the test on the first buffer, so that resetting it further
  // down is what frees the memory.
  againHold.reset();

  uint64_t grown = 0;
  Ovra::ChnMemoryHold grownHold;
  ASSERT_EQ(processor->GetMemFromChnl(grown, 2000, 3, grownHold), 0u);
  EXPECT_NE(grown, first);
  EXPECT_EQ(taven_sim::CallCount("rtStreamSynchronize"), 0u) << "no stream is waited for";
  // The channel now refers to the 2000-byte buffer; the 1000-byte one lives through firstHold
  // alone.
  EXPECT_EQ(LiveDevice(), 2u) << "the smaller buffer stays while it is held";
  firstHold.reset();
  // No filter by kind is needed here: nothing was launched, so no command list can be among the
  // live blocks.
  const std::vector<taven_sim::MemoryBlock> live = taven_sim::LiveMemory();
  ASSERT_EQ(live.size(), 1u) << "the smaller buffer goes with its last hold";
  EXPECT_EQ(reinterpret_cast<uintptr_t>(live[0].address), grown);
  EXPECT_EQ(live[0].size, 2000u);

  // A larger buffer that cannot be made leaves the channel's.
  taven_sim::FailCalls("rtMalloc", 1, 2);
  // Growing to 4000 needs a new allocation, which fails. The channel must give up its present
  // buffer only once the new one exists, or this call would leave it with none.
  uint64_t refused = 0;
  Ovra::ChnMemoryHold refusedHold;
  EXPECT_EQ(processor->GetMemFromChnl(refused, 4000, 3, refusedHold), 0xFFFFFFFFu);
  EXPECT_EQ(refusedHold, nullptr);
  // Asks for exactly the size of the kept buffer: an equal size is served without growing.
  ASSERT_EQ(processor->GetMemFromChnl(again, 2000, 3, againHold), 0u);
  EXPECT_EQ(again, grown) << "the old buffer is kept";

  // Channel 9 was never created.
  EXPECT_EQ(processor->GetMemFromChnl(again, 10, 9, refusedHold), kErrUnexist);
  ASSERT_EQ(processor->DestroyChn(3), 0u);
  Forget(3);
  EXPECT_EQ(LiveDevice(), 1u) << "the destroy drops the channel's reference only";
  // grownHold and againHold own the same buffer, so it stays until both are reset.
  grownHold.reset();
  againHold.reset();
  EXPECT_EQ(LiveDevice(), 0u);
  EXPECT_EQ(rtStreamDestroy(stream), RT_ERROR_NONE);
}

// Two callers of one channel on two streams: the first launches on its
// stream with the buffer, whose work the device holds; the second asks for a
// larger buffer and launches on its own stream. Nothing waits, nothing is
// freed under the first stream's work, and the old buffer goes once that
// work ran.
TEST_F(ResourceTest, IntermediateBufferReplacedUnderAnotherStreamsWorkStaysUntilThatWorkRan) {
  // The channel is bound to the first stream, but LaunchTaskForTvl takes its stream per call,
  // which lets one channel have work on two streams.
  rtStream_t streams[2] = {};
  for (rtStream_t& stream : streams) ASSERT_EQ(rtStreamCreate(&stream, 0), RT_ERROR_NONE);
  ASSERT_EQ(processor->CreateChn(3, &streams[0]), 0u);
  Track(3);
  ScriptedExecutor executor;
  // While events are held, the device counts as not having run the launches, so whatever they hold
  // must stay.
  taven_sim::HoldEvents(true);
  uint64_t small = 0;
  {
    // The hold ends with this scope. From then on the launch's own share keeps the buffer, which
    // is what the test is about.
    Ovra::ChnMemoryHold hold;
    ASSERT_EQ(processor->GetMemFromChnl(small, 1000, 3, hold), 0u);
    ASSERT_EQ(processor->LaunchTaskForTvl(3, executor, streams[0], hold), 0u);
  }
  uint64_t large = 0;
  {
    Ovra::ChnMemoryHold hold;
    ASSERT_EQ(processor->GetMemFromChnl(large, 2000, 3, hold), 0u);
    ASSERT_EQ(processor->LaunchTaskForTvl(3, executor, streams[1], hold), 0u);
  }
  EXPECT_NE(large, small);
  EXPECT_EQ(taven_sim::CallCount("rtStreamSynchronize"), 0u);
  // The smaller buffer is now kept by the first launch alone, the larger one by the channel and
  // the second launch.
  EXPECT_EQ(LiveDevice(), 2u) << "the first stream's work still reads the smaller buffer";
  // The next launch releases what the device ran (one event per launch).
  EXPECT_EQ(taven_sim::ReleaseHeldEvents(), 2u);
  // Must come before the next launch: its event would otherwise be held too, and the DestroyChn
  // below would wait for it.
  taven_sim::HoldEvents(false);
  ASSERT_EQ(processor->LaunchTaskForTvl(3, executor, streams[1]), 0u);
  // Looks at device blocks alone, since the command list of the launch just made may still be
  // live.
  const std::vector<taven_sim::MemoryBlock> device = [] {
    std::vector<taven_sim::MemoryBlock> blocks;
    for (const taven_sim::MemoryBlock& block : taven_sim::LiveMemory()) {
      if (block.kind == taven_sim::MemoryKind::kDevice) blocks.push_back(block);
    }
    return blocks;
  }();
  ASSERT_EQ(device.size(), 1u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(device[0].address), large);
  ASSERT_EQ(processor->DestroyChn(3), 0u);
  Forget(3);
  EXPECT_EQ(LiveDevice(), 0u);
  for (rtStream_t stream : streams) EXPECT_EQ(rtStreamDestroy(stream), RT_ERROR_NONE);
}

// ---- round-view stitching -----------------------------------------------------------

TEST_F(ResourceTest, StitchingMemoryIsSizedFromTheTablesAndTheStitchedPicture) {
  const int32_t chn = NewChannel();
  // Expected sizes, in order of allocation: four tables of 640 x 360 entries at 8 bytes (1843200),
  // two middle pictures of 1280 x 720 at 3 bytes per pixel (2764800), one alpha picture at 1 byte
  // per pixel (921600).
  ASSERT_EQ(processor->SetChnStitchWorkspace(chn, StitchRequest(640, 360, 1280, 720)), 0u);
  EXPECT_EQ(DeviceAllocSizes(),
            (std::vector<int64_t>{1843200, 1843200, 1843200, 1843200, 2764800, 2764800, 921600}));
  Ovra::Vpc::ChnStitchWorkspace ws{};
  Ovra::ChnMemoryHold hold;
  ASSERT_EQ(processor->GetChnStitchWorkspace(chn, ws, hold), 0u);
  EXPECT_NE(hold, nullptr);
  // The record was copied into ws and the channel keeps its own reference, so dropping the hold
  // frees nothing yet: seven blocks are still live below. It also lets the destroy at the end free
  // them.
  hold.reset();
  EXPECT_TRUE(ws.memAllocated);
  ASSERT_NE(ws.lock, nullptr);
  for (uint32_t k = 0; k < 4; ++k) {
    EXPECT_NE(ws.luts[k].lut, 0u);
    EXPECT_EQ(ws.luts[k].lut_size, 1843200u);
    EXPECT_EQ(ws.luts[k].reserved, 0u);
    EXPECT_EQ(ws.luts[k].src_pic_width, 1280u) << "the sizes given stay";
    // One camera line at 3 bytes per pixel: 640 x 3 = 1920.
    EXPECT_EQ(ws.lineBytes[k], 1920u);
  }
  for (const ko_vpc_pic_info& pic : ws.middlePics) {
    EXPECT_NE(pic.picture_address, 0u);
    EXPECT_EQ(pic.picture_buffer_size, 2764800u);
    EXPECT_EQ(pic.picture_width, 1280u);
    EXPECT_EQ(pic.picture_height, 720u);
    // The width stride is in bytes, 1280 x 3, while the height stride is in rows. The alpha
    // picture has one byte per pixel, so its stride equals its width.
    EXPECT_EQ(pic.picture_width_stride, 3840u);
    EXPECT_EQ(pic.picture_height_stride, 720u);
    EXPECT_EQ(static_cast<uint32_t>(pic.picture_format), 11u);
  }
  EXPECT_EQ(ws.alphaPic.picture_buffer_size, 921600u);
  EXPECT_EQ(ws.alphaPic.picture_width_stride, 1280u);
  EXPECT_EQ(ws.alphaPic.picture_height_stride, 720u);
  EXPECT_EQ(static_cast<uint32_t>(ws.alphaPic.picture_format), 0u);
  EXPECT_EQ(LiveDevice(), 7u);

  // OnlyReport and the rtMalloc count have to see the refused second call alone, not the seven
  // allocations of the first.
  taven_sim::ResetCaptures();
  EXPECT_EQ(processor->SetChnStitchWorkspace(chn, StitchRequest(640, 360, 1280, 720)), kErrNotPerm);
  const std::string reason = "dev 0 chnl " + std::to_string(chn) + " stitch workspace has been set, and it cannot be set again";
  taven_sim::Report report = ovra_test::OnlyReport();
  EXPECT_EQ(report.code, "EN0001");
  EXPECT_EQ(ovra_test::KeyValues(report),
            (std::vector<std::string>{"value=" + std::to_string(chn), "param=Chn Id", "reason=" + reason}));
  EXPECT_EQ(taven_sim::CallCount("rtMalloc"), 0u);

  ASSERT_EQ(processor->DestroyChn(chn), 0u);
  Forget(chn);
  EXPECT_EQ(LiveDevice(), 0u) << "the destroy frees the stitching memory";
}

TEST_F(ResourceTest, FailedStitchingAllocationFreesEverythingAndLeavesTheChannelUnset) {
  const int32_t chn = NewChannel();
  struct Case {
    int skip;  // allocations that succeed first
    const char* message;
  };
  const Case cases[] = {
      {0, "Malloc warp lut table failed! return ffffffff\n"},
      {3, "Malloc warp lut table failed! return ffffffff\n"},
      {5, "Malloc middle pic memory failed! return ffffffff\n"},
      {6, "Malloc alpha table failed! return ffffffff\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.skip);
    taven_sim::ResetCaptures();
    // The skip picks the failing stage: allocations 0 to 3 are the tables, 4 and 5 the middle
    // pictures, 6 the alpha picture. With a skip of 5, five buffers already exist and have to be
    // given back.
    taven_sim::FailCalls("rtMalloc", 1, 2, c.skip);
    EXPECT_EQ(processor->SetChnStitchWorkspace(chn, StitchRequest(640, 360, 1280, 720)), kErrSysError);
    const std::vector<std::string> errors = ovra_test::LogMessages(taven_sim::kError);
    ASSERT_GE(errors.size(), 2u);
    // The failing stage logs its line first and the caller of that stage logs last. The codes
    // differ by level: ffffffff, then a007800c in the log, and kErrSysError as the answer.
    EXPECT_EQ(errors[errors.size() - 2], c.message);
    EXPECT_EQ(errors.back(), "MallocStitchMem failed, return a007800c\n");
    EXPECT_EQ(LiveDevice(), 0u);
    Ovra::Vpc::ChnStitchWorkspace ws{};
    Ovra::ChnMemoryHold hold;
    // Reading an unset channel succeeds, so a caller has to look at memAllocated or the hold, not
    // at the return value.
    ASSERT_EQ(processor->GetChnStitchWorkspace(chn, ws, hold), 0u);
    EXPECT_EQ(hold, nullptr);
    EXPECT_FALSE(ws.memAllocated);
    EXPECT_EQ(ws.dstWidth, 0u) << "the channel's record stays unset";
  }
  // Four failed attempts in a row must not count as a set, or this would answer kErrNotPerm.
  EXPECT_EQ(processor->SetChnStitchWorkspace(chn, StitchRequest(640, 360, 1280, 720)), 0u);
}

TEST_F(ResourceTest, StitchingSizesAndStridesBeyondTheirFieldsAreRefused) {
  const int32_t chn = NewChannel();
  struct Case {
    Ovra::Vpc::ChnStitchWorkspace ws;
    const char* line;
  };
  // A picture or a table of no rows has no bytes, but its stride still goes
  // into a 32-bit field; a table's size saturates instead of wrapping.
  const Case cases[] = {
      {StitchRequest(32768, 16384, 1280, 720),
       "value [4294967296] for [stitch buffer size] is invalid. should not be bigger than 4294967295 bytes"},
      {StitchRequest(640, 360, 40000, 40000),
       "value [4800000000] for [stitch buffer size] is invalid. should not be bigger than 4294967295 bytes"},
      {StitchRequest(4294967295u, 4294967295u, 1280, 720),
       "value [18446744073709551615] for [stitch buffer size] is invalid. should not be bigger than 4294967295 "
       "bytes"},
      {StitchRequest(640, 360, 2000000000, 0),
       "value [6000000000] for [stitch picture stride] is invalid. should not be bigger than 4294967295 bytes"},
      {StitchRequest(2000000000, 0, 1280, 720),
       "value [6000000000] for [stitch picture stride] is invalid. should not be bigger than 4294967295 bytes"},
  };
  // How the refused values arise: 32768 x 16384 x 8 is 2^32, one more than the limit; 40000 x
  // 40000 x 3 is 4800000000; a width of 2000000000 gives a stride of 6000000000 even with no rows.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    taven_sim::ResetCaptures();
    EXPECT_EQ(processor->SetChnStitchWorkspace(chn, c.ws), kErrIllegalParam);
    // The sizes are checked before the first allocation, so a refusal has nothing to undo.
    EXPECT_EQ(taven_sim::CallCount("rtMalloc"), 0u);
    EXPECT_EQ(ovra_test::OnlyReport().code, "EN0001");
    // One line per refusal, even where two limits are passed: with 4294967295 x 4294967295 the
    // camera line would be too long as well, but the buffer size is what gets reported.
    EXPECT_EQ(ovra_test::LogMessages(taven_sim::kError), std::vector<std::string>{c.line});
  }
}

TEST_F(ResourceTest, WorkspaceSizesSaturateInsteadOfWrapping) {
  const int32_t chn = NewChannel();
  // 0xFFFFFFFF x 0xFFFFFFFF x 3 does not fit in 64 bits: the saturated size
  // is asked for and refused, where a wrapped one would make a small buffer.
  taven_sim::ResetCaptures();
  // The product of the two sides still fits 64 bits; it is the factor of 3 that overflows. No
  // fault is armed, so the refusal comes from the size itself.
  EXPECT_NE(processor->SetChnWorkspace(chn, {WorkspaceRequest(0, 0xFFFFFFFFu, 0xFFFFFFFFu, 1, 1)}, 1), 0u);
  EXPECT_EQ(DeviceAllocSizes(), std::vector<int64_t>{-1}) << "the largest size, as the runtime records it";
  EXPECT_EQ(LiveDevice(), 0u);
}

// ---- colour conversion -----------------------------------------------------------------

ko_csc_coefficient Coefficients(std::initializer_list<double> first) {
  // Entries beyond the list stay zero; the list must not be longer than csc_coef.
  ko_csc_coefficient c{};
  size_t i = 0;
  for (double value : first) c.csc_coef[i++] = value;
  return c;
}

// The words have 24 fraction bits and wrap negatives at 2^40: 1.0 is 2^24, -1.0 is 2^40 - 2^24.
// Halves round upwards, so 0.5 of the last bit gives 1 and -0.5 gives 0.
TEST_F(ResourceTest, CoefficientsBecomeFortyBitFixedPointWords) {
  struct Case {
    double value;
    uint64_t word;
  };
  const Case cases[] = {
      {1.0, 0x1000000},
      {-1.0, 0xFFFF000000},
      {0.5 / 16777216.0, 1},
      {-0.5 / 16777216.0, 0},
      {1.5 / 16777216.0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    ko_csc_coefficient user{};
    // Index 0 opens the first 3x3 matrix and index 20 closes the second. The offsets stay zero, so
    // nothing else enters these words.
    user.csc_coef[0] = c.value;
    user.csc_coef[20] = c.value;
    Ovra::CscCoeff hardware{};
    processor->ConvertCoefficient(user, hardware);
    EXPECT_EQ(hardware.coeff[0], c.word);
    EXPECT_EQ(hardware.coeff[20], c.word);
  }
  ko_csc_coefficient mode0 = Coefficients({1.0, 0.0, 1.402, 1.0, -0.344, -0.714, 1.0, 1.772, 0.0, 0.0, 128.0, 128.0});
  Ovra::CscCoeff hardware{};
  processor->ConvertCoefficient(mode0, hardware);
  // Words 9 to 11 are not the offsets given (0, 128, 128) but minus the matrix applied to them:
  // row 0 gives -(1.402 x 128) = -179.456, row 1 gives (0.344 + 0.714) x 128 = 135.424, row 2
  // gives -(1.772 x 128) = -226.816, each times 2^24.
  EXPECT_EQ(hardware.coeff[9], 0xFF4C8B4396u);
  EXPECT_EQ(hardware.coeff[10], 0x876C8B44u);
  EXPECT_EQ(hardware.coeff[11], 0xFF1D2F1AA0u);
  EXPECT_EQ(hardware.coeff[2], 23521657u) << "1.402 x 2^24, rounded";
  // Values out of range give what the low 40 bits of the largest and smallest 64-bit integers
  // would be, ones and zeros; a NaN gives 0.
  ko_csc_coefficient extreme = Coefficients({1e300, -1e300, std::nan("")});
  processor->ConvertCoefficient(extreme, hardware);
  EXPECT_EQ(hardware.coeff[0], 0xFFFFFFFFFFu);
  EXPECT_EQ(hardware.coeff[1], 0u);
  EXPECT_EQ(hardware.coeff[2], 0u);
}

TEST_F(ResourceTest, ColourSettingRoundTripsAndReachesTheNextLaunch) {
  const int32_t chn = NewChannel();
  // Starts from a value no channel reports, so the check below shows that the call wrote the mode.
  ko_csc_matrix mode = KO_CSC_MATRIX_BUTT;
  ko_csc_coefficient read{};
  ASSERT_EQ(processor->GetChnCscMatrix(chn, mode, read), 0u);
  EXPECT_EQ(mode, KO_CSC_MATRIX_BT601_WIDE) << "a channel never set";
  EXPECT_EQ(std::vector<double>(read.csc_coef, read.csc_coef + 3), (std::vector<double>{1.0, 0.0, 1.402}));
  EXPECT_EQ(std::vector<double>(read.csc_coef + 21, read.csc_coef + 24), (std::vector<double>{-0.5, 127.5, 127.5}));

  // A predefined matrix needs no coefficients, hence the null pointer; only the user mode requires
  // them.
  ASSERT_EQ(processor->SetChnCscMatrix(chn, KO_CSC_MATRIX_BT709_NARROW, nullptr), 0u);
  ASSERT_EQ(processor->GetChnCscMatrix(chn, mode, read), 0u);
  EXPECT_EQ(mode, KO_CSC_MATRIX_BT709_NARROW);
  // Samples from both halves of the table: entries 0 to 11 hold one direction with its offsets at
  // 9 to 11, entries 12 to 23 the other with its offsets at 21 to 23.
  EXPECT_EQ(read.csc_coef[2], 1.79274);
  EXPECT_EQ(read.csc_coef[9], 16.0);
  EXPECT_EQ(read.csc_coef[12], 0.18259);
  EXPECT_EQ(read.csc_coef[23], 128.0);

  ko_csc_coefficient user{};
  // Multiples of 0.25 from -1.0 to 4.75 are exact in a double and differ from each other, so a
  // swapped or rounded entry would show.
  for (int i = 0; i < 24; ++i) user.csc_coef[i] = 0.25 * i - 1.0;
  ASSERT_EQ(processor->SetChnCscMatrix(chn, KO_CSC_MATRIX_USER, &user), 0u);
  ASSERT_EQ(processor->GetChnCscMatrix(chn, mode, read), 0u);
  EXPECT_EQ(mode, KO_CSC_MATRIX_USER);
  EXPECT_EQ(std::vector<double>(read.csc_coef, read.csc_coef + 24),
            std::vector<double>(user.csc_coef, user.csc_coef + 24));

  ScriptedExecutor executor;
  uint32_t taskId = 0;
  ASSERT_EQ(processor->LaunchTask(chn, executor, taskId, -1), 0u);
  EXPECT_EQ(executor.ChnCscInfo().mode, 100u);
  Ovra::CscCoeff expected{};
  // Uses the processor's own conversion, so this checks that the setting reaches the executor; the
  // arithmetic is checked by the fixed-point test.
  processor->ConvertCoefficient(user, expected);
  EXPECT_EQ(std::vector<uint64_t>(executor.ChnCscInfo().hwCoeff.coeff, executor.ChnCscInfo().hwCoeff.coeff + 24),
            std::vector<uint64_t>(expected.coeff, expected.coeff + 24));
  EXPECT_EQ(processor->GetResult(chn, taskId, -1), 0u);
}

TEST_F(ResourceTest, ColourSettingRefusalsKeepThePreviousOne) {
  const int32_t chn = NewChannel();
  ASSERT_EQ(processor->SetChnCscMatrix(chn, KO_CSC_MATRIX_BT2020_WIDE, nullptr), 0u);
  ko_csc_coefficient user{};
  // The copy of the user's coefficients fails with 34. The mode must not have changed by then, or
  // the channel would pair the user mode with coefficients it never got.
  taven_sim::FailCalls("memcpy_s", 1, 34);
  EXPECT_EQ(processor->SetChnCscMatrix(chn, KO_CSC_MATRIX_USER, &user), 0xFFFFFFFFu);
  EXPECT_EQ(ovra_test::LogMessages(taven_sim::kError).back(), "dev 0 memcpy_s user coefficient failed, ret = 34!");
  EXPECT_EQ(processor->SetChnCscMatrix(chn, KO_CSC_MATRIX_USER, nullptr), kErrIllegalParam);
  EXPECT_EQ(processor->SetChnCscMatrix(chn, static_cast<ko_csc_matrix>(6), nullptr), kErrIllegalParam);
  ko_csc_matrix mode = KO_CSC_MATRIX_BUTT;
  ASSERT_EQ(processor->GetChnCscMatrix(chn, mode, user), 0u);
  EXPECT_EQ(mode, KO_CSC_MATRIX_BT2020_WIDE);

  taven_sim::ResetCaptures();
  // The first memcpy_s of the read passes and the second, for the rgb_to_yuv half, fails: a partly
  // filled result is still answered as a failure.
  taven_sim::FailCalls("memcpy_s", 1, 34, 1);
  EXPECT_EQ(processor->GetChnCscMatrix(chn, mode, user), 0xFFFFFFFFu);
  EXPECT_EQ(ovra_test::LogMessages(taven_sim::kError).back(),
            "dev 0 memcpy_s rgb_to_yuv_coefficient to user failed!");
}

// ---- performance interval and command words --------------------------------------------

TEST_F(ResourceTest, PerfIntervalZeroIsRefusedWithoutKeepingTheChannel) {
  const int32_t chn = NewChannel();
  EXPECT_EQ(processor->SetPerfInterval(chn, 0), kErrIllegalParam);
  EXPECT_EQ(ovra_test::LogMessages(taven_sim::kError), std::vector<std::string>{"dev 0 set perf interval = 0 failed."});
  EXPECT_EQ(processor->SetPerfInterval(9, 2), kErrUnexist);

  // With an interval of 2, the two launches below give one average line, not one each.
  ASSERT_EQ(processor->SetPerfInterval(chn, 2), 0u);
  ScriptedExecutor executor;
  for (int i = 0; i < 2; ++i) {
    uint32_t taskId = 0;
    ASSERT_EQ(processor->LaunchTask(chn, executor, taskId, -1), 0u);
    ASSERT_EQ(processor->GetResult(chn, taskId, -1), 0u);
  }
  EXPECT_EQ(taven_sim::FindLogs("launchWexa average cost", taven_sim::kEvent).size(), 1u);
  // No user reference was left behind: the destroy returns at once.
  EXPECT_EQ(processor->DestroyChn(chn), 0u);
  Forget(chn);
}

TEST_F(ResourceTest, CommandWordsAreDumpedAtDebugLevelOnly) {
  const uint32_t words[3] = {0x11, 0x2233, 0xDEADBEEF};
  // The last two values bound the words: the first one and one past the last.
  Ovra::CmdBuf cmdBuf{0, sizeof(words), 0, words, words + 3};
  Ovra::Vpc::VpcProcessor::VpcPrintCmdbuf(cmdBuf);
  std::vector<std::string> lines = ovra_test::LogMessages(taven_sim::kDebug);
  ASSERT_EQ(lines.size(), 3u);
  char expected[64];
  // The dump names each word's own address, so the third line shows the address of words[2], not
  // the start of the buffer.
  std::snprintf(expected, sizeof(expected), "CmdBuf %016lx: %08x", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(&words[2])),
                words[2]);
  EXPECT_EQ(lines[2], expected);
  // Removes the three lines just checked, since the second dump is expected to leave the log
  // empty.
  taven_sim::ClearLogs();
  taven_sim::SetLogLevelEnabled(taven_sim::kDebug, false);
  Ovra::Vpc::VpcProcessor::VpcPrintCmdbuf(cmdBuf);
  EXPECT_TRUE(taven_sim::Logs().empty());
}

}  // namespace
