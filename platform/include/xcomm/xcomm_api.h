// Records of the collective-communication libraries libxcomm.so (collective
// operations, prefix Xcol) and libxcommd.so (communicator, lookup and update
// exchanges, prefixes Xcomm and Xsvc), as their callers pass them. The
// libraries are opened at run time; nothing links against them.
#pragma once

#include <cstddef>
#include <cstdint>

// Element type of a collective buffer.
typedef int32_t XcommDataType;

// Completion record of one request (20 bytes); `error` at byte 8.
typedef struct XcommStatus {
  int32_t count;
  int32_t source;
  int32_t error;
  int32_t tag;
  int32_t reserved;
} XcommStatus;
static_assert(sizeof(XcommStatus) == 20, "XcommStatus is 20 bytes");
static_assert(offsetof(XcommStatus, error) == 8, "XcommStatus layout");

// Progress of a prepared collective operation.
typedef int32_t XcolStatus;
#define XCOL_PREPARE_DONE 0
#define XCOL_PREPARE_FAILED 2

// Calculation parameters of a communicator (passed through).
typedef struct tagCalcParams {
  uint8_t reserved[32];
} tagCalcParams;

// What a receive reports (16 bytes each, zeroed by the caller): the element
// counts received at bytes 8 and 12, the sender and tag ahead of them.
typedef struct tagReqStatus {
  int32_t source;
  int32_t tag;
  int32_t count;
  int32_t reserved;
} tagReqStatus;
typedef struct tagUpdateReqStatus {
  int32_t source;
  int32_t tag;
  int32_t keyCount;
  int32_t valueCount;
} tagUpdateReqStatus;
typedef struct tagLookupReqStatus {
  int32_t source;
  int32_t tag;
  int32_t keyCount;
  int32_t reserved;
} tagLookupReqStatus;
static_assert(sizeof(tagReqStatus) == 16 && offsetof(tagReqStatus, count) == 8, "tagReqStatus layout");
static_assert(sizeof(tagUpdateReqStatus) == 16 && offsetof(tagUpdateReqStatus, keyCount) == 8 &&
                  offsetof(tagUpdateReqStatus, valueCount) == 12,
              "tagUpdateReqStatus layout");
static_assert(sizeof(tagLookupReqStatus) == 16 && offsetof(tagLookupReqStatus, keyCount) == 8,
              "tagLookupReqStatus layout");

// Collective operation kinds.
#define XCOL_OP_BROADCAST 2
#define XCOL_OP_GATHER 3

// One collective operation (200 bytes).
typedef struct XcolOpDesc {
  uint32_t opType; /* XCOL_OP_BROADCAST or XCOL_OP_GATHER */
  uint8_t reserved0[12];
  uint64_t opFlag;
  char group[128];
  uint64_t sendBuf;
  uint64_t recvBuf;
  uint64_t count;
  uint32_t dataType;
  uint32_t root;
  uint8_t reserved1[16];
} XcolOpDesc;
static_assert(sizeof(XcolOpDesc) == 200, "XcolOpDesc is 200 bytes");
static_assert(offsetof(XcolOpDesc, opFlag) == 16, "XcolOpDesc layout");
static_assert(offsetof(XcolOpDesc, group) == 24, "XcolOpDesc layout");
static_assert(offsetof(XcolOpDesc, sendBuf) == 152, "XcolOpDesc layout");
static_assert(offsetof(XcolOpDesc, recvBuf) == 160, "XcolOpDesc layout");
static_assert(offsetof(XcolOpDesc, count) == 168, "XcolOpDesc layout");
static_assert(offsetof(XcolOpDesc, dataType) == 176, "XcolOpDesc layout");
static_assert(offsetof(XcolOpDesc, root) == 180, "XcolOpDesc layout");
