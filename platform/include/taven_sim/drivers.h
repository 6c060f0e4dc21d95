// The simulated machine's kernel drivers behind the media device nodes
// "/dev/ovra_cmdlist" and "/dev/poll_adapt" (taven/ovra_dev_nodes.h).
//
// The media library reaches device nodes only through its seam of four
// system calls (realpath, open, ioctl, close). NodeRealPath, NodeOpen,
// NodeIoctl and NodeClose have the same signatures and semantics as those
// calls and serve the two nodes of the simulated machine; tests install them
// into the seam. Descriptors are numbers of the simulated machine (from
// kFirstNodeFd on), meaningless to the operating system.
//
// Command-list driver: an OVRA_CMDLIST_IOC_GEN request checks the 24-byte
// block (entry size 64, reserved word 0, entry address set, physical id of the
// device index), reads the entry's words (hardware type 12, 13 or 14; words 2
// and 4-5 the command-list memory, words 6-8 the TLV list), walks the TLV
// framing at the host address (version element, header element with its
// batch and node counts, every node up to its end flag) and writes a
// SimCmdlistHead followed by one SimCmdlistNode per node into the read-only
// memory, which must lie in one live read-only block of that device; when
// the walked list bytes fit behind the nodes they follow them there (the
// simulated engines read their configuration from that copy, see
// taven_sim/device.h), and it takes down the blocks the list's element values
// carry addresses of as what an entry running the command list names
// (ReportMode::kRunsLater); the bytes it walked are kept with the request. A
// refused request answers -1 with errno set (EINVAL, EFAULT, ENOSPC, ENOTTY).
// Every request that reaches the driver is recorded (CmdlistRequests).
//
// Poll-adapter driver: OVRA_POLL_ADAPT_IOC_ADD and OVRA_POLL_ADAPT_IOC_SUB
// are counted per descriptor and answer 0; other requests -1 (ENOTTY).
//
// Faults: each operation of each node is a platform function of its own for
// taven_sim::InjectFault / FailCalls / BlockCalls / CallCount, named
// "<call>:<node path>", e.g. "open:/dev/ovra_cmdlist",
// "ioctl:/dev/poll_adapt". A failing realpath answers null and a failing
// open -1, both with errno = the fault's status (EIO when it is not
// positive); a failing ioctl or close answers the fault's status itself.
// Calls for other paths answer null / -1 with ENOENT and count nowhere.
//
// Thread-safe: every function may be called from any thread at any time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace taven_sim {

// Device-node system calls of the simulated machine.
char* NodeRealPath(const char* path, char* resolved);  // resolved null: a malloc'd copy, free() it
int NodeOpen(const char* path, int flags);
int NodeIoctl(int fd, unsigned long request, void* arg);
int NodeClose(int fd);

// The four calls as one table, in the order realpath, open, ioctl, close; the
// media library's device-node seam finds it through the exported C function
// taven_sim_dev_node_ops(), which answers it as const void*.
struct NodeOpsTable {
  char* (*realPath)(const char* path, char* resolved);
  int (*open)(const char* path, int flags);
  int (*ioctl)(int fd, unsigned long request, void* arg);
  int (*close)(int fd);
};

constexpr int kFirstNodeFd = 0x30000000;

// Whether a node exists (both do by default). A missing node fails realpath
// and open with ENOENT; descriptors already open keep working.
void SetNodePresent(const std::string& path, bool present);

// Descriptors of the node open now.
size_t OpenNodeCount(const std::string& path);

// What the command-list driver writes into the read-only memory.
constexpr uint32_t kSimCmdlistMagic = 0x4C444D43;  // "CMDL"
struct SimCmdlistHead {
  uint32_t magic;     // kSimCmdlistMagic
  uint32_t devId;
  uint32_t phyId;
  uint32_t sqeType;   // low 6 bits of word 0
  uint16_t kind;      // TLV header kind
  uint16_t batches;
  uint16_t nodes;
  uint16_t reserved;
  uint32_t tlvBytes;  // bytes of the list walked, version element to the last end flag
  uint32_t nodeOffset; // byte offset of the first SimCmdlistNode (sizeof(SimCmdlistHead))
};
struct SimCmdlistNode {
  uint16_t batch;      // 1-based batch the node belongs to, by the header's counts
  uint16_t elements;   // elements of the node, its end flag included
  uint32_t tlvOffset;  // list offset of the node's first element
};
static_assert(sizeof(SimCmdlistHead) == 32, "simulated command-list head");
static_assert(sizeof(SimCmdlistNode) == 8, "simulated command-list node");

struct CmdlistRequest {
  int answer = 0;              // what the ioctl answered
  int error = 0;               // errno of a refusal
  std::vector<uint8_t> args;   // the 24-byte block, as received
  std::vector<uint8_t> sqe;    // the 64 entry bytes (empty when unreadable)
  // The TLV list as walked (empty when the walk did not get there).
  uint16_t kind = 0;
  uint16_t batches = 0;
  uint16_t nodes = 0;
  std::vector<uint16_t> batchNodes;  // the header's 16 per-batch counts
  std::vector<SimCmdlistNode> nodeList;
  // The list bytes walked (tlvBytes of them, from the version element), so
  // that a test reads the nodes of a launched task; empty when the walk
  // failed, and emptied again once kKeptListRequests newer requests came.
  std::vector<uint8_t> tlv;
};

// Requests whose list bytes are kept.
constexpr size_t kKeptListRequests = 32;

// Requests received so far, oldest first.
std::vector<CmdlistRequest> CmdlistRequests();

struct PollAdaptCounts {
  uint64_t adds = 0;
  uint64_t subs = 0;
};
// Requests counted on one descriptor (zero for an unknown one), and on all
// descriptors of the node together.
PollAdaptCounts PollAdaptCountsOf(int fd);
PollAdaptCounts PollAdaptTotals();

// Both nodes present again and the records above cleared (open descriptors
// stay open). ResetDeviceCaptures does the same.
void ResetDriverCaptures();

}  // namespace taven_sim
