// The encode wrapper's per-channel payload types and rate-control modes,
// recorded by successful creates and destroys.
#include "proxies/venc_wrapper_dev.h"

#include <gtest/gtest.h>

#include <cstring>

#include "adapter_variant.h"
#include "sim_fixture.h"
#include "use_chip.h"

namespace {

// Drives one encode wrapper directly over the simulated adapter and checks that what it remembers
// about a channel follows the adapter's answers. Creates and destroys pass through the adapter,
// whose result can be made to fail, and the two getters then read back the payload type and the
// rate-control mode. A channel without a record answers 2001 and 18, so those two numbers stand
// for "nothing recorded" throughout.
class VencWrapperDevTest : public ovra_test::SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    ovra_test::UseChip(2, 0);
  }
  // Fills the record with 0xEE and then writes just the payload type at byte 0 and the mode at
  // byte 60, so a wrapper reading either from another offset would record 0xEEEEEEEE or a mixture
  // instead of the expected value.
  static ovra::koVENC_CHN_ATTR_S Attr(uint32_t payloadType, uint32_t rcMode) {
    ovra::koVENC_CHN_ATTR_S attr;
    std::memset(&attr, 0xEE, sizeof(attr));
    std::memcpy(reinterpret_cast<uint8_t*>(&attr) + 0, &payloadType, sizeof(payloadType));
    std::memcpy(reinterpret_cast<uint8_t*>(&attr) + 60, &rcMode, sizeof(rcMode));
    return attr;
  }
};

TEST_F(VencWrapperDevTest, FreeChannelsAndOutOfRangeQueries) {
  ovra::VencWrapperDev venc;
  taven_sim::ResetCaptures();
  // The edges of the range: 255 is the last channel with a record, 256 the first beyond it, and
  // the negative numbers would index before the records if just the upper bound were checked.
  const int32_t channels[] = {0, 5, 255, 256, -1, INT32_MIN};
  for (int32_t chn : channels) {
    EXPECT_EQ(venc.VencWrapperGetPayloadType(chn), 2001) << chn;
    EXPECT_EQ(venc.VencWrapperGetRcMode(chn), 18) << chn;
  }
  // The queries neither ask for the device nor log.
  EXPECT_TRUE(taven_sim::Logs().empty());
  EXPECT_EQ(taven_sim::CallCount("KoMpiSysSetDeviceId"), 0u);
}

TEST_F(VencWrapperDevTest, CreateAndDestroyRecordOnlyOnSuccess) {
  if (!ovra_test::AdapterSetsDevice()) {
    // Nothing reaches the adapter, so nothing is recorded.
    ovra::VencWrapperDev venc;
    const ovra::koVENC_CHN_ATTR_S attr = Attr(96, 1);
    EXPECT_NE(venc.KO_MPI_VENC_CreateChn(3, &attr), 0);
    EXPECT_EQ(venc.VencWrapperGetPayloadType(3), 2001);
    EXPECT_EQ(venc.VencWrapperGetRcMode(3), 18);
    return;
  }
  ovra::VencWrapperDev venc;
  const ovra::koVENC_CHN_ATTR_S h264 = Attr(96, 1);
  // A failed create records nothing.
  taven_sim::FailCalls("KoMpiVencCreateChn", 1, static_cast<int>(0xA0088004u));
  EXPECT_EQ(static_cast<uint32_t>(venc.KO_MPI_VENC_CreateChn(3, &h264)), 0xA0088004u);
  EXPECT_EQ(venc.VencWrapperGetPayloadType(3), 2001);
  EXPECT_EQ(venc.VencWrapperGetRcMode(3), 18);

  EXPECT_EQ(venc.KO_MPI_VENC_CreateChn(3, &h264), 0);
  EXPECT_EQ(venc.VencWrapperGetPayloadType(3), 96);
  EXPECT_EQ(venc.VencWrapperGetRcMode(3), 1);
  EXPECT_EQ(venc.VencWrapperGetPayloadType(4), 2001);

  // A destroy that the adapter refuses leaves the channel alive, so its record has to stay: 96 and
  // 1 are still read back here, and go to 2001 and 18 after the next, accepted destroy.
  taven_sim::FailCalls("KoMpiVencDestroyChn", 1, -1);
  EXPECT_EQ(venc.KO_MPI_VENC_DestroyChn(3), -1);
  EXPECT_EQ(venc.VencWrapperGetPayloadType(3), 96);
  EXPECT_EQ(venc.VencWrapperGetRcMode(3), 1);

  EXPECT_EQ(venc.KO_MPI_VENC_DestroyChn(3), 0);
  EXPECT_EQ(venc.VencWrapperGetPayloadType(3), 2001);
  EXPECT_EQ(venc.VencWrapperGetRcMode(3), 18);

  // The last channel is recorded; one beyond it and a null record that the
  // adapter accepts are forwarded without recording.
  const ovra::koVENC_CHN_ATTR_S jpeg = Attr(26, 0xFFFFFFFFu);
  EXPECT_EQ(venc.KO_MPI_VENC_CreateChn(255, &jpeg), 0);
  EXPECT_EQ(venc.VencWrapperGetPayloadType(255), 26);
  // The mode is stored as it came, without a range check; 0xFFFFFFFF comes back whole.
  EXPECT_EQ(static_cast<uint32_t>(venc.VencWrapperGetRcMode(255)), 0xFFFFFFFFu);
  taven_sim::ClearCalls();
  EXPECT_EQ(venc.KO_MPI_VENC_CreateChn(256, &jpeg), 0);
  EXPECT_EQ(venc.KO_MPI_VENC_CreateChn(7, nullptr), 0);
  // Both calls count as forwarded, although neither leaves a record.
  EXPECT_EQ(taven_sim::Calls("KoMpiVencCreateChn").size(), 2u);
  EXPECT_EQ(venc.VencWrapperGetPayloadType(7), 2001);
  EXPECT_EQ(venc.VencWrapperGetRcMode(256), 18);
}

TEST_F(VencWrapperDevTest, UnimplementedOperationsKeepTheInterfaceDefault) {
  ovra::VencWrapperDev venc;
  taven_sim::ResetCaptures();
  EXPECT_EQ(static_cast<uint32_t>(venc.ko_mpi_venc_create_chn(0, nullptr, nullptr)), 0xA0088008u);
  EXPECT_EQ(static_cast<uint32_t>(venc.ko_mpi_venc_get_stream(0, nullptr, 0)), 0xA0088008u);
  EXPECT_EQ(ovra_test::LogMessages(DLOG_ERROR),
            (std::vector<std::string>{"the interface ko_mpi_venc_create_chn is not supported",
                                      "the interface ko_mpi_venc_get_stream is not supported"}));
  EXPECT_EQ(venc.InitVenc(0), 0);
  EXPECT_EQ(taven_sim::CallCount("KoMpiVencCreateChn"), 0u);
}

}  // namespace
