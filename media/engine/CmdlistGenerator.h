// The process-wide gateway to the kernel driver's command-list generation:
// given a filled submission entry (words 2 and 4-5 name the read-only
// command-list memory, words 6-8 the TLV list in host memory), one ioctl on
// "/dev/ovra_cmdlist" has the driver write the entry's command list into
// that memory. The device node is opened on first use (every call tries again
// while opening fails) and stays open until the process exits.
//
// Use the process-wide object:
//   Ovra::Base::Singleton<Ovra::CmdlistGenerator>::Instance()->KernelGenCmdlist(&sqe, devId);
// Tests may build their own generator.
//
// Thread-safe: any number of threads may call KernelGenCmdlist at once. The
// descriptor is an atomic read on the fast path; opening is serialised by the
// open mutex (a leaf), so at most one thread opens the node. The ioctls are
// not serialised. CmdlistClose must not race with generation calls (the
// destructor calls it at exit).
#pragma once

#include <atomic>
#include <mutex>

#include "base/Singleton.h"
#include "engine/Sqe.h"

namespace Ovra {

class CmdlistGenerator {
 public:
  CmdlistGenerator() = default;
  // CmdlistClose.
  virtual ~CmdlistGenerator();

  CmdlistGenerator(const CmdlistGenerator&) = delete;
  CmdlistGenerator& operator=(const CmdlistGenerator&) = delete;

  // Generates the command list of `sqe` on device `devId` (the runtime's
  // device index). 0 when the command list is in the memory the entry names;
  // -1 when the node cannot be opened ("open ovra cmdlist fd fail.\n"), the
  // device has no physical id ("Device Get PhyId By Index fail ret=%d,
  // devId=%d\n"), each with EN9999, or the driver answers anything but 0 (no
  // log here). The entry stays the caller's; nothing is read back from it.
  int KernelGenCmdlist(Sqe* sqe, int devId);
  // Opens the node once: 0 when it is open; -1 with "get real path for
  // ovra_cmdlist fail!" or "open %s fail! error:%s" and EN9999.
  int CmdlistOpen();
  // Closes an open node: close's result, the descriptor -1; otherwise the
  // descriptor's value and nothing done.
  int CmdlistClose();

 private:
  std::atomic<int> fd_{-1};
  std::mutex openMutex_;
};

}  // namespace Ovra
