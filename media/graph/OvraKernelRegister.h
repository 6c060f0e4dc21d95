// The kernel registry: operator type -> creator of a fresh kernel object.
// The kernel units fill it while the library loads (one registration per
// operator type, each keeping its result in an exported flag); afterwards the
// adapter asks it for a new kernel on every build and workspace-size query.
// The first registration of a type wins.
//
// Thread-safe: one mutex serialises registration and lookup, and is held
// while a creator makes its kernel object (so the vision processor singleton
// may be made under it on first use); a creator never calls the registry.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "GraphReport.h"
#include "OvraKernel.h"
#include "ko_common.h"

namespace Ovra {

// Makes a new kernel object, or answers an empty pointer when that failed.
using OvraKernelCreator = std::function<std::shared_ptr<OvraKernel>()>;

class KO_API OvraKernelRegister {
 public:
  // The registry, made on the first call; it lives until process exit.
  static OvraKernelRegister* Instance();
  ~OvraKernelRegister();
  OvraKernelRegister(const OvraKernelRegister&) = delete;
  OvraKernelRegister& operator=(const OvraKernelRegister&) = delete;

  // Keeps a copy of the creator under `type` unless the type is registered
  // already ("Register[%s] creator already exist": the first one stays).
  void Register(const std::string& type, const OvraKernelCreator& creator);
  // A new kernel object made by the type's creator (the caller owns it), or
  // empty: the type is not registered (a warning) or the creator failed.
  std::shared_ptr<OvraKernel> GetOvraKernel(const std::string& type);

 private:
  OvraKernelRegister();

  // Held around one registration or lookup, the creator's construction
  // included (the vision processor singleton may be made under it); no code
  // that holds it calls the registry again.
  std::mutex mutex_;
  std::map<std::string, OvraKernelCreator> creators_;
};

// Register on the registry; always true (the value a kernel unit keeps in
// its registration flag).
KO_API bool RegistOvraKernel(const std::string& type, const OvraKernelCreator& creator);

}  // namespace Ovra

// The creator of KernelClass, expanded in the kernel's own unit: a failure to
// make the object ("make_shared fail.", "EN9999" naming operator() and the
// unit's file and line) answers an empty pointer.
#define OVRA_KERNEL_CREATOR(KernelClass)        \
  []() -> std::shared_ptr<::Ovra::OvraKernel> { \
    try {                                       \
      return std::make_shared<KernelClass>();   \
    } catch (...) {                             \
      GRAPH_REPORT_INNER("make_shared fail.");  \
      return nullptr;                           \
    }                                           \
  }

// The registration of one operator type at load: `type` a constant string of
// the unit, initialised before this line.
#define OVRA_REGIST_KERNEL(type, KernelClass) ::Ovra::RegistOvraKernel(type, OVRA_KERNEL_CREATOR(KernelClass))
