// The sample program: runs the media library on the simulated machine and
// shows what it answers.
//
//   TAVEN_SIM_CHIP_TYPE=7 ./ovra_sample     another chip edition
//   TAVEN_SIM_LOG_LEVEL=info ./ovra_sample  the library's log lines on stderr
#include <cstdio>
#include <string>

#include "api/PlatformInfo.h"
#include "api/ovra_err_code.h"
#include "api/ovra_err_msg.h"
#include "taven_sim/sim.h"

namespace {

void PrintReports() {
  for (const taven_sim::Report& report : taven_sim::Reports()) {
    std::printf("  report %s", report.code.c_str());
    if (report.free_text) {
      std::printf(": %s\n", report.text.c_str());
      continue;
    }
    for (size_t i = 0; i < report.keys.size(); ++i) {
      std::printf(" %s=\"%s\"", report.keys[i].c_str(), report.values[i].c_str());
    }
    std::printf("\n");
  }
  taven_sim::ClearReports();
}

}  // namespace

int main() {
  ovra::PlatformInfo& platform = ovra::PlatformInfo::Instance();
  if (platform.InitPara() != 0) {
    std::printf("the driver could not be read\n");
    return 1;
  }
  std::printf("chip type %u, run mode %u (%s)\n", platform.GetChipType(), platform.GetRunMode(),
              platform.GetRunMode() == ovra::kRunModeHost ? "host" : "device");

  // A vision call that named channel 300 failed: the code, its reason and the
  // report a user sees.
  const uint32_t code = ovra::ERR_VPC_INVALID_CHNID;
  ovra::OvraErrMsg& errMsg = ovra::OvraErrMsg::GetInstance();
  std::printf("code 0x%08X: %s\n", code, errMsg.GetErrReason(static_cast<int>(code)).c_str());
  errMsg.ReportInputErrFromErrCode(static_cast<int>(code), 300, "ko_mpi_vpc_create_chn");
  PrintReports();

  const uint32_t internal = ovra::ERR_VDEC_SYS_ERROR;
  std::printf("code 0x%08X: %s\n", internal, errMsg.GetErrReason(static_cast<int>(internal)).c_str());
  errMsg.ReportInputErrFromErrCode(static_cast<int>(internal), 0, "ko_mpi_vdec_create_chn");
  PrintReports();
  return 0;
}
