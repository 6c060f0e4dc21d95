// Fuzz target of the sub-module start-parameter file: the input is written
// as the file of a fixed start event (under a file-system root of its own)
// and read with SdSubModuleGetStartArgs. Every input gives true or false and
// leaves no file behind; an accepted one names a device, a host pid and a
// pid sign, keeps its values in range, counts its distinct group names and
// took every number as the harness reads it: a whole value within 32 bits,
// the device, pid and vf of the last line that gives them.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "api/tcoresd_sub_module_interface.h"
#include "taven_sim/sim.h"

namespace {

std::string& Root() {
  static std::string root;
  return root;
}

void Check(bool condition) {
  if (!condition) std::abort();
}

// The numbers of the lines the reader takes (the first 12), as the harness
// reads them: the last value of each numeric key, and whether every one was
// a whole decimal number within 32 bits.
struct Numbers {
  std::map<std::string, long long> last;
  bool whole = true;
};

Numbers ReadNumbers(const uint8_t* data, size_t size) {
  static const char* const kKeys[] = {"--deviceId=",     "--pid=",        "--profilingMode=", "--vfId=",
                                      "--logLevelInPid=", "--deviceMode=", "--groupNameNum="};
  constexpr int kLines = 12;
  Numbers numbers;
  const std::string text(reinterpret_cast<const char*>(data), size);
  size_t start = 0;
  for (int n = 0; n < kLines && start < text.size(); ++n) {
    const size_t end = text.find('\n', start);
    // The reader sees a line up to its first NUL.
    const std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start).c_str();
    start = end == std::string::npos ? text.size() : end + 1;
    for (const char* key : kKeys) {
      const size_t len = std::strlen(key);
      if (line.compare(0, len, key) != 0) continue;
      const char* value = line.c_str() + len;
      char* stop = nullptr;
      errno = 0;
      const long long number = std::strtoll(value, &stop, 10);
      if (stop == value || *stop != '\0' || errno == ERANGE || number < INT32_MIN || number > INT32_MAX) {
        numbers.whole = false;
      }
      numbers.last[key] = number;
      break;
    }
  }
  return numbers;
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
    Numbers numbers = ReadNumbers(data, size);
    Check(numbers.whole);
    Check(numbers.last["--deviceId="] == params.deviceId);
    Check(numbers.last["--pid="] == params.hostPid);
    if (params.vfIdFlag) Check(numbers.last["--vfId="] == params.vfId);
  } else {
    Check(!taven_sim::FindLogs("", taven_sim::kError).empty());
  }
  return 0;
}
