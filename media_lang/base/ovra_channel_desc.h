// Creation and release of image channel descriptors by run mode, for the
// image processor's create and destroy operations (one implementation for
// every engine version), and the parameter functions of the mode and the
// channel id used by the generic channel-descriptor parameter API.
//
// The record holds mutexes and maps: it is constructed in place in its
// block (host or device memory) and destroyed before the block is freed.
// Thread-safe: the id counter is atomic; a descriptor belongs to its caller.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tvl_log.h"
#include "tvl_ovra_base.h"

namespace tvl {
namespace ovra {

// Host run mode: a page-aligned record and one device block holding the
// 1044-byte image and, behind it, the 1024-byte share buffer. Device run
// mode: the record itself in device memory (dataBuffer names its own image)
// and a share buffer of its own. Another run mode answers null after its
// line and internal-error report. A new descriptor takes the next channel id
// (from 1) and mode 15; a failed creation takes no id and leaves nothing
// allocated. The lines are written under `site`, the processor operation's;
// those of one run mode's own step under that step's name.
tvlovraChannelDesc* CreateChannelDesc(uint32_t runMode, const log::CallSite& site);
// Null answers 0. A descriptor whose kernel-path channel or any media
// channel (engine 300) still exists answers 148051 and stays as it was.
// Otherwise the parameter records and every buffer are released (failed
// frees are logged, not returned) and 0 answered; another run mode answers
// 500000 after emptying the parameters. The lines are written under `site`.
tvlovraError DestroyChannelDesc(uint32_t runMode, tvlovraChannelDesc* channelDesc, const log::CallSite& site);

// The mode from a value of `length` bytes (at most 4), then
// tvlovraSetChannelDescMode.
tvlovraError SetOvraChannelDescMode(tvlovraChannelDesc* channelDesc, size_t length, const void* value);
// The 8-byte channel id into `value` (`length` bytes, at least 8); *retSize
// becomes 8 on success only.
tvlovraError GetOvraChannelDescChannelId(const tvlovraChannelDesc* channelDesc, size_t length, size_t* retSize,
                                         void* value);

}  // namespace ovra
}  // namespace tvl
