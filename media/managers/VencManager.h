// VencManager: the encode module of chip types 5, 7 and 8. It encodes
// nothing itself: per device it records the payload type of every encode
// channel and hands each request to one of two engines, JPEG channels (26)
// to the JPEG encode manager (none on chip type 8), H.264 (96) and H.265
// (265) channels to the encode proxy (host run mode) or the on-device
// adapter wrapper (any other run mode), which creates them from the legacy
// channel record.
//
// A channel number names an entry of the calling thread's current device's
// table (256 entries, of which the first 128 are usable on chip types 7 and
// 8 and all 256 on chip type 5); JPEG and video channels share the numbers.
// A create records the entry before the engine creates the channel and
// frees it when the engine fails or is missing. No operation clears a table:
// the records survive a system exit and a later start.
//
// Thread-safe: each entry has its own mutex, held only around deciding its
// payload type (an unlocked look refuses most wrong creates first); no lock
// is held while an engine runs. A device's table is made once, at the
// device's first InitVenc (under the system manager's start lock), and
// published with a release store that the channel calls' acquire loads pair
// with; it lives as long as the manager.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "api/PlatformInfo.h"
#include "api/ovra_err_code.h"
#include "api/ovra_log.h"
#include "api/ovra_venc_wrapper.h"
#include "managers/JpegeManager.h"
#include "managers/ManagerRefusal.h"

namespace ovra {

// What the router is built over. Every member left empty takes the default
// in its comment; tests replace them by recording fakes, makers that answer
// nothing, or makers that throw.
struct VencManagerSeams {
  // A new JpegeManager, except on chip type 8.
  std::function<std::shared_ptr<JpegeManager>()> makeJpegeManager;
  // The encode proxy in run mode 1, the adapter wrapper otherwise.
  std::function<std::shared_ptr<IVencWrapper>()> makeVencWrapper;
};

// One encode channel entry of a device table.
struct VencChnlAttr {
  static constexpr int32_t kFree = 2001;
  // Read without the lock by the unlocked looks; decided under chnlMutex.
  std::atomic<int32_t> chnlType{kFree};
  std::mutex chnlMutex;
};

class VencManager : public IVencWrapper {
 public:
  static constexpr int32_t kTableSize = 256;
  using ChnlTable = std::array<VencChnlAttr, kTableSize>;

  VencManager();
  explicit VencManager(VencManagerSeams seams);
  ~VencManager() override;

  int32_t ko_mpi_venc_create_chn(int32_t chn, const ko_venc_chn_attr* attr, void** stream) override;
  // Makes the device's table (kept when it exists) and lets the JPEG
  // manager make the processor's tables.
  int32_t InitVenc(int32_t devId) override;
  int32_t ko_mpi_venc_get_jpege_predicted_size_for_tvl(const ko_video_frame_info* frame,
                                                       const ko_venc_jpeg_param* jpegParam, uint32_t* size) override;
  // The lowest free channel of the current device, created as a JPEG channel.
  int32_t ko_mpi_jpege_create_chn_for_tvl(int32_t* chn, const ko_venc_chn_attr* attr) override;

  // ---- the table (codes of the encode module, 0 on success) ----
  int32_t InitVencAttr(int32_t devId);
  int32_t AddChnl(int32_t chn, int32_t type);
  int32_t DelChnl(int32_t chn);
  // Locks each entry it looks at, one at a time; `chn` is written only on
  // success.
  int32_t FindFreeChn(int32_t& chn, int32_t type);
  int32_t GetChnlType(int32_t chn, int32_t& type) const;

  // What a per-channel operation is, for RouteByChannel: its name in the
  // wrong-kind reasons and the engines that serve it.
  struct Route {
    const char* name;
    bool jpeg;
    bool video;
  };
  // The rule every per-channel operation follows once its own argument
  // checks passed: the channel's recorded type (GetChnlType's refusals
  // unchanged); a JPEG channel to `jpeg` (JpegeManager&), a video channel to
  // `video` (IVencWrapper&); the wrong kind 0xA0088008 ("EN0004"); a free
  // entry 0xA0088005 ("EN0005"); a missing engine 0xA0088006.
  template <typename Jpeg, typename Video>
  int32_t RouteByChannel(const log::CallSite& site, int32_t chn, const Route& route, Jpeg&& jpeg,
                         Video&& video) const;

  int32_t MaxChnNum() const { return maxChnNum_; }
  bool JpegeSupported() const { return jpegeSupported_; }

 private:
  void Init(const VencManagerSeams& seams);
  // The current device and, unless `type` is kNoType, the payload type's
  // test, then the device's table: 0, or the refusal of AddChnl's first
  // four steps.
  static constexpr int32_t kNoType = -1;
  int32_t Lookup(const log::CallSite& site, int32_t chn, int32_t type, int32_t& devId, ChnlTable*& table) const;
  ChnlTable* TableOf(int32_t devId) const { return tables_[devId].load(std::memory_order_acquire); }
  static int32_t NotInitialised(int32_t devId);

  std::shared_ptr<JpegeManager> jpegeManager_;
  std::shared_ptr<IVencWrapper> vencWrapper_;
  // Owners of the tables, written only under tableMutex_ (InitVenc's caller
  // serialises already; the mutex keeps direct callers safe too).
  std::mutex tableMutex_;
  std::array<std::shared_ptr<ChnlTable>, kMaxDeviceCount> vencChnlAttrs_;
  // The published tables, null until made.
  std::array<std::atomic<ChnlTable*>, kMaxDeviceCount> tables_{};
  int32_t maxChnNum_ = 0;
  bool jpegeSupported_ = true;
};

template <typename Jpeg, typename Video>
int32_t VencManager::RouteByChannel(const log::CallSite& site, int32_t chn, const Route& route, Jpeg&& jpeg,
                                    Video&& video) const {
  int32_t type = VencChnlAttr::kFree;
  const int32_t ret = GetChnlType(chn, type);
  if (ret != 0) return ret;
  if (type == KO_PT_JPEG) {
    if (!route.jpeg) {
      return static_cast<int32_t>(RefuseNotSupported(site, "JPEGE", ERR_VENC_NOT_SUPPORT,
                                                     "chn[%d] is jpege channel, The interface %s is not supported",
                                                     chn, route.name));
    }
    if (!jpegeManager_) {
      return static_cast<int32_t>(RefuseMissingMember(site, "VENC", "jpegeManager_", ERR_VENC_NULL_PTR));
    }
    return jpeg(*jpegeManager_);
  }
  if (type == KO_PT_H264 || type == KO_PT_H265) {
    if (!route.video) {
      return static_cast<int32_t>(RefuseNotSupported(site, "VENC", ERR_VENC_NOT_SUPPORT,
                                                     "chn[%d] is venc channel, The interface %s is not supported",
                                                     chn, route.name));
    }
    if (!vencWrapper_) {
      return static_cast<int32_t>(RefuseMissingMember(site, "VENC", "vencWrapper_", ERR_VENC_NULL_PTR));
    }
    return video(*vencWrapper_);
  }
  return static_cast<int32_t>(
      RefuseChannelResource(site, "VENC", chn, ERR_VENC_UNEXIST, "channel[%d] has not been created\n", chn));
}

}  // namespace ovra
