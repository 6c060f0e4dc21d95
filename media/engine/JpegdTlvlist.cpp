/*
 * Holds the non-template steps that the header's build templates call in order: open the list,
 * open its single batch, then close one configuration node per task, all writing through the
 * inherited encoder.
 */
#include "engine/JpegdTlvlist.h"

#include "api/ovra_log.h"

namespace Ovra {
namespace Jpegd {
namespace {

constexpr const char* kTag = "JPEGD";
constexpr const char* kListTag = "OVRA";

}  // namespace

JpegdTlvlist::JpegdTlvlist(void* buf, uint32_t capacity) : OvraTlvlist(buf, capacity) {}

JpegdTlvlist::~JpegdTlvlist() = default;

// An empty task list is refused before the encoder is touched; on false, BuildTlvlist returns
// without assigning `size`.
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

// The caller opens the node with AddTlvNode first. Short-circuiting writes the end flag only after
// the whole record was pushed; 1176 bytes fit the 16-bit length.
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
  // The base takes the opposite sense: `keep` false passes true.
  SetTypeWords(sqe, SQE_TYPE_JPEGD, !keep, shortList, nodeNum);
}

uint32_t JpegdTlvlist::RefuseBatch() const {
  OVRA_TLOGE_T(kListTag, "BuildBatchTlvList not support\n");
  return ovra::ERR_VDEC_NOT_SUPPORT;
}

}  // namespace Jpegd
}  // namespace Ovra
