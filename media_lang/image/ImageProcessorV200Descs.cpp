// The LUT map, border configuration and histogram operations of the
// version-200 image processor (inherited unchanged by version 300).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "ImageProcessorV200.h"
#include "ovra_descs.h"
#include "ovra_util.h"
#include "taven/runtime.h"
#include "taven/secstr.h"
#include "taven/tavencl.h"
#include "tvl_log.h"

namespace tvl {
namespace ovra {
namespace {


// The three tables lie back to back in one allocation of 3 * 256 = 768 bytes, with table 1 at byte
// 256 and table 2 at byte 512.
constexpr uint8_t kLutDims = 3;
constexpr uint16_t kLutLen = 256;
constexpr size_t kLutTableBytes = size_t{kLutDims} * kLutLen;
constexpr uint32_t kHistDims = 3;
constexpr uint16_t kHistBins = 256;
// 4 * 3 * 256 = 3072 bytes, or 768 counters. tvlovraGetHistData uses this as the hard limit of the
// array, whatever lengths the image holds.
constexpr size_t kHistDataBytes = sizeof(uint32_t) * kHistDims * kHistBins;
// Covers the descriptor image alone, not the counters it points to.
constexpr size_t kHistImageSize = sizeof(tcore::ovra::OvraHistDesc);
// The image has room for this many dimensions; a larger count (the device
// writes the image back) is never used to index it.
constexpr uint32_t kMaxDims = 4;


// Entries of the first `dims` dimensions.
template <typename Image>
uint64_t EntriesBefore(const Image& image, uint32_t dims) {
  // The total is 64 bits wide and sums at most four lengths, so it cannot wrap.
  uint64_t total = 0;
  // The result is also the index at which dimension `dims` starts: with lengths of 256, 0 gives 0
  // and 2 gives 512.
  for (uint32_t i = 0; i < dims && i < kMaxDims; ++i) total += image.lens[i];
  return total;
}

// In host mode a histogram has four parts: the host structure, a device buffer for the image in
// `dataBuffer`, device counters in `shareBuffer` and a host array of counters in
// `ovraHistDesc.hist`. A failing step releases the parts acquired before it and returns null, so a
// caller never gets a partly built object.
tvlovraHist* CreateHistOnHost() {
  auto* hist = new (std::nothrow) tvlovraHist();
  if (hist == nullptr) {
    TVL_LOGE_INNER("%s[Check][HostAddr]apply host memory for tvlovraHist failed. size = %u.",
                   static_cast<uint32_t>(sizeof(tvlovraHist)));
    return nullptr;
  }
  hist->dataBuffer = OvraDataBuffer{};
  hist->shareBuffer = OvraDataBuffer{};
  hist->ovraHistDesc.dims = kHistDims;
  hist->ovraHistDesc.retCode = 0;
  hist->ovraHistDesc.extendInfoLen = 0;
  void* image = nullptr;
  rtError_t ret = rtMalloc(&image, kHistImageSize, kDescMemoryType, kDescModuleId);
  if (ret != RT_ERROR_NONE) {
    TVL_LOGE_CALL("%s[Malloc][Mem]malloc device memory for tvl ovra pic desc failed, size = %zu, runtime errorCode = %d",
                  kHistImageSize, ret);
    delete hist;
    return nullptr;
  }
  hist->dataBuffer = OvraDataBuffer{AsAddress(image), kHistImageSize};
  for (uint32_t i = 0; i < kHistDims; ++i) hist->ovraHistDesc.lens[i] = kHistBins;
  void* data = nullptr;
  // The counters come from rtOvraMalloc and go back through rtOvraFree, while the image buffer
  // pairs rtMalloc with rtFree. The two must not be mixed.
  ret = rtOvraMalloc(&data, kHistDataBytes, kDescModuleId);
  if (ret != RT_ERROR_NONE) {
    TVL_LOGE_CALL("%s[Malloc][Mem]malloc device memory for tvl ovra hist data failed, size = %zu, runtime errorCode = %d",
                  kHistDataBytes, ret);
    (void)rtFree(image);
    delete hist;
    return nullptr;
  }
  hist->shareBuffer = OvraDataBuffer{AsAddress(data), kHistDataBytes};
  // Plain new[] leaves the counters uninitialised; tvlovraClearHist is the step that sets them to
  // zero.
  auto* host = new (std::nothrow) uint32_t[kHistDataBytes / sizeof(uint32_t)];
  if (host == nullptr) {
    TVL_LOGE_INNER("%s[Check][HistDesc]create hist data with function new failed on host side.");
    (void)rtOvraFree(data);
    (void)rtFree(image);
    delete hist;
    return nullptr;
  }
  // The image refers to the host array here. The device address of the counters is kept only in
  // `shareBuffer`.
  hist->ovraHistDesc.hist = AsAddress(host);
  return hist;
}

// In device mode there are just two allocations: one block holding the structure with its embedded
// image, and the counters. `dataBuffer` and `ovraHistDesc.hist` are extra references into these
// two, not memory of their own.
tvlovraHist* CreateHistOnDevice() {
  void* block = nullptr;
  const rtError_t ret = rtMalloc(&block, sizeof(tvlovraHist), kDescMemoryType, kDescModuleId);
  if (ret != RT_ERROR_NONE) {
    TVL_LOGE_CALL("%s[Malloc][Mem]malloc device memory failed, size = %u, runtime errorCode = %d",
                  static_cast<uint32_t>(sizeof(tvlovraHist)), ret);
    return nullptr;
  }
  if (block == nullptr) {
    TVL_LOGE_INNER("%s[Malloc][Hist]create tvlovraHist with function new failed");
    return nullptr;
  }
  std::memset(block, 0, sizeof(tvlovraHist));
  // Placement new builds the object inside the runtime's block. That block is therefore released
  // as raw memory, here and in tvlovraDestroyHist, and never with delete.
  auto* hist = new (block) tvlovraHist();
  hist->ovraHistDesc.dims = kHistDims;
  for (uint32_t i = 0; i < kHistDims; ++i) hist->ovraHistDesc.lens[i] = kHistBins;
  void* data = nullptr;
  const rtError_t dataRet = rtOvraMalloc(&data, kHistDataBytes, kDescModuleId);
  if (dataRet != RT_ERROR_NONE) {
    TVL_LOGE_CALL("%s[Malloc][Mem]malloc device memory for tvl ovra hist data failed, size = %zu, runtime errorCode = %d",
                  kHistDataBytes, dataRet);
    (void)rtFree(block);
    return nullptr;
  }
  hist->shareBuffer = OvraDataBuffer{AsAddress(data), kHistDataBytes};
  // The same address as `shareBuffer`: code running on the device reads the counters directly and
  // needs no second copy.
  hist->ovraHistDesc.hist = AsAddress(data);
  // Points inside the block that holds the histogram, so it must not be freed separately.
  hist->dataBuffer = OvraDataBuffer{AsAddress(&hist->ovraHistDesc), kHistImageSize};
  return hist;
}

}  // namespace

tvlovraLutMap* ImageProcessorV200::tvlovraCreateLutMap() {
  TVL_LOGI("start to execute tvlovraCreateLutMap");
  auto* lutMap = static_cast<tvlovraLutMap*>(std::malloc(sizeof(tvlovraLutMap)));
  if (lutMap == nullptr) {
    TVL_LOGE_INNER("%s[Malloc][Mem]malloc tvlovraLutMap struct memory failed. size is %u.",
                   static_cast<uint32_t>(sizeof(tvlovraLutMap)));
    return nullptr;
  }
  // Zeroing also clears the unused fourth length and leaves the table address at 0 until the
  // tables exist.
  std::memset(lutMap, 0, sizeof(tvlovraLutMap));
  tcore::ovra::OvraLutMap& image = lutMap->ovraLutMap;
  image.dims = kLutDims;
  for (uint32_t i = 0; i < kLutDims; ++i) image.lens[i] = kLutLen;
  auto* tables = new (std::nothrow) uint8_t[kLutTableBytes];
  if (tables == nullptr) {
    TVL_LOGE_INNER("%s[Malloc][Mem]malloc tvlovraLutMap map memory failed. size is %zu.", kLutTableBytes);
    std::free(lutMap);
    return nullptr;
  }
  // The table bytes are uninitialised at this point; the caller reaches them through
  // tvlovraGetLutMapData.
  image.map = AsAddress(tables);
  return lutMap;
}

// A null map counts as destroyed already. The tables go first, because their address is stored in
// the structure freed after them.
tvlovraError ImageProcessorV200::tvlovraDestroyLutMap(tvlovraLutMap* lutMap) {
  if (lutMap == nullptr) return TVL_OVRA_SUCCESS;
  if (lutMap->ovraLutMap.map != 0) {
    // new[] made the tables as uint8_t, so the stored integer address has to be cast back to that
    // type before delete[].
    delete[] static_cast<uint8_t*>(AsPointer(lutMap->ovraLutMap.map));
    lutMap->ovraLutMap.map = 0;
  }
  std::free(lutMap);
  return TVL_OVRA_SUCCESS;
}

uint32_t ImageProcessorV200::tvlovraGetLutMapDims(const tvlovraLutMap* lutMap) {
  if (lutMap == nullptr) {
    TVL_LOGE("%s[Check][LutMap]param lutMap is nullptr.");
    log::ReportNullParam("lutMap");
    return 0;
  }
  return lutMap->ovraLutMap.dims;
}

// Yields a pointer into the map's tables and the length of one of them. For a new map, dimension 2
// starts 512 bytes in and has length 256. Neither output is written on failure.
tvlovraError ImageProcessorV200::tvlovraGetLutMapData(const tvlovraLutMap* lutMap, uint32_t dim, uint8_t** data,
                                                      uint32_t* length) {
  if (lutMap == nullptr) {
    LogNullParam(TVL_CALL_SITE, "lutMap");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  const tcore::ovra::OvraLutMap& image = lutMap->ovraLutMap;
  if (image.map == 0) {
    LogNullParam(TVL_CALL_SITE, "lutMap->ovraLutMap.map");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  const uint32_t dims = image.dims;
  // The first test keeps the caller within the map's own count, so 3 is refused for a map with 3
  // dimensions. The second protects `lens` should that count exceed the room in the image.
  if (dim >= dims || dim >= kMaxDims) {
    TVL_LOGE_INNER("%s[Check][Dims]dim[%u] should be smaller than ovraLutMap dims[%u]", dim, dims);
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  // Outputs the caller did not give are refused like the other pointers.
  if (data == nullptr || length == nullptr) {
    LogNullParam(TVL_CALL_SITE, data == nullptr ? "data" : "len");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  *data = static_cast<uint8_t*>(AsPointer(image.map)) + EntriesBefore(image, dim);
  *length = image.lens[dim];
  return TVL_OVRA_SUCCESS;
}

tvlovraBorderConfig* ImageProcessorV200::tvlovraCreateBorderConfig() {
  TVL_LOGI("start to execute tvlovraCreateBorderConfig");
  auto* borderConfig = static_cast<tvlovraBorderConfig*>(std::malloc(sizeof(tvlovraBorderConfig)));
  if (borderConfig == nullptr) {
    TVL_LOGE_INNER("%s[Malloc][Mem]malloc tvlovraBorderConfig struct memory failed. size is %u.",
                   static_cast<uint32_t>(sizeof(tvlovraBorderConfig)));
    return nullptr;
  }
  std::memset(borderConfig, 0, sizeof(tvlovraBorderConfig));
  return borderConfig;
}

// std::free accepts null, so no separate test is needed and a null configuration succeeds.
tvlovraError ImageProcessorV200::tvlovraDestroyBorderConfig(tvlovraBorderConfig* borderConfig) {
  std::free(borderConfig);
  return TVL_OVRA_SUCCESS;
}

// Failures in either helper and an unknown run mode both end as a null `hist`, so one check after
// the switch covers them all.
tvlovraHist* ImageProcessorV200::tvlovraCreateHist() {
  tvlovraHist* hist = nullptr;
  switch (GetRunMode()) {
    case kRunModeHost:
      hist = CreateHistOnHost();
      break;
    case kRunModeDevice:
      hist = CreateHistOnDevice();
      break;
    default:
      TVL_LOGE_INNER("%s[Run][Mode]unknown tvl run mode %d.", GetRunMode());
      break;
  }
  if (hist == nullptr) {
    TVL_LOGE_INNER("%s[Check][Hist]create hist is failed, hist address = %p.", static_cast<void*>(hist));
    return nullptr;
  }
  // In device mode both lines print the same address, as the counters exist once there.
  TVL_LOGI("hist data host address = %p.", AsPointer(hist->ovraHistDesc.hist));
  TVL_LOGI("hist data device address = %p.", AsPointer(hist->shareBuffer.data));
  return hist;
}

tvlovraError ImageProcessorV200::tvlovraDestroyHist(tvlovraHist* hist) {
  if (hist == nullptr) return TVL_OVRA_SUCCESS;
  // The device counters are common to both modes and go first, while the structure that holds
  // their address still exists.
  FreeOvraDeviceBuffer(&hist->shareBuffer.data);
  switch (GetRunMode()) {
    case kRunModeDevice:
      // Releasing the block is enough here: the image lies inside it, and `ovraHistDesc.hist`
      // named the counters already released above. Freeing either again would be a double free.
      FreeDeviceAddr(hist);
      return TVL_OVRA_SUCCESS;
    case kRunModeHost:
      // Host mode has two more parts, the device image buffer and the host counters. Both are
      // reached through the structure, so the delete comes last.
      FreeDeviceBuffer(&hist->dataBuffer.data);
      delete[] static_cast<uint32_t*>(AsPointer(hist->ovraHistDesc.hist));
      hist->ovraHistDesc.hist = 0;
      delete hist;
      return TVL_OVRA_SUCCESS;
    default:
      TVL_LOGE_INNER("%s[Check][Mode]unknown tvl run mode %d.", GetRunMode());
      return TVL_OVRA_ERROR_INTERNAL;
  }
}

tvlovraError ImageProcessorV200::tvlovraClearHist(tvlovraHist* hist) {
  if (hist == nullptr || hist->shareBuffer.data == 0 || hist->ovraHistDesc.hist == 0) {
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  // The size is recomputed from the image's present lengths, 4 * 768 = 3072 bytes for a new
  // histogram. It must match the size recorded at creation; if the lengths have changed since, the
  // clear is refused and cannot run past the array.
  const size_t dataSize = static_cast<size_t>(sizeof(uint32_t) * EntriesBefore(hist->ovraHistDesc, hist->ovraHistDesc.dims));
  if (dataSize != hist->shareBuffer.length) {
    TVL_LOGE_INNER("%s[Check][histLen]the length of shareBuffer[%zu] must equal to hist data size[%zu]",
                   static_cast<size_t>(hist->shareBuffer.length), dataSize);
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  void* data = AsPointer(hist->ovraHistDesc.hist);
  switch (GetRunMode()) {
    case kRunModeHost:
      // `data` is the host array made with new[] in this mode, so ordinary memory functions can
      // write it. The device branch goes through the runtime instead.
      if (memset_s(data, dataSize, 0, dataSize) != EOK) {
        TVL_LOGE_INNER("%s[Copy][Mem]set hist data to 0 failed, destMax = %zu, count = %zu.", dataSize, dataSize);
        return TVL_OVRA_ERROR_INTERNAL;
      }
      return TVL_OVRA_SUCCESS;
    case kRunModeDevice: {
      const tvlError_t ret = tvlrtMemset(data, dataSize, 0, dataSize);
      if (ret != TVL_SUCCESS) {
        TVL_LOGE_INNER("%s[Set][Mem]tvlrtMemset hist data to 0 fail, destMax = %zu, count = %zu.", dataSize, dataSize);
        // The runtime's own code is passed on, so a caller may see a value other than the TVL_OVRA
        // errors used elsewhere here.
        return ret;
      }
      return TVL_OVRA_SUCCESS;
    }
    default:
      TVL_LOGE_INNER("%s[Check][RunMode]unknown tvl run mode %d.", GetRunMode());
      return TVL_OVRA_ERROR_INTERNAL;
  }
}

uint32_t ImageProcessorV200::tvlovraGetHistDims(tvlovraHist* hist) {
  if (hist == nullptr) {
    TVL_LOGE("%s[Check][Hist]param hist is nullptr");
    log::ReportNullParam("hist");
    return 0;
  }
  return hist->ovraHistDesc.dims;
}

// Gives direct access to the counters of one dimension, with no copy made; the pointer stays valid
// until the histogram is destroyed. All checks come before the outputs are written, so a failed
// call leaves both untouched.
tvlovraError ImageProcessorV200::tvlovraGetHistData(tvlovraHist* hist, uint32_t dim, uint32_t** data,
                                                    uint16_t* length) {
  if (hist == nullptr) {
    TVL_LOGE("%s[Check][Hist]param hist is nullptr.");
    log::ReportNullParam("hist");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  const uint32_t dims = hist->ovraHistDesc.dims;
  if (dim >= dims || dim >= kMaxDims) {
    TVL_LOGE("%s[Check][Dim]input dim[%u] should be smaller than hist's dims[%u].", dim, dims);
    char reason[64];
    std::snprintf(reason, sizeof(reason), "should be smaller than hist's dims[%u]", dims);
    log::ReportInvalidNumber("dim", dim, reason);
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  if (data == nullptr) {
    TVL_LOGE("%s[Check][Data]the param of data is nullptr.");
    log::ReportNullParam("data");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  if (length == nullptr) {
    TVL_LOGE("%s[Check][Len]the param of len is nullptr.");
    log::ReportNullParam("len");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  // The lengths come back from the device: the dimension must lie inside the
  // data array the histogram was made with.
  const uint64_t offset = EntriesBefore(hist->ovraHistDesc, dim);
  // Read once into a local, so the bounds check and the length handed out use the same number.
  const uint16_t bins = hist->ovraHistDesc.lens[dim];
  // A new histogram passes for dimension 2 exactly at the limit, 512 + 256 = 768. If the first
  // length came back as 600, dimension 1 would end at 600 + 256 = 856 and be refused.
  if (offset + bins > kHistDataBytes / sizeof(uint32_t)) {
    TVL_LOGE_INNER("%s[Check][Len]dim[%u] at entry %lu with len %u lies beyond the hist data of %zu bytes.", dim,
                   static_cast<unsigned long>(offset), static_cast<uint32_t>(bins), kHistDataBytes);
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  *data = static_cast<uint32_t*>(AsPointer(hist->ovraHistDesc.hist)) + offset;
  *length = bins;
  TVL_LOGI("hist data address = %p, len = %u.", static_cast<void*>(*data), static_cast<uint32_t>(*length));
  return TVL_OVRA_SUCCESS;
}

uint32_t ImageProcessorV200::tvlovraGetHistRetCode(tvlovraHist* hist) {
  if (hist == nullptr) {
    TVL_LOGE("%s[Check][Hist]the param of hist is nullptr.");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  // A new histogram reports 0 in either run mode, so 0 does not show that a calculation has run.
  return hist->ovraHistDesc.retCode;
}

}  // namespace ovra
}  // namespace tvl
