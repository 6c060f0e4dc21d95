// Defaults of the system interface: not supported, arguments unread.
#include "ovra_sys_wrapper.h"

#include "base/ovra_err_code.h"
#include "ovra_not_supported.h"

namespace ovra {

// This has to stay a macro: OVRA_CALL_SITE must expand in the operation's own body for the log
// line to name that operation. Code 0xA0028008 comes back as the signed value -1610448888.
#define OVRA_SYS_DEFAULT() return InterfaceNotSupported(OVRA_CALL_SITE, ERR_SYS_NOT_SUPPORT)

int32_t ISysWrapper::ko_mpi_sys_set_chn_csc_matrix(ko_mod_id, int32_t, ko_csc_matrix, ko_csc_coefficient*) {
  OVRA_SYS_DEFAULT();
}

// Neither output is written, so a caller must check the result before reading the matrix or the
// coefficients.
int32_t ISysWrapper::ko_mpi_sys_get_chn_csc_matrix(ko_mod_id, int32_t, ko_csc_matrix*, ko_csc_coefficient*) {
  OVRA_SYS_DEFAULT();
}

int32_t ISysWrapper::ko_mpi_sys_bind(const ko_mpp_chn*, const ko_mpp_chn*) { OVRA_SYS_DEFAULT(); }

int32_t ISysWrapper::ko_mpi_sys_unbind(const ko_mpp_chn*, const ko_mpp_chn*) { OVRA_SYS_DEFAULT(); }

int32_t ISysWrapper::ko_mpi_sys_init_for_tvl() { OVRA_SYS_DEFAULT(); }

int32_t ISysWrapper::KO_MPI_SYS_SetChnCscMatrix(koMOD_ID_E, int32_t, koCSC_MATRIX_E, koCSC_COEFFICIENT_S*) {
  OVRA_SYS_DEFAULT();
}

int32_t ISysWrapper::KO_MPI_SYS_GetChnCscMatrix(koMOD_ID_E, int32_t, koCSC_MATRIX_E*, koCSC_COEFFICIENT_S*) {
  OVRA_SYS_DEFAULT();
}

// The chip type behind the pointer keeps whatever value the caller put there.
int32_t ISysWrapper::KO_MPI_SYS_GetChipType(uint32_t*) { OVRA_SYS_DEFAULT(); }

#undef OVRA_SYS_DEFAULT

}  // namespace ovra
