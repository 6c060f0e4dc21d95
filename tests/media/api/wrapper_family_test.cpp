// The family that the process-wide wrapper manager installs at load, one
// process per chip type and run mode. OVRA_TEST_FAMILY names the expected
// family: managers, managers_region, proxies, adapters or none;
// OVRA_TEST_LOAD_FAILS=1 marks a process whose driver read fails at load.
// Without a family, the export frame's answers to a missing interface; the
// sub-type query of the system C API through each family.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

#include "api/ovra_export_frame.h"
#include "api/ovra_wrapper_manager.h"
#include "base/PlatformInfo.h"
#include "ko_mpi_sys.h"
#include "managers/PngdManager.h"
#include "managers/SysManager.h"
#include "managers/VdecManager.h"
#include "managers/VencManager.h"
#include "proxies/pngd_wrapper_dev.h"
#include "proxies/pngd_wrapper_hdc.h"
#include "proxies/region_wrapper_dev.h"
#include "proxies/sys_wrapper_dev.h"
#include "proxies/sys_wrapper_hdc.h"
#include "proxies/vdec_wrapper_dev.h"
#include "proxies/vdec_wrapper_hdc.h"
#include "proxies/venc_wrapper_dev.h"
#include "proxies/venc_wrapper_hdc.h"
#include "proxies/vpc_wrapper_dev.h"
#include "proxies/vpc_wrapper_hdc.h"
#include "sim_fixture.h"
#include "vpc/manager/VpcManager.h"

namespace {

using ovra::NullInterface;
using ovra::OvraWrapperManager;
using ovra_test::KeyValues;
using ovra_test::LogMessages;

// What the machine captured while the library loaded, before any test ran.
std::vector<std::string> g_loadLines;

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? "" : value;
}

std::string ExpectedFamily() { return Env("OVRA_TEST_FAMILY"); }

template <typename Expected, typename Interface>
bool Is(Interface* wrapper) {
  return wrapper != nullptr && typeid(*wrapper) == typeid(Expected);
}

class WrapperFamilyTest : public ovra_test::SimTest {};

using Fetcher = std::function<int32_t(const ovra::log::CallSite&)>;

// The frame's fetch of interface W, with or without a null required argument.
template <typename Wrapper>
Fetcher Fetch(NullInterface how, bool nullArgument = false) {
  return [how, nullArgument](const ovra::log::CallSite& site) {
    int32_t answer = -1;  // every answer is written
    if (nullArgument) {
      (void)ovra::FetchInterface<Wrapper>(&answer, how, site, {{nullptr, "attr"}});
    } else {
      (void)ovra::FetchInterface<Wrapper>(&answer, how, site);
    }
    return answer;
  };
}

TEST_F(WrapperFamilyTest, LoadInstallsTheFamilyOfTheChipTypeAndRunMode) {
  const std::string family = ExpectedFamily();
  if (Env("OVRA_TEST_LOAD_FAILS") == "1") {
    // The read at load failed; the first call after installs the family.
    EXPECT_NE(std::find(g_loadLines.begin(), g_loadLines.end(), "Init Platform Info fail."), g_loadLines.end());
  }
  OvraWrapperManager& m = OvraWrapperManager::GetInstance();
  if (family == "managers" || family == "managers_region") {
    EXPECT_TRUE(Is<ovra::VdecManager>(m.GetVdecWrapper()));
    EXPECT_TRUE(Is<ovra::VencManager>(m.GetVencWrapper()));
    EXPECT_TRUE(Is<ovra::VpcManager>(m.GetVpcWrapper()));
    EXPECT_TRUE(Is<ovra::PngdManager>(m.GetPngdWrapper()));
    EXPECT_TRUE(Is<ovra::SysManager>(m.GetSysWrapper()));
  } else if (family == "proxies") {
    EXPECT_TRUE(Is<ovra::VdecWrapperHdc>(m.GetVdecWrapper()));
    EXPECT_TRUE(Is<ovra::VencWrapperHdc>(m.GetVencWrapper()));
    EXPECT_TRUE(Is<ovra::VpcWrapperHdc>(m.GetVpcWrapper()));
    EXPECT_TRUE(Is<ovra::PngdWrapperHdc>(m.GetPngdWrapper()));
    EXPECT_TRUE(Is<ovra::SysWrapperHdc>(m.GetSysWrapper()));
  } else if (family == "adapters") {
    EXPECT_TRUE(Is<ovra::VdecWrapperDev>(m.GetVdecWrapper()));
    EXPECT_TRUE(Is<ovra::VencWrapperDev>(m.GetVencWrapper()));
    EXPECT_TRUE(Is<ovra::VpcWrapperDev>(m.GetVpcWrapper()));
    EXPECT_TRUE(Is<ovra::PngdWrapperDev>(m.GetPngdWrapper()));
    EXPECT_TRUE(Is<ovra::SysWrapperDev>(m.GetSysWrapper()));
  } else {
    ASSERT_EQ(family, "none");
    EXPECT_EQ(m.GetVdecWrapper(), nullptr);
    EXPECT_EQ(m.GetVencWrapper(), nullptr);
    EXPECT_EQ(m.GetVpcWrapper(), nullptr);
    EXPECT_EQ(m.GetPngdWrapper(), nullptr);
    EXPECT_EQ(m.GetSysWrapper(), nullptr);
  }
  if (family == "managers_region") {
    EXPECT_TRUE(Is<ovra::RegionWrapperDev>(m.GetRegionWrapper()));
  } else {
    EXPECT_EQ(m.GetRegionWrapper(), nullptr);
  }
  // Once installed, later calls read nothing (a family that failed at load
  // was read once more above).
  if (family != "none") {
    EXPECT_EQ(taven_sim::CallCount("halGetDeviceInfo"), Env("OVRA_TEST_LOAD_FAILS") == "1" ? 1u : 0u);
    (void)OvraWrapperManager::GetInstance();
    EXPECT_EQ(taven_sim::CallCount("halGetDeviceInfo"), Env("OVRA_TEST_LOAD_FAILS") == "1" ? 1u : 0u);
  }
}

TEST_F(WrapperFamilyTest, WithoutAFamilyEveryCallReadsAgainAndWarns) {
  if (ExpectedFamily() != "none") GTEST_SKIP() << "a family is installed";
  const std::string warning = "can not init environment by chip type " + Env("TAVEN_SIM_CHIP_TYPE") + ".";
  EXPECT_NE(std::find(g_loadLines.begin(), g_loadLines.end(), warning), g_loadLines.end());
  (void)OvraWrapperManager::GetInstance();
  (void)OvraWrapperManager::GetInstance();
  EXPECT_EQ(LogMessages(DLOG_WARN), (std::vector<std::string>{warning, warning}));
  EXPECT_EQ(taven_sim::CallCount("halGetDeviceInfo"), 2u);
}

// Every variant of the frame's answer to a missing interface.
TEST_F(WrapperFamilyTest, MissingInterfaceAnswers) {
  if (ExpectedFamily() != "none") GTEST_SKIP() << "a family is installed";
  struct Case {
    const char* name;
    Fetcher fetch;
    uint32_t code;
    const char* line;
    const char* report;  // "EN9999", "EN0004" or none
  };
  const Case cases[] = {
      {"sys internal", Fetch<ovra::ISysWrapper>(NullInterface::kInternal), 0xA0028015u, "sys wrapper is null",
       "EN9999"},
      // The interface is checked before the arguments.
      {"vdec internal, null argument too", Fetch<ovra::IVdecWrapper>(NullInterface::kInternal, true), 0xA0058015u,
       "vdec wrapper is null", "EN9999"},
      {"vdec size", Fetch<ovra::IVdecWrapper>(NullInterface::kInternalSize), 0u, "vdec wrapper is null", "EN9999"},
      {"vpc internal", Fetch<ovra::IVpcWrapper>(NullInterface::kInternal), 0xA0078015u, "vpc wrapper is null",
       "EN9999"},
      {"vpc internal without report", Fetch<ovra::IVpcWrapper>(NullInterface::kInternalNoReport), 0xA0078015u,
       "vpc wrapper is null", nullptr},
      {"vpc quiet", Fetch<ovra::IVpcWrapper>(NullInterface::kQuiet), 0xA0078006u, "vpc wrapper is null", nullptr},
      {"venc internal", Fetch<ovra::IVencWrapper>(NullInterface::kInternal), 0xA0088015u, "venc wrapper is null",
       "EN9999"},
      {"venc quiet, null argument too", Fetch<ovra::IVencWrapper>(NullInterface::kQuiet, true), 0xA0088006u,
       "venc wrapper is null", nullptr},
      {"venc combined",
       [](const ovra::log::CallSite& s) {
         return ovra::AnswerCombinedNull(ovra::kVencFrame, "venc wrapper or scene_mode is null", s);
       },
       0xA0088006u, "venc wrapper or scene_mode is null", nullptr},
      {"pngd internal",
       [](const ovra::log::CallSite& s) {
         int32_t a = 0;
         (void)ovra::FetchPngdInterface(
             &a, [] { return true; }, s);
         return a;
       },
       0xA0408015u, "pngd wrapper is null", "EN9999"},
      {"region not supported", Fetch<ovra::IRegionWrapper>(NullInterface::kNotSupported, true), 0xA0038008u,
       "The operation not supported. Reason: the interface ko_mpi_rgn_create is not supported", "EN0004"},
  };
  const ovra::log::CallSite site{"/src/media/api/mpi_x.cpp", 41, "ko_mpi_rgn_create"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    taven_sim::ResetCaptures();
    EXPECT_EQ(static_cast<uint32_t>(c.fetch(site)), c.code);
    EXPECT_EQ(LogMessages(DLOG_ERROR), std::vector<std::string>{c.line});
    const std::vector<taven_sim::Report> reports = taven_sim::Reports();
    if (c.report == nullptr) {
      EXPECT_TRUE(reports.empty());
      continue;
    }
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].code, c.report);
    if (reports[0].free_text) {
      EXPECT_EQ(reports[0].text, std::string(c.line) + "[FUNC:ko_mpi_rgn_create][FILE:mpi_x.cpp][LINE:41]");
    } else {
      EXPECT_EQ(KeyValues(reports[0]),
                std::vector<std::string>{"reason=the interface ko_mpi_rgn_create is not supported"});
    }
  }
}

// The PNG functions test their driver gate before the interface.
TEST_F(WrapperFamilyTest, PngdDriverGateComesFirst) {
  if (ExpectedFamily() != "none") GTEST_SKIP() << "a family is installed";
  const ovra::log::CallSite site{"mpi_pngd.cpp", 9, "ko_mpi_pngd_destroy_chn"};
  int32_t answer = 0;
  EXPECT_EQ(ovra::FetchPngdInterface(
                &answer, [] { return false; }, site),
            nullptr);
  EXPECT_EQ(static_cast<uint32_t>(answer), 0xA0408008u);
  EXPECT_EQ(LogMessages(DLOG_ERROR),
            std::vector<std::string>{
                "The operation not supported. Reason: ko_mpi_pngd_destroy_chn on old q41 version is not supported"});
  EXPECT_EQ(KeyValues(ovra_test::OnlyReport()),
            std::vector<std::string>{"reason=ko_mpi_pngd_destroy_chn on old q41 version is not supported"});
  EXPECT_EQ(taven_sim::CallCount("halGetDeviceInfo"), 0u);  // the manager was not asked
}

// The sub-type query through the installed family: without one the frame's
// internal error; chip type 2 on the host reaches the proxy, which leaves the
// operation at its default; every other chip type is refused by the export
// itself, without a report. (Chip type 2 on the device asks the adapter.)
TEST_F(WrapperFamilyTest, ChipSubTypeQueryByFamily) {
  const uint32_t chip = ovra::PlatformInfo::Instance().GetChipType();
  uint32_t subType = 0;
  const int32_t code = ko_mpi_sys_get_chip_type(&subType);
  if (ExpectedFamily() == "none") {
    EXPECT_EQ(static_cast<uint32_t>(code), 0xA0028015u);
    EXPECT_EQ(LogMessages(DLOG_ERROR), std::vector<std::string>{"sys wrapper is null"});
    EXPECT_EQ(ovra_test::OnlyReport().code, "EN9999");
    return;
  }
  if (chip == 2 && ExpectedFamily() == "adapters") GTEST_SKIP() << "the adapter answers";
  EXPECT_EQ(static_cast<uint32_t>(code), 0xA0028008u);
  EXPECT_EQ(LogMessages(DLOG_ERROR),
            std::vector<std::string>{chip == 2 ? "the interface KO_MPI_SYS_GetChipType is not supported"
                                               : "the interface ko_mpi_sys_get_chip_type is not supported"});
  EXPECT_TRUE(taven_sim::Reports().empty());
}

}  // namespace

int main(int argc, char** argv) {
  for (const taven_sim::LogLine& line : taven_sim::Logs()) g_loadLines.push_back(ovra_test::MessageOf(line.text));
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
