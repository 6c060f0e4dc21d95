/*
 * Flattens one task record into the configuration block the encoder reads. The constructor does
 * all the filling: pixel format flags, picture size, addresses and quantisation tables, then the
 * Huffman tables through JpegeParserHuffmanParam. GetVpuConfig afterwards only copies the result
 * out, so the record must be fully prepared before construction.
 */
#include "jpeg/JpegeParser.h"

#include <cstring>

#include "base/ovra_log.h"

namespace Ovra {
namespace Jpege {
namespace {

constexpr const char* kTag = "JPEGE";

struct SwapFlags {
  uint32_t format;
  uint32_t isYuv420;
  uint32_t swapYuv;
  uint32_t swapUv;
};
// Any other format: all 0.
constexpr SwapFlags kSwapFlags[] = {
    {1, 1, 0, 0}, {2, 1, 0, 1}, {7, 0, 1, 0}, {8, 0, 0, 0}, {9, 0, 1, 1}, {10, 0, 0, 1},
};

}  // namespace

JpegeParser::JpegeParser(const TaskInfo& task) {
  const ko_video_frame& frame = task.frame.v_frame;
  uint32_t format = 0;
  std::memcpy(&format, &frame.pixel_format, sizeof(format));
  for (const SwapFlags& row : kSwapFlags) {
    // A format without a row keeps the zeros config_ starts with; format 9 gives isYuv420 0,
    // swapYuv 1, swapUv 1.
    if (row.format != format) continue;
    config_.isYuv420 = row.isYuv420;
    config_.swapYuv = row.swapYuv;
    config_.swapUv = row.swapUv;
  }
  config_.widthMinus1 = frame.width - 1;
  config_.heightMinus1 = frame.height - 1;
  config_.yAddr = frame.virt_addr[0];
  config_.uvAddr = frame.virt_addr[1];
  config_.yStride = frame.width_stride[0];
  // PrepareTaskInfo set streamAddr to bufAddr plus headSize, so the encoded data lands behind the
  // JPEG header: 0x1000 with a 0x200 byte header gives 0x1200.
  config_.outAddr = task.streamAddr;
  config_.resultAddr = task.resultAddr;
  std::memcpy(config_.yQuant, task.param.quant.yQt, kQuantTableSize);
  std::memcpy(config_.cbQuant, task.param.quant.cbQt, kQuantTableSize);
  std::memcpy(config_.crQuant, task.param.quant.crQt, kQuantTableSize);
  JpegeParserHuffmanParam(task.param.huffman);
  OVRA_TLOGI(kTag,
             "input yuv data isYuv420:%u, swapYuv %u, swapUv %u, widthMinus1:%u, heightMinus1:%u, yStride:%u\n",
             config_.isYuv420, config_.swapYuv, config_.swapUv, config_.widthMinus1, config_.heightMinus1,
             config_.yStride);
}

void JpegeParser::JpegeParserHuffmanParam(const HuffmanParam& huffman) {
  // Index 2 of the channel's three tables is not read, so both chroma components share index 1.
  std::memcpy(config_.lumaDcBits, huffman.dc[0].bits, kHuffmanBitsSize);
  std::memcpy(config_.lumaDcValues, huffman.dc[0].val, kHuffmanDcValSize);
  std::memcpy(config_.chromaDcBits, huffman.dc[1].bits, kHuffmanBitsSize);
  std::memcpy(config_.chromaDcValues, huffman.dc[1].val, kHuffmanDcValSize);
  std::memcpy(config_.lumaAcBits, huffman.ac[0].bits, kHuffmanBitsSize);
  std::memcpy(config_.lumaAcValues, huffman.ac[0].val, kHuffmanAcValSize);
  std::memcpy(config_.chromaAcBits, huffman.ac[1].bits, kHuffmanBitsSize);
  std::memcpy(config_.chromaAcValues, huffman.ac[1].val, kHuffmanAcValSize);
}

void JpegeParser::GetVpuConfig(JpegeConfig& config) const {
  // The copy stops at reserved2, so a new field reaches the caller only if placed before it.
  std::memcpy(&config, &config_, offsetof(JpegeConfig, reserved2));
}

}  // namespace Jpege
}  // namespace Ovra
