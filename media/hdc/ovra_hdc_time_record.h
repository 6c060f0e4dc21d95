// Round-trip timings of the host-device channel.
//
// OvraHdcTimeRecord: the stamps of one request, on its poster's stack. The
// poster stamps the send and end times, the device's receive thread the
// reply's arrival, the device costs of the reply's trailer and the duration
// of its last driver receive, while it holds the poster's wait context; the
// two never touch one record at the same time. Not thread-safe by itself.
//
// OvraTimeRecord: running statistics of one (module, device) pair in windows
// of 1000 kept samples; each window's averages, highest and lowest values are
// logged at info level when it is full. Thread-safe: each fold runs under the
// record's own mutex.
#pragma once

#include <cstdint>
#include <mutex>

#include "hdc/ovra_hdc_msg.h"

namespace ovra {

// CLOCK_MONOTONIC in microseconds.
uint64_t GetMonotonicTimeUs();

class OvraHdcTimeRecord {
 public:
  // A sample whose cost above this many microseconds drops the record.
  static constexpr uint64_t kMaxCostUs = 19999999;

  // Duration in microseconds of each device's last successful driver
  // receive, written and read on that device's receive thread only.
  static uint64_t lastHalHdcRecvTime[kHdcMaxDevices];

  // A record of a request of `mode` to `devId` posted at `sendTimeUs`; every
  // other field 0.
  OvraHdcTimeRecord(OvraModeType mode, int32_t devId, uint64_t sendTimeUs = GetMonotonicTimeUs());
  virtual ~OvraHdcTimeRecord() = default;
  OvraHdcTimeRecord(const OvraHdcTimeRecord&) = default;
  OvraHdcTimeRecord& operator=(const OvraHdcTimeRecord&) = default;

  // Receive thread: the reply's arrival, now.
  void SetHostHdcReceiveTime();
  // Receive thread: copies lastHalHdcRecvTime of the record's device (0 for a
  // device outside the table).
  void SetHalHdcRecvCostTime();
  void SetDeviceCostTime(uint64_t us) { deviceCost_ = us; }
  void SetDeviceTcoreScheCostTime(uint64_t us) { tcoreScheCost_ = us; }
  // Poster: the end of its wait, now; derives the channel, wake and task
  // costs in unsigned arithmetic (a negative difference wraps).
  void SetHostHdcEndTime();
  // -1 when any of the task, channel, wake, schedule or driver-receive costs
  // is above kMaxCostUs (a record without reply always is), else 0. The
  // device cost itself is not tested.
  int32_t CheckCostTime() const;

  uint64_t GetHdcCostTime() const { return hdcCost_; }
  uint64_t GetWakeCostTime() const { return wakeCost_; }
  uint64_t GetTaskCostTime() const { return taskCost_; }
  uint64_t GetHalHdcRecvCostTime() const { return halRecvCost_; }
  uint64_t GetDeviceCostTime() const { return deviceCost_; }
  uint64_t GetDeviceTcoreScheCostTime() const { return tcoreScheCost_; }
  uint64_t GetSendTime() const { return sendTime_; }
  uint64_t GetReceiveTime() const { return recvTime_; }
  uint64_t GetEndTime() const { return endTime_; }
  OvraModeType GetModeType() const { return mode_; }
  int32_t GetDevId() const { return devId_; }

 private:
  uint64_t sendTime_;
  uint64_t recvTime_ = 0;
  uint64_t endTime_ = 0;
  uint64_t hdcCost_ = 0;
  uint64_t wakeCost_ = 0;
  uint64_t taskCost_ = 0;
  uint64_t halRecvCost_ = 0;
  uint64_t deviceCost_ = 0;
  uint64_t tcoreScheCost_ = 0;
  OvraModeType mode_;
  int32_t devId_;
};

class OvraTimeRecord {
 public:
  // Samples in one window of the statistics.
  static constexpr uint64_t kWindowSamples = 1000;

  OvraTimeRecord() = default;
  virtual ~OvraTimeRecord() = default;
  OvraTimeRecord(const OvraTimeRecord&) = delete;
  OvraTimeRecord& operator=(const OvraTimeRecord&) = delete;

  // Folds one kept sample in under the record's mutex. The first sample of a
  // window starts every statistic from it; the 1000th logs the window's
  // "[Performance DFX] ..." line when info logging is on.
  void OvraTimeProcess(OvraHdcTimeRecord record);

 private:
  // Average, highest, lowest and sum of one cost over the current window.
  struct CostStat {
    uint64_t ave = 0;
    uint64_t max = 0;
    uint64_t min = 0;
    uint64_t sum = 0;
    void Init(uint64_t sample) { ave = max = min = sum = sample; }
    void Process(uint64_t sample, uint64_t counter);
  };

  void HdcCostTimeInit(uint64_t sample) { hdcCost_.Init(sample); }
  void HdcCostTimeProcess(uint64_t sample) { hdcCost_.Process(sample, counter_); }
  void TaskCostTimeInit(uint64_t sample) { taskCost_.Init(sample); }
  void TaskCostTimeProcess(uint64_t sample) { taskCost_.Process(sample, counter_); }
  void WakeCostTimeInit(uint64_t sample) { wakeCost_.Init(sample); }
  void WakeCostTimeProcess(uint64_t sample) { wakeCost_.Process(sample, counter_); }
  void HdcRecvCostTimeInit(uint64_t sample) { halRecvCost_.Init(sample); }
  void HdcRecvCostTimeProcess(uint64_t sample) { halRecvCost_.Process(sample, counter_); }
  void TcoreScheCostTimeInit(uint64_t sample) { tcoreScheCost_.Init(sample); }
  void TcoreScheCostTimeProcess(uint64_t sample) { tcoreScheCost_.Process(sample, counter_); }

  std::mutex mutex_;
  CostStat hdcCost_;
  CostStat taskCost_;
  CostStat wakeCost_;
  CostStat halRecvCost_;
  CostStat tcoreScheCost_;
  uint64_t counter_ = 0;
};

}  // namespace ovra
