// Whether a buffer lies in device media memory, as the driver sees it: the
// range's first and last byte go to the driver's memory-information query
// (information type 5, memory-type mask 0xA) for the calling thread's
// current device. The callers decide the run modes in which they ask (the
// device itself needs no check); a range of size 0 is the callers' to
// refuse before they ask.
//
// Thread-safe: stateless.
#pragma once

#include <cstdint>

namespace Ovra {

// True when the driver accepts [address, address + size - 1]. Otherwise one
// error line (T-prefix, tag "OVRA") that prints only bits 32 to 47 and 0 to
// 15 of the address, the driver's result and the low 32 bits of the size;
// no report. A range whose last byte lies beyond 64 bits is refused without
// asking the driver, with a line of the same address groups and the size.
bool CheckMemUsable(uint64_t address, uint64_t size) noexcept;

}  // namespace Ovra
