// The scheduler's status codes: unsigned 32-bit, 0 success.
#pragma once

#include <cstdint>

namespace TcoreSchedule {

constexpr uint32_t TCORE_OK = 0;
constexpr uint32_t TCORE_XCOMM_NOT_BOUND = 21;
constexpr uint32_t TCORE_PARAM_INVALID = 21001;
constexpr uint32_t TCORE_DUMP_NO_TASK = 21002;
constexpr uint32_t TCORE_DRV_CALL_FAILED = 21003;
constexpr uint32_t TCORE_KERNEL_NOT_FOUND = 21005;
constexpr uint32_t TCORE_MODEL_EXEC_FAILED = 21006;
constexpr uint32_t TCORE_INNER_ERROR = 21008;
constexpr uint32_t TCORE_STEP_ID_OVERFLOW = 21011;
constexpr uint32_t TCORE_MODEL_BUSY = 21100;
constexpr uint32_t TCORE_MODEL_NOT_FOUND = 21101;
constexpr uint32_t TCORE_STREAM_INVALID = 21102;
constexpr uint32_t TCORE_MODEL_STATE_INVALID = 21103;
constexpr uint32_t TCORE_MODEL_FAILED = 21104;
constexpr uint32_t TCORE_OPERATE_UNKNOWN = 21201;
constexpr uint32_t TCORE_EVENT_UNKNOWN = 21202;
constexpr uint32_t TCORE_COMPUTE_START_FAILED = 21203;
constexpr uint32_t TCORE_DRV_INIT_FAILED = 21205;
constexpr uint32_t TCORE_DRV_REFUSED = 21206;
constexpr uint32_t TCORE_PRIV_SIZE_MISMATCH = 21207;
constexpr uint32_t TCORE_COPY_FAILED = 21208;
constexpr uint32_t TCORE_SUB_EVENT_EMPTY = 21209;
constexpr uint32_t TCORE_SUB_EVENT_NO_HANDLER = 21210;
constexpr uint32_t TCORE_HVD_REPORTED = 21214;
constexpr uint32_t TCORE_PACKED_MODEL_EMPTY = 21314;
constexpr uint32_t TCORE_PACKED_PRIORITY_FAILED = 21315;
constexpr uint32_t TCORE_MEM_CFG_READ_FAILED = 21400;
constexpr uint32_t TCORE_MEM_CFG_PATH_INVALID = 21401;
constexpr uint32_t TCORE_MEM_CFG_RUN_MODE_FAILED = 21403;
constexpr uint32_t TCORE_XCOMM_CALL_FAILED = 21500;

// The result a TS is told of a task or model operation: codes of 21201 and
// above (a negative result read as unsigned too) are answered as 21008.
constexpr uint32_t kLastReportedCode = 21200;
constexpr uint32_t ReportedToTs(uint32_t code) { return code > kLastReportedCode ? TCORE_INNER_ERROR : code; }

}  // namespace TcoreSchedule
