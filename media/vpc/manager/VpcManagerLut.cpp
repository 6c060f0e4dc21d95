// The vision manager's remap lookup tables: their size, the tables built on
// the host from point pairs or coordinate maps into the caller's table
// memory (no channel, no processor), and the remap of a picture through a
// table as a vision task.
#include <cstdint>

#include "vpc/executors/WarpAffineExecutor.h"
#include "vpc/manager/VpcManager.h"
#include "vpc/manager/VpcManagerSteps.h"

namespace ovra {

using Ovra::Vpc::WarpAffineExecutor;
using vpc_steps::RefuseNullArgs;
using vpc_steps::SetterFailed;

namespace {

// The tables built from point pairs: the builder and its failure text.
struct PointTable {
  // A pointer to member lets one routine build both kinds of table; a further builder must take
  // the pairs, the table and the interpolation in this order.
  bool (WarpAffineExecutor::*build)(const ko_point_pair_info&, ko_remap_lut&, uint32_t);
  const char* failText;
};
constexpr PointTable kAffineTable = {&WarpAffineExecutor::GetAffineLut, "get warp affine lut fail, please check."};
constexpr PointTable kPerspectiveTable = {&WarpAffineExecutor::GetPerspectiveLut,
                                          "get perspective lut fail, please check."};

// Null checks, then the builder; its refusal answers 0xA0078003 whatever
// code a check recorded.
int32_t BuildPointTable(const log::CallSite& site, const PointTable& table, const ko_point_pair_info* pointPairInfo,
                        uint32_t interpolation, ko_remap_lut* remapLut) {
  int32_t ret = RefuseNullArgs(site, {{pointPairInfo, "point_pair_info"}, {remapLut, "remap_lut"}});
  // Reads through remapLut, so it has to wait until the line above has found that pointer
  // non-null.
  if (ret == 0) ret = RefuseNullArgs(site, {{remapLut->lut, "remap_lut->lut"}});
  if (ret != 0) return ret;
  WarpAffineExecutor builder;
  if (!(builder.*table.build)(*pointPairInfo, *remapLut, interpolation)) {
    // With false, the check code pending on this thread is cleared but not returned. Nothing
    // cleared it before the build, so a code left by an earlier call could otherwise be answered
    // here.
    return SetterFailed(site, table.failText, false);
  }
  return 0;
}

}  // namespace

// The sizer writes straight into the caller's lutSize, so the value counts only after a return of
// 0.
int32_t VpcManager::ko_mpi_vpc_get_lut_mem_size(uint32_t width, uint32_t height, uint32_t* lutSize) {
  const log::CallSite site = OVRA_CALL_SITE;
  const int32_t ret = RefuseNullArgs(site, {{lutSize, "lut_size"}});
  if (ret != 0) return ret;
  WarpAffineExecutor sizer;
  if (!sizer.GetLutSize(width, height, *lutSize)) return SetterFailed(site, "get lut size fail, please check.", false);
  return 0;
}

int32_t VpcManager::ko_mpi_vpc_get_affine_lut(ko_point_pair_info* pointPairInfo, uint32_t interpolation,
                                              ko_remap_lut* remapLut) {
  // The call site is taken here and not in the shared routine, so that logs and reports carry this
  // operation's function, file and line.
  return BuildPointTable(OVRA_CALL_SITE, kAffineTable, pointPairInfo, interpolation, remapLut);
}

int32_t VpcManager::ko_mpi_vpc_get_perspective_lut(ko_point_pair_info* pointPairInfo, uint32_t interpolation,
                                                   ko_remap_lut* remapLut) {
  return BuildPointTable(OVRA_CALL_SITE, kPerspectiveTable, pointPairInfo, interpolation, remapLut);
}

int32_t VpcManager::ko_mpi_vpc_get_remap_lut(ko_map_param* warpMapPara, ko_remap_lut* remapLut) {
  const log::CallSite site = OVRA_CALL_SITE;
  // The table before the maps.
  int32_t ret = RefuseNullArgs(site, {{remapLut, "remap_lut"}, {warpMapPara, "warp_map_para"}});
  if (ret == 0) {
    // Both structures are known to be non-null here. The members are tested in list order: with
    // map1 and lut both null, only map1 is reported.
    ret = RefuseNullArgs(site, {{warpMapPara->map1, "warp_map_para->map1"},
                                {warpMapPara->map2, "warp_map_para->map2"},
                                {remapLut->lut, "remap_lut->lut"}});
  }
  if (ret != 0) return ret;
  WarpAffineExecutor builder;
  // Unlike the point-pair builders, this operation returns the code the build recorded, so a code
  // left by an earlier call must be dropped first.
  vpc_steps::ClearCheckRet();
  if (!builder.GetRemapLut(*warpMapPara, *remapLut)) return SetterFailed(site, "get remap lut fail, please check.");
  return 0;
}

// Channel, processor, pointers and then the members behind them are checked in that order; the
// first refusal is returned and LaunchWarp is not reached.
int32_t VpcManager::ko_mpi_vpc_lut_remap(int32_t chn, ko_warp_transform_param* transformParam, ko_remap_lut* remapLut,
                                         uint32_t* taskId, int32_t milliSec) {
  const log::CallSite site = OVRA_CALL_SITE;
  int32_t ret = CheckVpcChnl(site, chn);
  if (ret == 0) ret = CheckVpcProcessor(site);
  if (ret == 0) {
    ret = RefuseNullArgs(site, {{transformParam, "transform_param"}, {remapLut, "remap_lut"}, {taskId, "task_id"}});
  }
  if (ret == 0) {
    ret = RefuseNullArgs(site, {{transformParam->src.picture_address, "transform_param->src.picture_address"},
                                {transformParam->dst.picture_address, "transform_param->dst.picture_address"},
                                {remapLut->lut, "remap_lut->lut"}});
  }
  if (ret != 0) return ret;
  return LaunchWarp(
      site, chn, *transformParam,
      [&](WarpAffineExecutor& executor) {
        // The table comes from remapLut, the configuration from transformParam. Both are captured
        // by reference to this call's parameters, so the callback must not be run after the call
        // returns.
        return executor.SetAndCheckRemapPara(*remapLut, transformParam->transform_config);
      },
      "set remap user para fail, please check.", taskId, milliSec);
}

}  // namespace ovra
