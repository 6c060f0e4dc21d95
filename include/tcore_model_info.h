/* Model descriptions handed to the control-CPU task scheduler
 * (libhost_tcore_scheduler).
 *
 * Callers fill these records in host memory and the scheduler reads them in
 * place: their byte layout is binding. Integers are little-endian; address
 * fields hold 64-bit host addresses of the data they name. A model is either
 * described by tagTcoreModelInfo with its stream, task and queue arrays, or by
 * the packed description PackedModelDesc, which the scheduler converts. */
#pragma once

#include <stddef.h>
#include <stdint.h>

/* The structured model description (48 bytes). */
typedef struct tagTcoreModelInfo {
  uint32_t modelId;       /* 0 to 1023 */
  uint32_t tsId;          /* task scheduler that owns the model */
  uint16_t streamInfoNum; /* entries of the stream array */
  uint16_t tcoreTaskNum;  /* entries of the task array */
  uint64_t streamInfoPtr; /* tagModelStreamInfo[streamInfoNum] */
  uint64_t tcoreTaskPtr;  /* tagTcoreTaskInfo[tcoreTaskNum], every stream's tasks in any order */
  uint16_t queueSize;     /* entries of the queue array; 0 = no queues */
  uint64_t queueInfoPtr;  /* tagModelQueueInfo[queueSize] */
} tagTcoreModelInfo;

/* streamFlag bits. */
#define TCORE_STREAM_FLAG_TCORE 0x08u /* a control-CPU stream, run by the scheduler */
#define TCORE_STREAM_FLAG_HEAD 0x20u  /* with TCORE_STREAM_FLAG_TCORE: the head stream */

/* One stream (8 bytes). */
typedef struct tagModelStreamInfo {
  uint32_t streamId; /* 0 to 3071 */
  uint32_t streamFlag;
} tagModelStreamInfo;

/* Queue directions. */
#define TCORE_QUEUE_INPUT 0u
#define TCORE_QUEUE_OUTPUT 1u

/* One queue (8 bytes). */
typedef struct tagModelQueueInfo {
  uint32_t queueId; /* driver queue id */
  uint32_t flag;    /* TCORE_QUEUE_INPUT or TCORE_QUEUE_OUTPUT */
} tagModelQueueInfo;

/* One task (48 bytes). */
typedef struct tagTcoreTaskInfo {
  uint32_t taskID;
  uint32_t streamID;   /* the stream that runs the task */
  uint32_t kernelType; /* 0 or 2 with kernelSo 0: a built-in schedule kernel */
  uint64_t kernelName; /* NUL-terminated kernel name */
  uint64_t kernelSo;   /* NUL-terminated kernel library name; 0 for built-in kernels */
  uint64_t paraBase;   /* the kernel's parameter block */
  uint8_t taskFlag;    /* bit 0: dump the operator after it ran */
} tagTcoreTaskInfo;

#pragma pack(push, 1)
/* Optional model settings (188 bytes, packed); carried whole. */
typedef struct ModelCfgInfo {
  uint16_t inBuffPoolSize;  /* block count of the input pool; 0 = none */
  uint16_t outBuffPoolSize; /* block count of the output pool; 0 = none */
  uint64_t inBuffSize;      /* block size of the input pool; 0 = none */
  uint64_t outBuffSize;     /* block size of the output pool; 0 = none */
  uint32_t tagId;           /* collective-communication tag */
  uint32_t rankId;          /* rank of this process in the collective group */
  uint8_t reserved0[8];
  uint64_t rankTable; /* NUL-terminated rank table text */
  uint8_t reserved1[8];
  uint64_t roleTable; /* NUL-terminated role table text */
  uint64_t commOps;   /* collective operation list; 0 allowed for embedding models */
  uint32_t modelType; /* 0 embedding, 1 sync-event */
  uint64_t groupList; /* collective group list; 0 = none */
  uint8_t reserved2[108];
} ModelCfgInfo;

/* Priority request (10 bytes, packed); smaller numbers are higher. */
typedef struct TcorePriInfo {
  uint16_t checkCode;    /* the check value shared with the sender */
  int32_t pidPriority;   /* -1 = unchanged */
  int32_t eventPriority; /* -1 = unchanged */
} TcorePriInfo;

/* One packed task (20 bytes); always a built-in schedule kernel. */
typedef struct PackedTaskDesc {
  uint32_t taskId;
  uint64_t kernelName;
  uint64_t paraBase;
} PackedTaskDesc;

/* One packed stream (18 bytes). */
typedef struct PackedStreamDesc {
  uint32_t streamId;
  uint32_t streamFlag;
  uint16_t taskNum;
  uint64_t tasks; /* PackedTaskDesc[taskNum] */
} PackedStreamDesc;

/* The packed model description (54 bytes). */
typedef struct PackedModelDesc {
  uint32_t modelId;
  uint16_t streamNum;
  uint64_t streams; /* PackedStreamDesc[streamNum]; never 0 */
  uint16_t queueNum;
  uint64_t queues; /* tagModelQueueInfo[queueNum]; 0 allowed when queueNum is 0 */
  uint32_t abnormalBreak;
  uint32_t abnormalEnqueue;
  TcorePriInfo priority;
  uint64_t cfg; /* ModelCfgInfo, 0 = none */
  uint32_t abnormalEnabled;
} PackedModelDesc;
#pragma pack(pop)

#ifdef __cplusplus
#define TCORE_LAYOUT_ASSERT(cond, text) static_assert(cond, text)
#else
#define TCORE_LAYOUT_ASSERT(cond, text) _Static_assert(cond, text)
#endif
TCORE_LAYOUT_ASSERT(sizeof(tagTcoreModelInfo) == 48, "tagTcoreModelInfo is 48 bytes");
TCORE_LAYOUT_ASSERT(offsetof(tagTcoreModelInfo, streamInfoNum) == 8, "tagTcoreModelInfo layout");
TCORE_LAYOUT_ASSERT(offsetof(tagTcoreModelInfo, tcoreTaskNum) == 10, "tagTcoreModelInfo layout");
TCORE_LAYOUT_ASSERT(offsetof(tagTcoreModelInfo, streamInfoPtr) == 16, "tagTcoreModelInfo layout");
TCORE_LAYOUT_ASSERT(offsetof(tagTcoreModelInfo, tcoreTaskPtr) == 24, "tagTcoreModelInfo layout");
TCORE_LAYOUT_ASSERT(offsetof(tagTcoreModelInfo, queueSize) == 32, "tagTcoreModelInfo layout");
TCORE_LAYOUT_ASSERT(offsetof(tagTcoreModelInfo, queueInfoPtr) == 40, "tagTcoreModelInfo layout");
TCORE_LAYOUT_ASSERT(sizeof(tagModelStreamInfo) == 8, "tagModelStreamInfo is 8 bytes");
TCORE_LAYOUT_ASSERT(sizeof(tagModelQueueInfo) == 8, "tagModelQueueInfo is 8 bytes");
TCORE_LAYOUT_ASSERT(sizeof(tagTcoreTaskInfo) == 48, "tagTcoreTaskInfo is 48 bytes");
TCORE_LAYOUT_ASSERT(offsetof(tagTcoreTaskInfo, kernelName) == 16, "tagTcoreTaskInfo layout");
TCORE_LAYOUT_ASSERT(offsetof(tagTcoreTaskInfo, kernelSo) == 24, "tagTcoreTaskInfo layout");
TCORE_LAYOUT_ASSERT(offsetof(tagTcoreTaskInfo, paraBase) == 32, "tagTcoreTaskInfo layout");
TCORE_LAYOUT_ASSERT(offsetof(tagTcoreTaskInfo, taskFlag) == 40, "tagTcoreTaskInfo layout");
TCORE_LAYOUT_ASSERT(sizeof(ModelCfgInfo) == 188, "ModelCfgInfo is 188 bytes");
TCORE_LAYOUT_ASSERT(offsetof(ModelCfgInfo, inBuffSize) == 4, "ModelCfgInfo layout");
TCORE_LAYOUT_ASSERT(offsetof(ModelCfgInfo, outBuffSize) == 12, "ModelCfgInfo layout");
TCORE_LAYOUT_ASSERT(offsetof(ModelCfgInfo, tagId) == 20, "ModelCfgInfo layout");
TCORE_LAYOUT_ASSERT(offsetof(ModelCfgInfo, rankId) == 24, "ModelCfgInfo layout");
TCORE_LAYOUT_ASSERT(offsetof(ModelCfgInfo, rankTable) == 36, "ModelCfgInfo layout");
TCORE_LAYOUT_ASSERT(offsetof(ModelCfgInfo, roleTable) == 52, "ModelCfgInfo layout");
TCORE_LAYOUT_ASSERT(offsetof(ModelCfgInfo, commOps) == 60, "ModelCfgInfo layout");
TCORE_LAYOUT_ASSERT(offsetof(ModelCfgInfo, modelType) == 68, "ModelCfgInfo layout");
TCORE_LAYOUT_ASSERT(offsetof(ModelCfgInfo, groupList) == 72, "ModelCfgInfo layout");
TCORE_LAYOUT_ASSERT(offsetof(ModelCfgInfo, reserved2) == 80, "ModelCfgInfo layout");
TCORE_LAYOUT_ASSERT(sizeof(TcorePriInfo) == 10, "TcorePriInfo is 10 bytes");
TCORE_LAYOUT_ASSERT(offsetof(TcorePriInfo, pidPriority) == 2, "TcorePriInfo layout");
TCORE_LAYOUT_ASSERT(offsetof(TcorePriInfo, eventPriority) == 6, "TcorePriInfo layout");
TCORE_LAYOUT_ASSERT(sizeof(PackedTaskDesc) == 20, "PackedTaskDesc is 20 bytes");
TCORE_LAYOUT_ASSERT(offsetof(PackedTaskDesc, kernelName) == 4, "PackedTaskDesc layout");
TCORE_LAYOUT_ASSERT(offsetof(PackedTaskDesc, paraBase) == 12, "PackedTaskDesc layout");
TCORE_LAYOUT_ASSERT(sizeof(PackedStreamDesc) == 18, "PackedStreamDesc is 18 bytes");
TCORE_LAYOUT_ASSERT(offsetof(PackedStreamDesc, taskNum) == 8, "PackedStreamDesc layout");
TCORE_LAYOUT_ASSERT(offsetof(PackedStreamDesc, tasks) == 10, "PackedStreamDesc layout");
TCORE_LAYOUT_ASSERT(sizeof(PackedModelDesc) == 54, "PackedModelDesc is 54 bytes");
TCORE_LAYOUT_ASSERT(offsetof(PackedModelDesc, streamNum) == 4, "PackedModelDesc layout");
TCORE_LAYOUT_ASSERT(offsetof(PackedModelDesc, streams) == 6, "PackedModelDesc layout");
TCORE_LAYOUT_ASSERT(offsetof(PackedModelDesc, queueNum) == 14, "PackedModelDesc layout");
TCORE_LAYOUT_ASSERT(offsetof(PackedModelDesc, queues) == 16, "PackedModelDesc layout");
TCORE_LAYOUT_ASSERT(offsetof(PackedModelDesc, abnormalBreak) == 24, "PackedModelDesc layout");
TCORE_LAYOUT_ASSERT(offsetof(PackedModelDesc, abnormalEnqueue) == 28, "PackedModelDesc layout");
TCORE_LAYOUT_ASSERT(offsetof(PackedModelDesc, priority) == 32, "PackedModelDesc layout");
TCORE_LAYOUT_ASSERT(offsetof(PackedModelDesc, cfg) == 42, "PackedModelDesc layout");
TCORE_LAYOUT_ASSERT(offsetof(PackedModelDesc, abnormalEnabled) == 50, "PackedModelDesc layout");
#undef TCORE_LAYOUT_ASSERT
