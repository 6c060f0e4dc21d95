// The one answer of the stub libraries: a fixed line on standard output and
// the stub status. C library only.
#pragma once

#include <stdint.h>
#include <stdio.h>

#define STUB_EXPORT __attribute__((visibility("default")))

namespace stubs {

constexpr int32_t kStubLibrary = 100039;

inline int32_t RefuseAsStub() {
  puts("[ERROR]: stub library cannot be used for execution, please check your environment variables and "
       "compilation options to make sure you use the correct TVL library.");
  return kStubLibrary;
}

}  // namespace stubs
