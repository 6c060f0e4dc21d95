// System C API.
//
// Until the system interface exists every call answers as it does with no
// implementation family installed.
#include "ko_mpi_sys.h"

#include "api/ovra_err_code.h"
#include "api/ovra_log.h"
#include "api/ovra_report.h"

KO_EXTERN_C KO_API int32_t ko_mpi_sys_get_chip_type(uint32_t* chip_type) {
  (void)chip_type;
  try {
    OVRA_LOGE("sys wrapper is null");
    OVRA_REPORT_INNER_ERR("sys wrapper is null");
  } catch (...) {
  }
  return static_cast<int32_t>(ovra::ERR_SYS_SYS_ERROR);
}
