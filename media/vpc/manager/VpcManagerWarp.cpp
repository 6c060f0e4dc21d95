// The vision manager's affine warp family: the channel workspaces that the
// multi-pass warps and remaps write their intermediate pictures to, the
// transform matrices computed on the host, the affine warp of a picture, and
// the unlaunched rotation entry the JPEG decoder appends to a decode.
// Every computation and picture check is the warp executor's; the manager
// orders the steps and maps their failures onto codes.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "base/ovra_err_code.h"
#include "vpc/executors/WarpAffineExecutor.h"
#include "vpc/manager/VpcManager.h"
#include "vpc/manager/VpcManagerSteps.h"
#include "vpc/processor/VpcProcessor.h"
#include "vpc/processor/VpcRefusal.h"

namespace ovra {

using Ovra::Vpc::RefuseValue;
using Ovra::Vpc::ValueText;
using Ovra::Vpc::WarpAffineExecutor;
using vpc_steps::RefuseNullArgs;
using vpc_steps::SetterFailed;

namespace {

// Success stays 0, which the ret == 0 chains below rely on. An error keeps its bits but turns
// negative: 0xA0078003 has its top bit set, so callers should test for nonzero, not for greater
// than zero.
constexpr int32_t Code(uint32_t code) { return static_cast<int32_t>(code); }

constexpr uint32_t kMinWorkspaceRequests = 1;
constexpr uint32_t kMaxWorkspaceRequests = 2;

// The rotation of a decoded picture: nearest sampling, constant border,
// no fill.
constexpr ko_transform_config kJpegdRotationConfig = {1, 0, {0.0, 0.0, 0.0, 0.0}};

// The internal-failure line and report of request `index`, then 0xA0078003.
int32_t RefuseRequestSize(const log::CallSite& site, const char* format, uint32_t index) {
  // The longer format in use comes to 67 characters with a one-digit index, so 96 bytes hold it.
  // snprintf would cut a longer one off instead of overrunning the array.
  char text[96] = {};
  (void)std::snprintf(text, sizeof(text), format, index);
  return SetterFailed(site, text, false);
}

}  // namespace

// Every request is checked and copied before the processor sees the first, so a refused array
// never reaches the channel's current workspaces. The caller must supply `count` readable entries.
int32_t VpcManager::ko_mpi_vpc_set_chn_workspace(int32_t chn, ko_vpc_workspace_param* workspaceParam, uint32_t count) {
  const log::CallSite site = OVRA_CALL_SITE;
  int32_t ret = CheckVpcChnl(site, chn);
  if (ret == 0) ret = CheckVpcProcessor(site);
  if (ret == 0) ret = RefuseNullArgs(site, {{workspaceParam, "workspace_param"}});
  if (ret != 0) return ret;
  // This has to come before the loop, which reads `count` entries of the caller's array. It also
  // guarantees that the comparison of two func values further down covers every possible pair.
  if (count < kMinWorkspaceRequests || count > kMaxWorkspaceRequests) {
    (void)RefuseValue(site, ValueText::Unsigned(count), "workspace param cnt", "%s", "it should be 1 or 2");
    return Code(ERR_VPC_ILLEGAL_PARAM);
  }
  // Its resolution rule bounds the maxima; it also knows the buffer count.
  WarpAffineExecutor limits;
  std::vector<ko_vpc_workspace_param> requests;
  // The first broken rule ends the call: for each request the source size, then the destination
  // size, then the reserved field. Request 0 is judged completely before request 1 is read.
  for (uint32_t i = 0; i < count; ++i) {
    const ko_vpc_workspace_param& request = workspaceParam[i];
    if (!limits.CheckResolutionLimit(request.max_source_pic_width, request.max_source_pic_height)) {
      return RefuseRequestSize(site, "Check input pic max width, max height of workspace para[%u] failed.", i);
    }
    if (!limits.CheckResolutionLimit(request.max_dest_pic_width, request.max_dest_pic_height)) {
      return RefuseRequestSize(site, "Check output pic max width, max height of workspace para[%u] failed.", i);
    }
    if (request.reserved != 0) {
      (void)RefuseValue(site, ValueText::Wide(request.reserved), "workspace param reserved value", "%s",
                        "The reserved value for workspace_param should be 0");
      return Code(ERR_VPC_ILLEGAL_PARAM);
    }
    // The processor is given these copies, so it does not depend on the caller's array.
    requests.push_back(request);
  }
  // requests[1] exists only when two requests were given, so the count must be tested first. A
  // single request has nothing to clash with.
  if (count == kMaxWorkspaceRequests && requests[0].func == requests[1].func) {
    (void)RefuseValue(site, ValueText::Signed(static_cast<int32_t>(requests[0].func)), "workspace param func",
                      "workspace_param[0].func = %u, workspace_param[1].func = %u cannot be the same", requests[0].func,
                      requests[1].func);
    return Code(ERR_VPC_ILLEGAL_PARAM);
  }
  return Code(vpcProcessor_->SetChnWorkspace(chn, requests, limits.GetChnWorkspaceCount()));
}

// Pure host arithmetic that needs neither a channel nor a processor. A null matrix is the only
// thing refused here; center, angle and scale go to the solver as they are.
int32_t VpcManager::ko_mpi_vpc_get_rotation_matrix(ko_float_point center, double angle, double scale,
                                                   ko_transform_matrix* matrix) {
  const int32_t ret = RefuseNullArgs(OVRA_CALL_SITE, {{matrix, "matrix"}});
  if (ret != 0) return ret;
  WarpAffineExecutor solver;
  solver.GetRotationMatrix(center, angle, scale, *matrix);
  return 0;
}

// Like the rotation matrix this needs no channel, but here the solver can fail. The matrix should
// be used only after a return of 0.
int32_t VpcManager::ko_mpi_vpc_get_affine_transform(ko_point_pair_info* pointPairInfo, ko_transform_matrix* matrix) {
  const log::CallSite site = OVRA_CALL_SITE;
  const int32_t ret = RefuseNullArgs(site, {{pointPairInfo, "point_pair_info"}, {matrix, "matrix"}});
  if (ret != 0) return ret;
  WarpAffineExecutor solver;
  if (!solver.GetAffineTransform(*pointPairInfo, *matrix)) {
    return SetterFailed(site, "set affine user para failed, please check.", false);
  }
  return 0;
}

int32_t VpcManager::ko_mpi_vpc_warp_affine(int32_t chn, ko_transform_matrix* matrix,
                                           ko_warp_transform_param* warpAffineParam, uint32_t* taskId,
                                           int32_t milliSec) {
  const log::CallSite site = OVRA_CALL_SITE;
  int32_t ret = CheckVpcChnl(site, chn);
  if (ret == 0) ret = CheckVpcProcessor(site);
  // The pointers are checked in two stages because the second list reads warpAffineParam itself.
  // Merged into one list, a null warpAffineParam would be dereferenced before it could be refused.
  if (ret == 0) {
    ret = RefuseNullArgs(site, {{matrix, "matrix"}, {warpAffineParam, "warp_affine_param"}, {taskId, "task_id"}});
  }
  if (ret == 0) {
    ret = RefuseNullArgs(site, {{warpAffineParam->src.picture_address, "warp_affine_param->src.picture_address"},
                                {warpAffineParam->dst.picture_address, "warp_affine_param->dst.picture_address"}});
  }
  if (ret != 0) return ret;
  // The lambda captures the parameters by reference. That holds because LaunchWarp runs the setter
  // before it returns and does not store it.
  return LaunchWarp(
      site, chn, *warpAffineParam,
      [&](WarpAffineExecutor& executor) {
        return executor.SetWarpAffinePara(*matrix, warpAffineParam->transform_config);
      },
      "set warp affine user para fail, please check.", taskId, milliSec);
}

// Follows the path of a warp up to the finished command but launches nothing: compute the matrix,
// mark the executor, apply matrix and config, build the TLV list, hand out the entry and the
// buffer address. No channel takes part, so no workspace is fetched. On any failure sqe and tlvBuf
// keep the caller's values.
int32_t VpcManager::GetRotationSqe(ko_vpc_pic_info& src, ko_vpc_pic_info& dst, uint32_t orientation, uint32_t* sqe,
                                   uint64_t& tlvBuf, std::vector<uint64_t>& buffers) {
  const log::CallSite site = OVRA_CALL_SITE;
  int32_t ret = CheckVpcProcessor(site);
  if (ret == 0) ret = RefuseNullArgs(site, {{sqe, "sqe"}});
  if (ret != 0) return ret;
  ko_transform_matrix matrix{};
  const ko_transform_config config = kJpegdRotationConfig;
  WarpAffineExecutor executor(src, dst);
  vpc_steps::ClearCheckRet();
  // The matrix depends on the size of the source picture as well as on the orientation, so src
  // must already carry its final width and height.
  if (!executor.GetJpegdMatrix(matrix, src.picture_width, src.picture_height, orientation)) {
    return SetterFailed(site, "get jpegd rotation matrix failed, please check.", false);
  }
  // Before the setter: the marks it sets widen the size limit and lift the
  // workspace rule.
  executor.SetJpegdPara(buffers);
  if (!executor.SetWarpAffinePara(matrix, config)) {
    return SetterFailed(site, "set affine user para failed, please check.");
  }
  // errorCode decides whether the rest of the result may be used, so it is tested before the entry
  // and the buffer address are copied out.
  const Ovra::Vpc::VpcCmdbuf built = vpcProcessor_->CreateTlvList(executor);
  if (built.errorCode != 0) {
    vpc_steps::ReportInnerFailure(site, "vpc create tlv list failed, please check.");
    return Code(built.errorCode);
  }
  // The length comes from the built entry, since a bare pointer carries none. The caller's array
  // must have room for all of those words.
  std::memcpy(sqe, built.sqe.word, sizeof(built.sqe.word));
  tlvBuf = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(built.tlvBuf));
  return 0;
}

// The order is fixed: the workspaces are attached first, because the setter's checks include a
// workspace rule, then the setter runs, then the launch. The setter is the only step that differs
// between callers, and failText is the line reported when it returns false.
int32_t VpcManager::LaunchWarp(const log::CallSite& site, int32_t chn, const ko_warp_transform_param& param,
                               const std::function<bool(WarpAffineExecutor&)>& setter, const char* failText,
                               uint32_t* taskId, int32_t milliSec) {
  WarpAffineExecutor executor(param.src, param.dst);
  // Handed out with the workspaces' addresses, kept by the launch.
  Ovra::ChnMemoryHold workspaces;
  // Fills the executor with the channel's workspaces and `workspaces` with a reference to their
  // memory. From here on the addresses stay valid even if another call replaces the channel's
  // workspaces.
  const int32_t ret = Code(vpcProcessor_->SetChnWorkspace(chn, executor, workspaces));
  if (ret != 0) return ret;
  vpc_steps::ClearCheckRet();
  // Returning here drops the reference in `workspaces`, so a refused warp does not keep the memory
  // alive.
  if (!setter(executor)) return SetterFailed(site, failText);
  // The reference moves into the launch and outlives this function. Without it, replacing the
  // workspaces or destroying the channel could free memory that the queued warp still writes to.
  return Code(Launch(chn, executor, Target::Numbered(taskId, milliSec).Holding(std::move(workspaces))));
}

}  // namespace ovra
