// Recording fakes around the managers: one journal of the calls that reach
// the fakes (in the order they came), a system delegate, the three module
// interfaces the system manager initialises, a video decode engine and a
// JPEG manager fake for the router, and a wrapper manager over a factory of
// these that a test puts behind the exports (ScopedExportManager).
//
// Thread-safe where the stress tests need it: the journal and the answers
// take a mutex.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "api/ovra_export_frame.h"
#include "managers/JpegdManager.h"
#include "managers/PngdManager.h"
#include "managers/SysManager.h"
#include "managers/VdecManager.h"
#include "not_supported_wrappers.h"

namespace ovra_test {

// The calls of every fake, as "<who>.<op>(<args>)".
class Journal {
 public:
  void Add(const std::string& entry);
  std::vector<std::string> Entries() const;
  size_t Count(const std::string& entry) const;
  void Clear();
  // The scripted answer of "<who>.<op>" (0 when none).
  void Answer(const std::string& op, int32_t code);
  int32_t AnswerOf(const std::string& op) const;
  // The next call of "<who>.<op>" ends by std::bad_alloc (an engine whose
  // host memory runs out) after its entry; true when it is that call.
  void ThrowAtNext(const std::string& op);
  bool TakeThrow(const std::string& op);

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> entries_;
  std::map<std::string, int32_t> answers_;
  std::set<std::string> throws_;
};

Journal& TheJournal();
// Adds "<who>.<op>(<arg>,...)" and answers the scripted code of "<who>.<op>"
// (or throws, see ThrowAtNext).
int32_t Note(const char* who, const char* op, std::vector<int64_t> args = {});

class FakeSysDelegate : public ovra_test::NotSupportedSysWrapper {
 public:
  int32_t KO_MPI_SYS_Init() override { return Note("proxy", "init"); }
  int32_t KO_MPI_SYS_Exit() override { return Note("proxy", "exit"); }
  int32_t ko_mpi_sys_bind(const ko_mpp_chn*, const ko_mpp_chn*) override { return Note("proxy", "bind"); }
  int32_t ko_mpi_sys_unbind(const ko_mpp_chn*, const ko_mpp_chn*) override { return Note("proxy", "unbind"); }
  int32_t KO_MPI_SYS_CreateEpoll(int32_t size, int32_t*) override { return Note("proxy", "create_epoll", {size}); }
  int32_t KO_MPI_SYS_CtlEpoll(int32_t fd, int32_t op, int32_t chnFd, ovra::koOVRA_EPOLL_EVENT_S*) override {
    return Note("proxy", "ctl_epoll", {fd, op, chnFd});
  }
  int32_t KO_MPI_SYS_WaitEpoll(int32_t fd, ovra::koOVRA_EPOLL_EVENT_S*, int32_t maxEvents, int32_t timeoutMs,
                               int32_t*) override {
    return Note("proxy", "wait_epoll", {fd, maxEvents, timeoutMs});
  }
  int32_t KO_MPI_SYS_CloseEpoll(int32_t fd) override { return Note("proxy", "close_epoll", {fd}); }
  int32_t KO_MPI_SYS_SetChnCscMatrix(ovra::koMOD_ID_E mod, int32_t chn, ovra::koCSC_MATRIX_E matrix,
                                     ovra::koCSC_COEFFICIENT_S* coefficients) override {
    return Note("proxy", "set_csc",
                {static_cast<int64_t>(mod), chn, static_cast<int64_t>(matrix), coefficients != nullptr});
  }
  // Answers matrix 4 (bit 31 set too: any 32-bit value reaches the caller).
  int32_t KO_MPI_SYS_GetChnCscMatrix(ovra::koMOD_ID_E mod, int32_t chn, ovra::koCSC_MATRIX_E* matrix,
                                     ovra::koCSC_COEFFICIENT_S*) override {
    if (matrix != nullptr) *matrix = static_cast<ovra::koCSC_MATRIX_E>(0x80000004u);
    return Note("proxy", "get_csc", {static_cast<int64_t>(mod), chn});
  }
};

class FakeVenc : public ovra::IVencWrapper {
 public:
  int32_t InitVenc(int32_t devId) override { return Note("venc", "init", {devId}); }
};

// Records the module initialisation; the channel operations keep their
// defaults.
class FakeVdecModule : public ovra::IVdecWrapper {
 public:
  int32_t InitVdec(int32_t devId) override { return Note("vdec", "init", {devId}); }
};

class FakeVpc : public ovra_test::NotSupportedVpcWrapper {
 public:
  int32_t InitVpc(int32_t devId) override { return Note("vpc", "init", {devId}); }
  int32_t vpc_set_chn_csc_matrix(int32_t chn, ko_csc_matrix matrix, ko_csc_coefficient* c) override {
    return Note("vpc", "set_csc", {chn, static_cast<int64_t>(matrix), c != nullptr});
  }
  int32_t vpc_get_chn_csc_matrix(int32_t chn, ko_csc_matrix&, ko_csc_coefficient&) override {
    return Note("vpc", "get_csc", {chn});
  }
};

// The seams of a system manager over a fake delegate and an engine that
// journals "engine.start(dev)" and "engine.stop(dev)"; the start answers
// true unless "engine.start" is scripted non-zero.
ovra::SysManagerSeams FakeSysSeams();

// A video decode engine that journals what reaches it and answers the
// scripted codes; its queries answer 1000 + the scripted code.
class FakeVideoEngine : public ovra::IVdecWrapper {
 public:
  uint32_t VDEC_GetPicBufferSize(ovra::PAYLOAD_TYPE_E type, uint32_t width, uint32_t height,
                                 ovra::koPIXEL_FORMAT_E format, ovra::koDATA_BITWIDTH_E bitWidth,
                                 uint32_t bufParam) override;
  uint32_t VDEC_GetTmvBufferSize(ovra::PAYLOAD_TYPE_E type, uint32_t width, uint32_t height) override;
  int32_t KO_MPI_VDEC_CreateChn(int32_t chn, const ovra::koVDEC_CHN_ATTR_S* attr) override;
  int32_t KO_MPI_VDEC_DestroyChn(int32_t chn) override;
  int32_t KO_MPI_VDEC_SetChnAttr(int32_t chn, const ovra::koVDEC_CHN_ATTR_S*) override;
  int32_t KO_MPI_VDEC_GetChnAttr(int32_t chn, ovra::koVDEC_CHN_ATTR_S*) override;
  int32_t KO_MPI_VDEC_SetProtocolParam(int32_t chn, const ovra::koVDEC_PRTCL_PARAM_S*) override;
  int32_t KO_MPI_VDEC_GetProtocolParam(int32_t chn, ovra::koVDEC_PRTCL_PARAM_S*) override;
  int32_t KO_MPI_VDEC_StartRecvStream(int32_t chn) override;
  int32_t KO_MPI_VDEC_StopRecvStream(int32_t chn) override;
  int32_t KO_MPI_VDEC_QueryStatus(int32_t chn, ovra::koVDEC_CHN_STATUS_S* status) override;
  int32_t KO_MPI_VDEC_ResetChn(int32_t chn) override;
  int32_t KO_MPI_VDEC_SetChnParam(int32_t chn, const ovra::koVDEC_CHN_PARAM_S*) override;
  int32_t KO_MPI_VDEC_GetChnParam(int32_t chn, ovra::koVDEC_CHN_PARAM_S*) override;
  int32_t KO_MPI_VDEC_SendStream(int32_t chn, const ovra::koVDEC_STREAM_S* stream,
                                 const ovra::koVDEC_PIC_INFO_S* pic, int32_t milliSec) override;
  int32_t KO_MPI_VDEC_GetFrame(int32_t chn, ovra::koVIDEO_FRAME_INFO_S* frame, ovra::koVDEC_STREAM_S* stream,
                               int32_t milliSec) override;
  int32_t KO_MPI_VDEC_ReleaseFrame(int32_t chn, const ovra::koVIDEO_FRAME_INFO_S*) override;
  int32_t KO_MPI_VDEC_GetFd(int32_t chn) override;
  int32_t KO_MPI_VDEC_CloseFd(int32_t chn) override;
  int32_t KO_MPI_OvraGetImageInfo(ovra::PAYLOAD_TYPE_E type, const ovra::koVDEC_STREAM_S*,
                                  ovra::koIMG_INFO_S*) override;
  int32_t KO_MPI_VDEC_SetDisplayMode(int32_t chn, ovra::koVIDEO_DISPLAY_MODE_E) override;
  int32_t KO_MPI_VDEC_GetDisplayMode(int32_t chn, ovra::koVIDEO_DISPLAY_MODE_E*) override;
};

// A JPEG manager without a processor whose routed operations journal
// "jpeg.<op>(chn...)" and answer the scripted codes.
class FakeJpegManager : public ovra::JpegdManager {
 public:
  FakeJpegManager() : ovra::JpegdManager(ProcessorMaker{}) {}
  int32_t ko_mpi_vdec_create_chn(int32_t chn, const ko_vdec_chn_attr*) override;
  int32_t ko_mpi_vdec_destroy_chn(int32_t chn) override;
  uint32_t ko_vdec_get_pic_buf_size(ko_payload_type type, const ko_pic_buf_attr*) override;
  int32_t ko_mpi_vdec_send_stream(int32_t chn, const ko_vdec_stream*, const ko_vdec_pic_info*, int32_t) override;
  int32_t ko_mpi_vdec_get_frame(int32_t chn, ko_video_frame_info*, ko_vdec_supplement_info*, ko_vdec_stream*,
                                int32_t) override;
  int32_t ko_mpi_vdec_query_status(int32_t chn, ko_vdec_chn_status*) override;
  int32_t ko_mpi_jpegd_decode_for_tvl(int32_t chn, const ko_img_stream_enhance*, ko_pic_info*, void*) override;
  int32_t ko_mpi_ovra_get_image_info_for_tvl(ko_payload_type type, const ko_vdec_stream*, ko_img_info*,
                                             int32_t*) override;
  int32_t ko_mpi_ovra_get_pic_buf_size_for_tvl(ko_payload_type type, const ko_vdec_stream*, ko_pic_info*) override;
  int32_t ko_mpi_jpegd_create_chn_for_tvl(int32_t* chn, const ko_vdec_chn_attr*) override;
  int32_t ko_mpi_ovra_get_image_info(ko_payload_type type, const ko_vdec_stream*, ko_img_info*) override;
  int32_t ko_mpi_vdec_set_jpegd_precision_mode(int32_t chn, ko_jpegd_precision_mode) override;
  int32_t ko_mpi_vdec_set_perf_interval(int32_t chn, uint32_t) override;
  int32_t ko_mpi_vdec_get_fd(int32_t chn) override;
  int32_t ko_mpi_vdec_close_fd(int32_t chn) override;
  int32_t ko_mpi_vdec_start_recv_stream(int32_t chn) override;
  int32_t ko_mpi_vdec_stop_recv_stream(int32_t chn) override;
  int32_t InitJpegd(int32_t devId) override;
};

// The seams of a router over the two fakes above; either may be left out
// (nothing made) or made to throw.
enum class Made { kFake, kNone, kThrow };
ovra::VdecManagerSeams FakeVdecSeams(Made jpeg = Made::kFake, Made video = Made::kFake);

// A PNG delegate that journals "pngd.<op>(args)" (pointers as addresses)
// and answers the scripted codes.
class FakePngdDelegate : public ovra::IPngdWrapper {
 public:
  uint32_t KO_MPI_PNGD_CreateChn(int32_t chn, const ovra::koPNGD_CHN_ATTR_S* attr) override;
  uint32_t KO_MPI_PNGD_DestroyChn(int32_t chn) override;
  uint32_t KO_MPI_PNGD_SendStream(int32_t chn, const ovra::koIMAGE_STREAM_S* stream, ovra::koPIC_INFO_S* picInfo,
                                  int32_t milliSec) override;
  uint32_t KO_MPI_PNGD_GetImageData(int32_t chn, ovra::koPIC_INFO_S* picInfo, ovra::koIMAGE_STREAM_S* stream,
                                    int32_t milliSec) override;
  uint32_t KO_MPI_PNG_GetImageInfo(const ovra::koIMAGE_STREAM_S* stream, ovra::koIMG_INFO_S* imgInfo) override;
};

// The seams of a PNG manager whose maker journals "pngd.make()" and makes
// a FakePngdDelegate, nothing, or throws.
ovra::PngdManagerSeams FakePngdSeams(Made made = Made::kFake);

// A wrapper manager (chip types 5, 7 and 8) whose family is `vdec` (a
// FakeVdecModule when null), a FakeVenc, a FakeVpc (none with noVpc), a
// not-supported PNG stand-in and `sys` (a SysManager over FakeSysSeams when null).
struct FakeFamilyOptions {
  std::shared_ptr<ovra::IVdecWrapper> vdec;
  std::shared_ptr<ovra::ISysWrapper> sys;
  bool noVpc = false;
};
std::unique_ptr<ovra::OvraWrapperManager> MakeFakeFamilyManager(FakeFamilyOptions options = {});

}  // namespace ovra_test
