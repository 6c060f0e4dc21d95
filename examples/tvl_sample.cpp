// The second sample program: a user of libtvl_ovra, the descriptor media
// library, on the simulated machine. It calls the library's public C API
// only: its first call makes the library ask the device for the media
// engine's version and choose its processors; the sample shows the answer,
// the processor pair that answer selects, and refused calls with their codes
// and the error reports they raised.
//
// Then it creates a picture descriptor and a batch of four pictures in the
// configured run mode, prints the lengths of their device images and
// destroys them; and it creates an image channel descriptor, sets its mode,
// creates the channel on the simulated device, prints the notify (engine
// version 100) or event (200) id and the extension area that the device's
// channel image holds; on that channel it queues a resize of a 1920x1080
// picture and a JPEG decode of a small stream compressed with libjpeg-turbo
// on a stream of its own, every picture and the stream in device memory,
// synchronises the stream, prints the output descriptors of the operations
// that were queued as the device left them (engines 100 and 200: the kernels
// write the descriptors' return code, which the sample scripts to 7; engine
// 300: the media library's bridges fill in the decoded picture), and
// destroys channel and descriptor.
//
// A step that fails makes the exit status 1; the refused calls are only
// shown, and so is everything after an engine answer the library refuses.
//
//   TAVEN_SIM_OVRA_VERSION=200003 ./tvl_sample   another engine (200, kernel 3)
//   TAVEN_SIM_OVRA_VERSION=99 ./tvl_sample       an answer the library refuses
//   TAVEN_SIM_RUN_MODE=0 ./tvl_sample            the library runs on the device
//   TAVEN_SIM_OVRA_VERSION=300004 TAVEN_SIM_CHIP_TYPE=7 ./tvl_sample
//                                                engine 300: channel and resize go
//                                                through the media library's bridges
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "jpeg_picture.h"
#include "sample_reports.h"
#include "taven/runtime.h"
#include "taven_sim/device.h"
#include "taven_sim/sim.h"
#include "tvl_ovra.h"

namespace {

using sample::Expect;

constexpr uint32_t kHostToDevice = 1;
constexpr uint32_t kJpegWidth = 96;
constexpr uint32_t kJpegHeight = 64;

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

// Every descriptor starts with the head {device address, length} of its
// device image; the sample reads the length from the record it was given.
template <typename Desc>
size_t DeviceImageLength(const Desc* desc) {
  uint64_t head[2] = {0, 0};
  std::memcpy(head, desc, sizeof(head));
  return static_cast<size_t>(head[1]);
}

// The engine version of the device's answer.
uint32_t EngineOf(uint32_t answer) { return answer >= 100000 ? answer / 1000 : answer; }

// Whether the library takes the answer and chooses processors for it.
bool KnownEngine(uint32_t answer) {
  const uint32_t engine = EngineOf(answer);
  return engine == 100 || engine == 200 || engine == 300;
}

// The processors the library chooses for an engine version.
const char* ProcessorPair(uint32_t answer) {
  switch (EngineOf(answer)) {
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

// The channel image as the device's create kernel saw it: its address is
// the second address of the kernel's argument block (byte 28).
void PrintChannelImage() {
  for (const taven_sim::Launch& launch : taven_sim::Launches()) {
    for (const taven_sim::LaunchedTask& task : launch.tasks) {
      if (task.kernel_name.rfind("OvraCreateChannel", 0) != 0 || task.args.size() < 36) continue;
      uint64_t address = 0;
      std::memcpy(&address, task.args.data() + 28, sizeof(address));
      const auto* image = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(address));
      uint32_t head[5];
      std::memcpy(head, image, sizeof(head));
      std::printf("channel image: notify or event id %u, mode %u, retCode %u, extension area of %u bytes:", head[0],
                  head[1], head[2], head[4]);
      for (uint32_t i = 0; i < head[4] && i < 1024; ++i) std::printf(" %02x", image[20 + i]);
      std::printf("%s\n", head[4] == 0 ? " (empty)" : "");
    }
  }
}

void PrintPicture(const char* name, const tvlovraPicDesc* picture) {
  std::printf("%s: %ux%u, format %u, retCode %u\n", name, tvlovraGetPicDescWidth(picture),
              tvlovraGetPicDescHeight(picture), static_cast<uint32_t>(tvlovraGetPicDescFormat(picture)),
              tvlovraGetPicDescRetCode(picture));
}

// A 4:2:0 picture descriptor of `width` x `height` over device memory of
// its size, which `memory` receives; false when the memory could not be had.
bool DevicePicDesc(tvlovraPicDesc* picture, uint32_t width, uint32_t height, void** memory) {
  const uint32_t size = width * height * 3 / 2;
  if (tvlovraMalloc(memory, size) != TVL_OVRA_SUCCESS) return false;
  tvlovraSetPicDescData(picture, *memory);
  tvlovraSetPicDescSize(picture, size);
  tvlovraSetPicDescFormat(picture, PIXEL_FORMAT_YUV_SEMIPLANAR_420);
  tvlovraSetPicDescWidth(picture, width);
  tvlovraSetPicDescHeight(picture, height);
  tvlovraSetPicDescWidthStride(picture, width);
  tvlovraSetPicDescHeightStride(picture, height);
  return true;
}

// A resize and a JPEG decode queued on the sample's stream; the outputs are
// valid once the stream is synchronised.
void RunOperations(tvlovraChannelDesc* channel) {
  const std::vector<unsigned char> jpeg = sample::CompressedPicture(kJpegWidth, kJpegHeight);
  rtStream_t stream = nullptr;
  void* jpegMem = nullptr;
  void* inputMem = nullptr;
  void* resizedMem = nullptr;
  void* decodedMem = nullptr;
  uint32_t decodedSize = 0;
  tvlovraPicDesc* input = tvlovraCreatePicDesc();
  tvlovraPicDesc* resized = tvlovraCreatePicDesc();
  tvlovraPicDesc* decoded = tvlovraCreatePicDesc();
  tvlovraResizeConfig* config = tvlovraCreateResizeConfig();
  const bool ready =
      rtStreamCreate(&stream, 0) == RT_ERROR_NONE && input != nullptr && resized != nullptr && decoded != nullptr &&
      config != nullptr && tvlovraMalloc(&jpegMem, jpeg.size()) == TVL_OVRA_SUCCESS &&
      rtMemcpy(jpegMem, jpeg.size(), jpeg.data(), jpeg.size(), kHostToDevice) == RT_ERROR_NONE &&
      tvlovraJpegPredictDecSize(jpeg.data(), static_cast<uint32_t>(jpeg.size()), PIXEL_FORMAT_YUV_SEMIPLANAR_420,
                                &decodedSize) == TVL_OVRA_SUCCESS &&
      tvlovraMalloc(&decodedMem, decodedSize) == TVL_OVRA_SUCCESS && DevicePicDesc(input, 1920, 1080, &inputMem) &&
      DevicePicDesc(resized, 640, 360, &resizedMem);
  if (Expect(ready, "the operations' stream, descriptors and device memory")) {
    taven_sim::SetOvraOperationRetCode(7);
    tvlovraSetPicDescData(decoded, decodedMem);
    tvlovraSetPicDescSize(decoded, decodedSize);
    tvlovraSetPicDescFormat(decoded, PIXEL_FORMAT_YUV_SEMIPLANAR_420);
    std::printf("JPEG stream of %zu bytes (%ux%u), decoded size %u bytes\n", jpeg.size(), kJpegWidth, kJpegHeight,
                decodedSize);
    std::printf("the simulated image kernels (engines 100 and 200) write return code 7 into the output descriptors\n");
    taven_sim::ResetCaptures();  // what the set-up made the library say
    const tvlovraError resizeQueued = tvlovraVpcResizeAsync(channel, input, resized, config, stream);
    PrintAnswer("queue a resize", resizeQueued);
    Expect(resizeQueued == TVL_OVRA_SUCCESS, "queue a resize");
    const tvlovraError decodeQueued =
        tvlovraJpegDecodeAsync(channel, jpegMem, static_cast<uint32_t>(jpeg.size()), decoded, stream);
    PrintAnswer("queue a JPEG decode", decodeQueued);
    Expect(decodeQueued == TVL_OVRA_SUCCESS, "queue a JPEG decode");
    const rtError_t synchronised = rtStreamSynchronize(stream);
    std::printf("synchronise the stream: %d\n", synchronised);
    if (Expect(synchronised == RT_ERROR_NONE, "synchronise the stream")) {
      if (resizeQueued == TVL_OVRA_SUCCESS) PrintPicture("resize output", resized);
      if (decodeQueued == TVL_OVRA_SUCCESS) PrintPicture("JPEG decode output", decoded);
    }
    taven_sim::SetOvraOperationRetCode(0);
  } else {
    PrintWhatTheLibrarySaid();
  }
  tvlovraDestroyResizeConfig(config);
  tvlovraDestroyPicDesc(decoded);
  tvlovraDestroyPicDesc(resized);
  tvlovraDestroyPicDesc(input);
  for (void* memory : {jpegMem, inputMem, resizedMem, decodedMem}) {
    if (memory != nullptr) tvlovraFree(memory);
  }
  if (stream != nullptr) rtStreamDestroy(stream);
  taven_sim::ResetCaptures();
}

// `expected`: the library chose processors, so every step must succeed.
void RunImageChannel(bool expected) {
  tvlovraChannelDesc* channel = tvlovraCreateChannelDesc();
  if (channel == nullptr) {
    std::printf("channel descriptor: not created\n");
    PrintWhatTheLibrarySaid();
    if (expected) Expect(false, "create the channel descriptor");
    return;
  }
  std::printf("channel descriptor: channel id %llu\n",
              static_cast<unsigned long long>(tvlovraGetChannelDescChannelId(channel)));
  taven_sim::ResetCaptures();
  PrintAnswer("set the channel mode to VPC and JPEG decode",
              tvlovraSetChannelDescMode(channel, OVRA_CHANNEL_MODE_VPC | OVRA_CHANNEL_MODE_JPEGD));
  taven_sim::ClearLaunches();
  const tvlovraError created = tvlovraCreateChannel(channel);
  PrintAnswer("create the image channel", created);
  if (expected) Expect(created == TVL_OVRA_SUCCESS, "create the image channel");
  if (created == TVL_OVRA_SUCCESS) {
    PrintChannelImage();
    RunOperations(channel);
    const tvlovraError destroyed = tvlovraDestroyChannel(channel);
    PrintAnswer("destroy the image channel", destroyed);
    Expect(destroyed == TVL_OVRA_SUCCESS, "destroy the image channel");
  }
  const tvlovraError gone = tvlovraDestroyChannelDesc(channel);
  PrintAnswer("destroy the channel descriptor", gone);
  Expect(gone == TVL_OVRA_SUCCESS, "destroy the channel descriptor");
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

  // Descriptors: placed by the run mode (1 host record and device image,
  // 0 one device block).
  std::printf("run mode %u\n", taven_sim::GetConfig().run_mode);
  tvlovraPicDesc* picture = tvlovraCreatePicDesc();
  tvlovraBatchPicDesc* batch = tvlovraCreateBatchPicDesc(4);
  if (picture == nullptr || batch == nullptr) {
    std::printf("descriptors: not created\n");
    PrintWhatTheLibrarySaid();
    if (KnownEngine(answer)) Expect(false, "create the picture and batch descriptors");
  } else {
    tvlovraSetPicDescWidth(picture, 1920);
    tvlovraSetPicDescHeight(picture, 1080);
    std::printf("picture descriptor %ux%u: device image of %zu bytes\n", tvlovraGetPicDescWidth(picture),
                tvlovraGetPicDescHeight(picture), DeviceImageLength(picture));
    std::printf("batch of 4 pictures: device image of %zu bytes\n", DeviceImageLength(batch));
  }
  PrintAnswer("destroy the picture descriptor", tvlovraDestroyPicDesc(picture));
  PrintAnswer("destroy the batch", tvlovraDestroyBatchPicDesc(batch));
  RunImageChannel(KnownEngine(answer));
  const size_t left = taven_sim::LiveMemory().size();
  std::printf("blocks left on the device: %zu\n", left);
  Expect(left == 0, "every device block freed");
  return sample::ExitStatus();
}
