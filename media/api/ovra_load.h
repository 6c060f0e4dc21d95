// The steps of the media library's load-time initialiser (ovra_load.cpp).
//
// Thread-safe: no state.
#pragma once

#include <cstddef>

namespace ovra {

// One step: makes one process-wide object (a function-local static).
using LoadStep = void (*)();

// Runs `steps` in order, each on its own: a step that throws is skipped and
// the steps after it still run, so that every object keeps its place in the
// order of creation and thus of destruction at unload. Never throws.
void RunLoadSteps(const LoadStep* steps, size_t count) noexcept;

template <size_t N>
void RunLoadSteps(const LoadStep (&steps)[N]) noexcept {
  RunLoadSteps(steps, N);
}

}  // namespace ovra
