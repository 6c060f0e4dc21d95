// The presence checks of the kernel-path operations: a list of (present,
// name) pairs checked in order, the first missing one refused with
// "[Check][name]param must not be null." (and, where the operation reports
// it, the "EH0002" report). A pair may read through a pointer that an
// earlier pair checked, because checking stops at the first missing one.
// And the source-batch count check that every batch operation makes.
//
// Thread-safe (no state).
#pragma once

#include <cstdio>
#include <initializer_list>

#include "ovra_channel_descs.h"
#include "ovra_descs.h"
#include "ovra_util.h"
#include "tvl_log.h"

namespace tvl {
namespace ovra {

struct Required {
  bool present;
  const char* name;
};

inline bool AllPresent(const log::CallSite& site, std::initializer_list<Required> required, bool report = false) {
  for (const Required& item : required) {
    if (item.present) continue;
    if (report) {
      RefuseNullParam(site, item.name);
    } else {
      LogNullParam(site, item.name);
    }
    return false;
  }
  return true;
}

// The channel and two pictures with their device images, in the order the
// operations check them.
inline bool PicArgsPresent(const log::CallSite& site, const tvlovraChannelDesc* channelDesc,
                           const tvlovraPicDesc* inputDesc, const tvlovraPicDesc* outputDesc) {
  return AllPresent(site, {{channelDesc != nullptr, "channelDesc"},
                           {channelDesc != nullptr && channelDesc->dataBuffer.data != 0, "channelDesc->dataBuffer.data"},
                           {inputDesc != nullptr, "inputDesc"},
                           {inputDesc != nullptr && inputDesc->dataBuffer.data != 0, "inputDesc->dataBuffer.data"},
                           {outputDesc != nullptr, "outputDesc"},
                           {outputDesc != nullptr && outputDesc->dataBuffer.data != 0, "outputDesc->dataBuffer.data"}});
}

// The channel and the two batches with their device buffers.
inline bool BatchArgsPresent(const log::CallSite& site, const tvlovraChannelDesc* channelDesc,
                             const tvlovraBatchPicDesc* src, const tvlovraBatchPicDesc* dst, bool report = false) {
  return AllPresent(site,
                    {{channelDesc != nullptr, "channelDesc"},
                     {channelDesc != nullptr && channelDesc->dataBuffer.data != 0, "channelDesc->dataBuffer.data"},
                     {src != nullptr, "srcBatchPicDescs"},
                     {src != nullptr && src->dataBuffer.data != 0, "srcBatchPicDescs->dataBuffer.data"},
                     {dst != nullptr, "dstBatchPicDescs"},
                     {dst != nullptr && dst->dataBuffer.data != 0, "dstBatchPicDescs->dataBuffer.data"}},
                    report);
}

// A channel that needs a notify must have one.
inline bool NotifyPresent(const log::CallSite& site, const tvlovraChannelDesc* channelDesc, bool report = false) {
  return AllPresent(site, {{!channelDesc->needNotify || channelDesc->notify != nullptr, "channelDesc->notify"}},
                    report);
}

// The source batch holds at least `size` pictures and `size` is not 0; false
// after the line (under `site`) and the "EH0001" report.
inline bool SourceBatchHolds(const log::CallSite& site, uint32_t batchSize, uint32_t size) {
  if (size != 0 && batchSize >= size) return true;
  TVL_LOGE_AT(site,
              "%s[Check][BatchSize]srcBatchPicDescs batchSize less than roiNums size or size = 0, batch size = %u, "
              "size = %u.",
              batchSize, size);
  char reason[64];
  std::snprintf(reason, sizeof(reason), "less than roiNums size[%u] or size = 0", size);
  log::ReportInvalidNumber("srcBatchPicDescs batchSize", batchSize, reason);
  return false;
}

}  // namespace ovra
}  // namespace tvl
