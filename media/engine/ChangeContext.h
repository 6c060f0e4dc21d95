// Scope guard under which the task engine makes a device's runtime context
// current on the calling thread: it remembers the context that was current
// when it was made, makes the given one current (a null context changes
// nothing), and restores the remembered one when it ends. A guard with a null
// context therefore undoes a runtime call that makes another context current
// (creating a context does).
//
// A stack object of one thread: it acts on the calling thread's current
// context and must end on the thread that made it. It never fails its owner:
// failures are logged ("OVRA") and reported, and the owner goes on.
#pragma once

#include <cstddef>

#include "taven/runtime.h"

namespace Ovra {

class ChangeContext {
 public:
  explicit ChangeContext(rtContext_t context);
  ~ChangeContext();

  ChangeContext(const ChangeContext&) = delete;
  ChangeContext& operator=(const ChangeContext&) = delete;
  static void* operator new(std::size_t) = delete;
  static void* operator new[](std::size_t) = delete;

 private:
  rtContext_t saved_ = nullptr;  // current when the guard was made
  bool restore_ = false;         // saved_ could be read and is to be restored
};

}  // namespace Ovra
