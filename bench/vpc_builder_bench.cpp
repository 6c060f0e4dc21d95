// Cost of filling the vision configuration of one pipeline step and of
// writing it as a TLV node, next to a memcpy of the node's bytes: the floor
// of any encoding that copies the payloads.
//
//   BM_Step/MainChnWithResize defaults, pictures, SetPipeProcess (the main
//                             channel frame) and one resize unit, per edition
//   BM_Step/YuvScale          the same frame and a YUV-scaler resize with one
//                             pre-scale (coefficient tables included)
//   BM_BuildNode              BuildTlvNode of a plain step (1408 bytes) and
//                             of a YUV-scale step (3944 bytes)
//   BM_MemcpyNode             memcpy of the same byte counts
// Counters: ns per step or node (the benchmark's time), bytes_per_second.
// A node build copies each element through the bounds-checked memcpy_s of the
// platform, whose stand-in also counts every call: part of the gap to memcpy.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "bench_support.h"
#include "engine/OvraTlvEncoder.h"
#include "vpc/config/VpcCfgBuilder.h"
#include "vpc/config/VpcTlvNodeBuilder.h"

namespace {

using namespace Ovra::Vpc;

// address, buffer size, width, height, width stride, height stride, format
const ko_vpc_pic_info kSrc = {0x10000000, 3110400, 1920, 1080, 1920, 1080, KO_PIXEL_FORMAT_YUV_SEMIPLANAR_420};
const ko_vpc_pic_info kDst = {0x20000000, 1555200, 960, 540, 2880, 540, KO_PIXEL_FORMAT_RGB_888};
const ko_vpc_pic_info kSmallDst = {0x20000000, 51840, 240, 135, 240, 136, KO_PIXEL_FORMAT_YUV_SEMIPLANAR_420};

std::shared_ptr<VpcCfgBuilder> MakeBuilder(int64_t chip) {
  ovra_bench::QuietMachine();
  return VpcCfgBuilder::CreateVpcCfgBuilder(static_cast<ovra::ChipType>(chip));
}

void ResizeStep(VpcCfgBuilder& b) {
  b.SetDefaultVal();
  b.SetKernelFmt(VPC_FMT_RGB888_PACKED);
  b.SetPicInfo(kSrc, kDst, nullptr, 0);
  b.SetPipeProcess();
  b.SetPipeResize({960, 540, 0}, 1920, 1080, 0);
}

void YuvScaleStep(VpcCfgBuilder& b) {
  b.SetDefaultVal();
  b.SetKernelFmt(VPC_FMT_YUV444_PACKED);
  b.SetPicInfo(kSrc, kSmallDst, nullptr, 0);
  b.SetPipeProcess();
  b.SetPipeYuvScale({240, 135, 5}, 1920, 1080, 0);
}

void BM_Step(benchmark::State& state, void (*step)(VpcCfgBuilder&)) {
  std::shared_ptr<VpcCfgBuilder> builder = MakeBuilder(state.range(0));
  for (auto _ : state) {
    step(*builder);
    benchmark::DoNotOptimize(builder->Payloads());
  }
  state.SetLabel(state.range(0) == ovra::kChipTarnV2 ? "TarnV2" : "PellV2");
}
BENCHMARK_CAPTURE(BM_Step, MainChnWithResize, &ResizeStep)->Arg(ovra::kChipTarnV2)->Arg(ovra::kChipPellV2A);
BENCHMARK_CAPTURE(BM_Step, YuvScale, &YuvScaleStep)->Arg(ovra::kChipTarnV2)->Arg(ovra::kChipPellV2A);

constexpr uint32_t kListBytes = 1 << 20;

// A vision list in a 1 MiB buffer, started again whenever the next node
// would not fit, so that no build fails.
class NodeList {
 public:
  NodeList() : buf_(kListBytes) { Restart(); }
  void Restart() {
    encoder_.SetTlvBuf(buf_.data(), kListBytes);
    encoder_.InitTlvBuf(0);
    encoder_.AddTlvBatch();
  }
  Ovra::OvraTlvEncoder& Room(uint32_t nodeBytes) {
    if (encoder_.GetActualSizeUsed() + nodeBytes + 1 > kListBytes) Restart();
    return encoder_;
  }

 private:
  std::vector<uint8_t> buf_;
  Ovra::OvraTlvEncoder encoder_;
};

// Bytes of the node that the builder's current step makes.
uint32_t NodeSize(const std::shared_ptr<VpcCfgBuilder>& builder) {
  NodeList list;
  Ovra::OvraTlvEncoder& encoder = list.Room(0);
  const uint32_t before = encoder.GetActualSizeUsed();
  VpcTlvNodeBuilder().BuildTlvNode(builder, encoder);
  return encoder.GetActualSizeUsed() - before;
}

void PrepareNode(const std::shared_ptr<VpcCfgBuilder>& builder, int64_t kind) {
  if (kind == 0) {
    ResizeStep(*builder);
    builder->SetPipeResize({1920, 1080, 0}, 1920, 1080, 0);  // equal sizes: a plain step
  } else {
    YuvScaleStep(*builder);
  }
}

void BM_BuildNode(benchmark::State& state) {
  std::shared_ptr<VpcCfgBuilder> builder = MakeBuilder(ovra::kChipTarnV2);
  PrepareNode(builder, state.range(0));
  const uint32_t nodeBytes = NodeSize(builder);
  const VpcTlvNodeBuilder nodes;
  NodeList list;
  for (auto _ : state) {
    const bool built = nodes.BuildTlvNode(builder, list.Room(nodeBytes));
    benchmark::DoNotOptimize(built);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * nodeBytes);
  state.counters["node_bytes"] = nodeBytes;
}
BENCHMARK(BM_BuildNode)->Arg(0)->Arg(1);

void BM_MemcpyNode(benchmark::State& state) {
  std::shared_ptr<VpcCfgBuilder> builder = MakeBuilder(ovra::kChipTarnV2);
  PrepareNode(builder, state.range(0));
  const uint32_t nodeBytes = NodeSize(builder);
  std::vector<uint8_t> src(nodeBytes, 0x5A);
  std::vector<uint8_t> dst(kListBytes);
  uint32_t at = 0;
  for (auto _ : state) {
    if (at + nodeBytes > kListBytes) at = 0;
    uint8_t* out = dst.data() + at;
    benchmark::DoNotOptimize(out);
    std::memcpy(out, src.data(), nodeBytes);
    benchmark::ClobberMemory();
    at += nodeBytes;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * nodeBytes);
  state.counters["node_bytes"] = nodeBytes;
}
BENCHMARK(BM_MemcpyNode)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
