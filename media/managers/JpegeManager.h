// JpegeManager: the encode module for JPEG channels (payload type 26) on
// chip types 5 and 7; the encode router owns the one instance and hands it
// every call on a JPEG channel, the JPEG channel creations, the per-device
// initialisation and the bridge calls of the descriptor media library.
//
// It checks the caller's records (channel attributes, frames, output
// buffers, quality and Huffman tables), adds the checks that depend on the
// channel's stored attribute and output-buffer mode, and hands the request
// to the JPEG encode processor, which owns the channels. The manager keeps
// no channel state. The checks read only their arguments, the chip type and
// the run mode; device-memory queries are made in host run mode only.
//
// Sizes of planes and buffers are computed in 64 bits wherever an address
// range is checked, so a large stride cannot wrap into a smaller range than
// the encoder reads. The encoder is given one stride, width_stride[0], for
// every plane: a frame whose stride is below the bytes of a row is refused,
// and each plane is measured with that stride over the rows the encoder
// reads (the chroma plane of 4:2:0 over (height + 1) / 2); width_stride[1]
// is not read. Every send that writes into a caller's buffer checks that
// buffer's size against the raw image size first.
//
// Thread-safe: no lock and no state but the processor reference, fixed at
// construction.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>

#include "base/ovra_log.h"
#include "interfaces/ovra_venc_wrapper.h"
#include "jpeg/JpegeProcessor.h"

namespace ovra {

class JpegeManager : public IVencWrapper {
 public:
  using ProcessorMaker = std::function<std::shared_ptr<Ovra::Jpege::JpegeProcessor>()>;

  // Over the process-wide processor (empty for a run mode other than 0 and
  // 1), or over what `makeProcessor` gives (tests; a throw counts as none).
  JpegeManager();
  explicit JpegeManager(const ProcessorMaker& makeProcessor);
  ~JpegeManager() override;

  int32_t ko_mpi_venc_create_chn(int32_t chn, const ko_venc_chn_attr* attr, void** stream) override;
  int32_t ko_mpi_venc_destroy_chn(int32_t chn) override;
  int32_t ko_mpi_venc_start_chn(int32_t chn, const ko_venc_start_param* recvParam) override;
  int32_t ko_mpi_venc_stop_chn(int32_t chn) override;
  int32_t ko_mpi_venc_query_status(int32_t chn, ko_venc_chn_status* status) override;
  int32_t ko_mpi_venc_get_stream(int32_t chn, ko_venc_stream* stream, int32_t milliSec) override;
  int32_t ko_mpi_venc_release_stream(int32_t chn, ko_venc_stream* stream) override;
  int32_t ko_mpi_jpege_send_frame(int32_t chn, const ko_jpege_frame_info* pstFrame, int32_t milliSec) override;
  int32_t ko_mpi_venc_send_frame(int32_t chn, const ko_video_frame_info* frame, int32_t milliSec) override;
  // The channel's poll descriptor; -1 without a processor.
  int32_t ko_mpi_venc_get_fd(int32_t chn) override;
  int32_t ko_mpi_venc_close_fd(int32_t chn) override;
  int32_t ko_mpi_venc_set_jpeg_huffman_param(int32_t chn, const ko_venc_jpeg_huffman_param* param) override;
  int32_t ko_mpi_venc_get_jpeg_huffman_param(int32_t chn, ko_venc_jpeg_huffman_param* param) override;
  int32_t ko_mpi_venc_compact_jpeg_tables(int32_t chn, uint32_t tableType, ko_bool enable) override;
  int32_t ko_mpi_venc_set_mod_param(const ko_venc_mod_param* modParam) override;
  int32_t ko_mpi_venc_get_mod_param(ko_venc_mod_param* modParam) override;
  int32_t ko_mpi_venc_set_jpeg_param(int32_t chn, const ko_venc_jpeg_param* jpegParam) override;
  int32_t ko_mpi_venc_get_jpeg_param(int32_t chn, ko_venc_jpeg_param* jpegParam) override;
  int32_t ko_mpi_venc_send_jpege_frame(int32_t chn, const ko_video_frame_info* frame,
                                       const ko_img_stream* jpegeStream, int32_t milliSec) override;
  int32_t ko_mpi_jpege_set_perf_interval(int32_t chn, uint32_t interval) override;
  int32_t InitJpege(int32_t devId) override;

  int32_t ko_mpi_venc_send_jpege_frame_for_tvl(int32_t chn, const ko_jpege_frame_info* frame,
                                               void* rtStream) override;
  // The output buffer a bridge encode of `frame` needs: the raw image size
  // plus 768 bytes, rounded up to whole 2 MiB. No channel, processor or
  // device is needed.
  int32_t ko_mpi_venc_get_jpege_predicted_size_for_tvl(const ko_video_frame_info* frame,
                                                       const ko_venc_jpeg_param* jpegParam, uint32_t* size) override;
  int32_t ko_mpi_jpege_create_chn_for_tvl(int32_t* chn, const ko_venc_chn_attr* attr) override;

  // ---- checks (codes of the encode module; each refusal logs and reports) ----
  // 0 with a processor; otherwise the error line, an "EN9999" report and
  // 0xA0088006.
  uint32_t CheckJpegeProcessor() const;
  bool IsFormatYUV420(const ko_pixel_format& format) const;
  bool IsFormatYUV422(const ko_pixel_format& format) const;
  // The raw image size in bytes (32-bit arithmetic: heights rounded up to
  // 16 rows, 4:2:0 widths to 16 pixels, every other format 2 bytes a pixel).
  uint32_t CalculateImgBufSize(const ko_video_frame& frame) const;
  // Width and height from 32 to 8192 (16384 on chip types 7 and 8).
  uint32_t CheckSize(uint32_t width, uint32_t height) const;
  uint32_t CheckChnAttr(const ko_venc_chn_attr* attr) const;
  uint32_t CheckJpegeFrame(const ko_video_frame& frame, const ko_venc_chn_attr& attr) const;
  uint32_t CheckImgStream(const ko_video_frame& frame, const ko_img_stream* const& jpegeStream) const;
  // 0 when valid, 0xFFFFFFFF when not.
  uint32_t CheckJpegeParam(const ko_venc_jpeg_param* jpegParam) const;
  uint32_t CheckQuantTable(const ko_venc_jpeg_param* jpegParam) const;
  // True when the Cb tables equal the Cr tables.
  bool CheckHuffmanParam(const ko_venc_jpeg_huffman_param* param) const;
  // The shared device-memory query over [address, address + size - 1].
  bool CheckMemUsable(uint64_t address, uint64_t size) const;

 private:
  // One step before an operation: a null test of a pointer (or of an
  // address), or the processor check.
  struct PreCheck {
    bool present;
    const char* name;  // null: the processor check
  };
  static PreCheck Processor() { return PreCheck{true, nullptr}; }
  static PreCheck NotNull(const void* ptr, const char* name) { return PreCheck{ptr != nullptr, name}; }
  static PreCheck NotZero(uint64_t addr, const char* name) { return PreCheck{addr != 0, name}; }
  // The steps in their order: 0 or the first refusal's code.
  uint32_t RunPreChecks(const log::CallSite& site, std::initializer_list<PreCheck> checks) const;
  // milli_sec below -1: the invalid-value refusal, 0xA0088003.
  static uint32_t CheckTimeout(const log::CallSite& site, int32_t chn, int32_t milliSec);
  // Runs `call` on the processor; without one, the processor check's code;
  // for a channel outside the processor's tables, a line and 0xA0088002.
  template <typename Call>
  uint32_t WithProcessor(int32_t chn, Call&& call) const;
  // The channel's stored attribute; a failure logs "get jpege chn attr fail"
  // for the operation at `site`, which the check helpers below name too.
  uint32_t ReadChnAttr(const log::CallSite& site, int32_t chn, ko_venc_chn_attr& attr) const;
  // The caller's output buffer [addr, addr + len) for `frame`: at least the
  // raw image size and its end within 64 bits; with `complete`, also a
  // non-null address and, in host run mode, device memory of `len` bytes.
  uint32_t CheckOutputBuffer(const log::CallSite& site, const ko_video_frame& frame, uint64_t addr, uint32_t len,
                             bool complete) const;
  // A plane of `size` bytes at `addr` in device memory (host run mode).
  uint32_t CheckPlane(const log::CallSite& site, uint64_t addr, uint64_t size, const char* param) const;
  // The encoder's one stride, width_stride[0], at least the bytes of a row
  // it reads (0 included, which is below every row): 0 or 0xA0088003.
  uint32_t CheckStride(const log::CallSite& site, const ko_video_frame& frame, bool yuv420) const;

  std::shared_ptr<Ovra::Jpege::JpegeProcessor> processor_;
};

}  // namespace ovra
