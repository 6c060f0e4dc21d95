// The vision wrapper's slots without an adapter route: the pure new-style
// operations and the command-buffer call answer 0 without work, the stream
// channel creation and the legacy lookup-table operations refuse.
#include "proxies/vpc_wrapper_dev.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "adapter_variant.h"
#include "sim_fixture.h"
#include "use_chip.h"

namespace {

using ovra_test::KeyValues;

class VpcWrapperDevTest : public ovra_test::SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    ovra_test::UseChip(2, 0);
  }
};

TEST_F(VpcWrapperDevTest, PureNewStyleOperationsDoNothing) {
  ovra::VpcWrapperDev vpc;
  taven_sim::ResetCaptures();
  ko_vpc_pic_info pic{};
  uint32_t taskId = 0;
  const std::function<int32_t()> calls[] = {
      [&] { return vpc.ko_mpi_vpc_create_chn(1, nullptr); },
      [&] { return vpc.ko_mpi_vpc_destroy_chn(1); },
      [&] { return vpc.ko_mpi_vpc_get_process_result(1, 2, -1); },
      [&] { return vpc.ko_mpi_vpc_resize(1, &pic, &pic, 1.0, 1.0, 0, &taskId, -1); },
      [&] { return vpc.ko_mpi_vpc_crop_resize_paste(1, &pic, nullptr, 1, &taskId, -1); },
      [&] { return vpc.ko_mpi_vpc_convert_color(1, &pic, &pic, &taskId, -1); },
      [&] { return vpc.ko_mpi_vpc_convert_color_to_yuv420(1, &pic, &pic, &taskId, -1); },
      [&] { return vpc.ko_mpi_vpc_crop(1, &pic, nullptr, 1, &taskId, -1); },
      [&] { return vpc.ko_mpi_vpc_crop_resize(1, &pic, nullptr, 1, &taskId, -1); },
      [&] { return vpc.ko_mpi_vpc_crop_resize_make_border(1, &pic, nullptr, 1, &taskId, -1); },
      [&] { return vpc.ko_mpi_vpc_copy_make_border(1, &pic, &pic, {}, &taskId, -1); },
      [&] { return vpc.ko_mpi_vpc_equalize_hist(1, &pic, &pic, nullptr, &taskId, -1); },
      [&] { return vpc.KO_MPI_VPC_SetCmdBufReadOnly(1); },
  };
  for (const auto& call : calls) EXPECT_EQ(call(), 0);
  EXPECT_EQ(taskId, 0u);
  EXPECT_TRUE(taven_sim::Logs().empty());
  EXPECT_TRUE(taven_sim::Reports().empty());
  EXPECT_EQ(taven_sim::CallCount("KoMpiSysSetDeviceId"), 0u);
}

// Reported refusals, whatever the adapter offers: the stream channel is not
// reported created, and the legacy forms of the lookup-table operations keep
// the interface default (their new-style forms reach the adapter).
TEST_F(VpcWrapperDevTest, RouteLessOperationsRefuse) {
  ovra::VpcWrapperDev vpc;
  const struct {
    const char* name;
    std::function<int32_t()> call;
  } cases[] = {
      {"ko_mpi_vpc_sys_create_stream_chn", [&] { return vpc.ko_mpi_vpc_sys_create_stream_chn(1, nullptr, nullptr); }},
      {"KO_MPI_VPC_Get_Lut_Mem_Size", [&] { return vpc.KO_MPI_VPC_Get_Lut_Mem_Size(64, 64, nullptr); }},
      {"KO_MPI_VPC_Get_Affine_Lut", [&] { return vpc.KO_MPI_VPC_Get_Affine_Lut(nullptr, 0, nullptr); }},
      {"KO_MPI_VPC_Get_Perspective_Lut", [&] { return vpc.KO_MPI_VPC_Get_Perspective_Lut(nullptr, 0, nullptr); }},
      {"KO_MPI_VPC_Lut_Remap", [&] { return vpc.KO_MPI_VPC_Lut_Remap(1, nullptr, nullptr, nullptr, -1); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    taven_sim::ResetCaptures();
    EXPECT_EQ(static_cast<uint32_t>(c.call()), 0xA0078008u);
    const std::string reason = std::string("the interface ") + c.name + " is not supported";
    EXPECT_EQ(ovra_test::LogMessages(DLOG_ERROR),
              std::vector<std::string>{"The operation not supported. Reason: " + reason});
    EXPECT_EQ(KeyValues(ovra_test::OnlyReport()), std::vector<std::string>{"reason=" + reason});
    EXPECT_EQ(taven_sim::CallCount("KoMpiSysSetDeviceId"), 0u);
  }
}

// The refusal of a missing symbol is reported on every call, not throttled.
TEST_F(VpcWrapperDevTest, MissingSymbolReportedOnEveryCall) {
  ovra::VpcWrapperDev vpc;
  taven_sim::ResetCaptures();
  if (ovra_test::AdapterOpens()) GTEST_SKIP() << "needs no adapter";
  for (int i = 0; i < 3; ++i) EXPECT_EQ(static_cast<uint32_t>(vpc.KO_MPI_VPC_CreateChn(0, nullptr)), 0xA0078008u);
  EXPECT_EQ(taven_sim::FindReports("EN0004").size(), 3u);
}

}  // namespace
