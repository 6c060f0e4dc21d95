// The vision manager's drawing operations: mosaic, cover, line and
// on-screen display over a picture, each one task of its drawing executor,
// which checks counts, geometry, colours and formats. The operations differ
// in their names, executor, setter and the setter's failure text.
#include "vpc/executors/CoverExecutor.h"
#include "vpc/executors/MosaicExecutor.h"
#include "vpc/executors/OsdExecutor.h"
#include "vpc/manager/VpcManagerPictureOp.h"

namespace ovra {

using Ovra::Vpc::CoverExecutor;
using Ovra::Vpc::MosaicExecutor;
using Ovra::Vpc::OsdExecutor;

namespace {

enum DrawOpIndex { kMosaic, kCover, kLine, kOsd };

constexpr VpcManager::PictureOp kDrawOps[] = {
    {"mosaic_param", "mosaic_param->mosaic", true, "set mosaic para fail, please check.", nullptr},
    {"cover_param", "cover_param->cover", false, "set cover para fail, please check.", nullptr},
    {"line_param", "line_param->line", false, "set line para fail, please check.", nullptr},
    {"osd_param", "osd_param->osd", false, "set osd para fail, please check.", nullptr},
};

// Null when `stored`, else the operation's failure text.
const char* Refused(bool stored, DrawOpIndex op) { return stored ? nullptr : kDrawOps[op].failText; }

}  // namespace

int32_t VpcManager::ko_mpi_vpc_draw_mosaic(int32_t chn, const ko_mosaic_param* mosaicParam, uint32_t* taskId,
                                           int32_t milliSec) {
  return RunPictureOp<MosaicExecutor, ko_mosaic_param>(
      OVRA_CALL_SITE, kDrawOps[kMosaic], chn, mosaicParam, taskId, milliSec,
      [](MosaicExecutor& executor, const ko_mosaic_param& param) {
        return Refused(executor.SetUserPara(param.mosaic, param.mosaic_num), kMosaic);
      });
}

int32_t VpcManager::ko_mpi_vpc_draw_cover(int32_t chn, const ko_cover_param* coverParam, uint32_t* taskId,
                                          int32_t milliSec) {
  return RunPictureOp<CoverExecutor, ko_cover_param>(
      OVRA_CALL_SITE, kDrawOps[kCover], chn, coverParam, taskId, milliSec,
      [](CoverExecutor& executor, const ko_cover_param& param) {
        return Refused(executor.SetCoverPara(param.cover, param.cover_num), kCover);
      });
}

int32_t VpcManager::ko_mpi_vpc_draw_line(int32_t chn, const ko_line_param* lineParam, uint32_t* taskId,
                                         int32_t milliSec) {
  return RunPictureOp<CoverExecutor, ko_line_param>(
      OVRA_CALL_SITE, kDrawOps[kLine], chn, lineParam, taskId, milliSec,
      [](CoverExecutor& executor, const ko_line_param& param) {
        return Refused(executor.SetLinePara(param.line, param.line_num), kLine);
      });
}

int32_t VpcManager::ko_mpi_vpc_draw_osd(int32_t chn, ko_osd_param* osdParam, uint32_t* taskId, int32_t milliSec) {
  return RunPictureOp<OsdExecutor, ko_osd_param>(
      OVRA_CALL_SITE, kDrawOps[kOsd], chn, osdParam, taskId, milliSec,
      [](OsdExecutor& executor, const ko_osd_param& param) {
        // The sixteen-word table goes to the executor as it is.
        return Refused(executor.SetOsdPara(param.osd, param.color_table, param.osd_num), kOsd);
      });
}

}  // namespace ovra
