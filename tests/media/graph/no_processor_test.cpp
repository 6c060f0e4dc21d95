// Kernels made while the run mode is neither host nor device: the registry
// makes them all, their arguments are read, and the entry step of a vision
// kernel is refused. Runs in its own registration (TAVEN_SIM_RUN_MODE=2).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graph_kernel_support.h"
#include "engine/Runtime.h"
#include "graph_ops.h"
#include "picture_maker.h"
#include "vpc/executors/HostTableStaging.h"
#include "vpc/processor/VpcProcessor.h"

namespace {

using ovra_test::ErrorMessages;
using ovra_test::Scripted;
using Strings = std::vector<std::string>;

class NoProcessorTest : public ovra_test::ScriptedKernelTest {};

TEST_F(NoProcessorTest, KernelsAreMadeButTheirEntriesAreNot) {
  // Stops the test at once if the process was started in another run mode, because the
  // expectations below hold only without a processor.
  ASSERT_EQ(taven_sim::GetConfig().run_mode, 2u);
  EXPECT_EQ(Ovra::Vpc::VpcProcessor::Instance(), nullptr);
  // Creation does not ask for the processor, so even kernels that need it later are made. The
  // refusal comes when the entry is built.
  for (const char* type : {"AdjustBrightness", "DecodeJpeg", "PadV3D", "Resize", "WarpPerspective"}) {
    EXPECT_NE(Ovra::OvraKernelRegister::Instance()->GetOvraKernel(type), nullptr) << type;
  }

  // Makes the scripted kernel go on to the vision entry step, which is where the missing processor
  // is noticed.
  Scripted().vpcEntry = true;
  taven_sim::GraphOp op(ovra_test::kScriptedType);
  std::vector<uint8_t> entries = ovra_test::EntryArea(0xEE);
  std::vector<uint8_t> args(2048);
  OvraSqeInfo info = ovra_test::SqeInfoOver(entries, args);
  EXPECT_EQ(Ovra::BuildOvraCmdlistV2(op.Context(), ovra_test::Addrs(2), info), -1);
  // The arguments were read exactly once before the entry step failed, so the error does not come
  // from an earlier stage.
  EXPECT_EQ(Scripted().argsCalls, 1);
  // One message for each level, innermost first: the entry step, the kernel, the command list
  // build.
  EXPECT_EQ(ErrorMessages(),
            (Strings{"vpcProcessor_ is nullptr", "Build kernel [GraphTestScripted] cmdlist fail, ret = -1\n",
                     "Build ovra cmdlist fail, ret = -1\n"}));
  EXPECT_EQ(taven_sim::Reports().size(), 3u);
  EXPECT_EQ(entries, ovra_test::EntryArea(0xEE));
}

TEST_F(NoProcessorTest, VisionKernelsReadTheirArgumentsButBuildNothing) {
  for (const ovra_test::VisionOp& v : ovra_test::VisionOps()) {
    SCOPED_TRACE(v.type);
    taven_sim::ResetCaptures();
    ovra_test::OpPtr op = v.make();
    ovra_test::OpBuild build;
    EXPECT_EQ(build.Run(*op, v.addrs), -1);
    const std::string type = v.type;
    // These two messages close the list for each kernel here; only the messages before them depend
    // on the kernel.
    const Strings tail = {"Build kernel [" + type + "] cmdlist fail, ret = -1\n",
                          "Build ovra cmdlist fail, ret = -1\n"};
    // ImgCrop reports the missing processor through the null argument check, which gives two
    // messages and a parameter report, where the others give a single message.
    if (type == "ImgCrop") {
      EXPECT_EQ(ErrorMessages(), (Strings{"Argument [vpcProcessor_] must not be null.",
                                          "param[vpcProcessor_] is nullptr", tail[0], tail[1]}));
      // Guards the index below, which would read past the end of an empty list.
      ASSERT_FALSE(ovra_test::ReportLines().empty());
      EXPECT_EQ(ovra_test::ReportLines()[0], "EN0003 param=vpcProcessor_");
    } else {
      EXPECT_EQ(ErrorMessages(), (Strings{"vpcProcessor_ is nullptr", tail[0], tail[1]}));
      EXPECT_EQ(taven_sim::Reports().size(), 3u);
    }
    EXPECT_EQ(build.entries(), ovra_test::EntryArea(0xEE));
  }
}

// The JPEG decode kernel reads its stream and pictures; the perspective
// kernel queues its table on the caller's stream. Neither writes an entry.
TEST_F(NoProcessorTest, JpegAndPerspectiveKernelsBuildNothing) {
  // The perspective kernel queues its table on this stream, so the stream must exist before the
  // operator is built and outlive the copy.
  void* stream = nullptr;
  ASSERT_EQ(Ovra::Runtime::CreateStream(&stream), 0);
  // The nine values are the identity matrix in row order.
  ovra_test::OpPtr perspective = ovra_test::PerspectiveOp({1, 0, 0, 0, 1, 0, 0, 0, 1}, "nearest", "BORDER_REPLICATE");
  perspective->Stream(stream);
  const struct {
    std::string type;
    ovra_test::OpPtr op;
    // How many addresses the build is given.
    size_t addrs;
  } cases[] = {
      {"DecodeJpeg", ovra_test::JpegOp("DecodeJpeg", ovra_test::WithHead(ovra_test::MakeJpeg({})), 64, 32), 3},
      {"WarpPerspective", std::move(perspective), 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    taven_sim::ResetCaptures();
    ovra_test::OpBuild build;
    EXPECT_EQ(build.Run(*c.op, c.addrs), -1);
    EXPECT_EQ(ErrorMessages(), (Strings{"vpcProcessor_ is nullptr",
                                        "Build kernel [" + c.type + "] cmdlist fail, ret = -1\n",
                                        "Build ovra cmdlist fail, ret = -1\n"}));
    EXPECT_EQ(build.entries(), ovra_test::EntryArea(0xEE));
    // Waits for whatever the refused build queued, so the copy has finished before the staging
    // memory is released and the stream destroyed.
    ASSERT_EQ(Ovra::Runtime::SynchronizeStream(stream), 0);
  }
  // The build failed, yet one asynchronous copy was made: the kernel queues the table before its
  // entry is refused.
  EXPECT_EQ(taven_sim::CallCount("rtMemcpyAsync"), 1u) << "the table was queued";
  (void)Ovra::Vpc::HostTableStaging::ReleaseFinished();
  EXPECT_EQ(Ovra::Runtime::DestroyStream(stream), 0);
}

}  // namespace
