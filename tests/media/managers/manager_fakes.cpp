/*
 * Stands in for the modules behind the managers and records how they are called. Nearly every fake
 * operation goes through Note, which writes one line into a process-wide journal, throws if a test
 * asked for that, and otherwise returns the code the test has set, 0 by default. The seam
 * functions hand these fakes to the real managers, and the factory at the end assembles a whole
 * family from them. Since the journal is shared, a test has to clear it before it counts entries,
 * and set its answers after that.
 */
#include "manager_fakes.h"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <utility>

namespace ovra_test {

void Journal::Add(const std::string& entry) {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.push_back(entry);
}

std::vector<std::string> Journal::Entries() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_;
}

// Compares whole entries, arguments included: "jpeg.destroy(3)" is counted, while a bare
// "jpeg.destroy" matches nothing.
size_t Journal::Count(const std::string& entry) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<size_t>(std::count(entries_.begin(), entries_.end(), entry));
}

// Also forgets the prepared answers and the pending exceptions, so clearing in the middle of a
// test returns every operation to success.
void Journal::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.clear();
  answers_.clear();
  throws_.clear();
}

// The key is the name without arguments, such as "video.send", and the code holds for every later
// call until it is replaced or the journal is cleared.
void Journal::Answer(const std::string& op, int32_t code) {
  std::lock_guard<std::mutex> lock(mutex_);
  answers_[op] = code;
}

// Looks up with find rather than the index operator, which would insert an entry and cannot be
// used on a const map. An operation without an answer succeeds with 0.
int32_t Journal::AnswerOf(const std::string& op) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = answers_.find(op);
  return it == answers_.end() ? 0 : it->second;
}

// Names are kept in a set, so asking twice before the call still gives one exception.
void Journal::ThrowAtNext(const std::string& op) {
  std::lock_guard<std::mutex> lock(mutex_);
  throws_.insert(op);
}

// Asking and removing are one step under the lock: erase returns how many names it removed, so
// exactly one call gets the exception and the next runs normally.
bool Journal::TakeThrow(const std::string& op) {
  std::lock_guard<std::mutex> lock(mutex_);
  return throws_.erase(op) != 0;
}

// Created on first use and shared by all fakes in the process, whichever test or thread calls
// them.
Journal& TheJournal() {
  static Journal journal;
  return journal;
}

// Turns a call into text: who "jpeg", op "send" and the arguments 5 and -1 give "jpeg.send(5,-1)".
// The entry is added before the exception is considered, so a call that throws still shows in the
// journal. The lock is taken anew for each step, so entries of other threads may come in between.
int32_t Note(const char* who, const char* op, std::vector<int64_t> args) {
  std::string entry = std::string(who) + "." + op + "(";
  for (size_t i = 0; i < args.size(); ++i) entry += (i == 0 ? "" : ",") + std::to_string(args[i]);
  TheJournal().Add(entry + ")");
  const std::string name = std::string(who) + "." + op;
  if (TheJournal().TakeThrow(name)) throw std::bad_alloc();
  return TheJournal().AnswerOf(name);
}

ovra::SysManagerSeams FakeSysSeams() {
  ovra::SysManagerSeams seams;
  seams.makeSysWrapper = [] { return std::make_shared<FakeSysDelegate>(); };
  // The engine counts as started while the answer is 0. A test makes the start fail by giving
  // "engine.start" any other code.
  seams.startEngine = [](int32_t devId) { return Note("engine", "start", {devId}) == 0; };
  // Stopping has no result to pass on, so a code set for it has no effect; an exception set for it
  // still comes out.
  seams.stopEngine = [](int32_t devId) { (void)Note("engine", "stop", {devId}); };
  return seams;
}

// ---- the video engine ------------------------------------------------------------

namespace {
// Sizes start at 1000 so that they are never mistaken for a success code of 0. The JPEG fake
// starts at 2000, which shows a test which of the two answered. A prepared answer is added: 5
// gives 1005.
uint32_t Size(const char* op, std::vector<int64_t> args) { return 1000u + static_cast<uint32_t>(Note("video", op, args)); }
}  // namespace

uint32_t FakeVideoEngine::VDEC_GetPicBufferSize(ovra::PAYLOAD_TYPE_E type, uint32_t width, uint32_t height,
                                                ovra::koPIXEL_FORMAT_E format, ovra::koDATA_BITWIDTH_E bitWidth,
                                                uint32_t bufParam) {
  return Size("pic_buf_size", {type, width, height, format, bitWidth, bufParam});
}
uint32_t FakeVideoEngine::VDEC_GetTmvBufferSize(ovra::PAYLOAD_TYPE_E type, uint32_t width, uint32_t height) {
  return Size("tmv_buf_size", {type, width, height});
}
int32_t FakeVideoEngine::KO_MPI_VDEC_CreateChn(int32_t chn, const ovra::koVDEC_CHN_ATTR_S* attr) {
  // Reads the type through the pointer, so the caller must pass real attributes. The type is
  // recorded to show that it survived the conversion between the two sets of structures.
  return Note("video", "create", {chn, static_cast<int64_t>(attr->enType)});
}
int32_t FakeVideoEngine::KO_MPI_VDEC_DestroyChn(int32_t chn) { return Note("video", "destroy", {chn}); }
int32_t FakeVideoEngine::KO_MPI_VDEC_SetChnAttr(int32_t chn, const ovra::koVDEC_CHN_ATTR_S*) {
  return Note("video", "set_chn_attr", {chn});
}
int32_t FakeVideoEngine::KO_MPI_VDEC_GetChnAttr(int32_t chn, ovra::koVDEC_CHN_ATTR_S*) {
  return Note("video", "get_chn_attr", {chn});
}
int32_t FakeVideoEngine::KO_MPI_VDEC_SetProtocolParam(int32_t chn, const ovra::koVDEC_PRTCL_PARAM_S*) {
  return Note("video", "set_protocol_param", {chn});
}
int32_t FakeVideoEngine::KO_MPI_VDEC_GetProtocolParam(int32_t chn, ovra::koVDEC_PRTCL_PARAM_S*) {
  return Note("video", "get_protocol_param", {chn});
}
int32_t FakeVideoEngine::KO_MPI_VDEC_StartRecvStream(int32_t chn) { return Note("video", "start_recv", {chn}); }
int32_t FakeVideoEngine::KO_MPI_VDEC_StopRecvStream(int32_t chn) { return Note("video", "stop_recv", {chn}); }
int32_t FakeVideoEngine::KO_MPI_VDEC_QueryStatus(int32_t chn, ovra::koVDEC_CHN_STATUS_S* status) {
  // A status whose words say which they were: word i holds 100 + i.
  auto* words = reinterpret_cast<uint32_t*>(status);
  // Fills the structure to its last whole word, so word 0 holds 100 and word 3 holds 103. A field
  // copied to the wrong place shows by its number.
  for (size_t i = 0; i < sizeof(*status) / sizeof(uint32_t); ++i) words[i] = 100 + static_cast<uint32_t>(i);
  return Note("video", "query_status", {chn});
}
int32_t FakeVideoEngine::KO_MPI_VDEC_ResetChn(int32_t chn) { return Note("video", "reset", {chn}); }
int32_t FakeVideoEngine::KO_MPI_VDEC_SetChnParam(int32_t chn, const ovra::koVDEC_CHN_PARAM_S*) {
  return Note("video", "set_chn_param", {chn});
}
int32_t FakeVideoEngine::KO_MPI_VDEC_GetChnParam(int32_t chn, ovra::koVDEC_CHN_PARAM_S*) {
  return Note("video", "get_chn_param", {chn});
}
int32_t FakeVideoEngine::KO_MPI_VDEC_SendStream(int32_t chn, const ovra::koVDEC_STREAM_S* stream,
                                                const ovra::koVDEC_PIC_INFO_S* pic, int32_t milliSec) {
  // The picture is recorded as present or absent, 1 or 0, not by address: a 512-byte stream on
  // channel 3 with a picture and no time limit becomes "video.send(3,512,1,-1)". The stream is
  // read and must not be null.
  return Note("video", "send", {chn, static_cast<int64_t>(stream->u32Len), pic != nullptr, milliSec});
}
int32_t FakeVideoEngine::KO_MPI_VDEC_GetFrame(int32_t chn, ovra::koVIDEO_FRAME_INFO_S* frame,
                                              ovra::koVDEC_STREAM_S* stream, int32_t milliSec) {
  (void)frame;
  // A recognisable length for the test to find in the caller's record. It is written before Note
  // runs, so it is there even when the call fails or throws.
  stream->u32Len = 77;
  return Note("video", "get_frame", {chn, milliSec});
}
int32_t FakeVideoEngine::KO_MPI_VDEC_ReleaseFrame(int32_t chn, const ovra::koVIDEO_FRAME_INFO_S*) {
  return Note("video", "release_frame", {chn});
}
int32_t FakeVideoEngine::KO_MPI_VDEC_GetFd(int32_t chn) { return Note("video", "get_fd", {chn}); }
int32_t FakeVideoEngine::KO_MPI_VDEC_CloseFd(int32_t chn) { return Note("video", "close_fd", {chn}); }
int32_t FakeVideoEngine::KO_MPI_OvraGetImageInfo(ovra::PAYLOAD_TYPE_E type, const ovra::koVDEC_STREAM_S*,
                                                 ovra::koIMG_INFO_S*) {
  return Note("video", "image_info", {type});
}
int32_t FakeVideoEngine::KO_MPI_VDEC_SetDisplayMode(int32_t chn, ovra::koVIDEO_DISPLAY_MODE_E) {
  return Note("video", "set_display_mode", {chn});
}
int32_t FakeVideoEngine::KO_MPI_VDEC_GetDisplayMode(int32_t chn, ovra::koVIDEO_DISPLAY_MODE_E*) {
  return Note("video", "get_display_mode", {chn});
}

// ---- the JPEG manager ---------------------------------------------------------------

int32_t FakeJpegManager::ko_mpi_vdec_create_chn(int32_t chn, const ko_vdec_chn_attr*) {
  return Note("jpeg", "create", {chn});
}
int32_t FakeJpegManager::ko_mpi_vdec_destroy_chn(int32_t chn) { return Note("jpeg", "destroy", {chn}); }
uint32_t FakeJpegManager::ko_vdec_get_pic_buf_size(ko_payload_type type, const ko_pic_buf_attr*) {
  // The base of 2000 separates this answer from the video fake's 1000.
  return 2000u + static_cast<uint32_t>(Note("jpeg", "pic_buf_size", {type}));
}
int32_t FakeJpegManager::ko_mpi_vdec_send_stream(int32_t chn, const ko_vdec_stream*, const ko_vdec_pic_info*,
                                                 int32_t milliSec) {
  return Note("jpeg", "send", {chn, milliSec});
}
int32_t FakeJpegManager::ko_mpi_vdec_get_frame(int32_t chn, ko_video_frame_info*, ko_vdec_supplement_info*,
                                               ko_vdec_stream*, int32_t milliSec) {
  return Note("jpeg", "get_frame", {chn, milliSec});
}
int32_t FakeJpegManager::ko_mpi_vdec_query_status(int32_t chn, ko_vdec_chn_status*) {
  return Note("jpeg", "query_status", {chn});
}
int32_t FakeJpegManager::ko_mpi_jpegd_decode_for_tvl(int32_t chn, const ko_img_stream_enhance*, ko_pic_info*,
                                                     void*) {
  return Note("jpeg", "decode_for_tvl", {chn});
}
int32_t FakeJpegManager::ko_mpi_ovra_get_image_info_for_tvl(ko_payload_type type, const ko_vdec_stream*,
                                                            ko_img_info*, int32_t*) {
  return Note("jpeg", "image_info_for_tvl", {type});
}
int32_t FakeJpegManager::ko_mpi_ovra_get_pic_buf_size_for_tvl(ko_payload_type type, const ko_vdec_stream*,
                                                              ko_pic_info*) {
  return Note("jpeg", "pic_buf_size_for_tvl", {type});
}
int32_t FakeJpegManager::ko_mpi_jpegd_create_chn_for_tvl(int32_t* chn, const ko_vdec_chn_attr*) {
  // The channel number is read through the pointer, which therefore has to be valid, and it is
  // left unchanged.
  return Note("jpeg", "create_for_tvl", {*chn});
}
int32_t FakeJpegManager::ko_mpi_ovra_get_image_info(ko_payload_type type, const ko_vdec_stream*, ko_img_info*) {
  return Note("jpeg", "image_info", {type});
}
int32_t FakeJpegManager::ko_mpi_vdec_set_jpegd_precision_mode(int32_t chn, ko_jpegd_precision_mode) {
  return Note("jpeg", "precision_mode", {chn});
}
int32_t FakeJpegManager::ko_mpi_vdec_set_perf_interval(int32_t chn, uint32_t) {
  return Note("jpeg", "perf_interval", {chn});
}
int32_t FakeJpegManager::ko_mpi_vdec_get_fd(int32_t chn) { return Note("jpeg", "get_fd", {chn}); }
int32_t FakeJpegManager::ko_mpi_vdec_close_fd(int32_t chn) { return Note("jpeg", "close_fd", {chn}); }
int32_t FakeJpegManager::ko_mpi_vdec_start_recv_stream(int32_t chn) { return Note("jpeg", "start_recv", {chn}); }
int32_t FakeJpegManager::ko_mpi_vdec_stop_recv_stream(int32_t chn) { return Note("jpeg", "stop_recv", {chn}); }
int32_t FakeJpegManager::InitJpegd(int32_t devId) { return Note("jpeg", "init", {devId}); }

// Each module can be made in three ways: the factory throws, it returns a fake, or it returns null
// for any other value. The choices are copied into the lambdas, so the seams stay usable after
// this call has returned, and each call of a factory builds a new fake.
ovra::VdecManagerSeams FakeVdecSeams(Made jpeg, Made video) {
  ovra::VdecManagerSeams seams;
  seams.makeJpegdManager = [jpeg]() -> std::shared_ptr<ovra::JpegdManager> {
    if (jpeg == Made::kThrow) throw std::runtime_error("no JPEG manager");
    return jpeg == Made::kFake ? std::make_shared<FakeJpegManager>() : nullptr;
  };
  seams.makeVdecWrapper = [video]() -> std::shared_ptr<ovra::IVdecWrapper> {
    if (video == Made::kThrow) throw std::runtime_error("no video engine");
    return video == Made::kFake ? std::make_shared<FakeVideoEngine>() : nullptr;
  };
  return seams;
}

// ---- the PNG delegate -------------------------------------------------------------

namespace {

// Pointers are recorded as numbers, so a test can check that the manager passed on the very record
// it was given, not a copy.
int64_t Addr(const void* pointer) { return static_cast<int64_t>(reinterpret_cast<intptr_t>(pointer)); }

// The PNG operations return unsigned codes, so a negative answer arrives as its 32-bit pattern: -1
// becomes 0xFFFFFFFF.
uint32_t NotePngd(const char* op, std::vector<int64_t> args) {
  return static_cast<uint32_t>(Note("pngd", op, std::move(args)));
}

}  // namespace

uint32_t FakePngdDelegate::KO_MPI_PNGD_CreateChn(int32_t chn, const ovra::koPNGD_CHN_ATTR_S* attr) {
  return NotePngd("create", {chn, Addr(attr)});
}

uint32_t FakePngdDelegate::KO_MPI_PNGD_DestroyChn(int32_t chn) { return NotePngd("destroy", {chn}); }

uint32_t FakePngdDelegate::KO_MPI_PNGD_SendStream(int32_t chn, const ovra::koIMAGE_STREAM_S* stream,
                                                  ovra::koPIC_INFO_S* picInfo, int32_t milliSec) {
  return NotePngd("send", {chn, Addr(stream), Addr(picInfo), milliSec});
}

uint32_t FakePngdDelegate::KO_MPI_PNGD_GetImageData(int32_t chn, ovra::koPIC_INFO_S* picInfo,
                                                    ovra::koIMAGE_STREAM_S* stream, int32_t milliSec) {
  return NotePngd("get", {chn, Addr(picInfo), Addr(stream), milliSec});
}

uint32_t FakePngdDelegate::KO_MPI_PNG_GetImageInfo(const ovra::koIMAGE_STREAM_S* stream, ovra::koIMG_INFO_S* imgInfo) {
  return NotePngd("info", {Addr(stream), Addr(imgInfo)});
}

ovra::PngdManagerSeams FakePngdSeams(Made made) {
  ovra::PngdManagerSeams seams;
  // The making itself is recorded, before it can throw or return null, so a test can count how
  // often the manager tried to get a delegate.
  seams.makePngdWrapper = [made]() -> std::shared_ptr<ovra::IPngdWrapper> {
    (void)Note("pngd", "make");
    if (made == Made::kThrow) throw std::runtime_error("no PNG delegate");
    return made == Made::kFake ? std::make_shared<FakePngdDelegate>() : nullptr;
  };
  return seams;
}

// ---- the family -------------------------------------------------------------------

namespace {

// Supplies the modules of one family. An object given in the options is handed out as it is, so
// the test keeps a hold on what the manager uses; without one, each call makes a new default.
class FakeFactory : public ovra::WrapperFactory {
 public:
  explicit FakeFactory(FakeFamilyOptions options) : options_(std::move(options)) {}
  std::shared_ptr<ovra::IVdecWrapper> MakeVdecManager() const override {
    return options_.vdec != nullptr ? options_.vdec : std::make_shared<FakeVdecModule>();
  }
  std::shared_ptr<ovra::IVencWrapper> MakeVencManager() const override { return std::make_shared<FakeVenc>(); }
  std::shared_ptr<ovra::IVpcWrapper> MakeVpcManager() const override {
    // A null result stands for a family that has no such module.
    return options_.noVpc ? nullptr : std::make_shared<FakeVpc>();
  }
  std::shared_ptr<ovra::IPngdWrapper> MakePngdManager() const override {
    return std::make_shared<ovra_test::NotSupportedPngdWrapper>();
  }
  std::shared_ptr<ovra::ISysWrapper> MakeSysManager() const override {
    // The default here is not a fake: it is the real system manager running over the fake delegate
    // and engine, so its own logic is exercised too.
    return options_.sys != nullptr ? options_.sys : std::make_shared<ovra::SysManager>(FakeSysSeams());
  }
  std::shared_ptr<ovra::IRegionWrapper> MakeRegionWrapperDev() const override { return nullptr; }

 private:
  FakeFamilyOptions options_;
};

}  // namespace

// Returns a manager that is already initialised, so the factory has been put to use before the
// caller sees it. Answers and exceptions meant for the initialisation must be set in the journal
// before this call.
std::unique_ptr<ovra::OvraWrapperManager> MakeFakeFamilyManager(FakeFamilyOptions options) {
  auto manager = std::make_unique<ovra::OvraWrapperManager>(std::make_shared<const FakeFactory>(std::move(options)));
  manager->InitOvraWrapper();
  return manager;
}

}  // namespace ovra_test
