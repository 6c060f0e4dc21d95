// The graph entry points (declared in include/ovra_graph.h) and what they
// share internally: the entry area's geometry.
#pragma once

#include <cstdint>

#include "ovra_graph.h"

namespace Ovra {

// The most bytes of entry area a build writes, the most entries a launch
// takes and the entries a free examines.
constexpr uint32_t kMaxSqeBytes = 640;
constexpr uint32_t kMaxSqeCount = 10;
// Byte of an entry holding its command-list memory address.
constexpr size_t kSqeCmdListOffset = 56;

}  // namespace Ovra
