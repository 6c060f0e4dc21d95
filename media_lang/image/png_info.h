// The PNG header reading of the descriptor media library: a stream the
// calling CPU can read, at least 30 bytes, with the signature; width, height
// and bit depth from its image header, the components from its colour type.
//
// Thread-safe (no state).
#pragma once

#include <cstdint>

#include "tvl_log.h"
#include "tvl_ovra_base.h"

namespace tvl {
namespace ovra {

// Each output is filled only when given. 100000 after its line and
// internal-error report for a short stream or a missing signature; 100027 for
// a colour type other than 0, 2, 4 and 6 when the components are asked for.
// The lines are written under `site`, the reading operation's.
tvlovraError ReadPngImgInfo(const void* data, uint32_t size, uint32_t* width, uint32_t* height, int32_t* components,
                            uint32_t* bitDepth, const log::CallSite& site);

}  // namespace ovra
}  // namespace tvl
