/*
 * Turns a set of JPEG decode records into one command list for the device. BuildTlvlist starts the
 * list, then BuildTlvNodes opens a single batch and, record by record, has a new parser fill the
 * shared config_ and pushes that as a node. The parser gets each record by mutable reference, so
 * the caller's records change on the way. The first failure ends the build and later records stay
 * unparsed.
 */
#include "jpeg/JpegdTlvlist.h"

#include <memory>
#include <new>

#include "base/ovra_err_code.h"
#include "base/ovra_log.h"
#include "jpeg/JpegdParser.h"

namespace Ovra {
namespace Jpegd {
namespace {

constexpr const char* kTag = "JPEGD";
constexpr const char* kListTag = "OVRA";

}  // namespace

JpegdTlvlist::JpegdTlvlist(void* buf, uint32_t capacity) : OvraTlvlist(buf, capacity) {}

JpegdTlvlist::~JpegdTlvlist() = default;

uint32_t JpegdTlvlist::BuildTlvlist(std::vector<TaskInfo>& tasks, uint32_t& size) {
  if (tasks.empty()) {
    OVRA_TLOGE_T(kTag, "taskInfo size is 0.\n");
    return ovra::ERR_VDEC_SYS_ERROR;
  }
  if (!encoder_.InitTlvBuf(TLV_LIST_JPEGD)) {
    OVRA_TLOGE_T(kListTag, "init tlv buf fail.\n");
    return ovra::ERR_VDEC_SYS_ERROR;
  }
  // The size is read whatever the outcome, so only the return code tells a complete list from a
  // partial one.
  const uint32_t ret = BuildTlvNodes(tasks);
  size = encoder_.GetActualSizeUsed();
  return ret;
}

uint32_t JpegdTlvlist::BuildTlvNodes(std::vector<TaskInfo>& tasks) {
  if (!encoder_.AddTlvBatch()) {
    OVRA_TLOGE_T(kTag, "add tlv batch fail.\n");
    return ovra::ERR_VDEC_SYS_ERROR;
  }
  for (TaskInfo& task : tasks) {
    std::shared_ptr<JpegdParser> parser;
    try {
      parser = std::make_shared<JpegdParser>(static_cast<const TaskInfo&>(task));
    } catch (const std::bad_alloc&) {
      OVRA_TLOGE_T(kListTag, "Make shared failed");
      return ovra::ERR_VDEC_NOMEM;
    }
    // Each record starts from a clean configuration: a record whose stream
    // lacks a table must not carry the previous record's.
    config_ = JpegdConfig{};
    // The parser's own code goes back to the launch, which hands decode
    // codes through to its caller.
    const uint32_t ret = parser->JpegdGetVpuConfig(config_, task);
    if (ret != 0) {
      OVRA_TLOGE_T(kTag, "JPEGD parse stream header fail, ret = %x\n", ret);
      return ret;
    }
    // Comes after the parse, so a record whose header is refused starts no node.
    encoder_.AddTlvNode();
    if (!PushTlvNode(&config_)) return ovra::ERR_VDEC_SYS_ERROR;
  }
  return 0;
}

uint32_t JpegdTlvlist::BuildBatchTlvList(const std::vector<std::vector<TaskInfo>>& tasks, uint32_t& size) const {
  (void)tasks;
  (void)size;
  OVRA_TLOGE_T(kListTag, "BuildBatchTlvList not support\n");
  return ovra::ERR_VDEC_NOT_SUPPORT;
}

bool JpegdTlvlist::PushTlvNode(const JpegdConfig* config) {
  // The chain stops at the first failure: a null config writes nothing, and the end flag follows
  // only an element that fitted.
  if (config == nullptr ||
      !encoder_.PushData(kTlvTypeJpegConfig, static_cast<uint16_t>(sizeof(JpegdConfig)), config) ||
      !encoder_.PushNodeEndFlag()) {
    OVRA_TLOGE_T(kTag, "build tlv node fail.\n");
    return false;
  }
  return true;
}

void JpegdTlvlist::SetJpegdSqe(Sqe& sqe, bool shortList, uint16_t nodeNum, bool keep) const {
  // The argument has the opposite sense of `keep`, hence the negation.
  SetTypeWords(sqe, SQE_TYPE_JPEGD, !keep, shortList, nodeNum);
}

}  // namespace Jpegd
}  // namespace Ovra
