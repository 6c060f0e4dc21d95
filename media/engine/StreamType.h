// The kinds of hardware work the task engine keeps apart: each has its own
// stream pool (0 to 2), completion book and completion callback. A plain
// enumeration.
#pragma once

#include <cstdint>

namespace Ovra {

enum StreamType : uint32_t {
  STREAM_VPC = 0,    // vision tasks
  STREAM_JPEGE = 1,  // JPEG encode
  STREAM_JPEGD = 2,  // JPEG decode
  STREAM_OTHER = 3,  // a completion book without a stream pool
};

// Stream types with a stream pool.
constexpr uint32_t kPooledStreamTypes = 3;
// Every stream type, STREAM_OTHER included.
constexpr uint32_t kStreamTypeCount = 4;

}  // namespace Ovra
