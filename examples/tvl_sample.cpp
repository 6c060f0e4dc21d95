// The second sample program: a user of libtvl_ovra, the descriptor media
// library, on the simulated machine. It calls the library's public C API
// only: its first call makes the library ask the device for the media
// engine's version and choose its processors; the sample shows the answer,
// the processor pair that answer selects, and refused calls with their codes
// and the error reports they raised.
//
//   TAVEN_SIM_OVRA_VERSION=200003 ./tvl_sample   another engine (200, kernel 3)
//   TAVEN_SIM_OVRA_VERSION=99 ./tvl_sample       an answer the library refuses
#include <cstdio>
#include <string>

#include "sample_reports.h"
#include "taven_sim/device.h"
#include "taven_sim/sim.h"
#include "tvl_ovra.h"

namespace {

// The text of a library log line after its prefix ("[file:line]tid function: ").
std::string MessageOf(const std::string& line) {
  const std::string::size_type at = line.find(": ");
  return at == std::string::npos ? line : line.substr(at + 2);
}

// What the library said about the last call (info and error lines) and the
// error reports it raised.
void PrintWhatTheLibrarySaid() {
  for (const taven_sim::LogLine& line : taven_sim::Logs()) {
    if (line.level == taven_sim::kInfo || line.level == taven_sim::kError) {
      std::printf("    log: %s\n", MessageOf(line.text).c_str());
    }
  }
  sample::PrintReports();
  taven_sim::ResetCaptures();
}

void PrintAnswer(const char* call, tvlovraError code) {
  if (code == TVL_OVRA_SUCCESS) {
    std::printf("%s: ok\n", call);
  } else {
    std::printf("%s: refused with %d\n", call, code);
  }
  PrintWhatTheLibrarySaid();
}

// The processors the library chooses for an engine version.
const char* ProcessorPair(uint32_t answer) {
  const uint32_t engine = answer >= 100000 ? answer / 1000 : answer;
  switch (engine) {
    case 100:
      return "version-100 image and video processors";
    case 200:
      return "version-200 image and video processors";
    case 300:
      return "version-300 image processor, version-200 video processor";
    default:
      return "none (the library stays without processors and asks again on the next call)";
  }
}

}  // namespace

int main() {
  const uint32_t answer = taven_sim::OvraVersionAnswer();
  std::printf("simulated device: the media engine answers %u\n", answer);
  taven_sim::ResetCaptures();

  // The first call: the library asks the device, then refuses the null
  // descriptor.
  PrintAnswer("create an image channel without a descriptor", tvlovraCreateChannel(nullptr));
  std::printf("processors chosen: %s\n", ProcessorPair(answer));

  // Colour conversion exists from engine version 200 on.
  PrintAnswer("colour conversion", tvlovraVpcConvertColorAsync(nullptr, nullptr, nullptr, nullptr));

  // PNG decode needs a control-CPU kernel version (the six-digit answers).
  uint32_t width = 0, height = 0;
  int32_t components = 0;
  PrintAnswer("PNG image information", tvlovraPngGetImageInfo(nullptr, 0, &width, &height, &components));
  return 0;
}
