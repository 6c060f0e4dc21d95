// The TLV list byte format, the room test and the header counters.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "channel_fixture.h"
#include "engine/OvraTlvEncoder.h"

namespace {

using channel_test::ReadAt;
using Ovra::OvraTlvEncoder;

constexpr uint8_t kFill = 0xEE;

class TlvEncoderTest : public channel_test::ChannelTest {
 protected:
  // A buffer of `capacity` bytes and 16 guard bytes, all kFill.
  void Bind(uint32_t capacity) {
    buf_.assign(capacity + 16, kFill);
    enc_.SetTlvBuf(buf_.data(), capacity);
  }
  uint16_t Header(size_t valueOffset) const { return ReadAt<uint16_t>(buf_.data(), 14 + valueOffset); }
  size_t Written() const { return enc_.GetActualSizeUsed() - 1; }
  bool Untouched(size_t from) const {
    for (size_t i = from; i < buf_.size(); ++i) {
      if (buf_[i] != kFill) return false;
    }
    return true;
  }

  std::vector<uint8_t> buf_;
  OvraTlvEncoder enc_;
};

TEST_F(TlvEncoderTest, InitialisedListIsVersionAndHeader) {
  for (uint16_t kind : {0, 1, 2}) {
    Bind(8192);
    ASSERT_TRUE(enc_.InitTlvBuf(kind));
    EXPECT_EQ(enc_.GetActualSizeUsed(), 53u);
    std::vector<uint8_t> expected = {0, 0, 6, 0, 1, 0, 0, 0, 0, 0, 1, 0, 38, 0, static_cast<uint8_t>(kind), 0};
    expected.resize(52, 0);
    EXPECT_EQ(std::vector<uint8_t>(buf_.begin(), buf_.begin() + 52), expected) << "kind " << kind;
    EXPECT_TRUE(Untouched(52));
    EXPECT_EQ(enc_.GetTlvNodeNum(), 0);
  }
}

// written + 4 + length + 1 <= capacity, tested before any byte of an element.
TEST_F(TlvEncoderTest, RoomTestCountsTheExtraByteOfTheSizeUsed) {
  struct Case {
    uint32_t capacity;
    bool init;
    size_t written_after_init;
    int end_flags;  // end flags accepted after the header
  };
  const Case cases[] = {
      {8, false, 0, 0},    // 4 + 6 + 1 > 8: not even the version element
      {10, false, 0, 0},   // 11 > 10
      {11, false, 10, 0},  // the version element, not the header
      {52, false, 10, 0},  // 10 + 4 + 38 + 1 = 53 > 52
      {53, true, 52, 0},
      {57, true, 52, 0},   // 52 + 5 + 2 = 59 > 57
      {58, true, 52, 0},
      {59, true, 52, 1},
      {65, true, 52, 2},
  };
  for (const Case& c : cases) {
    Bind(c.capacity);
    EXPECT_EQ(enc_.InitTlvBuf(0), c.init) << c.capacity;
    EXPECT_EQ(Written(), c.written_after_init) << c.capacity;
    int flags = 0;
    while (c.init && enc_.PushNodeEndFlag()) ++flags;
    EXPECT_EQ(flags, c.end_flags) << c.capacity;
    EXPECT_TRUE(Untouched(Written())) << "a refused element writes nothing, capacity " << c.capacity;
  }
}

TEST_F(TlvEncoderTest, MebibyteBufferTakesElementsBeyond64KiB) {
  constexpr uint32_t kCapacity = 1048576;
  constexpr uint16_t kLen = 1000;
  Bind(kCapacity);
  ASSERT_TRUE(enc_.InitTlvBuf(0));
  std::vector<uint8_t> value(kLen, 0x5A);
  size_t pushed = 0;
  while (enc_.PushData(7, kLen, value.data())) ++pushed;
  // Each element takes 1004 bytes; the last one that fits ends within 5 + 1000 bytes of the end.
  EXPECT_EQ(pushed, (kCapacity - 52 - 1) / 1004);
  EXPECT_GT(Written(), 65536u);
  EXPECT_GT(Written() + 4 + kLen + 1, kCapacity);
  EXPECT_TRUE(enc_.PushNodeEndFlag());
  EXPECT_EQ(ReadAt<uint16_t>(buf_.data(), 52 + 100 * 1004), 7);
  EXPECT_EQ(ReadAt<uint16_t>(buf_.data(), 52 + 100 * 1004 + 2), kLen);
}

TEST_F(TlvEncoderTest, HeaderCountsBatchesAndNodes) {
  Bind(8192);
  ASSERT_TRUE(enc_.InitTlvBuf(1));
  ASSERT_TRUE(enc_.AddTlvBatch());
  ASSERT_TRUE(enc_.AddTlvBatch());
  for (int i = 0; i < 3; ++i) {
    enc_.AddTlvNode();
    ASSERT_TRUE(enc_.PushNodeEndFlag());
  }
  EXPECT_EQ(Header(0), 1);  // kind
  EXPECT_EQ(Header(2), 2);  // batches
  EXPECT_EQ(Header(4), 3);  // nodes of the list
  EXPECT_EQ(Header(6), 0);  // batch 1
  EXPECT_EQ(Header(8), 3);  // batch 2
  EXPECT_EQ(enc_.GetTlvNodeNum(), 3);
  EXPECT_EQ(enc_.GetActualSizeUsed(), 52u + 3 * 6 + 1);
  EXPECT_FALSE(enc_.BatchOverflow());
}

TEST_F(TlvEncoderTest, NodeBeforeAnyBatchCountsTwiceInTheListCounter) {
  Bind(8192);
  ASSERT_TRUE(enc_.InitTlvBuf(0));
  enc_.AddTlvNode();
  EXPECT_EQ(enc_.GetTlvNodeNum(), 2);
  EXPECT_EQ(Header(6), 0);
}

TEST_F(TlvEncoderTest, SeventeenthBatchIsRefusedAndNothingCountsPastTheHeader) {
  Bind(8192);
  ASSERT_TRUE(enc_.InitTlvBuf(0));
  const std::vector<uint8_t> afterHeader(buf_.begin() + 52, buf_.end());
  for (int b = 1; b <= 16; ++b) {
    ASSERT_TRUE(enc_.AddTlvBatch()) << b;
    enc_.AddTlvNode();
  }
  EXPECT_FALSE(enc_.BatchOverflow());
  EXPECT_FALSE(enc_.AddTlvBatch());
  EXPECT_TRUE(enc_.BatchOverflow());
  enc_.AddTlvNode();
  EXPECT_EQ(Header(2), 16);
  EXPECT_EQ(Header(4), 17);
  EXPECT_EQ(Header(36), 2) << "batch 16 takes the node";
  EXPECT_EQ(std::vector<uint8_t>(buf_.begin() + 52, buf_.end()), afterHeader);
  // The mark lasts until the encoder is bound again.
  EXPECT_TRUE(enc_.BatchOverflow());
  enc_.SetTlvBuf(buf_.data(), 8192);
  EXPECT_FALSE(enc_.BatchOverflow());
}

TEST_F(TlvEncoderTest, CountersWrapAt16Bits) {
  Bind(8192);
  ASSERT_TRUE(enc_.InitTlvBuf(0));
  ASSERT_TRUE(enc_.AddTlvBatch());
  for (uint32_t i = 0; i < 65537; ++i) enc_.AddTlvNode();
  EXPECT_EQ(enc_.GetTlvNodeNum(), 1);
  EXPECT_EQ(Header(6), 1);
}

TEST_F(TlvEncoderTest, RefusedValueCopyLeavesTypeAndLengthWritten) {
  Bind(8192);
  ASSERT_TRUE(enc_.InitTlvBuf(0));
  const uint8_t value[3] = {1, 2, 3};
  taven_sim::FailCalls("memcpy_s", 1, 34);
  EXPECT_FALSE(enc_.PushData(9, 3, value));
  EXPECT_EQ(Written(), 56u);
  EXPECT_EQ(ReadAt<uint16_t>(buf_.data(), 52), 9);
  EXPECT_EQ(ReadAt<uint16_t>(buf_.data(), 54), 3);
  // A null value is refused by the copy in the same way.
  EXPECT_FALSE(enc_.PushData(9, 3, nullptr));
  EXPECT_EQ(Written(), 60u);
  EXPECT_TRUE(enc_.PushData(9, 3, value));
  EXPECT_EQ(buf_[64], 1);
}

// The header pointer moves before the header element is pushed; a refused
// header must not let the counters write where no header is.
TEST_F(TlvEncoderTest, CountersActOnlyOnAWrittenHeader) {
  OvraTlvEncoder unbound;
  EXPECT_FALSE(unbound.InitTlvBuf(0));
  EXPECT_FALSE(unbound.AddTlvBatch());
  unbound.AddTlvNode();
  EXPECT_EQ(unbound.GetTlvNodeNum(), 0);

  Bind(20);
  EXPECT_FALSE(enc_.InitTlvBuf(0));
  EXPECT_EQ(Written(), 10u);
  EXPECT_FALSE(enc_.AddTlvBatch());
  enc_.AddTlvNode();
  EXPECT_EQ(enc_.GetTlvNodeNum(), 0);
  EXPECT_TRUE(Untouched(10));
}

}  // namespace
