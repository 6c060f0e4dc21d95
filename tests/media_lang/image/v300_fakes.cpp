/*
 * Turns media calls into records that a test can inspect. Each override copies the structures it
 * was handed into bytes, passes them with its plain arguments to Rec, and returns the code that
 * Rec answers. Creations pass that code on to NewChannel for an id, and the queries and the decode
 * copy scripted values out only when it is 0. The records, scripted values and id counter live in
 * the one object behind Fakes(), which a wrapper manager built once serves to the bridges. That
 * object outlives each test, so Reset has to clear it between tests.
 */
#include "v300_fakes.h"

#include <cstring>

#include "api/ovra_wrapper_manager.h"

namespace tvl_test {
namespace {

// Records one call under the lock: the sequence, the fake's calls and the
// kept records; answers the scripted code.
int32_t Rec(ovra_test::Recorder& fake, Kept* kept, const char* op, std::vector<int64_t> args,
            std::vector<std::vector<uint8_t>> records = {}) {
  // The lock covers all three records, so `sequence` and the fake's own calls agree on the order
  // even with several threads. It is not recursive: a caller that already holds FakeLock would
  // deadlock here. The byte copies are made by the callers before the lock is taken.
  std::lock_guard<std::mutex> lock(FakeLock());
  Fakes().sequence.push_back(op);
  if (kept != nullptr) {
    for (auto& record : records) (*kept)[op].push_back(std::move(record));
  }
  return fake.Record(op, std::move(args));
}

// Hands out an id only for a successful creation with somewhere to put it; otherwise the counter
// does not move. The counter is shared by the image, decoder and encoder fakes, so ids do not
// repeat between them until Reset. Rec has released the lock by now, so with several threads the
// ids may follow another order than `sequence`.
int32_t NewChannel(int32_t answer, int32_t* chn) {
  if (answer != 0 || chn == nullptr) return answer;
  std::lock_guard<std::mutex> lock(FakeLock());
  *chn = Fakes().nextChannel++;
  return answer;
}

// Pointers are recorded as numbers, so a test can check that the very same address was passed on.
int64_t A(const void* p) { return ovra_test::Addr(p); }

}  // namespace

// A local static is built on first use, so the lock is ready however early the first call comes.
std::mutex& FakeLock() {
  static std::mutex lock;
  return lock;
}

// `__func__` is the bare method name, which makes it the operation name in `sequence` and the key
// in `kept`. Renaming an override therefore changes what the tests must look up.
int32_t TvlSys::ko_mpi_sys_init_for_tvl() { return Rec(*this, nullptr, __func__, {}); }
int32_t TvlSys::ko_mpi_sys_set_chn_csc_matrix(ko_mod_id modId, int32_t chn, ko_csc_matrix cscMatrix,
                                              ko_csc_coefficient* cscCoefficient) {
  // Only the address of the coefficients is recorded, not their contents.
  return Rec(*this, nullptr, __func__, {modId, chn, cscMatrix, A(cscCoefficient)});
}

// Rec runs first, as an argument of NewChannel, so a creation that is scripted to fail is recorded
// too.
int32_t TvlVpc::ko_mpi_vpc_create_chn_for_tvl(int32_t* chn, const ko_vpc_chn_attr* attr) {
  return NewChannel(Rec(*this, &kept, __func__, {A(chn)}, {BytesOf(attr)}), chn);
}
int32_t TvlVpc::ko_mpi_vpc_destroy_chn(int32_t chn) { return Rec(*this, nullptr, __func__, {chn}); }
int32_t TvlVpc::ko_mpi_vpc_resize_for_tvl(int32_t chn, const ko_vpc_pic_info* sourcePic, ko_vpc_pic_info* destPic,
                                          double fx, double fy, uint32_t interpolation, void* rtStream) {
  // Arguments are kept as integers, so the scale factors are stored in thousandths and cut off:
  // 0.5 becomes 500 and 0.3333 becomes 333.
  return Rec(*this, &kept, __func__,
             {chn, static_cast<int64_t>(fx * 1000), static_cast<int64_t>(fy * 1000), interpolation, A(rtStream)},
             {BytesOf(sourcePic), BytesOf(destPic)});
}
int32_t TvlVpc::ko_mpi_vpc_crop_resize_paste_for_tvl(int32_t chn, const ko_vpc_pic_info* sourcePic,
                                                     ko_vpc_crop_resize_paste_region* regions, uint32_t count,
                                                     void* rtStream) {
  // The regions are kept as one block of `count` structures back to back, from which RecordAt
  // reads one by its index.
  return Rec(*this, &kept, __func__, {chn, count, A(rtStream)}, {BytesOf(sourcePic), BytesOf(regions, count)});
}
int32_t TvlVpc::ko_mpi_vpc_convert_color_for_tvl(int32_t chn, const ko_vpc_pic_info* sourcePic,
                                                 ko_vpc_pic_info* destPic, ko_csc_conf* cscConf, void* rtStream) {
  return Rec(*this, &kept, __func__, {chn, A(rtStream)}, {BytesOf(sourcePic), BytesOf(destPic), BytesOf(cscConf)});
}
int32_t TvlVpc::ko_mpi_vpc_copy_make_border_for_tvl(int32_t chn, const ko_vpc_pic_info* sourcePic,
                                                    ko_vpc_pic_info* destPic, ko_vpc_make_border_info border,
                                                    void* rtStream) {
  // `border` is a by-value parameter that ends with this call; taking its address is fine because
  // BytesOf copies the bytes at once.
  return Rec(*this, &kept, __func__, {chn, A(rtStream)}, {BytesOf(sourcePic), BytesOf(destPic), BytesOf(&border)});
}
int32_t TvlVpc::ko_mpi_vpc_calc_hist_for_tvl(int32_t chn, const ko_vpc_pic_info* sourcePic, void* histConfigPtr,
                                             uint32_t size, void* rtStream) {
  // The histogram buffer is recorded by address and size only; its contents are neither read nor
  // written.
  return Rec(*this, &kept, __func__, {chn, A(histConfigPtr), size, A(rtStream)}, {BytesOf(sourcePic)});
}
int32_t TvlVpc::ko_mpi_vpc_pyrdown_for_tvl(int32_t chn, const ko_vpc_pic_info* sourcePic, ko_vpc_pic_info* destPic,
                                           uint32_t filterLevel, int8_t gaussianFilter[][5], uint16_t divisor,
                                           ko_vpc_make_border_info border, void* rtStream) {
  return Rec(*this, &kept, __func__, {chn, filterLevel, divisor, A(rtStream)},
             {BytesOf(sourcePic), BytesOf(destPic), BytesOf(&gaussianFilter[0][0], 25), BytesOf(&border)});
}
int32_t TvlVpc::ko_mpi_vpc_batch_crop_resize_paste_for_tvl(int32_t chn, const ko_vpc_pic_info* sourcePic[],
                                                           uint32_t picCount, ko_vpc_crop_resize_paste_region* regions,
                                                           uint32_t regionCount[], void* rtStream) {
  // `regions` is one flat array for all pictures, so its length is the sum of the counts: counts
  // of 2 and 1 mean 3 regions. The sources arrive as separate pointers and are joined into one
  // block in picture order. A null source adds no bytes, which moves the later ones forward.
  uint32_t total = 0;
  std::vector<uint8_t> sources;
  for (uint32_t i = 0; i < picCount; ++i) {
    total += regionCount[i];
    const auto bytes = BytesOf(sourcePic[i]);
    sources.insert(sources.end(), bytes.begin(), bytes.end());
  }
  return Rec(*this, &kept, __func__, {chn, picCount, A(regionCount), A(rtStream)},
             {sources, BytesOf(regions, total), BytesOf(regionCount, picCount)});
}
int32_t TvlVpc::ko_mpi_vpc_batch_crop_resize_make_border_for_tvl(int32_t chn, const ko_vpc_pic_info* sourcePic[],
                                                                 uint32_t picCount,
                                                                 ko_vpc_crop_resize_border_region* regions,
                                                                 uint32_t regionCount[], void* rtStream) {
  // Unlike the paste variant, this one keeps only the regions as bytes. The sources and counts are
  // recorded as addresses, so a test must read them through its own arrays.
  uint32_t total = 0;
  for (uint32_t i = 0; i < picCount; ++i) total += regionCount[i];
  return Rec(*this, &kept, __func__, {chn, picCount, A(regionCount), A(rtStream), A(sourcePic)},
             {BytesOf(regions, total)});
}
int32_t TvlVpc::ko_mpi_vpc_equalize_hist_for_tvl(int32_t chn, const ko_vpc_pic_info* sourcePic,
                                                 ko_vpc_pic_info* destPic, const ko_vpc_lut_remap* lutRemap,
                                                 void* rtStream) {
  return Rec(*this, &kept, __func__, {chn, A(rtStream)}, {BytesOf(sourcePic), BytesOf(destPic), BytesOf(lutRemap)});
}

int32_t TvlVdec::ko_mpi_jpegd_create_chn_for_tvl(int32_t* chn, const ko_vdec_chn_attr* attr) {
  return NewChannel(Rec(*this, &kept, __func__, {A(chn)}, {BytesOf(attr)}), chn);
}
int32_t TvlVdec::ko_mpi_jpegd_destroy_chn_for_tvl(int32_t chn) { return Rec(*this, nullptr, __func__, {chn}); }
int32_t TvlVdec::ko_mpi_vdec_set_jpegd_precision_mode(int32_t chn, ko_jpegd_precision_mode mode) {
  return Rec(*this, nullptr, __func__, {chn, mode});
}
int32_t TvlVdec::ko_mpi_jpegd_decode_for_tvl(int32_t chn, const ko_img_stream_enhance* stream, ko_pic_info* picInfo,
                                             void* rtStream) {
  // The picture information is copied before it is overwritten, so `kept` shows what the caller
  // passed in and not the scripted result. After a nonzero answer the caller's structure stays as
  // it was.
  const int32_t answer = Rec(*this, &kept, __func__, {chn, A(rtStream)}, {BytesOf(stream), BytesOf(picInfo)});
  if (answer == 0) *picInfo = decoded;
  return answer;
}
int32_t TvlVdec::ko_mpi_ovra_get_image_info_for_tvl(ko_payload_type type, const ko_vdec_stream* stream,
                                                    ko_img_info* imgInfo, int32_t* components) {
  const int32_t answer = Rec(*this, &kept, __func__, {type, A(components)}, {BytesOf(stream)});
  // The scripted values are read without the lock, so they should be set before other threads
  // start calling.
  if (answer == 0) {
    *imgInfo = imageInfo;
    if (components != nullptr) *components = componentCount;
  }
  return answer;
}
int32_t TvlVdec::ko_mpi_ovra_get_pic_buf_size_for_tvl(ko_payload_type type, const ko_vdec_stream* stream,
                                                      ko_pic_info* picInfo) {
  const int32_t answer = Rec(*this, &kept, __func__, {type}, {BytesOf(stream), BytesOf(picInfo)});
  // Only the buffer size is written; the other fields of the caller's structure keep their values.
  if (answer == 0) picInfo->picture_buffer_size = picBufferSize;
  return answer;
}

int32_t TvlVenc::ko_mpi_jpege_create_chn_for_tvl(int32_t* chn, const ko_venc_chn_attr* attr) {
  return NewChannel(Rec(*this, &kept, __func__, {A(chn)}, {BytesOf(attr)}), chn);
}
int32_t TvlVenc::ko_mpi_venc_destroy_chn(int32_t chn) { return Rec(*this, nullptr, __func__, {chn}); }
int32_t TvlVenc::ko_mpi_venc_set_jpeg_param(int32_t chn, const ko_venc_jpeg_param* jpegParam) {
  return Rec(*this, &kept, __func__, {chn}, {BytesOf(jpegParam)});
}
int32_t TvlVenc::ko_mpi_venc_send_jpege_frame_for_tvl(int32_t chn, const ko_jpege_frame_info* frame, void* rtStream) {
  return Rec(*this, &kept, __func__, {chn, A(rtStream)}, {BytesOf(frame)});
}
int32_t TvlVenc::ko_mpi_venc_get_jpege_predicted_size_for_tvl(const ko_video_frame_info* frame,
                                                              const ko_venc_jpeg_param* jpegParam, uint32_t* size) {
  const int32_t answer = Rec(*this, &kept, __func__, {}, {BytesOf(frame), BytesOf(jpegParam)});
  // A scripted failure leaves `size` untouched, so a test can check that its preset value
  // survives.
  if (answer == 0) *size = predictedSize;
  return answer;
}

// Returns records and scripted values to the defaults declared in the header, such as three
// components and ids from 10. The `kept` maps belong to the derived fakes, so they are cleared
// separately from each Reset call. It takes the lock itself and must not be called with it held.
void TvlFakes::Reset() {
  std::lock_guard<std::mutex> lock(FakeLock());
  sys.Reset();
  vpc.Reset();
  vpc.kept.clear();
  vdec.Reset();
  vdec.kept.clear();
  vdec.imageInfo = {};
  vdec.componentCount = 3;
  vdec.picBufferSize = 0;
  vdec.decoded = {};
  venc.Reset();
  venc.kept.clear();
  venc.predictedSize = 0;
  nextChannel = 10;
  sequence.clear();
}

TvlFakes& Fakes() {
  static TvlFakes fakes;
  return fakes;
}

namespace {

// Calling Fakes() first builds the fakes before the manager. Statics are destroyed in reverse
// order, so the manager goes first and the fakes are still there while it is taken down. The comma
// expression runs InitOvraWrapper once for the whole process and drops its result.
ovra::OvraWrapperManager& TvlManager() {
  (void)Fakes();
  static ovra::OvraWrapperManager manager(std::make_shared<const ovra_test::FamilyFactory<TvlFakes>>(Fakes()));
  static const bool installed = (manager.InitOvraWrapper(), true);
  (void)installed;
  return manager;
}

}  // namespace

// Only the choice of manager is scoped. The constructor does not call Reset, so calls recorded and
// values scripted earlier are still there unless the test clears them.
ScopedTvlFakes::ScopedTvlFakes() : scope_(std::make_unique<ovra::ScopedExportManager>(TvlManager())) {}
// Destroying `scope_` ends the replacement, so the object must live as long as the code under test
// uses the bridges.
ScopedTvlFakes::~ScopedTvlFakes() = default;

}  // namespace tvl_test
