// The process-wide record of what the scheduler computes for; here only the
// two profiling switches that sub-event 4 uses.
#pragma once

namespace TcoreSchedule {

class ComputeProcess {
 public:
  static ComputeProcess& GetInstance();
  void UpdateProfilingMode(bool on);
  void UpdateProfilingModelMode(bool on);

 private:
  ComputeProcess() = default;
};

}  // namespace TcoreSchedule
