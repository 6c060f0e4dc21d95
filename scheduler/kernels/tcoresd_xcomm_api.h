// Binding of the collective-communication libraries, which the scheduler
// opens at run time instead of linking: XcommSoManager opens "libxcommd.so"
// and "libxcomm.so" by name (the loader's search path applies) and binds a
// fixed list of function names into one map; every call into the libraries
// goes through a Stub* wrapper that looks its function up at each call and
// answers 21 (TCORE_XCOMM_NOT_BOUND) when it is not bound, else the
// library's own result.
//
// Thread-safety: the manager takes no lock. The wrappers only read the map
// and may run on many workers at once; LoadSo and UnloadSo change it and must
// not overlap a wrapper, each other or themselves: the model manager, their
// only caller, runs them under its collective mutex while no model uses the
// libraries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "xcomm/xcomm_api.h"

namespace TcoreSchedule {

class XcommSoManager {
 public:
  static XcommSoManager& GetInstance();
  virtual ~XcommSoManager();

  // Opens and binds both libraries; the outcome shows only in the log and the
  // wrappers' answers.
  void LoadSo();
  void LoadXcommdSo();
  void LoadXcommSo();
  // Empties the map, then closes both libraries.
  void UnloadSo();
  void UnLoadXcommdSo();
  void UnLoadXcommSo();
  // The address bound under `name`; null (with an error line) when none.
  void* GetFunc(const std::string& name) const;

 private:
  XcommSoManager() = default;
  // Opens `file` into `handle` (unless open) and binds `names`.
  template <size_t N>
  void LoadLibrary(void*& handle, const char* file, const char* const (&names)[N]);
  void UnloadLibrary(void*& handle, const char* file);
  XcommSoManager(const XcommSoManager&) = delete;
  XcommSoManager& operator=(const XcommSoManager&) = delete;

  std::map<std::string, void*> funcMap_;
  void* xcommdHandle_ = nullptr;
  void* xcommHandle_ = nullptr;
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
