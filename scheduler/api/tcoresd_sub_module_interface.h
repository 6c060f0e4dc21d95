// Start and stop of the scheduler as a sub-module of a process manager: the
// start arguments of the start-parameter file the process manager wrote
// (read once, then removed), the facade start in online mode, the process's
// shared-memory groups, and the answers through the process manager's event
// client, loaded at each start.
//
// Start and stop run on the process manager's thread; they take no lock of
// their own and rely on the facade's mutex.
#pragma once

#include <cstdint>
#include <map>
#include <string>

// The process manager's key of this scheduler (from the start event).
struct SubModuleKey {
  uint32_t deviceId;
  uint32_t hostPid;
  uint32_t vfId;
};

struct SubModuleStartParams {
  uint32_t deviceId;
  int32_t hostPid;
  uint32_t profilingMode;
  uint32_t vfId;
  int32_t logLevel;
  uint32_t eventLevel;
  uint32_t deviceMode;
  uint32_t groupNameNum;
  bool deviceIdFlag;
  bool pidFlag;
  bool pidSignFlag;
  bool vfIdFlag;
  bool logLevelInPidFlag;
  bool deviceModeFlag;
  bool groupNameNumFlag;
  bool groupNameListFlag;
};

// The strings beside the record.
struct SubModuleStartStrings {
  std::string pidSign;
  std::string groupNameList;
  std::string qsGroupNames;
};

// Group name -> also a queue-service group.
using SubModuleGroupMap = std::map<std::string, bool>;

extern "C" {
void SdSubModuleInitStartParams(SubModuleStartParams* params);
void SdSubModuleGetKeyFromEventInfo(const void* event, SubModuleKey* key);
// Defaults, key, file, verification; false (logged) on any failure. The
// file is removed whatever happens.
bool SdSubModuleGetStartArgs(const void* event, SubModuleKey* key, SubModuleStartParams* params,
                             SubModuleStartStrings* strings, SubModuleGroupMap* groups);
bool SdSubModuleParseArgsFromFile(SubModuleStartParams* params, const SubModuleKey* key,
                                  SubModuleStartStrings* strings, SubModuleGroupMap* groups);
// One line of the file; false for a key whose value is refused.
bool SdSubModuleCheckOneParamItem(const std::string& line, SubModuleStartParams* params,
                                  SubModuleStartStrings* strings);
bool SdSubModuleCheckOneParamItemExt(const std::string& line, SubModuleStartParams* params,
                                     SubModuleStartStrings* strings, bool* matched);
// A whole-value decimal number; false when anything follows it.
bool SdSubModuleParseInt32Value(const char* text, int32_t* value);
bool SdSubModuleParseDeviceId(const char* text, SubModuleStartParams* params);
bool SdSubModuleParsePid(const char* text, SubModuleStartParams* params);
bool SdSubModuleParseMode(const char* text, SubModuleStartParams* params);
bool SdSubModuleParseVfId(const char* text, SubModuleStartParams* params);
bool SdSubModuleParseLogAndEventLevel(const char* text, SubModuleStartParams* params);
bool SdSubModuleParseDeviceMode(const char* text, SubModuleStartParams* params);
bool SdSubModuleParseGrpNameNum(const char* text, SubModuleStartParams* params);
void SdSubModuleDeleteParamFile(const char* path);
bool SdSubModuleVerifyParsedArgs(const SubModuleStartParams* params);
void SdSubModuleProcessGpList(const std::string& list, SubModuleGroupMap* groups, uint32_t pass);
bool SdSubModuleAttachHostGroup(const SubModuleGroupMap* groups, uint32_t count);
void SdSubModuleCheckVarParam(void);
void SdSubModuleReportErrorMsgToHvd(void* handle, uint32_t status, const SubModuleKey* key);
void SdSubModuleSendPidQosMsgToHvd(void* handle, uint32_t value, const SubModuleKey* key);
int32_t SdSubModuleReportRsp(void* handle, uint32_t code, const SubModuleKey* key);
void SdSubModuleCloseHvdClientSo(void);
}  // extern "C"

namespace TcoreSchedule {
// The path of the start-parameter file for a key (directory through the
// fixed-path seam).
std::string SdSubModuleStartFilePath(const SubModuleKey& key);
}  // namespace TcoreSchedule
