// The encode records as a C program declares them (venc_records_c.c, compiled
// as C).
#pragma once

#include <stdint.h>

#include "ko_mpi_venc.h"

#ifdef __cplusplus
extern "C" {
#endif

// Declares the module-parameter, start and channel-parameter records on its
// own stack, sets each of their fields by name (mod_type 4, parameter words
// 0x11 to 0x16; 7 pictures; channel words 0x21 to 0x2B) and hands them to
// ko_mpi_venc_set_mod_param, ko_mpi_venc_start_chn and
// ko_mpi_venc_set_chn_param on channel `chn`; results[0..2] take the answers.
void OvraTestSendVencRecordsFromC(int32_t chn, int32_t results[3]);

// The six parameter records a C program hands to their setters and getters.
typedef struct OvraTestVencParams {
  ko_venc_roi_attr roi;
  ko_venc_ref_param ref;
  ko_venc_h264_vui h264_vui;
  ko_venc_h265_vui h265_vui;
  ko_venc_cu_prediction cu_pred;
  ko_venc_intra_refresh intra_refresh;
} OvraTestVencParams;

// Declares the six records on its own stack (as one OvraTestVencParams),
// sets word i of each to base + i (bases 0x100 region of interest, 0x200
// reference, 0x300 H.264 VUI, 0x400 H.265 VUI, 0x500 coding-unit prediction,
// 0x600 intra refresh) and hands them to their setters on channel `chn`, in
// that order; results[0..5] take the answers.
void OvraTestSetVencParamsFromC(int32_t chn, int32_t results[6]);
// Declares the six records on its own stack the same way, has their getters
// fill them on channel `chn` (the region of interest of index 2), in the same
// order, and copies them into *got; results[0..5] take the answers.
void OvraTestGetVencParamsFromC(int32_t chn, OvraTestVencParams* got, int32_t results[6]);

#ifdef __cplusplus
}
#endif
