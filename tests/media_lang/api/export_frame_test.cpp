// The call frame over the table of exports, with a recording processor pair
// in place of the manager's (the engine answers 100: control-CPU kernel
// version 0).
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ImageProcessorV100.h"
#include "VideoProcessor.h"
#include "ovra_channel_descs.h"
#include "ovra_manager.h"
#include "tvl_ovra.h"
#include "tvl_test_support.h"

namespace {

using tvl::ovra::OvraManager;
using tvl_test::Header;

// What a fake operation received.
struct Received {
  // The name of the processor method that was reached, which can differ from the export called:
  // tvlvdecSendSkippedFrame arrives as tvlvdecSendFrame.
  std::string op;
  // Each argument widened to 64 bits, in the order of the method's parameters, so that pointers,
  // numbers and flags compare as one vector.
  std::vector<uint64_t> args;
};

// Records the address and does not read through it, which lets the tests pass addresses with
// nothing behind them. A null pointer becomes 0.
template <typename T>
uint64_t Arg(T* value) {
  return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(value));
}
// The more specialised template for pointers to const, such as the data argument of the decodes.
template <typename T>
uint64_t Arg(const T* value) {
  return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(value));
}
// The plain values an operation can take have overloads of their own. A new parameter type in a
// fake needs one here too, unless it is a pointer.
inline uint64_t Arg(uint32_t value) { return value; }
inline uint64_t Arg(bool value) { return value ? 1 : 0; }
// An enumerator is recorded as its number; PIXEL_FORMAT_RGB_888 shows up as 12 in the table.
inline uint64_t Arg(tvlovraPixelFormat value) { return static_cast<uint32_t>(value); }

// Both fakes record each call and answer `result` (or throw).
struct Recorder {
  // One list for both fakes in call order. It grows until a test clears it.
  std::vector<Received> received;
  tvlovraError result = 0;
  // When set, an operation throws instead of answering; result is then not used.
  bool raise = false;

  template <typename... Args>
  tvlovraError Record(const char* op, Args... args) {
    // The call is stored before the throw, so an operation that throws has still been recorded.
    // The braces expand the arguments from left to right, which keeps their order.
    received.push_back(Received{op, {Arg(args)...}});
    // The exception test looks for this text in the log line of the export.
    if (raise) throw std::runtime_error("fake failure");
    return result;
  }
};

// Turns the method name into the recorded string and returns the recorder's answer. It expects a
// member called recorder in the class and at least one argument after the name.
#define FAKE_OP(name, ...) return recorder.Record(#name, __VA_ARGS__)

// Stands in for the image processor: the overrides below do no image work and pass their arguments
// on to the recorder. A changed signature in the base class stops the build here, because each one
// is marked override.
class FakeImage : public tvl::ovra::ImageProcessorV100 {
 public:
  explicit FakeImage(Recorder& r) : recorder(r) {}
  // A reference to the recorder of the test fixture, which FakeVideo shares, so a call that went
  // to the wrong processor still shows up in the same list.
  Recorder& recorder;

  tvlovraError tvlovraCreateChannel(tvlovraChannelDesc* d) override { FAKE_OP(tvlovraCreateChannel, d); }
  tvlovraError tvlovraDestroyChannel(tvlovraChannelDesc* d) override { FAKE_OP(tvlovraDestroyChannel, d); }
  // Parameters are recorded in declaration order, here and in the overrides below. The rows of
  // Table() list their expected values in that same order.
  tvlovraError tvlovraVpcResizeAsync(tvlovraChannelDesc* c, tvlovraPicDesc* i, tvlovraPicDesc* o,
                                     tvlovraResizeConfig* r, void* s) override {
    FAKE_OP(tvlovraVpcResizeAsync, c, i, o, r, s);
  }
  tvlovraError tvlovraVpcCropAsync(tvlovraChannelDesc* c, tvlovraPicDesc* i, tvlovraPicDesc* o, tvlovraRoiConfig* a,
                                   void* s) override {
    FAKE_OP(tvlovraVpcCropAsync, c, i, o, a, s);
  }
  tvlovraError tvlovraVpcCropResizeAsync(tvlovraChannelDesc* c, tvlovraPicDesc* i, tvlovraPicDesc* o,
                                         tvlovraRoiConfig* a, tvlovraResizeConfig* r, void* s) override {
    FAKE_OP(tvlovraVpcCropResizeAsync, c, i, o, a, r, s);
  }
  // The region array decays to a pointer to pointers, so what is recorded is the address of the
  // array and not its elements. The table passes a made-up address for it, which nothing here may
  // follow.
  tvlovraError tvlovraVpcBatchCropAsync(tvlovraChannelDesc* c, tvlovraBatchPicDesc* i, uint32_t* n, uint32_t z,
                                        tvlovraBatchPicDesc* o, tvlovraRoiConfig* a[], void* s) override {
    FAKE_OP(tvlovraVpcBatchCropAsync, c, i, n, z, o, a, s);
  }
  tvlovraError tvlovraVpcBatchCropResizeAsync(tvlovraChannelDesc* c, tvlovraBatchPicDesc* i, uint32_t* n, uint32_t z,
                                              tvlovraBatchPicDesc* o, tvlovraRoiConfig* a[], tvlovraResizeConfig* r,
                                              void* s) override {
    FAKE_OP(tvlovraVpcBatchCropResizeAsync, c, i, n, z, o, a, r, s);
  }
  tvlovraError tvlovraVpcCropAndPasteAsync(tvlovraChannelDesc* c, tvlovraPicDesc* i, tvlovraPicDesc* o,
                                           tvlovraRoiConfig* a, tvlovraRoiConfig* p, void* s) override {
    FAKE_OP(tvlovraVpcCropAndPasteAsync, c, i, o, a, p, s);
  }
  tvlovraError tvlovraVpcCropResizePasteAsync(tvlovraChannelDesc* c, tvlovraPicDesc* i, tvlovraPicDesc* o,
                                              tvlovraRoiConfig* a, tvlovraRoiConfig* p, tvlovraResizeConfig* r,
                                              void* s) override {
    FAKE_OP(tvlovraVpcCropResizePasteAsync, c, i, o, a, p, r, s);
  }
  tvlovraError tvlovraVpcBatchCropAndPasteAsync(tvlovraChannelDesc* c, tvlovraBatchPicDesc* i, uint32_t* n, uint32_t z,
                                                tvlovraBatchPicDesc* o, tvlovraRoiConfig* a[], tvlovraRoiConfig* p[],
                                                void* s) override {
    FAKE_OP(tvlovraVpcBatchCropAndPasteAsync, c, i, n, z, o, a, p, s);
  }
  // The longest list together with the border variant: nine arguments. Two neighbours have the
  // same type, the region arrays, so a swap would compile; the distinct addresses in the table are
  // what reveals it.
  tvlovraError tvlovraVpcBatchCropResizePasteAsync(tvlovraChannelDesc* c, tvlovraBatchPicDesc* i, uint32_t* n,
                                                   uint32_t z, tvlovraBatchPicDesc* o, tvlovraRoiConfig* a[],
                                                   tvlovraRoiConfig* p[], tvlovraResizeConfig* r, void* s) override {
    FAKE_OP(tvlovraVpcBatchCropResizePasteAsync, c, i, n, z, o, a, p, r, s);
  }
  tvlovraError tvlovraVpcConvertColorAsync(tvlovraChannelDesc* c, tvlovraPicDesc* i, tvlovraPicDesc* o,
                                           void* s) override {
    FAKE_OP(tvlovraVpcConvertColorAsync, c, i, o, s);
  }
  tvlovraError tvlovraVpcPyrDownAsync(tvlovraChannelDesc* c, tvlovraPicDesc* i, tvlovraPicDesc* o, void* r,
                                      void* s) override {
    FAKE_OP(tvlovraVpcPyrDownAsync, c, i, o, r, s);
  }
  tvlovraError tvlovraVpcEqualizeHistAsync(tvlovraChannelDesc* c, tvlovraPicDesc* i, tvlovraPicDesc* o,
                                           tvlovraLutMap* l, void* s) override {
    FAKE_OP(tvlovraVpcEqualizeHistAsync, c, i, o, l, s);
  }
  tvlovraError tvlovraVpcMakeBorderAsync(tvlovraChannelDesc* c, tvlovraPicDesc* i, tvlovraPicDesc* o,
                                         tvlovraBorderConfig* b, void* s) override {
    FAKE_OP(tvlovraVpcMakeBorderAsync, c, i, o, b, s);
  }
  // The region and border arrays are both recorded as the addresses of the arrays.
  tvlovraError tvlovraVpcBatchCropResizeMakeBorderAsync(tvlovraChannelDesc* c, tvlovraBatchPicDesc* i, uint32_t* n,
                                                        uint32_t z, tvlovraBatchPicDesc* o, tvlovraRoiConfig* a[],
                                                        tvlovraBorderConfig* b[], tvlovraResizeConfig* r,
                                                        void* s) override {
    FAKE_OP(tvlovraVpcBatchCropResizeMakeBorderAsync, c, i, n, z, o, a, b, r, s);
  }
  tvlovraError tvlovraVpcCalcHistAsync(tvlovraChannelDesc* c, tvlovraPicDesc* i, tvlovraHist* h, void* r,
                                       void* s) override {
    FAKE_OP(tvlovraVpcCalcHistAsync, c, i, h, r, s);
  }
  tvlovraError tvlovraJpegDecodeAsync(tvlovraChannelDesc* c, const void* d, uint32_t z, tvlovraPicDesc* o,
                                      void* s) override {
    FAKE_OP(tvlovraJpegDecodeAsync, c, d, z, o, s);
  }
  // The size is a pointer here, unlike in the decodes, because the encode also writes the result
  // through it; the table therefore expects an address and not a number.
  tvlovraError tvlovraJpegEncodeAsync(tvlovraChannelDesc* c, tvlovraPicDesc* i, const void* d, uint32_t* z,
                                      tvlovraJpegeConfig* g, void* s) override {
    FAKE_OP(tvlovraJpegEncodeAsync, c, i, d, z, g, s);
  }
  tvlovraError tvlovraPngDecodeAsync(tvlovraChannelDesc* c, const void* d, uint32_t z, tvlovraPicDesc* o,
                                     void* s) override {
    FAKE_OP(tvlovraPngDecodeAsync, c, d, z, o, s);
  }
  // Two exports end here. The plain one passes no format pointer, so the last recorded value is 0;
  // the V2 one passes the caller's pointer.
  tvlovraError tvlovraJpegGetImageInfo(const void* d, uint32_t z, uint32_t* w, uint32_t* h, int32_t* n,
                                       tvlovraJpegFormat* f) override {
    FAKE_OP(tvlovraJpegGetImageInfo, d, z, w, h, n, f);
  }
  tvlovraError tvlovraJpegPredictEncSize(const tvlovraPicDesc* i, const tvlovraJpegeConfig* g, uint32_t* z) override {
    FAKE_OP(tvlovraJpegPredictEncSize, i, g, z);
  }
  tvlovraError tvlovraJpegPredictDecSize(const void* d, uint32_t z, tvlovraPixelFormat f, uint32_t* o) override {
    FAKE_OP(tvlovraJpegPredictDecSize, d, z, f, o);
  }
  // The PNG overrides are not reached in these tests: at kernel version 0 the exports answer
  // before they call the processor.
  tvlovraError tvlovraPngGetImageInfo(const void* d, uint32_t z, uint32_t* w, uint32_t* h, int32_t* n) override {
    FAKE_OP(tvlovraPngGetImageInfo, d, z, w, h, n);
  }
  tvlovraError tvlovraPngPredictDecSize(const void* d, uint32_t z, tvlovraPixelFormat f, uint32_t* o) override {
    FAKE_OP(tvlovraPngPredictDecSize, d, z, f, o);
  }
};

// The video counterpart of FakeImage, for the decoder and encoder channels, writing to the same
// recorder.
class FakeVideo : public tvl::ovra::VideoProcessor {
 public:
  explicit FakeVideo(Recorder& r) : recorder(r) {}
  Recorder& recorder;

  tvlovraError tvlvdecCreateChannel(tvlvdecChannelDesc* d) override { FAKE_OP(tvlvdecCreateChannel, d); }
  tvlovraError tvlvdecDestroyChannel(tvlvdecChannelDesc* d) override { FAKE_OP(tvlvdecDestroyChannel, d); }
  // Both frame exports of the decoder end here. The normal one records skip as 0; the skipping one
  // records a null output picture, 0, and skip as 1.
  tvlovraError tvlvdecSendFrame(tvlvdecChannelDesc* d, tvlovraStreamDesc* i, tvlovraPicDesc* o, tvlvdecFrameConfig* c,
                                void* u, bool skip) override {
    FAKE_OP(tvlvdecSendFrame, d, i, o, c, u, skip);
  }
  tvlovraError tvlvencCreateChannel(tvlvencChannelDesc* d) override { FAKE_OP(tvlvencCreateChannel, d); }
  tvlovraError tvlvencDestroyChannel(tvlvencChannelDesc* d) override { FAKE_OP(tvlvencDestroyChannel, d); }
  tvlovraError tvlvencSendFrame(tvlvencChannelDesc* d, tvlovraPicDesc* i, void* r, tvlvencFrameConfig* c,
                                void* u) override {
    FAKE_OP(tvlvencSendFrame, d, i, r, c, u);
  }
};

// Distinct fake addresses for the arguments the frame passes through.
template <typename T>
T* P(uintptr_t n) {
  // P<T>(3) is the address 0x3000. It points to nothing usable, so an export that read through
  // such an argument instead of passing it on would most likely crash the test.
  return reinterpret_cast<T*>(0x1000 * n);
}
// The expected value for P with the same number: A(3) is 0x3000 too. Plain numbers in the table
// stay below 0x1000 and cannot be mistaken for an address.
constexpr uint64_t A(uintptr_t n) { return 0x1000 * n; }

// Gives each test a fresh recorder with both fakes attached. The fakes are not installed here; a
// test that needs them does so with ScopedProcessors.
class ExportFrame : public tvl_test::TvlTest {
 protected:
  void SetUp() override {
    TvlTest::SetUp();
    OvraManager::GetInstance();  // the engine is ready before the fakes stand in
    // Drops what creating the manager logged and recorded, so the counts in the tests start from
    // nothing.
    taven_sim::ResetCaptures();
  }
  // Declared before the fakes, so it is built before them and destroyed after them; both hold a
  // reference to it.
  Recorder recorder;
  FakeImage image{recorder};
  FakeVideo video{recorder};
};

// One export with everything expected of a call to it: the scope it opens, the stage it pushes,
// the resource it counts, and the processor method and arguments it ends in.
struct Row {
  // Expected as the first value of both the opening and the closing profiling call.
  uint32_t apiId;
  const char* stage;  // null: none
  // Index into the resource statistics: 26, 27 and 28 are used by the create and destroy pairs,
  // which share one index each.
  int resource;       // -1: none
  // Read only when resource is set; the other rows carry false without meaning.
  bool apply;         // creators count apply, destroyers release
  // Calls the export with fixed arguments. It takes none itself, so that rows with different
  // signatures fit one table.
  std::function<tvlovraError()> call;
  const char* op;
  // Compared with Received::args in full, so a missing or an additional argument fails as well.
  std::vector<uint64_t> args;
};

// The image and decoder creators get real descriptors, the other exports made-up addresses. The
// lambdas copy these two pointers, so both objects have to outlive the rows. A new export needs a
// row here, and its argument numbers should differ from each other so that a swap is noticed.
std::vector<Row> Table(tvlovraChannelDesc* imageDesc, tvlvdecChannelDesc* vdecDesc) {
  // clang-format off
  return {
      {0x40001, "CREATE", 26, true, [=] { return tvlovraCreateChannel(imageDesc); }, "tvlovraCreateChannel", {Arg(imageDesc)}},
      {0x40002, "DESTROY", 26, false, [] { return tvlovraDestroyChannel(P<tvlovraChannelDesc>(1)); }, "tvlovraDestroyChannel", {A(1)}},
      {0x40003, "OVRA", -1, false, [] { return tvlovraJpegDecodeAsync(P<tvlovraChannelDesc>(1), P<void>(2), 3, P<tvlovraPicDesc>(4), P<void>(5)); }, "tvlovraJpegDecodeAsync", {A(1), A(2), 3, A(4), A(5)}},
      {0x40004, "OVRA", -1, false, [] { return tvlovraJpegEncodeAsync(P<tvlovraChannelDesc>(1), P<tvlovraPicDesc>(2), P<void>(3), P<uint32_t>(4), P<tvlovraJpegeConfig>(5), P<void>(6)); }, "tvlovraJpegEncodeAsync", {A(1), A(2), A(3), A(4), A(5), A(6)}},
      {0x40005, nullptr, -1, false, [] { return tvlovraJpegGetImageInfo(P<void>(1), 2, P<uint32_t>(3), P<uint32_t>(4), P<int32_t>(5)); }, "tvlovraJpegGetImageInfo", {A(1), 2, A(3), A(4), A(5), 0}},
      {0x40006, nullptr, -1, false, [] { return tvlovraJpegGetImageInfoV2(P<void>(1), 2, P<uint32_t>(3), P<uint32_t>(4), P<int32_t>(5), P<tvlovraJpegFormat>(6)); }, "tvlovraJpegGetImageInfo", {A(1), 2, A(3), A(4), A(5), A(6)}},
      {0x40007, nullptr, -1, false, [] { return tvlovraJpegPredictEncSize(P<tvlovraPicDesc>(1), P<tvlovraJpegeConfig>(2), P<uint32_t>(3)); }, "tvlovraJpegPredictEncSize", {A(1), A(2), A(3)}},
      {0x40008, nullptr, -1, false, [] { return tvlovraJpegPredictDecSize(P<void>(1), 2, PIXEL_FORMAT_RGB_888, P<uint32_t>(4)); }, "tvlovraJpegPredictDecSize", {A(1), 2, 12, A(4)}},
      {0x4000c, "CREATE", 27, true, [=] { return tvlvdecCreateChannel(vdecDesc); }, "tvlvdecCreateChannel", {Arg(vdecDesc)}},
      {0x4000d, "DESTROY", 27, false, [] { return tvlvdecDestroyChannel(P<tvlvdecChannelDesc>(1)); }, "tvlvdecDestroyChannel", {A(1)}},
      {0x4000e, "OVRA", -1, false, [] { return tvlvdecSendFrame(P<tvlvdecChannelDesc>(1), P<tvlovraStreamDesc>(2), P<tvlovraPicDesc>(3), P<tvlvdecFrameConfig>(4), P<void>(5)); }, "tvlvdecSendFrame", {A(1), A(2), A(3), A(4), A(5), 0}},
      {0x4000f, "OVRA", -1, false, [] { return tvlvdecSendSkippedFrame(P<tvlvdecChannelDesc>(1), P<tvlovraStreamDesc>(2), P<tvlvdecFrameConfig>(4), P<void>(5)); }, "tvlvdecSendFrame", {A(1), A(2), 0, A(4), A(5), 1}},
      {0x40010, "CREATE", 28, true, [] { return tvlvencCreateChannel(P<tvlvencChannelDesc>(1)); }, "tvlvencCreateChannel", {A(1)}},
      {0x40011, "DESTROY", 28, false, [] { return tvlvencDestroyChannel(P<tvlvencChannelDesc>(1)); }, "tvlvencDestroyChannel", {A(1)}},
      {0x40012, "OVRA", -1, false, [] { return tvlvencSendFrame(P<tvlvencChannelDesc>(1), P<tvlovraPicDesc>(2), P<void>(3), P<tvlvencFrameConfig>(4), P<void>(5)); }, "tvlvencSendFrame", {A(1), A(2), A(3), A(4), A(5)}},
      {0x40013, "OVRA", -1, false, [] { return tvlovraVpcResizeAsync(P<tvlovraChannelDesc>(1), P<tvlovraPicDesc>(2), P<tvlovraPicDesc>(3), P<tvlovraResizeConfig>(4), P<void>(5)); }, "tvlovraVpcResizeAsync", {A(1), A(2), A(3), A(4), A(5)}},
      {0x40014, "OVRA", -1, false, [] { return tvlovraVpcCropAsync(P<tvlovraChannelDesc>(1), P<tvlovraPicDesc>(2), P<tvlovraPicDesc>(3), P<tvlovraRoiConfig>(4), P<void>(5)); }, "tvlovraVpcCropAsync", {A(1), A(2), A(3), A(4), A(5)}},
      {0x40015, "OVRA", -1, false, [] { return tvlovraVpcCropAndPasteAsync(P<tvlovraChannelDesc>(1), P<tvlovraPicDesc>(2), P<tvlovraPicDesc>(3), P<tvlovraRoiConfig>(4), P<tvlovraRoiConfig>(5), P<void>(6)); }, "tvlovraVpcCropAndPasteAsync", {A(1), A(2), A(3), A(4), A(5), A(6)}},
      {0x40016, "OVRA", -1, false, [] { return tvlovraVpcConvertColorAsync(P<tvlovraChannelDesc>(1), P<tvlovraPicDesc>(2), P<tvlovraPicDesc>(3), P<void>(4)); }, "tvlovraVpcConvertColorAsync", {A(1), A(2), A(3), A(4)}},
      {0x40017, "OVRA", -1, false, [] { return tvlovraVpcPyrDownAsync(P<tvlovraChannelDesc>(1), P<tvlovraPicDesc>(2), P<tvlovraPicDesc>(3), P<void>(4), P<void>(5)); }, "tvlovraVpcPyrDownAsync", {A(1), A(2), A(3), A(4), A(5)}},
      {0x40018, "OVRA", -1, false, [] { return tvlovraVpcBatchCropAsync(P<tvlovraChannelDesc>(1), P<tvlovraBatchPicDesc>(2), P<uint32_t>(3), 4, P<tvlovraBatchPicDesc>(5), P<tvlovraRoiConfig*>(6), P<void>(7)); }, "tvlovraVpcBatchCropAsync", {A(1), A(2), A(3), 4, A(5), A(6), A(7)}},
      {0x40019, "OVRA", -1, false, [] { return tvlovraVpcBatchCropAndPasteAsync(P<tvlovraChannelDesc>(1), P<tvlovraBatchPicDesc>(2), P<uint32_t>(3), 4, P<tvlovraBatchPicDesc>(5), P<tvlovraRoiConfig*>(6), P<tvlovraRoiConfig*>(7), P<void>(8)); }, "tvlovraVpcBatchCropAndPasteAsync", {A(1), A(2), A(3), 4, A(5), A(6), A(7), A(8)}},
      {0x4001a, "OVRA", -1, false, [] { return tvlovraVpcEqualizeHistAsync(P<tvlovraChannelDesc>(1), P<tvlovraPicDesc>(2), P<tvlovraPicDesc>(3), P<tvlovraLutMap>(4), P<void>(5)); }, "tvlovraVpcEqualizeHistAsync", {A(1), A(2), A(3), A(4), A(5)}},
      {0x4001b, "OVRA", -1, false, [] { return tvlovraVpcMakeBorderAsync(P<tvlovraChannelDesc>(1), P<tvlovraPicDesc>(2), P<tvlovraPicDesc>(3), P<tvlovraBorderConfig>(4), P<void>(5)); }, "tvlovraVpcMakeBorderAsync", {A(1), A(2), A(3), A(4), A(5)}},
      {0x4001c, "OVRA", -1, false, [] { return tvlovraVpcCalcHistAsync(P<tvlovraChannelDesc>(1), P<tvlovraPicDesc>(2), P<tvlovraHist>(3), P<void>(4), P<void>(5)); }, "tvlovraVpcCalcHistAsync", {A(1), A(2), A(3), A(4), A(5)}},
      {0x4001d, "OVRA", -1, false, [] { return tvlovraVpcCropResizeAsync(P<tvlovraChannelDesc>(1), P<tvlovraPicDesc>(2), P<tvlovraPicDesc>(3), P<tvlovraRoiConfig>(4), P<tvlovraResizeConfig>(5), P<void>(6)); }, "tvlovraVpcCropResizeAsync", {A(1), A(2), A(3), A(4), A(5), A(6)}},
      {0x4001e, "OVRA", -1, false, [] { return tvlovraVpcBatchCropResizeAsync(P<tvlovraChannelDesc>(1), P<tvlovraBatchPicDesc>(2), P<uint32_t>(3), 4, P<tvlovraBatchPicDesc>(5), P<tvlovraRoiConfig*>(6), P<tvlovraResizeConfig>(7), P<void>(8)); }, "tvlovraVpcBatchCropResizeAsync", {A(1), A(2), A(3), 4, A(5), A(6), A(7), A(8)}},
      {0x4001f, "OVRA", -1, false, [] { return tvlovraVpcCropResizePasteAsync(P<tvlovraChannelDesc>(1), P<tvlovraPicDesc>(2), P<tvlovraPicDesc>(3), P<tvlovraRoiConfig>(4), P<tvlovraRoiConfig>(5), P<tvlovraResizeConfig>(6), P<void>(7)); }, "tvlovraVpcCropResizePasteAsync", {A(1), A(2), A(3), A(4), A(5), A(6), A(7)}},
      {0x40020, "OVRA", -1, false, [] { return tvlovraVpcBatchCropResizePasteAsync(P<tvlovraChannelDesc>(1), P<tvlovraBatchPicDesc>(2), P<uint32_t>(3), 4, P<tvlovraBatchPicDesc>(5), P<tvlovraRoiConfig*>(6), P<tvlovraRoiConfig*>(7), P<tvlovraResizeConfig>(8), P<void>(9)); }, "tvlovraVpcBatchCropResizePasteAsync", {A(1), A(2), A(3), 4, A(5), A(6), A(7), A(8), A(9)}},
      {0x40021, "OVRA", -1, false, [] { return tvlovraVpcBatchCropResizeMakeBorderAsync(P<tvlovraChannelDesc>(1), P<tvlovraBatchPicDesc>(2), P<uint32_t>(3), 4, P<tvlovraBatchPicDesc>(5), P<tvlovraRoiConfig*>(6), P<tvlovraBorderConfig*>(7), P<tvlovraResizeConfig>(8), P<void>(9)); }, "tvlovraVpcBatchCropResizeMakeBorderAsync", {A(1), A(2), A(3), 4, A(5), A(6), A(7), A(8), A(9)}},
  };
  // clang-format on
}

// Profiling scopes as {api id, open} pairs, stage pushes and pops as
// "stage/sub/1" strings.
std::vector<std::vector<int64_t>> Scopes() {
  // Calls are listed in the order made, so an export that opens and closes its scope gives {id, 1}
  // and then {id, 0}.
  std::vector<std::vector<int64_t>> scopes;
  for (const auto& call : taven_sim::Calls("TvlProfilingReporter")) scopes.push_back(call.args);
  return scopes;
}
std::vector<std::string> Stages() {
  std::vector<std::string> stages;
  for (const auto& call : taven_sim::Calls("TvlErrorLogManager")) {
    // The push of a creator reads "CREATE/DEFAULT/1" and its pop "CREATE/DEFAULT/0". The checked
    // at() makes a call recorded with too few values fail loudly.
    stages.push_back(call.strings.at(0) + "/" + call.strings.at(1) + "/" + std::to_string(call.args.at(0)));
  }
  return stages;
}

// Runs each of the 30 rows twice, once with the processor succeeding and once with it failing, and
// compares the recorded call, the scopes, the stages and the resource counts.
TEST_F(ExportFrame, EveryExportOpensItsScopeCountsAndPassesItsArgumentsUnchanged) {
  // From here on the exports reach the fakes. The object is named so that it lives to the end of
  // the test; an unnamed one would be gone after this statement.
  OvraManager::ScopedProcessors fakes(&image, &video);
  tvlovraChannelDesc imageDesc;
  tvlvdecChannelDesc vdecDesc;
  for (const Row& row : Table(&imageDesc, &vdecDesc)) {
    SCOPED_TRACE(row.op + std::string(" ") + std::to_string(row.apiId));
    // 0 is success and 7 stands for a failure. Getting 7 back shows that the export hands on the
    // processor's code unchanged.
    for (tvlovraError answer : {0, 7}) {
      taven_sim::ResetCaptures();
      // The recorder is not part of the simulator's captures, so it needs clearing of its own
      // before each call.
      recorder.received.clear();
      recorder.result = answer;
      // Rows without a resource read slot 63 just to have a valid value to initialise with; they
      // leave the loop body before it is compared.
      const tvl::ResourceCounts before =
          tvl::ResourceStatistics::GetInstance().GetCounts(row.resource < 0 ? 63 : row.resource);
      EXPECT_EQ(row.call(), answer);
      // Has to stop the test on failure, since the next lines index element 0.
      ASSERT_EQ(recorder.received.size(), 1u);
      EXPECT_EQ(recorder.received[0].op, row.op);
      EXPECT_EQ(recorder.received[0].args, row.args);
      EXPECT_EQ(Scopes(), (std::vector<std::vector<int64_t>>{{row.apiId, 1}, {row.apiId, 0}}));
      // The information and prediction exports push no stage, but still open a profiling scope.
      if (row.stage == nullptr) {
        EXPECT_TRUE(Stages().empty());
      } else {
        // For a destroyer this gives "DESTROY/DEFAULT/1" followed by "DESTROY/DEFAULT/0".
        const std::string stage = std::string(row.stage) + "/DEFAULT/";
        EXPECT_EQ(Stages(), (std::vector<std::string>{stage + "1", stage + "0"}));
      }
      if (row.resource < 0) continue;
      // The statistics are a singleton that earlier rows and tests have already moved, so
      // differences are compared and not absolute values.
      const tvl::ResourceCounts after = tvl::ResourceStatistics::GetInstance().GetCounts(row.resource);
      const uint64_t succeeded = answer == 0 ? 1 : 0;
      // The total moves on every attempt, the success count only with answer 0. The creator row
      // 0x40001 answering 7 gives applyTotal 1, applySucc 0 and no change on the release side; a
      // destroyer mirrors this.
      EXPECT_EQ(after.applyTotal - before.applyTotal, row.apply ? 1u : 0u);
      EXPECT_EQ(after.applySucc - before.applySucc, row.apply ? succeeded : 0u);
      EXPECT_EQ(after.releaseTotal - before.releaseTotal, row.apply ? 0u : 1u);
      EXPECT_EQ(after.releaseSucc - before.releaseSucc, row.apply ? 0u : succeeded);
    }
  }
}

// The refusal happens in the export itself: the attempt is counted, but the processor is not
// called.
TEST_F(ExportFrame, ANullImageChannelDescIsRefusedAndOnlyTheApplyTotalMoves) {
  OvraManager::ScopedProcessors fakes(&image, &video);
  struct {
    const char* name;
    std::function<tvlovraError()> call;
    int resource;
  } cases[] = {{"tvlovraCreateChannel", [] { return tvlovraCreateChannel(nullptr); }, 26},
               {"tvlvdecCreateChannel", [] { return tvlvdecCreateChannel(nullptr); }, 27}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    taven_sim::ResetCaptures();
    const tvl::ResourceCounts before = tvl::ResourceStatistics::GetInstance().GetCounts(c.resource);
    EXPECT_EQ(c.call(), 100000);
    const tvl::ResourceCounts after = tvl::ResourceStatistics::GetInstance().GetCounts(c.resource);
    // The attempt counts before the null check ends the call, so a refused creation still shows up
    // as one that did not succeed.
    EXPECT_EQ(after.applyTotal, before.applyTotal + 1);
    EXPECT_EQ(after.applySucc, before.applySucc);
    EXPECT_EQ(after.releaseTotal, before.releaseTotal);
    EXPECT_EQ(after.releaseSucc, before.releaseSucc);
    // The line carries the CREATE header, so the stage is already in place when the descriptor is
    // checked.
    EXPECT_EQ(tvl_test::LinesOf(c.name, Header("CREATE") + "[Check][channelDesc]param must not be null."), 1u);
    EXPECT_TRUE(taven_sim::Reports().empty());
  }
  // Checked once after both cases, as nothing clears the recorder in between.
  EXPECT_TRUE(recorder.received.empty());
}

// Covers the three PNG exports that have no row in the table, because on this engine they end
// before the processor.
TEST_F(ExportFrame, PngExportsStopAtKernelVersionZeroBeforeTheProcessor) {
  OvraManager::ScopedProcessors fakes(&image, &video);
  uint32_t u = 0;
  int32_t i = 0;
  // The null arguments are deliberate: 200004 and not 100000 shows that the version is checked
  // before the arguments.
  EXPECT_EQ(tvlovraPngDecodeAsync(nullptr, nullptr, 0, nullptr, nullptr), 200004);
  EXPECT_EQ(tvlovraPngGetImageInfo(nullptr, 0, &u, &u, &i), 200004);
  EXPECT_EQ(tvlovraPngPredictDecSize(nullptr, 0, PIXEL_FORMAT_RGB_888, &u), 200004);
  EXPECT_TRUE(recorder.received.empty());
  // Three exports with an opening and a closing call each: the refusal still passes through the
  // profiling scope.
  EXPECT_EQ(Scopes().size(), 6u);
}

// Uses one export of each processor, so the catch is checked on the image and on the video side.
TEST_F(ExportFrame, AnExceptionInsideAnExportAnswers500000WithAnErrorLine) {
  OvraManager::ScopedProcessors fakes(&image, &video);
  // Both fakes read this flag through the shared recorder. The null arguments below do no harm, as
  // the fake records them and then throws.
  recorder.raise = true;
  EXPECT_EQ(tvlovraVpcCropAsync(nullptr, nullptr, nullptr, nullptr, nullptr), 500000);
  EXPECT_EQ(tvlvencSendFrame(nullptr, nullptr, nullptr, nullptr, nullptr), 500000);
  // The scopes are closed on the way out.
  EXPECT_EQ(Stages().size(), 4u);
  // Two exports, each with one opening and one closing call. A count of 2 would mean that the
  // exception left the scopes open.
  EXPECT_EQ(Scopes().size(), 4u);
  EXPECT_EQ(tvl_test::LinesOf("tvlovraVpcCropAsync",
                              Header("OVRA") + "[Catch][Exception]an exception was caught: fake failure."),
            1u);
  // The header and tag are enough here; the full text with the exception's message is checked on
  // the image export above.
  EXPECT_EQ(tvl_test::LinesOf("tvlvencSendFrame", Header("OVRA") + "[Catch][Exception]"), 1u);
}

// Needs no fakes, since the null descriptor is refused before a processor is used.
TEST_F(ExportFrame, LinesNameTheExportAndItsSource) {
  tvlovraCreateChannel(nullptr);
  const auto lines = taven_sim::FindLogs("param must not be null.");
  // Exactly one line, and the test stops otherwise, because lines[0] is read next.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].module, 48);
  EXPECT_EQ(lines[0].level, taven_sim::kError);
  const std::string& text = lines[0].text;
  // Ends at the colon: the source line number after it changes with edits to channel.cpp and is
  // left out of the comparison.
  const std::string prefix = "[channel.cpp:";
  ASSERT_EQ(text.compare(0, prefix.size(), prefix), 0) << text;
  // Picks up after the source line number with the closing bracket. The thread id is that of this
  // thread, which also made the call.
  const std::string tail = "]" + std::to_string(tvl::TvlLog::GetTid()) + " tvlovraCreateChannel: " + Header("CREATE") +
                           "[Check][channelDesc]param must not be null.";
  EXPECT_NE(text.find(tail), std::string::npos) << text;
}

}  // namespace
