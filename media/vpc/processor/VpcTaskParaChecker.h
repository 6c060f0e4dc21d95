// VpcTaskParaChecker: whether the pictures and parameters of a vision task are
// within what the chip edition's hardware can do, asked before the task is
// built. The executors' setters call the picture, format and limit checks;
// the graph-operator path calls the ForGraph forms, which admit smaller
// pictures; the vision manager reads the check-result word after a refused
// setter.
//
// Every check answers true or false. A check that refuses logs the refusal
// and reports it itself (VpcRefusal.h); the caller only sees false and
// chooses its own error code. One refusal, a picture buffer that the driver
// does not take for usable device memory, also leaves 0xA0078011 in the
// check-result word.
//
// The base holds what is common to the editions; the edition classes
// (VpcTaskParaCheckerTarnV2 for chip type 5, VpcTaskParaCheckerPellV2 for 7
// and 8) answer the virtual questions. GetChecker picks the one of the chip
// that runs from a map built while the library loads.
//
// Thread-safe: the checks take no lock and write nothing shared. The format
// families are built once under the one-time initialisation of
// function-local statics, the edition map is read-only after load, and the
// check-result word is kept per thread (shared by both editions), so that a
// code is read back by the thread whose check stored it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <set>

#include "ko_mpi_vpc.h"

namespace Ovra {
namespace Vpc {

// The calling interface of a resize request; selects its interpolations.
enum InterfaceType : uint32_t {
  INTERFACE_TYPE_MPI = 0,  // the ko_mpi_vpc_* calls: 0 and 1
  INTERFACE_TYPE_TVL = 1,  // the descriptor media API's bridge entry points: 0, 1 and 5
};

// Whether `value` is one of a fixed list of values.
template <size_t N>
constexpr bool IsListed(const uint32_t (&values)[N], uint32_t value) {
  for (uint32_t listed : values) {
    if (listed == value) return true;
  }
  return false;
}

// One format, or an inclusive run of formats, of a format family.
struct FormatSpan {
  // Implicit, so that a lone format stands in a list of spans as itself.
  constexpr FormatSpan(uint32_t format) : first(format), last(format) {}
  constexpr FormatSpan(uint32_t firstFormat, uint32_t lastFormat) : first(firstFormat), last(lastFormat) {}
  uint32_t first;
  uint32_t last;
};

class VpcTaskParaChecker {
 public:
  using FormatSet = std::set<uint32_t>;

  // The family made of `spans` (for the function-local statics that hold the
  // families).
  static FormatSet MakeFormatSet(std::initializer_list<FormatSpan> spans);

  // The checker of the chip type PlatformInfo holds now (read at every call);
  // null on a chip type without one (2, 4, 9). Not owned by the caller.
  static VpcTaskParaChecker* GetChecker();

  VpcTaskParaChecker() = default;
  virtual ~VpcTaskParaChecker() = default;
  VpcTaskParaChecker(const VpcTaskParaChecker&) = delete;
  VpcTaskParaChecker& operator=(const VpcTaskParaChecker&) = delete;

  // Questions each edition answers (refusals reported unless noted).
  virtual bool CheckInterpolationType(uint32_t interpolation) const = 0;
  virtual bool CheckPaddingType(ko_vpc_bord_type borderType) const = 0;
  // Floating-point formats; false here, without a log.
  virtual bool CheckRgbFpFormat(ko_pixel_format format) const;
  virtual bool CheckYFpFormat(ko_pixel_format format) const;
  virtual bool CheckOpSupportedFormatFp(ko_pixel_format src, ko_pixel_format dst) const;
  // Both size ratios out/in within [1/32, 16].
  virtual bool CheckYuvScaleResolution(uint32_t inWidth, uint32_t inHeight, uint32_t outWidth,
                                       uint32_t outHeight) const;
  virtual bool CheckSupportedSrcFormat(ko_pixel_format format) const = 0;
  virtual bool CheckSupportedDstFormat(ko_pixel_format format) const = 0;
  virtual bool CheckAffinePicFormat(ko_pixel_format src, ko_pixel_format dst) const = 0;

  // The calling thread's check-result word: SetCheckRet stores a code,
  // GetAndResetCheckRet returns it (0 when none is pending) and clears it.
  static void SetCheckRet(int32_t code);
  static int32_t GetAndResetCheckRet();

  // Caller memory the device reads or writes, other than a picture record
  // (volumes, overlay pictures, remap tables): in host run mode the driver
  // is asked about [address, address + need - 1], and a refusal leaves
  // 0xA0078011 in the check-result word (the line is the driver query's).
  // True without asking in device run mode and for need 0.
  static bool CheckDeviceMemory(uint64_t address, uint64_t need);

  // Pictures and limits. The plain forms serve the media API and its bridge,
  // the ForGraph forms the graph operators.
  bool CheckResolutionLimit(uint32_t width, uint32_t height) const;
  bool CheckResolutionLimitForGraph(uint32_t width, uint32_t height) const;
  bool CheckStride(const ko_vpc_pic_info& pic) const;
  bool CheckStrideForGraph(const ko_vpc_pic_info& pic) const;
  // Present, large enough for its strides and format, and (in host run mode)
  // usable device memory of the current device.
  bool CheckBuffer(const ko_vpc_pic_info& pic) const;
  // Edition format, CheckFormatLimit, size, stride, buffer; the first refusal
  // ends the check.
  bool CheckSrcPicPara(const ko_vpc_pic_info& pic) const;
  bool CheckDstPicPara(const ko_vpc_pic_info& pic) const;
  bool CheckSrcPicParaForGraph(const ko_vpc_pic_info& pic) const;
  bool CheckDstPicParaForGraph(const ko_vpc_pic_info& pic) const;

  bool CheckResolutionLimit3d(const ko_vpc_3d_pic_info& pic) const;
  // Present and exactly height x depth x least width stride bytes.
  bool CheckBuffer3d(const ko_vpc_3d_pic_info& pic) const;
  // CheckSupportedFormat3d, CheckResolutionLimit3d, CheckBuffer3d.
  bool Check3dPicPara(const ko_vpc_3d_pic_info& pic) const;

  bool CheckOpResolutionLimit(const ko_vpc_pic_info& in, const ko_vpc_pic_info& out) const;
  bool CheckOpResolutionLimitForGraph(const ko_vpc_pic_info& in, const ko_vpc_pic_info& out) const;
  bool CheckOpHeightAndWidth(const ko_vpc_pic_info& in, const ko_vpc_pic_info& out) const;
  bool CheckOpCommonPara(const ko_vpc_pic_info& in, const ko_vpc_pic_info& out) const;
  bool CheckOpCommonParaForGraph(const ko_vpc_pic_info& in, const ko_vpc_pic_info& out) const;

  // Format families and the predicates over them; none of these logs.
  bool FindFmt(const FormatSet& formats, uint32_t format) const;
  bool BuffSizeX1dot5(ko_pixel_format format) const;
  bool BuffSizeX2(ko_pixel_format format) const;
  bool BuffSizeX3(ko_pixel_format format) const;
  bool IsSupportedSrcYuv(ko_pixel_format format) const;
  bool IsSupportedDstYuv(ko_pixel_format format) const;
  bool IsSupportedRgbU8(ko_pixel_format format) const;
  bool CheckRgbInAndRgbOrYuvOut(ko_pixel_format in, ko_pixel_format out) const;
  bool CheckYuvInAndYuvOut(ko_pixel_format in, ko_pixel_format out) const;
  bool CheckYuvInAndRgbOut(ko_pixel_format in, ko_pixel_format out) const;
  bool CheckXrgbInAndXrgbOut(ko_pixel_format in, ko_pixel_format out) const;
  bool CheckSrcYuvInExcludeYuv444(ko_pixel_format format) const;
  bool CheckOpSupportedFormatU8(ko_pixel_format format) const;

  // Format checks that refuse.
  // The edition's warp pair check on the two pictures' formats.
  bool CheckAffinePicFormat(const ko_vpc_pic_info& src, const ko_vpc_pic_info& dst) const;
  bool CheckYuvScaleFormat(ko_pixel_format in, ko_pixel_format out) const;
  bool CheckCachePicFormat(ko_pixel_format format) const;
  bool CheckSupportedFormat3d(const ko_vpc_3d_pic_info& pic) const;
  // The 4:2:0, 4:4:0, 4:2:2 and 4:1:1 size rules, in that order.
  bool CheckFormatLimit(ko_pixel_format format, uint32_t width, uint32_t height) const;
  bool CheckYuv420Limit(ko_pixel_format format, uint32_t width, uint32_t height) const;
  bool CheckYuv440Limit(ko_pixel_format format, uint32_t width, uint32_t height) const;
  bool CheckYuv422Limit(ko_pixel_format format, uint32_t width) const;
  bool CheckYuv411Limit(ko_pixel_format format, uint32_t width) const;
  // Interface type 0 allows 0 and 1, type 1 also 5; any other type nothing.
  bool CheckResizeInterpolation(uint32_t interpolation, InterfaceType type) const;

 private:
  using FormatCheck = bool (VpcTaskParaChecker::*)(ko_pixel_format) const;

  // The composite picture check with the edition's format check of its side.
  bool CheckPicPara(const ko_vpc_pic_info& pic, FormatCheck editionFormat, bool forGraph) const;
  // The driver's answer on [address, address + need - 1].
  static bool CheckMemUsable(uint64_t address, uint64_t need);

  // Per thread, shared by every checker instance; 0 when no code is pending.
  static thread_local int32_t checkRet_;
};

}  // namespace Vpc
}  // namespace Ovra
