// The sample program: a user of libtvl_ovra_media on the simulated machine.
// It calls the library's public C API only and shows what it answers: the
// library's version, the media service start, the buffer layout that each
// module needs for a 1920x1080 picture, a vision channel, and a refused call
// with its code, the library's reason and the error report it raised.
//
//   TAVEN_SIM_CHIP_TYPE=7 ./ovra_sample     another chip edition
//   TAVEN_SIM_LOG_LEVEL=info ./ovra_sample  the library's log lines on stderr
#include <cinttypes>
#include <cstdio>
#include <string>

#include "ko_mpi_sys.h"
#include "ko_mpi_vpc.h"
#include "sample_reports.h"
#include "taven_sim/sim.h"

namespace {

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

}  // namespace

int main() {
  sample::PrintMachine();
  taven_sim::ResetCaptures();  // what the library said while it loaded

  uint32_t major = 0, minor = 0, patch = 0;
  if (ko_mpi_ovra_get_version(&major, &minor, &patch) == 0) {
    std::printf("libtvl_ovra_media %u.%u.%u\n", major, minor, patch);
  }

  const int32_t started = ko_mpi_sys_init();
  PrintAnswer("media service start", started);

  PrintAlignment();

  // The channel attributes are taken but not read (vpc_sample shows a
  // crop-resize on such a channel).
  const ko_vpc_chn_attr attr = {{0, 4096, 4096}};
  const int32_t channel = ko_mpi_vpc_create_chn(0, &attr);
  PrintAnswer("vision channel 0", channel);
  if (channel == 0) PrintAnswer("vision channel 0 destroyed", ko_mpi_vpc_destroy_chn(0));

  // A request the library refuses: module type 6 does not exist.
  const uint32_t unknownModule = 6;
  ko_img_base_info picture{};
  picture.width = 1920;
  picture.height = 1080;
  picture.format = KO_PIXEL_FORMAT_YUV_SEMIPLANAR_420;
  ko_img_align_info align{};
  PrintAnswer("layout for module type 6", ko_mpi_sys_get_image_align_info(&unknownModule, 1, &picture, &align));

  if (started == 0) PrintAnswer("media service stop", ko_mpi_sys_exit());
  return 0;
}
