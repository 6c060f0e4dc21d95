// Fuzz target of the sub-module start-parameter file: the input is written
// as the file of a fixed start event (under a file-system root of its own)
// and read with SdSubModuleGetStartArgs. Every input gives true or false and
// leaves no file behind; an accepted one names a device, a host pid and a
// pid sign, keeps its values in range and counts its distinct group names.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/tcoresd_sub_module_interface.h"
#include "taven_sim/sim.h"

namespace {

std::string& Root() {
  static std::string root;
  return root;
}

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  taven_sim::SetLogCapacity(64);
  char dir[] = "/tmp/tcore_start_fuzz_XXXXXX";
  if (mkdtemp(dir) == nullptr) std::abort();
  Root() = dir;
  (void)mkdir((Root() + "/home").c_str(), 0700);
  (void)mkdir((Root() + "/home/QuorUser").c_str(), 0700);
  (void)unsetenv("REGISTER_TO_TAVENMONITOR");
  taven_sim::SetFsRoot(Root());
  std::atexit([] {
    (void)rmdir((Root() + "/home/QuorUser").c_str());
    (void)rmdir((Root() + "/home").c_str());
    (void)rmdir(Root().c_str());
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Device 1, host pid 2, vf 3.
  uint8_t event[20] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0};
  SubModuleKey key{1, 2, 3};
  const std::string path = TcoreSchedule::SdSubModuleStartFilePath(key);
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::abort();
  if (size > 0) Check(std::fwrite(data, 1, size, file) == size);
  std::fclose(file);

  taven_sim::ClearLogs();
  SubModuleStartParams params{};
  SubModuleStartStrings strings;
  SubModuleGroupMap groups;
  const bool ok = SdSubModuleGetStartArgs(event, &key, &params, &strings, &groups);
  struct stat st {};
  Check(lstat(path.c_str(), &st) != 0);
  if (ok) {
    Check(params.deviceIdFlag && params.pidFlag && params.pidSignFlag && params.groupNameNumFlag &&
          params.groupNameListFlag);
    Check(params.deviceId < 64 && params.hostPid >= 0 && params.vfId <= 64 && params.profilingMode <= 1 &&
          params.deviceMode <= 1);
    Check(params.groupNameNum == groups.size());
  } else {
    Check(!taven_sim::FindLogs("", taven_sim::kError).empty());
  }
  return 0;
}
