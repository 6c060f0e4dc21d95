// Drives one kernel per request: takes the operator type from the
// descriptor, gets a fresh kernel of that type from the registry and runs
// its arguments and entry steps (a build) or its size step (a workspace-size
// query). The kernel is dropped when the call returns.
//
// Stateless and thread-safe; the one instance lives for the process.
#pragma once

#include <cstdint>
#include <memory>

#include "OvraKernel.h"
#include "OvraOpsDesc.h"

namespace Ovra {

class GraphOvraAdapter {
 public:
  static GraphOvraAdapter* Instance();

  // 0, or -1 after a report: the type is not served, or a kernel step failed
  // (the entry step runs only after the arguments step answered 0).
  int BuildCmdlist(const std::shared_ptr<OvraOpsDesc>& desc, OvraSqeInfoInter& sqeInfo) const;
  // 0 with the kernel's workspace bytes in size, or -1 after a report.
  int CalcWorkSpaceMemSize(const std::shared_ptr<OvraOpsDesc>& desc, uint64_t& size) const;
};

}  // namespace Ovra
