// Stream descriptors through the exports, in the run mode of the
// registration.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "VideoProcessorV200.h"
#include "desc_fixture.h"
#include "ovra_descs.h"
#include "tvl_ovra.h"

namespace {

using tvl_test::AsAddress;
using tvl_test::AsPointer;
using tvl_test::CallArgs;
using tvl_test::InnerReports;
using tvl_test::LinesOf;

class StreamDesc : public tvl_test::DescTest {};

// A setter and getter pair with its values widened to uint64_t, so that one loop can drive fields
// of different widths. The name is the ending of both export names, from which the tests build the
// names they expect in the log.
struct Field {
  const char* name;
  std::function<tvlovraError(tvlovraStreamDesc*, uint64_t)> set;
  std::function<uint64_t(const tvlovraStreamDesc*)> get;
};

// The lambdas narrow the value to the width of their setter, while the timestamp setter already
// takes 64 bits. Test values must fit the narrowest field: 256 would reach the Eos setter as 0.
// The data pointer is left out, as its accessors treat null differently.
std::vector<Field> Fields() {
  // clang-format off
  return {
      {"Size", [](tvlovraStreamDesc* d, uint64_t v) { return tvlovraSetStreamDescSize(d, static_cast<uint32_t>(v)); }, tvlovraGetStreamDescSize},
      {"Format", [](tvlovraStreamDesc* d, uint64_t v) { return tvlovraSetStreamDescFormat(d, static_cast<uint32_t>(v)); }, tvlovraGetStreamDescFormat},
      {"Timestamp", tvlovraSetStreamDescTimestamp, tvlovraGetStreamDescTimestamp},
      {"RetCode", [](tvlovraStreamDesc* d, uint64_t v) { return tvlovraSetStreamDescRetCode(d, static_cast<uint32_t>(v)); }, tvlovraGetStreamDescRetCode},
      {"Eos", [](tvlovraStreamDesc* d, uint64_t v) { return tvlovraSetStreamDescEos(d, static_cast<uint8_t>(v)); }, tvlovraGetStreamDescEos},
  };
  // clang-format on
}

TEST_F(StreamDesc, AFreshDescriptorReadsZeroAndHasA45ByteImage) {
  tvlovraStreamDesc* desc = tvlovraCreateStreamDesc();
  ASSERT_NE(desc, nullptr);
  EXPECT_EQ(LinesOf("tvlovraCreateStreamDesc", "start to execute tvlovraCreateStreamDesc"), 1u);
  for (const Field& f : Fields()) EXPECT_EQ(f.get(desc), 0u) << f.name;
  EXPECT_EQ(tvlovraGetStreamDescData(desc), nullptr);
  EXPECT_EQ(desc->dataBuffer.length, 45u);
  // In host run mode the image is a device block of its own, 45 bytes long. Otherwise the whole
  // 64-byte descriptor is allocated and dataBuffer points at the ovraStreamDesc inside it. Either
  // way the full list of rtMalloc calls is compared, so a second allocation would fail the test.
  if (tvl_test::HostRunMode()) {
    EXPECT_EQ(tvl_test::LiveBlock(AsPointer(desc->dataBuffer.data)).size, 45u);
    EXPECT_EQ(CallArgs("rtMalloc"), (std::vector<std::vector<int64_t>>{{45, 0x1000, 48}}));
  } else {
    EXPECT_EQ(desc->dataBuffer.data, AsAddress(&desc->ovraStreamDesc));
    EXPECT_EQ(CallArgs("rtMalloc"), (std::vector<std::vector<int64_t>>{{64, 0x1000, 48}}));
  }
  EXPECT_EQ(tvlovraDestroyStreamDesc(desc), 0);
  EXPECT_EQ(LinesOf("tvlovraDestroyStreamDesc", "start to execute tvlovraDestroyStreamDesc"), 1u);
  EXPECT_EQ(LinesOf("tvlovraDestroyStreamDesc", "successfully execute tvlovraDestroyStreamDesc"), 1u);
}

TEST_F(StreamDesc, FieldsLieAtTheirBytesAndEosIsStoredAsZeroOrOne) {
  tvlovraStreamDesc* desc = tvlovraCreateStreamDesc();
  ASSERT_NE(desc, nullptr);
  for (const Field& f : Fields()) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(f.set(desc, 7), 0);
    // Eos keeps no more than whether the value was zero, so 7 reads back as 1.
    EXPECT_EQ(f.get(desc), std::string(f.name) == "Eos" ? 1u : 7u);
    // For Size this looks for " tvlovraSetStreamDescSize: start to execute
    // tvlovraSetStreamDescSize" and the same for Get, at debug level. One hit each matches the one
    // set and one get made above.
    for (const std::string op : {"tvlovraSetStreamDesc", "tvlovraGetStreamDesc"}) {
      EXPECT_EQ(taven_sim::CountLogs(" " + op + f.name + ": start to execute " + op + f.name, taven_sim::kDebug), 1u);
    }
  }
  const struct {
    uint8_t in;
    uint8_t stored;
  } eos[] = {{0, 0}, {1, 1}, {2, 1}, {255, 1}};
  for (const auto& e : eos) {
    EXPECT_EQ(tvlovraSetStreamDescEos(desc, e.in), 0);
    EXPECT_EQ(tvlovraGetStreamDescEos(desc), e.stored) << int{e.in};
  }
  // The result code lies unaligned behind the one-byte flag.
  EXPECT_EQ(tvlovraSetStreamDescRetCode(desc, 0x11223344u), 0);
  EXPECT_EQ(tvlovraSetStreamDescTimestamp(desc, 0x0102030405060708ull), 0);
  const auto* image = reinterpret_cast<const uint8_t*>(&desc->ovraStreamDesc);
  // Byte 24 is the flag, still 1 from the last row of the table above, where 255 was stored as 1.
  // Bytes 25 to 28 hold 0x11223344 with its lowest byte first.
  EXPECT_EQ((std::vector<uint8_t>(image + 24, image + 29)), (std::vector<uint8_t>{1, 0x44, 0x33, 0x22, 0x11}));
  // The timestamp fills bytes 16 to 23, also lowest byte first: 0x08 at the front and 0x01 right
  // before the flag.
  EXPECT_EQ(image[16], 0x08);
  EXPECT_EQ(image[23], 0x01);
  int buffer = 0;
  EXPECT_EQ(tvlovraSetStreamDescData(desc, &buffer), 0);
  EXPECT_EQ(tvlovraGetStreamDescData(desc), &buffer);
  // A refused null must leave the earlier pointer in place, as the next line checks.
  EXPECT_EQ(tvlovraSetStreamDescData(desc, nullptr), 100000);
  EXPECT_EQ(tvlovraGetStreamDescData(desc), &buffer);
  EXPECT_EQ(ovra_test::KeyValues(ovra_test::OnlyReport()), (std::vector<std::string>{"param=dataDev"}));
  EXPECT_EQ(tvlovraDestroyStreamDesc(desc), 0);
}

// A getter answers 0 for a null descriptor, which is also what a fresh descriptor reads, so the
// log line is the one sign of the mistake.
TEST_F(StreamDesc, NullDescriptorsOnlyLogExceptForTheDataSetter) {
  for (const Field& f : Fields()) {
    SCOPED_TRACE(f.name);
    taven_sim::ResetCaptures();
    EXPECT_EQ(f.set(nullptr, 1), 100000);
    EXPECT_EQ(LinesOf("tvlovraSetStreamDesc" + std::string(f.name), "streamDesc is null."), 1u);
    EXPECT_EQ(f.get(nullptr), 0u);
    EXPECT_EQ(LinesOf("tvlovraGetStreamDesc" + std::string(f.name), "streamDesc is null."), 1u);
    EXPECT_TRUE(taven_sim::Reports().empty());
  }
  taven_sim::ResetCaptures();
  int buffer = 0;
  EXPECT_EQ(tvlovraSetStreamDescData(nullptr, &buffer), 100000);
  EXPECT_EQ(LinesOf("tvlovraSetStreamDescData", "[Check][streamDesc]param must not be null."), 1u);
  EXPECT_EQ(ovra_test::KeyValues(ovra_test::OnlyReport()), (std::vector<std::string>{"param=streamDesc"}));
  taven_sim::ResetCaptures();
  // The data getter stays silent: its null is the same answer as for a descriptor whose data was
  // never set.
  EXPECT_EQ(tvlovraGetStreamDescData(nullptr), nullptr);
  EXPECT_TRUE(taven_sim::FindLogs("tvlovraGetStreamDescData", taven_sim::kError).empty());
  // Destroying null counts as success and leaves a warning, not an error.
  EXPECT_EQ(tvlovraDestroyStreamDesc(nullptr), 0);
  const auto warnings = taven_sim::FindLogs("tvlovraDestroyStreamDesc: streamDesc is null.", taven_sim::kWarn);
  EXPECT_EQ(warnings.size(), 1u);
}

TEST_F(StreamDesc, AnAllocationFailureInAnAccessorsLogLineGivesItsFailureValue) {
  if (!ovra_test::AllocationFaultsAvailable()) GTEST_SKIP() << "operator new belongs to the sanitizer";
  // A stage whose header needs the heap; no debug line allocates before it.
  tvl::TvlErrorLogManager stage("a stage named at length", "a sub-stage named at length");
  taven_sim::SetLogLevelEnabled(taven_sim::kDebug, false);
  const struct {
    const char* function;
    std::function<uint64_t()> call;
    uint64_t failure;
    const char* line;
  } cases[] = {
      {"tvlovraSetStreamDescEos", [] { return tvlovraSetStreamDescEos(nullptr, 1); }, 100000, "streamDesc is null."},
      {"tvlovraGetStreamDescSize", [] { return tvlovraGetStreamDescSize(nullptr); }, 0, "streamDesc is null."},
      {"tvlovraGetPicDesc", [] { return AsAddress(tvlovraGetPicDesc(nullptr, 0)); }, 0,
       "param batchPicDesc is nullptr."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.function);
    taven_sim::ResetCaptures();
    // Armed directly before the call, after the captures are reset, so that the first allocation
    // inside the accessor is the one that fails.
    ovra_test::FailNthAllocation(0);
    const uint64_t got = c.call();
    // The fault is disarmed before anything is compared, because the checks build strings of their
    // own. That is why the result waits in got.
    EXPECT_TRUE(ovra_test::DisarmAllocationFault());
    EXPECT_EQ(got, c.failure);
    // The line is written without its header.
    EXPECT_EQ(LinesOf(c.function, c.line), 1u);
  }
  taven_sim::EnableAllLogLevels();
}

TEST_F(StreamDesc, AFailedDeviceAllocationGivesNullAndLeavesNothing) {
  taven_sim::FailCalls("rtMalloc", 1, RT_ERROR_MEMORY_ALLOCATION);
  EXPECT_EQ(tvlovraCreateStreamDesc(), nullptr);
  // The failing path depends on the run mode, and so does the text: outside host mode it names the
  // 64 bytes of the whole descriptor.
  const std::string text =
      tvl_test::HostRunMode()
          ? "[Malloc][Mem]malloc device memory for tvl ovra stream desc failed, runtime errorCode = 207001"
          : "[Malloc][Mem]alloc device memory failed, size = 64, runtime errorCode = 207001";
  EXPECT_EQ(tvl_test::CallReports(text), 1u);
  EXPECT_EQ(taven_sim::Reports().size(), 1u);
}

TEST_F(StreamDesc, AnotherVideoRunModeRefusesBoth) {
  // The run mode is static and outlives this test, so it is saved here and put back below. The
  // checks in between are EXPECTs; a failing ASSERT would return early and leave mode 2 to later
  // tests.
  const uint32_t runMode = tvl::ovra::VideoProcessor::GetRunMode();
  tvl::ovra::VideoProcessor::SetRunMode(2);
  tvl::ovra::VideoProcessorV200 processor;
  EXPECT_EQ(processor.tvlovraCreateStreamDesc(), nullptr);
  // A local descriptor that was never created by the library: the destroy call has to refuse it
  // before it frees anything, which the empty rtFree list confirms.
  tvlovraStreamDesc desc{};
  EXPECT_EQ(tvl::ovra::VideoProcessor::tvlovraDestroyStreamDesc(&desc), 500000);
  tvl::ovra::VideoProcessor::SetRunMode(runMode);
  EXPECT_EQ(InnerReports("[Check][RunMode]unkown tvl run mode 2."), 2u);
  EXPECT_TRUE(CallArgs("rtMalloc").empty());
  EXPECT_TRUE(CallArgs("rtFree").empty());
}

TEST_F(StreamDesc, WithoutAVideoProcessorCreateAndDestroyAnswerInternal) {
  // Replaces both processors with null and must stay in scope for the two calls below.
  tvl::ovra::OvraManager::ScopedProcessors none(nullptr, nullptr);
  EXPECT_EQ(tvlovraCreateStreamDesc(), nullptr);
  tvlovraStreamDesc desc{};
  EXPECT_EQ(tvlovraDestroyStreamDesc(&desc), 500000);
  const std::string text = "[Check][VideoProcessor]video processor is null.";
  EXPECT_EQ(LinesOf("tvlovraCreateStreamDesc", text), 1u);
  EXPECT_EQ(LinesOf("tvlovraDestroyStreamDesc", text), 1u);
  // One report from create and one from destroy; the total below rules out others.
  EXPECT_EQ(InnerReports(text), 2u);
  EXPECT_EQ(taven_sim::Reports().size(), 2u);
}

}  // namespace
