// VencManager: the encode manager of chip types 5, 7 and 8 (JPEG channels to the JPEG-encode manager, video channels to
// a proxy family).
//
// Not built yet: until it is, it keeps every interface default and answers
// each required operation not supported (PendingVencWrapper). Thread-safe; no
// state.
#pragma once

#include "api/ovra_pending_wrappers.h"

namespace ovra {

class VencManager : public PendingVencWrapper {};

}  // namespace ovra
