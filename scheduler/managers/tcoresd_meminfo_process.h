// Reads the driver's memory-zone table from the JSON file
// "$BLOCK_CFG_PATH/zudiz/<host process name>.json": top-level members "0",
// "1", ... each an object with "cfg_id", "total_size", "blk_size",
// "max_buf_size" and "page_type". Without the variable the table stays all
// zero. Nothing is cached; every call reads the file again.
//
// Thread-safe (no state). No exception leaves these operations.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "taven/hal_esched.h"

namespace TcoreSchedule {

class TcoreMemInfoProcess {
 public:
  // Zeroes `cfg`, then fills it from the file of host process
  // `hostProcName`: 0 (also when the variable is unset), 21401 invalid path,
  // 21400 unreadable or malformed file, 21403 run-mode query failed. Entries
  // parsed before a failure stay in `cfg`.
  static uint32_t GetMemZoneInfo(BuffCfg& cfg, const std::string& hostProcName);
  static uint32_t CheckRunMode();
  // 0 when `path` is its own canonical absolute path, else 21401.
  static uint32_t CheckPathValid(const std::string& path);
  static uint32_t ReadJsonFile(const std::string& path, nlohmann::json& out);
  // Entries 0 to min(member count, 64) - 1 from members "0", "1", ...; 0 or
  // 21400. An entry is stored whole: the failing one and those after it stay
  // zero.
  static uint32_t ParseCfgData(const nlohmann::json& root, BuffCfg& cfg);
};

}  // namespace TcoreSchedule
