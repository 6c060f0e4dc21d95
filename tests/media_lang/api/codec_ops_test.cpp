// JPEG decode and encode and PNG decode on the kernel path, and the PNG
// header reading, on the simulated device per engine version and run mode.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "desc_fixture.h"
#include "linear_cost.h"
#include "ovra_channel_descs.h"
#include "ovra_descs.h"
#include "ovra_manager.h"
#include "taven/runtime.h"
#include "taven_sim/device.h"
#include "taven_sim/sim.h"
#include "tvl_ovra.h"
#include "vision_fixture.h"

namespace {

using tvl_test::CallArgs;
using tvl_test::ErrorLines;
using tvl_test::EventChannels;
using tvl_test::HostRunMode;
using tvl_test::InnerReports;
using tvl_test::LastBlock;
using tvl_test::OpsTest;
using tvl_test::QueuedSteps;
using tvl_test::ReadBlock;
using tvl_test::RuntimeStatus;

// The version comes from the manager singleton, so a test that branches on it follows the version
// the manager itself reports.
uint32_t KernelVersion() { return tvl::ovra::OvraManager::GetInstance().GetTcoreVersion(); }

// A stream of `length` bytes starting with a PNG signature and header.
std::vector<uint8_t> PngStream(uint32_t width, uint32_t height, uint8_t bitDepth, uint8_t colourType,
                               size_t length = 64) {
  // Bytes that are not set below stay zero, so the rest of the header chunk and whatever follows
  // it are zeros.
  std::vector<uint8_t> bytes(length, 0);
  // The eight signature bytes, the big-endian chunk length 13 and the chunk type fill 16 bytes,
  // which is why the header fields go in at offset 16.
  const uint8_t start[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  // Bounded by the vector, so a length under 16 gets a cut-off start and no write past the end.
  std::memcpy(bytes.data(), start, std::min(sizeof(start), length));
  // PNG stores width and height big-endian: 640 becomes the bytes 0, 0, 2, 128.
  const uint8_t fields[] = {static_cast<uint8_t>(width >> 24), static_cast<uint8_t>(width >> 16),
                            static_cast<uint8_t>(width >> 8),  static_cast<uint8_t>(width),
                            static_cast<uint8_t>(height >> 24), static_cast<uint8_t>(height >> 16),
                            static_cast<uint8_t>(height >> 8), static_cast<uint8_t>(height),
                            bitDepth,                           colourType};
  // The ten field bytes end at 16 + 10 = 26. A shorter stream keeps zeros there or has no such
  // bytes.
  if (length >= 26) std::memcpy(bytes.data() + 16, fields, sizeof(fields));
  return bytes;
}

// Adds one 4096-byte device block to the base fixture. It holds the compressed data: the decodes
// take it as input and the encode takes it as output.
class CodecOps : public OpsTest {
 protected:
  void SetUp() override {
    OpsTest::SetUp();
    ASSERT_EQ(rtMalloc(&data_, 4096, 0, 48), RT_ERROR_NONE);
  }
  void TearDown() override {
    // A test may end with work still queued on data_; JpegDecodeBlockAndCopies does after its last
    // accepted decodes. The stream has to run dry before the block is freed, and the base
    // tear-down comes last because Stream() belongs to the base.
    EXPECT_EQ(rtStreamSynchronize(Stream()), RT_ERROR_NONE);
    EXPECT_EQ(rtFree(data_), RT_ERROR_NONE);
    OpsTest::TearDown();
  }
  // The steps a call queues to wait for its kernel: two with event channels, one with a notify.
  // Tests splice them into the expected queue right after the launch.
  std::vector<std::string> WaitSteps() const {
    if (EventChannels()) return {"rtStreamWaitEvent", "rtEventReset"};
    return {"rtNotifyWait"};
  }
  void* data_ = nullptr;
};

// Checks the argument block of a decode byte by byte, then the order of the steps on the stream,
// then which sizes and formats are refused.
TEST_F(CodecOps, JpegDecodeBlockAndCopies) {
  taven_sim::SetOvraOperationRetCode(9);
  // Drops the calls recorded so far, so that QueuedSteps() below lists the steps of this decode
  // alone.
  taven_sim::ClearCalls();
  ASSERT_EQ(tvlovraJpegDecodeAsync(channel_, data_, 1000, out_, Stream()), 0);
  const auto block = LastBlock("OvraDecodeJpeg");
  // The block is packed: the 64-bit addresses sit at 20, 28 and 36, none a multiple of eight, and
  // the 4-byte size at 44 ends it at 48.
  ASSERT_EQ(block.size(), 48u);
  // Agrees with the three addresses that follow from offset 20: 20 + 3 * 8 = 44, where the size
  // starts. The encode block has 4 here and its next field at 52.
  EXPECT_EQ(ReadBlock<uint32_t>(block, 4), 3u);
  EXPECT_EQ(ReadBlock<uint64_t>(block, 20), channel_->dataBuffer.data);
  EXPECT_EQ(ReadBlock<uint64_t>(block, 28), tvl_test::AsAddress(data_));
  EXPECT_EQ(ReadBlock<uint64_t>(block, 36), out_->dataBuffer.data);
  EXPECT_EQ(ReadBlock<uint32_t>(block, 44), 1000u);
  std::vector<std::string> expected;
  // In host run mode the launch is framed by two copies, kind 1 before it and kind 2 after the
  // wait. The second has to follow the wait, or it would fetch a result the kernel has not written
  // yet.
  if (HostRunMode()) expected.push_back("rtMemcpyAsync:1");
  expected.push_back("rtCpuKernelLaunch");
  for (const auto& wait : WaitSteps()) expected.push_back(wait);
  if (HostRunMode()) expected.push_back("rtMemcpyAsync:2");
  EXPECT_EQ(QueuedSteps(), expected);
  // The return code 9 set at the top is read from the descriptor after the stream has run; before
  // that the kernel's answer need not be there.
  EXPECT_EQ(rtStreamSynchronize(Stream()), RT_ERROR_NONE);
  EXPECT_EQ(out_->ovraPicDesc.retCode, 9u);

  // Size 0 is refused before the format is looked at.
  out_->ovraPicDesc.format = 9999;
  EXPECT_EQ(tvlovraJpegDecodeAsync(channel_, data_, 0, out_, Stream()), 100000);
  EXPECT_EQ(ErrorLines("tvlovraJpegDecodeAsync", "[Check][size]param must be positive."), 1u);
  EXPECT_EQ(ErrorLines("tvlovraJpegDecodeAsync", "[Verify][JpegOutputFormat]"), 0u);
  // Format 10000 passes on every version, 0 only from version 200.
  out_->ovraPicDesc.format = 10000;
  EXPECT_EQ(tvlovraJpegDecodeAsync(channel_, data_, 10, out_, Stream()), 0);
  out_->ovraPicDesc.format = 0;
  // EventChannels() stands for the version split here: runs with event channels accept format 0,
  // the others answer 100027.
  EXPECT_EQ(tvlovraJpegDecodeAsync(channel_, data_, 10, out_, Stream()), EventChannels() ? 0 : 100027);
  out_->ovraPicDesc.format = 1;
}

// Follows the size argument through an encode: its value goes into the block as the room
// available, and the stream later overwrites it with the encoded size. Refusals and a failing size
// copy come after that.
TEST_F(CodecOps, JpegEncodeBlockAndSize) {
  tvlovraJpegeConfig* config = tvlovraCreateJpegeConfig();
  ASSERT_NE(config, nullptr);
  config->ovraJpegeConfig.level = 80;
  taven_sim::SetOvraEncodedSize(777);
  uint32_t size = 4096;
  taven_sim::ClearCalls();
  ASSERT_EQ(tvlovraJpegEncodeAsync(channel_, in_, data_, &size, config, Stream()), 0);
  const auto block = LastBlock("OvraEncodeJpeg");
  // Four addresses from offset 20 end at 52, where the level 80 sits; the room, 4096, is the last
  // field at 60, giving 64 bytes.
  ASSERT_EQ(block.size(), 64u);
  EXPECT_EQ(ReadBlock<uint32_t>(block, 4), 4u);
  EXPECT_EQ(ReadBlock<uint64_t>(block, 28), in_->dataBuffer.data);
  EXPECT_EQ(ReadBlock<uint64_t>(block, 36), tvl_test::AsAddress(data_));
  EXPECT_EQ(ReadBlock<uint64_t>(block, 44), channel_->shareBuffer.data);
  EXPECT_EQ(ReadBlock<uint32_t>(block, 52), 80u);
  EXPECT_EQ(ReadBlock<uint32_t>(block, 60), 4096u);
  const auto copies = CallArgs("rtMemcpyAsync");
  // The size copy is the last one in both modes. Host run mode puts two more copies ahead of it,
  // which the fault further down has to skip.
  ASSERT_EQ(copies.size(), HostRunMode() ? 3u : 1u);
  // The size copy moves 4 bytes, one uint32_t, into room for 4. Its kind is 2 in host run mode and
  // 7 otherwise.
  EXPECT_EQ((std::vector<int64_t>{copies.back()[0], copies.back()[1], copies.back()[2]}),
            (std::vector<int64_t>{4, 4, HostRunMode() ? 2 : 7}));
  EXPECT_EQ(size, 4096u);  // written when the stream runs the copy
  EXPECT_EQ(rtStreamSynchronize(Stream()), RT_ERROR_NONE);
  EXPECT_EQ(size, 777u);

  struct Refusal {
    const char* name;
    // A pointer, so that the table can hold both a null size and a size whose value is zero; the
    // two are refused with different lines.
    uint32_t* size;
    uint32_t format;
    tvlovraError code;
    const char* line;
  };
  uint32_t zero = 0;
  uint32_t room = 100;
  // The run of blanks in the RGB line is part of the expected text and must stay as it is.
  const Refusal refusals[] = {
      {"size 0", &zero, 1, 100000, "[Check][*size]param must be positive."},
      {"no size", nullptr, 1, 100000, "[Check][size]param must not be null."},
      {"RGB input", &room, 12, 100027,
       "[Verify][PicDesc]input tvlovraPicDesc format verify failed, errorCode = 100027,                format = 12."},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    // Without this the steps of an earlier encode would still be recorded and the check for an
    // empty queue would fail.
    taven_sim::ClearCalls();
    in_->ovraPicDesc.format = r.format;
    EXPECT_EQ(tvlovraJpegEncodeAsync(channel_, in_, data_, r.size, config, Stream()), r.code);
    EXPECT_EQ(ErrorLines("tvlovraJpegEncodeAsync", r.line), 1u);
    EXPECT_TRUE(QueuedSteps().empty());
  }
  // Back to an accepted format: with 12 the next encode would be refused with 100027 before it
  // reached the copy that is made to fail.
  in_->ovraPicDesc.format = 1;

  // The size copy failing: its own text by run mode and the converted code.
  constexpr int32_t kFault = 107000;
  taven_sim::ResetCaptures();
  // The last argument is the number of copies let through first: 2 in host run mode, where the
  // size copy is the third, and 0 otherwise, where it is the first.
  taven_sim::FailCalls("rtMemcpyAsync", 1, kFault, HostRunMode() ? 2 : 0);
  EXPECT_EQ(tvlovraJpegEncodeAsync(channel_, in_, data_, &room, config, Stream()), RuntimeStatus(kFault));
  EXPECT_EQ(InnerReports(HostRunMode()
                             ? "[Copy][JpegeSize]copy jpege size back to host failed, runtime errorCode = 107000."
                             : "[Copy][JpegeSize]copy jpege size to host failed, runtime errorCode = 107000."),
            1u);
  // Steps queued ahead of the failed copy may still be on the stream, so it is drained before the
  // channel is changed.
  EXPECT_EQ(rtStreamSynchronize(Stream()), RT_ERROR_NONE);

  // Without a share buffer the encode is refused; the decode goes on.
  const uint64_t share = channel_->shareBuffer.data;
  // The address is kept in share and put back below, because channel_ belongs to the fixture and
  // would otherwise lose it for good.
  channel_->shareBuffer.data = 0;
  EXPECT_EQ(tvlovraJpegEncodeAsync(channel_, in_, data_, &room, config, Stream()), 100000);
  EXPECT_EQ(ErrorLines("tvlovraJpegEncodeAsync", "[Check][channelDesc->shareBuffer.data]param must not be null."), 1u);
  EXPECT_EQ(tvlovraJpegDecodeAsync(channel_, data_, 10, out_, Stream()), 0);
  channel_->shareBuffer.data = share;
  EXPECT_EQ(tvlovraDestroyJpegeConfig(config), 0);
}

// Runs each stream through both header functions, which check different things: the colour type
// stops the first, the dimensions, the output format and the total size stop the second.
TEST_F(CodecOps, PngHeaderAndPredictedSize) {
  struct Case {
    const char* name;
    std::vector<uint8_t> stream;
    // Goes to the size prediction alone; the image info call takes no format.
    uint32_t format;
    tvlovraError infoCode;
    tvlovraError sizeCode;
    // What the output holds afterwards, starting from 0. The case above the limit expects the
    // computed size although the call is refused.
    uint32_t size;
    const char* line;
  };
  // 24576 is 384 * 64, more than the plain 100 * 3 * 50 = 15000, so the size is that of a padded
  // picture. 4096 * 4096 * 8 bytes is 134217728, exactly the limit and still accepted; 32 bits per
  // channel double it to 268435456.
  const std::vector<Case> cases = {
      {"29 bytes", PngStream(100, 50, 8, 2, 29), 12, 100000, 100000, 0,
       "invalid png image size 29, it must be larger than 29"},
      {"no signature", std::vector<uint8_t>(64, 7), 12, 100000, 100000, 0, "[Check][PngImage]invalid png image"},
      {"palette", PngStream(100, 50, 8, 3), 12, 100027, 0, 24576,
       "[Check][Pngtype]invalid png color type 3, only support 0, 2, 4 or 6"},
      {"8-bit RGB 100 x 50", PngStream(100, 50, 8, 2), 12, 0, 0, 24576, nullptr},
      {"16-bit 4096 x 4096", PngStream(4096, 4096, 16, 6), 10000, 0, 0, 134217728, nullptr},
      {"width 4097", PngStream(4097, 64, 8, 2), 12, 0, 100000, 0,
       "png width = 4097 invalid, it should be between in [32, 4096]."},
      {"height 31", PngStream(64, 31, 8, 2), 12, 0, 100000, 0,
       "png height = 31 invalid, it should be between in [32, 4096]."},
      {"size above the limit", PngStream(4096, 4096, 32, 6), 16, 0, 100000, 268435456,
       "pngd output size = 268435456 invalid, it should be between in (0, 134217728]."},
      {"format 1", PngStream(100, 50, 8, 2), 1, 0, 100027, 0,
       "[Unsupported][Format]the current outputPixelFormat[1] is not support, only support RGB_888, RGBA_8888 and "
       "UNKNOWN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Logs are counted per case, so those of the case before have to go.
    taven_sim::ResetCaptures();
    // A refusal leaves every output as the caller had it.
    uint32_t width = 7;
    uint32_t height = 7;
    int32_t components = 7;
    EXPECT_EQ(tvlovraPngGetImageInfo(c.stream.data(), static_cast<uint32_t>(c.stream.size()), &width, &height,
                                     &components),
              c.infoCode);
    if (c.infoCode != 0) {
      EXPECT_EQ((std::vector<uint32_t>{width, height, static_cast<uint32_t>(components)}),
                (std::vector<uint32_t>{7, 7, 7}));
    }
    uint32_t size = 0;
    EXPECT_EQ(tvlovraPngPredictDecSize(c.stream.data(), static_cast<uint32_t>(c.stream.size()),
                                       static_cast<tvlovraPixelFormat>(c.format), &size),
              c.sizeCode);
    EXPECT_EQ(size, c.size);
    // A case refused by both calls logs its line twice, as "29 bytes" does. The palette case is
    // refused by the first call alone and logs it once.
    if (c.line != nullptr) EXPECT_EQ(taven_sim::CountLogs(c.line), c.infoCode != 0 && c.sizeCode != 0 ? 2u : 1u);
  }
  uint32_t width = 0;
  uint32_t height = 0;
  int32_t components = 0;
  // Colour type 6 is RGB with alpha, hence the 4 components expected below.
  const auto rgba = PngStream(640, 480, 8, 6);
  ASSERT_EQ(tvlovraPngGetImageInfo(rgba.data(), 64, &width, &height, &components), 0);
  EXPECT_EQ((std::vector<uint32_t>{width, height, static_cast<uint32_t>(components)}),
            (std::vector<uint32_t>{640, 480, 4}));
  EXPECT_EQ(tvlovraPngGetImageInfo(rgba.data(), 64, &width, nullptr, &components), 100000);
}

// Outside input: a few megabytes of empty text chunks after the image header
// are answered from the header alone.
TEST_F(CodecOps, PngHeaderOfAStreamOfManyChunks) {
  // A whole chunk of 12 bytes: length 0, the type, no data and four checksum bytes left at zero.
  const std::vector<uint8_t> emptyText = {0, 0, 0, 0, 't', 'E', 'X', 't', 0, 0, 0, 0};
  // 33 bytes are the 8 of the signature and the 25 of the header chunk (4 + 4 + 13 + 4), so the
  // appended text chunks start on a chunk boundary.
  std::vector<uint8_t> stream = PngStream(640, 480, 8, 6, 33);
  const std::vector<uint8_t> chunks =
      ovra_test::Repeated(emptyText, ovra_test::UnitsInLinearCostInput(emptyText.size()));
  stream.insert(stream.end(), chunks.begin(), chunks.end());
  uint32_t width = 0;
  uint32_t height = 0;
  int32_t components = 0;
  // The stream is built outside the lambda, so the cost measured is that of the header call and
  // not of filling megabytes.
  ovra_test::ExpectLinearCost("PNG header", [&] {
    EXPECT_EQ(tvlovraPngGetImageInfo(stream.data(), static_cast<uint32_t>(stream.size()), &width, &height,
                                     &components),
              0);
  });
  EXPECT_EQ((std::vector<uint32_t>{width, height, static_cast<uint32_t>(components)}),
            (std::vector<uint32_t>{640, 480, 4}));
}

TEST_F(CodecOps, PngDecodeBlock) {
  // On engine 100 with kernel versions 4 to 99 the block carries one more address, the command
  // list buffer. It is 8 bytes longer, 56 instead of 48, and the size moves from 44 to 52.
  const bool writeBuffer = tvl_test::Engine() == 100 && KernelVersion() >= 4 && KernelVersion() < 100;
  out_->ovraPicDesc.format = 12;
  taven_sim::SetOvraOperationRetCode(3);
  taven_sim::ClearCalls();
  ASSERT_EQ(tvlovraPngDecodeAsync(channel_, data_, 500, out_, Stream()), 0);
  // The second decode shows that the write buffer is kept by the channel: the list of allocations
  // below holds a single entry after two calls.
  ASSERT_EQ(tvlovraPngDecodeAsync(channel_, data_, 500, out_, Stream()), 0);
  const auto block = LastBlock("OvraDecodePng");
  ASSERT_EQ(block.size(), writeBuffer ? 56u : 48u);
  EXPECT_EQ(ReadBlock<uint32_t>(block, 4), writeBuffer ? 4u : 3u);
  EXPECT_EQ(ReadBlock<uint64_t>(block, 28), tvl_test::AsAddress(data_));
  EXPECT_EQ(ReadBlock<uint64_t>(block, 36), out_->dataBuffer.data);
  EXPECT_EQ(ReadBlock<uint32_t>(block, writeBuffer ? 52 : 44), 500u);
  if (writeBuffer) {
    EXPECT_EQ(ReadBlock<uint64_t>(block, 44), channel_->cmdListWriteBuffer.data);
    EXPECT_EQ(channel_->cmdListWriteBuffer.length, 2097152u);
    EXPECT_EQ(CallArgs("rtOvraMallocWithFlag"), (std::vector<std::vector<int64_t>>{{2097152, 0, 48}}));
  } else {
    EXPECT_TRUE(CallArgs("rtOvraMallocWithFlag").empty());
  }
  EXPECT_EQ(rtStreamSynchronize(Stream()), RT_ERROR_NONE);
  EXPECT_EQ(out_->ovraPicDesc.retCode, 3u);

  out_->ovraPicDesc.format = 16;
  EXPECT_EQ(tvlovraPngDecodeAsync(channel_, data_, 500, out_, Stream()), 100027);
  // An accepted format again, so that the missing notify is what the next call is refused for.
  out_->ovraPicDesc.format = 12;
  void* notify = channel_->notify;
  channel_->notify = nullptr;
  EXPECT_EQ(tvlovraPngDecodeAsync(channel_, data_, 500, out_, Stream()), 100000);
  EXPECT_EQ(ErrorLines("tvlovraPngDecodeAsync", "[Check][channelDesc->notify]param must not be null."), 1u);
  channel_->notify = notify;
}

}  // namespace
