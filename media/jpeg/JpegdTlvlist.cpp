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
  if (!Start(tasks.size())) return ovra::ERR_VDEC_SYS_ERROR;
  const uint32_t ret = BuildTlvNodes(tasks);
  size = encoder_.GetActualSizeUsed();
  return ret;
}

uint32_t JpegdTlvlist::BuildTlvNodes(std::vector<TaskInfo>& tasks) {
  if (!StartBatch()) return ovra::ERR_VDEC_SYS_ERROR;
  for (TaskInfo& task : tasks) {
    std::shared_ptr<JpegdParser> parser;
    try {
      parser = std::make_shared<JpegdParser>(static_cast<const TaskInfo&>(task));
    } catch (const std::bad_alloc&) {
      LogParserAllocFailed();
      return ovra::ERR_VDEC_NOMEM;
    }
    // Each record starts from a clean configuration: a record whose stream
    // lacks a table must not carry the previous record's.
    config_ = JpegdConfig{};
    // The parser's own code goes back to the launch, which hands decode
    // codes through to its caller.
    const uint32_t ret = parser->JpegdGetVpuConfig(config_, task);
    if (ret != 0) {
      LogParseFailed(ret);
      return ret;
    }
    encoder_.AddTlvNode();
    if (!PushTlvNode(&config_)) return ovra::ERR_VDEC_SYS_ERROR;
  }
  return 0;
}

uint32_t JpegdTlvlist::BuildBatchTlvList(const std::vector<std::vector<TaskInfo>>& tasks, uint32_t& size) const {
  (void)tasks;
  (void)size;
  return RefuseBatch();
}

bool JpegdTlvlist::Start(size_t taskCount) {
  if (taskCount == 0) {
    OVRA_TLOGE_T(kTag, "taskInfo size is 0.\n");
    return false;
  }
  if (!encoder_.InitTlvBuf(TLV_LIST_JPEGD)) {
    OVRA_TLOGE_T(kListTag, "init tlv buf fail.\n");
    return false;
  }
  return true;
}

bool JpegdTlvlist::StartBatch() {
  if (encoder_.AddTlvBatch()) return true;
  OVRA_TLOGE_T(kTag, "add tlv batch fail.\n");
  return false;
}

void JpegdTlvlist::LogParserAllocFailed() { OVRA_TLOGE_T(kListTag, "Make shared failed"); }

void JpegdTlvlist::LogParseFailed(uint32_t code) { OVRA_TLOGE_T(kTag, "JPEGD parse stream header fail, ret = %x\n", code); }

bool JpegdTlvlist::PushTlvNode(const JpegdConfig* config) {
  if (config == nullptr ||
      !encoder_.PushData(kTlvTypeJpegConfig, static_cast<uint16_t>(sizeof(JpegdConfig)), config) ||
      !encoder_.PushNodeEndFlag()) {
    OVRA_TLOGE_T(kTag, "build tlv node fail.\n");
    return false;
  }
  return true;
}

void JpegdTlvlist::SetJpegdSqe(Sqe& sqe, bool shortList, uint16_t nodeNum, bool keep) const {
  SetTypeWords(sqe, SQE_TYPE_JPEGD, !keep, shortList, nodeNum);
}

uint32_t JpegdTlvlist::RefuseBatch() const {
  OVRA_TLOGE_T(kListTag, "BuildBatchTlvList not support\n");
  return ovra::ERR_VDEC_NOT_SUPPORT;
}

}  // namespace Jpegd
}  // namespace Ovra
