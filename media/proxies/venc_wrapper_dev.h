// VencWrapperDev: the encode wrapper over the on-device adapter library.
//
// Not built yet: until it is, it keeps every interface default and answers
// each required operation not supported (PendingVencWrapper). Thread-safe; no
// state.
#pragma once

#include "api/ovra_pending_wrappers.h"

namespace ovra {

class VencWrapperDev : public PendingVencWrapper {};

}  // namespace ovra
