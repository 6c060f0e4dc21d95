// The vision sample: a user of libtvl_ovra_media's vision C API on the
// simulated machine. It starts the media service, creates vision channel 0,
// crop-resizes a 1920x1080 4:2:0 picture to 640x360 in device memory from
// the runtime, fetches the result by its task id, destroys the channel, and
// shows a refused call with its code and the report the library raised. A
// step that fails makes the exit status 1; the refusal is only shown.
//
//   TAVEN_SIM_CHIP_TYPE=7 ./vpc_sample     another chip edition
//   TAVEN_SIM_LOG_LEVEL=info ./vpc_sample  the library's log lines on stderr
//   LD_LIBRARY_PATH=<build>/platform/adapter/full TAVEN_SIM_RUN_MODE=0 ./vpc_sample
//                                          the library runs on the device, over
//                                          the on-device adapter's test build
#include <cstdio>

#include "ko_mpi_sys.h"
#include "ko_mpi_vpc.h"
#include "device_picture.h"
#include "sample_reports.h"
#include "taven/runtime.h"
#include "taven_sim/sim.h"

namespace {

using sample::DevicePicture;
using sample::Expect;
using sample::FreePicture;
using sample::PrintAnswer;

}  // namespace

int main() {
  sample::PrintMachine();
  taven_sim::ResetCaptures();  // what the library said while it loaded

  const int32_t started = ko_mpi_sys_init();
  PrintAnswer("media service start", started);
  if (started != 0 && taven_sim::GetConfig().run_mode == 0) {
    std::printf("  (in device run mode the library opens libmpi_ovra_adapter.so: put the folder\n"
                "   platform/adapter/full of the build on LD_LIBRARY_PATH)\n");
  }
  if (!Expect(started == 0, "media service start")) return sample::ExitStatus();

  const ko_vpc_chn_attr attr = {{0, 4096, 4096}};
  const int32_t created = ko_mpi_vpc_create_chn(0, &attr);
  PrintAnswer("vision channel 0", created);
  Expect(created == 0, "vision channel 0");

  const ko_vpc_pic_info source = DevicePicture(1920, 1080);
  const ko_vpc_pic_info dest = DevicePicture(640, 360);
  if (created == 0 && Expect(source.picture_address != 0 && dest.picture_address != 0, "pictures in device memory")) {
    ko_vpc_crop_resize_region region{};
    region.dest_pic_info = dest;
    region.crop_region.crop_width = 1920;
    region.crop_region.crop_height = 1080;
    region.resize_info.resize_width = 640;
    region.resize_info.resize_height = 360;
    uint32_t taskId = 0;
    const int32_t launched = ko_mpi_vpc_crop_resize(0, &source, &region, 1, &taskId, -1);
    PrintAnswer("crop-resize 1920x1080 to 640x360", launched);
    if (Expect(launched == 0, "crop-resize")) {
      std::printf("  task id %u\n", taskId);
      const int32_t fetched = ko_mpi_vpc_get_process_result(0, taskId, -1);
      PrintAnswer("result of the crop-resize", fetched);
      Expect(fetched == 0, "result of the crop-resize");
    }

    // A request the library refuses: a crop-resize of no region.
    PrintAnswer("crop-resize of 0 regions", ko_mpi_vpc_crop_resize(0, &source, &region, 0, &taskId, -1));
  }
  if (created == 0) {
    const int32_t destroyed = ko_mpi_vpc_destroy_chn(0);
    PrintAnswer("vision channel 0 destroyed", destroyed);
    Expect(destroyed == 0, "destroy vision channel 0");
  }
  FreePicture(source);
  FreePicture(dest);

  const int32_t stopped = ko_mpi_sys_exit();
  PrintAnswer("media service stop", stopped);
  Expect(stopped == 0, "media service stop");
  return sample::ExitStatus();
}
