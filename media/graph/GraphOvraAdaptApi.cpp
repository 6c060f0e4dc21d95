/*
 * Checks graph requests to build, size and launch command entries, and turns failures, escaped
 * exceptions included, into reports. A build works on a copy of the caller's record and passes it
 * with a descriptor to GraphOvraAdapter; sizing goes the same way with a descriptor that has no
 * addresses. Launches copy fixed-size entries out of the caller's area and hand them to Runtime
 * one by one or as one group. FreeSqeReadOnlyMem releases the command lists recorded in that area
 * and clears their addresses, so an entry launched after it no longer carries its list.
 */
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

// SqeInfoCopy copies one type onto the other byte for byte, so unequal sizes would overrun or
// leave bytes unread. The assertion compares sizes alone: a reordered field passes it, so change
// both records together.
static_assert(sizeof(OvraSqeInfo) == sizeof(OvraSqeInfoInter), "the caller's record and the library's twin");
static_assert(sizeof(Sqe) == OvraKernel::kSqeBytes, "64-byte entries");

namespace {

// The refusal of an exception that escaped an entry point's body, made in
// the entry point's handler on behalf of the entry point (`site`).
int32_t RefuseCaught(const ovra::log::CallSite& site) noexcept {
  try {
    // Rethrows the exception being handled to recover its type, so this works only when called
    // from inside a catch handler; with no active exception, the bare throw ends the process.
    throw;
  } catch (const std::exception& e) {
    GRAPH_REPORT_INNER_AT(site, "%s caught exception: %s.", site.func, e.what());
  } catch (...) {
    GRAPH_REPORT_INNER_AT(site, "%s caught an unknown exception.", site.func);
  }
  return kGraphFailure;
}

// The caller's record copied in; its sqeNum is copied back however the
// build ends.
class SqeInfoCopy {
 public:
  explicit SqeInfoCopy(OvraSqeInfo& caller) : caller_(caller) { std::memcpy(&inter_, &caller, sizeof(inter_)); }
  // Runs on refusals too: a request refused before the build gets its own sqeNum back. Other
  // fields changed in the copy do not reach the caller.
  ~SqeInfoCopy() { caller_.sqeNum = inter_.sqeNum; }
  SqeInfoCopy(const SqeInfoCopy&) = delete;
  SqeInfoCopy& operator=(const SqeInfoCopy&) = delete;
  OvraSqeInfoInter& inter() { return inter_; }

 private:
  OvraSqeInfo& caller_;
  OvraSqeInfoInter inter_;
};

// The steps below refuse on behalf of the entry point that calls them
// (`site`), whose name the lines and reports carry.

int32_t CheckBuildRequest(const ovra::log::CallSite& site, gxrt::OvraContext* context,
                          const std::vector<void*>& ioAddrs, const OvraSqeInfoInter& sqeInfo) {
  // An empty list passes; otherwise the first null address refuses the request and its zero-based
  // index is reported.
  for (size_t i = 0; i < ioAddrs.size(); ++i) {
    if (ioAddrs[i] == nullptr) {
      GRAPH_REPORT_INNER_AT(site, "The %zu pointer of ioAddrs is nullptr.", i);
      return kGraphFailure;
    }
  }
  if (context == nullptr) {
    GRAPH_REPORT_INNER_AT(site, "context is NULL, please Check.\n");
    return kGraphFailure;
  }
  if (sqeInfo.sqePtr == nullptr) {
    GRAPH_REPORT_INNER_AT(site, "sqeInfo.sqePtr is nullptr, please Check.\n");
    return kGraphFailure;
  }
  // Accepts 1 to kMaxSqeBytes inclusive: 640 passes, 0 and 641 are refused.
  if (sqeInfo.sqeSize == 0 || sqeInfo.sqeSize > kMaxSqeBytes) {
    GRAPH_REPORT_INNER_AT(site, "sqeInfo.sqeSize %u should be between (0, %u], please Check.\n", sqeInfo.sqeSize,
                          kMaxSqeBytes);
    return kGraphFailure;
  }
  if (sqeInfo.argsPtr == nullptr) {
    GRAPH_REPORT_INNER_AT(site, "sqeInfo.argsPtr is nullptr, please Check. \n");
    return kGraphFailure;
  }
  return 0;
}

// The descriptor of one call, or empty after "Make OvraOpsDescPtr fail \n".
template <typename... Args>
std::shared_ptr<OvraOpsDesc> MakeDesc(const ovra::log::CallSite& site, Args&&... args) {
  try {
    // The arguments pick the constructor: context and addresses for a build, context alone for
    // sizing. An exception here, such as a failed allocation, becomes an empty pointer, so callers
    // must test the result.
    return std::make_shared<DynamicGraphOpsDesc>(std::forward<Args>(args)...);
  } catch (...) {
    GRAPH_REPORT_INNER_AT(site, "Make OvraOpsDescPtr fail \n");
    return nullptr;
  }
}

// Entries lie back to back: with 64-byte entries, entry 3 starts at byte 192 and entry 9 ends at
// byte 640, which is kMaxSqeBytes.
uint8_t* EntryAt(void* taskSqe, uint32_t i) { return static_cast<uint8_t*>(taskSqe) + OvraKernel::kSqeBytes * i; }

Sqe ReadEntry(void* taskSqe, uint32_t i) {
  Sqe sqe;
  // Copying the bytes out puts no alignment demand on the caller's area.
  std::memcpy(&sqe, EntryAt(taskSqe, i), sizeof(sqe));
  return sqe;
}

// The tests shared by the two launch entry points; the refusals of a null
// stream and of too many entries free the area's command lists.
int32_t CheckLaunchRequest(const ovra::log::CallSite& site, void* taskSqe, uint32_t sqeCount, void* stream) {
  // Tested first because the later refusals pass the area on to be freed; here there is no area to
  // free.
  if (taskSqe == nullptr) {
    GRAPH_REPORT_INNER_AT(site, "taskSqe is nullptr.");
    return kGraphFailure;
  }
  if (stream == nullptr) {
    GRAPH_REPORT_INNER_AT(site, "stream is nullptr.");
    FreeSqeReadOnlyMem(taskSqe);
    return kGraphFailure;
  }
  if (sqeCount > kMaxSqeCount) {
    (void)RefuseGraphValue(site, ValueText::Unsigned(sqeCount), "sqeCount",
                           "sqeCount is %u, greater than max count %u.", sqeCount, kMaxSqeCount);
    FreeSqeReadOnlyMem(taskSqe);
    return kGraphFailure;
  }
  return 0;
}

// Software JPEG entries run only as tasks of a multiple-task launch.
int32_t CheckLaunchableAlone(const ovra::log::CallSite& site, void* taskSqe, uint32_t sqeCount) {
  // Frees nothing on refusal, so the area keeps its command lists and can still be given to
  // WexaMultipleTaskLaunch.
  for (uint32_t i = 0; i < sqeCount; ++i) {
    const uint32_t type = ReadEntry(taskSqe, i).Type();
    if (type == SQE_TYPE_JPEGD_SOFT || type == SQE_TYPE_JPEGD_ROTATE) {
      GRAPH_REPORT_INNER_AT(site,
                            "sqe[%u] type[%u] can not be launched alone, please use WexaMultipleTaskLaunch.", i,
                            type);
      return kGraphFailure;
    }
  }
  return 0;
}

}  // namespace

// Each entry point's body runs in a function try block: an exception that
// escapes it is refused in the handler, on behalf of the entry point.

int32_t BuildOvraCmdlistV2(gxrt::OvraContext* context, const std::vector<void*>& ioAddrs, OvraSqeInfo& sqeInfo) try {
  // Declared inside the try body, so on an exception it is destroyed, and sqeNum copied back,
  // before the handler below runs.
  SqeInfoCopy copy(sqeInfo);
  OVRA_TLOGD_T(kGraphTag, "ioAddrs size: %zu\n", ioAddrs.size());
  if (CheckBuildRequest(OVRA_CALL_SITE, context, ioAddrs, copy.inter()) != 0) return kGraphFailure;
  std::shared_ptr<OvraOpsDesc> desc = MakeDesc(OVRA_CALL_SITE, context, ioAddrs);
  if (desc == nullptr) return kGraphFailure;
  const int ret = GraphOvraAdapter::Instance()->BuildCmdlist(desc, copy.inter());
  if (ret != 0) {
    GRAPH_REPORT_INNER("Build ovra cmdlist fail, ret = %d\n", ret);
    return kGraphFailure;
  }
  OVRA_TLOGD_T(kGraphTag, "exit BuildOvraCmdlistV2\n");
  return 0;
} catch (...) {
  return RefuseCaught(OVRA_CALL_SITE);
}

int32_t CalcOpWorkspaceMemSize(gxrt::OvraContext* context, uint64_t& size) try {
  OVRA_TLOGD_T(kGraphTag, "CalcOpWorkspaceMemSize size");
  if (context == nullptr) {
    GRAPH_REPORT_INNER("context is NULL, please Check. \n");
    return kGraphFailure;
  }
  std::shared_ptr<OvraOpsDesc> desc = MakeDesc(OVRA_CALL_SITE, context);
  if (desc == nullptr) return kGraphFailure;
  const int ret = GraphOvraAdapter::Instance()->CalcWorkSpaceMemSize(desc, size);
  if (ret != 0) {
    GRAPH_REPORT_INNER("Calc work space mem size fail, ret = %d\n", ret);
    return kGraphFailure;
  }
  return 0;
} catch (...) {
  return RefuseCaught(OVRA_CALL_SITE);
}

int32_t WexaBatchTaskLaunch(void* taskSqe, uint32_t sqeCount, void* stream) try {
  if (CheckLaunchRequest(OVRA_CALL_SITE, taskSqe, sqeCount, stream) != 0) return kGraphFailure;
  // An empty launch succeeds, but only after the checks above: a null stream is refused even with
  // a count of 0.
  if (sqeCount == 0) return 0;
  // All entries are examined before the first launch, so a software JPEG entry at index 2 also
  // keeps entries 0 and 1 from starting.
  if (CheckLaunchableAlone(OVRA_CALL_SITE, taskSqe, sqeCount) != 0) return kGraphFailure;
  for (uint32_t i = 0; i < sqeCount; ++i) {
    // Entries go out in index order and the first failure stops the loop; a failure at index 2
    // comes after entries 0 and 1 were already launched.
    const int32_t ret = Runtime::LaunchWexa(ReadEntry(taskSqe, i), stream);
    if (ret != 0) {
      GRAPH_REPORT_INNER("Build ovra cmdlist fail, ret = %d, sqe index:%u.", ret, i);
      return kGraphFailure;
    }
  }
  return 0;
} catch (...) {
  return RefuseCaught(OVRA_CALL_SITE);
}

int32_t WexaMultipleTaskLaunch(void* taskSqe, uint32_t sqeCount, void* stream) try {
  if (CheckLaunchRequest(OVRA_CALL_SITE, taskSqe, sqeCount, stream) != 0) return kGraphFailure;
  std::vector<Sqe> sqes;
  sqes.reserve(sqeCount);
  for (uint32_t i = 0; i < sqeCount; ++i) sqes.push_back(ReadEntry(taskSqe, i));
  // The entries reach Runtime in one call, in area order, so there is one result for the group and
  // no index to report.
  const int32_t ret = Runtime::LaunchWexa(sqes, stream);
  if (ret != 0) {
    GRAPH_REPORT_INNER("Build ovra cmdlist fail, ret = %d", ret);
    return kGraphFailure;
  }
  return 0;
} catch (...) {
  return RefuseCaught(OVRA_CALL_SITE);
}

void FreeSqeReadOnlyMem(void* taskSqe) try {
  if (taskSqe == nullptr) return;
  // No count is passed in, so all kMaxSqeCount slots are read: the area must span the full 640
  // bytes, and slots without a command list must hold zero at kSqeCmdListOffset. For entry 2 that
  // word is at byte 128 + 56 = 184.
  for (uint32_t i = 0; i < kMaxSqeCount; ++i) {
    uint8_t* word = EntryAt(taskSqe, i) + kSqeCmdListOffset;
    uint64_t address = 0;
    std::memcpy(&address, word, sizeof(address));
    if (address == 0) continue;
    void* memory = reinterpret_cast<void*>(static_cast<uintptr_t>(address));
    (void)Runtime::FreeReadOnlyMem(memory);
    // Zeroing the stored address makes a repeated call skip this entry instead of freeing the same
    // memory twice.
    address = 0;
    std::memcpy(word, &address, sizeof(address));
    OVRA_TLOGD_T(kGraphTag, "free read only memory, sqe index:%u", i);
  }
} catch (...) {
  (void)RefuseCaught(OVRA_CALL_SITE);
}

}  // namespace Ovra
