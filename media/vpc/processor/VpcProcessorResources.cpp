// The per-channel resources of the vision processor: workspaces, the
// intermediate buffer, result buffers, round-view stitching memory, the
// colour-conversion setting and the performance interval.
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <new>
#include <string>

#include "base/ovra_err_code.h"
#include "base/ovra_report.h"
#include "engine/Runtime.h"
#include "taven/secstr.h"
#include "vpc/executors/OperatorExecutor.h"
#include "vpc/processor/SaturatedSize.h"
#include "vpc/processor/VpcProcessor.h"

namespace Ovra {
namespace Vpc {
namespace {

constexpr const char* kTag = "VPC";
constexpr const char* kAllocTag = "OVRA";

constexpr uint64_t kPixelBytesRgb = 3;  // a workspace or middle picture holds 3 bytes a pixel
constexpr uint64_t kLutEntryBytes = 8;  // two u32 coordinates per destination pixel
constexpr uint32_t kMiddlePicFormat = 11;
constexpr uint32_t kAlphaPicFormat = 0;
constexpr uint32_t kWorkspaceGroupSizes = 4;

// Colour-conversion coefficients: 24 hardware words of 40 bits with 24
// fraction bits.
constexpr double kFixedOne = 16777216.0;
constexpr uint64_t kFixedMask = 0xFFFFFFFFFFull;
constexpr uint32_t kCscMatrixCoeffs = 9;
constexpr uint32_t kCscRowCoeffs = 3;
constexpr uint32_t kCscOffsetFirst = 9;
constexpr uint32_t kCscFurtherFirst = 12;
constexpr uint32_t kCscHalf = 12;  // doubles of one direction
constexpr uint32_t kCscBuiltInModes = 6;

// The built-in matrices by mode (0, 2, 4 full range and 1, 3, 5 limited
// range BT.601, BT.709, BT.2020): a 3 x 3 matrix by rows, then three offsets.
constexpr double kYuvToRgbRows[kCscBuiltInModes][kCscHalf] = {
    {1.0, 0.0, 1.402, 1.0, -0.344, -0.714, 1.0, 1.772, 0.0, 0.0, 128.0, 128.0},
    {1.16438, 0.0, 1.59603, 1.16438, -0.39176, -0.81297, 1.16438, 2.01723, 0.0, 16.0, 128.0, 128.0},
    {1.0, 0.0, 1.5748, 1.0, -0.18732, -0.46812, 1.0, 1.8556, 0.0, 0.0, 128.0, 128.0},
    {1.16438, 0.0, 1.79274, 1.16438, -0.21325, -0.53291, 1.16438, 2.1124, 0.0, 16.0, 128.0, 128.0},
    {1.0, 0.0, 1.4746, 1.0, -0.16455, -0.57135, 1.0, 1.8814, 0.0, 0.0, 128.0, 128.0},
    {1.16438, 0.0, 1.67867, 1.16438, -0.18733, -0.65042, 1.16438, 2.14177, 0.0, 16.0, 128.0, 128.0},
};
constexpr double kRgbToYuvRows[kCscBuiltInModes][kCscHalf] = {
    {0.299, 0.587, 0.114, -0.169, -0.331, 0.5, 0.5, -0.419, -0.081, -0.5, 127.5, 127.5},
    {0.25679, 0.51564, 0.10014, -0.14491, -0.29099, 0.43922, 0.42941, -0.36779, -0.07143, 16.0, 128.0, 128.0},
    {0.2126, 0.7152, 0.0722, -0.11457, -0.38543, 0.5, 0.5, -0.45415, -0.04585, 0.0, 128.0, 128.0},
    {0.18259, 0.62825, 0.06342, -0.0984, -0.33857, 0.43922, 0.42941, -0.39894, -0.04027, 16.0, 128.0, 128.0},
    {0.2627, 0.678, 0.0593, -0.13963, -0.36037, 0.5, 0.5, -0.45979, -0.04021, 0.0, 128.0, 128.0},
    {0.22561, 0.59558, 0.05209, -0.11992, -0.31656, 0.43922, 0.42941, -0.40389, -0.03533, 16.0, 128.0, 128.0},
};
static_assert(kCscHalf * 2 == kCscCoeffNum, "two directions of 12 doubles");

void* PtrOf(uint64_t addr) { return reinterpret_cast<void*>(static_cast<uintptr_t>(addr)); }
uint64_t AddrOf(const void* ptr) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(ptr)); }

// Frees the device buffer at `addr` and clears it.
void FreeDevAddr(uint64_t& addr) {
  void* ptr = PtrOf(addr);
  (void)Runtime::FreeDevMem(ptr);
  addr = 0;
}

// Drops the records of the channel's workspaces (keys 0 .. n-1) and the
// channel's reference to their memory: freed now, or with the last launch
// that holds it.
void RetireWorkspaces(VpcChnlContext* ctx) {
  const uint64_t workspaces = ctx->GetChnWorkspaceNumber();
  for (uint64_t key = 0; key < workspaces; ++key) ctx->RemoveChnWorkspace(key);
  ctx->SetChnWorkspaceOwner(nullptr);
}

bool FitsU32(uint64_t bytes) { return bytes <= std::numeric_limits<uint32_t>::max(); }

uint64_t LutBytes(const ko_remap_lut& lut) {
  return MulSaturated(static_cast<uint64_t>(lut.dest_pic_width) * lut.dest_pic_height, kLutEntryBytes);
}
uint64_t MiddlePicBytes(const ChnStitchWorkspace& ws) {
  return static_cast<uint64_t>(ws.dstWidth) * ws.dstHeight * kPixelBytesRgb;
}
// The row stride of a middle picture, or of a camera's remapped rows.
uint64_t RgbStride(uint32_t width) { return static_cast<uint64_t>(width) * kPixelBytesRgb; }

// The stitching memory of a channel, shared by the channel and the launches
// that hold it: a copy of the record that names it, freed (FreeStitchMem)
// with the last owner.
struct StitchMemory {
  explicit StitchMemory(const ChnStitchWorkspace& made) : record(made) {}
  ~StitchMemory() { VpcProcessor::FreeStitchMem(record); }
  StitchMemory(const StitchMemory&) = delete;
  StitchMemory& operator=(const StitchMemory&) = delete;
  ChnStitchWorkspace record;
};
uint64_t AlphaPicBytes(const ChnStitchWorkspace& ws) { return static_cast<uint64_t>(ws.dstWidth) * ws.dstHeight; }

void DescribePic(ko_vpc_pic_info& pic, uint64_t addr, uint64_t bytes, uint32_t width, uint32_t height,
                 uint32_t widthStride, uint32_t format) {
  pic.picture_address = addr;
  pic.picture_buffer_size = static_cast<uint32_t>(bytes);
  pic.picture_width = width;
  pic.picture_height = height;
  pic.picture_width_stride = widthStride;
  pic.picture_height_stride = height;
  pic.picture_format = static_cast<ko_pixel_format>(format);
}

// The tables and pictures of the record; the alpha table only with `alpha`.
void FreeStitchBuffers(ChnStitchWorkspace& ws, bool alpha) {
  for (ko_remap_lut& lut : ws.luts) FreeDevAddr(lut.lut);
  for (ko_vpc_pic_info& pic : ws.middlePics) FreeDevAddr(pic.picture_address);
  if (alpha) FreeDevAddr(ws.alphaPic.picture_address);
}

// floor(2^24 x value + 0.5); values beyond the 64-bit range saturate (NaN
// gives 0).
int64_t RoundFixed(double value) {
  const double rounded = std::floor(value * kFixedOne + 0.5);
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  if (rounded >= kLimit) return std::numeric_limits<int64_t>::max();
  if (rounded <= -kLimit) return std::numeric_limits<int64_t>::min();
  return rounded == rounded ? static_cast<int64_t>(rounded) : 0;
}

// The low 40 bits of a two's-complement value.
uint64_t Word40(int64_t value) { return static_cast<uint64_t>(value) & kFixedMask; }
uint64_t NegatedWord40(int64_t value) { return (0 - static_cast<uint64_t>(value)) & kFixedMask; }

std::string Format(const char* fmt, int32_t devId, int32_t chnId) {
  char text[256] = {};
  (void)std::snprintf(text, sizeof(text), fmt, devId, chnId);
  return text;
}

}  // namespace

// ---- workspaces ------------------------------------------------------------------

uint32_t VpcProcessor::SetChnWorkspace(int32_t chnId, const std::vector<ko_vpc_workspace_param>& params,
                                       uint32_t count) {
  LockedChannel channel;
  uint32_t ret = LockChannel(chnId, channel);
  if (ret != 0) return ret;
  const int32_t devId = channel.devId;
  VpcChnlContext* ctx = channel.ctx.get();
  if (ctx->GetChnWorkspaceNumber() != 0) {
    OVRA_TREPORT_NOT_SUPPORT(
        kTag, Format("dev %d channel %d workspace has been set, cannot be set again by SetChnWorkspace", devId, chnId));
    return ovra::ERR_VPC_NOT_PERM;
  }
  uint64_t bytes = 0;
  ChnWorkspace record{};
  for (const ko_vpc_workspace_param& param : params) {
    const uint64_t src = static_cast<uint64_t>(param.max_source_pic_width) * param.max_source_pic_height;
    const uint64_t dst = static_cast<uint64_t>(param.max_dest_pic_width) * param.max_dest_pic_height;
    bytes = std::max(bytes, MulSaturated(std::max(src, dst), kPixelBytesRgb));
    // The sizes of func 0 first, of any other func second; the last wins.
    uint32_t* group = record.picSize + (param.func == 0 ? 0 : kWorkspaceGroupSizes);
    group[0] = param.max_source_pic_width;
    group[1] = param.max_source_pic_height;
    group[2] = param.max_dest_pic_width;
    group[3] = param.max_dest_pic_height;
  }
  // All or nothing (the channel had none before): half a set would pass the
  // set-once rule and leave a three-pass warp without its second buffer. The
  // blocks made so far go with `owner` on every failure; the channel may
  // retry.
  std::shared_ptr<DeviceBlocks> owner;
  try {
    if (count != 0) owner = std::make_shared<DeviceBlocks>(count);
    for (uint32_t key = 0; key < count; ++key) {
      void* buffer = nullptr;
      const int32_t allocated = Runtime::MallocDevMem(&buffer, bytes);
      if (allocated != 0) {
        OVRA_TLOGE_REPORT(kTag, "dev %d malloc device buffer failed", devId);
        RetireWorkspaces(ctx);
        return static_cast<uint32_t>(allocated);
      }
      owner->Add(buffer);
      record.devAddr = AddrOf(buffer);
      ctx->SetChnWorkspace(key, record);
    }
  } catch (const std::bad_alloc&) {
    OVRA_TLOGE(kAllocTag, "Make shared failed");
    RetireWorkspaces(ctx);
    return ovra::ERR_VPC_NOMEM;
  }
  ctx->SetChnWorkspaceOwner(std::move(owner));
  OVRA_TLOGI_T(kTag, "dev %d Set chnl id %d workspace success, count = %u", devId, chnId,
               static_cast<uint32_t>(params.size()));
  return 0;
}

uint32_t VpcProcessor::SetChnWorkspace(int32_t chnId, OperatorExecutor& executor, ChnMemoryHold& hold) {
  hold.reset();
  LockedChannel channel;
  uint32_t ret = LockChannel(chnId, channel);
  if (ret != 0) return ret;
  VpcChnlContext* ctx = channel.ctx.get();
  const uint64_t count = ctx->GetChnWorkspaceNumber();
  if (count == 0) return 0;
  try {
    std::vector<ChnWorkspace> workspaces;
    workspaces.reserve(count);
    for (uint64_t key = 0; key < count; ++key) workspaces.push_back(ctx->GetChnWorkspace(key));
    executor.SetChnWorkspacePara(workspaces);
  } catch (const std::bad_alloc&) {
    OVRA_TLOGE(kAllocTag, "Make shared failed");
    return ovra::ERR_VPC_NOMEM;
  }
  // With the addresses: the memory stays while the launch that uses them
  // holds it.
  hold = ctx->ChnWorkspaceOwner();
  return 0;
}

// ---- intermediate buffer and result buffers -----------------------------------------

uint32_t VpcProcessor::GetMemFromChnl(uint64_t& devAddr, uint64_t size, int32_t chnId, ChnMemoryHold& hold) {
  hold.reset();
  LockedChannel channel;
  const uint32_t ret = LockChannel(chnId, channel);
  if (ret != 0) return ret;
  VpcChnlContext* ctx = channel.ctx.get();
  // A buffer that is large enough is reused; a smaller one is retired by the
  // new one: the launches queued with it (on any caller's stream) hold it
  // until the device ran them, and nothing waits for them here.
  if (!ctx->InterMemExist() || !ctx->GetUsedInterMem(devAddr, size)) {
    const int made = ctx->InterMemAlloc(devAddr, size);
    if (made != 0) return static_cast<uint32_t>(made);
  }
  hold = ctx->InterMemOwner();
  return 0;
}

uint32_t VpcProcessor::SetMemoryInfo(int32_t chnId, uint32_t& taskId, MemoryInfo info) {
  LockedChannel channel;
  const uint32_t ret = LockChannel(chnId, channel);
  if (ret != 0) return ret;
  channel.ctx->PushMemoryInfo(taskId, info);
  return 0;
}

void VpcProcessor::FreeTmpMemSpace(VpcChnlContext* ctx) {
  if (ctx == nullptr) return;
  RetireWorkspaces(ctx);
  (void)ctx->InterMemFree();
  *ctx->GetChnStitchWorkspace() = ChnStitchWorkspace{};
  ctx->SetChnStitchOwner(nullptr);
}

// ---- round-view stitching ------------------------------------------------------------

uint32_t VpcProcessor::SetChnStitchWorkspace(int32_t chnId, const ChnStitchWorkspace& workspace) {
  LockedChannel channel;
  uint32_t ret = LockChannel(chnId, channel);
  if (ret != 0) return ret;
  const int32_t devId = channel.devId;
  ChnStitchWorkspace* stitch = channel.ctx->GetChnStitchWorkspace();
  if (stitch->memAllocated) {
    OVRA_TREPORT_INVALID_VALUE(
        kTag, std::to_string(chnId), "Chn Id",
        Format("dev %d chnl %d stitch workspace has been set, and it cannot be set again", devId, chnId));
    return ovra::ERR_VPC_NOT_PERM;
  }
  *stitch = workspace;
  ret = MallocStitchMem(*stitch);
  if (ret == 0) {
    try {
      // The channel's reference; launches that use the memory hold their own.
      channel.ctx->SetChnStitchOwner(std::make_shared<StitchMemory>(*stitch));
      return 0;
    } catch (const std::bad_alloc&) {
      OVRA_TLOGE(kAllocTag, "Make shared failed");
      FreeStitchMem(*stitch);
      ret = ovra::ERR_VPC_NOMEM;
    }
  }
  *stitch = ChnStitchWorkspace{};
  if (ret == ovra::ERR_VPC_ILLEGAL_PARAM) return ret;
  OVRA_TLOGE_REPORT(kTag, "MallocStitchMem failed, return %x\n", ret);
  return ovra::ERR_VPC_SYS_ERROR;
}

uint32_t VpcProcessor::GetChnStitchWorkspace(int32_t chnId, ChnStitchWorkspace& workspace, ChnMemoryHold& hold) {
  hold.reset();
  // Under the channel's mutex, so that a concurrent set-up cannot tear the
  // copy.
  LockedChannel channel;
  const uint32_t ret = LockChannel(chnId, channel);
  if (ret != 0) return ret;
  workspace = *channel.ctx->GetChnStitchWorkspace();
  hold = channel.ctx->ChnStitchOwner();
  return 0;
}

uint32_t VpcProcessor::MallocStitchMem(ChnStitchWorkspace& workspace) {
  // Every size and stride goes into a 32-bit field of the record.
  uint64_t largest = MiddlePicBytes(workspace);
  uint64_t widest = RgbStride(workspace.dstWidth);
  for (const ko_remap_lut& lut : workspace.luts) {
    largest = std::max(largest, LutBytes(lut));
    widest = std::max(widest, RgbStride(lut.dest_pic_width));
  }
  if (!FitsU32(largest)) {
    OVRA_TREPORT_INVALID_VALUE(kTag, std::to_string(largest), "stitch buffer size",
                               "should not be bigger than 4294967295 bytes");
    return ovra::ERR_VPC_ILLEGAL_PARAM;
  }
  if (!FitsU32(widest)) {
    OVRA_TREPORT_INVALID_VALUE(kTag, std::to_string(widest), "stitch picture stride",
                               "should not be bigger than 4294967295 bytes");
    return ovra::ERR_VPC_ILLEGAL_PARAM;
  }
  const bool alphaHere = workspace.alphaPic.picture_address == 0;
  uint32_t ret = Malloc4xRemapLutMemory(workspace);
  if (ret == 0) ret = MallocMiddlePicMemory(workspace);
  if (ret == 0 && alphaHere) {
    const uint64_t bytes = AlphaPicBytes(workspace);
    void* alpha = nullptr;
    const int32_t allocated = Runtime::MallocDevMem(&alpha, bytes);
    if (allocated != 0) {
      OVRA_TLOGE_REPORT(kTag, "Malloc alpha table failed! return %x\n", static_cast<uint32_t>(allocated));
      ret = static_cast<uint32_t>(allocated);
    } else {
      DescribePic(workspace.alphaPic, AddrOf(alpha), bytes, workspace.dstWidth, workspace.dstHeight,
                  workspace.dstWidth, kAlphaPicFormat);
    }
  }
  if (ret == 0) {
    workspace.lock = new (std::nothrow) std::mutex();
    if (workspace.lock == nullptr) {
      OVRA_TLOGE_REPORT(kTag, "new std::mutex failed!\n");
      ret = ovra::ERR_VPC_NOMEM;
    }
  }
  if (ret != 0) {
    FreeStitchBuffers(workspace, alphaHere);
    workspace.memAllocated = false;
    return ovra::ERR_VPC_NOMEM;
  }
  workspace.memAllocated = true;
  return 0;
}

uint32_t VpcProcessor::Malloc4xRemapLutMemory(ChnStitchWorkspace& workspace) {
  for (ko_remap_lut& lut : workspace.luts) {
    FreeDevAddr(lut.lut);
    const uint64_t bytes = LutBytes(lut);
    void* table = nullptr;
    const int32_t allocated = Runtime::MallocDevMem(&table, bytes);
    if (allocated != 0) {
      OVRA_TLOGE_REPORT(kTag, "Malloc warp lut table failed! return %x\n", static_cast<uint32_t>(allocated));
      return static_cast<uint32_t>(allocated);
    }
    lut.lut = AddrOf(table);
    lut.lut_size = static_cast<uint32_t>(bytes);
    lut.reserved = 0;
  }
  return 0;
}

uint32_t VpcProcessor::MallocMiddlePicMemory(ChnStitchWorkspace& workspace) {
  const uint64_t bytes = MiddlePicBytes(workspace);
  for (ko_vpc_pic_info& pic : workspace.middlePics) {
    FreeDevAddr(pic.picture_address);
    void* buffer = nullptr;
    const int32_t allocated = Runtime::MallocDevMem(&buffer, bytes);
    if (allocated != 0) {
      OVRA_TLOGE_REPORT(kTag, "Malloc middle pic memory failed! return %x\n", static_cast<uint32_t>(allocated));
      return static_cast<uint32_t>(allocated);
    }
    // MallocStitchMem refused strides beyond 32 bits.
    DescribePic(pic, AddrOf(buffer), bytes, workspace.dstWidth, workspace.dstHeight,
                static_cast<uint32_t>(RgbStride(workspace.dstWidth)), kMiddlePicFormat);
  }
  for (uint32_t camera = 0; camera < ChnStitchWorkspace::kCameras; ++camera) {
    workspace.lineBytes[camera] = static_cast<uint32_t>(RgbStride(workspace.luts[camera].dest_pic_width));
  }
  return 0;
}

void VpcProcessor::FreeStitchMem(ChnStitchWorkspace& workspace) {
  FreeStitchBuffers(workspace, true);
  delete workspace.lock;
  workspace.lock = nullptr;
  workspace.memAllocated = false;
}

// ---- colour conversion ----------------------------------------------------------------

uint32_t VpcProcessor::SetChnCscMatrix(int32_t chnId, ko_csc_matrix mode, const ko_csc_coefficient* coefficient) {
  LockedChannel channel;
  const uint32_t ret = LockChannel(chnId, channel);
  if (ret != 0) return ret;
  const uint32_t modeValue = static_cast<uint32_t>(mode);
  if (modeValue >= kCscBuiltInModes && modeValue != kCscModeUser) {
    OVRA_TREPORT_INVALID_VALUE(kTag, std::to_string(modeValue), "csc matrix", "should be in [0, 5] or 100");
    return ovra::ERR_VPC_ILLEGAL_PARAM;
  }
  if (modeValue == kCscModeUser && coefficient == nullptr) {
    OVRA_TREPORT_NULL_PTR(kTag, "csc coefficient");
    return ovra::ERR_VPC_ILLEGAL_PARAM;
  }
  CscInfo info{};
  info.mode = modeValue;
  if (modeValue == kCscModeUser) {
    const errno_t copied = memcpy_s(&info.userCoeff, sizeof(info.userCoeff), coefficient, sizeof(*coefficient));
    if (copied != EOK) {
      OVRA_TLOGE_REPORT(kTag, "dev %d memcpy_s user coefficient failed, ret = %d!", channel.devId,
                        static_cast<int>(copied));
      return static_cast<uint32_t>(-1);
    }
    ConvertCoefficient(info.userCoeff, info.hwCoeff);
  }
  channel.ctx->SetChnCscMatrix(info);
  return 0;
}

uint32_t VpcProcessor::GetChnCscMatrix(int32_t chnId, ko_csc_matrix& mode, ko_csc_coefficient& coefficient) {
  LockedChannel channel;
  uint32_t ret = LockChannel(chnId, channel);
  if (ret != 0) return ret;
  const int32_t devId = channel.devId;
  const CscInfo info = channel.ctx->GetChnCscMatrix();
  mode = static_cast<ko_csc_matrix>(info.mode);
  if (info.mode == kCscModeUser) {
    if (memcpy_s(&coefficient, sizeof(coefficient), &info.userCoeff, sizeof(info.userCoeff)) != EOK) {
      OVRA_TLOGE_REPORT(kTag, "dev %d memcpy_s coefficient to user failed!", devId);
      return static_cast<uint32_t>(-1);
    }
    return 0;
  }
  // SetChnCscMatrix stores only modes 0 to 5 besides 100.
  const uint32_t row = info.mode < kCscBuiltInModes ? info.mode : 0;
  if (memcpy_s(coefficient.csc_coef, sizeof(coefficient.csc_coef), kYuvToRgbRows[row], sizeof(kYuvToRgbRows[row])) !=
      EOK) {
    OVRA_TLOGE_REPORT(kTag, "dev %d memcpy_s yuv_to_rgb_coefficient to user failed!", devId);
    return static_cast<uint32_t>(-1);
  }
  if (memcpy_s(coefficient.csc_coef + kCscHalf, sizeof(coefficient.csc_coef) - sizeof(kYuvToRgbRows[row]),
               kRgbToYuvRows[row], sizeof(kRgbToYuvRows[row])) != EOK) {
    OVRA_TLOGE_REPORT(kTag, "dev %d memcpy_s rgb_to_yuv_coefficient to user failed!", devId);
    return static_cast<uint32_t>(-1);
  }
  return 0;
}

void VpcProcessor::ConvertCoefficient(const ko_csc_coefficient& coefficient, CscCoeff& hardware) const {
  const double* c = coefficient.csc_coef;
  for (uint32_t i = 0; i < kCscMatrixCoeffs; ++i) hardware.coeff[i] = Word40(RoundFixed(c[i]));
  // The input offset times each matrix row, negated: the hardware adds it
  // after the matrix. Summed in this order, then scaled and rounded.
  for (uint32_t r = 0; r < kCscRowCoeffs; ++r) {
    const double* row = c + kCscRowCoeffs * r;
    const double sum = c[kCscOffsetFirst] * row[0] + c[kCscOffsetFirst + 1] * row[1] + c[kCscOffsetFirst + 2] * row[2];
    hardware.coeff[kCscOffsetFirst + r] = NegatedWord40(RoundFixed(sum));
  }
  for (uint32_t i = kCscFurtherFirst; i < kCscCoeffNum; ++i) hardware.coeff[i] = Word40(RoundFixed(c[i]));
}

// ---- performance and debugging ----------------------------------------------------------

uint32_t VpcProcessor::SetPerfInterval(int32_t chnId, uint32_t interval) {
  int32_t devId = -1;
  const uint32_t ret = InitedDevice(devId);
  if (ret != 0) return ret;
  const ChannelUse use(*this, devId, chnId);
  if (!use.Held()) return ovra::ERR_VPC_UNEXIST;
  if (interval == 0) {
    OVRA_TLOGE_REPORT(kTag, "dev %d set perf interval = %u failed.", devId, interval);
    return ovra::ERR_VPC_ILLEGAL_PARAM;
  }
  ChnSlot* slot = Slot(devId, chnId);
  // The fetches accumulate under the same mutex.
  std::lock_guard<std::mutex> lock(slot->mutex);
  LoadCtx(*slot)->SetPerfInterval(interval);
  return 0;
}

void VpcProcessor::VpcPrintCmdbuf(const CmdBuf& cmdBuf) {
  if (!ovra::log::Enabled(DLOG_DEBUG) || cmdBuf.begin == nullptr) return;
  for (const uint32_t* word = cmdBuf.begin; word < cmdBuf.end; ++word) {
    OVRA_TLOGD_T(kTag, "CmdBuf %016lx: %08x", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(word)), *word);
  }
}

}  // namespace Vpc
}  // namespace Ovra
