// MosaicExecutor: pixelates rectangular regions of a picture in blocks of 8,
// 16 or 32 pixels. The result is the source with every region pixelated,
// written to the destination.
//
// A caller builds it on its stack with the request's source and destination,
// calls SetUserPara once, and on true hands it to the vision processor. The
// pipeline pixelates 4 regions of one block size per pass, so a request of n
// regions runs ceil(n / 4) passes in one task, pass 0 source to destination,
// later passes the destination in place; passes may differ in block size.
// A region may reach beyond the picture on any side as long as it overlaps
// it. Only the PellV2 builder has a mosaic stage.
//
// Owns its lists and nothing else. Not thread-safe: it belongs to the thread
// that built it.
#pragma once

#include <cstdint>
#include <vector>

#include "ko_mpi_vpc.h"
#include "vpc/executors/ExecutorPasses.h"
#include "vpc/executors/OperatorExecutor.h"

namespace Ovra {
namespace Vpc {

class MosaicExecutor : public OperatorExecutor {
 public:
  static constexpr uint32_t kMaxRegionNum = 100;
  static constexpr uint32_t kRegionsPerPass = 4;

  MosaicExecutor(const ko_vpc_pic_info& srcPic, const ko_vpc_pic_info& dstPic);
  ~MosaicExecutor() override;

  // The count is stored, then checked (1 to 100); every region is stored,
  // then the pictures and then the regions are checked. True when all were
  // accepted.
  bool SetUserPara(const ko_mosaic* mosaics, uint32_t count);

  // Pass srcIdx: the pass start, then its regions into the mosaic stage.
  void GenDrvCfg(Builder& builder, uint32_t srcIdx, uint32_t dstIdx) override;

  // The pictures, then CheckMosaicPara.
  bool CheckUserPara() const;
  // Per pass: its block size (that of its first region) 1, 2 or 3; per
  // region the pass's block size, at least 8 x 8, a start before the source's
  // right and bottom edges and an end beyond column and row 0 (32-bit signed
  // sums, wrapping).
  bool CheckMosaicPara() const;

  uint32_t MosaicNum() const { return mosaicNum_; }
  const std::vector<std::vector<ko_mosaic>>& PassRegions() const { return regions_; }
  const std::vector<ko_vpc_pic_info>& PassSrcPics() const { return passes_.Inputs(); }

 private:
  uint32_t mosaicNum_ = 0;
  std::vector<std::vector<ko_mosaic>> regions_;
  PassScheme passes_;
};

}  // namespace Vpc
}  // namespace Ovra
