/*
 * Keeps a map from operator type to creator behind one mutex; RegistOvraKernel fills it through
 * the single instance, and a lookup made before the type is registered answers null.
 */
#include "OvraKernelRegister.h"

namespace Ovra {

OvraKernelRegister::OvraKernelRegister() = default;

OvraKernelRegister::~OvraKernelRegister() = default;

OvraKernelRegister* OvraKernelRegister::Instance() {
  // Being local to the function, it is built on first use, so registrations from other units'
  // static initialisers find it ready in whatever order the units load.
  static OvraKernelRegister instance;
  return &instance;
}

void OvraKernelRegister::Register(const std::string& type, const OvraKernelCreator& creator) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (creators_.find(type) != creators_.end()) {
    OVRA_TLOGW(kGraphTag, "Register[%s] creator already exist", type.c_str());
    return;
  }
  creators_.emplace(type, creator);
  OVRA_TLOGD_T(kGraphTag, "Kernel[%s] register successfully", type.c_str());
}

std::shared_ptr<OvraKernel> OvraKernelRegister::GetOvraKernel(const std::string& type) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = creators_.find(type);
  if (it == creators_.end()) {
    OVRA_TLOGW(kGraphTag, "The kernel[%s] is not registered.", type.c_str());
    return nullptr;
  }
  return it->second();
}

bool RegistOvraKernel(const std::string& type, const OvraKernelCreator& creator) {
  OvraKernelRegister::Instance()->Register(type, creator);
  return true;
}

}  // namespace Ovra
