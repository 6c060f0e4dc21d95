// The C API of the shared media library in device run mode, over the adapter
// build this process found (adapter_variant.h): on chip type 2 the system and
// decode calls reach the adapter through the wrappers installed at load; on
// chip type 7 the region calls reach the adapter's functions of the same
// names, not this library's own exports (a lookup in the global scope would
// find those and call itself).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "adapter_variant.h"
#include "ko_mpi_region.h"
#include "ko_mpi_sys.h"
#include "ko_mpi_vdec.h"
#include "sim_fixture.h"

namespace {

using ovra_test::AdapterLacks;
using ovra_test::AdapterOpens;
using ovra_test::AdapterSetsDevice;

uint32_t Chip() {
  const char* chip = std::getenv("TAVEN_SIM_CHIP_TYPE");
  return chip == nullptr ? 0 : static_cast<uint32_t>(std::atoi(chip));
}

class CapiDevTest : public ovra_test::SimTest {};

TEST_F(CapiDevTest, SystemInitReachesTheAdapterWithoutTheHook) {
  if (Chip() != 2) GTEST_SKIP() << "chip type 2";
  taven_sim::FailCalls("KoMpiSysInit", 1, 0x55);
  const uint32_t code = static_cast<uint32_t>(ko_mpi_sys_init());
  if (!AdapterOpens()) {
    EXPECT_EQ(code, 0xA0028008u);
    EXPECT_EQ(taven_sim::CallCount("KoMpiSysInit"), 0u);
    return;
  }
  EXPECT_EQ(code, 0x55u);
  EXPECT_EQ(taven_sim::Calls("KoMpiSysInit").size(), 1u);
  EXPECT_TRUE(taven_sim::Calls("KoMpiSysSetDeviceId").empty());
}

TEST_F(CapiDevTest, DecodeCreateHandsTheLegacyRecordToTheAdapter) {
  if (Chip() != 2) GTEST_SKIP() << "chip type 2";
  ko_vdec_chn_attr attr;
  std::memset(&attr, 0, sizeof(attr));
  attr.type = KO_PT_H265;
  for (uint32_t i = 0; i < sizeof(attr.attr) / sizeof(attr.attr[0]); ++i) attr.attr[i] = 100 + i;
  const uint32_t code = static_cast<uint32_t>(ko_mpi_vdec_create_chn(3, &attr));
  const std::vector<taven_sim::Call> calls = taven_sim::Calls("KoMpiVdecCreateChn");
  if (!AdapterOpens()) {
    EXPECT_EQ(code, 0xA0058008u);
    EXPECT_TRUE(calls.empty());
  } else if (!AdapterSetsDevice()) {
    EXPECT_EQ(code, 0xA0058015u);
    EXPECT_TRUE(calls.empty());
  } else {
    EXPECT_EQ(code, 0u);
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_EQ(calls[0].args.size(), 2u);
    EXPECT_EQ(calls[0].args[0], 3);
    // A converted copy, which has the public record's layout.
    EXPECT_NE(calls[0].args[1], static_cast<int64_t>(reinterpret_cast<intptr_t>(&attr)));
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&attr);
    EXPECT_EQ(calls[0].bytes, std::vector<uint8_t>(bytes, bytes + sizeof(attr)));
  }
}

// The decode operation whose adapter symbol is also this library's export:
// an adapter that lacks it (linked against this library) answers not
// supported instead of reaching the export, which would call itself.
TEST_F(CapiDevTest, PrecisionModeReachesOnlyTheAdaptersFunction) {
  if (Chip() != 2) GTEST_SKIP() << "chip type 2";
  const char* symbol = "ko_mpi_vdec_set_jpegd_precision_mode";
  taven_sim::FailCalls(symbol, 1, -9);
  const uint32_t code = static_cast<uint32_t>(ko_mpi_vdec_set_jpegd_precision_mode(3, KO_JPEGD_PRECISION_MODE_1));
  if (AdapterLacks(symbol)) {
    EXPECT_EQ(code, 0xA0058008u);
    EXPECT_EQ(taven_sim::CountLogs("vdecOvraSetJpegdPrecModeFunPtr_ is null", DLOG_ERROR), 1u);
    EXPECT_TRUE(taven_sim::Calls(symbol).empty());
  } else if (!AdapterSetsDevice()) {
    EXPECT_EQ(code, 0xA0058015u);
  } else {
    EXPECT_EQ(code, static_cast<uint32_t>(-9));
    ASSERT_EQ(taven_sim::Calls(symbol).size(), 1u);
    EXPECT_EQ(taven_sim::Calls(symbol)[0].args, (std::vector<int64_t>{3, 1}));
  }
}

TEST_F(CapiDevTest, RegionCallsReachTheAdaptersFunctions) {
  if (Chip() != 7) GTEST_SKIP() << "chip type 7";
  const struct {
    const char* name;
    int32_t (*call)();
  } cases[] = {
      {"ko_mpi_rgn_create", [] { return ko_mpi_rgn_create(1, nullptr); }},
      {"ko_mpi_rgn_destroy", [] { return ko_mpi_rgn_destroy(1); }},
      {"ko_mpi_rgn_attach_to_chn", [] { return ko_mpi_rgn_attach_to_chn(1, nullptr, nullptr); }},
      {"ko_mpi_rgn_detach_from_chn", [] { return ko_mpi_rgn_detach_from_chn(1, nullptr); }},
      {"ko_mpi_rgn_set_display_attr", [] { return ko_mpi_rgn_set_display_attr(1, nullptr, nullptr); }},
      {"ko_mpi_rgn_get_display_attr", [] { return ko_mpi_rgn_get_display_attr(1, nullptr, nullptr); }},
      {"ko_mpi_rgn_get_canvas_info", [] { return ko_mpi_rgn_get_canvas_info(1, nullptr); }},
      {"ko_mpi_rgn_update_canvas", [] { return ko_mpi_rgn_update_canvas(1); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    taven_sim::ResetCaptures();
    taven_sim::FailCalls(c.name, 1, -9);
    const int32_t code = c.call();
    if (AdapterLacks(c.name)) {
      EXPECT_EQ(static_cast<uint32_t>(code), 0xA0038008u);
      EXPECT_EQ(taven_sim::CountLogs(std::string(c.name) + " is not supported", DLOG_ERROR), 1u);
      EXPECT_TRUE(taven_sim::Calls(c.name).empty());
    } else {
      EXPECT_EQ(code, -9);
      EXPECT_EQ(taven_sim::Calls(c.name).size(), 1u);
    }
    EXPECT_EQ(taven_sim::CallCount("KoMpiSysSetDeviceId"), 0u);
  }
}

}  // namespace
