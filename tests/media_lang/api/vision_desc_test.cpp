// LUT maps, border configurations and histograms through the exports of an
// engine with the version-200 operations, in the run mode of the
// registration; the histogram copy; the answers without a processor.
#include <gtest/gtest.h>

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

// Adds nothing to DescTest. The tests take Stream() from it and share its set-up and tear-down.
class VisionDescs : public tvl_test::DescTest {};

// Reads the report of the last failing call as key=value strings. Tests call ResetCaptures before
// that call, so that reports of earlier checks don't mix with it.
std::vector<std::string> OnlyKeyValues() { return ovra_test::KeyValues(ovra_test::OnlyReport()); }

TEST_F(VisionDescs, ALutMapHandsOutItsThreeTables) {
  tvlovraLutMap* lut = tvlovraCreateLutMap();
  ASSERT_NE(lut, nullptr);
  EXPECT_EQ(tvlovraGetLutMapDims(lut), 3u);
  // Taken from the record's own map address, so the loop checks the export's pointers against the
  // layout: the tables lie back to back, and dim 2 starts at byte 512.
  const uint8_t* tables = static_cast<const uint8_t*>(AsPointer(lut->ovraLutMap.map));
  for (uint32_t dim = 0; dim < 3; ++dim) {
    uint8_t* data = nullptr;
    uint32_t len = 0;
    EXPECT_EQ(tvlovraGetLutMapData(lut, dim, &data, &len), 0);
    EXPECT_EQ(data, tables + 256 * dim);
    EXPECT_EQ(len, 256u);
    std::memset(data, static_cast<int>(dim), len);  // the tables are the caller's to fill
  }
  uint8_t* data = nullptr;
  uint32_t len = 0;
  // With three tables, 3 is the first index out of range. This failure makes an inner report,
  // unlike the null arguments below, hence the reset between them.
  EXPECT_EQ(tvlovraGetLutMapData(lut, 3, &data, &len), 100000);
  EXPECT_EQ(InnerReports("[Check][Dims]dim[3] should be smaller than ovraLutMap dims[3]"), 1u);
  taven_sim::ResetCaptures();
  EXPECT_EQ(tvlovraGetLutMapData(lut, 0, nullptr, &len), 100000);
  EXPECT_EQ(tvlovraGetLutMapData(lut, 0, &data, nullptr), 100000);
  EXPECT_EQ(tvlovraGetLutMapData(nullptr, 0, &data, &len), 100000);
  // All three null calls fail, but only the one with a null map logs this line, so the count is 1.
  EXPECT_EQ(LinesOf("tvlovraGetLutMapData", "[Check][lutMap]param must not be null."), 1u);
  EXPECT_TRUE(taven_sim::Reports().empty());
  EXPECT_EQ(tvlovraGetLutMapDims(nullptr), 0u);
  EXPECT_EQ(LinesOf("tvlovraGetLutMapDims", "[Check][LutMap]param lutMap is nullptr."), 1u);
  EXPECT_EQ(OnlyKeyValues(), (std::vector<std::string>{"param=lutMap"}));
  EXPECT_EQ(tvlovraDestroyLutMap(lut), 0);
  EXPECT_EQ(tvlovraDestroyLutMap(nullptr), 0);
}

// One row per border side. The setter takes 32 bits though the field holds 16, so a value too
// large can reach the range check; offset is the field's byte position in the configuration.
struct Side {
  const char* name;
  std::function<tvlovraError(tvlovraBorderConfig*, uint32_t)> set;
  std::function<uint32_t(const tvlovraBorderConfig*)> get;
  size_t offset;
};

TEST_F(VisionDescs, BorderSidesAreSixteenBitsAndValuesFour) {
  tvlovraBorderConfig* border = tvlovraCreateBorderConfig();
  ASSERT_NE(border, nullptr);
  // A raw view of the record, so that the field positions are checked apart from the setters and
  // getters, which could agree with each other on a wrong place.
  const auto* bytes = reinterpret_cast<const uint8_t*>(border);
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 48), std::vector<uint8_t>(48, 0));
  const Side sides[] = {
      {"top", tvlovraSetBorderConfigTop, tvlovraGetBorderConfigTop, 4},
      {"bottom", tvlovraSetBorderConfigBottom, tvlovraGetBorderConfigBottom, 6},
      {"left", tvlovraSetBorderConfigLeft, tvlovraGetBorderConfigLeft, 8},
      {"right", tvlovraSetBorderConfigRight, tvlovraGetBorderConfigRight, 10},
  };
  for (const Side& side : sides) {
    SCOPED_TRACE(side.name);
    taven_sim::ResetCaptures();
    EXPECT_EQ(side.set(border, 65535), 0);
    EXPECT_EQ(side.get(border), 65535u);
    // 65535 sets both bytes of the field to 0xFF, so looking at the first one works in either byte
    // order.
    EXPECT_EQ(bytes[side.offset], 0xFF);
    // A known value to hold against the refused one: 65536 cut to 16 bits would read back as 0,
    // not 7.
    EXPECT_EQ(side.set(border, 7), 0);
    EXPECT_EQ(side.set(border, 65536), 100000);
    EXPECT_EQ(side.get(border), 7u) << "the field is left as it was";
    EXPECT_EQ(OnlyKeyValues(), (std::vector<std::string>{std::string("param=") + side.name, "value=65536",
                                                         "reason=can't be larger than UINT16_MAX[65535]"}));
    // Drops the range report, so that the one read next belongs to the null getter. Its answer of
    // 0 is also a valid width, and only the report tells the two apart.
    taven_sim::ResetCaptures();
    EXPECT_EQ(side.get(nullptr), 0u);
    EXPECT_EQ(OnlyKeyValues(), (std::vector<std::string>{"param=borderConfig"}));
  }
  EXPECT_EQ(tvlovraSetBorderConfigValue(border, 3, 2.5), 0);
  EXPECT_EQ(tvlovraGetBorderConfigValue(border, 3), 2.5);
  double stored = 0;
  // The values start at byte 12 with eight bytes each, so index 3 lies at 12 + 3 * 8 = 36. That is
  // not a multiple of 8, hence the memcpy instead of reading through a double pointer.
  std::memcpy(&stored, bytes + 36, sizeof(stored));
  EXPECT_EQ(stored, 2.5);
  taven_sim::ResetCaptures();
  EXPECT_EQ(tvlovraSetBorderConfigValue(border, 4, 1.0), 100000);
  EXPECT_EQ(OnlyKeyValues(),
            (std::vector<std::string>{"param=index", "value=4", "reason=should be smaller than array[4]"}));
  taven_sim::ResetCaptures();
  // The getter treats a bad index differently from the setter above: it answers -1.0 and logs a
  // line, but makes no report.
  EXPECT_EQ(tvlovraGetBorderConfigValue(border, 4), -1.0);
  EXPECT_EQ(LinesOf("tvlovraGetBorderConfigValue", "index[4] should be smaller than array[4]"), 1u);
  EXPECT_TRUE(taven_sim::Reports().empty());
  EXPECT_EQ(tvlovraSetBorderConfigBorderType(border, 9), 0) << "any type is stored";
  EXPECT_EQ(tvlovraGetBorderConfigBorderType(border), 9u);
  EXPECT_EQ(tvlovraGetBorderConfigValue(nullptr, 0), -1.0);
  EXPECT_EQ(tvlovraSetBorderConfigBorderType(nullptr, 0), 100000);
  EXPECT_EQ(tvlovraDestroyBorderConfig(border), 0);
  EXPECT_EQ(tvlovraDestroyBorderConfig(nullptr), 0);
}

TEST_F(VisionDescs, AHistogramHasThreeDimensionsOf256Bins) {
  tvlovraHist* hist = tvlovraCreateHist();
  ASSERT_NE(hist, nullptr);
  EXPECT_EQ(tvlovraGetHistDims(hist), 3u);
  EXPECT_EQ(tvlovraGetHistRetCode(hist), 0u);
  EXPECT_EQ(hist->dataBuffer.length, 44u);
  // Three dimensions of 256 bins with four bytes each: 3 * 256 * 4 = 3072.
  EXPECT_EQ(hist->shareBuffer.length, 3072u);
  EXPECT_EQ(tvl_test::LiveBlock(AsPointer(hist->shareBuffer.data)).kind, taven_sim::MemoryKind::kOvra);
  // In host run mode the 44-byte descriptor image is a block of its own, and the host's descriptor
  // points to bins other than the shared buffer. Otherwise the record's own descriptor serves as
  // the image and points straight at the shared buffer.
  if (tvl_test::HostRunMode()) {
    EXPECT_EQ(tvl_test::LiveBlock(AsPointer(hist->dataBuffer.data)).size, 44u);
    EXPECT_NE(hist->ovraHistDesc.hist, hist->shareBuffer.data);
  } else {
    EXPECT_EQ(hist->ovraHistDesc.hist, hist->shareBuffer.data);
    EXPECT_EQ(hist->dataBuffer.data, AsAddress(&hist->ovraHistDesc));
  }
  uint32_t* data = nullptr;
  uint16_t len = 0;
  EXPECT_EQ(tvlovraGetHistData(hist, 1, &data, &len), 0);
  // Both sides are integer addresses, so 1024 counts bytes: the 256 four-byte bins of dimension 0
  // come before dimension 1.
  EXPECT_EQ(AsAddress(data), hist->ovraHistDesc.hist + 1024);
  EXPECT_EQ(len, 256u);
  taven_sim::ResetCaptures();
  EXPECT_EQ(tvlovraGetHistData(hist, 3, &data, &len), 100000);
  EXPECT_EQ(OnlyKeyValues(),
            (std::vector<std::string>{"param=dim", "value=3", "reason=should be smaller than hist's dims[3]"}));
  // Each row leaves out one output pointer and names the parameter the report must blame; the
  // histogram and dimension stay valid, so no other check can answer first.
  const struct {
    uint32_t** data;
    uint16_t* len;
    const char* param;
  } nulls[] = {{nullptr, &len, "data"}, {&data, nullptr, "len"}};
  for (const auto& n : nulls) {
    taven_sim::ResetCaptures();
    EXPECT_EQ(tvlovraGetHistData(hist, 0, n.data, n.len), 100000);
    EXPECT_EQ(OnlyKeyValues(), (std::vector<std::string>{std::string("param=") + n.param}));
  }
  EXPECT_EQ(tvlovraDestroyHist(hist), 0);
  EXPECT_EQ(tvlovraDestroyHist(nullptr), 0);
}

TEST_F(VisionDescs, ClearingZeroesTheDataTheApplicationReads) {
  tvlovraHist* hist = tvlovraCreateHist();
  ASSERT_NE(hist, nullptr);
  // The bins as the application sees them, which in host run mode are not those of shareBuffer.
  auto* bins = static_cast<uint8_t*>(AsPointer(hist->ovraHistDesc.hist));
  // A non-zero pattern first, so that the zeros read afterwards can only come from the clearing.
  std::memset(bins, 0x5A, 3072);
  EXPECT_EQ(tvlovraClearHist(hist), 0);
  EXPECT_EQ(std::vector<uint8_t>(bins, bins + 3072), std::vector<uint8_t>(3072, 0));
  // Host run mode clears the bins without the runtime's memset; the other mode calls it once, with
  // 3072 as both the destination's limit and the count.
  EXPECT_EQ(CallArgs("tvlrtMemset").size(), tvl_test::HostRunMode() ? 0u : 1u);
  if (!tvl_test::HostRunMode()) {
    EXPECT_EQ(CallArgs("tvlrtMemset"), (std::vector<std::vector<int64_t>>{{3072, 0, 3072}}));
    // The library's own code comes back unconverted.
    taven_sim::FailCalls("tvlrtMemset", 1, 145000);
    EXPECT_EQ(tvlovraClearHist(hist), 145000);
    EXPECT_EQ(InnerReports("[Set][Mem]tvlrtMemset hist data to 0 fail, destMax = 3072, count = 3072."), 1u);
  }
  // Any length other than 3072 is refused. The true length is put back below, before the record is
  // destroyed.
  hist->shareBuffer.length = 1024;
  EXPECT_EQ(tvlovraClearHist(hist), 100000);
  EXPECT_EQ(InnerReports("[Check][histLen]the length of shareBuffer[1024] must equal to hist data size[3072]"), 1u);
  hist->shareBuffer.length = 3072;
  taven_sim::ResetCaptures();
  EXPECT_EQ(tvlovraClearHist(nullptr), 100000);
  // A null histogram is refused through the return value alone, without a log line.
  EXPECT_TRUE(taven_sim::Logs().empty());
  EXPECT_EQ(tvlovraDestroyHist(hist), 0);
}

TEST_F(VisionDescs, TheHistogramCopyMovesItsImageAndPassesFailuresOnUnconverted) {
  tvlovraHist* hist = tvlovraCreateHist();
  ASSERT_NE(hist, nullptr);
  void* stream = Stream();
  const int64_t s = static_cast<int64_t>(AsAddress(stream));
  // Kind 1 moves the whole 44-byte descriptor, kind 2 only its first 32 bytes, so the host's own
  // data address is not overwritten on the way back.
  EXPECT_EQ(tvl::ovra::CopyOvraHistDescAsync(hist, 1, stream), 0);
  EXPECT_EQ(tvl::ovra::CopyOvraHistDescAsync(hist, 2, stream), 0);
  // Back from the device: the 32 bytes ahead of the host's data address.
  EXPECT_EQ(CallArgs("tvlrtMemcpyAsync"), (std::vector<std::vector<int64_t>>{{44, 44, 1, s}, {32, 32, 2, s}}));
  EXPECT_EQ(tvl::ovra::CopyOvraHistDescAsync(hist, 0, stream), 100000);
  EXPECT_EQ(InnerReports("[Copy][Kind]invalid memcpy kind: 0"), 1u);
  // Fails the next copy only. The runtime's code must come back as it is, not turned into one of
  // the library's own.
  taven_sim::FailCalls("tvlrtMemcpyAsync", 1, 145000);
  EXPECT_EQ(tvl::ovra::CopyOvraHistDescAsync(hist, 2, stream), 145000);
  EXPECT_EQ(InnerReports("[Copy][Mem]memcpy between host and device failed, kind = 2, errorCode = 145000"), 1u);
  EXPECT_EQ(tvl::ovra::CopyOvraHistDescAsync(nullptr, 1, stream), 100000);
  EXPECT_EQ(LinesOf("CopyOvraHistDescAsync", "[Check][ovraHist]param must not be null."), 1u);
  // The copies above were only queued. They must finish before the histogram's memory is released.
  ASSERT_EQ(rtStreamSynchronize(stream), RT_ERROR_NONE);
  EXPECT_EQ(tvlovraDestroyHist(hist), 0);
}

TEST_F(VisionDescs, EachFailedHistogramAllocationReleasesWhatWasMade) {
  // The run mode decides what the first rtMalloc is for: the 44-byte descriptor image in host
  // mode, the whole tvlovraHist record otherwise. The size in the expected message follows from
  // that.
  const bool host = tvl_test::HostRunMode();
  // The record or image first, then the data of the media allocator.
  taven_sim::FailCalls("rtMalloc", 1, RT_ERROR_MEMORY_ALLOCATION);
  EXPECT_EQ(tvlovraCreateHist(), nullptr);
  EXPECT_EQ(CallReports(host ? "[Malloc][Mem]malloc device memory for tvl ovra pic desc failed, size = 44, runtime "
                               "errorCode = 207001"
                             : "[Malloc][Mem]malloc device memory failed, size = " +
                                   std::to_string(sizeof(tvlovraHist)) + ", runtime errorCode = 207001"),
            1u);
  EXPECT_EQ(InnerReports("[Check][Hist]create hist is failed, hist address = (nil)."), 1u);
  taven_sim::ResetCaptures();
  // Now the first allocation succeeds and the bins fail, so exactly one block has to be given
  // back, and nothing through rtOvraFree.
  taven_sim::FailCalls("rtOvraMalloc", 1, RT_ERROR_MEMORY_ALLOCATION);
  EXPECT_EQ(tvlovraCreateHist(), nullptr);
  EXPECT_EQ(CallReports("[Malloc][Mem]malloc device memory for tvl ovra hist data failed, size = 3072, runtime "
                        "errorCode = 207001"),
            1u);
  EXPECT_EQ(CallArgs("rtFree").size(), 1u) << "the image or record, through its own allocator";
  EXPECT_TRUE(CallArgs("rtOvraFree").empty());
}

TEST_F(VisionDescs, AProcessorWithAnotherRunModeRefusesHistograms) {
  // A processor of the test's own, so that its run mode can change between calls without touching
  // the one behind the exports.
  tvl::ovra::ImageProcessorV200 processor;
  processor.SetRunMode(2);
  EXPECT_EQ(processor.tvlovraCreateHist(), nullptr);
  EXPECT_EQ(InnerReports("[Run][Mode]unknown tvl run mode 2."), 1u);
  processor.SetRunMode(1);
  // Created under mode 1, which the processor knows, so that clearing and destroying can then be
  // tried under mode 2.
  tvlovraHist* hist = processor.tvlovraCreateHist();
  ASSERT_NE(hist, nullptr);
  processor.SetRunMode(2);
  EXPECT_EQ(processor.tvlovraClearHist(hist), 500000);
  EXPECT_EQ(InnerReports("[Check][RunMode]unknown tvl run mode 2."), 1u);
  // The destruction frees the bins before it looks at the run mode, so it fails halfway: the data
  // address is already 0 while the record is still there.
  EXPECT_EQ(processor.tvlovraDestroyHist(hist), 500000);
  EXPECT_EQ(InnerReports("[Check][Mode]unknown tvl run mode 2."), 1u);
  EXPECT_EQ(hist->shareBuffer.data, 0u) << "the data goes first";
  // Back in a known mode, a second destruction releases the rest and has to accept that the bins
  // are already gone.
  processor.SetRunMode(1);
  EXPECT_EQ(processor.tvlovraDestroyHist(hist), 0);
}

// One row per export: the call, its expected result, the logged message, and the kind of report,
// where a null pointer means that only the log line appears.
struct Missing {
  const char* name;
  std::function<int64_t()> call;
  int64_t result;
  const char* message;
  const char* report;  // "inner", "EH0002" or none
};

// Reduces a created pointer to 0 or 1, so that the create calls fit the table's integer result; 0
// means null.
int64_t Ptr(const void* p) { return p == nullptr ? 0 : 1; }

TEST_F(VisionDescs, WithoutAProcessorEachExportAnswersInItsOwnForm) {
  // Leaves the manager without either processor while this object lives, so it must come before
  // the calls.
  tvl::ovra::OvraManager::ScopedProcessors none(nullptr, nullptr);
  uint8_t* lutData = nullptr;
  uint32_t lutLen = 0;
  uint32_t* histData = nullptr;
  uint16_t histLen = 0;
  // The three texts differ only in the capitals of the bracketed tag. The log lines are compared
  // as text, so each row needs the spelling its export uses.
  const char* image = "[Check][ImageProcessor]image processor is null.";
  const char* lower = "[Check][imageProcessor]image processor is null.";
  const char* hist = "[Check][Imageprocessor]image processor is null.";
  // clang-format off
  const Missing table[] = {
      {"tvlovraCreateLutMap", [] { return Ptr(tvlovraCreateLutMap()); }, 0, image, "inner"},
      {"tvlovraDestroyLutMap", [] { return int64_t{tvlovraDestroyLutMap(nullptr)}; }, 500000, image, "inner"},
      {"tvlovraGetLutMapDims", [] { return int64_t{tvlovraGetLutMapDims(nullptr)}; }, 0, image, "inner"},
      {"tvlovraGetLutMapData", [&] { return int64_t{tvlovraGetLutMapData(nullptr, 0, &lutData, &lutLen)}; }, 500000, image, "inner"},
      {"tvlovraCreateBorderConfig", [] { return Ptr(tvlovraCreateBorderConfig()); }, 0, lower, "inner"},
      {"tvlovraDestroyBorderConfig", [] { return int64_t{tvlovraDestroyBorderConfig(nullptr)}; }, 500000, image, "EH0002"},
      {"tvlovraCreateHist", [] { return Ptr(tvlovraCreateHist()); }, 0, hist, "EH0002"},
      {"tvlovraDestroyHist", [] { return int64_t{tvlovraDestroyHist(nullptr)}; }, 500000, hist, nullptr},
      {"tvlovraGetHistDims", [] { return int64_t{tvlovraGetHistDims(nullptr)}; }, 500000, hist, "EH0002"},
      {"tvlovraGetHistData", [&] { return int64_t{tvlovraGetHistData(nullptr, 0, &histData, &histLen)}; }, 500000, hist, "EH0002"},
      {"tvlovraGetHistRetCode", [] { return int64_t{tvlovraGetHistRetCode(nullptr)}; }, 500000, hist, "EH0002"},
      {"tvlovraClearHist", [] { return int64_t{tvlovraClearHist(nullptr)}; }, 500000, hist, "EH0002"},
  };
  // clang-format on
  for (const Missing& m : table) {
    SCOPED_TRACE(m.name);
    taven_sim::ResetCaptures();
    // The missing processor is noticed before the arguments: destroying null answers 500000 here,
    // but 0 when a processor is present.
    EXPECT_EQ(m.call(), m.result);
    EXPECT_EQ(LinesOf(m.name, m.message), 1u);
    if (m.report == nullptr) {
      EXPECT_TRUE(taven_sim::Reports().empty());
    } else if (std::string(m.report) == "inner") {
      // The inner report repeats the logged message and must be the only one; an EH0002 report
      // instead carries just the parameter's name.
      EXPECT_EQ(InnerReports(m.message), 1u);
      EXPECT_EQ(taven_sim::Reports().size(), 1u);
    } else {
      EXPECT_EQ(OnlyKeyValues(), (std::vector<std::string>{"param=imageProcessor"}));
    }
  }
  // The border accessors need no processor.
  tvlovraBorderConfig border{};
  // A plain local record is enough, since these accessors work on the fields directly.
  EXPECT_EQ(tvlovraSetBorderConfigTop(&border, 3), 0);
  EXPECT_EQ(tvlovraGetBorderConfigTop(&border), 3u);
}

}  // namespace
