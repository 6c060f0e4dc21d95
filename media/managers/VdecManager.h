// VdecManager: the decode manager of chip types 5, 7 and 8 (JPEG channels to the JPEG-decode manager, video channels to
// a proxy family).
//
// Not built yet: until it is, it keeps every interface default and answers
// each required operation not supported (PendingVdecWrapper). Thread-safe; no
// state.
#pragma once

#include "api/ovra_pending_wrappers.h"

namespace ovra {

class VdecManager : public PendingVdecWrapper {};

}  // namespace ovra
