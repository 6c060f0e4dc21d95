/* The public encode records used from C: declared, filled field by field and
 * handed to their exports, with the layouts a C compiler gives them. */
#include "venc_records_c.h"

#include "ko_mpi_venc.h"

/* These checks run at compile time under C rules, so a changed C layout stops the build before a
   test can run. */
_Static_assert(sizeof(ko_venc_mod_param) == 28, "module parameters are 28 bytes");
_Static_assert(offsetof(ko_venc_mod_param, mod_type) == 0, "mod_type is the first word");
_Static_assert(sizeof(ko_venc_start_param) == 4, "start parameters are 4 bytes");
_Static_assert(sizeof(ko_venc_chn_param) == 44, "channel parameters are 44 bytes");

/* The sizes the library copies them at. */
_Static_assert(sizeof(ko_venc_roi_attr) == 32, "a region of interest is 32 bytes");
_Static_assert(sizeof(ko_venc_ref_param) == 12, "reference parameters are 12 bytes");
_Static_assert(sizeof(ko_venc_h264_vui) == 28, "H.264 VUI is 28 bytes");
_Static_assert(sizeof(ko_venc_h265_vui) == 32, "H.265 VUI is 32 bytes");
_Static_assert(sizeof(ko_venc_cu_prediction) == 36, "coding-unit prediction is 36 bytes");
_Static_assert(sizeof(ko_venc_intra_refresh) == 16, "intra refresh is 16 bytes");

/* This holds for true arrays; given a pointer it would divide the pointer's own size. The fill
   loops take their bounds from it and so follow a changed array length. */
#define OVRA_TEST_WORDS(array) (sizeof(array) / sizeof((array)[0]))

/* The fill values differ by record, param starting at 0x11 in mod and at 0x21 in chn_param, so a
   mix-up shows. A failed call does not stop the later ones. */
void OvraTestSendVencRecordsFromC(int32_t chn, int32_t results[3]) {
  ko_venc_mod_param mod;
  ko_venc_start_param start;
  ko_venc_chn_param chn_param;
  unsigned i;
  mod.mod_type = 4;
  for (i = 0; i < OVRA_TEST_WORDS(mod.param); ++i) mod.param[i] = 0x11 + i;
  start.recv_pic_num = 7;
  for (i = 0; i < OVRA_TEST_WORDS(chn_param.param); ++i) chn_param.param[i] = 0x21 + i;
  results[0] = ko_mpi_venc_set_mod_param(&mod);
  results[1] = ko_mpi_venc_start_chn(chn, &start);
  results[2] = ko_mpi_venc_set_chn_param(chn, &chn_param);
}

/* The high digits tell the record and the low ones the index: 0x302 is element 2 of h264_vui. The
   arrays are far shorter than 256 elements, so the ranges cannot overlap. */
void OvraTestSetVencParamsFromC(int32_t chn, int32_t results[6]) {
  OvraTestVencParams p;
  unsigned i;
  for (i = 0; i < OVRA_TEST_WORDS(p.roi.roi); ++i) p.roi.roi[i] = 0x100 + i;
  for (i = 0; i < OVRA_TEST_WORDS(p.ref.ref); ++i) p.ref.ref[i] = 0x200 + i;
  for (i = 0; i < OVRA_TEST_WORDS(p.h264_vui.vui); ++i) p.h264_vui.vui[i] = 0x300 + i;
  for (i = 0; i < OVRA_TEST_WORDS(p.h265_vui.vui); ++i) p.h265_vui.vui[i] = 0x400 + i;
  for (i = 0; i < OVRA_TEST_WORDS(p.cu_pred.cu_pred); ++i) p.cu_pred.cu_pred[i] = 0x500 + i;
  for (i = 0; i < OVRA_TEST_WORDS(p.intra_refresh.intra_refresh); ++i) p.intra_refresh.intra_refresh[i] = 0x600 + i;
  /* A record has the same results index here as in the get function below, so the two can be
     compared slot by slot. */
  results[0] = ko_mpi_venc_set_roi_attr(chn, &p.roi);
  results[1] = ko_mpi_venc_set_ref_param(chn, &p.ref);
  results[2] = ko_mpi_venc_set_h264_vui(chn, &p.h264_vui);
  results[3] = ko_mpi_venc_set_h265_vui(chn, &p.h265_vui);
  results[4] = ko_mpi_venc_set_cu_pred(chn, &p.cu_pred);
  results[5] = ko_mpi_venc_set_intra_refresh(chn, &p.intra_refresh);
}

void OvraTestGetVencParamsFromC(int32_t chn, OvraTestVencParams* got, int32_t results[6]) {
  OvraTestVencParams p;
  /* This getter alone takes an extra argument between the channel and the record, fixed at 2 here. */
  results[0] = ko_mpi_venc_get_roi_attr(chn, 2, &p.roi);
  results[1] = ko_mpi_venc_get_ref_param(chn, &p.ref);
  results[2] = ko_mpi_venc_get_h264_vui(chn, &p.h264_vui);
  results[3] = ko_mpi_venc_get_h265_vui(chn, &p.h265_vui);
  results[4] = ko_mpi_venc_get_cu_pred(chn, &p.cu_pred);
  results[5] = ko_mpi_venc_get_intra_refresh(chn, &p.intra_refresh);
  *got = p;
}
