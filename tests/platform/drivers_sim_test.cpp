// The simulated device-node drivers: what the command-list driver checks and
// writes, the poll adapter's counts, node presence and fault names.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>

#include "sim_fixture.h"
#include "taven/hal.h"
#include "taven/ovra_dev_nodes.h"
#include "taven/runtime.h"
#include "taven_sim/device.h"
#include "taven_sim/drivers.h"

namespace {

constexpr uint32_t kCmdSize = 1024;
constexpr uint64_t kReadOnlyFlag = 0x21404400u;

// Low byte first, the order in which list headers are laid out: 0x0102 becomes 02 01.
void Put16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

// Appends one list element: a 2-byte type, a 2-byte value length, then the value without padding.
// A 6-byte value therefore takes 10 bytes, and an empty one still takes 4.
void Element(std::vector<uint8_t>& b, uint16_t type, std::vector<uint8_t> value) {
  Put16(b, type);
  Put16(b, static_cast<uint16_t>(value.size()));
  b.insert(b.end(), value.begin(), value.end());
}

// A JPEG decode list of two batches: one node, then two.
std::vector<uint8_t> TwoBatchList() {
  std::vector<uint8_t> b;
  Element(b, 0, {1, 0, 0, 0, 0, 0});
  // The 38 bytes are three 16-bit fields (kind, batches, nodes) followed by 16 batch counts: 6 +
  // 16 * 2. Each count is the number of nodes in that batch, and the counts must add up to the
  // node field, here 1 + 2 = 3.
  std::vector<uint8_t> head(38, 0);
  head[0] = 1;  // kind
  head[2] = 2;  // batches
  head[4] = 3;  // nodes
  head[6] = 1;  // batch 1
  head[8] = 2;  // batch 2
  Element(b, 1, head);
  // A node runs up to and including its type 2 element, the end flag. Nodes 0 and 2 take 8 + 6 =
  // 14 bytes; node 1 has an extra empty element and takes 18. After 10 + 42 bytes of leading
  // elements they start at 52, 66 and 84, and the list ends at 98. The tests index into these
  // offsets, so a change here moves them.
  for (int n = 0; n < 3; ++n) {
    Element(b, 3, {9, 9, 9, 9});
    if (n == 1) Element(b, 4, {});
    Element(b, 2, {0, 0});
  }
  return b;
}

// Public: the refusal cases spoil the fixture's request from lambdas.
class DriversSimTest : public ovra_test::SimTest {
 public:
  void SetUp() override {
    ovra_test::SimTest::SetUp();
    taven_sim::ResetDeviceCaptures();
    fd_ = taven_sim::NodeOpen(OVRA_CMDLIST_DEV_PATH, O_RDWR);
    ASSERT_GE(fd_, taven_sim::kFirstNodeFd);
    // The low bits of the flags choose the device: 0 here, the one the request is for. The refusal
    // test allocates with 1 to get memory of another device.
    ASSERT_EQ(halMemAlloc(&cmd_, kCmdSize, kReadOnlyFlag | 0), 0);
    tlv_ = TwoBatchList();
    // The size passed in the entry counts one byte more than the list holds, so 99 is passed for
    // 98 list bytes. The resize must come before the address is taken below, because it can move
    // the vector's storage.
    tlv_.resize(tlv_.size() + 1, 0);  // the extra byte of the size used
    std::memset(sqe_, 0, sizeof(sqe_));
    // Only the 14 is reported back as the entry type; the 0x8000 bit is not part of it.
    sqe_[0] = 14 | 0x8000;
    sqe_[2] = kCmdSize;
    SetAddr(4, reinterpret_cast<uintptr_t>(cmd_));
    SetAddr(6, reinterpret_cast<uintptr_t>(tlv_.data()));
    sqe_[8] = static_cast<uint32_t>(tlv_.size());
    // 64 is the size of sqe_ in bytes, 16 words of 4. Only the address of sqe_ is passed, so later
    // edits to the words take effect at the next Generate() without rebuilding args_.
    args_ = OvraCmdlistGenArgs{0, 0, 64, 0, reinterpret_cast<uintptr_t>(sqe_)};
  }
  void TearDown() override {
    // The guard covers a SetUp that stopped because the node did not open.
    if (fd_ >= 0) EXPECT_EQ(taven_sim::NodeClose(fd_), 0);
    EXPECT_EQ(halMemFree(cmd_), 0);
    taven_sim::ResetDeviceCaptures();
    ovra_test::SimTest::TearDown();
  }
  // Splits an address over two entry words, low half first; word 4 holds the command memory and
  // word 6 the list.
  void SetAddr(int word, uint64_t v) {
    sqe_[word] = static_cast<uint32_t>(v);
    sqe_[word + 1] = static_cast<uint32_t>(v >> 32);
  }
  int Generate() { return taven_sim::NodeIoctl(fd_, OVRA_CMDLIST_IOC_GEN, &args_); }

  int fd_ = -1;
  void* cmd_ = nullptr;
  std::vector<uint8_t> tlv_;
  uint32_t sqe_[16];
  OvraCmdlistGenArgs args_{};
};

TEST_F(DriversSimTest, CommandListDescribesEveryNodeByBatch) {
  ASSERT_EQ(Generate(), 0);
  taven_sim::SimCmdlistHead head;
  std::memcpy(&head, cmd_, sizeof(head));
  EXPECT_EQ(head.magic, taven_sim::kSimCmdlistMagic);
  EXPECT_EQ(head.sqeType, 14u);
  EXPECT_EQ(head.kind, 1);
  EXPECT_EQ(head.batches, 2);
  EXPECT_EQ(head.nodes, 3);
  // The extra byte of the passed size is not counted: 99 - 1 = 98.
  EXPECT_EQ(head.tlvBytes, tlv_.size() - 1);
  taven_sim::SimCmdlistNode nodes[3];
  // Node records sit where the head says, so the test follows nodeOffset instead of assuming a
  // position.
  std::memcpy(nodes, static_cast<uint8_t*>(cmd_) + head.nodeOffset, sizeof(nodes));
  // Batches are numbered from 1, and nodes are given to them in list order by the header's counts.
  EXPECT_EQ(nodes[0].batch, 1);
  EXPECT_EQ(nodes[1].batch, 2);
  EXPECT_EQ(nodes[2].batch, 2);
  EXPECT_EQ(nodes[0].tlvOffset, 52u);
  // The middle node has types 3, 4 and 2; the end flag counts as an element.
  EXPECT_EQ(nodes[1].elements, 3);
  EXPECT_EQ(nodes[2].tlvOffset, 52u + 14 + 18);
  const uint8_t* copy = static_cast<uint8_t*>(cmd_) + head.nodeOffset + sizeof(nodes);
  EXPECT_EQ(std::vector<uint8_t>(copy, copy + head.tlvBytes), std::vector<uint8_t>(tlv_.begin(), tlv_.end() - 1))
      << "the list bytes follow the nodes";

  const auto reqs = taven_sim::CmdlistRequests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].answer, 0);
  // All 16 count slots are captured, not just the two that the header opens.
  EXPECT_EQ(reqs[0].batchNodes.size(), 16u);
  EXPECT_EQ(reqs[0].nodeList.size(), 3u);
  EXPECT_EQ(reqs[0].sqe.size(), 64u);
  EXPECT_EQ(reqs[0].tlv, std::vector<uint8_t>(tlv_.begin(), tlv_.end() - 1));
}

// An entry that runs later names what it carries: the blocks whose addresses
// its command list's values held when the driver made it (a 64-bit word, or
// a pair of low and high words, at any multiple of 4 bytes of a value), and
// the blocks a control-CPU kernel's argument block holds addresses of. A
// launch runs nothing and counts once when one of them was freed before it
// ran; with all of them there it runs.
TEST_F(DriversSimTest, AnEntryThatRunsLaterNamesWhatItsListAndArgumentsCarry) {
  rtOvraGroup_t group = nullptr;
  rtStream_t stream = nullptr;
  ASSERT_EQ(rtOvraGroupCreate(&group, 0), RT_ERROR_NONE);
  ASSERT_EQ(rtStreamCreateByGrp(&stream, 0, 0, group), RT_ERROR_NONE);
  // Uses memcpy because the offsets are not multiples of 8, so a direct 64-bit store could be
  // misaligned.
  const auto put64 = [](std::vector<uint8_t>& value, size_t at, const void* p) {
    const uint64_t address = reinterpret_cast<uintptr_t>(p);
    std::memcpy(value.data() + at, &address, sizeof(address));
  };
  // A list of one node whose value names `a` at byte 4 and `b` at byte 12.
  const auto listNaming = [&](void* a, void* b) {
    std::vector<uint8_t> list;
    Element(list, 0, {1, 0, 0, 0, 0, 0});
    std::vector<uint8_t> head(38, 0);
    // One batch holding one node, so the node field and the first batch count are both 1.
    head[2] = 1;
    head[4] = 1;
    head[6] = 1;
    Element(list, 1, head);
    std::vector<uint8_t> value(24, 0);
    put64(value, 4, a);
    put64(value, 12, b);
    Element(list, 3, value);
    Element(list, 2, {0, 0});
    // The extra byte of the passed size, as in SetUp.
    list.push_back(0);
    return list;
  };
  // Launches an entry whose command list address is at byte 56 and leaves it held. The report
  // script must be set before the launch; the entry then stays pending until ReleaseHeldReports(),
  // which gives the test time to free a block in between.
  const auto launchRunningLater = [&] {
    taven_sim::ReportScript later;
    later.mode = taven_sim::ReportMode::kRunsLater;
    taven_sim::ScriptReports(later);
    uint8_t sqe[64] = {14};
    const uint64_t list = reinterpret_cast<uintptr_t>(cmd_);
    std::memcpy(sqe + 56, &list, sizeof(list));
    uintptr_t ctrl[3] = {reinterpret_cast<uintptr_t>(sqe), 64, reinterpret_cast<uintptr_t>(stream)};
    return rtGeneralCtrl(ctrl, 3, 6);
  };
  void* blocks[3] = {};
  for (void*& block : blocks) ASSERT_EQ(rtMalloc(&block, 256, 0, 6), RT_ERROR_NONE);
  const struct {
    const char* name;
    void* freed;  // before the run; null: none
  } rows[] = {{"all there", nullptr}, {"a 64-bit word freed", blocks[0]}, {"a word pair freed", blocks[1]}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    taven_sim::ResetDeviceCaptures();
    // The second address points 16 bytes into its block, so an address inside a block has to name
    // it as well as its start does. The list is rebuilt per row because a freed block may have
    // been replaced by one at a new address.
    std::vector<uint8_t> list = listNaming(blocks[0], static_cast<uint8_t*>(blocks[1]) + 16);
    SetAddr(6, reinterpret_cast<uintptr_t>(list.data()));
    sqe_[8] = static_cast<uint32_t>(list.size());
    // Must run before the free: the blocks an entry names are those its list held when the command
    // list was made.
    ASSERT_EQ(Generate(), 0);
    ASSERT_EQ(launchRunningLater(), RT_ERROR_NONE);
    if (row.freed != nullptr) ASSERT_EQ(rtFree(row.freed), RT_ERROR_NONE);
    // The held launch is released in every row, whether or not a block was freed; only the count
    // below tells the rows apart.
    EXPECT_EQ(taven_sim::ReleaseHeldReports(), 1u);
    EXPECT_EQ(taven_sim::FreedMemoryNamedCount(), row.freed != nullptr ? 1u : 0u);
    // Refills the slot that was freed, so later rows and the final cleanup find live blocks. The
    // table's own pointers stay usable: the first refill changes only blocks[0], while the last
    // row frees the original blocks[1].
    if (row.freed != nullptr) ASSERT_EQ(rtMalloc(row.freed == blocks[0] ? &blocks[0] : &blocks[1], 256, 0, 6), 0);
  }

  // A kernel's argument block naming a block.
  taven_sim::ResetDeviceCaptures();
  std::vector<uint8_t> args(40, 0);
  // Byte 28 is a multiple of 4 but not of 8, so a scan in 8-byte steps would miss this address.
  put64(args, 28, blocks[2]);
  tagRtTaskDesc desc{};
  desc.kind = RT_TASK_KIND_CPU;
  desc.u.cpu.soName = "libovra_ops.so";
  desc.u.cpu.kernelName = "OvraInnerProcessor";
  desc.u.cpu.opName = "OvraJpegdSoft";
  desc.u.cpu.args = args.data();
  desc.u.cpu.argsSize = static_cast<uint32_t>(args.size());
  tagRtMultipleTaskInfo info{1, 0, &desc};
  taven_sim::ReportScript later;
  later.mode = taven_sim::ReportMode::kRunsLater;
  taven_sim::ScriptReports(later);
  ASSERT_EQ(rtMultipleTaskInfoLaunch(&info, stream), RT_ERROR_NONE);
  ASSERT_EQ(rtFree(blocks[2]), RT_ERROR_NONE);
  EXPECT_EQ(taven_sim::ReleaseHeldReports(), 1u);
  EXPECT_EQ(taven_sim::FreedMemoryNamedCount(), 1u) << "the kernel's block was freed";
  // blocks[2] was already freed above, so only the other two remain.
  for (void* block : {blocks[0], blocks[1]}) EXPECT_EQ(rtFree(block), RT_ERROR_NONE);
  EXPECT_EQ(rtStreamDestroy(stream), RT_ERROR_NONE);
  EXPECT_EQ(rtOvraGroupDestory(group), RT_ERROR_NONE);
}

TEST_F(DriversSimTest, OnlyTheLatestRequestsKeepTheirListBytes) {
  // The bound is inclusive, giving one request more than the number whose bytes are kept.
  for (size_t i = 0; i <= taven_sim::kKeptListRequests; ++i) ASSERT_EQ(Generate(), 0);
  // Only 9 bytes remain after the extra one is taken off, less than the 10 of the first element.
  sqe_[8] = 10;  // too short to walk
  EXPECT_EQ(Generate(), -1);
  const auto reqs = taven_sim::CmdlistRequests();
  ASSERT_EQ(reqs.size(), taven_sim::kKeptListRequests + 2);
  EXPECT_TRUE(reqs[0].tlv.empty());
  // The refused request takes a place among the latest ones although it has no bytes of its own.
  // With kKeptListRequests + 2 recorded, the first two lose their bytes and index 2 is the oldest
  // that still has them.
  EXPECT_TRUE(reqs[1].tlv.empty());
  EXPECT_EQ(reqs[2].tlv.size(), tlv_.size() - 1);
  EXPECT_TRUE(reqs.back().tlv.empty());
}

TEST_F(DriversSimTest, ListSizeMayRunPastTheNodes) {
  // The bytes after the last node are zeros, and the size exceeds the 1024 bytes of command
  // memory; neither makes the request fail. The address is set again because the vector has grown.
  tlv_.resize(8192, 0);  // the JPEG encoder hands on its buffer size
  SetAddr(6, reinterpret_cast<uintptr_t>(tlv_.data()));
  sqe_[8] = 8192;
  EXPECT_EQ(Generate(), 0);
}

// Spoils one thing at a time in an otherwise good request and expects its particular errno, both
// from the call and in the captured request.
TEST_F(DriversSimTest, MalformedRequestsAreRefused) {
  void* device = nullptr;
  void* otherReadOnly = nullptr;
  ASSERT_EQ(rtMalloc(&device, kCmdSize, 0, 6), RT_ERROR_NONE);
  ASSERT_EQ(halMemAlloc(&otherReadOnly, kCmdSize, kReadOnlyFlag | 1), 0);
  struct Case {
    const char* what;
    std::function<void(DriversSimTest&)> spoil;
    int error;
  };
  // Offsets into tlv_ are list positions: 4 is the first value byte, 10 the header's type, 18 the
  // node field and 24 the count of a third batch. Setting byte 24 leaves the two opened batches
  // adding up to 3, so only the unopened slot is wrong. The smallest command memory for three
  // nodes is 32 + 8 * 3 = 56 bytes, and the case passes 55.
  const Case cases[] = {
      {"entry size", [](DriversSimTest& t) { t.args_.sqeSize = 63; }, EINVAL},
      {"reserved word", [](DriversSimTest& t) { t.args_.reserved = 1; }, EINVAL},
      {"physical id", [](DriversSimTest& t) { t.args_.phyId = 1; }, EINVAL},
      {"no entry", [](DriversSimTest& t) { t.args_.sqeAddr = 0; }, EFAULT},
      {"software type", [](DriversSimTest& t) { t.sqe_[0] = 1; }, EINVAL},
      {"no command memory size", [](DriversSimTest& t) { t.sqe_[2] = 0; }, EINVAL},
      {"no list", [](DriversSimTest& t) { t.SetAddr(6, 0); }, EFAULT},
      {"version value", [](DriversSimTest& t) { t.tlv_[4] = 2; }, EINVAL},
      {"header type", [](DriversSimTest& t) { t.tlv_[10] = 5; }, EINVAL},
      {"node count against batches", [](DriversSimTest& t) { t.tlv_[18] = 4; }, EINVAL},
      {"count in an unopened batch", [](DriversSimTest& t) { t.tlv_[24] = 1; }, EINVAL},
      {"list cut before the last end flag", [](DriversSimTest& t) { t.sqe_[8] -= 3; }, EINVAL},
      {"end flag value", [](DriversSimTest& t) { t.tlv_[t.tlv_.size() - 3] = 1; }, EINVAL},
      {"command memory too small", [](DriversSimTest& t) { t.sqe_[2] = 32 + 8 * 3 - 1; }, ENOSPC},
      {"device memory", [&](DriversSimTest& t) { t.SetAddr(4, reinterpret_cast<uintptr_t>(device)); }, EFAULT},
      {"another device's memory",
       [&](DriversSimTest& t) { t.SetAddr(4, reinterpret_cast<uintptr_t>(otherReadOnly)); }, EFAULT},
      {"memory runs past its block", [](DriversSimTest& t) { t.sqe_[2] = kCmdSize + 1; }, EFAULT},
  };
  const std::vector<uint8_t> goodTlv = tlv_;
  uint32_t goodSqe[16];
  std::memcpy(goodSqe, sqe_, sizeof(goodSqe));
  const OvraCmdlistGenArgs goodArgs = args_;
  for (const Case& c : cases) {
    // Restores all three pieces, so that one case's damage cannot cause the next refusal. The list
    // has the same length as before, so it is copied into the existing storage and the address in
    // goodSqe stays right.
    tlv_ = goodTlv;
    std::memcpy(sqe_, goodSqe, sizeof(sqe_));
    args_ = goodArgs;
    c.spoil(*this);
    // Cleared so that a value left by the previous case cannot satisfy the check.
    errno = 0;
    EXPECT_EQ(Generate(), -1) << c.what;
    EXPECT_EQ(errno, c.error) << c.what;
    EXPECT_EQ(taven_sim::CmdlistRequests().back().error, c.error) << c.what;
  }
  errno = 0;
  // The descriptor is open on the command-list node, which does not know the poll adapter's
  // command.
  EXPECT_EQ(taven_sim::NodeIoctl(fd_, OVRA_POLL_ADAPT_IOC_ADD, &args_), -1);
  EXPECT_EQ(errno, ENOTTY);
  EXPECT_EQ(rtFree(device), RT_ERROR_NONE);
  EXPECT_EQ(halMemFree(otherReadOnly), 0);
}

TEST_F(DriversSimTest, PollAdapterCountsPerDescriptor) {
  const int a = taven_sim::NodeOpen(OVRA_POLL_ADAPT_DEV_PATH, O_RDWR);
  const int b = taven_sim::NodeOpen(OVRA_POLL_ADAPT_DEV_PATH, O_RDWR);
  ASSERT_NE(a, b);
  EXPECT_EQ(taven_sim::NodeIoctl(a, OVRA_POLL_ADAPT_IOC_ADD, nullptr), 0);
  EXPECT_EQ(taven_sim::NodeIoctl(a, OVRA_POLL_ADAPT_IOC_SUB, nullptr), 0);
  EXPECT_EQ(taven_sim::NodeIoctl(b, OVRA_POLL_ADAPT_IOC_ADD, nullptr), 0);
  // The refused command leaves the counts of b as they were, as the checks below show.
  EXPECT_EQ(taven_sim::NodeIoctl(b, OVRA_CMDLIST_IOC_GEN, nullptr), -1);
  EXPECT_EQ(errno, ENOTTY);
  EXPECT_EQ(taven_sim::PollAdaptCountsOf(a).adds, 1u);
  EXPECT_EQ(taven_sim::PollAdaptCountsOf(a).subs, 1u);
  EXPECT_EQ(taven_sim::PollAdaptCountsOf(b).adds, 1u);
  // Totals add up over descriptors, one add from a and one from b.
  EXPECT_EQ(taven_sim::PollAdaptTotals().adds, 2u);
  EXPECT_EQ(taven_sim::OpenNodeCount(OVRA_POLL_ADAPT_DEV_PATH), 2u);
  EXPECT_EQ(taven_sim::NodeClose(a), 0);
  EXPECT_EQ(taven_sim::NodeClose(a), -1);
  EXPECT_EQ(errno, EBADF);
  // A closed descriptor is refused by ioctl as well as by a second close.
  EXPECT_EQ(taven_sim::NodeIoctl(a, OVRA_POLL_ADAPT_IOC_ADD, nullptr), -1);
  EXPECT_EQ(taven_sim::NodeClose(b), 0);
}

TEST_F(DriversSimTest, PresenceAndFaultsByNodeName) {
  // With a null buffer the result is allocated for the caller, as with realpath, and has to be
  // freed.
  char* path = taven_sim::NodeRealPath(OVRA_POLL_ADAPT_DEV_PATH, nullptr);
  ASSERT_NE(path, nullptr);
  EXPECT_STREQ(path, OVRA_POLL_ADAPT_DEV_PATH);
  std::free(path);

  taven_sim::SetNodePresent(OVRA_POLL_ADAPT_DEV_PATH, false);
  errno = 0;
  EXPECT_EQ(taven_sim::NodeRealPath(OVRA_POLL_ADAPT_DEV_PATH, nullptr), nullptr);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(taven_sim::NodeOpen(OVRA_POLL_ADAPT_DEV_PATH, O_RDWR), -1);
  EXPECT_EQ(taven_sim::NodeIoctl(fd_, OVRA_CMDLIST_IOC_GEN, &args_), 0) << "the other node is there";
  // Brings the hidden node back. The call counts survive this reset: the ioctl made before it is
  // still counted below.
  taven_sim::ResetDriverCaptures();
  char* again = taven_sim::NodeRealPath(OVRA_POLL_ADAPT_DEV_PATH, nullptr);
  EXPECT_NE(again, nullptr);
  std::free(again);

  // The path macros are string literals, so they join the prefix into one name that ties the fault
  // to a single node. For realpath the given number arrives in errno; for ioctl it is the return
  // value itself.
  taven_sim::FailCalls("realpath:" OVRA_CMDLIST_DEV_PATH, 1, EPERM);
  EXPECT_EQ(taven_sim::NodeRealPath(OVRA_CMDLIST_DEV_PATH, nullptr), nullptr);
  EXPECT_EQ(errno, EPERM);
  taven_sim::FailCalls("ioctl:" OVRA_CMDLIST_DEV_PATH, 1, 3);
  EXPECT_EQ(Generate(), 3);
  // One good call and one faulted call: injected failures are counted too. Likewise, the one
  // counted open of the poll adapter is the attempt made while it was hidden.
  EXPECT_EQ(taven_sim::CallCount("ioctl:" OVRA_CMDLIST_DEV_PATH), 2u);
  EXPECT_EQ(taven_sim::CallCount("open:" OVRA_POLL_ADAPT_DEV_PATH), 1u);

  // A path that exists on the host is still refused, since only the simulated nodes can be opened.
  EXPECT_EQ(taven_sim::NodeOpen("/dev/null", O_RDWR), -1);
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(DriversSimTest, PhysicalIdIsTheIndexUnlessFaulted) {
  // Starts at a value other than the answer, to show that the call writes it.
  uint32_t phy = 99;
  EXPECT_EQ(drvDeviceGetPhyIdByIndex(5, &phy), DRV_ERROR_NONE);
  EXPECT_EQ(phy, 5u);
  EXPECT_EQ(drvDeviceGetPhyIdByIndex(0, nullptr), DRV_ERROR_INVALID_VALUE);
  taven_sim::FailCalls("drvDeviceGetPhyIdByIndex", 1, 87);
  EXPECT_EQ(drvDeviceGetPhyIdByIndex(5, &phy), 87);
}

}  // namespace
