// Recording fakes of the decode, encode, PNG-decode and region interfaces,
// a factory that installs them in every family, and a fixture that points
// the C API exports at a wrapper manager over that factory (or at one with no
// interfaces, or at the process-wide one) on a chosen chip type.
//
// Every operation a fake overrides appends one entry to the journal (its
// name, its scalar and pointer arguments, and the bytes of the record it was
// handed) and answers FakeSettings().result. Legacy getters fill their out
// records with Patterned bytes first, so that tests can tell which bytes the
// export copied back. Operations a fake does not override answer with their
// interface default.
//
// Not thread-safe beyond the journal's own lock: tests set the settings
// before they call.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../interfaces/record_bytes.h"
#include "api/ovra_export_frame.h"
#include "api/ovra_wrapper_manager.h"
#include "ko_common.h"
#include "ko_mpi_vdec.h"
#include "sim_fixture.h"
#include "taven_sim/sim.h"

namespace ovra_test {

// One call that reached a fake.
struct FakeCall {
  std::string name;
  std::vector<int64_t> args;   // integers and enumerations widened, pointers as addresses
  std::vector<uint8_t> bytes;  // the record handed in, where the entry keeps one
};

std::vector<FakeCall> Journal();
// Names of the journal's entries, in order.
std::vector<std::string> JournalNames();
void ClearJournal();

// The seed of the Patterned bytes that the fakes' legacy getters write.
constexpr uint8_t kFillSeed = 17;

// What the fakes answer.
struct FakeConfig {
  int32_t result = 0;        // every recorded operation
  int32_t payloadType = 2001;  // VencWrapperGetPayloadType; also the type of a fetched decode parameter record
  int32_t rcMode = 18;       // VencWrapperGetRcMode
  ko_img_info imageInfo{};   // its six leading words are what the image-information queries write
};
FakeConfig& FakeSettings();

// The recording encode fake on its own (another component's engine in tests).
std::shared_ptr<ovra::IVencWrapper> MakeRecordingVenc();

inline int64_t AddressOf(const void* pointer) { return static_cast<int64_t>(reinterpret_cast<intptr_t>(pointer)); }

// A byte run of a conversion: destination bytes [to, to + length) take the
// source bytes from `from` (a negative `from` writes zeros).
struct ByteRun {
  size_t to;
  int from;
  size_t length;
};
// `base` with the runs applied from `source`.
std::vector<uint8_t> ApplyRuns(std::vector<uint8_t> base, const std::vector<uint8_t>& source,
                               const std::vector<ByteRun>& runs);

// One export with valid arguments and the operations it reaches: on chip
// types 5, 7 and 8, and on chip types 2 and 4.
template <typename ArgsT>
struct Route {
  const char* name;
  std::function<int32_t(ArgsT&)> call;
  std::vector<std::string> newStyle;
  std::vector<std::string> legacy;
};

// One export called with a null pointer (or a null address) reported by
// the name `param`.
template <typename ArgsT>
struct NullCase {
  const char* param;
  std::function<int32_t(ArgsT&)> call;
};

// The fixture of the codec C API tests. Each test picks what the exports
// reach; TearDown puts back the simulated machine's configuration of the
// start of the test and the process-wide manager.
class CodecApiTest : public SimTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The recording fakes, installed by a manager of the test's own on this
  // chip type and run mode (the region fake only in the family of chip types
  // 7 and 8 on the device).
  void UseFakes(uint32_t chipType, uint32_t runMode = 1);
  // A manager whose family holds no interface at all.
  void UseNoInterfaces(uint32_t chipType);
  // The process-wide manager (its family of chip type 5, host run mode), with
  // the chip type read as `chipType` from now on.
  void UseLibraryFamily(uint32_t chipType);

  // On every chip type with a family, each route with fresh arguments
  // reaches its operations and answers what they answered (`answer`);
  // nothing is logged or reported.
  template <typename ArgsT>
  void ExpectRoutes(const std::vector<Route<ArgsT>>& routes, int32_t answer) {
    for (uint32_t chip : {2u, 4u, 5u, 7u, 8u}) {
      UseFakes(chip);
      FakeSettings().result = answer;
      for (const Route<ArgsT>& route : routes) {
        SCOPED_TRACE(testing::Message() << route.name << " on chip type " << chip);
        ClearJournal();
        ArgsT args;
        EXPECT_EQ(route.call(args), answer);
        EXPECT_EQ(JournalNames(), chip >= 5 ? route.newStyle : route.legacy);
      }
      EXPECT_TRUE(taven_sim::Logs().empty());
      EXPECT_TRUE(taven_sim::Reports().empty());
    }
  }

  // Each case with fresh arguments answers `code` after the line
  // "param[<param>] is nullptr." and one "EN0003" naming it, and reaches no
  // operation.
  template <typename ArgsT>
  void ExpectNullRefusals(const std::vector<NullCase<ArgsT>>& cases, uint32_t code) {
    for (const NullCase<ArgsT>& c : cases) {
      SCOPED_TRACE(c.param);
      taven_sim::ResetCaptures();
      ArgsT args;
      EXPECT_EQ(static_cast<uint32_t>(c.call(args)), code);
      EXPECT_EQ(LogMessages(DLOG_ERROR), std::vector<std::string>{std::string("param[") + c.param + "] is nullptr."});
      EXPECT_EQ(KeyValues(OnlyReport()), std::vector<std::string>{std::string("param=") + c.param});
    }
    EXPECT_TRUE(Journal().empty());
  }

 private:
  void Install(bool withFakes);

  taven_sim::Config config_;
  std::unique_ptr<ovra::OvraWrapperManager> manager_;
  std::unique_ptr<ovra::ScopedExportManager> scope_;
};

}  // namespace ovra_test
