// Creation and release of stream descriptors by the video run mode, for the
// video processor's create operation and its static destroy.
//
// Thread-safe; the descriptor belongs to its creator until destroyed.
#pragma once

#include <cstdint>

#include "tvl_log.h"
#include "tvl_ovra_base.h"

namespace tvl {
namespace ovra {

// Host run mode: a page-aligned record with a 45-byte device image; null
// (after the line and report) when either allocation fails, nothing left.
tvlovraStreamDesc* CreateOvraStreamDescOnHost();
// Device run mode: one device block whose dataBuffer names its own image.
tvlovraStreamDesc* CreateOvraStreamDescOnDevice();
// By run mode (1 host, 0 device); another answers null after its line
// (under `site`, the processor operation's) and internal-error report.
// Release: VideoProcessor::tvlovraDestroyStreamDesc.
tvlovraStreamDesc* CreateStreamDesc(uint32_t runMode, const log::CallSite& site);

}  // namespace ovra
}  // namespace tvl
