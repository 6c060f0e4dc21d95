/* The public encode records used from C: declared, filled field by field and
 * handed to their exports, with the layouts a C compiler gives them. */
#include "venc_records_c.h"

#include "ko_mpi_venc.h"

_Static_assert(sizeof(ko_venc_mod_param) == 28, "module parameters are 28 bytes");
_Static_assert(offsetof(ko_venc_mod_param, mod_type) == 0, "mod_type is the first word");
_Static_assert(sizeof(ko_venc_start_param) == 4, "start parameters are 4 bytes");
_Static_assert(sizeof(ko_venc_chn_param) == 44, "channel parameters are 44 bytes");

void OvraTestSendVencRecordsFromC(int32_t chn, int32_t results[3]) {
  ko_venc_mod_param mod;
  ko_venc_start_param start;
  ko_venc_chn_param chn_param;
  unsigned i;
  mod.mod_type = 4;
  for (i = 0; i < sizeof(mod.param) / sizeof(mod.param[0]); ++i) mod.param[i] = 0x11 + i;
  start.recv_pic_num = 7;
  for (i = 0; i < sizeof(chn_param.param) / sizeof(chn_param.param[0]); ++i) chn_param.param[i] = 0x21 + i;
  results[0] = ko_mpi_venc_set_mod_param(&mod);
  results[1] = ko_mpi_venc_start_chn(chn, &start);
  results[2] = ko_mpi_venc_set_chn_param(chn, &chn_param);
}
