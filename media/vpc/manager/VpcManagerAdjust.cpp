// The vision manager's colour adjustments: hue shift and saturation on the
// HSV executor, brightness, contrast and normalisation on the augmentation
// executor. The manager runs the executor's picture checks (and, for
// brightness and contrast, its format check), then hands the configuration
// to the setter, which takes every value.
#include "vpc/executors/HsvExecutor.h"
#include "vpc/executors/PixAugExecutor.h"
#include "vpc/manager/VpcManagerPictureOp.h"

namespace ovra {

using Ovra::Vpc::HsvExecutor;
using Ovra::Vpc::PixAugExecutor;

namespace {

// Each enumerator is the row number of its operation in kAdjustOps, from kHue = 0 to kNormalize =
// 4. A new operation has to take the same position in both lists, or a failure is reported with
// another operation's text.
enum AdjustOpIndex { kHue, kSaturation, kBrightness, kContrast, kNormalize };

// The helpers below read failText when the picture check fails and formatText when the format
// check fails. A null formatText also means that the operation has no separate format check, as in
// the normalize row, so filling it in switches that check on.
constexpr VpcManager::PictureOp kAdjustOps[] = {
    {"hue_param", nullptr, false, "Check hue_param pic info fail, please check.", nullptr},
    {"saturation_param", nullptr, false, "Check saturation_param pic info fail, please check.", nullptr},
    {"brightness_param", nullptr, false, "Check brightness common param fail, please check.",
     "Check brightness pic format fail, please check."},
    {"contrast_param", nullptr, false, "Check contrast common param fail, please check.",
     "Check contrast_param pic format fail, please check."},
    {"normalize_param", nullptr, false, "Check normalize common para fail, please check.", nullptr},
};

// The HSV executor's picture check (its format rule included), then `set`.
template <typename Config>
const char* HsvSteps(HsvExecutor& executor, AdjustOpIndex op,
                     void (HsvExecutor::*set)(const Config&), const Config& config) {
  // A returned text tells the caller that the step failed, and the setter is then not reached, so
  // the executor gets no configuration for a refused picture.
  if (!executor.CheckUserPic()) return kAdjustOps[op].failText;
  (executor.*set)(config);
  // Null stands for success: the setter returns void, so nothing after the check can fail here.
  return nullptr;
}

// The augmentation executor's picture check, its format check where the
// operation has one, then `set`.
template <typename Block, typename Config>
const char* PixAugSteps(PixAugExecutor& executor, const Block& param, AdjustOpIndex op,
                        void (PixAugExecutor::*set)(const Config&), const Config& config) {
  // The picture check comes first for all three operations that use this helper; the format check
  // is reached only once it has passed.
  if (!executor.CheckCommonPara()) return kAdjustOps[op].failText;
  // The table row decides here, not the type of the parameter block. For kBrightness the text is
  // set, so the source and destination formats are compared; for kNormalize it is null, so the
  // condition stops before the call and the setter follows directly.
  if (kAdjustOps[op].formatText != nullptr &&
      !executor.CheckSupportedPicFmt(param.src.picture_format, param.dst.picture_format)) {
    // This text differs from failText, so a refused format can be told apart from a failed picture
    // check in what is reported.
    return kAdjustOps[op].formatText;
  }
  (executor.*set)(config);
  // As in HsvSteps, null means that the checks passed and the setter has run.
  return nullptr;
}

}  // namespace

// RunPictureOp gets the table row and a lambda holding the steps particular to hue. The lambda
// captures nothing and works only on the executor and parameter block handed to it.
int32_t VpcManager::ko_mpi_vpc_adjust_hue(int32_t chn, const ko_hue_param* hueParam, uint32_t* taskId,
                                          int32_t milliSec) {
  return RunPictureOp<HsvExecutor, ko_hue_param>(
      OVRA_CALL_SITE, kAdjustOps[kHue], chn, hueParam, taskId, milliSec,
      [](HsvExecutor& executor, const ko_hue_param& param) {
        // Config is deduced from both the setter's signature and hue_config, so pairing a setter
        // with another operation's configuration does not compile. The index is not covered by
        // that: it must name the same row as the one given to RunPictureOp.
        return HsvSteps(executor, kHue, &HsvExecutor::SetHuePara, param.hue_config);
      });
}

int32_t VpcManager::ko_mpi_vpc_adjust_saturation(int32_t chn, const ko_saturation_param* saturationParam,
                                                 uint32_t* taskId, int32_t milliSec) {
  return RunPictureOp<HsvExecutor, ko_saturation_param>(
      OVRA_CALL_SITE, kAdjustOps[kSaturation], chn, saturationParam, taskId, milliSec,
      [](HsvExecutor& executor, const ko_saturation_param& param) {
        // Saturation differs from hue only in its row, setter and configuration member; the
        // picture check is the same one.
        return HsvSteps(executor, kSaturation, &HsvExecutor::SetSatPara, param.saturation_config);
      });
}

int32_t VpcManager::ko_mpi_vpc_adjust_brightness(int32_t chn, const ko_brightness_param* brightnessParam,
                                                 uint32_t* taskId, int32_t milliSec) {
  return RunPictureOp<PixAugExecutor, ko_brightness_param>(
      OVRA_CALL_SITE, kAdjustOps[kBrightness], chn, brightnessParam, taskId, milliSec,
      [](PixAugExecutor& executor, const ko_brightness_param& param) {
        // The whole block is passed along with its configuration because the format check reads
        // param.src and param.dst.
        return PixAugSteps(executor, param, kBrightness, &PixAugExecutor::SetBrightnessParam,
                           param.brightness_config);
      });
}

int32_t VpcManager::ko_mpi_vpc_adjust_contrast(int32_t chn, const ko_contrast_param* contrastParam, uint32_t* taskId,
                                               int32_t milliSec) {
  return RunPictureOp<PixAugExecutor, ko_contrast_param>(
      OVRA_CALL_SITE, kAdjustOps[kContrast], chn, contrastParam, taskId, milliSec,
      [](PixAugExecutor& executor, const ko_contrast_param& param) {
        // Contrast has a formatText in its row, so it goes through both checks before
        // SetContrastParam.
        return PixAugSteps(executor, param, kContrast, &PixAugExecutor::SetContrastParam, param.contrast_config);
      });
}

int32_t VpcManager::ko_mpi_vpc_normalize(int32_t chn, const ko_normalize_param* normalizeParam, uint32_t* taskId,
                                         int32_t milliSec) {
  return RunPictureOp<PixAugExecutor, ko_normalize_param>(
      OVRA_CALL_SITE, kAdjustOps[kNormalize], chn, normalizeParam, taskId, milliSec,
      [](PixAugExecutor& executor, const ko_normalize_param& param) {
        // With the null formatText of the kNormalize row, only CheckCommonPara stands before
        // SetNormalizeParam.
        return PixAugSteps(executor, param, kNormalize, &PixAugExecutor::SetNormalizeParam, param.normalize_config);
      });
}

}  // namespace ovra
