// A device's pool of runtime streams of one stream type. Streams are created
// lazily in the device's report group (so that their completion reports reach
// the device's completion thread), up to a limit, and serve two requests:
//   - Alloc: a channel is being created and needs a stream: a new stream
//     while the pool is below its limit, else the one with the fewest users
//     (the earliest of equal ones); its user count grows by one. Free gives
//     the use back.
//   - Get: a task is being launched: the pool's streams in strict round-robin
//     order, user counts untouched.
// Pooled streams live until the pool is destroyed; a stream without users
// stays in the pool. The pool owns its streams, not the group or context.
//
// Thread-safe: Alloc, Get and Free take the pool's mutex for the whole
// operation (the innermost lock of the engine's paths). Init and the
// destructor must not run concurrently with them.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "taven/runtime.h"

namespace Ovra {

class SteamRepo {
 public:
  struct STREAM_NODE {
    rtStream_t stream;
    uint32_t users;  // channels holding the stream through Alloc
  };

  SteamRepo() = default;
  // Destroys every pooled stream with the pool's context current.
  ~SteamRepo();
  SteamRepo(const SteamRepo&) = delete;
  SteamRepo& operator=(const SteamRepo&) = delete;

  // Stores the report group, the context (current while streams are created
  // and destroyed) and the limit; a limit of 0 is stored as 1.
  void Init(rtOvraGroup_t group, rtContext_t context, uint32_t limit);
  // A stream for a new channel, or null (logged and reported) when the pool
  // is empty and no stream can be created, also when it cannot grow for
  // lack of host memory ("Catch oom exception.", no stream created). A pool
  // with streams that cannot grow hands out its least-used one.
  rtStream_t Alloc();
  // The next stream in round-robin order, or null (logged and reported) when
  // the pool is empty.
  rtStream_t Get();
  // Gives back one use of `stream`; a stream the pool does not hold is ignored.
  void Free(rtStream_t stream);

 private:
  std::mutex mutex_;
  rtOvraGroup_t group_ = nullptr;
  rtContext_t context_ = nullptr;
  std::vector<STREAM_NODE> nodes_;  // in creation order
  uint32_t limit_ = 1;
  uint64_t counter_ = 0;  // Get calls so far
};

}  // namespace Ovra
