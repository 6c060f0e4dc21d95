// Maps the entry type of a completion report to the stream type whose
// completion book it belongs to: 12 -> 0, 13 -> 1, 1, 14 and 255 -> 2, any
// other type (2, software rotation, included) -> 3. Pure; thread-safe.
#pragma once

#include "engine/Sqe.h"
#include "engine/StreamType.h"

namespace Ovra {

StreamType SqeTranslate(SQE_TYPE type);

}  // namespace Ovra
