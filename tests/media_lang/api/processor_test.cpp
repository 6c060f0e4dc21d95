// The processor classes built on their own: the defaults of unsupported
// features, the wait types and the command-list answers. (The manager
// answers 100: control-CPU kernel version 0; a processor built here has the
// kernel version it is handed, 0 until then.)
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ImageProcessorV100.h"
#include "ImageProcessorV200.h"
#include "VideoProcessorV100.h"
#include "VideoProcessorV200.h"
#include "ovra_channel_descs.h"
#include "tvl_test_support.h"

namespace {

using tvl::ovra::ImageProcessor;
using tvl::ovra::VideoProcessor;
using tvl_test::InnerReports;
using tvl_test::LinesOf;

class Processors : public tvl_test::TvlTest {};

// One row of a defaults table. The call captures the test's locals by reference, so those objects
// must outlive the ExpectDefaults run. Results of different types are widened to int64_t so that
// one column can hold them.
struct Default {
  const char* op;
  std::function<int64_t()> call;
  int64_t result;
  const char* message;  // after the (empty) stage header
  const char* feature;  // EH0006 feature and reason; null: internal error
  const char* reason;
};

// Each default logs its message under the operation's name, reports it once
// and answers its value.
void ExpectDefaults(const std::vector<Default>& defaults) {
  // The op of a row does double duty: it labels a failure through SCOPED_TRACE, and it is the name
  // under which LinesOf looks for the log line. It therefore has to match the logged operation
  // name exactly.
  for (const Default& d : defaults) {
    SCOPED_TRACE(d.op);
    // The counts below are per row. Without this reset the second row would already find two
    // reports, its own and that of the first row, and the check for one would fail.
    taven_sim::ResetCaptures();
    EXPECT_EQ(d.call(), d.result);
    EXPECT_EQ(LinesOf(d.op, d.message), 1u);
    // One report in total, whatever its kind, so a default that reported both an internal error
    // and an EH0006 would fail here. A failed ASSERT returns from this helper alone: the remaining
    // rows are skipped, while the calling test goes on with its next statement.
    ASSERT_EQ(taven_sim::Reports().size(), 1u);
    // The null feature chooses the branch, and reason is read in the other branch only. A row must
    // set both or neither, because building a std::string from a null reason is undefined.
    if (d.feature == nullptr) {
      EXPECT_EQ(InnerReports(d.message), 1u);
    } else {
      // The size check has to be an ASSERT, since reports[0] on an empty list would be an invalid
      // access.
      const auto reports = taven_sim::FindReports("EH0006");
      ASSERT_EQ(reports.size(), 1u);
      // The comparison is ordered and case-sensitive: feature comes first, then reason. That is
      // why the convert color row spells its reason "Please check" and the other rows with a
      // reason "please check".
      EXPECT_EQ(ovra_test::KeyValues(reports[0]),
                (std::vector<std::string>{std::string("feature=") + d.feature, std::string("reason=") + d.reason}));
    }
  }
}

// Lets the functions that return a pointer share the integer result column. Null becomes 0, which
// is what the create rows expect; a pointer that was unexpectedly made shows up as 1 rather than
// as an address that changes from run to run.
int64_t Ptr(const void* p) { return p == nullptr ? 0 : 1; }

// The rows pass null for nearly everything except the channel descriptor. A default that looked at
// its arguments before refusing would give another message or a second report, and its row would
// fail.
TEST_F(Processors, Version100ImageDefaultsOfUnsupportedFeatures) {
  tvl::ovra::ImageProcessorV100 p;
  tvlovraChannelDesc desc;
  uint32_t value = 0;
  // clang-format off
  const std::vector<Default> defaults = {
      {"tvlovraVpcConvertColorAsync", [&] { return p.tvlovraVpcConvertColorAsync(&desc, nullptr, nullptr, nullptr); }, 200006, "[Unsupport][Version]This version can not support vpc convert color api. Please check.", "vpc convert color api", "Please check"},
      {"tvlovraVpcPyrDownAsync", [&] { return p.tvlovraVpcPyrDownAsync(&desc, nullptr, nullptr, nullptr, nullptr); }, 200006, "[Unsupport][Version]This version can not support vpc pyramid down api. Please check.", "vpc pyramid down api", "please check"},
      {"tvlovraVpcEqualizeHistAsync", [&] { return p.tvlovraVpcEqualizeHistAsync(&desc, nullptr, nullptr, nullptr, nullptr); }, 200006, "[Unsupport][Version]This version can not support vpc equalize hist api. Please check.", "vpc equalize hist api", "please check"},
      {"tvlovraVpcMakeBorderAsync", [&] { return p.tvlovraVpcMakeBorderAsync(&desc, nullptr, nullptr, nullptr, nullptr); }, 200006, "[Unsupport][Version]This version can not support vpc make border api. Please check.", "vpc make border api", "please check"},
      {"tvlovraVpcBatchCropResizeMakeBorderAsync", [&] { return p.tvlovraVpcBatchCropResizeMakeBorderAsync(&desc, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr); }, 200006, "[Unsupport][Version]This version can not support vpc batch crop, resize and make border api. Please check.", "vpc make border api", "please check"},
      {"tvlovraVpcCalcHistAsync", [&] { return p.tvlovraVpcCalcHistAsync(&desc, nullptr, nullptr, nullptr, nullptr); }, 200006, "[Unsupport][Version]This version can not support vpc calculate hist api. Please check.", "vpc calculate hist api", "please check"},
      {"tvlovraCreateLutMap", [&] { return Ptr(p.tvlovraCreateLutMap()); }, 0, "[Create][LutMap]tvl ovra create lut map is not supported in this version. Please check.", nullptr, nullptr},
      {"tvlovraDestroyLutMap", [&] { return p.tvlovraDestroyLutMap(nullptr); }, 200006, "[Destroy][LutMap]tvl ovra destroy lut map is not supported in this version. Please check.", nullptr, nullptr},
      {"tvlovraGetLutMapDims", [&] { return p.tvlovraGetLutMapDims(nullptr); }, 0, "[Get][LutMapDims]tvl ovra get lut map dims is not supported in this version. Please check.", nullptr, nullptr},
      {"tvlovraGetLutMapData", [&] { return p.tvlovraGetLutMapData(nullptr, 0, nullptr, nullptr); }, 200006, "[Get][LutMapData]tvl ovra get lut map data is not supported in this version. Please check.", nullptr, nullptr},
      {"tvlovraCreateBorderConfig", [&] { return Ptr(p.tvlovraCreateBorderConfig()); }, 0, "[Create][BorderConfig]tvl ovra create border config is not supported in this version. Please check.", nullptr, nullptr},
      {"tvlovraDestroyBorderConfig", [&] { return p.tvlovraDestroyBorderConfig(nullptr); }, 200006, "[Destroy][BorderConfig]tvl ovra destroy border config is not supported in this version. Please check.", nullptr, nullptr},
      {"tvlovraCreateHist", [&] { return Ptr(p.tvlovraCreateHist()); }, 0, "[Unsupport][Version]This version can not support vpc hist api. Please check.", "vpc hist api", "please check"},
      {"tvlovraDestroyHist", [&] { return p.tvlovraDestroyHist(nullptr); }, 200006, "[Unsupport][Version]This version can not support vpc hist api. Please check.", "vpc hist api", "please check"},
      {"tvlovraClearHist", [&] { return p.tvlovraClearHist(nullptr); }, 200006, "[Unsupport][Version]This version can not support vpc hist api. Please check.", "vpc hist api", "please check"},
      {"tvlovraGetHistDims", [&] { return p.tvlovraGetHistDims(nullptr); }, 0, "[Unsupport][Version]This version can not support vpc hist api. Please check.", "vpc hist api", "please check"},
      {"tvlovraGetHistData", [&] { return p.tvlovraGetHistData(nullptr, 0, nullptr, nullptr); }, 200006, "[Unsupport][Version]This version can not support vpc hist api. Please check.", "vpc hist api", "please check"},
      {"tvlovraGetHistRetCode", [&] { return p.tvlovraGetHistRetCode(nullptr); }, 0, "[Unsupport][Version]This version can not support vpc hist api. Please check.", "vpc hist api", "please check"},
      {"tvlovraSetChannelDescMatrix", [&] { return p.tvlovraSetChannelDescMatrix(&desc, 1); }, 200006, "[Unsupport][Feature]Setting descMatrix for channel desc is not supported in this version. Please check.", "Setting descMatrix for channel desc", "please check"},
      {"tvlovraGetChannelDescMatrix", [&] { return p.tvlovraGetChannelDescMatrix(&desc, &value); }, 200006, "[Unsupport][Feature]Getting descMatrix for channel desc is not supported in this version. Please check.", "Getting descMatrix for channel desc", "please check"},
      {"tvlovraSetChannelDescHeight", [&] { return p.tvlovraSetChannelDescHeight(&desc, 1); }, 200006, "[Unsupport][Feature]Setting height for channel desc is not supported in this version. Please check.", "Setting height for channel desc", "please check"},
      {"tvlovraGetChannelDescHeight", [&] { return p.tvlovraGetChannelDescHeight(&desc, &value); }, 200006, "[Unsupport][Feature]Getting height for channel desc is not supported in this version. Please check.", "Getting height for channel desc", "please check"},
      {"tvlovraSetChannelDescWidth", [&] { return p.tvlovraSetChannelDescWidth(&desc, 1); }, 200006, "[Unsupport][Feature]Setting width for channel desc is not supported in this version. Please check.", "Setting width for channel desc", "please check"},
      {"tvlovraGetChannelDescWidth", [&] { return p.tvlovraGetChannelDescWidth(&desc, &value); }, 200006, "[Unsupport][Feature]Getting width for channel desc is not supported in this version. Please check.", "Getting width for channel desc", "please check"},
      {"tvlovraSetJpegdPrecisionMode", [&] { return p.tvlovraSetJpegdPrecisionMode(&desc, 1); }, 200006, "[Unsupport][Feature]Setting precision mode for channel desc is not supported in this version. Please check.", "Setting precision mode for channel desc", "please check"},
  };
  // clang-format on
  ExpectDefaults(defaults);
  EXPECT_EQ(desc.ovraDesc.channelMode, 0u);  // nothing changed
}

// The counterpart of the version-100 table for its first six rows. The return values are not
// looked at, because with null for every pointer the test says nothing about success; it asks only
// that none of the calls is turned away as unsupported.
TEST_F(Processors, Version200NoLongerRefusesTheSixVisionOperations) {
  tvl::ovra::ImageProcessorV200 p;
  p.tvlovraVpcConvertColorAsync(nullptr, nullptr, nullptr, nullptr);
  p.tvlovraVpcPyrDownAsync(nullptr, nullptr, nullptr, nullptr, nullptr);
  p.tvlovraVpcEqualizeHistAsync(nullptr, nullptr, nullptr, nullptr, nullptr);
  p.tvlovraVpcMakeBorderAsync(nullptr, nullptr, nullptr, nullptr, nullptr);
  p.tvlovraVpcBatchCropResizeMakeBorderAsync(nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr);
  p.tvlovraVpcCalcHistAsync(nullptr, nullptr, nullptr, nullptr, nullptr);
  // The tag is matched as a part of the line, so this covers "[Unsupport][Version]" and
  // "[Unsupport][Feature]" alike. Nothing is reset between the calls, so one count speaks for all
  // six.
  EXPECT_EQ(taven_sim::CountLogs("[Unsupport]"), 0u);
  EXPECT_TRUE(taven_sim::FindReports("EH0006").empty());
}

// Two rows, the setters of outPicFormat and channelId, call the plain VideoProcessor; the others
// go through VideoProcessorV100. Those two therefore pin the answer of the base class itself,
// whatever a derived class may do with the same call. Most rows expect an internal error report,
// and just the two matrix rows expect EH0006 with its feature and reason.
TEST_F(Processors, VideoDefaultsOfUnsupportedFeatures) {
  VideoProcessor base;
  tvl::ovra::VideoProcessorV100 p;
  tvlvdecChannelDesc vdec;
  tvlvencChannelDesc venc;
  bool supported = true;
  uint32_t value = 0;
  // clang-format off
  const std::vector<Default> defaults = {
      {"tvlvencSetChannelDescBufSize", [&] { return p.tvlvencSetChannelDescBufSize(&venc, 1); }, 200006, "[Unsupport][Feature]Setting bufsize for channel desc is not supported in this version. Please check.", nullptr, nullptr},
      {"tvlvencSetChannelDescBufAddr", [&] { return p.tvlvencSetChannelDescBufAddr(&venc, 1); }, 200006, "[Unsupport][Feature]Setting bufAddr for channel desc is not supported in this version. Please check.", nullptr, nullptr},
      {"tvlvencGetChannelDescBufSize", [&] { return p.tvlvencGetChannelDescBufSize(&venc, &supported) + supported; }, 0, "[Unsupport][Feature]Getting BufSize for venc channel desc is not supported in this version. Please check.", nullptr, nullptr},
      {"tvlvencGetChannelDescBufAddr", [&] { supported = true; return p.tvlvencGetChannelDescBufAddr(&venc, &supported) + supported; }, 0, "[Unsupport][Feature]Getting BufAddr for venc channel desc is not supported in this version. Please check.", nullptr, nullptr},
      {"tvlvdecSetChannelDescRefFrameNum", [&] { return p.tvlvdecSetChannelDescRefFrameNum(&vdec, 1); }, 200006, "[Unsupport][Feature]Setting refFrameNum for channel desc is not supported in this version. Please check.", nullptr, nullptr},
      {"tvlvdecGetChannelDescRefFrameNum", [&] { return p.tvlvdecGetChannelDescRefFrameNum(&vdec); }, 0, "[Unsupport][Feature]Getting refFrameNum for channel desc is not supported in this version. Please check.", nullptr, nullptr},
      {"tvlvdecSetChannelDescOutPicFormat", [&] { return base.tvlvdecSetChannelDescOutPicFormat(&vdec, PIXEL_FORMAT_RGB_888); }, 200006, "[Unsupport][Feature]Setting outPicFormat for channel desc is not supported in this version. Please check.", nullptr, nullptr},
      {"tvlvdecSetChannelDescChannelId", [&] { return base.tvlvdecSetChannelDescChannelId(&vdec, 1); }, 200006, "[Unsupport][Feature]Setting channelId for channel desc is not supported in this version. Please check.", nullptr, nullptr},
      {"tvlvdecSetChannelDescBitDepth", [&] { return p.tvlvdecSetChannelDescBitDepth(&vdec, 1); }, 200006, "[Unsupport][Feature]Setting bit depth for vedc channel desc is not supported in this version. Please check.", nullptr, nullptr},
      {"tvlvdecGetChannelDescBitDepth", [&] { return p.tvlvdecGetChannelDescBitDepth(&vdec); }, 0, "[Unsupport][Feature]Getting bit depth for vedc channel desc is not supported in this version. Please check.", nullptr, nullptr},
      {"tvlvdecSetChannelDescMatrix", [&] { return p.tvlvdecSetChannelDescMatrix(&vdec, 1); }, 200006, "[Unsupport][Feature]Setting descMatrix for channel desc is not supported in this version. Please check.", "Setting descMatrix for channel desc", "please check"},
      {"tvlvdecGetChannelDescMatrix", [&] { return p.tvlvdecGetChannelDescMatrix(&vdec, &value); }, 200006, "[Unsupport][Feature]Getting descMatrix for channel desc is not supported in this version. Please check.", "Getting descMatrix for channel desc", "please check"},
  };
  // clang-format on
  ExpectDefaults(defaults);
  // The table handed 1 to the refFrameNum setter. The field still reads 0, so the refusal came
  // without a write to the descriptor.
  EXPECT_EQ(vdec.vdecDesc.refFrameNum, 0u);
}

TEST_F(Processors, WaitTypesAndCommandListAnswersByVersion) {
  tvl::ovra::ImageProcessorV100 v100;
  tvl::ovra::ImageProcessorV200 v200;
  // The start value 7 is neither of the two answers, so the 0 expected from version 100 proves
  // that the call wrote to the reference.
  uint32_t wait = 7;
  v100.SetOvraWaitTaskType(wait);
  EXPECT_EQ(wait, 0u);
  // The same variable goes on with the 0 left by version 100; the 1 read afterwards can come from
  // version 200 alone.
  v200.SetOvraWaitTaskType(wait);
  EXPECT_EQ(wait, 1u);
  // Both lines are counted after both calls. One hit each means that each version logged its own
  // type once and not the type of the other.
  EXPECT_EQ(taven_sim::CountLogs("ovra wait task type is notify"), 1u);
  EXPECT_EQ(taven_sim::CountLogs("ovra wait task type is event."), 1u);
  // The sizes are 2 MiB for version 100 and 4 MiB for version 200. The first is also the size by
  // which the PNG stress test recognises the write buffer among the recorded allocations, so a
  // change here has to be followed there.
  EXPECT_EQ(v100.GetCmdlistBufferSize(), 2097152u);
  EXPECT_EQ(v200.GetCmdlistBufferSize(), 4194304u);
  // Control-CPU kernel version 0: none handed over.
  EXPECT_FALSE(v100.IsSupportReadOnlyCmdlist());
  // Kernel version 0 lies below the range [4, 100) in which version 100 uses the write buffer,
  // hence false here and for the read-only memory above.
  EXPECT_FALSE(v100.IsNeedCmdlistWriteBuffer());
  // Version 200 gives these two answers whatever the kernel version is; the kernel table in the
  // next test repeats them for each of its rows.
  EXPECT_TRUE(v200.IsSupportReadOnlyCmdlist());
  EXPECT_FALSE(v200.IsNeedCmdlistWriteBuffer());
  tvlovraChannelDesc desc;
  // A descriptor that is left as constructed has channelMode 0 and so is not in VPC mode. It still
  // needs the buffer, because kernel 0 is below 2, the first version that can go without one.
  EXPECT_TRUE(v200.IsNeedCmdlistBuffer(&desc));
  EXPECT_EQ(v100.SetCscMatrixForCompatibility(&desc), 0);
  // One accepted format and two refused ones. The value -1 is no listed format; it must end in the
  // same 100027 as RGB_888, so a check with an upper bound alone on a signed value would not be
  // enough.
  EXPECT_EQ(v100.ValidateJpegeInputFormat(PIXEL_FORMAT_YUYV_PACKED_422), 0);
  EXPECT_EQ(v100.ValidateJpegeInputFormat(PIXEL_FORMAT_RGB_888), 100027);
  EXPECT_EQ(v100.ValidateJpegeInputFormat(static_cast<tvlovraPixelFormat>(-1)), 100027);

  tvl::ovra::VideoProcessorV100 video100;
  tvl::ovra::VideoProcessorV200 video200;
  tvlvdecChannelDesc vdec;
  tvlvencChannelDesc venc;
  // As with the image processors, 7 is no valid answer here, so each setter has to write its own
  // descriptor for the checks to pass.
  vdec.waitTaskType = venc.waitTaskType = 7;
  video100.SetVdecWaitTaskType(&vdec);
  video100.SetVencWaitTaskType(&venc);
  EXPECT_EQ(vdec.waitTaskType, 0u);
  EXPECT_EQ(venc.waitTaskType, 0u);
  // The descriptors are reused on purpose of the order: they hold 0 from version 100, so reading 1
  // shows that version 200 overwrites a type that is already set.
  video200.SetVdecWaitTaskType(&vdec);
  video200.SetVencWaitTaskType(&venc);
  EXPECT_EQ(vdec.waitTaskType, 1u);
  EXPECT_EQ(venc.waitTaskType, 1u);
  // Four calls, four different lines. A count of one for each shows that the decoder and encoder
  // setters log under their own prefix and that no call logs the line of another.
  for (const char* line : {"vdec wait task type is notify", "venc wait task type is notify",
                           "vdec wait task type is event", "venc wait task type is event"}) {
    EXPECT_EQ(taven_sim::CountLogs(line), 1u) << line;
  }
  EXPECT_EQ(video100.tvlvencMallocOutMemory(&venc), 0);
}

// The command-list answers follow the control-CPU kernel version the
// processor was handed (by the manager, when it makes one): version 100 has
// read-only command-list memory and the write buffer for kernels [4, 100);
// a version-200 channel outside VPC mode goes without a command-list buffer
// from kernel 2 on.
TEST_F(Processors, CommandListAnswersFollowTheKernelVersionHandedOver) {
  // The rows sit on both sides of each limit: 1 and 2 for the version-200 buffer, 3 and 4 as well
  // as 99 and 100 for the version-100 memory. The last row checks that the version is compared as
  // unsigned: read as a signed number, 0xffffffff would be -1, which is below 2, and version 200
  // would wrongly ask for a buffer.
  const struct {
    uint32_t kernel;
    bool v100Memory;
    bool v200Buffer;
  } cases[] = {
      {0, false, true},  {1, false, true},  {2, false, false},   {3, false, false},
      {4, true, false},  {99, true, false}, {100, false, false}, {0xffffffffu, false, false},
  };
  tvlovraChannelDesc jpegd;
  jpegd.ovraDesc.channelMode = OVRA_CHANNEL_MODE_JPEGD;
  tvlovraChannelDesc vpc;
  // Both mode bits are set, so this descriptor counts as VPC only if the VPC bit is tested by
  // itself. Comparing the whole mode with OVRA_CHANNEL_MODE_VPC would miss it.
  vpc.ovraDesc.channelMode = OVRA_CHANNEL_MODE_VPC | OVRA_CHANNEL_MODE_JPEGD;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kernel);
    tvl::ovra::ImageProcessorV100 v100;
    tvl::ovra::ImageProcessorV200 v200;
    // The version has to be handed over before the questions below, since the answers are drawn
    // from it. Both processors are made anew for each row.
    v100.SetTcoreVersion(c.kernel);
    v200.SetTcoreVersion(c.kernel);
    EXPECT_EQ(v100.GetTcoreVersion(), c.kernel);
    EXPECT_EQ(v100.IsSupportReadOnlyCmdlist(), c.v100Memory);
    // Read-only memory and write buffer share one column because they switch together for version
    // 100: both false at 3, both true at 4, both false again at 100.
    EXPECT_EQ(v100.IsNeedCmdlistWriteBuffer(), c.v100Memory);
    EXPECT_TRUE(v200.IsSupportReadOnlyCmdlist());
    EXPECT_FALSE(v200.IsNeedCmdlistWriteBuffer());
    EXPECT_EQ(v200.IsNeedCmdlistBuffer(&jpegd), c.v200Buffer);
    // In VPC mode the buffer is needed for every kernel in the table. At kernel 2, for example,
    // the JPEGD descriptor above goes without one while this one does not.
    EXPECT_TRUE(v200.IsNeedCmdlistBuffer(&vpc));
    // A null descriptor is allowed and answered like a channel outside VPC mode: true at kernel 1,
    // false at kernel 2.
    EXPECT_EQ(v200.IsNeedCmdlistBuffer(nullptr), c.v200Buffer);
  }
}

TEST_F(Processors, InfoLinesFollowTheLogGate) {
  tvl::ovra::ImageProcessorV100 p;
  uint32_t wait = 0;
  // Only the info level is switched off, so the count of zero below shows that the line is written
  // at that level and obeys its gate.
  taven_sim::SetLogLevelEnabled(taven_sim::kInfo, false);
  p.SetOvraWaitTaskType(wait);
  EXPECT_EQ(taven_sim::CountLogs("ovra wait task type"), 0u);
  // The same call is repeated with the gate open. Without this second half, a processor that never
  // logged the line would pass the test too.
  taven_sim::EnableAllLogLevels();
  p.SetOvraWaitTaskType(wait);
  // The search is limited to the info level, so the line would not be found if it were logged at
  // another one. The ASSERT on the size guards the access to lines[0].
  const auto lines = taven_sim::FindLogs("ovra wait task type is notify", taven_sim::kInfo);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].module, 48);
}

}  // namespace
