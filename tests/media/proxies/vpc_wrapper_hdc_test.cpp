// The vision proxy over the host-device channel, on chip type 2 in host run
// mode (the C API reaches it there; chip type 4 is switched to where its
// allocation flag and read-only request matter): argument checks, the
// request messages, send slots, task ids and results, histograms, channel
// life with its buffer, and the slots that keep their defaults.
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "alloc_fault.h"
#include "api/ovra_wrapper_manager.h"
#include "hdc/vpc_chan_mgr_hdc.h"
#include "hdc_post_fixture.h"
#include "hdc_proxy_support.h"
#include "hdc_wire.h"
#include "ko_mpi_vpc.h"
#include "proxies/vpc_wrapper_hdc.h"
#include "proxies/vpc_wrapper_hdc_msg.h"
#include "use_chip.h"

namespace ovra_test {
namespace {

using ovra::VpcChanContext;
using ovra::VpcChanMgr;
using ovra::VpcWrapperHdc;

// Answers of the vision module: the base 0xA0078000 plus a small reason number. The tests lean on
// this sum, because the device may reply with the bare number: 16 comes back as 0xA0078010 and 21
// as 0xA0078015.
constexpr uint32_t kInvalidChn = 0xA0078002u;
constexpr uint32_t kIllegal = 0xA0078003u;
constexpr uint32_t kNullPtr = 0xA0078006u;
constexpr uint32_t kNotSupport = 0xA0078008u;
constexpr uint32_t kNoMem = 0xA007800Cu;
constexpr uint32_t kBufFull = 0xA007800Fu;
constexpr uint32_t kNotReady = 0xA0078010u;
constexpr uint32_t kBadAddr = 0xA0078011u;
constexpr uint32_t kSysError = 0xA0078015u;
const char kNotConnected[] =
    "device not connected, please check whether system has been inited or device process is alive";

// Reads four bytes at any offset in the host's byte order; memcpy makes an unaligned offset legal.
// A payload that is too short reads as 0, so a check that expects 0 proves nothing unless the
// payload size is checked as well.
uint32_t WordAt(const WireBytes& bytes, size_t at) {
  uint32_t value = 0;
  if (bytes.size() >= at + 4) std::memcpy(&value, bytes.data() + at, 4);
  return value;
}

// Drives the proxy mostly through the C functions, on device 0, and looks at the other side
// through the simulator's request log. Channels live in the singleton VpcChanMgr, not in the
// fixture, so whatever a test creates has to be taken down again before the next one runs.
class VpcProxyTest : public HdcTest {
 protected:
  void SetUp() override {
    HdcTest::SetUp();
    // Connects before the wrapper is fetched, and the cast below then proves that the manager
    // handed out the host-device proxy and not another implementation. The captures are cleared
    // last, so that call counts and logs start with the test body.
    ASSERT_TRUE(hdc_->Connect(0));
    proxy_ = dynamic_cast<VpcWrapperHdc*>(ovra::OvraWrapperManager::GetInstance().GetVpcWrapper());
    ASSERT_NE(proxy_, nullptr);
    taven_sim::ResetCaptures();
  }
  // Sweeps the whole channel range instead of tracking creations, so channels left behind by a
  // failed assertion or picked by the system go too. proxy_ is still null when SetUp stopped
  // early, hence the check.
  void TearDown() override {
    for (int32_t chn = 0; chn <= 255; ++chn) {
      if (proxy_ != nullptr && proxy_->CheckChannelIsExist(ovra::OVRA_MODE_VPC, 0, chn)) {
        (void)ko_mpi_vpc_destroy_chn(chn);
      }
    }
    // Runs after the sweep, so the channels are destroyed under the chip type the test used; it
    // puts type 2 back for the test that switches to 4.
    UseChip(2);
    HdcTest::TearDown();
  }
  // Creates `chn` with the in-flight limit `limit`; captures cleared after.
  void Create(int32_t chn, uint32_t limit = 32) {
    const ko_vpc_chn_attr attr{{limit, 4096, 4096}};
    // A fatal assertion in a helper leaves the helper only: the test body goes on, and its later
    // checks fail as well when the creation did.
    ASSERT_EQ(ko_mpi_vpc_create_chn(chn, &attr), 0);
    taven_sim::ResetCaptures();
  }
  // The context belongs to the shared manager and is still readable after the channel is
  // destroyed, which the destroy test uses to see that its counters went back to zero.
  VpcChanContext& Chan(int32_t chn) { return *VpcChanMgr::GetInstance().GetVpcChan(0, chn); }
  // The standard single task of these tests: one request of type 4003 that takes one slot.
  // `taskId` goes both ways: its old value may travel in a request and the device's id replaces it
  // on success.
  int32_t Resize(int32_t chn, uint32_t* taskId, int32_t milliSec = -1) {
    return ko_mpi_vpc_resize(chn, &src_, &dst_, 0.5, 0.25, 1, taskId, milliSec);
  }

  VpcWrapperHdc* proxy_ = nullptr;
  // Different seeds for source and destination, so that a request with the two pictures swapped
  // cannot compare equal.
  ko_vpc_pic_info src_ = Patterned<ko_vpc_pic_info>(0x10);
  ko_vpc_pic_info dst_ = Patterned<ko_vpc_pic_info>(0x40);
};

// ---------------------------------------------------------------------------
// Argument checks, nothing sent.

TEST_F(VpcProxyTest, ADestroyOfAChannelOutside0To255IsRefusedWithoutSending) {
  // The two values next to the valid range, one on each side.
  for (int32_t chn : {256, -1}) {
    taven_sim::ResetCaptures();
    EXPECT_EQ(static_cast<uint32_t>(ko_mpi_vpc_destroy_chn(chn)), kInvalidChn) << chn;
    const taven_sim::Report report = OnlyReport();
    EXPECT_EQ(report.code, "EN0005");
    EXPECT_EQ(KeyValues(report), (std::vector<std::string>{"channel=" + std::to_string(chn),
                                                           "reason=invalid channel id, must be [0, 255]\n"}));
  }
  // The request log is not emptied by ResetCaptures, so this one check covers both rounds of the
  // loop.
  EXPECT_TRUE(taven_sim::HdcRequests().empty());
}

TEST_F(VpcProxyTest, CountsAndTimeOutsAreCheckedBeforeTheChannel) {
  Create(1);
  // 257 real entries, so that the refused count of 257 is not also an array that is too short.
  std::vector<ko_vpc_crop_region_info> regions(257, Patterned<ko_vpc_crop_region_info>(3));
  uint32_t taskId = 0;
  for (uint32_t count : {0u, 257u}) {
    taven_sim::ResetCaptures();
    EXPECT_EQ(static_cast<uint32_t>(ko_mpi_vpc_crop(1, &src_, regions.data(), count, &taskId, -1)), kIllegal);
    EXPECT_EQ(LogMessages(taven_sim::kError),
              std::vector<std::string>{"value [" + std::to_string(count) + "] for [count] is invalid. must be [1, 256]"});
    EXPECT_EQ(OnlyReport().code, "EN0001");
  }
  EXPECT_TRUE(RequestsOf(4004).empty());
  EXPECT_EQ(ko_mpi_vpc_crop(1, &src_, regions.data(), 256, &taskId, -1), 0);
  ASSERT_EQ(RequestsOf(4004).size(), 1u);
  // 44 fixed bytes (channel 4, picture 32, task id 4, count 4) and 48 for each region: 44 + 48 *
  // 256 = 12332. The largest count must go out as one message.
  EXPECT_EQ(RequestsOf(4004)[0].payload.size(), 44u + 48u * 256u);

  // -2 is refused before the channel (300 has none); -1 and 0 pass.
  taven_sim::ResetCaptures();
  EXPECT_EQ(static_cast<uint32_t>(Resize(300, &taskId, -2)), kIllegal);
  EXPECT_EQ(LogMessages(taven_sim::kError),
            std::vector<std::string>{"value [-2] for [milli_sec] is invalid. must be -1, 0 or positive number"});
  // The same rule with another text: this request says "must only be", resize says "must be".
  // Sharing one message between the two checks would break one of these expectations.
  EXPECT_EQ(static_cast<uint32_t>(ko_mpi_vpc_convert_color(300, &src_, &dst_, &taskId, -2)), kIllegal);
  EXPECT_EQ(LogMessages(taven_sim::kError).back(),
            "value [-2] for [milli_sec] is invalid. must only be -1, 0 or positive number");
  // With 0 the time-out check passes, and the same channel 300 is now what gets refused; together
  // with the -2 case this fixes the order of the two checks.
  EXPECT_EQ(static_cast<uint32_t>(Resize(300, &taskId, 0)), kInvalidChn);
  EXPECT_EQ(LogMessages(taven_sim::kError).back(), "resize got invalid device or channel, chnl: 300, devId: 0");
  // The send step shared by the task requests writes it for the request.
  const std::vector<LineSite> send =
      LinesOf(taven_sim::kError, "resize got invalid device or channel, chnl: 300, devId: 0");
  ASSERT_EQ(send.size(), 1u);
  // The recorded function is the request's own, so the shared send step has to be given its
  // caller's name for logging instead of using its own.
  EXPECT_EQ(send[0].site.func, "KO_MPI_VPC_Resize");
  // The process-result call looks the channel up first.
  EXPECT_EQ(static_cast<uint32_t>(ko_mpi_vpc_get_process_result(300, 1, -2)), kInvalidChn);
  // On an existing channel the -2 is reached and refused. With 300 above, the missing channel had
  // already decided the answer, the reverse of the order used by resize.
  EXPECT_EQ(static_cast<uint32_t>(ko_mpi_vpc_get_process_result(1, 1, -2)), kIllegal);
}

TEST_F(VpcProxyTest, PyramidLevelsAndNullsAreCheckedInTheirOrder) {
  Create(2);
  const int8_t kernel[5][5] = {};
  ko_vpc_pic_info dests[4] = {dst_, dst_, dst_, dst_};
  const ko_vpc_make_border_info border{};
  uint32_t taskId = 0;
  // The neighbours of the valid levels 1 to 4. The other arguments are valid here, so the level
  // alone causes the refusal.
  for (uint32_t level : {0u, 5u}) {
    EXPECT_EQ(static_cast<uint32_t>(ko_mpi_vpc_pyrdown(2, &src_, dests, level, kernel, 1, border, &taskId, -1)),
              kIllegal);
  }
  EXPECT_EQ(CountLogs("for [filter_level] is invalid. must be [1, 4]"), 2u);
  // The log text carries the name of the checking function, so renaming CheckPyramidPara changes
  // what this counts.
  EXPECT_EQ(CountLogs("[CheckPyramidPara:"), 2u);
  struct Case {
    bool dest, filter, source, task;
    const char* name;
  };
  // Each row supplies one argument more than the row before, and `name` is the first one still
  // missing. The rows therefore fix the order of the null checks: destination, filter, source,
  // task id.
  const Case cases[] = {{false, false, false, false, "dest_pic"},
                        {true, false, false, false, "gaussian_filter"},
                        {true, true, false, false, "source_pic"},
                        {true, true, true, false, "task_id"}};
  for (const Case& c : cases) {
    taven_sim::ResetCaptures();
    // Level 9 and time-out -3 are wrong too, yet the null pointer alone is answered and logged:
    // the null checks come before the range checks.
    EXPECT_EQ(static_cast<uint32_t>(ko_mpi_vpc_pyrdown(2, c.source ? &src_ : nullptr, c.dest ? dests : nullptr, 9,
                                                      c.filter ? kernel : nullptr, 1, border,
                                                      c.task ? &taskId : nullptr, -3)),
              kNullPtr);
    EXPECT_EQ(LogMessages(taven_sim::kError), std::vector<std::string>{std::string("param[") + c.name + "] is nullptr"});
    EXPECT_EQ(KeyValues(OnlyReport()), std::vector<std::string>{std::string("param=") + c.name});
  }
  EXPECT_TRUE(RequestsOf(4010).empty());
}

// ---------------------------------------------------------------------------
// The request messages.

TEST_F(VpcProxyTest, EachRequestCarriesItsFieldsAtTheirOffsets) {
  Create(3);
  // A recognisable value in the caller's variable before the call, which shows below that the
  // request carries the incoming task id at offset 36 although the device will choose another.
  uint32_t taskId = 0x1234;
  const auto crop = Patterned<ko_vpc_crop_region_info>(1);
  ASSERT_EQ(ko_mpi_vpc_crop(3, &src_, const_cast<ko_vpc_crop_region_info*>(&crop), 1, &taskId, -1), 0);
  const WireBytes crop4004 = RequestsOf(4004).at(0).payload;
  EXPECT_EQ(crop4004.size(), 92u);
  EXPECT_EQ(WordAt(crop4004, 0), 3u);
  EXPECT_EQ(WireBytes(crop4004.begin() + 4, crop4004.begin() + 36), BytesOf(src_));
  EXPECT_EQ(WordAt(crop4004, 36), 0x1234u);
  EXPECT_EQ(WordAt(crop4004, 40), 1u);
  EXPECT_EQ(WireBytes(crop4004.begin() + 44, crop4004.end()), BytesOf(crop));
  EXPECT_EQ(taskId, 1u);  // the device's id

  auto resizeRegion = Patterned<ko_vpc_crop_resize_region>(2);
  taskId = 0x55;
  ASSERT_EQ(ko_mpi_vpc_crop_resize(3, &src_, &resizeRegion, 1, &taskId, -1), 0);
  const WireBytes crop4005 = RequestsOf(4005).at(0).payload;
  // 44 fixed bytes and one region of 64. The next two checks show that count and task id have
  // changed places against request 4004: here the count is at 36 and the task id at 40.
  EXPECT_EQ(crop4005.size(), 108u);
  EXPECT_EQ(WordAt(crop4005, 36), 1u);
  EXPECT_EQ(WordAt(crop4005, 40), 0x55u);

  // 25 distinct values, so a transposed kernel is noticed, and a negative last one, so that a sign
  // lost on the way would show.
  const int8_t kernel[5][5] = {{1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}, {11, 12, 13, 14, 15}, {16, 17, 18, 19, 20},
                               {21, 22, 23, 24, -25}};
  // Alternating pictures, so that destinations written in the wrong order, or the first one
  // repeated, would differ from the expected bytes.
  ko_vpc_pic_info dests[4] = {dst_, src_, dst_, src_};
  const auto border = Patterned<ko_vpc_make_border_info>(7);
  for (uint32_t level : {1u, 4u}) {
    ASSERT_EQ(ko_mpi_vpc_pyrdown(3, &src_, dests, level, kernel, 0x0102, border, &taskId, -1), 0);
  }
  const auto pyramids = RequestsOf(4010);
  ASSERT_EQ(pyramids.size(), 2u);
  // The size follows the level: 102 bytes up to the destinations, 32 for each level and 25 for the
  // kernel. Level 1 gives 102 + 32 + 25 = 159, level 4 gives 102 + 128 + 25 = 255.
  EXPECT_EQ(pyramids[0].payload.size(), 159u);
  EXPECT_EQ(pyramids[1].payload.size(), 255u);
  const WireBytes kernelBytes(reinterpret_cast<const uint8_t*>(kernel), reinterpret_cast<const uint8_t*>(kernel) + 25);
  for (const auto& request : pyramids) {
    // The kernel comes after a variable number of pictures, so it is located from the end of the
    // payload, which works for both levels.
    EXPECT_EQ(WireBytes(request.payload.end() - 25, request.payload.end()), kernelBytes);
    // The divisor 0x0102 in two bytes, low byte first. A value with two different bytes shows both
    // the order and that it was not cut to one byte.
    EXPECT_EQ(request.payload[40], 0x02);
    EXPECT_EQ(request.payload[41], 0x01);
    EXPECT_EQ(WireBytes(request.payload.begin() + 42, request.payload.begin() + 98), BytesOf(border));
  }
  EXPECT_EQ(WireBytes(pyramids[1].payload.begin() + 102, pyramids[1].payload.begin() + 230), BytesOf(dests[0], 4));

  const auto pic2 = Patterned<ko_vpc_pic_info>(0x70);
  const ko_vpc_pic_info* pictures[2] = {&src_, &pic2};
  // One region for the first picture and three for the second: the region array is flat and has 1
  // + 3 = 4 entries, shared out by these counts.
  uint32_t counts[2] = {1, 3};
  std::vector<ko_vpc_crop_resize_paste_region> regions(4);
  for (size_t i = 0; i < regions.size(); ++i) regions[i] = Patterned<ko_vpc_crop_resize_paste_region>(uint8_t(9 * i));
  ASSERT_EQ(ko_mpi_vpc_batch_crop_resize_paste(3, pictures, 2, regions.data(), counts, &taskId, -1), 0);
  const WireBytes batch = RequestsOf(4016).at(0).payload;
  // 12 bytes of header, two pictures of 32, two counts of 4 and four regions of 72: 12 + 64 + 8 +
  // 288 = 372. The caller's picture pointers are followed, so the pictures themselves lie one
  // after the other in the message.
  EXPECT_EQ(batch.size(), 372u);
  EXPECT_EQ(WordAt(batch, 4), 2u);
  EXPECT_EQ(WireBytes(batch.begin() + 12, batch.begin() + 44), BytesOf(src_));
  EXPECT_EQ(WireBytes(batch.begin() + 44, batch.begin() + 76), BytesOf(pic2));
  EXPECT_EQ(WordAt(batch, 76), 1u);
  EXPECT_EQ(WordAt(batch, 80), 3u);
  EXPECT_EQ(WireBytes(batch.begin() + 84, batch.end()), BytesOf(regions[0], 4));
  // Single tasks hold one slot each, the batch of 4 regions 4, until collected.
  EXPECT_EQ(Chan(3).TaskCntForTest(), 4u + 4u);
}

TEST_F(VpcProxyTest, BatchArgumentsAreRefusedWithTheirNamesAndTotals) {
  const ko_vpc_pic_info* pictures[2] = {&src_, &src_};
  // The second entry is null on purpose. The bad totals below are refused without mentioning it,
  // so the total is judged before the picture pointers.
  const ovra::koVPC_PIC_INFO* legacy[2] = {reinterpret_cast<const ovra::koVPC_PIC_INFO*>(&src_), nullptr};
  ovra::koVPC_CROP_RESIZE_PASTE_REGION regions[2] = {};
  uint32_t taskId = 0;
  uint32_t total = 0;
  struct Case {
    std::vector<uint32_t> counts;
    std::string value;
  };
  // The last case is about overflow: 4294967295 + 2 is 4294967297, which in 32 bits would wrap to
  // 1 and pass as a valid total. The sum has to be kept in a wider type, and the message must
  // print it unwrapped.
  const Case cases[] = {{{0, 0}, "0"}, {{200, 100}, "300"}, {{4294967295u, 2}, "4294967297"}};
  for (const Case& c : cases) {
    taven_sim::ResetCaptures();
    EXPECT_EQ(ovra::CheckBatchPara(legacy, 2, regions, c.counts.data(), &taskId, &total), kIllegal);
    EXPECT_EQ(LogMessages(taven_sim::kError),
              std::vector<std::string>{"value [" + c.value + "] for [total count of count array] is invalid. must be [1, 256]"});
    EXPECT_EQ(OnlyReport().code, "EN0001");
  }
  taven_sim::ResetCaptures();
  const uint32_t counts[2] = {1, 2};
  EXPECT_EQ(ovra::CheckBatchPara(legacy, 2, regions, counts, &taskId, &total), kNullPtr);
  // The total 1 + 2 is already written although the call is refused for the null picture, so a
  // caller must go by the return code and not by `total`.
  EXPECT_EQ(total, 3u);
  EXPECT_EQ(LogMessages(taven_sim::kError), std::vector<std::string>{"param[source_pic[1]] is nullptr"});
  EXPECT_EQ(CountLogs("[CheckBatchPara:"), 1u);
  EXPECT_EQ(KeyValues(OnlyReport()), std::vector<std::string>{"param=source_pic[1]"});

  // Through the C API: the region array first, then the picture count.
  taven_sim::ResetCaptures();
  uint32_t apiCounts[2] = {1, 1};
  EXPECT_EQ(static_cast<uint32_t>(ko_mpi_vpc_batch_crop_resize_paste(0, pictures, 2, nullptr, apiCounts, &taskId, -1)),
            kNullPtr);
  EXPECT_EQ(KeyValues(OnlyReport()), std::vector<std::string>{"param=crop_resize_paste_info"});
  ko_vpc_crop_resize_paste_region apiRegions[2] = {};
  // 257 pictures are announced while the arrays hold two. The count therefore has to be refused
  // before any of the arrays is walked, or the check itself would read past their ends.
  EXPECT_EQ(static_cast<uint32_t>(ko_mpi_vpc_batch_crop_resize_paste(0, pictures, 257, apiRegions, apiCounts, &taskId,
                                                                      -1)),
            kIllegal);
  EXPECT_TRUE(taven_sim::HdcRequests().empty());
}

// A parser returns how many bytes it left unread, or -1 when its word is incomplete. The results
// below follow from that: 4 bytes leave 0, 5 leave 1, and 3 are too few.
TEST_F(VpcProxyTest, ReplyParsersTakeTheirWordAndLeaveTheRest) {
  const WireBytes reply = {7, 0, 0, 0, 0xAA};
  for (ovra::VpcReplyKind kind : {ovra::VpcReplyKind::kTaskId, ovra::VpcReplyKind::kChannelId}) {
    uint32_t out = 0;
    EXPECT_EQ(ovra::VpcReplyParser(kind, &out)(reply.data(), 4), 0);
    EXPECT_EQ(out, 7u);
    EXPECT_EQ(ovra::VpcReplyParser(kind, &out)(reply.data(), 5), 1);
    out = 9;
    EXPECT_EQ(ovra::VpcReplyParser(kind, &out)(reply.data(), 3), -1);
    // A short reply leaves the output as it was, so the 9 set beforehand is still there.
    EXPECT_EQ(out, 9u);
  }
  // The kind without a value reads nothing and takes a null output; all five bytes are left over.
  EXPECT_EQ(ovra::VpcReplyParser(ovra::VpcReplyKind::kNothing, nullptr)(reply.data(), 5), 5);
}

// ---------------------------------------------------------------------------
// Slots, replies and codes.

TEST_F(VpcProxyTest, AFullChannelAnswersBufferFullAtTimeOutZero) {
  Create(4, 10);
  taven_sim::VpcAgentResults results;
  // The agent still accepts the requests but sends no results, so none of the ten slots can come
  // free while the test is counting.
  results.send = false;
  taven_sim::SetVpcAgentResults(results);
  uint32_t taskId = 0;
  for (int i = 0; i < 10; ++i) ASSERT_EQ(Resize(4, &taskId, 0), 0);
  taven_sim::ResetCaptures();
  EXPECT_EQ(static_cast<uint32_t>(Resize(4, &taskId, 0)), kBufFull);
  // Ten and not eleven: the refused task did not reach the device. The request log survives
  // ResetCaptures, so the earlier sends are still counted here.
  EXPECT_EQ(RequestsOf(4003).size(), 10u);
  EXPECT_EQ(taven_sim::Reports().size(), 1u);
}

TEST_F(VpcProxyTest, AShortTaskReplyGivesBadAddressAndTheSlotBack) {
  Create(5);
  for (size_t bytes = 0; bytes < 4; ++bytes) {
    taven_sim::HdcReplyScript script = Reply(4003, 0);
    // The reply reports success but brings 0 to 3 bytes where a task id needs 4. Without an id the
    // task could not be collected later, so the send must fail and undo its own bookkeeping.
    script.answer = WireBytes(bytes, 1);
    taven_sim::ScriptHdcReply(script);
    uint32_t taskId = 0;
    EXPECT_EQ(static_cast<uint32_t>(Resize(5, &taskId)), kBadAddr) << bytes;
    // Checked in each round, because a slot lost per round would otherwise add up until the
    // channel refused work.
    EXPECT_EQ(Chan(5).TaskCntForTest(), 0u);
    EXPECT_EQ(Chan(5).RegisteredForTest(), 0u);
  }
}

TEST_F(VpcProxyTest, DeviceCodesAreMappedOrPassedUnchanged) {
  Create(6);
  uint32_t taskId = 0;
  // The bare number 16 is turned into the module's not-ready code and logged as a lost connection;
  // the full code scripted below comes back as it was sent.
  taven_sim::ScriptHdcReply(Reply(4003, 16));
  EXPECT_EQ(static_cast<uint32_t>(Resize(6, &taskId)), kNotReady);
  EXPECT_EQ(CountLogs(kNotConnected, taven_sim::kError), 1u);
  taven_sim::ScriptHdcReply(Reply(4003, kIllegal));
  EXPECT_EQ(static_cast<uint32_t>(Resize(6, &taskId)), kIllegal);
  EXPECT_EQ(Chan(6).TaskCntForTest(), 0u);
}

// Each host allocation of a task's send failing in turn, for a single task,
// a histogram task and a batch: a task the device accepted is registered,
// so that its result is collected and its slots come back; a send that ends
// otherwise (no memory for its registration, none for its post) holds no
// slot and registers nothing.
TEST_F(VpcProxyTest, EachAllocationOfATaskSendFailingInTurnLeavesNoSlotHeld) {
  if (!AllocationFaultsAvailable()) GTEST_SKIP() << "no allocation faults in this build";
  Create(9);
  ko_vpc_histogram_config record{};
  const ko_vpc_pic_info* pictures[2] = {&src_, &src_};
  uint32_t counts[2] = {1, 2};
  std::vector<ko_vpc_crop_resize_paste_region> regions(3);
  const struct {
    const char* name;
    std::function<int32_t(uint32_t*)> send;
  } sends[] = {
      {"single task", [&](uint32_t* taskId) { return Resize(9, taskId); }},
      {"histogram task", [&](uint32_t* taskId) { return ko_mpi_vpc_calc_hist(9, &src_, &record, taskId, -1); }},
      {"batch", [&](uint32_t* taskId) {
         return ko_mpi_vpc_batch_crop_resize_paste(9, pictures, 2, regions.data(), counts, taskId, -1);
       }},
  };
  for (const auto& send : sends) {
    int refused = 0;
    // `n` picks which allocation fails. The loop ends with the first send that finishes before its
    // allocation number `n`, since by then each earlier one has had its turn; 100 is only an upper
    // limit.
    for (int n = 0; n < 100; ++n) {
      SCOPED_TRACE(testing::Message() << send.name << ", allocation " << n << " fails");
      uint32_t taskId = 0;
      FailNthAllocation(n);
      const uint32_t ret = static_cast<uint32_t>(send.send(&taskId));
      // Disarmed straight after the send, so that the checks and gtest itself can allocate again.
      // The result tells whether the fault was reached at all.
      const bool fired = DisarmAllocationFault();
      // Success is possible even when the fault fired, as some failures are survived. What counts
      // then is that the task is registered and can be collected, which also empties the channel
      // for the next round.
      if (ret == 0) {
        EXPECT_EQ(Chan(9).RegisteredForTest(), 1u);
        EXPECT_EQ(ko_mpi_vpc_get_process_result(9, taskId, 2000), 0) << "the accepted task cannot be collected";
      } else {
        ++refused;
        // No memory or not ready, depending on the step that ran out; another code would mean that
        // a failure was reported as something else.
        EXPECT_TRUE(ret == kNoMem || ret == kNotReady) << std::hex << ret;
        EXPECT_EQ(Chan(9).RegisteredForTest(), 0u);
      }
      EXPECT_EQ(Chan(9).TaskCntForTest(), 0u) << "a slot stays held";
      if (!fired) break;
    }
    // Guards against a loop that passes without testing anything: if no send was refused, the
    // faults did not reach the code under test.
    EXPECT_GT(refused, 0) << send.name;
  }
}

// ---------------------------------------------------------------------------
// Results.

TEST_F(VpcProxyTest, ATaskIsCollectedOnceItsResultCame) {
  Create(7);
  uint32_t taskId = 0;
  ASSERT_EQ(Resize(7, &taskId), 0);
  EXPECT_EQ(taskId, 1u);
  EXPECT_EQ(ko_mpi_vpc_get_process_result(7, taskId, 2000), 0);
  EXPECT_EQ(Chan(7).TaskCntForTest(), 0u);
  // Collecting removes the task, so a second try names an unknown id and is refused at once
  // instead of waiting for a result that was already used up.
  EXPECT_EQ(static_cast<uint32_t>(ko_mpi_vpc_get_process_result(7, taskId, 0)), kIllegal);
}

TEST_F(VpcProxyTest, HeldDelayedDuplicatedAndForeignResultsAreCollectedAsTheyCome) {
  Create(16);
  uint32_t taskId = 0;
  taven_sim::VpcAgentResults results;
  // The agent keeps the result until it is released, which makes "not there yet" certain instead
  // of a matter of timing. With `duplicate` it will then deliver two copies, hence the 2 below.
  results.hold = true;
  results.duplicate = true;
  taven_sim::SetVpcAgentResults(results);
  ASSERT_EQ(Resize(16, &taskId), 0);
  EXPECT_EQ(static_cast<uint32_t>(ko_mpi_vpc_get_process_result(16, taskId, 0)), 0xA007800Eu);
  // A result that has not come yet is an ordinary answer when polling with time-out 0, so it
  // leaves no report.
  EXPECT_TRUE(taven_sim::Reports().empty());
  EXPECT_EQ(taven_sim::ReleaseVpcResults(0), 2u);
  EXPECT_EQ(ko_mpi_vpc_get_process_result(16, taskId, 2000), 0);
  // The second copy was dropped at its arrival, or stays stored when it came
  // after the collection; the task is collected once.
  EXPECT_LE(Chan(16).StoredForTest(), 1u);
  // Even if the second copy is still stored, it cannot be collected: the id has to belong to a
  // registered task.
  EXPECT_EQ(static_cast<uint32_t>(ko_mpi_vpc_get_process_result(16, taskId, 0)), kIllegal);

  results = taven_sim::VpcAgentResults();
  // The result is on its way but 150 ms late: polling finds nothing, and the wait of up to 2000 ms
  // picks it up.
  results.delay_ms = 150;
  taven_sim::SetVpcAgentResults(results);
  ASSERT_EQ(Resize(16, &taskId), 0);
  EXPECT_EQ(static_cast<uint32_t>(ko_mpi_vpc_get_process_result(16, taskId, 0)), 0xA007800Eu);
  EXPECT_EQ(ko_mpi_vpc_get_process_result(16, taskId, 2000), 0);

  results = taven_sim::VpcAgentResults();
  // The result now names an id 100 higher than the task's own, which no task has. The real task
  // runs into its time-out, the foreign id is refused as unknown, and the real task goes on
  // holding its slot.
  results.task_id_delta = 100;
  taven_sim::SetVpcAgentResults(results);
  ASSERT_EQ(Resize(16, &taskId), 0);
  EXPECT_EQ(static_cast<uint32_t>(ko_mpi_vpc_get_process_result(16, taskId, 100)), 0xA007800Eu);
  EXPECT_EQ(static_cast<uint32_t>(ko_mpi_vpc_get_process_result(16, taskId + 100, 0)), kIllegal);
  EXPECT_EQ(Chan(16).TaskCntForTest(), 1u);
}

TEST_F(VpcProxyTest, AHistogramIsCopiedToTheCallersRecordOnly) {
  Create(8);
  // The histogram between two guard zones: a copy that is too long or starts too early changes
  // bytes that are compared with 0xCC below.
  struct Guarded {
    uint8_t before[16];
    ko_vpc_histogram_config hist;
    uint8_t after[16];
  } record;
  std::memset(&record, 0xCC, sizeof(record));
  uint32_t taskId = 0;
  ASSERT_EQ(ko_mpi_vpc_calc_hist(8, &src_, &record.hist, &taskId, -1), 0);
  const WireBytes request = RequestsOf(4011).at(0).payload;
  // The request carries the address of the caller's record, 8 bytes at offset 36, and not the
  // record itself. The address comes back with the result, where it is compared with the one noted
  // at the send.
  EXPECT_EQ(request.size(), 48u);
  uint64_t sent = 0;
  std::memcpy(&sent, request.data() + 36, 8);
  EXPECT_EQ(sent, reinterpret_cast<uint64_t>(&record.hist));
  ASSERT_EQ(ko_mpi_vpc_get_process_result(8, taskId, 2000), 0);
  const WireBytes expected = taven_sim::VpcResultBytes(taskId, sent);
  // The simulator derives its result bytes from task id and address, so the expected histogram can
  // be computed here. 3072 bytes have to arrive in the record.
  EXPECT_EQ(std::memcmp(&record.hist, expected.data() + taven_sim::kVpcResultHistAt, 3072), 0);
  EXPECT_EQ(WireBytes(record.before, record.before + 16), WireBytes(16, 0xCC));
  EXPECT_EQ(WireBytes(record.after, record.after + 16), WireBytes(16, 0xCC));

  // A result naming another address than its task recorded is refused and
  // writes nothing: the record of a task that was no histogram, or no
  // address for a histogram task (its record would stay unwritten under a
  // success).
  taven_sim::VpcAgentResults results;
  // Keeps the agent from answering by itself, so that the forged message pushed below is the one
  // result the task gets.
  results.send = false;
  taven_sim::SetVpcAgentResults(results);
  const std::vector<std::pair<const char*, bool>> forgeries = {{"resize naming a record", false},
                                                               {"histogram naming none", true}};
  for (const auto& forgery : forgeries) {
    SCOPED_TRACE(forgery.first);
    const bool histogram = forgery.second;
    if (histogram) {
      ASSERT_EQ(ko_mpi_vpc_calc_hist(8, &src_, &record.hist, &taskId, -1), 0);
    } else {
      ASSERT_EQ(Resize(8, &taskId), 0);
    }
    // Refilled for each forgery, because the successful collection above has already written to
    // the record.
    std::memset(&record, 0xCC, sizeof(record));
    taven_sim::HdcOutput forged;
    forged.chnl = 8;
    forged.type = 4013;
    // The wrong address in both directions: none for the task that has a record, and a real one
    // for the resize that has none.
    forged.payload = taven_sim::VpcResultBytes(taskId, histogram ? 0 : reinterpret_cast<uint64_t>(&record.hist));
    ASSERT_TRUE(taven_sim::PushHdcMessage(0, forged));
    taven_sim::ResetCaptures();
    EXPECT_EQ(static_cast<uint32_t>(ko_mpi_vpc_get_process_result(8, taskId, 2000)), kBadAddr);
    EXPECT_EQ(CountLogs("histogram result address mismatch, task id " + std::to_string(taskId)), 1u);
    EXPECT_EQ(OnlyReport().code, "EN9999");
    EXPECT_EQ(WireBytes(reinterpret_cast<uint8_t*>(&record), reinterpret_cast<uint8_t*>(&record) + sizeof(record)),
              WireBytes(sizeof(record), 0xCC));
  }

  // A failing copy.
  taven_sim::SetVpcAgentResults(taven_sim::VpcAgentResults());
  ASSERT_EQ(ko_mpi_vpc_calc_hist(8, &src_, &record.hist, &taskId, -1), 0);
  taven_sim::ResetCaptures();
  // Armed only after the send has succeeded. The first memcpy_s from here on fails with 34, the
  // number the log line repeats, and the caller gets the bad-address code instead of a success
  // without data.
  taven_sim::FailCalls("memcpy_s", 1, 34);
  EXPECT_EQ(static_cast<uint32_t>(ko_mpi_vpc_get_process_result(8, taskId, 2000)), kBadAddr);
  EXPECT_EQ(CountLogs("copy histogram result failed. Ret = 34"), 1u);
  EXPECT_EQ(OnlyReport().code, "EN9999");
}

// A failed histogram task may come back naming no address: it answers its
// failure (0xA0078015, two lines, one report), not an address refusal, and
// writes nothing to the caller's record.
TEST_F(VpcProxyTest, AFailedHistogramTaskNamingNoAddressAnswersItsFailure) {
  Create(17);
  taven_sim::VpcAgentResults results;
  results.send = false;
  taven_sim::SetVpcAgentResults(results);
  ko_vpc_histogram_config record;
  std::memset(&record, 0xCC, sizeof(record));
  uint32_t taskId = 0;
  ASSERT_EQ(ko_mpi_vpc_calc_hist(17, &src_, &record, &taskId, -1), 0);
  taven_sim::HdcOutput failed;
  failed.chnl = 17;
  failed.type = 4013;
  // With a failure code and address 0 the message meets two grounds for refusal. The code has to
  // be looked at first, or the caller would be told of a bad address instead of the failed task.
  failed.ret_code = 5;
  failed.payload = taven_sim::VpcResultBytes(taskId, 0);
  ASSERT_TRUE(taven_sim::PushHdcMessage(0, failed));
  taven_sim::ResetCaptures();
  EXPECT_EQ(static_cast<uint32_t>(ko_mpi_vpc_get_process_result(17, taskId, 2000)), kSysError);
  EXPECT_EQ(LogMessages(taven_sim::kError),
            (std::vector<std::string>{"device 0 chn 17 task exec error", "device 0 chn 17 task exec error!"}));
  EXPECT_EQ(OnlyReport().code, "EN9999");
  const uint8_t* raw = reinterpret_cast<const uint8_t*>(&record);
  EXPECT_EQ(WireBytes(raw, raw + sizeof(record)), WireBytes(sizeof(record), 0xCC));
}

TEST_F(VpcProxyTest, AFailedTaskAnswersInternalErrorAfterTwoLines) {
  Create(9);
  taven_sim::VpcAgentResults results;
  // The failure is in the result message, not in the reply to the request, so the send itself
  // succeeds. The 5 is not mapped to 0xA0078005 as it would be in a reply: the caller gets the
  // general internal error.
  results.ret_code = 5;
  taven_sim::SetVpcAgentResults(results);
  uint32_t taskId = 0;
  ASSERT_EQ(Resize(9, &taskId), 0);
  taven_sim::ResetCaptures();
  EXPECT_EQ(static_cast<uint32_t>(ko_mpi_vpc_get_process_result(9, taskId, 2000)), kSysError);
  // Two lines that differ only in the closing exclamation mark, in this order, yet a single
  // report.
  EXPECT_EQ(LogMessages(taven_sim::kError),
            (std::vector<std::string>{"device 0 chn 9 task exec error", "device 0 chn 9 task exec error!"}));
  EXPECT_EQ(OnlyReport().code, "EN9999");
}

// ---------------------------------------------------------------------------
// Channels.

TEST_F(VpcProxyTest, ACreateOnAChannelInUseAllocatesNothing) {
  Create(10);
  const ko_vpc_chn_attr attr{};
  EXPECT_EQ(static_cast<uint32_t>(ko_mpi_vpc_create_chn(10, &attr)), 0xA0078004u);
  // The channel slot is claimed before memory is requested, so a second create stops there and the
  // first one's buffer is not touched.
  EXPECT_EQ(taven_sim::CallCount("halMemAlloc"), 0u);
  // The one request is from the first create; ResetCaptures in the helper does not remove it.
  EXPECT_EQ(RequestsOf(4001).size(), 1u);
}

TEST_F(VpcProxyTest, AFailedAllocationReleasesTheSlot) {
  const ko_vpc_chn_attr attr{};
  taven_sim::FailCalls("halMemAlloc", 1, 3);
  EXPECT_EQ(static_cast<uint32_t>(ko_mpi_vpc_create_chn(11, &attr)), kNoMem);
  // The log shows the allocator's own code as a signed decimal, 0xA002800C being -1610448884,
  // while the caller gets the vision module's no-memory code.
  const std::string sysNoMem = std::to_string(static_cast<int32_t>(0xA002800Cu));
  const std::string line = "ko_mpi_ovra_malloc failed, ret:" + sysNoMem + ", chnl:11, devId:0";
  EXPECT_EQ(CountLogs(line), 1u);
  bool reported = false;
  // More than one EN9999 report may exist here, so the text is searched for instead of using
  // OnlyReport, which expects a single one.
  for (const auto& report : taven_sim::FindReports("EN9999")) reported |= report.text.find(line) != std::string::npos;
  EXPECT_TRUE(reported);
  EXPECT_FALSE(proxy_->CheckChannelIsExist(ovra::OVRA_MODE_VPC, 0, 11));
  EXPECT_TRUE(taven_sim::HdcRequests().empty());

  taven_sim::ResetCaptures();
  taven_sim::FailCalls("halMemAlloc", 1, 3);
  int32_t chnl = -7;
  EXPECT_EQ(static_cast<uint32_t>(ko_mpi_vpc_sys_create_chn(&chnl, &attr)), kNoMem);
  // The line names no channel in this case: the device would have picked it, and it was not asked.
  EXPECT_EQ(CountLogs("ko_mpi_ovra_malloc failed, ret:" + sysNoMem + ", devId:0"), 1u);
  EXPECT_EQ(chnl, -7);
}

TEST_F(VpcProxyTest, ARefusedCreateFreesTheBufferAndTheSlot) {
  taven_sim::ScriptHdcReply(Reply(4001, 0xA0078009u));
  const ko_vpc_chn_attr attr{};
  EXPECT_EQ(static_cast<uint32_t>(ko_mpi_vpc_create_chn(12, &attr)), 0xA0078009u);
  // The allocation comes before the request, since the request carries the buffer's address; a
  // refusal therefore has to give the memory back.
  EXPECT_EQ(taven_sim::CallCount("halMemFree"), 1u);
  EXPECT_EQ(proxy_->ChnBufferForTest(0, 12), 0u);
  EXPECT_FALSE(proxy_->CheckChannelIsExist(ovra::OVRA_MODE_VPC, 0, 12));
}

// A refusal by the device's reply, 21 included, frees the buffer at once:
// the device never took it (the buffers of creates that got no reply:
// ProxyReconnectTest).
TEST_F(VpcProxyTest, ACreateRefusedWith21FreesItsBuffer) {
  const ko_vpc_chn_attr attr{};
  taven_sim::ScriptHdcReply(Reply(4001, 21));
  EXPECT_EQ(static_cast<uint32_t>(ko_mpi_vpc_create_chn(12, &attr)), kSysError);
  EXPECT_EQ(taven_sim::CallCount("halMemFree"), 1u);
  EXPECT_EQ(CountLogs("vpc channel buffer kept"), 0u);
  EXPECT_EQ(proxy_->ChnBufferForTest(0, 12), 0u);
  EXPECT_FALSE(proxy_->CheckChannelIsExist(ovra::OVRA_MODE_VPC, 0, 12));

  taven_sim::ResetCaptures();
  // The same for a channel picked by the system: request 4014 has its own path through the proxy,
  // and the caller's variable must stay at -1.
  taven_sim::ScriptHdcReply(Reply(4014, 21));
  int32_t chnl = -1;
  EXPECT_EQ(static_cast<uint32_t>(ko_mpi_vpc_sys_create_chn(&chnl, &attr)), kSysError);
  EXPECT_EQ(chnl, -1);
  EXPECT_EQ(taven_sim::CallCount("halMemFree"), 1u);
  EXPECT_EQ(CountLogs("vpc channel buffer kept"), 0u);
}

TEST_F(VpcProxyTest, ACreateSendsItsAttributesAndBufferAndADestroyUndoesIt) {
  const ko_vpc_chn_attr attr{{20, 7, 8}};
  ASSERT_EQ(ko_mpi_vpc_create_chn(13, &attr), 0);
  const uint64_t buffer = proxy_->ChnBufferForTest(0, 13);
  EXPECT_NE(buffer, 0u);
  const WireBytes create = RequestsOf(4001).at(0).payload;
  // Channel, the three attributes and the 8-byte buffer address: 4 * 4 + 8 = 24 bytes. The first
  // attribute also becomes the host's limit of tasks in flight, as the threshold of 20 shows.
  EXPECT_EQ(create, Cat({Words({13, 20, 7, 8}), BytesOf(buffer)}));
  EXPECT_EQ(Chan(13).QueueThresholdForTest(), 20u);
  EXPECT_EQ(taven_sim::Calls("halMemAlloc").at(0).args.at(0) >= static_cast<int64_t>(0x3FFFE0), true);
  uint32_t taskId = 0;
  // Left uncollected on purpose, so that the destroy has a registered task and a held slot to
  // clear.
  ASSERT_EQ(Resize(13, &taskId), 0);

  taven_sim::ResetCaptures();
  ASSERT_EQ(ko_mpi_vpc_destroy_chn(13), 0);
  EXPECT_EQ(taven_sim::CallCount("halMemFree"), 1u);
  EXPECT_EQ(proxy_->ChnBufferForTest(0, 13), 0u);
  EXPECT_EQ(Chan(13).RegisteredForTest(), 0u);
  EXPECT_EQ(Chan(13).TaskCntForTest(), 0u);
  EXPECT_FALSE(proxy_->CheckChannelIsExist(ovra::OVRA_MODE_VPC, 0, 13));

  // A channel this proxy did not create: nothing is freed, the rest is done.
  VpcWrapperHdc other;
  // Channels are shared through the manager, but each proxy remembers only the buffers it
  // allocated itself. The destroy below goes through the manager's proxy, which has no buffer
  // noted for channel 14.
  ASSERT_EQ(other.KO_MPI_VPC_CreateChn(14, reinterpret_cast<const ovra::koVPC_CHN_ATTR_S*>(&attr)), 0);
  taven_sim::ResetCaptures();
  ASSERT_EQ(ko_mpi_vpc_destroy_chn(14), 0);
  EXPECT_EQ(taven_sim::CallCount("halMemFree"), 0u);
  EXPECT_FALSE(proxy_->CheckChannelIsExist(ovra::OVRA_MODE_VPC, 0, 14));
  // The buffer still belongs to `other` after that destroy, so the test has to free it.
  EXPECT_EQ(ko_mpi_ovra_free(reinterpret_cast<void*>(other.ChnBufferForTest(0, 14))), 0);
}

TEST_F(VpcProxyTest, ASystemPickedChannelIsSentOn256AndWrittenOnlyOnSuccess) {
  const ko_vpc_chn_attr attr{{0, 1, 2}};
  taven_sim::SetVpcAgentSysChannel(42);
  int32_t chnl = -1;
  ASSERT_EQ(ko_mpi_vpc_sys_create_chn(&chnl, &attr), 0);
  EXPECT_EQ(chnl, 42);
  const auto requests = RequestsOf(4014);
  ASSERT_EQ(requests.size(), 1u);
  // 256 lies just above the ordinary channels 0 to 255 and stands for "not chosen yet", both in
  // the message head and in the payload.
  EXPECT_EQ(requests[0].chnl, 256u);
  EXPECT_EQ(WordAt(requests[0].payload, 0), 256u);
  EXPECT_NE(proxy_->ChnBufferForTest(0, 42), 0u);
  EXPECT_TRUE(proxy_->CheckChannelIsExist(ovra::OVRA_MODE_VPC, 0, 42));
  // The attribute asked for 0 tasks in flight, which gives the limit 32 and not a channel that
  // refuses everything.
  EXPECT_EQ(Chan(42).QueueThresholdForTest(), 32u);

  taven_sim::ResetCaptures();
  taven_sim::ScriptHdcReply(Reply(4014, 4));
  chnl = -1;
  EXPECT_EQ(static_cast<uint32_t>(ko_mpi_vpc_sys_create_chn(&chnl, &attr)), 0xA0078004u);
  EXPECT_EQ(chnl, -1);
  EXPECT_EQ(taven_sim::CallCount("halMemFree"), 1u);
  const taven_sim::Report report = OnlyReport();
  EXPECT_EQ(report.code, "EN0005");
  // The refusal names 256, the number the request was sent under, since the device assigned none.
  EXPECT_EQ(KeyValues(report).at(0), "channel=256");
}

TEST_F(VpcProxyTest, ADeviceChannelTheHostCannotTakeKeepsItsBufferUnlessDestroyedOnTheDevice) {
  const ko_vpc_chn_attr attr{};
  // Above 255: it cannot be addressed, so it is not destroyed and its buffer
  // stays allocated (the device may still use it).
  taven_sim::SetVpcAgentSysChannel(300);
  int32_t chnl = -1;
  EXPECT_EQ(static_cast<uint32_t>(ko_mpi_vpc_sys_create_chn(&chnl, &attr)), kInvalidChn);
  EXPECT_EQ(chnl, -1);
  EXPECT_EQ(taven_sim::CallCount("halMemFree"), 0u);
  EXPECT_TRUE(RequestsOf(4002).empty());
  EXPECT_EQ(CountLogs("device channel 300 cannot be destroyed, its buffer is kept, devId: 0"), 1u);

  // The slot is claimed elsewhere and the device is lost while the create
  // waits for it: the destroy cannot be sent, the buffer stays. The device
  // goes once the receive thread has taken the create's reply (the only
  // receive since the captures were cleared), which it hands on before the
  // disconnect's join lets the channel's waits end: the request alone at the
  // agent would let the disconnect end the create's post with no reply.
  ASSERT_EQ(proxy_->AddOvraChannel(ovra::OVRA_MODE_VPC, 0, 50), 0);
  taven_sim::SetVpcAgentSysChannel(50);
  // Cleared before the thread starts: the thread waits for a receive call, and an older one in the
  // log could make it disconnect too early.
  taven_sim::ResetCaptures();
  std::thread loser([this] {
    ovra_test::WaitForCallAfter(ReceiveCall());
    EXPECT_GT(taven_sim::CallCount(ReceiveCall()), 0u) << "the reply was not received";
    hdc_->Disconnect(0);
  });
  EXPECT_EQ(static_cast<uint32_t>(ko_mpi_vpc_sys_create_chn(&chnl, &attr)), kNotReady);
  // Joined before the captures are read, and before `this`, which the thread uses, can go away.
  loser.join();
  EXPECT_EQ(chnl, -1);
  EXPECT_EQ(taven_sim::CallCount("halMemFree"), 0u);
  EXPECT_EQ(CountLogs("add channel fail for chan 50, devId 0"), 1u);
}

TEST_F(VpcProxyTest, OnChipType4TheBufferIsFlaggedAndTheCreationMadeReadOnly) {
  UseChip(4);
  taven_sim::SetApiVersion(0x5060B);
  const ko_vpc_chn_attr attr{};
  ASSERT_EQ(ko_mpi_vpc_create_chn(15, &attr), 0);
  const auto allocs = taven_sim::Calls("halMemAlloc");
  ASSERT_EQ(allocs.size(), 1u);
  // Tested with a mask, as other bits of the flag word may be set too.
  EXPECT_EQ(static_cast<uint64_t>(allocs[0].args.at(1)) & 0x20000000u, 0x20000000u);
  // The creation sends this request itself, without a call by the user; its payload is nothing but
  // the channel number.
  ASSERT_EQ(RequestsOf(4018).size(), 1u);
  EXPECT_EQ(RequestsOf(4018)[0].payload, Words({15}));

  taven_sim::ResetCaptures();
  taven_sim::ScriptHdcReply(Reply(4018, 5));
  EXPECT_EQ(static_cast<uint32_t>(proxy_->KO_MPI_VPC_SetCmdBufReadOnly(15)), 0xA0078005u);
  // The refusal is handed back as a code alone, without a report, unlike the refused creations
  // above.
  EXPECT_TRUE(taven_sim::Reports().empty());
}

// ---------------------------------------------------------------------------
// Slots that keep their defaults.

TEST_F(VpcProxyTest, LegacyExtrasAndTheStreamChannelAnswerNotSupported) {
  // An instance of its own, called directly, because these slots are tested as members of the
  // wrapper; the stream channel in the last row goes through the C function instead.
  VpcWrapperHdc vpc;
  const std::vector<std::pair<std::string, std::function<int32_t()>>> cases = {
      {"KO_MPI_VPC_Set_Roundview_Stitch_Param", [&] { return vpc.KO_MPI_VPC_Set_Roundview_Stitch_Param(0, nullptr); }},
      {"KO_MPI_VPC_Get_Roundview_Stitch_Param", [&] { return vpc.KO_MPI_VPC_Get_Roundview_Stitch_Param(0, nullptr); }},
      {"KO_MPI_VPC_Roundview_Stitching", [&] { return vpc.KO_MPI_VPC_Roundview_Stitching(0, nullptr, nullptr, 0); }},
      {"KO_MPI_VPC_Set_Chn_Workspace", [&] { return vpc.KO_MPI_VPC_Set_Chn_Workspace(0, nullptr, 0); }},
      {"KO_MPI_VPC_Get_Lut_Mem_Size", [&] { return vpc.KO_MPI_VPC_Get_Lut_Mem_Size(1, 1, nullptr); }},
      {"KO_MPI_VPC_Get_Affine_Lut", [&] { return vpc.KO_MPI_VPC_Get_Affine_Lut(nullptr, 0, nullptr); }},
      {"KO_MPI_VPC_Get_Perspective_Lut", [&] { return vpc.KO_MPI_VPC_Get_Perspective_Lut(nullptr, 0, nullptr); }},
      {"KO_MPI_VPC_Get_Remap_Lut", [&] { return vpc.KO_MPI_VPC_Get_Remap_Lut(nullptr, nullptr); }},
      {"KO_MPI_VPC_Lut_Remap", [&] { return vpc.KO_MPI_VPC_Lut_Remap(0, nullptr, nullptr, nullptr, 0); }},
      {"ko_mpi_vpc_sys_create_stream_chn", [&] { return ko_mpi_vpc_sys_create_stream_chn(0, nullptr, nullptr); }},
  };
  for (const auto& c : cases) {
    taven_sim::ResetCaptures();
    EXPECT_EQ(static_cast<uint32_t>(c.second()), kNotSupport) << c.first;
    const taven_sim::Report report = OnlyReport();
    EXPECT_EQ(report.code, "EN0004") << c.first;
    EXPECT_EQ(KeyValues(report), std::vector<std::string>{"reason=the interface " + c.first + " is not supported"});
  }
  const ko_vpc_chn_attr attr{};
  // The wrapper's lower-case members answer 0 without doing anything, even for a channel that does
  // not exist. The C functions of the same name do send, so they cannot be routed to these
  // members.
  EXPECT_EQ(vpc.ko_mpi_vpc_create_chn(0, &attr), 0);
  EXPECT_EQ(vpc.ko_mpi_vpc_get_process_result(0, 1, 0), 0);
  EXPECT_TRUE(taven_sim::HdcRequests().empty());
}

}  // namespace
}  // namespace ovra_test
