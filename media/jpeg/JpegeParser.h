// The hardware JPEG encoder's configuration of one prepared task record:
// input planes and swap flags by pixel format, the output and result
// addresses, the three scaled quantisation tables and the luma (table 0) and
// chroma (table 1) Huffman tables. Built, read once and dropped; no failure
// path. Not thread-safe.
#pragma once

#include "jpeg/JpegeTaskInfo.h"
#include "jpeg/JpegeTlvList.h"

namespace Ovra {
namespace Jpege {

class JpegeParser {
 public:
  explicit JpegeParser(const TaskInfo& task);

  void JpegeParserHuffmanParam(const HuffmanParam& huffman);
  // The 668 prepared bytes into `config` (its last four bytes untouched).
  void GetVpuConfig(JpegeConfig& config) const;

 private:
  JpegeConfig config_{};
};

}  // namespace Jpege
}  // namespace Ovra
