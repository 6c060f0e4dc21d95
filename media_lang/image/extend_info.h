// The extension area of a channel descriptor's device image: parameter
// records back to back from offset 0, at most 1024 bytes in all.
//
// Thread-safe (no state); the caller guards the image.
#pragma once

#include <cstdint>

#include "tvl_ovra_base.h"

namespace tvl {
namespace ovra {

constexpr uint32_t kExtendInfoLimit = 1024;

// Copies `length` bytes of `record` to `extendInfo` + `offset`. 500001 when
// offset + length does not fit in 32 bits (line only), exceeds 1024 or the
// bounded copy fails (line and internal-error report); nothing is changed
// then. The caller moves its offset on success.
tvlovraError CopyExtendRecord(uint8_t* extendInfo, uint32_t offset, const void* record, uint64_t length);

}  // namespace ovra
}  // namespace tvl
