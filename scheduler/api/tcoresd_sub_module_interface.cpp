// The sub-module start and stop (tcoresd_sub_module_interface.h).
#include "api/tcoresd_sub_module_interface.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <vector>

#include "base/tcore_log.h"
#include "base/tcore_status.h"
#include "base/tcoresd_device_path.h"
#include "base/tcoresd_env.h"
#include "events/tcoresd_interface_process.h"
#include "host/tcore_profiler.h"
#include "taven/hal_esched.h"
#include "tcore_scheduler.h"

namespace {

// The process manager's event client, null when not loaded.
void* g_hvdClientHandle = nullptr;
// 1 once a start succeeded; never cleared.
std::atomic<uint32_t> g_tcoreSubModuleStart{0};

constexpr uint32_t kDeviceIdEnd = 64;  // device ids are below it
// Inclusive, unlike kDeviceIdEnd: vf id 64 is accepted and 65 refused, whereas device id 64 is
// already refused.
constexpr uint32_t kVfIdMax = 64;
constexpr uint32_t kModeMax = 1;
// The two defaults equal what "--logLevelInPid=103" would set: 103 % 100 = 3 and 103 / 100 = 1.
constexpr int32_t kDefaultLogLevel = 3;
constexpr uint32_t kDefaultEventLevel = 1;
constexpr int32_t kLevelSplit = 100;
// Upper bound on the lines read from the start file. There are ten keys, so each fits once with
// two lines to spare; a thirteenth line is not read.
constexpr uint32_t kMaxFileLines = 12;
constexpr uint32_t kHvdKind = 1;
constexpr uint32_t kPidQosMsgType = 8;
constexpr uint32_t kPidQosOn = 1;
constexpr uint32_t kStartResponse = 31;
constexpr uint32_t kStopResponse = 35;
// Byte offsets into the raw event. The device id is the word at 0, so with the vf id at 16 the
// event must have at least 20 readable bytes.
constexpr size_t kEventHostPidAt = 12;
constexpr size_t kEventVfIdAt = 16;

// Keys are matched as prefixes, and the closing '=' keeps them apart: "--pid=" does not match a
// "--pidSign=" line, because the sixth character differs.
constexpr const char* kKeyDeviceId = "--deviceId=";
constexpr const char* kKeyPid = "--pid=";
constexpr const char* kKeyPidSign = "--pidSign=";
constexpr const char* kKeyProfilingMode = "--profilingMode=";
constexpr const char* kKeyVfId = "--vfId=";
constexpr const char* kKeyQsGroupName = "--qsInitGroupName=";
constexpr const char* kKeyLogLevel = "--logLevelInPid=";
constexpr const char* kKeyDeviceMode = "--deviceMode=";
constexpr const char* kKeyGroupNameNum = "--groupNameNum=";
constexpr const char* kKeyGroupNameList = "--groupNameList=";

using ReportErrFn = int32_t (*)(uint32_t, uint32_t, int32_t, uint32_t, const char*, uint32_t);
using ReportMsgFn = int32_t (*)(uint32_t, uint32_t, int32_t, uint32_t, const void*);
using ResponseFn = int32_t (*)(uint32_t, uint32_t, int32_t, uint32_t, uint32_t);

// The error-code text the process manager shows for a scheduler status.
const char* ErrorCodeText(uint32_t status) {
  struct Row {
    uint32_t status;
    const char* text;
  };
  static const Row rows[] = {
      {TcoreSchedule::TCORE_PARAM_INVALID, "E39001"},
      {TcoreSchedule::TCORE_DRV_REFUSED, "E39002"},
      {TcoreSchedule::TCORE_HVD_REPORTED, "E30007"},
  };
  for (const Row& row : rows) {
    if (row.status == status) return row.text;
  }
  // A status with no row falls back to this general code, so the caller has a text to send for
  // every status.
  return "E39004";
}

// The value after `key` when `line` starts with it.
const char* ValueOf(const std::string& line, const char* key) {
  // A line shorter than the key compares unequal, so no length check is needed. A bare "--pid="
  // gives an empty string, not null. The pointer leads into the line's own buffer and is good only
  // while that line exists unchanged.
  const size_t len = std::strlen(key);
  return line.compare(0, len, key) == 0 ? line.c_str() + len : nullptr;
}

// dlsym yields a bare address, so Fn must match the exported function's real signature; nothing
// checks it. A missing symbol gives null. Callers rule out a null handle first, because on Linux
// that value is RTLD_DEFAULT and would search the global scope instead of the client library.
template <typename Fn>
Fn Lookup(void* handle, const char* name) {
  return reinterpret_cast<Fn>(dlsym(handle, name));
}

// Copied bytewise, since the event is an untyped buffer: reading through a cast pointer would need
// proper alignment and break the aliasing rules.
uint32_t ReadWord(const void* event, size_t offset) {
  uint32_t word = 0;
  std::memcpy(&word, static_cast<const uint8_t*>(event) + offset, sizeof(word));
  return word;
}

}  // namespace

namespace TcoreSchedule {

// The last part is this process's own pid, not the host pid from the event. For device 3, vf 0 and
// process 1234 the name ends in "_3_0_1234", and whoever writes the file must build the same name.
std::string SdSubModuleStartFilePath(const SubModuleKey& key) {
  const char* dir = EnvIs("REGISTER_TO_TAVENMONITOR", "0") ? "/home/vlx/" : "/home/QuorUser/";
  return DevicePath(dir) + "tcore_sd_start_param_" + std::to_string(key.deviceId) + "_" + std::to_string(key.vfId) +
         "_" + std::to_string(static_cast<long long>(getpid()));
}

}  // namespace TcoreSchedule

extern "C" {

// The wipe also clears the presence flags that SdSubModuleVerifyParsedArgs reads. The defaults
// must come after it, or it would erase them. The text values live in SubModuleStartStrings,
// outside this wipe.
void SdSubModuleInitStartParams(SubModuleStartParams* params) {
  std::memset(params, 0, sizeof(*params));
  params->logLevel = kDefaultLogLevel;
  params->eventLevel = kDefaultEventLevel;
}

// The key made here locates the start file and addresses the reports to the process manager. The
// event must not be null; both module entry points test it before they get here.
void SdSubModuleGetKeyFromEventInfo(const void* event, SubModuleKey* key) {
  key->deviceId = ReadWord(event, 0);
  key->hostPid = ReadWord(event, kEventHostPidAt);
  key->vfId = ReadWord(event, kEventVfIdAt);
}

bool SdSubModuleParseInt32Value(const char* text, int32_t* value) {
  // What "%d" takes (leading blanks, a sign, decimal digits) and nothing
  // after it; a value beyond 32 bits is refused like a malformed one.
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so a leftover ERANGE would
  // make a good number look out of range.
  errno = 0;
  const long number = std::strtol(text, &end, 10);
  // An unmoved end means no digits (empty text, for instance), and a character left at end means
  // trailing text such as "12x". Where long has 64 bits, 2147483648 converts without ERANGE and is
  // caught by the comparison with INT32_MAX. The output is left untouched on refusal.
  if (end == text || *end != '\0' || errno == ERANGE || number < INT32_MIN || number > INT32_MAX) return false;
  *value = static_cast<int32_t>(number);
  return true;
}

// Pattern of the parsers below: text that is no 32-bit number is refused first, then a value out
// of range, and params changes only once both tests have passed.
bool SdSubModuleParseDeviceId(const char* text, SubModuleStartParams* params) {
  int32_t value = 0;
  if (!SdSubModuleParseInt32Value(text, &value)) {
    TCORE_LOGE("Parse deviceId failed, param is %s", text);
    return false;
  }
  // The cast lets one comparison refuse both ends: -1 becomes 4294967295, which is above the limit
  // just as 64 is.
  if (static_cast<uint32_t>(value) >= kDeviceIdEnd) {
    TCORE_LOGE("DeviceId param[%s] invalided, value is not in [%d, %d)", text, 0, static_cast<int32_t>(kDeviceIdEnd));
    return false;
  }
  params->deviceId = static_cast<uint32_t>(value);
  params->deviceIdFlag = true;
  return true;
}

bool SdSubModuleParsePid(const char* text, SubModuleStartParams* params) {
  int32_t value = 0;
  if (!SdSubModuleParseInt32Value(text, &value)) {
    TCORE_LOGE("Parse pid failed, param is %s", text);
    return false;
  }
  // Zero is accepted; only negative numbers are refused.
  if (value < 0) {
    TCORE_LOGE("Pid param[%s] value invalided", text);
    return false;
  }
  params->hostPid = value;
  params->pidFlag = true;
  return true;
}

// Sets no presence flag, unlike its siblings: a missing profiling mode goes unreported and stays 0
// from the initial wipe.
bool SdSubModuleParseMode(const char* text, SubModuleStartParams* params) {
  int32_t value = 0;
  if (!SdSubModuleParseInt32Value(text, &value)) {
    TCORE_LOGE("Parse mode failed, param is %s", text);
    return false;
  }
  if (static_cast<uint32_t>(value) > kModeMax) {
    TCORE_LOGE("Mode param[%s] invalided, value is not %d or %d", text, 0, 1);
    return false;
  }
  params->profilingMode = static_cast<uint32_t>(value);
  return true;
}

bool SdSubModuleParseVfId(const char* text, SubModuleStartParams* params) {
  int32_t value = 0;
  if (!SdSubModuleParseInt32Value(text, &value)) {
    TCORE_LOGE("Parse vfId failed, param is %s", text);
    return false;
  }
  if (static_cast<uint32_t>(value) > kVfIdMax) {
    TCORE_LOGE("VfId param[%s] invalided, value is not in [%u, %u]", text, 0u, kVfIdMax);
    return false;
  }
  params->vfId = static_cast<uint32_t>(value);
  params->vfIdFlag = true;
  return true;
}

bool SdSubModuleParseLogAndEventLevel(const char* text, SubModuleStartParams* params) {
  int32_t value = 0;
  if (!SdSubModuleParseInt32Value(text, &value)) {
    TCORE_LOGE("Parse logLevel failed, param is %s\n", text);
    return false;
  }
  if (value < 0) {
    TCORE_LOGE("logLevel param[%s] value invalided", text);
    return false;
  }
  // One number carries two levels: 204 gives log level 4 and event level 2. A value below 100,
  // such as 3, sets the event level to 0 rather than leaving the default of 1.
  params->logLevel = value % kLevelSplit;
  params->eventLevel = static_cast<uint32_t>(value / kLevelSplit);
  params->logLevelInPidFlag = true;
  return true;
}

bool SdSubModuleParseDeviceMode(const char* text, SubModuleStartParams* params) {
  int32_t value = 0;
  if (!SdSubModuleParseInt32Value(text, &value)) {
    TCORE_LOGE("Parse deviceMode failed, param is %s", text);
    return false;
  }
  if (static_cast<uint32_t>(value) > kModeMax) {
    TCORE_LOGE("DeviceMode param[%s] invalided, value is not in [%u, %u]", text, 0u, kModeMax);
    return false;
  }
  params->deviceMode = static_cast<uint32_t>(value);
  params->deviceModeFlag = true;
  return true;
}

// The number itself does not last: SdSubModuleParseArgsFromFile replaces it with the size of the
// group map. What counts is the flag, which the final check requires, and that malformed or
// negative text fails the start.
bool SdSubModuleParseGrpNameNum(const char* text, SubModuleStartParams* params) {
  int32_t value = 0;
  if (!SdSubModuleParseInt32Value(text, &value)) {
    TCORE_LOGE("Parse groupNameNum failed, param is %s", text);
    return false;
  }
  if (value < 0) {
    TCORE_LOGE("GroupNameNum param[%s] invalided, value is %d", text, value);
    return false;
  }
  params->groupNameNum = static_cast<uint32_t>(value);
  params->groupNameNumFlag = true;
  return true;
}

// Returns false only for a known key with a bad value, which ends the reading of the file. An
// unknown line, a blank one included, is logged and passed over, so a newer writer may add keys
// without breaking the start.
bool SdSubModuleCheckOneParamItem(const std::string& line, SubModuleStartParams* params,
                                  SubModuleStartStrings* strings) {
  const char* value = nullptr;
  if ((value = ValueOf(line, kKeyDeviceId)) != nullptr) {
    if (SdSubModuleParseDeviceId(value, params)) return true;
    TCORE_LOGE("param deviceId %s failed", line.c_str());
    return false;
  }
  if ((value = ValueOf(line, kKeyPid)) != nullptr) {
    if (SdSubModuleParsePid(value, params)) return true;
    TCORE_LOGE("param pid %s failed", line.c_str());
    return false;
  }
  if ((value = ValueOf(line, kKeyPidSign)) != nullptr) {
    // Any text is accepted, even an empty one; the flag records only that the key was there.
    strings->pidSign = value;
    params->pidSignFlag = true;
    return true;
  }
  if ((value = ValueOf(line, kKeyProfilingMode)) != nullptr) {
    if (SdSubModuleParseMode(value, params)) return true;
    TCORE_LOGE("param profilingMode %s failed", line.c_str());
    return false;
  }
  if ((value = ValueOf(line, kKeyVfId)) != nullptr) {
    if (SdSubModuleParseVfId(value, params)) return true;
    TCORE_LOGE("param vfId %s failed", line.c_str());
    return false;
  }
  bool matched = false;
  // The second half of the keys. Its result alone cannot tell an accepted key from an unknown one,
  // as both give true; matched makes that difference.
  const bool ok = SdSubModuleCheckOneParamItemExt(line, params, strings, &matched);
  if (!matched) TCORE_LOGW("unknown input parameter [%s] of function ParseArgs, ignore", line.c_str());
  return ok;
}

bool SdSubModuleCheckOneParamItemExt(const std::string& line, SubModuleStartParams* params,
                                     SubModuleStartStrings* strings, bool* matched) {
  *matched = true;
  const char* value = nullptr;
  if ((value = ValueOf(line, kKeyQsGroupName)) != nullptr) {
    strings->qsGroupNames = value;
    TCORE_LOGI("group param [%s], group list[%s]", line.c_str(), value);
    return true;
  }
  if ((value = ValueOf(line, kKeyLogLevel)) != nullptr) {
    if (SdSubModuleParseLogAndEventLevel(value, params)) return true;
    TCORE_LOGE("param logLevel and eventLevel %s failed", line.c_str());
    return false;
  }
  if ((value = ValueOf(line, kKeyDeviceMode)) != nullptr) {
    if (SdSubModuleParseDeviceMode(value, params)) return true;
    TCORE_LOGE("param deviceMode %s failed", line.c_str());
    return false;
  }
  if ((value = ValueOf(line, kKeyGroupNameNum)) != nullptr) return SdSubModuleParseGrpNameNum(value, params);
  if ((value = ValueOf(line, kKeyGroupNameList)) != nullptr) {
    strings->groupNameList = value;
    params->groupNameListFlag = true;
    return true;
  }
  *matched = false;
  return true;
}

// unlink removes a symbolic link itself, not the file it leads to. A failure is only logged and
// does not change the outcome of the start.
void SdSubModuleDeleteParamFile(const char* path) {
  const int ret = unlink(path);
  if (ret == 0) {
    TCORE_EVENT("Remove file: [%s] success", path);
  } else {
    TCORE_LOGE("Remove file: [%s] failed, ret is [%d]", path, errno);
  }
}

// Fills the map in two passes. With "a,b" for pass 0 and "b,c" for pass 1, the first stores a and
// b as false, the second turns b to true and ignores c. SdSubModuleAttachHostGroup then attaches
// only a. A name given twice in pass 0 is stored once.
void SdSubModuleProcessGpList(const std::string& list, SubModuleGroupMap* groups, uint32_t pass) {
  if (list.empty()) {
    TCORE_LOGI("gplist is empty");
    return;
  }
  size_t start = 0;
  while (true) {
    const size_t comma = list.find(',', start);
    // For "a,b" the first round finds the comma at 1 and takes "a"; the second starts at 2, finds
    // no comma, takes the rest, "b", and ends the loop.
    const std::string name = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (pass == 0) {
      (void)groups->emplace(name, false);
    } else {
      auto it = groups->find(name);
      if (it != groups->end()) {
        it->second = true;
        TCORE_LOGE("gplist [%s] is repeated", name.c_str());
      }
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
}

bool SdSubModuleParseArgsFromFile(SubModuleStartParams* params, const SubModuleKey* key,
                                  SubModuleStartStrings* strings, SubModuleGroupMap* groups) {
  const std::string path = TcoreSchedule::SdSubModuleStartFilePath(*key);
  // A link planted at the path is not followed.
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  // On success the stream owns the descriptor and fclose closes both. If fdopen fails, the
  // descriptor is still open and has to be closed by hand.
  FILE* file = fd < 0 ? nullptr : fdopen(fd, "r");
  if (file == nullptr) {
    if (fd >= 0) (void)close(fd);
    TCORE_LOGE("start file[%s] open file", path.c_str());
    SdSubModuleDeleteParamFile(path.c_str());
    return false;
  }
  // getline allocates this buffer, reuses it for each line and grows it when needed, so it is
  // freed once, after the loop, however the loop ended.
  char* buffer = nullptr;
  size_t room = 0;
  bool ok = true;
  for (uint32_t lines = 0; lines < kMaxFileLines; ++lines) {
    const ssize_t got = getline(&buffer, &room, file);
    if (got < 0) break;
    std::string line(buffer, static_cast<size_t>(got));
    // The number parser refuses anything after the digits, so a newline left in place would make
    // "--deviceId=3" fail. A last line without one is taken as it is.
    if (!line.empty() && line.back() == '\n') line.pop_back();
    if (!SdSubModuleCheckOneParamItem(line, params, strings)) {
      ok = false;
      break;
    }
  }
  std::free(buffer);
  (void)std::fclose(file);
  // Removed before the result is looked at, so a file with a bad line does not stay behind for a
  // later start to read.
  SdSubModuleDeleteParamFile(path.c_str());
  if (!ok) return false;
  // Pass 0 must come first, since pass 1 only marks names already in the map. Both wait until the
  // whole file is read, so the two lists may stand in either order there.
  SdSubModuleProcessGpList(strings->groupNameList, groups, 0);
  SdSubModuleProcessGpList(strings->qsGroupNames, groups, 1);
  // Counts distinct names, including those marked as repeated, and overrides the number given in
  // the file.
  params->groupNameNum = static_cast<uint32_t>(groups->size());
  return true;
}

// Device id, pid, pid sign, group number and group list must have been given. A missing vf id, log
// level or device mode only draws a warning and keeps its initial value. The flags are tested
// rather than the values, as 0 is a valid setting.
bool SdSubModuleVerifyParsedArgs(const SubModuleStartParams* params) {
  if (!params->deviceIdFlag) {
    TCORE_LOGE("Param error. Must specify deviceId with %s.", kKeyDeviceId);
    return false;
  }
  if (!params->pidFlag) {
    TCORE_LOGE("Param error. Must specify host pid with %s.", kKeyPid);
    return false;
  }
  if (!params->pidSignFlag) {
    TCORE_LOGE("param error. Must specify pid sign with %s.", kKeyPidSign);
    return false;
  }
  if (!params->vfIdFlag) TCORE_LOGW("param error. Param %s is not exist.", kKeyVfId);
  if (!params->logLevelInPidFlag) {
    TCORE_LOGW("param error. Param %s is not exist. Set default logLevel[%d], eventLevel[%d]", kKeyLogLevel,
               kDefaultLogLevel, static_cast<int32_t>(kDefaultEventLevel));
  }
  if (!params->deviceModeFlag) {
    TCORE_LOGW("param error. Param %s is not exist. Set default deviceMode[%d]", kKeyDeviceMode, 0);
  }
  if (!params->groupNameNumFlag) {
    TCORE_LOGE("param error. Must specify group name number with %s.", kKeyGroupNameNum);
    return false;
  }
  if (!params->groupNameListFlag) {
    TCORE_LOGE("param error. Must specify group name list with %s.", kKeyGroupNameList);
    return false;
  }
  return true;
}

// The order matters: the defaults go in before the file can override them, and the key must be
// read before the file, whose path is built from it. On false the outputs may be partly filled.
bool SdSubModuleGetStartArgs(const void* event, SubModuleKey* key, SubModuleStartParams* params,
                             SubModuleStartStrings* strings, SubModuleGroupMap* groups) {
  SdSubModuleInitStartParams(params);
  SdSubModuleGetKeyFromEventInfo(event, key);
  if (!SdSubModuleParseArgsFromFile(params, key, strings, groups)) return false;
  return SdSubModuleVerifyParsedArgs(params);
}

// A count of 0 is a success with nothing to do. Otherwise the count must equal the map's size,
// which holds when it was set by SdSubModuleParseArgsFromFile.
bool SdSubModuleAttachHostGroup(const SubModuleGroupMap* groups, uint32_t count) {
  if (count == 0) {
    TCORE_LOGI("There is not group need to be attached");
    return true;
  }
  if (groups->empty() || count != groups->size()) {
    TCORE_LOGE("Tcore start failed. Wrong parameters of groupNum[%d] with empty group name",
               static_cast<int32_t>(count));
    return false;
  }
  for (const auto& group : *groups) {
    // True marks a name that the second list repeats; such a group is not attached here.
    if (group.second) continue;
    const drvError_t ret = halGrpAttach(group.first.c_str(), -1);
    if (ret != 0) {
      TCORE_LOGE("halGrpAttach group[%s] failed. ret[%d]", group.first.c_str(), ret);
      return false;
    }
    TCORE_EVENT("halGrpAttach group[%s] success.", group.first.c_str());
  }
  return true;
}

void SdSubModuleCheckVarParam(void) {
  const char* path = TcoreSchedule::BoundedEnv("LD_LIBRARY_PATH");
  // A null pointer must not reach "%s", so an unset variable is logged as empty text.
  TCORE_EVENT("Tcore schedule start success, LD_LIBRARY_PATH=%s.", path == nullptr ? "" : path);
}

// Best effort: a missing library, a missing symbol or a refusal is logged, and the caller, already
// on its failure path, goes on.
void SdSubModuleReportErrorMsgToHvd(void* handle, uint32_t status, const SubModuleKey* key) {
  if (handle == nullptr) {
    TCORE_LOGE("hvdclient so handle is null");
    return;
  }
  const ReportErrFn fn = Lookup<ReportErrFn>(handle, "HvdReportStartOrStopErrCode");
  if (fn == nullptr) {
    TCORE_LOGE("HvdReportStartOrStopErrCode handle is null");
    return;
  }
  const char* text = ErrorCodeText(status);
  // The length leaves out the terminating zero: 6 for "E39001".
  const int32_t ret = fn(key->deviceId, kHvdKind, static_cast<int32_t>(key->hostPid), key->vfId, text,
                         static_cast<uint32_t>(std::strlen(text)));
  if (ret != 0) TCORE_LOGE("ReportErrorMsgToHvd failed. ret[%d]", ret);
}

void SdSubModuleSendPidQosMsgToHvd(void* handle, uint32_t value, const SubModuleKey* key) {
  if (handle == nullptr) {
    TCORE_LOGE("hvdclient so handle is null");
    return;
  }
  const ReportMsgFn fn = Lookup<ReportMsgFn>(handle, "ReportMsgToHvd");
  if (fn == nullptr) {
    TCORE_LOGE("ReportMsgToHvd handle is null");
    return;
  }
  // The type word comes first, then the value. The result is dropped, so the start does not depend
  // on this message; it depends on the response sent after it.
  const uint32_t msg[2] = {kPidQosMsgType, value};
  (void)fn(key->deviceId, kHvdKind, static_cast<int32_t>(key->hostPid), key->vfId, msg);
}

// A missing library or symbol counts as a failed response, -1, so a start that could not load the
// client library ends as a failure at this point.
int32_t SdSubModuleReportRsp(void* handle, uint32_t code, const SubModuleKey* key) {
  if (handle == nullptr) {
    TCORE_LOGE("hvdclient so handle is null");
    return -1;
  }
  const ResponseFn fn = Lookup<ResponseFn>(handle, "SubModuleProcessResponse");
  if (fn == nullptr) {
    TCORE_LOGE("SubModuleProcessResponse handle is null");
    return -1;
  }
  return fn(key->deviceId, kHvdKind, static_cast<int32_t>(key->hostPid), key->vfId, code);
}

// Resetting the handle lets the next start load the library again, and makes a later report stop
// at its null check instead of looking up symbols in a closed library.
void SdSubModuleCloseHvdClientSo(void) {
  if (g_hvdClientHandle != nullptr) (void)dlclose(g_hvdClientHandle);
  g_hvdClientHandle = nullptr;
}

namespace {

// The bodies of the two entry points, whose lines carry the entry point's
// `site`.
int32_t StartModule(const void* event, const TcoreSchedule::log::LogSite& site) {
  TCORE_EVENT_AT(site, "enter tcore schedule sub module start process.");
  if (event == nullptr) {
    TCORE_LOGE_AT(site, "GetStartArgs error.");
    return -1;
  }
  // A handle kept from an earlier attempt is reused. A failed dlopen is not fatal yet: the handle
  // stays null and the response step turns that into an error.
  if (g_hvdClientHandle == nullptr) g_hvdClientHandle = dlopen("libhvd_eventclient.so", RTLD_LAZY);
  SubModuleKey key{};
  SubModuleStartParams params{};
  SubModuleStartStrings strings;
  SubModuleGroupMap groups;
  if (!SdSubModuleGetStartArgs(event, &key, &params, &strings, &groups)) {
    TCORE_LOGE_AT(site, "GetStartArgs error.");
    return -1;
  }
  TcoreSchedule::g_tcoreProfiler.ProfilerAgentInit();
  // Device, host pid and vf id are taken from the event's key. The file supplies the pid sign, the
  // profiling mode and the groups.
  const std::vector<uint32_t> devices{key.deviceId};
  TcoreSchedule::TcoreScheduleInterface& facade = TcoreSchedule::TcoreScheduleInterface::GetInstance();
  const uint32_t ret = facade.InitTCOREScheduler(devices, static_cast<int32_t>(key.hostPid), strings.pidSign,
                                                 params.profilingMode, key.vfId, true, std::string());
  if (ret != TcoreSchedule::TCORE_OK) {
    TCORE_LOGE_AT(site, "Tcore schedule start failed, ret[%d].", static_cast<int32_t>(ret));
    // The report needs the client library, so it goes out before the library is closed. The stop
    // in between undoes what the failed initialisation may have set up.
    SdSubModuleReportErrorMsgToHvd(g_hvdClientHandle, ret, &key);
    (void)facade.StopTCOREScheduler(devices, static_cast<int32_t>(key.hostPid));
    SdSubModuleCloseHvdClientSo();
    return -1;
  }
  SdSubModuleCheckVarParam();
  if (!SdSubModuleAttachHostGroup(&groups, params.groupNameNum)) {
    TCORE_LOGE_AT(site, "AttachHostGroup execute failed.");
    SdSubModuleCloseHvdClientSo();
    return -1;
  }
  SdSubModuleSendPidQosMsgToHvd(g_hvdClientHandle, kPidQosOn, &key);
  // The start counts only once the process manager has taken this response, which is why it
  // follows the group attachment.
  const int32_t rsp = SdSubModuleReportRsp(g_hvdClientHandle, kStartResponse, &key);
  if (rsp != 0) {
    TCORE_LOGE_AT(site, "Tcore startup response return not ok, error code[%d].", rsp);
    SdSubModuleCloseHvdClientSo();
    return -1;
  }
  // Set last, after every step that can fail with a return: until then StopModule finds nothing to
  // stop.
  g_tcoreSubModuleStart.store(1);
  TcoreSchedule::TcoreScheduleInterface::SubModuleStartFlag().store(true);
  TCORE_EVENT_AT(site, "tcore schedule sub module start success.");
  return 0;
}

int32_t StopModule(const void* event, const TcoreSchedule::log::LogSite& site) {
  TCORE_EVENT_AT(site, "enter tcore schedule sub module stop process.");
  // Comes before the null test, so with no completed start even a null event is answered with 0.
  if (g_tcoreSubModuleStart.load() == 0) {
    TCORE_EVENT_AT(site, "no need to stop tcore sub module.");
    return 0;
  }
  if (event == nullptr) {
    TCORE_LOGE_AT(site, "Stop event is null.");
    return -1;
  }
  SubModuleKey key{};
  SdSubModuleGetKeyFromEventInfo(event, &key);
  (void)TcoreSchedule::TcoreScheduleInterface::GetInstance().StopTCOREScheduler({key.deviceId},
                                                                                static_cast<int32_t>(key.hostPid));
  TCORE_EVENT_AT(site, "Tcore schedule stopped.");
  // Sent after the scheduler has stopped, so that it reports finished work. The result is kept and
  // tested only after the library is closed, which covers both outcomes with one close.
  const int32_t rsp = SdSubModuleReportRsp(g_hvdClientHandle, kStopResponse, &key);
  SdSubModuleCloseHvdClientSo();
  if (rsp != 0) {
    TCORE_LOGE_AT(site, "Tcore stop response return not ok, error code[%d].", rsp);
    return -1;
  }
  TCORE_EVENT_AT(site, "tcore schedule sub module stop success.");
  return 0;
}

}  // namespace

// No exception may cross into the C caller. Both handlers log and fall through to the -1 at the
// end, which a normal return does not reach.
int32_t StartTcoreSchedulerModule(const void* event) {
  try {
    return StartModule(event, TCORE_LOG_SITE);
  } catch (const std::exception& e) {
    TCORE_LOGE("StartTcoreSchedulerModule failed with exception %s.", e.what());
  } catch (...) {
    TCORE_LOGE("StartTcoreSchedulerModule failed with an unknown exception.");
  }
  return -1;
}

int32_t StopTcoreSchedulerModule(const void* event) {
  try {
    return StopModule(event, TCORE_LOG_SITE);
  } catch (const std::exception& e) {
    TCORE_LOGE("StopTcoreSchedulerModule failed with exception %s.", e.what());
  } catch (...) {
    TCORE_LOGE("StopTcoreSchedulerModule failed with an unknown exception.");
  }
  return -1;
}

// Gives 0 until a start has gone through, its response included, and 1 from then on, even after a
// stop.
uint32_t TcoreSdSubModuleGetStartFlag(void) { return g_tcoreSubModuleStart.load(); }

}  // extern "C"
