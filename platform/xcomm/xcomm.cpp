// Test build of libxcomm.so: prepared operations, groups and the OS-path
// collectives. The "partial" variant exports the broadcast and the gather as
// XcolBroadcastByOS and XcolGatherByOS and lacks XcolSendByOS.
#include "xcomm_test_lib.h"

using xcomm_test::Addr;
using xcomm_test::Record;
using xcomm_test::WriteRequest;

// Records the arguments of each collective call and then answers through ANSWER under the same
// name. Only XcolPrepareStart and XcolPrepareQuery also deal with an output pointer, and they do
// so before ANSWER decides the result. XCOMM_PARTIAL changes which symbols exist, not how the
// remaining ones behave. A null op is recorded as type -1 with an empty group.
XCOMM_EXPORT int32_t XcolPrepareStart(const XcolOpDesc* op, void** request) {
  Record("XcolPrepareStart", {Addr(op), op == nullptr ? -1 : static_cast<int64_t>(op->opType)},
         {op == nullptr ? "" : op->group});
  WriteRequest(request);
  ANSWER("XcolPrepareStart");
}

XCOMM_EXPORT int32_t XcolPrepareQuery(void* request, XcolStatus* status) {
  Record("XcolPrepareQuery", {Addr(request)});
  // With a null status the script is not consulted, so the next query with a pointer gets the
  // value that was due. With {1, 0} scripted, queries read 1, then 0, then 0 from the empty queue.
  if (status != nullptr) *status = taven_sim::xcomm::NextPrepareQueryStatus();
  ANSWER("XcolPrepareQuery");
}

#ifndef XCOMM_PARTIAL
XCOMM_EXPORT int32_t XcolSendByOS(void* buf, uint64_t count, XcommDataType type, uint32_t dest, uint32_t tag,
                                  const char* group, uint64_t stream) {
  Record("XcolSendByOS", {Addr(buf), static_cast<int64_t>(count), type, dest, tag, static_cast<int64_t>(stream)},
         {group});
  ANSWER("XcolSendByOS");
}
#endif

XCOMM_EXPORT int32_t XcolReceiveByOS(void* buf, uint64_t count, XcommDataType type, uint32_t src, uint32_t tag,
                                     const char* group, uint64_t stream) {
  Record("XcolReceiveByOS",
         {Addr(buf), static_cast<int64_t>(count), type, src, tag, static_cast<int64_t>(stream)}, {group});
  ANSWER("XcolReceiveByOS");
}

XCOMM_EXPORT int32_t XcolInitByRankTable(const char* rankTable, uint32_t rankId) {
  Record("XcolInitByRankTable", {rankId}, {rankTable});
  ANSWER("XcolInitByRankTable");
}

XCOMM_EXPORT int32_t XcolDestroy() {
  Record("XcolDestroy", {});
  ANSWER("XcolDestroy");
}

XCOMM_EXPORT int32_t XcolCreateGroup(const char* group, uint32_t rankNum, uint32_t* rankIds) {
  // Keeps the group size and only the first rank id: 4 ranks {2, 3, 5, 7} give {4, 2}. A null or
  // empty list is recorded as -1, and rankIds[0] is not read then.
  Record("XcolCreateGroup", {rankNum, rankIds == nullptr || rankNum == 0 ? -1 : static_cast<int64_t>(rankIds[0])},
         {group});
  ANSWER("XcolCreateGroup");
}

XCOMM_EXPORT int32_t XcolDestroyGroup(const char* group) {
  Record("XcolDestroyGroup", {}, {group});
  ANSWER("XcolDestroyGroup");
}

#ifdef XCOMM_PARTIAL
// These macros choose the exported symbol only; both variants share the function bodies below.
#define XCOMM_GATHER_NAME XcolGatherByOS
#define XCOMM_BCAST_NAME XcolBroadcastByOS
#else
#define XCOMM_GATHER_NAME XcolGatherByOs
#define XCOMM_BCAST_NAME XcolBcastByOS
#endif

XCOMM_EXPORT int32_t XCOMM_GATHER_NAME(void* sendBuf, uint64_t sendCount, XcommDataType sendType, void* recvBuf,
                                       uint64_t recvCount, XcommDataType recvType, uint32_t root, const char* group,
                                       uint64_t stream) {
  // The recorded name stays XcolGatherByOs in both variants, so a test looks for one name
  // whichever symbol was exported.
  Record("XcolGatherByOs", {Addr(sendBuf), static_cast<int64_t>(sendCount), sendType, Addr(recvBuf),
                            static_cast<int64_t>(recvCount), recvType, root, static_cast<int64_t>(stream)},
         {group});
  ANSWER("XcolGatherByOs");
}

XCOMM_EXPORT int32_t XCOMM_BCAST_NAME(void* buf, uint64_t count, XcommDataType type, uint32_t root,
                                      const char* group, uint64_t stream) {
  // Recorded as XcolBcastByOS even when the exported symbol is XcolBroadcastByOS, and ANSWER uses
  // that same name.
  Record("XcolBcastByOS", {Addr(buf), static_cast<int64_t>(count), type, root, static_cast<int64_t>(stream)},
         {group});
  ANSWER("XcolBcastByOS");
}
