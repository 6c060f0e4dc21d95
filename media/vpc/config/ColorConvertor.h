// Colour converters of the vision pipeline's conversion stages.
//
// A stage converts from a source to a destination VPC format (the input stage
// from the picture's format to the kernel format, an output stage from the
// kernel format to the destination's). The pair alone chooses the converter:
// GetColorConvertor searches a fixed list of twelve converters, each of which
// answers for one family of source formats and one of destination formats,
// in this order: YuvToRgb, RgbToYuv, RgbToGray, YuvToGray, GrayToYuv,
// GrayToRgb, RgbFp32ToGray, RgbFp32ToYuv, YuvFp32ToRgb, YuvFp32ToGray,
// GrayFp32ToRgb, GrayFp32ToYuv. A pair none of them handles is plain data
// conversion: the caller then takes the mode word of DataConvertor.
//
// A converter supplies the 24 coefficient words of the stage's Csc payload:
// twelve 64-bit table entries (a 3 x 3 matrix by rows, then three offsets),
// entry e giving word 2e (its low half) and word 2e + 1 (its high half).
// Fixed-point entries hold a 40-bit two's-complement value with 24 fraction
// bits; float entries an IEEE single in the low half. YuvToRgb and RgbToYuv
// take their entries from the channel's CscInfo: the row of its mode in their
// matrix table, or, for mode 100, the user's hardware words 0 to 11
// (YuvToRgb) or 12 to 23 (RgbToYuv).
//
// Every converter is a process-wide singleton made on first use and never
// destroyed before exit. Thread-safe: the converters hold only constant data.
#pragma once

#include <cstddef>
#include <cstdint>

#include "CscInfo.h"
#include "FormatConfig.h"

namespace Ovra {
namespace Vpc {

constexpr uint32_t kCscWordNum = 24;

class ColorConvertor {
 public:
  // Coefficient word `index` (0 to 23) of the converter's fixed table; 0 for
  // an index beyond it.
  virtual uint32_t GetCoeff(uint32_t index) const = 0;
  // Fills words[0..23]. The base writes GetCoeff(i) and ignores the setting.
  virtual void GetCoeff(uint32_t* words, const CscInfo& setting) const;
  virtual bool IsSupport(VpcPictureFormat src, VpcPictureFormat dst) const = 0;
  // Mode word of the stage: bits 32 to 39 hold EnableFloatCal(src, dst); the
  // builder stores bytes 0 to 4 of it.
  virtual uint64_t GetCscMode(VpcPictureFormat src, VpcPictureFormat dst) const;
  virtual ~ColorConvertor() = default;

  // The first converter of the list that supports the pair; null when none.
  static const ColorConvertor* GetColorConvertor(VpcPictureFormat src, VpcPictureFormat dst);

  // In the 8-bit YUV, RGB or grey family.
  bool IsU8Field(VpcPictureFormat fmt) const;
  // One of the 32-bit float formats 34, 67 and 82.
  bool IsFP32Field(VpcPictureFormat fmt) const;
  // A YUV 4:2:2 source (1, 17, 48) going to 0, 1, 17 or 48.
  bool IsYuv422CscFmt(VpcPictureFormat src, VpcPictureFormat dst) const;
  // Whether the stage computes in floating point.
  bool EnableFloatCal(VpcPictureFormat src, VpcPictureFormat dst) const;

  ColorConvertor(const ColorConvertor&) = delete;
  ColorConvertor& operator=(const ColorConvertor&) = delete;

 protected:
  ColorConvertor() = default;
};

// Twelve 64-bit table entries.
struct CscTable {
  uint64_t entry[kCscWordNum / 2];
};

// A set of VPC formats below 128.
class FormatSet {
 public:
  constexpr FormatSet() = default;
  template <size_t N>
  constexpr explicit FormatSet(const uint32_t (&formats)[N]) {
    for (uint32_t f : formats) bits_[f / 64] |= uint64_t{1} << (f % 64);
  }
  constexpr bool Contains(uint32_t fmt) const { return fmt < 128 && ((bits_[fmt / 64] >> (fmt % 64)) & 1U) != 0; }
  constexpr FormatSet operator|(const FormatSet& other) const {
    FormatSet both;
    both.bits_[0] = bits_[0] | other.bits_[0];
    both.bits_[1] = bits_[1] | other.bits_[1];
    return both;
  }

 private:
  uint64_t bits_[2] = {0, 0};
};

// A converter with one fixed table and one source and destination family.
class TableConvertor : public ColorConvertor {
 public:
  uint32_t GetCoeff(uint32_t index) const override;
  using ColorConvertor::GetCoeff;
  bool IsSupport(VpcPictureFormat src, VpcPictureFormat dst) const override;

 protected:
  TableConvertor(const CscTable& table, const FormatSet& src, const FormatSet& dst)
      : table_(table), src_(src), dst_(dst) {}

 private:
  const CscTable& table_;
  const FormatSet& src_;
  const FormatSet& dst_;
};

// A YUV/RGB converter: its words follow the channel's setting.
class MatrixConvertor : public TableConvertor {
 public:
  using TableConvertor::GetCoeff;
  void GetCoeff(uint32_t* words, const CscInfo& setting) const override;

 protected:
  // `modes` holds `modeNum` rows; GetCoeff(index) reads row `indexMode`;
  // mode 100 reads the setting's hardware words from `userFirst` on; a mode
  // beyond the rows reads row 0.
  MatrixConvertor(const CscTable* modes, uint32_t modeNum, uint32_t indexMode, uint32_t userFirst,
                  const FormatSet& src, const FormatSet& dst)
      : TableConvertor(modes[indexMode], src, dst), modes_(modes), modeNum_(modeNum), userFirst_(userFirst) {}

 private:
  const CscTable* modes_;
  uint32_t modeNum_;
  uint32_t userFirst_;
};

#define OVRA_VPC_CONVERTOR_(Name, Base)   \
  class Name final : public Base {        \
   public:                                \
    static const Name& GetInstance();     \
                                          \
   private:                               \
    Name();                               \
  }

OVRA_VPC_CONVERTOR_(YuvToRgb, MatrixConvertor);
OVRA_VPC_CONVERTOR_(RgbToYuv, MatrixConvertor);
OVRA_VPC_CONVERTOR_(RgbToGray, TableConvertor);
OVRA_VPC_CONVERTOR_(YuvToGray, TableConvertor);
OVRA_VPC_CONVERTOR_(GrayToYuv, TableConvertor);
OVRA_VPC_CONVERTOR_(GrayToRgb, TableConvertor);
OVRA_VPC_CONVERTOR_(RgbFp32ToGray, TableConvertor);
OVRA_VPC_CONVERTOR_(YuvFp32ToRgb, TableConvertor);
OVRA_VPC_CONVERTOR_(YuvFp32ToGray, TableConvertor);
OVRA_VPC_CONVERTOR_(GrayFp32ToRgb, TableConvertor);
OVRA_VPC_CONVERTOR_(GrayFp32ToYuv, TableConvertor);

#undef OVRA_VPC_CONVERTOR_

// RGB float to YUV: its mode word also sets bits 8 and 24.
class RgbFp32ToYuv final : public TableConvertor {
 public:
  static const RgbFp32ToYuv& GetInstance();
  uint64_t GetCscMode(VpcPictureFormat src, VpcPictureFormat dst) const override;

 private:
  RgbFp32ToYuv();
};

// Plain data conversion: every pair, all words 0. Not in the search list.
class DataConvertor final : public ColorConvertor {
 public:
  static const DataConvertor& GetInstance();
  uint32_t GetCoeff(uint32_t index) const override;
  using ColorConvertor::GetCoeff;
  bool IsSupport(VpcPictureFormat src, VpcPictureFormat dst) const override;

 private:
  DataConvertor() = default;
};

}  // namespace Vpc
}  // namespace Ovra
