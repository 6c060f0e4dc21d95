// The sample program: a user of libtvl_ovra_media on the simulated machine.
// It calls the library's public C API only and shows what it answers: the
// library's version, the media service start, the buffer layout that each
// module needs for a 1920x1080 picture, a vision channel, and a refused call
// with its code, the library's reason and the error report it raised. Then
// it plays the graph engine: it builds a "Resize" operator of a graph
// context into its own entry memory, launches the entry on a stream of its
// own and frees it, and has a "ResizeV2" operator with a mode it does not
// take refused. A step that fails makes the exit status 1; the refusals are
// only shown (on chip types 2 and 4, whose media service runs behind the
// host-device channel, the vision layouts and the graph operators are
// refused too).
//
//   TAVEN_SIM_CHIP_TYPE=7 ./ovra_sample     another chip edition
//   TAVEN_SIM_LOG_LEVEL=info ./ovra_sample  the library's log lines on stderr
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "ko_mpi_sys.h"
#include "ko_mpi_vpc.h"
#include "ovra_graph.h"
#include "sample_reports.h"
#include "taven/runtime.h"
#include "taven_sim/graph.h"
#include "taven_sim/sim.h"

namespace {

using sample::Expect;

// Whether the chip runs the vision processor on the host side, which the
// graph operators build on.
bool HostVision() {
  static const uint32_t kChips[] = {5, 7, 8};
  const uint32_t chip = taven_sim::GetConfig().chip_type;
  return std::find(std::begin(kChips), std::end(kChips), chip) != std::end(kChips);
}

// The text of a library log line after its prefix ("[...] [tid:N] ").
std::string MessageOf(const std::string& line) {
  for (const char* marker : {"] [tid:", "] [T"}) {
    const std::string::size_type at = line.find(marker);
    if (at == std::string::npos) continue;
    const std::string::size_type end = line.find("] ", at + 2);
    if (end != std::string::npos) return line.substr(end + 2);
  }
  return line;
}

// What the library said about the last call: its error lines and its error
// reports, as the logging service and the error manager received them.
void PrintWhatTheLibrarySaid() {
  for (const taven_sim::LogLine& line : taven_sim::Logs()) {
    if (line.level == taven_sim::kError) std::printf("    log: %s\n", MessageOf(line.text).c_str());
  }
  sample::PrintReports();
  taven_sim::ResetCaptures();
}

void PrintAnswer(const char* call, int32_t code) {
  sample::PrintCode(call, code);
  PrintWhatTheLibrarySaid();
}

void PrintAlignment() {
  const struct {
    uint32_t modType;
    const char* module;
  } modules[] = {
      {KO_ALIGN_MOD_VPC, "vision"},        {KO_ALIGN_MOD_VENC, "video encode"}, {KO_ALIGN_MOD_VDEC, "video decode"},
      {KO_ALIGN_MOD_JPEGE, "JPEG encode"}, {KO_ALIGN_MOD_JPEGD, "JPEG decode"}, {KO_ALIGN_MOD_PNGD, "PNG decode"},
      {KO_ALIGN_MOD_OVRA, "general rule"},
  };
  ko_img_base_info picture{};
  picture.width = 1920;
  picture.height = 1080;
  picture.format = KO_PIXEL_FORMAT_YUV_SEMIPLANAR_420;
  std::printf("buffer layout of a 1920x1080 yuv420sp picture:\n");
  for (const auto& m : modules) {
    ko_img_align_info align{};
    const int32_t code = ko_mpi_sys_get_image_align_info(&m.modType, 1, &picture, &align);
    if (code != 0) {
      std::printf("  %-13s refused with 0x%08" PRIX32 "\n", m.module, static_cast<uint32_t>(code));
      PrintWhatTheLibrarySaid();
      continue;
    }
    std::printf("  %-13s width stride %5u, height stride %5u, %9" PRIu64 " bytes\n", m.module, align.width_stride,
                align.height_stride, align.img_buf_size);
  }
}

// A graph operator from a 1920x1080 picture to a 640x480 one, both in the
// device memory at `pictures`, built into the caller's entry and argument
// memory.
int32_t BuildResize(const char* type, size_t modeAttr, const char* mode, void* pictures, std::vector<uint32_t>& entries,
                    std::vector<uint8_t>& args) {
  taven_sim::GraphOp op(type);
  op.AddInput(gx::FORMAT_NHWC, gx::DT_UINT8, {1, 1080, 1920, 3});
  op.AddOutput(gx::FORMAT_NHWC, gx::DT_UINT8, {1, 480, 640, 3});
  op.StringAttr(modeAttr, mode);
  OvraSqeInfo info{entries.data(), static_cast<uint32_t>(entries.size() * 4), 0, args.data(),
                   static_cast<uint32_t>(args.size())};
  return Ovra::BuildOvraCmdlistV2(op.Context(), {pictures, pictures}, info);
}

void PrintGraphResize() {
  void* pictures = nullptr;
  // The graph engine's own device memory, from the runtime.
  if (!Expect(rtMalloc(&pictures, 1920ull * 1080 * 3, 0, 0) == RT_ERROR_NONE, "device memory for the graph pictures")) {
    return;
  }
  std::vector<uint32_t> entries(160);  // ten 64-byte entries
  std::vector<uint8_t> args(204800);
  const int32_t built = BuildResize("Resize", 4, "linear", pictures, entries, args);
  PrintAnswer("graph operator Resize (linear) 1920x1080 to 640x480", built);
  if (HostVision()) Expect(built == 0, "graph operator Resize");
  if (built == 0) {
    std::printf("  entry 0: type 0x%X, TLV list of %u bytes in an area of %u bytes\n", entries[0], entries[8],
                entries[2]);
    rtStream_t stream = nullptr;
    if (Expect(rtStreamCreate(&stream, 0) == RT_ERROR_NONE, "graph stream")) {
      const int32_t launched = Ovra::WexaMultipleTaskLaunch(entries.data(), 1, stream);
      PrintAnswer("  launched on the graph stream", launched);
      Expect(launched == 0, "launch on the graph stream");
      Expect(rtStreamSynchronize(stream) == RT_ERROR_NONE, "synchronise the graph stream");
      (void)rtStreamDestroy(stream);
    }
    Ovra::FreeSqeReadOnlyMem(entries.data());
    std::printf("  its command-list memory freed\n");
  }
  PrintAnswer("graph operator ResizeV2 (linear)", BuildResize("ResizeV2", 0, "linear", pictures, entries, args));
  (void)rtFree(pictures);
}

}  // namespace

int main() {
  sample::PrintMachine();
  taven_sim::ResetCaptures();  // what the library said while it loaded

  uint32_t major = 0, minor = 0, patch = 0;
  if (Expect(ko_mpi_ovra_get_version(&major, &minor, &patch) == 0, "the library's version")) {
    std::printf("libtvl_ovra_media %u.%u.%u\n", major, minor, patch);
  }

  const int32_t started = ko_mpi_sys_init();
  PrintAnswer("media service start", started);
  Expect(started == 0, "media service start");

  PrintAlignment();

  // The channel attributes are taken but not read (vpc_sample shows a
  // crop-resize on such a channel).
  const ko_vpc_chn_attr attr = {{0, 4096, 4096}};
  const int32_t channel = ko_mpi_vpc_create_chn(0, &attr);
  PrintAnswer("vision channel 0", channel);
  if (Expect(channel == 0, "vision channel 0")) {
    const int32_t destroyed = ko_mpi_vpc_destroy_chn(0);
    PrintAnswer("vision channel 0 destroyed", destroyed);
    Expect(destroyed == 0, "destroy vision channel 0");
  }

  // A request the library refuses: module type 6 does not exist.
  const uint32_t unknownModule = 6;
  ko_img_base_info picture{};
  picture.width = 1920;
  picture.height = 1080;
  picture.format = KO_PIXEL_FORMAT_YUV_SEMIPLANAR_420;
  ko_img_align_info align{};
  PrintAnswer("layout for module type 6", ko_mpi_sys_get_image_align_info(&unknownModule, 1, &picture, &align));

  PrintGraphResize();

  if (started == 0) {
    const int32_t stopped = ko_mpi_sys_exit();
    PrintAnswer("media service stop", stopped);
    Expect(stopped == 0, "media service stop");
  }
  return sample::ExitStatus();
}
