// Binding of the collective-communication libraries, which the scheduler
// opens at run time instead of linking: XcommSoManager opens "libxcommd.so"
// and "libxcomm.so" by name (the loader's search path applies) and binds a
// fixed list of function names into one map; every call into the libraries
// goes through a Stub* wrapper that looks its function up at each call
// (GetFunc) and answers 21 (TCORE_XCOMM_NOT_BOUND) when it is not bound,
// else the library's own result.
//
// Thread-safety: the bound names and the library handles they came from are
// one immutable binding, published whole by LoadSo and UnloadSo (which
// serialise on their own mutex) and read as a shared reference under a leaf
// mutex. A wrapper holds the binding it found its function in until the call
// returns, so an unload that overlaps a call closes the library only when
// that call is done (the last holder of a binding closes its libraries).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "base/tcore_log.h"
#include "xcomm/xcomm_api.h"

namespace TcoreSchedule {

class XcommSoManager {
 public:
  // What one LoadSo bound: name to address, and the open libraries (closed
  // when the last holder lets go).
  struct Binding {
    std::map<std::string, void*> funcs;
    std::shared_ptr<void> xcommd;
    std::shared_ptr<void> xcomm;
  };

  static XcommSoManager& GetInstance();
  virtual ~XcommSoManager();

  // Opens and binds both libraries; the outcome shows only in the log and the
  // wrappers' answers.
  void LoadSo();
  void LoadXcommdSo();
  void LoadXcommSo();
  // Drops every name and both libraries (each closes once no call holds it).
  void UnloadSo();
  // Drops one library and its names.
  void UnLoadXcommdSo();
  void UnLoadXcommSo();
  // The binding in force (null when nothing is bound). Keeping it keeps its
  // libraries open.
  std::shared_ptr<const Binding> Current() const;
  // The address bound under exactly `name` in the binding in force; null,
  // with the error line "Can't get function [%s] from xcomm so", when there
  // is none. The address may be called only while the libraries stay
  // loaded; the wrappers take the form below.
  void* GetFunc(const std::string& name) const;
  // The same, leaving in `held` the binding the address was found in: while
  // it is held, its libraries stay open.
  void* GetFunc(const std::string& name, std::shared_ptr<const Binding>& held) const;

 private:
  XcommSoManager() = default;
  // Opens `file` into the binding's `handle` (unless open) and binds `names`;
  // the lines carry the load's `site`.
  template <size_t N>
  void LoadLibrary(std::shared_ptr<void> Binding::*handle, const char* file, const char* const (&names)[N],
                   const log::LogSite& site);
  // Drops `handle` and the names of `names` from the binding in force; the
  // line carries the unload's `site`.
  template <size_t N>
  void UnloadLibrary(std::shared_ptr<void> Binding::*handle, const char* file, const char* const (&names)[N],
                     const log::LogSite& site);
  void Publish(std::shared_ptr<const Binding> binding);
  XcommSoManager(const XcommSoManager&) = delete;
  XcommSoManager& operator=(const XcommSoManager&) = delete;

  std::mutex updateMutex_;           // serialises loads and unloads (outer)
  mutable std::mutex bindingMutex_;  // a leaf: held to copy or swap binding_
  std::shared_ptr<const Binding> binding_;
};

int32_t StubXcommInitCsComm(const char* rankTable, int32_t rankId, const char* roleTable,
                            const tagCalcParams* params, void** comm);
int32_t StubXcommFinalizeComm(void* comm);
int32_t StubXcommGetLookupRequest(void* keys, int32_t count, XcommDataType type, int32_t tag, void** request,
                                  void* comm, tagReqStatus* status);
int32_t StubXcommIsetLookupResponse(void* values, int32_t count, XcommDataType type, void* lookupRequest, void* comm,
                                    void** request);
int32_t StubXcommWaitSome(int32_t count, void** requests, int32_t* compCount, int32_t* compIndices,
                          XcommStatus* status);
int32_t StubXcommAbortSelf(void* comm, int32_t tag);
int32_t StubXsvcServiceCancel(void* request);
int32_t StubXsvcCollRecvUpdateRequest(void* keys, int32_t keyCount, XcommDataType keyType, void* values,
                                      int32_t valueCount, XcommDataType valueType, int32_t tag, void** request,
                                      void* comm, tagUpdateReqStatus* status);
int32_t StubXsvcIsendUpdateResponse(void* comm, void* updateRequest, void** request);
int32_t StubXsvcCollRecvLookupRequest(void* keys, int32_t count, XcommDataType type, int32_t tag, void** request,
                                      void* comm, tagLookupReqStatus* status);
int32_t StubXsvcIsendLookupResponse(void* values, int32_t count, XcommDataType type, void* lookupRequest, void* comm,
                                    void** request);
int32_t StubXcommRegisterMemory(void* comm, void* addr, uint64_t size);
int32_t StubXcommUnregisterMemory(void* comm, void* addr);
int32_t StubXcolPrepareStart(const XcolOpDesc* op, void** request);
int32_t StubXcolPrepareQuery(void* request, XcolStatus* status);
int32_t StubXcolSendByOS(void* buf, uint64_t count, XcommDataType type, uint32_t dest, uint32_t tag,
                         const char* group, uint64_t stream);
int32_t StubXcolReceiveByOS(void* buf, uint64_t count, XcommDataType type, uint32_t src, uint32_t tag,
                            const char* group, uint64_t stream);
int32_t StubXcolInitByRankTable(const char* rankTable, uint32_t rankId);
int32_t StubXcolDestroy();
int32_t StubXcolCreateGroup(const char* group, uint32_t rankNum, uint32_t* rankIds);
int32_t StubXcolDestroyGroup(const char* group);
int32_t StubXcolBroadcastByOS(void* buf, uint64_t count, XcommDataType type, uint32_t root, const char* group,
                              uint64_t stream);
int32_t StubXcolGatherByOS(void* sendBuf, uint64_t sendCount, XcommDataType sendType, void* recvBuf,
                           uint64_t recvCount, XcommDataType recvType, uint32_t root, const char* group,
                           uint64_t stream);

// Waits for one request: 0 when it completed without error, else -1 (logged).
int32_t SingleXcommWait(void* request);

}  // namespace TcoreSchedule
