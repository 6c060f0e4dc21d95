// Fuzz target of the memory-zone file reader: the input bytes are written to
// a file, read with ReadJsonFile and, when that succeeds, parsed with
// ParseCfgData. Every input must end in 0 or 21400 with a log line, let no
// exception out, and leave the entries past the file's member count zero.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <nlohmann/json.hpp>

#include "managers/tcoresd_meminfo_process.h"
#include "taven_sim/sim.h"

namespace {

const std::string& InputPath() {
  static const std::string path = "/tmp/tcore_memzone_fuzz_" + std::to_string(getpid()) + ".json";
  return path;
}

bool Zero(const MemZoneCfg& zone) {
  static const MemZoneCfg zero{};
  return std::memcmp(&zone, &zero, sizeof(zone)) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  taven_sim::SetLogCapacity(64);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* file = std::fopen(InputPath().c_str(), "wb");
  if (file == nullptr) return 0;
  if (size > 0) std::fwrite(data, 1, size, file);
  std::fclose(file);

  taven_sim::ClearLogs();
  nlohmann::json root;
  uint32_t ret = TcoreSchedule::TcoreMemInfoProcess::ReadJsonFile(InputPath(), root);
  // Removed once read: the fuzzer may end its run without the exit handlers.
  std::remove(InputPath().c_str());
  BuffCfg cfg{};
  size_t members = 0;
  if (ret == 0) {
    members = root.is_object() || root.is_array() ? root.size() : (root.is_null() ? 0 : 1);
    ret = TcoreSchedule::TcoreMemInfoProcess::ParseCfgData(root, cfg);
  }
  if (ret != 0 && ret != 21400) std::abort();
  if (taven_sim::Logs().empty()) std::abort();
  for (size_t i = members; i < BUFF_MAX_CFG_NUM; ++i) {
    if (!Zero(cfg.cfg[i])) std::abort();
  }
  return 0;
}
