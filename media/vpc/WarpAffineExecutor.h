// The warp executor: one 2-D warp request as one to three vision pipeline
// passes. An affine warp programs the affine block with the inverse of the
// caller's 2 x 3 matrix; a table remap gives it the address of a remap
// lookup table (RemapLutTables.h) that the caller built in device memory.
// The affine block reads and writes only some formats: a pair that is not
// one of the eight single-pass pairs (the same format among 0, 11, 12, 13,
// 58, 138, 1012, 1013) runs a format pass and the affine pass through the
// channel's workspaces (two passes; three over both workspaces on chip type
// 5 for a 4:2:0 semi-planar source). A planar RGB picture on the graph path
// is warped as three single-plane passes (SplitRGBPlannerTo3Y8).
//
// The same class offers the matrix and table computations that the vision
// manager and the graph kernels run on an executor of the default
// constructor: the solver (WarpMatrixSolver.h), the affine and perspective
// transforms from point pairs, and the affine, perspective and coordinate-map
// tables, written in place (device run mode) or staged through page-locked
// host memory (HostTableStaging.h).
//
// Every check logs and reports its own refusal and answers false at the
// first failing rule; a setter answers false at once.
//
// Not thread-safe: an executor belongs to the thread that built it. The
// static format tables are constant.
#pragma once

#include <cstdint>
#include <vector>

#include "ko_mpi_vpc.h"
#include "vpc/OperatorExecutor.h"
#include "vpc/RemapLutTables.h"
#include "vpc/WarpMatrixSolver.h"

namespace Ovra {
namespace Vpc {

class WarpAffineExecutor : public OperatorExecutor {
 public:
  // Lookup-table remap and warp uses of a channel workspace (the func of
  // ko_mpi_vpc_set_chn_workspace).
  static constexpr uint32_t kRemapUse = 0;
  static constexpr uint32_t kWarpUse = 1;
  // Limits of CheckResolutionLimit.
  static constexpr uint32_t kMinWidth = 10;
  static constexpr uint32_t kMaxWidth = 4096;
  static constexpr uint32_t kMaxJpegdWidth = 8192;
  static constexpr uint32_t kMinHeight = 6;
  static constexpr uint32_t kMaxHeight = 8192;
  static constexpr double kMaxScalar = 255.0;

  // Copies of the two pictures, pass count 1, no workspaces, all own
  // members zero.
  WarpAffineExecutor(const ko_vpc_pic_info& src, const ko_vpc_pic_info& dst);
  // Zeroed pictures: for the matrix and table computations.
  WarpAffineExecutor();
  ~WarpAffineExecutor() override;

  // ---- virtual slots ---------------------------------------------------------
  // 2 on chip type 5, else 1.
  uint32_t GetChnWorkspaceCount() override;
  // Configures pass `passIndex` (dstIndex is not read); an index beyond the
  // pass structure configures nothing.
  void GenDrvCfg(Builder& builder, uint32_t passIndex, uint32_t dstIndex) override;

  // ---- setters ------------------------------------------------------------------
  // The checked affine warp: on chip type 8 CheckPaddingValue, then
  // CheckWarpAffinePara, CheckCommonPara2D, CheckChnWorkspacePara(1), then
  // SetWarpAffineParams.
  bool SetWarpAffinePara(const ko_transform_matrix& matrix, const ko_transform_config& config);
  // The checked table remap: on chip type 8 CheckPaddingValue, then
  // CheckLutPara, CheckWarpAffinePara, CheckCommonPara2D,
  // CheckChnWorkspacePara(0), CheckLutResolution, then SetRemapPara.
  bool SetAndCheckRemapPara(ko_remap_lut& lut, const ko_transform_config& config);
  // Without checks (the graph kernels): common 2-D settings, matrix mode and
  // the inverse matrix (a singular matrix gives six zero coefficients).
  void SetWarpAffineParams(const ko_transform_matrix& matrix, const ko_transform_config& config);
  // Without checks: common 2-D settings, table mode.
  void SetRemapPara(ko_remap_lut& lut, const ko_transform_config& config);
  // Three plane passes of a planar RGB source (formats 69 and 1006).
  void SplitRGBPlannerTo3Y8();
  // Common 3-D settings from the base's volumes.
  void SetCommonPara();

  // ---- checks ---------------------------------------------------------------------
  // Width in [10, 4096] ([10, 8192] on the JPEG decode path), height in
  // [6, 8192].
  bool CheckResolutionLimit(uint32_t width, uint32_t height) const;
  bool CheckPointPairPara(const ko_point_pair_info& points, uint32_t count) const;
  // The map's four sizes equal to the table's.
  bool CheckWarpMapPara(const ko_map_param& map, const ko_remap_lut& lut) const;
  bool CheckLutPara(ko_remap_lut& lut, uint32_t interpolation) const;
  bool CheckWarpAffinePara(const ko_transform_config& config) const;
  // Chip type 8: source format 1 or 2 and fill values truncating to 0 in
  // their low 8 bits.
  bool CheckPaddingValue(const ko_transform_config& config) const;
  bool CheckCommonPara2D() const;
  // The workspace rule; sets the pass count when it accepts.
  bool CheckChnWorkspacePara(uint32_t isAffine);
  bool CheckWidthAndHeightPara(uint32_t maxWidth, uint32_t maxHeight, bool isSource) const;
  bool CheckLutResolution(const ko_remap_lut& lut) const;

  // ---- the solver (WarpMatrixSolver.h) --------------------------------------------
  void Solve(Matrix a, Matrix b, Matrix& x, DecompMethod method);
  int32_t LuImpl(Matrix a, Matrix& b, double eps) const;
  void SvdImpl(Matrix& at, Matrix& w, Matrix& v, double eps) const;
  void SvdIteration(Matrix& at, std::vector<double>& w, Matrix& v, double eps) const;
  void SvbksbImpl(uint32_t m, uint32_t n, Matrix& w, Matrix& u, Matrix& v, Matrix& b, Matrix& x, double eps) const;
  void Invert(Matrix m, Matrix& inv) const;

  // ---- transforms and tables -------------------------------------------------------
  // [a, b, c, d, e, f] of u = a x + b y + c, v = d x + e y + f (source to
  // destination) from pairs 0 to 2; zeros for a singular system.
  void GetAffineMatrix(const ko_point_pair_info& points, Matrix& x);
  // Rows 0 and 1 of the matrix from the affine solution, row 2 and column 3
  // zero; the leading word is not written. False (nothing written) when the
  // point counts are not 3.
  bool GetAffineTransform(const ko_point_pair_info& points, ko_transform_matrix& matrix);
  // [m0 ... m7] of the homography from pairs 0 to 3.
  void GetPerspectiveMatrix(const ko_point_pair_info& points, Matrix& x);
  // The tables at lut.lut: checked table record and points (or maps), then
  // GetLut, in place in device run mode and staged otherwise.
  bool GetAffineLut(const ko_point_pair_info& points, ko_remap_lut& lut, uint32_t interpolation);
  bool GetPerspectiveLut(const ko_point_pair_info& points, ko_remap_lut& lut, uint32_t interpolation);
  bool GetRemapLut(const ko_map_param& map, ko_remap_lut& lut);
  // The graph path: the table of nine destination-to-source coefficients,
  // without checks, queued on the caller's stream (HostTableStaging).
  bool GetPerspectiveLutForExCpy(const std::vector<double>& coeffs, ko_remap_lut& lut, uint32_t interpolation,
                                 void* stream);
  // Table bytes of a destination: height x 8 x width when the resolution
  // passes, else 0 and false.
  bool GetLutSize(uint32_t width, uint32_t height, uint32_t& size) const;
  bool GetLut(const LutSeedParams& seed, const LutMemcpyParams& copy, ko_remap_lut& lut);
  void CalcLutByType(const LutSeedParams& seed, uint64_t buffer, const ko_remap_lut& lut) const;
  void CalcAffineLut(const std::vector<double>& coeffs, const ko_remap_lut& lut, uint32_t interpolation,
                     uint64_t buffer) const;
  void CalcPerspectiveLut(const std::vector<double>& coeffs, const ko_remap_lut& lut, uint32_t interpolation,
                          uint64_t buffer) const;
  void CalcRemapLut(const ko_map_param* map, const ko_remap_lut& lut, uint64_t buffer) const;

  // ---- reading the executor ------------------------------------------------------
  const Affine& AffinePara() const { return affine_; }
  bool Is3d() const { return is3d_; }
  const ko_vpc_pic_info& AffineInPic() const { return affineInPic_; }
  const ko_vpc_pic_info& AffineOutPic() const { return affineOutPic_; }
  bool IsSplitRgbPlanar() const { return isSplitRgbPlanar_; }
  const std::vector<ko_vpc_pic_info>& SrcPlanes() const { return srcPlanes_; }
  const std::vector<ko_vpc_pic_info>& DstPlanes() const { return dstPlanes_; }

 protected:
  void SetCommonPara2D(const ko_transform_config& config);
  void InitAffinePic(ko_vpc_pic_info& pic, const ko_vpc_pic_info& sizeFrom, uint32_t workspaceIndex);
  void ResetAffineDstPic(const ko_vpc_pic_info& pic);
  void SetAffineRdDu(Builder& builder) const;
  void GenAffineCfg(Builder& builder, const ko_vpc_pic_info& in, const ko_vpc_pic_info& out);
  void GenNormalCfg(Builder& builder, const ko_vpc_pic_info& in, const ko_vpc_pic_info& out) const;
  void GenSplitRGBChannelAffineCfg(Builder& builder, uint32_t planeIndex);
  uint32_t CalCacheControlMode() const;
  // Whether the pair is one of the single-pass pairs.
  bool IsSinglePass() const;
  // The two-pass order that converts the source first.
  bool ConvertsFirst() const;
  // The kernel of the executor's own source and destination formats.
  VpcPictureFormat UsualKernel() const;

  Affine affine_{};
  bool is3d_ = false;
  ko_vpc_pic_info affineInPic_{};
  ko_vpc_pic_info affineOutPic_{};
  // Set by the JPEG decode-and-rotate setter, which also sets the passes
  // and the workspaces.
  bool isJpegdPath_ = false;
  bool isSplitRgbPlanar_ = false;
  std::vector<ko_vpc_pic_info> srcPlanes_;
  std::vector<ko_vpc_pic_info> dstPlanes_;
};

}  // namespace Vpc
}  // namespace Ovra
