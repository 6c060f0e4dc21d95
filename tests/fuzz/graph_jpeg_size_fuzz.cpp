// libFuzzer target of the JPEG decode kernels' workspace-size query: the
// bytes, behind a 16-byte head that names them (offset 16, their length),
// are input 0's host data of a "DecodeAndCropJpeg" operator. Any bytes must
// end in 0 or -1 without reading outside input 0, leaking or letting an
// exception out; an answered size is a whole number of 64 x 16 blocks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ovra_graph.h"
#include "taven_sim/graph.h"
#include "taven_sim/sim.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  taven_sim::EnableAllLogLevels();  // format every log line, debug ones too
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Exactly sized, so that AddressSanitizer sees any read past the end.
  std::vector<uint8_t> host(16 + size);
  const uint64_t offset = 16;
  const uint64_t length = size;
  std::memcpy(host.data(), &offset, sizeof(offset));
  std::memcpy(host.data() + 8, &length, sizeof(length));
  if (size != 0) std::memcpy(host.data() + 16, data, size);

  taven_sim::GraphOp op("DecodeAndCropJpeg");
  op.AddInput(gx::FORMAT_ND, gx::DT_UINT8, {static_cast<int64_t>(host.size())}).Host(std::move(host));
  op.AddInput(gx::FORMAT_ND, gx::DT_UINT32, {4}).Values(std::vector<uint32_t>{0, 0, 16, 16});
  op.AddOutput(gx::FORMAT_NHWC, gx::DT_UINT8, {1, 16, 16, 3});
  op.StringAttr(6, "HWC");
  uint64_t bytes = 1;
  const int32_t ret = Ovra::CalcOpWorkspaceMemSize(op.Context(), bytes);
  if (ret != 0 && ret != -1) std::abort();
  if (ret == 0 && bytes % (64 * 16) != 0) std::abort();
  if (ret != 0 && bytes != 1) std::abort();  // untouched on failure

  taven_sim::ResetCaptures();
  return 0;
}
