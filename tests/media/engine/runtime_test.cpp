// The runtime wrapper and the context guard, on the simulated runtime.
#include "engine/Runtime.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "engine/ChangeContext.h"
#include "engine_fixture.h"
#include "taven/hal.h"

namespace {

using engine_test::BytesOf;
using engine_test::MakeSqe;
using engine_test::ReadAt;
using Ovra::Runtime;
using Ovra::Sqe;

// Gives each test a stream of its own, which the launch, copy and event calls run on. A test must
// leave stream_ alive, since TearDown destroys it and expects that to succeed.
class RuntimeTest : public engine_test::EngineTest {
 protected:
  void SetUp() override {
    engine_test::EngineTest::SetUp();
    ASSERT_EQ(rtStreamCreate(&stream_, 0), RT_ERROR_NONE);
    // Clearing after rtStreamCreate keeps the setup's own runtime calls out of the counts and call
    // lists the tests compare.
    taven_sim::ResetCaptures();
    // With all levels on, a test that expects Logs() to be empty also rules out debug and info
    // lines.
    taven_sim::EnableAllLogLevels();
  }
  void TearDown() override {
    EXPECT_EQ(rtStreamDestroy(stream_), RT_ERROR_NONE);
    engine_test::EngineTest::TearDown();
  }
  // Matches by prefix: the report has to start with the text, and may go on after it. A message
  // that merely occurs further in does not count.
  bool HasReport(const std::string& text) {
    for (const taven_sim::Report& report : taven_sim::FindReports("EN9999")) {
      if (report.text.find(text) == 0) return true;
    }
    return false;
  }
  rtStream_t stream_ = nullptr;
};

// The error line and its EN9999 report, both with the message given.
#define EXPECT_FAILURE_REPORTED(message)                              \
  do {                                                               \
    EXPECT_EQ(taven_sim::CountLogs(message, taven_sim::kError), 1u) << (message); \
    EXPECT_TRUE(HasReport(message)) << (message);                    \
  } while (0)

// Unlike MakeSqe, this leaves kHardwareFlag out of the header, which makes the entry a software
// one. The entry carries just the address of taskInfo, so that block must live until the launch
// has copied it; a null address builds the entry that the launch must refuse.
Sqe SoftSqe(uint32_t type, const void* taskInfo, uint32_t flagWord) {
  Sqe sqe{};
  sqe.word[Sqe::kWordHeader] = type;
  sqe.SetAddr(Sqe::kWordSoftTaskAddr, reinterpret_cast<uintptr_t>(taskInfo));
  sqe.word[Sqe::kWordTlvInfo] = flagWord;
  return sqe;
}

// Checks the half-open range [from, to) and does no bounds check, so the callers first assert the
// size of the vector. An empty range counts as zero.
bool AllZero(const std::vector<uint8_t>& bytes, size_t from, size_t to) {
  for (size_t i = from; i < to; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

TEST_F(RuntimeTest, HardwareEntriesBecomeKindZeroDescriptorsWithTheirEngine) {
  struct Case {
    uint32_t type;
    uint16_t engine;
  };
  // The entry type picks the engine number in the descriptor: 12 gives 0 and 14 gives 1.
  for (const Case& c : {Case{12, 0}, Case{14, 1}}) {
    // Without this the second round would find two launches, and the size check below would fail.
    taven_sim::ClearLaunches();
    // The filler gives the words from 9 on distinct values (word 9 holds 0x1009, word 10 holds
    // 0x100A), so a shifted or shortened copy of the entry shows up in the byte comparison.
    Sqe sqe = MakeSqe(c.type, 0x1000);
    // Passing a vector selects the overload that launches through rtMultipleTaskInfoLaunch; a bare
    // Sqe takes the other path, through rtGeneralCtrl.
    ASSERT_EQ(Runtime::LaunchWexa(std::vector<Sqe>{sqe}, stream_), 0) << c.type;
    auto launches = taven_sim::Launches();
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].function, "rtMultipleTaskInfoLaunch");
    EXPECT_EQ(launches[0].control, (std::vector<uint64_t>{1, 0}));
    ASSERT_EQ(launches[0].tasks.size(), 1u);
    // Layout checked here: a 32-bit kind at 0, four zero bytes, the 64-byte entry at 8 to 72, a
    // 16-bit engine number at 72, then zeros up to 80. Asserting the gaps as well catches stale
    // bytes left in the padding.
    const std::vector<uint8_t>& desc = launches[0].tasks[0].descriptor;
    ASSERT_EQ(desc.size(), 80u);
    EXPECT_EQ(ReadAt<uint32_t>(desc, 0), 0u);
    EXPECT_TRUE(AllZero(desc, 4, 8));
    EXPECT_EQ(std::vector<uint8_t>(desc.begin() + 8, desc.begin() + 72), BytesOf(&sqe, sizeof(sqe)));
    EXPECT_EQ(ReadAt<uint16_t>(desc, 72), c.engine) << c.type;
    EXPECT_TRUE(AllZero(desc, 74, 80));
  }
}

TEST_F(RuntimeTest, SoftwareEntriesBecomeKernelTasksEachWithItsOwnArgumentBlock) {
  std::array<uint8_t, 272> decodeTask;
  std::array<uint8_t, 272> rotateTask;
  // The two patterns differ at every index, because i and 255 - i never have the same parity.
  // Arguments swapped between the tasks, or one block used for both, therefore fail the
  // comparison.
  for (size_t i = 0; i < 272; ++i) {
    decodeTask[i] = static_cast<uint8_t>(i);
    rotateTask[i] = static_cast<uint8_t>(255 - i);
  }
  // The flag words show that just the lowest bit is taken: 1 gives flag 1, while 0xFFFFFFFE gives
  // 0. A test for non-zero would give 1 for the second, and a cut to the low byte would give 0xFE.
  std::vector<Sqe> sqes = {SoftSqe(1, decodeTask.data(), 1), SoftSqe(2, rotateTask.data(), 0xFFFFFFFE)};
  ASSERT_EQ(Runtime::LaunchWexa(sqes, stream_), 0);

  auto launches = taven_sim::Launches();
  ASSERT_EQ(launches.size(), 1u);
  ASSERT_EQ(launches[0].tasks.size(), 2u);
  struct Expect {
    const char* op;
    uint32_t operation;
    uint8_t flag;
    const std::array<uint8_t, 272>* task;
  };
  // Type 1 and type 2 share one library and kernel; the operation name in the descriptor and the
  // operation number in the arguments tell them apart.
  const Expect expects[] = {{"OvraJpegdSoft", 1, 1, &decodeTask}, {"OvraJpegdRotate", 2, 0, &rotateTask}};
  std::vector<uint64_t> blockAddresses;
  for (size_t i = 0; i < 2; ++i) {
    const taven_sim::LaunchedTask& task = launches[0].tasks[i];
    // For a software task the descriptor has kind 1 and the flag byte at 34, and it refers to its
    // arguments by the address at 40 and the size at 56 instead of holding them itself.
    const std::vector<uint8_t>& desc = task.descriptor;
    EXPECT_EQ(ReadAt<uint32_t>(desc, 0), 1u);
    EXPECT_EQ(task.so_name, "libovra_ops.so");
    EXPECT_EQ(task.kernel_name, "OvraInnerProcessor");
    EXPECT_EQ(task.op_name, expects[i].op);
    EXPECT_EQ(ReadAt<uint16_t>(desc, 32), 1u);
    EXPECT_EQ(desc[34], expects[i].flag) << i;
    EXPECT_TRUE(AllZero(desc, 35, 40));
    EXPECT_TRUE(AllZero(desc, 48, 56));
    EXPECT_EQ(ReadAt<uint32_t>(desc, 56), 300u);
    EXPECT_TRUE(AllZero(desc, 60, 80));
    blockAddresses.push_back(ReadAt<uint64_t>(desc, 40));

    // The argument block is a 28-byte header followed by a copy of the 272-byte task, which makes
    // the 300 bytes that both the descriptor and the block's first word state.
    const std::vector<uint8_t>& args = task.args;
    ASSERT_EQ(args.size(), 300u);
    EXPECT_EQ(ReadAt<uint32_t>(args, 0), 300u);
    EXPECT_TRUE(AllZero(args, 4, 20));
    EXPECT_EQ(ReadAt<uint32_t>(args, 20), expects[i].operation);
    EXPECT_EQ(ReadAt<uint32_t>(args, 24), 1u);
    EXPECT_EQ(std::vector<uint8_t>(args.begin() + 28, args.end()),
              std::vector<uint8_t>(expects[i].task->begin(), expects[i].task->end()));
  }
  // Both tasks go out in one launch, so a shared block would leave the first task with the
  // arguments of the second.
  EXPECT_NE(blockAddresses[0], blockAddresses[1]);
}

TEST_F(RuntimeTest, RefusedVectorsLaunchNothing) {
  struct Case {
    std::vector<Sqe> sqes;
    const char* message;
  };
  // One bad entry refuses the whole vector. The second and fourth cases put a valid entry first,
  // so a launch that sent the good part before finding the bad one would be caught by the call
  // count.
  const Case cases[] = {
      {{}, "Sqe vector is empty."},
      {{MakeSqe(12), MakeSqe(13)}, "sqe[1] type[13] not support.\n"},
      {{MakeSqe(3)}, "sqe[0] type[3] not support.\n"},
      {{MakeSqe(14), SoftSqe(1, nullptr, 0)}, "memcpy_s param fail."},
  };
  for (const Case& c : cases) {
    // The failure check wants exactly one error line, so each case has to start from empty
    // captures.
    taven_sim::ResetCaptures();
    EXPECT_EQ(Runtime::LaunchWexa(c.sqes, stream_), -1) << c.message;
    EXPECT_FAILURE_REPORTED(c.message);
    EXPECT_EQ(taven_sim::CallCount("rtMultipleTaskInfoLaunch"), 0u) << c.message;
  }
  EXPECT_TRUE(taven_sim::Launches().empty());
}

TEST_F(RuntimeTest, RuntimeRefusalOfAVectorAnswersMinusOne) {
  // Makes the next call, and that one alone, fail with code 7. The wrapper answers -1 whatever the
  // code; the code itself appears in the message.
  taven_sim::FailCalls("rtMultipleTaskInfoLaunch", 1, 7);
  EXPECT_EQ(Runtime::LaunchWexa(std::vector<Sqe>{MakeSqe(12)}, stream_), -1);
  EXPECT_FAILURE_REPORTED("Call LaunchMultiTaskWexa failed, runtime result = 7.");
}

TEST_F(RuntimeTest, OneEntryGoesThroughTheGeneralControlCall) {
  Sqe sqe = MakeSqe(12, 0x77);
  ASSERT_EQ(Runtime::LaunchWexa(sqe, stream_), 0);
  auto launches = taven_sim::Launches();
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0].function, "rtGeneralCtrl");
  // The first value is the address of the caller's own sqe, so the entry is taken by reference and
  // handed on without a copy; the second is its size in bytes.
  EXPECT_EQ(launches[0].control, (std::vector<uint64_t>{reinterpret_cast<uintptr_t>(&sqe), 64,
                                                        reinterpret_cast<uintptr_t>(stream_), 3, 6}));
  EXPECT_EQ(launches[0].tasks[0].sqe, BytesOf(&sqe, sizeof(sqe)));

  taven_sim::FailCalls("rtGeneralCtrl", 1, 9);
  EXPECT_EQ(Runtime::LaunchWexa(sqe, stream_), -1);
  EXPECT_FAILURE_REPORTED("call rtWexaTaskLaunch failed, runtime result = 9.");
}

TEST_F(RuntimeTest, CopyKindsPickTheirPathAndRefusedKindsCallNothing) {
  // Refused kinds must stop before either runtime copy call and leave the destination as it was.
  for (uint32_t kind : {4u, 5u, 7u, 100u}) {
    taven_sim::ResetCaptures();
    char dst[8] = {};
    EXPECT_EQ(Runtime::OvraMemoryCopy(dst, sizeof(dst), "abc", 4, static_cast<Ovra::MemcpyType>(kind), stream_), -1);
    EXPECT_FAILURE_REPORTED("Invalid kind of memcpy, kind = " + std::to_string(kind));
    EXPECT_EQ(taven_sim::CallCount("rtMemcpy") + taven_sim::CallCount("rtMemcpyAsync"), 0u);
    EXPECT_STREQ(dst, "");
  }
  // There is no reset inside this loop, so that the four synchronous copies add up for the count
  // after it.
  for (uint32_t kind : {0u, 1u, 2u, 3u}) {
    char dst[8] = {};
    EXPECT_EQ(Runtime::OvraMemoryCopy(dst, sizeof(dst), "abc", 4, static_cast<Ovra::MemcpyType>(kind), stream_), 0);
    EXPECT_STREQ(dst, "abc");
  }
  EXPECT_EQ(taven_sim::Calls("rtMemcpy").size(), 4u);
  // The arguments of the last copy: 8 bytes of room in dst, 4 bytes to copy ("abc" with its
  // terminator), and kind 3 passed through unchanged.
  EXPECT_EQ(taven_sim::Calls("rtMemcpy")[3].args, (std::vector<int64_t>{8, 4, 3}));

  char dst[8] = {};
  EXPECT_EQ(Runtime::OvraMemoryCopy(dst, sizeof(dst), "xyz", 4, Ovra::MEMCPY_ASYNC, stream_), 0);
  EXPECT_STREQ(dst, "");  // queued on the stream
  // The queued copy runs by the time this returns. Source and destination must stay valid until
  // then; here they are a string literal and a local that outlives the call.
  EXPECT_EQ(Runtime::SynchronizeStream(stream_), 0);
  EXPECT_STREQ(dst, "xyz");

  // The stated room of 2 is less than the 4 bytes to copy, so the runtime refuses the call and the
  // wrapper reports the runtime's code.
  EXPECT_EQ(Runtime::OvraMemoryCopy(dst, 2, "xyz", 4, Ovra::MEMCPY_HOST_TO_DEVICE, stream_), -1);
  EXPECT_FAILURE_REPORTED("Memcpy fail, kind = 1, runtime result = 107000");
}

TEST_F(RuntimeTest, AnAsyncCopyFromMemoryFreedBeforeItRanFailsTheSynchronisation) {
  void* dev = nullptr;
  ASSERT_EQ(Runtime::MallocDevMem(&dev, 64), 0);
  char host[64];
  ASSERT_EQ(Runtime::OvraMemoryCopy(host, sizeof(host), dev, 64, Ovra::MEMCPY_ASYNC, stream_), 0);
  // The free succeeds although a copy from this block is still queued. The copy call has already
  // answered 0, so the error first shows at the synchronisation.
  ASSERT_EQ(Runtime::FreeDevMem(dev), 0);
  EXPECT_EQ(dev, nullptr);
  EXPECT_EQ(Runtime::SynchronizeStream(stream_), -1);
  EXPECT_FAILURE_REPORTED("Synchronize stream failed, runtime result = 207002");
}

TEST_F(RuntimeTest, FreeingNullCallsNothingButTheHostFree) {
  void* p = nullptr;
  EXPECT_EQ(Runtime::FreeReadOnlyMem(p), 0);
  EXPECT_EQ(Runtime::FreeDevMem(p), 0);
  Runtime::FreeMem(p);
  EXPECT_EQ(taven_sim::CallCount("halMemFree") + taven_sim::CallCount("rtFree"), 0u);
  // FreeHostMem has no null check of its own and passes the null on to rtFreeHost, unlike the
  // three frees above.
  EXPECT_EQ(Runtime::FreeHostMem(p), 0);
  EXPECT_EQ(taven_sim::CallCount("rtFreeHost"), 1u);
  EXPECT_TRUE(taven_sim::Logs().empty());
}

TEST_F(RuntimeTest, AllocationsPassTheirArgumentsAndFreesClearThePointer) {
  void* dev = nullptr;
  void* host = nullptr;
  void* heap = nullptr;
  ASSERT_EQ(Runtime::MallocDevMem(&dev, 4096), 0);
  ASSERT_EQ(Runtime::MallocHostMem(&host, 512), 0);
  ASSERT_EQ(Runtime::MallocMem(&heap, 16), 0);
  EXPECT_EQ(taven_sim::Calls("rtMalloc")[0].args, (std::vector<int64_t>{4096, 0, 6}));
  EXPECT_EQ(taven_sim::Calls("rtMallocHost")[0].args, (std::vector<int64_t>{512, 6}));
  // Two blocks, not three: the one from MallocMem comes from the host heap, which the simulated
  // runtime does not track.
  EXPECT_EQ(taven_sim::LiveMemory().size(), 2u);
  EXPECT_EQ(Runtime::FreeDevMem(dev), 0);
  EXPECT_EQ(Runtime::FreeHostMem(host), 0);
  Runtime::FreeMem(heap);
  EXPECT_EQ(dev, nullptr);
  EXPECT_EQ(host, nullptr);
  EXPECT_EQ(heap, nullptr);
  EXPECT_TRUE(taven_sim::LiveMemory().empty());

  // A free the runtime refuses keeps the pointer.
  int local = 0;
  // A stack address stands for memory that the runtime never handed out.
  void* notDevice = &local;
  EXPECT_EQ(Runtime::FreeDevMem(notDevice), -1);
  EXPECT_EQ(notDevice, &local);
  EXPECT_FAILURE_REPORTED("free device memory failed, runtime result = 107000");
  EXPECT_EQ(Runtime::FreeHostMem(notDevice), -1);
  EXPECT_EQ(notDevice, &local);

  taven_sim::FailCalls("rtMalloc", 1, 207001);
  EXPECT_EQ(Runtime::MallocDevMem(&dev, 8), -1);
  EXPECT_FAILURE_REPORTED("malloc device memory failed, runtime result = 207001");
  taven_sim::FailCalls("rtMallocHost", 1, 207001);
  EXPECT_EQ(Runtime::MallocHostMem(&host, 8), -1);
  EXPECT_FAILURE_REPORTED("malloc host memory failed, runtime result = 207001");
}

TEST_F(RuntimeTest, ReadOnlyMemoryCarriesTheDeviceInItsFlagWord) {
  void* mem = nullptr;
  ASSERT_EQ(Runtime::MallocReadOnlyMem(&mem, 8192, 3), 0);
  // The device id sits in the low bits of the flag word: 0x21404400 with device 3 gives
  // 0x21404403.
  EXPECT_EQ(taven_sim::Calls("halMemAlloc")[0].args, (std::vector<int64_t>{8192, 0x21404403}));
  ASSERT_EQ(taven_sim::LiveMemory().size(), 1u);
  EXPECT_EQ(taven_sim::LiveMemory()[0].device, 3);
  EXPECT_EQ(Runtime::FreeReadOnlyMem(mem), 0);
  EXPECT_EQ(mem, nullptr);

  taven_sim::FailCalls("halMemAlloc", 1, 6);
  // This allocator answers an error code of its own instead of -1, and not the driver's 6. The
  // code has its top bit set and is negative as an int, hence the cast before comparing.
  EXPECT_EQ(static_cast<uint32_t>(Runtime::MallocReadOnlyMem(&mem, 4096, 3)), 0xA002800Cu);
  EXPECT_FAILURE_REPORTED("halMemAlloc failed: device_id=3, size=4096");
  EXPECT_NE(taven_sim::FindLogs("halMemAlloc failed")[0].text.find("][VPC] ["), std::string::npos);

  int local = 0;
  void* notReadOnly = &local;
  EXPECT_EQ(Runtime::FreeReadOnlyMem(notReadOnly), -1);
  EXPECT_EQ(notReadOnly, &local);
  EXPECT_FAILURE_REPORTED("halMemFree failed,driver result = 1");
}

TEST_F(RuntimeTest, ReadOnlyMemoryRefusesDevicesWhoseIdRunsIntoTheFlagBits) {
  // Ids from 1024 on need bit 10 (0x400), which the flags already use, or higher bits. 1024 is the
  // first id refused, and 1123 is refused here although GetDeviceId accepts it.
  for (uint32_t device : {1024u, 1123u, 5000u}) {
    taven_sim::ResetCaptures();
    void* mem = nullptr;
    EXPECT_EQ(static_cast<uint32_t>(Runtime::MallocReadOnlyMem(&mem, 4096, device)), 0xA002800Cu);
    EXPECT_EQ(mem, nullptr);
    EXPECT_EQ(taven_sim::CallCount("halMemAlloc"), 0u);
    EXPECT_FAILURE_REPORTED("read only memory refused: device_id=" + std::to_string(device) +
                            " out of range [0, 1024), size=4096");
  }
}

TEST_F(RuntimeTest, DeviceIdIsBoundedToTheDeviceTables) {
  // 1123 is the last id inside [0, 1124) and 1124 the first outside it, so both sides of the bound
  // are covered.
  taven_sim::SetCurrentDevice(1123);
  EXPECT_EQ(Runtime::GetDeviceId(), 1123);
  taven_sim::SetCurrentDevice(1124);
  EXPECT_EQ(Runtime::GetDeviceId(), -1);
  EXPECT_FAILURE_REPORTED("tvlrtGetDevice failed, deviceId 1124 out range: [0, 1124).");
  // Back to a valid id, so that the next -1 can come just from the failing runtime call and not
  // from the range check.
  taven_sim::SetCurrentDevice(0);
  taven_sim::FailCalls("rtGetDevice", 1, 5);
  EXPECT_EQ(Runtime::GetDeviceId(), -1);
  EXPECT_FAILURE_REPORTED("rtGetDevice failed, runtime result = 5");
}

TEST_F(RuntimeTest, StreamsMemsetAndKernelsReportTheirRuntimeFailures) {
  void* created = nullptr;
  ASSERT_EQ(Runtime::CreateStream(&created), 0);
  EXPECT_EQ(Runtime::SynchronizeStream(created), 0);
  EXPECT_EQ(Runtime::DestroyStream(created), 0);

  // The calls are plain function pointers, so the lambdas capture nothing and get the fixture's
  // stream as their argument.
  struct Case {
    const char* function;
    int (*call)(void* stream);
    const char* message;
  };
  const Case cases[] = {
      {"rtStreamCreate", [](void*) { void* s = nullptr; return Runtime::CreateStream(&s); },
       "Create stream failed, runtime result = 11"},
      {"rtStreamDestroy", [](void* s) { return Runtime::DestroyStream(s); },
       "Destroy stream failed, runtime result = 11"},
      {"rtStreamSynchronize", [](void* s) { return Runtime::SynchronizeStream(s); },
       "Synchronize stream failed, runtime result = 11"},
      {"rtMemset", [](void*) { char b[4]; return Runtime::OvraMemorySet(b, 4, 0, 4); },
       "Call rtMemset failed, runtime result = 11."},
      {"rtCpuKernelLaunch", [](void* s) { return Runtime::CpuKernelLaunch("lib", "k", 1, nullptr, 0, s); },
       "call rtCpuKernelLaunch failed, runtime result = 11."},
      {"rtEventCreateWithFlag", [](void*) { void* e = nullptr; return Runtime::CreateEvent(&e); },
       "Create event failed, runtime result = 11"},
      {"rtEventRecord", [](void* s) { return Runtime::RecordEvent(nullptr, s); },
       "Record event failed, runtime result = 11"},
      {"rtEventQuery", [](void*) { return Runtime::QueryEvent(nullptr); }, "Query event failed, runtime result = 11"},
      {"rtEventSynchronize", [](void*) { return Runtime::SynchronizeEvent(nullptr); },
       "Synchronize event failed, runtime result = 11"},
      {"rtEventDestroy", [](void*) { return Runtime::DestroyEvent(nullptr); },
       "Destroy event failed, runtime result = 11"},
  };
  for (const Case& c : cases) {
    taven_sim::ResetCaptures();
    // The injected failure takes the place of the real call. That is why the null event handles
    // still yield code 11, and why stream_ survives the rtStreamDestroy case for the later cases
    // and TearDown.
    taven_sim::FailCalls(c.function, 1, 11);
    EXPECT_EQ(c.call(stream_), -1) << c.function;
    EXPECT_FAILURE_REPORTED(c.message);
  }

  char buf[8] = {};
  // The fill value is cut to its low byte, 0x1AB to 0xAB. Three of the eight bytes are set, and
  // the zero after them ends the string compared below.
  EXPECT_EQ(Runtime::OvraMemorySet(buf, sizeof(buf), 0x1AB, 3), 0);
  EXPECT_EQ(std::string(buf), "\xAB\xAB\xAB");
}

TEST_F(RuntimeTest, EventsMarkTheStreamAndAnswerWhetherTheWorkRan) {
  void* event = nullptr;
  ASSERT_EQ(Runtime::CreateEvent(&event), 0);
  EXPECT_EQ(taven_sim::Calls("rtEventCreateWithFlag").at(0).args, std::vector<int64_t>{Runtime::kEventFlag});
  // Holding events keeps the recorded one pending, so the query below sees the unfinished state
  // without depending on timing.
  taven_sim::HoldEvents(true);
  ASSERT_EQ(Runtime::RecordEvent(event, stream_), 0);
  // QueryEvent has three answers: 1 while the work is pending, 0 once it has run, and -1 for a
  // failure. A caller that treats every non-zero answer as an error would misread a running task.
  EXPECT_EQ(Runtime::QueryEvent(event), 1) << "still running is no failure";
  EXPECT_TRUE(taven_sim::Logs().empty());
  EXPECT_EQ(taven_sim::ReleaseHeldEvents(), 1u);
  EXPECT_EQ(Runtime::QueryEvent(event), 0);
  EXPECT_EQ(Runtime::SynchronizeEvent(event), 0);
  EXPECT_EQ(Runtime::DestroyEvent(event), 0);
  EXPECT_EQ(taven_sim::LiveEventCount(), 0u);
  // A destroyed event is refused like any stale handle.
  EXPECT_EQ(Runtime::QueryEvent(event), -1);
  EXPECT_FAILURE_REPORTED("Query event failed, runtime result = 107001");
}

TEST_F(RuntimeTest, HostHeapFailureIsReported) {
  // A null out pointer is answered like a failed allocation, with -1 and the same message.
  EXPECT_EQ(Runtime::MallocMem(nullptr, 64), -1);
  EXPECT_FAILURE_REPORTED("malloc memory failed\n");
  // Starts as a non-null value that is no real block, so a call that refused or kept what the
  // pointer held before would not pass as a fresh allocation.
  void* block = reinterpret_cast<void*>(1);
  EXPECT_EQ(Runtime::MallocMem(&block, 64), 0);
  EXPECT_NE(block, nullptr);
  Runtime::FreeMem(block);
  EXPECT_EQ(block, nullptr);
}

TEST_F(RuntimeTest, KernelLaunchReachesTheHandlerOfItsLibraryAndKernel) {
  std::vector<taven_sim::KernelCall> calls;
  taven_sim::RegisterKernelHandler("libovra_ops.so", "OvraJpegSize", [&](const taven_sim::KernelCall& call) {
    calls.push_back(call);
    return 0;
  });
  uint32_t args[3] = {7, 8, 9};
  ASSERT_EQ(Runtime::CpuKernelLaunch("libovra_ops.so", "OvraJpegSize", 2, args, sizeof(args), stream_), 0);
  // Nothing synchronises the stream first: the simulated launch has run the handler by the time it
  // returns.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].block_dim, 2u);
  EXPECT_EQ(calls[0].args, BytesOf(args, sizeof(args)));
  EXPECT_EQ(calls[0].stream, stream_);
}

using ChangeContextTest = engine_test::EngineTest;
using engine_test::CurrentContext;

TEST_F(ChangeContextTest, NullGuardUndoesANestedContextCreation) {
  rtContext_t outer = nullptr;
  ASSERT_EQ(rtCtxCreate(&outer, 0, 0), RT_ERROR_NONE);
  rtContext_t inner = nullptr;
  {
    // A null guard switches to no context, but it still remembers the current one. rtCtxCreate
    // makes the new context current, so the guard's end is what brings outer back.
    Ovra::ChangeContext guard(nullptr);
    EXPECT_EQ(CurrentContext(), outer);
    ASSERT_EQ(rtCtxCreate(&inner, 0, 0), RT_ERROR_NONE);
    EXPECT_EQ(CurrentContext(), inner);
  }
  EXPECT_EQ(CurrentContext(), outer);
  {
    Ovra::ChangeContext guard(inner);
    EXPECT_EQ(CurrentContext(), inner);
  }
  EXPECT_EQ(CurrentContext(), outer);
  EXPECT_TRUE(taven_sim::Logs().empty());
  // inner goes first, while outer is current. Destroying outer, the current context, then leaves
  // the thread with none.
  EXPECT_EQ(rtCtxDestroy(inner), RT_ERROR_NONE);
  EXPECT_EQ(rtCtxDestroy(outer), RT_ERROR_NONE);
  EXPECT_EQ(CurrentContext(), nullptr);
}

TEST_F(ChangeContextTest, FailuresAreLoggedAndTheOwnerGoesOn) {
  rtContext_t ctx = nullptr;
  ASSERT_EQ(rtCtxCreate(&ctx, 0, 0), RT_ERROR_NONE);
  // The thread starts with no context, so a guard that wrongly restored one would leave null here,
  // and the check after the block would notice.
  ASSERT_EQ(rtCtxSetCurrent(nullptr), RT_ERROR_NONE);
  taven_sim::FailCalls("rtCtxGetCurrent", 1, 4);
  {
    Ovra::ChangeContext guard(ctx);  // cannot read the caller's context: nothing to restore
    EXPECT_EQ(CurrentContext(), ctx);
  }
  EXPECT_EQ(CurrentContext(), ctx);
  // A failed read of the caller's context is a warning, since the switch itself still works; a
  // failed switch, tested next, is an error.
  EXPECT_EQ(ovra_test::LogMessages(taven_sim::kWarn), (std::vector<std::string>{"call rtCtxGetCurrent failed, ret=4."}));

  taven_sim::ResetCaptures();
  // Two failures are needed, one for the switch when the guard is made and one for the restore
  // when it ends. Each logs its own line and report, and neither throws.
  taven_sim::FailCalls("rtCtxSetCurrent", 2, 4);
  { Ovra::ChangeContext guard(ctx); }
  EXPECT_EQ(ovra_test::LogMessages(taven_sim::kError),
            (std::vector<std::string>{"Call rtCtxSetCurrent failed, ret=4.", "Call rtCtxSetCurrent failed, ret=4."}));
  EXPECT_EQ(taven_sim::FindReports("EN9999").size(), 2u);
  EXPECT_EQ(rtCtxDestroy(ctx), RT_ERROR_NONE);
}

}  // namespace
