// The decode C API through the recording fakes: which operation each export
// reaches on which chip type, the legacy records it builds and converts back,
// its pointer checks and gates, the size queries, and the JPEG output layout
// computed over the image-information query.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "codec_fakes.h"
#include "interfaces/ovra_vdec_convert.h"
#include "ko_mpi_vdec.h"

namespace {

using ovra_test::BytesOf;
using ovra_test::CodecApiTest;
using ovra_test::FakeSettings;
using ovra_test::Filled;
using ovra_test::Journal;
using ovra_test::JournalNames;
using ovra_test::kFillSeed;
using ovra_test::KeyValues;
using ovra_test::LogMessages;
using ovra_test::Patterned;
using Names = std::vector<std::string>;

// A non-zero answer, so that an export returning 0 on its own, or a size query falling back to 0,
// cannot pass for one that forwarded the result.
constexpr int32_t kAnswer = 0x5A5A;

// Valid arguments for every export.
struct Args {
  ko_vdec_chn_attr attr = Patterned<ko_vdec_chn_attr>();
  ko_vdec_chn_status status{};
  ko_vdec_chn_param param = Patterned<ko_vdec_chn_param>();
  ko_vdec_prtcl_param protocol{};
  // The patterned stream also supplies the non-zero address that the image information query
  // insists on.
  ko_vdec_stream stream = Patterned<ko_vdec_stream>();
  ko_vdec_pic_info picture{};
  ko_video_frame_info frame = Patterned<ko_video_frame_info>();
  ko_vdec_supplement_info supplement{};
  // The 77 is a mark that can be recognised in the journal, where it is the last recorded argument
  // of the legacy size query.
  ko_pic_buf_attr bufAttr{1920, 1080, 77, 1, KO_PIXEL_FORMAT_YVU_SEMIPLANAR_420};
  ko_img_info imgInfo{};
  ko_video_display_mode displayMode{};
};

using Route = ovra_test::Route<Args>;

// The first list holds the operations for chip types 5, 7 and 8, the second those for 2 and 4.
// Some exports switch between two operations, such as create_chn. Others use the legacy operation
// everywhere, such as set_chn_attr, and the precision mode and performance interval calls use the
// new one everywhere. When an export's choice changes, its row here has to change with it.
const std::vector<Route>& Routes() {
  static const std::vector<Route> routes = {
      {"create_chn", [](Args& a) { return ko_mpi_vdec_create_chn(3, &a.attr); }, {"ko_mpi_vdec_create_chn"},
       {"KO_MPI_VDEC_CreateChn"}},
      {"destroy_chn", [](Args&) { return ko_mpi_vdec_destroy_chn(3); }, {"ko_mpi_vdec_destroy_chn"},
       {"KO_MPI_VDEC_DestroyChn"}},
      {"set_chn_attr", [](Args& a) { return ko_mpi_vdec_set_chn_attr(3, &a.attr); }, {"KO_MPI_VDEC_SetChnAttr"},
       {"KO_MPI_VDEC_SetChnAttr"}},
      {"get_chn_attr", [](Args& a) { return ko_mpi_vdec_get_chn_attr(3, &a.attr); }, {"KO_MPI_VDEC_GetChnAttr"},
       {"KO_MPI_VDEC_GetChnAttr"}},
      {"start_recv_stream", [](Args&) { return ko_mpi_vdec_start_recv_stream(3); }, {"KO_MPI_VDEC_StartRecvStream"},
       {"KO_MPI_VDEC_StartRecvStream"}},
      {"stop_recv_stream", [](Args&) { return ko_mpi_vdec_stop_recv_stream(3); }, {"KO_MPI_VDEC_StopRecvStream"},
       {"KO_MPI_VDEC_StopRecvStream"}},
      {"query_status", [](Args& a) { return ko_mpi_vdec_query_status(3, &a.status); }, {"ko_mpi_vdec_query_status"},
       {"KO_MPI_VDEC_QueryStatus"}},
      {"reset_chn", [](Args&) { return ko_mpi_vdec_reset_chn(3); }, {"KO_MPI_VDEC_ResetChn"}, {"KO_MPI_VDEC_ResetChn"}},
      {"set_chn_param", [](Args& a) { return ko_mpi_vdec_set_chn_param(3, &a.param); }, {"KO_MPI_VDEC_SetChnParam"},
       {"KO_MPI_VDEC_SetChnParam"}},
      {"get_chn_param", [](Args& a) { return ko_mpi_vdec_get_chn_param(3, &a.param); }, {"KO_MPI_VDEC_GetChnParam"},
       {"KO_MPI_VDEC_GetChnParam"}},
      {"set_protocol_param", [](Args& a) { return ko_mpi_vdec_set_protocol_param(3, &a.protocol); },
       {"KO_MPI_VDEC_SetProtocolParam"}, {"KO_MPI_VDEC_SetProtocolParam"}},
      {"get_protocol_param", [](Args& a) { return ko_mpi_vdec_get_protocol_param(3, &a.protocol); },
       {"KO_MPI_VDEC_GetProtocolParam"}, {"KO_MPI_VDEC_GetProtocolParam"}},
      {"send_stream", [](Args& a) { return ko_mpi_vdec_send_stream(3, &a.stream, &a.picture, 40); },
       {"ko_mpi_vdec_send_stream"}, {"KO_MPI_VDEC_SendStream"}},
      {"get_frame", [](Args& a) { return ko_mpi_vdec_get_frame(3, &a.frame, &a.supplement, &a.stream, 40); },
       {"ko_mpi_vdec_get_frame"}, {"KO_MPI_VDEC_GetFrame"}},
      {"release_frame", [](Args& a) { return ko_mpi_vdec_release_frame(3, &a.frame); }, {"KO_MPI_VDEC_ReleaseFrame"},
       {"KO_MPI_VDEC_ReleaseFrame"}},
      {"get_fd", [](Args&) { return ko_mpi_vdec_get_fd(3); }, {"KO_MPI_VDEC_GetFd"}, {"KO_MPI_VDEC_GetFd"}},
      {"close_fd", [](Args&) { return ko_mpi_vdec_close_fd(3); }, {"KO_MPI_VDEC_CloseFd"}, {"KO_MPI_VDEC_CloseFd"}},
      {"set_jpegd_precision_mode",
       [](Args&) { return ko_mpi_vdec_set_jpegd_precision_mode(3, KO_JPEGD_PRECISION_MODE_2); },
       {"ko_mpi_vdec_set_jpegd_precision_mode"}, {"ko_mpi_vdec_set_jpegd_precision_mode"}},
      {"set_perf_interval", [](Args&) { return ko_mpi_vdec_set_perf_interval(3, 500); },
       {"ko_mpi_vdec_set_perf_interval"}, {"ko_mpi_vdec_set_perf_interval"}},
      {"pic_buf_size",
       [](Args& a) { return static_cast<int32_t>(ko_vdec_get_pic_buf_size(KO_PT_H265, &a.bufAttr)); },
       {"ko_vdec_get_pic_buf_size"}, {"VDEC_GetPicBufferSize"}},
      {"tmv_buf_size", [](Args&) { return static_cast<int32_t>(ko_vdec_get_tmv_buf_size(KO_PT_H264, 64, 32)); },
       {"VDEC_GetTmvBufferSize"}, {"VDEC_GetTmvBufferSize"}},
      {"get_image_info", [](Args& a) { return ko_mpi_ovra_get_image_info(KO_PT_JPEG, &a.stream, &a.imgInfo); },
       {"ko_mpi_ovra_get_image_info"}, {"KO_MPI_OvraGetImageInfo"}},
  };
  return routes;
}

// A non-zero answer is used on purpose: it must come back from each route, including the two size
// queries, whose results are cast to int32_t to fit the table.
TEST_F(CodecApiTest, DecodeExportsReachOneOperationChosenByChipType) { ExpectRoutes(Routes(), kAnswer); }

TEST_F(CodecApiTest, DecodeArgumentsPassUnchanged) {
  // Chip type 2 selects the legacy operations, whose argument lists differ from the exports' own:
  // the size query is handed single values in place of the attribute record.
  UseFakes(2);
  Args a;
  ko_vdec_get_pic_buf_size(KO_PT_H265, &a.bufAttr);
  ko_vdec_get_tmv_buf_size(KO_PT_H264, 64, 32);
  // The last argument of -1 must arrive as -1, neither refused nor clamped.
  ko_mpi_vdec_send_stream(3, &a.stream, &a.picture, -1);
  ko_mpi_vdec_set_protocol_param(4, &a.protocol);
  ko_mpi_ovra_get_image_info(KO_PT_JPEG, &a.stream, &a.imgInfo);
  const std::vector<ovra_test::FakeCall> calls = Journal();
  ASSERT_EQ(calls.size(), 5u);
  // Type, width, height, format, bit width, then word 8 of the attributes.
  EXPECT_EQ(calls[0].args, (std::vector<int64_t>{265, 1920, 1080, 2, 1, 77}));
  EXPECT_EQ(calls[1].args, (std::vector<int64_t>{96, 64, 32}));
  // The stream is absent from the arguments because the operation gets a converted copy, compared
  // by its bytes below. The picture is passed by the caller's own address.
  EXPECT_EQ(calls[2].args, (std::vector<int64_t>{3, ovra_test::AddressOf(&a.picture), -1}));
  EXPECT_EQ(calls[3].args, (std::vector<int64_t>{4, ovra_test::AddressOf(&a.protocol)}));
  EXPECT_EQ(calls[4].args, (std::vector<int64_t>{26, ovra_test::AddressOf(&a.imgInfo)}));

  // The internal stream of both stream conversions: its gaps are zero.
  ovra::koVDEC_STREAM_S expected{};
  // The expected record starts zeroed and the whole of it is compared, so bytes that the
  // conversion does not fill must be zero in the export's copy as well. Leftover stack bytes there
  // would fail the test.
  ovra::VdecStreamToInternal(a.stream, expected);
  EXPECT_EQ(calls[2].bytes, BytesOf(expected));
  EXPECT_EQ(calls[4].bytes, BytesOf(expected));
}

TEST_F(CodecApiTest, LegacyOutRecordsAreConvertedWhateverTheResult) {
  for (uint32_t chip : {2u, 5u}) {
    UseFakes(chip);
    // The operation fails, yet the records must be converted. An export that returned early on an
    // error would leave the 0xEE fill in place.
    FakeSettings().result = static_cast<int32_t>(0xA0058010u);
    // Sets the type that the fake writes into the fetched parameter record. The expected record
    // below gets the same type by hand, and the two must agree for the comparison to hold.
    FakeSettings().payloadType = KO_PT_H264;
    SCOPED_TRACE(testing::Message() << "chip type " << chip);

    // Handed to the operation zeroed, converted back from what it wrote.
    ko_vdec_chn_attr attr = Filled<ko_vdec_chn_attr>(0xEE);
    EXPECT_EQ(static_cast<uint32_t>(ko_mpi_vdec_get_chn_attr(1, &attr)), 0xA0058010u);
    EXPECT_EQ(Journal().back().bytes, BytesOf(ovra::koVDEC_CHN_ATTR_S{}));
    // The public record has to equal the internal pattern byte for byte, so this conversion covers
    // the whole record without moving a field.
    EXPECT_EQ(BytesOf(attr), BytesOf(Patterned<ovra::koVDEC_CHN_ATTR_S>(kFillSeed)));

    ko_vdec_chn_param param = Filled<ko_vdec_chn_param>(0xEE);
    EXPECT_EQ(static_cast<uint32_t>(ko_mpi_vdec_get_chn_param(1, &param)), 0xA0058010u);
    EXPECT_EQ(Journal().back().bytes, BytesOf(ovra::koVDEC_CHN_PARAM_S{}));
    ovra::koVDEC_CHN_PARAM_S written = Patterned<ovra::koVDEC_CHN_PARAM_S>(kFillSeed);
    written.enType = ovra::PT_H264;
    // Starts from the same 0xEE fill as the caller's record, so bytes that the conversion leaves
    // alone compare equal too.
    ko_vdec_chn_param expectedParam = Filled<ko_vdec_chn_param>(0xEE);
    ovra::VdecChnParamToPublic(written, expectedParam);
    EXPECT_EQ(BytesOf(param), BytesOf(expectedParam));
    EXPECT_EQ(param.video_mode, 2u);
  }

  // The split pair converts on the legacy side only.
  UseFakes(2);
  FakeSettings().result = static_cast<int32_t>(0xA0058010u);
  ko_vdec_chn_status status = Filled<ko_vdec_chn_status>(0xEE);
  EXPECT_EQ(static_cast<uint32_t>(ko_mpi_vdec_query_status(1, &status)), 0xA0058010u);
  EXPECT_EQ(Journal().back().bytes, BytesOf(ovra::koVDEC_CHN_STATUS_S{}));
  // Unlike the parameter record above, this one starts zeroed while the caller's was filled with
  // 0xEE. A byte that the export left as it was would therefore show up as a difference.
  ko_vdec_chn_status expectedStatus{};
  ovra::VdecChnStatusToPublic(Patterned<ovra::koVDEC_CHN_STATUS_S>(kFillSeed), expectedStatus);
  EXPECT_EQ(BytesOf(status), BytesOf(expectedStatus));

  ko_video_frame_info frame = Filled<ko_video_frame_info>(0xEE);
  ko_vdec_stream stream = Filled<ko_vdec_stream>(0xEE);
  ko_vdec_supplement_info supplement = Filled<ko_vdec_supplement_info>(0xEE);
  EXPECT_EQ(static_cast<uint32_t>(ko_mpi_vdec_get_frame(1, &frame, &supplement, &stream, 0)), 0xA0058010u);
  // The fake's entry for a frame fetch holds the frame record followed by the stream record, so
  // the expected zeros are joined in that order.
  std::vector<uint8_t> zeroed = BytesOf(ovra::koVIDEO_FRAME_INFO_S{});
  const std::vector<uint8_t> zeroStream = BytesOf(ovra::koVDEC_STREAM_S{});
  zeroed.insert(zeroed.end(), zeroStream.begin(), zeroStream.end());
  EXPECT_EQ(Journal().back().bytes, zeroed);
  // One field of each output is enough here, and each is read from the same pattern the fake
  // wrote, so the three records cannot have been exchanged.
  EXPECT_EQ(stream.len, Patterned<ovra::koVDEC_STREAM_S>(kFillSeed).u32Len);
  EXPECT_EQ(frame.v_frame.virt_addr[2], Patterned<ovra::koVIDEO_FRAME_INFO_S>(kFillSeed).u64VirAddr[2]);
  EXPECT_EQ(supplement.supplement_type, 2001u);

  UseFakes(5);
  FakeSettings().result = 0;
  // On chip type 5 the fake writes nothing into the status, so the 0xEE bytes must survive. An
  // export that cleared or converted the record itself would disturb them.
  ko_vdec_chn_status untouched = Filled<ko_vdec_chn_status>(0xEE);
  EXPECT_EQ(ko_mpi_vdec_query_status(1, &untouched), 0);
  EXPECT_EQ(BytesOf(untouched), BytesOf(Filled<ko_vdec_chn_status>(0xEE)));
}

TEST_F(CodecApiTest, LegacyFetchedFrameRoundTripsThroughRelease) {
  UseFakes(4);
  ko_video_frame_info frame{};
  ko_vdec_stream stream{};
  // The fetch converts the internal frame to the public one, and the release below converts it
  // back. Comparing what went in with what comes out tests both directions together.
  ASSERT_EQ(ko_mpi_vdec_get_frame(2, &frame, nullptr, &stream, 100), 0);
  ASSERT_EQ(ko_mpi_vdec_release_frame(2, &frame), 0);

  // Everything the fetch delivered reaches the release; the bytes without a
  // public counterpart are 0.
  const ovra::koVIDEO_FRAME_INFO_S fetched = Patterned<ovra::koVIDEO_FRAME_INFO_S>(kFillSeed);
  // A run with a negative start writes zeros, so the empty source is not read. The runs clear 4 +
  // 64 + 4 + 4 = 76 bytes, for example bytes 68 to 71, and all other bytes must come back as
  // fetched. A field added to only one of the two conversions changes this list.
  const std::vector<uint8_t> expected = ovra_test::ApplyRuns(
      BytesOf(fetched), {}, {{68, -1, 4}, {168, -1, 64}, {236, -1, 4}, {260, -1, 4}});
  EXPECT_EQ(Journal().back().name, "KO_MPI_VDEC_ReleaseFrame");
  EXPECT_EQ(Journal().back().bytes, expected);
}

TEST_F(CodecApiTest, DefaultedLegacyFetchStillConvertsZeroRecords) {
  UseLibraryFamily(2);  // its decode family provides no KO_MPI_VDEC_GetFrame
  ko_video_frame_info frame = Filled<ko_video_frame_info>(0xEE);
  ko_vdec_stream stream = Filled<ko_vdec_stream>(0xEE);
  ko_vdec_supplement_info supplement = Filled<ko_vdec_supplement_info>(0xEE);
  // The refusal comes from the interface's default operation and not from the export, which
  // explains the plain log line without "The operation not supported" and the absence of a report.
  EXPECT_EQ(static_cast<uint32_t>(ko_mpi_vdec_get_frame(0, &frame, &supplement, &stream, 10)), 0xA0058008u);
  EXPECT_EQ(LogMessages(), Names{"the interface KO_MPI_VDEC_GetFrame is not supported"});
  EXPECT_TRUE(taven_sim::Reports().empty());

  // An interface with nothing overridden gives access to the default postprocess step. Running it
  // on zero records yields the expected output without repeating the conversion rules here.
  struct BareVdec : ovra::IVdecWrapper {} bare;
  // The same 0xEE fill as the caller's records, so that bytes the step does not touch match on
  // both sides.
  ko_video_frame_info expectedFrame = Filled<ko_video_frame_info>(0xEE);
  ko_vdec_stream expectedStream = Filled<ko_vdec_stream>(0xEE);
  bare.ko_mpi_vdec_get_frame_postprocess(&expectedStream, &expectedFrame, nullptr, ovra::koVDEC_STREAM_S{},
                                         ovra::koVIDEO_FRAME_INFO_S{});
  EXPECT_EQ(BytesOf(frame), BytesOf(expectedFrame));
  EXPECT_EQ(BytesOf(stream), BytesOf(expectedStream));
  // The zero record really was converted: the width would otherwise still hold the fill.
  EXPECT_EQ(frame.v_frame.width, 0u);
  // The supplement is filled in even though the fetch was refused. The comparison step above was
  // given a null supplement, so its values are checked directly.
  EXPECT_EQ(supplement.supplement_type, 2001u);
  EXPECT_EQ(supplement.supplement_size, 3u);
  EXPECT_EQ(supplement.supplement_data, 0u);
}

using NullCase = ovra_test::NullCase<Args>;

TEST_F(CodecApiTest, DecodeNullPointersAreRefusedInOrder) {
  // Where a row leaves several pointers null, the reported name fixes the order of the checks. For
  // a frame fetch with everything null it is "frame_info", and "stream" follows once a frame is
  // given. The stream address is looked at only after both pointers of the image information query
  // have passed.
  const std::vector<NullCase> cases = {
      {"attr", [](Args&) { return ko_mpi_vdec_create_chn(0, nullptr); }},
      {"attr", [](Args&) { return ko_mpi_vdec_set_chn_attr(0, nullptr); }},
      {"attr", [](Args&) { return ko_mpi_vdec_get_chn_attr(0, nullptr); }},
      {"status", [](Args&) { return ko_mpi_vdec_query_status(0, nullptr); }},
      {"chn_param", [](Args&) { return ko_mpi_vdec_set_chn_param(0, nullptr); }},
      {"chn_param", [](Args&) { return ko_mpi_vdec_get_chn_param(0, nullptr); }},
      {"protocol_param", [](Args&) { return ko_mpi_vdec_set_protocol_param(0, nullptr); }},
      {"protocol_param", [](Args&) { return ko_mpi_vdec_get_protocol_param(0, nullptr); }},
      {"stream", [](Args&) { return ko_mpi_vdec_send_stream(0, nullptr, nullptr, 0); }},
      {"frame_info", [](Args&) { return ko_mpi_vdec_get_frame(0, nullptr, nullptr, nullptr, 0); }},
      {"stream", [](Args& a) { return ko_mpi_vdec_get_frame(0, &a.frame, &a.supplement, nullptr, 0); }},
      {"frame_info", [](Args&) { return ko_mpi_vdec_release_frame(0, nullptr); }},
      {"stream", [](Args&) { return ko_mpi_ovra_get_image_info(KO_PT_JPEG, nullptr, nullptr); }},
      {"img_info", [](Args& a) { return ko_mpi_ovra_get_image_info(KO_PT_JPEG, &a.stream, nullptr); }},
      {"stream->addr",
       [](Args& a) {
         a.stream.addr = 0;
         return ko_mpi_ovra_get_image_info(KO_PT_JPEG, &a.stream, &a.imgInfo);
       }},
  };
  // Both styles must refuse alike. Sending a null stream with a null picture reports "stream" on
  // chip type 2 as well, although that path also requires the picture.
  for (uint32_t chip : {2u, 5u}) {
    SCOPED_TRACE(testing::Message() << "chip type " << chip);
    UseFakes(chip);
    ExpectNullRefusals(cases, 0xA0058006u);
  }
}

TEST_F(CodecApiTest, OptionalDecodePointers) {
  Args a;
  // The output picture of a stream is required on the legacy path only.
  UseFakes(5);
  EXPECT_EQ(ko_mpi_vdec_send_stream(0, &a.stream, nullptr, 0), 0);
  EXPECT_EQ(JournalNames(), Names{"ko_mpi_vdec_send_stream"});
  UseFakes(2);
  // The stream is valid, so the missing picture is the only cause of this refusal, and the journal
  // below must stay empty.
  EXPECT_EQ(static_cast<uint32_t>(ko_mpi_vdec_send_stream(0, &a.stream, nullptr, 0)), 0xA0058006u);
  EXPECT_EQ(KeyValues(ovra_test::OnlyReport()), Names{"param=vdec_pic_info"});
  EXPECT_TRUE(Journal().empty());

  // A frame fetch needs no supplement on any chip type.
  for (uint32_t chip : {2u, 5u}) {
    UseFakes(chip);
    EXPECT_EQ(ko_mpi_vdec_get_frame(0, &a.frame, nullptr, &a.stream, 0), 0) << "chip type " << chip;
    EXPECT_EQ(Journal().size(), 1u);
  }
}

TEST_F(CodecApiTest, DecodeWithoutInterfaceIsAnInternalError) {
  UseNoInterfaces(5);
  // The interface is checked before the arguments.
  EXPECT_EQ(static_cast<uint32_t>(ko_mpi_vdec_create_chn(0, nullptr)), 0xA0058015u);
  EXPECT_EQ(LogMessages(DLOG_ERROR), Names{"vdec wrapper is null"});
  const taven_sim::Report report = ovra_test::OnlyReport();
  EXPECT_EQ(report.code, "EN9999");
  // The text is matched from its start up to the line number, which is left out so that edits to
  // the source do not break the test.
  EXPECT_EQ(report.text.find("vdec wrapper is null[FUNC:ko_mpi_vdec_create_chn][FILE:mpi_vdec.cpp][LINE:"), 0u)
      << report.text;

  // The size queries answer a size of 0.
  taven_sim::ResetCaptures();
  ko_pic_buf_attr bufAttr{};
  // A size query returns an unsigned size, so an error code would read as a very large one. The
  // failure is visible only as a size of 0 and in the log and report.
  EXPECT_EQ(ko_vdec_get_pic_buf_size(KO_PT_H264, &bufAttr), 0u);
  EXPECT_EQ(ko_vdec_get_tmv_buf_size(KO_PT_H264, 64, 64), 0u);
  EXPECT_EQ(LogMessages(DLOG_ERROR), (Names{"vdec wrapper is null", "vdec wrapper is null"}));
  EXPECT_EQ(taven_sim::FindReports("EN9999").size(), 2u);

  // The JPEG output query answers what its image-information query did.
  taven_sim::ResetCaptures();
  Args a;
  // The arguments are valid and a single report is allowed. It must name the inner image
  // information export, so the output query adds no report of its own when it passes the failure
  // on.
  EXPECT_EQ(static_cast<uint32_t>(ko_mpi_vdec_get_jpegd_output_info(&a.stream, KO_PIXEL_FORMAT_YUV_400, &a.imgInfo)),
            0xA0058015u);
  EXPECT_NE(ovra_test::OnlyReport().text.find("[FUNC:ko_mpi_ovra_get_image_info]"), std::string::npos);
}

TEST_F(CodecApiTest, PictureBufferSizeOfNoAttributesIsZero) {
  for (uint32_t chip : {2u, 5u}) {
    UseFakes(chip);
    // The operation would answer kAnswer, so the size of 0 has to come from the export's own null
    // check, as the empty journal confirms.
    FakeSettings().result = kAnswer;
    EXPECT_EQ(ko_vdec_get_pic_buf_size(KO_PT_H264, nullptr), 0u);
    EXPECT_EQ(LogMessages(DLOG_ERROR), Names{"param[buf_attr] is nullptr"});  // no full stop
    EXPECT_EQ(KeyValues(ovra_test::OnlyReport()), Names{"param=buf_attr"});
    EXPECT_TRUE(Journal().empty());
  }
}

TEST_F(CodecApiTest, DisplayModeOnlyOnChipTypeSeven) {
  // Chip types 5 and 8 are in the list because the gate is narrower than the new style: of the
  // types with a family, only 7 is let through.
  for (uint32_t chip : {2u, 4u, 5u, 8u}) {
    UseFakes(chip);
    SCOPED_TRACE(testing::Message() << "chip type " << chip);
    EXPECT_EQ(static_cast<uint32_t>(ko_mpi_vdec_set_display_mode(0, ko_video_display_mode{})), 0xA0058008u);
    EXPECT_EQ(LogMessages(DLOG_ERROR),
              Names{"The operation not supported. Reason: ko_mpi_vdec_set_display_mode is not supported"});
    EXPECT_EQ(KeyValues(ovra_test::OnlyReport()), Names{"reason=ko_mpi_vdec_set_display_mode is not supported"});

    // The getter tests the chip type before its pointer.
    taven_sim::ResetCaptures();
    // On chip type 7 the same null pointer answers 0xA0058006, checked at the end of this test.
    // Here the chip type gate must win with 0xA0058008.
    EXPECT_EQ(static_cast<uint32_t>(ko_mpi_vdec_get_display_mode(0, nullptr)), 0xA0058008u);
    EXPECT_EQ(ovra_test::OnlyReport().code, "EN0004");
    EXPECT_TRUE(Journal().empty());
  }

  UseFakes(7);
  // The mode is passed by value and must arrive in the journal as the number 3.
  EXPECT_EQ(ko_mpi_vdec_set_display_mode(6, static_cast<ko_video_display_mode>(3)), 0);
  ko_video_display_mode mode{};
  EXPECT_EQ(ko_mpi_vdec_get_display_mode(6, &mode), 0);
  // A copy of the journal is taken before the null call below, so the count of 2 covers only the
  // two accepted calls.
  const std::vector<ovra_test::FakeCall> calls = Journal();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].name, "KO_MPI_VDEC_SetDisplayMode");
  EXPECT_EQ(calls[0].args, (std::vector<int64_t>{6, 3}));
  EXPECT_EQ(calls[1].name, "KO_MPI_VDEC_GetDisplayMode");
  EXPECT_EQ(calls[1].args, (std::vector<int64_t>{6, ovra_test::AddressOf(&mode)}));
  EXPECT_EQ(static_cast<uint32_t>(ko_mpi_vdec_get_display_mode(6, nullptr)), 0xA0058006u);
  EXPECT_EQ(KeyValues(ovra_test::OnlyReport()), Names{"param=display_mode"});
}

// ---------------------------------------------------------------------------
// JPEG decode output layout.

class JpegdOutputInfoTest : public CodecApiTest {
 protected:
  // The image-information query reports this picture; the caller's record
  // starts with zero reserved words.
  void Picture(uint32_t width, uint32_t height, uint32_t sampling) {
    // The marks 1111, 2222 and 3333 match none of the expected layouts. Finding them in a result
    // means that the strides and size came from the query and were not computed.
    UseFakes(5);
    ko_img_info& info = FakeSettings().imageInfo;
    info.width = width;
    info.height = height;
    info.width_stride = 1111;
    info.height_stride = 2222;
    info.img_buf_size = 3333;
    info.pixel_format = sampling;
  }

  int32_t Query(uint32_t format) {
    // Cleared before every query: a non-zero reserved word is refused, and values of an earlier
    // case could otherwise pass as the result of this one.
    imgInfo_ = ko_img_info{};
    return ko_mpi_vdec_get_jpegd_output_info(&stream_, static_cast<ko_pixel_format>(format), &imgInfo_);
  }

  ko_vdec_stream stream_ = Patterned<ko_vdec_stream>();
  ko_img_info imgInfo_{};
};

TEST_F(JpegdOutputInfoTest, LayoutByRequestedFormat) {
  // The size is the product of the two strides times a factor of the format: 3/2 for formats 1 and
  // 2, 1 for 0, 3 for 5, and 2 for 4 and 1001. For 100 x 50 in format 2 the strides are 128 and
  // 64, so the size is 8192 * 3 / 2 = 12288.
  const struct {
    uint32_t width, height, format, widthStride, heightStride, size;
  } cases[] = {
      {1920, 1080, 1, 1920, 1088, 1920 * 1088 * 3 / 2}, {1920, 1080, 0, 1920, 1088, 1920 * 1088},
      {1920, 1080, 5, 1920, 1088, 1920 * 1088 * 3},     {1920, 1080, 1001, 1920, 1088, 1920 * 1088 * 2},
      {1920, 1080, 4, 1920, 1088, 1920 * 1088 * 2},     {100, 50, 2, 128, 64, 12288},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " format " << c.format);
    Picture(c.width, c.height, KO_JPEG_RAW_FORMAT_YUV420);
    EXPECT_EQ(Query(c.format), 0);
    EXPECT_EQ(imgInfo_.width_stride, c.widthStride);
    EXPECT_EQ(imgInfo_.height_stride, c.heightStride);
    EXPECT_EQ(imgInfo_.img_buf_size, c.size);
    EXPECT_EQ(imgInfo_.pixel_format, c.format);
    // The width stays that of the picture. Only the strides are rounded up.
    EXPECT_EQ(imgInfo_.width, c.width);
    // Asked as a caller would ask, for a JPEG stream.
    ASSERT_EQ(JournalNames(), Names{"ko_mpi_ovra_get_image_info"});
    EXPECT_EQ(Journal()[0].args[0], KO_PT_JPEG);
    EXPECT_TRUE(taven_sim::Logs().empty());
  }
}

// Sides of any 32-bit value (as an on-device adapter may report them) are
// laid out in 64 bits: a size that fits is exact, one that does not is
// refused and leaves strides and size as the query gave them.
TEST_F(JpegdOutputInfoTest, BufferSizeBeyond32BitsIsRefused) {
  // In the second row the product is 65536 * 32768 = 2147483648. Three times that is 6442450944,
  // beyond 32 bits, but half of the result is 3221225472 and fits. The limit therefore has to be
  // applied to the final size, after all steps have run in 64 bits.
  const struct {
    uint32_t width, height, format;
    uint32_t size;  // 0: refused
  } cases[] = {
      {32768, 32768, 5, 3221225472u},  // the largest exact triple size
      {65536, 32768, 1, 3221225472u},  // the product times 3 leaves 32 bits, the halved size does not
      {65535, 65535, 5, 0},            // 65536 x 65536 x 3 wraps to 0 in 32 bits
      {65536, 65536, 0, 0},            // the stride product itself is 2^32
      {0xFFFFFFFFu, 16, 0, 0},         // the width stride wraps to 0 in 32 bits
      {16, 0xFFFFFFF9u, 1, 0},         // the height stride does
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " format " << c.format);
    Picture(c.width, c.height, KO_JPEG_RAW_FORMAT_YUV420);
    // Each case judges its own log line and report, so those of the case before are dropped.
    taven_sim::ResetCaptures();
    const int32_t result = Query(c.format);
    // The format is written before the layout is computed, so it changes even when the size is
    // refused.
    EXPECT_EQ(imgInfo_.pixel_format, c.format);
    if (c.size != 0) {
      EXPECT_EQ(result, 0);
      EXPECT_EQ(imgInfo_.img_buf_size, c.size);
      continue;
    }
    EXPECT_EQ(static_cast<uint32_t>(result), 0xA0058003u);
    // The strides must not be stored before the size is accepted, or a refused call would leave a
    // half-updated record.
    EXPECT_EQ(imgInfo_.width_stride, 1111u);
    EXPECT_EQ(imgInfo_.height_stride, 2222u);
    EXPECT_EQ(imgInfo_.img_buf_size, 3333u);
    // The message gives the sides of the picture and not the rounded strides, for example
    // "65535x65535".
    const std::string value = std::to_string(c.width) + "x" + std::to_string(c.height);
    ASSERT_EQ(LogMessages(DLOG_ERROR),
              Names{"value [" + value + "] for [width x height] is invalid. gives a buffer size beyond 4294967295 bytes"});
    EXPECT_NE(ovra_test::LogTexts(DLOG_ERROR)[0].find("[jpegd_calculate_buffer_size:"), std::string::npos);
    EXPECT_EQ(KeyValues(ovra_test::OnlyReport()),
              (Names{"value=" + value, "param=width x height", "reason=gives a buffer size beyond 4294967295 bytes"}));
  }
}

TEST_F(JpegdOutputInfoTest, DecoderChoiceFollowsTheSampling) {
  const struct {
    uint32_t sampling, format;
  } cases[] = {{0, 5}, {1, 3}, {2, 1}, {3, 1000}, {4, 0}, {5, 5}, {100, 100}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "sampling " << c.sampling);
    Picture(1920, 1080, c.sampling);
    EXPECT_EQ(Query(KO_PIXEL_FORMAT_UNKNOWN), 0);
    EXPECT_EQ(imgInfo_.pixel_format, c.format);
    // Strides and size stay as the query computed them.
    EXPECT_EQ(imgInfo_.width_stride, 1111u);
    EXPECT_EQ(imgInfo_.height_stride, 2222u);
    EXPECT_EQ(imgInfo_.img_buf_size, 3333u);
  }
}

TEST_F(JpegdOutputInfoTest, RefusedRequests) {
  // The first non-zero reserved word is refused by its index.
  Picture(64, 64, KO_JPEG_RAW_FORMAT_YUV420);
  // The record is passed directly because Query would clear the reserved words. Two of them are
  // set, and only index 2 with its value 5 may be reported.
  ko_img_info info{};
  info.reserved[2] = 5;
  info.reserved[3] = 9;
  EXPECT_EQ(static_cast<uint32_t>(ko_mpi_vdec_get_jpegd_output_info(&stream_, KO_PIXEL_FORMAT_YUV_400, &info)),
            0xA0058003u);
  EXPECT_EQ(LogMessages(DLOG_ERROR),
            Names{"value [5] for [reserved value] is invalid. num 2 reserved value must be 0 \n"});
  EXPECT_NE(ovra_test::LogTexts(DLOG_ERROR)[0].find("[jpegd_reserved_value_check:"), std::string::npos);
  EXPECT_EQ(KeyValues(ovra_test::OnlyReport()),
            (Names{"value=5", "param=reserved value", "reason=num 2 reserved value must be 0 \n"}));

  // A format the decoder does not write is refused after it was written.
  taven_sim::ResetCaptures();
  // The requested format 7 is stored first and then refused by the layout step, so the record ends
  // with the new format beside the strides of the query.
  EXPECT_EQ(static_cast<uint32_t>(Query(KO_PIXEL_FORMAT_YUYV_PACKED_422)), 0xA0058003u);
  EXPECT_EQ(imgInfo_.pixel_format, 7u);
  EXPECT_EQ(imgInfo_.width_stride, 1111u);
  EXPECT_EQ(LogMessages(DLOG_ERROR), Names{"value [7] for [output format] is invalid. is not supported for jpegd \n"});
  EXPECT_NE(ovra_test::LogTexts(DLOG_ERROR)[0].find("[jpegd_calculate_buffer_size:"), std::string::npos);
  EXPECT_EQ(KeyValues(ovra_test::OnlyReport()),
            (Names{"value=7", "param=output format", "reason=is not supported for jpegd \n"}));

  // Any 32-bit value a caller stores reaches the same refusal.
  taven_sim::ResetCaptures();
  // The format is logged as a signed number, so 0x80000000 appears as -2147483648.
  EXPECT_EQ(static_cast<uint32_t>(Query(0x80000000u)), 0xA0058003u);
  EXPECT_EQ(LogMessages(DLOG_ERROR),
            Names{"value [-2147483648] for [output format] is invalid. is not supported for jpegd \n"});

  // What the image-information query refuses comes back unchanged.
  taven_sim::ResetCaptures();
  FakeSettings().result = static_cast<int32_t>(0xA0058011u);
  EXPECT_EQ(static_cast<uint32_t>(Query(KO_PIXEL_FORMAT_YUV_400)), 0xA0058011u);
  // The fake fills in its image information even when it answers an error, so the query's stride
  // is in the record after the failure.
  EXPECT_EQ(imgInfo_.width_stride, 1111u);
  // The record still has non-zero reserved words and the fake still answers 0xA0058011. The answer
  // 0xA0058006 shows that the null stream is refused ahead of both.
  EXPECT_EQ(static_cast<uint32_t>(ko_mpi_vdec_get_jpegd_output_info(nullptr, KO_PIXEL_FORMAT_YUV_400, &info)),
            0xA0058006u);
  EXPECT_EQ(KeyValues(ovra_test::OnlyReport()), Names{"param=stream"});
}

}  // namespace
