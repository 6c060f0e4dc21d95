// Common base of the task engine's channel contexts (the vision channel
// context and the JPEG decode and encode channel contexts): the stream a
// channel's tasks are launched on and whether the channel owns it, the
// channel's status, its poll descriptor, the signalling of ready results to
// the event poll, and deferred frees of device memory.
//
// A context is a pollable channel (ovra::OvraChanFile). How a ready result is
// signalled follows the run mode read at construction: on the host (run mode
// 1) the descriptor is one of the library's own (ovra::OvraFileRepo) and
// AddPollNotify wakes the channel's waiters directly; in any other run mode
// the descriptor is that of the kernel's poll adapter "/dev/poll_adapt"
// (through Ovra::DevNodeSeam), whose ready count AddPollNotify and
// SubPollNotify raise and lower.
//
// Thread-safety: GetFd, CloseFd, AddPollNotify and SubPollNotify may be called
// from any thread (the fd mutex serialises opening, the poll-adapter requests
// and closing; a close detaches the descriptor's polls under it, and nothing
// in a poll's locks takes it). Stream, ownership and status have no
// lock: the processors change them under their per-channel mutex while no
// task of the channel runs. PrepareFreeDevMem is for one thread at a time.
//
// Teardown order: an event poll may call Poll on the channel until its
// descriptor is closed, and the base destructor runs only after the derived
// members are gone. Contexts are therefore made by Make, whose owner closes
// the descriptor before any destructor runs; once CloseFd has returned no
// event poll reaches the channel.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

#include "base/ovra_files.h"
#include "base/ovra_log.h"

namespace Ovra {

enum ChannelStatus : uint32_t {
  CHANNEL_STATUS_CREATED = 0,      // in use
  CHANNEL_STATUS_NOT_CREATED = 1,
};

class ChnlContext : public ovra::OvraChanFile {
 public:
  // Status 1, no stream, no descriptor; the run mode is read from
  // ovra::PlatformInfo now.
  ChnlContext();
  // Closes a descriptor still open (a context not made by Make) as CloseFd
  // does and drops the pending frees without freeing them.
  ~ChnlContext() override;

  ChnlContext(const ChnlContext&) = delete;
  ChnlContext& operator=(const ChnlContext&) = delete;

  // A new context of type T (derived from ChnlContext) whose owners, when
  // the last lets go, close its descriptor first and destroy it then. Throws
  // what operator new throws; nothing is left behind then.
  template <typename T, typename... Args>
  static std::shared_ptr<T> Make(Args&&... args) {
    return std::shared_ptr<T>(new T(std::forward<Args>(args)...), [](T* ctx) {
      ctx->CloseFd();
      delete ctx;
    });
  }

  // The stream is not owned by the context: a stream marked as the channel's
  // own is freed by the processor before it destroys the channel.
  void SetStream(void* stream, bool ownsStream);
  bool StreamNeedDestory() const { return ownsStream_; }
  // The same flag: the channel launches tracked tasks on its own stream.
  bool MyStream() const { return ownsStream_; }
  // Forgets the stream and the ownership flag.
  void DestoryChnl();
  // Status 1 also forgets the stream (DestoryChnl).
  void SetChnlStatus(ChannelStatus status);
  ChannelStatus ChnlStatus() const { return status_; }
  void* ChnlStream() const { return stream_; }

  // The poll descriptor, opened on first use and handed out again until
  // CloseFd; -1 when it cannot be opened (device run mode: "open poll adapt
  // fail.\n" and EN9999 when the node resolves but does not open, nothing
  // when it does not resolve).
  int GetFd();
  // Closes the descriptor if open. Must not be called under a lock that
  // Poll takes.
  void CloseFd();

  // One more ready result: 0, or -1 in device run mode when the descriptor or
  // the request fails ("get poll adapt fd fail.\n", "poll add task fail.\n",
  // EN9999). Must not be called under a lock that Poll takes.
  int AddPollNotify();
  // One ready result taken: 0 (host run mode: nothing to do), or -1 as above
  // with "poll sub task fail.\n".
  int SubPollNotify();

  // Queues `devAddr` for freeing; once 32 are pending, synchronises the
  // stream and frees them all, oldest first. -1 when the synchronisation
  // fails ("synchronize stream failed", EN9999): every address stays pending.
  int PrepareFreeDevMem(uint64_t devAddr);

  // A channel context is not ready by itself; the JPEG contexts answer from
  // their completion queues.
  uint32_t Poll() override { return 0; }

 protected:
  bool HostRunMode() const;

 private:
  void CloseFdLocked();
  int GetFdLocked();
  // One request on the poll adapter, the fd mutex held throughout; a missing
  // descriptor and `refusal` are logged and reported on behalf of `site`.
  int PollAdaptRequest(const ovra::log::CallSite& site, unsigned long request, const char* refusal);

  std::deque<uint64_t> pendingFrees_;
  void* stream_ = nullptr;
  bool ownsStream_ = false;
  ChannelStatus status_ = CHANNEL_STATUS_NOT_CREATED;
  int fd_ = -1;
  // A leaf: nothing else is taken while it is held.
  std::mutex fdMutex_;
  const uint32_t runMode_;
};

}  // namespace Ovra
