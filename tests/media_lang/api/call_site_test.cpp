// The function and source file that the lines of the descriptor media
// library name: one provoked line of each step that a shared helper, a
// placement template or a version form writes on behalf of the operation it
// serves, and of each step that the library names for its own lines. Runs in
// the engine version and run mode of its registration; a row that needs
// another one is skipped.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ImageProcessorV200.h"
#include "VideoProcessorV200.h"
#include "alloc_fault.h"
#include "call_sites.h"
#include "desc_fixture.h"
#include "kernel_args.h"
#include "ovra_channel_descs.h"
#include "ovra_manager.h"
#include "ovra_util.h"
#include "picture_maker.h"
#include "taven/runtime.h"
#include "taven_sim/device.h"
#include "taven_sim/sim.h"
#include "tvl_ovra.h"
#include "vdec_fixture.h"
#include "vdec_steps.h"

namespace {

using tvl::ovra::OvraManager;
using tvl::ovra::VideoProcessor;
using tvl_test::DecodeChannel;
using tvl_test::ReportThread;
using tvl_test::Site;
using Row = tvl_test::SiteRow;
// The condition of a row that holds in both engine versions and both run modes. Rows bound to one
// version name V100 or V200 instead.
constexpr auto Any = tvl_test::Always;

constexpr int32_t kFault = 107000;
// The descriptors and the thread that serves their callbacks must carry the same id, so both take
// it from here.
constexpr uint64_t kReportThread = 0xca11;

bool V100() { return OvraManager::GetInstance().GetOvraVersion() == 100; }
// Any version other than 100 counts as version 200, so the two conditions can neither both hold
// nor both fail.
bool V200() { return !V100(); }
bool Host() { return tvl_test::HostRunMode(); }

// Ends the device's encoder of a channel whose destroy kernel never ran.
void EndDevice(const char* kernel, uint64_t image) {
  // The argument block carries a single address, the image that the kernel is to work on. The
  // kernel is launched straight through the runtime, past the library, which has already let go of
  // the channel.
  std::vector<uint8_t> block = tvl::ovra::MakeKernelArgs({image}, 0);
  EXPECT_EQ(rtCpuKernelLaunch("libovra_kernels.so", kernel, 1, block.data(), static_cast<uint32_t>(block.size()),
                              nullptr, nullptr),
            RT_ERROR_NONE);
}

// The video run mode of the processors, changed for one scope.
class VideoRunMode {
 public:
  // The old mode is saved before the new one is set. The mode is static and so shared by the whole
  // process: left at an unknown value, it would make the creations and destructions of the later
  // rows fail.
  explicit VideoRunMode(uint32_t mode) : saved_(VideoProcessor::GetRunMode()) { VideoProcessor::SetRunMode(mode); }
  ~VideoRunMode() { VideoProcessor::SetRunMode(saved_); }

 private:
  uint32_t saved_;
};

// A parameter record of `length` bytes (only the first eight exist).
tvl::ovra::OvraChannelParam Record(uint64_t length) {
  // The claimed length may be far above the eight zero bytes behind it, so a longer record suits
  // only a row whose length is refused before the bytes are read. The array deleter is needed
  // because a shared_ptr to uint8_t would otherwise call plain delete on an array.
  std::shared_ptr<uint8_t> bytes(new uint8_t[8](), std::default_delete<uint8_t[]>());
  return tvl::ovra::OvraChannelParam{length, bytes};
}

class CallSites : public tvl_test::DescTest {
 protected:
  void TearDown() override {
    // The report thread stops first, so that it no longer serves callbacks while the base class
    // takes down what they rely on.
    reports_.Stop();
    DescTest::TearDown();
  }
  // An encode channel descriptor with its callback and report thread set.
  static tvlvencChannelDesc* EncodeDesc() {
    // The caller owns the descriptor and has to destroy it. The checks are EXPECTs since the
    // function returns a value.
    tvlvencChannelDesc* desc = tvlvencCreateChannelDesc();
    EXPECT_NE(desc, nullptr);
    EXPECT_EQ(tvlvencSetChannelDescThreadId(desc, kReportThread), 0);
    // The user data given with a frame is the address of an atomic counter, and each callback adds
    // one to it. A lambda without captures is needed here, as the library takes a plain function
    // pointer.
    EXPECT_EQ(
        tvlvencSetChannelDescCallback(desc, [](tvlovraPicDesc*, tvlovraStreamDesc*,
                                               void* done) { static_cast<std::atomic<int>*>(done)->fetch_add(1); }),
        0);
    // The frames that the encode rows send follow from this size: 64 * 32 * 3 / 2 = 3072 bytes,
    // one and a half bytes per pixel.
    EXPECT_EQ(tvlvencSetChannelDescPicWidth(desc, 64), 0);
    EXPECT_EQ(tvlvencSetChannelDescPicHeight(desc, 32), 0);
    return desc;
  }

  ReportThread reports_{kReportThread};
};

TEST_F(CallSites, DescriptorLinesNameTheirOperation) {
  const std::string imageProcessor = "ImageProcessor.cpp";
  // The encode channel descriptors are made and destroyed by a class of the running version, so
  // their lines name a different file in each. The decode counterparts name VideoProcessor.cpp in
  // both.
  const std::string videoFile = V100() ? "VideoProcessor.cpp" : "VideoProcessorV200.cpp";
  // A row holds a name, a condition, a piece of the expected line and an action. The action
  // provokes the line and returns the function and file that it must name, so the expected site
  // can depend on the version, the run mode or what the call did.
  const std::vector<Row> rows = {
      {"image channel creation", Any, "start to execute tvlovraCreateChannelDesc",
       [&] {
         tvlovraChannelDesc* desc = tvlovraCreateChannelDesc();
         EXPECT_EQ(tvlovraDestroyChannelDesc(desc), 0);
         return Site{"tvlovraCreateChannelDesc", imageProcessor};
       }},
      {"image channel destruction", Any, "destroy OvraChannelDesc info",
       [&] {
         tvlovraChannelDesc* desc = tvlovraCreateChannelDesc();
         EXPECT_EQ(tvlovraDestroyChannelDesc(desc), 0);
         return Site{"tvlovraDestroyChannelDesc", imageProcessor};
       }},
      {"image channel zeroing", Any, "[Set][Mem]set ovraDesc extendInfo to 0 failed",
       [&] {
         taven_sim::FailCalls("memset_s", 1, 34);
         // The failed creation returns null, so the row has no descriptor to destroy.
         EXPECT_EQ(tvlovraCreateChannelDesc(), nullptr);
         return Site{Host() ? "CreateChannelDescOnHost" : "CreateChannelDescOnDevice", "channel_desc.cpp"};
       }},
      {"image channel creation failure", Any, "[Check][ChannelDesc]create channel desc failed.",
       [&] {
         // The same fault as in the row before, seen from the caller: one failure writes a line in
         // the helper of channel_desc.cpp and another in the operation that called it.
         taven_sim::FailCalls("memset_s", 1, 34);
         EXPECT_EQ(tvlovraCreateChannelDesc(), nullptr);
         return Site{"tvlovraCreateChannelDesc", imageProcessor};
       }},
      {"image channel run mode", Any, "[Unknown][Mode]unknown tvl run mode 2.",
       [&] {
         // A processor of the row's own takes the unknown mode, so the one behind the public
         // functions keeps its mode and nothing has to be restored.
         tvl::ovra::ImageProcessorV200 processor;
         processor.SetRunMode(2);
         EXPECT_EQ(processor.tvlovraCreateChannelDesc(), nullptr);
         return Site{"tvlovraCreateChannelDesc", imageProcessor};
       }},
      {"picture creation run mode", Any, "[Unknown][Mode]unkown tvl run mode 2.",
       [&] {
         tvl::ovra::ImageProcessorV200 processor;
         processor.SetRunMode(2);
         EXPECT_EQ(processor.tvlovraCreatePicDesc(), nullptr);
         return Site{"tvlovraCreatePicDesc", imageProcessor};
       }},
      {"picture destruction run mode", Any, "[Unknown][Mode]unkown tvl run mode 2.",
       [&] {
         tvl::ovra::ImageProcessorV200 processor;
         processor.SetRunMode(2);
         // The descriptor can live on the stack because the unknown mode is refused before
         // anything is released.
         tvlovraPicDesc kept{};
         EXPECT_EQ(processor.tvlovraDestroyPicDesc(&kept), TVL_OVRA_ERROR_INTERNAL);
         return Site{"tvlovraDestroyPicDesc", imageProcessor};
       }},
      {"stream creation run mode", Any, "[Check][RunMode]unkown tvl run mode 2.",
       [&] {
         // The video mode is shared by the processors, so it is changed through a guard that puts
         // it back when the row ends, even though the call goes through the manager.
         VideoRunMode mode(2);
         EXPECT_EQ(OvraManager::GetInstance().GetVideoProcessor()->tvlovraCreateStreamDesc(), nullptr);
         return Site{"tvlovraCreateStreamDesc", "VideoProcessor.cpp"};
       }},
      {"stream destruction run mode", Any, "[Check][RunMode]unkown tvl run mode 2.",
       [&] {
         VideoRunMode mode(2);
         tvlovraStreamDesc kept{};
         EXPECT_EQ(VideoProcessor::tvlovraDestroyStreamDesc(&kept), TVL_OVRA_ERROR_INTERNAL);
         return Site{"tvlovraDestroyStreamDesc", "stream_desc.cpp"};
       }},
      {"decode channel creation run mode", Any, "[Unknown][Mode]unkown tvl run mode 2.",
       [&] {
         VideoRunMode mode(2);
         EXPECT_EQ(tvlvdecCreateChannelDesc(), nullptr);
         return Site{"tvlvdecCreateChannelDesc", "VideoProcessor.cpp"};
       }},
      {"decode channel destruction run mode", Any, "vdec destroy channel desc, unkown tvl run mode 2.",
       [&] {
         // Made before the mode changes, since a creation under mode 2 would give null.
         tvlvdecChannelDesc* desc = tvlvdecCreateChannelDesc();
         {
           VideoRunMode mode(2);
           EXPECT_EQ(tvlvdecDestroyChannelDesc(desc), TVL_OVRA_ERROR_INTERNAL);
         }
         // The guard's scope has ended and the old mode is back. The refused destruction left the
         // descriptor whole, so this call can release it.
         EXPECT_EQ(tvlvdecDestroyChannelDesc(desc), 0);
         return Site{"tvlvdecDestroyChannelDesc", "VideoProcessor.cpp"};
       }},
      {"decode channel device memory", Any,
       Host() ? "malloc device memory for tvl vdec channel desc failed" : "[Malloc][Mem]alloc device memory failed",
       [&] {
         // Creation allocates device memory in either run mode, but through a different function
         // and with a different message, hence the choice in both the text and the site.
         taven_sim::FailCalls("rtMalloc", 1, kFault);
         EXPECT_EQ(tvlvdecCreateChannelDesc(), nullptr);
         return Site{Host() ? "CreateVdecChannelDescOnHost" : "CreateVdecChannelDescOnDevice", "vdec_channel_desc.cpp"};
       }},
      {"decode channel zeroing", Any, "[Set][Mem]set vdecDesc extendInfo to 0 failed",
       [&] {
         taven_sim::FailCalls("memset_s", 1, 34);
         EXPECT_EQ(tvlvdecCreateChannelDesc(), nullptr);
         return Site{Host() ? "CreateVdecChannelDescOnHost" : "CreateVdecChannelDescOnDevice", "vdec_channel_desc.cpp"};
       }},
      {"decode channel still created", Any, "Vdec channel should be destroyed first",
       [&] {
         tvlvdecChannelDesc* desc = tvlvdecCreateChannelDesc();
         // The flag is set by hand, without a channel on the device, which is enough to make the
         // destruction refuse. It must be cleared again, or the second call would refuse too and
         // the descriptor would leak.
         desc->channelCreated = true;
         EXPECT_EQ(tvlvdecDestroyChannelDesc(desc), TVL_OVRA_ERROR_CHANNEL_STILL_EXISTS);
         desc->channelCreated = false;
         EXPECT_EQ(tvlvdecDestroyChannelDesc(desc), 0);
         return Site{"tvlvdecDestroyChannelDesc", "VideoProcessor.cpp"};
       }},
      {"encode channel creation", Any, "tvlvencCreateChannelDesc success.",
       [&] {
         EXPECT_EQ(tvlvencDestroyChannelDesc(tvlvencCreateChannelDesc()), 0);
         return Site{"tvlvencCreateChannelDesc", videoFile};
       }},
      {"encode channel creation run mode", Any, "unkown tvl run mode 2.",
       [&] {
         VideoRunMode mode(2);
         EXPECT_EQ(tvlvencCreateChannelDesc(), nullptr);
         return Site{"tvlvencCreateChannelDesc", videoFile};
       }},
      {"encode channel device memory", Any,
       Host() ? "malloc device memory for tvl venc channel desc failed"
              : "[Malloc][Mem]alloc device memory failed, size =",
       [&] {
         // Version 100 allocates the default output buffer first.
         taven_sim::FailCalls("rtMalloc", 1, kFault, V100() ? 1 : 0);
         EXPECT_EQ(tvlvencCreateChannelDesc(), nullptr);
         return Site{Host() ? "CreateVencChannelDescOnHost" : "CreateVencChannelDescOnDevice", "venc_channel_desc.cpp"};
       }},
      {"encode channel zeroing", Any, "[Set][Mem]set vencDesc extendInfo to 0 failed",
       [&] {
         taven_sim::FailCalls("memset_s", 1, 34);
         EXPECT_EQ(tvlvencCreateChannelDesc(), nullptr);
         return Site{Host() ? "CreateVencChannelDescOnHost" : "CreateVencChannelDescOnDevice", "venc_channel_desc.cpp"};
       }},
      {"encode channel still created", Any, "Venc channel should be destroyed first",
       [&] {
         tvlvencChannelDesc* desc = tvlvencCreateChannelDesc();
         desc->channelCreated = true;
         EXPECT_EQ(tvlvencDestroyChannelDesc(desc), TVL_OVRA_ERROR_CHANNEL_STILL_EXISTS);
         desc->channelCreated = false;
         EXPECT_EQ(tvlvencDestroyChannelDesc(desc), 0);
         return Site{"tvlvencDestroyChannelDesc", videoFile};
       }},
      {"decode frame configuration", Any, "start to execute tvlvdecCreateFrameConfig",
       [&] {
         EXPECT_EQ(tvlvdecDestroyFrameConfig(tvlvdecCreateFrameConfig()), 0);
         return Site{"tvlvdecCreateFrameConfig", "VideoProcessor.cpp"};
       }},
      {"encode frame configuration", Any, "start to execute tvlvencCreateFrameConfig",
       [&] {
         EXPECT_EQ(tvlvencDestroyFrameConfig(tvlvencCreateFrameConfig()), 0);
         return Site{"tvlvencCreateFrameConfig", "VideoProcessor.cpp"};
       }},
      {"media memory size rule", Any, "[Check][Size]size too large",
       [&] {
         void* block = nullptr;
         // Rounding the largest 64-bit value up would wrap round to a small size, so the size rule
         // has to refuse it before anything is allocated. The row therefore has nothing to free.
         EXPECT_EQ(tvlovraMalloc(&block, UINT64_MAX), TVL_OVRA_ERROR_INVALID_PARAM);
         return Site{"GetAlignedSizeForOvra", "memory.cpp"};
       }},
      {"picture copy", Any, "memcpy between host and device failed, kind = 1, runtime",
       [&] {
         tvlovraPicDesc* pic = tvlovraCreatePicDesc();
         // The fault is armed after the descriptor exists, right before the copy that it is meant
         // for. The operation reports the runtime's failure as a non-zero result, and the
         // descriptor remains the row's to destroy.
         taven_sim::FailCalls("rtMemcpyAsync", 1, kFault);
         EXPECT_NE(tvl::ovra::CopyOvraPicDescAsync(pic, 1, Stream()), 0u);
         EXPECT_EQ(tvlovraDestroyPicDesc(pic), 0);
         return Site{"CopyOvraPicDescAsync", "ovra_util.cpp"};
       }},
      {"batch copy", Any, "memcpy between host and device failed, kind = 1, runtime",
       [&] {
         tvlovraBatchPicDesc* batch = tvlovraCreateBatchPicDesc(1);
         taven_sim::FailCalls("rtMemcpyAsync", 1, kFault);
         EXPECT_NE(tvl::ovra::CopyOvraBatchPicDescAsync(batch, 1, 1, Stream()), 0u);
         EXPECT_EQ(tvlovraDestroyBatchPicDesc(batch), 0);
         return Site{"CopyOvraBatchPicDescAsync", "ovra_util.cpp"};
       }},
  };
  // The actions hold the strings above by reference, so they must run before this function
  // returns.
  tvl_test::ExpectSites(rows);
}

// The configurations and frame configurations from the host heap, their
// allocations failing.
TEST_F(CallSites, ConfigurationAllocationsNameTheirOperation) {
  if (!ovra_test::MallocFaultsAvailable()) GTEST_SKIP() << "no malloc faults in this build";
  // The four rows expect the very same text, so the function and file are the one thing that tells
  // their lines apart.
  const std::string message = "[Malloc][Mem]malloc memory failed. size is 8.";
  const std::vector<Row> rows = {
      {"region of interest", Any, message,
       [] {
         // Armed right before the call, so that no other allocation of eight bytes takes the
         // fault. It is disarmed right after for the same reason: left over, it could strike an
         // allocation of the test itself.
         ovra_test::FailNextMallocOfSize(8);
         EXPECT_EQ(tvlovraCreateRoiConfig(0, 1, 0, 1), nullptr);
         EXPECT_TRUE(ovra_test::DisarmMallocFault());
         return Site{"tvlovraCreateRoiConfig", "ImageProcessor.cpp"};
       }},
      {"resize", Any, message,
       [] {
         ovra_test::FailNextMallocOfSize(8);
         EXPECT_EQ(tvlovraCreateResizeConfig(), nullptr);
         EXPECT_TRUE(ovra_test::DisarmMallocFault());
         return Site{"tvlovraCreateResizeConfig", "ImageProcessor.cpp"};
       }},
      {"JPEG encode", Any, message,
       [] {
         ovra_test::FailNextMallocOfSize(8);
         EXPECT_EQ(tvlovraCreateJpegeConfig(), nullptr);
         EXPECT_TRUE(ovra_test::DisarmMallocFault());
         return Site{"tvlovraCreateJpegeConfig", "ImageProcessor.cpp"};
       }},
      {"decode frame", Any, message,
       [] {
         ovra_test::FailNextMallocOfSize(8);
         EXPECT_EQ(tvlvdecCreateFrameConfig(), nullptr);
         EXPECT_TRUE(ovra_test::DisarmMallocFault());
         return Site{"tvlvdecCreateFrameConfig", "VideoProcessor.cpp"};
       }},
  };
  tvl_test::ExpectSites(rows);
}

TEST_F(CallSites, ImageProcessorLinesNameTheirStep) {
  using ovra_test::JpegRecipe;
  // Builds a JPEG stream from the default recipe, changed by the given function if there is one.
  // With nullptr the stream is the plain one that the parser accepts.
  const auto jpeg = [](void (*edit)(JpegRecipe&)) {
    JpegRecipe recipe;
    if (edit != nullptr) edit(recipe);
    return ovra_test::MakeJpeg(recipe);
  };
  // The sizes and the component count are dropped, because the rows look at the status and at the
  // lines written on the way.
  const auto info = [](const ovra_test::Bytes& stream) {
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t components = 0;
    return tvlovraJpegGetImageInfo(stream.data(), static_cast<uint32_t>(stream.size()), &width, &height, &components);
  };
  // A channel whose creation fails before its kernel ran: nothing to destroy
  // but the descriptor.
  const auto failedCreation = [](bool withNotify, const std::function<void(tvlovraChannelDesc*)>& arm) {
    tvlovraChannelDesc* desc = tvlovraCreateChannelDesc();
    // Set before the fault is armed, so that the creation starts on the path the row asks for.
    desc->needNotify = withNotify;
    arm(desc);
    EXPECT_NE(tvlovraCreateChannel(desc), 0);
    // Read after the creation, which may have changed it, and before the descriptor is destroyed,
    // after which it could no longer be read.
    const bool notify = desc->needNotify;
    EXPECT_EQ(tvlovraDestroyChannelDesc(desc), 0);
    return notify;
  };
  const std::vector<Row> rows = {
      {"channel create kernel", Any, "ovra create channel call rtCpuKernelLaunch failed",
       [&] {
         // Notify is asked for, but the flag afterwards decides which of the two functions is
         // expected to have written the line.
         const bool notify =
             failedCreation(true, [](tvlovraChannelDesc*) { taven_sim::FailCalls("rtCpuKernelLaunch", 1, kFault); });
         return Site{notify ? "OvraCreateChannelWithNotify" : "OvraCreateChannelWithoutNotify",
                     "ImageProcessorChannel.cpp"};
       }},
      {"channel create kernel without notify", V100, "ovra create channel call rtCpuKernelLaunch failed",
       [&] {
         // Without notify from the start the flag must stay false, so the site is fixed. The row
         // is bound to version 100.
         EXPECT_FALSE(
             failedCreation(false, [](tvlovraChannelDesc*) { taven_sim::FailCalls("rtCpuKernelLaunch", 1, kFault); }));
         return Site{"OvraCreateChannelWithoutNotify", "ImageProcessorChannel.cpp"};
       }},
      {"parameter area full", Any, "[Check][Offset] offset 1025 can not be larger than 1024",
       [&] {
         // One byte over the area of 1024, the smallest length that the check refuses.
         failedCreation(true, [](tvlovraChannelDesc* desc) { desc->params[2] = Record(1025); });
         return Site{"SetOvraParamToOvraChannel", "ImageProcessorChannel.cpp"};
       }},
      {"parameter area overflow", Any, "[Check][Overflow]8 adds 4294967295 overflow",
       [&] {
         // The lengths are added up in 32 bits: 8 + 4294967295 wraps round to 7. That is far below
         // the limit of 1024, so the size check alone would let it pass, and the overflow has to
         // be caught first.
         failedCreation(true, [](tvlovraChannelDesc* desc) {
           desc->params[1] = Record(8);
           desc->params[2] = Record(UINT32_MAX);
         });
         return Site{"CheckUint32AddOverflow", "extend_info.cpp"};
       }},
      {"PNG header", Any, "invalid png image size 29",
       [] {
         // The message complains of the size, so the zero bytes need not look like a PNG.
         std::vector<uint8_t> data(29, 0);
         uint32_t width = 0;
         uint32_t height = 0;
         int32_t components = 0;
         EXPECT_EQ(tvlovraPngGetImageInfo(data.data(), 29, &width, &height, &components), TVL_OVRA_ERROR_INVALID_PARAM);
         return Site{"GetPngImgInfo", "ImageProcessorCodec.cpp"};
       }},
      {"JPEG marker walk", Any, "marker is ",
       [&] {
         EXPECT_EQ(info(jpeg(nullptr)), 0u);
         return Site{"JpegdSoftManualParseMarkers", "jpeg_info.cpp"};
       }},
      {"JPEG scan header", Any, "Component:",
       [&] {
         // The same stream as in the row before. One successful parse writes lines from several
         // functions, and this row picks the one of the scan header.
         EXPECT_EQ(info(jpeg(nullptr)), 0u);
         return Site{"JpegdSoftManualParseSos", "jpeg_info.cpp"};
       }},
      {"JPEG coding check", Any, "progressive_mode is not supported currently",
       [&] {
         EXPECT_EQ(info(jpeg([](JpegRecipe& r) { r.progressive = true; })), TVL_OVRA_ERROR_JPEG_NOT_SUPPORTED);
         return Site{"CheckSuppotedImage", "jpeg_info.cpp"};
       }},
      {"JPEG table count", Any, "the num of huffman table",
       [&] {
         ovra_test::Bytes stream = jpeg([](JpegRecipe& r) { r.ownTablesPerComponent = true; });
         const size_t sos = ovra_test::FindSegment(stream, 0xDA);
         EXPECT_NE(sos, SIZE_MAX);
         // In a scan header the marker, the length and the component count take five bytes and
         // each component two, so byte 10 from the marker selects the tables of the third
         // component: 0x12 means DC table 1 and AC table 2. The test for SIZE_MAX keeps the write
         // inside the stream, since a failed EXPECT does not end the row.
         if (sos != SIZE_MAX) stream[sos + 10] = 0x12;  // five tables in all
         EXPECT_EQ(info(stream), TVL_OVRA_ERROR_JPEG_NOT_SUPPORTED);
         return Site{"tvlovraJpegGetImageInfo", "ImageProcessorJpeg.cpp"};
       }},
      {"JPEG decode size", Any, "stride width = 16 invalid",
       [&] {
         // The row passes no stride: the 16 in the message is derived from the width of the image.
         const ovra_test::Bytes stream = jpeg([](JpegRecipe& r) { r.width = 16; });
         uint32_t size = 0;
         EXPECT_EQ(tvlovraJpegPredictDecSize(stream.data(), static_cast<uint32_t>(stream.size()),
                                             PIXEL_FORMAT_YUV_SEMIPLANAR_420, &size),
                   TVL_OVRA_ERROR_INVALID_PARAM);
         return Site{"tvlovraJpegPredictDecSize", "ImageProcessorJpeg.cpp"};
       }},
      {"JPEG encode size", Any, "stride width = 60 invalid",
       [] {
         tvlovraPicDesc* pic = tvlovraCreatePicDesc();
         // Clears the whole picture description first, so that the outcome rests on the fields set
         // below.
         pic->ovraPicDesc = tcore::ovra::OvraPicDesc{};
         pic->ovraPicDesc.format = PIXEL_FORMAT_YUV_SEMIPLANAR_420;
         pic->ovraPicDesc.width = 64;
         pic->ovraPicDesc.height = 32;
         // A stride of 60 cannot hold a row of 64 pixels, so the size is refused. The
         // configuration and the picture still have to be destroyed by the row.
         pic->ovraPicDesc.widthStride = 60;
         pic->ovraPicDesc.heightStride = 32;
         tvlovraJpegeConfig* config = tvlovraCreateJpegeConfig();
         uint32_t size = 0;
         EXPECT_EQ(tvlovraJpegPredictEncSize(pic, config, &size), TVL_OVRA_ERROR_INVALID_PARAM);
         EXPECT_EQ(tvlovraDestroyJpegeConfig(config), 0);
         EXPECT_EQ(tvlovraDestroyPicDesc(pic), 0);
         return Site{"tvlovraJpegPredictEncSize", "ImageProcessorJpeg.cpp"};
       }},
      {"version-200 parameter refusal", Any, "[Check][ChannelDesc]channelDesc is null.",
       [] {
         // Called on a version-200 processor directly instead of through the public function, so
         // the row also runs when the engine is version 100.
         tvl::ovra::ImageProcessorV200 processor;
         EXPECT_EQ(processor.tvlovraSetChannelDescMatrix(nullptr, 1), TVL_OVRA_ERROR_INVALID_PARAM);
         return Site{"tvlovraSetChannelDescMatrix", "ImageProcessorV200.cpp"};
       }},
      {"version-200 parameter store", Any, "set heightConfig success, value = 1080",
       [] {
         tvl::ovra::ImageProcessorV200 processor;
         tvlovraChannelDesc* desc = tvlovraCreateChannelDesc();
         EXPECT_EQ(processor.tvlovraSetChannelDescHeight(desc, 1080), 0);
         EXPECT_EQ(tvlovraDestroyChannelDesc(desc), 0);
         return Site{"tvlovraSetChannelDescHeight", "ImageProcessorV200.cpp"};
       }},
      {"version-200 parameter default", Any, "get default width, width = 8192",
       [] {
         tvl::ovra::ImageProcessorV200 processor;
         tvlovraChannelDesc* desc = tvlovraCreateChannelDesc();
         uint32_t width = 0;
         // No width was set in this new descriptor, so the getter falls back to its default and
         // says so in the line looked for.
         EXPECT_EQ(processor.tvlovraGetChannelDescWidth(desc, &width), 0);
         EXPECT_EQ(tvlovraDestroyChannelDesc(desc), 0);
         return Site{"tvlovraGetChannelDescWidth", "ImageProcessorV200.cpp"};
       }},
  };
  tvl_test::ExpectSites(rows);
}

TEST_F(CallSites, DecodeChannelLinesNameTheirStep) {
  tvl::ovra::vdec::SetEosWaitLimit(std::chrono::milliseconds(2000));
  // One channel serves the whole table, and the rows depend on their order: create, two frames,
  // end of stream, destroy, a refused send, then a second creation whose destruction fails. A row
  // moved or removed changes what the later ones find.
  DecodeChannel channel(kReportThread, 1);
  const std::string steps = "vdec_steps.cpp";
  const std::vector<Row> rows = {
      {"decode waits", Any, V100() ? "sendFrameNotifyId is " : "sendFrameEventId is ",
       [&] {
         EXPECT_EQ(tvlvdecCreateChannel(channel.desc), 0);
         return Site{V100() ? "CreateNotifyForVdecChannel" : "CreateEventForVdecChannel", steps};
       }},
      {"get-frame work", Any, "Launch task for get stream success",
       [&] {
         EXPECT_EQ(channel.SendData(), 0);
         // The recorder counts over the life of the channel: this row waits for the first
         // callback, the next row for the second. Waiting also keeps a late callback from falling
         // into the row that follows.
         EXPECT_TRUE(channel.recorder.WaitFor(1));
         return Site{"LaunchTaskForGetStream", steps};
       }},
      {"decode frame callback", Any, "task queue size is ",
       [&] {
         EXPECT_EQ(channel.SendData(), 0);
         EXPECT_TRUE(channel.recorder.WaitFor(2));
         return Site{V100() ? "GetVdecFrameCallback" : "GetVdecFrameCallbackV200", steps};
       }},
      {"end-of-stream wait", Any, "finish to synchronize get stream for eos",
       [&] {
         EXPECT_EQ(channel.SendEos(), 0);
         // The end-of-stream frame goes through the same function as a data frame, so its wait is
         // logged under that name.
         return Site{"tvlvdecSendFrame", steps};
       }},
      {"wait release", Any, "fail to destroy sendFrameNotify,",
       [&] {
         taven_sim::FailCalls(V100() ? "rtNotifyDestroy" : "rtEventDestroy", 1, kFault);
         // A wait that cannot be released is logged and no more: the destruction still succeeds.
         EXPECT_EQ(tvlvdecDestroyChannel(channel.desc), 0);
         return Site{V100() ? "DestroyAllNotifyForVdecChannel" : "DestroyAllEventForVdecChannel", steps};
       }},
      {"send before creation", Any, "please execute tvlvdecCreateChannel before tvlvdecSendFrame",
       [&] {
         // Relies on the row before having destroyed the channel. The descriptor still exists but
         // its channel does not, so the send must be refused.
         EXPECT_EQ(tvlvdecSendFrame(channel.desc, channel.Input(), channel.Output(), nullptr, nullptr),
                   TVL_OVRA_ERROR_INVALID_PARAM);
         return Site{"tvlvdecSendFrame", steps};
       }},
      {"decode failed destruction", Any, "[Unsubscribe][Report]fail to UnSubscribeReport thread",
       [&] {
         EXPECT_EQ(tvlvdecCreateChannel(channel.desc), 0);
         // The end-of-stream descriptor cannot be made: the destruction
         // fails, destroys the device channel and releases the channel.
         taven_sim::FailCalls("rtMalloc", 1, kFault);
         taven_sim::FailCalls("rtUnSubscribeReport", 1, kFault);
         EXPECT_NE(tvlvdecDestroyChannel(channel.desc), 0);
         // Although the call reports an error, the channel must be gone on both sides: the flag is
         // cleared and the device counts no decoder. Otherwise the descriptor could not be
         // destroyed afterwards.
         EXPECT_FALSE(channel.desc->channelCreated);
         EXPECT_EQ(taven_sim::DecoderCount(), 0u);
         return Site{"VdecDestroyChannel", steps};
       }},
      {"version-200 matrix refusal", Any, "[Check][ChannelDesc]channelDesc is null.",
       [] {
         tvl::ovra::VideoProcessorV200 processor;
         EXPECT_EQ(processor.tvlvdecSetChannelDescMatrix(nullptr, 1), TVL_OVRA_ERROR_INVALID_PARAM);
         return Site{"tvlvdecSetChannelDescMatrix", "VideoProcessorV200.cpp"};
       }},
  };
  tvl_test::ExpectSites(rows);
}

TEST_F(CallSites, EncodeChannelLinesNameTheirStep) {
  // Counts the finished frames. It is atomic because the callbacks add to it on the report thread
  // while the rows read it here.
  std::atomic<int> done{0};
  tvlvencChannelDesc* desc = EncodeDesc();
  tvlvencFrameConfig* config = tvlvencCreateFrameConfig();
  tvlovraPicDesc* pic = tvlovraCreatePicDesc();
  void* data = nullptr;
  ASSERT_EQ(tvlovraMalloc(&data, 64), 0);
  ASSERT_EQ(tvlovraSetPicDescData(pic, data), 0);
  // Sends the one shared picture with the given size. The address of the counter goes along as
  // user data, which is how the callback finds it.
  const auto send = [&](uint32_t size) {
    EXPECT_EQ(tvlovraSetPicDescSize(pic, size), 0);
    return tvlvencSendFrame(desc, pic, nullptr, config, &done);
  };
  const auto waitFor = [&](int count) {
    // At most 500 rounds of 10 ms, about five seconds. The count is read once more at the end, so
    // a callback during the last sleep still counts.
    for (int i = 0; i < 500 && done.load() < count; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done.load() >= count;
  };
  const std::string steps = "venc_steps.cpp";
  // As in the decode test, the rows share one descriptor and run in order. Rows of one version are
  // skipped in the other, so they must leave the channel as they found it or come in pairs that
  // do.
  const std::vector<Row> rows = {
      {"encode waits", Any, V100() ? "venc channel rtGetNotifyID success, send notify id" : "sendFrameEventId is ",
       [&] {
         EXPECT_EQ(tvlvencCreateChannel(desc), 0);
         return Site{V100() ? "CreateNotifyForVencChannel" : "CreateEventForVencChannel", steps};
       }},
      {"picture size check", V100, "[Check][VencParameter]check venc parameter failed",
       [&] {
         // One byte is not the size of a 64 by 32 picture. Version 100 refuses it before sending,
         // so no callback follows and the counter stays as it is.
         EXPECT_EQ(send(1), TVL_OVRA_ERROR_INVALID_PARAM);
         return Site{"tvlvencSendNomalFrame", steps};
       }},
      {"picture sent", V200, "tvlvencSendFrame success.",
       [&] {
         EXPECT_EQ(send(64 * 32 * 3 / 2), 0);
         EXPECT_TRUE(waitFor(1));
         return Site{"tvlvencSendNomalFrame", steps};
       }},
      {"encode frame callback", Any,
       V100() ? "start to execute GetVencFrameCallback" : "GetVencFrameCallbackV200 begin",
       [&] {
         // The count so far depends on the version: in version 200 the row before has already
         // finished one frame, in version 100 none. Waiting for one more than that works in both.
         const int before = done.load();
         EXPECT_EQ(send(64 * 32 * 3 / 2), 0);
         EXPECT_TRUE(waitFor(before + 1));
         return Site{V100() ? "GetVencFrameCallback" : "GetVencFrameCallbackV200", steps};
       }},
      {"end of stream", Any, "rtStreamSynchronize get frame begin.",
       [&] {
         // No end of stream is sent by hand: destroying the channel sends it, and the line comes
         // from that inner step.
         EXPECT_EQ(tvlvencDestroyChannel(desc), 0);
         return Site{"tvlvencSendEosFrame", steps};
       }},
      {"output memory", V200, "tvlvencMallocOutMemory begin.",
       [&] {
         // The row before destroyed the channel, so it is created anew here and destroyed by the
         // next row. Both are version-200 rows, so version 100 skips the pair and reaches the row
         // after it with the channel in the same state.
         EXPECT_EQ(tvlvencCreateChannel(desc), 0);
         return Site{"tvlvencMallocOutMemory", steps};
       }},
      {"output memory release", V200, "tvlvencFreeOutMemory begin",
       [&] {
         EXPECT_EQ(tvlvencDestroyChannel(desc), 0);
         return Site{"tvlvencFreeOutMemory", steps};
       }},
      {"encode failed destruction", Any, "[Unsub][Report]fail to UnSubscribeReport thread",
       [&] {
         // Needs the channel to be destroyed at this point, which holds in both versions: by the
         // release row in version 200 and by the end-of-stream row in version 100.
         EXPECT_EQ(tvlvencCreateChannel(desc), 0);
         // The destroy kernel (behind version 100's end-of-stream kernel)
         // fails: the destruction releases the channel.
         taven_sim::FailCalls("rtCpuKernelLaunch", 1, kFault, V100() ? 1 : 0);
         taven_sim::FailCalls("rtUnSubscribeReport", 1, kFault);
         EXPECT_NE(tvlvencDestroyChannel(desc), 0);
         // The failed call must still clear the flag, or the destruction of the descriptor after
         // the table would be refused.
         EXPECT_FALSE(desc->channelCreated);
         // The destroy kernel was made to fail, so the encoder is still on the device. The row
         // ends it with the same kernel, using the image address that the descriptor still holds.
         EndDevice("OvraDestroyVencChannel", desc->dataBuffer.data);
         return Site{"tvlvencDestroyChannel", steps};
       }},
      {"version-200 buffer getter refusal", Any, "[Check][channelDesc]channelDesc is null",
       [] {
         tvl::ovra::VideoProcessorV200 processor;
         bool supported = false;
         // Without a descriptor there is no size to return, and the getter answers 0.
         EXPECT_EQ(processor.tvlvencGetChannelDescBufSize(nullptr, &supported), 0u);
         return Site{"tvlvencGetChannelDescBufSize", "VideoProcessorV200.cpp"};
       }},
  };
  // The rows use the descriptor, the configuration, the picture and the counter by reference, so
  // these are released only after the table has run.
  tvl_test::ExpectSites(rows);
  EXPECT_EQ(tvlvencDestroyChannelDesc(desc), 0);
  EXPECT_EQ(tvlvencDestroyFrameConfig(config), 0);
  EXPECT_EQ(tvlovraDestroyPicDesc(pic), 0);
  EXPECT_EQ(tvlovraFree(data), 0);
}

}  // namespace
