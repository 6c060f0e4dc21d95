// The encode router's per-channel operations over recording engines: which
// engine each operation reaches on each payload type and what it refuses,
// the argument checks before the lookup, the free entry and the missing
// engines, destroy and the table, the record conversions on video
// channels, module parameters by module type, and the bridge encode.
//
// The video engine is the C API tests' recording fake (its journal holds
// each legacy call and the record it was handed); the JPEG manager records
// the names of the operations it is handed.
#include <cstdint>
#include <cstring>
#include <functional>
#include <atomic>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "codec_fakes.h"
#include "venc_manager_support.h"
#include "venc_record_maps.h"

namespace venc_test {
namespace {

using ovra::VencManager;
using ovra_test::ApplyRuns;
using ovra_test::BytesOf;
using ovra_test::FakeSettings;
using ovra_test::Filled;
using ovra_test::Journal;
using ovra_test::JournalNames;
using ovra_test::kFillSeed;
using ovra_test::Patterned;
using Bytes = std::vector<uint8_t>;

// The answer the fake engines give when a test wants to see it come back. It is not 0, so the
// router counts it as an engine failure: a destroy answered with it keeps the table entry, and a
// fetch answered with it copies nothing back.
constexpr int32_t kAnswer = 0x5A5A;
// Fill byte for records the router writes to: a byte that still reads 0xEE after the call was not
// written, which a zero fill could not show for words that are set to 0.
constexpr uint8_t kUntouched = 0xEE;

// A JPEG manager without a processor that records the names of the routed
// operations and answers `answer`.
class RecordingJpege : public ovra::JpegeManager {
 public:
  // The base is given a default-made ProcessorMaker. The routed operations overridden below return
  // before any processor would be needed.
  RecordingJpege() : ovra::JpegeManager(ProcessorMaker()) {}

// The macro has to expand inside each override, because `__func__` names the function it stands
// in; used within Record it would give "Record". The recorded name is thus the bare member name,
// the same text as the names in kTargets, with no string typed by hand.
#define RECORD_ return Record(__func__)
  int32_t ko_mpi_venc_destroy_chn(int32_t) override { RECORD_; }
  int32_t ko_mpi_venc_start_chn(int32_t, const ko_venc_start_param*) override { RECORD_; }
  int32_t ko_mpi_venc_stop_chn(int32_t) override { RECORD_; }
  int32_t ko_mpi_venc_query_status(int32_t, ko_venc_chn_status*) override { RECORD_; }
  // Operations that carry a time-out store it before recording, so that a test can check that a
  // value such as -9 arrived unchanged. Only the latest one is kept.
  int32_t ko_mpi_venc_get_stream(int32_t, ko_venc_stream*, int32_t ms) override {
    lastMilliSec = ms;
    RECORD_;
  }
  int32_t ko_mpi_venc_release_stream(int32_t, ko_venc_stream*) override { RECORD_; }
  int32_t ko_mpi_jpege_send_frame(int32_t, const ko_jpege_frame_info*, int32_t ms) override {
    lastMilliSec = ms;
    RECORD_;
  }
  int32_t ko_mpi_venc_send_frame(int32_t, const ko_video_frame_info*, int32_t ms) override {
    lastMilliSec = ms;
    RECORD_;
  }
  int32_t ko_mpi_venc_get_fd(int32_t) override { RECORD_; }
  int32_t ko_mpi_venc_close_fd(int32_t) override { RECORD_; }
  int32_t ko_mpi_venc_set_jpeg_huffman_param(int32_t, const ko_venc_jpeg_huffman_param*) override { RECORD_; }
  int32_t ko_mpi_venc_get_jpeg_huffman_param(int32_t, ko_venc_jpeg_huffman_param*) override { RECORD_; }
  int32_t ko_mpi_venc_compact_jpeg_tables(int32_t, uint32_t, ko_bool) override { RECORD_; }
  int32_t ko_mpi_venc_set_mod_param(const ko_venc_mod_param*) override { RECORD_; }
  int32_t ko_mpi_venc_get_mod_param(ko_venc_mod_param*) override { RECORD_; }
  int32_t ko_mpi_venc_set_jpeg_param(int32_t, const ko_venc_jpeg_param*) override { RECORD_; }
  int32_t ko_mpi_venc_get_jpeg_param(int32_t, ko_venc_jpeg_param*) override { RECORD_; }
  int32_t ko_mpi_venc_send_jpege_frame(int32_t, const ko_video_frame_info*, const ko_img_stream*,
                                       int32_t ms) override {
    lastMilliSec = ms;
    RECORD_;
  }
  int32_t ko_mpi_jpege_set_perf_interval(int32_t, uint32_t) override { RECORD_; }
  int32_t ko_mpi_venc_send_jpege_frame_for_tvl(int32_t, const ko_jpege_frame_info*, void*) override { RECORD_; }
  // Answers 0 without recording, so making the router's table leaves no entry in Calls().
  int32_t InitJpege(int32_t) override { return 0; }
#undef RECORD_

  // Returns a copy made under the lock, so the caller can compare it without holding mutex_.
  Names Calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  // Forgets the recorded names but leaves `answer` and `lastMilliSec` as they are, so a test may
  // set the answer first and clear afterwards.
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.clear();
  }

  // Starts as a failure for the router. Tests that need a JPEG operation to succeed, such as a
  // destroy that frees its entry, set it to 0 first.
  int32_t answer = kAnswer;
  int32_t lastMilliSec = 0;

 private:
  // Appends the name and reads the answer under one lock, since the router may be called from
  // several threads.
  int32_t Record(const char* name) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.emplace_back(name);
    return answer;
  }
  // Mutable because the const reader Calls() has to lock it too.
  mutable std::mutex mutex_;
  Names calls_;
};

// Valid arguments of every operation; records the router does not read are
// stand-ins of an opaque buffer.
struct Args {
  // Aligned to 8 so that Opaque can present the buffer as any of the record types the router
  // passes on unread. The bytes are zero and carry no meaning.
  alignas(8) uint8_t opaque[512] = {};
  ko_venc_pack packs[2] = {};
  // The stream points into this object's own `packs`. A copied Args would still point at the packs
  // of the original, so the tests make a new one where they need fresh arguments.
  ko_venc_stream stream = Stream();
  ko_video_frame_info frame{};
  ko_jpege_frame_info jpegeFrame{};
  ko_img_stream image{};
  ko_venc_chn_status status{};
  ko_venc_jpeg_param jpegParam{};
  ko_venc_jpeg_huffman_param huffman{};
  ko_venc_rc_param rc{};
  ko_venc_chn_attr attr{};
  ko_venc_scene_mode scene{};
  ko_venc_start_param start{};
  ko_venc_chn_param chnParam{};
  // Only its address is used, as a non-null stream argument for the bridge encode.
  int rtStream = 0;

  // Starts from 0xEE in every byte and sets just the pack pointer and the count of 2. Those two
  // are what the router hands to the engine, so any other byte of the caller's record that shows
  // up there would be seen as 0xEE.
  ko_venc_stream Stream() {
    ko_venc_stream s = Filled<ko_venc_stream>(kUntouched);
    s.pack = packs;
    s.pack_cnt = 2;
    return s;
  }
  template <typename T>
  T* Opaque() {
    return reinterpret_cast<T*>(opaque);
  }
};

// One routed operation bound to its arguments. The router, channel and Args are passed at call
// time, so the same list serves all chips, channels and engine setups in the tests.
struct Op {
  const char* name;
  std::function<int32_t(VencManager&, int32_t, Args&)> call;
};

// The arguments given to OP_ may name `a` because they are pasted into the lambda body, where `a`
// is the Args parameter. `##__VA_ARGS__` drops the comma before it when there are no further
// arguments, as for ko_mpi_venc_stop_chn, whose lambda then leaves `a` unused.
#define OP_(name, ...) \
  Op { #name, [](VencManager& m, int32_t chn, [[maybe_unused]] Args& a) { return m.name(chn, ##__VA_ARGS__); } }

// The per-channel operations with valid arguments, each with the argument it
// tests for null (when it does) and a call with that argument null.
std::vector<Op> Operations() {
  // The order must match kTargets row by row, since the routing test walks both lists with one
  // index. A new operation needs an entry at the same place in each. Destroy stands first, so the
  // operations after it also show that a failed destroy left the channel usable.
  return {
      OP_(ko_mpi_venc_destroy_chn),
      OP_(ko_mpi_venc_start_chn, &a.start),
      OP_(ko_mpi_venc_stop_chn),
      OP_(ko_mpi_venc_query_status, &a.status),
      OP_(ko_mpi_venc_get_stream, &a.stream, 10),
      OP_(ko_mpi_venc_release_stream, &a.stream),
      OP_(ko_mpi_venc_send_frame, &a.frame, 10),
      OP_(ko_mpi_jpege_send_frame, &a.jpegeFrame, 10),
      OP_(ko_mpi_venc_set_jpeg_param, &a.jpegParam),
      OP_(ko_mpi_venc_get_jpeg_param, &a.jpegParam),
      OP_(ko_mpi_venc_get_fd),
      OP_(ko_mpi_venc_close_fd),
      OP_(ko_mpi_venc_set_chn_param, &a.chnParam),
      OP_(ko_mpi_venc_get_chn_param, &a.chnParam),
      OP_(ko_mpi_venc_compact_jpeg_tables, 1u, KO_TRUE),
      OP_(ko_mpi_venc_request_idr, KO_TRUE),
      OP_(ko_mpi_venc_set_scene_mode, a.scene),
      OP_(ko_mpi_venc_get_scene_mode, &a.scene),
      OP_(ko_mpi_venc_set_rc_param, &a.rc),
      OP_(ko_mpi_venc_get_rc_param, &a.rc),
      OP_(ko_mpi_venc_send_jpege_frame_for_tvl, &a.jpegeFrame, &a.rtStream),
      OP_(ko_mpi_venc_send_jpege_frame, &a.frame, &a.image, 10),
      OP_(ko_mpi_jpege_set_perf_interval, 5u),
      OP_(ko_mpi_venc_set_roi_attr, a.Opaque<ko_venc_roi_attr>()),
      OP_(ko_mpi_venc_get_roi_attr, 1u, a.Opaque<ko_venc_roi_attr>()),
      OP_(ko_mpi_venc_set_ref_param, a.Opaque<ko_venc_ref_param>()),
      OP_(ko_mpi_venc_get_ref_param, a.Opaque<ko_venc_ref_param>()),
      OP_(ko_mpi_venc_set_h264_vui, a.Opaque<ko_venc_h264_vui>()),
      OP_(ko_mpi_venc_get_h264_vui, a.Opaque<ko_venc_h264_vui>()),
      OP_(ko_mpi_venc_set_h265_vui, a.Opaque<ko_venc_h265_vui>()),
      OP_(ko_mpi_venc_get_h265_vui, a.Opaque<ko_venc_h265_vui>()),
      OP_(ko_mpi_venc_set_cu_pred, a.Opaque<ko_venc_cu_prediction>()),
      OP_(ko_mpi_venc_get_cu_pred, a.Opaque<ko_venc_cu_prediction>()),
      OP_(ko_mpi_venc_set_jpeg_huffman_param, &a.huffman),
      OP_(ko_mpi_venc_get_jpeg_huffman_param, &a.huffman),
      OP_(ko_mpi_venc_set_intra_refresh, a.Opaque<ko_venc_intra_refresh>()),
      OP_(ko_mpi_venc_get_intra_refresh, a.Opaque<ko_venc_intra_refresh>()),
      OP_(ko_mpi_venc_set_chn_attr, &a.attr),
      OP_(ko_mpi_venc_get_chn_attr, &a.attr),
  };
}

// Where an operation goes on one payload type: the JPEG manager's operation
// of the same name ("jpeg"), the video engine's named operation, or one of
// the refusals ("venc", "jpege", "own" for the JPEG send's own text,
// "quiet" for the bridge's line without report).
struct Target {
  // Must equal the name of the operation at the same index in Operations(); the test stops on the
  // first mismatch.
  const char* name;
  const char* jpeg;
  const char* h264;
  const char* h265;  // null: as H.264
};

// A name in the H.264 or H.265 column is the last journal entry the call must leave, spelled as
// the video fake records it, so some rows hold the legacy name and others the operation's own. For
// ko_mpi_venc_set_h265_vui, channel 1 (JPEG) and channel 2 (H.264) get the "venc" refusal, and
// channel 3 (H.265) reaches the engine. A row with null in the last column, such as
// ko_mpi_venc_get_fd, expects the H.264 target on channel 3 as well.
const Target kTargets[] = {
    {"ko_mpi_venc_destroy_chn", "jpeg", "KO_MPI_VENC_DestroyChn", nullptr},
    {"ko_mpi_venc_start_chn", "jpeg", "KO_MPI_VENC_StartRecvFrame", nullptr},
    {"ko_mpi_venc_stop_chn", "jpeg", "KO_MPI_VENC_StopRecvFrame", nullptr},
    {"ko_mpi_venc_query_status", "jpeg", "KO_MPI_VENC_QueryStatus", nullptr},
    {"ko_mpi_venc_get_stream", "jpeg", "KO_MPI_VENC_GetStream", nullptr},
    {"ko_mpi_venc_release_stream", "jpeg", "KO_MPI_VENC_ReleaseStream", nullptr},
    {"ko_mpi_venc_send_frame", "jpeg", "KO_MPI_VENC_SendFrame", nullptr},
    {"ko_mpi_jpege_send_frame", "jpeg", "own", nullptr},
    {"ko_mpi_venc_set_jpeg_param", "jpeg", "venc", nullptr},
    {"ko_mpi_venc_get_jpeg_param", "jpeg", "venc", nullptr},
    {"ko_mpi_venc_get_fd", "jpeg", "KO_MPI_VENC_GetFd", nullptr},
    {"ko_mpi_venc_close_fd", "jpeg", "KO_MPI_VENC_CloseFd", nullptr},
    {"ko_mpi_venc_set_chn_param", "jpege", "KO_MPI_VENC_SetChnParam", nullptr},
    {"ko_mpi_venc_get_chn_param", "jpege", "ko_mpi_venc_get_chn_param", nullptr},
    {"ko_mpi_venc_compact_jpeg_tables", "jpeg", "venc", nullptr},
    {"ko_mpi_venc_request_idr", "jpege", "KO_MPI_VENC_RequestIDR", nullptr},
    {"ko_mpi_venc_set_scene_mode", "jpege", "KO_MPI_VENC_SetSceneMode", nullptr},
    {"ko_mpi_venc_get_scene_mode", "jpege", "ko_mpi_venc_get_scene_mode", nullptr},
    {"ko_mpi_venc_set_rc_param", "jpege", "KO_MPI_VENC_SetRcParam", nullptr},
    {"ko_mpi_venc_get_rc_param", "jpege", "KO_MPI_VENC_GetRcParam", nullptr},
    {"ko_mpi_venc_send_jpege_frame_for_tvl", "jpeg", "quiet", nullptr},
    {"ko_mpi_venc_send_jpege_frame", "jpeg", "venc", nullptr},
    {"ko_mpi_jpege_set_perf_interval", "jpeg", "venc", nullptr},
    {"ko_mpi_venc_set_roi_attr", "venc", "ko_mpi_venc_set_roi_attr", nullptr},
    {"ko_mpi_venc_get_roi_attr", "venc", "ko_mpi_venc_get_roi_attr", nullptr},
    {"ko_mpi_venc_set_ref_param", "venc", "ko_mpi_venc_set_ref_param", nullptr},
    {"ko_mpi_venc_get_ref_param", "venc", "ko_mpi_venc_get_ref_param", nullptr},
    {"ko_mpi_venc_set_h264_vui", "venc", "ko_mpi_venc_set_h264_vui", "venc"},
    {"ko_mpi_venc_get_h264_vui", "venc", "ko_mpi_venc_get_h264_vui", "venc"},
    {"ko_mpi_venc_set_h265_vui", "venc", "venc", "ko_mpi_venc_set_h265_vui"},
    {"ko_mpi_venc_get_h265_vui", "venc", "venc", "ko_mpi_venc_get_h265_vui"},
    {"ko_mpi_venc_set_cu_pred", "venc", "ko_mpi_venc_set_cu_pred", nullptr},
    {"ko_mpi_venc_get_cu_pred", "venc", "ko_mpi_venc_get_cu_pred", nullptr},
    {"ko_mpi_venc_set_jpeg_huffman_param", "jpeg", "venc", nullptr},
    {"ko_mpi_venc_get_jpeg_huffman_param", "jpeg", "venc", nullptr},
    {"ko_mpi_venc_set_intra_refresh", "venc", "ko_mpi_venc_set_intra_refresh", nullptr},
    {"ko_mpi_venc_get_intra_refresh", "venc", "ko_mpi_venc_get_intra_refresh", nullptr},
    {"ko_mpi_venc_set_chn_attr", "jpege", "ko_mpi_venc_set_chn_attr", nullptr},
    {"ko_mpi_venc_get_chn_attr", "jpege", "ko_mpi_venc_get_chn_attr", nullptr},
};

// A router over the recording engines (either may be left out), device 0's
// table made.
struct Recorders {
  // Both recorders are made even when one is left out. Leaving one out only makes its maker return
  // null to the router, so `jpege` stays valid for Clear and for checks that nothing was recorded.
  explicit Recorders(bool withJpege = true, bool withVideo = true)
      : jpege(std::make_shared<RecordingJpege>()), video(ovra_test::MakeRecordingVenc()) {
    ovra::VencManagerSeams seams;
    std::shared_ptr<RecordingJpege> j = withJpege ? jpege : nullptr;
    std::shared_ptr<ovra::IVencWrapper> v = withVideo ? video : nullptr;
    // The makers capture the pointers by value and so share ownership of the engines; they do not
    // refer to the constructor's locals, which end with it.
    seams.makeJpegeManager = [j] { return j; };
    seams.makeVencWrapper = [v] { return v; };
    manager = std::make_unique<VencManager>(seams);
    (void)manager->InitVenc(0);
  }
  std::shared_ptr<RecordingJpege> jpege;
  std::shared_ptr<ovra::IVencWrapper> video;
  std::unique_ptr<VencManager> manager;
};

class VencRoutingTest : public VencTest {
 protected:
  // The fake's settings and journal are shared state outside the fixture, so they are reset here
  // in case something ran before. The assertion ends the set-up if the base could not finish its
  // own.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(VencTest::SetUp());
    FakeSettings() = ovra_test::FakeConfig{};
    ovra_test::ClearJournal();
  }
  // Puts the default settings back before the base tears down, so that an answer such as kAnswer
  // or a chosen rate-control mode does not reach the next test.
  void TearDown() override {
    FakeSettings() = ovra_test::FakeConfig{};
    ovra_test::ClearJournal();
    VencTest::TearDown();
  }
  // Chip type `chip`, a router, and channels 1 (JPEG, not on chip type 8),
  // 2 (H.264) and 3 (H.265) in its table; captures and journal cleared.
  std::unique_ptr<Recorders> Ready(uint32_t chip, bool withJpege = true, bool withVideo = true) {
    // The chip type is set before the router is made, so that the router is built and its table
    // initialised under that chip. The tests rely on channels 4, 5 and 7 staying free here.
    Chip(chip);
    auto r = std::make_unique<Recorders>(withJpege, withVideo);
    if (chip != 8) EXPECT_EQ(r->manager->AddChnl(1, 26), 0);
    EXPECT_EQ(r->manager->AddChnl(2, 96), 0);
    EXPECT_EQ(r->manager->AddChnl(3, 265), 0);
    // Comes last, so that whatever making the router and adding channels logged or journalled does
    // not count in the test's exact comparisons.
    Clear(*r);
    return r;
  }
  // Empties the captured logs and reports, the video fake's journal and the JPEG recorder's names.
  // FakeSettings and the JPEG recorder's answer are left alone, so a loop can set them once and
  // clear before each call.
  static void Clear(Recorders& r) {
    taven_sim::ResetCaptures();
    ovra_test::ClearJournal();
    r.jpege->Clear();
  }
  // Returns a copy, because Operations() builds a new vector on each call and a reference into it
  // would dangle. The names are compared as strings, not as pointers. An unknown name fails the
  // test, and the first operation is returned just so that there is a value.
  static Op Find(const char* name) {
    for (const Op& op : Operations()) {
      if (std::string(op.name) == name) return op;
    }
    ADD_FAILURE() << "no operation " << name;
    return Operations().front();
  }
};

// Calls each operation on channels 1 (26), 2 (96) and 3 (265) and compares the answer, the error
// lines and the two engines' records with the row of kTargets. A call that is routed must leave
// the other engine's record empty, and a refused call must reach neither.
TEST_F(VencRoutingTest, EveryOperationReachesItsEngineOrIsRefusedByPayloadType) {
  std::unique_ptr<Recorders> r = Ready(5);
  // Both engines now answer non-zero. Destroy is the first operation of the list, and with an
  // answer of 0 it would free the three channels and the operations after it would find no entry.
  FakeSettings().result = kAnswer;
  // A mode the router can convert. With a mode it has no converter for, setting the rate control
  // would log an error line and break the check for no errors.
  FakeSettings().rcMode = 1;
  const std::vector<Op> ops = Operations();
  // The two lists are walked by index, so their lengths must agree before the loop reads
  // kTargets[i]; the name check inside the loop then catches rows out of order.
  ASSERT_EQ(ops.size(), sizeof(kTargets) / sizeof(kTargets[0]));
  for (size_t i = 0; i < ops.size(); ++i) {
    const Target& t = kTargets[i];
    ASSERT_EQ(std::string(ops[i].name), t.name);
    const struct {
      int32_t chn;
      int32_t type;
      const char* target;
    } channels[] = {{1, 26, t.jpeg}, {2, 96, t.h264}, {3, 265, t.h265 != nullptr ? t.h265 : t.h264}};
    for (const auto& c : channels) {
      SCOPED_TRACE(testing::Message() << t.name << " on payload type " << c.type);
      // The cleared captures and the new Args keep one call's lines, records and written-back
      // fields out of the next comparison.
      Clear(*r);
      Args a;
      const int32_t ret = ops[i].call(*r->manager, c.chn, a);
      const std::string target = c.target;
      const std::string chn = std::to_string(c.chn);
      // The call must leave exactly one name at the JPEG manager, its own, and nothing in the
      // video journal.
      if (target == "jpeg") {
        EXPECT_EQ(ret, kAnswer);
        EXPECT_EQ(r->jpege->Calls(), Names{t.name});
        EXPECT_TRUE(Journal().empty());
        EXPECT_TRUE(Errors().empty());
      } else if (target == "venc" || target == "jpege" || target == "own") {
        // The JPEG send words its refusal differently: "chn[2] is venc channel, interface
        // ko_mpi_jpege_send_frame is not supported", while the others read "chn[2] is venc
        // channel, The interface ...". The comparison is exact, so both forms are spelled out.
        const std::string reason =
            target == "own" ? "chn[" + chn + "] is venc channel, interface " + t.name + " is not supported"
                            : "chn[" + chn + "] is " + target + " channel, The interface " + t.name + " is not supported";
        Names lines{"The operation not supported. Reason: " + reason};
        // Setting the JPEG parameters logs one more line, with the payload type, ahead of the
        // common refusal; reading them does not. On channel 2 the first line is "Chn id 2  type 96
        // not support!".
        if (std::string(t.name) == "ko_mpi_venc_set_jpeg_param") {
          lines.insert(lines.begin(), "Chn id " + chn + "  type " + std::to_string(c.type) + " not support!\n");
        }
        EXPECT_EQ(U(ret), kNotSupport);
        EXPECT_EQ(Errors(), lines);
        // The tag follows the wording: a refusal that calls the channel a jpege channel is logged
        // under JPEGE, and the "venc" and "own" ones under VENC.
        EXPECT_EQ(TagOf(LastErrorLine()), target == "jpege" ? "JPEGE" : "VENC");
        EXPECT_EQ(KeyValues(ovra_test::OnlyReport()), Names{"reason=" + reason});
        EXPECT_TRUE(r->jpege->Calls().empty());
        EXPECT_TRUE(Journal().empty());
      } else if (target == "quiet") {
        EXPECT_EQ(U(ret), kNotSupport);
        EXPECT_EQ(Errors(), Names{"Chn id " + chn + "  type " + std::to_string(c.type) + " not support!\n"});
        EXPECT_EQ(TagOf(LastErrorLine()), "OVRA");
        EXPECT_TRUE(taven_sim::Reports().empty());
        EXPECT_TRUE(r->jpege->Calls().empty());
      } else {
        EXPECT_EQ(ret, kAnswer);
        ASSERT_FALSE(Journal().empty());
        // The last entry is compared, not the whole journal, because setting the rate control
        // first asks the engine for the mode. Reading it would ask for the mode afterwards, but
        // with the answer kAnswer the read counts as failed and that question is not put, so
        // KO_MPI_VENC_GetRcParam stays last.
        EXPECT_EQ(JournalNames().back(), target);
        EXPECT_EQ(Journal().back().args.at(0), c.chn) << "the channel first";
        EXPECT_TRUE(r->jpege->Calls().empty());
        EXPECT_TRUE(Errors().empty());
      }
    }
  }
  // The failed destroys kept every entry.
  EXPECT_EQ(r->manager->ko_mpi_venc_stop_chn(1), kAnswer);
  EXPECT_EQ(r->manager->ko_mpi_venc_stop_chn(2), kAnswer);
}

// Uses channel numbers that would be refused anyway, so the error code tells which check came
// first: a lookup before the argument check would answer with a channel error instead of kNullPtr.
TEST_F(VencRoutingTest, ArgumentChecksComeBeforeTheLookup) {
  std::unique_ptr<Recorders> r = Ready(5);
  VencManager& m = *r->manager;
  Args a;
  // Never created, and outside the range: the argument is refused first.
  const struct {
    // The name as the router prints it, which is not the same for similar arguments: a null frame
    // is "pstFrame" in ko_mpi_jpege_send_frame but "frame" in the other sends. The rows also fix
    // the order among the checks. A null stream with a time-out of -5 is reported as the null, and
    // the bridge encode with both pointers null names the frame.
    const char* param;
    std::function<int32_t(int32_t)> call;
  } nulls[] = {
      {"recv_param", [&](int32_t chn) { return m.ko_mpi_venc_start_chn(chn, nullptr); }},
      {"status", [&](int32_t chn) { return m.ko_mpi_venc_query_status(chn, nullptr); }},
      {"stream", [&](int32_t chn) { return m.ko_mpi_venc_get_stream(chn, nullptr, -5); }},
      {"stream", [&](int32_t chn) { return m.ko_mpi_venc_release_stream(chn, nullptr); }},
      {"frame", [&](int32_t chn) { return m.ko_mpi_venc_send_frame(chn, nullptr, 0); }},
      {"pstFrame", [&](int32_t chn) { return m.ko_mpi_jpege_send_frame(chn, nullptr, -5); }},
      {"frame", [&](int32_t chn) { return m.ko_mpi_venc_send_jpege_frame(chn, nullptr, &a.image, 0); }},
      {"jpege_stream", [&](int32_t chn) { return m.ko_mpi_venc_send_jpege_frame(chn, &a.frame, nullptr, 0); }},
      {"roi_attr", [&](int32_t chn) { return m.ko_mpi_venc_set_roi_attr(chn, nullptr); }},
      {"roi_attr", [&](int32_t chn) { return m.ko_mpi_venc_get_roi_attr(chn, 0, nullptr); }},
      {"ref_param", [&](int32_t chn) { return m.ko_mpi_venc_set_ref_param(chn, nullptr); }},
      {"ref_param", [&](int32_t chn) { return m.ko_mpi_venc_get_ref_param(chn, nullptr); }},
      {"h264_vui", [&](int32_t chn) { return m.ko_mpi_venc_set_h264_vui(chn, nullptr); }},
      {"h264_vui", [&](int32_t chn) { return m.ko_mpi_venc_get_h264_vui(chn, nullptr); }},
      {"h265_vui", [&](int32_t chn) { return m.ko_mpi_venc_set_h265_vui(chn, nullptr); }},
      {"h265_vui", [&](int32_t chn) { return m.ko_mpi_venc_get_h265_vui(chn, nullptr); }},
      {"cu_pred", [&](int32_t chn) { return m.ko_mpi_venc_set_cu_pred(chn, nullptr); }},
      {"cu_pred", [&](int32_t chn) { return m.ko_mpi_venc_get_cu_pred(chn, nullptr); }},
      {"intra_refresh", [&](int32_t chn) { return m.ko_mpi_venc_set_intra_refresh(chn, nullptr); }},
      {"intra_refresh", [&](int32_t chn) { return m.ko_mpi_venc_get_intra_refresh(chn, nullptr); }},
      {"frame", [&](int32_t chn) { return m.ko_mpi_venc_send_jpege_frame_for_tvl(chn, nullptr, nullptr); }},
      {"stream", [&](int32_t chn) { return m.ko_mpi_venc_send_jpege_frame_for_tvl(chn, &a.jpegeFrame, nullptr); }},
  };
  for (const auto& c : nulls) {
    for (int32_t chn : {7, 4000}) {
      SCOPED_TRACE(testing::Message() << c.param << " on channel " << chn);
      Clear(*r);
      // Channel 7 is in range but free and 4000 is out of range; both must give the same code,
      // line and report, since the table has not been consulted yet.
      EXPECT_EQ(U(c.call(chn)), kNullPtr);
      EXPECT_EQ(Errors(), Names{std::string("param[") + c.param + "] is nullptr"});
      EXPECT_EQ(TagOf(LastErrorLine()), "VENC");
      EXPECT_EQ(KeyValues(ovra_test::OnlyReport()), Names{std::string("param=") + c.param});
    }
  }

  // A null status is refused alike on both kinds of channel, and reaches
  // neither engine.
  for (int32_t chn : {1, 2}) {
    SCOPED_TRACE(testing::Message() << "status of channel " << chn);
    Clear(*r);
    // Channel 1 is JPEG and channel 2 is H.264, and both exist, so here the null argument is the
    // only thing wrong with the call.
    EXPECT_EQ(U(m.ko_mpi_venc_query_status(chn, nullptr)), kNullPtr);
    EXPECT_EQ(KeyValues(ovra_test::OnlyReport()), Names{"param=status"});
    EXPECT_TRUE(Journal().empty());
    EXPECT_TRUE(r->jpege->Calls().empty());
  }

  // milli_sec below -1 on any channel number; -1 passes to the lookup.
  const struct {
    // These are the two operations that check the time-out themselves; the sends further down pass
    // it on as it is.
    const char* name;
    std::function<int32_t(int32_t, int32_t)> call;
  } timed[] = {
      {"get stream", [&](int32_t chn, int32_t ms) { return m.ko_mpi_venc_get_stream(chn, &a.stream, ms); }},
      {"jpege send", [&](int32_t chn, int32_t ms) { return m.ko_mpi_jpege_send_frame(chn, &a.jpegeFrame, ms); }},
  };
  for (const auto& c : timed) {
    for (int32_t chn : {7, 4000}) {
      SCOPED_TRACE(testing::Message() << c.name << " on channel " << chn);
      Clear(*r);
      // -2 is the first value below the allowed -1. The line gives the value, the parameter name
      // and the reason, and the report carries the same three as separate pairs.
      EXPECT_EQ(U(c.call(chn, -2)), kIllegal);
      const std::string reason = "Chn[" + std::to_string(chn) + "], milli_sec[-2] should be >= -1";
      EXPECT_EQ(Errors(), Names{"value [-2] for [milli_sec] is invalid. " + reason});
      EXPECT_EQ(KeyValues(ovra_test::OnlyReport()), (Names{"value=-2", "param=milli_sec", "reason=" + reason}));
    }
    Clear(*r);
    // With -1 the time-out check passes, so the call gets as far as the lookup and fails there,
    // because channel 7 is free.
    EXPECT_EQ(U(c.call(7, -1)), kUnexist);
  }
  Clear(*r);
  // The same value on an existing JPEG channel reaches the manager, which gets -1 itself and not a
  // replaced value.
  EXPECT_EQ(r->manager->ko_mpi_jpege_send_frame(1, &a.jpegeFrame, -1), kAnswer);
  EXPECT_EQ(r->jpege->lastMilliSec, -1);

  // Send frame and the JPEG frame send leave the time-out to the engine.
  EXPECT_EQ(m.ko_mpi_venc_send_frame(1, &a.frame, -9), kAnswer);
  // -9 would be refused by ko_mpi_jpege_send_frame, but here it arrives at the engine.
  EXPECT_EQ(r->jpege->lastMilliSec, -9);
  EXPECT_EQ(m.ko_mpi_venc_send_jpege_frame(1, &a.frame, &a.image, -8), kAnswer);
  EXPECT_EQ(r->jpege->lastMilliSec, -8);
  FakeSettings().result = kAnswer;
  EXPECT_EQ(m.ko_mpi_venc_send_frame(2, &a.frame, -7), kAnswer);
  // The video fake journals the channel and then the time-out, so -7 has passed through the frame
  // conversion unchanged.
  EXPECT_EQ(Journal().back().args, (std::vector<int64_t>{2, -7}));
}

// Channel 4 is left free by Ready on each chip type, so no payload type is known and the refusal
// must be the same for JPEG and video operations alike. The second half has the entry but not the
// engine behind it, which gives kNullPtr instead of kUnexist.
TEST_F(VencRoutingTest, FreeEntriesAndMissingEngines) {
  for (uint32_t chip : {5u, 7u, 8u}) {
    SCOPED_TRACE(testing::Message() << "chip " << chip);
    std::unique_ptr<Recorders> r = Ready(chip);
    for (const Op& op : Operations()) {
      SCOPED_TRACE(op.name);
      Clear(*r);
      Args a;
      const int32_t ret = op.call(*r->manager, 4, a);
      // The bridge encode has a line of its own for a free entry and makes no report, so the
      // common text and report checks below are skipped for it.
      if (std::string(op.name) == "ko_mpi_venc_send_jpege_frame_for_tvl") {
        EXPECT_EQ(U(ret), kUnexist);
        EXPECT_EQ(Errors(), Names{"Chn id 4 not exist.\n"});
        EXPECT_TRUE(taven_sim::Reports().empty());
        continue;
      }
      EXPECT_EQ(U(ret), kUnexist);
      EXPECT_EQ(Errors(), Names{"An error occurred on channel resource 4. Reason: channel[4] has not been created\n"});
      EXPECT_EQ(KeyValues(ovra_test::OnlyReport()), (Names{"channel=4", "reason=channel[4] has not been created\n"}));
      EXPECT_TRUE(Journal().empty());
      EXPECT_TRUE(r->jpege->Calls().empty());
    }
  }

  // An engine left out by the makers: the member's line, no report.
  for (uint32_t chip : {5u, 7u}) {
    SCOPED_TRACE(testing::Message() << "chip " << chip);
    // Chip type 8 is not in this loop because Ready adds no JPEG channel there, and channel 1
    // would then fail the lookup before the missing manager mattered.
    std::unique_ptr<Recorders> noJpeg = Ready(chip, false, true);
    Args a;
    // An ordinary operation, the destroy and the bridge encode, which words its other refusals
    // differently; for a missing manager the three must agree.
    for (const char* name : {"ko_mpi_venc_get_fd", "ko_mpi_venc_destroy_chn", "ko_mpi_venc_send_jpege_frame_for_tvl"}) {
      SCOPED_TRACE(name);
      Clear(*noJpeg);
      EXPECT_EQ(U(Find(name).call(*noJpeg->manager, 1, a)), kNullPtr);
      EXPECT_EQ(Errors(), Names{"[Check][jpegeManager_]param must not be null."});
      EXPECT_TRUE(taven_sim::Reports().empty());
    }
    // kNullPtr means that the lookup still found channel 1. Had the failed destroy freed the
    // entry, the answer would be kUnexist.
    EXPECT_EQ(U(noJpeg->manager->ko_mpi_venc_stop_chn(1)), kNullPtr) << "the entry stayed";
  }
  // The reverse case: channel 3 is in the table, but the maker of the video engine returned null.
  std::unique_ptr<Recorders> noVideo = Ready(8, true, false);
  Clear(*noVideo);
  Args a;
  EXPECT_EQ(U(noVideo->manager->ko_mpi_venc_get_stream(3, &a.stream, 0)), kNullPtr);
  EXPECT_EQ(Errors(), Names{"[Check][vencWrapper_]param must not be null."});
  EXPECT_TRUE(taven_sim::Reports().empty());
}

// Each round first destroys with an engine answer of 0x5A5A, which must come back unchanged with
// the type still in the table. It then destroys again with the engine answering `gone`, which must
// give 0 and a free entry. Three channels and two values of `gone` make six rounds, and each adds
// its channel again for the next.
TEST_F(VencRoutingTest, DestroyFreesTheEntryOnlyAfterTheEnginesSuccess) {
  std::unique_ptr<Recorders> r = Ready(7);
  VencManager& m = *r->manager;
  const struct {
    int32_t chn;
    int32_t type;
  } channels[] = {{1, 26}, {2, 96}, {3, 265}};
  // The engine destroys the channel, or answers that it holds no such
  // channel any more (an earlier destroy reached it and its answer was
  // lost): either way the destroy succeeds and frees the number.
  for (const int32_t gone : {0, static_cast<int32_t>(kUnexist)}) {
    for (const auto& c : channels) {
      SCOPED_TRACE(testing::Message() << "payload type " << c.type << ", engine answer " << gone);
      // The answer is set on both engines, so the loop need not know which of them serves the
      // channel.
      r->jpege->answer = kAnswer;
      FakeSettings().result = kAnswer;
      EXPECT_EQ(m.ko_mpi_venc_destroy_chn(c.chn), kAnswer);
      int32_t type = 0;
      ASSERT_EQ(m.GetChnlType(c.chn, type), 0);
      EXPECT_EQ(type, c.type) << "kept after a failure";

      r->jpege->answer = gone;
      FakeSettings().result = gone;
      // Also 0 when the engine answered kUnexist: the router takes "no such channel" from the
      // engine as a finished destroy. Passing the code on would leave the number taken for good,
      // since each repeat would get the same answer.
      EXPECT_EQ(m.ko_mpi_venc_destroy_chn(c.chn), 0);
      ASSERT_EQ(m.GetChnlType(c.chn, type), 0);
      // 2001 is the type GetChnlType gives for a free entry; the call itself still answers 0.
      EXPECT_EQ(type, 2001);
      Clear(*r);
      // This kUnexist comes from the router's own table and not from an engine, which the two
      // empty records below confirm.
      EXPECT_EQ(U(m.ko_mpi_venc_destroy_chn(c.chn)), kUnexist);
      EXPECT_TRUE(Journal().empty());
      EXPECT_TRUE(r->jpege->Calls().empty());
      // The number can be taken again.
      EXPECT_EQ(m.AddChnl(c.chn, c.type), 0);
    }
  }
}

// The legacy status has 88 bytes and the caller's has 104, so the fields are moved in runs and not
// as one block. Both video channels are tried, since they share the conversion.
TEST_F(VencRoutingTest, StatusIsCopiedByWordPositionAfterSuccessOnly) {
  std::unique_ptr<Recorders> r = Ready(5);
  for (int32_t chn : {2, 3}) {
    SCOPED_TRACE(testing::Message() << "channel " << chn);
    ko_venc_chn_status status = Filled<ko_venc_chn_status>(kUntouched);
    ASSERT_EQ(r->manager->ko_mpi_venc_query_status(chn, &status), 0);
    EXPECT_EQ(Journal().back().bytes, Bytes(88, 0)) << "a zero-filled legacy status";
    // The expected record starts as 104 bytes of 0xEE and takes from the fake's pattern the runs
    // listed by StatusRuns(). A byte outside the runs must still be 0xEE, so the router may not
    // clear the record first.
    EXPECT_EQ(BytesOf(status), ApplyRuns(Bytes(104, kUntouched),
                                         BytesOf(Patterned<ovra::koVENC_CHN_STATUS_S>(kFillSeed)),
                                         ovra_test::StatusRuns()));
  }
  FakeSettings().result = static_cast<int32_t>(0xA0088010u);
  ko_venc_chn_status status = Filled<ko_venc_chn_status>(kUntouched);
  EXPECT_EQ(U(r->manager->ko_mpi_venc_query_status(2, &status)), 0xA0088010u);
  // After an engine failure not a single byte of the caller's record may differ from the fill.
  EXPECT_EQ(BytesOf(status), Bytes(104, kUntouched));
}

TEST_F(VencRoutingTest, StreamsCarryThePacksInAndTheInformationOfTheChannelsCodecBack) {
  std::unique_ptr<Recorders> r = Ready(5);
  const struct {
    int32_t chn;
    uint32_t payload;
  } cases[] = {{2, 96}, {3, 265}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "payload " << c.payload);
    Args a;
    // Kept because the call overwrites a.stream; both the expected input and the expected result
    // are built from this copy.
    const ko_venc_stream request = a.stream;
    ovra_test::ClearJournal();
    ASSERT_EQ(r->manager->ko_mpi_venc_get_stream(c.chn, &a.stream, 40), 0);
    ASSERT_EQ(JournalNames(), Names{"KO_MPI_VENC_GetStream"});
    EXPECT_EQ(Journal().front().args, (std::vector<int64_t>{c.chn, 40}));
    // The legacy stream is 384 bytes. The first 12 are the 8-byte pack pointer and the 4-byte
    // count, and the rest must be zero, so the 0xEE fill of the caller's record may not leak into
    // the engine's input.
    Bytes in(384, 0);
    std::memcpy(in.data(), &request, 12);
    EXPECT_EQ(Journal().front().bytes, in) << "only the caller's pack array and count";
    // H.264 leaves bytes 60 to 71 as they were; the gaps stay unwritten and
    // the widened words are zero-extended.
    ovra::koVENC_STREAM_S fetched = Patterned<ovra::koVENC_STREAM_S>(kFillSeed);
    // The first 8 bytes are the pack pointer, which must come back as the caller gave it. The
    // remaining expected bytes, the count among them, come from the fake's pattern.
    std::memcpy(&fetched, &request, 8);
    EXPECT_EQ(BytesOf(a.stream), ApplyRuns(BytesOf(request), BytesOf(fetched), ovra_test::StreamRuns(c.payload)));

    // The release hands the same two values only.
    ovra_test::ClearJournal();
    // A new Args, because a.stream now holds the engine's pattern and no longer the plain request.
    Args b;
    ASSERT_EQ(r->manager->ko_mpi_venc_release_stream(c.chn, &b.stream), 0);
    in.assign(384, 0);
    std::memcpy(in.data(), &b.stream, 12);
    EXPECT_EQ(Journal().back().bytes, in);
  }
  FakeSettings().result = static_cast<int32_t>(0xA0088010u);
  Args a;
  // The copy shows that a failed fetch leaves the whole record alone, including the pack pointer
  // and the count.
  const ko_venc_stream before = a.stream;
  EXPECT_EQ(U(r->manager->ko_mpi_venc_get_stream(2, &a.stream, 0)), 0xA0088010u);
  EXPECT_EQ(BytesOf(a.stream), BytesOf(before));
}

// The source is a byte pattern and not zeros, so that a field copied to the wrong place or left
// out changes the bytes the engine receives.
TEST_F(VencRoutingTest, FramesToEncodeAreConverted) {
  std::unique_ptr<Recorders> r = Ready(5);
  const ko_video_frame_info frame = Patterned<ko_video_frame_info>();
  ASSERT_EQ(r->manager->ko_mpi_venc_send_frame(3, &frame, 25), 0);
  EXPECT_EQ(Journal().back().bytes, ovra_test::EncodedFrameBytes(frame));
  EXPECT_EQ(Journal().back().args, (std::vector<int64_t>{3, 25}));
}

// The layout of the mode block depends on the rate-control mode, which the router asks of the
// engine. The test runs through the modes of RcModeCases(), sets on channel 2 and reads on channel
// 3, and compares the full records byte by byte.
TEST_F(VencRoutingTest, RateControlRoundTripsByRecordedMode) {
  std::unique_ptr<Recorders> r = Ready(5);
  for (const ovra_test::RcModeCase& c : ovra_test::RcModeCases()) {
    // A case without words stands for modes that have no converter. For those the shared words
    // still move, the mode block does not, and one error line is logged.
    const bool converted = !c.words.empty();
    for (int32_t mode : c.modes) {
      SCOPED_TRACE(testing::Message() << "rate-control mode " << mode);
      FakeSettings().rcMode = mode;
      Clear(*r);
      const Names modeLine =
          converted ? Names{} : Names{"rc mode " + std::to_string(mode) + " error!\n "};

      // Set: the shared words, then the mode block; sent whatever the mode.
      const ko_venc_rc_param param = Patterned<ko_venc_rc_param>();
      ASSERT_EQ(r->manager->ko_mpi_venc_set_rc_param(2, &param), 0);
      // For a set the mode must be known before the record can be converted, so that question
      // comes first.
      EXPECT_EQ(JournalNames(), (Names{"VencWrapperGetRcMode", "KO_MPI_VENC_SetRcParam"}));
      // The legacy record starts as 272 zero bytes, so for a mode without converter the engine
      // receives the shared words and a zero mode block, not leftovers.
      EXPECT_EQ(Journal().back().bytes, ApplyRuns(Bytes(272, 0), BytesOf(param), ovra_test::RcRuns(c.words, true)));
      EXPECT_EQ(Errors(), modeLine);
      if (!converted) EXPECT_EQ(TagOf(LastErrorLine()), "OVRA");

      // Get: 0 whatever the conversion did; the caller's mode words stay
      // where no converter writes.
      Clear(*r);
      ko_venc_rc_param readBack = Filled<ko_venc_rc_param>(kUntouched);
      ASSERT_EQ(r->manager->ko_mpi_venc_get_rc_param(3, &readBack), 0);
      // For a read the order is reversed: the record is fetched first, and the mode is needed just
      // to convert it back.
      EXPECT_EQ(JournalNames(), (Names{"KO_MPI_VENC_GetRcParam", "VencWrapperGetRcMode"}));
      // Here the base is the caller's 0xEE fill. For a mode without converter the mode words must
      // still be 0xEE afterwards, although the call answers 0.
      EXPECT_EQ(BytesOf(readBack), ApplyRuns(Bytes(272, kUntouched),
                                             BytesOf(Patterned<ovra::koVENC_RC_PARAM_S>(kFillSeed)),
                                             ovra_test::RcRuns(c.words, false)));
      EXPECT_EQ(Errors(), modeLine);

      // The round trip gives the caller's words back.
      if (converted) {
        ko_venc_rc_param back = Filled<ko_venc_rc_param>(kUntouched);
        ovra::koVENC_RC_PARAM_S legacy{};
        // Runs the two converters back to back without an engine, from `param` through the legacy
        // record into `back`. Just the words listed for the mode are compared, because the others
        // are not carried.
        r->manager->ConvertSetRcParam(static_cast<uint32_t>(mode), legacy, param);
        r->manager->ConvertGetRcParam(static_cast<uint32_t>(mode), legacy, back);
        for (const auto& w : c.words) EXPECT_EQ(back.mode_param[w.first], param.mode_param[w.first]);
      }
    }
  }
  // A failed read writes nothing back and asks for no mode.
  FakeSettings().result = static_cast<int32_t>(0xA0088010u);
  Clear(*r);
  ko_venc_rc_param readBack = Filled<ko_venc_rc_param>(kUntouched);
  EXPECT_EQ(U(r->manager->ko_mpi_venc_get_rc_param(2, &readBack)), 0xA0088010u);
  EXPECT_EQ(BytesOf(readBack), Bytes(272, kUntouched));
  // One entry only: with the read failed there is nothing to convert, so the mode is not asked
  // for.
  EXPECT_EQ(JournalNames(), Names{"KO_MPI_VENC_GetRcParam"});
}

// These calls have no channel, so the engine is chosen by mod_type: 4 goes to the JPEG manager, 1
// to 3 go to the video engine, and other values are refused. The null check comes before that and
// holds on each of the chip types tried.
TEST_F(VencRoutingTest, ModuleParametersByModuleType) {
  const struct {
    const char* name;
    // The two texts differ by the blank before the colon, "supported type : 4" for the set and
    // "supported type: 4" for the get, so each operation carries its own format.
    const char* typeReason;  // with the value, then 4, 2, 3, 1
    std::function<int32_t(VencManager&, ko_venc_mod_param*)> call;
    const char* legacy;
  } ops[] = {
      {"ko_mpi_venc_set_mod_param", "input para mod_type[%d] error, supported type : 4 or 2 or 3 or 1",
       [](VencManager& m, ko_venc_mod_param* p) { return m.ko_mpi_venc_set_mod_param(p); }, "KO_MPI_VENC_SetModParam"},
      {"ko_mpi_venc_get_mod_param", "input para mod_type[%d] error, supported type: 4 or 2 or 3 or 1",
       [](VencManager& m, ko_venc_mod_param* p) { return m.ko_mpi_venc_get_mod_param(p); }, "KO_MPI_VENC_GetModParam"},
  };
  for (uint32_t chip : {5u, 7u, 8u}) {
    std::unique_ptr<Recorders> r = Ready(chip);
    for (const auto& op : ops) {
      SCOPED_TRACE(testing::Message() << op.name << " on chip " << chip);
      Clear(*r);
      EXPECT_EQ(U(op.call(*r->manager, nullptr)), kNullPtr);
      EXPECT_EQ(Errors(), Names{"param[mod_param] is nullptr"});
      EXPECT_EQ(KeyValues(ovra_test::OnlyReport()), Names{"param=mod_param"});

      // Type 4 with six distinct values. The record is reused for the other types below, and its
      // first value is checked again after the video calls.
      ko_venc_mod_param record{4, {11, 12, 13, 14, 15, 16}};
      ko_venc_mod_param* param = &record;
      Clear(*r);
      r->jpege->answer = 0;
      // On chip type 8 module type 4 is refused under the JPEGE tag, although a JPEG manager was
      // made. The video types below work there as on the other chips.
      if (chip == 8) {
        const std::string reason = std::string("The interface ") + op.name + " is not supported";
        EXPECT_EQ(U(op.call(*r->manager, param)), kNotSupport);
        EXPECT_EQ(Errors(), Names{"The operation not supported. Reason: " + reason});
        EXPECT_EQ(TagOf(LastErrorLine()), "JPEGE");
        EXPECT_EQ(KeyValues(ovra_test::OnlyReport()), Names{"reason=" + reason});
      } else {
        EXPECT_EQ(op.call(*r->manager, param), 0);
        EXPECT_EQ(r->jpege->Calls(), Names{op.name});
      }
      EXPECT_TRUE(Journal().empty()) << "module type 4 never reaches the video engine";

      // The values next to the valid range 1 to 4, and one with the top bit set.
      for (uint32_t type : {0u, 5u, 0x80000000u}) {
        Clear(*r);
        record.mod_type = type;
        char reason[128];
        // The type is printed as a signed number, so 0x80000000 appears in the text as
        // -2147483648.
        std::snprintf(reason, sizeof(reason), op.typeReason, static_cast<int32_t>(type));
        EXPECT_EQ(U(op.call(*r->manager, param)), kNotSupport);
        EXPECT_EQ(Errors(), Names{std::string("The operation not supported. Reason: ") + reason});
        EXPECT_EQ(TagOf(LastErrorLine()), "VENC");
        EXPECT_EQ(taven_sim::FindReports("EN0004").size(), 1u);
      }
      for (uint32_t type : {1u, 2u, 3u}) {
        Clear(*r);
        record.mod_type = type;
        FakeSettings().result = kAnswer;
        EXPECT_EQ(op.call(*r->manager, param), kAnswer);
        ASSERT_EQ(JournalNames(), Names{op.legacy});
        // The journal holds the address of the caller's own record: module parameters are handed
        // on without conversion, unlike the per-channel records, so the engine reads and writes
        // the caller's memory directly.
        EXPECT_EQ(Journal().back().args, (std::vector<int64_t>{ovra_test::AddressOf(param)})) << "the same record";
        EXPECT_EQ(record.param[0], 11u);
        // Back to success, so the failing answer does not outlast this call.
        FakeSettings().result = 0;
      }
    }
  }
}

// In both cases the type belongs to the engine that is left out while the other one is present, so
// the router may not fall back to the wrong engine. The line names the empty member and no report
// is made, as for the per-channel operations.
TEST_F(VencRoutingTest, ModuleParametersWithoutTheirEngine) {
  ko_venc_mod_param record{};
  ko_venc_mod_param* param = &record;
  const struct {
    bool withJpege;
    bool withVideo;
    uint32_t type;
    const char* member;
  } cases[] = {{false, true, 4, "jpegeManager_"}, {true, false, 2, "vencWrapper_"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.member);
    std::unique_ptr<Recorders> r = Ready(7, c.withJpege, c.withVideo);
    record.mod_type = c.type;
    // Runs the set first and then the get; both must stop at the same check.
    for (int get = 0; get < 2; ++get) {
      Clear(*r);
      const int32_t ret = get != 0 ? r->manager->ko_mpi_venc_get_mod_param(param)
                                   : r->manager->ko_mpi_venc_set_mod_param(param);
      EXPECT_EQ(U(ret), kNullPtr);
      EXPECT_EQ(Errors(), Names{std::string("[Check][") + c.member + "]param must not be null."});
      EXPECT_TRUE(taven_sim::Reports().empty());
    }
  }
}

TEST_F(VencRoutingTest, TheBridgeEncodeReachesTheJpegManagerThroughItsBridgeBase) {
  std::unique_ptr<Recorders> r = Ready(5);
  Args a;
  // Calling through the base reference checks that the virtual call ends in the router's own
  // routing and not in a default of the bridge interface.
  ovra::IVencTvlWrapper& bridge = *r->manager;
  EXPECT_EQ(bridge.ko_mpi_venc_send_jpege_frame_for_tvl(1, &a.jpegeFrame, &a.rtStream), kAnswer);
  EXPECT_EQ(r->jpege->Calls(), Names{"ko_mpi_venc_send_jpege_frame_for_tvl"});
  Clear(*r);
  EXPECT_EQ(U(bridge.ko_mpi_venc_send_jpege_frame_for_tvl(3, &a.jpegeFrame, &a.rtStream)), kNotSupport);
  EXPECT_EQ(Errors(), Names{"Chn id 3  type 265 not support!\n"});
  // 1000 is outside the table and gives kInvalidChn, whereas a free number inside it gives
  // kUnexist.
  EXPECT_EQ(U(bridge.ko_mpi_venc_send_jpege_frame_for_tvl(1000, &a.jpegeFrame, &a.rtStream)), kInvalidChn);
  // The bridge destroy keeps its default.
  Clear(*r);
  // Channel 1 exists and is a JPEG channel, so the refusal does not come from the lookup, and the
  // JPEG manager must not see a destroy.
  EXPECT_EQ(U(bridge.ko_mpi_jpege_destroy_chn_for_tvl(1)), kNotSupport);
  EXPECT_TRUE(r->jpege->Calls().empty());
}

// Destroys racing routed calls on one channel (also run under
// ThreadSanitizer): every call answers the engine's 0 or finds the entry
// free, and the entry ends free.
TEST_F(VencRoutingTest, DestroysRaceRoutedCallsOnOneChannel) {
  std::unique_ptr<Recorders> r = Ready(5);
  // The 30 rounds of 6 calls make at most 180 calls that can log a refusal, which is below this
  // capacity.
  taven_sim::SetLogCapacity(1000);
  constexpr int kRounds = 30;
  constexpr int kThreads = 6;
  for (int round = 0; round < kRounds; ++round) {
    // Even rounds use H.264 and odd ones H.265. Taking number 5 again relies on the previous round
    // having left it free.
    ASSERT_EQ(r->manager->AddChnl(5, round % 2 == 0 ? 96 : 265), 0);
    // Holds the threads back until all of them exist; without it the early ones could finish
    // before the later ones start, and the calls would hardly overlap.
    std::atomic<bool> go{false};
    // The threads only count bad answers. The expectation is made on the main thread after the
    // join.
    std::atomic<int> unexpected{0};
    std::vector<std::thread> threads;
    // `t` is captured by value because the loop changes it while the threads run. The rest is
    // captured by reference, which holds because the join comes before the round's locals end.
    for (int t = 0; t < kThreads; ++t) {
      // Each makes one call once `go` is set; joined below.
      threads.emplace_back([&, t] {
        // Done inside the thread, so that each one selects device 0 for itself before its routed
        // call.
        taven_sim::SetCurrentDevice(0);
        // One Args per thread: the stream fetch writes into a.stream, so a shared one would be a
        // data race of the test's own.
        Args a;
        while (!go.load()) std::this_thread::yield();
        // Threads 0, 2 and 4 destroy, and threads 1, 3 and 5 fetch a stream. A fetch that comes
        // before the entry is freed gets the engine's 0, and one that comes after gets kUnexist.
        const int32_t ret = t % 2 == 0 ? r->manager->ko_mpi_venc_destroy_chn(5)
                                       : r->manager->ko_mpi_venc_get_stream(5, &a.stream, 0);
        if (ret != 0 && U(ret) != kUnexist) ++unexpected;
      });
    }
    go = true;
    // The counter and the table are read after this, when no thread can change them any more.
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(unexpected.load(), 0) << "round " << round;
    int32_t type = 0;
    ASSERT_EQ(r->manager->GetChnlType(5, type), 0);
    // An ASSERT, because a round that left the entry taken would make the next AddChnl on channel
    // 5 meaningless.
    ASSERT_EQ(type, 2001) << "round " << round;
    // Emptied between rounds, while no thread is running, so the journal does not grow over the 30
    // rounds.
    ovra_test::ClearJournal();
  }
}

}  // namespace
}  // namespace venc_test
