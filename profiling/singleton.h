// The base of the profiling library's process-wide objects: one instance per
// class, built on first use (thread-safe initialisation of a function-local
// static) and destroyed when the library is unloaded, in reverse order of
// creation.
//
// Code that runs later in the unload (another library's static destructor)
// may still call an export. SingletonsGone() tells it that the objects are
// going: it turns true just before the first of them is destroyed and stays
// true. The flag is constant-initialised and never destroyed, so it may be
// read at any point of the exit; an export that finds it true touches no
// object of this library.
#pragma once

#include <atomic>

namespace analysis {
namespace lumo {
namespace common {
namespace singleton {

inline std::atomic<bool> g_singletonsGone{false};

inline bool SingletonsGone() { return g_singletonsGone.load(std::memory_order_acquire); }

template <typename T>
class Singleton {
 public:
  Singleton(const Singleton&) = delete;
  Singleton& operator=(const Singleton&) = delete;

  // The one instance; never null. The class T declares Singleton<T> a friend
  // so that only this function builds it. Once SingletonsGone() is true, only
  // the destructor of an object made after T's may call it (T outlives it).
  static T& Instance() {
    static Owner owner;
    return owner.instance;
  }

 protected:
  Singleton() = default;
  virtual ~Singleton() = default;

 private:
  // Holds the instance, and marks the objects gone before it destroys it.
  struct Owner {
    T instance;
    ~Owner() { g_singletonsGone.store(true, std::memory_order_release); }
  };
};

}  // namespace singleton
}  // namespace common
}  // namespace lumo
}  // namespace analysis
