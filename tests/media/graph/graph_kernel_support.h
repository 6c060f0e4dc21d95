// Test kernels of the graph framework tests: a scripted kernel registered
// under kScriptedType (its steps answer and write what the script says) and
// the smallest executor the vision processor builds an entry from. Tests of
// one executable run one at a time; the script is process-wide.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "device_fixture.h"
#include "graph/OvraKernel.h"
#include "graph/OvraKernelRegister.h"
#include "graph_test_support.h"
#include "ovra_graph.h"
#include "vpc/executors/OperatorExecutor.h"

namespace ovra_test {

constexpr const char* kScriptedType = "GraphTestScripted";

// One step that switches every block off: the smallest vision task.
class MinimalExecutor : public Ovra::Vpc::OperatorExecutor {
 public:
  void GenDrvCfg(Builder& builder, uint32_t, uint32_t) override { builder->PipeLineInit(); }
};

struct KernelScript {
  int argsResult = 0;
  bool argsThrow = false;          // the arguments step throws std::bad_alloc
  int entryResult = 0;             // answered by the entry step ...
  bool vpcEntry = false;           // ... unless it builds a vision entry (MinimalExecutor)
  std::optional<uint32_t> sqeNum;  // written by the entry step before it answers
  std::optional<uint64_t> size;    // the size step's answer (none: the base's)
  int sizeResult = 0;
  bool sizeThrow = false;          // the size step throws std::runtime_error
  int argsCalls = 0;
  int entryCalls = 0;
};

inline KernelScript& Scripted() {
  static KernelScript script;
  return script;
}

class ScriptedKernel : public Ovra::OvraKernel {
 public:
  int BuildOvraArgs(const std::shared_ptr<Ovra::OvraOpsDesc>& desc) override {
    (void)desc;
    ++Scripted().argsCalls;
    if (Scripted().argsThrow) throw std::bad_alloc();
    return Scripted().argsResult;
  }
  int BuildCmdlistBySqeInfo(Ovra::OvraSqeInfoInter& sqeInfo) override {
    ++Scripted().entryCalls;
    if (Scripted().sqeNum) sqeInfo.sqeNum = *Scripted().sqeNum;
    if (!Scripted().vpcEntry) return Scripted().entryResult;
    if (CheckVpcProcessor(OVRA_CALL_SITE) != 0) return -1;
    MinimalExecutor executor;
    return CreateVpcEntry(OVRA_CALL_SITE, executor, sqeInfo, false);
  }
  int CalcWorkSpaceMemSize(const std::shared_ptr<Ovra::OvraOpsDesc>& desc, uint64_t& size) override {
    if (Scripted().sizeThrow) throw std::runtime_error("size step");
    if (!Scripted().size) return OvraKernel::CalcWorkSpaceMemSize(desc, size);
    size = *Scripted().size;
    return Scripted().sizeResult;
  }
};

// Registers the scripted kernel once and starts every test with a fresh
// script.
class ScriptedKernelTest : public DeviceTest {
 protected:
  void SetUp() override {
    static const bool registered = Ovra::RegistOvraKernel(kScriptedType, OVRA_KERNEL_CREATOR(ScriptedKernel));
    ASSERT_TRUE(registered);
    Scripted() = KernelScript{};
    DeviceTest::SetUp();
  }
};

// An entry area of ten entries, all bytes `fill`.
inline std::vector<uint8_t> EntryArea(uint8_t fill = 0) { return std::vector<uint8_t>(640, fill); }

// A build record over an entry area and an argument area.
inline OvraSqeInfo SqeInfoOver(std::vector<uint8_t>& entries, std::vector<uint8_t>& args, uint32_t sqeNum = 0) {
  OvraSqeInfo info{};
  info.sqePtr = reinterpret_cast<uint32_t*>(entries.data());
  info.sqeSize = static_cast<uint32_t>(entries.size());
  info.sqeNum = sqeNum;
  info.argsPtr = args.data();
  info.argsSize = static_cast<uint32_t>(args.size());
  return info;
}

}  // namespace ovra_test
