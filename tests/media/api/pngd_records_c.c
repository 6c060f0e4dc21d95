/* The public PNG decode channel attributes used from C: declared, filled
 * word by word and handed to their export, with the layout a C compiler
 * gives them. */
#include "pngd_records_c.h"

#include "ko_mpi_pngd.h"

_Static_assert(sizeof(ko_pngd_chn_attr) == 40, "PNG channel attributes are 40 bytes");

int32_t OvraTestCreatePngdChnFromC(int32_t chn) {
  ko_pngd_chn_attr attr;
  unsigned i;
  for (i = 0; i < sizeof(attr.attr) / sizeof(attr.attr[0]); ++i) attr.attr[i] = 0x700 + i;
  return ko_mpi_pngd_create_chn(chn, &attr);
}
