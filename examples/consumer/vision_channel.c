/* An application of the installed media library, in C: it starts the media
 * service, creates vision channel 0, destroys it and stops the service. It
 * includes the installed public headers only and exits non-zero when a call
 * fails. */
#include <stdio.h>

#include "ko_mpi_sys.h"
#include "ko_mpi_vpc.h"

static int Check(const char* what, int32_t ret) {
  printf("%s: 0x%X\n", what, (unsigned)ret);
  return ret == 0 ? 0 : 1;
}

int main(void) {
  ko_vpc_chn_attr attr = {{0, 4096, 4096}};
  int failed = Check("media service start", ko_mpi_sys_init());
  if (failed) return 1;
  failed |= Check("vision channel 0 created", ko_mpi_vpc_create_chn(0, &attr));
  if (!failed) failed |= Check("vision channel 0 destroyed", ko_mpi_vpc_destroy_chn(0));
  failed |= Check("media service stop", ko_mpi_sys_exit());
  return failed;
}
