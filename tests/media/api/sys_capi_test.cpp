// The system C API over the recording fakes: which operation each export
// reaches per chip type, the binding and sub-type gates, the records handed
// to the legacy operations, the version, and the answers without a family.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../layout/layout_test_support.h"
#include "capi_fakes.h"
#include "ko_mpi_sys.h"

namespace {

using ovra_test::Addr;
using ovra_test::Fakes;
using ovra_test::KeyValues;
using ovra_test::LogMessages;
using ovra_test::UseChip;

// One row of the table that drives two tests: the chip-type test runs each call on five chip types
// and compares what it reached, and the test without a family reruns the same calls but ignores
// that column. A new export needs only a row here to be covered by both.
struct SysExport {
  const char* name;
  // Runs many times, so the lambdas capture nothing and mostly pass null or zero; the arguments
  // themselves are checked in a separate test.
  std::function<int32_t()> call;
  // What it reaches on chip types 2, 4, 5, 7 and 8.
  std::vector<std::string> reached;
};

const std::vector<SysExport>& SysExports() {
  // Expected texts for calls stopped before an operation. The chip type text equals the whole
  // logged line, while the bind and unbind texts carry only the reason, without the "The operation
  // not supported. Reason:" lead that the log puts before it.
  const std::string noChipType = "refused: the interface ko_mpi_sys_get_chip_type is not supported";
  const std::string noBind = "refused: ko_mpi_sys_bind is not supported";
  const std::string noUnbind = "refused: ko_mpi_sys_unbind is not supported";
  // Built on the first call and kept, so the returned reference stays valid; the rows hold their
  // own copies of the local strings above.
  static const std::vector<SysExport> exports = {
      {"init", [] { return ko_mpi_sys_init(); }, std::vector<std::string>(5, "KO_MPI_SYS_Init")},
      {"exit", [] { return ko_mpi_sys_exit(); }, std::vector<std::string>(5, "KO_MPI_SYS_Exit")},
      {"malloc",
       [] { return ko_mpi_ovra_malloc(0, nullptr, 64); },
       {"KO_MPI_OvraMalloc", "KO_MPI_OvraMalloc", "ko_mpi_ovra_malloc", "ko_mpi_ovra_malloc", "ko_mpi_ovra_malloc"}},
      {"malloc with flag",
       [] { return ko_mpi_ovra_malloc_with_flag(0, nullptr, 64, 1); },
       {"KO_MPI_OvraMalloc_With_Flag", "KO_MPI_OvraMalloc_With_Flag", "ko_mpi_ovra_malloc", "ko_mpi_ovra_malloc",
        "ko_mpi_ovra_malloc"}},
      {"free",
       [] { return ko_mpi_ovra_free(nullptr); },
       {"KO_MPI_OvraFree", "KO_MPI_OvraFree", "ko_mpi_ovra_free", "ko_mpi_ovra_free", "ko_mpi_ovra_free"}},
      {"create epoll", [] { return ko_mpi_sys_create_epoll(4, nullptr); },
       std::vector<std::string>(5, "KO_MPI_SYS_CreateEpoll")},
      {"ctl epoll", [] { return ko_mpi_sys_ctl_epoll(0, KO_EPOLL_CTL_ADD, 1, nullptr); },
       std::vector<std::string>(5, "KO_MPI_SYS_CtlEpoll")},
      {"wait epoll", [] { return ko_mpi_sys_wait_epoll(0, nullptr, 1, 0, nullptr); },
       std::vector<std::string>(5, "KO_MPI_SYS_WaitEpoll")},
      {"close epoll", [] { return ko_mpi_sys_close_epoll(0); }, std::vector<std::string>(5, "KO_MPI_SYS_CloseEpoll")},
      {"set csc matrix",
       [] { return ko_mpi_sys_set_chn_csc_matrix(KO_ID_VPC, 0, KO_CSC_MATRIX_BT709_WIDE, nullptr); },
       {"KO_MPI_SYS_SetChnCscMatrix", "KO_MPI_SYS_SetChnCscMatrix", "ko_mpi_sys_set_chn_csc_matrix",
        "ko_mpi_sys_set_chn_csc_matrix", "ko_mpi_sys_set_chn_csc_matrix"}},
      {"get csc matrix",
       [] { return ko_mpi_sys_get_chn_csc_matrix(KO_ID_VPC, 0, nullptr, nullptr); },
       {"KO_MPI_SYS_GetChnCscMatrix", "KO_MPI_SYS_GetChnCscMatrix", "ko_mpi_sys_get_chn_csc_matrix",
        "ko_mpi_sys_get_chn_csc_matrix", "ko_mpi_sys_get_chn_csc_matrix"}},
      // The fakes leave the sub-type query at its interface default.
      {"chip type",
       [] { return ko_mpi_sys_get_chip_type(nullptr); },
       {"KO_MPI_SYS_GetChipType", noChipType, noChipType, noChipType, noChipType}},
      {"bind",
       [] { return ko_mpi_sys_bind(nullptr, nullptr); },
       {noBind, noBind, noBind, "ko_mpi_sys_bind", "ko_mpi_sys_bind"}},
      {"unbind",
       [] { return ko_mpi_sys_unbind(nullptr, nullptr); },
       {noUnbind, noUnbind, noUnbind, "ko_mpi_sys_unbind", "ko_mpi_sys_unbind"}},
  };
  return exports;
}

using SysCapiTest = ovra_test::FakeFamilyTest;
using SysNoFamilyTest = ovra_test::NoFamilyTest;

TEST_F(SysCapiTest, EachExportReachesItsOperationByChipType) {
  // The order must match the columns of the reached lists, since i indexes both: chip type 5 is i
  // = 2, the third string of each row. Adding a chip type means extending this array, the loop
  // bound and every row together.
  const uint32_t chips[] = {2, 4, 5, 7, 8};
  for (size_t i = 0; i < 5; ++i) {
    UseChip(chips[i]);
    for (const SysExport& e : SysExports()) {
      SCOPED_TRACE(std::string(e.name) + " on chip type " + std::to_string(chips[i]));
      // Both resets come before the call, because logs, reports or recorded calls left by the
      // previous row would otherwise be taken for this one's.
      taven_sim::ResetCaptures();
      Fakes().Reset();
      const int32_t code = e.call();
      EXPECT_EQ(ovra_test::Reached(Fakes().sys), e.reached[i]);
      // The code is chosen by whether a call was recorded, not by the "refused:" prefix. The chip
      // type query on chip type 2 shows why: its row names an operation, yet the interface default
      // records no call and answers 0xA0028008. Bind on chip type 7 records one call and answers
      // 0.
      EXPECT_EQ(static_cast<uint32_t>(code), Fakes().sys.calls.empty() ? 0xA0028008u : 0u);
    }
  }
}

TEST_F(SysCapiTest, BindingIsRefusedOutsideChipTypesSevenAndEight) {
  // Chip type 5's system manager implements binding; the export refuses it.
  EXPECT_EQ(static_cast<uint32_t>(ko_mpi_sys_bind(nullptr, nullptr)), 0xA0028008u);
  EXPECT_TRUE(Fakes().sys.calls.empty());
  EXPECT_EQ(LogMessages(DLOG_ERROR),
            std::vector<std::string>{"The operation not supported. Reason: ko_mpi_sys_bind is not supported"});
  // The refusal is also reported to the user, with the same reason as the tail of the log line.
  const taven_sim::Report report = ovra_test::OnlyReport();
  EXPECT_EQ(report.code, "EN0004");
  EXPECT_EQ(KeyValues(report), std::vector<std::string>{"reason=ko_mpi_sys_bind is not supported"});
}

// Unlike bind, this refusal logs an error but raises no report. Each round expects exactly one
// line though the loop never calls ResetCaptures, so the check depends on the helpers dropping
// earlier lines.
TEST_F(SysCapiTest, SubTypeQueryOffChipTypeTwoWritesOnlyTheLine) {
  for (uint32_t chip : {4u, 5u, 7u}) {
    UseChip(chip);
    // A non-zero start value, so that any write to the output on the refused path would show.
    uint32_t subType = 77;
    EXPECT_EQ(static_cast<uint32_t>(ko_mpi_sys_get_chip_type(&subType)), 0xA0028008u);
    EXPECT_EQ(LogMessages(DLOG_ERROR),
              std::vector<std::string>{"the interface ko_mpi_sys_get_chip_type is not supported"});
    EXPECT_TRUE(taven_sim::Reports().empty());
    EXPECT_EQ(subType, 77u);
  }
  // On chip type 2 the implementation's default answers in its own name.
  UseChip(2);
  EXPECT_EQ(static_cast<uint32_t>(ko_mpi_sys_get_chip_type(nullptr)), 0xA0028008u);
  EXPECT_EQ(LogMessages(DLOG_ERROR), std::vector<std::string>{"the interface KO_MPI_SYS_GetChipType is not supported"});
}

TEST_F(SysCapiTest, ArgumentsReachTheOperationsUnchanged) {
  void* devPtr = nullptr;
  UseChip(7);
  // The scripted failure has to come back unchanged through the export. The casts are there
  // because the code has its top bit set and is negative as int32_t.
  Fakes().sys.Answer("ko_mpi_ovra_malloc", static_cast<int32_t>(0xA002800Cu));
  EXPECT_EQ(static_cast<uint32_t>(ko_mpi_ovra_malloc_with_flag(3, &devPtr, 4096, 0x55)), 0xA002800Cu);
  ASSERT_EQ(Fakes().sys.calls.size(), 1u);
  EXPECT_EQ(Fakes().sys.calls[0].args, (std::vector<int64_t>{3, Addr(&devPtr), 4096}));  // the flag is dropped

  UseChip(2);
  // Clears the chip type 7 call, so that the size check below counts only the one made on chip
  // type 2.
  Fakes().Reset();
  EXPECT_EQ(ko_mpi_ovra_malloc_with_flag(3, &devPtr, 4096, 0x55), 0);
  ASSERT_EQ(Fakes().sys.calls.size(), 1u);
  EXPECT_EQ(Fakes().sys.calls[0].args, (std::vector<int64_t>{3, Addr(&devPtr), 4096, 0x55}));

  // The caller's colour records go to the legacy operations as they are.
  Fakes().Reset();
  ko_csc_matrix matrix = KO_CSC_MATRIX_USER;
  ko_csc_coefficient coefficient{};
  EXPECT_EQ(ko_mpi_sys_set_chn_csc_matrix(KO_ID_VDEC, 9, KO_CSC_MATRIX_USER, &coefficient), 0);
  EXPECT_EQ(ko_mpi_sys_get_chn_csc_matrix(KO_ID_VPC, 10, &matrix, &coefficient), 0);
  ASSERT_EQ(Fakes().sys.calls.size(), 2u);
  // Enumerators are recorded as plain numbers: KO_ID_VDEC as 5 and KO_CSC_MATRIX_USER as 100. The
  // chip type is still 2 here, which is what routes these calls to the legacy operations.
  EXPECT_EQ(Fakes().sys.calls[0].args, (std::vector<int64_t>{5, 9, 100, Addr(&coefficient)}));
  EXPECT_EQ(Fakes().sys.calls[1].args, (std::vector<int64_t>{7, 10, Addr(&matrix), Addr(&coefficient)}));

  ko_epoll_event events[2] = {};
  int32_t count = 0;
  Fakes().Reset();
  EXPECT_EQ(ko_mpi_sys_wait_epoll(4, events, 2, -1, &count), 0);
  // The -1 must arrive still negative, not widened to 4294967295.
  EXPECT_EQ(Fakes().sys.calls.at(0).args, (std::vector<int64_t>{4, Addr(events), 2, -1, Addr(&count)}));
}

TEST_F(SysCapiTest, VersionIsOneThirteenZero) {
  // Patch starts at 9 because its expected value is 0; starting at 0 would hide a missing write.
  uint32_t major = 0, minor = 0, patch = 9;
  EXPECT_EQ(ko_mpi_ovra_get_version(&major, &minor, &patch), 0);
  EXPECT_EQ((std::vector<uint32_t>{major, minor, patch}), (std::vector<uint32_t>{1, 13, 0}));
  EXPECT_TRUE(taven_sim::Logs().empty());

  // A false flag passes null for that output. The first row passes three nulls but expects only
  // major_version to be named, so the checks run in parameter order and stop at the first failure.
  const struct {
    bool major, minor, patch;
    const char* refused;
  } cases[] = {
      {false, false, false, "major_version"},
      {true, false, true, "minor_version"},
      {true, true, false, "patch_version"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.refused);
    taven_sim::ResetCaptures();
    major = minor = patch = 99;
    EXPECT_EQ(static_cast<uint32_t>(ko_mpi_ovra_get_version(c.major ? &major : nullptr, c.minor ? &minor : nullptr,
                                                            c.patch ? &patch : nullptr)),
              0xA0028006u);
    EXPECT_EQ(LogMessages(DLOG_ERROR), std::vector<std::string>{std::string("param[") + c.refused + "] is nullptr."});
    const taven_sim::Report report = ovra_test::OnlyReport();
    EXPECT_EQ(report.code, "EN0003");
    EXPECT_EQ(KeyValues(report), std::vector<std::string>{std::string("param=") + c.refused});
    // No output is written until all pointers have passed: in the last row major and minor are
    // valid, yet both stay 99.
    EXPECT_EQ((std::vector<uint32_t>{major, minor, patch}), (std::vector<uint32_t>{99, 99, 99}));
  }
}

// The missing interface is noticed before the chip type gates. No chip type allows both bind and
// the sub-type query, so at least one of them would otherwise answer 0xA0028008 instead of
// 0xA0028015.
TEST_F(SysNoFamilyTest, EveryInterfaceCallIsAnInternalErrorReportedEachTime) {
  for (const SysExport& e : SysExports()) {
    SCOPED_TRACE(e.name);
    // Clearing between rows proves that each call logs and reports afresh, rather than only the
    // first one.
    taven_sim::ResetCaptures();
    EXPECT_EQ(static_cast<uint32_t>(e.call()), 0xA0028015u);
    EXPECT_EQ(LogMessages(DLOG_ERROR), std::vector<std::string>{"sys wrapper is null"});
    EXPECT_EQ(ovra_test::OnlyReport().code, "EN9999");
  }
  // The version needs no interface.
  uint32_t major = 0, minor = 0, patch = 0;
  EXPECT_EQ(ko_mpi_ovra_get_version(&major, &minor, &patch), 0);
  EXPECT_EQ(minor, 13u);
}

}  // namespace
