/*
 * Passes page size and aligned memory requests to the C library; memalign blocks go back through
 * plain free.
 */
#include "ovra_osal.h"

#include <malloc.h>
#include <unistd.h>

#include <cstdlib>

namespace tvl {
namespace ovra {

int32_t osalGetPageSize() { return getpagesize(); }

void* osalAlignedAlloc(size_t size, size_t alignment) { return memalign(alignment, size); }

void osalAlignedFree(void* addr) {
  if (addr != nullptr) std::free(addr);
}

}  // namespace ovra
}  // namespace tvl
