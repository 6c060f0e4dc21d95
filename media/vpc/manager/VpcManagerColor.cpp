// The vision manager's colour conversions: the plain, option (v2), 4:2:0
// and caller-stream forms, one path over the colour-conversion executor that
// a table of what differs drives.
#include "base/ovra_err_code.h"
#include "vpc/executors/ConvertColorExecutor.h"
#include "vpc/manager/VpcManager.h"
#include "vpc/manager/VpcManagerSteps.h"
#include "vpc/processor/VpcProcessor.h"
#include "vpc/processor/VpcRefusal.h"

namespace ovra {

using Ovra::Vpc::RefuseValue;
using Ovra::Vpc::ValueText;
using vpc_steps::RefuseNullArgs;
using vpc_steps::Required;

// One constant of this type describes each public conversion form, and ConvertColor branches on
// its fields. Whether the task gets an id or runs on the caller's stream is not kept here but
// comes from the Target.
struct VpcManager::ConvertOp {
  // The task id is checked first, then dest and source; otherwise source,
  // dest, the task id or the option and the stream, in argument order (the
  // forms that take an option require it).
  bool targetFirst;
  // When false, the setter is given a null option in place of the caller's.
  bool useConf;           // the option reaches the executor
  bool toYuv420;          // 4:2:0 destination (format 1 or 2) and mode
  const char* checkText;  // CheckUserPara's failure text
};

namespace {

// Shared by three of the four forms; only the v2 form reports a text of its own.
constexpr const char* kConvertText = "Check convert color user para fail, please check.";
constexpr VpcManager::ConvertOp kConvert = {true, false, false, kConvertText};
// The only form that passes the option on. With targetFirst false and a numbered target it takes
// the last argument branch, which requires both the task id and the option.
constexpr VpcManager::ConvertOp kConvertV2 = {false, true, false,
                                              "check convert color v2 user param failed, please check."};
// Differs from the plain form only in toYuv420, which adds the destination format check and sets
// the executor's mode.
constexpr VpcManager::ConvertOp kConvertToYuv420 = {true, false, true, kConvertText};
// targetFirst has to stay false for a caller-stream form: the branch it selects checks the task id
// and not the stream.
constexpr VpcManager::ConvertOp kConvertForTvl = {false, false, false, kConvertText};

// The 4:2:0 destination formats.
constexpr uint32_t kYuv420Formats[] = {1, 2};

// The refusal message in ConvertColor prints the two entries of the same table by index, so a
// third format added there would be accepted here but missing from the message.
bool IsYuv420(uint32_t format) {
  for (uint32_t f : kYuv420Formats) {
    if (f == format) return true;
  }
  return false;
}

}  // namespace

// The path shared by all four public forms: channel and processor, pointers, picture addresses,
// 4:2:0 format, then the executor's setter and check, then the launch. A failure at any step
// returns before the launch.
int32_t VpcManager::ConvertColor(const log::CallSite& site, const ConvertOp& op, int32_t chn,
                                 const ko_vpc_pic_info* sourcePic, ko_vpc_pic_info* destPic, ko_csc_conf* cscConf,
                                 const Target& target) {
  int32_t ret = CheckVpcChnl(site, chn);
  if (ret == 0) ret = CheckVpcProcessor(site);
  if (ret == 0) {
    const Required task(target.taskId, "task_id");
    // Pairing a pointer with its name refuses nothing yet; that happens in RefuseNullArgs. The
    // plain and 4:2:0 forms pass a null option, which is no failure for them because their branch
    // leaves conf out of its list.
    const Required conf(cscConf, "conf");
    // The order inside each list is the order of checking, so it decides which argument is named
    // when several are null. With both the task id and dest_pic null, the plain form reports
    // task_id.
    if (op.targetFirst) {
      ret = RefuseNullArgs(site, {task, {destPic, "dest_pic"}, {sourcePic, "source_pic"}});
    } else if (target.onCallerStream) {
      ret = RefuseNullArgs(site, {{sourcePic, "source_pic"}, {destPic, "dest_pic"}, conf, {target.stream, "stream"}});
    } else {
      ret = RefuseNullArgs(site, {{sourcePic, "source_pic"}, {destPic, "dest_pic"}, task, conf});
    }
  }
  if (ret == 0) {
    // Kept apart from the lists above because building this one already reads through both picture
    // pointers, which must be known to be non-null by then.
    ret = RefuseNullArgs(site, {{sourcePic->picture_address, "source_pic->picture_address"},
                                {destPic->picture_address, "dest_pic->picture_address"}});
  }
  if (ret != 0) return ret;
  if (target.onCallerStream) OVRA_TLOGD_AT(site, Ovra::Vpc::kVpcTag, "ko_mpi_vpc_convert_color_for_tvl input check");

  const uint32_t destFormat = static_cast<uint32_t>(destPic->picture_format);
  // Applies to the 4:2:0 form alone: a destination format of 3 is refused there, while the other
  // forms leave the format to the executor's check.
  if (op.toYuv420 && !IsYuv420(destFormat)) {
    (void)RefuseValue(site, ValueText::Unsigned(destFormat), "Output pic format", "Output format only support %d or %d",
                      static_cast<int>(kYuv420Formats[0]), static_cast<int>(kYuv420Formats[1]));
    return static_cast<int32_t>(ERR_VPC_ILLEGAL_PARAM);
  }
  Ovra::Vpc::ConvertColorExecutor executor(*sourcePic, *destPic);
  // Cleared ahead of both the setter and the check, so a failure reported below belongs to this
  // conversion.
  vpc_steps::ClearCheckRet();
  // Completes an empty destination; the check decides.
  executor.SetUserPara(op.toYuv420, *destPic, op.useConf ? cscConf : nullptr);
  if (!executor.CheckUserPara()) return vpc_steps::SetterFailed(site, op.checkText);
  // The launch uses the same target that chose the argument checks, so the id or stream it needs
  // has been checked for null.
  return static_cast<int32_t>(Launch(chn, executor, target));
}

int32_t VpcManager::ko_mpi_vpc_convert_color(int32_t chn, const ko_vpc_pic_info* sourcePic, ko_vpc_pic_info* destPic,
                                             uint32_t* taskId, int32_t milliSec) {
  // The null option matches kConvert, whose argument list does not ask for one.
  return ConvertColor(OVRA_CALL_SITE, kConvert, chn, sourcePic, destPic, nullptr, Target::Numbered(taskId, milliSec));
}

int32_t VpcManager::ko_mpi_vpc_convert_color_to_yuv420(int32_t chn, const ko_vpc_pic_info* sourcePic,
                                                       ko_vpc_pic_info* destPic, uint32_t* taskId, int32_t milliSec) {
  return ConvertColor(OVRA_CALL_SITE, kConvertToYuv420, chn, sourcePic, destPic, nullptr,
                      Target::Numbered(taskId, milliSec));
}

int32_t VpcManager::ko_mpi_vpc_convert_color_v2(int32_t chn, const ko_vpc_pic_info* sourcePic, ko_vpc_pic_info* destPic,
                                                ko_csc_conf* cscConf, uint32_t* taskId, int32_t milliSec) {
  // The caller's option is required here and reaches the executor, as useConf is set in
  // kConvertV2.
  return ConvertColor(OVRA_CALL_SITE, kConvertV2, chn, sourcePic, destPic, cscConf, Target::Numbered(taskId, milliSec));
}

int32_t VpcManager::ko_mpi_vpc_convert_color_for_tvl(int32_t chn, const ko_vpc_pic_info* sourcePic,
                                                     ko_vpc_pic_info* destPic, ko_csc_conf* cscConf, void* rtStream) {
  OVRA_TLOGD(Ovra::Vpc::kVpcTag, "ko_mpi_vpc_convert_color_for_tvl start");
  // The stream takes the place of the task id and waiting time, so this form has no id to give
  // back.
  return ConvertColor(OVRA_CALL_SITE, kConvertForTvl, chn, sourcePic, destPic, cscConf, Target::OnStream(rtStream));
}

}  // namespace ovra
