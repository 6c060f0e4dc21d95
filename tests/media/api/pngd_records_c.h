// The PNG decode channel attributes as a C program declares them
// (pngd_records_c.c, compiled as C).
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Declares the channel attributes on its own stack, sets word i of them to
// 0x700 + i and hands them to ko_mpi_pngd_create_chn on channel `chn`;
// returns its answer.
int32_t OvraTestCreatePngdChnFromC(int32_t chn);

#ifdef __cplusplus
}
#endif
