// The one way the JPEG processors are made: the host variant in host run
// mode, the device variant in device run mode, none otherwise. An allocation
// that fails is logged as "Make shared failed" at the caller's site and
// answers null.
#pragma once

#include <memory>
#include <new>

#include "base/PlatformInfo.h"
#include "base/ovra_log.h"

namespace Ovra {

template <typename Base, typename Host, typename Device>
std::shared_ptr<Base> MakeJpegProcessorForRunMode(const ::ovra::log::CallSite& site) {
  try {
    switch (ovra::PlatformInfo::Instance().GetRunMode()) {
      case ovra::kRunModeHost:
        return std::make_shared<Host>();
      case ovra::kRunModeDevice:
        return std::make_shared<Device>();
      default:
        return nullptr;
    }
  } catch (const std::bad_alloc&) {
    OVRA_TLOGE_AT(site, "OVRA", "Make shared failed");
    return nullptr;
  }
}

}  // namespace Ovra
