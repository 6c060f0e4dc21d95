#include "managers/VencManager.h"

#include <cstring>
#include <new>

#include "api/ovra_report.h"
#include "api/ovra_venc_convert.h"
#include "engine/Runtime.h"
#include "proxies/venc_wrapper_dev.h"
#include "proxies/venc_wrapper_hdc.h"

namespace ovra {

namespace {

constexpr const char* kTag = "VENC";
constexpr uint32_t kLimitNarrow = 128;  // chip types 7 and 8
constexpr uint32_t kLimitWide = 256;

bool IsKnownType(int32_t type) { return type == KO_PT_JPEG || type == KO_PT_H264 || type == KO_PT_H265; }

// The payload type as the caller's bits say it.
int32_t PayloadOf(const ko_venc_chn_attr& attr) {
  int32_t type = 0;
  std::memcpy(&type, &attr.venc_attr.type, sizeof(type));
  return type;
}

}  // namespace

VencManager::VencManager() : VencManager(VencManagerSeams{}) {}

VencManager::VencManager(VencManagerSeams seams) { Init(seams); }

VencManager::~VencManager() {
  for (size_t dev = kMaxDeviceCount; dev-- > 0;) {
    tables_[dev].store(nullptr, std::memory_order_relaxed);
    vencChnlAttrs_[dev].reset();
  }
  vencWrapper_.reset();
  jpegeManager_.reset();
}

void VencManager::Init(const VencManagerSeams& seams) {
  const uint32_t chip = PlatformInfo::Instance().GetChipType();
  const bool narrow = chip == kChipPellV2A || chip == kChipPellV2B;
  maxChnNum_ = static_cast<int32_t>(narrow ? kLimitNarrow : kLimitWide);
  try {
    if (chip == kChipPellV2B) {
      jpegeSupported_ = false;
    } else {
      jpegeSupported_ = true;
      jpegeManager_ = seams.makeJpegeManager ? seams.makeJpegeManager() : std::make_shared<JpegeManager>();
    }
    if (seams.makeVencWrapper) {
      vencWrapper_ = seams.makeVencWrapper();
    } else if (PlatformInfo::Instance().GetRunMode() == kRunModeHost) {
      vencWrapper_ = std::make_shared<VencWrapperHdc>();
    } else {
      vencWrapper_ = std::make_shared<VencWrapperDev>();
    }
  } catch (...) {
    OVRA_TLOGE_T("OVRA", "Make shared failed");
  }
}

// ---------------------------------------------------------------------------
// Per-device initialisation.

int32_t VencManager::InitVencAttr(int32_t devId) {
  std::lock_guard<std::mutex> lock(tableMutex_);
  std::shared_ptr<ChnlTable>& slot = vencChnlAttrs_[static_cast<size_t>(devId)];
  if (!slot) {
    try {
      slot = std::make_shared<ChnlTable>();
    } catch (const std::bad_alloc&) {
      OVRA_TLOGE_T("OVRA", "Make shared failed");
      return static_cast<int32_t>(ERR_VENC_NOMEM);
    }
    for (VencChnlAttr& entry : *slot) entry.chnlType.store(VencChnlAttr::kFree, std::memory_order_relaxed);
    tables_[static_cast<size_t>(devId)].store(slot.get(), std::memory_order_release);
  }
  OVRA_TLOGD_T("OVRA", "device %d InitVencAttr success.\n", devId);
  return 0;
}

int32_t VencManager::InitVenc(int32_t devId) {
  if (static_cast<uint32_t>(devId) > kMaxDeviceId) {
    return static_cast<int32_t>(RefuseValue(OVRA_CALL_SITE, kTag, DecimalText(devId).text, "devId",
                                            ERR_VENC_SYS_ERROR, "devId[%d] should be [0, %d]", devId,
                                            static_cast<int32_t>(kMaxDeviceId)));
  }
  int32_t ret = InitVencAttr(devId);
  if (ret != 0) {
    OVRA_TLOGE_REPORT(kTag, "dev[%d] init venc attr fail", devId);
    return ret;
  }
  if (!jpegeSupported_) return 0;
  if (!jpegeManager_) {
    return static_cast<int32_t>(RefuseMissingMember(OVRA_CALL_SITE, kTag, "jpegeManager_", ERR_VENC_NULL_PTR));
  }
  ret = jpegeManager_->InitJpege(devId);
  if (ret != 0) {
    OVRA_TLOGE_REPORT("WRAP", "dev[%d] init jpege fail", devId);
    return ret;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// The table.

int32_t VencManager::NotInitialised(int32_t devId) {
  OVRA_TLOGE_REPORT(kTag, "dev[%d] venc has not been initialized", devId);
  return static_cast<int32_t>(ERR_VENC_SYS_ERROR);
}

int32_t VencManager::Lookup(const log::CallSite& site, int32_t chn, int32_t type, int32_t& devId,
                            ChnlTable*& table) const {
  devId = Ovra::Runtime::GetDeviceId();
  if (devId < 0) return static_cast<int32_t>(ERR_VENC_SYS_ERROR);
  if (chn < 0 || chn >= maxChnNum_) {
    return static_cast<int32_t>(RefuseValue(site, kTag, DecimalText(chn).text, "chan", ERR_VENC_INVALID_CHNID,
                                            "dev[%d] Chn[%d], chn should be [0, %d]", devId, chn, maxChnNum_ - 1));
  }
  if (type != kNoType && !IsKnownType(type)) {
    return static_cast<int32_t>(RefuseNotSupported(
        site, kTag, ERR_VENC_NOT_SUPPORT,
        "dev[%d] Chn[%d], input para type[%d] error, supported type : %d or %d or %d", devId, chn, type,
        static_cast<int32_t>(KO_PT_JPEG), static_cast<int32_t>(KO_PT_H264), static_cast<int32_t>(KO_PT_H265)));
  }
  table = TableOf(devId);
  if (table == nullptr) return NotInitialised(devId);
  return 0;
}

int32_t VencManager::AddChnl(int32_t chn, int32_t type) {
  int32_t devId = 0;
  ChnlTable* table = nullptr;
  const int32_t ret = Lookup(OVRA_CALL_SITE, chn, type, devId, table);
  if (ret != 0) return ret;
  VencChnlAttr& entry = (*table)[static_cast<size_t>(chn)];
  const auto inUse = [&] {
    return static_cast<int32_t>(RefuseChannelResource(OVRA_CALL_SITE, kTag, chn, ERR_VENC_EXIST,
                                                      "dev[%d] channel[%d] has been created", devId, chn));
  };
  if (entry.chnlType.load(std::memory_order_relaxed) != VencChnlAttr::kFree) return inUse();
  {
    std::lock_guard<std::mutex> lock(entry.chnlMutex);
    if (entry.chnlType.load(std::memory_order_relaxed) == VencChnlAttr::kFree) {
      OVRA_TLOGI_T("OVRA", "dev %d Chn id = %d, type = %u, add!\n", devId, chn, static_cast<uint32_t>(type));
      entry.chnlType.store(type, std::memory_order_relaxed);
      return 0;
    }
  }
  return inUse();
}

int32_t VencManager::DelChnl(int32_t chn) {
  int32_t devId = 0;
  ChnlTable* table = nullptr;
  const int32_t ret = Lookup(OVRA_CALL_SITE, chn, kNoType, devId, table);
  if (ret != 0) return ret;
  VencChnlAttr& entry = (*table)[static_cast<size_t>(chn)];
  const auto notCreated = [&] {
    return static_cast<int32_t>(RefuseChannelResource(OVRA_CALL_SITE, kTag, chn, ERR_VENC_UNEXIST,
                                                      "dev[%d] channel[%d] has not been created", devId, chn));
  };
  if (entry.chnlType.load(std::memory_order_relaxed) == VencChnlAttr::kFree) return notCreated();
  {
    std::lock_guard<std::mutex> lock(entry.chnlMutex);
    const int32_t type = entry.chnlType.load(std::memory_order_relaxed);
    if (type != VencChnlAttr::kFree) {
      OVRA_TLOGI_T("OVRA", "dev %d Chn id = %d del, type = %u!\n", devId, chn, static_cast<uint32_t>(type));
      entry.chnlType.store(VencChnlAttr::kFree, std::memory_order_relaxed);
      return 0;
    }
  }
  return notCreated();
}

int32_t VencManager::FindFreeChn(int32_t& chn, int32_t type) {
  const int32_t devId = Ovra::Runtime::GetDeviceId();
  if (devId < 0) return static_cast<int32_t>(ERR_VENC_SYS_ERROR);
  ChnlTable* table = TableOf(devId);
  if (table == nullptr) return NotInitialised(devId);
  for (int32_t i = 0; i < maxChnNum_; ++i) {
    VencChnlAttr& entry = (*table)[static_cast<size_t>(i)];
    std::lock_guard<std::mutex> lock(entry.chnlMutex);
    if (entry.chnlType.load(std::memory_order_relaxed) != VencChnlAttr::kFree) continue;
    OVRA_TLOGI_T("OVRA", "dev %d find chn id %d !\n", devId, i);
    entry.chnlType.store(type, std::memory_order_relaxed);
    chn = i;
    return 0;
  }
  return static_cast<int32_t>(RefuseChannelResource(OVRA_CALL_SITE, kTag, chn, ERR_VENC_UNEXIST,
                                                    "dev[%d] all channels are being used", devId));
}

int32_t VencManager::GetChnlType(int32_t chn, int32_t& type) const {
  int32_t devId = 0;
  ChnlTable* table = nullptr;
  const int32_t ret = Lookup(OVRA_CALL_SITE, chn, kNoType, devId, table);
  if (ret != 0) return ret;
  VencChnlAttr& entry = (*table)[static_cast<size_t>(chn)];
  std::lock_guard<std::mutex> lock(entry.chnlMutex);
  type = entry.chnlType.load(std::memory_order_relaxed);
  return 0;
}

// ---------------------------------------------------------------------------
// Creation and the bridge prediction.

int32_t VencManager::ko_mpi_venc_create_chn(int32_t chn, const ko_venc_chn_attr* attr, void** stream) {
  if (attr == nullptr) return static_cast<int32_t>(RefuseNull(OVRA_CALL_SITE, kTag, "attr", ERR_VENC_NULL_PTR));
  const int32_t type = PayloadOf(*attr);
  if (!jpegeSupported_ && type == KO_PT_JPEG) {
    return static_cast<int32_t>(RefuseNotSupported(OVRA_CALL_SITE, "JPEGE", ERR_VENC_NOT_SUPPORT, "%s",
                                                   "The interface ko_mpi_venc_create_chn is not supported"));
  }
  int32_t ret = AddChnl(chn, type);
  if (ret != 0) {
    OVRA_TLOGE_T("OVRA", "create chn id %d fail, chn type = %u, ret = 0x%x!\n", chn, static_cast<uint32_t>(type),
                 static_cast<uint32_t>(ret));
    return ret;
  }
  if (type == KO_PT_JPEG) {
    if (!jpegeManager_) {
      ret = static_cast<int32_t>(RefuseMissingMember(OVRA_CALL_SITE, kTag, "jpegeManager_", ERR_VENC_NULL_PTR));
    } else {
      ret = jpegeManager_->ko_mpi_venc_create_chn(chn, attr, stream);
    }
  } else if (!vencWrapper_) {
    ret = static_cast<int32_t>(RefuseMissingMember(OVRA_CALL_SITE, kTag, "vencWrapper_", ERR_VENC_NULL_PTR));
  } else {
    koVENC_CHN_ATTR_S record;
    VencChnAttrToInternal(*attr, record);
    OVRA_TLOGI_T("OVRA", "start to create chan\n");
    ret = vencWrapper_->KO_MPI_VENC_CreateChn(chn, &record);
  }
  if (ret != 0) (void)DelChnl(chn);
  return ret;
}

int32_t VencManager::ko_mpi_jpege_create_chn_for_tvl(int32_t* chn, const ko_venc_chn_attr* attr) {
  if (attr == nullptr) return static_cast<int32_t>(RefuseNull(OVRA_CALL_SITE, kTag, "attr", ERR_VENC_NULL_PTR));
  if (chn == nullptr) return static_cast<int32_t>(RefuseNull(OVRA_CALL_SITE, kTag, "chn", ERR_VENC_NULL_PTR));
  const int32_t type = PayloadOf(*attr);
  if (type != KO_PT_JPEG) {
    OVRA_TLOGE_T("OVRA", "payload type can not support %u", static_cast<uint32_t>(type));
    return static_cast<int32_t>(ERR_VENC_ILLEGAL_PARAM);
  }
  if (!jpegeSupported_) {
    OVRA_TLOGE_T("OVRA", "the interface ko_mpi_jpege_create_chn_for_tvl is not supported! \n");
    return static_cast<int32_t>(ERR_VENC_NOT_SUPPORT);
  }
  int32_t ret = FindFreeChn(*chn, KO_PT_JPEG);
  if (ret != 0) return ret;
  if (!jpegeManager_) {
    ret = static_cast<int32_t>(RefuseMissingMember(OVRA_CALL_SITE, kTag, "jpegeManager_", ERR_VENC_NULL_PTR));
  } else {
    IVencTvlWrapper& bridge = *jpegeManager_;
    ret = bridge.ko_mpi_jpege_create_chn_for_tvl(chn, attr);
    if (ret != 0) OVRA_TLOGE_T("OVRA", "create chn %d fail.\n", *chn);
  }
  if (ret != 0) (void)DelChnl(*chn);
  return ret;
}

int32_t VencManager::ko_mpi_venc_get_jpege_predicted_size_for_tvl(const ko_video_frame_info* frame,
                                                                  const ko_venc_jpeg_param* jpegParam,
                                                                  uint32_t* size) {
  if (!jpegeSupported_) {
    OVRA_TLOGE_T("OVRA", "the interface ko_mpi_venc_get_jpege_predicted_size_for_tvl is not supported! \n");
    return static_cast<int32_t>(ERR_VENC_NOT_SUPPORT);
  }
  const struct {
    const void* ptr;
    const char* name;
  } args[] = {{frame, "frame"}, {jpegParam, "jpegeParam"}, {size, "size"}};
  for (const auto& arg : args) {
    if (arg.ptr == nullptr) return static_cast<int32_t>(RefuseNull(OVRA_CALL_SITE, kTag, arg.name, ERR_VENC_NULL_PTR));
  }
  if (!jpegeManager_) {
    return static_cast<int32_t>(RefuseMissingMember(OVRA_CALL_SITE, kTag, "jpegeManager_", ERR_VENC_NULL_PTR));
  }
  IVencTvlWrapper& bridge = *jpegeManager_;
  return bridge.ko_mpi_venc_get_jpege_predicted_size_for_tvl(frame, jpegParam, size);
}

}  // namespace ovra
