// Base of the module interfaces and of other process-wide objects that must
// not be copied or assigned. It has no data and no virtual operations, so it
// adds nothing to the layout of a derived class.
#pragma once

namespace ovra {

class Noncopyable {
 public:
  Noncopyable(const Noncopyable&) = delete;
  Noncopyable& operator=(const Noncopyable&) = delete;

 protected:
  Noncopyable() = default;
  ~Noncopyable() = default;
};

}  // namespace ovra
