/*
 * Turns a prepared task record into an encode list in strict order: list header, batch, node,
 * configuration element, end flag; a failure logged here ends the build with false.
 */
#include "jpeg/JpegeTlvList.h"

#include "base/ovra_log.h"
#include "jpeg/JpegeParser.h"

namespace Ovra {
namespace Jpege {
namespace {

constexpr const char* kTag = "OVRA";

}  // namespace

JpegeTlvList::JpegeTlvList(void* buf, uint32_t capacity) : OvraTlvlist(buf, capacity) {}

JpegeTlvList::~JpegeTlvList() = default;

bool JpegeTlvList::BuildTlvlist(const TaskInfo& task) {
  if (!encoder_.InitTlvBuf(TLV_LIST_JPEGE)) {
    OVRA_TLOGE_T(kTag, "init tlv buf fail.\n");
    return false;
  }
  if (!encoder_.AddTlvBatch()) {
    OVRA_TLOGE_T(kTag, "add tlv batch fail.\n");
    return false;
  }
  // Zeroed first, so a field the parser leaves unset, such as a reserved word, goes out as 0.
  JpegeConfig config{};
  JpegeParser(task).GetVpuConfig(config);
  encoder_.AddTlvNode();
  return BuildTlvNode(config);
}

bool JpegeTlvList::BuildTlvNode(const JpegeConfig& config) {
  // The end flag is pushed only once the record is in; 672 bytes fit the 16-bit length.
  if (!encoder_.PushData(kTlvTypeJpegConfig, static_cast<uint16_t>(sizeof(JpegeConfig)), &config) ||
      !encoder_.PushNodeEndFlag()) {
    OVRA_TLOGE_T(kTag, "build tlv node fail.");
    return false;
  }
  return true;
}

}  // namespace Jpege
}  // namespace Ovra
