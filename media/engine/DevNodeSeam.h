// The one way from the media library to kernel device nodes
// ("/dev/ovra_cmdlist", "/dev/poll_adapt"): a table of the four system calls
// the library makes on them. At the first use the library takes the
// platform's table when the platform exports one ("taven_sim_dev_node_ops",
// as the simulated machine does), otherwise the system's calls. Tests may
// install a table of their own:
//
//   Ovra::DevNodeSeam::Install(&table);
//
// Thread-safe: Ops may be called from any thread; Install publishes a whole
// table atomically, and the table must stay alive while it is installed.
#pragma once

namespace Ovra {

struct DevNodeOps {
  // realpath(3): `resolved` null asks for a malloc'd result, freed with free().
  char* (*RealPath)(const char* path, char* resolved);
  // open(2) without a mode.
  int (*Open)(const char* path, int flags);
  // ioctl(2) with one pointer argument (null for requests without one).
  int (*Ioctl)(int fd, unsigned long request, void* arg);
  // close(2).
  int (*Close)(int fd);
};

class DevNodeSeam {
 public:
  // The table in use.
  static const DevNodeOps& Ops();
  // The system's calls.
  static const DevNodeOps& SystemOps();
  // Replaces the table; null goes back to the platform's choice. Descriptors opened
  // through one table must be closed through the same one.
  static void Install(const DevNodeOps* ops);
};

}  // namespace Ovra
