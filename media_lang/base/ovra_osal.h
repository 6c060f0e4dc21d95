// The library's own operating-system layer, of which it uses the page size
// and aligned host memory for descriptor records. Internal: the names live
// in this namespace and are never exported, so they cannot clash with the
// platform's OS layer of the same names.
//
// Thread-safe; none of them logs: failure shows in the result only.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tvl {
namespace ovra {

// The system page size.
int32_t osalGetPageSize();
// `size` bytes aligned to `alignment` (a power of two), owned by the caller
// and released with osalAlignedFree; null when none is left.
void* osalAlignedAlloc(size_t size, size_t alignment);
// Releases a block of osalAlignedAlloc; null is ignored.
void osalAlignedFree(void* addr);

}  // namespace ovra
}  // namespace tvl
