// The JPEG decode sample: a user of libtvl_ovra_media's decode C API on the
// simulated machine. It starts the media service, compresses a small
// picture with libjpeg-turbo, copies the stream into media memory from
// ko_mpi_ovra_malloc, reads its image information, decodes it on a JPEG
// channel (payload type 26: create, receive start, send, get frame,
// destroy) and prints the decoded frame's size, format and strides. Then it
// encodes: a small 4:2:0 frame in media memory goes to a JPEG encode channel
// with its own output pool (create, send, get the stream, release, destroy),
// and the sample prints the stream's length, its first bytes and its last,
// copied back with the runtime's copy (the JPEG header: FF D8 first; the
// encoder's end marker FF D9 last). Chip type 8
// has no JPEG decode or encode: the sample then shows the refusals. Any
// other step that fails makes the exit status 1.
//
//   TAVEN_SIM_CHIP_TYPE=8 ./jpegd_sample   the edition without JPEG decode
//   TAVEN_SIM_LOG_LEVEL=info ./jpegd_sample the library's log lines on stderr
#include <cstdio>
#include <vector>

#include "jpeg_picture.h"
#include "ko_mpi_sys.h"
#include "ko_mpi_vdec.h"
#include "ko_mpi_venc.h"
#include "sample_reports.h"
#include "taven/runtime.h"
#include "taven_sim/sim.h"

namespace {

using sample::Expect;
using sample::PrintAnswer;

constexpr int32_t kChn = 0;
constexpr uint32_t kWidth = 96;
constexpr uint32_t kHeight = 64;
constexpr uint32_t kHostToDevice = 1;
constexpr uint32_t kDeviceToHost = 2;
constexpr int32_t kEncodeChn = 1;
constexpr uint32_t kEncodeWidth = 64;
constexpr uint32_t kEncodeHeight = 48;
constexpr uint32_t kEncodePool = 256 * 1024;

// Chip type 8 has no JPEG decode or encode: their refusals are the answers.
bool JpegOnChip() { return taven_sim::GetConfig().chip_type != 8; }

// A grey-to-white 4:2:0 (semi-planar) frame in media memory, encoded on a
// pooled JPEG channel; the stream must come back with a JPEG header.
void EncodeFrame() {
  const uint32_t lumaBytes = kEncodeWidth * kEncodeHeight;
  std::vector<unsigned char> nv12(lumaBytes * 3 / 2, 128);
  for (uint32_t i = 0; i < lumaBytes; ++i) nv12[i] = static_cast<unsigned char>(64 + (i % kEncodeWidth) * 3);
  void* frameMem = nullptr;
  if (!Expect(ko_mpi_ovra_malloc(0, &frameMem, nv12.size()) == 0, "media memory for the frame")) return;
  if (Expect(rtMemcpy(frameMem, nv12.size(), nv12.data(), nv12.size(), kHostToDevice) == RT_ERROR_NONE,
             "copy the frame into media memory")) {
    ko_venc_chn_attr attr{};
    attr.venc_attr.type = KO_PT_JPEG;
    attr.venc_attr.max_pic_width = kEncodeWidth;
    attr.venc_attr.max_pic_height = kEncodeHeight;
    attr.venc_attr.pic_width = kEncodeWidth;
    attr.venc_attr.pic_height = kEncodeHeight;
    attr.venc_attr.buf_size = kEncodePool;
    const int32_t created = ko_mpi_venc_create_chn(kEncodeChn, &attr);
    PrintAnswer("JPEG encode channel 1 with its own output pool", created);
    if (created == 0) {
      ko_video_frame_info frame{};
      frame.v_frame.width = kEncodeWidth;
      frame.v_frame.height = kEncodeHeight;
      frame.v_frame.pixel_format = KO_PIXEL_FORMAT_YUV_SEMIPLANAR_420;
      frame.v_frame.width_stride[0] = kEncodeWidth;
      frame.v_frame.width_stride[1] = kEncodeWidth;
      frame.v_frame.virt_addr[0] = reinterpret_cast<uintptr_t>(frameMem);
      frame.v_frame.virt_addr[1] = frame.v_frame.virt_addr[0] + lumaBytes;
      const int32_t sent = ko_mpi_venc_send_frame(kEncodeChn, &frame, -1);
      PrintAnswer("send the frame", sent);
      ko_venc_pack pack{};
      ko_venc_stream stream{};
      stream.pack = &pack;
      const int32_t fetched = sent == 0 ? ko_mpi_venc_get_stream(kEncodeChn, &stream, 1000) : sent;
      PrintAnswer("get the stream", fetched);
      Expect(sent == 0, "send the frame");
      if (Expect(fetched == 0 && stream.pack_cnt == 1 && pack.len >= 4, "get the stream: one pack")) {
        unsigned char head[4] = {};
        unsigned char tail[2] = {};
        const uint64_t start = pack.addr + pack.offset;
        const void* at = reinterpret_cast<const void*>(static_cast<uintptr_t>(start));
        const void* end = reinterpret_cast<const void*>(static_cast<uintptr_t>(start + pack.len - sizeof(tail)));
        if (Expect(rtMemcpy(head, sizeof(head), at, sizeof(head), kDeviceToHost) == RT_ERROR_NONE &&
                       rtMemcpy(tail, sizeof(tail), end, sizeof(tail), kDeviceToHost) == RT_ERROR_NONE,
                   "copy the stream's ends back")) {
          // The header's bytes, then the encoder's up to its end marker.
          std::printf("  stream of %u bytes, first bytes %02X %02X %02X %02X, last bytes %02X %02X\n", pack.len,
                      head[0], head[1], head[2], head[3], tail[0], tail[1]);
          Expect(head[0] == 0xFF && head[1] == 0xD8 && tail[0] == 0xFF && tail[1] == 0xD9,
                 "the stream starts FF D8 and ends FF D9");
        }
        const int32_t released = ko_mpi_venc_release_stream(kEncodeChn, &stream);
        PrintAnswer("release the stream", released);
        Expect(released == 0, "release the stream");
      }
      const int32_t destroyed = ko_mpi_venc_destroy_chn(kEncodeChn);
      PrintAnswer("JPEG encode channel 1 destroyed", destroyed);
      Expect(destroyed == 0, "destroy JPEG encode channel 1");
    } else {
      Expect(!JpegOnChip(), "JPEG encode channel 1");
    }
  }
  (void)ko_mpi_ovra_free(frameMem);
}

}  // namespace

int main() {
  sample::PrintMachine();
  taven_sim::ResetCaptures();  // what the library said while it loaded

  const int32_t started = ko_mpi_sys_init();
  PrintAnswer("media service start", started);
  if (!Expect(started == 0, "media service start")) return sample::ExitStatus();

  // The stream in media memory.
  const std::vector<unsigned char> jpeg = sample::CompressedPicture(kWidth, kHeight);
  void* streamMem = nullptr;
  if (Expect(ko_mpi_ovra_malloc(0, &streamMem, jpeg.size()) == 0 &&
                 rtMemcpy(streamMem, jpeg.size(), jpeg.data(), jpeg.size(), kHostToDevice) == RT_ERROR_NONE,
             "the stream in media memory")) {
    ko_vdec_stream stream{};
    stream.addr = reinterpret_cast<uintptr_t>(streamMem);
    stream.len = static_cast<uint32_t>(jpeg.size());
    std::printf("JPEG stream of %zu bytes\n", jpeg.size());

    ko_img_info info{};
    const int32_t queried = ko_mpi_ovra_get_image_info(KO_PT_JPEG, &stream, &info);
    PrintAnswer("image information", queried);
    if (JpegOnChip()) Expect(queried == 0, "image information");
    if (queried == 0) {
      std::printf("  %ux%u, strides %u x %u, %u bytes decoded\n", info.width, info.height, info.width_stride,
                  info.height_stride, info.img_buf_size);
    }

    ko_vdec_chn_attr attr{};
    attr.type = KO_PT_JPEG;
    const int32_t created = ko_mpi_vdec_create_chn(kChn, &attr);
    PrintAnswer("JPEG decode channel 0", created);
    if (created == 0) {
      const int32_t receiving = ko_mpi_vdec_start_recv_stream(kChn);
      PrintAnswer("receive start", receiving);
      Expect(receiving == 0, "receive start");
      ko_pic_buf_attr bufAttr{};
      bufAttr.width = info.width;
      bufAttr.height = info.height;
      bufAttr.pixel_format = KO_PIXEL_FORMAT_YUV_SEMIPLANAR_420;
      const uint32_t outSize = ko_vdec_get_pic_buf_size(KO_PT_JPEG, &bufAttr);
      void* outMem = nullptr;
      if (Expect(outSize != 0 && outSize < 0xA0000000u && ko_mpi_ovra_malloc(0, &outMem, outSize) == 0,
                 "media memory for the decoded picture")) {
        ko_vdec_pic_info pic{};
        pic.vir_addr = reinterpret_cast<uintptr_t>(outMem);
        pic.buffer_size = outSize;
        pic.pixel_format = KO_PIXEL_FORMAT_YUV_SEMIPLANAR_420;
        const int32_t sent = ko_mpi_vdec_send_stream(kChn, &stream, &pic, -1);
        PrintAnswer("send the stream", sent);
        ko_video_frame_info frame{};
        ko_vdec_supplement_info supplement{};
        ko_vdec_stream back{};
        const int32_t fetched = sent == 0 ? ko_mpi_vdec_get_frame(kChn, &frame, &supplement, &back, 1000) : sent;
        PrintAnswer("get the frame", fetched);
        Expect(sent == 0, "send the stream");
        if (Expect(fetched == 0, "get the frame")) {
          const ko_video_frame& f = frame.v_frame;
          std::printf("  frame %ux%u, pixel format %d, width strides %u %u, height stride %u, result %u\n", f.width,
                      f.height, static_cast<int>(f.pixel_format), f.width_stride[0], f.width_stride[1],
                      f.height_stride[0], f.result);
          Expect(f.result == 0, "the frame's result");
        }
        (void)ko_mpi_ovra_free(outMem);
      }
      const int32_t stopped = ko_mpi_vdec_stop_recv_stream(kChn);
      PrintAnswer("receive stop", stopped);
      Expect(stopped == 0, "receive stop");
      const int32_t destroyed = ko_mpi_vdec_destroy_chn(kChn);
      PrintAnswer("JPEG decode channel 0 destroyed", destroyed);
      Expect(destroyed == 0, "destroy JPEG decode channel 0");
    } else {
      Expect(!JpegOnChip(), "JPEG decode channel 0");
    }
  }
  if (streamMem != nullptr) (void)ko_mpi_ovra_free(streamMem);
  EncodeFrame();

  const int32_t stopped = ko_mpi_sys_exit();
  PrintAnswer("media service stop", stopped);
  Expect(stopped == 0, "media service stop");
  return sample::ExitStatus();
}
