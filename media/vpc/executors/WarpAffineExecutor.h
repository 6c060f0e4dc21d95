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
// Built from two volumes (format 138), the executor resamples one volume
// into another with the affine block's 3-D mode: a flip along any axis, a
// per-axis rescale, or a general transform about the volume's centre. The
// pictures it hands the builder are one slice of each volume; the Affine
// record carries the depths.
//
// Rotations by 90 and 270 degrees and the upright turn of a decoded JPEG
// picture (its Exif orientation) run as ordinary affine warps over a matrix
// built here.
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
#include "vpc/executors/OperatorExecutor.h"
#include "vpc/executors/RemapLutTables.h"
#include "vpc/executors/WarpMatrixSolver.h"

namespace Ovra {
namespace Vpc {

// The Exif orientation of a decoded JPEG picture: how the stored picture
// must be turned or mirrored to stand upright.
enum class Orientation : uint32_t {
  kUpright = 1,
  kMirrorLeftRight = 2,
  kTurn180 = 3,
  kMirrorTopBottom = 4,
  kTranspose = 5,
  kTurn90Clockwise = 6,
  kTransverse = 7,
  kTurn90CounterClockwise = 8,
};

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
  // Copies of two volumes, every 2-D picture zero, one pass, all own
  // members zero.
  WarpAffineExecutor(const ko_vpc_3d_pic_info& source, const ko_vpc_3d_pic_info& dest);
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

  // ---- volumes ---------------------------------------------------------------------
  // Both volumes of format 138 (source first), then the edition's volume
  // check of each ("check input picture failed" / "check output picture
  // failed", internal errors).
  bool CheckPicPara() const;
  // CheckPicPara, then nearest sampling with a zero fill and the flip
  // matrix: -1 and the axis length minus one along each flagged axis.
  bool SetOrientationPara(const ko_orientation_3d_config& config);
  // pix_dim[0..2] above 0 (NaN refused), interpolation and border type 0 or
  // 1, then CheckPicPara.
  bool CheckSpacingPara(const ko_spacing_3d_config& config) const;
  // The checks, then the diagonal matrix of pix_dim (x, y, z) about voxel
  // (0, 0, 0).
  bool SetSpacingPara(const ko_spacing_3d_config& config);
  // Interpolation and border type 0 or 1, then CheckPicPara.
  bool CheckAffinePara(const ko_affine_3d_config& config) const;
  // The checks, then the matrix of GetAffineMatrix3d.
  bool SetAffinePara(const ko_affine_3d_config& config);
  // Rows 0 to 2 of the 4 x 4 product that rotates, shears, translates and
  // scales about the centre of `source` (destination voxel to source voxel),
  // twelve floats row-major into `matrix`.
  void GetAffineMatrix3d(ko_vpc_3d_pic_info source, ko_affine_3d_config config, float* matrix) const;

  // ---- rotation and orientation ----------------------------------------------------
  // Rows 0 and 1 of the matrix that turns by `angle` degrees (counter-
  // clockwise on the screen) and scales about `center`; row 2 zero; the
  // leading word is not written.
  void GetRotationMatrix(ko_float_point center, double angle, double scale, ko_transform_matrix& matrix) const;
  // Rotation 0 or 2, equal formats of the rotation set, and the sides
  // swapped.
  bool CheckRotatetPicPara(ko_rotation rotation) const;
  // The checks, the matrix of a quarter turn (rotation 0: 90 degrees
  // clockwise, 2: 270), then SetWarpAffinePara with a zero configuration.
  bool SetRotatePara(ko_rotation rotation);
  // The matrix that turns a width x height picture of Exif orientation
  // `orientation` upright; false (nothing written) outside [1, 8].
  bool GetJpegdMatrix(ko_transform_matrix& matrix, uint32_t width, uint32_t height, uint32_t orientation);
  // Orientations 1, 3, 6 and 8 as rotations; any other writes nothing.
  void GetJpegdRotation(ko_transform_matrix& matrix, float width, float height, Orientation orientation);
  // Orientations 2, 4, 5 and 7 from three corner pairs; any other writes
  // nothing.
  void GetJpegdTransform(ko_transform_matrix& matrix, float width, float height, Orientation orientation);
  // Marks the executor for the JPEG decode path (width limit 8192, no
  // format-pair check, the decoder's buffers in place of channel
  // workspaces), appends one workspace per device address in order and sets
  // the pass count from the source format (the decoded picture's, which is
  // the output's).
  void SetJpegdPara(const std::vector<uint64_t>& addresses);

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
  // The workspace rule; sets the pass count when it accepts. On the JPEG
  // decode path: CheckJpegdWorkspaces.
  bool CheckChnWorkspacePara(uint32_t isAffine);
  // The JPEG decode path: the passes SetJpegdPara counted need their
  // intermediate buffers (workspace 0 for two passes, 0 and 1 for three),
  // each at a device address other than 0; refused with "Size of jpegd
  // workspace" before any pass is built.
  bool CheckJpegdWorkspaces() const;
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
  bool IsJpegdPath() const { return isJpegdPath_; }
  const std::vector<ko_vpc_pic_info>& SrcPlanes() const { return srcPlanes_; }
  const std::vector<ko_vpc_pic_info>& DstPlanes() const { return dstPlanes_; }

 protected:
  void SetCommonPara2D(const ko_transform_config& config);
  // One slice of each volume as the 2-D pictures, SetCommonPara, and the
  // twelve coefficients of the 3 x 4 matrix.
  void PrepareVolumes(const float (&coef)[12]);
  // Sampling, border and fill of a spacing or general 3-D request.
  void SetVolumeSampling(uint32_t interpolation, uint32_t borderType, const double (&padding)[3]);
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
