// The JPEG encode manager's operations over a processor of their own on the
// simulated device: the pre-checks and their order, the three sends and the bridge
// send against the channels' buffer modes, fetch and release, parameters,
// descriptors, and the answers without a processor.
#include <cstdint>
#include <cstring>
#include <functional>
#include <set>
#include <string>

#include "jpeg/JpegeProcessor.h"
#include "ko_mpi_sys.h"
#include "log_site.h"
#include "venc_manager_support.h"

namespace venc_test {
namespace {

using ovra::JpegeManager;
using Ovra::Jpege::JpegeProcessor;

// The fixture keeps its own pointer to the processor that the manager works on. Tests drive the
// manager and look through the processor at channel contexts, records and pending command lists
// that the manager's interface does not show.
class JpegeManagerTest : public VencTest {
 protected:
  void SetUp() override {
    // A fatal failure inside the base SetUp returns from that function alone. The macro passes it
    // on, so nothing is created on a device that was not set up.
    ASSERT_NO_FATAL_FAILURE(VencTest::SetUp());
    processor = JpegeProcessor::CreateJpegeProcessor();
    ASSERT_TRUE(processor);
    std::shared_ptr<JpegeProcessor> p = processor;
    // The maker returns a copy of the same shared pointer, so manager and test see one processor.
    // The lambda holds a reference of its own, which keeps the processor alive until the manager
    // is gone as well.
    manager = std::make_unique<JpegeManager>([p] { return p; });
    ASSERT_EQ(manager->InitJpege(0), 0);
    // Lines and reports from the set-up are dropped, so tests can compare the whole list of
    // errors.
    taven_sim::ResetCaptures();
  }
  void TearDown() override {
    (void)taven_sim::ReleaseHeldReports();
    (void)taven_sim::WaitReportsDelivered(5000);
    taven_sim::ClearReportScripts();
    // Channels go first, through the processor, then the manager, then the processor. The loop
    // dereferences the processor, so a test that resets it must leave channels_ empty.
    for (int32_t chn : channels_) (void)processor->DestroyChn(chn);
    manager.reset();
    processor.reset();
    VencTest::TearDown();
  }
  // A channel of 64 x 48 pictures; a pool of `bufSize` when non-zero.
  int32_t Create(int32_t chn, uint32_t bufSize = 0) {
    // The third argument of Attr decides the channel's kind. With 0 the caller brings an output
    // buffer for each picture, and with another value the channel has a pool of its own. The tests
    // use 1 for a pooled channel.
    const ko_venc_chn_attr attr = Attr(26, 64, 48, bufSize);
    EXPECT_EQ(manager->ko_mpi_venc_create_chn(chn, &attr, nullptr), 0);
    // The number is noted for TearDown. A test that destroys the channel itself erases it from the
    // set again.
    channels_.insert(chn);
    taven_sim::ResetCaptures();
    return chn;
  }
  // The hardware's length word: the encoder's answer for later launches and,
  // for tasks already run, in every result area of the channel.
  void WriteLengths(int32_t chn, uint32_t length) {
    // The script covers launches still to come, the loop below those that have already run. Doing
    // both lets a test call this before or after its send.
    taven_sim::ScriptJpegeLengthWord(length);
    std::shared_ptr<Ovra::Jpege::JpegeChnlContext> ctx = processor->ChnlContextOf(0, chn);
    for (uint32_t k = 0; k < 64; ++k) {
      // The length word sits at the start of a record's result area. memcpy writes it through the
      // raw address without assuming anything about the type or alignment of that memory.
      std::memcpy(reinterpret_cast<void*>(static_cast<uintptr_t>(ctx->Record(k)->resultAddr)), &length,
                  sizeof(length));
    }
  }

  // The length is given apart from the buffer, so that a test can claim more or fewer bytes than
  // were allocated.
  static ko_img_stream StreamOver(const DeviceBuffer& out, uint32_t len) {
    ko_img_stream stream{};
    stream.addr = out.Addr();
    stream.len = len;
    return stream;
  }

  std::shared_ptr<JpegeProcessor> processor;
  std::unique_ptr<JpegeManager> manager;
  std::set<int32_t> channels_;
};

// The buffers fit a 64 x 48 frame in 4:2:0 exactly: 3072 bytes of luma and 1536 of chroma. Info()
// hands out their addresses, not the memory, so the object has to outlive the encode that reads
// them.
struct Planes {
  DeviceBuffer luma{64 * 48};
  DeviceBuffer chroma{64 * 24};
  ko_video_frame_info Info() const {
    ko_video_frame_info info{};
    info.v_frame = Frame(64, 48, 1, luma.Addr(), chroma.Addr());
    return info;
  }
};

// A bridge encode request of the planes into a 4 MiB output buffer of
// `size` bytes as the request says, its length word in `length`.
struct BridgeRequest {
  Planes planes;
  DeviceBuffer out{4 * 1024 * 1024};
  DeviceBuffer length{64};
  // The size is what the request claims and the 4 MiB buffer stays the same. That lets one object
  // serve both the refusal of 4607 bytes and a full-size encode.
  ko_jpege_frame_info Request(uint32_t size) const {
    ko_jpege_frame_info request{};
    request.v_frame = planes.Info().v_frame;
    request.out_buf_addr = out.Addr();
    request.jpege_size_addr = length.Addr();
    request.out_buf_size = size;
    return request;
  }
};

// Each operation that works on a channel must answer kNullPtr with one report when the maker gives
// no processor. Its arguments are filled in just far enough to pass the checks that come earlier,
// otherwise a null argument would be named instead of the processor.
TEST_F(JpegeManagerTest, WithoutAProcessor) {
  JpegeManager none{JpegeManager::ProcessorMaker()};
  ko_venc_chn_attr attr = Attr(26);
  ko_venc_chn_status status{};
  ko_venc_pack pack{};
  ko_venc_stream stream{};
  stream.pack = &pack;
  ko_video_frame_info frame{};
  ko_jpege_frame_info request{};
  // The addresses of 1 are not null, which is all the pointer checks ask for. The call ends at the
  // missing processor, so nothing reads or writes through them.
  request.jpege_size_addr = 1;
  request.out_buf_addr = 1;
  ko_img_stream out{};
  out.addr = 1;
  ko_venc_jpeg_param q{};
  // The quality record is checked before the processor, so it needs a valid qfactor. The Huffman
  // record can stay zeroed, since equal chroma tables are accepted and the processor comes first
  // there anyway.
  q.qfactor = 50;
  ko_venc_jpeg_huffman_param h{};
  int32_t chn = 3;
  int stream0 = 0;
  const struct {
    const char* name;
    std::function<int32_t()> call;
  } cases[] = {
      {"create", [&] { return none.ko_mpi_venc_create_chn(1, &attr, nullptr); }},
      {"bridge create", [&] { return none.ko_mpi_jpege_create_chn_for_tvl(&chn, &attr); }},
      {"destroy", [&] { return none.ko_mpi_venc_destroy_chn(1); }},
      {"query", [&] { return none.ko_mpi_venc_query_status(1, &status); }},
      {"get", [&] { return none.ko_mpi_venc_get_stream(1, &stream, 0); }},
      {"release", [&] { return none.ko_mpi_venc_release_stream(1, &stream); }},
      {"jpege send", [&] { return none.ko_mpi_jpege_send_frame(1, &request, 0); }},
      {"send", [&] { return none.ko_mpi_venc_send_frame(1, &frame, 0); }},
      {"send jpege", [&] { return none.ko_mpi_venc_send_jpege_frame(1, &frame, &out, 0); }},
      {"bridge send", [&] { return none.ko_mpi_venc_send_jpege_frame_for_tvl(1, &request, &stream0); }},
      {"set quality", [&] { return none.ko_mpi_venc_set_jpeg_param(1, &q); }},
      {"get quality", [&] { return none.ko_mpi_venc_get_jpeg_param(1, &q); }},
      {"set huffman", [&] { return none.ko_mpi_venc_set_jpeg_huffman_param(1, &h); }},
      {"get huffman", [&] { return none.ko_mpi_venc_get_jpeg_huffman_param(1, &h); }},
      {"compact", [&] { return none.ko_mpi_venc_compact_jpeg_tables(1, 0, KO_TRUE); }},
      {"interval", [&] { return none.ko_mpi_jpege_set_perf_interval(1, 5); }},
      {"close fd", [&] { return none.ko_mpi_venc_close_fd(1); }},
      {"init", [&] { return none.InitJpege(0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ovra_test::ExpectSites({{c.name, [&] { EXPECT_EQ(U(c.call()), kNullPtr); }, taven_sim::kError,
                             "jpege processor is null", {"CheckJpegeProcessor", "JpegeManager.cpp"}, true}});
    EXPECT_EQ(Errors().front(), "jpege processor is null");
    const taven_sim::Report report = ovra_test::OnlyReport();
    EXPECT_EQ(report.code, "EN9999");
    EXPECT_NE(report.text.find("jpege processor is null[FUNC:CheckJpegeProcessor][FILE:"), std::string::npos)
        << report.text;
  }
  taven_sim::ResetCaptures();
  // This call returns a descriptor, so its failure value is -1 and not the null pointer code. The
  // report is the same as for the others.
  EXPECT_EQ(none.ko_mpi_venc_get_fd(1), -1);
  EXPECT_EQ(ReportCodes(), Names{"EN9999"});

  // What needs no processor behaves as with one.
  taven_sim::ResetCaptures();
  const ko_venc_start_param start{};
  ko_venc_mod_param mod{};
  // Start and stop succeed for channels that were not created, and stop does so even for 300,
  // outside the range 0 to 255. The manager looks up no channel in them.
  EXPECT_EQ(none.ko_mpi_venc_start_chn(9, &start), 0);
  EXPECT_EQ(none.ko_mpi_venc_stop_chn(300), 0);
  EXPECT_EQ(none.ko_mpi_venc_set_mod_param(&mod), 0);
  EXPECT_EQ(none.ko_mpi_venc_get_mod_param(&mod), 0);
  ko_video_frame_info predicted{};
  predicted.v_frame = Frame(64, 64, 1);
  uint32_t size = 0;
  EXPECT_EQ(none.ko_mpi_venc_get_jpege_predicted_size_for_tvl(&predicted, &q, &size), 0);
  // 64 x 64 in 4:2:0 is 6144 bytes, which the prediction raises to its smallest step of 2 MiB.
  EXPECT_EQ(size, 2097152u);
  EXPECT_TRUE(Errors().empty());
}

// Cases with several wrong arguments, or with a manager that has no processor, show which check
// comes first. The order differs between operations: release and the Huffman setter look for the
// processor first, while get, query, create and the quality setter look at their pointers first.
TEST_F(JpegeManagerTest, PreChecksInTheirOrder) {
  JpegeManager none{JpegeManager::ProcessorMaker()};
  ko_venc_stream noPack{};
  ko_jpege_frame_info zeroSize{};
  zeroSize.out_buf_addr = 0;  // both addresses 0: the length address is named first
  ko_video_frame_info frame{};
  int stream = 0;
  const struct {
    const char* name;
    JpegeManager* manager;
    // The bridge send is shown in two steps. With a null runtime stream that stream is named
    // although both addresses are 0 too, and with a stream given the length address is named. Both
    // refusals come before the missing processor is noticed.
    std::function<int32_t(JpegeManager&)> call;
    const char* error;
  } cases[] = {
      {"release: processor before stream", &none, [](JpegeManager& m) { return m.ko_mpi_venc_release_stream(0, nullptr); },
       "jpege processor is null"},
      {"release: null stream", manager.get(),
       [](JpegeManager& m) { return m.ko_mpi_venc_release_stream(0, nullptr); }, "param[stream] is nullptr"},
      {"release: null pack", manager.get(), [&](JpegeManager& m) { return m.ko_mpi_venc_release_stream(0, &noPack); },
       "param[stream->pack: output stream addr] is nullptr"},
      {"query: pointer before processor", &none,
       [](JpegeManager& m) { return m.ko_mpi_venc_query_status(0, nullptr); }, "param[status] is nullptr"},
      {"get: null pack", &none, [&](JpegeManager& m) { return m.ko_mpi_venc_get_stream(0, &noPack, 0); },
       "param[stream->pack: output stream addr] is nullptr"},
      {"bridge create: chn before attr", &none,
       [](JpegeManager& m) { return m.ko_mpi_jpege_create_chn_for_tvl(nullptr, nullptr); }, "param[chn] is nullptr"},
      {"create: attr before processor", &none,
       [](JpegeManager& m) { return m.ko_mpi_venc_create_chn(0, nullptr, nullptr); }, "param[attr] is nullptr"},
      {"bridge send: size address before output", &none,
       [&](JpegeManager& m) { return m.ko_mpi_venc_send_jpege_frame_for_tvl(0, &zeroSize, &stream); },
       "param[jpegeFrame->jpege_size_addr: output stream length addr] is nullptr"},
      {"bridge send: runtime stream", &none,
       [&](JpegeManager& m) { return m.ko_mpi_venc_send_jpege_frame_for_tvl(0, &zeroSize, nullptr); },
       "param[stream] is nullptr"},
      {"send jpege: stream record", &none,
       [&](JpegeManager& m) { return m.ko_mpi_venc_send_jpege_frame(0, &frame, nullptr, -2); },
       "param[jpege_stream] is nullptr"},
      {"start: record", &none, [](JpegeManager& m) { return m.ko_mpi_venc_start_chn(0, nullptr); },
       "param[recv_param] is nullptr"},
      {"huffman: processor before record", &none,
       [](JpegeManager& m) { return m.ko_mpi_venc_set_jpeg_huffman_param(0, nullptr); }, "jpege processor is null"},
      {"quality: record before processor", &none,
       [](JpegeManager& m) { return m.ko_mpi_venc_set_jpeg_param(0, nullptr); }, "param[jpeg_param] is nullptr"},
      {"module parameters", &none, [](JpegeManager& m) { return m.ko_mpi_venc_get_mod_param(nullptr); },
       "param[mod_param] is nullptr"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    taven_sim::ResetCaptures();
    EXPECT_EQ(U(c.call(*c.manager)), kNullPtr);
    // One line is expected for each call, so a second check that also logged would fail the test
    // even if the code returned stayed the same.
    EXPECT_EQ(Errors(), Names{c.error});
  }
}

// -1 is the smallest time-out allowed, so -2 is refused by the three sends and by the fetch. The
// frame, buffers and pack are valid and each call gets a channel of the kind it supports, which
// leaves the time-out as the one thing to complain about.
TEST_F(JpegeManagerTest, TimeOutsOfEverySendAndFetch) {
  const int32_t pooled = Create(1, 1);
  const int32_t own = Create(2, 0);
  Planes planes;
  const ko_video_frame_info frame = planes.Info();
  DeviceBuffer out(64 * 1024);
  const ko_img_stream stream = StreamOver(out, 64 * 1024);
  ko_jpege_frame_info request{};
  // The planes are filled in but the request has no output buffer. That is enough here, because a
  // pooled channel does not need one.
  request.v_frame = frame.v_frame;
  ko_venc_pack pack{};
  ko_venc_stream fetched{};
  fetched.pack = &pack;
  const struct {
    const char* name;
    int32_t chn;
    std::function<int32_t(int32_t ms)> call;
  } cases[] = {
      {"send", pooled, [&](int32_t ms) { return manager->ko_mpi_venc_send_frame(pooled, &frame, ms); }},
      {"jpege send", pooled, [&](int32_t ms) { return manager->ko_mpi_jpege_send_frame(pooled, &request, ms); }},
      {"send jpege", own, [&](int32_t ms) { return manager->ko_mpi_venc_send_jpege_frame(own, &frame, &stream, ms); }},
      {"get", pooled, [&](int32_t ms) { return manager->ko_mpi_venc_get_stream(pooled, &fetched, ms); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    taven_sim::ResetCaptures();
    EXPECT_EQ(U(c.call(-2)), kIllegal);
    EXPECT_EQ(Errors(), Names{"value [-2] for [milli_sec] is invalid. chn[" + std::to_string(c.chn) +
                              "], milli_sec[-2] should be >= -1"});
    EXPECT_EQ(KeyValues(ovra_test::OnlyReport()),
              (Names{"value=-2", "param=milli_sec", "reason=chn[" + std::to_string(c.chn) + "], milli_sec[-2] should be >= -1"}));
  }
  // No encode may have reached the device, since a refused time-out must stop the send before the
  // frame is submitted.
  EXPECT_TRUE(taven_sim::Launches().empty());

  // The attribute is read before the time-out is looked at.
  taven_sim::ResetCaptures();
  // Channel 40 was not created and the time-out is wrong as well. The answer kUnexist shows that
  // the missing channel wins, because the send reads the channel's attribute first.
  EXPECT_EQ(U(manager->ko_mpi_venc_send_frame(40, &frame, -2)), kUnexist);
  EXPECT_EQ(Errors().back(), "get jpege chn attr fail\n.");
  EXPECT_EQ(ovra_test::LineSitesOf(taven_sim::kError, "get jpege chn attr fail\n."),
            (std::vector<ovra_test::Site>{{"ko_mpi_venc_send_frame", "JpegeManager.cpp"}}));
  EXPECT_NE(LastErrorLine().find("[T2] "), std::string::npos);
}

// The plain send writes into the channel's pool and the other form into the caller's buffer, so
// each is refused on the wrong kind of channel with kNotSupport. The two refusals are not alike:
// the first is logged without a report, the second also reports EN0004.
TEST_F(JpegeManagerTest, SendFormsAgainstBufferModes) {
  const int32_t pooled = Create(1, 1);
  const int32_t own = Create(2, 0);
  Planes planes;
  const ko_video_frame_info frame = planes.Info();
  DeviceBuffer out(64 * 1024);
  const ko_img_stream stream = StreamOver(out, 64 * 1024);

  EXPECT_EQ(U(manager->ko_mpi_venc_send_frame(own, &frame, 0)), kNotSupport);
  EXPECT_EQ(Errors(), Names{"the interface ko_mpi_venc_send_frame is not supported when buffer size is zero."});
  EXPECT_TRUE(taven_sim::Reports().empty());

  taven_sim::ResetCaptures();
  EXPECT_EQ(U(manager->ko_mpi_venc_send_jpege_frame(pooled, &frame, &stream, 0)), kNotSupport);
  EXPECT_EQ(Errors(), Names{"The operation not supported. Reason: The interface ko_mpi_venc_send_jpege_frame is not "
                            "supported when buffer size is not zero"});
  EXPECT_EQ(ReportCodes(), Names{"EN0004"});

  // The frame is checked against the channel's attribute.
  taven_sim::ResetCaptures();
  ko_video_frame_info wide = frame;
  // 65 is one above the channel's 64. It lies well within the chip's limits, so the refusal must
  // come from the channel's own attribute.
  wide.v_frame.width = 65;
  EXPECT_EQ(U(manager->ko_mpi_venc_send_frame(pooled, &wide, 0)), kIllegal);
  EXPECT_EQ(Errors(), Names{"value [65] for [width] is invalid. width[65] should be <= 64"});
  EXPECT_TRUE(taven_sim::Launches().empty());
}

// This repeats the stride rules of the frame check through the public send and adds that nothing
// is launched. A frame that slipped through would make the encoder read past the end of a plane.
TEST_F(JpegeManagerTest, FramesTheEncoderWouldReadPastAreNotSubmitted) {
  const int32_t pooled = Create(1, 1);
  DeviceBuffer luma(64 * 48);
  // 8 x 24 = 192 bytes match the chroma stride of 8 that the frame states. The encoder steps
  // through chroma with the luma stride of 64 and would read 1536.
  DeviceBuffer narrowChroma(8 * 24);
  DeviceBuffer packed(2 * 64 * 48);
  const auto infoOf = [](ko_video_frame f, uint32_t s0, uint32_t s1) {
    ko_video_frame_info info{};
    f.width_stride[0] = s0;
    f.width_stride[1] = s1;
    info.v_frame = f;
    return info;
  };
  const struct {
    const char* name;
    ko_video_frame_info frame;
    uint32_t ret;
    bool hostOnly;
  } cases[] = {
      {"a chroma stride the encoder ignores", infoOf(Frame(64, 48, 1, luma.Addr(), narrowChroma.Addr()), 64, 8),
       kBadAddr, true},
      {"strides of 0", infoOf(Frame(64, 48, 1, luma.Addr(), narrowChroma.Addr()), 0, 0), kIllegal, false},
      {"a packed 4:2:2 stride in pixels", infoOf(Frame(64, 48, 8, packed.Addr(), 0), 64, 64), kIllegal, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // This case is caught by the memory query, which runs in host run mode alone. In device run
    // mode the send would go ahead, so it is skipped there. The other two fail on the stride
    // itself in both modes.
    if (c.hostOnly && !HostMode()) continue;
    taven_sim::ResetCaptures();
    EXPECT_EQ(U(manager->ko_mpi_venc_send_frame(pooled, &c.frame, 0)), c.ret);
    EXPECT_TRUE(taven_sim::Launches().empty());
  }
  // The same packed frame with its stride in bytes, 2 x 64 = 128, is accepted. It shows that the
  // refusal above was about the stride and not about the format or the null second plane.
  const ko_video_frame_info bytes = infoOf(Frame(64, 48, 8, packed.Addr(), 0), 128, 0);
  EXPECT_EQ(manager->ko_mpi_venc_send_frame(pooled, &bytes, 0), 0);
  EXPECT_EQ(taven_sim::Launches().size(), 1u);
}

// This send takes picture and output buffer in one request. On a channel without a pool both parts
// are checked: 64 x 48 in 4:2:0 needs 4608 bytes, so 4607 is refused, and so is a null address or
// an unknown format.
TEST_F(JpegeManagerTest, FullRequestsAreCheckedBeforeTheyReachTheEncoder) {
  const int32_t own = Create(2, 0);
  Planes planes;
  DeviceBuffer out(64 * 1024);
  ko_jpege_frame_info request{};
  request.v_frame = planes.Info().v_frame;
  const struct {
    const char* name;
    uint64_t addr;
    uint32_t size;
    uint32_t format;
    uint32_t ret;
    // A null text means that the code alone is compared. The long list of allowed formats is
    // already checked with the frame check itself.
    const char* error;
  } cases[] = {
      {"no output address", 0, 64 * 1024, 1, kNullPtr, "param[jpege_stream->addr: output stream addr] is nullptr"},
      {"output too small", out.Addr(), 4607, 1, kIllegal,
       "value [4607] for [jpege_stream->len] is invalid. jpege_stream output buffer size 4607 too small, should be >= "
       "4608"},
      {"frame format", out.Addr(), 64 * 1024, 3, kIllegal, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    taven_sim::ResetCaptures();
    ko_jpege_frame_info r = request;
    r.out_buf_addr = c.addr;
    r.out_buf_size = c.size;
    SetRaw(r.v_frame.pixel_format, c.format);
    EXPECT_EQ(U(manager->ko_mpi_jpege_send_frame(own, &r, 0)), c.ret);
    if (c.error != nullptr) EXPECT_EQ(Errors(), Names{c.error});
    EXPECT_TRUE(taven_sim::Launches().empty());
  }
  // A pooled channel's request needs no buffer of its own.
  const int32_t pooled = Create(3, 1);
  // The same request, with output address and size still 0, now succeeds. The output part is
  // checked when the channel has no pool, since a pooled channel writes into its own memory.
  EXPECT_EQ(manager->ko_mpi_jpege_send_frame(pooled, &request, 0), 0);
  EXPECT_EQ(taven_sim::Launches().size(), 1u);
}

// The bridge send goes onto a runtime stream that the caller supplies and still checks planes and
// output length. The test refuses 4607 bytes and then encodes with a buffer size taken from the
// prediction.
TEST_F(JpegeManagerTest, BridgeSendBoundsTheOutput) {
  int32_t chn = 7;
  const ko_venc_chn_attr attr = Attr(26, 64, 48, 0);
  ASSERT_EQ(manager->ko_mpi_jpege_create_chn_for_tvl(&chn, &attr), 0);
  channels_.insert(chn);
  EXPECT_FALSE(processor->ChnlContextOf(0, chn)->MyStream()) << "the bridge's channel has no stream of its own";
  const BridgeRequest buffers;
  ko_jpege_frame_info request = buffers.Request(4607);
  void* stream = nullptr;
  ASSERT_EQ(Ovra::Runtime::CreateStream(&stream), 0);
  taven_sim::ResetCaptures();
  EXPECT_EQ(U(manager->ko_mpi_venc_send_jpege_frame_for_tvl(chn, &request, stream)), kIllegal);
  EXPECT_EQ(Errors(), Names{"value [4607] for [jpege_stream->len] is invalid. jpege_stream output buffer size 4607 "
                            "too small, should be >= 4608"});
  // In host run mode the two planes were queried before the length was found too small. The output
  // range is not asked about, so a third query would mean that the order had changed.
  EXPECT_TRUE(taven_sim::Calls("halMemGetInfo").size() == (HostMode() ? 2u : 0u)) << "only the planes are queried";

  // A buffer of the predicted size passes.
  ko_venc_jpeg_param q{};
  q.qfactor = 80;
  ko_video_frame_info frame{};
  frame.v_frame = request.v_frame;
  // The prediction writes straight into the request's size field. Its result fits the 4 MiB buffer
  // behind the request, so the send that follows stays within real memory.
  ASSERT_EQ(manager->ko_mpi_venc_get_jpege_predicted_size_for_tvl(&frame, &q, &request.out_buf_size), 0);
  EXPECT_EQ(manager->ko_mpi_venc_send_jpege_frame_for_tvl(chn, &request, stream), 0);
  // The send puts its work on the caller's stream, so the test waits for it there. The stream is
  // destroyed after that, and the planes and output buffer live until the test ends.
  EXPECT_EQ(Ovra::Runtime::SynchronizeStream(stream), 0);
  EXPECT_EQ(Ovra::Runtime::DestroyStream(stream), 0);
}

// A JPEG channel of the bridge destroyed through the router right after a
// bridge encode on the caller's stream: the command list the device reads
// stays until the event recorded behind it completed, whatever became of the
// channel, and nothing is left once the processor goes.
TEST_F(JpegeManagerTest, DestroyRightAfterABridgeSendKeepsTheCommandListUntilItsEvent) {
  // The owner is declared outside the block and the helpers inside it. Once the block ends, the
  // extra references to the processor are those held through the router, so the resets at the end
  // of the test can really destroy the processor.
  std::unique_ptr<ovra::VencManager> owner;
  {
    std::shared_ptr<JpegeProcessor> p = processor;
    ovra::VencManagerSeams seams;
    seams.makeJpegeManager = [p] { return std::make_shared<JpegeManager>([p] { return p; }); };
    // The other wrapper is left null, which means that the calls of this test must be served by
    // the JPEG manager alone.
    seams.makeVencWrapper = [] { return std::shared_ptr<ovra::IVencWrapper>(); };
    owner = std::make_unique<ovra::VencManager>(seams);
  }
  ovra::VencManager& router = *owner;
  ASSERT_EQ(router.InitVenc(0), 0);
  // The count is taken after the router's start and before the channel exists. Later checks
  // compare with this figure and do not depend on how many blocks the set-up left.
  const size_t readOnlyBefore = jpege_test::LiveBlocks(taven_sim::MemoryKind::kReadOnly);

  // The number goes in as -1 and is set by the router. It is not put into channels_, because the
  // processor is gone before TearDown runs and the loop there would need it.
  int32_t chn = -1;
  const ko_venc_chn_attr attr = Attr(26, 64, 48, 0);
  ASSERT_EQ(router.ko_mpi_jpege_create_chn_for_tvl(&chn, &attr), 0);
  const BridgeRequest buffers;
  const ko_jpege_frame_info request = buffers.Request(4 * 1024 * 1024);
  void* caller = nullptr;
  ASSERT_EQ(Ovra::Runtime::CreateStream(&caller), 0);

  // Held events stay incomplete until they are released. That freezes the moment between the
  // encode and the completion of the event behind it, which is where the channel and the stream
  // are destroyed.
  taven_sim::HoldEvents(true);
  ovra::IVencTvlWrapper& bridge = router;
  ASSERT_EQ(bridge.ko_mpi_venc_send_jpege_frame_for_tvl(chn, &request, caller), 0);
  ASSERT_EQ(router.ko_mpi_venc_destroy_chn(chn), 0);
  // Unlike the manager's own stop, which answers 0 for a channel it does not know, the router
  // looks up its entry and finds none.
  EXPECT_EQ(U(router.ko_mpi_venc_stop_chn(chn)), kUnexist) << "the entry is free again";
  EXPECT_EQ(Ovra::Runtime::DestroyStream(caller), 0);
  // The channel and the caller's stream are both gone, yet the processor still counts one list as
  // pending and the block count is one above the baseline. Freeing it with the channel would take
  // it away while the device may still read it.
  EXPECT_EQ(processor->PendingCallerCmdLists(), 1u);
  EXPECT_EQ(jpege_test::LiveBlocks(taven_sim::MemoryKind::kReadOnly), readOnlyBefore + 1)
      << "not freed before the event completed";
  EXPECT_EQ(taven_sim::ReleaseHeldEvents(), 1u);
  taven_sim::HoldEvents(false);

  // The number serves again; the processor's end frees the completed list.
  int32_t again = -1;
  ASSERT_EQ(router.ko_mpi_jpege_create_chn_for_tvl(&again, &attr), 0);
  // Getting the same number back shows that the pending list does not keep the channel's entry
  // occupied.
  EXPECT_EQ(again, chn);
  EXPECT_EQ(router.ko_mpi_venc_destroy_chn(again), 0);
  // Router, manager and processor are dropped in this order, and the last reset releases the last
  // reference. The block count can return to the baseline after that and not before.
  owner.reset();
  manager.reset();
  processor.reset();
  EXPECT_EQ(jpege_test::LiveBlocks(taven_sim::MemoryKind::kReadOnly), readOnlyBefore) << "nothing left after";
}

TEST_F(JpegeManagerTest, HostModeOutputMustBeDeviceMemory) {
  const int32_t own = Create(2, 0);
  Planes planes;
  const ko_video_frame_info frame = planes.Info();
  DeviceBuffer out(8192);
  // 8193 is far above the 4608 bytes the frame needs, so the length check passes and the refusal
  // has to come from the range. Its last byte lies just past the 8192 allocated.
  const ko_img_stream stream = StreamOver(out, 8193);  // one byte past the allocation
  EXPECT_EQ(U(manager->ko_mpi_venc_send_jpege_frame(own, &frame, &stream, 0)), kBadAddr);
  EXPECT_EQ(Errors().back(), "value [0] for [jpege_stream->addr] is invalid. output stream addr invalid");
}

TEST_F(JpegeManagerTest, PooledChannelEncodes) {
  const int32_t chn = Create(4, 1);
  EXPECT_TRUE(processor->ChnlContextOf(0, chn)->MyStream()) << "a create without a stream pointer gets its own";
  // The channel number goes into the first member of the start record, and the other members are
  // zero.
  const ko_venc_start_param start{chn};
  EXPECT_EQ(manager->ko_mpi_venc_start_chn(chn, &start), 0);
  Planes planes;
  const ko_video_frame_info frame = planes.Info();
  // The simulated encoder will report 100 bytes of picture data. The pack below is longer because
  // it includes the header: 452 = 100 + 352. The caller-buffer test agrees, with 362 = 10 + 352.
  WriteLengths(chn, 100);
  ASSERT_EQ(manager->ko_mpi_venc_send_frame(chn, &frame, 0), 0);
  ko_venc_pack packs[2]{};
  ko_venc_stream stream{};
  stream.pack = packs;
  ASSERT_EQ(manager->ko_mpi_venc_get_stream(chn, &stream, 5000), 0);
  EXPECT_EQ(stream.pack_cnt, 1u);
  // The first picture of this new channel uses the buffer of record 63, the last of the 64, not
  // that of record 0. Code that looks for the first result at index 0 would read the wrong buffer.
  const uint64_t buf = processor->ChnlContextOf(0, chn)->Record(63)->bufAddr;
  EXPECT_EQ(packs[0].addr, buf) << "the pack starts at the header";
  EXPECT_EQ(packs[0].len, 452u);
  const uint8_t* header = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(buf));
  // FF D8 is the marker that starts a JPEG image, so the pack can be written out as a file without
  // a separate header.
  EXPECT_EQ(header[0], 0xFF);
  EXPECT_EQ(header[1], 0xD8);
  EXPECT_EQ(manager->ko_mpi_venc_release_stream(chn, &stream), 0);
  // The stream record is unchanged from the first release. The channel must remember that the
  // picture was handed back, so the same one cannot be released twice.
  EXPECT_EQ(U(manager->ko_mpi_venc_release_stream(chn, &stream)), kIllegal) << "released once";
  EXPECT_EQ(manager->ko_mpi_venc_stop_chn(chn), 0);
  EXPECT_EQ(manager->ko_mpi_venc_destroy_chn(chn), 0);
  // The test destroyed the channel itself, so TearDown must not do it again.
  channels_.erase(chn);
  EXPECT_EQ(U(manager->ko_mpi_venc_destroy_chn(chn)), kUnexist);
}

TEST_F(JpegeManagerTest, CallerBufferChannelEncodes) {
  const int32_t chn = Create(5, 0);
  Planes planes;
  const ko_video_frame_info frame = planes.Info();
  // The caller's output buffer from the public allocator.
  void* mem = nullptr;
  ASSERT_EQ(ko_mpi_ovra_malloc(0, &mem, 64 * 1024), 0);
  ko_img_stream stream{};
  stream.addr = reinterpret_cast<uintptr_t>(mem);
  stream.len = 64 * 1024;
  const uint8_t* out = static_cast<const uint8_t*>(mem);
  WriteLengths(chn, 10);
  ASSERT_EQ(manager->ko_mpi_venc_send_jpege_frame(chn, &frame, &stream, -1), 0);
  // The start marker is looked at before the picture is fetched, so the send itself has put the
  // header at the front of the caller's buffer.
  EXPECT_EQ(out[0], 0xFF);
  EXPECT_EQ(out[1], 0xD8);
  ko_venc_pack pack{};
  ko_venc_stream fetched{};
  fetched.pack = &pack;
  ASSERT_EQ(manager->ko_mpi_venc_get_stream(chn, &fetched, 5000), 0);
  // The pack points back to the caller's buffer. Nothing is copied into memory of the channel, so
  // the buffer must stay valid until the caller is done with the picture.
  EXPECT_EQ(pack.addr, stream.addr);
  EXPECT_EQ(pack.len, 362u);
  ko_venc_chn_status status{};
  EXPECT_EQ(manager->ko_mpi_venc_query_status(chn, &status), 0);
  // The picture has been fetched but not released, and it no longer counts as waiting. cur_packs
  // covers what can still be fetched.
  EXPECT_EQ(status.cur_packs, 0u);
  EXPECT_EQ(manager->ko_mpi_venc_release_stream(chn, &fetched), 0);
  EXPECT_GE(manager->ko_mpi_venc_get_fd(chn), 0);
  EXPECT_EQ(manager->ko_mpi_venc_close_fd(chn), 0);
  EXPECT_EQ(manager->ko_mpi_venc_destroy_chn(chn), 0);
  channels_.erase(chn);
  // The buffer belongs to the caller and is freed last, after the picture was released and the
  // channel destroyed.
  EXPECT_EQ(ko_mpi_ovra_free(mem), 0);
}

// The first case is wrong in both arguments and names the table type, so that check comes first.
// The flag must be 0 or 1. With 0x80000000 the text shows the same bits twice, as -2147483648 in
// the value and as 2147483648 in the reason.
TEST_F(JpegeManagerTest, ParametersAndCompaction) {
  const int32_t chn = Create(6, 1);
  const struct {
    uint32_t tableType, enable, ret;
    const char* error;
  } cases[] = {
      {1, 2, kIllegal, "value [1] for [table_type] is invalid. table_type[1] should be 0"},
      {0, 2, kIllegal, "value [2] for [enable] is invalid. enable[2] should be KO_TRUE or KO_FALSE"},
      {0, 0x80000000u, kIllegal,
       "value [-2147483648] for [enable] is invalid. enable[2147483648] should be KO_TRUE or KO_FALSE"},
      {0, 0, 0, nullptr},
      {0, 1, 0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.tableType << " " << c.enable);
    taven_sim::ResetCaptures();
    // The flag goes in as a C caller's bits (never loaded as the enumeration here).
    EXPECT_EQ(U(manager->ko_mpi_venc_compact_jpeg_tables(chn, c.tableType, static_cast<ko_bool>(c.enable))), c.ret);
    EXPECT_EQ(Errors(), c.error == nullptr ? Names{} : Names{c.error});
  }

  ko_venc_jpeg_huffman_param before{};
  ASSERT_EQ(manager->ko_mpi_venc_get_jpeg_huffman_param(chn, &before), 0);
  ko_venc_jpeg_huffman_param changed = before;
  // Flipping one bit in the last Cb value, entry 161, is enough to make the chroma tables differ.
  // Comparing the tables read before and after shows that a refused set stores nothing, not even
  // in part.
  changed.ac_table[1].val[161] ^= 1;
  EXPECT_EQ(U(manager->ko_mpi_venc_set_jpeg_huffman_param(chn, &changed)), kIllegal);
  ko_venc_jpeg_huffman_param after{};
  ASSERT_EQ(manager->ko_mpi_venc_get_jpeg_huffman_param(chn, &after), 0);
  EXPECT_EQ(std::memcmp(&before, &after, sizeof(after)), 0) << "the channel's tables stay";

  ko_venc_jpeg_param q{};
  // 101 is one above the highest quality and leaves the channel as it was. The 75 set afterwards
  // is what the getter returns.
  q.qfactor = 101;
  EXPECT_EQ(U(manager->ko_mpi_venc_set_jpeg_param(chn, &q)), kIllegal);
  q.qfactor = 75;
  EXPECT_EQ(manager->ko_mpi_venc_set_jpeg_param(chn, &q), 0);
  ko_venc_jpeg_param read{};
  EXPECT_EQ(manager->ko_mpi_venc_get_jpeg_param(chn, &read), 0);
  EXPECT_EQ(read.qfactor, 75u);
  EXPECT_EQ(U(manager->ko_mpi_jpege_set_perf_interval(chn, 0)), kIllegal);
  EXPECT_EQ(manager->ko_mpi_jpege_set_perf_interval(chn, 10), 0);

  // Module parameters are neither read nor kept.
  ko_venc_mod_param record;
  // The record is filled with a byte pattern so that a write by the getter would show. It reports
  // success and the pattern is still there, so a caller must not expect the record to be filled
  // in.
  std::memset(&record, 0x5A, sizeof(record));
  EXPECT_EQ(manager->ko_mpi_venc_get_mod_param(&record), 0);
  EXPECT_EQ(record.mod_type, 0x5A5A5A5Au);
  EXPECT_EQ(record.param[5], 0x5A5A5A5Au);
}

TEST_F(JpegeManagerTest, BridgeCreateTakesAnyAttributeAndChannelsOutsideTheTables) {
  int32_t chn = 8;
  ko_venc_chn_attr attr = Attr(26, 64, 48, 0);
  attr.venc_attr.pic_width = 5000;  // above the maximum: a create would refuse it
  ASSERT_EQ(manager->ko_mpi_jpege_create_chn_for_tvl(&chn, &attr), 0);
  channels_.insert(chn);
  // The same attribute that the bridge create accepted is refused here, since the ordinary create
  // runs the attribute checks and the bridge create does not.
  EXPECT_EQ(U(manager->ko_mpi_venc_create_chn(9, &attr, nullptr)), kIllegal);

  taven_sim::ResetCaptures();
  EXPECT_EQ(U(manager->ko_mpi_venc_destroy_chn(256)), kInvalidChn);
  EXPECT_EQ(Errors(), Names{"chn[256] should be [0, 255]"});
  // With a processor present the answer for a bad number is the invalid channel code. The plain -1
  // in WithoutAProcessor stands for the missing processor, so callers can meet two different
  // failure values from this call.
  EXPECT_EQ(U(manager->ko_mpi_venc_get_fd(-1)), kInvalidChn);
  EXPECT_EQ(manager->ko_mpi_venc_stop_chn(-1), 0);
}

}  // namespace
}  // namespace venc_test
