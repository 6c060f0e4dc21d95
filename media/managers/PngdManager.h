// PngdManager: the PNG decode manager of chip types 5, 7 and 8.
//
// Not built yet: until it is, it keeps every interface default and answers
// each required operation not supported (PendingPngdWrapper). Thread-safe; no
// state.
#pragma once

#include "api/ovra_pending_wrappers.h"

namespace ovra {

class PngdManager : public PendingPngdWrapper {};

}  // namespace ovra
