// The JPEG decode processor: owns the JPEG decode channels of every device
// and launches their tasks through the task engine. This file holds what the
// decode launch needs first: the builders of the two 64-byte companion
// entries that name a task record (TaskInfo) by its host address, a software
// decode and a CPU rotation, which the runtime turns into control-CPU kernel
// launches. The record has to stay valid until the launch call returns (the
// runtime copies its 272 bytes then).
//
// The builders are constant and touch no shared state: thread-safe.
#pragma once

#include "engine/Sqe.h"
#include "jpeg/JpegdTaskInfo.h"

namespace Ovra {
namespace Jpegd {

class JpegdProcessor {
 public:
  // Type 1; word 3 is 1 when a hardware decode entry precedes this one (the
  // record's needSoftDecode is 0), 0 otherwise. Never fails.
  Sqe SoftDecodeOperator(const TaskInfo& task) const;
  // Type 2; words 3 to 15 zero. Never fails.
  Sqe SoftRotateOperator(const TaskInfo& task) const;
};

}  // namespace Jpegd
}  // namespace Ovra
