// Test build of libxcommd.so: communicator set-up, memory registration and
// the lookup and update exchanges. The "partial" variant lacks
// XsvcServiceCancel.
#include "xcomm_test_lib.h"

using xcomm_test::Addr;
using xcomm_test::Record;
using xcomm_test::WriteRequest;

// Stands in for the communication library with C exports that move no data: the handles, counts
// and completion answers they write come from the simulator in taven_sim::xcomm. Nothing passes
// from one export to the next within the code here; the blocked receives and the wait are linked
// to XcommAbortSelf only through the simulator. Out-pointers may be null and are then skipped.
// They are filled before the armed fault is looked up, so a call that answers with a fault has
// still written its outputs.
XCOMM_EXPORT int32_t XcommInitCsComm(const char* rankTable, int32_t rankId, const char* roleTable,
                                     const tagCalcParams* params, void** comm) {
  Record("XcommInitCsComm", {rankId, Addr(params)}, {rankTable, roleTable});
  if (comm != nullptr) *comm = reinterpret_cast<void*>(taven_sim::xcomm::CommunicatorHandle());
  ANSWER("XcommInitCsComm");
}

XCOMM_EXPORT int32_t XcommFinalizeComm(void* comm) {
  Record("XcommFinalizeComm", {Addr(comm)});
  ANSWER("XcommFinalizeComm");
}

XCOMM_EXPORT int32_t XcommGetLookupRequest(void* keys, int32_t count, XcommDataType type, int32_t tag,
                                           void** request, void* comm, tagReqStatus* status) {
  Record("XcommGetLookupRequest", {Addr(keys), count, type, tag, Addr(comm)});
  // The call is recorded before this point, so it is on record even while the receive blocks. An
  // aborted receive leaves request and status untouched and never reaches ANSWER, so a fault armed
  // for this name does not replace kBreaked.
  if (taven_sim::xcomm::ReceiveUntilAbortIfBlocked()) return xcomm_test::kBreaked;
  WriteRequest(request);
  if (status != nullptr) status->count = taven_sim::xcomm::NextRecvStatusCount();
  ANSWER("XcommGetLookupRequest");
}

XCOMM_EXPORT int32_t XcommIsetLookupResponse(void* values, int32_t count, XcommDataType type, void* lookupRequest,
                                             void* comm, void** request) {
  Record("XcommIsetLookupResponse", {Addr(values), count, type, Addr(lookupRequest), Addr(comm)});
  WriteRequest(request);
  ANSWER("XcommIsetLookupResponse");
}

// Only the first handle is recorded, so a non-null requests needs one readable element even when
// count is 0. An abort merely ends the wait: unlike the receives, the call goes on to write the
// scripted answer.
XCOMM_EXPORT int32_t XcommWaitSome(int32_t count, void** requests, int32_t* compCount, int32_t* compIndices,
                                   XcommStatus* status) {
  Record("XcommWaitSome", {count, requests == nullptr ? 0 : Addr(requests[0])});
  taven_sim::xcomm::WaitUntilAbortIfBlocked();
  const taven_sim::xcomm::WaitSomeAnswer answer = taven_sim::xcomm::GetWaitSomeAnswer();
  if (compCount != nullptr) *compCount = answer.count;
  // One index and one status entry are written, whatever answer.count says.
  if (compIndices != nullptr) *compIndices = answer.index;
  if (status != nullptr) status->error = answer.error;
  ANSWER("XcommWaitSome");
}

XCOMM_EXPORT int32_t XcommAbortSelf(void* comm, int32_t tag) {
  Record("XcommAbortSelf", {Addr(comm), tag});
  // Waits are released before the fault lookup, so an abort armed to fail still ends them. Neither
  // comm nor tag narrows which ones.
  taven_sim::xcomm::AbortWaits();
  ANSWER("XcommAbortSelf");
}

#ifndef XCOMM_PARTIAL
XCOMM_EXPORT int32_t XsvcServiceCancel(void* request) {
  Record("XsvcServiceCancel", {Addr(request)});
  ANSWER("XsvcServiceCancel");
}
#endif

XCOMM_EXPORT int32_t XsvcCollRecvUpdateRequest(void* keys, int32_t keyCount, XcommDataType keyType, void* values,
                                               int32_t valueCount, XcommDataType valueType, int32_t tag,
                                               void** request, void* comm, tagUpdateReqStatus* status) {
  Record("XsvcCollRecvUpdateRequest",
         {Addr(keys), keyCount, keyType, Addr(values), valueCount, valueType, tag, Addr(comm)});
  if (taven_sim::xcomm::ReceiveUntilAbortIfBlocked()) return xcomm_test::kBreaked;
  WriteRequest(request);
  // With a null status neither scripted count is fetched.
  if (status != nullptr) {
    status->keyCount = taven_sim::xcomm::NextRecvStatusCount();
    status->valueCount = taven_sim::xcomm::NextRecvValueCount();
  }
  ANSWER("XsvcCollRecvUpdateRequest");
}

XCOMM_EXPORT int32_t XsvcIsendUpdateResponse(void* comm, void* updateRequest, void** request) {
  Record("XsvcIsendUpdateResponse", {Addr(comm), Addr(updateRequest)});
  WriteRequest(request);
  ANSWER("XsvcIsendUpdateResponse");
}

XCOMM_EXPORT int32_t XsvcCollRecvLookupRequest(void* keys, int32_t count, XcommDataType type, int32_t tag,
                                               void** request, void* comm, tagLookupReqStatus* status) {
  Record("XsvcCollRecvLookupRequest", {Addr(keys), count, type, tag, Addr(comm)});
  if (taven_sim::xcomm::ReceiveUntilAbortIfBlocked()) return xcomm_test::kBreaked;
  WriteRequest(request);
  if (status != nullptr) status->keyCount = taven_sim::xcomm::NextRecvStatusCount();
  ANSWER("XsvcCollRecvLookupRequest");
}

XCOMM_EXPORT int32_t XsvcIsendLookupResponse(void* values, int32_t count, XcommDataType type, void* lookupRequest,
                                             void* comm, void** request) {
  Record("XsvcIsendLookupResponse", {Addr(values), count, type, Addr(lookupRequest), Addr(comm)});
  WriteRequest(request);
  ANSWER("XsvcIsendLookupResponse");
}

XCOMM_EXPORT int32_t XcommRegisterMemory(void* comm, void* addr, uint64_t size) {
  // The cast is needed because a braced int64_t list rejects a narrowing uint64_t; a size of
  // UINT64_MAX is recorded as -1.
  Record("XcommRegisterMemory", {Addr(comm), Addr(addr), static_cast<int64_t>(size)});
  ANSWER("XcommRegisterMemory");
}

// The address is not matched against earlier registrations, so an unpaired call also answers 0
// unless a fault is armed.
XCOMM_EXPORT int32_t XcommUnregisterMemory(void* comm, void* addr) {
  Record("XcommUnregisterMemory", {Addr(comm), Addr(addr)});
  ANSWER("XcommUnregisterMemory");
}
