// The base of the profiling library's process-wide objects: one instance per
// class, built on first use (thread-safe initialisation of a function-local
// static) and destroyed when the library is unloaded, in reverse order of
// creation.
#pragma once

namespace analysis {
namespace lumo {
namespace common {
namespace singleton {

template <typename T>
class Singleton {
 public:
  Singleton(const Singleton&) = delete;
  Singleton& operator=(const Singleton&) = delete;

  // The one instance; never null. The class T declares Singleton<T> a friend
  // so that only this function builds it.
  static T& Instance() {
    static T instance;
    return instance;
  }

 protected:
  Singleton() = default;
  virtual ~Singleton() = default;
};

}  // namespace singleton
}  // namespace common
}  // namespace lumo
}  // namespace analysis
