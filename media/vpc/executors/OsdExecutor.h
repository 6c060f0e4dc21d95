// OsdExecutor: overlays up to 100 small pictures (on-screen-display regions)
// onto a picture. Each region carries the overlay's address, stride, size and
// position, its inner format, the alphas of format 33, the inverted-colour
// switches and, when both pictures are YUV, the coefficients that convert the
// overlay's colours to YUV; every pass carries the request's 16 colour-table
// words.
//
// A caller builds it on its stack with the request's source and destination,
// calls SetOsdPara once, and on true hands it to the vision processor. The
// OSD block takes 8 regions per pass, so a request of n regions runs
// ceil(n / 8) passes in one task, pass 0 source to destination, later passes
// the destination in place. A region must lie inside the source picture.
// Only the PellV2 builder has an OSD stage.
//
// Owns its lists and nothing else; the overlay pictures stay the caller's.
// Not thread-safe: it belongs to the thread that built it.
#pragma once

#include <cstdint>
#include <vector>

#include "ko_mpi_vpc.h"
#include "vpc/config/VpcCfgPayload.h"
#include "vpc/executors/ExecutorPasses.h"
#include "vpc/executors/OperatorExecutor.h"

namespace Ovra {
namespace Vpc {

class OsdExecutor : public OperatorExecutor {
 public:
  static constexpr uint32_t kMaxRegionNum = 100;
  static constexpr uint32_t kRegionsPerPass = 8;
  static constexpr uint32_t kTableWordNum = 16;

  OsdExecutor(const ko_vpc_pic_info& srcPic, const ko_vpc_pic_info& dstPic);
  ~OsdExecutor() override;

  // The count is stored, then checked (1 to 100); the regions are checked
  // and converted in order, the first refusal ending the setter; then the
  // 16 table words are kept and the pictures checked. True when everything
  // was accepted.
  bool SetOsdPara(const ko_osd* osd, const uint32_t* table, uint32_t count);

  // Pass srcIdx: the pass start, then its regions and the table into the
  // OSD stage.
  void GenDrvCfg(Builder& builder, uint32_t srcIdx, uint32_t dstIdx) override;

  // ---- the steps of the setter (exposed for their tests) --------------------
  // Region `index`: its address, inverted-colour type, alphas (format 33),
  // stride, then its place inside the source picture.
  bool CheckOsdPara(const ko_osd& osd, uint32_t index) const;
  // The stride rule of the overlay format; other formats refused.
  bool CheckOsdPicStride(ko_pixel_format format, uint32_t stride, uint32_t width, uint32_t index) const;
  // Inner format of an accepted overlay format.
  static uint32_t GetOsdInnerFmt(ko_pixel_format format);
  static void SetOsdInvertedColor(OsdRegion& region, uint32_t type);
  // cscEn and the 24 coefficient words of the converter from 65 to 49.
  static void SetOsdCscPara(OsdRegion& region);
  bool CheckUserPara() const;

  uint32_t OsdNum() const { return osdNum_; }
  const std::vector<std::vector<OsdRegion>>& PassRegions() const { return osdRegions_; }
  const uint32_t* OsdTable() const { return osdTable_; }
  const std::vector<ko_vpc_pic_info>& PassSrcPics() const { return passSrcPics_.Inputs(); }

 private:
  std::vector<std::vector<OsdRegion>> osdRegions_;
  uint32_t osdNum_ = 0;
  uint32_t osdTable_[kTableWordNum] = {};
  PassScheme passSrcPics_;
};

}  // namespace Vpc
}  // namespace Ovra
