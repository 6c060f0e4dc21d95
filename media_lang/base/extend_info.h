// The extension area of a channel descriptor's device image: parameter
// records back to back from offset 0, at most 1024 bytes in all.
//
// Thread-safe (no state); the caller guards the image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>

#include "ovra_channel_descs.h"
#include "tvl_log.h"
#include "tvl_ovra_base.h"

namespace tvl {
namespace ovra {

constexpr uint32_t kExtendInfoLimit = 1024;

// Copies `length` bytes of `record` to `extendInfo` + `offset`. 500001 when
// offset + length does not fit in 32 bits (the overflow check's own line
// only), exceeds 1024 or the bounded copy fails (line under `site`, the
// serialising operation's, and internal-error report); nothing is changed
// then. The caller moves its offset on success.
tvlovraError CopyExtendRecord(uint8_t* extendInfo, uint32_t offset, const void* record, uint64_t length,
                              const log::CallSite& site);

// No kind is held back.
constexpr int kNoHeldKind = -1;

// The caller holds the parameter map's mutex. Copies the records of
// `params`, in kind order and all but the one of `heldKind`, back to back
// from `offset` with CopyExtendRecord, moving `offset` past each. A stored
// null record answers 100000 after the null-parameter line under `site`;
// a failed copy its code (its line under `site` as well). Records copied before a failure stay.
tvlovraError CopyParamRecords(const std::map<int, OvraChannelParam>& params, int heldKind, uint8_t* extendInfo,
                              uint32_t& offset, const log::CallSite& site);

// The caller holds the parameter map's mutex. Overwrites the value of the
// kind's 8-byte record {type, payload 4, value}, or adds such a record; a
// stored null record answers 100000 after the null-parameter line naming
// `recordName` under `site`.
tvlovraError StoreParamRecordLocked(std::map<int, OvraChannelParam>& params, int kind, uint16_t type, uint32_t value,
                                    const char* recordName, const log::CallSite& site);

// The caller holds the parameter map's mutex. Writes the u32 at
// `fieldOffset` of the kind's record, or first adds a record of `recordSize`
// bytes {type, payload recordSize - 4, value fields 0}; a stored null record
// answers 100000 after the null-parameter line naming `recordName`.
tvlovraError StoreParamFieldLocked(std::map<int, OvraChannelParam>& params, int kind, uint16_t type,
                                   size_t recordSize, size_t fieldOffset, uint32_t value, const char* recordName,
                                   const log::CallSite& site);
// The caller holds the mutex. The u32 at `fieldOffset` of the kind's record
// into *value (0 when there is none); false, with *value 0, for a stored null
// record.
bool ReadParamFieldLocked(const std::map<int, OvraChannelParam>& params, int kind, size_t fieldOffset,
                          uint32_t* value);

}  // namespace ovra
}  // namespace tvl
