// The command-list generator against the simulated command-list driver.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "channel_fixture.h"
#include "engine/CmdlistGenerator.h"
#include "engine/OvraTlvEncoder.h"
#include "engine/Runtime.h"
#include "taven/ovra_dev_nodes.h"

namespace {

using channel_test::ReadAt;
using ovra_test::LogMessages;

const std::string kNode = OVRA_CMDLIST_DEV_PATH;
constexpr uint32_t kCmdSize = 8192;

// Counters are kept under "call:path", the same key that FailCalls and BlockCalls take below, so
// only calls on this node are counted.
uint64_t NodeCalls(const char* call) { return taven_sim::CallCount(std::string(call) + ":" + kNode); }

// One hardware entry over a two-node vision list and read-only memory.
struct Entry {
  // `type` goes into the header word and `device` picks where the read-only memory is allocated; a
  // test that passes another device id to the generator must build the entry with the same one.
  explicit Entry(uint32_t type = Ovra::SQE_TYPE_VPC, uint32_t device = 0) : tlv(kCmdSize, 0) {
    Ovra::OvraTlvEncoder enc;
    enc.SetTlvBuf(tlv.data(), kCmdSize);
    EXPECT_TRUE(enc.InitTlvBuf(0));
    EXPECT_TRUE(enc.AddTlvBatch());
    const uint8_t value[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Each node is one data element (4 bytes of type and length, 8 of value) and an end flag of 6
    // bytes, 18 in all. The tests below compute their offsets from this.
    for (int n = 0; n < 2; ++n) {
      enc.AddTlvNode();
      EXPECT_TRUE(enc.PushData(3, sizeof(value), value));
      EXPECT_TRUE(enc.PushNodeEndFlag());
    }
    EXPECT_EQ(Ovra::Runtime::MallocReadOnlyMem(&cmd, kCmdSize, device), 0);
    sqe.word[Ovra::Sqe::kWordHeader] = type | Ovra::Sqe::kHardwareFlag;
    sqe.word[Ovra::Sqe::kWordCmdBufSize] = kCmdSize;
    // The shift binds tighter than the or, so the word is 0x00ff0080.
    sqe.word[Ovra::Sqe::kWordTlvInfo] = 0x00ff0000u | 2u << 6;
    // The entry stores raw addresses of memory this struct owns. `tlv` must not be resized
    // afterwards, and a copied Entry would free `cmd` twice.
    sqe.SetAddr(Ovra::Sqe::kWordCmdBufAddr, reinterpret_cast<uintptr_t>(cmd));
    sqe.SetAddr(Ovra::Sqe::kWordTlvAddr, reinterpret_cast<uintptr_t>(tlv.data()));
    // The encoder's size is one more than the bytes written: 52 + 2 * 18 + 1 = 89. The driver's
    // head reports 88.
    sqe.word[Ovra::Sqe::kWordTlvSize] = enc.GetActualSizeUsed();
  }
  ~Entry() { EXPECT_EQ(Ovra::Runtime::FreeReadOnlyMem(cmd), 0); }

  std::vector<uint8_t> tlv;
  void* cmd = nullptr;
  Ovra::Sqe sqe{};
};

using CmdlistGeneratorTest = channel_test::ChannelTest;

TEST_F(CmdlistGeneratorTest, DriverGetsTheBlockAndWritesTheCommandList) {
  for (uint32_t type : {Ovra::SQE_TYPE_VPC, Ovra::SQE_TYPE_JPEGE, Ovra::SQE_TYPE_JPEGD}) {
    // Dropping the captures of the previous type lets each round expect exactly one request.
    taven_sim::ResetDeviceCaptures();
    Ovra::CmdlistGenerator gen;
    Entry entry(type);
    // This snapshot shows at the end of the round that neither generator nor driver changed the
    // caller's entry.
    const Ovra::Sqe before = entry.sqe;
    ASSERT_EQ(gen.KernelGenCmdlist(&entry.sqe, 0), 0) << type;

    const std::vector<taven_sim::CmdlistRequest> reqs = taven_sim::CmdlistRequests();
    ASSERT_EQ(reqs.size(), 1u);
    const taven_sim::CmdlistRequest& req = reqs[0];
    ASSERT_EQ(req.args.size(), 24u);
    EXPECT_EQ(ReadAt<uint32_t>(req.args.data(), 0), 0u);   // device id
    EXPECT_EQ(ReadAt<uint32_t>(req.args.data(), 4), 0u);   // physical id
    EXPECT_EQ(ReadAt<uint32_t>(req.args.data(), 8), 64u) << "entry size whatever the type";
    EXPECT_EQ(ReadAt<uint32_t>(req.args.data(), 12), 0u);
    // The request carries the address of the caller's own entry, not of a copy, after four 32-bit
    // fields.
    EXPECT_EQ(ReadAt<uint64_t>(req.args.data(), 16), reinterpret_cast<uintptr_t>(&entry.sqe));
    EXPECT_EQ(req.batches, 1);
    EXPECT_EQ(req.nodes, 2);

    const auto head = ReadAt<taven_sim::SimCmdlistHead>(entry.cmd, 0);
    EXPECT_EQ(head.magic, taven_sim::kSimCmdlistMagic);
    EXPECT_EQ(head.sqeType, type);
    EXPECT_EQ(head.nodes, 2);
    // The version and header elements take 52 bytes and the two nodes 18 each, so 88.
    EXPECT_EQ(head.tlvBytes, 52u + 2 * (12 + 6));
    // Node records lie 8 bytes apart, so this reads the second one.
    const auto second = ReadAt<taven_sim::SimCmdlistNode>(entry.cmd, head.nodeOffset + 8);
    EXPECT_EQ(second.batch, 1);
    // The end flag counts as an element beside the data element.
    EXPECT_EQ(second.elements, 2);
    // The second node starts where the first ends, at byte 70.
    EXPECT_EQ(second.tlvOffset, 52u + 18);
    EXPECT_EQ(std::memcmp(&before, &entry.sqe, sizeof(before)), 0);
  }
  EXPECT_TRUE(LogMessages().empty());
}

TEST_F(CmdlistGeneratorTest, PhysicalIdComesFromTheDriverLayer) {
  Ovra::CmdlistGenerator gen;
  Entry entry(Ovra::SQE_TYPE_VPC, 3);
  EXPECT_EQ(gen.KernelGenCmdlist(&entry.sqe, 3), 0);
  EXPECT_EQ(taven_sim::CallCount("drvDeviceGetPhyIdByIndex"), 1u);
  EXPECT_EQ(ReadAt<uint32_t>(taven_sim::CmdlistRequests().at(0).args.data(), 4), 3u);

  // Only the next lookup fails, with result 7; the generator must turn that into -1 and not pass
  // it on.
  taven_sim::FailCalls("drvDeviceGetPhyIdByIndex", 1, 7);
  EXPECT_EQ(gen.KernelGenCmdlist(&entry.sqe, 3), -1);
  EXPECT_EQ(Errors(), std::vector<std::string>{"Device Get PhyId By Index fail ret=7, devId=3\n"});
  EXPECT_EQ(taven_sim::FindReports("EN9999").size(), 1u);
  // The one request counted is that of the successful call above.
  EXPECT_EQ(NodeCalls("ioctl"), 1u) << "no request without a physical id";
}

TEST_F(CmdlistGeneratorTest, AnyNonZeroDriverAnswerIsMinusOne) {
  Ovra::CmdlistGenerator gen;
  Entry entry;
  for (int answer : {1, 5, 0x7fffffff, -1, -22}) {
    // The failure is armed for one call, so each round sets its own answer. Positive and negative
    // answers must both come back as -1.
    taven_sim::FailCalls("ioctl:" + kNode, 1, answer);
    EXPECT_EQ(gen.KernelGenCmdlist(&entry.sqe, 0), -1) << answer;
  }
  // A request the driver itself refuses: the memory is not read-only memory.
  std::vector<uint8_t> plain(kCmdSize);
  // Only the address in the entry changes; `entry.cmd` still holds the read-only block, which the
  // destructor frees.
  entry.sqe.SetAddr(Ovra::Sqe::kWordCmdBufAddr, reinterpret_cast<uintptr_t>(plain.data()));
  EXPECT_EQ(gen.KernelGenCmdlist(&entry.sqe, 0), -1);
  EXPECT_EQ(taven_sim::CmdlistRequests().back().error, EFAULT);
  EXPECT_TRUE(LogMessages().empty()) << "the callers log a refused generation";
  // Six refused requests share one open: a failed ioctl does not make the generator drop its
  // descriptor.
  EXPECT_EQ(NodeCalls("open"), 1u);
}

TEST_F(CmdlistGeneratorTest, MissingNodeFailsEveryCallAndEachTriesAgain) {
  taven_sim::SetNodePresent(kNode, false);
  Ovra::CmdlistGenerator gen;
  Entry entry;
  for (int i = 0; i < 2; ++i) EXPECT_EQ(gen.KernelGenCmdlist(&entry.sqe, 0), -1);
  // Each call logs two lines, one from the path lookup and one from the caller of the open, and
  // each line has its own report, hence four below.
  EXPECT_EQ(Errors(), (std::vector<std::string>{"get real path for ovra_cmdlist fail!", "open ovra cmdlist fd fail.\n",
                                                "get real path for ovra_cmdlist fail!",
                                                "open ovra cmdlist fd fail.\n"}));
  EXPECT_EQ(taven_sim::FindReports("EN9999").size(), 4u);
  // Two lookups for two calls show that a failure is not remembered.
  EXPECT_EQ(NodeCalls("realpath"), 2u);
  EXPECT_EQ(NodeCalls("ioctl"), 0u);

  taven_sim::SetNodePresent(kNode, true);
  EXPECT_EQ(gen.KernelGenCmdlist(&entry.sqe, 0), 0);
  // The earlier calls stopped at the path lookup, so this is the first open to reach the node.
  EXPECT_EQ(NodeCalls("open"), 1u);
}

TEST_F(CmdlistGeneratorTest, RefusedOpenIsLoggedWithTheSystemReason) {
  Ovra::CmdlistGenerator gen;
  Entry entry;
  // For open the armed value acts as the errno, which the log line spells out as text.
  taven_sim::FailCalls("open:" + kNode, 1, EACCES);
  EXPECT_EQ(gen.KernelGenCmdlist(&entry.sqe, 0), -1);
  EXPECT_EQ(Errors(), (std::vector<std::string>{"open /dev/ovra_cmdlist fail! error:Permission denied",
                                                "open ovra cmdlist fd fail.\n"}));
  EXPECT_EQ(gen.CmdlistOpen(), 0) << "the next call opens";
  EXPECT_EQ(gen.CmdlistOpen(), 0);
  // One refused open and one that succeeded; the second CmdlistOpen finds the node open and does
  // not open it again.
  EXPECT_EQ(NodeCalls("open"), 2u);
}

TEST_F(CmdlistGeneratorTest, ConcurrentFirstCallsOpenTheNodeOnce) {
  Ovra::CmdlistGenerator gen;
  constexpr int kThreads = 8;
  std::vector<std::unique_ptr<Entry>> entries;
  // Each thread gets an entry of its own, made before any thread starts. Holding them by pointer
  // keeps each `sqe` at a fixed address while the vector grows.
  for (int i = 0; i < kThreads; ++i) entries.push_back(std::make_unique<Entry>());
  // The first opener is held inside open, so the other threads arrive while no descriptor exists
  // yet.
  taven_sim::BlockCalls("open:" + kNode);
  std::atomic<int> ok{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] { ok += gen.KernelGenCmdlist(&entries[i]->sqe, 0) == 0 ? 1 : 0; });
  }
  while (NodeCalls("open") == 0) std::this_thread::yield();
  // The sleep only makes the overlap likely. A thread that comes later finds the node open, and
  // the counts below still hold.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let the others reach the open mutex
  taven_sim::Release("open:" + kNode);
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(ok.load(), kThreads);
  EXPECT_EQ(NodeCalls("open"), 1u);
  EXPECT_EQ(NodeCalls("ioctl"), static_cast<uint64_t>(kThreads));
  EXPECT_EQ(taven_sim::OpenNodeCount(kNode), 1u);
}

TEST_F(CmdlistGeneratorTest, CloseAnswersCloseOrTheDescriptor) {
  {
    Ovra::CmdlistGenerator gen;
    EXPECT_EQ(gen.CmdlistClose(), -1) << "not open: the descriptor's value";
    ASSERT_EQ(gen.CmdlistOpen(), 0);
    taven_sim::FailCalls("close:" + kNode, 1, 9);
    EXPECT_EQ(gen.CmdlistClose(), 9);
    // A close that failed still gives up the descriptor, so the second close answers -1 like one
    // on a generator never opened.
    EXPECT_EQ(gen.CmdlistClose(), -1);
    ASSERT_EQ(gen.CmdlistOpen(), 0);
    // The count would be 2 if the failed close had left its node open. This new descriptor is left
    // for the destructor.
    EXPECT_EQ(taven_sim::OpenNodeCount(kNode), 1u);
  }
  EXPECT_EQ(taven_sim::OpenNodeCount(kNode), 0u) << "the destructor closes the node";
}

TEST_F(CmdlistGeneratorTest, ProcessWideGeneratorIsMadeOnce) {
  using Holder = Ovra::Base::Singleton<Ovra::CmdlistGenerator>;
  // The vector has its full size before the threads start, so each writes its own element without
  // a lock.
  std::vector<Ovra::CmdlistGenerator*> seen(4, nullptr);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&, i] { seen[i] = Holder::Instance(); });
  for (std::thread& t : threads) t.join();
  ASSERT_NE(seen[0], nullptr);
  for (Ovra::CmdlistGenerator* p : seen) EXPECT_EQ(p, seen[0]);
  EXPECT_EQ(Holder::pInstance, seen[0]);
  Entry entry;
  EXPECT_EQ(Holder::Instance()->KernelGenCmdlist(&entry.sqe, 0), 0);
}

}  // namespace

namespace {

TEST(DevNodeSeamDefault, SimulatedMachineDriversAreFoundWithoutSetUp) {
  // With no table installed, Ops() must fall back to the simulated one; a plain TEST is used so
  // that no fixture sets it up first.
  Ovra::DevNodeSeam::Install(nullptr);
  const Ovra::DevNodeOps& ops = Ovra::DevNodeSeam::Ops();
  EXPECT_EQ(ops.Open, &taven_sim::NodeOpen);
  EXPECT_EQ(ops.Ioctl, &taven_sim::NodeIoctl);
  EXPECT_NE(&ops, &Ovra::DevNodeSeam::SystemOps());
  const int fd = ops.Open("/dev/ovra_cmdlist", 2);
  // A descriptor in the simulator's own range shows that the open did not reach the system.
  EXPECT_GE(fd, taven_sim::kFirstNodeFd);
  EXPECT_EQ(ops.Close(fd), 0);
}

}  // namespace
