/*
 * Recording fakes and the fixtures that put them behind the exports. An overridden operation
 * passes its own name and its arguments to Record, which stores the call and returns the code
 * scripted for that name. One process-wide family of fakes backs one manager, and both live across
 * tests, so FakeFamilyTest clears recorded calls and scripted answers at the end of its SetUp.
 * Answers must therefore be scripted in the test body. Reached reads the outcome back, first from
 * the recorded calls, then from captured error lines.
 */
#include "capi_fakes.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "../layout/layout_test_support.h"
#include "api/ovra_wrapper_manager.h"

namespace ovra_test {

// The call is stored before the answer is looked up, so a scripted failure is recorded too. An
// answer is not used up: after Answer("KO_MPI_SYS_Init", 7) that operation returns 7 until Reset.
// The key is the bare, case-sensitive method name that __func__ yields.
int32_t Recorder::Record(const char* op, std::vector<int64_t> args) {
  calls.push_back({op, std::move(args)});
  const auto answer = answers_.find(op);
  return answer == answers_.end() ? 0 : answer->second;
}

void Recorder::Reset() {
  calls.clear();
  answers_.clear();
}

// Output pointers are recorded as addresses and not written, so an answer of 0 leaves *devPtr as
// the caller had it. The cast of size is needed because a braced list rejects the narrowing from
// uint64_t; devId fits into int64_t without one.
int32_t FakeSys::ko_mpi_ovra_malloc(uint32_t devId, void** devPtr, uint64_t size) {
  return Record(__func__, {devId, Addr(devPtr), static_cast<int64_t>(size)});
}
int32_t FakeSys::ko_mpi_ovra_free(void* devPtr) { return Record(__func__, {Addr(devPtr)}); }
int32_t FakeSys::ko_mpi_sys_set_chn_csc_matrix(ko_mod_id modId, int32_t chn, ko_csc_matrix cscMatrix,
                                               ko_csc_coefficient* cscCoefficient) {
  return Record(__func__, {modId, chn, cscMatrix, Addr(cscCoefficient)});
}
// The matrix is an output here, so its address is recorded, where the setter records its value.
int32_t FakeSys::ko_mpi_sys_get_chn_csc_matrix(ko_mod_id modId, int32_t chn, ko_csc_matrix* cscMatrix,
                                               ko_csc_coefficient* cscCoefficient) {
  return Record(__func__, {modId, chn, Addr(cscMatrix), Addr(cscCoefficient)});
}
int32_t FakeSys::ko_mpi_sys_bind(const ko_mpp_chn* srcChn, const ko_mpp_chn* destChn) {
  return Record(__func__, {Addr(srcChn), Addr(destChn)});
}
int32_t FakeSys::ko_mpi_sys_unbind(const ko_mpp_chn* srcChn, const ko_mpp_chn* destChn) {
  return Record(__func__, {Addr(srcChn), Addr(destChn)});
}
int32_t FakeSys::KO_MPI_SYS_Init() { return Record(__func__); }
int32_t FakeSys::KO_MPI_SYS_Exit() { return Record(__func__); }
int32_t FakeSys::KO_MPI_OvraMalloc(uint32_t devId, void** devPtr, uint64_t size) {
  return Record(__func__, {devId, Addr(devPtr), static_cast<int64_t>(size)});
}
int32_t FakeSys::KO_MPI_OvraMalloc_With_Flag(uint32_t devId, void** devPtr, uint64_t size, uint64_t flag) {
  return Record(__func__, {devId, Addr(devPtr), static_cast<int64_t>(size), static_cast<int64_t>(flag)});
}
int32_t FakeSys::KO_MPI_OvraFree(void* devPtr) { return Record(__func__, {Addr(devPtr)}); }
int32_t FakeSys::KO_MPI_SYS_CreateEpoll(int32_t size, int32_t* epollFd) {
  return Record(__func__, {size, Addr(epollFd)});
}
int32_t FakeSys::KO_MPI_SYS_CtlEpoll(int32_t epollFd, int32_t op, int32_t fd, ovra::koOVRA_EPOLL_EVENT_S* event) {
  return Record(__func__, {epollFd, op, fd, Addr(event)});
}
int32_t FakeSys::KO_MPI_SYS_WaitEpoll(int32_t epollFd, ovra::koOVRA_EPOLL_EVENT_S* events, int32_t maxEvents,
                                      int32_t timeoutMs, int32_t* eventCount) {
  return Record(__func__, {epollFd, Addr(events), maxEvents, timeoutMs, Addr(eventCount)});
}
int32_t FakeSys::KO_MPI_SYS_CloseEpoll(int32_t epollFd) { return Record(__func__, {epollFd}); }
int32_t FakeSys::KO_MPI_SYS_SetChnCscMatrix(ovra::koMOD_ID_E modId, int32_t chn, ovra::koCSC_MATRIX_E cscMatrix,
                                            ovra::koCSC_COEFFICIENT_S* cscCoefficient) {
  return Record(__func__, {modId, chn, cscMatrix, Addr(cscCoefficient)});
}
int32_t FakeSys::KO_MPI_SYS_GetChnCscMatrix(ovra::koMOD_ID_E modId, int32_t chn, ovra::koCSC_MATRIX_E* cscMatrix,
                                            ovra::koCSC_COEFFICIENT_S* cscCoefficient) {
  return Record(__func__, {modId, chn, Addr(cscMatrix), Addr(cscCoefficient)});
}

int32_t FakeVpc::KO_MPI_VPC_CreateChn(int32_t chn, const ovra::koVPC_CHN_ATTR_S* attr) {
  return Record(__func__, {chn, Addr(attr)});
}
int32_t FakeVpc::KO_MPI_VPC_SysCreateChn(int32_t* chnl, const ovra::koVPC_CHN_ATTR_S* attr) {
  // Record runs first because its answer decides whether the channel is written: with a scripted
  // failure *chnl keeps the caller's value.
  const int32_t answer = Record(__func__, {Addr(chnl), Addr(attr)});
  if (answer == 0 && chnl != nullptr) *chnl = systemChannel;
  return answer;
}
int32_t FakeVpc::KO_MPI_VPC_SetCmdBufReadOnly(int32_t chn) { return Record(__func__, {chn}); }
// The two unnamed doubles are not recorded, since args holds integers only; a test cannot see the
// scale factors through this fake.
int32_t FakeVpc::KO_MPI_VPC_Resize(int32_t chn, const ovra::koVPC_PIC_INFO* sourcePic, ovra::koVPC_PIC_INFO* destPic,
                                   double, double, uint32_t interpolation, uint32_t* taskId, int32_t milliSec) {
  return Record(__func__, {chn, Addr(sourcePic), Addr(destPic), interpolation, Addr(taskId), milliSec});
}
int32_t FakeVpc::KO_MPI_VPC_CopyMakeBorder(int32_t chn, const ovra::koVPC_PIC_INFO*, ovra::koVPC_PIC_INFO*,
                                           ovra::koVPC_MAKE_BORD_INFO border, uint32_t*, int32_t) {
  // The border arrives by value, so its address would mean nothing after the return; its bytes are
  // copied instead and only the channel goes into args.
  const auto* bytes = reinterpret_cast<const uint8_t*>(&border);
  record.assign(bytes, bytes + sizeof(border));
  return Record(__func__, {chn});
}
int32_t FakeVpc::ko_mpi_vpc_blending(int32_t chn, const ko_vpc_pic_info**, uint32_t picCount,
                                     ko_vpc_blending_config* blendingConfig, ko_vpc_pic_info*, uint32_t*, int32_t) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(blendingConfig);
  record.assign(bytes, bytes + sizeof(*blendingConfig));
  // The copy above must come first, or the record would hold 0xA5 bytes instead of the
  // configuration. After the call, a caller's structure full of 0xA5 shows that it was handed on
  // itself rather than as a copy.
  std::memset(blendingConfig, 0xA5, sizeof(*blendingConfig));
  return Record(__func__, {chn, picCount, Addr(blendingConfig)});
}
int32_t FakeVpc::ko_mpi_vpc_resize_for_tvl(int32_t chn, const ko_vpc_pic_info* sourcePic, ko_vpc_pic_info* destPic,
                                           double, double, uint32_t interpolation, void* rtStream) {
  return Record(__func__, {chn, Addr(sourcePic), Addr(destPic), interpolation, Addr(rtStream)});
}

int32_t FakeVenc::ko_mpi_venc_send_jpege_frame_for_tvl(int32_t chn, const ko_jpege_frame_info* frame, void* rtStream) {
  // The frame is dereferenced without a check, so it must not be null. Its bytes go to request,
  // and its address is not recorded.
  const auto* bytes = reinterpret_cast<const uint8_t*>(frame);
  request.assign(bytes, bytes + sizeof(*frame));
  return Record(__func__, {chn, Addr(rtStream)});
}

int32_t FakeVdec::ko_mpi_ovra_get_image_info_for_tvl(ko_payload_type type, const ko_vdec_stream* stream,
                                                     ko_img_info* imgInfo, int32_t* components) {
  return Record(__func__, {type, Addr(stream), Addr(imgInfo), Addr(components)});
}

// Recorder::Reset knows only calls and answers, so the extra fields of the fakes are put back by
// hand. A new field in a fake needs its own line here, or its value leaks into the next test.
void FakeFamily::Reset() {
  sys.Reset();
  vpc.Reset();
  vpc.record.clear();
  vpc.systemChannel = 42;
  venc.Reset();
  venc.request.clear();
  vdec.Reset();
}

FakeFamily& Fakes() {
  // The tests' manager holds non-owning pointers to these; created before it
  // (FakeManager), so destroyed after it.
  static FakeFamily family;
  return family;
}

namespace {

// The manager over the fakes, for the whole process; its family is installed
// by the first FakeFamilyTest, on chip type 5.
ovra::OvraWrapperManager& FakeManager() {
  (void)Fakes();
  static ovra::OvraWrapperManager manager(std::make_shared<const FamilyFactory<FakeFamily>>(Fakes()));
  return manager;
}

}  // namespace

// An unset variable counts as not installed, and only the exact value "fakes" matches.
bool FakesInstalled() {
  const char* family = std::getenv("OVRA_TEST_FAMILY");
  return family != nullptr && std::string(family) == "fakes";
}

std::string Reached(const Recorder& fake) {
  if (!fake.calls.empty()) return fake.calls.front().op;
  static const std::string kInterface = "the interface ";
  static const std::string kNotSupported = " is not supported";
  static const std::string kReason = "Reason: ";
  for (const std::string& text : LogTexts(DLOG_ERROR)) {
    const std::string message = MessageOf(text);
    // Searching backwards from position 0 makes this a prefix test. The first line that matches
    // either form decides the result, so the order of the captured lines matters.
    if (text.rfind("[mpi_", 0) == 0) {
      const std::string::size_type reason = message.find(kReason);
      return "refused: " + (reason == std::string::npos ? message : message.substr(reason + kReason.size()));
    }
    const std::string::size_type at = message.find(kInterface);
    const std::string::size_type end = message.find(kNotSupported);
    // Requiring end > at rejects a line where the phrases stand in the wrong order. For "the
    // interface foo is not supported", at is 0 and end is 17, so the name starts at 14 and has 17
    // - 0 - 14 = 3 characters.
    if (at != std::string::npos && end != std::string::npos && end > at) {
      return message.substr(at + kInterface.size(), end - at - kInterface.size());
    }
  }
  return "";
}

void FakeFamilyTest::SetUp() {
  if (FakesInstalled()) {
    // Chip type 5 here: the environment's, or restored by the last TearDown.
    FakeManager().InitOvraWrapper();
    scope_ = std::make_unique<ovra::ScopedExportManager>(FakeManager());
  }
  // The base set-up runs before the skip because GoogleTest calls TearDown for skipped tests too,
  // and that calls the base TearDown.
  SimTest::SetUp();
  if (!FakesInstalled()) GTEST_SKIP() << "no fakes in this process";
  Fakes().Reset();
}

void FakeFamilyTest::TearDown() {
  taven_sim::SetApiVersion(0x5060B);
  // The next SetUp initialises the manager again and counts on chip type 5, so the chip is put
  // back while this test's scope still stands.
  if (FakesInstalled()) UseChip(5);
  scope_.reset();
  SimTest::TearDown();
}

void NoFamilyTest::SetUp() {
  SimTest::SetUp();
  if (FakesInstalled()) GTEST_SKIP() << "a family is installed in this process";
}

}  // namespace ovra_test
