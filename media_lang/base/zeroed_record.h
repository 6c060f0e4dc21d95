// A record of the descriptor library allocated with malloc at its registered
// size and zeroed (the frame configurations), on behalf of the export at
// `site`: the start line, then the record or null after the failed
// allocation's line.
#pragma once

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "ovra_desc_registry.h"
#include "tvl_log.h"

namespace tvl {
namespace ovra {

template <typename Record>
Record* CreateZeroedRecord(const log::CallSite& site, std::string_view type, const char* startLine) {
  TVL_LOGI_AT(site, "%s", startLine);
  const size_t size = static_cast<size_t>(AllocationSize(type, sizeof(Record)));
  void* record = std::malloc(size);
  if (record == nullptr) {
    TVL_LOGE_INNER_AT(site, "%s[Malloc][Mem]malloc memory failed. size is %zu.", size);
    return nullptr;
  }
  std::memset(record, 0, sizeof(Record));
  return static_cast<Record*>(record);
}

}  // namespace ovra
}  // namespace tvl
