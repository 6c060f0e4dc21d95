#include "GraphOvraAdaptApi.h"

#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <vector>

#include "DynamicGraphOpsDesc.h"
#include "GraphOvraAdapter.h"
#include "GraphReport.h"
#include "engine/Runtime.h"
#include "engine/Sqe.h"

namespace Ovra {

static_assert(sizeof(OvraSqeInfo) == sizeof(OvraSqeInfoInter), "the caller's record and the library's twin");
static_assert(sizeof(Sqe) == OvraKernel::kSqeBytes, "64-byte entries");

namespace {

// Runs an entry point's body; an exception that escapes it is refused.
template <typename Body>
int32_t Guarded(const char* entry, Body&& body) noexcept {
  try {
    return body();
  } catch (const std::exception& e) {
    GRAPH_REPORT_INNER("%s caught exception: %s.", entry, e.what());
  } catch (...) {
    GRAPH_REPORT_INNER("%s caught an unknown exception.", entry);
  }
  return kGraphFailure;
}

// The caller's record copied in; its sqeNum is copied back however the
// build ends.
class SqeInfoCopy {
 public:
  explicit SqeInfoCopy(OvraSqeInfo& caller) : caller_(caller) { std::memcpy(&inter_, &caller, sizeof(inter_)); }
  ~SqeInfoCopy() { caller_.sqeNum = inter_.sqeNum; }
  SqeInfoCopy(const SqeInfoCopy&) = delete;
  SqeInfoCopy& operator=(const SqeInfoCopy&) = delete;
  OvraSqeInfoInter& inter() { return inter_; }

 private:
  OvraSqeInfo& caller_;
  OvraSqeInfoInter inter_;
};

int32_t CheckBuildRequest(gxrt::OvraContext* context, const std::vector<void*>& ioAddrs,
                          const OvraSqeInfoInter& sqeInfo) {
  for (size_t i = 0; i < ioAddrs.size(); ++i) {
    if (ioAddrs[i] == nullptr) {
      GRAPH_REPORT_INNER("The %zu pointer of ioAddrs is nullptr.", i);
      return kGraphFailure;
    }
  }
  if (context == nullptr) {
    GRAPH_REPORT_INNER("context is NULL, please Check.\n");
    return kGraphFailure;
  }
  if (sqeInfo.sqePtr == nullptr) {
    GRAPH_REPORT_INNER("sqeInfo.sqePtr is nullptr, please Check.\n");
    return kGraphFailure;
  }
  if (sqeInfo.sqeSize == 0 || sqeInfo.sqeSize > kMaxSqeBytes) {
    GRAPH_REPORT_INNER("sqeInfo.sqeSize %u should be between (0, %u], please Check.\n", sqeInfo.sqeSize, kMaxSqeBytes);
    return kGraphFailure;
  }
  if (sqeInfo.argsPtr == nullptr) {
    GRAPH_REPORT_INNER("sqeInfo.argsPtr is nullptr, please Check. \n");
    return kGraphFailure;
  }
  return 0;
}

// The descriptor of one call, or empty after "Make OvraOpsDescPtr fail \n".
template <typename... Args>
std::shared_ptr<OvraOpsDesc> MakeDesc(Args&&... args) {
  try {
    return std::make_shared<DynamicGraphOpsDesc>(std::forward<Args>(args)...);
  } catch (...) {
    GRAPH_REPORT_INNER("Make OvraOpsDescPtr fail \n");
    return nullptr;
  }
}

uint8_t* EntryAt(void* taskSqe, uint32_t i) { return static_cast<uint8_t*>(taskSqe) + OvraKernel::kSqeBytes * i; }

Sqe ReadEntry(void* taskSqe, uint32_t i) {
  Sqe sqe;
  std::memcpy(&sqe, EntryAt(taskSqe, i), sizeof(sqe));
  return sqe;
}

// The tests shared by the two launch entry points; the refusals of a null
// stream and of too many entries free the area's command lists.
int32_t CheckLaunchRequest(void* taskSqe, uint32_t sqeCount, void* stream) {
  if (taskSqe == nullptr) {
    GRAPH_REPORT_INNER("taskSqe is nullptr.");
    return kGraphFailure;
  }
  if (stream == nullptr) {
    GRAPH_REPORT_INNER("stream is nullptr.");
    FreeSqeReadOnlyMem(taskSqe);
    return kGraphFailure;
  }
  if (sqeCount > kMaxSqeCount) {
    GRAPH_REFUSE_VALUE(ValueText::Unsigned(sqeCount), "sqeCount", "sqeCount is %u, greater than max count %u.",
                       sqeCount, kMaxSqeCount);
    FreeSqeReadOnlyMem(taskSqe);
    return kGraphFailure;
  }
  return 0;
}

// Software JPEG entries run only as tasks of a multiple-task launch.
int32_t CheckLaunchableAlone(void* taskSqe, uint32_t sqeCount) {
  for (uint32_t i = 0; i < sqeCount; ++i) {
    const uint32_t type = ReadEntry(taskSqe, i).Type();
    if (type == SQE_TYPE_JPEGD_SOFT || type == SQE_TYPE_JPEGD_ROTATE) {
      GRAPH_REPORT_INNER("sqe[%u] type[%u] can not be launched alone, please use WexaMultipleTaskLaunch.", i, type);
      return kGraphFailure;
    }
  }
  return 0;
}

}  // namespace

int32_t BuildOvraCmdlistV2(gxrt::OvraContext* context, const std::vector<void*>& ioAddrs, OvraSqeInfo& sqeInfo) {
  return Guarded(__func__, [&]() -> int32_t {
    SqeInfoCopy copy(sqeInfo);
    OVRA_TLOGD_T(kGraphTag, "ioAddrs size: %zu\n", ioAddrs.size());
    if (CheckBuildRequest(context, ioAddrs, copy.inter()) != 0) return kGraphFailure;
    std::shared_ptr<OvraOpsDesc> desc = MakeDesc(context, ioAddrs);
    if (desc == nullptr) return kGraphFailure;
    const int ret = GraphOvraAdapter::Instance()->BuildCmdlist(desc, copy.inter());
    if (ret != 0) {
      GRAPH_REPORT_INNER("Build ovra cmdlist fail, ret = %d\n", ret);
      return kGraphFailure;
    }
    OVRA_TLOGD_T(kGraphTag, "exit BuildOvraCmdlistV2\n");
    return 0;
  });
}

int32_t CalcOpWorkspaceMemSize(gxrt::OvraContext* context, uint64_t& size) {
  return Guarded(__func__, [&]() -> int32_t {
    OVRA_TLOGD_T(kGraphTag, "CalcOpWorkspaceMemSize size");
    if (context == nullptr) {
      GRAPH_REPORT_INNER("context is NULL, please Check. \n");
      return kGraphFailure;
    }
    std::shared_ptr<OvraOpsDesc> desc = MakeDesc(context);
    if (desc == nullptr) return kGraphFailure;
    const int ret = GraphOvraAdapter::Instance()->CalcWorkSpaceMemSize(desc, size);
    if (ret != 0) {
      GRAPH_REPORT_INNER("Calc work space mem size fail, ret = %d\n", ret);
      return kGraphFailure;
    }
    return 0;
  });
}

int32_t WexaBatchTaskLaunch(void* taskSqe, uint32_t sqeCount, void* stream) {
  return Guarded(__func__, [&]() -> int32_t {
    if (CheckLaunchRequest(taskSqe, sqeCount, stream) != 0) return kGraphFailure;
    if (sqeCount == 0) return 0;
    if (CheckLaunchableAlone(taskSqe, sqeCount) != 0) return kGraphFailure;
    for (uint32_t i = 0; i < sqeCount; ++i) {
      const int32_t ret = Runtime::LaunchWexa(ReadEntry(taskSqe, i), stream);
      if (ret != 0) {
        GRAPH_REPORT_INNER("Build ovra cmdlist fail, ret = %d, sqe index:%u.", ret, i);
        return kGraphFailure;
      }
    }
    return 0;
  });
}

int32_t WexaMultipleTaskLaunch(void* taskSqe, uint32_t sqeCount, void* stream) {
  return Guarded(__func__, [&]() -> int32_t {
    if (CheckLaunchRequest(taskSqe, sqeCount, stream) != 0) return kGraphFailure;
    std::vector<Sqe> sqes;
    sqes.reserve(sqeCount);
    for (uint32_t i = 0; i < sqeCount; ++i) sqes.push_back(ReadEntry(taskSqe, i));
    const int32_t ret = Runtime::LaunchWexa(sqes, stream);
    if (ret != 0) {
      GRAPH_REPORT_INNER("Build ovra cmdlist fail, ret = %d", ret);
      return kGraphFailure;
    }
    return 0;
  });
}

void FreeSqeReadOnlyMem(void* taskSqe) {
  (void)Guarded(__func__, [&]() -> int32_t {
    if (taskSqe == nullptr) return 0;
    for (uint32_t i = 0; i < kMaxSqeCount; ++i) {
      uint8_t* word = EntryAt(taskSqe, i) + kSqeCmdListOffset;
      uint64_t address = 0;
      std::memcpy(&address, word, sizeof(address));
      if (address == 0) continue;
      void* memory = reinterpret_cast<void*>(static_cast<uintptr_t>(address));
      (void)Runtime::FreeReadOnlyMem(memory);
      address = 0;
      std::memcpy(word, &address, sizeof(address));
      OVRA_TLOGD_T(kGraphTag, "free read only memory, sqe index:%u", i);
    }
    return 0;
  });
}

}  // namespace Ovra
