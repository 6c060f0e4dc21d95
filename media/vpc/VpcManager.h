// VpcManager: the vision manager of chip types 5, 7 and 8 (over the vision processor).
//
// Not built yet: until it is, it keeps every interface default and answers
// each required operation not supported (PendingVpcWrapper). Thread-safe; no
// state.
#pragma once

#include "api/ovra_pending_wrappers.h"

namespace ovra {

class VpcManager : public PendingVpcWrapper {};

}  // namespace ovra
