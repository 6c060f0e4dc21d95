// Creation and release of video-encode channel descriptors and frame
// configurations by the video run mode, for the video processor's create
// and destroy operations (one implementation for every engine version; the
// version shows in the default output buffer and a few texts).
//
// The record holds a mutex and a map: it is constructed in place in its
// block (host or device memory) and destroyed before the block is freed.
// Thread-safe; a descriptor belongs to its creator until destroyed.
#pragma once

#include <cstdint>

#include "tvl_log.h"
#include "tvl_ovra_base.h"

namespace tvl {
namespace ovra {

// Bytes of the device image with its extension area.
constexpr uint64_t kVencImageLength = 48 + 1024;
// The output buffer version 100 gives every new descriptor.
constexpr uint32_t kVencDefaultBufSize = 3686400;

// Host run mode: a page-aligned record and a 1072-byte device image block.
// Device run mode: the record itself in device memory; dataBuffer names its
// own image. Null after the line and report; nothing left allocated.
tvlvencChannelDesc* CreateVencChannelDescOnHost();
tvlvencChannelDesc* CreateVencChannelDescOnDevice();

// By run mode. `v100`: the default output buffer is allocated first and
// named by the new descriptor (outputMemMode stays 0). The lines are written
// under `site`, the processor operation's.
tvlvencChannelDesc* CreateVencChannelDesc(uint32_t runMode, bool v100, const log::CallSite& site);
// Null answers 0; a descriptor whose channel exists 148051 and stays as it
// was. Otherwise the parameters, (v100) the output buffer and the blocks are
// released and 0 answered; another run mode answers 500000 after emptying
// the parameters. The lines are written under `site`.
tvlovraError DestroyVencChannelDesc(uint32_t runMode, tvlvencChannelDesc* channelDesc, bool v100,
                                    const log::CallSite& site);

// A 6-byte zeroed configuration from malloc, or null after its line (under
// `site`).
tvlvencFrameConfig* CreateVencFrameConfig(const log::CallSite& site);

}  // namespace ovra
}  // namespace tvl
