// Picture and batch-picture descriptors through the exports, in the run mode
// of the registration, their copies between host and device, and the
// release helpers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ImageProcessorV200.h"
#include "desc_fixture.h"
#include "ovra_descs.h"
#include "ovra_util.h"
#include "tvl_ovra.h"

namespace {

using tvl_test::AsAddress;
using tvl_test::AsPointer;
using tvl_test::CallArgs;
using tvl_test::CallReports;
using tvl_test::InnerReports;
using tvl_test::LinesOf;
using tvl_test::RuntimeStatus;

// The same tests serve both run modes; where the allocations or texts differ, they branch on
// HostRunMode().
class PicDesc : public tvl_test::DescTest {};

// Lets one loop drive every 32-bit accessor pair. The name is the suffix of the export, so "Width"
// also finds the log lines of tvlovraSetPicDescWidth.
struct Field {
  const char* name;
  std::function<tvlovraError(tvlovraPicDesc*, uint32_t)> set;
  std::function<uint32_t(const tvlovraPicDesc*)> get;
  size_t offset;  // in the device image
};

// Format needs lambdas because its accessors use an enum instead of uint32_t. The data address is
// left out, as it takes a pointer, and is tested separately. The offsets run from 8 to 32 in steps
// of 4, not in the order of the table.
std::vector<Field> Fields() {
  // clang-format off
  return {
      {"Size", tvlovraSetPicDescSize, tvlovraGetPicDescSize, 28},
      {"Format", [](tvlovraPicDesc* d, uint32_t v) { return tvlovraSetPicDescFormat(d, static_cast<tvlovraPixelFormat>(v)); }, [](const tvlovraPicDesc* d) { return static_cast<uint32_t>(tvlovraGetPicDescFormat(d)); }, 8},
      {"Width", tvlovraSetPicDescWidth, tvlovraGetPicDescWidth, 12},
      {"Height", tvlovraSetPicDescHeight, tvlovraGetPicDescHeight, 16},
      {"WidthStride", tvlovraSetPicDescWidthStride, tvlovraGetPicDescWidthStride, 20},
      {"HeightStride", tvlovraSetPicDescHeightStride, tvlovraGetPicDescHeightStride, 24},
      {"RetCode", tvlovraSetPicDescRetCode, tvlovraGetPicDescRetCode, 32},
  };
  // clang-format on
}

// Reads the flags from the host image itself, where setting a format leaves its mark.
uint16_t SetFlags(const tvlovraPicDesc* d) { return d->ovraPicDesc.setFlags; }

TEST_F(PicDesc, AFreshDescriptorReadsZeroAndNamesItsImage) {
  tvlovraPicDesc* desc = tvlovraCreatePicDesc();
  ASSERT_NE(desc, nullptr);
  for (const Field& f : Fields()) EXPECT_EQ(f.get(desc), 0u) << f.name;
  EXPECT_EQ(tvlovraGetPicDescData(desc), nullptr);
  EXPECT_EQ(SetFlags(desc), 0u);
  EXPECT_EQ(desc->dataBuffer.length, 48u);
  if (tvl_test::HostRunMode()) {
    // A page-aligned host record and a 48-byte device block.
    EXPECT_EQ(AsAddress(desc) % static_cast<uint64_t>(getpagesize()), 0u);
    // Only the image has a device block in host mode; the record around it stays in host memory.
    EXPECT_EQ(tvl_test::LiveBlock(AsPointer(desc->dataBuffer.data)).size, 48u);
    EXPECT_EQ(CallArgs("rtMalloc"), (std::vector<std::vector<int64_t>>{{48, 0x1000, 48}}));
  } else {
    // One device block; the image is the record's own.
    EXPECT_EQ(desc->dataBuffer.data, AsAddress(&desc->ovraPicDesc));
    // The 48-byte image and 16 more bytes of the record share this block, so one allocation covers
    // both.
    EXPECT_EQ(tvl_test::LiveBlock(desc).size, 64u);
    EXPECT_EQ(CallArgs("rtMalloc"), (std::vector<std::vector<int64_t>>{{64, 0x1000, 48}}));
  }
  EXPECT_EQ(tvlovraDestroyPicDesc(desc), 0);
  const tvl::ResourceCounts counts = tvl::ResourceStatistics::GetInstance().GetCounts(17);
  // The counters run for the whole process and other tests add to them, so only a lower bound
  // holds here. The last test of the file checks exact differences.
  EXPECT_GE(counts.applySucc, 1u);
  EXPECT_GE(counts.releaseSucc, 1u);
}

TEST_F(PicDesc, SettersStoreAnyValueInTheHostImageAndTheFormatFlagStays) {
  tvlovraPicDesc* desc = tvlovraCreatePicDesc();
  ASSERT_NE(desc, nullptr);
  // This format has the value 0, the same as an untouched field, so only the flag can tell that it
  // was set. Setting it before the loop also makes the flag check hold from the first field on.
  EXPECT_EQ(tvlovraSetPicDescFormat(desc, PIXEL_FORMAT_YUV_400), 0);
  EXPECT_EQ(SetFlags(desc), 1u) << "format 0 sets the flag";
  for (const Field& f : Fields()) {
    SCOPED_TRACE(f.name);
    // Zero, one and the largest value all pass, so the setters apply no range check.
    for (uint32_t value : {0u, 1u, 0xFFFFFFFFu}) {
      EXPECT_EQ(f.set(desc, value), 0);
      EXPECT_EQ(f.get(desc), value);
      uint32_t stored = 0;
      // Reads the raw bytes at the device offset. A setter and getter that agreed on a wrong place
      // would pass the check above but fail this one.
      std::memcpy(&stored, reinterpret_cast<const uint8_t*>(&desc->ovraPicDesc) + f.offset, sizeof(stored));
      EXPECT_EQ(stored, value);
    }
    EXPECT_EQ(SetFlags(desc), 1u) << "no setter clears the flag";
    // Each accessor names itself in a debug line.
    for (const std::string op : {"tvlovraSetPicDesc", "tvlovraGetPicDesc"}) {
      // Each accessor runs once per value, three times in all; the Format setter has one more call
      // from before the loop. The colon after the name keeps Width from also matching WidthStride.
      EXPECT_EQ(taven_sim::CountLogs(" " + op + f.name + ": start to execute " + op + f.name, taven_sim::kDebug),
                op == "tvlovraSetPicDesc" && f.name == std::string("Format") ? 4u : 3u);
    }
  }
  // The address of a local variable is enough, since the value is only stored and read back.
  int buffer = 0;
  EXPECT_EQ(tvlovraSetPicDescData(desc, &buffer), 0);
  EXPECT_EQ(tvlovraGetPicDescData(desc), &buffer);
  // A null address is refused and the old one kept.
  EXPECT_EQ(tvlovraSetPicDescData(desc, nullptr), 100000);
  EXPECT_EQ(tvlovraGetPicDescData(desc), &buffer);
  EXPECT_EQ(LinesOf("tvlovraSetPicDescData", "[Check][dataDev]param must not be null."), 1u);
  EXPECT_EQ(ovra_test::KeyValues(ovra_test::OnlyReport()), (std::vector<std::string>{"param=dataDev"}));
  EXPECT_EQ(tvlovraDestroyPicDesc(desc), 0);
}

TEST_F(PicDesc, NullDescriptorsAreRefusedBySettersAndReadAsZero) {
  for (const Field& f : Fields()) {
    SCOPED_TRACE(f.name);
    // Without a reset for each field, reports from earlier fields would be counted too.
    taven_sim::ResetCaptures();
    EXPECT_EQ(f.set(nullptr, 5), 100000);
    EXPECT_EQ(LinesOf("tvlovraSetPicDesc" + std::string(f.name), "[Check][picDesc]param must not be null."), 1u);
    EXPECT_EQ(ovra_test::KeyValues(ovra_test::OnlyReport()), (std::vector<std::string>{"param=picDesc"}));
    // Drops the setter's report, so that the empty list below speaks for the getter alone.
    taven_sim::ResetCaptures();
    EXPECT_EQ(f.get(nullptr), 0u);
    EXPECT_TRUE(taven_sim::Reports().empty());
  }
  int buffer = 0;
  EXPECT_EQ(tvlovraSetPicDescData(nullptr, &buffer), 100000);
  // The last reset came before the final getter, which reports nothing, so this single report
  // belongs to the data setter.
  EXPECT_EQ(taven_sim::FindReports("EH0002").size(), 1u);
  EXPECT_EQ(tvlovraGetPicDescData(nullptr), nullptr);
  // Destroying null succeeds for both kinds, so callers may release a descriptor that was never
  // made.
  EXPECT_EQ(tvlovraDestroyPicDesc(nullptr), 0);
  EXPECT_EQ(tvlovraDestroyBatchPicDesc(nullptr), 0);
}

TEST_F(PicDesc, AFailedDeviceAllocationGivesNullAndLeavesNothing) {
  // One failure is enough in either mode, because creating a picture makes a single rtMalloc call.
  taven_sim::FailCalls("rtMalloc", 1, RT_ERROR_MEMORY_ALLOCATION);
  EXPECT_EQ(tvlovraCreatePicDesc(), nullptr);
  const std::string text =
      tvl_test::HostRunMode()
          ? "[Malloc][Mem]malloc device memory for tvl ovra pic desc failed, runtime errorCode = 207001"
          : "[Malloc][Mem]alloc device memory failed, size = 64, runtime errorCode = 207001";
  // The failure is logged under the mode's own creation function, not under the export's name.
  const char* function = tvl_test::HostRunMode() ? "CreatePicDescOnHost" : "CreatePicDescOnDevice";
  EXPECT_EQ(LinesOf(function, text), 1u);
  EXPECT_EQ(CallReports(text), 1u);
  // The export returns null without adding a second report of its own.
  EXPECT_EQ(taven_sim::Reports().size(), 1u);
}

TEST_F(PicDesc, ProcessorsBuiltWithAnotherRunModeRefuseBoth) {
  // Built directly instead of taken from the manager, so its run mode can be changed without
  // touching the one the exports use.
  tvl::ovra::ImageProcessorV200 processor;
  processor.SetRunMode(2);
  EXPECT_EQ(processor.tvlovraCreatePicDesc(), nullptr);
  // Lives on the stack, so the refusal has to come before anything is freed.
  tvlovraPicDesc desc{};
  EXPECT_EQ(processor.tvlovraDestroyPicDesc(&desc), 500000);
  // One report from the creation and one from the destruction.
  EXPECT_EQ(InnerReports("[Unknown][Mode]unkown tvl run mode 2."), 2u);
  EXPECT_TRUE(CallArgs("rtMalloc").empty());
  EXPECT_TRUE(CallArgs("rtFree").empty());
}

// --- batches ---------------------------------------------------------------------

TEST_F(PicDesc, BatchSizesOutsideOneTo256AreRefused) {
  // The nearest values on either side of the accepted range.
  for (uint32_t size : {0u, 257u}) {
    SCOPED_TRACE(size);
    taven_sim::ResetCaptures();
    EXPECT_EQ(tvlovraCreateBatchPicDesc(size), nullptr);
    EXPECT_EQ(LinesOf("tvlovraCreateBatchPicDesc",
                      "[Check][batchSize]param batchSize is 0 or greater than 256, batch size = " +
                          std::to_string(size) + "."),
              1u);
    EXPECT_EQ(ovra_test::KeyValues(ovra_test::OnlyReport()),
              (std::vector<std::string>{"param=batchSize", "value=" + std::to_string(size),
                                        "reason=is 0 or greater than 256"}));
    // The size is checked before any device memory is requested.
    EXPECT_TRUE(CallArgs("rtMalloc").empty());
  }
}

TEST_F(PicDesc, ABatchPacksItsPicturesBehindItsCount) {
  // Both ends of the accepted range.
  for (uint32_t size : {1u, 256u}) {
    SCOPED_TRACE(size);
    const tvl::ResourceCounts before = tvl::ResourceStatistics::GetInstance().GetCounts(29);
    tvlovraBatchPicDesc* batch = tvlovraCreateBatchPicDesc(size);
    ASSERT_NE(batch, nullptr);
    // A 4-byte count followed by 48 bytes for each picture: 52 bytes for one picture, 12292 for
    // 256.
    const uint64_t length = 4 + 48 * uint64_t{size};
    EXPECT_EQ(batch->dataBuffer.length, length);
    EXPECT_EQ(tvl_test::LiveBlock(AsPointer(batch->dataBuffer.data)).size, length);
    EXPECT_EQ(batch->ovraBatchPicDesc.batchSize, size);
    tvlovraPicDesc* last = tvlovraGetPicDesc(batch, size - 1);
    ASSERT_NE(last, nullptr);
    // For 256 pictures the last one starts at 4 + 48 * 255 = 12244 and ends at 12292, exactly the
    // end of the buffer.
    EXPECT_EQ(last->dataBuffer.data, batch->dataBuffer.data + 4 + 48 * (size - 1));
    EXPECT_EQ(last->dataBuffer.length, 48u);
    EXPECT_EQ(tvlovraGetPicDescWidth(last), 0u);
    taven_sim::ResetCaptures();
    // Indexes start at 0, so the size itself is the first one out of range.
    EXPECT_EQ(tvlovraGetPicDesc(batch, size), nullptr);
    EXPECT_EQ(LinesOf("tvlovraGetPicDesc", "[Check][Index]index Out of bounds. index=" + std::to_string(size) +
                                               ", but batchsize=" + std::to_string(size) + "."),
              1u);
    EXPECT_EQ(ovra_test::KeyValues(ovra_test::OnlyReport()),
              (std::vector<std::string>{"param=index", "value=" + std::to_string(size), "reason=index Out of bounds"}));
    // The pictures belong to the batch and go with it; `last` is not destroyed by itself and must
    // not be used afterwards.
    EXPECT_EQ(tvlovraDestroyBatchPicDesc(batch), 0);
    const tvl::ResourceCounts after = tvl::ResourceStatistics::GetInstance().GetCounts(29);
    // A batch counts as one resource, whether it holds 1 picture or 256.
    EXPECT_EQ(after.applyTotal - before.applyTotal, 1u);
    EXPECT_EQ(after.applySucc - before.applySucc, 1u);
    EXPECT_EQ(after.releaseSucc - before.releaseSucc, 1u);
  }
  EXPECT_EQ(tvlovraGetPicDesc(nullptr, 0), nullptr);
  EXPECT_EQ(LinesOf("tvlovraGetPicDesc", "param batchPicDesc is nullptr."), 1u);
}

// A count the device wrote back beyond the pictures made bounds the index
// and the refusal's line alike.
TEST_F(PicDesc, AnIndexBeyondABatchsPicturesIsRefusedWithTheBoundedCount) {
  tvlovraBatchPicDesc* batch = tvlovraCreateBatchPicDesc(4);
  ASSERT_NE(batch, nullptr);
  // Index 4 is below this count of 1000 but beyond the four pictures made, so the written count
  // alone cannot be the bound.
  batch->ovraBatchPicDesc.batchSize = 1000;
  taven_sim::ResetCaptures();
  EXPECT_EQ(tvlovraGetPicDesc(batch, 4), nullptr);
  // The line shows 4, the smaller of the written count and the number of pictures made.
  EXPECT_EQ(LinesOf("tvlovraGetPicDesc", "[Check][Index]index Out of bounds. index=4, but batchsize=4."), 1u);
  EXPECT_NE(tvlovraGetPicDesc(batch, 3), nullptr);
  // Destroying still succeeds with the count left at 1000.
  EXPECT_EQ(tvlovraDestroyBatchPicDesc(batch), 0);
}

TEST_F(PicDesc, AFailedBatchBufferLeavesNothing) {
  taven_sim::FailCalls("rtMalloc", 1, RT_ERROR_MEMORY_ALLOCATION);
  EXPECT_EQ(tvlovraCreateBatchPicDesc(4), nullptr);
  EXPECT_EQ(LinesOf("tvlovraCreateBatchPicDesc",
                    "malloc device memory for tvl ovra batch pic desc failed, errorCode = 207001. batch size=4."),
            1u);
  // Unlike a single picture, a batch only logs a failed allocation and reports nothing.
  EXPECT_TRUE(taven_sim::Reports().empty());
}

// --- copies ------------------------------------------------------------------------

TEST_F(PicDesc, APictureCopyMovesItsImageEitherWayAndRefusesOtherKinds) {
  tvlovraPicDesc* desc = tvlovraCreatePicDesc();
  ASSERT_NE(desc, nullptr);
  // A recognisable value to look for in the device block after the copy.
  tvlovraSetPicDescWidth(desc, 640);
  void* stream = Stream();
  // Kind 1 copies from host to device and kind 2 from device to host; anything else is refused
  // before a copy is queued.
  EXPECT_EQ(tvl::ovra::CopyOvraPicDescAsync(desc, 3, stream), 100000);
  EXPECT_EQ(InnerReports("[Check][Kind]invalid memcpy kind: 3"), 1u);
  EXPECT_TRUE(CallArgs("rtMemcpyAsync").empty());
  EXPECT_EQ(tvl::ovra::CopyOvraPicDescAsync(nullptr, 1, stream), 100000);
  EXPECT_EQ(LinesOf("CopyOvraPicDescAsync", "[Check][tvlPicDesc]param must not be null."), 1u);

  EXPECT_EQ(tvl::ovra::CopyOvraPicDescAsync(desc, 1, stream), 0);
  EXPECT_EQ(tvl::ovra::CopyOvraPicDescAsync(desc, 2, stream), 0);
  const int64_t s = static_cast<int64_t>(AsAddress(stream));
  // The destination size and the byte count are both 48, so the whole image moves in either
  // direction.
  EXPECT_EQ(CallArgs("rtMemcpyAsync"), (std::vector<std::vector<int64_t>>{{48, 48, 1, s}, {48, 48, 2, s}}));
  // The copies are only queued until now, so the device block must not be read before this wait.
  ASSERT_EQ(rtStreamSynchronize(stream), RT_ERROR_NONE);
  uint32_t width = 0;
  // Offset 12 is where the field table above places Width.
  std::memcpy(&width, static_cast<uint8_t*>(AsPointer(desc->dataBuffer.data)) + 12, sizeof(width));
  EXPECT_EQ(width, 640u);

  taven_sim::FailCalls("rtMemcpyAsync", 1, RT_ERROR_INVALID_VALUE);
  // The caller gets the converted status, while the report carries the runtime's own code, 107000.
  EXPECT_EQ(tvl::ovra::CopyOvraPicDescAsync(desc, 2, stream), RuntimeStatus(RT_ERROR_INVALID_VALUE));
  EXPECT_EQ(CallReports("[Copy][Mem]memcpy between host and device failed, kind = 2, runtime errorCode = 107000"), 1u);
  EXPECT_EQ(tvlovraDestroyPicDesc(desc), 0);
}

TEST_F(PicDesc, ABatchCopyChecksTheCountAndSizeBeforePacking) {
  tvlovraBatchPicDesc* batch = tvlovraCreateBatchPicDesc(4);
  ASSERT_NE(batch, nullptr);
  // Heights 100 to 103 differ, so a picture packed into the wrong slot would show.
  for (uint32_t i = 0; i < 4; ++i) tvlovraSetPicDescHeight(tvlovraGetPicDesc(batch, i), 100 + i);
  void* stream = Stream();
  const int64_t s = static_cast<int64_t>(AsAddress(stream));

  // A count above the batch's own fails before anything is written.
  EXPECT_EQ(tvl::ovra::CopyOvraBatchPicDescAsync(batch, 1, 5, stream), 100000);
  EXPECT_EQ(InnerReports("[Check][BatchSize]batchSize[4] must be larger than or equal to roi batch size[5]"), 1u);
  // The refused count of 5 was not stored.
  EXPECT_EQ(batch->ovraBatchPicDesc.batchSize, 4u);

  EXPECT_EQ(tvl::ovra::CopyOvraBatchPicDescAsync(batch, 1, 4, stream), 0);
  // The length is 4 + 48 * 4 = 196 bytes, so the count and all pictures travel in one copy.
  EXPECT_EQ(CallArgs("rtMemcpyAsync"), (std::vector<std::vector<int64_t>>{{196, 196, 1, s}}));
  ASSERT_EQ(rtStreamSynchronize(stream), RT_ERROR_NONE);
  const auto* device = static_cast<const uint8_t*>(AsPointer(batch->dataBuffer.data));
  for (uint32_t i = 0; i < 4; ++i) {
    uint32_t height = 0;
    // Skips the count and the earlier pictures, then goes to Height at 16. For picture 3 that is 4
    // + 144 + 16 = 164.
    std::memcpy(&height, device + 4 + 48 * i + 16, sizeof(height));
    EXPECT_EQ(height, 100 + i) << i;
  }
  uint32_t count = 0;
  std::memcpy(&count, device, sizeof(count));
  EXPECT_EQ(count, 4u);

  // Three of four: the size check fails with only the count written, no
  // picture packed.
  taven_sim::ResetCaptures();
  // Changes only the picture's own record. Packing would carry the 7 into the batch image, so the
  // 100 found there below shows that packing never began.
  tvlovraSetPicDescHeight(tvlovraGetPicDesc(batch, 0), 7);
  EXPECT_EQ(tvl::ovra::CopyOvraBatchPicDescAsync(batch, 1, 3, stream), 100000);
  // Three pictures need 4 + 48 * 3 = 148 bytes, while the device buffer was made for four, 196
  // bytes. The sizes have to match exactly, so a smaller count fails as well.
  EXPECT_EQ(InnerReports("[Check][Size]memory size between host [148] and device [196] not equal"), 1u);
  // The count is written before the size check and is not put back after the refusal.
  EXPECT_EQ(batch->ovraBatchPicDesc.batchSize, 3u);
  uint32_t packed = 0;
  // Height of picture 0 in the batch image: 4 bytes of count plus offset 16. It still holds the
  // value from the copy of all four.
  std::memcpy(&packed, reinterpret_cast<const uint8_t*>(&batch->ovraBatchPicDesc) + 4 + 16, sizeof(packed));
  EXPECT_EQ(packed, 100u);
  EXPECT_TRUE(CallArgs("rtMemcpyAsync").empty());
  // The index is bounded by the count now.
  EXPECT_EQ(tvlovraGetPicDesc(batch, 3), nullptr);
  EXPECT_NE(tvlovraGetPicDesc(batch, 2), nullptr);
  EXPECT_EQ(tvlovraDestroyBatchPicDesc(batch), 0);
}

TEST_F(PicDesc, FreeingADeviceBufferAlwaysClearsThePointer) {
  void* block = nullptr;
  ASSERT_EQ(rtMalloc(&block, 16, 0x1000, 48), RT_ERROR_NONE);
  uint64_t address = AsAddress(block);
  tvl::ovra::FreeDeviceBuffer(&address);
  EXPECT_EQ(address, 0u);
  EXPECT_EQ(CallArgs("rtFree").size(), 1u);
  // The address is 0 after the first call, so a repeated release does nothing.
  tvl::ovra::FreeDeviceBuffer(&address);
  EXPECT_EQ(CallArgs("rtFree").size(), 1u) << "null is not freed";

  // A block of the media allocator is refused by rtFree: the pointer is
  // cleared all the same, the failure logged and reported.
  ASSERT_EQ(rtOvraMalloc(&block, 16, 48), RT_ERROR_NONE);
  address = AsAddress(block);
  tvl::ovra::FreeDeviceBuffer(&address);
  EXPECT_EQ(address, 0u);
  EXPECT_EQ(CallReports("[Free][Mem]free device mem failed, runtime errorCode = 107000"), 1u);
  // The refused call cleared the address but did not free the block, so the address is set again
  // and the block released through the matching function.
  address = AsAddress(block);
  tvl::ovra::FreeOvraDeviceBuffer(&address);
  EXPECT_EQ(address, 0u);
  EXPECT_EQ(CallArgs("rtOvraFree").size(), 1u);
}

// --- without a processor ------------------------------------------------------

TEST_F(PicDesc, WithoutAnImageProcessorCreateAndDestroyAnswerInternal) {
  // A named object, so that the processors stay null for all the calls below.
  tvl::ovra::OvraManager::ScopedProcessors none(nullptr, nullptr);
  EXPECT_EQ(tvlovraCreatePicDesc(), nullptr);
  tvlovraPicDesc desc{};
  // A null descriptor is accepted without error, but a real one needs the processor and fails when
  // there is none.
  EXPECT_EQ(tvlovraDestroyPicDesc(&desc), 500000);
  const std::string text = "[Check][Imageprocessor]image processor is null.";
  EXPECT_EQ(LinesOf("tvlovraCreatePicDesc", text), 1u);
  EXPECT_EQ(LinesOf("tvlovraDestroyPicDesc", text), 1u);
  EXPECT_EQ(InnerReports(text), 2u);
  EXPECT_EQ(taven_sim::Reports().size(), 2u);
  // The batch needs no processor.
  tvlovraBatchPicDesc* batch = tvlovraCreateBatchPicDesc(2);
  EXPECT_NE(batch, nullptr);
  EXPECT_EQ(tvlovraDestroyBatchPicDesc(batch), 0);
}

}  // namespace

namespace {

// The descriptor exports of the table open their own profiling scope and
// count their own resource type; the batch's creation counts without one.
TEST_F(PicDesc, DescriptorExportsOpenTheirScopesAndCountTheirTypes) {
  auto& statistics = tvl::ResourceStatistics::GetInstance();
  // Taken before anything is created. The numbers are the resource types of pictures, streams and
  // batches in turn.
  const tvl::ResourceCounts pictures = statistics.GetCounts(17);
  const tvl::ResourceCounts streams = statistics.GetCounts(23);
  const tvl::ResourceCounts batches = statistics.GetCounts(29);
  tvlovraPicDesc* picture = tvlovraCreatePicDesc();
  tvlovraStreamDesc* stream = tvlovraCreateStreamDesc();
  tvlovraBatchPicDesc* batch = tvlovraCreateBatchPicDesc(2);
  ASSERT_NE(picture, nullptr);
  ASSERT_NE(stream, nullptr);
  ASSERT_NE(batch, nullptr);
  EXPECT_EQ(tvlovraDestroyPicDesc(picture), 0);
  EXPECT_EQ(tvlovraDestroyStreamDesc(stream), 0);
  EXPECT_EQ(tvlovraDestroyBatchPicDesc(batch), 0);
  // Each scope shows as its id with 1 on opening and 0 on closing. Following the calls above, the
  // pairs are picture create, stream create, picture destroy, stream destroy and batch destroy:
  // five pairs for six calls, as creating the batch opens none. Reordering the calls changes this
  // list.
  EXPECT_EQ(CallArgs("TvlProfilingReporter"), (std::vector<std::vector<int64_t>>{{0x40028, 1},
                                                                                 {0x40028, 0},
                                                                                 {0x40034, 1},
                                                                                 {0x40034, 0},
                                                                                 {0x40029, 1},
                                                                                 {0x40029, 0},
                                                                                 {0x40035, 1},
                                                                                 {0x40035, 0},
                                                                                 {0x4003c, 1},
                                                                                 {0x4003c, 0}}));
  EXPECT_TRUE(CallArgs("TvlErrorLogManager").empty());
  const struct {
    uint32_t type;
    tvl::ResourceCounts before;
  } types[] = {{17, pictures}, {23, streams}, {29, batches}};
  // Total and success both rise by exactly one, so every attempt was counted once and none failed.
  for (const auto& t : types) {
    SCOPED_TRACE(t.type);
    const tvl::ResourceCounts after = statistics.GetCounts(t.type);
    EXPECT_EQ(after.applyTotal - t.before.applyTotal, 1u);
    EXPECT_EQ(after.applySucc - t.before.applySucc, 1u);
    EXPECT_EQ(after.releaseTotal - t.before.releaseTotal, 1u);
    EXPECT_EQ(after.releaseSucc - t.before.releaseSucc, 1u);
  }
}

}  // namespace
