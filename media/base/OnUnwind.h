// A guard that runs its undo only when the scope it guards is left by an
// exception: the steps a failed call undoes by hand on each of its error
// returns, also when host memory running out ends it halfway.
#pragma once

#include <exception>
#include <utility>

namespace ovra {

template <typename Undo>
class OnUnwind {
 public:
  explicit OnUnwind(Undo undo) : undo_(std::move(undo)) {}
  ~OnUnwind() {
    if (std::uncaught_exceptions() > exceptions_) undo_();
  }
  OnUnwind(const OnUnwind&) = delete;
  OnUnwind& operator=(const OnUnwind&) = delete;

 private:
  Undo undo_;
  int exceptions_ = std::uncaught_exceptions();
};

}  // namespace ovra
