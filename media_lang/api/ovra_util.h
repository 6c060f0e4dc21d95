// Small helpers shared by the exports and the processors.
//
// Thread-safe.
#pragma once

#include <cstdint>

namespace tvl {
namespace ovra {

// Whether channels run in super-task mode ("V2" kernels, no notify, no
// wait): only on engine version 100 with a control-CPU kernel version above
// 2 on a device whose capability 1 reads 1. A failed runtime query answers
// false after its error line and call-error report.
bool IsSupportSuperTask(uint32_t engineVersion, uint32_t kernelVersion);

}  // namespace ovra
}  // namespace tvl
