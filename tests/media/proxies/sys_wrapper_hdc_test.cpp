// The system proxy: agent start and stop with the channel's connect and
// disconnect, the error mapping by module, and device media memory.
#include <string>

#include "device_fixture.h"
#include "hdc/ovra_dev_hdc.h"
#include "ko_mpi_sys.h"
#include "proxies/sys_wrapper_hdc.h"
#include "taven_sim/device.h"
#include "taven_sim/hdc.h"

namespace ovra_test {
namespace {

using taven_sim::CountLogs;

// Runs the proxy's init, exit, malloc and free on a simulated device and judges them by kernel
// launches, driver calls, log lines and reports. Many tests choose the current device or let a
// named runtime call fail, call the proxy, and then check both the code and the later steps that
// must not have happened. Init and exit are counted per device, so one call's result depends on
// those before it, and the fixture winds the counts down after each test. The memory tests use the
// same fixture under a second name.
constexpr uint32_t kNotReady = 0xA0028010u;

// Agent kernels launched so far, by name.
size_t AgentLaunches(const std::string& kernel) {
  // Counts tasks and not launches, since one launch can carry several. The count covers what was
  // captured since the launches were last cleared.
  size_t count = 0;
  for (const taven_sim::Launch& launch : taven_sim::Launches()) {
    for (const taven_sim::LaunchedTask& task : launch.tasks) {
      if (task.so_name == "libmpi_ovra_kernels.so" && task.kernel_name == kernel) ++count;
    }
  }
  return count;
}

class SysWrapperHdcTest : public DeviceTest {
 protected:
  void TearDown() override {
    // Bring every device this test initialised back to 0.
    taven_sim::ClearFaults();
    // The faults go first, because a device query that still failed would send these exits to
    // device 0. Four exits are more than any test leaves open, and the surplus ones launch
    // nothing.
    for (int32_t dev : {0, 3}) {
      taven_sim::SetCurrentDevice(dev);
      for (int i = 0; i < 4; ++i) (void)sys_.KO_MPI_SYS_Exit();
    }
    // A test's own handler may refer to that test's local variables, so it must not stay
    // registered for the next test.
    taven_sim::RegisterKernelHandler("libmpi_ovra_kernels.so", "OvraAgentExit", nullptr);
    DeviceTest::TearDown();
  }

  ovra::OvraDevHdc* hdc_ = ovra::OvraDevHdc::GetHdcDevice();
  ovra::SysWrapperHdc sys_;
};

TEST_F(SysWrapperHdcTest, TheFirstInitStartsAndConnectsTheLastExitDisconnectsAndStops) {
  EXPECT_EQ(sys_.KO_MPI_SYS_Init(), 0);
  EXPECT_EQ(sys_.KO_MPI_SYS_Init(), 0);
  EXPECT_EQ(sys_.KO_MPI_SYS_Exit(), 0);
  // The count went 1, 2, 1, so only the first init did any work and the exit did not yet
  // disconnect.
  EXPECT_EQ(AgentLaunches("OvraAgentInit"), 1u);
  EXPECT_EQ(taven_sim::CallCount("drvHdcClientCreate"), 1u);
  EXPECT_EQ(taven_sim::CallCount("drvHdcSessionClose"), 0u);
  EXPECT_TRUE(hdc_->IsAlive(0));
  EXPECT_EQ(CountLogs("sys init, devid = 0"), 1u);
  EXPECT_EQ(CountLogs("sys already inited, devid = 0 count = 2"), 1u);
  const auto launch = taven_sim::Launches().at(0);
  EXPECT_EQ(launch.control, (std::vector<uint64_t>{1, 4}));
  EXPECT_EQ(launch.tasks.at(0).args, std::vector<uint8_t>(4, 0));

  // The exit kernel runs after the disconnect.
  bool connectedAtExit = true;
  // The flag starts as true, so the check below also fails if the handler does not run. The
  // handler takes the place of the usual one and therefore has to stop the agent itself.
  taven_sim::RegisterKernelHandler("libmpi_ovra_kernels.so", "OvraAgentExit", [&](const taven_sim::KernelCall& call) {
    connectedAtExit = hdc_->IsAlive(call.device) || taven_sim::OpenHdcHandles().sessions != 0;
    taven_sim::StopHdcAgent(call.device);
    return 0;
  });
  EXPECT_EQ(sys_.KO_MPI_SYS_Exit(), 0);
  EXPECT_EQ(AgentLaunches("OvraAgentExit"), 1u);
  EXPECT_FALSE(connectedAtExit);
  EXPECT_EQ(CountLogs("sys exit, devid = 0"), 1u);
  EXPECT_EQ(taven_sim::OpenHdcHandles().Total(), 0u);
  // Nothing is initialised any more: an exit launches nothing.
  EXPECT_EQ(sys_.KO_MPI_SYS_Exit(), 0);
  // Still the one launch from the last counted exit.
  EXPECT_EQ(AgentLaunches("OvraAgentExit"), 1u);
}

TEST_F(SysWrapperHdcTest, AFailingExitKernelStillExits) {
  ASSERT_EQ(sys_.KO_MPI_SYS_Init(), 0);
  // The launch itself succeeds; the kernel's result 1 shows up only when the stream is
  // synchronised.
  taven_sim::RegisterKernelHandler("libmpi_ovra_kernels.so", "OvraAgentExit",
                                   [](const taven_sim::KernelCall&) { return 1; });
  EXPECT_EQ(sys_.KO_MPI_SYS_Exit(), 0);
  EXPECT_EQ(CountLogs("rtStreamSynchronize failed:"), 1u);
  // The disconnect does not depend on the stop kernel's success.
  EXPECT_FALSE(hdc_->IsAlive(0));
}

TEST_F(SysWrapperHdcTest, TheCurrentDeviceDecides) {
  // Out of range: refused before anything is counted.
  taven_sim::SetCurrentDevice(1124);
  // 1124 is the first number past the valid range of 0 to 1123.
  EXPECT_EQ(static_cast<uint32_t>(sys_.KO_MPI_SYS_Init()), kNotReady);
  EXPECT_EQ(static_cast<uint32_t>(sys_.KO_MPI_SYS_Exit()), kNotReady);
  EXPECT_EQ(taven_sim::FindReports("EN9999").size(), 2u);
  EXPECT_TRUE(taven_sim::Launches().empty());
  // A failing runtime query means device 0 (the start kernel itself runs
  // on the runtime's device, so device 0's agent is started here).
  taven_sim::SetDeviceCount(4);
  ASSERT_TRUE(taven_sim::StartHdcAgent(0));
  taven_sim::SetCurrentDevice(3);
  // Only the next query fails. The runtime's device is 3, so connecting to 0 shows the fallback at
  // work.
  taven_sim::FailCalls("tvlrtGetDevice", 1, 107001);
  EXPECT_EQ(sys_.KO_MPI_SYS_Init(), 0);
  EXPECT_TRUE(hdc_->IsAlive(0));
  EXPECT_FALSE(hdc_->IsAlive(3));
  // The second argument of the connect is the device.
  EXPECT_EQ(taven_sim::Calls("drvHdcSessionConnect").at(0).args.at(1), 0);
  // The same for an exit: it drops device 0's second init, not one of 3.
  taven_sim::SetCurrentDevice(0);
  // Raises device 0's count to 2, so that the next exit can lower it without disconnecting.
  EXPECT_EQ(sys_.KO_MPI_SYS_Init(), 0);
  taven_sim::SetCurrentDevice(3);
  taven_sim::FailCalls("tvlrtGetDevice", 1, 107001);
  EXPECT_EQ(sys_.KO_MPI_SYS_Exit(), 0);
  // Had the exit gone to device 3, device 0's count would still be 2 and the single exit below
  // would not disconnect it.
  EXPECT_TRUE(hdc_->IsAlive(0));
  taven_sim::SetCurrentDevice(0);
  EXPECT_EQ(sys_.KO_MPI_SYS_Exit(), 0);
  EXPECT_FALSE(hdc_->IsAlive(0));
  // Device 0's second init was only counted, so the start kernel ran once.
  EXPECT_EQ(AgentLaunches("OvraAgentInit"), 1u);
  taven_sim::SetDeviceCount(1);
}

TEST_F(SysWrapperHdcTest, EachFailingRuntimeCallOfTheStartFailsTheInit) {
  struct Case {
    const char* function;
    const char* line;
    uint64_t destroys;
  };
  // The cases follow the order of the start's own calls. Without a stream there is nothing to
  // destroy; after a failed launch or synchronise the stream is still destroyed once, and a
  // failing destroy is not tried again.
  const Case cases[] = {
      {"rtStreamCreate", "rtStreamCreate failed:9", 0},
      {"rtCpuKernelLaunch", "rtCpuKernelLaunch failed:9", 1},
      {"rtStreamSynchronize", "rtStreamSynchronize failed:9", 1},
      {"rtStreamDestroy", "rtStreamDestroy failed:9", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.function);
    taven_sim::ResetCaptures();
    taven_sim::FailCalls(c.function, 1, 9);
    EXPECT_EQ(static_cast<uint32_t>(sys_.KO_MPI_SYS_Init()), kNotReady);
    EXPECT_EQ(CountLogs(c.line), 1u);
    EXPECT_EQ(taven_sim::FindReports("EN9999").size(), 1u);
    // The line and its report name the agent start, not the launch helper.
    const Site start{"SysInit", "sys_wrapper_hdc.cpp"};
    EXPECT_EQ(LineSitesOf(taven_sim::kError, c.line), std::vector<Site>{start});
    EXPECT_EQ(ReportsOf(c.line), std::vector<Site>{start});
    EXPECT_EQ(taven_sim::CallCount("rtStreamDestroy"), c.destroys);
    // A failed start ends the init before the connection is attempted.
    EXPECT_EQ(taven_sim::CallCount("drvHdcClientCreate"), 0u);
    EXPECT_FALSE(hdc_->IsAlive(0));
  }
  // The counter stayed 0: the next init starts the agent again.
  taven_sim::ClearLaunches();
  EXPECT_EQ(sys_.KO_MPI_SYS_Init(), 0);
  EXPECT_EQ(AgentLaunches("OvraAgentInit"), 1u);
  // The stop's failures name the stop; the exit itself answers 0.
  taven_sim::ResetCaptures();
  taven_sim::FailCalls("rtCpuKernelLaunch", 1, 9);
  // The caller cannot see the failed stop from the code, only from the line and the report.
  EXPECT_EQ(sys_.KO_MPI_SYS_Exit(), 0);
  const Site stop{"SysExit", "sys_wrapper_hdc.cpp"};
  EXPECT_EQ(LineSitesOf(taven_sim::kError, "rtCpuKernelLaunch failed:9"), std::vector<Site>{stop});
  EXPECT_EQ(ReportsOf("rtCpuKernelLaunch failed:9"), std::vector<Site>{stop});
}

TEST_F(SysWrapperHdcTest, ADeviceOutOfRangeIsRefusedByTheInitAndTheExit) {
  taven_sim::FailCalls("tvlrtGetDevice", 0, 0);
  for (const bool init : {true, false}) {
    SCOPED_TRACE(init ? "init" : "exit");
    taven_sim::ResetCaptures();
    taven_sim::SetCurrentDevice(-1);
    const int32_t ret = init ? sys_.KO_MPI_SYS_Init() : sys_.KO_MPI_SYS_Exit();
    // Restored before the checks, so the rest of the test does not run with the invalid device.
    taven_sim::SetCurrentDevice(0);
    EXPECT_EQ(static_cast<uint32_t>(ret), kNotReady);
    const std::string line = "device id -1 is out of range [0, 1123]";
    const Site site{init ? "KO_MPI_SYS_Init" : "KO_MPI_SYS_Exit", "sys_wrapper_hdc.cpp"};
    EXPECT_EQ(LineSitesOf(taven_sim::kError, line), std::vector<Site>{site});
    EXPECT_EQ(ReportsOf(line), std::vector<Site>{site});
  }
}

TEST_F(SysWrapperHdcTest, AFailedConnectStopsTheAgentAgain) {
  // The agent has been started by the time this call fails, so the init has to undo that step.
  taven_sim::FailCalls("drvHdcClientCreate", 1, 3);
  EXPECT_EQ(static_cast<uint32_t>(sys_.KO_MPI_SYS_Init()), kNotReady);
  EXPECT_EQ(CountLogs("check device hdc alive failed."), 1u);
  EXPECT_EQ(AgentLaunches("OvraAgentInit"), 1u);
  EXPECT_EQ(AgentLaunches("OvraAgentExit"), 1u);
  // The failed init left the count at 0: this exit finds nothing to stop, and the number of stop
  // launches stays 1.
  EXPECT_EQ(sys_.KO_MPI_SYS_Exit(), 0);
  EXPECT_EQ(AgentLaunches("OvraAgentExit"), 1u);
}

TEST_F(SysWrapperHdcTest, WrapperErrorMapsByTheModuleNamed) {
  // The small code is added to the module's base: 21 is 0x15, which gives 0xA0058015 for VDEC.
  EXPECT_EQ(sys_.WrapperError(ovra::KO_ID_VDEC, 21), 0xA0058015u);
  EXPECT_EQ(sys_.WrapperError(ovra::KO_ID_VPC, 3), 0xA0078003u);
  EXPECT_TRUE(taven_sim::Reports().empty());
  // The final 3 is not the code passed in. The mapping refuses the module, whose number 2 is the
  // value reported, and answers with its own illegal-parameter code.
  EXPECT_EQ(sys_.WrapperError(ovra::KO_ID_SYS, 3), 0xA0028003u);
  const taven_sim::Report report = OnlyReport();
  EXPECT_EQ(report.code, "EN0001");
  EXPECT_EQ(KeyValues(report), (std::vector<std::string>{"value=2", "param=mode",
                                                         "reason=only support KO_ID_VDEC or KO_ID_VPC"}));
  EXPECT_EQ(CountLogs("value [2] for [mode] is invalid. only support KO_ID_VDEC or KO_ID_VPC"), 1u);
}

// ---------------------------------------------------------------------------
// Device media memory.
using SysMemoryTest = SysWrapperHdcTest;

TEST_F(SysMemoryTest, SizesAndFlagWords) {
  struct Case {
    uint64_t size;
    uint64_t asked;
  };
  // The size is rounded up to a multiple of 32 and 32 more bytes are added: 32 gives 32 + 32 = 64,
  // and 33 gives 64 + 32 = 96.
  for (const Case& c : {Case{1, 64}, Case{32, 64}, Case{33, 96}, Case{64, 96}}) {
    taven_sim::ClearCalls();
    void* ptr = nullptr;
    ASSERT_EQ(sys_.KO_MPI_OvraMalloc(0, &ptr, c.size), 0);
    ASSERT_NE(ptr, nullptr);
    EXPECT_EQ(taven_sim::Calls("halMemAlloc").at(0).args.at(0), static_cast<int64_t>(c.asked));
    EXPECT_EQ(sys_.KO_MPI_OvraFree(ptr), 0);
  }
  taven_sim::SetDeviceCount(4);
  taven_sim::SetCurrentDevice(3);
  taven_sim::ClearCalls();
  void* ptr = nullptr;
  ASSERT_EQ(sys_.KO_MPI_OvraMalloc(0, &ptr, 100), 0);
  // The last digit is the current device 3. The plain call further down names device 7 while
  // device 0 is current, and its word ends in 0.
  EXPECT_EQ(static_cast<uint64_t>(taven_sim::Calls("halMemAlloc").at(0).args.at(1)), 0x2100000000700C03ull);
  EXPECT_EQ(sys_.KO_MPI_OvraFree(ptr), 0);
  // The device argument does not choose the device.
  taven_sim::SetCurrentDevice(0);
  taven_sim::ClearCalls();
  ASSERT_EQ(sys_.KO_MPI_OvraMalloc_With_Flag(7, &ptr, 100, 1), 0);
  EXPECT_EQ(static_cast<uint64_t>(taven_sim::Calls("halMemAlloc").at(0).args.at(1)), 0x0600000000700C01ull);
  EXPECT_EQ(sys_.KO_MPI_OvraFree(ptr), 0);
  taven_sim::ClearCalls();
  ASSERT_EQ(sys_.KO_MPI_OvraMalloc(7, &ptr, 100), 0);
  EXPECT_EQ(static_cast<uint64_t>(taven_sim::Calls("halMemAlloc").at(0).args.at(1)), 0x2100000000700C00ull);
  EXPECT_EQ(sys_.KO_MPI_OvraFree(ptr), 0);
  EXPECT_TRUE(taven_sim::Reports().empty());
  taven_sim::SetDeviceCount(1);
  // The lower-case forms do nothing.
  void* untouched = &ptr;
  EXPECT_EQ(sys_.ko_mpi_ovra_malloc(0, &untouched, 64), 0);
  EXPECT_EQ(untouched, &ptr);
  EXPECT_EQ(sys_.ko_mpi_ovra_free(&ptr), 0);
}

TEST_F(SysMemoryTest, RefusalsAndDriverFailures) {
  // A non-null start value shows whether a refused call touched the pointer.
  void* const kMarker = reinterpret_cast<void*>(0x1234);
  struct Case {
    bool flagged;
    bool nullPtr;
    uint64_t size;
    uint32_t code;
    const char* line;
    const char* report;  // null: none
  };
  // UINT64_MAX - 62 is 2^64 - 63. It rounds up to 2^64 - 32, and the extra 32 bytes would wrap to
  // 0, so it is refused. The flagged form refuses the same kinds of input but only logs them in
  // its own words, hence the null reports.
  const Case cases[] = {
      {false, true, 64, 0xA0028006u, "param[dev_ptr] is nullptr", "EN0003"},
      {false, false, 0, 0xA0028003u, "value [0] for [size] is invalid. must be positive number", "EN0001"},
      {false, false, UINT64_MAX - 62, 0xA0028003u,
       "value [18446744073709551553] for [size] is invalid. size is too large", "EN0001"},
      {true, true, 64, 0xA0028006u, "devPtr is nullptr", nullptr},
      {true, false, 0, 0xA0028003u, "malloc size is 0", nullptr},
      {true, false, UINT64_MAX, 0xA0028003u, "malloc size is too large", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    taven_sim::ResetCaptures();
    void* ptr = kMarker;
    void** out = c.nullPtr ? nullptr : &ptr;
    const int32_t code =
        c.flagged ? sys_.KO_MPI_OvraMalloc_With_Flag(0, out, c.size, 0) : sys_.KO_MPI_OvraMalloc(0, out, c.size);
    EXPECT_EQ(static_cast<uint32_t>(code), c.code);
    EXPECT_EQ(ptr, kMarker);
    EXPECT_EQ(CountLogs(c.line), 1u);
    const Site site{c.flagged ? "KO_MPI_OvraMalloc_With_Flag" : "KO_MPI_OvraMalloc", "sys_wrapper_hdc.cpp"};
    EXPECT_EQ(LineSitesOf(taven_sim::kError, c.line), std::vector<Site>{site});
    EXPECT_EQ(taven_sim::Reports().size(), c.report == nullptr ? 0u : 1u);
    if (c.report != nullptr) EXPECT_EQ(OnlyReport().code, c.report);
    // The refusals come before the driver, so a wrapped size cannot reach it.
    EXPECT_EQ(taven_sim::CallCount("halMemAlloc"), 0u);
  }
  // The largest size that does not wrap reaches the driver.
  taven_sim::ResetCaptures();
  void* ptr = kMarker;
  // Two failures, one for each form of the call below.
  taven_sim::FailCalls("halMemAlloc", 2, 6);
  // UINT64_MAX - 63 is 2^64 - 64, already a multiple of 32, and with 32 more bytes it still fits
  // at 2^64 - 32.
  EXPECT_EQ(static_cast<uint32_t>(sys_.KO_MPI_OvraMalloc(0, &ptr, UINT64_MAX - 63)), 0xA002800Cu);
  // A driver failure clears the pointer, while a refused argument leaves it as it was.
  EXPECT_EQ(ptr, nullptr);
  EXPECT_EQ(CountLogs("dev 0 halMemAlloc malloc ovra mem failed ret 6"), 1u);
  EXPECT_EQ(taven_sim::FindReports("EN9999").size(), 1u);
  const Site plain{"KO_MPI_OvraMalloc", "sys_wrapper_hdc.cpp"};
  EXPECT_EQ(ReportsOf("dev 0 halMemAlloc malloc ovra mem failed ret 6"), std::vector<Site>{plain});
  EXPECT_EQ(LineSitesOf(taven_sim::kError, "dev 0 halMemAlloc malloc ovra mem failed ret 6"),
            std::vector<Site>{plain});
  ptr = kMarker;
  // The 9 appears in the log line because this form prints its argument; the plain form above
  // printed the current device 0.
  EXPECT_EQ(static_cast<uint32_t>(sys_.KO_MPI_OvraMalloc_With_Flag(9, &ptr, 64, 0)), 0xA002800Cu);
  EXPECT_EQ(ptr, nullptr);
  EXPECT_EQ(CountLogs("ovra malloc device 9 mem failed"), 1u);
  const Site flagged{"KO_MPI_OvraMalloc_With_Flag", "sys_wrapper_hdc.cpp"};
  EXPECT_EQ(LineSitesOf(taven_sim::kError, "ovra malloc device 9 mem failed"), std::vector<Site>{flagged});
  // Still the one report of the plain form, as the flagged form only logs its failure.
  EXPECT_EQ(taven_sim::FindReports("EN9999").size(), 1u);
  // A failing runtime query is answered as it is.
  taven_sim::FailCalls("tvlrtGetDevice", 2, 107001);
  // Unlike init and exit, an allocation does not fall back to device 0: the runtime's code reaches
  // the caller unmapped.
  EXPECT_EQ(sys_.KO_MPI_OvraMalloc(0, &ptr, 64), 107001);
  EXPECT_EQ(sys_.KO_MPI_OvraMalloc_With_Flag(0, &ptr, 64, 0), 107001);
}

TEST_F(SysMemoryTest, Free) {
  EXPECT_EQ(static_cast<uint32_t>(sys_.KO_MPI_OvraFree(nullptr)), 0xA0028006u);
  EXPECT_EQ(OnlyReport().code, "EN0003");
  // The null pointer is refused before the driver is asked.
  EXPECT_EQ(taven_sim::CallCount("halMemFree"), 0u);
  taven_sim::ResetCaptures();
  // The address of a local variable is no device memory, so the free fails. The caller gets the
  // illegal-parameter code, but the report is the internal EN9999.
  int notDeviceMemory = 0;
  EXPECT_EQ(static_cast<uint32_t>(sys_.KO_MPI_OvraFree(&notDeviceMemory)), 0xA0028003u);
  EXPECT_EQ(OnlyReport().code, "EN9999");
  // The text stops before the driver's number, so the check does not depend on that value.
  EXPECT_EQ(CountLogs("[ko_mpi_ovra_free] param[dev_ptr] is invalid, free fail ret("), 1u);
}

// ---------------------------------------------------------------------------
// The C API of chip type 2 reaches the proxy.
TEST_F(SysWrapperHdcTest, TheCApiStartsAndStopsTheMediaServiceAgainstTheAgent) {
  ASSERT_EQ(ko_mpi_sys_init(), 0);
  EXPECT_TRUE(hdc_->IsAlive(0));
  void* ptr = nullptr;
  ASSERT_EQ(ko_mpi_ovra_malloc(0, &ptr, 128), 0);
  EXPECT_EQ(ko_mpi_ovra_free(ptr), 0);
  EXPECT_EQ(ko_mpi_sys_exit(), 0);
  EXPECT_FALSE(hdc_->IsAlive(0));
  // The exit did more than disconnect: the stop kernel ended the agent as well.
  EXPECT_FALSE(taven_sim::HdcAgentRunning(0));
}

}  // namespace
}  // namespace ovra_test
