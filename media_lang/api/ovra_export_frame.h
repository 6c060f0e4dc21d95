// The call frame of every export that opens a profiling scope, driven by the
// table of those exports (API id, stage pair, resource type and what is
// counted, which processor answers and how a missing one is reported):
//   1. a profiling scope with the API id, closed last on every path;
//   2. the error-log stage where the export has one;
//   3. the apply or release total count of creators and destroyers;
//   4. PNG exports: a control-CPU kernel version of 0 fails with 200004;
//   5. the image or video processor from the manager; a missing one fails
//      (500000 for a status, null for an object);
//   6-7. the export's own step (argument checks) and its processor operation;
//   8. the success count when the operation answered 0 or an object.
// Any exception inside answers 500000 (or null) after an error line.
// Lines and reports name the export's call site (TVL_CALL_SITE in the
// export, not inside a lambda).
//
// Thread-safe; the frame keeps no state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <type_traits>

#include "ImageProcessor.h"
#include "VideoProcessor.h"
#include "ovra_manager.h"
#include "taven/tavencl.h"
#include "tvl_log.h"
#include "tvl_ovra_base.h"

namespace tvl {
namespace ovra {

enum class Counted : uint8_t { kNone, kApply, kRelease };
enum class Answering : uint8_t { kImage, kVideo, kNone };
// How a missing processor is logged and reported.
enum class MissingProcessor : uint8_t {
  kImageChecked,  // "[Check][ImageProcessor]image processor is null." and "EH0002"
  kImagePlain,    // "image processor is null." and "EH0002"
  kImageSilent,   // "image processor is null." without a report
  kVideoChecked,  // "[Check][VideoProcessor]video processor is null." and "EH0002"
  // The descriptor exports' own forms: the line, then an internal-error
  // report, an "EH0002" report or none.
  kImageCheckedInner,      // "[Check][ImageProcessor]image processor is null.", internal error
  kImageLowerInner,        // "[Check][imageProcessor]image processor is null.", internal error
  kImageLowerCaseInner,    // "[Check][Imageprocessor]image processor is null.", internal error
  kImageLowerCaseChecked,  // "[Check][Imageprocessor]image processor is null." and "EH0002"
  kImageLowerCaseSilent,   // "[Check][Imageprocessor]image processor is null." without a report
  kVideoCheckedInner,      // "[Check][VideoProcessor]video processor is null.", internal error
  kVideoLowerInner,        // "[Check][videoProcessor]video processor is null.", internal error
  kVideoPlainSilent,       // "video processor is null." without a report
  // The encode descriptor exports' and parameter handlers' forms.
  kVideoLowerCaseInner,  // "[Check][Videoprocessor]video processor is null.", internal error
  kVideoCapitalInner,    // "[Check][Videoprocessor]Videoprocessor is null.", internal error
  kVideoDescNullInner,   // "[Check][videoProcessor]channelDesc is null", internal error
};
// The control-CPU kernel version check of the PNG exports.
enum class KernelCheck : uint8_t { kNone, kPngDecode, kPngImageInfo, kPngPredictSize };

struct ExportRow {
  uint32_t apiId;
  const char* name;
  const char* stage;  // null: no error-log stage
  int32_t resource;   // -1: nothing counted
  Counted counted;
  Answering answering;
  MissingProcessor missing;
  KernelCheck kernelCheck;
};

constexpr const char* kDefaultSubStage = "DEFAULT";

// The exports that open a profiling scope, in the order of their API ids.
// clang-format off
constexpr ExportRow kExportRows[] = {
    {0x40001, "tvlovraCreateChannel", "CREATE", 26, Counted::kApply, Answering::kImage, MissingProcessor::kImageChecked, KernelCheck::kNone},
    {0x40002, "tvlovraDestroyChannel", "DESTROY", 26, Counted::kRelease, Answering::kImage, MissingProcessor::kImageChecked, KernelCheck::kNone},
    {0x40003, "tvlovraJpegDecodeAsync", "OVRA", -1, Counted::kNone, Answering::kImage, MissingProcessor::kImageChecked, KernelCheck::kNone},
    {0x40004, "tvlovraJpegEncodeAsync", "OVRA", -1, Counted::kNone, Answering::kImage, MissingProcessor::kImageChecked, KernelCheck::kNone},
    {0x40005, "tvlovraJpegGetImageInfo", nullptr, -1, Counted::kNone, Answering::kImage, MissingProcessor::kImageChecked, KernelCheck::kNone},
    {0x40006, "tvlovraJpegGetImageInfoV2", nullptr, -1, Counted::kNone, Answering::kImage, MissingProcessor::kImageChecked, KernelCheck::kNone},
    {0x40007, "tvlovraJpegPredictEncSize", nullptr, -1, Counted::kNone, Answering::kImage, MissingProcessor::kImageChecked, KernelCheck::kNone},
    {0x40008, "tvlovraJpegPredictDecSize", nullptr, -1, Counted::kNone, Answering::kImage, MissingProcessor::kImageChecked, KernelCheck::kNone},
    {0x40009, "tvlovraPngDecodeAsync", "OVRA", -1, Counted::kNone, Answering::kImage, MissingProcessor::kImageChecked, KernelCheck::kPngDecode},
    {0x4000a, "tvlovraPngGetImageInfo", nullptr, -1, Counted::kNone, Answering::kImage, MissingProcessor::kImageSilent, KernelCheck::kPngImageInfo},
    {0x4000b, "tvlovraPngPredictDecSize", nullptr, -1, Counted::kNone, Answering::kImage, MissingProcessor::kImageSilent, KernelCheck::kPngPredictSize},
    {0x4000c, "tvlvdecCreateChannel", "CREATE", 27, Counted::kApply, Answering::kVideo, MissingProcessor::kVideoChecked, KernelCheck::kNone},
    {0x4000d, "tvlvdecDestroyChannel", "DESTROY", 27, Counted::kRelease, Answering::kVideo, MissingProcessor::kVideoChecked, KernelCheck::kNone},
    {0x4000e, "tvlvdecSendFrame", "OVRA", -1, Counted::kNone, Answering::kVideo, MissingProcessor::kVideoChecked, KernelCheck::kNone},
    {0x4000f, "tvlvdecSendSkippedFrame", "OVRA", -1, Counted::kNone, Answering::kVideo, MissingProcessor::kVideoChecked, KernelCheck::kNone},
    {0x40010, "tvlvencCreateChannel", "CREATE", 28, Counted::kApply, Answering::kVideo, MissingProcessor::kVideoChecked, KernelCheck::kNone},
    {0x40011, "tvlvencDestroyChannel", "DESTROY", 28, Counted::kRelease, Answering::kVideo, MissingProcessor::kVideoChecked, KernelCheck::kNone},
    {0x40012, "tvlvencSendFrame", "OVRA", -1, Counted::kNone, Answering::kVideo, MissingProcessor::kVideoChecked, KernelCheck::kNone},
    {0x40013, "tvlovraVpcResizeAsync", "OVRA", -1, Counted::kNone, Answering::kImage, MissingProcessor::kImageChecked, KernelCheck::kNone},
    {0x40014, "tvlovraVpcCropAsync", "OVRA", -1, Counted::kNone, Answering::kImage, MissingProcessor::kImageChecked, KernelCheck::kNone},
    {0x40015, "tvlovraVpcCropAndPasteAsync", "OVRA", -1, Counted::kNone, Answering::kImage, MissingProcessor::kImageChecked, KernelCheck::kNone},
    {0x40016, "tvlovraVpcConvertColorAsync", "OVRA", -1, Counted::kNone, Answering::kImage, MissingProcessor::kImageChecked, KernelCheck::kNone},
    {0x40017, "tvlovraVpcPyrDownAsync", "OVRA", -1, Counted::kNone, Answering::kImage, MissingProcessor::kImageChecked, KernelCheck::kNone},
    {0x40018, "tvlovraVpcBatchCropAsync", "OVRA", -1, Counted::kNone, Answering::kImage, MissingProcessor::kImageChecked, KernelCheck::kNone},
    {0x40019, "tvlovraVpcBatchCropAndPasteAsync", "OVRA", -1, Counted::kNone, Answering::kImage, MissingProcessor::kImageChecked, KernelCheck::kNone},
    {0x4001a, "tvlovraVpcEqualizeHistAsync", "OVRA", -1, Counted::kNone, Answering::kImage, MissingProcessor::kImageChecked, KernelCheck::kNone},
    {0x4001b, "tvlovraVpcMakeBorderAsync", "OVRA", -1, Counted::kNone, Answering::kImage, MissingProcessor::kImageChecked, KernelCheck::kNone},
    {0x4001c, "tvlovraVpcCalcHistAsync", "OVRA", -1, Counted::kNone, Answering::kImage, MissingProcessor::kImageChecked, KernelCheck::kNone},
    {0x4001d, "tvlovraVpcCropResizeAsync", "OVRA", -1, Counted::kNone, Answering::kImage, MissingProcessor::kImagePlain, KernelCheck::kNone},
    {0x4001e, "tvlovraVpcBatchCropResizeAsync", "OVRA", -1, Counted::kNone, Answering::kImage, MissingProcessor::kImageChecked, KernelCheck::kNone},
    {0x4001f, "tvlovraVpcCropResizePasteAsync", "OVRA", -1, Counted::kNone, Answering::kImage, MissingProcessor::kImageChecked, KernelCheck::kNone},
    {0x40020, "tvlovraVpcBatchCropResizePasteAsync", "OVRA", -1, Counted::kNone, Answering::kImage, MissingProcessor::kImageChecked, KernelCheck::kNone},
    {0x40021, "tvlovraVpcBatchCropResizeMakeBorderAsync", "OVRA", -1, Counted::kNone, Answering::kImage, MissingProcessor::kImageChecked, KernelCheck::kNone},
    // 0x40022 to 0x40025 belong to no export.
    {0x40026, "tvlovraMalloc", nullptr, 6, Counted::kApply, Answering::kNone, MissingProcessor::kImageChecked, KernelCheck::kNone},
    {0x40027, "tvlovraFree", nullptr, 6, Counted::kRelease, Answering::kNone, MissingProcessor::kImageChecked, KernelCheck::kNone},
    {0x40028, "tvlovraCreatePicDesc", nullptr, 17, Counted::kApply, Answering::kImage, MissingProcessor::kImageLowerCaseInner, KernelCheck::kNone},
    {0x40029, "tvlovraDestroyPicDesc", nullptr, 17, Counted::kRelease, Answering::kImage, MissingProcessor::kImageLowerCaseInner, KernelCheck::kNone},
    {0x4002a, "tvlovraCreateRoiConfig", nullptr, 18, Counted::kApply, Answering::kImage, MissingProcessor::kImageLowerCaseInner, KernelCheck::kNone},
    {0x4002b, "tvlovraDestroyRoiConfig", nullptr, 18, Counted::kRelease, Answering::kImage, MissingProcessor::kImageLowerCaseInner, KernelCheck::kNone},
    {0x4002c, "tvlovraCreateJpegeConfig", nullptr, 20, Counted::kApply, Answering::kImage, MissingProcessor::kImageSilent, KernelCheck::kNone},
    {0x4002d, "tvlovraDestroyJpegeConfig", nullptr, 20, Counted::kRelease, Answering::kImage, MissingProcessor::kImageSilent, KernelCheck::kNone},
    {0x4002e, "tvlovraCreateResizeConfig", nullptr, 19, Counted::kApply, Answering::kImage, MissingProcessor::kImageSilent, KernelCheck::kNone},
    {0x4002f, "tvlovraDestroyResizeConfig", nullptr, 19, Counted::kRelease, Answering::kImage, MissingProcessor::kImageSilent, KernelCheck::kNone},
    {0x40030, "tvlovraCreateChannelDesc", nullptr, 16, Counted::kApply, Answering::kImage, MissingProcessor::kImageLowerInner, KernelCheck::kNone},
    {0x40031, "tvlovraDestroyChannelDesc", nullptr, 16, Counted::kRelease, Answering::kImage, MissingProcessor::kImageLowerInner, KernelCheck::kNone},
    {0x40032, "tvlvdecCreateChannelDesc", nullptr, 21, Counted::kApply, Answering::kVideo, MissingProcessor::kVideoLowerInner, KernelCheck::kNone},
    {0x40033, "tvlvdecDestroyChannelDesc", nullptr, 21, Counted::kRelease, Answering::kVideo, MissingProcessor::kVideoLowerInner, KernelCheck::kNone},
    {0x40034, "tvlovraCreateStreamDesc", nullptr, 23, Counted::kApply, Answering::kVideo, MissingProcessor::kVideoCheckedInner, KernelCheck::kNone},
    {0x40035, "tvlovraDestroyStreamDesc", nullptr, 23, Counted::kRelease, Answering::kVideo, MissingProcessor::kVideoCheckedInner, KernelCheck::kNone},
    {0x40036, "tvlvdecCreateFrameConfig", nullptr, 24, Counted::kApply, Answering::kVideo, MissingProcessor::kVideoPlainSilent, KernelCheck::kNone},
    {0x40037, "tvlvdecDestroyFrameConfig", nullptr, 24, Counted::kRelease, Answering::kVideo, MissingProcessor::kVideoPlainSilent, KernelCheck::kNone},
    {0x40038, "tvlvencCreateChannelDesc", nullptr, 22, Counted::kApply, Answering::kVideo, MissingProcessor::kVideoPlainSilent, KernelCheck::kNone},
    {0x40039, "tvlvencDestroyChannelDesc", nullptr, 22, Counted::kRelease, Answering::kVideo, MissingProcessor::kVideoPlainSilent, KernelCheck::kNone},
    {0x4003a, "tvlvencCreateFrameConfig", nullptr, 25, Counted::kApply, Answering::kVideo, MissingProcessor::kVideoPlainSilent, KernelCheck::kNone},
    {0x4003b, "tvlvencDestroyFrameConfig", nullptr, 25, Counted::kRelease, Answering::kVideo, MissingProcessor::kVideoPlainSilent, KernelCheck::kNone},
    {0x4003c, "tvlovraDestroyBatchPicDesc", nullptr, 29, Counted::kRelease, Answering::kNone, MissingProcessor::kImageChecked, KernelCheck::kNone},
};
// clang-format on

constexpr const ExportRow* FindExportRow(uint32_t apiId) {
  for (const ExportRow& row : kExportRows) {
    if (row.apiId == apiId) return &row;
  }
  return nullptr;
}

// 56 exports with their own ids in rising order; 0x40022 to 0x40025 unused.
constexpr bool ExportRowsInOrder() {
  for (size_t i = 1; i < sizeof(kExportRows) / sizeof(kExportRows[0]); ++i) {
    if (kExportRows[i].apiId <= kExportRows[i - 1].apiId) return false;
  }
  return true;
}
static_assert(sizeof(kExportRows) / sizeof(kExportRows[0]) == 56 && ExportRowsInOrder(), "the table of exports");
static_assert(FindExportRow(0x40022) == nullptr && FindExportRow(0x40023) == nullptr &&
                  FindExportRow(0x40024) == nullptr && FindExportRow(0x40025) == nullptr,
              "ids that belong to no export");

namespace frame {

// The answer of a failed frame: the status, or null for an object.
template <typename R>
R Failed(tvlovraError status) {
  if constexpr (std::is_pointer_v<R>) {
    (void)status;
    return nullptr;
  } else {
    return static_cast<R>(status);
  }
}

template <typename R>
bool Succeeded(const R& result) {
  if constexpr (std::is_pointer_v<R>) {
    return result != nullptr;
  } else {
    return result == 0;
  }
}

// The apply or release counter of the row's resource type: its total before
// any check, its success count after the operation succeeded.
enum class CountStep { kTotal, kSuccess };
void CountResource(const ExportRow& row, CountStep step);
// Step 4: true when the kernel version lets the export go on; otherwise the
// line and report of its check are written.
bool KernelVersionAllows(const ExportRow& row, const log::CallSite& site);
void ReportMissing(MissingProcessor missing, const log::CallSite& site);
void ReportException(const log::CallSite& site, const std::exception* error) noexcept;

inline ImageProcessor* ProcessorOf(ImageProcessor*, OvraManager& manager) { return manager.GetImageProcessor(); }
inline VideoProcessor* ProcessorOf(VideoProcessor*, OvraManager& manager) { return manager.GetVideoProcessor(); }

// The processor of an export that asks none: its operation takes no argument.
struct NoProcessor {};

template <typename Processor, typename Op>
auto Invoke(Op& op, Processor* processor) {
  if constexpr (std::is_same_v<Processor, NoProcessor>) {
    (void)processor;
    return op();
  } else {
    return op(*processor);
  }
}

template <typename Processor, typename Op>
using ResultOf = decltype(Invoke<Processor>(std::declval<Op&>(), static_cast<Processor*>(nullptr)));

template <typename Processor, typename Op>
auto RunSteps(const ExportRow& row, const log::CallSite& site, Op& op) {
  using R = ResultOf<Processor, Op>;
  CountResource(row, CountStep::kTotal);
  if constexpr (std::is_same_v<Processor, NoProcessor>) {
    (void)site;
    R result = op();
    if (Succeeded(result)) CountResource(row, CountStep::kSuccess);
    return result;
  } else {
  if (row.kernelCheck != KernelCheck::kNone && !KernelVersionAllows(row, site)) {
    return Failed<R>(TVL_OVRA_ERROR_PNG_WITHOUT_KERNEL);
  }
  Processor* processor = ProcessorOf(static_cast<Processor*>(nullptr), OvraManager::GetInstance());
  if (processor == nullptr) {
    ReportMissing(row.missing, site);
    return Failed<R>(TVL_OVRA_ERROR_INTERNAL);
  }
  R result = op(*processor);
  if (Succeeded(result)) CountResource(row, CountStep::kSuccess);
  return result;
  }
}

template <typename Processor, typename Op>
auto Run(const ExportRow& row, const log::CallSite& site, Op&& op) noexcept {
  using R = ResultOf<Processor, Op>;
  try {
    tvl::TvlProfilingReporter profiling(row.apiId);
    std::optional<tvl::TvlErrorLogManager> stage;
    if (row.stage != nullptr) stage.emplace(row.stage, kDefaultSubStage);
    try {
      return RunSteps<Processor>(row, site, op);
    } catch (const std::exception& error) {
      ReportException(site, &error);
    } catch (...) {
      ReportException(site, nullptr);
    }
  } catch (const std::exception& error) {
    ReportException(site, &error);
  } catch (...) {
    ReportException(site, nullptr);
  }
  return Failed<R>(TVL_OVRA_ERROR_INTERNAL);
}

}  // namespace frame

// An export answered by the image or the video processor: `op` receives the
// processor and makes the export's own checks and its operation call.
template <uint32_t ApiId, typename Op>
auto RunImageExport(const log::CallSite& site, Op&& op) noexcept {
  constexpr const ExportRow* row = FindExportRow(ApiId);
  static_assert(row != nullptr && row->answering == Answering::kImage, "an image export of the table");
  return frame::Run<ImageProcessor>(*row, site, op);
}

template <uint32_t ApiId, typename Op>
auto RunVideoExport(const log::CallSite& site, Op&& op) noexcept {
  constexpr const ExportRow* row = FindExportRow(ApiId);
  static_assert(row != nullptr && row->answering == Answering::kVideo, "a video export of the table");
  return frame::Run<VideoProcessor>(*row, site, op);
}

// An export of the table that does its own work without a processor: `op`
// takes no argument.
template <uint32_t ApiId, typename Op>
auto RunOwnExport(const log::CallSite& site, Op&& op) noexcept {
  constexpr const ExportRow* row = FindExportRow(ApiId);
  static_assert(row != nullptr && row->answering == Answering::kNone, "an export of the table without a processor");
  return frame::Run<frame::NoProcessor>(*row, site, op);
}

// An export outside the table (no profiling scope, nothing counted) that
// asks the manager for the image or video processor: a missing one is
// reported in the `missing` form and answers `failed`; an exception inside
// answers `failed` after an error line.
template <typename Processor, typename R, typename Op>
R WithProcessor(MissingProcessor missing, const log::CallSite& site, R failed, Op&& op) noexcept {
  try {
    Processor* processor = frame::ProcessorOf(static_cast<Processor*>(nullptr), OvraManager::GetInstance());
    if (processor == nullptr) {
      frame::ReportMissing(missing, site);
      return failed;
    }
    return op(*processor);
  } catch (const std::exception& error) {
    frame::ReportException(site, &error);
  } catch (...) {
    frame::ReportException(site, nullptr);
  }
  return failed;
}

namespace frame {
void RefuseNullChannelDesc(const log::CallSite& site);
// Whether the engine runs channels in super-task mode (IsSupportSuperTask
// with the manager's versions).
bool InSuperTaskMode();
}  // namespace frame

// Step 6 of the image and video-decode channel creators: false (after the
// line; the export answers 100000) for a null descriptor; otherwise clears
// `needNotify` in super-task mode. A cleared flag stays cleared when the
// operation then fails. A descriptor whose channel exists keeps its flag:
// the processor refuses that creation, and the live channel keeps the
// kernels and waits it was created with.
template <typename ChannelDesc>
bool PrepareChannelCreation(ChannelDesc* channelDesc, const log::CallSite& site) {
  if (channelDesc == nullptr) {
    frame::RefuseNullChannelDesc(site);
    return false;
  }
  if (!channelDesc->channelCreated && frame::InSuperTaskMode()) channelDesc->needNotify = false;
  return true;
}

}  // namespace ovra
}  // namespace tvl
