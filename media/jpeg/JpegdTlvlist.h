// The TLV list of a JPEG decode task (header kind 1): one batch with one node
// per decode task record, each node the 1176-byte decoder configuration
// (JpegdConfig, element type 3) that a JPEG marker parser (JpegdParser) made
// from the record filled; the parser also writes the output size and strides
// back into the record.
//
// Messages carry the "[T2]" prefix and make no reports. Not thread-safe
// (see OvraTlvlist).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/OvraTlvlist.h"
#include "jpeg/JpegdConfig.h"
#include "jpeg/JpegdTaskInfo.h"

namespace Ovra {
namespace Jpegd {

class JpegdTlvlist : public OvraTlvlist {
 public:
  // Binds the encoder; the configuration starts with formats 5 and 1003 and
  // every other byte 0.
  JpegdTlvlist(void* buf, uint32_t capacity);
  ~JpegdTlvlist() override;

  // The decode list of `tasks`: 0, or 0xA0058015 for no task or a header
  // that does not fit (size untouched), 0xA005800C when a parser cannot be
  // made, the parser's code, 0xA0058015 when a node does not fit. Once the
  // header is written, `size` receives the bytes used (a partial list on
  // failure).
  uint32_t BuildTlvlist(std::vector<TaskInfo>& tasks, uint32_t& size);
  // One batch with a node per task (the list must have been started).
  uint32_t BuildTlvNodes(std::vector<TaskInfo>& tasks);

  // Element type 3 with the record, then the node end flag.
  bool PushTlvNode(const JpegdConfig* config);
  // Word 0: bit 15 cleared unless `keep`, then type 14; word 3 as SetVpcSqe.
  void SetJpegdSqe(Sqe& sqe, bool shortList, uint16_t nodeNum, bool keep) const;

  // Batch decode lists are not supported: logs it, builds nothing and
  // answers 0xA0058008 (size untouched).
  uint32_t BuildBatchTlvList(const std::vector<std::vector<TaskInfo>>& tasks, uint32_t& size) const;

  const JpegdConfig& Config() const { return config_; }

 private:
  JpegdConfig config_;
};

}  // namespace Jpegd
}  // namespace Ovra
