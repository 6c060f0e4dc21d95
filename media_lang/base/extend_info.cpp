/*
 * Keeps channel parameters as serialised records in a map by kind and packs them into an extension
 * area. The store functions create or patch a record in host memory; CopyParamRecords later walks
 * the map and passes each record to CopyExtendRecord, which checks the bounds before writing.
 */
#include "extend_info.h"

#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>

#include "taven/secstr.h"
#include "ovra_util.h"
#include "tvl_log.h"

namespace tvl {
namespace ovra {
namespace {

// 500001 after its own line when a + b does not fit in 32 bits, else 0.
tvlovraError CheckUint32AddOverflow(uint32_t a, uint64_t b) {
  // Subtracting from the maximum cannot wrap, while adding could. With a = 4294967290 the room is
  // 5, so b = 5 passes and b = 6 fails.
  if (b <= std::numeric_limits<uint32_t>::max() - static_cast<uint64_t>(a)) return TVL_OVRA_SUCCESS;
  TVL_LOGE("%s[Check][Overflow]%u adds %u overflow", a, static_cast<uint32_t>(b));
  return TVL_OVRA_ERROR_COPY_OR_MEDIA_CHANNEL;
}

}  // namespace

tvlovraError CopyExtendRecord(uint8_t* extendInfo, uint32_t offset, const void* record, uint64_t length,
                              const log::CallSite& site) {
  const tvlovraError fits = CheckUint32AddOverflow(offset, length);
  if (fits != TVL_OVRA_SUCCESS) return fits;
  // The narrowing is exact because the check above passed. Offset 1016 with length 8 ends at 1024
  // and fits; offset 1017 ends at 1025 and is refused.
  const uint32_t end = offset + static_cast<uint32_t>(length);
  if (end > kExtendInfoLimit) {
    TVL_LOGE_INNER_AT(site, "%s[Check][Offset] offset %u can not be larger than %u", end, kExtendInfoLimit);
    return TVL_OVRA_ERROR_COPY_OR_MEDIA_CHANNEL;
  }
  // The destination limit given here is the record's own length, so only the check of the end
  // above keeps the write inside the area.
  const errno_t ret = memcpy_s(extendInfo + offset, static_cast<size_t>(length), record, static_cast<size_t>(length));
  if (ret != EOK) {
    TVL_LOGE_INNER_AT(site, "%s[Copy][Mem]call memcpy_s failed, result = %d, srcLen = %zu, dstLen = %zu", ret,
                      static_cast<size_t>(length), static_cast<size_t>(length));
    return TVL_OVRA_ERROR_COPY_OR_MEDIA_CHANNEL;
  }
  return TVL_OVRA_SUCCESS;
}

tvlovraError CopyParamRecords(const std::map<int, OvraChannelParam>& params, int heldKind, uint8_t* extendInfo,
                              uint32_t& offset, const log::CallSite& site) {
  for (const auto& entry : params) {
    // The held kind leaves no gap, since the offset does not move for it.
    if (entry.first == heldKind) continue;
    const OvraChannelParam& param = entry.second;
    if (param.value == nullptr) {
      LogNullParam(site, "it.second.value.get()");
      return TVL_OVRA_ERROR_INVALID_PARAM;
    }
    const tvlovraError ret = CopyExtendRecord(extendInfo, offset, param.value.get(), param.length, site);
    if (ret != TVL_OVRA_SUCCESS) return ret;
    // Moved only after a good copy: records of 8, 8 and 16 bytes from 0 take it to 8, 16 and 32.
    // After a failure it stands behind the last record copied.
    offset += static_cast<uint32_t>(param.length);
  }
  return TVL_OVRA_SUCCESS;
}

tvlovraError StoreParamRecordLocked(std::map<int, OvraChannelParam>& params, int kind, uint16_t type, uint32_t value,
                                    const char* recordName, const log::CallSite& site) {
  return StoreParamFieldLocked(params, kind, type, sizeof(tcore::ovra::OvraChannelParamRecord),
                               offsetof(tcore::ovra::OvraChannelParamRecord, value), value, recordName, site);
}

tvlovraError StoreParamFieldLocked(std::map<int, OvraChannelParam>& params, int kind, uint16_t type,
                                   size_t recordSize, size_t fieldOffset, uint32_t value, const char* recordName,
                                   const log::CallSite& site) {
  constexpr size_t kHeaderSize = 2 * sizeof(uint16_t);
  auto found = params.find(kind);
  if (found != params.end()) {
    if (found->second.value == nullptr) {
      LogNullParam(site, recordName);
      return TVL_OVRA_ERROR_INVALID_PARAM;
    }
    // Only the field changes; the stored type and size are not compared with the arguments, so a
    // kind must keep one layout for fieldOffset to stay inside its record.
    std::memcpy(found->second.value.get() + fieldOffset, &value, sizeof(value));
    return TVL_OVRA_SUCCESS;
  }
  // The array deleter matches new[], and the parentheses zero the bytes, so fields not yet stored
  // read as 0.
  std::shared_ptr<uint8_t> bytes(new uint8_t[recordSize](), std::default_delete<uint8_t[]>());
  // The payload leaves out the 4 header bytes: a 16-byte record stores 12.
  const auto payload = static_cast<uint16_t>(recordSize - kHeaderSize);
  std::memcpy(bytes.get(), &type, sizeof(type));
  std::memcpy(bytes.get() + sizeof(type), &payload, sizeof(payload));
  std::memcpy(bytes.get() + fieldOffset, &value, sizeof(value));
  params[kind] = OvraChannelParam{recordSize, std::move(bytes)};
  return TVL_OVRA_SUCCESS;
}

bool ReadParamFieldLocked(const std::map<int, OvraChannelParam>& params, int kind, size_t fieldOffset,
                          uint32_t* value) {
  *value = 0;
  auto found = params.find(kind);
  // A missing kind counts as success, so the caller cannot tell it from a stored 0.
  if (found == params.end()) return true;
  if (found->second.value == nullptr) return false;
  std::memcpy(value, found->second.value.get() + fieldOffset, sizeof(*value));
  return true;
}

}  // namespace ovra
}  // namespace tvl
