// CoverExecutor: fills regions of a picture with a solid colour: covers
// (rectangles or quadrilaterals) and straight lines of a given thickness,
// which it turns into quadrilateral covers. The result is the source with
// every region filled, written to the destination.
//
// A caller builds it on its stack with the request's source and destination,
// calls exactly one of the two setters once, and on true hands it to the
// vision processor. The pipeline fills 8 regions per pass, so a request of n
// regions runs ceil(n / 8) passes in one task, pass 0 source to destination,
// later passes the destination in place. Regions may lie anywhere, also
// outside the picture. Only the PellV2 builder has a cover stage.
//
// Owns its lists and nothing else. Not thread-safe: it belongs to the thread
// that built it.
#pragma once

#include <cstdint>
#include <vector>

#include "ko_mpi_vpc.h"
#include "vpc/config/VpcCfgPayload.h"
#include "vpc/executors/ExecutorPasses.h"
#include "vpc/executors/OperatorExecutor.h"

namespace Ovra {
namespace Vpc {

class CoverExecutor : public OperatorExecutor {
 public:
  static constexpr uint32_t kMaxRegionNum = 100;
  static constexpr uint32_t kRegionsPerPass = 8;

  CoverExecutor(const ko_vpc_pic_info& srcPic, const ko_vpc_pic_info& dstPic);
  ~CoverExecutor() override;

  // The count is stored, then checked (1 to 100); the regions are checked
  // and converted in order, the first refusal ending the setter; then the
  // pictures. True when everything was accepted.
  bool SetCoverPara(const ko_cover* covers, uint32_t count);
  bool SetLinePara(const ko_line* lines, uint32_t count);

  // Pass srcIdx: the pass start, then its regions into the cover stage.
  void GenDrvCfg(Builder& builder, uint32_t srcIdx, uint32_t dstIdx) override;

  // ---- the steps of the setters (exposed for their tests) -------------------
  void ConfigSrcPicInfo(uint32_t count);
  // The six slopes of the region's corner pairs (0,1) (0,2) (0,3) (1,2)
  // (1,3) (2,3).
  static void SetCoverSlope(CoverRegion& region);
  // Change of x per row from a to b in Q14, computed in single precision and
  // truncated toward zero; 0 for a horizontal edge. A quotient beyond the
  // 32-bit range saturates, one that is not a number is 0.
  static int32_t CalcPointSlope(const CoverPoint& a, const CoverPoint& b);
  bool CheckCoverPara(const ko_cover& cover) const;
  bool CheckCoverRect(const ko_rect& rect) const;
  bool CheckCoverQuadPoint(const ko_quad_cover& quad) const;
  bool CheckLinePara(const ko_line& line) const;
  bool CheckColorValidity(uint32_t color) const;
  bool CheckUserPara() const;
  static bool IsPicFmtYuv420(ko_pixel_format format);
  static bool IsPicFmtYuv422(ko_pixel_format format);

  // ---- reading the executor -------------------------------------------------
  uint32_t CoverNum() const { return coverNum_; }
  uint32_t LineNum() const { return lineNum_; }
  const std::vector<std::vector<CoverRegion>>& PassRegions() const { return regions_; }
  const std::vector<ko_vpc_pic_info>& PassSrcPics() const { return passes_.Inputs(); }

 private:
  // The walk both setters share: the count into `storedCount`, its rule,
  // a missing array (`arrayParam`), the passes, then `toRegion`(element,
  // region) per element, which checks and converts it; then the pictures.
  // The setter's own refusals name `site`.
  template <typename Element, typename ToRegion>
  bool StoreRegions(const ovra::log::CallSite& site, const Element* elements, uint32_t count, uint32_t& storedCount,
                    const char* countParam, const char* countReason, const char* arrayParam, ToRegion&& toRegion);
  // The source is YUV 4:2:0 or 4:2:2: points and rectangles 2-aligned.
  bool NeedsEvenPoints() const;

  uint32_t coverNum_ = 0;
  uint32_t lineNum_ = 0;
  std::vector<std::vector<CoverRegion>> regions_;
  PassScheme passes_;
};

}  // namespace Vpc
}  // namespace Ovra
