// The encode C API through the recording fakes: the operation each export
// reaches on which chip type, the answers to a missing interface and to null
// arguments, and, on the legacy chip types, the byte maps of every record
// conversion, each driven from a patterned source record.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "codec_fakes.h"
#include "ko_mpi_venc.h"
#include "venc_record_maps.h"
#include "venc_records_c.h"

namespace {

using ovra_test::AddressOf;
using ovra_test::ApplyRuns;
using ovra_test::ByteRun;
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
using ovra_test::EncodedFrameBytes;
using ovra_test::RcModeCase;
using ovra_test::RcModeCases;
using ovra_test::RcRuns;
using ovra_test::StatusRuns;
using ovra_test::StreamRuns;
using Names = std::vector<std::string>;
using Bytes = std::vector<uint8_t>;

// Result that the fakes return where a test checks that the answer comes back unchanged. It is not
// zero, so the legacy getters treat it as a failure and skip their conversion.
constexpr int32_t kAnswer = 0x5A5A;
// Fill byte for records handed to getters. A byte still 0xEE afterwards was not written, which
// tells a skipped field from one set to zero.
constexpr uint8_t kUntouched = 0xEE;

// Valid arguments for every export; the records that the library does not
// read are stand-ins of an opaque buffer.
struct Args {
  // Patterned content rather than zeros, so that a conversion that drops or moves bytes becomes
  // visible.
  ko_venc_chn_attr attr = Patterned<ko_venc_chn_attr>();
  ko_venc_chn_status status{};
  // Aligned to 8 because its address is used as a ko_venc_pack pointer.
  alignas(8) uint8_t packs[64] = {};
  alignas(8) uint8_t opaque[640] = {};  // the largest opaque record: Huffman tables
  // The pack pointer refers to the packs array of this same object. A copied Args would still
  // point into the original, so build a new one instead of copying.
  ko_venc_stream stream = Stream();
  ko_video_frame_info frame = Patterned<ko_video_frame_info>();
  ko_jpege_frame_info jpegeFrame{};
  ko_img_stream output{};
  ko_venc_jpeg_param jpegParam = Patterned<ko_venc_jpeg_param>();
  ko_venc_rc_param rcParam = Patterned<ko_venc_rc_param>();
  ko_venc_scene_mode sceneMode{};
  ko_venc_mod_param modParam{};
  ko_venc_chn_param chnParam{};
  void* rtStream = nullptr;

  // Makes the stream as the caller hands it over: pack pointer and count set, all else 0xEE. Tests
  // call it again after an export has run to get the untouched request with the same pointer for
  // comparison.
  ko_venc_stream Stream() {
    ko_venc_stream s = Filled<ko_venc_stream>(kUntouched);
    s.pack = reinterpret_cast<ko_venc_pack*>(packs);
    s.pack_cnt = 4;
    return s;
  }
  // Views the shared buffer as a record of type T. T must fit into its 640 bytes and need no more
  // than 8-byte alignment.
  template <typename T>
  T* Opaque() {
    return reinterpret_cast<T*>(opaque);
  }
};

using Call = std::function<int32_t(Args&)>;

// The legacy operations named are those of a failing call.
using Route = ovra_test::Route<Args>;

// One row for each export: a label, the call, the operations expected on the new-style chip types
// and those expected on the legacy ones. Where both lists hold the same name, the legacy types
// have no separate KO_MPI operation for that export. A new export needs its row here to be covered
// by the routing test.
const std::vector<Route>& Routes() {
  static const std::vector<Route> routes = {
      {"create_chn", [](Args& a) { return ko_mpi_venc_create_chn(3, &a.attr); }, {"ko_mpi_venc_create_chn"},
       {"KO_MPI_VENC_CreateChn"}},
      {"jpege_sys_create_stream_chn",
       [](Args& a) { return ko_mpi_jpege_sys_create_stream_chn(3, &a.attr, &a.rtStream); },
       {"ko_mpi_venc_create_chn"}, {"ko_mpi_venc_create_chn"}},
      {"destroy_chn", [](Args&) { return ko_mpi_venc_destroy_chn(3); }, {"ko_mpi_venc_destroy_chn"},
       {"KO_MPI_VENC_DestroyChn"}},
      {"start_chn", [](Args&) { return ko_mpi_venc_start_chn(3, nullptr); }, {"ko_mpi_venc_start_chn"},
       {"KO_MPI_VENC_StartRecvFrame"}},
      {"stop_chn", [](Args&) { return ko_mpi_venc_stop_chn(3); }, {"ko_mpi_venc_stop_chn"},
       {"KO_MPI_VENC_StopRecvFrame"}},
      {"request_idr", [](Args&) { return ko_mpi_venc_request_idr(3, KO_TRUE); }, {"ko_mpi_venc_request_idr"},
       {"KO_MPI_VENC_RequestIDR"}},
      {"get_fd", [](Args&) { return ko_mpi_venc_get_fd(3); }, {"ko_mpi_venc_get_fd"}, {"KO_MPI_VENC_GetFd"}},
      {"close_fd", [](Args&) { return ko_mpi_venc_close_fd(3); }, {"ko_mpi_venc_close_fd"}, {"KO_MPI_VENC_CloseFd"}},
      {"compact_jpeg_tables", [](Args&) { return ko_mpi_venc_compact_jpeg_tables(3, 2, KO_TRUE); },
       {"ko_mpi_venc_compact_jpeg_tables"}, {"KO_MPI_VENC_CompactJpegTables"}},
      {"set_scene_mode", [](Args& a) { return ko_mpi_venc_set_scene_mode(3, a.sceneMode); },
       {"ko_mpi_venc_set_scene_mode"}, {"KO_MPI_VENC_SetSceneMode"}},
      {"get_scene_mode", [](Args& a) { return ko_mpi_venc_get_scene_mode(3, &a.sceneMode); },
       {"ko_mpi_venc_get_scene_mode"}, {"ko_mpi_venc_get_scene_mode"}},
      {"jpege_set_perf_interval", [](Args&) { return ko_mpi_jpege_set_perf_interval(3, 1000); },
       {"ko_mpi_jpege_set_perf_interval"}, {"ko_mpi_jpege_set_perf_interval"}},
      {"query_status", [](Args& a) { return ko_mpi_venc_query_status(3, &a.status); }, {"ko_mpi_venc_query_status"},
       {"KO_MPI_VENC_QueryStatus"}},
      {"get_stream", [](Args& a) { return ko_mpi_venc_get_stream(3, &a.stream, 40); }, {"ko_mpi_venc_get_stream"},
       {"KO_MPI_VENC_GetStream"}},
      {"release_stream", [](Args& a) { return ko_mpi_venc_release_stream(3, &a.stream); },
       {"ko_mpi_venc_release_stream"}, {"KO_MPI_VENC_ReleaseStream"}},
      {"send_frame", [](Args& a) { return ko_mpi_venc_send_frame(3, &a.frame, 40); }, {"ko_mpi_venc_send_frame"},
       {"KO_MPI_VENC_SendFrame"}},
      {"send_jpege_frame", [](Args& a) { return ko_mpi_venc_send_jpege_frame(3, &a.frame, &a.output, 40); },
       {"ko_mpi_venc_send_jpege_frame"}, {"KO_MPI_VENC_SendJpegeFrame"}},
      {"jpege_send_frame", [](Args& a) { return ko_mpi_jpege_send_frame(3, &a.jpegeFrame, 40); },
       {"ko_mpi_jpege_send_frame"}, {"ko_mpi_jpege_send_frame"}},
      {"set_mod_param", [](Args& a) { return ko_mpi_venc_set_mod_param(&a.modParam); },
       {"ko_mpi_venc_set_mod_param"}, {"KO_MPI_VENC_SetModParam"}},
      {"get_mod_param", [](Args& a) { return ko_mpi_venc_get_mod_param(&a.modParam); },
       {"ko_mpi_venc_get_mod_param"}, {"KO_MPI_VENC_GetModParam"}},
      {"set_chn_param", [](Args& a) { return ko_mpi_venc_set_chn_param(3, &a.chnParam); },
       {"ko_mpi_venc_set_chn_param"}, {"KO_MPI_VENC_SetChnParam"}},
      {"get_chn_param", [](Args& a) { return ko_mpi_venc_get_chn_param(3, &a.chnParam); },
       {"ko_mpi_venc_get_chn_param"}, {"ko_mpi_venc_get_chn_param"}},
      {"set_jpeg_param", [](Args& a) { return ko_mpi_venc_set_jpeg_param(3, &a.jpegParam); },
       {"ko_mpi_venc_set_jpeg_param"}, {"KO_MPI_VENC_SetJpegParam"}},
      {"get_jpeg_param", [](Args& a) { return ko_mpi_venc_get_jpeg_param(3, &a.jpegParam); },
       {"ko_mpi_venc_get_jpeg_param"}, {"KO_MPI_VENC_GetJpegParam"}},
      {"set_jpeg_huffman_param",
       [](Args& a) { return ko_mpi_venc_set_jpeg_huffman_param(3, a.Opaque<ko_venc_jpeg_huffman_param>()); },
       {"ko_mpi_venc_set_jpeg_huffman_param"}, {"KO_MPI_VENC_SetJpegHuffmanParam"}},
      {"get_jpeg_huffman_param",
       [](Args& a) { return ko_mpi_venc_get_jpeg_huffman_param(3, a.Opaque<ko_venc_jpeg_huffman_param>()); },
       {"ko_mpi_venc_get_jpeg_huffman_param"}, {"KO_MPI_VENC_GetJpegHuffmanParam"}},
      {"set_rc_param", [](Args& a) { return ko_mpi_venc_set_rc_param(3, &a.rcParam); }, {"ko_mpi_venc_set_rc_param"},
       {"VencWrapperGetRcMode", "KO_MPI_VENC_SetRcParam"}},
      {"get_rc_param", [](Args& a) { return ko_mpi_venc_get_rc_param(3, &a.rcParam); }, {"ko_mpi_venc_get_rc_param"},
       {"KO_MPI_VENC_GetRcParam"}},
      {"set_roi_attr", [](Args& a) { return ko_mpi_venc_set_roi_attr(3, a.Opaque<ko_venc_roi_attr>()); },
       {"ko_mpi_venc_set_roi_attr"}, {"ko_mpi_venc_set_roi_attr"}},
      {"get_roi_attr", [](Args& a) { return ko_mpi_venc_get_roi_attr(3, 7, a.Opaque<ko_venc_roi_attr>()); },
       {"ko_mpi_venc_get_roi_attr"}, {"ko_mpi_venc_get_roi_attr"}},
      {"set_ref_param", [](Args& a) { return ko_mpi_venc_set_ref_param(3, a.Opaque<ko_venc_ref_param>()); },
       {"ko_mpi_venc_set_ref_param"}, {"ko_mpi_venc_set_ref_param"}},
      {"get_ref_param", [](Args& a) { return ko_mpi_venc_get_ref_param(3, a.Opaque<ko_venc_ref_param>()); },
       {"ko_mpi_venc_get_ref_param"}, {"ko_mpi_venc_get_ref_param"}},
      {"set_h264_vui", [](Args& a) { return ko_mpi_venc_set_h264_vui(3, a.Opaque<ko_venc_h264_vui>()); },
       {"ko_mpi_venc_set_h264_vui"}, {"ko_mpi_venc_set_h264_vui"}},
      {"get_h264_vui", [](Args& a) { return ko_mpi_venc_get_h264_vui(3, a.Opaque<ko_venc_h264_vui>()); },
       {"ko_mpi_venc_get_h264_vui"}, {"ko_mpi_venc_get_h264_vui"}},
      {"set_h265_vui", [](Args& a) { return ko_mpi_venc_set_h265_vui(3, a.Opaque<ko_venc_h265_vui>()); },
       {"ko_mpi_venc_set_h265_vui"}, {"ko_mpi_venc_set_h265_vui"}},
      {"get_h265_vui", [](Args& a) { return ko_mpi_venc_get_h265_vui(3, a.Opaque<ko_venc_h265_vui>()); },
       {"ko_mpi_venc_get_h265_vui"}, {"ko_mpi_venc_get_h265_vui"}},
      {"set_cu_pred", [](Args& a) { return ko_mpi_venc_set_cu_pred(3, a.Opaque<ko_venc_cu_prediction>()); },
       {"ko_mpi_venc_set_cu_pred"}, {"ko_mpi_venc_set_cu_pred"}},
      {"get_cu_pred", [](Args& a) { return ko_mpi_venc_get_cu_pred(3, a.Opaque<ko_venc_cu_prediction>()); },
       {"ko_mpi_venc_get_cu_pred"}, {"ko_mpi_venc_get_cu_pred"}},
      {"set_intra_refresh",
       [](Args& a) { return ko_mpi_venc_set_intra_refresh(3, a.Opaque<ko_venc_intra_refresh>()); },
       {"ko_mpi_venc_set_intra_refresh"}, {"ko_mpi_venc_set_intra_refresh"}},
      {"get_intra_refresh",
       [](Args& a) { return ko_mpi_venc_get_intra_refresh(3, a.Opaque<ko_venc_intra_refresh>()); },
       {"ko_mpi_venc_get_intra_refresh"}, {"ko_mpi_venc_get_intra_refresh"}},
      {"set_chn_attr", [](Args& a) { return ko_mpi_venc_set_chn_attr(3, &a.attr); }, {"ko_mpi_venc_set_chn_attr"},
       {"ko_mpi_venc_set_chn_attr"}},
      {"get_chn_attr", [](Args& a) { return ko_mpi_venc_get_chn_attr(3, &a.attr); }, {"ko_mpi_venc_get_chn_attr"},
       {"ko_mpi_venc_get_chn_attr"}},
  };
  return routes;
}

// The nonzero answer matters to the legacy lists. With 0, get_stream would go on to ask
// VencWrapperGetPayloadType and get_rc_param would ask for the mode, and the journal would hold
// more names than the rows list.
TEST_F(CodecApiTest, EncodeExportsReachOneOperationChosenByChipType) { ExpectRoutes(Routes(), kAnswer); }

// Each call uses values that differ from the defaults where it can, and the checks below index the
// journal in call order. Inserting a call shifts the indexes of those after it.
TEST_F(CodecApiTest, EncodeArgumentsPassUnchanged) {
  // Chip type 2 stands for the legacy form and 5 for the new-style one.
  for (uint32_t chip : {2u, 5u}) {
    SCOPED_TRACE(testing::Message() << "chip type " << chip);
    UseFakes(chip);
    Args a;
    ko_mpi_venc_start_chn(1, nullptr);  // handed on even when null
    ko_mpi_venc_request_idr(1, KO_TRUE);
    ko_mpi_venc_compact_jpeg_tables(1, 6, KO_FALSE);
    // The number 9 goes through a cast, as the export must hand the mode on without judging it.
    ko_mpi_venc_set_scene_mode(1, static_cast<ko_venc_scene_mode>(9));
    ko_mpi_venc_get_roi_attr(1, 7, a.Opaque<ko_venc_roi_attr>());
    ko_mpi_venc_create_chn(2, &a.attr);
    ko_mpi_jpege_sys_create_stream_chn(2, &a.attr, &a.rtStream);
    ko_mpi_venc_send_jpege_frame(2, &a.frame, &a.output, -1);
    const std::vector<ovra_test::FakeCall> calls = Journal();
    // Stops the test here when a call is lost, since the lines below index up to calls[7].
    ASSERT_EQ(calls.size(), 8u);
    // The journal keeps arguments as 64-bit numbers, so the null pointer appears as 0 and, in the
    // next check, KO_TRUE as 1.
    EXPECT_EQ(calls[0].args, (std::vector<int64_t>{1, 0}));
    EXPECT_EQ(calls[1].args, (std::vector<int64_t>{1, 1}));
    EXPECT_EQ(calls[2].args, (std::vector<int64_t>{1, 6, 0}));
    EXPECT_EQ(calls[3].args, (std::vector<int64_t>{1, 9}));
    // The address itself is compared: the record goes on as the caller's own pointer on both chip
    // types, not as a copy.
    EXPECT_EQ(calls[4].args, (std::vector<int64_t>{1, 7, AddressOf(a.opaque)}));
    // Only the stream-channel creation hands a third argument on.
    if (chip == 5) EXPECT_EQ(calls[5].args, (std::vector<int64_t>{2, AddressOf(&a.attr), 0}));
    // This holds on both chip types, because the stream-channel creation hands on the caller's
    // attributes even on the legacy type, where plain creation converts them first.
    EXPECT_EQ(calls[6].args, (std::vector<int64_t>{2, AddressOf(&a.attr), AddressOf(&a.rtStream)}));
    // The output buffer record is passed unchanged.
    const std::vector<int64_t> sent =
        chip == 5 ? std::vector<int64_t>{2, AddressOf(&a.frame), AddressOf(&a.output), -1}
                  : std::vector<int64_t>{2, AddressOf(&a.output), -1};
    // On chip type 2 the frame is converted into another record, so its address is not among the
    // arguments and is left out of the expected list. The conversion itself is checked in
    // FramesToEncode.
    EXPECT_EQ(calls[7].args, sent);
  }
}

// Flags and modes of any 32-bit value a C caller may store pass unchanged
// through the exports, in both forms: the operations refuse what they do not
// know (the sanitizer build stops on an enumeration that cannot hold them).
TEST_F(CodecApiTest, EnumerationsOfAnyThirtyTwoBitsPassUnchanged) {
  for (uint32_t chip : {2u, 5u}) {
    SCOPED_TRACE(testing::Message() << "chip type " << chip);
    UseFakes(chip);
    ko_mpi_venc_compact_jpeg_tables(1, 0, static_cast<ko_bool>(0x80000000u));
    ko_mpi_venc_set_scene_mode(1, static_cast<ko_venc_scene_mode>(0xFFFFFFFFu));
    const std::vector<ovra_test::FakeCall> calls = Journal();
    // Both calls must be in the journal before they are indexed.
    ASSERT_EQ(calls.size(), 2u);
    // The value is expected as positive 2147483648. Had it passed through a signed 32-bit type on
    // the way, the journal would show -2147483648 instead.
    EXPECT_EQ(calls[0].args, (std::vector<int64_t>{1, 0, 0x80000000ll}));
    // In the same way a sign-extended mode would show as -1 and not as 4294967295.
    EXPECT_EQ(calls[1].args, (std::vector<int64_t>{1, 0xFFFFFFFFll}));
  }
}

// The bytes of `count` consecutive 32-bit words from `first` on.
Bytes Words(uint32_t first, uint32_t count) {
  // Builds the expected memory of a record made of 32-bit fields that count upwards. Words(0x21,
  // 11) gives 44 bytes holding 0x21 to 0x2B.
  Bytes bytes;
  for (uint32_t i = 0; i < count; ++i) {
    // BytesOf yields the bytes in the machine's own order, so the result can be compared directly
    // with a record in memory.
    const Bytes word = BytesOf(first + i);
    bytes.insert(bytes.end(), word.begin(), word.end());
  }
  return bytes;
}

// The three records that a C program declares and fills itself (the C
// translation unit venc_records_c.c) reach the operations byte for byte,
// through the managers' and the legacy proxies' chip types alike.
TEST_F(CodecApiTest, EncodeRecordsDeclaredInCPassUnchanged) {
  // The first record is the word 4 followed by six words 0x11 to 0x16, 28 bytes in all. The jump
  // in the numbers is why it is joined from two runs.
  Bytes mod = Words(4, 1);
  const Bytes modWords = Words(0x11, 6);
  mod.insert(mod.end(), modWords.begin(), modWords.end());
  for (uint32_t chip : {2u, 5u}) {
    SCOPED_TRACE(testing::Message() << "chip type " << chip);
    UseFakes(chip);
    // Set after UseFakes within each round, so that the answer belongs to the fakes just
    // installed.
    FakeSettings().result = kAnswer;
    int32_t results[3] = {};
    // The C side makes its three calls on channel 3 and stores one result for each, so the array
    // must have room for three.
    OvraTestSendVencRecordsFromC(3, results);
    // Checks that each of the three results came back, before looking at the records.
    EXPECT_EQ(std::vector<int32_t>(results, results + 3), std::vector<int32_t>(3, kAnswer));
    const std::vector<ovra_test::FakeCall> calls = Journal();
    ASSERT_EQ(calls.size(), 3u);
    // The journal follows the order of the calls in the C function: the 28-byte record, then a
    // single word, then eleven words.
    EXPECT_EQ(calls[0].bytes, mod);
    EXPECT_EQ(calls[1].bytes, Words(7, 1));
    EXPECT_EQ(calls[2].bytes, Words(0x21, 11));
  }
}

// The six parameter records that a C program declares itself reach their
// setters whole, and their getters write the caller's record whole, on every
// chip type.
TEST_F(CodecApiTest, EncodeParameterRecordsDeclaredInCPassWhole) {
  // Names, sent records and results share one order, which is also the order of the calls on the C
  // side. A change to one list has to be made in the others too.
  const Names setters = {"ko_mpi_venc_set_roi_attr",  "ko_mpi_venc_set_ref_param", "ko_mpi_venc_set_h264_vui",
                         "ko_mpi_venc_set_h265_vui",  "ko_mpi_venc_set_cu_pred",   "ko_mpi_venc_set_intra_refresh"};
  const Names getters = {"ko_mpi_venc_get_roi_attr",  "ko_mpi_venc_get_ref_param", "ko_mpi_venc_get_h264_vui",
                         "ko_mpi_venc_get_h265_vui",  "ko_mpi_venc_get_cu_pred",   "ko_mpi_venc_get_intra_refresh"};
  // Each record starts at its own hundred, so a record that reaches the wrong setter is recognised
  // by its numbers as well as by its length. The lengths run from 12 bytes for three words to 36
  // for nine.
  const std::vector<Bytes> sent = {Words(0x100, 8), Words(0x200, 3), Words(0x300, 7),
                                   Words(0x400, 8), Words(0x500, 9), Words(0x600, 4)};
  for (uint32_t chip : {2u, 5u}) {
    SCOPED_TRACE(testing::Message() << "chip type " << chip);
    UseFakes(chip);
    FakeSettings().result = kAnswer;
    int32_t results[6] = {};
    OvraTestSetVencParamsFromC(3, results);
    EXPECT_EQ(std::vector<int32_t>(results, results + 6), std::vector<int32_t>(6, kAnswer));
    std::vector<ovra_test::FakeCall> calls = Journal();
    // An equal list of names also proves that there are six calls, which keeps setters[i] and
    // sent[i] within range in the loop.
    ASSERT_EQ(JournalNames(), setters);
    for (size_t i = 0; i < calls.size(); ++i) {
      EXPECT_EQ(calls[i].args[0], 3) << setters[i];
      EXPECT_EQ(calls[i].bytes, sent[i]) << setters[i];
    }

    // Drops the six setter calls, as the getters are compared with a whole journal of their own.
    ovra_test::ClearJournal();
    OvraTestVencParams got;
    // With the record prefilled, a field that a getter leaves out still holds 0xEE and fails the
    // comparison with the pattern.
    std::memset(&got, kUntouched, sizeof(got));
    OvraTestGetVencParamsFromC(3, &got, results);
    // The same results array is reused, and the getters have to overwrite it with the same answer.
    EXPECT_EQ(std::vector<int32_t>(results, results + 6), std::vector<int32_t>(6, kAnswer));
    ASSERT_EQ(JournalNames(), getters);
    EXPECT_EQ(Journal()[0].args[1], 2);  // the index of the region of interest
    // The record is expected in full although the answer is not zero, and on chip type 2 as well.
    // These parameters have no legacy conversion that would hold back the data on failure.
    EXPECT_EQ(BytesOf(got.roi), BytesOf(Patterned<ko_venc_roi_attr>(kFillSeed)));
    EXPECT_EQ(BytesOf(got.ref), BytesOf(Patterned<ko_venc_ref_param>(kFillSeed)));
    EXPECT_EQ(BytesOf(got.h264_vui), BytesOf(Patterned<ko_venc_h264_vui>(kFillSeed)));
    EXPECT_EQ(BytesOf(got.h265_vui), BytesOf(Patterned<ko_venc_h265_vui>(kFillSeed)));
    EXPECT_EQ(BytesOf(got.cu_pred), BytesOf(Patterned<ko_venc_cu_prediction>(kFillSeed)));
    EXPECT_EQ(BytesOf(got.intra_refresh), BytesOf(Patterned<ko_venc_intra_refresh>(kFillSeed)));
  }
}

// What an export answers without an encode interface.
struct MissingCase {
  // Shown in the failure trace together with the chip type.
  const char* name;
  Call call;
  // Code expected back, kept unsigned because the exports return it as a negative int32_t.
  uint32_t code;
  // The complete error line expected in the log, and it must be the only one.
  const char* line;
  // True where the missing interface also raises a report; otherwise the captures must hold no
  // report at all.
  bool reported;  // "EN9999"
};

// Most calls pass null for their pointers, which proves that the interface is tested first: the
// answer names the missing wrapper and not an argument. The exports fall into two groups, one
// answering kInternal with a report, the other kNull with the log line alone.
TEST_F(CodecApiTest, EncodeWithoutInterface) {
  constexpr uint32_t kInternal = 0xA0088015u;
  constexpr uint32_t kNull = 0xA0088006u;
  const char* const kLine = "venc wrapper is null";
  // The last two rows pass real arguments. Their exports use one message for a missing wrapper and
  // a null argument, so a null there would not show which of the two was found.
  const std::vector<MissingCase> cases = {
      {"destroy_chn", [](Args&) { return ko_mpi_venc_destroy_chn(0); }, kInternal, kLine, true},
      {"start_chn", [](Args&) { return ko_mpi_venc_start_chn(0, nullptr); }, kInternal, kLine, true},
      {"stop_chn", [](Args&) { return ko_mpi_venc_stop_chn(0); }, kInternal, kLine, true},
      {"request_idr", [](Args&) { return ko_mpi_venc_request_idr(0, KO_FALSE); }, kInternal, kLine, true},
      {"get_fd", [](Args&) { return ko_mpi_venc_get_fd(0); }, kInternal, kLine, true},
      {"close_fd", [](Args&) { return ko_mpi_venc_close_fd(0); }, kInternal, kLine, true},
      {"compact_jpeg_tables", [](Args&) { return ko_mpi_venc_compact_jpeg_tables(0, 0, KO_FALSE); }, kInternal,
       kLine, true},
      {"set_scene_mode", [](Args& a) { return ko_mpi_venc_set_scene_mode(0, a.sceneMode); }, kInternal, kLine, true},
      {"create_chn", [](Args&) { return ko_mpi_venc_create_chn(0, nullptr); }, kInternal, kLine, true},
      {"query_status", [](Args&) { return ko_mpi_venc_query_status(0, nullptr); }, kInternal, kLine, true},
      {"get_stream", [](Args&) { return ko_mpi_venc_get_stream(0, nullptr, 0); }, kInternal, kLine, true},
      {"release_stream", [](Args&) { return ko_mpi_venc_release_stream(0, nullptr); }, kInternal, kLine, true},
      {"send_frame", [](Args&) { return ko_mpi_venc_send_frame(0, nullptr, 0); }, kInternal, kLine, true},
      {"send_jpege_frame", [](Args&) { return ko_mpi_venc_send_jpege_frame(0, nullptr, nullptr, 0); }, kInternal,
       kLine, true},
      {"set_mod_param", [](Args&) { return ko_mpi_venc_set_mod_param(nullptr); }, kInternal, kLine, true},
      {"get_mod_param", [](Args&) { return ko_mpi_venc_get_mod_param(nullptr); }, kInternal, kLine, true},
      {"set_chn_param", [](Args&) { return ko_mpi_venc_set_chn_param(0, nullptr); }, kInternal, kLine, true},
      {"set_jpeg_param", [](Args&) { return ko_mpi_venc_set_jpeg_param(0, nullptr); }, kInternal, kLine, true},
      {"get_jpeg_param", [](Args&) { return ko_mpi_venc_get_jpeg_param(0, nullptr); }, kInternal, kLine, true},
      {"set_jpeg_huffman_param", [](Args&) { return ko_mpi_venc_set_jpeg_huffman_param(0, nullptr); }, kInternal,
       kLine, true},
      {"get_jpeg_huffman_param", [](Args&) { return ko_mpi_venc_get_jpeg_huffman_param(0, nullptr); }, kInternal,
       kLine, true},
      {"set_rc_param", [](Args&) { return ko_mpi_venc_set_rc_param(0, nullptr); }, kInternal, kLine, true},
      {"get_rc_param", [](Args&) { return ko_mpi_venc_get_rc_param(0, nullptr); }, kInternal, kLine, true},
      {"get_jpege_predicted_size",
       [](Args&) { return ko_mpi_venc_get_jpege_predicted_size(nullptr, nullptr, nullptr); }, kInternal, kLine, true},
      {"jpege_set_perf_interval", [](Args&) { return ko_mpi_jpege_set_perf_interval(0, 0); }, kNull, kLine, false},
      {"jpege_send_frame", [](Args&) { return ko_mpi_jpege_send_frame(0, nullptr, 0); }, kNull, kLine, false},
      {"jpege_sys_create_stream_chn", [](Args&) { return ko_mpi_jpege_sys_create_stream_chn(0, nullptr, nullptr); },
       kNull, kLine, false},
      {"set_roi_attr", [](Args&) { return ko_mpi_venc_set_roi_attr(0, nullptr); }, kNull, kLine, false},
      {"get_roi_attr", [](Args&) { return ko_mpi_venc_get_roi_attr(0, 0, nullptr); }, kNull, kLine, false},
      {"set_ref_param", [](Args&) { return ko_mpi_venc_set_ref_param(0, nullptr); }, kNull, kLine, false},
      {"get_ref_param", [](Args&) { return ko_mpi_venc_get_ref_param(0, nullptr); }, kNull, kLine, false},
      {"set_h264_vui", [](Args&) { return ko_mpi_venc_set_h264_vui(0, nullptr); }, kNull, kLine, false},
      {"set_h265_vui", [](Args&) { return ko_mpi_venc_set_h265_vui(0, nullptr); }, kNull, kLine, false},
      {"get_h265_vui", [](Args&) { return ko_mpi_venc_get_h265_vui(0, nullptr); }, kNull, kLine, false},
      {"set_cu_pred", [](Args&) { return ko_mpi_venc_set_cu_pred(0, nullptr); }, kNull, kLine, false},
      {"get_cu_pred", [](Args&) { return ko_mpi_venc_get_cu_pred(0, nullptr); }, kNull, kLine, false},
      {"set_intra_refresh", [](Args&) { return ko_mpi_venc_set_intra_refresh(0, nullptr); }, kNull, kLine, false},
      {"get_intra_refresh", [](Args&) { return ko_mpi_venc_get_intra_refresh(0, nullptr); }, kNull, kLine, false},
      {"set_chn_attr", [](Args&) { return ko_mpi_venc_set_chn_attr(0, nullptr); }, kNull, kLine, false},
      {"get_chn_attr", [](Args&) { return ko_mpi_venc_get_chn_attr(0, nullptr); }, kNull, kLine, false},
      {"get_chn_param", [](Args&) { return ko_mpi_venc_get_chn_param(0, nullptr); }, kNull, kLine, false},
      {"get_scene_mode", [](Args& a) { return ko_mpi_venc_get_scene_mode(0, &a.sceneMode); }, kNull,
       "venc wrapper or scene_mode is null", false},
      {"get_h264_vui", [](Args& a) { return ko_mpi_venc_get_h264_vui(0, a.Opaque<ko_venc_h264_vui>()); }, kNull,
       "venc wrapper or h264_vui is null", false},
  };
  ASSERT_EQ(cases.size(), 43u);  // every encode export
  // Chip type 8 is included because the prediction refuses it with 0xA0088008 when an interface is
  // present. Without one it has to answer kInternal, so the interface is tested before the chip
  // type.
  for (uint32_t chip : {2u, 5u, 8u}) {
    UseNoInterfaces(chip);
    for (const MissingCase& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << " on chip type " << chip);
      // Logs and reports are compared as whole lists, so those of the previous export must be
      // gone.
      taven_sim::ResetCaptures();
      // A new set for each call, so that no case depends on what an earlier one left behind.
      Args args;
      EXPECT_EQ(static_cast<uint32_t>(c.call(args)), c.code);
      EXPECT_EQ(LogMessages(DLOG_ERROR), Names{c.line});
      const std::vector<taven_sim::Report> reports = taven_sim::Reports();
      // The count is asserted because reports[0] is read next.
      ASSERT_EQ(reports.size(), c.reported ? 1u : 0u);
      if (c.reported) {
        EXPECT_EQ(reports[0].code, "EN9999");
        // The text must start with the log line, followed directly by the name of an export.
        // Position 0 is required, so finding the text further in is not enough. kLine can stand
        // for c.line here since the rows with a report all use it.
        EXPECT_EQ(reports[0].text.find(std::string(kLine) + "[FUNC:ko_mpi_"), 0u) << reports[0].text;
      }
    }
  }
}

using NullCase = ovra_test::NullCase<Args>;

// The first string of a case is the parameter name expected in the refusal. Where an export takes
// two pointers the order shows: send_jpege_frame with both null names frame, and with a valid
// frame it names jpege_stream. The names are part of the checked output and do not follow one
// pattern, as pstFrame and jpeg_huffman_data show.
TEST_F(CodecApiTest, EncodeNullArgumentsAreRefusedInOrder) {
  const std::vector<NullCase> cases = {
      {"attr", [](Args&) { return ko_mpi_venc_create_chn(0, nullptr); }},
      {"attr", [](Args& a) { return ko_mpi_jpege_sys_create_stream_chn(0, nullptr, &a.rtStream); }},
      {"status", [](Args&) { return ko_mpi_venc_query_status(0, nullptr); }},
      {"stream", [](Args&) { return ko_mpi_venc_get_stream(0, nullptr, 0); }},
      {"stream->pack",
       [](Args& a) {
         // The stream itself is valid and only its pack array is missing, so the refusal must come
         // from a look inside the record.
         a.stream.pack = nullptr;
         return ko_mpi_venc_get_stream(0, &a.stream, 0);
       }},
      {"stream", [](Args&) { return ko_mpi_venc_release_stream(0, nullptr); }},
      {"frame", [](Args&) { return ko_mpi_venc_send_frame(0, nullptr, 0); }},
      {"frame", [](Args&) { return ko_mpi_venc_send_jpege_frame(0, nullptr, nullptr, 0); }},
      {"jpege_stream", [](Args& a) { return ko_mpi_venc_send_jpege_frame(0, &a.frame, nullptr, 0); }},
      {"pstFrame", [](Args&) { return ko_mpi_jpege_send_frame(0, nullptr, 0); }},
      {"mod_param", [](Args&) { return ko_mpi_venc_set_mod_param(nullptr); }},
      {"mod_param", [](Args&) { return ko_mpi_venc_get_mod_param(nullptr); }},
      {"chn_param", [](Args&) { return ko_mpi_venc_set_chn_param(0, nullptr); }},
      {"chn_param", [](Args&) { return ko_mpi_venc_get_chn_param(0, nullptr); }},
      {"jpeg_param", [](Args&) { return ko_mpi_venc_set_jpeg_param(0, nullptr); }},
      {"jpeg_param", [](Args&) { return ko_mpi_venc_get_jpeg_param(0, nullptr); }},
      {"jpeg_huffman_param", [](Args&) { return ko_mpi_venc_set_jpeg_huffman_param(0, nullptr); }},
      {"jpeg_huffman_data", [](Args&) { return ko_mpi_venc_get_jpeg_huffman_param(0, nullptr); }},
      {"rc_param", [](Args&) { return ko_mpi_venc_set_rc_param(0, nullptr); }},
      {"rc_param", [](Args&) { return ko_mpi_venc_get_rc_param(0, nullptr); }},
      {"roi_attr", [](Args&) { return ko_mpi_venc_set_roi_attr(0, nullptr); }},
      {"roi_attr", [](Args&) { return ko_mpi_venc_get_roi_attr(0, 0, nullptr); }},
      {"ref_param", [](Args&) { return ko_mpi_venc_set_ref_param(0, nullptr); }},
      {"ref_param", [](Args&) { return ko_mpi_venc_get_ref_param(0, nullptr); }},
      {"h264_vui", [](Args&) { return ko_mpi_venc_set_h264_vui(0, nullptr); }},
      {"h265_vui", [](Args&) { return ko_mpi_venc_set_h265_vui(0, nullptr); }},
      {"h265_vui", [](Args&) { return ko_mpi_venc_get_h265_vui(0, nullptr); }},
      {"cu_pred", [](Args&) { return ko_mpi_venc_set_cu_pred(0, nullptr); }},
      {"cu_pred", [](Args&) { return ko_mpi_venc_get_cu_pred(0, nullptr); }},
      {"intra_refresh", [](Args&) { return ko_mpi_venc_set_intra_refresh(0, nullptr); }},
      {"intra_refresh", [](Args&) { return ko_mpi_venc_get_intra_refresh(0, nullptr); }},
      {"chn_attr", [](Args&) { return ko_mpi_venc_set_chn_attr(0, nullptr); }},
      {"chn_attr", [](Args&) { return ko_mpi_venc_get_chn_attr(0, nullptr); }},
  };
  for (uint32_t chip : {2u, 5u}) {
    SCOPED_TRACE(testing::Message() << "chip type " << chip);
    UseFakes(chip);
    // The same list serves both chip types, so the legacy form must refuse with the same names and
    // code as the new-style one.
    ExpectNullRefusals(cases, 0xA0088006u);

    // Two getters test the interface and their argument in one step.
    taven_sim::ResetCaptures();
    // Interfaces are present in this test, yet the message still mentions the wrapper, since these
    // getters cannot say which of the two was null.
    EXPECT_EQ(static_cast<uint32_t>(ko_mpi_venc_get_scene_mode(0, nullptr)), 0xA0088006u);
    EXPECT_EQ(static_cast<uint32_t>(ko_mpi_venc_get_h264_vui(0, nullptr)), 0xA0088006u);
    EXPECT_EQ(LogMessages(DLOG_ERROR),
              (Names{"venc wrapper or scene_mode is null", "venc wrapper or h264_vui is null"}));
    // Unlike the refusals in the list above, the combined test logs its line and raises no report.
    EXPECT_TRUE(taven_sim::Reports().empty());
  }

  // A stream without packs is released on the new-style chip types only.
  UseFakes(5);
  Args a;
  a.stream.pack = nullptr;
  // The stream record is still required here; a null pack pointer inside it is accepted and handed
  // on.
  EXPECT_EQ(ko_mpi_venc_release_stream(0, &a.stream), 0);
  EXPECT_EQ(JournalNames(), Names{"ko_mpi_venc_release_stream"});
  // Installing the fakes again must also start an empty journal, or the release made on chip type
  // 5 would break the last check of this test.
  UseFakes(4);
  EXPECT_EQ(static_cast<uint32_t>(ko_mpi_venc_release_stream(0, &a.stream)), 0xA0088006u);
  EXPECT_EQ(KeyValues(ovra_test::OnlyReport()), Names{"param=stream->pack"});
  // The refusal comes before the operation, so the legacy library sees no such stream.
  EXPECT_TRUE(Journal().empty());
}

// Runs three exports without fakes behind them, so the codes and messages are those of the real
// operations and not answers chosen by the test.
TEST_F(CodecApiTest, JpegExportsReachTheLibraryFamilyOnTheLegacyChipTypes) {
  // Both legacy chip types are run, as the family used by these three exports must not depend on
  // which of them is active.
  for (uint32_t chip : {2u, 4u}) {
    // The family installed at load (chip type 5): the encode router, whose
    // per-channel operations find no table for a device the system never
    // started and whose create refuses the record's payload type.
    UseLibraryFamily(chip);
    Args a;
    // The export accepts its arguments, and the code comes from the device lookup behind it, not
    // from a null check.
    EXPECT_EQ(static_cast<uint32_t>(ko_mpi_jpege_send_frame(0, &a.jpegeFrame, 0)), 0xA0088015u);
    EXPECT_EQ(static_cast<uint32_t>(ko_mpi_jpege_set_perf_interval(0, 10)), 0xA0088015u);
    // The null stream pointer is no obstacle: the payload type is refused first.
    EXPECT_EQ(static_cast<uint32_t>(ko_mpi_jpege_sys_create_stream_chn(0, &a.attr, nullptr)), 0xA0088008u);
    // The type field holds pattern bytes that need not be a value of the enumeration. Copying them
    // into an integer avoids reading them as one and gives the number that the messages print.
    uint32_t type = 0;
    std::memcpy(&type, &a.attr.venc_attr.type, sizeof(type));
    const std::string t = std::to_string(type);
    // Creation logs two lines, the refused type and then the failed channel, after one line from
    // each of the two earlier calls. The order of the three calls therefore fixes this list.
    EXPECT_EQ(LogMessages(DLOG_ERROR),
              (Names{"dev[0] venc has not been initialized", "dev[0] venc has not been initialized",
                     "The operation not supported. Reason: dev[0] Chn[0], input para type[" + t +
                         "] error, supported type : 26 or 96 or 265",
                     "create chn id 0 fail, chn type = " + t + ", ret = 0xa0088008!\n"}));
    // Exact counts for one chip type: they hold in the second round only if the captures start
    // empty again.
    EXPECT_EQ(taven_sim::FindReports("EN9999").size(), 2u);
    EXPECT_EQ(taven_sim::FindReports("EN0004").size(), 1u);
  }
}

// ---------------------------------------------------------------------------
// Legacy record conversions (chip types 2 and 4).

class EncodeConversionTest : public CodecApiTest {
 protected:
  // The base set-up runs first and the fakes of chip type 2 are installed on top of it, so each
  // test of this fixture begins in the legacy form with an empty journal. A test that changes the
  // fake settings does so after this point.
  void SetUp() override {
    CodecApiTest::SetUp();
    UseFakes(2);
  }

  // The record the last journal entry was handed.
  Bytes Handed() const { return Journal().back().bytes; }
};

// The attributes hold a codec part whose used length depends on the payload type. Bytes beyond
// that length must arrive as zero and not as whatever the caller left there.
TEST_F(EncodeConversionTest, CreateCarriesTheCodecPartByPayloadType) {
  // Types 96 and 265 carry 8 bytes of the codec part. Type 26 carries all 28, and so does 7, which
  // stands for a type with no rule of its own.
  const struct {
    uint32_t payload;
    size_t codecBytes;
  } cases[] = {{96, 8}, {265, 8}, {26, 28}, {7, 28}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "payload " << c.payload);
    ko_venc_chn_attr attr = Patterned<ko_venc_chn_attr>();
    // Set before the call and before the expected bytes are taken from attr, so the type is part
    // of both.
    attr.venc_attr.type = static_cast<ko_payload_type>(c.payload);
    ASSERT_EQ(ko_mpi_venc_create_chn(1, &attr), 0);
    // The record has 116 bytes: 32 in front, 28 for the codec part and 56 behind. With payload 96,
    // bytes 32 to 39 are copied and 40 to 59 stay zero; with 26 the whole range 32 to 59 is
    // copied.
    const Bytes expected = ApplyRuns(Bytes(116, 0), BytesOf(attr), {{0, 0, 32}, {32, 32, c.codecBytes}, {60, 60, 56}});
    // Handed reads the last journal entry and needs one to exist, which the asserted success
    // before it makes sure of.
    EXPECT_EQ(Handed(), expected);
  }
}

// The legacy status has 88 bytes and the caller's 104, so the getter works on a record of its own
// and copies the fields across afterwards.
TEST_F(EncodeConversionTest, StatusIsWrittenOnSuccessOnly) {
  ko_venc_chn_status status = Filled<ko_venc_chn_status>(kUntouched);
  ASSERT_EQ(ko_mpi_venc_query_status(1, &status), 0);
  // What goes in is a cleared legacy record; the 0xEE bytes of the caller must not show up in it.
  EXPECT_EQ(Handed(), Bytes(88, 0));
  // The expectation starts from 0xEE, so bytes of the larger record that no run covers have to
  // keep the caller's content.
  const Bytes expected =
      ApplyRuns(Bytes(104, kUntouched), BytesOf(Patterned<ovra::koVENC_CHN_STATUS_S>(kFillSeed)), StatusRuns());
  EXPECT_EQ(BytesOf(status), expected);

  // The fakes now fail, and the export has to return their code as it is.
  FakeSettings().result = static_cast<int32_t>(0xA0088010u);
  status = Filled<ko_venc_chn_status>(kUntouched);
  EXPECT_EQ(static_cast<uint32_t>(ko_mpi_venc_query_status(1, &status)), 0xA0088010u);
  // After a failure even a partial write counts as an error, so all 104 bytes are compared.
  EXPECT_EQ(BytesOf(status), Bytes(104, kUntouched));
}

// The layout of the codec information depends on the payload type of the channel, which the stream
// record does not tell. The legacy form asks for it once the stream has been fetched.
TEST_F(EncodeConversionTest, StreamInformationByPayloadType) {
  for (uint32_t payload : {26u, 96u, 265u, 2001u}) {
    SCOPED_TRACE(testing::Message() << "payload " << payload);
    // Decides what the second operation answers and so which fields are converted. It has no
    // influence on the fetch itself.
    FakeSettings().payloadType = static_cast<int32_t>(payload);
    Args a;
    ASSERT_EQ(ko_mpi_venc_get_stream(3, &a.stream, 50), 0);
    // The order is part of the check: first the stream, then the payload type needed to convert
    // it.
    EXPECT_EQ(JournalNames(), (Names{"KO_MPI_VENC_GetStream", "VencWrapperGetPayloadType"}));

    // Only the caller's pack array and pack count went in.
    const ovra_test::FakeCall get = Journal().front();
    EXPECT_EQ(get.args, (std::vector<int64_t>{3, 50}));
    // The legacy record has 384 bytes. The first 12 are the pointer of 8 bytes and the count of 4,
    // and the rest must be zero although the caller's other fields hold 0xEE.
    Bytes in(384, 0);
    // The stream in a has been overwritten by the call, so the request is built anew. It points to
    // the same packs and is therefore equal to what was sent.
    const ko_venc_stream request = a.Stream();
    std::memcpy(in.data(), &request, 12);
    EXPECT_EQ(get.bytes, in);

    // What came back, by payload type; the caller's pack pointer stays.
    ovra::koVENC_STREAM_S fetched = Patterned<ovra::koVENC_STREAM_S>(kFillSeed);
    // The pattern also covers the pack pointer. Putting the caller's 8 bytes back into the
    // expectation makes the test fail if the fetched pointer ever replaces the caller's.
    std::memcpy(&fetched, &request, 8);
    // Fields that the runs leave out for this payload type are expected as in the request, at
    // 0xEE.
    EXPECT_EQ(BytesOf(a.stream), ApplyRuns(BytesOf(request), BytesOf(fetched), StreamRuns(payload)));
    // Without this the first entry and the list of names in the next round would still include
    // this one.
    ovra_test::ClearJournal();
  }

  FakeSettings().result = static_cast<int32_t>(0xA0088010u);
  Args a;
  EXPECT_EQ(static_cast<uint32_t>(ko_mpi_venc_get_stream(3, &a.stream, 0)), 0xA0088010u);
  // Compared with a fresh request, so the pointer and the count must have survived as well as the
  // 0xEE bytes.
  EXPECT_EQ(BytesOf(a.stream), BytesOf(a.Stream()));
  // A failed fetch leaves nothing to convert, so the payload type must not be asked.
  EXPECT_EQ(JournalNames(), Names{"KO_MPI_VENC_GetStream"});
}

// Release needs the pack array and its count. The caller's other fields hold 0xEE here, so copying
// one of them would leave a byte that is not zero beyond the first 12.
TEST_F(EncodeConversionTest, ReleasedStreamCarriesOnlyItsPacks) {
  Args a;
  ASSERT_EQ(ko_mpi_venc_release_stream(3, &a.stream), 0);
  Bytes expected(384, 0);
  // Pointer and count lie next to each other at the start of both records, which is why one copy
  // of 12 bytes builds the expectation.
  std::memcpy(expected.data(), &a.stream, 12);
  EXPECT_EQ(Handed(), expected);
}

// Both ways of sending a picture have to produce the same legacy frame, so one expectation serves
// for the two calls.
TEST_F(EncodeConversionTest, FramesToEncode) {
  const ko_video_frame_info frame = Patterned<ko_video_frame_info>();
  const Bytes expected = EncodedFrameBytes(frame);

  // Left empty, as only its address matters: the record is handed on as it is and not converted.
  ko_img_stream output{};
  ASSERT_EQ(ko_mpi_venc_send_frame(3, &frame, 25), 0);
  ASSERT_EQ(ko_mpi_venc_send_jpege_frame(3, &frame, &output, 25), 0);
  const std::vector<ovra_test::FakeCall> calls = Journal();
  // Asserted because both entries are indexed below.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].bytes, expected);
  EXPECT_EQ(calls[1].bytes, expected);
  // The converted frame is recorded as bytes and does not appear among the arguments, which hold
  // the channel, the output address and the timeout.
  EXPECT_EQ(calls[1].args, (std::vector<int64_t>{3, AddressOf(&output), 25}));
}

// The legacy record and the caller's have the same 200 bytes in the same places, so a plain
// comparison covers the set direction.
TEST_F(EncodeConversionTest, JpegQualityCopiedFieldByField) {
  const ko_venc_jpeg_param param = Patterned<ko_venc_jpeg_param>();
  ASSERT_EQ(ko_mpi_venc_set_jpeg_param(1, &param), 0);
  EXPECT_EQ(Handed(), BytesOf(param));

  ko_venc_jpeg_param readBack = Filled<ko_venc_jpeg_param>(kUntouched);
  ASSERT_EQ(ko_mpi_venc_get_jpeg_param(1, &readBack), 0);
  // The getter hands in a cleared record of its own, so the caller's 0xEE bytes do not reach the
  // operation.
  EXPECT_EQ(Handed(), Bytes(200, 0));
  // Here no byte may keep 0xEE, unlike the status and rate-control records, where parts of the
  // caller's record stay as they were.
  EXPECT_EQ(BytesOf(readBack), BytesOf(Patterned<ovra::koVENC_JPEG_PARAM_S>(kFillSeed)));

  // The same getter with a failing operation: the code is passed back and the caller's 200 bytes
  // stay as they were.
  FakeSettings().result = static_cast<int32_t>(0xA0088010u);
  readBack = Filled<ko_venc_jpeg_param>(kUntouched);
  EXPECT_EQ(static_cast<uint32_t>(ko_mpi_venc_get_jpeg_param(1, &readBack)), 0xA0088010u);
  EXPECT_EQ(BytesOf(readBack), Bytes(200, kUntouched));
}

// The parameter record holds a block whose meaning depends on the rate-control mode, and the mode
// is known to the channel and not to the record. Both directions ask for it before they convert,
// and a wrong mode would select the wrong fields.
TEST_F(EncodeConversionTest, RateControlByRecordedMode) {
  const std::vector<RcModeCase> cases = RcModeCases();
  for (const RcModeCase& c : cases) {
    // Modes of one case share the same words, so they must give the same bytes.
    for (int32_t mode : c.modes) {
      SCOPED_TRACE(testing::Message() << "rate-control mode " << mode);
      // The mode is set anew for each round because both the setter and the getter below ask the
      // fakes for it.
      FakeSettings().rcMode = mode;
      // The names are compared as a whole list, so the calls made for the previous mode are
      // removed first.
      ovra_test::ClearJournal();

      // Set: the mode is asked first, and the record is sent even when no
      // mode block applies.
      const ko_venc_rc_param param = Patterned<ko_venc_rc_param>();
      ASSERT_EQ(ko_mpi_venc_set_rc_param(4, &param), 0);
      EXPECT_EQ(JournalNames(), (Names{"VencWrapperGetRcMode", "KO_MPI_VENC_SetRcParam"}));
      // The words chosen by the mode are set against a cleared record of 272 bytes, so a field
      // that belongs to another mode shows up as a byte that is not zero. The flag is true for the
      // set direction and false for the get direction below.
      EXPECT_EQ(Handed(), ApplyRuns(Bytes(272, 0), BytesOf(param), RcRuns(c.words, true)));

      // Get: converted back after the mode is asked.
      ko_venc_rc_param readBack = Filled<ko_venc_rc_param>(kUntouched);
      ASSERT_EQ(ko_mpi_venc_get_rc_param(4, &readBack), 0);
      // Reading back starts from 0xEE instead of zero: fields outside the chosen runs remain the
      // caller's.
      EXPECT_EQ(BytesOf(readBack), ApplyRuns(Bytes(272, kUntouched),
                                             BytesOf(Patterned<ovra::koVENC_RC_PARAM_S>(kFillSeed)),
                                             RcRuns(c.words, false)));
    }
  }

  // A failed read writes nothing back and asks for no mode.
  FakeSettings().result = static_cast<int32_t>(0xA0088010u);
  // Removes the calls of the last mode, so that the list at the end shows the failed read alone.
  ovra_test::ClearJournal();
  ko_venc_rc_param readBack = Filled<ko_venc_rc_param>(kUntouched);
  EXPECT_EQ(static_cast<uint32_t>(ko_mpi_venc_get_rc_param(4, &readBack)), 0xA0088010u);
  EXPECT_EQ(BytesOf(readBack), Bytes(272, kUntouched));
  // The single name proves that the failure is noticed before the mode is asked, in contrast to
  // the setter, which asks first.
  EXPECT_EQ(JournalNames(), Names{"KO_MPI_VENC_GetRcParam"});
}

}  // namespace
