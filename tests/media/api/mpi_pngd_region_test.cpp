// The PNG decode and overlay-region C APIs: the PNG driver gate before
// everything else, the PNG pointer and payload checks, and the region calls'
// refusal without a region interface and pass-through with one.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "codec_fakes.h"
#include "ko_mpi_pngd.h"
#include "ko_mpi_region.h"
#include "pngd_records_c.h"

namespace {

using ovra_test::AddressOf;
using ovra_test::CodecApiTest;
using ovra_test::FakeSettings;
using ovra_test::Journal;
using ovra_test::JournalNames;
using ovra_test::KeyValues;
using ovra_test::LogMessages;
using Names = std::vector<std::string>;

// The one version the driver gate refuses. The values directly below and above it are accepted, so
// the gate compares for equality and not for a minimum.
constexpr int32_t kOldQ41 = 0x40406;

// The defaults pass every check of the PNG exports: the stream has the PNG type and both addresses
// are non-zero. A test clears or changes one member to reach the check it wants.
struct PngArgs {
  ko_pngd_chn_attr attr{};
  ko_img_stream stream{KO_PT_PNG, 0, 0x1000, 64, 0, {0, 0}};
  ko_pic_info picture{0x2000, 0, 0, 0, 0, 0, KO_PIXEL_FORMAT_RGB_888};
  ko_img_info imgInfo{};
};

// One export under the name its refusals must report. Calling it with a null PngArgs turns each
// pointer argument into null, which lets a test show that some other check comes before the
// pointer checks.
struct PngCall {
  const char* name;
  std::function<int32_t(PngArgs*)> call;  // null arguments for a null PngArgs
};

// The order matters: the pass-through test reads the journal by index, so entry 0 is the create
// call, entry 3 the image fetch and entry 4 the information query. A new call belongs at the end,
// together with the indexes and the count there.
const std::vector<PngCall>& PngCalls() {
  static const std::vector<PngCall> calls = {
      {"ko_mpi_pngd_create_chn",
       [](PngArgs* a) {
         return ko_mpi_pngd_create_chn(1, a ? &a->attr : nullptr);
       }},
      {"ko_mpi_pngd_destroy_chn", [](PngArgs*) { return ko_mpi_pngd_destroy_chn(1); }},
      {"ko_mpi_pngd_send_stream",
       [](PngArgs* a) {
         return ko_mpi_pngd_send_stream(1, a ? &a->stream : nullptr, a ? &a->picture : nullptr, 100);
       }},
      {"ko_mpi_pngd_get_image_data",
       [](PngArgs* a) {
         // The picture comes before the stream here, the reverse of ko_mpi_pngd_send_stream. The
         // recorded arguments are checked in this order.
         return ko_mpi_pngd_get_image_data(1, a ? &a->picture : nullptr, a ? &a->stream : nullptr, 100);
       }},
      {"ko_mpi_png_get_image_info",
       [](PngArgs* a) { return ko_mpi_png_get_image_info(a ? &a->stream : nullptr, a ? &a->imgInfo : nullptr); }},
  };
  return calls;
}

TEST_F(CodecApiTest, PngCallsRefusedOnTheOldDriverBeforeAnyCheck) {
  UseFakes(5);
  for (bool queryFails : {false, true}) {
    // In the second round the version is one the gate accepts, so the refusal can come only from
    // the failing query.
    taven_sim::SetApiVersion(queryFails ? 0x5060B : kOldQ41);
    for (const PngCall& c : PngCalls()) {
      SCOPED_TRACE(testing::Message() << c.name << (queryFails ? " with a failing version query" : ""));
      taven_sim::ResetCaptures();
      // Armed again for each export, because every one of them asks for the version anew.
      if (queryFails) taven_sim::FailCalls("halGetAPIVersion", 1, 87);
      // All pointers are null, yet the answer is 0xA0408008 and not the null pointer code
      // 0xA0408006, so the gate ran before the argument checks.
      EXPECT_EQ(static_cast<uint32_t>(c.call(nullptr)), 0xA0408008u);
      Names lines;
      // A failed query adds its own log line ahead of the refusal, but the report stays a single
      // one with the same reason.
      if (queryFails) lines.push_back("halGetAPIVersion error, ret = 87");
      lines.push_back(std::string("The operation not supported. Reason: ") + c.name +
                      " on old q41 version is not supported");
      EXPECT_EQ(LogMessages(DLOG_ERROR), lines);
      EXPECT_EQ(KeyValues(ovra_test::OnlyReport()),
                Names{std::string("reason=") + c.name + " on old q41 version is not supported"});
    }
  }
  EXPECT_TRUE(Journal().empty());

  // The gate comes before the interface, too.
  UseNoInterfaces(5);
  taven_sim::SetApiVersion(kOldQ41);
  // With no interface installed the answer would otherwise be 0xA0408015, as the test without an
  // interface shows. The order is thus driver gate, interface, arguments.
  EXPECT_EQ(static_cast<uint32_t>(ko_mpi_pngd_destroy_chn(0)), 0xA0408008u);
  taven_sim::SetApiVersion(0x5060B);
}

// The version is not remembered between calls: two questions must raise the call count by exactly
// 2. A cached answer would leave the count behind and keep the verdict of an earlier case.
TEST_F(CodecApiTest, PngDriverGateAsksOnEveryCall) {
  const struct {
    int32_t version;
    bool supported;
  } cases[] = {{kOldQ41, false}, {kOldQ41 - 1, true}, {kOldQ41 + 1, true}, {0, true}, {0x5060B, true}};
  for (const auto& c : cases) {
    taven_sim::SetApiVersion(c.version);
    const uint64_t asked = taven_sim::CallCount("halGetAPIVersion");
    EXPECT_EQ(check_is_driver_support_function(), c.supported) << std::hex << c.version;
    EXPECT_EQ(check_is_driver_support_function(), c.supported) << std::hex << c.version;
    EXPECT_EQ(taven_sim::CallCount("halGetAPIVersion"), asked + 2);
  }
  taven_sim::SetApiVersion(0x5060B);
  EXPECT_TRUE(taven_sim::Logs().empty());
}

// The null arguments go unnoticed here, since the missing interface ends the call first with
// 0xA0408015.
TEST_F(CodecApiTest, PngWithoutInterfaceIsAnInternalError) {
  UseNoInterfaces(5);
  for (const PngCall& c : PngCalls()) {
    SCOPED_TRACE(c.name);
    taven_sim::ResetCaptures();
    EXPECT_EQ(static_cast<uint32_t>(c.call(nullptr)), 0xA0408015u);
    EXPECT_EQ(LogMessages(DLOG_ERROR), Names{"pngd wrapper is null"});
    EXPECT_EQ(ovra_test::OnlyReport().code, "EN9999");
  }
}

TEST_F(CodecApiTest, PngArgumentChecksInOrder) {
  // Later arguments are left null or zero as well, so the reported name shows which check runs
  // first. Both pointers are tested before either address. The image fetch tests its stream before
  // its picture, although the picture comes first in its parameter list.
  const std::vector<ovra_test::NullCase<PngArgs>> cases = {
      {"attr", [](PngArgs&) { return ko_mpi_pngd_create_chn(0, nullptr); }},
      {"stream", [](PngArgs&) { return ko_mpi_pngd_send_stream(0, nullptr, nullptr, 0); }},
      {"png_pic_info", [](PngArgs& a) { return ko_mpi_pngd_send_stream(0, &a.stream, nullptr, 0); }},
      {"stream->addr",
       [](PngArgs& a) {
         // Both addresses are cleared, and only the stream's may be reported.
         a.stream.addr = 0;
         a.picture.picture_address = 0;
         return ko_mpi_pngd_send_stream(0, &a.stream, &a.picture, 0);
       }},
      {"png_pic_info->picture_address",
       [](PngArgs& a) {
         a.picture.picture_address = 0;
         return ko_mpi_pngd_send_stream(0, &a.stream, &a.picture, 0);
       }},
      {"stream", [](PngArgs&) { return ko_mpi_pngd_get_image_data(0, nullptr, nullptr, 0); }},
      {"png_pic_info", [](PngArgs& a) { return ko_mpi_pngd_get_image_data(0, nullptr, &a.stream, 0); }},
      {"stream", [](PngArgs&) { return ko_mpi_png_get_image_info(nullptr, nullptr); }},
      {"img_info", [](PngArgs& a) { return ko_mpi_png_get_image_info(&a.stream, nullptr); }},
  };
  UseFakes(8);
  ExpectNullRefusals(cases, 0xA0408006u);

  // The stream of an image-information query must be a PNG stream.
  for (uint32_t type : {26u, 0xFFFFFFFFu}) {
    taven_sim::ResetCaptures();
    PngArgs args;
    args.stream.type = type;
    // The type is printed as a signed number, so 0xFFFFFFFF has to appear as -1.
    const std::string value = type == 26 ? "26" : "-1";
    EXPECT_EQ(static_cast<uint32_t>(ko_mpi_png_get_image_info(&args.stream, &args.imgInfo)), 0xA0408003u);
    EXPECT_EQ(LogMessages(DLOG_ERROR),
              Names{"value [" + value + "] for [stream->type] is invalid. must be KO_PT_PNG"});
    EXPECT_EQ(KeyValues(ovra_test::OnlyReport()),
              (Names{"value=" + value, "param=stream->type", "reason=must be KO_PT_PNG"}));
  }
  EXPECT_TRUE(Journal().empty());
}

TEST_F(CodecApiTest, PngCallsPassTheirArgumentsAndResults) {
  for (uint32_t chip : {2u, 5u}) {
    UseFakes(chip);
    // The error result shows that an export passes on a failure of the operation unchanged,
    // without logging a report of its own.
    for (int32_t result : {0, static_cast<int32_t>(0xA0408001u)}) {
      SCOPED_TRACE(testing::Message() << "chip type " << chip << ", result " << std::hex << result);
      FakeSettings().result = result;
      ovra_test::ClearJournal();
      PngArgs a;
      for (const PngCall& c : PngCalls()) EXPECT_EQ(c.call(&a), result) << c.name;
      // A channel is not looked at here.
      EXPECT_EQ(ko_mpi_pngd_destroy_chn(-5), result);
      const std::vector<ovra_test::FakeCall> calls = Journal();
      // Five calls from the table plus the extra destroy call with channel -5.
      ASSERT_EQ(calls.size(), 6u);
      EXPECT_EQ(calls[0].args, (std::vector<int64_t>{1, AddressOf(&a.attr)}));
      EXPECT_EQ(calls[2].args, (std::vector<int64_t>{1, AddressOf(&a.stream), AddressOf(&a.picture), 100}));
      EXPECT_EQ(calls[3].args, (std::vector<int64_t>{1, AddressOf(&a.picture), AddressOf(&a.stream), 100}));
      EXPECT_EQ(calls[4].args, (std::vector<int64_t>{AddressOf(&a.stream), AddressOf(&a.imgInfo)}));
      EXPECT_EQ(calls[5].name, "KO_MPI_PNGD_DestroyChn");
      EXPECT_EQ(calls[5].args, std::vector<int64_t>{-5});
    }
  }
  EXPECT_TRUE(taven_sim::Reports().empty());
}

// The channel attributes that a C program declares and fills itself (the C
// translation unit pngd_records_c.c) reach the operation whole.
TEST_F(CodecApiTest, PngAttributesDeclaredInCPassWhole) {
  // Ten distinct words, 0x700 to 0x709, make 40 bytes in the machine's own byte order. Since no
  // two are equal, a dropped, swapped or shifted word on the way from C to the operation changes
  // the comparison.
  std::vector<uint8_t> words;
  for (uint32_t i = 0; i < 10; ++i) {
    const uint32_t word = 0x700 + i;
    const uint8_t* raw = reinterpret_cast<const uint8_t*>(&word);
    words.insert(words.end(), raw, raw + sizeof(word));
  }
  for (uint32_t chip : {2u, 5u}) {
    SCOPED_TRACE(testing::Message() << "chip type " << chip);
    UseFakes(chip);
    // A non-zero answer, to show that the result travels back through the C caller too.
    FakeSettings().result = 0x77;
    EXPECT_EQ(OvraTestCreatePngdChnFromC(4), 0x77);
    const std::vector<ovra_test::FakeCall> calls = Journal();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].name, "KO_MPI_PNGD_CreateChn");
    EXPECT_EQ(calls[0].args[0], 4);
    EXPECT_EQ(calls[0].bytes, words);
  }
}

// ---------------------------------------------------------------------------
// Overlay regions.

struct RegionCall {
  const char* name;
  std::function<int32_t()> call;  // every pointer null
};

// Every entry uses handle 9 and null pointers. The same table therefore serves the refusal test
// and the pass-through test, where 9 and zeros must turn up in the journal.
const std::vector<RegionCall>& RegionCalls() {
  static const std::vector<RegionCall> calls = {
      {"ko_mpi_rgn_create", [] { return ko_mpi_rgn_create(9, nullptr); }},
      {"ko_mpi_rgn_destroy", [] { return ko_mpi_rgn_destroy(9); }},
      {"ko_mpi_rgn_attach_to_chn", [] { return ko_mpi_rgn_attach_to_chn(9, nullptr, nullptr); }},
      {"ko_mpi_rgn_detach_from_chn", [] { return ko_mpi_rgn_detach_from_chn(9, nullptr); }},
      {"ko_mpi_rgn_set_display_attr", [] { return ko_mpi_rgn_set_display_attr(9, nullptr, nullptr); }},
      {"ko_mpi_rgn_get_display_attr", [] { return ko_mpi_rgn_get_display_attr(9, nullptr, nullptr); }},
      {"ko_mpi_rgn_get_canvas_info", [] { return ko_mpi_rgn_get_canvas_info(9, nullptr); }},
      {"ko_mpi_rgn_update_canvas", [] { return ko_mpi_rgn_update_canvas(9); }},
  };
  return calls;
}

TEST_F(CodecApiTest, RegionCallsWithoutRegionInterfaceAreNotSupported) {
  // Chip types 7 and 8 lack the region interface in run mode 1, and types 2 and 5 in the same
  // mode. The pair {4, 0} shows that run mode 0 alone does not bring it in.
  const struct {
    uint32_t chip, runMode;
  } families[] = {{5, 1}, {7, 1}, {8, 1}, {2, 1}, {4, 0}};
  for (const auto& family : families) {
    UseFakes(family.chip, family.runMode);
    for (const RegionCall& c : RegionCalls()) {
      SCOPED_TRACE(testing::Message() << c.name << " on chip type " << family.chip << ", run mode " << family.runMode);
      taven_sim::ResetCaptures();
      EXPECT_EQ(static_cast<uint32_t>(c.call()), 0xA0038008u);
      const std::string reason = std::string("the interface ") + c.name + " is not supported";
      EXPECT_EQ(LogMessages(DLOG_ERROR), Names{"The operation not supported. Reason: " + reason});
      const taven_sim::Report report = ovra_test::OnlyReport();
      EXPECT_EQ(report.code, "EN0004");
      EXPECT_EQ(KeyValues(report), Names{"reason=" + reason});
    }
  }
  // The process-wide family of chip type 5 has none either.
  UseLibraryFamily(5);
  EXPECT_EQ(static_cast<uint32_t>(ko_mpi_rgn_update_canvas(0)), 0xA0038008u);
  EXPECT_EQ(ovra_test::OnlyReport().code, "EN0004");
}

// Run mode 0 is what gives chip types 7 and 8 their region fake. The exports check nothing
// themselves: null pointers reach the operation and are recorded as address 0.
TEST_F(CodecApiTest, RegionCallsPassThroughUnchecked) {
  for (uint32_t chip : {7u, 8u}) {
    UseFakes(chip, 0);
    for (int32_t result : {0, static_cast<int32_t>(0xA0038001u)}) {
      FakeSettings().result = result;
      ovra_test::ClearJournal();
      Names names;
      for (const RegionCall& c : RegionCalls()) {
        EXPECT_EQ(c.call(), result) << c.name;
        names.push_back(c.name);
      }
      // The region operations carry the same names as their exports, so the table's names serve as
      // the expected journal.
      EXPECT_EQ(JournalNames(), names);
      for (const ovra_test::FakeCall& call : Journal()) {
        EXPECT_EQ(call.args[0], 9) << call.name;
        for (size_t i = 1; i < call.args.size(); ++i) EXPECT_EQ(call.args[i], 0) << call.name;
      }
    }
  }
  EXPECT_TRUE(taven_sim::Logs().empty());
  EXPECT_TRUE(taven_sim::Reports().empty());
}

}  // namespace
