// The decode record conversions between the public and the internal records,
// through the decode interface's shared operations where it binds them.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "interfaces/ovra_vdec_convert.h"
#include "interfaces/ovra_vdec_wrapper.h"
#include "record_bytes.h"
#include "sim_fixture.h"

namespace {

using ovra::koVDEC_CHN_PARAM_S;
using ovra::koVDEC_CHN_STATUS_S;
using ovra::koVDEC_STREAM_S;
using ovra::koVIDEO_FRAME_INFO_S;
using ovra_test::Filled;
using ovra_test::Patterned;

struct BareVdec : ovra::IVdecWrapper {};

// Gives a view of the record's own bytes, not a copy as the helper of the same name in
// record_bytes.h does, so the pointer is valid while the record lives and must not be kept from a
// temporary.
template <typename T>
const uint8_t* BytesOf(const T& record) {
  return reinterpret_cast<const uint8_t*>(&record);
}

// Clears the half-open range from begin up to but not including end: 68 and 72 clear the four
// bytes 68 to 71. There is no range check, so end must not be below begin, where the unsigned
// difference would wrap, nor past the record.
template <typename T>
void ZeroBytes(T& record, size_t begin, size_t end) {
  std::memset(reinterpret_cast<uint8_t*>(&record) + begin, 0, end - begin);
}

class VdecConvertTest : public ovra_test::SimTest {};

// The address part and trailing fields of a fetched frame, public from
// internal; a negative internal offset means the bytes are set to 0.
struct ByteRun {
  size_t publicOffset;
  int internalOffset;
  size_t length;
};
// The second and third address triples change places: public byte 96 comes from internal 120, and
// public 120 from internal 96. Public bytes 68 to 71, 172 to 175 and 204 to 207 are in no run and
// are not compared.
constexpr ByteRun kFetchRuns[] = {
    {0, 0, 68},                                                      // the seventeen leading words
    {72, 72, 24},   {96, 120, 24},  {120, 96, 24},  {144, 144, 24},  // the address triples
    {168, 232, 4},  {176, 240, 16}, {192, -1, 8},   {200, 256, 4},  {208, -1, 8},   {216, 264, 24}, {240, -1, 8},
    {248, 288, 16}, {264, -1, 8},   {272, 304, 24}, {296, -1, 8},   {304, 328, 16}, {320, 344, 8},
};

TEST_F(VdecConvertTest, FetchedFrameRoundTripsThroughRelease) {
  BareVdec vdec;
  ovra::IVdecWrapper& wrapper = vdec;
  // The pattern holds no zero byte and neighbouring bytes differ, so a copy from a shifted offset,
  // or a field cleared by mistake, shows up.
  const koVIDEO_FRAME_INFO_S internalFrame = Patterned<koVIDEO_FRAME_INFO_S>();
  const koVDEC_STREAM_S internalStream = Patterned<koVDEC_STREAM_S>();
  // Starting from 0xEE shows whether the conversion writes the zero runs itself: bytes 192 to 199
  // must change from 0xEE to 0.
  ko_video_frame_info frame = Filled<ko_video_frame_info>(0xEE);
  ko_vdec_stream stream = Filled<ko_vdec_stream>(0xEE);
  ko_vdec_supplement_info supplement = Filled<ko_vdec_supplement_info>(0xEE);

  wrapper.ko_mpi_vdec_get_frame_postprocess(&stream, &frame, &supplement, internalStream, internalFrame);

  for (const ByteRun& run : kFetchRuns) {
    SCOPED_TRACE(testing::Message() << "public byte " << run.publicOffset);
    const std::vector<uint8_t> got(BytesOf(frame) + run.publicOffset, BytesOf(frame) + run.publicOffset + run.length);
    const std::vector<uint8_t> want =
        run.internalOffset < 0 ? std::vector<uint8_t>(run.length, 0)
                               : std::vector<uint8_t>(BytesOf(internalFrame) + run.internalOffset,
                                                      BytesOf(internalFrame) + run.internalOffset + run.length);
    EXPECT_EQ(got, want);
  }
  // These are fixed values and not copies: a word read from the patterned records has no zero
  // byte, so it could not be 3 or 0.
  EXPECT_EQ(supplement.supplement_type, 2001u);
  EXPECT_EQ(supplement.supplement_size, 3u);
  EXPECT_EQ(supplement.supplement_data, 0u);
  EXPECT_EQ(stream.reserved1, 0u);  // set even though the caller had filled it
  EXPECT_EQ(stream.len, internalStream.u32Len);
  EXPECT_EQ(stream.addr, internalStream.u64Addr);

  // Handed back unchanged, the frame reaches the release with every field
  // that the fetch delivered; internal bytes 168 to 231 (and the gaps) are 0.
  koVIDEO_FRAME_INFO_S released{};
  ovra::VdecFrameToInternal(frame, released);
  koVIDEO_FRAME_INFO_S expected = internalFrame;
  ZeroBytes(expected, 68, 72);
  // These 64 bytes are the source of no run in kFetchRuns, so the way back has nothing to fill
  // them from.
  ZeroBytes(expected, 168, 232);
  ZeroBytes(expected, 236, 240);
  ZeroBytes(expected, 260, 264);
  EXPECT_EQ(std::memcmp(&released, &expected, sizeof(expected)), 0);

  // The stream converts back to the internal record it came from.
  koVDEC_STREAM_S sentAgain{};
  wrapper.ko_mpi_vdec_send_stream_preprocess(sentAgain, &stream);
  koVDEC_STREAM_S expectedStream = internalStream;
  ZeroBytes(expectedStream, 4, 8);
  ZeroBytes(expectedStream, 28, 32);
  EXPECT_EQ(std::memcmp(&sentAgain, &expectedStream, sizeof(expectedStream)), 0);
}

TEST_F(VdecConvertTest, NullSupplementIsSkipped) {
  BareVdec vdec;
  ko_video_frame_info frame{};
  ko_vdec_stream stream{};
  vdec.ko_mpi_vdec_get_frame_postprocess(&stream, &frame, nullptr, Patterned<koVDEC_STREAM_S>(),
                                         Patterned<koVIDEO_FRAME_INFO_S>());
  // Shows that a null supplement skips just that part and the frame is still filled. A fresh
  // Patterned record serves as the expectation, since the same seed gives the same bytes.
  EXPECT_EQ(frame.v_frame.virt_addr[0], Patterned<koVIDEO_FRAME_INFO_S>().u64VirAddr[0]);
}

TEST_F(VdecConvertTest, StreamPublicToInternal) {
  ko_vdec_stream stream{};
  stream.flags = 1;
  stream.end_of_stream = 1;
  stream.frame_end = 3;
  stream.time_stamp = 0x1122334455667788ull;
  stream.reserved1 = 0xDEAD;  // not carried
  stream.len = 4096;
  stream.addr = 0xCAFE0000ull;
  koVDEC_STREAM_S internal{};
  BareVdec().ko_mpi_ovra_get_image_info_preprocess(internal, &stream);
  EXPECT_EQ(internal.u32Len, 4096u);
  EXPECT_EQ(internal.u64TimeStamp, 0x1122334455667788ull);
  EXPECT_EQ(internal.u32Flags, 1u);
  EXPECT_EQ(internal.u32EndOfStream, 1u);
  EXPECT_EQ(internal.u32FrameEnd, 3u);
  EXPECT_EQ(internal.u64Addr, 0xCAFE0000ull);
  EXPECT_EQ(internal.u32Reserved0 | internal.u32Reserved1, 0u);
}

// The frame-fetch conversion reaches its halves through the interface.
TEST_F(VdecConvertTest, FetchConversionUsesTheFamilysHalves) {
  // Replaces the two overridable steps with ones that count their calls and write a single
  // element, so that what the shared conversion writes by itself can be told apart.
  struct OwnHalves : BareVdec {
    int strideCalls = 0;
    int addrCalls = 0;
    void SetVdecStride(ko_video_frame& frame, const koVIDEO_FRAME_INFO_S&) override {
      ++strideCalls;
      frame.width_stride[0] = 77;
    }
    void SetVdecAddr(ko_video_frame_info* frame, const koVIDEO_FRAME_INFO_S&) override {
      ++addrCalls;
      frame->v_frame.virt_addr[0] = 0xABCD;
    }
  } own;
  const koVIDEO_FRAME_INFO_S internalFrame = Patterned<koVIDEO_FRAME_INFO_S>();
  ko_video_frame_info frame = Filled<ko_video_frame_info>(0xEE);
  ko_vdec_stream stream{};
  static_cast<ovra::IVdecWrapper&>(own).ko_mpi_vdec_get_frame_postprocess(&stream, &frame, nullptr, koVDEC_STREAM_S{},
                                                                          internalFrame);
  EXPECT_EQ(own.strideCalls, 1);
  EXPECT_EQ(own.addrCalls, 1);
  EXPECT_EQ(frame.v_frame.width_stride[0], 77u);
  // Still the fill value: the replacement wrote element 0 alone, and the shared conversion leaves
  // the strides to SetVdecStride.
  EXPECT_EQ(frame.v_frame.width_stride[1], 0xEEEEEEEEu);
  EXPECT_EQ(frame.v_frame.virt_addr[0], 0xABCDu);
  EXPECT_EQ(frame.v_frame.ext_addr0[0], 0xEEEEEEEEEEEEEEEEull);
  EXPECT_EQ(frame.v_frame.width, internalFrame.u32Width);  // the leading words are the frame's own
}

TEST_F(VdecConvertTest, StatusWritesEveryPublicWord) {
  koVDEC_CHN_STATUS_S internal{};
  internal.enType = ovra::PT_JPEG;
  for (uint32_t i = 0; i < 17; ++i) internal.u32Status[i] = 101 + i;  // word i + 1 holds 101 + i
  ko_vdec_chn_status status = Filled<ko_vdec_chn_status>(0xFF);
  BareVdec().ko_mpi_vdec_query_status_postprocess(&status, internal);
  // Copies the first 72 bytes so that the fields can be compared by position. Internal word k
  // holds 100 + k for k from 1 to 17, so public word 7, taken from internal word 8, is 108, and
  // public word 11, taken from word 7, is 107.
  uint32_t words[18];
  std::memcpy(words, &status, sizeof(words));
  // Public word n from internal word: 0-6 same, 7<-8, 8-10<-11-13, 11<-7, 12-13<-9-10, 14-17 same.
  const std::vector<uint32_t> expected = {26,  101, 102, 103, 104, 105, 106, 108, 111,
                                          112, 113, 107, 109, 110, 114, 115, 116, 117};
  EXPECT_EQ(std::vector<uint32_t>(words, words + 18), expected);
  EXPECT_EQ(status.reserved, 0u);
}

TEST_F(VdecConvertTest, ChannelParametersByPayloadType) {
  struct Case {
    uint32_t type;
    ko_vdec_chn_param expectPublic;     // from the internal {type, 5, {1, 2, 3, 4, 5}}
    koVDEC_CHN_PARAM_S expectInternal;  // from the public {type, 5, {6, 7}, {8, 9, 10, 11, 12}, 13}
  };
  // What a word looks like when the conversion leaves it alone: four bytes of the 0xEE fill.
  const uint32_t kUnset = 0xEEEEEEEEu;
  // The payload type decides which group is converted: five values for 96 and 265, two for 26,
  // none for 77. Towards the public record the other group is zeroed for 96 and 265, but 26 and 77
  // leave unconverted fields as the caller had them. Towards the internal record the unused slots
  // become 0.
  const Case cases[] = {
      {96, {KO_PT_H264, 5, {0, 0}, {1, 2, 3, 4, 5}, 2}, {ovra::PT_H264, 5, {8, 9, 10, 11, 12}}},
      {265, {KO_PT_H265, 5, {0, 0}, {1, 2, 3, 4, 5}, 2}, {ovra::PT_H265, 5, {8, 9, 10, 11, 12}}},
      {26,
       {KO_PT_JPEG, 5, {1, 2}, {kUnset, kUnset, kUnset, kUnset, kUnset}, kUnset},
       {ovra::PT_JPEG, 5, {6, 7, 0, 0, 0}}},
      {77,
       {static_cast<ko_payload_type>(77), 5, {kUnset, kUnset}, {kUnset, kUnset, kUnset, kUnset, kUnset}, kUnset},
       {static_cast<ovra::PAYLOAD_TYPE_E>(77), 5, {0, 0, 0, 0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const koVDEC_CHN_PARAM_S internal{static_cast<ovra::PAYLOAD_TYPE_E>(c.type), 5, {1, 2, 3, 4, 5}};
    ko_vdec_chn_param read = Filled<ko_vdec_chn_param>(0xEE);
    ovra::VdecChnParamToPublic(internal, read);
    EXPECT_EQ(std::memcmp(&read, &c.expectPublic, sizeof(read)), 0);

    const ko_vdec_chn_param param{static_cast<ko_payload_type>(c.type), 5, {6, 7}, {8, 9, 10, 11, 12}, 13};
    koVDEC_CHN_PARAM_S sent = Filled<koVDEC_CHN_PARAM_S>(0xEE);
    ovra::VdecChnParamToInternal(param, sent);
    EXPECT_EQ(std::memcmp(&sent, &c.expectInternal, sizeof(sent)), 0);
  }
}

TEST_F(VdecConvertTest, AttributesCopiedWordForWord) {
  ko_vdec_chn_attr attr = Patterned<ko_vdec_chn_attr>();
  ovra::koVDEC_CHN_ATTR_S internal{};
  BareVdec().ko_mpi_vdec_create_chn_preprocess(internal, &attr);
  // A byte comparison works because the two records share one layout. The public record's size is
  // used for both, so a field added to one side must be added to the other.
  EXPECT_EQ(std::memcmp(&internal, &attr, sizeof(attr)), 0);
  ko_vdec_chn_attr back{};
  ovra::VdecChnAttrToPublic(internal, back);
  EXPECT_EQ(std::memcmp(&back, &attr, sizeof(attr)), 0);
}

}  // namespace
