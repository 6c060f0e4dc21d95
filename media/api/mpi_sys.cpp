// System C API.
//
// Until the system C API is built on the system interface, every call
// answers as it does with no implementation family installed.
#include "api/ovra_export_frame.h"
#include "ko_mpi_sys.h"

KO_EXTERN_C KO_API int32_t ko_mpi_sys_get_chip_type(uint32_t* chip_type) {
  (void)chip_type;
  return ovra::AnswerNullInterface(ovra::kSysFrame, ovra::NullInterface::kInternal, OVRA_CALL_SITE);
}
