// JpegdManager: the decode module for JPEG channels (payload type 26) on
// chip types 5 and 7; the decode router owns the one instance and hands it
// every call on a JPEG channel, the JPEG image-information and buffer-size
// queries and the bridge calls of the descriptor media library.
//
// It checks the caller's records, lets the JPEG decode processor parse the
// stream header and judge the output description, and launches a hardware
// decode, falling back to a software decode where the hardware cannot or
// did not take the picture. Channel state lives in the processor: the
// manager keeps none. A host copy of the stream made by the parse is
// released on every path out of a send or bridge decode, an exception out
// of a launch (host memory running out) included.
//
// Launch policy of a send: a stream the parse marks for software decode goes
// straight to the software launch; a hardware launch answering 0 or
// 0xA0058003 ends the send; one whose entries may already be on the device
// (the engine's -2) ends it too, so that no second decode writes the same
// buffer; any other failure is followed by the software launch. The bridge
// falls back to software after any hardware failure.
//
// Thread-safe: no lock and no state but the processor reference, fixed at
// construction.
#pragma once

#include <functional>
#include <memory>

#include "base/ovra_log.h"
#include "interfaces/ovra_vdec_wrapper.h"
#include "jpeg/JpegdProcessor.h"

namespace ovra {

class JpegdManager : public IVdecWrapper {
 public:
  using ProcessorMaker = std::function<std::shared_ptr<Ovra::Jpegd::JpegdProcessor>()>;

  // Over the process-wide processor (empty for a run mode other than 0 and
  // 1), or over what `makeProcessor` gives (tests; a throw counts as none).
  JpegdManager();
  explicit JpegdManager(const ProcessorMaker& makeProcessor);
  ~JpegdManager() override;

  int32_t ko_mpi_vdec_create_chn(int32_t chn, const ko_vdec_chn_attr* attr) override;
  int32_t ko_mpi_vdec_destroy_chn(int32_t chn) override;
  // The buffer size in bytes, or the refusal's code in its place.
  uint32_t ko_vdec_get_pic_buf_size(ko_payload_type type, const ko_pic_buf_attr* bufAttr) override;
  int32_t ko_mpi_vdec_send_stream(int32_t chn, const ko_vdec_stream* stream, const ko_vdec_pic_info* vdecPicInfo,
                                  int32_t milliSec) override;
  int32_t ko_mpi_vdec_get_frame(int32_t chn, ko_video_frame_info* frameInfo, ko_vdec_supplement_info* supplement,
                                ko_vdec_stream* stream, int32_t milliSec) override;
  int32_t ko_mpi_vdec_query_status(int32_t chn, ko_vdec_chn_status* status) override;
  int32_t ko_mpi_jpegd_decode_for_tvl(int32_t chn, const ko_img_stream_enhance* stream, ko_pic_info* picInfo,
                                      void* rtStream) override;
  int32_t ko_mpi_ovra_get_image_info_for_tvl(ko_payload_type type, const ko_vdec_stream* stream,
                                             ko_img_info* imgInfo, int32_t* components) override;
  int32_t ko_mpi_ovra_get_pic_buf_size_for_tvl(ko_payload_type type, const ko_vdec_stream* stream,
                                               ko_pic_info* picInfo) override;
  int32_t ko_mpi_jpegd_create_chn_for_tvl(int32_t* chn, const ko_vdec_chn_attr* attr) override;
  int32_t ko_mpi_jpegd_destroy_chn_for_tvl(int32_t chn) override;
  int32_t ko_mpi_ovra_get_image_info(ko_payload_type type, const ko_vdec_stream* stream,
                                     ko_img_info* imgInfo) override;
  int32_t ko_mpi_vdec_set_jpegd_precision_mode(int32_t chn, ko_jpegd_precision_mode mode) override;
  int32_t ko_mpi_vdec_set_perf_interval(int32_t chn, uint32_t interval) override;
  int32_t ko_mpi_vdec_get_fd(int32_t chn) override;
  int32_t ko_mpi_vdec_close_fd(int32_t chn) override;
  int32_t ko_mpi_vdec_start_recv_stream(int32_t chn) override;
  int32_t ko_mpi_vdec_stop_recv_stream(int32_t chn) override;
  int32_t InitJpegd(int32_t devId) override;

  // 0 with a processor; otherwise the error line, an "EN9999" report and
  // 0xA0058015.
  uint32_t CheckJpegdProcessor() const;
  // The send's argument checks in order: 0 or the first refusal's code.
  uint32_t CheckJpegdParam(const ko_vdec_stream& stream, const ko_vdec_pic_info* pic, int32_t milliSec) const;

  // The bridge's picture record to the decode record (no region) and back
  // (picture_address is not written back).
  static void KoPicInfo2JpegdPicInfo(const ko_pic_info& in, ko_vdec_pic_info& out);
  static void JpegdPicInfo2KoPicInfo(const ko_vdec_pic_info& in, ko_pic_info& out);

 private:
  // Runs `call` on the processor, or answers the processor check's code
  // after the line for a channel of the operation at `site`.
  template <typename Call>
  int32_t ForChannel(const log::CallSite& site, int32_t chn, Call&& call);
  // The checks of the queries on a stream (stream, its address and length,
  // the out record, the processor): 0 or the first refusal's code.
  uint32_t CheckStreamQuery(const log::CallSite& site, const ko_vdec_stream* stream, const void* out,
                            const char* outName, bool bridge) const;

  std::shared_ptr<Ovra::Jpegd::JpegdProcessor> processor_;
};

}  // namespace ovra
