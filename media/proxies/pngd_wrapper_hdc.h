// PngdWrapperHdc: the PNG decode proxy over the host-device channel.
//
// Not built yet: until it is, it keeps every interface default and answers
// each required operation not supported (PendingPngdWrapper). Thread-safe; no
// state.
#pragma once

#include "api/ovra_pending_wrappers.h"

namespace ovra {

class PngdWrapperHdc : public PendingPngdWrapper {};

}  // namespace ovra
