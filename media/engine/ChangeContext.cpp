/*
 * Swaps the thread's current runtime context on construction and puts the earlier one back on
 * destruction.
 */
#include "engine/ChangeContext.h"

#include "base/ovra_report.h"

namespace Ovra {
namespace {
constexpr const char* kTag = "OVRA";
}  // namespace

ChangeContext::ChangeContext(rtContext_t context) {
  rtError_t ret = rtCtxGetCurrent(&saved_);
  if (ret == RT_ERROR_NONE) {
    restore_ = true;
  } else {
    OVRA_TLOGW(kTag, "call rtCtxGetCurrent failed, ret=%d.", ret);
  }
  // Tested only after the save, so a guard given null still restores. A failed switch below keeps
  // restore_ set too.
  if (context == nullptr) return;
  ret = rtCtxSetCurrent(context);
  if (ret != RT_ERROR_NONE) OVRA_TLOGE_REPORT(kTag, "Call rtCtxSetCurrent failed, ret=%d.", ret);
}

ChangeContext::~ChangeContext() {
  if (!restore_) return;
  rtError_t ret = rtCtxSetCurrent(saved_);
  if (ret != RT_ERROR_NONE) OVRA_TLOGE_REPORT(kTag, "Call rtCtxSetCurrent failed, ret=%d.", ret);
}

}  // namespace Ovra
