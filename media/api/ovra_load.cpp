// The media library's load-time initialiser. It creates the process-wide
// objects that must exist before the first API call, in a fixed order (the
// adapter's set-device binding first, the wrapper manager last), so that no
// object depends on another translation unit's initialisation order. Objects
// created here are function-local statics, destroyed at unload in the reverse
// order. Further process-wide objects that the wrapper manager's families
// rely on are created between the two: the host-device channel's send-batch
// manager first (the channel-output managers follow it), then the descriptor
// table. Each is made by a step of its own: one that fails leaves the others
// in their places (the descriptor table, above all, must outlive the
// families whose channels close their descriptors on it).
#include "api/ovra_load.h"

#include "base/ovra_device_id_dev.h"
#include "base/ovra_files.h"
#include "hdc/ovra_hdc_msg_buffer.h"
#include "hdc/pngd_chan_mgr_hdc.h"
#include "hdc/vdec_chan_mgr_hdc.h"
#include "hdc/venc_chan_mgr_hdc.h"
#include "hdc/vpc_chan_mgr_hdc.h"
#include "ovra_wrapper_manager.h"

namespace ovra {

void RunLoadSteps(const LoadStep* steps, size_t count) noexcept {
  for (size_t i = 0; i < count; ++i) {
    try {
      steps[i]();
    } catch (...) {
      // Nothing may escape a load-time initialiser; a wrapper manager that
      // failed is made again at the first API call.
    }
  }
}

namespace {

constexpr LoadStep kLoadSteps[] = {
    [] { (void)OvraDeviceDev::Instance(); },
    [] { (void)OvraHdcMsgBufferManager::GetInstance(); },
    // The channel-output managers: decode, then encode, vision and PNG.
    [] { (void)VdecChanMgr::GetInstance(); },
    [] { (void)VencChanMgr::GetInstance(); },
    // The vision manager: after the encode manager, before the PNG one.
    [] { (void)VpcChanMgr::GetInstance(); },
    // PNG last, just before the descriptor table.
    [] { (void)PngdChanMgr::GetInstance(); },
    [] { (void)OvraFileRepo::Instance(); },
    // Reads the chip type and run mode and installs the family; a failure is
    // retried at the first API call.
    [] { (void)OvraWrapperManager::GetInstance(); },
};

struct LoadTimeInit {
  LoadTimeInit() { RunLoadSteps(kLoadSteps); }
};

const LoadTimeInit g_loadTimeInit;

}  // namespace
}  // namespace ovra
