// Concurrent builds and size queries while types are registered: 8 threads
// build and size-query a test kernel, whose construction makes the vision
// processor singleton on first use under the registry's lock, while one
// more thread registers and looks up new types. Runs under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "graph_kernel_support.h"
#include "vpc/processor/VpcProcessor.h"

namespace {

constexpr const char* kStressType = "GraphStressKernel";
constexpr int kThreads = 8;
constexpr int kRounds = 100;
constexpr int kNewTypes = 64;
constexpr uint64_t kWorkspace = 128;

// Writes one entry of its own object's bytes and answers a fixed workspace.
class StressKernel : public Ovra::OvraKernel {
 public:
  int BuildOvraArgs(const std::shared_ptr<Ovra::OvraOpsDesc>& desc) override {
    seed_ = static_cast<uint8_t>(desc->GetIOAddr().size());
    return 0;
  }
  int BuildCmdlistBySqeInfo(Ovra::OvraSqeInfoInter& sqeInfo) override {
    if (CheckCallerMemory(OVRA_CALL_SITE, sqeInfo, 1, 0, 0, false) != 0) return -1;
    std::memset(sqeInfo.sqePtr, seed_, kSqeBytes);
    sqeInfo.sqeNum = vpcProcessor_ != nullptr ? 1 : 0;
    return 0;
  }
  int CalcWorkSpaceMemSize(const std::shared_ptr<Ovra::OvraOpsDesc>&, uint64_t& size) override {
    size = kWorkspace;
    return 0;
  }

 private:
  uint8_t seed_ = 0;
};

class GraphStressTest : public ovra_test::DeviceTest {};

TEST_F(GraphStressTest, BuildsAndSizeQueriesWhileTypesAreRegistered) {
  ASSERT_TRUE(Ovra::RegistOvraKernel(kStressType, OVRA_KERNEL_CREATOR(StressKernel)));
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Each builder ends after kRounds builds and size queries; joined below.
    threads.emplace_back([&failures, t] {
      taven_sim::GraphOp op(kStressType);
      gxrt::OvraContext* context = op.Context();
      const std::vector<void*> addrs = ovra_test::Addrs(static_cast<size_t>(t) + 1);
      std::vector<uint8_t> entries = ovra_test::EntryArea();
      std::vector<uint8_t> args(64);
      for (int r = 0; r < kRounds; ++r) {
        OvraSqeInfo info = ovra_test::SqeInfoOver(entries, args);
        uint64_t size = 0;
        if (Ovra::BuildOvraCmdlistV2(context, addrs, info) != 0 || info.sqeNum != 1 ||
            entries[63] != static_cast<uint8_t>(t + 1) || Ovra::CalcOpWorkspaceMemSize(context, size) != 0 ||
            size != kWorkspace) {
          ++failures;
        }
      }
    });
  }
  // The registering thread ends after kNewTypes registrations; joined below.
  threads.emplace_back([&failures] {
    for (int i = 0; i < kNewTypes; ++i) {
      const std::string type = "GraphStressNew" + std::to_string(i);
      if (!Ovra::RegistOvraKernel(type, OVRA_KERNEL_CREATOR(StressKernel)) ||
          Ovra::OvraKernelRegister::Instance()->GetOvraKernel(type) == nullptr) {
        ++failures;
      }
    }
  });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_NE(Ovra::Vpc::VpcProcessor::Instance(), nullptr);
  EXPECT_TRUE(taven_sim::FindReports("EN9999").empty());
}

}  // namespace
