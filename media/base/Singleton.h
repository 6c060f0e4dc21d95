// Once-only holder of a process-wide object of type T.
//
// Instance runs pthread_once on pOnce with InitSingleton and answers
// pInstance. InitSingleton creates T as a function-local static object (its
// destruction is registered at process exit) and stores its address in
// pInstance, which pthread_once publishes to every caller. T's constructor
// must not throw.
//
// Thread-safe: any thread may call Instance at any time before exit.
#pragma once

#include <pthread.h>

namespace Ovra {
namespace Base {

template <typename T>
class Singleton {
 public:
  static T* Instance() {
    (void)pthread_once(&pOnce, &Singleton::InitSingleton);
    return pInstance;
  }

  static void InitSingleton() {
    static T instance;
    pInstance = &instance;
  }

  static pthread_once_t pOnce;
  static T* pInstance;

  Singleton() = delete;
};

template <typename T>
pthread_once_t Singleton<T>::pOnce = PTHREAD_ONCE_INIT;
template <typename T>
T* Singleton<T>::pInstance = nullptr;

}  // namespace Base
}  // namespace Ovra
