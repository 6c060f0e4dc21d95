/*
 * Holds the parts of the export frame that do not depend on an export's processor or result type,
 * so the templates in the header can share them. RunSteps counts the attempt, asks for the kernel
 * check where the row has one, reports a missing processor and counts the success, in that order.
 * Run turns to the exception report when something throws. The functions keep no state of their
 * own: versions and counters live in the OvraManager and ResourceStatistics singletons, and the
 * row and call site come in as arguments.
 */
#include "ovra_export_frame.h"

#include "ovra_util.h"

namespace tvl {
namespace ovra {
namespace frame {

// Called twice for a successful export and once for a failed one, so total minus success gives the
// failures. For tvlovraMalloc (resource 6, kApply) a failed call raises only the apply total of
// type 6.
void CountResource(const ExportRow& row, CountStep step) {
  // Must come before the cast below, which would turn the -1 of an uncounted row into 4294967295.
  if (row.resource < 0 || row.counted == Counted::kNone) return;
  auto& statistics = tvl::ResourceStatistics::GetInstance();
  const auto type = static_cast<uint32_t>(row.resource);
  const bool success = step == CountStep::kSuccess;
  if (row.counted == Counted::kApply) {
    success ? statistics.AddApplySuccCount(type) : statistics.AddApplyTotalCount(type);
  } else {
    success ? statistics.AddReleaseSuccCount(type) : statistics.AddReleaseTotalCount(type);
  }
}

// Any nonzero version passes. With version 0 the row's check picks the wording of the error line,
// and RunSteps turns the false into the PNG status before any processor is requested.
bool KernelVersionAllows(const ExportRow& row, const log::CallSite& site) {
  const uint32_t version = OvraManager::GetInstance().GetTcoreVersion();
  if (version != 0) return true;
  switch (row.kernelCheck) {
    case KernelCheck::kPngDecode:
      TVL_LOGE_INNER_AT(site,
                        "%s[Check][tcoreVersion]curVersion[%u], tcore version must be larger than or equal to "
                        "version 1 when using pngd.",
                        version);
      break;
    case KernelCheck::kPngImageInfo:
      TVL_LOGE_INNER_AT(site,
                        "%s[Check][Version]curVersion[%u], tcore version must be larger than or equal to version 1 "
                        "when using pngd.",
                        version);
      break;
    case KernelCheck::kPngPredictSize:
      TVL_LOGE_AT(site, "%scurVersion[%u], tcore version must be larger than or equal to version 1 when using pngd.",
                  version);
      break;
    // RunSteps filters out such rows before calling, so this case keeps the answer right for a
    // direct caller: no check means no refusal, even at version 0.
    case KernelCheck::kNone:
      return true;
  }
  return false;
}

// Only writes the line and report; the caller chooses the failure value. The switch has no
// default, so a new enumerator without a case here would fail its export silently.
void ReportMissing(MissingProcessor missing, const log::CallSite& site) {
  switch (missing) {
    case MissingProcessor::kImageChecked:
      TVL_LOGE_AT(site, "%s[Check][ImageProcessor]image processor is null.");
      log::ReportNullParam("imageProcessor");
      break;
    case MissingProcessor::kImagePlain:
      TVL_LOGE_AT(site, "%simage processor is null.");
      log::ReportNullParam("imageProcessor");
      break;
    case MissingProcessor::kImageSilent:
      TVL_LOGE_AT(site, "%simage processor is null.");
      break;
    case MissingProcessor::kVideoChecked:
      TVL_LOGE_AT(site, "%s[Check][VideoProcessor]video processor is null.");
      log::ReportNullParam("videoProcessor");
      break;
    // The Inner forms use the internal-error log macro and therefore make no ReportNullParam call.
    case MissingProcessor::kImageCheckedInner:
      TVL_LOGE_INNER_AT(site, "%s[Check][ImageProcessor]image processor is null.");
      break;
    case MissingProcessor::kImageLowerInner:
      TVL_LOGE_INNER_AT(site, "%s[Check][imageProcessor]image processor is null.");
      break;
    case MissingProcessor::kImageLowerCaseInner:
      TVL_LOGE_INNER_AT(site, "%s[Check][Imageprocessor]image processor is null.");
      break;
    case MissingProcessor::kImageLowerCaseChecked:
      TVL_LOGE_AT(site, "%s[Check][Imageprocessor]image processor is null.");
      log::ReportNullParam("imageProcessor");
      break;
    case MissingProcessor::kImageLowerCaseSilent:
      TVL_LOGE_AT(site, "%s[Check][Imageprocessor]image processor is null.");
      break;
    case MissingProcessor::kVideoCheckedInner:
      TVL_LOGE_INNER_AT(site, "%s[Check][VideoProcessor]video processor is null.");
      break;
    case MissingProcessor::kVideoLowerInner:
      TVL_LOGE_INNER_AT(site, "%s[Check][videoProcessor]video processor is null.");
      break;
    case MissingProcessor::kVideoPlainSilent:
      TVL_LOGE_AT(site, "%svideo processor is null.");
      break;
    case MissingProcessor::kVideoLowerCaseInner:
      TVL_LOGE_INNER_AT(site, "%s[Check][Videoprocessor]video processor is null.");
      break;
    case MissingProcessor::kVideoCapitalInner:
      TVL_LOGE_INNER_AT(site, "%s[Check][Videoprocessor]Videoprocessor is null.");
      break;
    case MissingProcessor::kVideoDescNullInner:
      TVL_LOGE_INNER_AT(site, "%s[Check][videoProcessor]channelDesc is null");
      break;
  }
}

// Runs inside the catch handlers of noexcept functions, where an escaping exception would end the
// process, so failures while logging are swallowed. A null error means the thrown object was not a
// std::exception and has no text to print.
void ReportException(const log::CallSite& site, const std::exception* error) noexcept {
  try {
    TVL_LOGE_AT(site, "%s[Catch][Exception]an exception was caught: %s.",
                error != nullptr ? error->what() : "unknown exception");
  } catch (...) {
    // Logging is best effort.
  }
}

// Writes the line only; PrepareChannelCreation then returns false and the export supplies the
// status.
void RefuseNullChannelDesc(const log::CallSite& site) {
  TVL_LOGE_AT(site, "%s[Check][%s]param must not be null.", "channelDesc");
}

// Reads both versions from the manager on each call and caches nothing. PrepareChannelCreation
// asks only for channels not yet created, since the answer may clear needNotify.
bool InSuperTaskMode() {
  const int32_t engineVersion = OvraManager::GetInstance().GetOvraVersion();
  const uint32_t kernelVersion = OvraManager::GetInstance().GetTcoreVersion();
  return IsSupportSuperTask(static_cast<uint32_t>(engineVersion), kernelVersion);
}

}  // namespace frame
}  // namespace ovra
}  // namespace tvl
