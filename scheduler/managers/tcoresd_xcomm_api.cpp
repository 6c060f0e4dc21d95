// The collective-library loader, its wrappers and the model's message-buffer
// pool.
#include "managers/tcoresd_xcomm_api.h"

#include <dlfcn.h>

#include <memory>
#include <utility>
#include <vector>

#include "base/tcore_log.h"
#include "base/tcore_status.h"
#include "managers/mbuffer_pool.h"

namespace TcoreSchedule {
namespace {

// LoadLibrary looks these names up in libxcommd.so and UnloadLibrary erases them again. The string
// a wrapper passes to CallBound must match an entry exactly, or the wrapper answers not-bound. No
// name may stand in both tables: the two libraries share one funcs map, so unloading one would
// drop the other's entry.
constexpr const char* kXcommdNames[] = {
    "XcommInitCsComm",       "XcommFinalizeComm",         "XcommGetLookupRequest",   "XcommIsetLookupResponse",
    "XcommWaitSome",         "XcommAbortSelf",            "XsvcServiceCancel",       "XsvcCollRecvUpdateRequest",
    "XsvcIsendUpdateResponse", "XsvcCollRecvLookupRequest", "XsvcIsendLookupResponse", "XcommRegisterMemory",
    "XcommUnregisterMemory",
};
// Spelling counts here: "XcolGatherByOs" ends in a small s, unlike its "ByOS" neighbours, and the
// gather wrapper asks for it in just that form.
constexpr const char* kXcommNames[] = {
    "XcolPrepareStart", "XcolPrepareQuery", "XcolSendByOS",    "XcolReceiveByOS", "XcolInitByRankTable",
    "XcolDestroy",      "XcolCreateGroup",  "XcolDestroyGroup", "XcolGatherByOs",  "XcolBcastByOS",
};
static_assert(sizeof(kXcommdNames) / sizeof(kXcommdNames[0]) == 13, "13 names of libxcommd");
static_assert(sizeof(kXcommNames) / sizeof(kXcommNames[0]) == 10, "10 names of libxcomm");

// The completion answer that counts as success besides 0.
constexpr int32_t kXcommWaitPending = 20;
// The pool attribute's fixed value at offset 16.
constexpr uint32_t kPoolAlign = 32;

// Calls the function bound under `name` with the wrapper's arguments; 21
// when it is not bound. The binding is held across the call, so the library
// stays open until the call returns.
template <typename Fn, typename... Args>
int32_t CallBound(const char* name, Args... args) {
  std::shared_ptr<const XcommSoManager::Binding> binding;
  void* func = XcommSoManager::GetInstance().GetFunc(name, binding);
  if (func == nullptr) return static_cast<int32_t>(TCORE_XCOMM_NOT_BOUND);
  // The cast is unchecked, so Fn must be the library's exact signature. The arguments were deduced
  // by value from the wrapper and are converted to Fn's parameter types at this call; a wrong Fn
  // would compile and pass them wrongly.
  return reinterpret_cast<Fn*>(func)(args...);
}

// Deleter of a library's shared_ptr. It runs when the last binding that names the handle is gone,
// which can be later than the unload if a call is still inside the library.
void CloseLibrary(void* handle) { (void)dlclose(handle); }

}  // namespace

XcommSoManager& XcommSoManager::GetInstance() {
  static XcommSoManager instance;
  return instance;
}

XcommSoManager::~XcommSoManager() { UnloadSo(); }

// The two loads are independent: when libxcommd.so is missing, libxcomm.so is still tried, and
// only the wrappers of the missing library answer not-bound.
void XcommSoManager::LoadSo() {
  LoadXcommdSo();
  LoadXcommSo();
}

void XcommSoManager::LoadXcommdSo() { LoadLibrary(&Binding::xcommd, "libxcommd.so", kXcommdNames, TCORE_LOG_SITE); }

void XcommSoManager::LoadXcommSo() { LoadLibrary(&Binding::xcomm, "libxcomm.so", kXcommNames, TCORE_LOG_SITE); }

// Hands out a snapshot. A published binding is not changed any more, so the caller reads it
// without a lock. bindingMutex_ is held just for the pointer copy or swap, so wrappers do not wait
// while another thread is in dlopen.
std::shared_ptr<const XcommSoManager::Binding> XcommSoManager::Current() const {
  std::lock_guard<std::mutex> lock(bindingMutex_);
  return binding_;
}

void XcommSoManager::Publish(std::shared_ptr<const Binding> binding) {
  {
    std::lock_guard<std::mutex> lock(bindingMutex_);
    binding_.swap(binding);
  }
  // The previous binding is let go here, outside the lock: its libraries
  // close now unless a call still holds it.
}

// Loads one library and publishes a new binding that has its handle and names. The member pointer
// selects which of the two handles in Binding is meant, and N comes from the name table, so both
// libraries share this code.
template <size_t N>
void XcommSoManager::LoadLibrary(std::shared_ptr<void> Binding::*handle, const char* file,
                                 const char* const (&names)[N], const log::LogSite& site) {
  // Held from reading the current binding to publishing its successor. Without it, two loads could
  // both copy the same binding, and the later publish would lose the library that the earlier one
  // had added.
  std::lock_guard<std::mutex> update(updateMutex_);
  const std::shared_ptr<const Binding> current = Current();
  // A second dlopen would only raise the loader's reference count, so a library that is already
  // held is left as it is. Names that were missing at its first load are not looked up again
  // either, until it has been unloaded.
  if (current != nullptr && (*current).*handle != nullptr) {
    TCORE_LOGI_AT(site, "Already load %s", file);
    return;
  }
  // No directory: the loader's search path applies.
  void* opened = dlopen(file, RTLD_LAZY);
  if (opened == nullptr) {
    TCORE_LOGE_AT(site, "Failed to dlopen %s!", file);
    return;
  }
  // Owns the handle from here on, also when a copy below throws.
  std::shared_ptr<void> library(opened, &CloseLibrary);
  // Changes go into a copy, since calls in progress may hold the current binding. The copy shares
  // the other library's handle, so that library stays open when the old binding goes.
  auto next = current == nullptr ? std::make_shared<Binding>() : std::make_shared<Binding>(*current);
  (*next).*handle = library;
  for (const char* name : names) {
    void* func = dlsym(opened, name);
    // A missing symbol does not fail the load. The name stays out of funcs, so only its own
    // wrapper answers not-bound and the other names still work.
    if (func == nullptr) {
      TCORE_LOGE_AT(site, "Failed to get function [%s]", name);
      continue;
    }
    next->funcs[name] = func;
  }
  // Published after the last lookup, so a reader sees either none of this library's names or all
  // that were found.
  Publish(std::move(next));
  TCORE_LOGI_AT(site, "Load %s success", file);
}

void XcommSoManager::UnloadSo() {
  {
    // Names and libraries go at once (nothing allocated: the destructor runs
    // this); the two unloads below then find nothing left but their log line.
    std::lock_guard<std::mutex> update(updateMutex_);
    // From here on new wrapper calls find no binding. A call that already took one keeps its
    // library open until it returns.
    Publish(nullptr);
  }
  UnLoadXcommdSo();
  UnLoadXcommSo();
}

void XcommSoManager::UnLoadXcommdSo() {
  UnloadLibrary(&Binding::xcommd, "libxcommd.so", kXcommdNames, TCORE_LOG_SITE);
}

void XcommSoManager::UnLoadXcommSo() { UnloadLibrary(&Binding::xcomm, "libxcomm.so", kXcommNames, TCORE_LOG_SITE); }

// The reverse of LoadLibrary: publishes a copy of the binding without this handle and its names.
// The log line follows also when nothing was loaded, so it does not prove that a library was
// closed.
template <size_t N>
void XcommSoManager::UnloadLibrary(std::shared_ptr<void> Binding::*handle, const char* file,
                                   const char* const (&names)[N], const log::LogSite& site) {
  {
    std::lock_guard<std::mutex> update(updateMutex_);
    // This reference keeps the old binding alive past Publish. The library can therefore close no
    // earlier than the end of this block, still under updateMutex_ but outside bindingMutex_.
    const std::shared_ptr<const Binding> current = Current();
    if (current != nullptr && (*current).*handle != nullptr) {
      // Its names go with it: nothing may call into a library once closed.
      auto next = std::make_shared<Binding>(*current);
      (*next).*handle = nullptr;
      for (const char* name : names) (void)next->funcs.erase(name);
      // When the other library is not loaded either, null is published in place of an empty
      // binding. With both loaded, unloading libxcommd.so leaves a binding with the names of
      // libxcomm.so; unloading that one too leaves null.
      Publish(next->funcs.empty() && next->xcommd == nullptr && next->xcomm == nullptr ? nullptr : std::move(next));
    }
  }
  TCORE_LOGI_AT(site, "Unload %s success", file);
}

// The snapshot is dropped on return, so nothing here keeps the library open for the caller. Where
// an unload may run at the same time, use the overload that hands the binding out.
void* XcommSoManager::GetFunc(const std::string& name) const {
  std::shared_ptr<const Binding> held;
  return GetFunc(name, held);
}

// Looks the name up in one snapshot and leaves that snapshot in `held`. The returned pointer may
// be called for as long as the caller keeps `held`. On a miss the result is null, though `held`
// may still be set.
void* XcommSoManager::GetFunc(const std::string& name, std::shared_ptr<const Binding>& held) const {
  held = Current();
  if (held != nullptr) {
    const auto it = held->funcs.find(name);
    if (it != held->funcs.end()) return it->second;
  }
  TCORE_LOGE("Can't get function [%s] from xcomm so", name.c_str());
  return nullptr;
}


int32_t StubXcommInitCsComm(const char* rankTable, int32_t rankId, const char* roleTable,
                            const tagCalcParams* params, void** comm) {
  using Fn = int32_t(const char*, int32_t, const char*, const tagCalcParams*, void**);
  // This wrapper and those below only forward: arguments are not checked, and the library's own
  // code comes back unchanged, or the not-bound code when the library was not loaded or lacks the
  // name.
  return CallBound<Fn>("XcommInitCsComm", rankTable, rankId, roleTable, params, comm);
}

int32_t StubXcommFinalizeComm(void* comm) { return CallBound<int32_t(void*)>("XcommFinalizeComm", comm); }

int32_t StubXcommGetLookupRequest(void* keys, int32_t count, XcommDataType type, int32_t tag, void** request,
                                  void* comm, tagReqStatus* status) {
  using Fn = int32_t(void*, int32_t, XcommDataType, int32_t, void**, void*, tagReqStatus*);
  return CallBound<Fn>("XcommGetLookupRequest", keys, count, type, tag, request, comm, status);
}

int32_t StubXcommIsetLookupResponse(void* values, int32_t count, XcommDataType type, void* lookupRequest, void* comm,
                                    void** request) {
  using Fn = int32_t(void*, int32_t, XcommDataType, void*, void*, void**);
  return CallBound<Fn>("XcommIsetLookupResponse", values, count, type, lookupRequest, comm, request);
}

int32_t StubXcommWaitSome(int32_t count, void** requests, int32_t* compCount, int32_t* compIndices,
                          XcommStatus* status) {
  using Fn = int32_t(int32_t, void**, int32_t*, int32_t*, XcommStatus*);
  return CallBound<Fn>("XcommWaitSome", count, requests, compCount, compIndices, status);
}

int32_t StubXcommAbortSelf(void* comm, int32_t tag) {
  return CallBound<int32_t(void*, int32_t)>("XcommAbortSelf", comm, tag);
}

int32_t StubXsvcServiceCancel(void* request) { return CallBound<int32_t(void*)>("XsvcServiceCancel", request); }

int32_t StubXsvcCollRecvUpdateRequest(void* keys, int32_t keyCount, XcommDataType keyType, void* values,
                                      int32_t valueCount, XcommDataType valueType, int32_t tag, void** request,
                                      void* comm, tagUpdateReqStatus* status) {
  using Fn = int32_t(void*, int32_t, XcommDataType, void*, int32_t, XcommDataType, int32_t, void**, void*,
                     tagUpdateReqStatus*);
  return CallBound<Fn>("XsvcCollRecvUpdateRequest", keys, keyCount, keyType, values, valueCount, valueType, tag,
                       request, comm, status);
}

int32_t StubXsvcIsendUpdateResponse(void* comm, void* updateRequest, void** request) {
  return CallBound<int32_t(void*, void*, void**)>("XsvcIsendUpdateResponse", comm, updateRequest, request);
}

int32_t StubXsvcCollRecvLookupRequest(void* keys, int32_t count, XcommDataType type, int32_t tag, void** request,
                                      void* comm, tagLookupReqStatus* status) {
  using Fn = int32_t(void*, int32_t, XcommDataType, int32_t, void**, void*, tagLookupReqStatus*);
  return CallBound<Fn>("XsvcCollRecvLookupRequest", keys, count, type, tag, request, comm, status);
}

int32_t StubXsvcIsendLookupResponse(void* values, int32_t count, XcommDataType type, void* lookupRequest, void* comm,
                                    void** request) {
  using Fn = int32_t(void*, int32_t, XcommDataType, void*, void*, void**);
  return CallBound<Fn>("XsvcIsendLookupResponse", values, count, type, lookupRequest, comm, request);
}

int32_t StubXcommRegisterMemory(void* comm, void* addr, uint64_t size) {
  return CallBound<int32_t(void*, void*, uint64_t)>("XcommRegisterMemory", comm, addr, size);
}

int32_t StubXcommUnregisterMemory(void* comm, void* addr) {
  return CallBound<int32_t(void*, void*)>("XcommUnregisterMemory", comm, addr);
}

int32_t StubXcolPrepareStart(const XcolOpDesc* op, void** request) {
  return CallBound<int32_t(const XcolOpDesc*, void**)>("XcolPrepareStart", op, request);
}

int32_t StubXcolPrepareQuery(void* request, XcolStatus* status) {
  return CallBound<int32_t(void*, XcolStatus*)>("XcolPrepareQuery", request, status);
}

int32_t StubXcolSendByOS(void* buf, uint64_t count, XcommDataType type, uint32_t dest, uint32_t tag,
                         const char* group, uint64_t stream) {
  using Fn = int32_t(void*, uint64_t, XcommDataType, uint32_t, uint32_t, const char*, uint64_t);
  // Fn repeats the wrapper's parameter list in order. When a parameter changes, both must change
  // together, because the compiler cannot compare either with the library.
  return CallBound<Fn>("XcolSendByOS", buf, count, type, dest, tag, group, stream);
}

int32_t StubXcolReceiveByOS(void* buf, uint64_t count, XcommDataType type, uint32_t src, uint32_t tag,
                            const char* group, uint64_t stream) {
  using Fn = int32_t(void*, uint64_t, XcommDataType, uint32_t, uint32_t, const char*, uint64_t);
  return CallBound<Fn>("XcolReceiveByOS", buf, count, type, src, tag, group, stream);
}

int32_t StubXcolInitByRankTable(const char* rankTable, uint32_t rankId) {
  return CallBound<int32_t(const char*, uint32_t)>("XcolInitByRankTable", rankTable, rankId);
}

int32_t StubXcolDestroy() { return CallBound<int32_t()>("XcolDestroy"); }

int32_t StubXcolCreateGroup(const char* group, uint32_t rankNum, uint32_t* rankIds) {
  return CallBound<int32_t(const char*, uint32_t, uint32_t*)>("XcolCreateGroup", group, rankNum, rankIds);
}

int32_t StubXcolDestroyGroup(const char* group) { return CallBound<int32_t(const char*)>("XcolDestroyGroup", group); }

int32_t StubXcolBroadcastByOS(void* buf, uint64_t count, XcommDataType type, uint32_t root, const char* group,
                              uint64_t stream) {
  using Fn = int32_t(void*, uint64_t, XcommDataType, uint32_t, const char*, uint64_t);
  // The library's name for this call is "XcolBcastByOS", not the wrapper's "Broadcast"; the lookup
  // needs the form in kXcommNames.
  return CallBound<Fn>("XcolBcastByOS", buf, count, type, root, group, stream);
}

int32_t StubXcolGatherByOS(void* sendBuf, uint64_t sendCount, XcommDataType sendType, void* recvBuf,
                           uint64_t recvCount, XcommDataType recvType, uint32_t root, const char* group,
                           uint64_t stream) {
  using Fn = int32_t(void*, uint64_t, XcommDataType, void*, uint64_t, XcommDataType, uint32_t, const char*, uint64_t);
  return CallBound<Fn>("XcolGatherByOs", sendBuf, sendCount, sendType, recvBuf, recvCount, recvType, root, group,
                       stream);
}

// Waits on one request through XcommWaitSome and reduces the outcome to 0 or -1. An unbound
// function gives -1 too, as its code is neither 0 nor kXcommWaitPending.
int32_t SingleXcommWait(void* request) {
  int32_t compCount = 0;
  // Starts at a value that cannot pass for the index of the single request, which is 0, so outputs
  // the library left untouched are not taken for a completion.
  int32_t compIndex = -1;
  XcommStatus status{};
  const int32_t ret = StubXcommWaitSome(1, &request, &compCount, &compIndex, &status);
  if (ret != 0 && ret != kXcommWaitPending) {
    TCORE_LOGE("Fail to call XcommWaitSome, ret is %d", ret);
    return -1;
  }
  // The return code alone is not enough. Code 20 with compCount 1, compIndex 0 and status.error 0
  // gives 0, while code 0 with compCount 0 gives -1.
  if (compCount == 1 && compIndex == 0 && status.error == 0) return 0;
  TCORE_LOGE("Something returned by XcommWaitSome is illegal, compCount[%d], compIndices[%d], status_error[%d]",
             compCount, compIndex, status.error);
  return -1;
}

// --- MBufferPool ---------------------------------------------------------------

int32_t MBufferPool::Init(uint32_t blockNum, uint32_t blockSize) {
  // Zeroed first, so the attribute fields not set below reach the driver as 0. A driver error is
  // returned unchanged, and success is 0.
  BuffPoolAttr attr{};
  attr.blkSize = blockSize;
  attr.blkNum = blockNum;
  attr.align = kPoolAlign;
  const drvError_t ret = halBuffCreatePool(&attr, &pool_);
  if (ret != 0) {
    TCORE_LOGE("Fail to create pool, ret is %d", ret);
    return ret;
  }
  TCORE_LOGI("create pool success, blockSize: %u, blockNum: %u", blockSize, blockNum);
  return 0;
}

// Deletes the pool itself, not the blocks handed out: their records stay in handedOut_, so FreeAll
// belongs before this call.
void MBufferPool::UnInit() {
  if (pool_ == nullptr) {
    TCORE_LOGW("mbufferPool has not been initialized yet!");
    return;
  }
  const drvError_t ret = halBuffDeletePool(pool_);
  // pool_ is kept when the driver refuses, so Initialised still answers true and UnInit can be
  // called again.
  if (ret != 0) {
    TCORE_LOGE("Fail to delete pool, ret is %d", ret);
    return;
  }
  pool_ = nullptr;
}

int32_t MBufferPool::Allocate(Mbuf** out) {
  // pool_ is read without mutex_, which guards handedOut_ only. Init must therefore be finished
  // before workers allocate, and UnInit must wait until they have stopped.
  if (pool_ == nullptr) {
    TCORE_LOGE("mbufferPool has not been initialized yet!");
    return -1;
  }
  const drvError_t ret = halMbufAllocByPool(pool_, out);
  if (ret != 0) {
    TCORE_LOGE("Fail to allocate, ret is %d", ret);
    return ret;
  }
  // The lock covers the record alone, so workers do not queue behind each other's driver call. A
  // failed allocation has returned by now and leaves no record.
  std::lock_guard<std::mutex> lock(mutex_);
  handedOut_.insert(*out);
  return 0;
}

int32_t MBufferPool::Free(Mbuf* mbuf) {
  bool recorded = false;
  const int32_t ret = FreeHandedOut(mbuf, recorded);
  // `recorded` decides, not ret: FreeHandedOut also answers 0 for a block it has no record of, and
  // then nothing has been freed yet.
  if (recorded) return ret;
  // Not handed out here: freed with the driver all the same.
  const drvError_t freed = halMbufFree(mbuf);
  if (freed != 0) TCORE_LOGE("Fail to free, ret is %d", freed);
  return freed;
}

int32_t MBufferPool::FreeHandedOut(Mbuf* mbuf, bool& recorded) {
  // The record goes before the driver call: once freed, the block may be
  // handed out again at once, to another worker whose Allocate records it,
  // and a later erase would drop that worker's record.
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // erase answers how many entries it removed, 1 or 0. When two callers pass the same recorded
    // block at once, just one of them sees 1 and goes on to the driver call in this method.
    recorded = handedOut_.erase(mbuf) != 0;
  }
  if (!recorded) return 0;
  const drvError_t ret = halMbufFree(mbuf);
  if (ret != 0) {
    TCORE_LOGE("Fail to free, ret is %d", ret);
    // Not freed, so no one else holds it: recorded again for FreeAll.
    std::lock_guard<std::mutex> lock(mutex_);
    handedOut_.insert(mbuf);
    return ret;
  }
  return 0;
}

// Works from a copy because Free takes mutex_ itself and changes handedOut_: holding the lock
// across the loop would deadlock, and iterating over the set itself would break as entries vanish.
int32_t MBufferPool::FreeAll() {
  std::vector<Mbuf*> copy;
  {
    // Taken under the mutex: a kernel that still frees into the pool must not
    // race the copy.
    std::lock_guard<std::mutex> lock(mutex_);
    copy.assign(handedOut_.begin(), handedOut_.end());
  }
  for (Mbuf* mbuf : copy) {
    const int32_t ret = Free(mbuf);
    // Stops at the first failure. With three blocks and the second refused, the first is freed,
    // while the second and third remain recorded for a later FreeAll.
    if (ret != 0) return ret;
  }
  return 0;
}

bool MBufferPool::Initialised() const { return pool_ != nullptr; }

// The count is a snapshot and may be out of date once the lock is released. A block being freed is
// missing from it during the driver call and returns if that call fails.
size_t MBufferPool::HandedOut() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return handedOut_.size();
}

}  // namespace TcoreSchedule
