// The vision manager's filters: median, erode, dilate, box and Gaussian
// blur and the user's 2-D filter, each one task of the blur executor, which
// decides every limit on kernels, anchors, iterations, borders and formats.
// The operations differ in their block's name, the executor's step and its
// failure text.
#include "vpc/executors/BlurExecutor.h"
#include "vpc/manager/VpcManagerPictureOp.h"

namespace ovra {

using Ovra::Vpc::BlurExecutor;

namespace {

// The values index kFilterOps, so both lists must keep the same order: kGaussian is 4 and selects
// the fifth row. A new filter needs an entry at the same position in each.
enum FilterOpIndex { kMedian, kErode, kDilate, kBlur, kGaussian, kFilter2D };

// The second field is null throughout: the drawing operations name an array inside their block
// there, while a filter's block goes to the executor whole. The Gaussian text says "Check" because
// its check is the step that can refuse.
constexpr VpcManager::PictureOp kFilterOps[] = {
    {"median_blur_param", nullptr, false, "set median param fail, please check.", nullptr},
    {"erode_param", nullptr, false, "set erode param fail, please check.", nullptr},
    {"dilate_param", nullptr, false, "set dilate param fail, please check.", nullptr},
    {"blur_param", nullptr, false, "set blur param fail, please check.", nullptr},
    {"gaussian_blur_param", nullptr, false, "Check gaussian blur param fail, please check.", nullptr},
    {"filter_2d_param", nullptr, false, "set filter 2D param fail, please check.", nullptr},
};

// Turns the executor's bool into the step's answer, where null means success. Refused(true,
// kErode) gives null, and Refused(false, kErode) gives "set erode param fail, please check.".
const char* Refused(bool stored, FilterOpIndex op) { return stored ? nullptr : kFilterOps[op].failText; }

}  // namespace

// Like the other filters, this only names the executor, the parameter block and the table row;
// RunPictureOp is handed the step as a lambda that captures nothing and gets the executor and
// block as arguments.
int32_t VpcManager::ko_mpi_vpc_median_blur(int32_t chn, const ko_median_blur_param* medianBlurParam, uint32_t* taskId,
                                           int32_t milliSec) {
  return RunPictureOp<BlurExecutor, ko_median_blur_param>(
      OVRA_CALL_SITE, kFilterOps[kMedian], chn, medianBlurParam, taskId, milliSec,
      [](BlurExecutor& executor, const ko_median_blur_param& param) {
        return Refused(executor.SetMedianParam(param), kMedian);
      });
}

// Erode, dilate and blur share ko_blur_param, so the compiler cannot notice a mixed-up setter or
// index. The row passed to RunPictureOp and the index given to Refused must name the same
// operation.
int32_t VpcManager::ko_mpi_vpc_erode(int32_t chn, const ko_blur_param* erodeParam, uint32_t* taskId,
                                     int32_t milliSec) {
  return RunPictureOp<BlurExecutor, ko_blur_param>(
      OVRA_CALL_SITE, kFilterOps[kErode], chn, erodeParam, taskId, milliSec,
      [](BlurExecutor& executor, const ko_blur_param& param) { return Refused(executor.SetErodeParam(param), kErode); });
}

int32_t VpcManager::ko_mpi_vpc_dilate(int32_t chn, const ko_blur_param* dilateParam, uint32_t* taskId,
                                      int32_t milliSec) {
  return RunPictureOp<BlurExecutor, ko_blur_param>(
      OVRA_CALL_SITE, kFilterOps[kDilate], chn, dilateParam, taskId, milliSec,
      [](BlurExecutor& executor, const ko_blur_param& param) {
        // The index here selects only the failure text; the filter itself is chosen by the setter.
        return Refused(executor.SetDilateParam(param), kDilate);
      });
}

int32_t VpcManager::ko_mpi_vpc_blur(int32_t chn, const ko_blur_param* blurParam, uint32_t* taskId, int32_t milliSec) {
  return RunPictureOp<BlurExecutor, ko_blur_param>(
      OVRA_CALL_SITE, kFilterOps[kBlur], chn, blurParam, taskId, milliSec,
      [](BlurExecutor& executor, const ko_blur_param& param) { return Refused(executor.SetBlurParam(param), kBlur); });
}

int32_t VpcManager::ko_mpi_vpc_gaussian_blur(int32_t chn, const ko_gaussian_blur_param* gaussianBlurParam,
                                             uint32_t* taskId, int32_t milliSec) {
  return RunPictureOp<BlurExecutor, ko_gaussian_blur_param>(
      OVRA_CALL_SITE, kFilterOps[kGaussian], chn, gaussianBlurParam, taskId, milliSec,
      [](BlurExecutor& executor, const ko_gaussian_blur_param& param) {
        // Only the check refuses; the sigmas are not checked.
        if (!executor.CheckGaussianParam(param)) return Refused(false, kGaussian);
        // Runs only once the check has passed, and no result is taken from it, so from here on the
        // step reports success.
        executor.SetGaussianParam(param);
        // Gives null, but typed as const char*. A bare nullptr would give the lambda two different
        // return types and fail to compile.
        return Refused(true, kGaussian);
      });
}

int32_t VpcManager::ko_mpi_vpc_filter2d(int32_t chn, const ko_filter_2d_param* filter2dParam, uint32_t* taskId,
                                        int32_t milliSec) {
  return RunPictureOp<BlurExecutor, ko_filter_2d_param>(
      OVRA_CALL_SITE, kFilterOps[kFilter2D], chn, filter2dParam, taskId, milliSec,
      [](BlurExecutor& executor, const ko_filter_2d_param& param) {
        // This setter both judges and stores the block, so unlike the Gaussian step it needs no
        // separate check call.
        return Refused(executor.SetFilter2DParam(param), kFilter2D);
      });
}

}  // namespace ovra
