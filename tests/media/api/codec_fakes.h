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
#include <memory>
#include <string>
#include <vector>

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

// What the fakes answer.
struct FakeConfig {
  int32_t result = 0;        // every recorded operation
  int32_t payloadType = 2001;  // VencWrapperGetPayloadType; also the type of a fetched decode parameter record
  int32_t rcMode = 18;       // VencWrapperGetRcMode
  ko_img_info imageInfo{};   // its six leading words are what the image-information queries write
};
FakeConfig& FakeSettings();

// Distinct non-zero bytes in every position, shifted by `seed`.
std::vector<uint8_t> PatternBytes(size_t size, uint8_t seed = 0);
template <typename T>
T Patterned(uint8_t seed = 0) {
  T record;
  const std::vector<uint8_t> bytes = PatternBytes(sizeof(T), seed);
  std::memcpy(&record, bytes.data(), sizeof(T));
  return record;
}
template <typename T>
T Filled(uint8_t value) {
  T record;
  std::memset(&record, value, sizeof(T));
  return record;
}
template <typename T>
std::vector<uint8_t> BytesOf(const T& record) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(&record);
  return std::vector<uint8_t>(p, p + sizeof(T));
}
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

 private:
  void SwitchPlatform(uint32_t chipType, uint32_t runMode);
  void Install(bool withFakes);

  taven_sim::Config config_;
  std::unique_ptr<ovra::OvraWrapperManager> manager_;
  std::unique_ptr<ovra::ScopedExportManager> scope_;
};

}  // namespace ovra_test
