// Recording fakes of the media module interfaces behind the bridges that the
// version-300 image processor calls: the C API fakes grown by the
// descriptor-API operations, installed (on chip type 5) by a wrapper manager
// of this executable and put in place of the process-wide one for each test
// (ScopedExportManager). Each override records its call (Recorder), keeps the
// bytes of the records it was handed (`kept`, per operation, in call order)
// and answers what the test scripted; creations hand out ids from 10 on.
//
// Not thread-safe beyond what the stress test needs: `Lock()` guards the
// records when several threads call.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "../../media/api/capi_fakes.h"
#include "api/ovra_export_frame.h"
#include "ko_mpi_for_tvl.h"

namespace tvl_test {

using Kept = std::map<std::string, std::vector<std::vector<uint8_t>>>;

template <typename T>
std::vector<uint8_t> BytesOf(const T* record, size_t count = 1) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(record);
  return record == nullptr ? std::vector<uint8_t>{} : std::vector<uint8_t>(bytes, bytes + sizeof(T) * count);
}

template <typename T>
T RecordAt(const std::vector<uint8_t>& bytes, size_t index = 0) {
  T value{};
  if ((index + 1) * sizeof(T) <= bytes.size()) std::memcpy(&value, bytes.data() + index * sizeof(T), sizeof(T));
  return value;
}

// One lock for every fake's records, so that threads may call at once.
std::mutex& FakeLock();

class TvlSys : public ovra_test::FakeSys {
 public:
  int32_t ko_mpi_sys_init_for_tvl() override;
  int32_t ko_mpi_sys_set_chn_csc_matrix(ko_mod_id modId, int32_t chn, ko_csc_matrix cscMatrix,
                                        ko_csc_coefficient* cscCoefficient) override;
};

class TvlVpc : public ovra_test::FakeVpc {
 public:
  int32_t ko_mpi_vpc_create_chn_for_tvl(int32_t* chn, const ko_vpc_chn_attr* attr) override;
  int32_t ko_mpi_vpc_destroy_chn(int32_t chn) override;
  int32_t ko_mpi_vpc_resize_for_tvl(int32_t chn, const ko_vpc_pic_info* sourcePic, ko_vpc_pic_info* destPic, double fx,
                                    double fy, uint32_t interpolation, void* rtStream) override;
  int32_t ko_mpi_vpc_crop_resize_paste_for_tvl(int32_t chn, const ko_vpc_pic_info* sourcePic,
                                               ko_vpc_crop_resize_paste_region* regions, uint32_t count,
                                               void* rtStream) override;
  int32_t ko_mpi_vpc_convert_color_for_tvl(int32_t chn, const ko_vpc_pic_info* sourcePic, ko_vpc_pic_info* destPic,
                                           ko_csc_conf* cscConf, void* rtStream) override;
  int32_t ko_mpi_vpc_copy_make_border_for_tvl(int32_t chn, const ko_vpc_pic_info* sourcePic, ko_vpc_pic_info* destPic,
                                              ko_vpc_make_border_info border, void* rtStream) override;
  int32_t ko_mpi_vpc_calc_hist_for_tvl(int32_t chn, const ko_vpc_pic_info* sourcePic, void* histConfigPtr,
                                       uint32_t size, void* rtStream) override;
  int32_t ko_mpi_vpc_pyrdown_for_tvl(int32_t chn, const ko_vpc_pic_info* sourcePic, ko_vpc_pic_info* destPic,
                                     uint32_t filterLevel, int8_t gaussianFilter[][5], uint16_t divisor,
                                     ko_vpc_make_border_info border, void* rtStream) override;
  int32_t ko_mpi_vpc_batch_crop_resize_paste_for_tvl(int32_t chn, const ko_vpc_pic_info* sourcePic[],
                                                     uint32_t picCount, ko_vpc_crop_resize_paste_region* regions,
                                                     uint32_t regionCount[], void* rtStream) override;
  int32_t ko_mpi_vpc_batch_crop_resize_make_border_for_tvl(int32_t chn, const ko_vpc_pic_info* sourcePic[],
                                                           uint32_t picCount,
                                                           ko_vpc_crop_resize_border_region* regions,
                                                           uint32_t regionCount[], void* rtStream) override;
  int32_t ko_mpi_vpc_equalize_hist_for_tvl(int32_t chn, const ko_vpc_pic_info* sourcePic, ko_vpc_pic_info* destPic,
                                           const ko_vpc_lut_remap* lutRemap, void* rtStream) override;
  Kept kept;
};

class TvlVdec : public ovra_test::FakeVdec {
 public:
  int32_t ko_mpi_jpegd_create_chn_for_tvl(int32_t* chn, const ko_vdec_chn_attr* attr) override;
  int32_t ko_mpi_jpegd_destroy_chn_for_tvl(int32_t chn) override;
  int32_t ko_mpi_vdec_set_jpegd_precision_mode(int32_t chn, ko_jpegd_precision_mode mode) override;
  int32_t ko_mpi_jpegd_decode_for_tvl(int32_t chn, const ko_img_stream_enhance* stream, ko_pic_info* picInfo,
                                      void* rtStream) override;
  // Writes `imageInfo` and, when given, `components`.
  int32_t ko_mpi_ovra_get_image_info_for_tvl(ko_payload_type type, const ko_vdec_stream* stream, ko_img_info* imgInfo,
                                             int32_t* components) override;
  // Writes `picBufferSize`.
  int32_t ko_mpi_ovra_get_pic_buf_size_for_tvl(ko_payload_type type, const ko_vdec_stream* stream,
                                               ko_pic_info* picInfo) override;
  Kept kept;
  ko_img_info imageInfo{};
  int32_t componentCount = 3;
  uint32_t picBufferSize = 0;
  ko_pic_info decoded{};  // written back by a decode that answers 0
};

class TvlVenc : public ovra_test::FakeVenc {
 public:
  int32_t ko_mpi_jpege_create_chn_for_tvl(int32_t* chn, const ko_venc_chn_attr* attr) override;
  int32_t ko_mpi_venc_destroy_chn(int32_t chn) override;
  int32_t ko_mpi_venc_set_jpeg_param(int32_t chn, const ko_venc_jpeg_param* jpegParam) override;
  int32_t ko_mpi_venc_send_jpege_frame_for_tvl(int32_t chn, const ko_jpege_frame_info* frame, void* rtStream) override;
  int32_t ko_mpi_venc_get_jpege_predicted_size_for_tvl(const ko_video_frame_info* frame,
                                                       const ko_venc_jpeg_param* jpegParam, uint32_t* size) override;
  Kept kept;
  uint32_t predictedSize = 0;
};

struct TvlFakes {
  TvlSys sys;
  TvlVpc vpc;
  TvlVdec vdec;
  TvlVenc venc;
  int32_t nextChannel = 10;
  std::vector<std::string> sequence;  // every recorded operation, in call order
  void Reset();
};

TvlFakes& Fakes();

// Puts the fakes behind the bridges for its lifetime.
class ScopedTvlFakes {
 public:
  ScopedTvlFakes();
  ~ScopedTvlFakes();

 private:
  std::unique_ptr<ovra::ScopedExportManager> scope_;
};

}  // namespace tvl_test
