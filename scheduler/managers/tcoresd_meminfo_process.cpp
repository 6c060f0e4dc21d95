#include "managers/tcoresd_meminfo_process.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "base/tcore_log.h"
#include "base/tcore_status.h"
#include "base/tcoresd_env.h"
#include "host/tcore_context.h"
#include "taven/secstr.h"

namespace TcoreSchedule {

namespace {

constexpr uint32_t kPathMax = 4096;
constexpr const char* kZoneDir = "zudiz/";
constexpr const char* kZoneSuffix = ".json";
// The file is an object of zone objects. Arrays and objects nested deeper
// than this are refused before the file is parsed: the parsed tree of such a
// file costs memory per level, and its content line would be serialised by
// a recursion as deep as the nesting (a few megabytes of brackets overflow
// the stack).
constexpr int kMaxJsonDepth = 16;

// Whether `text` nests arrays and objects deeper than kMaxJsonDepth outside
// its strings. One pass over the bytes; text that is no JSON is left to the
// parser to refuse.
bool NestsTooDeep(const std::string& text) {
  int depth = 0;
  bool inString = false;
  bool escaped = false;
  for (const char c : text) {
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxJsonDepth) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

// A zone field read from `entry`, converted by the JSON library to the
// field's width. A floating-point value that the width cannot hold is refused
// (its conversion would be undefined).
template <typename T>
T ZoneField(const nlohmann::json& entry, const char* name) {
  const nlohmann::json& value = entry.at(name);
  if (value.is_number_float()) {
    const double number = value.get<double>();
    if (!(number > -1.0 && number < static_cast<double>(std::numeric_limits<T>::max()) + 1.0)) {
      throw std::out_of_range(std::string("value of ") + name + " out of range");
    }
    return static_cast<T>(number);
  }
  return value.get<T>();
}

}  // namespace

uint32_t TcoreMemInfoProcess::GetMemZoneInfo(BuffCfg& cfg, const std::string& hostProcName) {
  TCORE_LOGI("Start get memzone info!");
  (void)memset_s(&cfg, sizeof(cfg), 0, sizeof(cfg));
  const uint32_t runModeRet = CheckRunMode();
  if (runModeRet != TCORE_OK) return runModeRet;

  const char* dir = BoundedEnv("BLOCK_CFG_PATH");
  if (dir == nullptr) {
    TCORE_EVENT("The pointer of BLOCK_CFG_PATH is nullptr");
    return TCORE_OK;
  }
  std::string path(dir);
  // An empty value stays empty: the relative path it gives is refused below.
  if (!path.empty() && path.back() != '/') path += '/';
  path += kZoneDir;
  path += hostProcName;
  path += kZoneSuffix;

  if (CheckPathValid(path) != TCORE_OK) {
    TCORE_EVENT("The memBufCfgFile path is invalid: [%s]!", path.c_str());
    return TCORE_MEM_CFG_PATH_INVALID;
  }
  nlohmann::json root;
  uint32_t ret = ReadJsonFile(path, root);
  if (ret != TCORE_OK) {
    TCORE_EVENT("Execute ReadJsonFile returned [%d].", static_cast<int>(ret));
    return TCORE_MEM_CFG_READ_FAILED;
  }
  ret = ParseCfgData(root, cfg);
  if (ret != TCORE_OK) {
    TCORE_EVENT("Execute ParseCfgData returned [%d].", static_cast<int>(ret));
    return TCORE_MEM_CFG_READ_FAILED;
  }
  return TCORE_OK;
}

uint32_t TcoreMemInfoProcess::CheckRunMode() {
  uint32_t mode = 0;
  const int32_t ret = tcore::GetTcoreRunMode(mode);
  if (ret != 0) {
    TCORE_LOGE("GetTcoreRunMode returned [%u]", static_cast<uint32_t>(ret));
    return TCORE_MEM_CFG_RUN_MODE_FAILED;
  }
  if (mode != tcore::TCORE_RUN_MODE_VLX) TCORE_EVENT("Current tcore mode is not VLX, please check!");
  return TCORE_OK;
}

uint32_t TcoreMemInfoProcess::CheckPathValid(const std::string& path) {
  if (path.size() >= kPathMax) {
    TCORE_EVENT("cfgFullPath file length[%zu] must less than PATH_MAX[%u]", path.size(), kPathMax);
    return TCORE_MEM_CFG_PATH_INVALID;
  }
  // Released on every path.
  std::unique_ptr<char[]> resolved(new (std::nothrow) char[kPathMax]);
  if (!resolved) {
    TCORE_EVENT("Alloc memory for path failed.");
    return TCORE_MEM_CFG_PATH_INVALID;
  }
  const errno_t setRet = memset_s(resolved.get(), kPathMax, 0, kPathMax);
  if (setRet != EOK) {
    TCORE_EVENT("Mem set error, ret=%d", setRet);
    return TCORE_MEM_CFG_PATH_INVALID;
  }
  static_assert(kPathMax >= PATH_MAX, "realpath writes at most PATH_MAX bytes");
  if (realpath(path.c_str(), resolved.get()) == nullptr) {
    TCORE_EVENT("Check cfg file full path:[%s], path:[%s]", path.c_str(), resolved.get());
    return TCORE_MEM_CFG_PATH_INVALID;
  }
  if (path != resolved.get()) {
    TCORE_EVENT("Invalid mem cfg file:[%s], should be [%s]", path.c_str(), resolved.get());
    return TCORE_MEM_CFG_PATH_INVALID;
  }
  TCORE_LOGI("Check mem cfg file [%s] success.", path.c_str());
  return TCORE_OK;
}

uint32_t TcoreMemInfoProcess::ReadJsonFile(const std::string& path, nlohmann::json& out) {
  TCORE_LOGI("Read [%s] file", path.c_str());
  std::ifstream file(path);
  if (!file.is_open()) {
    TCORE_EVENT("Cant not open [%s], please check!", path.c_str());
    return TCORE_MEM_CFG_READ_FAILED;
  }
  try {
    std::ostringstream read;
    read << file.rdbuf();
    const std::string text = read.str();
    if (NestsTooDeep(text)) {
      throw std::length_error("json nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels");
    }
    out = nlohmann::json::parse(text);
  } catch (const std::exception& e) {
    TCORE_EVENT("Exception: [%s]", e.what());
    return TCORE_MEM_CFG_READ_FAILED;
  }
  if (log::InfoEnabled()) {
    // Invalid UTF-8 inside strings is replaced: serialising must not throw.
    try {
      const std::string text = out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
      TCORE_LOGI("Read [%s] file successed, content is: [%s].", path.c_str(), text.c_str());
    } catch (const std::exception& e) {
      TCORE_EVENT("Exception: [%s]", e.what());
    }
  }
  return TCORE_OK;
}

uint32_t TcoreMemInfoProcess::ParseCfgData(const nlohmann::json& root, BuffCfg& cfg) {
  TCORE_LOGI("Start parse cfg data!");
  size_t count = 1;
  if (root.is_object() || root.is_array()) {
    count = root.size();
  } else if (root.is_null()) {
    count = 0;
  }
  if (count > BUFF_MAX_CFG_NUM) count = BUFF_MAX_CFG_NUM;
  for (size_t i = 0; i < count; ++i) {
    const std::string key = std::to_string(i);
    if (!root.is_object() || !root.contains(key)) {
      TCORE_EVENT("The key [%s] is not in json content, please check the json file", key.c_str());
      return TCORE_MEM_CFG_READ_FAILED;
    }
    // Read whole before it is stored: a failing entry stays zero.
    MemZoneCfg zone{};
    try {
      const nlohmann::json& entry = root.at(key);
      zone.cfg_id = ZoneField<uint32_t>(entry, "cfg_id");
      zone.total_size = ZoneField<uint64_t>(entry, "total_size");
      zone.blk_size = ZoneField<uint32_t>(entry, "blk_size");
      zone.max_buf_size = ZoneField<uint64_t>(entry, "max_buf_size");
      zone.page_type = ZoneField<uint32_t>(entry, "page_type");
    } catch (const std::exception& e) {
      TCORE_EVENT("The keys of json is not correct: [%s]", e.what());
      return TCORE_MEM_CFG_READ_FAILED;
    }
    cfg.cfg[i] = zone;
  }
  return TCORE_OK;
}

}  // namespace TcoreSchedule
