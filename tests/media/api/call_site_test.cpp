// The function and source file that the lines and reports of the media
// library name: one provoked refusal of each family whose lines are written
// by a shared step on behalf of its caller, or inside an entry point's body.
// Runs without a vision processor (run mode 2) and against the adapter
// library that lacks the set-device symbol.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "base/ovra_device_id_dev.h"
#include "device_fixture.h"
#include "engine/Runtime.h"
#include "engine/Sqe.h"
#include "graph_ops.h"
#include "hdc/vdec_chan_mgr_hdc.h"
#include "jpeg/JpegeChnlContext.h"
#include "ovra_graph.h"
#include "taven/alog.h"
#include "vpc/processor/VpcProcessor.h"

namespace {

// The function and file of a line's prefix, or of a report's suffix.
struct Site {
  std::string func;
  std::string file;
  bool operator==(const Site& o) const { return func == o.func && file == o.file; }
};

std::ostream& operator<<(std::ostream& os, const Site& s) { return os << "[" << s.func << "][" << s.file << "]"; }

// The line of `level` whose message is `message`: its site and whether it
// has the thread-id form ("[tid:%d]") rather than the T-form ("[T2]").
struct LineSite {
  Site site;
  bool threadIdForm = false;
};

std::vector<LineSite> LinesOf(int level, const std::string& message) {
  static const std::regex kPrefix(R"(^\[([^:\]]+):\d+\]\[[^\]]+\] \[([^:\]]+):\d+\] \[(tid:\d+|T2)\] ([\s\S]*)$)");
  std::vector<LineSite> lines;
  for (const taven_sim::LogLine& line : taven_sim::Logs()) {
    std::smatch match;
    if (line.level != level || !std::regex_match(line.text, match, kPrefix) || match[4] != message) continue;
    lines.push_back({{match[2], match[1]}, match[3] != "T2"});
  }
  return lines;
}

// The sites of the "EN9999" reports whose message is `message`.
std::vector<Site> ReportsOf(const std::string& message) {
  static const std::regex kSuffix(R"(^([\s\S]*)\[FUNC:([^\]]*)\]\[FILE:([^\]]*)\]\[LINE:\d+\]$)");
  std::vector<Site> sites;
  for (const taven_sim::Report& report : taven_sim::FindReports("EN9999")) {
    std::smatch match;
    if (std::regex_match(report.text, match, kSuffix) && match[1] == message) sites.push_back({match[2], match[3]});
  }
  return sites;
}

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
  struct Case {
    const char* name;
    std::function<void()> provoke;
    int level;
    std::string message;
    Site site;
    bool reported;               // an "EN9999" of the same message and site
    bool threadIdForm = false;   // the line must have the "[tid:%d]" form
  };
  const Case cases[] = {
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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    taven_sim::ResetCaptures();
    c.provoke();
    const std::vector<LineSite> lines = LinesOf(c.level, c.message);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].site, c.site);
    if (c.threadIdForm) EXPECT_TRUE(lines[0].threadIdForm);
    if (c.reported) EXPECT_EQ(ReportsOf(c.message), std::vector<Site>{c.site});
  }
}

}  // namespace
