// The version-300 image processor over recording fakes of the media module
// interfaces behind the real bridges (both libraries' objects linked): the
// media channels of an image channel and the records each operation hands
// to its bridge.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ImageProcessorV300.h"
#include "call_sites.h"
#include "desc_fixture.h"
#include "ovra_channel_descs.h"
#include "ovra_descs.h"
#include "taven/runtime.h"
#include "taven_sim/sim.h"
#include "tvl_ovra.h"
#include "tvl_ovra_descriptors.h"
#include "v300_fakes.h"

namespace {

using tvl_test::Fakes;
using tvl_test::RecordAt;
using Ops = std::vector<std::string>;

// The bridge names as the fakes record them, in calling order, so that a test can compare a whole
// creation or rollback with one list. The JPEG encode channel is created under a jpege name but
// destroyed under a venc name; a search for one common prefix would miss half of its life.
constexpr const char* kInit = "ko_mpi_sys_init_for_tvl";
constexpr const char* kVpcCreate = "ko_mpi_vpc_create_chn_for_tvl";
constexpr const char* kJpegdCreate = "ko_mpi_jpegd_create_chn_for_tvl";
constexpr const char* kPrecision = "ko_mpi_vdec_set_jpegd_precision_mode";
constexpr const char* kJpegeCreate = "ko_mpi_jpege_create_chn_for_tvl";
constexpr const char* kVpcDestroy = "ko_mpi_vpc_destroy_chn";
constexpr const char* kJpegdDestroy = "ko_mpi_jpegd_destroy_chn_for_tvl";
constexpr const char* kJpegeDestroy = "ko_mpi_venc_destroy_chn";

// A launch can carry several tasks, so the count goes over tasks and not launches: two matching
// tasks in one launch count as 2. Clear the launches first when just one step of a test is meant.
size_t KernelLaunches(const std::string& kernel) {
  size_t count = 0;
  for (const auto& launch : taven_sim::Launches()) {
    for (const auto& task : launch.tasks) count += task.kernel_name == kernel;
  }
  return count;
}

// Base of the tests below. Channels made through NewChannel or Created and pictures made through
// Picture belong to the fixture and are released in TearDown. Batches, histograms, lookup tables
// and encode configurations are made by the tests directly, and each test destroys its own.
class V300 : public tvl_test::DescTest {
 protected:
  void SetUp() override {
    DescTest::SetUp();
    Fakes().Reset();
    processor_.SetRunMode(1);
    // Several tests look for lines that successful calls write, such as "start to call ..." or
    // "picture size ...", so no level may be filtered out.
    taven_sim::EnableAllLogLevels();
  }
  // Channels go before their descriptors, since tvlovraDestroyChannelDesc refuses a descriptor
  // that still has media channels. The result of the channel destruction is ignored because a test
  // may have destroyed the channel already or never created it; the descriptor's own destruction
  // has to succeed.
  void TearDown() override {
    for (tvlovraChannelDesc* channel : channels_) {
      (void)processor_.tvlovraDestroyChannel(channel);
      EXPECT_EQ(tvlovraDestroyChannelDesc(channel), 0);
    }
    for (tvlovraPicDesc* pic : pictures_) EXPECT_EQ(tvlovraDestroyPicDesc(pic), 0);
    DescTest::TearDown();
  }
  // Makes a descriptor with its mode but no channel yet, so that a test can set further parameters
  // or arrange a failure before it calls tvlovraCreateChannel. The mode is a sum of bits: 1 for
  // the VPC channel, 2 for JPEG decode, 4 for JPEG encode and 8 for the channel on the kernel
  // path.
  tvlovraChannelDesc* NewChannel(uint32_t mode) {
    tvlovraChannelDesc* channel = tvlovraCreateChannelDesc();
    EXPECT_NE(channel, nullptr);
    EXPECT_EQ(processor_.tvlovraSetChannelDescMode(channel, mode), 0);
    channels_.push_back(channel);
    return channel;
  }
  // A channel of `mode` created, the fakes' records cleared.
  tvlovraChannelDesc* Created(uint32_t mode) {
    tvlovraChannelDesc* channel = NewChannel(mode);
    EXPECT_EQ(processor_.tvlovraCreateChannel(channel), 0);
    // The reset also starts the fakes' channel ids at 10 again. The channel returned here keeps
    // the ids it got, so a later creation in the same test can receive the same numbers; a test
    // that must tell old from new channels may not use this helper.
    Fakes().Reset();
    taven_sim::ResetCaptures();
    return channel;
  }
  // Sets the fields directly and takes the size as the product of the strides, whatever the
  // format. The addresses are made up and have no memory behind them: the first picture of a test
  // starts at 0x10000000, the second at 0x10100000. They serve to recognise a picture in a record
  // and must not be read through.
  tvlovraPicDesc* Picture(uint32_t format, uint32_t width, uint32_t height, uint32_t widthStride,
                          uint32_t heightStride) {
    tvlovraPicDesc* pic = tvlovraCreatePicDesc();
    EXPECT_NE(pic, nullptr);
    pic->ovraPicDesc.format = format;
    pic->ovraPicDesc.width = width;
    pic->ovraPicDesc.height = height;
    pic->ovraPicDesc.widthStride = widthStride;
    pic->ovraPicDesc.heightStride = heightStride;
    pic->ovraPicDesc.size = widthStride * heightStride;
    pic->ovraPicDesc.data = 0x10000000ull + pictures_.size() * 0x100000ull;
    pictures_.push_back(pic);
    return pic;
  }
  // Returns a copy taken under the channel's mutex, so a test can keep it and compare it with the
  // state after a later call. The key is the mode bit and the value the id that the media library
  // gave, for example {1, 10} for a VPC channel.
  std::map<uint32_t, int32_t> MediaChannels(tvlovraChannelDesc* channel) {
    std::lock_guard<std::mutex> lock(channel->mediaChannelMutex);
    return channel->mediaChannels;
  }

  tvl::ovra::ImageProcessorV300 processor_;
  tvl_test::ScopedTvlFakes fakes_;
  // Owned by the fixture. A test that destroyed one of these descriptors itself would leave a
  // dangling pointer for TearDown.
  std::vector<tvlovraChannelDesc*> channels_;
  std::vector<tvlovraPicDesc*> pictures_;
};

// 15 is 1 + 2 + 4 + 8. The system starts first, then the media channels follow in the order of
// their bits and take the ids 10, 11 and 12. Bit 8 adds no entry to the map; it shows as one
// launch of the OvraCreateChannel kernel.
TEST_F(V300, ModeFifteenCreatesThreeMediaChannelsThenTheKernelPathChannel) {
  tvlovraChannelDesc* channel = NewChannel(15);
  ASSERT_EQ(processor_.tvlovraCreateChannel(channel), 0);
  EXPECT_EQ(Fakes().sequence, (Ops{kInit, kVpcCreate, kJpegdCreate, kPrecision, kJpegeCreate}));
  EXPECT_EQ(MediaChannels(channel), (std::map<uint32_t, int32_t>{{1, 10}, {2, 11}, {4, 12}}));
  EXPECT_EQ(KernelLaunches("OvraCreateChannel"), 1u);
  const auto vpc = RecordAt<ko_vpc_chn_attr>(Fakes().vpc.kept[kVpcCreate][0]);
  EXPECT_EQ(std::vector<uint32_t>(vpc.attr_word, vpc.attr_word + 3), (std::vector<uint32_t>{0, 4096, 4096}));
  const auto jpegd = RecordAt<ko_vdec_chn_attr>(Fakes().vdec.kept[kJpegdCreate][0]);
  EXPECT_EQ(static_cast<uint32_t>(jpegd.type), 26u);
  EXPECT_EQ(jpegd.attr[0], 1u);
  for (size_t i = 1; i < 9; ++i) EXPECT_EQ(jpegd.attr[i], 0u);
  // The first decode call is the creation, the second the precision setting, which needs the id 11
  // that the creation returned.
  EXPECT_EQ(Fakes().vdec.calls[1].args, (std::vector<int64_t>{11, 2}));  // default precision 2
  const auto jpege = RecordAt<ko_venc_chn_attr>(Fakes().venc.kept[kJpegeCreate][0]);
  EXPECT_EQ(static_cast<uint32_t>(jpege.venc_attr.type), 26u);
  // Neither width nor height was set on the descriptor, so the encode channel takes 8192 for both,
  // as maximum and as picture size. The next test sets them and sees its own numbers here.
  EXPECT_EQ(jpege.venc_attr.max_pic_width, 8192u);
  EXPECT_EQ(jpege.venc_attr.max_pic_height, 8192u);
  EXPECT_EQ(jpege.venc_attr.pic_width, 8192u);
  EXPECT_EQ(jpege.venc_attr.pic_height, 8192u);
  EXPECT_EQ(jpege.venc_attr.buf_size, 0u);
  // The one system call is the start itself.
  EXPECT_TRUE(Fakes().sys.calls.size() == 1);  // no matrix call without a matrix parameter
}

// Optional values set on the descriptor before the creation have to arrive at the channel they
// belong to: the matrix at VPC, the precision at JPEG decode, width and height at JPEG encode.
// Each media channel's follow-up call comes right after its creation and before the next channel
// is made.
TEST_F(V300, ParametersReachTheMediaChannels) {
  tvlovraChannelDesc* channel = NewChannel(7);
  ASSERT_EQ(processor_.tvlovraSetChannelDescWidth(channel, 1920), 0);
  ASSERT_EQ(processor_.tvlovraSetChannelDescHeight(channel, 1080), 0);
  ASSERT_EQ(processor_.tvlovraSetChannelDescMatrix(channel, 3), 0);
  ASSERT_EQ(processor_.tvlovraSetJpegdPrecisionMode(channel, 1), 0);
  ASSERT_EQ(processor_.tvlovraCreateChannel(channel), 0);
  EXPECT_EQ(Fakes().sequence, (Ops{kInit, kVpcCreate, "ko_mpi_sys_set_chn_csc_matrix", kJpegdCreate, kPrecision,
                                   kJpegeCreate}));
  // The second argument is the id of the new VPC channel, 10, and the third the matrix, 3. The
  // call therefore cannot come before the VPC creation.
  EXPECT_EQ(Fakes().sys.calls[1].args, (std::vector<int64_t>{7, 10, 3, 0}));
  EXPECT_EQ(Fakes().vdec.calls[1].args, (std::vector<int64_t>{11, 1}));
  const auto jpege = RecordAt<ko_venc_chn_attr>(Fakes().venc.kept[kJpegeCreate][0]);
  EXPECT_EQ(jpege.venc_attr.max_pic_width, 1920u);
  EXPECT_EQ(jpege.venc_attr.max_pic_height, 1080u);
  EXPECT_EQ(jpege.venc_attr.pic_width, 1920u);
  EXPECT_EQ(jpege.venc_attr.pic_height, 1080u);
  // Mode 7 lacks bit 8, so no kernel runs.
  EXPECT_EQ(KernelLaunches("OvraCreateChannel"), 0u);
}

// The system is started even when no media bit is set. The map stays empty, so an empty map alone
// does not mean that the descriptor has no channel.
TEST_F(V300, ModeEightOnlyStartsTheSystemAndTheKernelPathChannel) {
  tvlovraChannelDesc* channel = NewChannel(8);
  ASSERT_EQ(processor_.tvlovraCreateChannel(channel), 0);
  EXPECT_EQ(Fakes().sequence, (Ops{kInit}));
  EXPECT_TRUE(MediaChannels(channel).empty());
  EXPECT_EQ(KernelLaunches("OvraCreateChannel"), 1u);
}

// When the system start fails nothing is created and there is nothing to roll back. The media code
// is returned unconverted, unlike the failure of an encode channel's creation, which answers
// 200000. As a signed number 0xA0028010 is -1610448880, and that is how the log line prints it.
TEST_F(V300, FailingSystemStartAnswersItsMediaCode) {
  tvlovraChannelDesc* channel = NewChannel(1);
  Fakes().sys.Answer(kInit, static_cast<int32_t>(0xA0028010u));
  EXPECT_EQ(static_cast<uint32_t>(processor_.tvlovraCreateChannel(channel)), 0xA0028010u);
  EXPECT_EQ(Fakes().sequence, (Ops{kInit}));
  EXPECT_EQ(taven_sim::CountLogs("[Call][Kompi]call kompi api [ko_mpi_sys_init_for_tvl] failed, retCode is " +
                                 std::to_string(static_cast<int32_t>(0xA0028010u))),
            1u);
  // A null descriptor is turned down with a parameter error and one EH0002 report.
  EXPECT_EQ(processor_.tvlovraCreateChannel(nullptr), 100000);
  EXPECT_EQ(tvl_test::ReportsOf("EH0002").size(), 1u);
}

// Each case lets one step of a creation fail and compares the complete call list, rollback
// included. With mode 7 the channels 10 and 11 exist when the encode channel fails; both are
// destroyed in the order they were made. The failed channel is not destroyed, as it never got an
// id.
TEST_F(V300, FailingCreationsRollBack) {
  // The sequence lists the calls up to and including the failing one, followed by the destructions
  // of the rollback.
  struct Case {
    const char* name;
    uint32_t mode;
    const char* failing;
    Ops sequence;
  };
  const Case cases[] = {
      {"JPEGE of mode 7", 7, kJpegeCreate,
       {kInit, kVpcCreate, kJpegdCreate, kPrecision, kJpegeCreate, kVpcDestroy, kJpegdDestroy}},
      // The rollback destroys no kernel-path PNGD channel: this creation has
      // not made it yet.
      {"JPEGE of mode 15", 15, kJpegeCreate,
       {kInit, kVpcCreate, kJpegdCreate, kPrecision, kJpegeCreate, kVpcDestroy, kJpegdDestroy}},
      // A channel whose follow-up failed is destroyed too.
      {"precision of mode 3", 3, kPrecision, {kInit, kVpcCreate, kJpegdCreate, kPrecision, kVpcDestroy, kJpegdDestroy}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fakes().Reset();
    taven_sim::ResetCaptures();
    tvlovraChannelDesc* channel = NewChannel(c.mode);
    const bool precision = std::string(c.failing) == kPrecision;
    if (precision) {
      Fakes().vdec.Answer(kPrecision, static_cast<int32_t>(0xA0058009u));
    } else {
      Fakes().venc.Answer(kJpegeCreate, static_cast<int32_t>(0xA008800Cu));
    }
    // The two failures answer differently: the code of the precision setting is passed on as it
    // is, while 0xA008800C from the encode creation becomes 200000.
    const int32_t expected = precision ? static_cast<int32_t>(0xA0058009u) : 200000;
    EXPECT_EQ(processor_.tvlovraCreateChannel(channel), expected);
    EXPECT_EQ(Fakes().sequence, c.sequence);
    EXPECT_TRUE(MediaChannels(channel).empty());
    // The precision setting is a follow-up of the decode channel, so its failure is reported under
    // mode 2; the encode channel is mode 4.
    const uint32_t failedMode = precision ? 2 : 4;
    EXPECT_EQ(tvl_test::CallReports("create channel " + std::to_string(failedMode) + " fail"), 1u);
    EXPECT_EQ(taven_sim::CountLogs(std::string("call kompi api [") + c.failing + "] failed"), 1u);
    // The kernel-path channel comes last in a creation, so even with mode 15 a media failure
    // leaves no kernel channel to destroy.
    EXPECT_EQ(KernelLaunches("OvraDestroyChannel"), 0u);
    taven_sim::ResetDeviceCaptures();
  }
}

// A failed creation rolls back what it made and nothing of an earlier one:
// the kernel-path PNG channel and the JPEG decode channel that a creation
// with mode 10 made stay when the mode, changed to 5, fails at the JPEG
// encode channel; only this creation's VPC channel is destroyed.
TEST_F(V300, AFailedCreationRollsBackOnlyWhatItMade) {
  // 10 is 2 + 8: a decode channel in the map and the kernel-path channel, which shows only in
  // channelCreated.
  tvlovraChannelDesc* channel = Created(10);
  ASSERT_TRUE(channel->channelCreated);
  const std::map<uint32_t, int32_t> earlier = MediaChannels(channel);
  ASSERT_EQ(earlier.size(), 1u);
  // 5 is 1 + 4, so the new creation shares no bit with the earlier one. Without bit 8 it also gets
  // past the refusal that a second creation with the PNG channel meets, and really reaches the
  // media calls.
  ASSERT_EQ(processor_.tvlovraSetChannelDescMode(channel, 5), 0);
  Fakes().venc.Answer(kJpegeCreate, static_cast<int32_t>(0xA008800Cu));
  EXPECT_EQ(processor_.tvlovraCreateChannel(channel), 200000);
  EXPECT_EQ(Fakes().sequence, (Ops{kInit, kVpcCreate, kJpegeCreate, kVpcDestroy}));
  // The decode channel of mode 2 is neither replaced nor dropped, although the mode no longer
  // names it.
  EXPECT_EQ(MediaChannels(channel), earlier);
  EXPECT_TRUE(channel->channelCreated);
  EXPECT_EQ(KernelLaunches("OvraDestroyChannel"), 0u);
}

// A failed repeated creation leaves the descriptor the channels it held: a
// mode that this creation made anew gets its earlier channel back, and the
// earlier channels go only once every media channel of a creation exists.
TEST_F(V300, AFailedRepeatedCreationKeepsTheChannelsItReplaced) {
  tvlovraChannelDesc* channel = NewChannel(3);
  ASSERT_EQ(processor_.tvlovraCreateChannel(channel), 0);
  const std::map<uint32_t, int32_t> earlier = MediaChannels(channel);
  ASSERT_EQ(earlier, (std::map<uint32_t, int32_t>{{1, 10}, {2, 11}}));
  // Only the sequence is cleared. A full reset would start the ids at 10 again, and the channels
  // of this creation could not be told from the ones it replaces.
  Fakes().sequence.clear();
  ASSERT_EQ(processor_.tvlovraSetChannelDescMode(channel, 7), 0);
  Fakes().venc.Answer(kJpegeCreate, static_cast<int32_t>(0xA008800Cu));
  EXPECT_EQ(processor_.tvlovraCreateChannel(channel), 200000);
  EXPECT_EQ(Fakes().sequence, (Ops{kInit, kVpcCreate, kJpegdCreate, kPrecision, kJpegeCreate, kVpcDestroy,
                                   kJpegdDestroy}));
  // The rollback destroyed this creation's channels 12 and 13, not 10 and 11.
  EXPECT_EQ(Fakes().vpc.calls.back().args, (std::vector<int64_t>{12}));
  EXPECT_EQ(MediaChannels(channel), earlier);

  // The failed encode creation used up no id: the last ones given were 12 and 13, so this attempt
  // gets 14, 15 and 16.
  Fakes().venc.Answer(kJpegeCreate, 0);
  Fakes().sequence.clear();
  ASSERT_EQ(processor_.tvlovraCreateChannel(channel), 0);
  // The list is the same as for the failed attempt, but here the destructions are the replacement
  // of the old channels. Only the id in the destroy call, 10 instead of 12, tells the two outcomes
  // apart.
  EXPECT_EQ(Fakes().sequence, (Ops{kInit, kVpcCreate, kJpegdCreate, kPrecision, kJpegeCreate, kVpcDestroy,
                                   kJpegdDestroy}));
  EXPECT_EQ(Fakes().vpc.calls.back().args, (std::vector<int64_t>{10}));
  EXPECT_EQ(MediaChannels(channel), (std::map<uint32_t, int32_t>{{1, 14}, {2, 15}, {4, 16}}));
}

// The kernel-path PNG channel goes with the destruction when it exists,
// whatever the mode says by then, and not when it was never made.
TEST_F(V300, ThePngChannelGoesWhenItExistsWhateverTheModeSaysNow) {
  tvlovraChannelDesc* channel = Created(15);
  ASSERT_TRUE(channel->channelCreated);
  // Taking bit 8 out of the mode must not hide the channel: the destruction goes by channelCreated
  // and not by the present mode.
  ASSERT_EQ(processor_.tvlovraSetChannelDescMode(channel, 7), 0);
  taven_sim::ClearLaunches();
  EXPECT_EQ(processor_.tvlovraDestroyChannel(channel), 0);
  EXPECT_EQ(KernelLaunches("OvraDestroyChannel"), 1u);
  EXPECT_FALSE(channel->channelCreated);
  EXPECT_TRUE(MediaChannels(channel).empty());
  // The PNG mode set on a descriptor whose channel was made without it.
  tvlovraChannelDesc* other = Created(7);
  // The reverse case: bit 8 is set now, but no kernel-path channel was made, so launching the
  // destroy kernel would be wrong.
  ASSERT_EQ(processor_.tvlovraSetChannelDescMode(other, 15), 0);
  taven_sim::ClearLaunches();
  EXPECT_EQ(processor_.tvlovraDestroyChannel(other), 0);
  EXPECT_EQ(KernelLaunches("OvraDestroyChannel"), 0u);
  EXPECT_TRUE(MediaChannels(other).empty());
}

// A media channel that cannot be destroyed does not stop the others. The failure of mode 2 is
// reported, the encode channel is still destroyed, and the call answers 0.
TEST_F(V300, DestroyGoesPastFailuresAndASecondDestroyCallsNothing) {
  tvlovraChannelDesc* channel = Created(7);
  Fakes().vdec.Answer(kJpegdDestroy, 100000);
  EXPECT_EQ(processor_.tvlovraDestroyChannel(channel), 0);
  EXPECT_EQ(Fakes().sequence, (Ops{kVpcDestroy, kJpegdDestroy, kJpegeDestroy}));
  EXPECT_EQ(tvl_test::CallReports("destroy channel failed, mode is 2"), 1u);
  // The entry of the failed channel is dropped as well, so the second destruction below finds
  // nothing to do and calls no bridge.
  EXPECT_TRUE(MediaChannels(channel).empty());
  Fakes().Reset();
  EXPECT_EQ(processor_.tvlovraDestroyChannel(channel), 0);
  EXPECT_TRUE(Fakes().sequence.empty());
}

// The new channel is made before the old one is destroyed, so the descriptor is not left without a
// channel in between. Old and new both have id 10 because Created reset the numbering; the order
// of the calls is what proves the replacement.
TEST_F(V300, RepeatedCreationReplacesTheChannelsItHolds) {
  tvlovraChannelDesc* channel = Created(1);
  ASSERT_EQ(processor_.tvlovraCreateChannel(channel), 0);
  EXPECT_EQ(Fakes().sequence, (Ops{kInit, kVpcCreate, kVpcDestroy}));
  EXPECT_EQ(Fakes().vpc.calls[1].args, (std::vector<int64_t>{10}));
  EXPECT_EQ(MediaChannels(channel), (std::map<uint32_t, int32_t>{{1, 10}}));
}

// With the PNG decode channel on the kernel path a second creation is
// refused before anything: no media channel is replaced, no kernel runs.
TEST_F(V300, ASecondCreationWithItsPngChannelIsRefused) {
  tvlovraChannelDesc* channel = Created(15);
  taven_sim::ClearLaunches();
  EXPECT_EQ(processor_.tvlovraCreateChannel(channel), 100000);
  EXPECT_EQ(taven_sim::CountLogs(
                "[Check][Channel]the channel of this descriptor already exists, destroy it before creating it again."),
            1u);
  // Not even the system start is called, so the refusal comes ahead of every bridge.
  EXPECT_TRUE(Fakes().sequence.empty());
  EXPECT_EQ(MediaChannels(channel), (std::map<uint32_t, int32_t>{{1, 10}, {2, 11}, {4, 12}}));
  EXPECT_TRUE(taven_sim::Launches().empty());
  EXPECT_TRUE(channel->channelCreated);
}

// A descriptor whose media channels exist (no kernel-path channel: mode 1)
// is not destroyed: their ids would be lost with it.
TEST_F(V300, TheDescriptorStaysWhileItsMediaChannelsExist) {
  tvlovraChannelDesc* channel = Created(1);
  // The flag stands for the kernel-path channel alone and is false here, so the refusal below has
  // to come from the media channel map.
  EXPECT_FALSE(channel->channelCreated);
  EXPECT_EQ(tvlovraDestroyChannelDesc(channel), 148051);
  EXPECT_EQ(taven_sim::CountLogs("Ovra channel should be destroyed first before running tvlovraDestroyChannelDesc"),
            1u);
  EXPECT_EQ(MediaChannels(channel), (std::map<uint32_t, int32_t>{{1, 10}}));
  EXPECT_TRUE(Fakes().sequence.empty());
  ASSERT_EQ(processor_.tvlovraDestroyChannel(channel), 0);
  EXPECT_EQ(Fakes().sequence, (Ops{kVpcDestroy}));
}

// Each operation needs the media channel of its own bit. The channel has VPC only, so an encode
// answers 500001 and writes a log line without a report. The 4 in that line is the mode bit, not a
// channel id.
TEST_F(V300, OperationWithoutItsMediaChannel) {
  tvlovraChannelDesc* channel = Created(1);
  tvlovraPicDesc* in = Picture(1, 64, 64, 64, 64);
  tvlovraJpegeConfig* config = tvlovraCreateJpegeConfig();
  // The capacity must not be zero, since that is refused with 100000 for a reason of its own.
  uint32_t size = 100;
  EXPECT_EQ(processor_.tvlovraJpegEncodeAsync(channel, in, reinterpret_cast<void*>(0x2000), &size, config, nullptr),
            500001);
  EXPECT_EQ(taven_sim::CountLogs("channel 4 is not created, please use tvlovraCreateChannel first"), 1u);
  EXPECT_TRUE(taven_sim::Reports().empty());
  EXPECT_TRUE(Fakes().sequence.empty());
  tvlovraDestroyJpegeConfig(config);
}

// Follows one call from the caller's structures to the two records the bridge receives, the source
// picture and one region. The odd source size 1921 x 1081 becomes 1920 x 1080, while the strides
// and the buffer size stay as the caller gave them.
TEST_F(V300, CropResizePasteWorkedExample) {
  tvlovraChannelDesc* channel = Created(1);
  tvlovraPicDesc* in = Picture(1, 1921, 1081, 1936, 1088);
  tvlovraPicDesc* out = Picture(1, 640, 480, 640, 480);
  // The order is left, right, top, bottom and the edges are inclusive: the width is 109 - 10 + 1 =
  // 100 and the height 219 - 20 + 1 = 200.
  tvlovraRoiConfig crop{10, 109, 20, 219};
  // The paste area decides the size after the resize, 63 - 0 + 1 = 64 each way, and its left and
  // top edges give the offsets in the destination. The destination's own 640 x 480 stays in its
  // picture record.
  tvlovraRoiConfig paste{0, 63, 0, 63};
  tvlovraResizeConfig resize{};
  ASSERT_EQ(processor_.tvlovraSetResizeConfigInterpolation(&resize, 4), 0);
  void* stream = Stream();
  ASSERT_EQ(processor_.tvlovraVpcCropResizePasteAsync(channel, in, out, &crop, &paste, &resize, stream), 0);
  auto& kept = Fakes().vpc.kept["ko_mpi_vpc_crop_resize_paste_for_tvl"];
  ASSERT_EQ(kept.size(), 2u);
  const auto source = RecordAt<ko_vpc_pic_info>(kept[0]);
  EXPECT_EQ(source.picture_width, 1920u);
  EXPECT_EQ(source.picture_height, 1080u);
  EXPECT_EQ(source.picture_width_stride, 1936u);
  EXPECT_EQ(source.picture_height_stride, 1088u);
  EXPECT_EQ(source.picture_buffer_size, 1936u * 1088u);
  EXPECT_EQ(source.picture_address, in->ovraPicDesc.data);
  const auto region = RecordAt<ko_vpc_crop_resize_paste_region>(kept[1]);
  EXPECT_EQ(region.dest_pic_info.picture_width, 640u);
  EXPECT_EQ(region.dest_pic_info.picture_height, 480u);
  EXPECT_EQ(region.crop_region.top_offset, 20u);
  EXPECT_EQ(region.crop_region.left_offset, 10u);
  EXPECT_EQ(region.crop_region.crop_width, 100u);
  EXPECT_EQ(region.crop_region.crop_height, 200u);
  EXPECT_EQ(region.resize_info.resize_width, 64u);
  EXPECT_EQ(region.resize_info.resize_height, 64u);
  EXPECT_EQ(region.resize_info.interpolation, 1u);
  EXPECT_EQ(region.dest_top_offset, 0u);
  EXPECT_EQ(region.dest_left_offset, 0u);
  // The arguments are the channel id, the number of regions and the stream.
  EXPECT_EQ(Fakes().vpc.calls[0].args, (std::vector<int64_t>{10, 1, ovra_test::Addr(stream)}));
}

// Covers two conversions made on the way to the bridge: source sizes rounded down to even numbers
// by format, and the caller's interpolation translated to the library's value. Histogram sources
// and destination pictures keep their sizes.
TEST_F(V300, EvenRuleAndInterpolations) {
  tvlovraChannelDesc* channel = Created(1);
  struct Case {
    uint32_t format, width, height, evenWidth, evenHeight;
  };
  // For 721 x 577, format 7 rounds the width alone to 720, format 1000 the height alone to 576,
  // and format 12 leaves both. Format 1 rounds both.
  const Case cases[] = {{1, 1921, 1081, 1920, 1080}, {7, 721, 577, 720, 577}, {1000, 721, 577, 721, 576},
                        {12, 721, 577, 721, 577}};
  // Each pair is the caller's value and the one the bridge must receive. The mapping is not one to
  // one: 0, 1 and 3 all become 0, and 2 and 4 both become 1.
  const uint32_t interpolations[][2] = {{0, 0}, {1, 0}, {2, 1}, {3, 0}, {4, 1}, {5, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    Fakes().Reset();
    tvlovraPicDesc* in = Picture(c.format, c.width, c.height, 2048, 2048);
    tvlovraPicDesc* out = Picture(c.format, c.width, c.height, 2048, 2048);
    tvlovraResizeConfig resize{};
    ASSERT_EQ(processor_.tvlovraVpcResizeAsync(channel, in, out, &resize, nullptr), 0);
    const auto& kept = Fakes().vpc.kept["ko_mpi_vpc_resize_for_tvl"];
    EXPECT_EQ(RecordAt<ko_vpc_pic_info>(kept[0]).picture_width, c.evenWidth);
    EXPECT_EQ(RecordAt<ko_vpc_pic_info>(kept[0]).picture_height, c.evenHeight);
    EXPECT_EQ(RecordAt<ko_vpc_pic_info>(kept[1]).picture_width, c.width);    // destinations never
    EXPECT_EQ(RecordAt<ko_vpc_pic_info>(kept[1]).picture_height, c.height);
    tvlovraHist* hist = tvlovraCreateHist();
    ASSERT_EQ(processor_.tvlovraVpcCalcHistAsync(channel, in, hist, nullptr, Stream()), 0);
    EXPECT_EQ(RecordAt<ko_vpc_pic_info>(Fakes().vpc.kept["ko_mpi_vpc_calc_hist_for_tvl"][0]).picture_width, c.width);
    // The histogram operation put work on the stream that concerns hist, so the stream has to
    // finish before hist is destroyed.
    EXPECT_EQ(rtStreamSynchronize(Stream()), RT_ERROR_NONE);
    tvlovraDestroyHist(hist);
  }
  tvlovraPicDesc* in = Picture(1, 64, 64, 64, 64);
  for (const auto& pair : interpolations) {
    Fakes().Reset();
    tvlovraResizeConfig resize{};
    ASSERT_EQ(processor_.tvlovraSetResizeConfigInterpolation(&resize, pair[0]), 0);
    ASSERT_EQ(processor_.tvlovraVpcResizeAsync(channel, in, in, &resize, nullptr), 0);
    EXPECT_EQ(Fakes().vpc.calls[0].args[3], pair[1]);
  }
  tvlovraResizeConfig resize{};
  // A value other than the default shows that the refused 6 leaves the field alone. The accepted
  // values are 0 to 5.
  resize.ovraResizeConfig.interpolation = 5;
  EXPECT_EQ(processor_.tvlovraSetResizeConfigInterpolation(&resize, 6), 100000);
  EXPECT_EQ(resize.ovraResizeConfig.interpolation, 5u);
  const auto reports = tvl_test::ReportsOf("EH0001");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].values, (std::vector<std::string>{"interpolation", "6", "only supporte [0,5]"}));
}

TEST_F(V300, BadAreasFailBeforeAnyBridgeCall) {
  tvlovraChannelDesc* channel = Created(1);
  tvlovraPicDesc* in = Picture(1, 64, 64, 64, 64);
  // Left is 10 and right is 5. In the log line the first bracket holds the right edge and the
  // second the left one.
  tvlovraRoiConfig crop{10, 5, 0, 7};
  EXPECT_EQ(processor_.tvlovraVpcCropAsync(channel, in, in, &crop, nullptr), 100000);
  EXPECT_EQ(taven_sim::CountLogs("left value [5] can not be smaller than right value [10]."), 1u);
  // A reversed area is only logged, whereas the null picture below also produces an EH0002 report.
  EXPECT_TRUE(taven_sim::Reports().empty());
  EXPECT_EQ(processor_.tvlovraVpcCropAsync(channel, nullptr, in, &crop, nullptr), 100000);
  EXPECT_EQ(tvl_test::ReportsOf("EH0002").size(), 1u);
  EXPECT_TRUE(Fakes().sequence.empty());
}

// Batch count words raised past the pictures a batch was made for count
// only those pictures, as on the kernel path: nothing beyond them is read,
// and the bridge is not called.
TEST_F(V300, BatchCountsAreBoundedByThePicturesMade) {
  tvlovraChannelDesc* channel = Created(1);
  tvlovraBatchPicDesc* src = tvlovraCreateBatchPicDesc(2);
  tvlovraBatchPicDesc* dst = tvlovraCreateBatchPicDesc(2);
  for (uint32_t i = 0; i < 2; ++i) {
    tvlovraGetPicDesc(src, i)->ovraPicDesc = {0x1000u + i, 1, 64, 64, 64, 64, 4096, 0, 0, {}};
    tvlovraGetPicDesc(dst, i)->ovraPicDesc = {0x9000u + i, 1, 100, 80, 100, 80, 0, 0, 0, {}};
  }
  tvlovraRoiConfig crop{0, 9, 0, 9};
  tvlovraRoiConfig* crops[4] = {&crop, &crop, &crop, &crop};
  uint32_t ones[4] = {1, 1, 1, 1};
  // The count word claims 4 pictures, but the batch was made for 2. The log line must show 2, the
  // number the check really used, against the 4 entries of the count array.
  src->ovraBatchPicDesc.batchSize = 4;
  EXPECT_EQ(processor_.tvlovraVpcBatchCropAsync(channel, src, ones, 4, dst, crops, nullptr), 100000);
  EXPECT_EQ(taven_sim::CountLogs("srcBatchPicDescs batchSize less than roiNums size or size = 0, batch size = 2, "
                                 "size = 4."),
            1u);
  // With the source count back at 2 the source check passes and the destination check is reached:
  // 2 + 2 = 4 regions need 4 destinations, and only 2 were made.
  src->ovraBatchPicDesc.batchSize = 2;
  dst->ovraBatchPicDesc.batchSize = 4;
  uint32_t twos[2] = {2, 2};
  EXPECT_EQ(processor_.tvlovraVpcBatchCropAsync(channel, src, twos, 2, dst, crops, nullptr), 100000);
  EXPECT_EQ(taven_sim::CountLogs("dstBatchPicDescs batchSize less than total size, batch size = 2, size = 4."), 1u);
  EXPECT_TRUE(Fakes().sequence.empty());
  dst->ovraBatchPicDesc.batchSize = 2;
  tvlovraDestroyBatchPicDesc(src);
  tvlovraDestroyBatchPicDesc(dst);
}

// One flat region list serves all source pictures: the counts say how many regions belong to each,
// and there is one destination, one crop and, where used, one border per region. The test goes
// through a batch with too few destinations, a good crop, a border that does not fit and one that
// does.
TEST_F(V300, BatchCountsAndRegions) {
  tvlovraChannelDesc* channel = Created(1);
  tvlovraBatchPicDesc* src = tvlovraCreateBatchPicDesc(2);
  tvlovraBatchPicDesc* three = tvlovraCreateBatchPicDesc(3);
  tvlovraBatchPicDesc* four = tvlovraCreateBatchPicDesc(4);
  for (uint32_t i = 0; i < 2; ++i) {
    tvlovraPicDesc* pic = tvlovraGetPicDesc(src, i);
    pic->ovraPicDesc = {0x1000u + i, 1, 65, 65, 64, 64, 4096, 0, 0, {}};
  }
  for (uint32_t i = 0; i < 4; ++i) tvlovraGetPicDesc(four, i)->ovraPicDesc = {0x9000u + i, 1, 100, 80, 100, 80, 0, 0, 0, {}};
  for (uint32_t i = 0; i < 3; ++i) tvlovraGetPicDesc(three, i)->ovraPicDesc = {0x9000u + i, 1, 100, 80, 100, 80, 0, 0, 0, {}};
  tvlovraRoiConfig crop{0, 9, 0, 9};
  tvlovraRoiConfig* crops[4] = {&crop, &crop, &crop, &crop};
  // Regions 0 to 2 come from the first source and region 3 from the second, 4 in all. The batch of
  // three destinations is therefore one short.
  uint32_t roiNums[2] = {3, 1};
  EXPECT_EQ(processor_.tvlovraVpcBatchCropAsync(channel, src, roiNums, 2, three, crops, nullptr), 100000);
  const auto reports = tvl_test::ReportsOf("EH0001");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].values, (std::vector<std::string>{"dstBatchPicDescs batchSize", "3", "less than totalRoiNums size[4]"}));
  EXPECT_TRUE(Fakes().sequence.empty());
  ASSERT_EQ(processor_.tvlovraVpcBatchCropAsync(channel, src, roiNums, 2, four, crops, nullptr), 0);
  auto& kept = Fakes().vpc.kept["ko_mpi_vpc_batch_crop_resize_paste_for_tvl"];
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(RecordAt<ko_vpc_pic_info>(kept[0], 0).picture_address, 0x1000u);
  EXPECT_EQ(RecordAt<ko_vpc_pic_info>(kept[0], 0).picture_width, 64u);  // sources made even
  EXPECT_EQ(RecordAt<ko_vpc_pic_info>(kept[0], 1).picture_address, 0x1001u);
  // One region record per destination, in the order of the destinations and not grouped by source.
  ASSERT_EQ(kept[1].size(), 4 * sizeof(ko_vpc_crop_resize_paste_region));
  for (size_t j = 0; j < 4; ++j) {
    const auto region = RecordAt<ko_vpc_crop_resize_paste_region>(kept[1], j);
    EXPECT_EQ(region.dest_pic_info.picture_address, 0x9000u + j);
    EXPECT_EQ(region.crop_region.crop_width, 10u);
    // A plain crop has no size of its own for the result, so the cut 10 x 10 area is scaled to the
    // destination's full 100 x 80.
    EXPECT_EQ(region.resize_info.resize_width, 100u);
  }
  // The count is that of the source pictures, 2, not that of the 4 regions.
  EXPECT_EQ(Fakes().vpc.calls[0].args[1], 2);
  EXPECT_EQ(Fakes().vpc.calls[0].args[2], ovra_test::Addr(roiNums));  // the caller's counts unchanged
  // A border wider than the destination.
  Fakes().Reset();
  tvlovraBorderConfig border{};
  // Left and right add up to 110, more than the destination's width of 100, so no room is left for
  // the picture. These are the two numbers in the log line.
  border.ovraBorderConfig.left = 60;
  border.ovraBorderConfig.right = 50;
  tvlovraBorderConfig* borders[4] = {&border, &border, &border, &border};
  tvlovraResizeConfig resize{};
  EXPECT_EQ(processor_.tvlovraVpcBatchCropResizeMakeBorderAsync(channel, src, roiNums, 2, four, crops, borders,
                                                                &resize, nullptr),
            100000);
  EXPECT_EQ(taven_sim::CountLogs("left value [100] can not be smaller than right value [110]."), 1u);
  EXPECT_TRUE(Fakes().sequence.empty());
  // A border that fits: the window is resized to the destination less the
  // border, placed at (top, left), the rest filled.
  Fakes().Reset();
  taven_sim::ResetCaptures();
  // The first five values are border type 1, top 2, bottom 3, left 4 and right 6. The picture
  // keeps 100 - 4 - 6 = 90 columns and 80 - 2 - 3 = 75 rows and is placed at row 2, column 4.
  border.ovraBorderConfig = {1, 2, 3, 4, 6, {1.5, 2.5, 3.5, 4.5}, 0};
  ASSERT_EQ(processor_.tvlovraVpcBatchCropResizeMakeBorderAsync(channel, src, roiNums, 2, four, crops, borders,
                                                                &resize, nullptr),
            0);
  EXPECT_EQ(Fakes().sequence, (Ops{"ko_mpi_vpc_batch_crop_resize_make_border_for_tvl"}));
  EXPECT_EQ(taven_sim::CountLogs("start to call ko_mpi_vpc_batch_crop_resize_make_border_for_tvl interface,channel "
                                 "id is 10, total dst size is 4"),
            1u);
  auto& bordered = Fakes().vpc.kept["ko_mpi_vpc_batch_crop_resize_make_border_for_tvl"];
  ASSERT_EQ(bordered.size(), 1u);
  ASSERT_EQ(bordered[0].size(), 4 * sizeof(ko_vpc_crop_resize_border_region));
  for (size_t j = 0; j < 4; ++j) {
    SCOPED_TRACE(j);
    const auto region = RecordAt<ko_vpc_crop_resize_border_region>(bordered[0], j);
    EXPECT_EQ(region.dest_pic_info.picture_address, 0x9000u + j);
    EXPECT_EQ(region.crop_region.crop_width, 10u);
    EXPECT_EQ(region.resize_info.resize_width, 90u);
    EXPECT_EQ(region.resize_info.resize_height, 75u);
    EXPECT_EQ(region.dest_top_offset, 2u);
    EXPECT_EQ(region.dest_left_offset, 4u);
    EXPECT_EQ(static_cast<uint32_t>(region.border_type), 1u);
    // All four fill values are passed on as doubles, fractions included.
    EXPECT_EQ(std::vector<double>(region.scalar_value.val, region.scalar_value.val + 4),
              (std::vector<double>{1.5, 2.5, 3.5, 4.5}));
  }
  EXPECT_EQ(Fakes().vpc.calls[0].args[1], 2);
  EXPECT_EQ(Fakes().vpc.calls[0].args[2], ovra_test::Addr(roiNums));
  tvlovraDestroyBatchPicDesc(src);
  tvlovraDestroyBatchPicDesc(three);
  tvlovraDestroyBatchPicDesc(four);
}

// The library's pixel format is translated to the caller's: 4 becomes 3, 3 becomes 4 and 100
// becomes 1000. For a number without a translation, such as 77, the call still answers 0 and
// leaves the output as it was.
TEST_F(V300, JpegImageInformationFormats) {
  const uint8_t data[4] = {};
  struct Case {
    uint32_t raw;
    int32_t expected;
  };
  for (const Case& c : {Case{4, 3}, Case{3, 4}, Case{100, 1000}, Case{77, -5}}) {
    Fakes().Reset();
    Fakes().vdec.imageInfo.pixel_format = c.raw;
    // -5 is not a result of any translation in the table, so an untouched output can be
    // recognised.
    tvlovraJpegFormat format = static_cast<tvlovraJpegFormat>(-5);
    EXPECT_EQ(processor_.tvlovraJpegGetImageInfo(data, 4, nullptr, nullptr, nullptr, &format), 0);
    EXPECT_EQ(static_cast<int32_t>(format), c.expected);
  }
  Fakes().Reset();
  // With every output null there is nothing to ask for, and the library is not called.
  EXPECT_EQ(processor_.tvlovraJpegGetImageInfo(data, 4, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_TRUE(Fakes().sequence.empty());
}

// Both predictions run without a channel descriptor. The numbers the fakes return are arbitrary
// and have to come back unchanged, which shows that the processor computes no size of its own.
TEST_F(V300, JpegSizePredictionsAskTheMediaLibrary) {
  // Encode: the picture's size and format and the level as the quality
  // factor; the library's answer is the size.
  tvlovraPicDesc* in = Picture(1, 1920, 1080, 1920, 1088);
  tvlovraJpegeConfig* config = tvlovraCreateJpegeConfig();
  config->ovraJpegeConfig.level = 77;
  Fakes().venc.predictedSize = 123456;
  uint32_t size = 0;
  ASSERT_EQ(processor_.tvlovraJpegPredictEncSize(in, config, &size), 0);
  EXPECT_EQ(size, 123456u);
  auto& records = Fakes().venc.kept["ko_mpi_venc_get_jpege_predicted_size_for_tvl"];
  ASSERT_EQ(records.size(), 2u);  // the frame, the parameters
  const auto frame = RecordAt<ko_video_frame_info>(records[0]);
  EXPECT_EQ(frame.v_frame.width, 1920u);
  EXPECT_EQ(frame.v_frame.height, 1080u);
  EXPECT_EQ(static_cast<uint32_t>(frame.v_frame.pixel_format), 1u);
  EXPECT_EQ(RecordAt<ko_venc_jpeg_param>(records[1]).qfactor, 77u);
  // Decode: the stream's host address and length, the format asked; the
  // library's buffer size is the answer.
  const uint8_t data[16] = {0xFF, 0xD8};
  Fakes().vdec.picBufferSize = 3110400;
  uint32_t decSize = 0;
  ASSERT_EQ(processor_.tvlovraJpegPredictDecSize(data, sizeof(data), static_cast<tvlovraPixelFormat>(2), &decSize), 0);
  EXPECT_EQ(decSize, 3110400u);
  auto& asked = Fakes().vdec.kept["ko_mpi_ovra_get_pic_buf_size_for_tvl"];
  ASSERT_EQ(asked.size(), 2u);  // the stream, the picture
  const auto stream = RecordAt<ko_vdec_stream>(asked[0]);
  // The stream's own address is handed on, not that of a copy.
  EXPECT_EQ(stream.addr, ovra_test::Addr(data));
  EXPECT_EQ(stream.len, 16u);
  EXPECT_EQ(static_cast<uint32_t>(RecordAt<ko_pic_info>(asked[1]).picture_format), 2u);
  EXPECT_EQ(Fakes().vdec.calls[0].args[0], static_cast<int64_t>(KO_PT_JPEG));
  // A refusal of the library (illegal parameter, as the bridge converts it)
  // is passed on; the outputs stay.
  Fakes().venc.Answer("ko_mpi_venc_get_jpege_predicted_size_for_tvl", static_cast<int32_t>(0xA0088003u));
  // The 9 makes it visible that a failed prediction writes nothing to its output. The same is done
  // for the decode size below.
  size = 9;
  EXPECT_EQ(processor_.tvlovraJpegPredictEncSize(in, config, &size), 100000);
  EXPECT_EQ(size, 9u);
  Fakes().vdec.Answer("ko_mpi_ovra_get_pic_buf_size_for_tvl", static_cast<int32_t>(0xA0058003u));
  decSize = 9;
  EXPECT_EQ(processor_.tvlovraJpegPredictDecSize(data, sizeof(data), static_cast<tvlovraPixelFormat>(2), &decSize),
            100000);
  EXPECT_EQ(decSize, 9u);
  EXPECT_EQ(tvlovraDestroyJpegeConfig(config), 0);
}

// The size is both input and output: going in it is the capacity of the output buffer, and later
// it takes the length of the encoded picture. The level travels in a separate parameter call,
// which has to come before the frame is sent.
TEST_F(V300, JpegEncodeFrameAndLengthWord) {
  tvlovraChannelDesc* channel = Created(4);
  tvlovraPicDesc* in = Picture(1, 1920, 1080, 1920, 1088);
  tvlovraJpegeConfig* config = tvlovraCreateJpegeConfig();
  config->ovraJpegeConfig.level = 77;
  void* out = nullptr;
  ASSERT_EQ(rtMalloc(&out, 4096, 0, 48), RT_ERROR_NONE);
  uint32_t size = 0;
  // A capacity of zero is refused before any bridge call, so the parameters of the channel are not
  // changed either.
  EXPECT_EQ(processor_.tvlovraJpegEncodeAsync(channel, in, out, &size, config, Stream()), 100000);
  EXPECT_TRUE(Fakes().sequence.empty());
  size = 4096;
  // Leaves only the runtime calls of the encode below to be counted.
  taven_sim::ClearCalls();
  ASSERT_EQ(processor_.tvlovraJpegEncodeAsync(channel, in, out, &size, config, Stream()), 0);
  EXPECT_EQ(Fakes().sequence, (Ops{"ko_mpi_venc_set_jpeg_param", "ko_mpi_venc_send_jpege_frame_for_tvl"}));
  EXPECT_EQ(RecordAt<ko_venc_jpeg_param>(Fakes().venc.kept["ko_mpi_venc_set_jpeg_param"][0]).qfactor, 77u);
  const auto request = RecordAt<ko_jpege_frame_info>(Fakes().venc.kept["ko_mpi_venc_send_jpege_frame_for_tvl"][0]);
  const ko_video_frame& v = request.v_frame;
  EXPECT_EQ(v.width, 1920u);
  EXPECT_EQ(v.height, 1080u);
  EXPECT_EQ(v.frame_flags, 4u);
  EXPECT_EQ(v.frame_attr[3], 1u);
  const uint64_t data = in->ovraPicDesc.data;
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(v.width_stride[i], 1920u);
    // The frame's height strides stay 0; the picture's height stride of 1088 enters through the
    // plane address instead.
    EXPECT_EQ(v.height_stride[i], 0u);
    EXPECT_EQ(v.ext_addr2[i], data);
  }
  EXPECT_EQ(v.virt_addr[0], data);
  // The second plane starts after the first, 1920 * 1088 = 2088960 bytes on. The third address
  // repeats the second.
  EXPECT_EQ(v.virt_addr[1], data + 1920u * 1088u);
  EXPECT_EQ(v.virt_addr[2], data + 1920u * 1088u);
  EXPECT_EQ(request.out_buf_addr, ovra_test::Addr(out));
  EXPECT_EQ(request.out_buf_size, 4096u);
  // The encoder writes the length, one 4-byte word, to the channel's shared buffer and not to the
  // caller's variable; the asynchronous copy checked below belongs to that word.
  EXPECT_EQ(request.jpege_size_addr, channel->shareBuffer.data);
  EXPECT_EQ(request.jpege_size_len, 4u);
  const auto copies = taven_sim::CallsOf({"rtMemcpyAsync"});
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(copies[0].args[2], 2);
  // Size and out are still in use by queued work until the stream has finished, so this comes
  // before the buffer is freed and the local variable ends.
  EXPECT_EQ(rtStreamSynchronize(Stream()), RT_ERROR_NONE);
  EXPECT_EQ(rtFree(out), RT_ERROR_NONE);
  tvlovraDestroyJpegeConfig(config);
}

// The library's picture record replaces size, strides, width and height of the caller's picture,
// which starts with zeros here. The address stays the caller's, because it says where the picture
// lives.
TEST_F(V300, JpegDecodeWritesBackAllButTheAddress) {
  tvlovraChannelDesc* channel = Created(2);
  tvlovraPicDesc* out = Picture(1, 0, 0, 0, 0);
  const uint64_t address = out->ovraPicDesc.data;
  // The address 0x5555 differs from the caller's, so a write-back of the address would be noticed.
  // The size is 1920 * 1088 * 3 / 2 = 3133440.
  Fakes().vdec.decoded = {0x5555, 3133440, 1920, 1080, 1920, 1088, KO_PIXEL_FORMAT_YUV_SEMIPLANAR_420};
  const uint8_t stream[8] = {};
  ASSERT_EQ(processor_.tvlovraJpegDecodeAsync(channel, stream, 8, out, Stream()), 0);
  const auto input = RecordAt<ko_img_stream_enhance>(Fakes().vdec.kept["ko_mpi_jpegd_decode_for_tvl"][0]);
  EXPECT_EQ(input.type, 26u);
  // The stream goes in as a device address and the host address stays 0.
  EXPECT_EQ(input.device_addr, ovra_test::Addr(stream));
  EXPECT_EQ(input.device_data_len, 8u);
  EXPECT_EQ(input.host_addr, 0u);
  EXPECT_EQ(out->ovraPicDesc.data, address);
  EXPECT_EQ(out->ovraPicDesc.size, 3133440u);
  EXPECT_EQ(out->ovraPicDesc.width, 1920u);
  EXPECT_EQ(out->ovraPicDesc.heightStride, 1088u);
  Fakes().vdec.Answer("ko_mpi_jpegd_decode_for_tvl", static_cast<int32_t>(0xA0058003u));
  // A width that the fake's record does not hold shows that a failed decode writes nothing back.
  out->ovraPicDesc.width = 5;
  EXPECT_EQ(processor_.tvlovraJpegDecodeAsync(channel, stream, 8, out, Stream()), 100000);
  EXPECT_EQ(out->ovraPicDesc.width, 5u);
  EXPECT_EQ(tvl_test::CallReports("call ko_mpi_jpegd_decode_for_tvl fail, channel id is 10"), 1u);
}

// The filter is fixed and does not come from the caller. The bridge is made to fail on purpose;
// its records can still be checked, and its code 0xA0078008 has to come back as 200006.
TEST_F(V300, PyrDownPassesTheFixedKernelAndAnswersTheBridge) {
  tvlovraChannelDesc* channel = Created(1);
  tvlovraPicDesc* in = Picture(0, 64, 64, 64, 64);
  Fakes().vpc.Answer("ko_mpi_vpc_pyrdown_for_tvl", static_cast<int32_t>(0xA0078008u));
  EXPECT_EQ(processor_.tvlovraVpcPyrDownAsync(channel, in, in, nullptr, nullptr), 200006);
  const auto& kept = Fakes().vpc.kept["ko_mpi_vpc_pyrdown_for_tvl"];
  ASSERT_EQ(kept.size(), 4u);
  const int8_t row[5] = {6, 24, 36, 24, 6};
  // Offset 10 is the third row of a table with five one-byte entries per row, the middle one. It
  // is 6 times 1, 4, 6, 4, 1, which fits the divisor 256 = 16 * 16 passed below.
  EXPECT_EQ(std::memcmp(kept[2].data() + 10, row, 5), 0);
  EXPECT_EQ(Fakes().vpc.calls[0].args[1], 1);
  EXPECT_EQ(Fakes().vpc.calls[0].args[2], 256);
  const auto border = RecordAt<ko_vpc_make_border_info>(kept[3]);
  EXPECT_EQ(border.top + border.bottom + border.left + border.right, 8u);
  EXPECT_EQ(tvl_test::CallReports("call ko_mpi_vpc_pyrdown_for_tvl fail, channel id is 10"), 1u);
  // The reserved argument has to be null; any pointer in it is refused.
  int reserve = 0;
  EXPECT_EQ(processor_.tvlovraVpcPyrDownAsync(channel, in, in, &reserve, nullptr), 100000);
}

// Every bridge answers the same media code, 0xA007800C, and every operation has to turn it into
// 200000 after exactly one bridge call. What differs is how the failure is made known: crop with
// resize only logs it, the others also report it.
TEST_F(V300, BridgeFailures) {
  tvlovraChannelDesc* channel = Created(1);
  tvlovraPicDesc* in = Picture(1, 64, 64, 64, 64);
  tvlovraRoiConfig crop{0, 9, 0, 9};
  tvlovraResizeConfig resize{};
  tvlovraBorderConfig border{};
  tvlovraLutMap* lut = tvlovraCreateLutMap();
  ASSERT_NE(lut, nullptr);
  struct Case {
    const char* bridge;
    std::function<tvlovraError()> call;
    const char* report;  // null: only logged
  };
  // The calls capture the locals of the test by reference and run later in the loop, so the lookup
  // table may be destroyed only after the loop.
  const std::vector<Case> cases = {
      {"ko_mpi_vpc_crop_resize_paste_for_tvl",
       [&] { return processor_.tvlovraVpcCropResizeAsync(channel, in, in, &crop, &resize, nullptr); }, nullptr},
      {"ko_mpi_vpc_resize_for_tvl", [&] { return processor_.tvlovraVpcResizeAsync(channel, in, in, &resize, nullptr); },
       "call ko_mpi_vpc_resize_for_tvl fail, channel id is 10"},
      {"ko_mpi_vpc_convert_color_for_tvl",
       [&] { return processor_.tvlovraVpcConvertColorAsync(channel, in, in, nullptr); },
       "call ko_mpi_vpc_convert_color_for_tvl fail, channel id is 10"},
      {"ko_mpi_vpc_copy_make_border_for_tvl",
       [&] { return processor_.tvlovraVpcMakeBorderAsync(channel, in, in, &border, nullptr); },
       "call ko_mpi_vpc_copy_make_border_for_tvl failed, channel id is 10"},
      {"ko_mpi_vpc_equalize_hist_for_tvl",
       [&] { return processor_.tvlovraVpcEqualizeHistAsync(channel, in, in, lut, nullptr); },
       "call ko_mpi_vpc_equalize_hist_for_tvl fail, channel id is 10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bridge);
    // Each case starts without the records of the one before, so the sequence holds its single
    // call.
    Fakes().Reset();
    taven_sim::ResetCaptures();
    Fakes().vpc.Answer(c.bridge, static_cast<int32_t>(0xA007800Cu));
    EXPECT_EQ(c.call(), 200000);
    EXPECT_EQ(Fakes().sequence, (Ops{c.bridge}));
    if (c.report == nullptr) {
      EXPECT_TRUE(taven_sim::Reports().empty());
      EXPECT_EQ(taven_sim::CountLogs(std::string("call ") + c.bridge + " failed, channel id is 10"), 1u);
    } else {
      EXPECT_EQ(tvl_test::CallReports(c.report), 1u);
    }
  }
  tvlovraDestroyLutMap(lut);
}

// Mode 5 is 1 + 4, since the histogram needs the VPC channel and the encode the JPEG encode
// channel. The run mode decides the copies: with 1 the two operations queue one copy each, both of
// kind 2; with 0 they queue a single copy of kind 7 between them.
TEST_F(V300, ResultCopiesByRunModeAndTheirFailure) {
  tvlovraChannelDesc* channel = Created(5);
  tvlovraPicDesc* in = Picture(1, 64, 64, 64, 64);
  tvlovraJpegeConfig* config = tvlovraCreateJpegeConfig();
  tvlovraHist* hist = tvlovraCreateHist();
  void* out = nullptr;
  ASSERT_EQ(rtMalloc(&out, 4096, 0, 48), RT_ERROR_NONE);
  struct Case {
    uint32_t runMode;
    std::vector<int64_t> kinds;  // of the histogram copy and the length-word copy
  };
  for (const Case& c : {Case{1, {2, 2}}, Case{0, {7}}}) {
    SCOPED_TRACE(c.runMode);
    // The run mode is changed on the processor while the channel stays, so it is applied per
    // operation and not fixed at creation.
    processor_.SetRunMode(c.runMode);
    taven_sim::ClearCalls();
    uint32_t size = 4096;
    ASSERT_EQ(processor_.tvlovraVpcCalcHistAsync(channel, in, hist, nullptr, Stream()), 0);
    ASSERT_EQ(processor_.tvlovraJpegEncodeAsync(channel, in, out, &size, config, Stream()), 0);
    std::vector<int64_t> kinds;
    for (const auto& call : taven_sim::CallsOf({"rtMemcpyAsync"})) kinds.push_back(call.args[2]);
    EXPECT_EQ(kinds, c.kinds);
    EXPECT_EQ(rtStreamSynchronize(Stream()), RT_ERROR_NONE);
  }
  processor_.SetRunMode(1);
  taven_sim::ResetCaptures();
  // Lets the first copy fail. The runtime's code 207001 is returned unconverted, while media codes
  // are translated for this operation.
  taven_sim::FailCalls("rtMemcpyAsync", 1, 207001);
  uint32_t size = 4096;
  EXPECT_EQ(processor_.tvlovraJpegEncodeAsync(channel, in, out, &size, config, Stream()), 207001);
  EXPECT_EQ(tvl_test::CallReports("[Call][Rts]call rts api [rtMemcpyAsync] failed, retCode is 207001"), 1u);
  // The stream still has to finish before out, hist and config are released.
  EXPECT_EQ(rtStreamSynchronize(Stream()), RT_ERROR_NONE);
  EXPECT_EQ(rtFree(out), RT_ERROR_NONE);
  tvlovraDestroyHist(hist);
  tvlovraDestroyJpegeConfig(config);
}

// The function and file that the version-300 lines name: the step the
// channel creation names for a line, the conversions and batch checks by
// their own names, and the operation on whose behalf a shared step writes.
TEST_F(V300, LinesNameTheStepThatWritesThem) {
  using tvl_test::Site;
  const std::string channels = "ImageProcessorV300.cpp";
  const std::string ops = "ImageProcessorV300Ops.cpp";
  tvlovraPicDesc* in = Picture(1, 64, 64, 64, 64);
  tvlovraPicDesc* out = Picture(1, 64, 64, 64, 64);
  tvlovraRoiConfig crop{0, 9, 0, 9};
  tvlovraRoiConfig reversed{10, 5, 0, 7};
  tvlovraResizeConfig resize{};
  tvlovraBorderConfig border{};
  tvlovraBatchPicDesc* src = tvlovraCreateBatchPicDesc(2);
  tvlovraBatchPicDesc* dst = tvlovraCreateBatchPicDesc(4);
  // All pictures of the two batches are copies of one description, 64 x 64 with 4096 bytes. The
  // rows are about which step writes a line, so the pictures need not differ.
  for (uint32_t i = 0; i < 2; ++i) tvlovraGetPicDesc(src, i)->ovraPicDesc = in->ovraPicDesc;
  for (uint32_t i = 0; i < 4; ++i) tvlovraGetPicDesc(dst, i)->ovraPicDesc = out->ovraPicDesc;
  tvlovraRoiConfig* crops[4] = {&crop, &crop, &crop, &crop};
  // The second area is missing, so the batch gets through the count checks and fails while its
  // regions are being built.
  tvlovraRoiConfig* missing[4] = {&crop, nullptr, &crop, &crop};
  tvlovraBorderConfig* borders[4] = {&border, &border, &border, &border};
  uint32_t roiNums[2] = {3, 1};
  tvlovraChannelDesc* vpc = Created(1);
  // Each action runs an operation that writes the wanted line and returns the function and file
  // that the line has to name. Actions that need a channel in a special state make their own; the
  // rest share vpc.
  const std::vector<tvl_test::SiteRow> rows = {
      {"decode precision", tvl_test::Always, "in SetJpegdPrecisionModeConfig, precisionMode = 2",
       [&] {
         EXPECT_EQ(processor_.tvlovraCreateChannel(NewChannel(2)), 0);
         return Site{"SetJpegdPrecisionModeConfig", channels};
       }},
      {"media channel destruction", tvl_test::Always, "destroy channel failed, mode is 1",
       [&] {
         tvlovraChannelDesc* channel = Created(1);
         Fakes().vpc.Answer(kVpcDestroy, 100000);
         EXPECT_EQ(processor_.tvlovraDestroyChannel(channel), 0);
         Fakes().Reset();
         return Site{"tvlovraDestroyChannel", channels};
       }},
      {"replaced media channel", tvl_test::Always, "destroy channel failed, mode is 1",
       [&] {
         tvlovraChannelDesc* channel = Created(1);
         Fakes().vpc.Answer(kVpcDestroy, 100000);
         // The creation succeeds although the channel it replaces cannot be destroyed. The line
         // carries the text of a destruction but has to name the creation, on whose behalf it was
         // written.
         EXPECT_EQ(processor_.tvlovraCreateChannel(channel), 0);
         Fakes().Reset();
         return Site{"tvlovraCreateChannel", channels};
       }},
      {"vision picture", tvl_test::Always, "picture size 4096, width 64",
       [&] {
         EXPECT_EQ(processor_.tvlovraVpcResizeAsync(vpc, in, out, &resize, Stream()), 0);
         return Site{"ConvertUserPicDescToKompiVpcPicInfo", ops};
       }},
      {"decode picture", tvl_test::Always, "picture size 4096, width 64",
       [&] {
         const uint8_t stream[8] = {};
         // The decode writes the fake's picture back: a picture of its own.
         EXPECT_EQ(processor_.tvlovraJpegDecodeAsync(Created(2), stream, 8, Picture(1, 64, 64, 64, 64), Stream()), 0);
         return Site{"ConvertUserPicDescToKompiPicInfo", ops};
       }},
      {"crop area", tvl_test::Always, "left value [5] can not be smaller than right value [10].",
       [&] {
         EXPECT_EQ(processor_.tvlovraVpcCropAsync(vpc, in, out, &reversed, nullptr), 100000);
         return Site{"ConvertUserRoiCfgToKompiCropInfo", ops};
       }},
      {"paste area", tvl_test::Always, "left value [5] can not be smaller than right value [10].",
       [&] {
         // The crop area is valid here. The paste area is what gives the resize its size, so its
         // check names the resize conversion and not the crop conversion.
         EXPECT_EQ(processor_.tvlovraVpcCropAndPasteAsync(vpc, in, out, &crop, &reversed, nullptr), 100000);
         return Site{"ConvertUserResizeCfgToKompiResizeInfo", ops};
       }},
      {"resize of a region", tvl_test::Always, "set resize width 64, height 64",
       [&] {
         // Without a resize configuration or a paste area the result takes the size of the
         // destination, 64 x 64.
         EXPECT_EQ(processor_.tvlovraVpcCropAsync(vpc, in, out, &crop, Stream()), 0);
         return Site{"ConvertUserResizeCfgToKompiResizeInfo", ops};
       }},
      {"interpolation beyond the table", tvl_test::Always, "the current interpolation[6] is not support",
       [&] {
         tvlovraResizeConfig wide{};
         // Written to the field directly, because tvlovraSetResizeConfigInterpolation would refuse
         // 6. The operation has to check the value again for itself.
         wide.ovraResizeConfig.interpolation = 6;
         EXPECT_EQ(processor_.tvlovraVpcResizeAsync(vpc, in, out, &wide, nullptr), 100000);
         return Site{"tvlovraVpcResizeAsync", ops};
       }},
      {"batch sources", tvl_test::Always, "srcBatchPicDescs batchSize less than roiNums size",
       [&] {
         // A count of 3 is more than the 2 source pictures, and the call ends before the third
         // entry of roiNums, which does not exist, is needed.
         EXPECT_EQ(processor_.tvlovraVpcBatchCropAsync(vpc, src, roiNums, 3, dst, crops, nullptr), 100000);
         return Site{"CheckSrcBatchSize", ops};
       }},
      {"batch destinations", tvl_test::Always, "dstBatchPicDescs batchSize less than total size",
       [&] {
         // The source batch stands in as the destination: 3 + 1 = 4 regions against its 2
         // pictures.
         EXPECT_EQ(processor_.tvlovraVpcBatchCropAsync(vpc, src, roiNums, 2, src, crops, nullptr), 100000);
         return Site{"CheckDstBatchSize", ops};
       }},
      {"batch region", tvl_test::Always, "[Check][cropAreas[j]]param must not be null.",
       [&] {
         EXPECT_EQ(processor_.tvlovraVpcBatchCropAsync(vpc, src, roiNums, 2, dst, missing, nullptr), 100000);
         return Site{"ProcessBatchCropResizePaste", ops};
       }},
      {"batch bridge", tvl_test::Always, "call ko_mpi_vpc_batch_crop_resize_paste_for_tvl success",
       [&] {
         EXPECT_EQ(processor_.tvlovraVpcBatchCropAsync(vpc, src, roiNums, 2, dst, crops, Stream()), 0);
         return Site{"ProcessBatchCropResizePaste", ops};
       }},
      {"batch border bridge", tvl_test::Always, "call ko_mpi_vpc_batch_crop_resize_make_border_for_tvl success",
       [&] {
         EXPECT_EQ(processor_.tvlovraVpcBatchCropResizeMakeBorderAsync(vpc, src, roiNums, 2, dst, crops, borders,
                                                                       &resize, Stream()),
                   0);
         return Site{"ProcessBatchCropResizeBorder", ops};
       }},
  };
  // The actions hold references to the batches and pictures above, so the batches are destroyed
  // only after this call.
  tvl_test::ExpectSites(rows);
  tvlovraDestroyBatchPicDesc(src);
  tvlovraDestroyBatchPicDesc(dst);
}

}  // namespace
