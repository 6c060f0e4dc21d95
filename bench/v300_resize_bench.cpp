// A version-300 resize through the descriptor media library and the real
// bridge into a vision interface that answers at once (the library's own
// cost: checks, media-channel lookup, conversions, bridge frame), against a
// condition-variable ping-pong, in the same run. Both libraries' objects
// are linked; the fakes stand behind the bridges through the wrapper
// manager's test seam.
//
// Counters: p50_us and p99_us per resize, pingpong_p50_us and
// x_pingpong_p50 = p50_us / pingpong_p50_us.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "ImageProcessorV300.h"
#include "api/ovra_export_frame.h"
#include "api/ovra_wrapper_manager.h"
#include "bench_support.h"
#include "not_supported_wrappers.h"
#include "ovra_channel_descs.h"
#include "ovra_descs.h"
#include "pingpong.h"

namespace {

class ImmediateSys : public ovra_test::NotSupportedSysWrapper {
 public:
  int32_t ko_mpi_sys_init_for_tvl() override { return 0; }
};

class ImmediateVpc : public ovra_test::NotSupportedVpcWrapper {
 public:
  int32_t ko_mpi_vpc_create_chn_for_tvl(int32_t* chn, const ko_vpc_chn_attr*) override {
    *chn = 3;
    return 0;
  }
  int32_t ko_mpi_vpc_destroy_chn(int32_t) override { return 0; }
  int32_t ko_mpi_vpc_resize_for_tvl(int32_t, const ko_vpc_pic_info*, ko_vpc_pic_info*, double, double, uint32_t,
                                    void*) override {
    return 0;
  }
};

class ImmediateFactory : public ovra::WrapperFactory {
 public:
  std::shared_ptr<ovra::IVdecWrapper> MakeVdecManager() const override { return nullptr; }
  std::shared_ptr<ovra::IVencWrapper> MakeVencManager() const override { return nullptr; }
  std::shared_ptr<ovra::IVpcWrapper> MakeVpcManager() const override { return std::make_shared<ImmediateVpc>(); }
  std::shared_ptr<ovra::IPngdWrapper> MakePngdManager() const override { return nullptr; }
  std::shared_ptr<ovra::ISysWrapper> MakeSysManager() const override { return std::make_shared<ImmediateSys>(); }
};

void BM_V300Resize(benchmark::State& state) {
  if (!ovra_bench::UseMachine(5, 1)) {
    state.SkipWithError("no platform record");
    return;
  }
  ovra::OvraWrapperManager manager(std::make_shared<const ImmediateFactory>());
  manager.InitOvraWrapper();
  ovra::ScopedExportManager scope(manager);
  tvl::ovra::ImageProcessorV300 processor;
  tvlovraChannelDesc channel;
  channel.ovraDesc.channelMode = 1;
  if (processor.tvlovraCreateChannel(&channel) != 0) {
    state.SkipWithError("channel creation failed");
    return;
  }
  tvlovraPicDesc input{};
  input.ovraPicDesc = {0x1000, 1, 1921, 1081, 1936, 1088, 1936 * 1088 * 3 / 2, 0, 0, {}};
  tvlovraPicDesc output{};
  output.ovraPicDesc = {0x900000, 1, 640, 480, 640, 480, 640 * 480 * 3 / 2, 0, 0, {}};
  tvlovraResizeConfig resize{};
  int stream = 0;
  std::vector<double> latencies;
  latencies.reserve(1 << 20);
  for (auto _ : state) {
    const ovra_bench::Clock::time_point start = ovra_bench::Clock::now();
    const tvlovraError ret = processor.tvlovraVpcResizeAsync(&channel, &input, &output, &resize, &stream);
    latencies.push_back(ovra_bench::MicrosSince(start));
    if (ret != 0) {
      state.SkipWithError("resize failed");
      break;
    }
  }
  (void)processor.tvlovraDestroyChannel(&channel);
  std::vector<double> pingPong = ovra_bench::PingPong(1, 20000);
  const double p50 = ovra_bench::Quantile(latencies, 0.50);
  const double pingPongP50 = ovra_bench::Quantile(pingPong, 0.50);
  state.counters["p50_us"] = p50;
  state.counters["p99_us"] = ovra_bench::Quantile(latencies, 0.99);
  state.counters["pingpong_p50_us"] = pingPongP50;
  state.counters["x_pingpong_p50"] = pingPongP50 > 0.0 ? p50 / pingPongP50 : 0.0;
}

BENCHMARK(BM_V300Resize);

}  // namespace

BENCHMARK_MAIN();
