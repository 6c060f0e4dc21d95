// The JPEG encode processor and its channel context on the simulated
// machine: pools and result areas, encoder parameters, channels, the encode
// on the channel's own stream with its fetch and release, the encode on a
// caller's stream with the size kernel, and destruction.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "engine/DeferredRelease.h"
#include "engine/WexaEngine.h"
#include "jpeg/JpegeDefaults.h"
#include "jpeg/JpegeProcessorHost.h"
#include "taven/runtime.h"
#include "alloc_fault.h"
#include "call_sweep.h"
#include "hang_guard.h"
#include "jpege_processor_fixture.h"
#include "log_site.h"

namespace {

using namespace jpege_test;

constexpr uint64_t kFrame64x48 = 64 * 64 * 3 / 2;  // align64(64) x align64(48) x 1.5

// ---- channel context ---------------------------------------------------------------

TEST_F(JpegeTest, PoolBuffersAndResultAreasShareOneAllocation) {
  struct Case {
    uint32_t bufSize;
    uint32_t buffers;
    uint64_t allocation;
    uint64_t resultsOffset;
  };
  const Case cases[] = {
      {0, 0, 8192, 0},
      {static_cast<uint32_t>(kFrame64x48 + 1), 2, 2 * (kFrame64x48 + 20480) + 0x102000,
       2 * (kFrame64x48 + 20480) + 0x100000},
      {static_cast<uint32_t>(kFrame64x48), 1, kFrame64x48 + 20480 + 0x102000, kFrame64x48 + 20480 + 0x100000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bufSize);
    std::shared_ptr<JpegeChnlContext> ctx = Ovra::ChnlContext::Make<JpegeChnlContext>();
    ASSERT_EQ(ctx->Create(Attr(64, 48, c.bufSize)), 0u);
    EXPECT_EQ(ctx->GetBufferCnt(), c.buffers);
    const std::vector<uint64_t> sizes = LiveSizes(taven_sim::MemoryKind::kDevice);
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_EQ(sizes[0], c.allocation);
    const uint64_t start = reinterpret_cast<uintptr_t>(taven_sim::LiveMemory()[0].address);
    TaskInfo* first = ctx->AllocTask(0);
    ASSERT_EQ(first, ctx->Record(63)) << "record 63 goes first";
    EXPECT_EQ(first->resultAddr, start + c.resultsOffset + 63 * 128);
    EXPECT_EQ(first->resultSize, 128u);
    if (c.buffers != 0) {
      ASSERT_NE(first->poolBuffer, nullptr);
      EXPECT_EQ(first->poolBuffer->addr, start + (c.buffers - 1) * (kFrame64x48 + 20480));
      EXPECT_EQ(first->poolBuffer->size, kFrame64x48 + 20480);
    }
    // Records wait for buffers; without a pool never.
    std::vector<TaskInfo*> taken{first};
    for (TaskInfo* t = ctx->AllocTask(0); t != nullptr; t = ctx->AllocTask(0)) taken.push_back(t);
    EXPECT_EQ(taken.size(), c.buffers == 0 ? 64u : c.buffers);
    EXPECT_TRUE(ctx->Busy());
    for (TaskInfo* t : taken) ctx->FreeTask(t);
    EXPECT_FALSE(ctx->Busy());
    ctx->Destroy();
    EXPECT_EQ(ctx->Record(0)->resultAddr, 0u);
    EXPECT_EQ(LiveBlocks(taven_sim::MemoryKind::kDevice), 0u);
  }
}

TEST_F(JpegeTest, PoolWaitEndsWithAFreedRecord) {
  std::shared_ptr<JpegeChnlContext> ctx = Ovra::ChnlContext::Make<JpegeChnlContext>();
  ASSERT_EQ(ctx->Create(Attr(64, 48, 1)), 0u);
  TaskInfo* only = ctx->AllocTask(0);
  ASSERT_NE(only, nullptr);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ctx->AllocTask(30), nullptr);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ctx->FreeTask(only);
  });
  TaskInfo* again = ctx->AllocTask(-1);
  releaser.join();
  EXPECT_EQ(again, only);
  ctx->FreeTask(again);
  ctx->Destroy();
}

TEST_F(JpegeTest, PoolRefusalsAndWrapSafeSizes) {
  std::shared_ptr<JpegeChnlContext> ctx = Ovra::ChnlContext::Make<JpegeChnlContext>();
  EXPECT_EQ(ctx->Create(Attr(0, 48, 4096)), kErrIllegalParam);
  EXPECT_EQ(Reported("EN0001"), 1u);
  EXPECT_EQ(LiveBlocks(taven_sim::MemoryKind::kDevice), 0u) << "refused before allocating";
  taven_sim::FailCalls("rtMalloc", 1, 207001);
  EXPECT_EQ(ctx->Create(Attr(64, 48, 4096)), kErrNoMem);
  EXPECT_EQ(LastError(), "malloc Buffer failed.\n");
  EXPECT_EQ(taven_sim::FindReports("EN9999").size(), 2u) << "the runtime wrapper's and AllocBuffer's";
  EXPECT_EQ(ctx->Create(Attr(64, 48, 4096)), 0u);
  ctx->Destroy();
}

TEST_F(JpegeTest, ReferencesAndPerformanceLines) {
  std::shared_ptr<JpegeChnlContext> ctx = Ovra::ChnlContext::Make<JpegeChnlContext>();
  ctx->DecRef();
  EXPECT_EQ(ctx->GetRef(), 0);
  EXPECT_EQ(LastError(), "refs_:0 less than or equal to 0.");
  ctx->AddRef();
  ctx->DecRef();
  EXPECT_EQ(ctx->GetRef(), 0);

  taven_sim::EnableAllLogLevels();
  ctx->SetPerfInterval(0);
  ctx->GetPerfData(3, Ovra::Jpege::JpegeTimestamp{0, 10, 20, 30, 60});
  EXPECT_EQ(LogMessages(taven_sim::kWarn).back(), "interval_ is zero.");
  ctx->SetPerfInterval(100000);
  for (int i = 0; i < 100000; ++i) ctx->GetPerfData(3, Ovra::Jpege::JpegeTimestamp{0, 0, 2, 0, 4});
  EXPECT_EQ(LogMessages(taven_sim::kInfo).back(), "chn 3 getResult average cost 4 us.");
  ctx->SetPerfInterval(1);
  ctx->GetPerfData(3, Ovra::Jpege::JpegeTimestamp{0, 0, 7, 0, 9});
  const std::vector<std::string> info = LogMessages(taven_sim::kInfo);
  EXPECT_EQ(info[info.size() - 2], "chn 3 launchWexa average cost 7 us.") << "the window restarts at 1";
  EXPECT_EQ(info.back(), "chn 3 getResult average cost 9 us.");
}

// ---- parameters ---------------------------------------------------------------------

ko_venc_jpeg_param QuantOf(uint32_t quality, uint8_t y, uint8_t cb) {
  ko_venc_jpeg_param p{};
  p.qfactor = quality;
  std::memset(p.y_qt, y, 64);
  std::memset(p.cb_qt, cb, 64);
  std::memset(p.cr_qt, cb, 64);
  return p;
}

TEST_F(JpegeTest, TableModesFollowTheSettersAndTheCompaction) {
  NewChannel(1);
  Ovra::Jpege::JpegeParam param{};
  auto modes = [&] {
    EXPECT_EQ(processor->GetJpegeParam(1, param), 0u);
    Ovra::Jpege::JpegeProtocolHeader header;
    return std::vector<uint32_t>{param.qtMode, param.htMode, header.CalJpegeHeadSize(param)};
  };
  EXPECT_EQ(modes(), (std::vector<uint32_t>{0, 0, 352}));
  ASSERT_EQ(processor->SetJpegeQuantParam(1, QuantOf(80, 5, 5)), 0u);
  EXPECT_EQ(modes(), (std::vector<uint32_t>{2, 2, 640})) << "no compaction yet";
  ASSERT_EQ(processor->SetCompactParam(1, 3, true), 0u);
  EXPECT_EQ(modes(), (std::vector<uint32_t>{0, 2, 560})) << "equal Y and Cb tables, default Huffman tables differ";
  ASSERT_EQ(processor->SetCompactParam(1, 3, false), 0u);
  EXPECT_EQ(modes(), (std::vector<uint32_t>{2, 2, 640}));
  ko_venc_jpeg_huffman_param huffman{};
  ASSERT_EQ(processor->GetHuffmanParam(1, huffman), 0u);
  huffman.dc_table[1] = huffman.dc_table[0];
  huffman.ac_table[1] = huffman.ac_table[0];
  ASSERT_EQ(processor->SetHuffmanParam(1, huffman), 0u);
  EXPECT_EQ(modes(), (std::vector<uint32_t>{0, 0, 352})) << "the stored compaction applies again";
  ko_venc_jpeg_huffman_param back{};
  ASSERT_EQ(processor->GetHuffmanParam(1, back), 0u);
  EXPECT_EQ(0, std::memcmp(&back, &huffman, sizeof(back)));
}

TEST_F(JpegeTest, QualityGetterGivesBaseTablesAndUnscaledTablesGiveWay) {
  NewChannel(2);
  ko_venc_jpeg_param got{};
  ASSERT_EQ(processor->GetJpegeQuantParam(2, got), 0u);
  EXPECT_EQ(got.qfactor, 100u);
  EXPECT_EQ(0, std::memcmp(got.y_qt, Ovra::Jpege::DefaultLumaQuant(), 64)) << "base tables, not scaled ones";
  EXPECT_EQ(0, std::memcmp(got.cr_qt, Ovra::Jpege::DefaultChromaQuant(), 64));
  ASSERT_EQ(processor->SetJpegeQuantParam(2, QuantOf(0xFFFFFFFF, 9, 8)), 0u);
  ASSERT_EQ(processor->GetJpegeQuantParam(2, got), 0u);
  EXPECT_EQ(got.qfactor, 0xFFFFFFFFu);
  EXPECT_EQ(got.cb_qt[7], 8);
  ASSERT_EQ(processor->SetJpegeQuantParam(2, QuantOf(75, 3, 3)), 0u);
  ASSERT_EQ(processor->GetJpegeQuantParam(2, got), 0u);
  EXPECT_EQ(got.qfactor, 75u);
  EXPECT_EQ(0, std::memcmp(got.y_qt, Ovra::Jpege::DefaultLumaQuant(), 64)) << "the tables passed with 75 are ignored";
  EXPECT_EQ(0, std::memcmp(got.cb_qt, Ovra::Jpege::DefaultChromaQuant(), 64));
}

// ---- channels -------------------------------------------------------------------------

TEST_F(JpegeTest, CreateRefusesAnExistingChannelAndAnUninitialisedDevice) {
  NewChannel(3);
  void* stream = Ctx(3)->ChnlStream();
  EXPECT_EQ(processor->CreateChn(3, Attr(64, 48, 0), nullptr, true), kErrExist);
  ASSERT_EQ(Reported("EN0005"), 1u);
  EXPECT_EQ(ovra_test::KeyValues(taven_sim::FindReports("EN0005")[0]),
            (std::vector<std::string>{"channel=3", "reason=dev[0] chn[3] has been created"}));
  EXPECT_EQ(Ctx(3)->ChnlStream(), stream);
  EXPECT_EQ(processor->CreateChn(256, Attr(64, 48, 0), nullptr, true), kErrInvalidChn);
  EXPECT_EQ(processor->GetChnAttr(-1, *std::make_unique<ko_venc_chn_attr>()), kErrInvalidChn);

  taven_sim::ResetCaptures();
  taven_sim::SetCurrentDevice(1);
  ko_venc_chn_status status{};
  EXPECT_EQ(processor->CreateChn(0, Attr(64, 48, 0), nullptr, true), kErrSysError);
  EXPECT_EQ(processor->QueryStatus(0, status), kErrSysError);
  EXPECT_EQ(LastError(), "dev[1] jpegeprocessor has not been initialized");
  EXPECT_EQ(Reported("EN9999"), 2u);
}

TEST_F(JpegeTest, FailedCreationsLeaveTheSlotEmpty) {
  Ovra::WexaEngine::Instance()->Stop(0);
  taven_sim::FailCalls("rtStreamCreateByGrp", 1, 107000);
  EXPECT_EQ(processor->CreateChn(5, Attr(64, 48, 0), nullptr, true), kErrNotReady);
  EXPECT_EQ(LastError(), "dev[0] chn[5] alloc stream failed");
  EXPECT_EQ(Ctx(5), nullptr);
  NewChannel(5);

  taven_sim::FailCalls("rtMalloc", 1, 207001);
  EXPECT_EQ(processor->CreateChn(6, Attr(64, 48, 0), nullptr, true), kErrNoMem);
  EXPECT_EQ(Ctx(6), nullptr);
  NewChannel(6);
}

// Each host allocation of a pooled channel's creation failing in turn: the
// creation answers a code or ends by the exception, and leaves no device
// memory, no stream handle (the leak checker) and an empty slot behind.
TEST_F(JpegeTest, EachAllocationOfACreationFailingLeavesNothing) {
  if (!ovra_test::AllocationFaultsAvailable()) GTEST_SKIP() << "operator new is the sanitizer's";
  int refused = 0;
  for (int n = 0; n < 200; ++n) {
    SCOPED_TRACE(n);
    uint32_t ret = 0;
    ovra_test::FailNthAllocation(n);
    try {
      ret = processor->CreateChn(8, Attr(64, 48, 2 * kFrame64x48), nullptr, true);
    } catch (const std::bad_alloc&) {
      ret = 1;
    }
    const bool fired = ovra_test::DisarmAllocationFault();
    if (ret == 0) {
      // A pool that cannot grow shares a stream: the creation goes on.
      EXPECT_EQ(processor->DestroyChn(8), 0u);
      if (!fired) break;
      continue;
    }
    ++refused;
    EXPECT_EQ(Ctx(8), nullptr) << "the slot stays taken";
    EXPECT_EQ(LiveBlocks(taven_sim::MemoryKind::kDevice), 0u) << "the pool's allocation was lost";
  }
  EXPECT_GT(refused, 0);
}

// A channel whose 64 task records could not be made is still created (with
// its line), but no record can ever come to it: a send on it, even one that
// would wait without limit, answers buffer full at once, and the channel can
// be destroyed. With and without an output pool.
TEST_F(JpegeTest, ASendOnAChannelWhoseRecordsCouldNotBeMadeAnswersAtOnce) {
  if (!ovra_test::AllocationFaultsAvailable()) GTEST_SKIP() << "operator new is the sanitizer's";
  for (uint32_t bufSize : {0u, static_cast<uint32_t>(2 * kFrame64x48)}) {
    int broken = 0;
    for (int n = 0; n < 32; ++n) {
      SCOPED_TRACE(testing::Message() << "buf_size " << bufSize << ", allocation " << n);
      taven_sim::ResetCaptures();
      uint32_t created = 0;
      ovra_test::FailNthAllocation(n);
      try {
        created = processor->CreateChn(9, Attr(64, 48, bufSize), nullptr, true);
      } catch (const std::bad_alloc&) {
        created = 1;
      }
      (void)ovra_test::DisarmAllocationFault();
      if (created != 0) continue;
      if (LogMessages(taven_sim::kError) != std::vector<std::string>{"tasks_.resize or taskCache_.reserve fail\n"}) {
        // Past the records' making: a whole channel.
        EXPECT_EQ(processor->DestroyChn(9), 0u);
        break;
      }
      ++broken;
      {
        const ovra_test::HangGuard guard(std::chrono::seconds(10), "a send on a channel without task records");
        EXPECT_EQ(processor->LaunchTask(9, Request(), -1), kErrBufFull);
        EXPECT_EQ(processor->LaunchTask(9, Request(), 0), kErrBufFull);
      }
      EXPECT_EQ(LastError(), "task buffer is full.");
      EXPECT_EQ(processor->DestroyChn(9), 0u);
      EXPECT_EQ(Ctx(9), nullptr);
    }
    EXPECT_EQ(broken, 2) << "the records and the free list, buf_size " << bufSize;
  }
}

TEST_F(JpegeTest, ChannelRefusalsNameTheOperation) {
  const auto site = [](const char* func) { return ovra_test::Site{func, "JpegeProcessor.cpp"}; };
  ovra_test::ExpectSites({
      {"interval 0", [&] { EXPECT_EQ(processor->SetPerfInterval(7, 0), kErrIllegalParam); }, taven_sim::kError,
       "value [0] for [interval] is invalid. dev[0] chn[7], interval[0] should be > 0", site("SetPerfInterval"),
       false},
      {"descriptor of a missing channel", [&] { EXPECT_EQ(processor->GetFd(7), static_cast<int32_t>(kErrUnexist)); },
       taven_sim::kError, "An error occurred on channel resource 7. Reason: channel[7] has not been created\n",
       site("GetFd"), false},
      {"channel number out of range",
       [&] { EXPECT_EQ(processor->CreateChn(-1, Attr(64, 48, 0), nullptr, true), kErrInvalidChn); },
       taven_sim::kError, "dev[0] chn[-1] is invalid, it should be in [0, 256)", site("CreateChn"), true},
  });
}

// A failed table copy is the table call's, in its line and its report.
TEST_F(JpegeTest, TableCopiesNameTheirCall) {
  NewChannel(7);
  ko_venc_jpeg_param quant{};
  ko_venc_jpeg_huffman_param huffman{};
  ASSERT_EQ(processor->GetJpegeQuantParam(7, quant), 0u);
  ASSERT_EQ(processor->GetHuffmanParam(7, huffman), 0u);
  const auto site = [](const char* func) { return ovra_test::Site{func, "JpegeProcessor.cpp"}; };
  // The n-th bounded copy of the call fails (34: the copy's own refusal).
  const auto failing = [](int skip, std::function<uint32_t()> call) {
    return [skip, call] {
      taven_sim::FailCalls("memcpy_s", 1, 34, skip);
      EXPECT_EQ(call(), kErrSysError);
      taven_sim::ClearFaults();
    };
  };
  ovra_test::ExpectSites({
      {"quant set", failing(0, [&] { return processor->SetJpegeQuantParam(7, quant); }), taven_sim::kError,
       "memcpy_s yQt fail", site("SetJpegeQuantParam"), true},
      {"quant get", failing(2, [&] { return processor->GetJpegeQuantParam(7, quant); }), taven_sim::kError,
       "memcpy_s crQt fail", site("GetJpegeQuantParam"), true},
      {"huffman set", failing(1, [&] { return processor->SetHuffmanParam(7, huffman); }), taven_sim::kError,
       "memcpy_s acTable fail", site("SetHuffmanParam"), true},
      {"huffman get", failing(0, [&] { return processor->GetHuffmanParam(7, huffman); }), taven_sim::kError,
       "memcpy_s dcTable fail", site("GetHuffmanParam"), true},
  });
}

TEST_F(JpegeTest, ChannelCallsOnAMissingChannel) {
  ko_venc_chn_status status{};
  EXPECT_EQ(processor->SetPerfInterval(7, 0), kErrIllegalParam) << "before the channel is looked at";
  EXPECT_EQ(ovra_test::KeyValues(taven_sim::FindReports("EN0001")[0]),
            (std::vector<std::string>{"value=0", "param=interval", "reason=dev[0] chn[7], interval[0] should be > 0"}));
  EXPECT_EQ(processor->GetFd(7), static_cast<int32_t>(kErrUnexist));
  EXPECT_EQ(Reported("EN0005"), 2u) << "once with the device, once without";
  EXPECT_EQ(ovra_test::KeyValues(taven_sim::FindReports("EN0005")[1]),
            (std::vector<std::string>{"channel=7", "reason=channel[7] has not been created\n"}));
  EXPECT_EQ(processor->QueryStatus(7, status), kErrUnexist);
  EXPECT_EQ(processor->CloseFd(7), kErrUnexist);
  EXPECT_EQ(processor->DestroyChn(7), kErrUnexist);
  EXPECT_EQ(processor->SetPerfInterval(7, 5), kErrUnexist);
}

// ---- encode ------------------------------------------------------------------------------

TEST_F(JpegeTest, EncodeLaunchesOneEntryAndHandsOutTheStream) {
  NewChannel(3);
  DeviceBuffer out(64 * 1024);
  taven_sim::ScriptReports(Script(taven_sim::ReportMode::kHeld));
  ASSERT_EQ(processor->LaunchTask(3, Request(out.Addr(), 64 * 1024), 0), 0u);
  TaskInfo* task = Ctx(3)->Record(63);
  EXPECT_EQ(task->uid, 0x0000000300000001ull) << "the first uid of channel 3";
  EXPECT_EQ(Ctx(3)->InFlightOrQueued(), 1u);
  EXPECT_EQ(task->timestamps.first, 0u);
  EXPECT_NE(task->timestamps.launchStart, 0u);
  const std::vector<taven_sim::Launch> launches = taven_sim::Launches();
  ASSERT_EQ(launches.size(), 1u);
  const std::vector<uint8_t>& sqe = launches[0].tasks.at(0).sqe;
  EXPECT_EQ(ReadAt<uint32_t>(sqe, 0), 0x0000800Du);
  EXPECT_EQ(ReadAt<uint32_t>(sqe, 12), 0x00FF8040u);
  EXPECT_EQ(ReadAt<uint32_t>(sqe, 8), 8192u);
  EXPECT_EQ(out.Bytes()[0], 0xFF);
  EXPECT_EQ(out.Bytes()[1], 0xD8);
  // The encoder's 74 bytes of a 64 x 48 4:2:0 picture follow the header.
  EXPECT_EQ(out.Bytes()[352 + 72], 0xFF);
  EXPECT_EQ(out.Bytes()[352 + 73], 0xD9);
  EXPECT_EQ(out.Bytes()[352 + 74], 0) << "nothing past the encoder's data";
  ko_venc_chn_status status{};
  status.left_stream_bytes = 77;
  ASSERT_EQ(processor->QueryStatus(3, status), 0u);
  EXPECT_EQ(status.cur_packs, 0u);

  WriteLengths(3, 1000);
  ASSERT_EQ(taven_sim::ReleaseHeldReports(), 1u);
  ASSERT_TRUE(taven_sim::WaitReportsDelivered(5000));
  ASSERT_EQ(processor->QueryStatus(3, status), 0u);
  EXPECT_EQ(status.cur_packs, 1u);
  EXPECT_EQ(status.left_stream_bytes, 77u) << "no other field is written";
  ko_venc_pack packs[2]{};
  packs[0].offset = 9;
  ko_venc_stream stream{};
  stream.pack = packs;
  ASSERT_EQ(processor->GetResult(3, stream, 1000), 0u);
  EXPECT_EQ(stream.pack_cnt, 1u);
  EXPECT_EQ(packs[0].addr, out.Addr());
  EXPECT_EQ(packs[0].len, 1352u);
  EXPECT_EQ(packs[0].phys_addr, 0x7000000ull);
  EXPECT_EQ(packs[0].offset, 0u);
  ASSERT_EQ(processor->QueryStatus(3, status), 0u);
  EXPECT_EQ(status.cur_packs, 0u);
  EXPECT_EQ(LiveBlocks(taven_sim::MemoryKind::kReadOnly), 0u) << "the command list goes at the fetch";
  EXPECT_EQ(processor->PutResult(3, stream), 0u);
  EXPECT_EQ(processor->PutResult(3, stream), kErrIllegalParam);
  EXPECT_EQ(LastError(), "dev[0] chn[3] pack->addr is illegal");
  EXPECT_FALSE(Ctx(3)->Busy());
}

// Every allocation of an encode call failing in turn: a call that ends by
// the exception gives back its user reference on the channel (or the
// destroy waits for ever), its pool record (the channel has only one: the
// next launch finds it) and its buffers. A row says whether one of its
// allocations can throw while the call holds the reference: the descriptor
// calls and the status query allocate nothing then (the descriptor table
// answers a failed allocation of its own as a full table), so their rows
// show only that the plain path gives the reference back.
TEST_F(JpegeTest, EachAllocationOfACallFailingGivesTheChannelBack) {
  if (!ovra_test::AllocationFaultsAvailable()) GTEST_SKIP() << "operator new is the sanitizer's";
  NewChannel(4, Attr(64, 48, 1));
  WriteLengths(4, 50);
  ko_venc_pack pack{};
  ko_venc_stream stream{};
  stream.pack = &pack;
  ko_venc_chn_status status{};
  DeviceBuffer out(4096);
  void* caller = nullptr;
  ASSERT_EQ(Ovra::Runtime::CreateStream(&caller), 0);
  const struct {
    const char* name;
    std::function<void()> before;  // unfaulted
    std::function<uint32_t()> call;
    std::function<void()> after;  // once the call succeeded
    bool throws;                  // an allocation can throw while the reference is held
  } cases[] = {
      {"fetch", [&] { ASSERT_EQ(processor->LaunchTask(4, Request(), 0), 0u); },
       [&] { return processor->GetResult(4, stream, 1000); },
       [&] { EXPECT_EQ(processor->PutResult(4, stream), 0u); }, true},
      {"launch", [] {}, [&] { return processor->LaunchTask(4, Request(), 0); },
       [&] {
         ASSERT_EQ(processor->GetResult(4, stream, 1000), 0u);
         EXPECT_EQ(processor->PutResult(4, stream), 0u);
       },
       true},
      // Refused for a buffer without room after the header: the refusal's
      // report needs memory.
      {"caller-stream launch", [] {},
       [&] {
         const uint32_t ret = processor->LaunchTaskForTvl(4, Request(out.Addr(), 352), caller);
         return ret == kErrIllegalParam ? 0u : ret;
       },
       [] {}, true},
      {"descriptor", [] {}, [&] { return static_cast<uint32_t>(processor->GetFd(4) < 0 ? 1 : 0); },
       [&] { EXPECT_EQ(processor->CloseFd(4), 0u); }, false},
      {"status", [] {}, [&] { return processor->QueryStatus(4, status); }, [] {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int thrown = 0;
    for (int n = 0; n < 400; ++n) {
      SCOPED_TRACE(n);
      c.before();
      const size_t host = LiveBlocks(taven_sim::MemoryKind::kHost);
      const size_t readOnly = LiveBlocks(taven_sim::MemoryKind::kReadOnly);
      bool threw = false;
      uint32_t ret = 0;
      ovra_test::FailNthAllocation(n);
      try {
        ret = c.call();
      } catch (const std::bad_alloc&) {
        threw = true;
      }
      const bool fired = ovra_test::DisarmAllocationFault();
      if (Ctx(4)->GetRef() != 0) {
        // Given back here, so that the destroy at the end does not wait for ever.
        ADD_FAILURE() << "the user reference was not given back";
        while (Ctx(4)->GetRef() > 0) processor->PutChnl(0, 4);
        return;
      }
      if (!fired) {
        ASSERT_EQ(ret, 0u);
        c.after();
        break;
      }
      if (!threw) continue;  // answered with a code of its own (-2: the entry kept)
      ++thrown;
      EXPECT_EQ(LiveBlocks(taven_sim::MemoryKind::kHost), host);
      // A failed fetch's record went back with its command list.
      if (std::string(c.name) == "launch") EXPECT_EQ(LiveBlocks(taven_sim::MemoryKind::kReadOnly), readOnly);
      // Nothing was queued on the caller's stream: its command list went too.
      if (std::string(c.name) == "caller-stream launch") {
        EXPECT_LE(LiveBlocks(taven_sim::MemoryKind::kReadOnly), readOnly);
      }
    }
    if (c.throws) EXPECT_GT(thrown, 0) << "no allocation of the call threw";
  }
  EXPECT_EQ(Ovra::Runtime::DestroyStream(caller), 0);
}

TEST_F(JpegeTest, FetchesAndReleasesOfPooledChannels) {
  NewChannel(4, Attr(64, 48, 1));
  NewChannel(5, Attr(64, 48, 1));
  ko_venc_pack pack{};
  ko_venc_stream stream{};
  stream.pack = &pack;
  EXPECT_EQ(processor->GetResult(4, stream, 0), kErrBufEmpty);
  EXPECT_EQ(LastError(), "get chnl 4 task null");

  WriteLengths(4, 50);
  ASSERT_EQ(processor->LaunchTask(4, Request(), 0), 0u);
  EXPECT_EQ(processor->LaunchTask(4, Request(), 0), kErrBufFull) << "the only buffer is taken";
  EXPECT_EQ(LastError(), "task buffer is full.");
  ASSERT_EQ(processor->GetResult(4, stream, 1000), 0u);
  EXPECT_EQ(pack.addr, Ctx(4)->Record(63)->bufAddr);
  EXPECT_EQ(pack.len, 402u);
  EXPECT_EQ(processor->PutResult(5, stream), kErrIllegalParam) << "another channel's stream";
  taven_sim::EnableAllLogLevels();

  // A waiting launch gets the record that a release frees.
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(processor->PutResult(4, stream), 0u);
  });
  EXPECT_EQ(processor->LaunchTask(4, Request(), 5000), 0u);
  releaser.join();
  ASSERT_EQ(processor->GetResult(4, stream, 1000), 0u);
  ASSERT_EQ(processor->PutResult(4, stream), 0u);
  // A device length past the buffer is not handed out, nor one whose sum
  // wraps: the warning, then the record and its buffer go back.
  const struct {
    uint32_t length;
    const char* warning;
  } overlong[] = {{26624 - 352 + 1, "encode date len 26625, buffer len 26624.\n"},
                  {0xFFFFFFFF, "encode date len 351, buffer len 26624.\n"}};
  for (const auto& c : overlong) {
    WriteLengths(4, c.length);
    ASSERT_EQ(processor->LaunchTask(4, Request(), 0), 0u) << c.length;
    pack = ko_venc_pack{};
    EXPECT_EQ(processor->GetResult(4, stream, 1000), kErrSysError) << c.length;
    EXPECT_EQ(pack.len, 0u) << "nothing handed out";
    EXPECT_EQ(LogMessages(taven_sim::kWarn).back(), c.warning);
    EXPECT_EQ(LastError(), "dev[0] chn[4] encode len " + std::to_string(c.length) +
                               " past buffer len 26624, stream dropped");
    EXPECT_FALSE(Ctx(4)->Busy()) << c.length;
  }
  // The next encode is fetched with the encoder's own length.
  taven_sim::ClearJpegeLengthWord();
  ASSERT_EQ(processor->LaunchTask(4, Request(), 0), 0u);
  ASSERT_EQ(processor->GetResult(4, stream, 1000), 0u);
  EXPECT_EQ(pack.len, 352u + 74);
  ASSERT_EQ(processor->PutResult(4, stream), 0u);

  // A failed task comes back at the fetch.
  taven_sim::ScriptReports(Script(taven_sim::ReportMode::kAtOnce, 1, 5));
  ASSERT_EQ(processor->LaunchTask(5, Request(), 0), 0u);
  ASSERT_TRUE(taven_sim::WaitReportsDelivered(5000));
  EXPECT_EQ(processor->GetResult(5, stream, 1000), kErrSysError);
  EXPECT_EQ(taven_sim::CountLogs("dev[0] chn[5] task execute error, result:", taven_sim::kError), 1u);
  ko_venc_chn_status status{};
  ASSERT_EQ(processor->QueryStatus(5, status), 0u);
  EXPECT_EQ(status.cur_packs, 0u);
  EXPECT_FALSE(Ctx(5)->Busy());
}

TEST_F(JpegeTest, TheEncodersDataEndsWithTheEndMarkerInsideItsMemory) {
  NewChannel(11);
  const struct {
    uint32_t format;
    uint32_t bytes;  // of the output allocation, all given to the request
    uint32_t coded;  // the encoder's length word
  } cases[] = {
      {1, 4096, 74},      // 4:2:0: 48 luma blocks, 2 x 12 chroma, the marker
      {8, 4096, 98},      // 4:2:2: 2 x 24 chroma blocks
      {1, 352 + 40, 40},  // cut at the end of the memory
      {1, 353, 0},        // no room for the marker: nothing
  };
  for (const auto& c : cases) {
    DeviceBuffer out(c.bytes);
    ASSERT_EQ(processor->LaunchTask(11, Request(out.Addr(), c.bytes, c.format), 0), 0u) << c.bytes;
    ko_venc_pack pack{};
    ko_venc_stream stream{};
    stream.pack = &pack;
    ASSERT_EQ(processor->GetResult(11, stream, 1000), 0u) << c.bytes;
    EXPECT_EQ(pack.len, 352u + c.coded) << c.bytes;
    const std::vector<uint8_t> data(out.Bytes() + 352, out.Bytes() + 352 + c.coded);
    if (c.coded > 0) {
      EXPECT_EQ(std::vector<uint8_t>(data.end() - 2, data.end()), (std::vector<uint8_t>{0xFF, 0xD9})) << c.bytes;
      EXPECT_EQ(std::count(data.begin(), data.end(), 0xFF), 1) << "only the marker's FF";
    }
    EXPECT_EQ(processor->PutResult(11, stream), 0u);
  }
}

TEST_F(JpegeTest, LaunchFailuresGiveTheRecordBack) {
  DeviceBuffer out(4096);
  NewChannel(8, Attr(64, 48, 0), false);
  EXPECT_EQ(processor->LaunchTask(8, Request(out.Addr(), 4096), 0), 0xFFFFFFFFu) << "no stream of its own";
  EXPECT_EQ(out.Bytes()[1], 0xD8) << "the header was written";
  EXPECT_FALSE(Ctx(8)->Busy());
  EXPECT_EQ(LiveBlocks(taven_sim::MemoryKind::kReadOnly), 0u);

  NewChannel(9);
  // A runtime refusal queued nothing: the record goes back at once. A -2
  // after the entry was queued keeps it until the entry ran (the device runs
  // it at once here): the next launch puts it back.
  const struct {
    const char* function;
    int skip;
    uint32_t code;
    bool kept;
  } faults[] = {{"halMemAlloc", 0, kErrNoMem, false},
                {"rtGeneralCtrl", 0, 0xFFFFFFFEu, false},
                {"rtGetTaskIdAndStreamID", 0, 0xFFFFFFFEu, true}};
  for (const auto& f : faults) {
    taven_sim::FailCalls(f.function, 1, 1, f.skip);
    EXPECT_EQ(processor->LaunchTask(9, Request(out.Addr(), 4096), 0), f.code) << f.function;
    taven_sim::ClearFaults();
    EXPECT_EQ(Ctx(9)->Busy(), f.kept) << f.function;
    EXPECT_EQ(Ctx(9)->KeptTasks(), f.kept ? 1u : 0u) << f.function;
  }
  EXPECT_EQ(processor->LaunchTask(9, Request(out.Addr(), 352), 0), kErrIllegalParam) << "no room after the header";
  EXPECT_FALSE(Ctx(9)->Busy()) << "the kept record came back";
  EXPECT_EQ(processor->LaunchTask(9, Request(out.Addr(), 353), 0), 0u);

  ko_venc_jpeg_huffman_param huffman{};
  ASSERT_EQ(processor->GetHuffmanParam(9, huffman), 0u);
  huffman.dc_table[0].bits[2] = 4;  // the counts add up to 11
  ASSERT_EQ(processor->SetHuffmanParam(9, huffman), 0u) << "tables are stored as given";
  EXPECT_EQ(processor->LaunchTask(9, Request(out.Addr(), 4096), 0), kErrIllegalParam);
  void* stream = nullptr;
  ASSERT_EQ(Ovra::Runtime::CreateStream(&stream), 0);
  EXPECT_EQ(processor->LaunchTaskForTvl(9, Request(out.Addr(), 4096), stream), kErrIllegalParam);
  EXPECT_EQ(Ovra::Runtime::DestroyStream(stream), 0);
}

// An encode the engine answers -2 after queuing its entry (a failed task-id
// query): the entry still runs and writes its record's output buffer and
// result area. The record stays out of the pool with them and its command
// list until the engine's event shows the entry ran: the next encode gets
// another buffer, which the refused entry does not touch; a later launch
// puts the record back; the destroy waits for such an entry before it frees
// the channel's memory. Without that event the record and the channel's
// memory are kept for good.
TEST_F(JpegeTest, AQueuedRefusalKeepsItsRecordBufferAndResultAreaUntilTheEntryRan) {
  NewChannel(12, Attr(64, 48, 2 * kFrame64x48));
  ko_venc_pack pack{};
  ko_venc_stream stream{};
  stream.pack = &pack;
  taven_sim::ScriptReports(Script(taven_sim::ReportMode::kRunsLater));
  taven_sim::FailCalls("rtGetTaskIdAndStreamID", 1, 8);
  EXPECT_EQ(processor->LaunchTask(12, Request(), 0), 0xFFFFFFFEu);
  const TaskInfo* refused = Ctx(12)->Record(63);
  const uint64_t refusedBuf = refused->bufAddr;
  EXPECT_EQ(Ctx(12)->KeptTasks(), 1u);
  EXPECT_EQ(Ctx(12)->InFlightOrQueued(), 0u) << "nothing a drain could wait for";
  EXPECT_EQ(LiveBlocks(taven_sim::MemoryKind::kReadOnly), 1u) << "its command list";

  // A smaller picture into the other buffer, fetched before the refused
  // entry runs.
  ko_jpege_frame_info small = Request();
  small.v_frame.width = 32;
  small.v_frame.height = 16;
  ASSERT_EQ(processor->LaunchTask(12, small, 0), 0u);
  ASSERT_EQ(processor->GetResult(12, stream, 1000), 0u);
  EXPECT_NE(pack.addr, refusedBuf) << "the refused entry still writes that buffer";
  const uint8_t* data = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(pack.addr));
  const std::vector<uint8_t> fetched(data, data + 352 + 80);
  EXPECT_EQ(taven_sim::ReleaseHeldReports(), 1u) << "the refused entry runs";
  EXPECT_EQ(taven_sim::FreedMemoryNamedCount(), 0u) << "it ran on freed memory";
  EXPECT_EQ(std::vector<uint8_t>(data, data + 352 + 80), fetched) << "the fetched stream was overwritten";
  const uint8_t* ran = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(refusedBuf));
  EXPECT_EQ(ran[352 + 72], 0xFF) << "the refused entry wrote its own buffer";
  EXPECT_EQ(ran[352 + 73], 0xD9);
  ASSERT_EQ(processor->PutResult(12, stream), 0u);
  // The next launch puts the record back and frees its command list.
  ASSERT_EQ(processor->LaunchTask(12, Request(), 0), 0u);
  EXPECT_EQ(Ctx(12)->KeptTasks(), 0u);
  ASSERT_EQ(processor->GetResult(12, stream, 1000), 0u);
  ASSERT_EQ(processor->PutResult(12, stream), 0u);
  EXPECT_EQ(LiveBlocks(taven_sim::MemoryKind::kReadOnly), 0u);

  // Refused again, then destroyed before the entry ran: the destroy waits.
  const size_t deviceBlocks = LiveBlocks(taven_sim::MemoryKind::kDevice);
  taven_sim::ScriptReports(Script(taven_sim::ReportMode::kRunsLater));
  taven_sim::FailCalls("rtGetTaskIdAndStreamID", 1, 8);
  EXPECT_EQ(processor->LaunchTask(12, Request(), 0), 0xFFFFFFFEu);
  const uint64_t queries = taven_sim::CallCount("rtEventQuery");
  Forget(12);
  std::atomic<bool> destroyed{false};
  std::thread destroyer([&] {
    EXPECT_EQ(processor->DestroyChn(12), 0u);
    destroyed = true;
  });
  // The wait for an engine's event queries it.
  ovra_test::WaitForCallAfter("rtEventQuery", queries);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const bool waited = !destroyed.load();
  const size_t deviceWhileWaiting = LiveBlocks(taven_sim::MemoryKind::kDevice);
  const size_t listsWhileWaiting = LiveBlocks(taven_sim::MemoryKind::kReadOnly);
  EXPECT_EQ(taven_sim::ReleaseHeldReports(), 1u);
  destroyer.join();
  EXPECT_TRUE(waited) << "the destroy waits for the refused entry";
  EXPECT_EQ(deviceWhileWaiting, deviceBlocks) << "the channel's memory was freed under the entry";
  EXPECT_EQ(listsWhileWaiting, 1u);
  EXPECT_EQ(taven_sim::FreedMemoryNamedCount(), 0u) << "it ran on freed memory";
  EXPECT_EQ(LiveBlocks(taven_sim::MemoryKind::kDevice), deviceBlocks - 1) << "the channel's memory went after it";
  EXPECT_EQ(LiveBlocks(taven_sim::MemoryKind::kReadOnly), 0u);

  // No event behind the entry: its record, command list and the channel's
  // memory are kept for good.
  NewChannel(12, Attr(64, 48, 2 * kFrame64x48));
  taven_sim::ResetCaptures();
  taven_sim::FailCalls("rtGetTaskIdAndStreamID", 1, 8);
  taven_sim::FailCalls("rtEventCreateWithFlag", 1, 8);
  EXPECT_EQ(processor->LaunchTask(12, Request(), 0), 0xFFFFFFFEu);
  EXPECT_EQ(Ctx(12)->KeptTasks(), 1u);
  Forget(12);
  EXPECT_EQ(processor->DestroyChn(12), 0u);
  EXPECT_EQ(taven_sim::CountLogs("deferred release: keep memory"), 2u) << "the command list, then the channel's memory";
  // Freed here only so that the test leaves nothing behind.
  for (const taven_sim::MemoryBlock& block : taven_sim::LiveMemory()) {
    void* p = block.address;
    if (block.kind == taven_sim::MemoryKind::kReadOnly) EXPECT_EQ(Ovra::Runtime::FreeReadOnlyMem(p), 0);
    if (block.kind == taven_sim::MemoryKind::kDevice && block.size > 0x100000) EXPECT_EQ(Ovra::Runtime::FreeDevMem(p), 0);
  }
}

// A record kept after a queued refusal when the engine stops: the stop
// destroyed the engine's streams, so the refused entry ran (it writes its
// buffer then, into memory still there), and the engine's context with the
// event. The destroy takes the stop as the proof: it frees the record's
// command list and the channel's memory without waiting on the event, whose
// handle names nothing any more, and keeps nothing for good.
TEST_F(JpegeTest, AfterTheEngineStopsTheDestroyTakesTheStopForTheRefusedEntrysEnd) {
  NewChannel(16, Attr(64, 48, 2 * kFrame64x48));
  taven_sim::ScriptReports(Script(taven_sim::ReportMode::kRunsLater));
  taven_sim::FailCalls("rtGetTaskIdAndStreamID", 1, 8);
  ASSERT_EQ(processor->LaunchTask(16, Request(), 0), 0xFFFFFFFEu);
  ASSERT_EQ(Ctx(16)->KeptTasks(), 1u);
  const uint64_t refusedBuf = Ctx(16)->Record(63)->bufAddr;
  taven_sim::ResetCaptures();
  Ovra::WexaEngine::Instance()->Stop(0);
  const uint8_t* ran = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(refusedBuf));
  EXPECT_EQ(ran[352 + 73], 0xD9) << "the stop ended the refused entry";
  EXPECT_EQ(taven_sim::LiveEventCount(), 0u) << "the event went with the engine's context";
  Forget(16);
  EXPECT_EQ(processor->DestroyChn(16), 0u);
  for (const char* call : {"rtEventQuery", "rtEventSynchronize", "rtEventDestroy"}) {
    EXPECT_EQ(taven_sim::CallCount(call), 0u) << call << " on a handle that names nothing";
  }
  EXPECT_EQ(taven_sim::CountLogs("deferred release: keep"), 0u);
  EXPECT_EQ(taven_sim::FreedMemoryNamedCount(), 0u);
  // The fixture's end checks that no device memory and no command list is left.
}

// The same record when the engine stops while a destroy on another thread
// already waits for the refused entry, which only the stop ends: the stop
// is not held up by that wait (nor is the rest of the engine behind its
// device lock), and the destroy takes the stop as the entry's end at once,
// keeping nothing for good and touching the event no more.
TEST_F(JpegeTest, AStopWhileADestroyWaitsForTheRefusedEntryEndsThatWait) {
  NewChannel(16, Attr(64, 48, 2 * kFrame64x48));
  taven_sim::ScriptReports(Script(taven_sim::ReportMode::kRunsLater));
  taven_sim::FailCalls("rtGetTaskIdAndStreamID", 1, 8);
  ASSERT_EQ(processor->LaunchTask(16, Request(), 0), 0xFFFFFFFEu);
  ASSERT_EQ(Ctx(16)->KeptTasks(), 1u);
  Forget(16);
  ovra_test::StopWhileADestroyWaits([&] { return processor->DestroyChn(16); },
                                    [] { Ovra::WexaEngine::Instance()->Stop(0); });
  // The fixture's end checks that no device memory and no command list is left.
}

// The platform calls around an encode that the engine refuses after queuing
// its entry (it runs only later and writes its record's buffer and result
// area): the refused encode, an encode, fetch and release after it and the
// channel's destroy while the refused entry has not run, each call failing
// in turn. Every call answers 0 or a code, the destroy ends once the entry
// ran, nothing it names is freed before it ran, nothing is left but what was
// kept for good (logged), and a channel made afterwards encodes.
TEST_F(JpegeTest, EachPlatformCallAroundAQueuedRefusalFailingFreesNothingTheEntryUses) {
  const auto isCode = [](uint32_t ret) {
    return ret == 0 || (ret & 0xFFFFFF00u) == 0xA0088000u || ret == 0xFFFFFFFFu || ret == 0xFFFFFFFEu;
  };
  constexpr int32_t kChn = 13;
  const auto take = [&] {
    (void)NewChannel(kChn, Attr(64, 48, 2 * kFrame64x48));
    Forget(kChn);
    return kChn;
  };
  const auto scenario = [&](int32_t chn) {
    taven_sim::ScriptReports(Script(taven_sim::ReportMode::kRunsLater));
    EXPECT_TRUE(isCode(processor->LaunchTask(chn, Request(), 0)));
    taven_sim::ClearReportScripts();
    const uint32_t launched = processor->LaunchTask(chn, Request(), 0);
    EXPECT_TRUE(isCode(launched));
    ko_venc_pack pack{};
    ko_venc_stream stream{};
    stream.pack = &pack;
    if (launched == 0 && processor->GetResult(chn, stream, 1000) == 0) {
      EXPECT_TRUE(isCode(processor->PutResult(chn, stream)));
    }
    const auto destroy = [&] { return processor->DestroyChn(chn); };
    EXPECT_TRUE(isCode(ovra_test::DestroyBeforeQueuedEntriesRan(destroy, kErrUnexist)));
  };
  const std::vector<std::string> swept = ovra_test::WithEngineCalls(
      {"halMemAlloc", "halMemFree", "rtMalloc", "rtFree", "rtMallocHost", "rtFreeHost", "rtMemcpy", "rtGeneralCtrl",
       "rtEventCreateWithFlag", "rtEventRecord", "rtEventQuery", "rtEventSynchronize", "rtEventDestroy"});
  const std::vector<ovra_test::PlatformCall> calls =
      ovra_test::SweepPlatformCalls(swept, 8, take, scenario, ovra_test::TaskIdQueryRefusal());
  ovra_test::ExpectRefusalCallsSwept(calls);
  (void)NewChannel(kChn, Attr(64, 48, 2 * kFrame64x48));
  ko_venc_pack pack{};
  ko_venc_stream stream{};
  stream.pack = &pack;
  ASSERT_EQ(processor->LaunchTask(kChn, Request(), 0), 0u);
  ASSERT_EQ(processor->GetResult(kChn, stream, 1000), 0u);
  EXPECT_EQ(processor->PutResult(kChn, stream), 0u);
}

// A pooled channel with one output buffer whose first send the engine
// refused after queuing its entry: the record keeps the buffer until the
// entry ran, and nothing but that entry's end can give it back. A second
// send waiting without a limit gets it once the entry ran (and a destroy
// from another thread, which waits for the send's reference, ends after
// it). When the record is kept for good, because its entry has no event or
// because the event's query fails (a failed query is final, as at the
// destroy: the event is destroyed and asked no more), the second send
// answers buffer full at once instead of waiting for a buffer that never
// comes back, with one keep line.
TEST_F(JpegeTest, ASendWaitingForTheBufferOfARefusedEntryGetsItOnceTheEntryRan) {
  constexpr int32_t kChn = 15;
  enum class Proof { kRuns, kNoEvent, kQueryFails };
  const struct {
    const char* name;
    Proof proof;
  } cases[] = {{"kept until the entry ran", Proof::kRuns},
               {"kept for good: no event", Proof::kNoEvent},
               {"kept for good: its query fails", Proof::kQueryFails}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NewChannel(kChn, Attr(64, 48, 1));
    ASSERT_EQ(Ctx(kChn)->GetBufferCnt(), 1u);
    taven_sim::ResetCaptures();
    taven_sim::ScriptReports(Script(taven_sim::ReportMode::kRunsLater));
    taven_sim::FailCalls("rtGetTaskIdAndStreamID", 1, 8);
    if (c.proof == Proof::kNoEvent) taven_sim::FailCalls("rtEventCreateWithFlag", 1, 8);
    ASSERT_EQ(processor->LaunchTask(kChn, Request(), 0), 0xFFFFFFFEu);
    taven_sim::ClearReportScripts();
    ASSERT_EQ(Ctx(kChn)->KeptTasks(), 1u);
    std::shared_ptr<JpegeChnlContext> ctx = Ctx(kChn);
    if (c.proof != Proof::kRuns) {
      const size_t events = taven_sim::LiveEventCount();
      if (c.proof == Proof::kQueryFails) taven_sim::FailCalls("rtEventQuery", -1, 8);
      std::future<uint32_t> sent =
          std::async(std::launch::async, [&] { return processor->LaunchTask(kChn, Request(), -1); });
      const bool answered = sent.wait_for(std::chrono::seconds(1)) == std::future_status::ready;
      if (!answered) {
        // Lets a send that waits on go (the old wait for a kept record): a
        // failure, not a hang.
        if (c.proof == Proof::kNoEvent) ctx->FreeTask(ctx->Record(63));
        taven_sim::ClearFault("rtEventQuery");
        (void)taven_sim::ReleaseHeldReports();
      }
      EXPECT_TRUE(answered) << "it waits for a lost buffer";
      EXPECT_EQ(sent.get(), kErrBufFull);
      EXPECT_EQ(LastError(), "task buffer is full.");
      EXPECT_EQ(taven_sim::CountLogs("every output buffer is kept for good"), 1u);
      EXPECT_EQ(taven_sim::CountLogs("deferred release: keep memory"), 1u) << "the command list, once";
      if (c.proof == Proof::kQueryFails) {
        EXPECT_EQ(taven_sim::CallCount("rtEventQuery"), 1u) << "a failed query asked again";
        EXPECT_EQ(taven_sim::CountLogs("Query event failed, runtime result = 8"), 1u);
        EXPECT_EQ(taven_sim::LiveEventCount(), events - 1) << "the event of a record kept for good";
        EXPECT_EQ(processor->LaunchTask(kChn, Request(), -1), kErrBufFull) << "the next send too, at once";
        EXPECT_EQ(taven_sim::CallCount("rtEventQuery"), 1u);
      }
      Forget(kChn);
      ASSERT_EQ(processor->DestroyChn(kChn), 0u);
      EXPECT_EQ(taven_sim::CallCount("rtEventQuery"), c.proof == Proof::kQueryFails ? 1u : 0u)
          << "the destroy waits for a record kept for good";
      taven_sim::ClearFaults();
      EXPECT_EQ(taven_sim::ReleaseHeldReports(), 1u) << "the refused entry runs at last";
      // Kept for good: the command list and the channel's memory. Freed here
      // only so that the test leaves nothing behind.
      const std::vector<void*> kept = ovra_test::KeptForGoodNow().blocks;
      EXPECT_EQ(kept.size(), 2u);
      for (const taven_sim::MemoryBlock& block : taven_sim::LiveMemory()) {
        void* p = block.address;
        if (block.kind == taven_sim::MemoryKind::kReadOnly) EXPECT_EQ(Ovra::Runtime::FreeReadOnlyMem(p), 0);
        if (block.kind == taven_sim::MemoryKind::kDevice) EXPECT_EQ(Ovra::Runtime::FreeDevMem(p), 0);
      }
      continue;
    }
    const uint64_t queries = taven_sim::CallCount("rtEventQuery");
    std::future<uint32_t> sent =
        std::async(std::launch::async, [&] { return processor->LaunchTask(kChn, Request(), -1); });
    // It looked at the kept record's event, found it not complete, and waits.
    ovra_test::WaitForCallAfter("rtEventQuery", queries);
    Forget(kChn);
    std::future<uint32_t> destroyed = std::async(std::launch::async, [&] { return processor->DestroyChn(kChn); });
    EXPECT_EQ(taven_sim::ReleaseHeldReports(), 1u) << "the refused entry runs";
    const bool answered = sent.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    if (!answered) (void)ctx->ReleaseRanTasks();
    EXPECT_TRUE(answered) << "it waits on after the entry ran";
    EXPECT_EQ(sent.get(), 0u);
    ASSERT_EQ(destroyed.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(destroyed.get(), 0u);
    EXPECT_EQ(taven_sim::FreedMemoryNamedCount(), 0u) << "an entry ran on freed memory";
    EXPECT_EQ(taven_sim::CountLogs("device 0 chnl 15 clean up 1 tasks."), 1u) << "the second send's encode";
  }
}

// A destroy gives the refused entries of all its kept records one bound
// together, under the channel mutex: on a device that never runs them (every
// event query answers "not complete") a destroy with two kept records ends
// after one bound, not one per record, and keeps both for good.
TEST_F(JpegeTest, ADestroyWaitsForAllItsKeptRecordsWithinOneBound) {
  constexpr int32_t kChn = 18;
  constexpr std::chrono::milliseconds kBound{500};
  NewChannel(kChn, Attr(64, 48, 2 * kFrame64x48));
  for (int i = 0; i < 2; ++i) {
    taven_sim::ScriptReports(Script(taven_sim::ReportMode::kRunsLater));
    taven_sim::FailCalls("rtGetTaskIdAndStreamID", 1, 8);
    ASSERT_EQ(processor->LaunchTask(kChn, Request(), 0), 0xFFFFFFFEu) << i;
  }
  taven_sim::ClearReportScripts();
  ASSERT_EQ(Ctx(kChn)->KeptTasks(), 2u);
  taven_sim::ResetCaptures();
  taven_sim::FailCalls("rtEventQuery", -1, RT_ERROR_EVENT_NOT_COMPLETE);
  Ovra::DeferredRelease::SetEngineEventWaitForTest(kBound);
  Forget(kChn);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(processor->DestroyChn(kChn), 0u);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  Ovra::DeferredRelease::SetEngineEventWaitForTest(std::chrono::milliseconds(0));
  taven_sim::ClearFaults();
  EXPECT_GE(took.count(), kBound.count()) << "the destroy did not wait for the entries";
  EXPECT_LT(took.count(), 2 * kBound.count()) << "a bound per kept record";
  EXPECT_EQ(taven_sim::CountLogs("deferred release: keep memory"), 3u)
      << "each record's command list, then the channel's memory";
  EXPECT_EQ(taven_sim::ReleaseHeldReports(), 2u) << "the refused entries run at last";
  EXPECT_EQ(taven_sim::FreedMemoryNamedCount(), 0u) << "an entry ran on freed memory";
  // Freed here only so that the test leaves nothing behind.
  for (const taven_sim::MemoryBlock& block : taven_sim::LiveMemory()) {
    void* p = block.address;
    if (block.kind == taven_sim::MemoryKind::kReadOnly) EXPECT_EQ(Ovra::Runtime::FreeReadOnlyMem(p), 0);
    if (block.kind == taven_sim::MemoryKind::kDevice) EXPECT_EQ(Ovra::Runtime::FreeDevMem(p), 0);
  }
}

// A record out of the pool that is neither in flight nor queued (as a record
// two fetches of one buffer used to lose): the destroy's drain does not wait
// for it.
TEST_F(JpegeTest, TheDrainWaitsOnlyForRecordsInFlightOrQueued) {
  NewChannel(13);
  DeviceBuffer out(4096);
  ASSERT_NE(Ctx(13)->AllocTask(0), nullptr);
  taven_sim::ScriptReports(Script(taven_sim::ReportMode::kHeld));
  ASSERT_EQ(processor->LaunchTask(13, Request(out.Addr(), 4096), 0), 0u);
  EXPECT_EQ(Ctx(13)->InFlightOrQueued(), 1u);
  std::thread releaser([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    (void)taven_sim::ReleaseHeldReports();
  });
  {
    const ovra_test::HangGuard guard(std::chrono::seconds(10), "the destroy of a channel with a lost record");
    Forget(13);
    EXPECT_EQ(processor->DestroyChn(13), 0u);
  }
  releaser.join();
  EXPECT_EQ(taven_sim::CountLogs("device 0 chnl 13 clean up 1 tasks."), 1u) << "the launched one is drained";
}

// A fetch that began waiting before its launch, handed the task while the
// launch call has not returned: the launch cost runs up to the launch's own
// start at most, never a span that ends before it begins.
TEST_F(JpegeTest, AFetchWaitingBeforeItsLaunchCountsNoWrappedCost) {
  NewChannel(14);
  ASSERT_EQ(processor->SetPerfInterval(14, 1), 0u);
  DeviceBuffer out(4096);
  ko_venc_pack pack{};
  ko_venc_stream stream{};
  stream.pack = &pack;
  taven_sim::ResetCaptures();
  jpeg_processor_test::FetchBeforeTheLaunchReturns(
      [&] {
        EXPECT_EQ(processor->GetResult(14, stream, 5000), 0u);
        EXPECT_EQ(processor->PutResult(14, stream), 0u);
      },
      [&] { EXPECT_EQ(processor->LaunchTask(14, Request(out.Addr(), 4096), 0), 0u); });
  const uint64_t cost = jpeg_processor_test::LaunchCostOf("chn 14 ");
  EXPECT_NE(cost, UINT64_MAX) << "no average line";
  EXPECT_LT(cost, 10000000u) << "a wrapped launch cost";
}

TEST_F(JpegeTest, EachPictureKeepsTheTablesOfItsLaunch) {
  NewChannel(10);
  DeviceBuffer first(4096), second(4096);
  taven_sim::ScriptReports(Script(taven_sim::ReportMode::kHeld, 2));
  ASSERT_EQ(processor->LaunchTask(10, Request(first.Addr(), 4096), 0), 0u);
  ASSERT_EQ(processor->SetJpegeQuantParam(10, QuantOf(50, 40, 41)), 0u);
  ASSERT_EQ(processor->LaunchTask(10, Request(second.Addr(), 4096), 0), 0u);
  // DQT of Y at byte 38 of a 352-byte header, at 45 of a 640-byte one.
  EXPECT_EQ(first.Bytes()[38 + 5], 1) << "quality 100";
  EXPECT_EQ(second.Bytes()[45 + 5], 40) << "quality 50 keeps the base";
  WriteLengths(10, 8);
  ASSERT_EQ(taven_sim::ReleaseHeldReports(), 2u);
  ko_venc_pack pack{};
  ko_venc_stream stream{};
  stream.pack = &pack;
  ASSERT_EQ(processor->GetResult(10, stream, 1000), 0u);
  EXPECT_EQ(pack.len, 360u);
  ASSERT_EQ(processor->PutResult(10, stream), 0u);
  ASSERT_EQ(processor->GetResult(10, stream, 1000), 0u);
  EXPECT_EQ(pack.len, 648u);
  ASSERT_EQ(processor->PutResult(10, stream), 0u);
}

TEST_F(JpegeTest, HostModeHeaderAndLengthGoThroughPageLockedCopies) {
  if (DeviceRunMode()) GTEST_SKIP();
  NewChannel(11);
  DeviceBuffer out(4096);
  taven_sim::FailCalls("rtMemcpy", 1, 107000);
  EXPECT_EQ(processor->LaunchTask(11, Request(out.Addr(), 4096), 0), kErrNoMem);
  EXPECT_EQ(LastError(), "dev[0] chn[11] create cmdlist safe mode failed");
  taven_sim::FailCalls("rtMallocHost", 1, 107000);
  EXPECT_EQ(processor->LaunchTask(11, Request(out.Addr(), 4096), 0), kErrNoMem);
  EXPECT_FALSE(Ctx(11)->Busy());

  ko_venc_pack pack{};
  ko_venc_stream stream{};
  stream.pack = &pack;
  const struct {
    const char* function;
    uint32_t code;
  } faults[] = {{"rtMallocHost", kErrNoMem}, {"rtMemcpy", 0xFFFFFFFFu}};
  for (const auto& f : faults) {
    ASSERT_EQ(processor->LaunchTask(11, Request(out.Addr(), 4096), 0), 0u);
    ASSERT_TRUE(taven_sim::WaitReportsDelivered(5000));
    taven_sim::FailCalls(f.function, 1, 107000);
    EXPECT_EQ(processor->GetResult(11, stream, 1000), f.code) << f.function;
    EXPECT_FALSE(Ctx(11)->Busy()) << f.function;
  }
}

TEST_F(JpegeTest, DeviceModeHeaderIsWrittenInPlace) {
  if (!DeviceRunMode()) GTEST_SKIP();
  NewChannel(11);
  DeviceBuffer out(4096);
  taven_sim::ResetCallCounts();
  ASSERT_EQ(processor->LaunchTask(11, Request(out.Addr(), 4096), 0), 0u);
  EXPECT_EQ(taven_sim::CallCount("rtMemcpy"), 0u);
  EXPECT_EQ(taven_sim::CallCount("rtMallocHost"), 0u);
  EXPECT_EQ(out.Bytes()[1], 0xD8);
}

// More nodes than an entry can carry.
class ManyNodesHost : public Ovra::Jpege::JpegeProcessorHost {
  uint32_t TlvNodeNum(const Ovra::Jpege::JpegeTlvList&) const override { return 257; }
};

TEST_F(JpegeTest, ListsOfMoreThan256NodesAreRefused) {
  ManyNodesHost many;
  ASSERT_EQ(many.Init(0), 0u);
  ASSERT_EQ(many.CreateChn(1, Attr(64, 48, 0), nullptr, true), 0u);
  DeviceBuffer out(4096);
  EXPECT_EQ(many.LaunchTask(1, Request(out.Addr(), 4096), 0), kErrSysError);
  EXPECT_EQ(LogMessages(taven_sim::kError).at(0), "tlvNodeNum 257 should not be bigger than 256");
  EXPECT_EQ(many.DestroyChn(1), 0u);
}

TEST_F(JpegeTest, StrayCompletionsAreDropped) {
  Ovra::CQ_RESULT result{};
  processor->HandleCQNotify(300ull << 32 | 1, &result);
  EXPECT_EQ(LastError(), "invalid chn[300]");
  processor->HandleCQNotify(0x0000001500000001ull, &result);
  EXPECT_EQ(LastError(), "dev[0] invalid uid[1500000001] for chn[21]") << "an empty slot";
  NewChannel(21);
  processor->HandleCQNotify(0x0000001500000009ull, &result);
  EXPECT_EQ(LastError(), "dev[0] invalid uid[1500000009] for chn[21]") << "a uid not in flight";
  EXPECT_EQ(Reported("EN9999"), 3u);
  EXPECT_FALSE(Ctx(21)->Busy());
  EXPECT_EQ(Ctx(21)->GetCurPacks(), 0u);
}

// ---- caller streams ------------------------------------------------------------------------

TEST_F(JpegeTest, CallerStreamEncodeIsFollowedByTheSizeKernel) {
  void* stream = nullptr;
  ASSERT_EQ(Ovra::Runtime::CreateStream(&stream), 0);
  EXPECT_EQ(processor->LaunchTaskForTvl(12, Request(), nullptr), kErrNullPtr);
  EXPECT_EQ(ovra_test::KeyValues(taven_sim::FindReports("EN0003").at(0)), std::vector<std::string>{"param=stream"});

  NewChannel(12, Attr(64, 48, 0), false);
  NewChannel(13, Attr(64, 48, 0), false);
  ASSERT_EQ(processor->SetJpegeQuantParam(12, QuantOf(50, 3, 4)), 0u);
  DeviceBuffer out(4096), size(16);
  for (int32_t chn : {12, 13}) {
    taven_sim::ClearLaunches();
    ko_jpege_frame_info request = Request(out.Addr(), 4096);
    request.jpege_size_addr = size.Addr();
    request.jpege_size_len = 16;
    ASSERT_EQ(processor->LaunchTaskForTvl(chn, request, stream), 0u);
    const std::vector<taven_sim::Launch> launches = taven_sim::Launches();
    ASSERT_EQ(launches.size(), 2u);
    EXPECT_EQ(launches[0].stream, stream);
    EXPECT_EQ(ReadAt<uint32_t>(launches[0].tasks.at(0).sqe, 0), 0x0000800Du);
    EXPECT_EQ(launches[1].function, "rtCpuKernelLaunch");
    EXPECT_EQ(launches[1].stream, stream);
    EXPECT_EQ(launches[1].control, (std::vector<uint64_t>{1, 40}));
    const taven_sim::LaunchedTask& kernel = launches[1].tasks.at(0);
    EXPECT_EQ(kernel.so_name, "libovra_ops.so");
    EXPECT_EQ(kernel.kernel_name, "OvraInnerProcessor");
    ASSERT_EQ(kernel.args.size(), 40u);
    EXPECT_EQ(ReadAt<uint32_t>(kernel.args, 0), 40u);
    EXPECT_EQ(std::vector<uint8_t>(kernel.args.begin() + 4, kernel.args.begin() + 28), std::vector<uint8_t>(24, 0));
    EXPECT_EQ(ReadAt<uint64_t>(kernel.args, 28), size.Addr());
    EXPECT_EQ(ReadAt<uint32_t>(kernel.args, 36), chn == 12 ? 640u : 352u) << "the task's own header size";
  }
  EXPECT_FALSE(Ctx(12)->Busy()) << "nothing of it is tracked";

  // The runtime wrapper's -1 comes back unchanged.
  taven_sim::FailCalls("rtCpuKernelLaunch", 1, 507011);
  EXPECT_EQ(processor->LaunchTaskForTvl(13, Request(out.Addr(), 4096), stream), 0xFFFFFFFFu);
  EXPECT_EQ(LastError(), "rtCpuKernelLaunch failed:-1");
  taven_sim::FailCalls("rtGeneralCtrl", 1, 507000);
  EXPECT_EQ(processor->LaunchTaskForTvl(13, Request(out.Addr(), 4096), stream), 0xFFFFFFFFu);
  // The bridge channel goes while its lists wait for their events.
  EXPECT_EQ(processor->DestroyChn(12), 0u);
  Forget(12);
  EXPECT_EQ(Ovra::Runtime::SynchronizeStream(stream), 0);
  EXPECT_EQ(Ovra::Runtime::DestroyStream(stream), 0);
}

// ---- destruction -----------------------------------------------------------------------------

TEST_F(JpegeTest, DestroyDrainsTasksAndTakesBackUnreleasedStreams) {
  NewChannel(14, Attr(64, 48, 3 * static_cast<uint32_t>(kFrame64x48)));
  WriteLengths(14, 10);
  ko_venc_pack pack{};
  ko_venc_stream stream{};
  stream.pack = &pack;
  ASSERT_EQ(processor->LaunchTask(14, Request(), 0), 0u);
  ASSERT_EQ(processor->GetResult(14, stream, 1000), 0u);
  taven_sim::ReportScript delayed = Script(taven_sim::ReportMode::kDelayed, 2);
  delayed.delay_ms = 50;
  taven_sim::ScriptReports(delayed);
  ASSERT_EQ(processor->LaunchTask(14, Request(), 0), 0u);
  ASSERT_EQ(processor->LaunchTask(14, Request(), 0), 0u);
  ASSERT_EQ(processor->DestroyChn(14), 0u);
  Forget(14);
  EXPECT_EQ(LiveBlocks(taven_sim::MemoryKind::kDevice), 0u);
  EXPECT_EQ(LiveBlocks(taven_sim::MemoryKind::kReadOnly), 0u);
  EXPECT_EQ(processor->PutResult(14, stream), kErrUnexist);
  ASSERT_TRUE(taven_sim::WaitReportsDelivered(5000));
}

}  // namespace
