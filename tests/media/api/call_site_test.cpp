// The function and source file that the lines and reports of the media
// library name: one provoked refusal of each family whose lines are written
// by a shared step on behalf of its caller, or inside an entry point's body.
// Runs without a vision processor (run mode 2) and against the adapter
// library that lacks the set-device symbol.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/ovra_device_id_dev.h"
#include "device_fixture.h"
#include "engine/Runtime.h"
#include "engine/Sqe.h"
#include "graph_ops.h"
#include "hdc/vdec_chan_mgr_hdc.h"
#include "jpeg/JpegeChnlContext.h"
#include "log_site.h"
#include "ovra_graph.h"
#include "taven/alog.h"
#include "vpc/processor/VpcProcessor.h"

namespace {

class CallSiteTest : public ovra_test::DeviceTest {};

TEST_F(CallSiteTest, RefusalsNameTheFunctionAndFileThatRefuse) {
  ASSERT_EQ(Ovra::Vpc::VpcProcessor::Instance(), nullptr) << "run mode 2: no vision processor";
  std::vector<uint8_t> entries = ovra_test::EntryArea(0);
  std::vector<uint8_t> args(2048);
  OvraSqeInfo info = ovra_test::SqeInfoOver(entries, args);
  const auto build = [&](const char* type, size_t addrs) {
    taven_sim::GraphOp op(type);
    op.AddInput(gx::FORMAT_NHWC, gx::DT_UINT8, ovra_test::PicShape(gx::FORMAT_NHWC, 64, 48));
    op.AddOutput(gx::FORMAT_NHWC, gx::DT_UINT8, ovra_test::PicShape(gx::FORMAT_NHWC, 64, 48));
    (void)Ovra::BuildOvraCmdlistV2(op.Context(), ovra_test::Addrs(addrs), info);
  };
  // A build of the vision operator `type` as the kernel tests make it.
  const auto buildVision = [](const std::string& type) {
    for (const ovra_test::VisionOp& v : ovra_test::VisionOps()) {
      if (type != v.type) continue;
      ovra_test::OpPtr op = v.make();
      ovra_test::OpBuild run;
      (void)run.Run(*op, v.addrs);
    }
  };
  ovra_test::ExpectSites({
      // Entry points: their own steps and the checks they share.
      {"build check", [&] { (void)Ovra::BuildOvraCmdlistV2(nullptr, {}, info); }, DLOG_ERROR,
       "context is NULL, please Check.\n", {"BuildOvraCmdlistV2", "GraphOvraAdaptApi.cpp"}, true},
      {"size query", [] {
         uint64_t size = 0;
         (void)Ovra::CalcOpWorkspaceMemSize(nullptr, size);
       },
       DLOG_ERROR, "context is NULL, please Check. \n", {"CalcOpWorkspaceMemSize", "GraphOvraAdaptApi.cpp"}, true},
      {"batch launch", [] { (void)Ovra::WexaBatchTaskLaunch(nullptr, 1, nullptr); }, DLOG_ERROR,
       "taskSqe is nullptr.", {"WexaBatchTaskLaunch", "GraphOvraAdaptApi.cpp"}, true},
      {"multiple launch", [&] { (void)Ovra::WexaMultipleTaskLaunch(entries.data(), 1, nullptr); }, DLOG_ERROR,
       "stream is nullptr.", {"WexaMultipleTaskLaunch", "GraphOvraAdaptApi.cpp"}, true},
      {"launch count", [&] { (void)Ovra::WexaMultipleTaskLaunch(entries.data(), 11, ovra_test::Addr(0x10)); },
       DLOG_ERROR,
       "value [11] for [sqeCount] is invalid. sqeCount is 11, greater than max count 10.",
       {"WexaMultipleTaskLaunch", "GraphOvraAdaptApi.cpp"}, false},
      {"free", [&] {
         void* memory = nullptr;
         ASSERT_EQ(Ovra::Runtime::MallocReadOnlyMem(&memory, 64, 0), 0);
         Ovra::Sqe sqe{};
         sqe.SetAddr(Ovra::Sqe::kWordCmdListAddr, reinterpret_cast<uintptr_t>(memory));
         std::memcpy(entries.data(), &sqe, sizeof(sqe));
         Ovra::FreeSqeReadOnlyMem(entries.data());
       },
       DLOG_DEBUG, "free read only memory, sqe index:0", {"FreeSqeReadOnlyMem", "GraphOvraAdaptApi.cpp"}, false},
      // The adapter's operation that asked for the kernel.
      {"adapter build", [&] { build("CallSiteUnknownType", 2); }, DLOG_ERROR,
       "Kernel [CallSiteUnknownType] is not supported.", {"BuildCmdlist", "GraphOvraAdapter.cpp"}, true},
      {"adapter size", [] {
         taven_sim::GraphOp op("CallSiteUnknownType");
         uint64_t size = 0;
         (void)Ovra::CalcOpWorkspaceMemSize(op.Context(), size);
       },
       DLOG_ERROR, "Kernel [CallSiteUnknownType] is not supported.", {"CalcWorkSpaceMemSize", "GraphOvraAdapter.cpp"},
       true},
      // The kernel's own step and source file, through the base's shared
      // steps and the adjust kernels' entry steps.
      {"vision kernel", [&] { buildVision("Resize"); }, DLOG_ERROR,
       "vpcProcessor_ is nullptr", {"BuildCmdlistBySqeInfo", "ResizeKernel.cpp"}, true},
      {"brightness entry", [&] { buildVision("AdjustBrightness"); },
       DLOG_ERROR, "vpcProcessor_ is nullptr", {"BuildCmdlistBySqeInfo", "AdjustBrightnessKernel.cpp"}, true},
      {"hue entry", [&] { buildVision("AdjustHue"); }, DLOG_ERROR,
       "vpcProcessor_ is nullptr", {"BuildCmdlistBySqeInfo", "AdjustHueKernel.cpp"}, true},
      // The warp kernels' shared entry step.
      {"rotate entry", [&] { buildVision("Rotate"); }, DLOG_ERROR, "vpcProcessor_ is nullptr",
       {"BuildCmdlistBySqeInfo", "RotateKernel.cpp"}, true},
      {"affine entry", [&] { buildVision("WarpAffineV2"); }, DLOG_ERROR, "vpcProcessor_ is nullptr",
       {"BuildCmdlistBySqeInfo", "WarpAffineV2Kernel.cpp"}, true},
      {"pictures", [&] { build("YUVToRGB", 0); }, DLOG_ERROR, "Build src pic info fail.",
       {"BuildOvraArgs", "ConvertColorKernel.cpp"}, true},
      // The module's lookup of an output queue.
      {"output queue", [] { (void)ovra::VdecChanMgr::GetInstance().GetVdecChan(1124, 0); }, DLOG_ERROR,
       "invalid device, devId: 1124.", {"GetVdecChan", "vdec_chan_mgr_hdc.cpp"}, true},
      // The set-device binding.
      {"set-device binding", [] { ovra::OvraDeviceDev dev; }, DLOG_WARN,
       "ovra dev function KoMpiSysSetDeviceId not load", {"OvraDevLoadFunc", "ovra_device_id_dev.cpp"}, false},
      // The JPEG encode channel's device buffer.
      {"encode buffer", [] {
         Ovra::Jpege::JpegeChnlContext context;
         ko_venc_chn_attr attr{};
         attr.venc_attr.type = KO_PT_JPEG;
         attr.venc_attr.pic_width = 64;
         attr.venc_attr.pic_height = 48;
         taven_sim::FailCalls("rtMalloc", 1, 207001);
         (void)context.Create(attr);
       },
       DLOG_ERROR, "malloc device buffer failed", {"AllocBuffer", "JpegeChnlContext.cpp"}, true, true},
  });
}

}  // namespace
