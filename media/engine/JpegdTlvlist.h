// The TLV list of a JPEG decode task (header kind 1): one batch with one node
// per decode task, each node the 1176-byte decoder configuration
// (JpegdConfig, element type 3) that the task's JPEG marker parser filled.
//
// The list is written against the parser's contract rather than a parser
// class, so that the decode processor names its parser:
//   uint32_t ret = list.BuildTlvlist<JpegdParser>(tasks, size);
// where JpegdParser is constructible from a const Task& and offers
//   uint32_t JpegdGetVpuConfig(JpegdConfig& config, Task& task);
// (0 or the media error code of the parse; it may update the task).
//
// Messages carry the "[T2]" prefix and make no reports. Not thread-safe
// (see OvraTlvlist).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include "api/ovra_err_code.h"
#include "engine/OvraTlvlist.h"

namespace Ovra {
namespace Jpegd {

// The hardware JPEG decoder's configuration of one task, sent whole as a TLV
// value (little-endian, fixed layout).
struct JpegdConfig {
  static constexpr uint32_t kDefaultInFormat = 5;
  static constexpr uint32_t kDefaultOutFormat = 1003;

  uint32_t inFormat = kDefaultInFormat;    // picture format, 0 to 4
  uint32_t outFormat = kDefaultOutFormat;  // output ko_pixel_format
  uint32_t reserved0 = 0;
  uint32_t yFac = 0;  // sampling byte (H << 4 | V) of frame component 1
  uint32_t uFac = 0;
  uint32_t vFac = 0;
  uint32_t dri = 0;   // restart interval
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t yStride = 0;
  uint32_t cStride = 0;
  uint32_t reserved1 = 0;
  uint64_t streamStart = 0;  // device address of the first byte after SOS
  uint64_t streamEnd = 0;    // device address just after the last EOI
  uint64_t yAddr = 0;
  uint64_t uvAddr = 0;
  uint32_t uvSwap = 0;
  uint32_t outputType = 0;
  uint32_t quantTable[64] = {};
  uint32_t dcHuffman[12] = {};
  uint32_t acMinCode[8] = {};
  uint32_t acValOffset[8] = {};
  uint32_t acValues[176] = {};
  uint32_t cropX0 = 0;
  uint32_t cropX1 = 0;
  uint32_t cropY0 = 0;
  uint32_t cropY1 = 0;
};

static_assert(sizeof(JpegdConfig) == 1176, "JpegdConfig is 1176 bytes");
static_assert(std::is_standard_layout<JpegdConfig>::value && std::is_trivially_copyable<JpegdConfig>::value,
              "JpegdConfig is copied byte for byte");
static_assert(offsetof(JpegdConfig, yFac) == 12 && offsetof(JpegdConfig, width) == 28 &&
                  offsetof(JpegdConfig, streamStart) == 48 && offsetof(JpegdConfig, uvSwap) == 80 &&
                  offsetof(JpegdConfig, quantTable) == 88 && offsetof(JpegdConfig, dcHuffman) == 344 &&
                  offsetof(JpegdConfig, acMinCode) == 392 && offsetof(JpegdConfig, acValOffset) == 424 &&
                  offsetof(JpegdConfig, acValues) == 456 && offsetof(JpegdConfig, cropX0) == 1160 &&
                  offsetof(JpegdConfig, cropY1) == 1172,
              "JpegdConfig layout");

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
  template <typename Parser, typename Task>
  uint32_t BuildTlvlist(std::vector<Task>& tasks, uint32_t& size);
  // One batch with a node per task (the list must have been started).
  template <typename Parser, typename Task>
  uint32_t BuildTlvNodes(std::vector<Task>& tasks);

  // Element type 3 with the record, then the node end flag.
  bool PushTlvNode(const JpegdConfig* config);
  // Word 0: bit 15 cleared unless `keep`, then type 14; word 3 as SetVpcSqe.
  void SetJpegdSqe(Sqe& sqe, bool shortList, uint16_t nodeNum, bool keep) const;

  // Batch decode lists are not supported: logs it, builds nothing and
  // answers 0xA0058008 (size untouched).
  template <typename Task>
  uint32_t BuildBatchTlvList(const std::vector<std::vector<Task>>& tasks, uint32_t& size) const {
    (void)tasks;
    (void)size;
    return RefuseBatch();
  }

  const JpegdConfig& Config() const { return config_; }

 private:
  bool Start(size_t taskCount);
  bool StartBatch();
  static void LogParserAllocFailed();
  static void LogParseFailed(uint32_t code);
  uint32_t RefuseBatch() const;

  JpegdConfig config_;
};

template <typename Parser, typename Task>
uint32_t JpegdTlvlist::BuildTlvlist(std::vector<Task>& tasks, uint32_t& size) {
  if (!Start(tasks.size())) return ovra::ERR_VDEC_SYS_ERROR;
  const uint32_t ret = BuildTlvNodes<Parser>(tasks);
  size = encoder_.GetActualSizeUsed();
  return ret;
}

template <typename Parser, typename Task>
uint32_t JpegdTlvlist::BuildTlvNodes(std::vector<Task>& tasks) {
  if (!StartBatch()) return ovra::ERR_VDEC_SYS_ERROR;
  for (Task& task : tasks) {
    std::shared_ptr<Parser> parser;
    try {
      parser = std::make_shared<Parser>(static_cast<const Task&>(task));
    } catch (const std::bad_alloc&) {
      LogParserAllocFailed();
      return ovra::ERR_VDEC_NOMEM;
    }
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

}  // namespace Jpegd
}  // namespace Ovra
