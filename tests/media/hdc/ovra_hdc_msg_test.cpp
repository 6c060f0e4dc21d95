// The bytes of the host-device channel: the walk over a received buffer, the
// type-to-module table, the request header and the device cost trailer.
#include "hdc/ovra_hdc_msg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "hdc/ovra_dev_hdc.h"
#include "hdc_wire.h"
#include "linear_cost.h"
#include "sim_fixture.h"

namespace {

using Bytes = ovra_test::WireBytes;
using ovra_test::Cat;

// With size -1 the header carries the payload's real length; other values go into the size field
// as given, to build headers that lie. The parameter has 64 bits so that 0xFFFFFFFF stays distinct
// from -1.
Bytes Msg(uint32_t chnl, uint32_t type, uint32_t sequence, uint32_t retCode, const Bytes& payload = {},
          int64_t size = -1) {
  return ovra_test::HdcMsgBytes(chnl, type, sequence, retCode, payload, size);
}

// One callback of the walk, with the payload copied out, since the callback gets a pointer into
// the received buffer.
struct Delivered {
  uint32_t chnl, type, size, sequence, retCode;
  Bytes payload;
  bool operator==(const Delivered& o) const {
    return chnl == o.chnl && type == o.type && size == o.size && sequence == o.sequence && retCode == o.retCode &&
           payload == o.payload;
  }
};

// Used by gtest to print mismatches. The payload is left out, so a failure in the largest case
// does not print 524,204 bytes; values that differ in the payload alone print alike.
std::ostream& operator<<(std::ostream& os, const Delivered& d) {
  return os << "{chnl " << d.chnl << " type " << d.type << " size " << d.size << " seq " << d.sequence << " ret "
            << d.retCode << "}";
}

class HdcWalkTest : public ovra_test::SimTest {
 protected:
  // Walks `bytes` (or no buffer) as device 3 and checks that every payload
  // lies inside the buffer.
  std::vector<Delivered> Walk(const Bytes* bytes, uint32_t length) {
    std::vector<Delivered> seen;
    const uint8_t* base = bytes == nullptr ? nullptr : bytes->data();
    const uint32_t count =
        ovra::WalkRecvBuffer(3, base, length, [&](const ovra::RecvMsg& header, const uint8_t* payload) {
          EXPECT_GE(payload, base + ovra::kHdcRecvMsgHeaderBytes);
          EXPECT_LE(payload + header.size, base + length);
          seen.push_back({header.chnl, header.type, header.size, header.sequence, header.retCode,
                          Bytes(payload, payload + header.size)});
        }, OVRA_CALL_SITE);
    // The walk returns the number of messages it delivered, which must match the number of
    // callbacks.
    EXPECT_EQ(count, seen.size());
    return seen;
  }
};

TEST_F(HdcWalkTest, BuffersOfNoLengthTheWalkTakesAreDroppedWholeWithOneLine) {
  const Bytes nineteen(19, 0);
  // A well-formed message of 20 + 524,205 = 524,225 bytes, one more than a receive buffer holds,
  // so its length is the sole reason to refuse it.
  const Bytes tooLong = Cat({Msg(0, 15, 1, 0, Bytes(ovra::kHdcRecvBufferBytes + 1 - 20, 7))});
  // Each row breaks one condition: a null pointer with an acceptable length, one byte less than a
  // header, and one byte more than the maximum.
  const struct {
    const Bytes* bytes;
    uint32_t length;
    const char* line;
  } cases[] = {
      {nullptr, 20, "buff is null or invalid msgLen 20"},
      {&nineteen, 19, "buff is null or invalid msgLen 19"},
      {&tooLong, static_cast<uint32_t>(tooLong.size()), "buff is null or invalid msgLen 524225"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    taven_sim::ClearLogs();
    EXPECT_TRUE(Walk(c.bytes, c.length).empty());
    EXPECT_EQ(ovra_test::LogMessages(), (std::vector<std::string>{c.line}));
    EXPECT_EQ(taven_sim::Logs()[0].level, taven_sim::kError);
  }
}

TEST_F(HdcWalkTest, ValidMessagesAreDeliveredInBufferOrder) {
  taven_sim::SetLogLevelEnabled(taven_sim::kDebug, false);
  // Pushes two limits at once: channel 256 is the highest one accepted, and header plus payload
  // fill the 524,224 bytes exactly.
  const Bytes largest = Msg(256, 6004, 0, 0, Bytes(ovra::kHdcRecvBufferBytes - 20, 0x5A));
  // The 0xEE bytes would make a nonsense header, but 19 of them are too few to be read as one, so
  // the walk ends there without logging.
  const Bytes leftover = Cat({Msg(1, 15, 9, 0, {1, 2, 3}), Bytes(19, 0xEE)});
  // Messages follow each other without padding: in the case with two replies the first takes 20 +
  // 2 bytes, so the second header starts at the unaligned offset 22.
  const struct {
    const char* name;
    Bytes bytes;
    std::vector<Delivered> expected;
  } cases[] = {
      {"empty reply of exactly 20 bytes", Msg(0, 15, 1, 0), {{0, 15, 0, 1, 0, {}}}},
      {"two replies",
       Cat({Msg(4, 2003, 7, 0, {9, 8}), Msg(256, 5001, 8, 0xA0058008)}),
       {{4, 2003, 2, 7, 0, {9, 8}}, {256, 5001, 0, 8, 0xA0058008, {}}}},
      {"fewer than 20 bytes left over are ignored", leftover, {{1, 15, 3, 9, 0, {1, 2, 3}}}},
      {"a size that takes every byte left",
       largest,
       {{256, 6004, ovra::kHdcRecvBufferBytes - 20, 0, 0, Bytes(ovra::kHdcRecvBufferBytes - 20, 0x5A)}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    taven_sim::ClearLogs();
    EXPECT_EQ(Walk(&c.bytes, static_cast<uint32_t>(c.bytes.size())), c.expected);
    EXPECT_TRUE(taven_sim::Logs().empty());
  }
}

TEST_F(HdcWalkTest, AnInvalidMessageEndsTheWalkAfterWhatCameBefore) {
  taven_sim::SetLogLevelEnabled(taven_sim::kDebug, false);
  // Takes 24 bytes and precedes each bad message, so the logged msgLen can be seen to count what
  // is left from the bad header on, not the whole buffer. For the first case that is 22 + 20 = 42
  // of 66 bytes.
  const Bytes reply = Msg(2, 15, 5, 0, {1, 2, 3, 4});
  const Bytes after = Msg(3, 15, 6, 0);  // valid, but never reached
  // The size has to be compared with the bytes left after the header. Adding the header length
  // first would wrap: 0xFFFFFFFF + 20 is 19 in 32 bits, which would pass as fitting into 40.
  const struct {
    const char* name;
    Bytes rest;  // what follows the reply
    const char* line;
  } cases[] = {
      {"type of no module", Cat({Msg(7, 3500, 1, 0, {0, 0}), after}),
       "invalid return Msg, devId: 3, chnl: 7, size: 22, msgLen: 42, type: 3500"},
      {"channel above 256", Cat({Msg(257, 15, 1, 0), after}),
       "invalid return Msg, devId: 3, chnl: 257, size: 20, msgLen: 40, type: 15"},
      {"size one more than is left", Msg(1, 16, 1, 0, {0, 0, 0}, 4),
       "invalid return Msg, devId: 3, chnl: 1, size: 24, msgLen: 23, type: 16"},
      // The logged size is size + 20 in 32 bits; the test itself never adds.
      {"size field 0xFFFFFFFF", Cat({Msg(1, 16, 1, 0, {}, 0xFFFFFFFF), after}),
       "invalid return Msg, devId: 3, chnl: 1, size: 19, msgLen: 40, type: 16"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    taven_sim::ClearLogs();
    const Bytes bytes = Cat({reply, c.rest});
    const std::vector<Delivered> expected = {{2, 15, 4, 5, 0, {1, 2, 3, 4}}};
    EXPECT_EQ(Walk(&bytes, static_cast<uint32_t>(bytes.size())), expected);
    // One line for the whole rest of the buffer: the valid message behind the bad one is dropped
    // without a line of its own.
    EXPECT_EQ(ovra_test::LogMessages(), (std::vector<std::string>{c.line}));
  }
}

TEST_F(HdcWalkTest, DebugLevelLogsEachMessageItDelivers) {
  // The return code is logged in hex without a prefix, the other fields in decimal.
  const Bytes bytes = Cat({Msg(1, 15, 7, 0xA0058008), Msg(256, 4014, 9, 0, {1, 2, 3, 4})});
  taven_sim::SetLogLevelEnabled(taven_sim::kDebug, false);
  Walk(&bytes, static_cast<uint32_t>(bytes.size()));
  EXPECT_TRUE(taven_sim::Logs().empty());
  taven_sim::SetLogLevelEnabled(taven_sim::kDebug, true);
  Walk(&bytes, static_cast<uint32_t>(bytes.size()));
  EXPECT_EQ(ovra_test::LogMessages(taven_sim::kDebug),
            (std::vector<std::string>{"msg retCode: a0058008, size: 0, chnl: 1, type: 15, sequence: 7",
                                      "msg retCode: 0, size: 4, chnl: 256, type: 4014, sequence: 9"}));
}

// Outside input: the largest buffer a receive hands over, full of the
// smallest messages (a header without payload: replies no one waits for and
// decoded frames of a channel no one created), is walked and delivered in
// time proportional to its size; eight such buffers through the transport.
TEST_F(HdcWalkTest, BuffersOfTheSmallestMessagesAreDeliveredInLinearTime) {
  ovra_test::ProductionLogLevels();
  // 524,224 / 20 gives 26,211 messages, which fill 524,220 bytes.
  const size_t count = ovra::kHdcRecvBufferBytes / ovra::kHdcRecvMsgHeaderBytes;
  ovra::OvraDevHdc* hdc = ovra::OvraDevHdc::GetHdcDevice();
  ASSERT_TRUE(hdc->InitSlotsForTest(3));
  // Type 16 is one of the output types and 15 is not, so the transport is measured with both kinds
  // of message.
  for (const uint32_t type : {15u, 16u}) {
    SCOPED_TRACE(type);
    const Bytes buffer = ovra_test::Repeated(Msg(1, type, 9, 0), count);
    ovra_test::ExpectLinearCost("received buffers", [&] {
      // Walk stores a Delivered for each message, so the test's own bookkeeping is part of the
      // measured cost and has to stay linear too.
      EXPECT_EQ(Walk(&buffer, static_cast<uint32_t>(buffer.size())).size(), count);
      for (int i = 0; i < 8; ++i) hdc->ProcessRecvMsg(3, buffer.data(), static_cast<uint32_t>(buffer.size()));
    });
  }
  hdc->DropSlotsForTest(3);
}

// Each module owns the types from its base + 1 to its base + 998, as in 2001 to 2998. The base
// itself, base + 999 and the gaps between modules map to OVRA_MODE_BUTT, which is why the walk
// rejects type 3500.
TEST(HdcTypesTest, ModuleRangesAtEveryBoundary) {
  using ovra::OvraModeType;
  const struct {
    uint32_t type;
    OvraModeType mode;
  } cases[] = {
      {0, ovra::OVRA_MODE_BUTT},    {1, ovra::OVRA_MODE_VDEC},    {998, ovra::OVRA_MODE_VDEC},
      {999, ovra::OVRA_MODE_BUTT},  {2000, ovra::OVRA_MODE_BUTT}, {2001, ovra::OVRA_MODE_VENC},
      {2998, ovra::OVRA_MODE_VENC}, {2999, ovra::OVRA_MODE_BUTT}, {4000, ovra::OVRA_MODE_BUTT},
      {4001, ovra::OVRA_MODE_VPC},  {4998, ovra::OVRA_MODE_VPC},  {4999, ovra::OVRA_MODE_BUTT},
      {5000, ovra::OVRA_MODE_BUTT}, {5001, ovra::OVRA_MODE_SYS},  {5998, ovra::OVRA_MODE_SYS},
      {5999, ovra::OVRA_MODE_BUTT}, {6000, ovra::OVRA_MODE_BUTT}, {6001, ovra::OVRA_MODE_PNGD},
      {6998, ovra::OVRA_MODE_PNGD}, {6999, ovra::OVRA_MODE_BUTT}, {0xFFFFFFFF, ovra::OVRA_MODE_BUTT},
  };
  for (const auto& c : cases) EXPECT_EQ(ovra::ModeOfMsgType(c.type), c.mode) << c.type;
  // Pins the number, so that a mode added or moved ahead of this one in the enum fails here.
  EXPECT_EQ(static_cast<int>(ovra::OVRA_MODE_BUTT), 5);
}

TEST(HdcTypesTest, OnlyTheFourOutputTypesAreOutput) {
  std::vector<uint32_t> outputs;
  // The scan passes the last module type, 6998, so it covers all five ranges and the gaps. Four
  // modules have one output type each; the range from 5001 has none.
  for (uint32_t type = 0; type < 7100; ++type) {
    if (ovra::IsOutputMsgType(type)) outputs.push_back(type);
  }
  EXPECT_EQ(outputs, (std::vector<uint32_t>{16, 2007, 4013, 6004}));
  EXPECT_FALSE(ovra::IsOutputMsgType(0xFFFFFFFF));
}

TEST(HdcFramingTest, OnlyALowByteOfEightSkipsTheReplyParser) {
  // The whole low byte counts, not its lower four bits: 0x108 ends in 08 and skips the parser,
  // while 0x48 and 0xA0078048 end in 48 and do not. The higher bytes make no difference.
  const struct {
    uint32_t retCode;
    bool skips;
  } cases[] = {{8, true},     {0xA0058008, true}, {0x108, true}, {0xA0078048, false},
               {0x48, false}, {0, false},         {16, false},   {0xA0058009, false}};
  for (const auto& c : cases) EXPECT_EQ(ovra::ReplySkipsParser(c.retCode), c.skips) << std::hex << c.retCode;
}

TEST(HdcFramingTest, RequestHeaderCountsHeaderPayloadAndReservedBytes) {
  uint8_t slice[32];
  std::memset(slice, 0xCC, sizeof(slice));
  // With no payload the total is still 20, though the call writes just three 4-byte fields, bytes
  // 1 to 12 of the array. The other 8 are the reserved bytes, counted here but left to the caller.
  ovra::WriteSendMsgHeader(slice + 1, 0, 5002, 0xFFFFFFFF);  // unaligned on purpose
  const uint32_t expected[] = {20, 5002, 0xFFFFFFFF};
  EXPECT_EQ(std::memcmp(slice + 1, expected, sizeof(expected)), 0);
  EXPECT_EQ(slice[0], 0xCC);
  EXPECT_EQ(slice[13], 0xCC);  // the payload and reserved bytes are not written
  // 204 + 20 = 224 is more than the 32-byte array holds. That works because the payload length is
  // added to the total and no payload is touched.
  ovra::WriteSendMsgHeader(slice, 204, 5001, 1);
  uint32_t total = 0;
  std::memcpy(&total, slice, 4);
  EXPECT_EQ(total, 224u);
}

TEST(HdcFramingTest, DeviceCostTrailerNeedsSixteenBytesLeft) {
  // Builds 3 parsed bytes, the 16-byte trailer and 1 byte more, 20 in all. The trailer is looked
  // for at size - left, so 17 bytes left means offset 20 - 17 = 3, where the costs begin.
  Bytes payload = {0xAA, 0xBB, 0xCC};
  const uint64_t costs[] = {123456, 789};
  const uint8_t* raw = reinterpret_cast<const uint8_t*>(costs);
  payload.insert(payload.end(), raw, raw + 16);
  payload.push_back(0xDD);  // after the trailer: ignored
  const uint32_t size = static_cast<uint32_t>(payload.size());
  const struct {
    int32_t left;
    bool found;
    uint64_t deviceCost, scheCost;
  } cases[] = {
      {17, true, 123456, 789},  // the parser read 3 bytes
      {16, true, 0, 0},         // trailer read from the last 16 bytes
      {15, false, 0, 0},       {0, false, 0, 0},
      {-1, false, 0, 0},       {static_cast<int32_t>(size) + 1, false, 0, 0},  // more than the payload: no trailer
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.left);
    ovra::DeviceCostTrailer trailer;
    // A stale value that has to be gone afterwards: when no trailer is found, both costs are set
    // to 0 rather than left as they were.
    trailer.deviceCost = 5;
    EXPECT_EQ(ovra::ReadDeviceCostTrailer(payload.data(), size, c.left, &trailer), c.found);
    // Here the read starts at offset 4, one byte into the costs, and takes the trailing 0xDD as
    // its last byte. The values are therefore computed from the payload, and the zeros in the
    // table row are not used.
    if (c.left == 16) {
      uint64_t expected[2];
      std::memcpy(expected, payload.data() + size - 16, 16);
      EXPECT_EQ(trailer.deviceCost, expected[0]);
      EXPECT_EQ(trailer.tcoreScheCost, expected[1]);
    } else {
      EXPECT_EQ(trailer.deviceCost, c.deviceCost);
      EXPECT_EQ(trailer.tcoreScheCost, c.scheCost);
    }
  }
}

}  // namespace
