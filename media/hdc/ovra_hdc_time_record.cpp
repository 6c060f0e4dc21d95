/*
 * Times request round trips and condenses them into statistics per window. A record holds its send
 * time from construction, then takes the receive time and device costs; SetHostHdcEndTime comes
 * last because it derives the costs from them. OvraTimeProcess folds finished records into five
 * statistics that share one sample counter.
 */
#include "hdc/ovra_hdc_time_record.h"

#include <time.h>

#include <algorithm>

#include "base/ovra_log.h"

namespace ovra {

uint64_t GetMonotonicTimeUs() {
  struct timespec now = {0, 0};
  (void)clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
}

uint64_t OvraHdcTimeRecord::lastHalHdcRecvTime[kHdcMaxDevices] = {};

OvraHdcTimeRecord::OvraHdcTimeRecord(OvraModeType mode, int32_t devId, uint64_t sendTimeUs)
    : sendTime_(sendTimeUs), mode_(mode), devId_(devId) {}

void OvraHdcTimeRecord::SetHostHdcReceiveTime() { recvTime_ = GetMonotonicTimeUs(); }

void OvraHdcTimeRecord::SetHalHdcRecvCostTime() {
  halRecvCost_ = static_cast<uint32_t>(devId_) < kHdcMaxDevices ? lastHalHdcRecvTime[devId_] : 0;
}

void OvraHdcTimeRecord::SetHostHdcEndTime() {
  endTime_ = GetMonotonicTimeUs();
  // Sent at 100, received at 900 with 500 spent on the device, ended at 950: 300 for the channel,
  // 50 for the wake, 850 for the task.
  hdcCost_ = recvTime_ - sendTime_ - deviceCost_;
  wakeCost_ = endTime_ - recvTime_;
  taskCost_ = endTime_ - sendTime_;
}

int32_t OvraHdcTimeRecord::CheckCostTime() const {
  const uint64_t tested[] = {taskCost_, hdcCost_, wakeCost_, tcoreScheCost_, halRecvCost_};
  // A record never stamped as received has recvTime_ 0, so its channel cost wraps to a huge value
  // and fails here; a cost of exactly kMaxCostUs passes.
  return std::any_of(std::begin(tested), std::end(tested), [](uint64_t cost) { return cost > kMaxCostUs; }) ? -1 : 0;
}

void OvraTimeRecord::CostStat::Process(uint64_t sample, uint64_t counter) {
  max = std::max(max, sample);
  min = std::min(min, sample);
  sum += sample;
  // The counter already includes this sample; 10 followed by 15 gives 25 / 2, cut to 12.
  ave = sum / counter;
}

void OvraTimeRecord::OvraTimeProcess(OvraHdcTimeRecord record) {
  std::lock_guard<std::mutex> lock(mutex_);
  const uint64_t previous = counter_;
  ++counter_;
  // Sample 1001 finds the window full and restarts it at 1. The very first sample must also
  // initialise, or the starting minimum of 0 would stay the lowest value.
  if (counter_ > kWindowSamples || previous == 0) {
    counter_ = 1;
    TaskCostTimeInit(record.GetTaskCostTime());
    HdcCostTimeInit(record.GetHdcCostTime());
    HdcRecvCostTimeInit(record.GetHalHdcRecvCostTime());
    WakeCostTimeInit(record.GetWakeCostTime());
    TcoreScheCostTimeInit(record.GetDeviceTcoreScheCostTime());
  } else {
    TaskCostTimeProcess(record.GetTaskCostTime());
    HdcCostTimeProcess(record.GetHdcCostTime());
    HdcRecvCostTimeProcess(record.GetHalHdcRecvCostTime());
    WakeCostTimeProcess(record.GetWakeCostTime());
    TcoreScheCostTimeProcess(record.GetDeviceTcoreScheCostTime());
  }
  if (counter_ == kWindowSamples) {
    OVRA_LOGI(
        "[Performance DFX] [dev %d Type %d] aveTaskCostTime = %lu us, maxTaskCostTime = %lu us, minTaskCostTime = %lu "
        "us, aveHdcCostTime = %lu us, maxHdcCostTime = %lu us, minHdcCostTime_ = %lu us aveHdcRecvCostTime = %lu us, "
        "maxHdcRecvCostTime = %lu us, minHdcRecvCostTime = %lu us aveWakeCostTime = %lu us, maxWakeCostTime = %lu "
        "us, minWakeCostTime = %lu us aveTcoreScheCostTime = %lu us, maxTcoreScheCostTime = %lu us, "
        "minTcoreScheCostTime = %lu us ",
        record.GetDevId(), static_cast<int32_t>(record.GetModeType()), taskCost_.ave, taskCost_.max, taskCost_.min,
        hdcCost_.ave, hdcCost_.max, hdcCost_.min, halRecvCost_.ave, halRecvCost_.max, halRecvCost_.min, wakeCost_.ave,
        wakeCost_.max, wakeCost_.min, tcoreScheCost_.ave, tcoreScheCost_.max, tcoreScheCost_.min);
  }
}

}  // namespace ovra
