// The recording family that the C API tests put behind the exports: a
// wrapper manager of this executable's own installs these fakes once, on chip
// type 5, and every FakeFamilyTest puts it in place of the process-wide
// manager (ScopedExportManager) for the test's duration. A process run with
// OVRA_TEST_FAMILY=none (TAVEN_SIM_CHIP_TYPE=9) leaves the process-wide
// manager, which has no family at all, in place.
//
// Each fake keeps every interface default and the pending answers of the
// required operations (whose lines name the operation called) and overrides
// only what a test needs to succeed or to look at; an override records its
// call and answers what the test scripted (0 unless told otherwise).
//
// Not thread-safe: the tests call from one thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "api/ovra_export_frame.h"
#include "api/ovra_wrapper_manager.h"
#include "not_supported_wrappers.h"
#include "sim_fixture.h"

namespace ovra_test {

struct FakeCall {
  std::string op;
  std::vector<int64_t> args;  // integers and addresses
};

class Recorder {
 public:
  // Records the call and answers the scripted code of `op`.
  int32_t Record(const char* op, std::vector<int64_t> args = {});
  void Answer(const std::string& op, int32_t code) { answers_[op] = code; }
  void Reset();

  std::vector<FakeCall> calls;

 private:
  std::map<std::string, int32_t> answers_;
};

inline int64_t Addr(const void* pointer) { return static_cast<int64_t>(reinterpret_cast<intptr_t>(pointer)); }

// KO_MPI_SYS_GetChipType and ko_mpi_sys_init_for_tvl keep their defaults.
class FakeSys : public ovra_test::NotSupportedSysWrapper, public Recorder {
 public:
  int32_t ko_mpi_ovra_malloc(uint32_t devId, void** devPtr, uint64_t size) override;
  int32_t ko_mpi_ovra_free(void* devPtr) override;
  int32_t ko_mpi_sys_set_chn_csc_matrix(ko_mod_id modId, int32_t chn, ko_csc_matrix cscMatrix,
                                        ko_csc_coefficient* cscCoefficient) override;
  int32_t ko_mpi_sys_get_chn_csc_matrix(ko_mod_id modId, int32_t chn, ko_csc_matrix* cscMatrix,
                                        ko_csc_coefficient* cscCoefficient) override;
  int32_t ko_mpi_sys_bind(const ko_mpp_chn* srcChn, const ko_mpp_chn* destChn) override;
  int32_t ko_mpi_sys_unbind(const ko_mpp_chn* srcChn, const ko_mpp_chn* destChn) override;
  int32_t KO_MPI_SYS_Init() override;
  int32_t KO_MPI_SYS_Exit() override;
  int32_t KO_MPI_OvraMalloc(uint32_t devId, void** devPtr, uint64_t size) override;
  int32_t KO_MPI_OvraMalloc_With_Flag(uint32_t devId, void** devPtr, uint64_t size, uint64_t flag) override;
  int32_t KO_MPI_OvraFree(void* devPtr) override;
  int32_t KO_MPI_SYS_CreateEpoll(int32_t size, int32_t* epollFd) override;
  int32_t KO_MPI_SYS_CtlEpoll(int32_t epollFd, int32_t op, int32_t fd, ovra::koOVRA_EPOLL_EVENT_S* event) override;
  int32_t KO_MPI_SYS_WaitEpoll(int32_t epollFd, ovra::koOVRA_EPOLL_EVENT_S* events, int32_t maxEvents,
                               int32_t timeoutMs, int32_t* eventCount) override;
  int32_t KO_MPI_SYS_CloseEpoll(int32_t epollFd) override;
  int32_t KO_MPI_SYS_SetChnCscMatrix(ovra::koMOD_ID_E modId, int32_t chn, ovra::koCSC_MATRIX_E cscMatrix,
                                     ovra::koCSC_COEFFICIENT_S* cscCoefficient) override;
  int32_t KO_MPI_SYS_GetChnCscMatrix(ovra::koMOD_ID_E modId, int32_t chn, ovra::koCSC_MATRIX_E* cscMatrix,
                                     ovra::koCSC_COEFFICIENT_S* cscCoefficient) override;
};

class FakeVpc : public ovra_test::NotSupportedVpcWrapper, public Recorder {
 public:
  int32_t KO_MPI_VPC_CreateChn(int32_t chn, const ovra::koVPC_CHN_ATTR_S* attr) override;
  // Writes `systemChannel` to a non-null chnl when it answers 0.
  int32_t KO_MPI_VPC_SysCreateChn(int32_t* chnl, const ovra::koVPC_CHN_ATTR_S* attr) override;
  int32_t KO_MPI_VPC_SetCmdBufReadOnly(int32_t chn) override;
  int32_t KO_MPI_VPC_Resize(int32_t chn, const ovra::koVPC_PIC_INFO* sourcePic, ovra::koVPC_PIC_INFO* destPic,
                            double fx, double fy, uint32_t interpolation, uint32_t* taskId, int32_t milliSec) override;
  // Keeps the border's bytes.
  int32_t KO_MPI_VPC_CopyMakeBorder(int32_t chn, const ovra::koVPC_PIC_INFO* sourcePic, ovra::koVPC_PIC_INFO* destPic,
                                    ovra::koVPC_MAKE_BORD_INFO border, uint32_t* taskId, int32_t milliSec) override;
  // Keeps the configuration's bytes, then scribbles over it.
  int32_t ko_mpi_vpc_blending(int32_t chn, const ko_vpc_pic_info* sourcePic[], uint32_t picCount,
                              ko_vpc_blending_config* blendingConfig, ko_vpc_pic_info* destPic, uint32_t* taskId,
                              int32_t milliSec) override;
  int32_t ko_mpi_vpc_resize_for_tvl(int32_t chn, const ko_vpc_pic_info* sourcePic, ko_vpc_pic_info* destPic, double fx,
                                    double fy, uint32_t interpolation, void* rtStream) override;

  int32_t systemChannel = 42;
  std::vector<uint8_t> record;  // the bytes of the last kept record
};

class FakeVenc : public ovra::IVencWrapper, public Recorder {
 public:
  // Keeps the request's bytes.
  int32_t ko_mpi_venc_send_jpege_frame_for_tvl(int32_t chn, const ko_jpege_frame_info* frame, void* rtStream) override;

  std::vector<uint8_t> request;
};

class FakeVdec : public ovra::IVdecWrapper, public Recorder {
 public:
  int32_t ko_mpi_ovra_get_image_info_for_tvl(ko_payload_type type, const ko_vdec_stream* stream, ko_img_info* imgInfo,
                                             int32_t* components) override;
};

struct FakeFamily {
  FakeSys sys;
  FakeVpc vpc;
  FakeVenc venc;
  FakeVdec vdec;
  void Reset();
};

// The fakes the tests' manager holds.
FakeFamily& Fakes();

// A factory whose managers are the members sys, vpc, venc and vdec of a
// family of fakes that outlives every manager built from it (non-owning);
// PNG decode keeps its pending answers.
template <typename Family>
class FamilyFactory : public ovra::WrapperFactory {
 public:
  explicit FamilyFactory(Family& family) : family_(family) {}
  std::shared_ptr<ovra::IVdecWrapper> MakeVdecManager() const override { return Share<ovra::IVdecWrapper>(family_.vdec); }
  std::shared_ptr<ovra::IVencWrapper> MakeVencManager() const override { return Share<ovra::IVencWrapper>(family_.venc); }
  std::shared_ptr<ovra::IVpcWrapper> MakeVpcManager() const override { return Share<ovra::IVpcWrapper>(family_.vpc); }
  std::shared_ptr<ovra::IPngdWrapper> MakePngdManager() const override {
    return std::make_shared<ovra_test::NotSupportedPngdWrapper>();
  }
  std::shared_ptr<ovra::ISysWrapper> MakeSysManager() const override { return Share<ovra::ISysWrapper>(family_.sys); }

 private:
  template <typename Interface, typename Fake>
  static std::shared_ptr<Interface> Share(Fake& fake) {
    return std::shared_ptr<Interface>(&fake, [](Interface*) {});
  }
  Family& family_;
};

// Whether this process runs with the fakes installed (OVRA_TEST_FAMILY).
bool FakesInstalled();

// What a call of an export reached, judged from the fakes' records and the
// captured error lines: the first overridden operation called; otherwise
// "refused: <reason>" for a refusal written by the C API itself (a line of an
// mpi_*.cpp file); otherwise the operation whose default answered ("the
// interface <op> is not supported"); "" when nothing is known.
std::string Reached(const Recorder& fake);

// Tests with the fakes installed. The chip type may be switched per test
// (UseChip); the family stays. TearDown restores chip type 5 and the driver
// API version.
class FakeFamilyTest : public SimTest {
 protected:
  void SetUp() override;
  void TearDown() override;

 private:
  std::unique_ptr<ovra::ScopedExportManager> scope_;
};

// Tests of a process without any family.
class NoFamilyTest : public SimTest {
 protected:
  void SetUp() override;
};

}  // namespace ovra_test
