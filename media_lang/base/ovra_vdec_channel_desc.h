// Creation and release of video-decode channel descriptors and frame
// configurations by the video run mode, for the video processor's create and
// destroy operations (one implementation for every engine version).
//
// The record holds mutexes, a condition variable and containers: it is
// constructed in place in its block (host or device memory) and destroyed
// before the block is freed.
// Thread-safe; a descriptor belongs to its creator until destroyed.
#pragma once

#include <cstdint>

#include "tvl_log.h"
#include "tvl_ovra_base.h"

namespace tvl {
namespace ovra {

// Bytes of the device image with its extension area, and of the share buffer
// that follows it in host run mode.
constexpr uint64_t kVdecImageLength = 40 + 1024;
constexpr uint64_t kVdecShareLength = 2048;

// Host run mode: a page-aligned record and one device block holding the
// 1064-byte image and, directly behind it, the 2048-byte share buffer.
// Device run mode: the record itself in device memory; dataBuffer names its
// own image and shareBuffer its own frame result. Null after the line and
// report; a failed creation leaves nothing allocated.
tvlvdecChannelDesc* CreateVdecChannelDescOnHost();
tvlvdecChannelDesc* CreateVdecChannelDescOnDevice();
// By run mode; another run mode answers null after its line (under `site`,
// the processor operation's) and internal-error report.
tvlvdecChannelDesc* CreateVdecChannelDesc(uint32_t runMode, const log::CallSite& site);
// Null answers 0. A descriptor whose channel still exists answers 148051 and
// stays as it was. Otherwise the parameters, the callback infos still held
// and every buffer are released and 0 answered; another run mode answers
// 500000 after emptying the parameters. The lines are written under `site`.
tvlovraError DestroyVdecChannelDesc(uint32_t runMode, tvlvdecChannelDesc* channelDesc, const log::CallSite& site);

// An 8-byte zeroed record from malloc, or null after its line and report;
// the lines under `site`.
tvlvdecFrameConfig* CreateVdecFrameConfig(const log::CallSite& site);

}  // namespace ovra
}  // namespace tvl
