// Kernel driver interface of the media device nodes: the node paths, the
// ioctl request codes and the argument block of the command-list request.
//
//   "/dev/ovra_cmdlist"  generates the command list of one submission entry:
//                        request OVRA_CMDLIST_IOC_GEN with a 24-byte
//                        OvraCmdlistGenArgs; answer 0 when the command list
//                        is in the read-only memory that the entry names.
//   "/dev/poll_adapt"    counts ready results of the descriptor in device run
//                        mode: OVRA_POLL_ADAPT_IOC_ADD (one more result is
//                        ready) and OVRA_POLL_ADAPT_IOC_SUB (one was taken),
//                        both without argument; answer 0 on success.
//
// Plain declarations shared by the driver's users and its implementation.
#pragma once

#include <sys/ioctl.h>

#include <cstddef>
#include <cstdint>

#define OVRA_CMDLIST_DEV_PATH "/dev/ovra_cmdlist"
#define OVRA_POLL_ADAPT_DEV_PATH "/dev/poll_adapt"

// Argument block of the command-list request (little-endian).
struct OvraCmdlistGenArgs {
  uint32_t devId;     // the runtime's device index
  uint32_t phyId;     // its physical device id
  uint32_t sqeSize;   // 64, the size of the entry
  uint32_t reserved;  // 0
  uint64_t sqeAddr;   // host address of the 64-byte entry
};
static_assert(sizeof(OvraCmdlistGenArgs) == 24, "command-list request block is 24 bytes");
static_assert(offsetof(OvraCmdlistGenArgs, phyId) == 4 && offsetof(OvraCmdlistGenArgs, sqeSize) == 8 &&
                  offsetof(OvraCmdlistGenArgs, reserved) == 12 && offsetof(OvraCmdlistGenArgs, sqeAddr) == 16,
              "command-list request block layout");

constexpr unsigned long OVRA_CMDLIST_IOC_GEN = 0xC0187A00ul;
constexpr unsigned long OVRA_POLL_ADAPT_IOC_ADD = 0x6500ul;
constexpr unsigned long OVRA_POLL_ADAPT_IOC_SUB = 0x6501ul;

// The codes are the standard encodings: read-write 'z' number 0 with the
// 24-byte block; 'e' numbers 0 and 1 without argument.
static_assert(OVRA_CMDLIST_IOC_GEN == _IOWR('z', 0, OvraCmdlistGenArgs), "command-list request code");
static_assert(OVRA_POLL_ADAPT_IOC_ADD == _IO('e', 0) && OVRA_POLL_ADAPT_IOC_SUB == _IO('e', 1),
              "poll-adapter request codes");
