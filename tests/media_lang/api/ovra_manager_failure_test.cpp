// A manager whose initialisation fails stays uninitialised and tries again on
// the next call, so that one process (engine answer 99 at start) goes
// through every failure and ends ready in the suite's last test.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "alloc_fault.h"
#include "ovra_channel_descs.h"
#include "ovra_manager.h"
#include "tvl_ovra.h"
#include "tvl_test_support.h"

namespace {

using tvl::ovra::OvraManager;
using tvl_test::CallReports;
using tvl_test::Header;
using tvl_test::InnerReports;
using tvl_test::LinesOf;
using tvl_test::RuntimeStatus;
using tvl_test::VersionLaunches;

// Provokes failures in each stage of the OvraManager start-up and checks what the caller, the log
// and the error reports get. A test sets the simulated engine's answer or makes a runtime call
// fail, then calls an export that needs a processor, which sets off an initialisation attempt. The
// manager is a singleton whose state outlives a test, so the failure tests depend on it never
// having become ready. The helpers check the two ends of a failure: the manager's own line and the
// export's line about the missing processor.
constexpr tvlovraError kInternal = 500000;

using tvl_test::CallImageExport;

// The export answered 500000 because the processors are missing.
void ExpectMissingImageProcessor() {
  // The counts are exact, so the captures must hold the output of a single CallImageExport when
  // this runs.
  EXPECT_EQ(LinesOf("tvlovraVpcResizeAsync", Header("OVRA") + "[Check][ImageProcessor]image processor is null."), 1u);
  auto reports = taven_sim::FindReports("EH0002");
  // Guards the access to reports[0]. A failed ASSERT here leaves this helper, not the calling
  // test.
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(ovra_test::KeyValues(reports[0]), (std::vector<std::string>{"param=imageProcessor"}));
}

// The manager's own line and report of a failed step, with its code.
void ExpectManagerLine(const std::string& message) {
  // The same text must appear once in the log and once as an inner report. CountLogs also finds a
  // part of a line, so a message may be given without its ending.
  EXPECT_EQ(taven_sim::CountLogs(message), 1u) << message;
  EXPECT_EQ(InnerReports(message), 1u) << message;
}
// Used when the version could not be obtained at all: the stream, memory, launch, copy or
// synchronisation step failed, or the answer had a wrong length. The code is appended in decimal,
// so 200006 gives a text ending in "errorCode = 200006".
std::string QueryFailed(tvlovraError status) {
  return "[Get][Version]get ovra kernel version failed, errorCode = " + std::to_string(status);
}
// Used when the version was read but the step after it failed, because the version is unknown or a
// processor could not be allocated. Checking for this text instead of QueryFailed shows how far
// the initialisation got.
std::string InitFailed(tvlovraError status) {
  return "[Init][Processor]init ovra processor failed, errorCode = " + std::to_string(status) + ".";
}

// Adds nothing to the base fixture, but its name puts the tests in one suite. GoogleTest runs a
// suite in the order of definition unless told to shuffle, and the last test here needs that
// order: once it has run, the manager holds processors and the failures can no longer be provoked.
class Failures : public tvl_test::TvlTest {};

TEST_F(Failures, AnswersOfAnotherLengthFailAndTheNextCallQueriesAgain) {
  // Versions of three or six digits are accepted, so the rows lie on each side of both lengths: 99
  // has two digits, 1000 has four and 2000000 has seven.
  const struct {
    uint32_t answer;
    size_t digits;
  } cases[] = {{99, 2}, {1000, 4}, {2000000, 7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    // Both sets of captures are cleared in each round, so that the counts of one below belong to
    // this answer alone.
    taven_sim::ResetCaptures();
    taven_sim::ResetDeviceCaptures();
    taven_sim::SetOvraVersionAnswer(c.answer);
    EXPECT_EQ(CallImageExport(), kInternal);
    // One launch per round shows that a failed attempt is not remembered: the second and third
    // answers are asked for anew, and a single export call does not query twice.
    EXPECT_EQ(VersionLaunches(), 1u);
    const std::string message = "[Unknown][Version]unknown ovra version length = " + std::to_string(c.digits) +
                                ", ovra version length must be 3 or 6";
    EXPECT_EQ(taven_sim::CountLogs(message), 1u);
    EXPECT_EQ(InnerReports(message), 1u);
    ExpectManagerLine(QueryFailed(200006));
    ExpectMissingImageProcessor();
    // The version stays at -1 while no initialisation has succeeded; the rejected number is not
    // kept.
    EXPECT_EQ(OvraManager::GetInstance().GetOvraVersion(), -1);
  }
}

TEST_F(Failures, OperationExportsWithoutProcessorsAnswer500000AndReportTheMissingOne) {
  // A two-digit answer makes each attempt fail on its length, so the exports below meet a manager
  // without processors however often they retry.
  taven_sim::SetOvraVersionAnswer(99);
  // The out parameters get real storage while the other pointers in the table are null. The rows
  // still expect the missing processor or the version check as the answer, which fixes the order:
  // those checks come before the exports look at their arguments.
  uint32_t u = 0;
  int32_t i = 0;
  tvlovraJpegFormat format = OVRA_JPEG_YUV420;
  using Call = std::function<tvlovraError()>;
  // One row per export. The name selects the log lines to count, so it must match the function
  // name the library logs, and the call wraps the export with its mostly null arguments.
  struct Case {
    const char* name;
    Call call;
    const char* message;  // after the stage header
    // Null for the JPEG and PNG exports that only read image information or predict a size; Header
    // is given the null as well.
    const char* stage;
    const char* reported;  // EH0002 value, null for none
    // 500000 for a missing processor. The three PNG exports stop earlier, at the version check,
    // and answer 200004.
    tvlovraError result;
  };
  constexpr const char* kImage = "[Check][ImageProcessor]image processor is null.";
  constexpr const char* kVideo = "[Check][VideoProcessor]video processor is null.";
  // With no version known the check sees 0, which is below the required 1. The three PNG exports
  // word their lines differently, with the tags [tcoreVersion], [Version] or none, so each needs
  // its own text. They name no missing parameter, hence the null report value in their rows.
  constexpr const char* kPngDecode =
      "[Check][tcoreVersion]curVersion[0], tcore version must be larger than or equal to version 1 when using pngd.";
  constexpr const char* kPngInfo =
      "[Check][Version]curVersion[0], tcore version must be larger than or equal to version 1 when using pngd.";
  constexpr const char* kPngPredict =
      "curVersion[0], tcore version must be larger than or equal to version 1 when using pngd.";
  // clang-format off
  const Case cases[] = {
      {"tvlovraCreateChannel", [] { return tvlovraCreateChannel(nullptr); }, kImage, "CREATE", "imageProcessor", kInternal},
      {"tvlovraDestroyChannel", [] { return tvlovraDestroyChannel(nullptr); }, kImage, "DESTROY", "imageProcessor", kInternal},
      {"tvlovraVpcCropAsync", [] { return tvlovraVpcCropAsync(nullptr, nullptr, nullptr, nullptr, nullptr); }, kImage, "OVRA", "imageProcessor", kInternal},
      {"tvlovraVpcCropResizeAsync", [] { return tvlovraVpcCropResizeAsync(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr); }, "image processor is null.", "OVRA", "imageProcessor", kInternal},
      {"tvlovraVpcCropAndPasteAsync", [] { return tvlovraVpcCropAndPasteAsync(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr); }, kImage, "OVRA", "imageProcessor", kInternal},
      {"tvlovraVpcCropResizePasteAsync", [] { return tvlovraVpcCropResizePasteAsync(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr); }, kImage, "OVRA", "imageProcessor", kInternal},
      {"tvlovraVpcConvertColorAsync", [] { return tvlovraVpcConvertColorAsync(nullptr, nullptr, nullptr, nullptr); }, kImage, "OVRA", "imageProcessor", kInternal},
      {"tvlovraVpcPyrDownAsync", [] { return tvlovraVpcPyrDownAsync(nullptr, nullptr, nullptr, nullptr, nullptr); }, kImage, "OVRA", "imageProcessor", kInternal},
      {"tvlovraVpcEqualizeHistAsync", [] { return tvlovraVpcEqualizeHistAsync(nullptr, nullptr, nullptr, nullptr, nullptr); }, kImage, "OVRA", "imageProcessor", kInternal},
      {"tvlovraVpcMakeBorderAsync", [] { return tvlovraVpcMakeBorderAsync(nullptr, nullptr, nullptr, nullptr, nullptr); }, kImage, "OVRA", "imageProcessor", kInternal},
      {"tvlovraVpcCalcHistAsync", [] { return tvlovraVpcCalcHistAsync(nullptr, nullptr, nullptr, nullptr, nullptr); }, kImage, "OVRA", "imageProcessor", kInternal},
      {"tvlovraVpcBatchCropAsync", [] { return tvlovraVpcBatchCropAsync(nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr); }, kImage, "OVRA", "imageProcessor", kInternal},
      {"tvlovraVpcBatchCropResizeAsync", [] { return tvlovraVpcBatchCropResizeAsync(nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr); }, kImage, "OVRA", "imageProcessor", kInternal},
      {"tvlovraVpcBatchCropAndPasteAsync", [] { return tvlovraVpcBatchCropAndPasteAsync(nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr); }, kImage, "OVRA", "imageProcessor", kInternal},
      {"tvlovraVpcBatchCropResizePasteAsync", [] { return tvlovraVpcBatchCropResizePasteAsync(nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr); }, kImage, "OVRA", "imageProcessor", kInternal},
      {"tvlovraVpcBatchCropResizeMakeBorderAsync", [] { return tvlovraVpcBatchCropResizeMakeBorderAsync(nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr); }, kImage, "OVRA", "imageProcessor", kInternal},
      {"tvlovraJpegDecodeAsync", [] { return tvlovraJpegDecodeAsync(nullptr, nullptr, 0, nullptr, nullptr); }, kImage, "OVRA", "imageProcessor", kInternal},
      {"tvlovraJpegEncodeAsync", [] { return tvlovraJpegEncodeAsync(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr); }, kImage, "OVRA", "imageProcessor", kInternal},
      {"tvlovraJpegGetImageInfo", [&] { return tvlovraJpegGetImageInfo(nullptr, 0, &u, &u, &i); }, kImage, nullptr, "imageProcessor", kInternal},
      {"tvlovraJpegGetImageInfoV2", [&] { return tvlovraJpegGetImageInfoV2(nullptr, 0, &u, &u, &i, &format); }, kImage, nullptr, "imageProcessor", kInternal},
      {"tvlovraJpegPredictEncSize", [&] { return tvlovraJpegPredictEncSize(nullptr, nullptr, &u); }, kImage, nullptr, "imageProcessor", kInternal},
      {"tvlovraJpegPredictDecSize", [&] { return tvlovraJpegPredictDecSize(nullptr, 0, PIXEL_FORMAT_RGB_888, &u); }, kImage, nullptr, "imageProcessor", kInternal},
      {"tvlovraPngDecodeAsync", [] { return tvlovraPngDecodeAsync(nullptr, nullptr, 0, nullptr, nullptr); }, kPngDecode, "OVRA", nullptr, 200004},
      {"tvlovraPngGetImageInfo", [&] { return tvlovraPngGetImageInfo(nullptr, 0, &u, &u, &i); }, kPngInfo, nullptr, nullptr, 200004},
      {"tvlovraPngPredictDecSize", [&] { return tvlovraPngPredictDecSize(nullptr, 0, PIXEL_FORMAT_RGB_888, &u); }, kPngPredict, nullptr, nullptr, 200004},
      {"tvlvdecCreateChannel", [] { return tvlvdecCreateChannel(nullptr); }, kVideo, "CREATE", "videoProcessor", kInternal},
      {"tvlvdecDestroyChannel", [] { return tvlvdecDestroyChannel(nullptr); }, kVideo, "DESTROY", "videoProcessor", kInternal},
      {"tvlvdecSendFrame", [] { return tvlvdecSendFrame(nullptr, nullptr, nullptr, nullptr, nullptr); }, kVideo, "OVRA", "videoProcessor", kInternal},
      {"tvlvdecSendSkippedFrame", [] { return tvlvdecSendSkippedFrame(nullptr, nullptr, nullptr, nullptr); }, kVideo, "OVRA", "videoProcessor", kInternal},
      {"tvlvencCreateChannel", [] { return tvlvencCreateChannel(nullptr); }, kVideo, "CREATE", "videoProcessor", kInternal},
      {"tvlvencDestroyChannel", [] { return tvlvencDestroyChannel(nullptr); }, kVideo, "DESTROY", "videoProcessor", kInternal},
      {"tvlvencSendFrame", [] { return tvlvencSendFrame(nullptr, nullptr, nullptr, nullptr, nullptr); }, kVideo, "OVRA", "videoProcessor", kInternal},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this the line and the report of the previous row would be counted again, and the
    // expected counts of one would fail from the second row on.
    taven_sim::ResetCaptures();
    EXPECT_EQ(c.call(), c.result);
    EXPECT_EQ(LinesOf(c.name, Header(c.stage) + c.message), 1u);
    const auto reports = taven_sim::FindReports("EH0002");
    if (c.reported == nullptr) {
      EXPECT_TRUE(reports.empty());
    } else {
      // ASSERT protects reports[0]. As this is the test body itself, a wrong count ends the whole
      // test and the remaining exports are not tried.
      ASSERT_EQ(reports.size(), 1u);
      EXPECT_EQ(ovra_test::KeyValues(reports[0]), (std::vector<std::string>{std::string("param=") + c.reported}));
    }
  }
  // The missing image processor of tvlovraVpcResizeAsync has its own line
  // (its neighbour above has the plain one).
  taven_sim::ResetCaptures();
  EXPECT_EQ(CallImageExport(), kInternal);
  ExpectMissingImageProcessor();
}

// The decode descriptor exports and accessors without a video processor:
// each its own line and report.
TEST_F(Failures, VideoDecodeDescriptorExportsWithoutAVideoProcessor) {
  taven_sim::SetOvraVersionAnswer(99);
  // The three ways a missing video processor is reported: with no error report, as an EH0002 that
  // names the parameter, or as an inner report that repeats the log message.
  enum Report { kNone, kNull, kInner };
  struct Case {
    const char* name;
    // One wide integer type holds both kinds of result. Status codes and getter values pass
    // through as they are, while the two create calls map their pointer to 0 for null and 1
    // otherwise, so their expected result is 0.
    std::function<int64_t()> call;
    const char* message;
    Report report;
    int64_t result;
  };
  // Spelled with a capital V. The create and destroy calls for the channel descriptor log the tag
  // with a small v, so those rows carry their own text.
  constexpr const char* kChecked = "[Check][VideoProcessor]video processor is null.";
  // Stays null throughout, since no descriptor can be created without a processor. Setters must
  // answer 500000 and getters 0 without reading it.
  tvlvdecChannelDesc* d = nullptr;
  // clang-format off
  const Case cases[] = {
      {"tvlvdecCreateChannelDesc", [] { return tvlvdecCreateChannelDesc() == nullptr ? 0 : 1; }, "[Check][videoProcessor]video processor is null.", kInner, 0},
      {"tvlvdecDestroyChannelDesc", [&] { return tvlvdecDestroyChannelDesc(d); }, "[Check][videoProcessor]video processor is null.", kInner, kInternal},
      {"tvlvdecCreateFrameConfig", [] { return tvlvdecCreateFrameConfig() == nullptr ? 0 : 1; }, "video processor is null.", kNone, 0},
      {"tvlvdecDestroyFrameConfig", [] { return tvlvdecDestroyFrameConfig(nullptr); }, "video processor is null.", kNone, kInternal},
      {"tvlvdecSetChannelDescChannelId", [&] { return tvlvdecSetChannelDescChannelId(d, 1); }, kChecked, kNull, kInternal},
      {"tvlvdecSetChannelDescOutPicFormat", [&] { return tvlvdecSetChannelDescOutPicFormat(d, PIXEL_FORMAT_RGB_888); }, kChecked, kNull, kInternal},
      {"tvlvdecSetChannelDescOutPicWidth", [&] { return tvlvdecSetChannelDescOutPicWidth(d, 1); }, kChecked, kNull, kInternal},
      {"tvlvdecSetChannelDescOutPicHeight", [&] { return tvlvdecSetChannelDescOutPicHeight(d, 1); }, kChecked, kNull, kInternal},
      {"tvlvdecSetChannelDescRefFrameNum", [&] { return tvlvdecSetChannelDescRefFrameNum(d, 1); }, kChecked, kNull, kInternal},
      {"tvlvdecSetChannelDescBitDepth", [&] { return tvlvdecSetChannelDescBitDepth(d, 1); }, kChecked, kNull, kInternal},
      {"tvlvdecGetChannelDescBitDepth", [&] { return tvlvdecGetChannelDescBitDepth(d); }, kChecked, kNull, 0},
      {"tvlvdecGetChannelDescRefFrameNum", [&] { return tvlvdecGetChannelDescRefFrameNum(d); }, kChecked, kInner, 0},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    taven_sim::ResetCaptures();
    EXPECT_EQ(c.call(), c.result);
    EXPECT_EQ(LinesOf(c.name, c.message), 1u);
    const auto nulls = taven_sim::FindReports("EH0002");
    // The count is checked in both directions: a row of another kind must produce no EH0002 at
    // all. EXPECT lets the loop go on after a mismatch, which is why the next condition tests for
    // an empty list before reading nulls[0].
    EXPECT_EQ(nulls.size(), c.report == kNull ? 1u : 0u);
    if (c.report == kNull && !nulls.empty()) {
      EXPECT_EQ(ovra_test::KeyValues(nulls[0]), (std::vector<std::string>{"param=videoProcessor"}));
    }
    // Rows that expect another kind of report, or none, must not produce an inner report with this
    // text.
    EXPECT_EQ(InnerReports(c.message), c.report == kInner ? 1u : 0u);
  }
}

TEST_F(Failures, AnEngineVersionOutsideTheTableLeavesTheVersionUnknown) {
  // 400 has three digits, so it passes the length check and is refused one step later, when the
  // manager looks the version up. The status is again 200006, but it arrives in the InitFailed
  // line and not in the QueryFailed one.
  taven_sim::SetOvraVersionAnswer(400);
  EXPECT_EQ(CallImageExport(), kInternal);
  const std::string message = "[Unknown][Kernel]ovra kernel is unknown version 400.";
  EXPECT_EQ(taven_sim::CountLogs(message), 1u);
  EXPECT_EQ(InnerReports(message), 1u);
  ExpectManagerLine(InitFailed(200006));
  ExpectMissingImageProcessor();
  // Any attempt from here on ends at the length check again, and the version must still read -1
  // after the refused 400.
  taven_sim::SetOvraVersionAnswer(99);
  EXPECT_EQ(OvraManager::GetInstance().GetOvraVersion(), -1);
}

TEST_F(Failures, EachRuntimeStepOfTheQueryFailsCleanlyAndIsRetried) {
  taven_sim::SetOvraVersionAnswer(99);  // a query that gets through still fails
  // The raw runtime code. It appears unchanged in the line of the failing step, while the
  // manager's line carries the value converted by RuntimeStatus.
  constexpr int32_t kCode = 207001;
  // The rows follow the order of the query: create a stream, allocate device memory, launch the
  // kernel, queue the copy of its four-byte answer, then wait for the stream. Each row therefore
  // leaves more to clean up than the one before.
  const struct {
    const char* function;
    std::string message;
  } cases[] = {
      {"rtStreamCreate", "[Create][Stream]create stream failed, runtime errorCode = 207001."},
      {"rtMalloc", "[Malloc][Mem]alloc device memory failed, runtime errorCode = 207001"},
      {"rtCpuKernelLaunch",
       "[Get][Version]ovra get version call rtCpuKernelLaunch failed, runtime errorCode = 207001."},
      {"rtMemcpyAsync", "[Copy][Mem]memcpy to host memory failed, size = 4, runtime errorCode = 207001."},
      {"rtStreamSynchronize", "[Sync][Stream]synchronize stream failed, runtime errorCode = 207001"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.function);
    taven_sim::ResetCaptures();
    // Baselines for this round. Streams and blocks are compared with what was live before the
    // call, not with zero.
    const size_t streams = taven_sim::Streams().size();
    const size_t blocks = taven_sim::LiveMemory().size();
    const uint64_t attempts = taven_sim::CallCount("rtStreamCreate");
    // One call fails and the next one gets through, which lets the later attempts in this round
    // pass the same step.
    taven_sim::FailCalls(c.function, 1, kCode);
    EXPECT_EQ(CallImageExport(), kInternal);
    EXPECT_EQ(taven_sim::CountLogs(c.message), 1u);
    EXPECT_EQ(CallReports(c.message), 1u);
    ExpectManagerLine(QueryFailed(RuntimeStatus(kCode)));
    // This line would mean that the query went on to judge an answer it never received.
    EXPECT_EQ(taven_sim::CountLogs("unknown ovra version length"), 0u);
    EXPECT_EQ(taven_sim::Streams().size(), streams);
    EXPECT_EQ(taven_sim::CallCount("rtStreamCreate"), attempts + 1);
    // Turned into a std::string so that the comparisons below look at the text; on const char*
    // they would compare addresses.
    const std::string function = c.function;
    // In the first three rows no kernel has been queued, so a buffer that was allocated can be
    // released at once and the number of blocks is unchanged.
    if (function != "rtStreamSynchronize" && function != "rtMemcpyAsync") {
      EXPECT_EQ(taven_sim::LiveMemory().size(), blocks);
      continue;
    }
    // The kernel may still run after a copy that could not be queued behind
    // it, and the kernel and the copy after a failed synchronisation: their
    // buffer stays, and the next query takes it over and frees it once its
    // own synchronisation succeeded: not when it fails before its kernel.
    EXPECT_EQ(taven_sim::LiveMemory().size(), blocks + 1);
    // Second attempt, now stopped at the launch. It must neither allocate a new buffer nor free
    // the one left over, so a baseline of 10 blocks stays at 11.
    taven_sim::ResetCaptures();
    taven_sim::FailCalls("rtCpuKernelLaunch", 1, kCode);
    EXPECT_EQ(CallImageExport(), kInternal);
    EXPECT_EQ(taven_sim::CallCount("rtMalloc"), 0u);
    EXPECT_EQ(taven_sim::CallCount("rtFree"), 0u);
    EXPECT_EQ(taven_sim::LiveMemory().size(), blocks + 1);
    // Third attempt, with no failure injected. The answer 99 is read and refused for its length,
    // which proves that the synchronisation was passed; the inherited buffer is then freed and the
    // baseline of 10 is reached again, still without a new allocation.
    taven_sim::ResetCaptures();
    EXPECT_EQ(CallImageExport(), kInternal);
    EXPECT_EQ(taven_sim::CountLogs("unknown ovra version length"), 1u);
    EXPECT_EQ(taven_sim::CallCount("rtMalloc"), 0u);
    EXPECT_EQ(taven_sim::LiveMemory().size(), blocks);
  }
}

TEST_F(Failures, AQueryWithoutItsArgumentBlockFailsCleanlyAndIsRetried) {
  // The test needs its own hook in operator new. Where a sanitizer provides that operator the
  // fault cannot be injected, so the test is skipped.
  if (!ovra_test::AllocationFaultsAvailable()) GTEST_SKIP() << "operator new belongs to the sanitizer";
  taven_sim::SetOvraVersionAnswer(99);
  taven_sim::ResetCaptures();
  const size_t streams = taven_sim::Streams().size();
  const size_t blocks = taven_sim::LiveMemory().size();
  // The fault is chosen by allocation size, 28 bytes, so this number has to follow if the size of
  // the query's argument block changes.
  ovra_test::FailNthAllocationOfSize(0, 28);
  EXPECT_EQ(CallImageExport(), kInternal);
  // Disarmed before the checks, which allocate strings of their own.
  EXPECT_TRUE(ovra_test::DisarmAllocationFault());
  EXPECT_EQ(taven_sim::CountLogs("[Check][args]param must not be null."), 1u);
  // The failed allocation surfaces as an invalid parameter, and the manager's line carries that
  // code without any runtime conversion.
  ExpectManagerLine(QueryFailed(TVL_OVRA_ERROR_INVALID_PARAM));
  // The query must give up before the launch, and the stream and memory counts below must be back
  // at their earlier values.
  EXPECT_EQ(taven_sim::CallCount("rtCpuKernelLaunch"), 0u);
  EXPECT_EQ(taven_sim::Streams().size(), streams);
  EXPECT_EQ(taven_sim::LiveMemory().size(), blocks);
}

TEST_F(Failures, AFailedRunModeReadStopsBeforeTheQuery) {
  // 17 is an arbitrary marker that comes back unchanged in the message. No engine answer is set,
  // because the run mode is read first and the query is not reached.
  taven_sim::FailCalls("tvlrtGetRunMode", 1, 17);
  EXPECT_EQ(CallImageExport(), kInternal);
  const std::string message = "[Get][RunMode]get run mode failed, errorCode = 17.";
  EXPECT_EQ(taven_sim::CountLogs(message), 1u);
  EXPECT_EQ(InnerReports(message), 1u);
  EXPECT_EQ(VersionLaunches(), 0u);
  ExpectMissingImageProcessor();
}

TEST_F(Failures, AFailedProcessorAllocationLeavesNoProcessors) {
  // 100 is a version the manager accepts, so the attempt gets as far as creating the processors.
  // Each round must therefore really hit its fault: a missed one would make the manager ready too
  // early for the tests that follow.
  taven_sim::SetOvraVersionAnswer(100);
  using Fault = OvraManager::AllocFault;
  // Each processor fails in two ways, by a null result and by an exception. The two throwing
  // faults share one text, so the scoped trace does not tell these rows apart.
  const struct {
    Fault fault;
    std::string message;
  } cases[] = {
      {Fault::kImageNull, "[Check][Malloc]Allocate memory for [imageProcessor_] failed."},
      {Fault::kVideoNull, "[Check][Malloc]Allocate memory for [videoProcessor_] failed."},
      {Fault::kImageThrows, "[Define][Object]define object image processor with unique_ptr failed."},
      {Fault::kVideoThrows, "[Define][Object]define object image processor with unique_ptr failed."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    taven_sim::ResetCaptures();
    OvraManager::SetAllocFault(c.fault);
    // Asks for the video processor in the image rows as well: a failed image processor must leave
    // the manager without a video processor too.
    EXPECT_EQ(tvlvdecSendFrame(nullptr, nullptr, nullptr, nullptr, nullptr), kInternal);
    // Cleared straight after the call so that the fault cannot reach a later attempt.
    OvraManager::SetAllocFault(Fault::kNone);
    EXPECT_EQ(taven_sim::CountLogs(c.message), 1u);
    EXPECT_EQ(InnerReports(c.message), 1u);
    ExpectManagerLine(InitFailed(200000));
    EXPECT_EQ(LinesOf("tvlvdecSendFrame", Header("OVRA") + "[Check][VideoProcessor]video processor is null."), 1u);
  }
}

// Last: the manager becomes ready.
TEST_F(Failures, AFailedFreeOrStreamDestroyAfterAGoodAnswerStillSucceeds) {
  taven_sim::SetOvraVersionAnswer(100);
  // Both clean-up calls fail once, after the answer has been read. The manager logs and reports
  // them with their raw codes but still completes its initialisation.
  taven_sim::FailCalls("rtFree", 1, 207001);
  taven_sim::FailCalls("rtStreamDestroy", 1, 107001);
  EXPECT_EQ(CallImageExport(), 100000);  // from the processor: the null channel is refused
  const std::string freeFailed = "[Free][Mem]free device memory failed, runtime errorCode = 207001";
  const std::string destroyFailed = "[Destroy][Stream]destory stream failed, runtime errorCode = 107001";
  EXPECT_EQ(taven_sim::CountLogs(freeFailed), 1u);
  EXPECT_EQ(CallReports(freeFailed), 1u);
  EXPECT_EQ(taven_sim::CountLogs(destroyFailed), 1u);
  EXPECT_EQ(CallReports(destroyFailed), 1u);
  // This line comes from behind the processor check, so it shows that the call reached a real
  // processor; with the manager not ready the same null arguments gave 500000.
  EXPECT_EQ(LinesOf("tvlovraVpcResizeAsync", Header("OVRA") + "[Check][channelDesc]param must not be null."), 1u);
  EXPECT_TRUE(taven_sim::FindReports("EH0002").empty());
  // The version and the processor are now kept, which is why a test that needs an uninitialised
  // manager must be defined above this one.
  EXPECT_EQ(OvraManager::GetInstance().GetOvraVersion(), 100);
  EXPECT_NE(OvraManager::GetInstance().GetImageProcessor(), nullptr);
}

}  // namespace
