// Creation and release of picture descriptors by run mode, for the image
// processor's create and destroy operations (one implementation for every
// engine version).
//
// Thread-safe; the descriptor belongs to the caller from creation to its
// destruction.
#pragma once

#include <cstdint>

#include "tvl_log.h"
#include "tvl_ovra_base.h"

namespace tvl {
namespace ovra {

// Host run mode: a zeroed page-aligned record and a 48-byte device image
// named by its dataBuffer. Null (after the line and report) when either
// allocation fails; nothing stays allocated.
tvlovraPicDesc* CreatePicDescOnHost();
// Device run mode: one device block holding the record, whose dataBuffer
// names its own embedded image. Null on failure.
tvlovraPicDesc* CreatePicDescOnDevice();
// By run mode (1 host, 0 device); another run mode answers null after its
// line (under `site`, the processor operation's) and internal-error report.
tvlovraPicDesc* CreatePicDesc(uint32_t runMode, const log::CallSite& site);
// Null answers 0; another run mode answers 500000 with nothing freed, after
// the line under `site`.
tvlovraError DestroyPicDesc(uint32_t runMode, tvlovraPicDesc* picDesc, const log::CallSite& site);

}  // namespace ovra
}  // namespace tvl
