/*
 * Picks the colour matrix for a pair of VPC formats and hands it out as 32-bit coefficient words.
 * Format families are kept as bit sets; GetColorConvertor tests the pair against the source and
 * destination set of one converter after another, and the match supplies the words and the mode
 * word. Most converters read one constant table, while YuvToRgb and RgbToYuv take a table row or
 * the user's entries from the setting passed with the call. The float flag follows from the format
 * pair alone, not from the converter found. The tables and sets are compile-time constants, so the
 * singletons that hold references to them can be made at any moment.
 */
#include "ColorConvertor.h"

#include <iterator>

namespace Ovra {
namespace Vpc {
namespace {

// ---- format families (VPC formats) -----------------------------------------

constexpr uint32_t kYuvFormats[] = {0, 1, 2, 3, 4, 16, 17, 18, 19, 20, 48, 49, 50};
constexpr uint32_t kRgbFormats[] = {32, 64, 65};
constexpr uint32_t kGrayFormats[] = {80};
constexpr uint32_t kRgbFloatFormats[] = {33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 66, 67, 68, 69, 70, 72, 73, 75};
constexpr uint32_t kGrayFloatFormats[] = {81, 82, 83, 84, 85, 86, 87, 88, 89, 90, 91};
// These formats also stand in the float families (34 and 67 in RGB, 82 in grey). Only
// EnableFloatCal's test of the destination uses this narrower set.
constexpr uint32_t kFp32Formats[] = {34, 67, 82};
constexpr uint32_t kYuv422Sources[] = {1, 17, 48};
constexpr uint32_t kYuv422Destinations[] = {0, 1, 17, 48};

// No format is in two families, so at most one converter matches a pair and the order of the
// search list does not change the answer. A format entered in two families would make that order
// decide.
constexpr FormatSet kYuv(kYuvFormats);
constexpr FormatSet kRgb(kRgbFormats);
constexpr FormatSet kGray(kGrayFormats);
constexpr FormatSet kRgbFloat(kRgbFloatFormats);
constexpr FormatSet kGrayFloat(kGrayFloatFormats);
constexpr FormatSet kYuvFloat;  // no format: its converters are never chosen
constexpr FormatSet kFp32(kFp32Formats);
// The union is built from its three parts, so a format added to one of those families also changes
// what EnableFloatCal answers for it.
constexpr FormatSet kU8 = kYuv | kRgb | kGray;  // the 8-bit formats
constexpr FormatSet kYuv422Src(kYuv422Sources);
constexpr FormatSet kYuv422Dst(kYuv422Destinations);

// ---- coefficient tables --------------------------------------------------------

constexpr uint64_t kFixedMask = 0xFFFFFFFFFFULL;  // 40-bit two's complement

// A fixed-point entry (24 fraction bits) from its signed value.
constexpr uint64_t Q(int64_t value) { return static_cast<uint64_t>(value) & kFixedMask; }
// A float entry from its IEEE single bits.
constexpr uint64_t F(uint32_t bits) { return bits; }

// F keeps such a pattern unchanged in the low half of an entry, so the odd coefficient word of a
// float entry is 0.
constexpr uint32_t kF1 = 0x3F800000;      // 1.0
constexpr uint32_t kFHalf = 0x3F000000;   // 0.5
constexpr uint32_t kFMHalf = 0xBF000000;  // -0.5
constexpr uint32_t kF128 = 0x43000000;    // 128.0
constexpr uint32_t kF0299 = 0x3E991687;   // 0.299
constexpr uint32_t kF0587 = 0x3F1645A1;   // 0.587
constexpr uint32_t kF0114 = 0x3DE978D4;   // 0.114

// YUV to RGB by mode: 0/1 BT.601 full/limited range, 2/3 BT.709, 4/5 BT.2020
// (the offsets are output offsets, e.g. -179.455, 135.461, -226.816 in mode
// 0); 7 is mode 0 with the second and third inputs exchanged, 8 with the
// inputs in the order third, second, first; 6, 9 and 10 repeat mode 0.
constexpr CscTable kYuvToRgbBt601Full = {{Q(16777216), Q(0), Q(23521536), Q(16777216), Q(-5773824), Q(-11981312),
                                          Q(16777216), Q(29729280), Q(0), Q(-3010756608), Q(2272657408),
                                          Q(-3805347840)}};
// In mode 0 the offsets cancel neutral chroma exactly: the third input's factor 23521536 times 128
// is 3010756608, which the first offset subtracts. Inputs (Y, 128, 128) therefore give Y on all
// three outputs. Change a chroma factor and its row's offset together, or greys take on a tint.
constexpr CscTable kYuvToRgb[] = {
    kYuvToRgbBt601Full,
    {{Q(19535055), Q(0), Q(26776940), Q(19535055), Q(-6572642), Q(-13639373), Q(19535055), Q(33843503), Q(0),
      Q(-3740009203), Q(2274577099), Q(-4644529316)}},
    {{Q(16777216), Q(0), Q(26420760), Q(16777216), Q(-3142708), Q(-7853750), Q(16777216), Q(31131802), Q(0),
      Q(-3381857249), Q(1407546682), Q(-3984870657)}},
    {{Q(19535055), Q(0), Q(30077186), Q(19535055), Q(-3577741), Q(-8940746), Q(19535055), Q(35440191), Q(0),
      Q(-4162440711), Q(1289805523), Q(-4848905334)}},
    {{Q(16777216), Q(0), Q(24739683), Q(16777216), Q(-2760691), Q(-9585662), Q(16777216), Q(31564654), Q(0),
      Q(-3166679387), Q(1580333217), Q(-4040275735)}},
    {{Q(19535055), Q(0), Q(28163409), Q(19535055), Q(-3142876), Q(-10912237), Q(19535055), Q(35932938), Q(0),
      Q(-3917477252), Q(1486493550), Q(-4911976929)}},
    kYuvToRgbBt601Full,
    {{Q(16777216), Q(23521536), Q(0), Q(16777216), Q(-11981312), Q(-5773824), Q(16777216), Q(0), Q(29729280),
      Q(-3010756608), Q(2272657408), Q(-3805347840)}},
    {{Q(23521536), Q(0), Q(16777216), Q(-11981312), Q(-5773824), Q(16777216), Q(0), Q(29729280), Q(16777216),
      Q(-3010756608), Q(2272657408), Q(-3805347840)}},
    kYuvToRgbBt601Full,
    kYuvToRgbBt601Full,
};
// The mode is the row number, so new rows belong at the end; one put in between would renumber the
// modes behind it. Row 10 must exist because kYuvToRgbIndexMode names it.
static_assert(std::size(kYuvToRgb) == 11, "11 YUV-to-RGB modes");

// RGB to YUV by mode, as the YUV-to-RGB modes 0 to 5; mode 0's offsets are
// -0.5, 127.5, 127.5, the limited-range modes' 16, 128, 128, the other
// full-range modes' 0, 128, 128; 6 and 7 repeat mode 0.
constexpr CscTable kRgbToYuvBt601Full = {{Q(5016320), Q(9848320), Q(1912576), Q(-2831104), Q(-5557504), Q(8388608),
                                          Q(8388608), Q(-7024384), Q(-1364224), Q(-8388608), Q(2139095040),
                                          Q(2139095040)}};
// The first three entries of a row set the luma range. In mode 0 they add up to 16777216, which is
// 1.0; in mode 1 to 14408192, about 0.859, so white at 255 becomes about 219 and, with the offset
// 16, 235.
constexpr CscTable kRgbToYuv[] = {
    kRgbToYuvBt601Full,
    {{Q(4307968), Q(8457728), Q(1642496), Q(-2460160), Q(-4878336), Q(7368704), Q(7368704), Q(-6175232),
      Q(-1193984), Q(268435456), Q(2147483648), Q(2147483648)}},
    {{Q(3566836), Q(11999065), Q(1211315), Q(-1922166), Q(-6466442), Q(8388608), Q(8388608), Q(-7619373),
      Q(-769235), Q(0), Q(2147483648), Q(2147483648)}},
    {{Q(3063296), Q(10305024), Q(1040384), Q(-1688576), Q(-5680128), Q(7368704), Q(7368704), Q(-6693376),
      Q(-675840), Q(268435456), Q(2147483648), Q(2147483648)}},
    {{Q(4407375), Q(11374952), Q(994889), Q(-2342603), Q(-6046005), Q(8388608), Q(8388608), Q(-7713996),
      Q(-674612), Q(0), Q(2147483648), Q(2147483648)}},
    {{Q(3785216), Q(9768960), Q(854528), Q(-2057728), Q(-5310976), Q(7368704), Q(7368704), Q(-6776320),
      Q(-592896), Q(268435456), Q(2147483648), Q(2147483648)}},
    kRgbToYuvBt601Full,
    kRgbToYuvBt601Full,
};
static_assert(std::size(kRgbToYuv) == 8, "8 RGB-to-YUV modes");

// Fixed tables: entries not written are 0.
constexpr CscTable kRgbToGray = {{0, 0, 0, 0, 0, 0, Q(5016320), Q(9848320), Q(1912576), 0, 0, Q(-8388608)}};
// Grey is the third component in these tables. As a destination it is computed by entries 6 to 8
// and offset 11, so here the first input is copied to the third output.
constexpr CscTable kYuvToGray = {{0, 0, 0, 0, 0, 0, Q(16777216), 0, 0, 0, 0, 0}};
// As a source, grey is read through the third column (entries 2, 5 and 8). Luma copies it, and
// both chroma rows are 0 apart from their offset of 128, the neutral value.
constexpr CscTable kGrayToYuv = {{0, 0, Q(16777216), 0, 0, 0, 0, 0, 0, 0, Q(2147483648), Q(2147483648)}};
constexpr CscTable kGrayToRgb = {{0, 0, Q(16777216), 0, 0, Q(16777216), 0, 0, Q(16777216), 0, 0, 0}};
constexpr CscTable kRgbFp32ToGray = {{0, 0, 0, 0, 0, 0, F(kF0299), F(kF0587), F(kF0114), 0, 0, 0}};
// The second output draws on the third input alone, and the third output on the first input alone;
// each adds 0.5.
constexpr CscTable kRgbFp32ToYuv = {{F(kF0299), F(kF0587), F(kF0114), 0, 0, F(0x3EFBE76D) /* 0.492 */,
                                     F(0x3F608311) /* 0.877 */, 0, 0, 0, F(kFHalf), F(kFHalf)}};
// The factors of 1.0 stand in the third column, so luma is the third input here, unlike mode 0 of
// kYuvToRgb, where it is the first.
constexpr CscTable kYuvFp32ToRgb = {{F(0x3F91EB85) /* 1.14 */, 0, F(kF1), F(0xBF14BC69) /* -0.581 */,
                                     F(0xBECA3D71) /* -0.395 */, F(kF1), 0, F(0x40020C49) /* 2.032 */, F(kF1),
                                     F(kFMHalf), F(kFMHalf), 0}};
constexpr CscTable kYuvFp32ToGray = {{0, 0, 0, 0, 0, 0, F(kF1), 0, 0, 0, 0, 0}};
constexpr CscTable kGrayFp32ToRgb = {{0, 0, F(kF1), 0, 0, F(kF1), 0, 0, F(kF1), 0, 0, 0}};
constexpr CscTable kGrayFp32ToYuv = {{0, 0, F(kF1), 0, 0, 0, 0, 0, 0, 0, F(kF128), F(kF128)}};

// Row that the single-word GetCoeff(index) reads, since that call gets no setting. It repeats mode
// 0, and it must lie below the table's row count because the constructor indexes the table with it
// unchecked.
constexpr uint32_t kYuvToRgbIndexMode = 10;
constexpr uint32_t kRgbToYuvIndexMode = 7;
constexpr uint32_t kYuvToRgbUserFirst = 0;
// The user's 24 hardware entries hold both directions. Starting at 12, the twelve entries read end
// at 23, the last one.
constexpr uint32_t kRgbToYuvUserFirst = 12;

constexpr uint64_t kFloatCalShift = 32;
constexpr uint64_t kRgbFp32ToYuvModeBits = 0x01000100;

// Even indexes give the low half, odd ones the high half. The entry Q(-5773824) is 0xFFFFA7E600 in
// 40 bits, so its even word is 0xFFA7E600 and its odd word 0x000000FF; the sign is not extended
// past bit 39.
uint32_t WordOf(uint64_t entry, uint32_t index) {
  return static_cast<uint32_t>((index % 2 == 0) ? entry : entry >> 32);
}

}  // namespace

// ---- base ----------------------------------------------------------------------

void ColorConvertor::GetCoeff(uint32_t* words, const CscInfo& /* setting */) const {
  if (words == nullptr) return;
  // The one-argument call is virtual, so this loop serves the fixed-table converters with their
  // own table and DataConvertor with zeros. `words` must have room for 24 values.
  for (uint32_t i = 0; i < kCscWordNum; ++i) words[i] = GetCoeff(i);
}

uint64_t ColorConvertor::GetCscMode(VpcPictureFormat src, VpcPictureFormat dst) const {
  // The widening cast comes before the shift, as shifting a 32-bit value by 32 would be undefined.
  // A floating-point stage gets 0x100000000, that is, 1 in byte 4.
  return static_cast<uint64_t>(EnableFloatCal(src, dst) ? 1 : 0) << kFloatCalShift;
}

const ColorConvertor* ColorConvertor::GetColorConvertor(VpcPictureFormat src, VpcPictureFormat dst) {
  // The search list, in its fixed order; made on first use.
  static const ColorConvertor* const kConvertors[] = {
      &YuvToRgb::GetInstance(),      &RgbToYuv::GetInstance(),      &RgbToGray::GetInstance(),
      &YuvToGray::GetInstance(),     &GrayToYuv::GetInstance(),     &GrayToRgb::GetInstance(),
      &RgbFp32ToGray::GetInstance(), &RgbFp32ToYuv::GetInstance(),  &YuvFp32ToRgb::GetInstance(),
      &YuvFp32ToGray::GetInstance(), &GrayFp32ToRgb::GetInstance(), &GrayFp32ToYuv::GetInstance(),
  };
  // Source 48 with destination 64 finds YuvToRgb. Pairs within one family, such as 64 to 65, and
  // 8-bit to float pairs, such as 64 to 67, match no entry and end in null.
  for (const ColorConvertor* convertor : kConvertors) {
    if (convertor->IsSupport(src, dst)) return convertor;
  }
  return nullptr;
}

bool ColorConvertor::IsU8Field(VpcPictureFormat fmt) const { return kU8.Contains(fmt); }

bool ColorConvertor::IsFP32Field(VpcPictureFormat fmt) const { return kFp32.Contains(fmt); }

bool ColorConvertor::IsYuv422CscFmt(VpcPictureFormat src, VpcPictureFormat dst) const {
  return kYuv422Src.Contains(src) && kYuv422Dst.Contains(dst);
}

bool ColorConvertor::EnableFloatCal(VpcPictureFormat src, VpcPictureFormat dst) const {
  // Equal formats need no arithmetic. Otherwise a source outside the 8-bit families always
  // computes in float, while an 8-bit source does so only for a destination that is neither 8-bit
  // nor FP32: 64 to 66 gives true, 64 to 67 false, 67 to 64 true.
  return src != dst && !IsYuv422CscFmt(src, dst) && (!IsU8Field(src) || (!IsU8Field(dst) && !IsFP32Field(dst)));
}

// ---- table converters ------------------------------------------------------------

uint32_t TableConvertor::GetCoeff(uint32_t index) const {
  return index < kCscWordNum ? WordOf(table_.entry[index / 2], index) : 0;
}

bool TableConvertor::IsSupport(VpcPictureFormat src, VpcPictureFormat dst) const {
  return src_.Contains(src) && dst_.Contains(dst);
}

void MatrixConvertor::GetCoeff(uint32_t* words, const CscInfo& setting) const {
  if (words == nullptr) return;
  // The channel carries modes 0 to 5 or 100 only; any other mode beyond the
  // table reads row 0 rather than memory past it.
  const CscTable& row = modes_[setting.mode < modeNum_ ? setting.mode : 0];
  for (uint32_t i = 0; i < kCscWordNum; ++i) {
    const uint32_t e = i / 2;
    // The user's entries are split as they stand, so they must already be in 40-bit form. In
    // RgbToYuv with mode 100, word 5 has e = 2 and is the high half of coeff[14]. Mode 8 reads its
    // own row in YuvToRgb but row 0 in RgbToYuv, which has only 8 rows.
    const uint64_t entry = setting.mode == kCscModeUser ? setting.hwCoeff.coeff[userFirst_ + e] : row.entry[e];
    words[i] = WordOf(entry, i);
  }
}

// The base initialiser contains commas, hence the variadic parameter. The function-local static is
// initialised once even when several threads make the first call.
#define OVRA_VPC_DEFINE_CONVERTOR_(Name, ...) \
  Name::Name() : __VA_ARGS__ {}               \
  const Name& Name::GetInstance() {           \
    static const Name instance;               \
    return instance;                          \
  }

OVRA_VPC_DEFINE_CONVERTOR_(YuvToRgb, MatrixConvertor(kYuvToRgb, std::size(kYuvToRgb), kYuvToRgbIndexMode,
                                                     kYuvToRgbUserFirst, kYuv, kRgb))
OVRA_VPC_DEFINE_CONVERTOR_(RgbToYuv, MatrixConvertor(kRgbToYuv, std::size(kRgbToYuv), kRgbToYuvIndexMode,
                                                     kRgbToYuvUserFirst, kRgb, kYuv))
OVRA_VPC_DEFINE_CONVERTOR_(RgbToGray, TableConvertor(kRgbToGray, kRgb, kGray))
OVRA_VPC_DEFINE_CONVERTOR_(YuvToGray, TableConvertor(kYuvToGray, kYuv, kGray))
OVRA_VPC_DEFINE_CONVERTOR_(GrayToYuv, TableConvertor(kGrayToYuv, kGray, kYuv))
OVRA_VPC_DEFINE_CONVERTOR_(GrayToRgb, TableConvertor(kGrayToRgb, kGray, kRgb))
OVRA_VPC_DEFINE_CONVERTOR_(RgbFp32ToGray, TableConvertor(kRgbFp32ToGray, kRgbFloat, kGray))
OVRA_VPC_DEFINE_CONVERTOR_(RgbFp32ToYuv, TableConvertor(kRgbFp32ToYuv, kRgbFloat, kYuv))
OVRA_VPC_DEFINE_CONVERTOR_(YuvFp32ToRgb, TableConvertor(kYuvFp32ToRgb, kYuvFloat, kRgb))
OVRA_VPC_DEFINE_CONVERTOR_(YuvFp32ToGray, TableConvertor(kYuvFp32ToGray, kYuvFloat, kGray))
OVRA_VPC_DEFINE_CONVERTOR_(GrayFp32ToRgb, TableConvertor(kGrayFp32ToRgb, kGrayFloat, kRgb))
OVRA_VPC_DEFINE_CONVERTOR_(GrayFp32ToYuv, TableConvertor(kGrayFp32ToYuv, kGrayFloat, kYuv))

#undef OVRA_VPC_DEFINE_CONVERTOR_

uint64_t RgbFp32ToYuv::GetCscMode(VpcPictureFormat src, VpcPictureFormat dst) const {
  // A pair this converter supports has a float source and an 8-bit destination, so the float flag
  // is always set too and the word is 0x101000100.
  return ColorConvertor::GetCscMode(src, dst) | kRgbFp32ToYuvModeBits;
}

// ---- data converter ----------------------------------------------------------------

const DataConvertor& DataConvertor::GetInstance() {
  static const DataConvertor instance;
  return instance;
}

uint32_t DataConvertor::GetCoeff(uint32_t /* index */) const { return 0; }

// Because it accepts every pair, this converter must stay out of the search list: there it would
// hide the converters behind it and GetColorConvertor could no longer return null.
bool DataConvertor::IsSupport(VpcPictureFormat /* src */, VpcPictureFormat /* dst */) const { return true; }

}  // namespace Vpc
}  // namespace Ovra
