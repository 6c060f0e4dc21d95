// The encode records as a C program declares them (venc_records_c.c, compiled
// as C).
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Declares the module-parameter, start and channel-parameter records on its
// own stack, sets each of their fields by name (mod_type 4, parameter words
// 0x11 to 0x16; 7 pictures; channel words 0x21 to 0x2B) and hands them to
// ko_mpi_venc_set_mod_param, ko_mpi_venc_start_chn and
// ko_mpi_venc_set_chn_param on channel `chn`; results[0..2] take the answers.
void OvraTestSendVencRecordsFromC(int32_t chn, int32_t results[3]);

#ifdef __cplusplus
}
#endif
