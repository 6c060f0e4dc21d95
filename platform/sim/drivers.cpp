// The simulated kernel drivers behind the media device nodes. See
// taven_sim/drivers.h.
#include "taven_sim/drivers.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <utility>

#include "taven/ovra_dev_nodes.h"
#include "taven_sim/device_internal.h"
#include "taven_sim/internal.h"
#include "taven_sim/sim.h"

namespace taven_sim {
namespace {

// Picks the driver that serves a node's ioctl: NodeIoctl branches on it, while realpath, open and
// close treat both kinds alike.
enum class NodeKind { kCmdlist, kPollAdapt };

// The fault hooks of one node, "<call>:<path>".
struct Node {
  NodeKind kind;
  const char* path;
  Hook* realpath;
  Hook* open;
  Hook* ioctl;
  Hook* close;
};

// Looks up the node's four fault hooks by key, the call name, a colon and the path, and keeps
// their addresses. The hooks must therefore stay in place for as long as the table exists.
Node MakeNode(NodeKind kind, const char* path) {
  const std::string name(path);
  return Node{kind, path, &GetHook("realpath:" + name), &GetHook("open:" + name), &GetHook("ioctl:" + name),
              &GetHook("close:" + name)};
}

// The machine's nodes; a table, looked up by path.
const std::vector<Node>& Nodes() {
  // Allocated once and never freed or changed, so a Node pointer held by an open descriptor stays
  // valid without a lock, even during static destruction.
  static const std::vector<Node>* nodes = new std::vector<Node>{
      MakeNode(NodeKind::kCmdlist, OVRA_CMDLIST_DEV_PATH),
      MakeNode(NodeKind::kPollAdapt, OVRA_POLL_ADAPT_DEV_PATH),
  };
  return *nodes;
}

// Matches the path text exactly, with no normalising, so another spelling of the same path finds
// nothing. A null path also gives null, which callers turn into ENOENT.
const Node* FindNode(const char* path) {
  if (path == nullptr) return nullptr;
  for (const Node& node : Nodes()) {
    if (std::strcmp(node.path, path) == 0) return &node;
  }
  return nullptr;
}

struct OpenFd {
  const Node* node = nullptr;
  // Adds and subs made through this descriptor alone. They start at zero on open and vanish on
  // close, unlike poll_totals.
  PollAdaptCounts counts;
};

constexpr size_t kRequestCapacity = 65536;

// One lock, a leaf: fault hooks (which may block) and memory reads run
// without it.
struct DriverState {
  std::mutex mu;
  // Only the keys matter: a path listed here is missing from the machine, and one not listed is
  // present, so an empty map means every node exists.
  std::map<std::string, bool> absent;
  std::map<int, OpenFd> fds;
  // Only ever rises, even across ResetDriverCaptures, so a closed descriptor number is not handed
  // out again and late use of it gets EBADF instead of reaching another open.
  int next_fd = kFirstNodeFd;
  std::deque<CmdlistRequest> requests;
  PollAdaptCounts poll_totals;
};

DriverState& S() {
  // Never destroyed: libraries close their descriptors from static destructors.
  static DriverState* state = new DriverState();
  return *state;
}

// The caller must already hold mu; the mutex is not recursive, so locking here would deadlock.
bool PresentLocked(const Node& node) { return S().absent.count(node.path) == 0; }

// The node behind an open descriptor, or null.
const Node* NodeOf(int fd) {
  std::lock_guard<std::mutex> lock(S().mu);
  auto it = S().fds.find(fd);
  return it == S().fds.end() ? nullptr : it->second.node;
}

int Refuse(int error) {
  errno = error;
  return -1;
}

// Turns a fault hook's status into an errno: a positive status such as 13 is used as it is, while
// 0 or -1 becomes EIO.
int ErrnoOf(int status) { return status > 0 ? status : EIO; }

// --- the command-list driver ---------------------------------------------

using device::kSqeBytes;
using device::kSqeTypeMask;
constexpr uint32_t kHardwareTypes[] = {12, 13, 14};

// Copies the bytes instead of casting the pointer, because list elements follow each other at byte
// lengths and may be unaligned.
uint16_t U16At(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, sizeof(v));
  return v;
}

uint32_t WordOf(const std::vector<uint8_t>& sqe, size_t word) {
  uint32_t v;
  std::memcpy(&v, sqe.data() + 4 * word, sizeof(v));
  return v;
}

// Joins two 32-bit words, low word first: 0x1000 in `word` and 0x2 in the next give 0x200001000.
uint64_t AddrOf(const std::vector<uint8_t>& sqe, size_t word) {
  return static_cast<uint64_t>(WordOf(sqe, word)) | static_cast<uint64_t>(WordOf(sqe, word + 1)) << 32;
}

bool IsHardwareType(uint32_t type) {
  for (uint32_t t : kHardwareTypes) {
    if (t == type) return true;
  }
  return false;
}

// Walks the list of `size` bytes at `tlv` into `req`; 0 or the errno.
// `values` gets the value (address, size) of every element of the nodes.
int WalkTlv(const uint8_t* tlv, uint32_t size, CmdlistRequest& req, uint32_t* walked,
            std::vector<std::pair<const uint8_t*, size_t>>& values) {
  // The fixed-size head must fit before anything is read; the version and header checks below rely
  // on this one test.
  if (size < OVRA_TLV_LIST_HEAD_BYTES) return EINVAL;
  if (U16At(tlv) != OVRA_TLV_TYPE_VERSION || U16At(tlv + 2) != OVRA_TLV_VERSION_LEN ||
      std::memcmp(tlv + OVRA_TLV_ELEMENT_HEAD, OVRA_TLV_VERSION_VALUE, OVRA_TLV_VERSION_LEN) != 0) {
    return EINVAL;
  }
  const uint8_t* head = tlv + OVRA_TLV_ELEMENT_HEAD + OVRA_TLV_VERSION_LEN;
  if (U16At(head) != OVRA_TLV_TYPE_HEADER || U16At(head + 2) != OVRA_TLV_HEADER_LEN) return EINVAL;
  const uint8_t* value = head + OVRA_TLV_ELEMENT_HEAD;
  req.kind = U16At(value + OVRA_TLV_HEADER_KIND);
  req.batches = U16At(value + OVRA_TLV_HEADER_BATCHES);
  req.nodes = U16At(value + OVRA_TLV_HEADER_NODES);
  uint32_t counted = 0;
  // Visits every count slot, not just the first `batches`, so the loop bound never depends on list
  // data. Slots past the declared batches must be zero, and the sum must equal the node total:
  // counts 3 and 1 need a total of 4.
  for (uint16_t b = 0; b < OVRA_TLV_MAX_BATCHES; ++b) {
    uint16_t n = U16At(value + OVRA_TLV_HEADER_NODES + 2 * (b + 1));
    req.batchNodes.push_back(n);
    if (b >= req.batches && n != 0) return EINVAL;
    counted += n;
  }
  if (req.batches > OVRA_TLV_MAX_BATCHES || counted != req.nodes) return EINVAL;

  uint32_t off = OVRA_TLV_LIST_HEAD_BYTES;
  // `batch` is the one-based number of the current batch and also the index of the next count to
  // load. With counts 0 and 2, the first node skips the empty batch, loads count 2 and is recorded
  // under batch 2.
  uint16_t batch = 1;
  uint32_t leftInBatch = req.batchNodes.empty() ? 0 : req.batchNodes[0];
  for (uint32_t n = 0; n < req.nodes; ++n) {
    while (leftInBatch == 0 && batch < OVRA_TLV_MAX_BATCHES) leftInBatch = req.batchNodes[batch++];
    --leftInBatch;
    SimCmdlistNode node{batch, 0, off};
    for (;;) {
      // `off` never passes `size`, since each advance is checked first, so these unsigned
      // subtractions cannot wrap. Writing the test as `off + len > size` could overflow instead.
      if (size - off < OVRA_TLV_ELEMENT_HEAD) return EINVAL;
      uint16_t type = U16At(tlv + off);
      uint16_t len = U16At(tlv + off + 2);
      if (size - off - OVRA_TLV_ELEMENT_HEAD < len) return EINVAL;
      const uint8_t* val = tlv + off + OVRA_TLV_ELEMENT_HEAD;
      off += OVRA_TLV_ELEMENT_HEAD + len;
      ++node.elements;
      // The end element closes the node. It is counted in `elements`, but its value is not added
      // to `values`.
      if (type == OVRA_TLV_TYPE_NODE_END) {
        if (len != OVRA_TLV_NODE_END_LEN || U16At(val) != 0) return EINVAL;
        break;
      }
      values.emplace_back(val, len);
    }
    req.nodeList.push_back(node);
  }
  *walked = off;
  return 0;
}

// Serves one generation request; 0 or the errno of the refusal.
int GenerateCmdlist(void* arg, CmdlistRequest& req) {
  if (arg == nullptr) return EFAULT;
  OvraCmdlistGenArgs args;
  std::memcpy(&args, arg, sizeof(args));
  const uint8_t* raw = static_cast<const uint8_t*>(arg);
  // Recorded before any check, so a refused request still shows the arguments it came with. Later
  // fields are likewise filled only as far as the request got.
  req.args.assign(raw, raw + sizeof(args));
  if (args.sqeSize != kSqeBytes || args.reserved != 0) return EINVAL;
  if (args.phyId != device::PhysicalDeviceId(args.devId)) return EINVAL;
  if (args.sqeAddr == 0) return EFAULT;
  const uint8_t* sqe = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(args.sqeAddr));
  // The simulated driver runs in the caller's process, so the address is read directly and must
  // point to kSqeBytes readable bytes.
  req.sqe.assign(sqe, sqe + kSqeBytes);

  const uint32_t type = WordOf(req.sqe, 0) & kSqeTypeMask;
  const uint32_t cmdSize = WordOf(req.sqe, 2);
  const uint64_t cmdAddr = AddrOf(req.sqe, 4);
  const uint64_t tlvAddr = AddrOf(req.sqe, 6);
  const uint32_t tlvSize = WordOf(req.sqe, 8);
  if (!IsHardwareType(type) || cmdSize == 0) return EINVAL;
  if (tlvAddr == 0 || cmdAddr == 0) return EFAULT;

  uint32_t walked = 0;
  const uint8_t* tlv = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(tlvAddr));
  std::vector<std::pair<const uint8_t*, size_t>> values;
  int walk = WalkTlv(tlv, tlvSize, req, &walked, values);
  if (walk != 0) return walk;
  // Copied only after a successful walk, because `walked` is the length actually used; bytes after
  // the last node are left out even when tlvSize covers them.
  req.tlv.assign(tlv, tlv + walked);

  // Computed in 64 bits: the head plus one record per node. The list bytes are not counted, as
  // they are optional.
  const uint64_t need = sizeof(SimCmdlistHead) + sizeof(SimCmdlistNode) * static_cast<uint64_t>(req.nodes);
  // The end address is inclusive, hence the minus one; cmdSize was already refused if zero, so the
  // range cannot turn backwards.
  if (!device::IsMemoryRange(MemoryKind::kReadOnly, static_cast<int32_t>(args.devId), cmdAddr,
                             cmdAddr + cmdSize - 1)) {
    return EFAULT;
  }
  // Besides refusing a short buffer, this keeps the later `cmdSize - need` from wrapping below
  // zero.
  if (need > cmdSize) return ENOSPC;
  SimCmdlistHead head{kSimCmdlistMagic, args.devId, args.phyId, type, req.kind, req.batches, req.nodes, 0, walked,
                      static_cast<uint32_t>(sizeof(SimCmdlistHead))};
  uint8_t* out = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(cmdAddr));
  std::memcpy(out, &head, sizeof(head));
  if (!req.nodeList.empty()) {
    std::memcpy(out + sizeof(head), req.nodeList.data(), sizeof(SimCmdlistNode) * req.nodeList.size());
  }
  // The engines read only the command list: it carries the list bytes too
  // when they fit.
  if (walked <= cmdSize - need) std::memcpy(out + need, tlv, walked);
  // And the memory the list's values name, whether the bytes fit or not.
  device::NoteCommandListNames(cmdAddr, values);
  return 0;
}

// Records every request, refused or unknown ones included, with its answer and errno. Generation
// runs before the lock is taken, since it reads and writes caller memory.
int CmdlistIoctl(unsigned long request, void* arg) {
  CmdlistRequest req;
  int error = request == OVRA_CMDLIST_IOC_GEN ? GenerateCmdlist(arg, req) : ENOTTY;
  req.answer = error == 0 ? 0 : -1;
  req.error = error;
  {
    std::lock_guard<std::mutex> lock(S().mu);
    std::deque<CmdlistRequest>& requests = S().requests;
    requests.push_back(std::move(req));
    if (requests.size() > kRequestCapacity) requests.pop_front();
    // Only the latest requests keep their list bytes.
    if (requests.size() > kKeptListRequests) {
      // Each call adds one request, so just one entry leaves the kept window each time: if 4 were
      // kept, the fifth request would strip index 0. Swapping with an empty vector releases the
      // storage, which clear() need not do.
      std::vector<uint8_t>().swap(requests[requests.size() - 1 - kKeptListRequests].tlv);
    }
  }
  return error == 0 ? 0 : Refuse(error);
}

// --- the poll-adapter driver ---------------------------------------------

int PollAdaptIoctl(int fd, unsigned long request) {
  // Checked before the descriptor, so an unknown request gets ENOTTY even if the descriptor has
  // been closed.
  if (request != OVRA_POLL_ADAPT_IOC_ADD && request != OVRA_POLL_ADAPT_IOC_SUB) return Refuse(ENOTTY);
  std::lock_guard<std::mutex> lock(S().mu);
  // Looked up again because NodeIoctl released the lock to run the fault hook, and another thread
  // may have closed the descriptor meanwhile.
  auto it = S().fds.find(fd);
  if (it == S().fds.end()) return Refuse(EBADF);
  if (request == OVRA_POLL_ADAPT_IOC_ADD) {
    ++it->second.counts.adds;
    ++S().poll_totals.adds;
  } else {
    ++it->second.counts.subs;
    ++S().poll_totals.subs;
  }
  return 0;
}

}  // namespace

// --- system calls ----------------------------------------------------------

char* NodeRealPath(const char* path, char* resolved) {
  const internal::MachineScope scope;
  const Node* node = FindNode(path);
  if (node == nullptr) {
    errno = ENOENT;
    return nullptr;
  }
  int status = 0;
  // The hook runs before the presence check and without the lock, so a node removed while the hook
  // blocks is already seen as missing.
  if (node->realpath->Enter(&status)) {
    errno = ErrnoOf(status);
    return nullptr;
  }
  {
    std::lock_guard<std::mutex> lock(S().mu);
    if (!PresentLocked(*node)) {
      errno = ENOENT;
      return nullptr;
    }
  }
  if (resolved != nullptr) {
    std::strcpy(resolved, node->path);
    return resolved;
  }
  // As with realpath, a null `resolved` yields a malloc'd string that the caller must free.
  char* copy = static_cast<char*>(std::malloc(std::strlen(node->path) + 1));
  if (copy == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  std::strcpy(copy, node->path);
  return copy;
}

int NodeOpen(const char* path, int /*flags*/) {
  const internal::MachineScope scope;
  const Node* node = FindNode(path);
  if (node == nullptr) return Refuse(ENOENT);
  int status = 0;
  if (node->open->Enter(&status)) return Refuse(ErrnoOf(status));
  // One lock covers both the presence check and the insertion, so SetNodePresent cannot slip
  // between them.
  std::lock_guard<std::mutex> lock(S().mu);
  if (!PresentLocked(*node)) return Refuse(ENOENT);
  int fd = S().next_fd++;
  S().fds[fd] = OpenFd{node, PollAdaptCounts{}};
  return fd;
}

int NodeIoctl(int fd, unsigned long request, void* arg) {
  const internal::MachineScope scope;
  const Node* node = NodeOf(fd);
  if (node == nullptr) return Refuse(EBADF);
  int status = 0;
  // Here the hook's status is itself the return value, unlike in NodeOpen, where it becomes an
  // errno. Only a negative status sets errno, to EIO; zero or more passes through and the driver
  // is not run.
  if (node->ioctl->Enter(&status)) {
    if (status < 0) errno = EIO;
    return status;
  }
  return node->kind == NodeKind::kCmdlist ? CmdlistIoctl(request, arg) : PollAdaptIoctl(fd, request);
}

int NodeClose(int fd) {
  const internal::MachineScope scope;
  const Node* node = NodeOf(fd);
  if (node == nullptr) return Refuse(EBADF);
  int status = 0;
  const bool faulted = node->close->Enter(&status);
  // A descriptor is gone after close whatever it answers, as the kernel does.
  std::lock_guard<std::mutex> lock(S().mu);
  S().fds.erase(fd);
  return faulted ? status : 0;
}

// --- control -----------------------------------------------------------------

void SetNodePresent(const std::string& path, bool present) {
  std::lock_guard<std::mutex> lock(S().mu);
  if (present) {
    S().absent.erase(path);
  } else {
    S().absent[path] = true;
  }
}

size_t OpenNodeCount(const std::string& path) {
  std::lock_guard<std::mutex> lock(S().mu);
  size_t n = 0;
  for (const auto& entry : S().fds) {
    if (path == entry.second.node->path) ++n;
  }
  return n;
}

// Returns a copy, oldest first, that later calls do not alter. Entries older than the latest
// kKeptListRequests have an empty tlv.
std::vector<CmdlistRequest> CmdlistRequests() {
  std::lock_guard<std::mutex> lock(S().mu);
  return std::vector<CmdlistRequest>(S().requests.begin(), S().requests.end());
}

// A closed or unknown descriptor gives zero counts, not an error; PollAdaptTotals still includes
// what it did.
PollAdaptCounts PollAdaptCountsOf(int fd) {
  std::lock_guard<std::mutex> lock(S().mu);
  auto it = S().fds.find(fd);
  return it == S().fds.end() ? PollAdaptCounts{} : it->second.counts;
}

PollAdaptCounts PollAdaptTotals() {
  std::lock_guard<std::mutex> lock(S().mu);
  return S().poll_totals;
}

// Makes every node present again and clears requests and counts, but leaves descriptors open, so
// code holding one can go on using it.
void ResetDriverCaptures() {
  std::lock_guard<std::mutex> lock(S().mu);
  S().absent.clear();
  S().requests.clear();
  S().poll_totals = PollAdaptCounts{};
  for (auto& entry : S().fds) entry.second.counts = PollAdaptCounts{};
}

}  // namespace taven_sim

// The simulated machine's device-node calls, found by the media library at
// its first node access (dlsym of this name): on the simulated machine every
// process, whether it links the media objects or loads the shared library,
// reaches the simulated drivers without a set-up call. A real platform has no
// such symbol, and the library then uses the system's calls.
extern "C" __attribute__((visibility("default"))) const void* taven_sim_dev_node_ops() {
  // Static, so the returned pointer stays valid for as long as this code is loaded. The
  // initialisers are positional and must follow the field order of NodeOpsTable.
  static const taven_sim::NodeOpsTable table = {&taven_sim::NodeRealPath, &taven_sim::NodeOpen,
                                                &taven_sim::NodeIoctl, &taven_sim::NodeClose};
  return &table;
}
