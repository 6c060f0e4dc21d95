// Shared set-up of tests that post over the host-device channel (transport,
// proxies): HdcTest starts each test with device 0's agent running (not yet
// connected) and disconnects devices 0, 1 and 1123 afterwards; writers that
// put the channel where the agent reads it, parsers that copy or skip a
// reply, and a clock helper.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "device_fixture.h"
#include "hdc/ovra_dev_hdc.h"
#include "hdc/ovra_wrapper_hdc_base.h"
#include "taven/hal.h"
#include "taven_sim/hdc.h"

namespace ovra_test {

using taven_sim::CountLogs;

// A decode request type: its replies come back to decode slots.
constexpr uint32_t kVdecType = 10;

// Writes the channel number, as the agent reads it, and `extra` bytes.
inline ovra::PayloadWriter ChnlWriter(uint32_t chnl, uint32_t extra = 0) {
  return [chnl, extra](uint8_t* payload) -> uint32_t {
    if (payload != nullptr) {
      std::memcpy(payload, &chnl, sizeof(chnl));
      std::memset(payload + sizeof(chnl), 0xEE, extra);
    }
    return static_cast<uint32_t>(sizeof(chnl) + extra);
  };
}

// Copies the whole reply payload into *out and reads it all.
inline ovra::ReplyParser CopyParser(std::vector<uint8_t>* out) {
  return [out](const uint8_t* payload, uint32_t size) -> int32_t {
    out->assign(payload, payload + size);
    return 0;
  };
}

// Reads nothing of the reply.
inline ovra::ReplyParser SkipParser() {
  return [](const uint8_t*, uint32_t size) -> int32_t { return static_cast<int32_t>(size); };
}

// The driver's receive that the receive thread calls: the one with a
// configuration where the driver layer offers it.
inline const char* ReceiveCall() {
  return reinterpret_cast<void*>(&halHdcRecvEx) != nullptr ? "halHdcRecvEx" : "halHdcRecv";
}

inline int64_t MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// Polls `done` every millisecond for up to `limitMs`; its last answer.
template <typename Pred>
bool Eventually(Pred done, int limitMs = 5000) {
  const auto start = std::chrono::steady_clock::now();
  while (!done()) {
    if (MsSince(start) > limitMs) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Claims the slot of (module, device, channel) for its scope, as a create
// does: the receive thread keeps output messages of claimed channels only.
class SlotClaim {
 public:
  SlotClaim(ovra::OvraModeType mode, int32_t chnl, int32_t dev = 0) : mode_(mode), chnl_(chnl), dev_(dev) {
    EXPECT_EQ(base_.AddOvraChannel(mode_, dev_, chnl_), 0) << "claim of channel " << chnl_;
  }
  ~SlotClaim() {
    if (base_.CheckChannelIsExist(mode_, dev_, chnl_)) base_.RemoveOvraChannel(mode_, dev_, chnl_);
  }
  SlotClaim(const SlotClaim&) = delete;
  SlotClaim& operator=(const SlotClaim&) = delete;

 private:
  ovra::OvraWrapperHdcBase base_;
  ovra::OvraModeType mode_;
  int32_t chnl_;
  int32_t dev_;
};

class HdcTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    hdc_ = ovra::OvraDevHdc::GetHdcDevice();
    ASSERT_TRUE(taven_sim::StartHdcAgent(0));
    baseline_ = taven_sim::OpenHdcHandles().Total();
  }
  void TearDown() override {
    for (int32_t dev : {0, 1, 1123}) hdc_->Disconnect(dev);
    taven_sim::ClearFaults();
    DeviceTest::TearDown();
  }

  uint32_t Post(int32_t dev, int32_t chnl, int32_t timeoutMs = 2000, ovra::ReplyParser parser = SkipParser(),
                uint32_t type = kVdecType, ovra::OvraModeType mode = ovra::OVRA_MODE_VDEC) {
    return base_.PostMessage(mode, dev, chnl, type, ChnlWriter(static_cast<uint32_t>(chnl)), std::move(parser),
                             timeoutMs);
  }

  ovra::OvraDevHdc* hdc_ = nullptr;
  ovra::OvraWrapperHdcBase base_;
  uint32_t baseline_ = 0;
};

}  // namespace ovra_test
