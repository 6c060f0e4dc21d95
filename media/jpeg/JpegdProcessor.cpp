#include "jpeg/JpegdProcessor.h"

#include <cstdint>

namespace Ovra {
namespace Jpegd {

Sqe JpegdProcessor::SoftDecodeOperator(const TaskInfo& task) const {
  return Sqe::SoftwareEntry(SQE_TYPE_JPEGD_SOFT, reinterpret_cast<uintptr_t>(&task), task.needSoftDecode != 0);
}

Sqe JpegdProcessor::SoftRotateOperator(const TaskInfo& task) const {
  return Sqe::SoftwareEntry(SQE_TYPE_JPEGD_ROTATE, reinterpret_cast<uintptr_t>(&task), false);
}

}  // namespace Jpegd
}  // namespace Ovra
