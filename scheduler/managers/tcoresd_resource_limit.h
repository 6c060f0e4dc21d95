// Resource limits through the platform's cgroup scripts: the memory cgroup of
// the process (AddToCgroup), and the helpers every cgroup step shares to find
// a script and run it from its own directory (the worker threads' control-CPU
// step in tcoresd_worker uses them as well). Only fixed text and numbers enter
// a script's command line.
//
// Thread-safe, except that SIGCHLD's disposition is process-wide: a
// DefaultSigchld changes it for as long as the object lives.
#pragma once

#include <signal.h>

#include <cstdint>
#include <string>

namespace TcoreSchedule {

// Adds the process to a memory cgroup through the platform's script; true
// when the script succeeded or none is installed.
bool AddToCgroup(uint32_t first, uint32_t second);

namespace cgroup {

// Whether a (device) path exists.
bool Exists(const std::string& path);

// The directory of a fixed script path (with its final "/").
std::string DirOf(const std::string& path);

// A directory fit for a shell command line: fixed characters only.
bool PlainPath(const std::string& path);

// Sets SIGCHLD to its default disposition for the lifetime of the object, so
// that the caller can wait for its script.
class DefaultSigchld {
 public:
  DefaultSigchld() : old_(signal(SIGCHLD, SIG_DFL)) {}
  ~DefaultSigchld() { (void)signal(SIGCHLD, old_); }
  int OldValue() const { return static_cast<int>(reinterpret_cast<intptr_t>(old_)); }
  DefaultSigchld(const DefaultSigchld&) = delete;
  DefaultSigchld& operator=(const DefaultSigchld&) = delete;

 private:
  sighandler_t old_;
};

}  // namespace cgroup
}  // namespace TcoreSchedule
