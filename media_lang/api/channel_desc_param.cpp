// The channel-descriptor parameter API: the settings of the image,
// video-decode and video-encode channel descriptors set and read by kind
// number through one handler table per descriptor and direction. The
// tables are constant data; every handler copies the value with a length
// check and calls the typed accessor (an export or a processor operation).
//
// Thread-safe: the tables are never written; the targets lock what they
// store.
#include <cstdint>
#include <cstdio>
#include <type_traits>

#include "ImageProcessor.h"
#include "VideoProcessor.h"
#include "ovra_channel_desc.h"
#include "ovra_export_frame.h"
#include "ovra_util.h"
#include "tvl_log.h"
#include "tvl_ovra.h"

namespace tvl {
namespace ovra {
namespace {

// Shared first half of the set handlers: moves a caller's raw bytes into a typed local. The output
// is zeroed beforehand, so it holds a defined value even when the copy fails. Failures are logged
// with the text and call site of the handler, which should then return without calling its
// accessor.
template <typename T>
tvlovraError CopyIn(const void* value, size_t length, T* out, const char* copyText, const log::CallSite& site) {
  *out = T{};
  // The arguments are source, source length, destination and destination size. Here the caller's
  // length describes the source; in CopyOut it describes the destination.
  const tvlovraError ret = CopyChannelDescParam(value, length, out, sizeof(T));
  if (ret != TVL_OVRA_SUCCESS) log::LogInnerCode(site, copyText, ret);
  return ret;
}

// Shared last half of the get handlers: copies a typed value into the caller's buffer and reports
// its size, 4 for a uint32_t and 8 for a uint64_t. It writes through retSize without a check,
// relying on GetParam to have refused null.
template <typename T>
tvlovraError CopyOut(const T& value, size_t length, size_t* retSize, void* buffer, const char* copyText,
                     const log::CallSite& site) {
  const tvlovraError ret = CopyChannelDescParam(&value, sizeof(T), buffer, length);
  // On failure the reported size stays as the caller left it, so it must be read only after
  // success.
  if (ret != TVL_OVRA_SUCCESS) {
    log::LogInnerCode(site, copyText, ret);
    return ret;
  }
  *retSize = sizeof(T);
  return TVL_OVRA_SUCCESS;
}

// Copy-failure texts.
constexpr const char* kCallCopyRet = "%s[Call][Copy]memcpy value failed, ret = %d.";
// These texts differ in their tags and in how the code is labelled, and the handlers choose among
// them. Merging two of them would change the log lines of the handlers that use them.
constexpr const char* kCallMemcpyCode = "%s[Call][Memcpy]memcpy value failed, errorCode = %d.";
constexpr const char* kCopyMemRet = "%s[Copy][Mem]memcpy value failed, ret = %d.";
constexpr const char* kCopyMemCode = "%s[Copy][Mem]memcpy value failed, errorCode = %d.";
constexpr const char* kVdecCopy = "%s[Call][Memcpy]memcpy value failed, ret = %d.";
// Differs from the decoder text only in the spacing around the equals sign, so the two families
// keep separate constants.
constexpr const char* kVencCopy = "%s[Call][Memcpy]memcpy value failed, ret=%d.";

// --- image channel descriptor --------------------------------------------------------

#define TVL_IMAGE_PROCESSOR_SETTER(Handler, Operation, copyText)                                       \
  tvlovraError Handler(tvlovraChannelDesc* channelDesc, size_t length, const void* value) {             \
    const auto site = TVL_CALL_SITE;                                                                   \
    uint32_t local = 0;                                                                                \
    const tvlovraError ret = CopyIn(value, length, &local, copyText, site);                            \
    if (ret != TVL_OVRA_SUCCESS) return ret;                                                           \
    return WithProcessor<ImageProcessor>(MissingProcessor::kImageLowerCaseInner, site,                 \
                                         tvlovraError{TVL_OVRA_ERROR_INTERNAL},                        \
                                         [&](ImageProcessor& p) { return p.Operation(channelDesc, local); }); \
  }

// Each use defines one handler that reads a uint32_t and hands it to the named ImageProcessor
// operation. A failed copy returns before the processor is looked up, so the descriptor is not
// touched. The last argument is the text logged for that copy failure.
TVL_IMAGE_PROCESSOR_SETTER(SetOvraChannelDescMatrix, tvlovraSetChannelDescMatrix, kCallCopyRet)
TVL_IMAGE_PROCESSOR_SETTER(SetOvraChannelDescHeight, tvlovraSetChannelDescHeight, kCallMemcpyCode)
TVL_IMAGE_PROCESSOR_SETTER(SetOvraChannelDescWidth, tvlovraSetChannelDescWidth, kCallMemcpyCode)
TVL_IMAGE_PROCESSOR_SETTER(SetOvraJpegdPrecisionMode, tvlovraSetJpegdPrecisionMode, kCallMemcpyCode)

#undef TVL_IMAGE_PROCESSOR_SETTER

#define TVL_IMAGE_PROCESSOR_GETTER(Handler, Operation, failText, copyText)                                   \
  tvlovraError Handler(const tvlovraChannelDesc* channelDesc, size_t length, size_t* retSize, void* value) { \
    const auto site = TVL_CALL_SITE;                                                                         \
    uint32_t local = 0;                                                                                      \
    const tvlovraError ret = WithProcessor<ImageProcessor>(                                                  \
        MissingProcessor::kImageLowerInner, site, tvlovraError{TVL_OVRA_ERROR_INTERNAL},                      \
        [&](ImageProcessor& p) {                                                                             \
          const tvlovraError got = p.Operation(channelDesc, &local);                                         \
          if (got != TVL_OVRA_SUCCESS) log::LogInnerCode(site, failText, got);                               \
          return got;                                                                                        \
        });                                                                                                  \
    if (ret != TVL_OVRA_SUCCESS) return ret;                                                                 \
    return CopyOut(local, length, retSize, value, copyText, site);                                           \
  }

TVL_IMAGE_PROCESSOR_GETTER(GetOvraChannelDescMatrix, tvlovraGetChannelDescMatrix,
                           "%s[Get][Matrix]get csc matrix failed, ret = %d.", kCopyMemRet)
TVL_IMAGE_PROCESSOR_GETTER(GetOvraChannelDescHeight, tvlovraGetChannelDescHeight,
                           "%s[Get][Matrix]get height failed, errorCode = %d.", kCopyMemCode)
TVL_IMAGE_PROCESSOR_GETTER(GetOvraChannelDescWidth, tvlovraGetChannelDescWidth,
                           "%s[Get][Matrix]get width failed, errorCode = %d.", kCopyMemCode)

#undef TVL_IMAGE_PROCESSOR_GETTER

// --- exported targets of the video descriptors -------------------------------------

// A set handler of an exported accessor: the value of width sizeof(Wire)
// converted to the accessor's type.
#define TVL_EXPORT_SETTER(Handler, Desc, Export, Wire, Type, copyText)               \
  tvlovraError Handler(Desc* channelDesc, size_t length, const void* value) {          \
    Wire local = 0;                                                                    \
    const tvlovraError ret = CopyIn(value, length, &local, copyText, TVL_CALL_SITE);   \
    if (ret != TVL_OVRA_SUCCESS) return ret;                                           \
    return Export(channelDesc, Convert<Type>(local));                                  \
  }
#define TVL_EXPORT_GETTER(Handler, Desc, Export, Wire, copyText)                                       \
  tvlovraError Handler(const Desc* channelDesc, size_t length, size_t* retSize, void* value) {          \
    const Wire local = Convert<Wire>(Export(channelDesc));                                              \
    return CopyOut(local, length, retSize, value, copyText, TVL_CALL_SITE);                             \
  }

// Between a value's wire form and the accessor's type (numbers, the pixel
// format, callbacks).
template <typename To, typename From>
To Convert(From from) {
  // The branches are chosen at compile time, and the unused ones are not instantiated. That is
  // required, because static_cast between a pointer and an integer would not compile. The template
  // may follow the macros that mention it, but it must stay above their first use.
  if constexpr (std::is_pointer_v<To>) {
    // Turns a callback's wire number into a function pointer. Going through uintptr_t gives the
    // integer the width of a pointer before it is reinterpreted.
    return reinterpret_cast<To>(static_cast<uintptr_t>(from));
  } else if constexpr (std::is_pointer_v<From>) {
    // The opposite direction, used when a stored callback is read: the pointer becomes an integer
    // of its own width and is then converted to the wire type.
    return static_cast<To>(reinterpret_cast<uintptr_t>(from));
  } else {
    // Covers plain numbers and the pixel format enum. A uint32_t target keeps the number as it is,
    // and a wire value of 7 becomes the enum value 7; no range is checked here, so the accessor
    // receives whatever number the caller supplied.
    return static_cast<To>(from);
  }
}

// The last two types of a setter line are the wire type, which fixes how many bytes are read from
// the caller, and the type the accessor expects. Thread ids and callbacks travel as 8 bytes, the
// other decoder values as 4. For a callback the caller therefore passes the address of a variable
// that holds the pointer, not the pointer itself. Getter lines name only the wire type and can
// fail only in the copy, because the exported getters return the value directly.
TVL_EXPORT_SETTER(SetVdecChannelDescOutMode, tvlvdecChannelDesc, tvlvdecSetChannelDescOutMode, uint32_t, uint32_t,
                  kVdecCopy)
TVL_EXPORT_SETTER(SetVdecChannelDescThreadId, tvlvdecChannelDesc, tvlvdecSetChannelDescThreadId, uint64_t, uint64_t,
                  kVdecCopy)
TVL_EXPORT_SETTER(SetVdecChannelDescCallback, tvlvdecChannelDesc, tvlvdecSetChannelDescCallback, uint64_t,
                  tvlvdecCallback, kVdecCopy)
TVL_EXPORT_SETTER(SetVdecChannelDescChannelId, tvlvdecChannelDesc, tvlvdecSetChannelDescChannelId, uint32_t, uint32_t,
                  kVdecCopy)
TVL_EXPORT_SETTER(SetVdecChannelDescEnType, tvlvdecChannelDesc, tvlvdecSetChannelDescEnType, uint32_t, uint32_t,
                  kVdecCopy)
TVL_EXPORT_SETTER(SetVdecChannelDescOutPicFormat, tvlvdecChannelDesc, tvlvdecSetChannelDescOutPicFormat, uint32_t,
                  tvlovraPixelFormat, kVdecCopy)
TVL_EXPORT_SETTER(SetVdecChannelDescOutPicWidth, tvlvdecChannelDesc, tvlvdecSetChannelDescOutPicWidth, uint32_t,
                  uint32_t, kVdecCopy)
TVL_EXPORT_SETTER(SetVdecChannelDescOutPicHeight, tvlvdecChannelDesc, tvlvdecSetChannelDescOutPicHeight, uint32_t,
                  uint32_t, kVdecCopy)
TVL_EXPORT_SETTER(SetVdecChannelDescRefFrameNum, tvlvdecChannelDesc, tvlvdecSetChannelDescRefFrameNum, uint32_t,
                  uint32_t, kVdecCopy)
TVL_EXPORT_SETTER(SetVdecChannelDescBitDepth, tvlvdecChannelDesc, tvlvdecSetChannelDescBitDepth, uint32_t, uint32_t,
                  kVdecCopy)
TVL_EXPORT_GETTER(GetVdecChannelDescOutMode, tvlvdecChannelDesc, tvlvdecGetChannelDescOutMode, uint32_t, kVdecCopy)
TVL_EXPORT_GETTER(GetVdecChannelDescThreadId, tvlvdecChannelDesc, tvlvdecGetChannelDescThreadId, uint64_t, kVdecCopy)
TVL_EXPORT_GETTER(GetVdecChannelDescCallback, tvlvdecChannelDesc, tvlvdecGetChannelDescCallback, uint64_t, kVdecCopy)
TVL_EXPORT_GETTER(GetVdecChannelDescChannelId, tvlvdecChannelDesc, tvlvdecGetChannelDescChannelId, uint32_t,
                  kVdecCopy)
TVL_EXPORT_GETTER(GetVdecChannelDescEnType, tvlvdecChannelDesc, tvlvdecGetChannelDescEnType, uint32_t, kVdecCopy)
TVL_EXPORT_GETTER(GetVdecChannelDescOutPicFormat, tvlvdecChannelDesc, tvlvdecGetChannelDescOutPicFormat, uint32_t,
                  kVdecCopy)
TVL_EXPORT_GETTER(GetVdecChannelDescOutPicWidth, tvlvdecChannelDesc, tvlvdecGetChannelDescOutPicWidth, uint32_t,
                  kVdecCopy)
TVL_EXPORT_GETTER(GetVdecChannelDescOutPicHeight, tvlvdecChannelDesc, tvlvdecGetChannelDescOutPicHeight, uint32_t,
                  kVdecCopy)
TVL_EXPORT_GETTER(GetVdecChannelDescRefFrameNum, tvlvdecChannelDesc, tvlvdecGetChannelDescRefFrameNum, uint32_t,
                  kVdecCopy)
TVL_EXPORT_GETTER(GetVdecChannelDescBitDepth, tvlvdecChannelDesc, tvlvdecGetChannelDescBitDepth, uint32_t, kVdecCopy)

TVL_EXPORT_SETTER(SetVencChannelDescThreadId, tvlvencChannelDesc, tvlvencSetChannelDescThreadId, uint64_t, uint64_t,
                  kVencCopy)
TVL_EXPORT_SETTER(SetVencChannelDescCallback, tvlvencChannelDesc, tvlvencSetChannelDescCallback, uint64_t,
                  tvlvencCallback, kVencCopy)
TVL_EXPORT_SETTER(SetVencChannelDescPicFormat, tvlvencChannelDesc, tvlvencSetChannelDescPicFormat, uint32_t, uint32_t,
                  kVencCopy)
TVL_EXPORT_SETTER(SetVencChannelDescEnType, tvlvencChannelDesc, tvlvencSetChannelDescEnType, uint32_t, uint32_t,
                  kVencCopy)
TVL_EXPORT_SETTER(SetVencChannelDescPicWidth, tvlvencChannelDesc, tvlvencSetChannelDescPicWidth, uint32_t, uint32_t,
                  kVencCopy)
TVL_EXPORT_SETTER(SetVencChannelDescPicHeight, tvlvencChannelDesc, tvlvencSetChannelDescPicHeight, uint32_t, uint32_t,
                  kVencCopy)
TVL_EXPORT_SETTER(SetVencChannelDescKeyFrameInterval, tvlvencChannelDesc, tvlvencSetChannelDescKeyFrameInterval,
                  uint32_t, uint32_t, kVencCopy)
TVL_EXPORT_SETTER(SetVencChannelDescBufAddr, tvlvencChannelDesc, tvlvencSetChannelDescBufAddr, uint64_t, uint64_t,
                  kVencCopy)
TVL_EXPORT_SETTER(SetVencChannelDescBufSize, tvlvencChannelDesc, tvlvencSetChannelDescBufSize, uint32_t, uint32_t,
                  kVencCopy)
TVL_EXPORT_SETTER(SetVencChannelDescRcMode, tvlvencChannelDesc, tvlvencSetChannelDescRcMode, uint32_t, uint32_t,
                  kVencCopy)
TVL_EXPORT_SETTER(SetVencChannelDescSrcRate, tvlvencChannelDesc, tvlvencSetChannelDescSrcRate, uint32_t, uint32_t,
                  kVencCopy)
TVL_EXPORT_SETTER(SetVencChannelDescMaxBitRate, tvlvencChannelDesc, tvlvencSetChannelDescMaxBitRate, uint32_t,
                  uint32_t, kVencCopy)
TVL_EXPORT_GETTER(GetVencChannelDescThreadId, tvlvencChannelDesc, tvlvencGetChannelDescThreadId, uint64_t, kVencCopy)
TVL_EXPORT_GETTER(GetVencChannelDescCallback, tvlvencChannelDesc, tvlvencGetChannelDescCallback, uint64_t, kVencCopy)
TVL_EXPORT_GETTER(GetVencChannelDescPicFormat, tvlvencChannelDesc, tvlvencGetChannelDescPicFormat, uint32_t,
                  kVencCopy)
TVL_EXPORT_GETTER(GetVencChannelDescEnType, tvlvencChannelDesc, tvlvencGetChannelDescEnType, uint32_t, kVencCopy)
TVL_EXPORT_GETTER(GetVencChannelDescPicWidth, tvlvencChannelDesc, tvlvencGetChannelDescPicWidth, uint32_t, kVencCopy)
TVL_EXPORT_GETTER(GetVencChannelDescPicHeight, tvlvencChannelDesc, tvlvencGetChannelDescPicHeight, uint32_t,
                  kVencCopy)
TVL_EXPORT_GETTER(GetVencChannelDescKeyFrameInterval, tvlvencChannelDesc, tvlvencGetChannelDescKeyFrameInterval,
                  uint32_t, kVencCopy)

#undef TVL_EXPORT_SETTER
#undef TVL_EXPORT_GETTER

// --- video-processor targets ---------------------------------------------------------

tvlovraError SetVdecChannelDescMatrix(tvlvdecChannelDesc* channelDesc, size_t length, const void* value) {
  // The call site is taken once, so a copy failure and a missing processor are reported under the
  // same place.
  const auto site = TVL_CALL_SITE;
  uint32_t local = 0;
  // The matrix has its own copy-failure text, unlike the other decoder setters, which share
  // kVdecCopy.
  const tvlovraError ret =
      CopyIn(value, length, &local, "%s[Call][Copy]call CopyChannelDescParam failed, ret = %d.", site);
  if (ret != TVL_OVRA_SUCCESS) return ret;
  // This value goes to a VideoProcessor operation instead of an exported setter, so it is written
  // by hand and not through the export macro. The lambda captures by reference, which is fine
  // because the local outlives the call.
  return WithProcessor<VideoProcessor>(
      MissingProcessor::kVideoLowerInner, site, tvlovraError{TVL_OVRA_ERROR_INTERNAL},
      [&](VideoProcessor& p) { return p.tvlvdecSetChannelDescMatrix(channelDesc, local); });
}

// Reads the matrix first and copies it out second. If the read fails, its code is returned and
// neither the caller's buffer nor the reported size is written.
tvlovraError GetVdecChannelDescMatrix(const tvlvdecChannelDesc* channelDesc, size_t length, size_t* retSize,
                                      void* value) {
  const auto site = TVL_CALL_SITE;
  uint32_t local = 0;
  const tvlovraError ret = WithProcessor<VideoProcessor>(
      MissingProcessor::kVideoLowerCaseInner, site, tvlovraError{TVL_OVRA_ERROR_INTERNAL}, [&](VideoProcessor& p) {
        const tvlovraError got = p.tvlvdecGetChannelDescMatrix(channelDesc, &local);
        // Logged inside the callback, so this text appears only when the operation itself failed
        // and not when no processor was available.
        if (got != TVL_OVRA_SUCCESS) log::LogInnerCode(site, "%s[Get][Matrix]get csc matrix failed, ret = %d.", got);
        return got;
      });
  if (ret != TVL_OVRA_SUCCESS) return ret;
  // Uses the same copy-failure text as the matrix getter of the image descriptor, not the
  // decoder's usual one.
  return CopyOut(local, length, retSize, value, kCopyMemRet, site);
}

// Stores a uint32_t through the VideoProcessor, because this value has no exported setter in the
// macro list above. The processor's result becomes the handler's result.
tvlovraError SetVencChannelDescIpProp(tvlvencChannelDesc* channelDesc, size_t length, const void* value) {
  const auto site = TVL_CALL_SITE;
  uint32_t local = 0;
  const tvlovraError ret = CopyIn(value, length, &local, kVencCopy, site);
  if (ret != TVL_OVRA_SUCCESS) return ret;
  return WithProcessor<VideoProcessor>(
      MissingProcessor::kVideoLowerCaseInner, site, tvlovraError{TVL_OVRA_ERROR_INTERNAL},
      [&](VideoProcessor& p) { return p.tvlvencSetChannelDescIPProp(channelDesc, local); });
}

// The encode getters with a support flag: 200006 when the version has the
// value not.
#define TVL_VENC_FLAGGED_GETTER(Handler, Operation, Wire, missing, copyText)                                 \
  tvlovraError Handler(const tvlvencChannelDesc* channelDesc, size_t length, size_t* retSize, void* value) { \
    const auto site = TVL_CALL_SITE;                                                                         \
    Wire local = 0;                                                                                          \
    const tvlovraError ret = WithProcessor<VideoProcessor>(                                                  \
        missing, site, tvlovraError{TVL_OVRA_ERROR_INTERNAL}, [&](VideoProcessor& p) {                        \
          bool isSupport = false;                                                                            \
          local = p.Operation(channelDesc, &isSupport);                                                      \
          return isSupport ? tvlovraError{TVL_OVRA_SUCCESS} : tvlovraError{TVL_OVRA_ERROR_FEATURE_UNSUPPORTED}; \
        });                                                                                                  \
    if (ret != TVL_OVRA_SUCCESS) return ret;                                                                 \
    return CopyOut(local, length, retSize, value, copyText, site);                                           \
  }

// Each use defines a getter whose operation returns the value directly and reports through a flag
// whether it is available. The flag starts as false, so an operation that leaves it alone counts
// as unsupported. In that case the value is dropped, TVL_OVRA_ERROR_FEATURE_UNSUPPORTED is
// returned, and the caller's buffer and size stay unwritten. Only the buffer address is 8 bytes
// wide; the other values take 4.
TVL_VENC_FLAGGED_GETTER(GetVencChannelDescBufAddr, tvlvencGetChannelDescBufAddr, uint64_t,
                        MissingProcessor::kVideoCheckedInner, kVencCopy)
TVL_VENC_FLAGGED_GETTER(GetVencChannelDescBufSize, tvlvencGetChannelDescBufSize, uint32_t,
                        MissingProcessor::kVideoCheckedInner, kVencCopy)
TVL_VENC_FLAGGED_GETTER(GetVencChannelDescRcMode, tvlvencGetChannelDescRcMode, uint32_t,
                        MissingProcessor::kVideoCheckedInner, "%s[Call][MemCpy]memcpy value failed, ret=%d.")
TVL_VENC_FLAGGED_GETTER(GetVencChannelDescSrcRate, tvlvencGetChannelDescSrcRate, uint32_t,
                        MissingProcessor::kVideoLowerCaseInner, kVencCopy)
TVL_VENC_FLAGGED_GETTER(GetVencChannelDescMaxBitRate, tvlvencGetChannelDescMaxBitRate, uint32_t,
                        MissingProcessor::kVideoCheckedInner, kVencCopy)

#undef TVL_VENC_FLAGGED_GETTER

tvlovraError GetVencChannelDescIpProp(const tvlvencChannelDesc* channelDesc, size_t length, size_t* retSize,
                                      void* value) {
  // Written out because this operation has no support flag. The callback reports success whatever
  // value it reads, so an error can come only from the processor lookup or from the copy.
  const auto site = TVL_CALL_SITE;
  uint32_t local = 0;
  const tvlovraError ret = WithProcessor<VideoProcessor>(
      MissingProcessor::kVideoCheckedInner, site, tvlovraError{TVL_OVRA_ERROR_INTERNAL}, [&](VideoProcessor& p) {
        local = p.tvlvencGetChannelDescIPProp(channelDesc);
        return tvlovraError{TVL_OVRA_SUCCESS};
      });
  if (ret != TVL_OVRA_SUCCESS) return ret;
  return CopyOut(local, length, retSize, value, kVencCopy, site);
}

// --- the tables --------------------------------------------------------------------

template <typename Desc>
struct SetRow {
  // Compared with the caller's parameter type after that has been cast to int32_t. A kind should
  // appear once per table, since the search stops at the first match.
  int32_t kind;
  // The descriptor type is part of the signature, so a handler of another descriptor family does
  // not compile in this table.
  tvlovraError (*handler)(Desc* channelDesc, size_t length, const void* value);
};
template <typename Desc>
struct GetRow {
  // Kept apart from the set rows because a get handler takes a const descriptor and also needs
  // somewhere to report the size.
  int32_t kind;
  tvlovraError (*handler)(const Desc* channelDesc, size_t length, size_t* retSize, void* value);
};

// Kind 2, the channel id, is missing because it can only be read: setting it finds no row and ends
// as an invalid parameter. A new settable kind needs a handler and a row here, and a second row in
// kOvraGet if it should be readable.
constexpr SetRow<tvlovraChannelDesc> kOvraSet[] = {
    {0, SetOvraChannelDescMatrix}, {1, SetOvraChannelDescMode},   {3, SetOvraChannelDescHeight},
    {4, SetOvraChannelDescWidth},  {5, SetOvraJpegdPrecisionMode}};
// Kinds 1 and 5, the mode and the JPEG decoder precision, can be set but not read back through
// this table, so asking for them is refused as an unknown kind.
constexpr GetRow<tvlovraChannelDesc> kOvraGet[] = {{0, GetOvraChannelDescMatrix},
                                                   {2, GetOvraChannelDescChannelId},
                                                   {3, GetOvraChannelDescHeight},
                                                   {4, GetOvraChannelDescWidth}};
// The set and get tables of the decoder cover the same kinds, 0 to 10, so what is set here can be
// asked for again under the same number.
constexpr SetRow<tvlvdecChannelDesc> kVdecSet[] = {
    {0, SetVdecChannelDescMatrix},       {1, SetVdecChannelDescOutMode},     {2, SetVdecChannelDescThreadId},
    {3, SetVdecChannelDescCallback},     {4, SetVdecChannelDescChannelId},   {5, SetVdecChannelDescEnType},
    {6, SetVdecChannelDescOutPicFormat}, {7, SetVdecChannelDescOutPicWidth}, {8, SetVdecChannelDescOutPicHeight},
    {9, SetVdecChannelDescRefFrameNum},  {10, SetVdecChannelDescBitDepth}};
constexpr GetRow<tvlvdecChannelDesc> kVdecGet[] = {
    {0, GetVdecChannelDescMatrix},       {1, GetVdecChannelDescOutMode},     {2, GetVdecChannelDescThreadId},
    {3, GetVdecChannelDescCallback},     {4, GetVdecChannelDescChannelId},   {5, GetVdecChannelDescEnType},
    {6, GetVdecChannelDescOutPicFormat}, {7, GetVdecChannelDescOutPicWidth}, {8, GetVdecChannelDescOutPicHeight},
    {9, GetVdecChannelDescRefFrameNum},  {10, GetVdecChannelDescBitDepth}};
// Kinds 0 to 6 and 8 to 12 read 4 bytes, except the thread id and callback at 0 and 1, which read
// 8 like the buffer address at 7. The length a caller passes has to suit the kind.
constexpr SetRow<tvlvencChannelDesc> kVencSet[] = {
    {0, SetVencChannelDescThreadId},   {1, SetVencChannelDescCallback},   {2, SetVencChannelDescPicFormat},
    {3, SetVencChannelDescEnType},     {4, SetVencChannelDescPicWidth},   {5, SetVencChannelDescPicHeight},
    {6, SetVencChannelDescKeyFrameInterval}, {7, SetVencChannelDescBufAddr}, {8, SetVencChannelDescBufSize},
    {9, SetVencChannelDescRcMode},     {10, SetVencChannelDescSrcRate},   {11, SetVencChannelDescMaxBitRate},
    {12, SetVencChannelDescIpProp}};
// The same kinds as the set table, 0 to 12. Kinds 7 to 11 use the flagged getters and may answer
// that the feature is unsupported, even though the kind itself is known.
constexpr GetRow<tvlvencChannelDesc> kVencGet[] = {
    {0, GetVencChannelDescThreadId},   {1, GetVencChannelDescCallback},   {2, GetVencChannelDescPicFormat},
    {3, GetVencChannelDescEnType},     {4, GetVencChannelDescPicWidth},   {5, GetVencChannelDescPicHeight},
    {6, GetVencChannelDescKeyFrameInterval}, {7, GetVencChannelDescBufAddr}, {8, GetVencChannelDescBufSize},
    {9, GetVencChannelDescRcMode},     {10, GetVencChannelDescSrcRate},   {11, GetVencChannelDescMaxBitRate},
    {12, GetVencChannelDescIpProp}};

// Linear search that returns the first row with the given kind, or null. Gaps in the numbering
// therefore need no filler rows, and the rows need no order. The array is taken by reference so
// that its length is deduced: kOvraSet gives N = 5, and adding a row needs no change here. The
// returned pointer refers to a constant table and stays valid.
template <typename Row, size_t N>
const Row* FindRow(const Row (&rows)[N], int32_t kind) {
  for (const Row& row : rows) {
    if (row.kind == kind) return &row;
  }
  return nullptr;
}

// A kind missing from a table: the export's line, and the "EH0001" report
// unless `report` is false.
enum class Family : uint8_t { kOvra, kVdec, kVenc };
// Writes the refusal in the wording of the descriptor family, because the format strings differ.
// It only reports; the callers return the error code themselves.
void RefuseKind(const log::CallSite& site, Family family, int32_t kind, bool report) {
  switch (family) {
    case Family::kOvra:
      TVL_LOGE_AT(site, "%s[Check][Paramtype]invalid ovra channelDesc parameter type %d.", kind);
      break;
    case Family::kVdec:
      TVL_LOGE_AT(site, "%s[Check][Paramtype]invalid vdec channelDesc parameter type %d.", kind);
      break;
    case Family::kVenc:
      TVL_LOGE_AT(site, "%sinvalid venc channelDesc parameter type %d.", kind);
      break;
  }
  // The log line above is written in either case; the flag holds back only the additional report.
  if (!report) return;
  // Sixteen characters are enough for any int32_t: the longest, -2147483648, takes 11 plus the
  // terminator.
  char value[16];
  std::snprintf(value, sizeof(value), "%d", kind);
  log::ReportInvalidValue("parameter type", value, "");
}

// Common path of the three set exports: check the value pointer, find the row, run its handler.
// The descriptor is passed on without a null check, so a null one is left to the accessor behind
// the handler.
template <typename Desc, typename Row, size_t N>
tvlovraError SetParam(const Row (&rows)[N], Desc* channelDesc, int32_t kind, size_t length, const void* value,
                      Family refusal, const log::CallSite& site) {
  // Checked before the kind, so a null value together with an unknown kind is reported as the null
  // parameter.
  if (value == nullptr) {
    RefuseNullParam(site, "param");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  const Row* row = FindRow(rows, kind);
  if (row == nullptr) {
    RefuseKind(site, refusal, kind, true);
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  // The length is not judged here, because only the handler knows the width of its value. Its
  // result is returned unchanged.
  return row->handler(channelDesc, length, value);
}

// Common path of the three get exports. Two switches carry their differences: descChecked decides
// whether a null descriptor is refused here, and report decides whether an unknown kind is also
// reported beyond the log line.
template <typename Desc, typename Row, size_t N>
tvlovraError GetParam(const Row (&rows)[N], const Desc* channelDesc, bool descChecked, int32_t kind, size_t length,
                      size_t* retSize, void* value, Family refusal, bool report, const log::CallSite& site) {
  // Picks the first missing argument in the order descriptor, size pointer, value buffer, and only
  // that one is named. With all three null the answer is channelDesc when descChecked is true and
  // paramRetSize when it is false. A null result means that the checked arguments are present.
  const char* missing = descChecked && channelDesc == nullptr ? "channelDesc"
                        : retSize == nullptr                  ? "paramRetSize"
                        : value == nullptr                    ? "param"
                                                              : nullptr;
  if (missing != nullptr) {
    RefuseNullParam(site, missing);
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  const Row* row = FindRow(rows, kind);
  if (row == nullptr) {
    RefuseKind(site, refusal, kind, report);
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  // The handlers depend on the checks above: CopyOut writes through retSize unconditionally, so a
  // handler should not be called around this function.
  return row->handler(channelDesc, length, retSize, value);
}


}  // namespace
}  // namespace ovra
}  // namespace tvl

using tvl::ovra::GetParam;
using tvl::ovra::SetParam;

// The enum is cast to a plain number, so a value outside the enum's names is still looked up and
// refused as an unknown kind with its number shown.
tvlovraError tvlovraSetChannelDescParam(tvlovraChannelDesc* channelDesc, OvraChannelDescParamType paramType,
                                        size_t length, const void* param) {
  return SetParam(tvl::ovra::kOvraSet, channelDesc, static_cast<int32_t>(paramType), length, param,
                  tvl::ovra::Family::kOvra, TVL_CALL_SITE);
}

tvlovraError tvlovraGetChannelDescParam(const tvlovraChannelDesc* channelDesc, OvraChannelDescParamType paramType,
                                        size_t length, size_t* paramRetSize, void* param) {
  // The false leaves a null descriptor to the handler. For kind 2 this means a successful call
  // that delivers channel id 0, the same answer tvlovraGetChannelDescChannelId gives.
  return GetParam(tvl::ovra::kOvraGet, channelDesc, false, static_cast<int32_t>(paramType), length, paramRetSize,
                  param, tvl::ovra::Family::kOvra, true, TVL_CALL_SITE);
}

tvlovraError tvlvdecSetChannelDescParam(tvlvdecChannelDesc* channelDesc, VdecChannelDescParamType paramType,
                                        size_t length, const void* param) {
  // The table and the family must belong together: the table decides which kinds exist, the family
  // only how a refusal is worded.
  return SetParam(tvl::ovra::kVdecSet, channelDesc, static_cast<int32_t>(paramType), length, param,
                  tvl::ovra::Family::kVdec, TVL_CALL_SITE);
}

tvlovraError tvlvdecGetChannelDescParam(const tvlvdecChannelDesc* channelDesc, VdecChannelDescParamType paramType,
                                        size_t length, size_t* paramRetSize, void* param) {
  // A null descriptor is refused here, before the lookup. The exported getters behind most of
  // these rows return a bare value, so the handlers would have no error of their own to pass on.
  return GetParam(tvl::ovra::kVdecGet, channelDesc, true, static_cast<int32_t>(paramType), length, paramRetSize,
                  param, tvl::ovra::Family::kVdec, true, TVL_CALL_SITE);
}

tvlovraError tvlvencSetChannelDescParam(tvlvencChannelDesc* channelDesc, VencChannelDescParamType paramType,
                                        size_t length, const void* param) {
  // Takes the same path as the decoder setter; the descriptor type deduced from the argument has
  // to match the handlers in the table, otherwise the call does not compile.
  return SetParam(tvl::ovra::kVencSet, channelDesc, static_cast<int32_t>(paramType), length, param,
                  tvl::ovra::Family::kVenc, TVL_CALL_SITE);
}

tvlovraError tvlvencGetChannelDescParam(const tvlvencChannelDesc* channelDesc, VencChannelDescParamType paramType,
                                        size_t length, size_t* paramRetSize, void* param) {
  // Checks the descriptor like the decoder getter, but passes false for the report, so an unknown
  // kind gives the log line and the error code only. The encoder setter above does report it.
  return GetParam(tvl::ovra::kVencGet, channelDesc, true, static_cast<int32_t>(paramType), length, paramRetSize,
                  param, tvl::ovra::Family::kVenc, false, TVL_CALL_SITE);
}
