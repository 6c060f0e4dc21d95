// VencManager: the encode module of chip types 5, 7 and 8. It encodes
// nothing itself: per device it records the payload type of every encode
// channel and hands each request to one of two engines, JPEG channels (26)
// to the JPEG encode manager (none on chip type 8), H.264 (96) and H.265
// (265) channels to the encode proxy (host run mode) or the on-device
// adapter wrapper (any other run mode), which take the legacy records: the
// manager converts the public records on the way in and back on the way out
// (ovra_venc_convert.h, the same code as the C API's legacy path). The
// per-channel operations are rows of one table (VencManager.cpp): the
// records tested first, which engine serves each payload type, the name in
// the refusals.
//
// A channel number names an entry of the calling thread's current device's
// table (256 entries, of which the first 128 are usable on chip types 7 and
// 8 and all 256 on chip type 5; RouterChnlEntry.h); JPEG and video channels
// share the numbers. A create records the entry as creating before the
// engine creates the channel, completes it on the engine's 0 and frees its
// own claim when the engine fails or is missing; until then every channel
// operation, a destroy included, meets the entry as not created. While a
// destroy's engine runs, a second destroy meets the entry as not created
// and a create finds the number taken. No
// operation clears a table: the records survive a system exit and a later
// start.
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
#include <type_traits>
#include <utility>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "base/PlatformInfo.h"
#include "base/ovra_err_code.h"
#include "base/ovra_log.h"
#include "interfaces/ovra_venc_wrapper.h"
#include "managers/JpegeManager.h"
#include "managers/ManagerRefusal.h"
#include "managers/RouterChnlEntry.h"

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
using VencChnlAttr = RouterChnlEntry;

class VencManager : public IVencWrapper {
 public:
  static constexpr int32_t kTableSize = 256;
  using ChnlTable = std::array<VencChnlAttr, kTableSize>;

  VencManager();
  explicit VencManager(VencManagerSeams seams);
  ~VencManager() override;

  int32_t ko_mpi_venc_create_chn(int32_t chn, const ko_venc_chn_attr* attr, void** stream) override;
  // Frees the channel's entry once the engine destroyed the channel, or
  // answered that it holds no such channel (the destroy then answers 0).
  int32_t ko_mpi_venc_destroy_chn(int32_t chn) override;
  int32_t ko_mpi_venc_start_chn(int32_t chn, const ko_venc_start_param* recvParam) override;
  int32_t ko_mpi_venc_stop_chn(int32_t chn) override;
  // A video channel's status is written only after the engine's 0.
  int32_t ko_mpi_venc_query_status(int32_t chn, ko_venc_chn_status* status) override;
  // The engine fills the caller's pack array; the stream record is written
  // only after the engine's 0.
  int32_t ko_mpi_venc_get_stream(int32_t chn, ko_venc_stream* stream, int32_t milliSec) override;
  int32_t ko_mpi_venc_release_stream(int32_t chn, ko_venc_stream* stream) override;
  int32_t ko_mpi_jpege_send_frame(int32_t chn, const ko_jpege_frame_info* pstFrame, int32_t milliSec) override;
  int32_t ko_mpi_venc_send_frame(int32_t chn, const ko_video_frame_info* frame, int32_t milliSec) override;
  int32_t ko_mpi_venc_get_fd(int32_t chn) override;
  int32_t ko_mpi_venc_close_fd(int32_t chn) override;
  int32_t ko_mpi_venc_set_chn_param(int32_t chn, const ko_venc_chn_param* chnParam) override;
  int32_t ko_mpi_venc_get_chn_param(int32_t chn, ko_venc_chn_param* chnParam) override;
  int32_t ko_mpi_venc_request_idr(int32_t chn, ko_bool instant) override;
  int32_t ko_mpi_venc_set_jpeg_huffman_param(int32_t chn, const ko_venc_jpeg_huffman_param* param) override;
  int32_t ko_mpi_venc_get_jpeg_huffman_param(int32_t chn, ko_venc_jpeg_huffman_param* param) override;
  int32_t ko_mpi_venc_compact_jpeg_tables(int32_t chn, uint32_t tableType, ko_bool enable) override;
  int32_t ko_mpi_venc_set_scene_mode(int32_t chn, ko_venc_scene_mode sceneMode) override;
  int32_t ko_mpi_venc_get_scene_mode(int32_t chn, ko_venc_scene_mode* sceneMode) override;
  // The per-mode part follows the mode the engine recorded at creation; a
  // mode without a block sends it as zeros.
  int32_t ko_mpi_venc_set_rc_param(int32_t chn, const ko_venc_rc_param* rcParam) override;
  // 0 once the engine answered 0, whatever the conversion did.
  int32_t ko_mpi_venc_get_rc_param(int32_t chn, ko_venc_rc_param* rcParam) override;
  // By module type: 4 the JPEG manager, 1 to 3 the video engine.
  int32_t ko_mpi_venc_set_mod_param(const ko_venc_mod_param* modParam) override;
  int32_t ko_mpi_venc_get_mod_param(ko_venc_mod_param* modParam) override;
  int32_t ko_mpi_venc_set_jpeg_param(int32_t chn, const ko_venc_jpeg_param* jpegParam) override;
  int32_t ko_mpi_venc_get_jpeg_param(int32_t chn, ko_venc_jpeg_param* jpegParam) override;
  int32_t ko_mpi_venc_send_jpege_frame(int32_t chn, const ko_video_frame_info* frame,
                                       const ko_img_stream* jpegeStream, int32_t milliSec) override;
  int32_t ko_mpi_venc_set_roi_attr(int32_t chn, const ko_venc_roi_attr* roiAttr) override;
  int32_t ko_mpi_venc_get_roi_attr(int32_t chn, uint32_t index, ko_venc_roi_attr* roiAttr) override;
  int32_t ko_mpi_venc_set_ref_param(int32_t chn, const ko_venc_ref_param* refParam) override;
  int32_t ko_mpi_venc_get_ref_param(int32_t chn, ko_venc_ref_param* refParam) override;
  int32_t ko_mpi_venc_set_h264_vui(int32_t chn, const ko_venc_h264_vui* h264Vui) override;
  int32_t ko_mpi_venc_get_h264_vui(int32_t chn, ko_venc_h264_vui* h264Vui) override;
  int32_t ko_mpi_venc_set_h265_vui(int32_t chn, const ko_venc_h265_vui* h265Vui) override;
  int32_t ko_mpi_venc_get_h265_vui(int32_t chn, ko_venc_h265_vui* h265Vui) override;
  int32_t ko_mpi_venc_set_cu_pred(int32_t chn, const ko_venc_cu_prediction* cuPred) override;
  int32_t ko_mpi_venc_get_cu_pred(int32_t chn, ko_venc_cu_prediction* cuPred) override;
  int32_t ko_mpi_venc_set_intra_refresh(int32_t chn, const ko_venc_intra_refresh* intraRefresh) override;
  int32_t ko_mpi_venc_get_intra_refresh(int32_t chn, ko_venc_intra_refresh* intraRefresh) override;
  int32_t ko_mpi_jpege_set_perf_interval(int32_t chn, uint32_t interval) override;
  int32_t ko_mpi_venc_set_chn_attr(int32_t chn, const ko_venc_chn_attr* chnAttr) override;
  int32_t ko_mpi_venc_get_chn_attr(int32_t chn, ko_venc_chn_attr* chnAttr) override;
  // Bridge encode on a JPEG channel; a video or free channel is refused with
  // a line and no report.
  int32_t ko_mpi_venc_send_jpege_frame_for_tvl(int32_t chn, const ko_jpege_frame_info* frame,
                                               void* rtStream) override;
  // Makes the device's table (kept when it exists) and lets the JPEG
  // manager make the processor's tables.
  int32_t InitVenc(int32_t devId) override;
  int32_t ko_mpi_venc_get_jpege_predicted_size_for_tvl(const ko_video_frame_info* frame,
                                                       const ko_venc_jpeg_param* jpegParam, uint32_t* size) override;
  // The lowest free channel of the current device, created as a JPEG channel.
  int32_t ko_mpi_jpege_create_chn_for_tvl(int32_t* chn, const ko_venc_chn_attr* attr) override;

  // ---- the table (codes of the encode module, 0 on success) ----
  // A creating entry reads as free; `claim` (when not null) receives the
  // claim of a created entry. AddChnl and FindFreeChn record a created
  // entry, or with `claim` a creating one and its claim, and the device
  // whose table holds it into *devId (when not null). DelChnl frees a
  // created entry, or with a claim other than 0 that claim's entry
  // (creating or created) only.
  int32_t InitVencAttr(int32_t devId);
  int32_t AddChnl(int32_t chn, int32_t type, uint64_t* claim = nullptr, int32_t* devId = nullptr);
  int32_t DelChnl(int32_t chn, uint64_t claim = 0);
  // Locks each entry it looks at, one at a time; `chn` is written only on
  // success.
  int32_t FindFreeChn(int32_t& chn, int32_t type, uint64_t* claim = nullptr, int32_t* devId = nullptr);
  int32_t GetChnlType(int32_t chn, int32_t& type, uint64_t* claim = nullptr) const;

  // The rate-control mode block of `mode` (koVENC_RC_MODE_E), set and get
  // directions; a mode without a block writes nothing and logs
  // "rc mode %u error!\n ".
  void ConvertSetRcParam(uint32_t mode, koVENC_RC_PARAM_S& legacy, const ko_venc_rc_param& param) const;
  void ConvertGetRcParam(uint32_t mode, const koVENC_RC_PARAM_S& legacy, ko_venc_rc_param& param) const;

  // What a per-channel operation is, for RouteByChannel: its name in the
  // wrong-kind reasons and the engines that serve it.
  struct Route {
    const char* name;
    bool jpeg;
    bool video;
    // When not 0, the only video payload type served (the other one is
    // refused as a wrong kind).
    int32_t onlyVideoType = 0;
    // The video refusal's reason (%d the channel, %s the name), when not the
    // usual one.
    const char* videoReason = nullptr;
    // Logs "Chn id %d  type %u not support!\n" before the video refusal.
    bool typeLineFirst = false;
    // A JPEG channel is refused with the video kind's reason ("chn[%d] is
    // venc channel, ...", tag "VENC") in place of the JPEG kind's.
    bool jpegRefusedAsVenc = false;
  };
  // The rule every per-channel operation follows once its own argument
  // checks passed: the channel's recorded type (GetChnlType's refusals
  // unchanged); a JPEG channel to `jpeg` (JpegeManager&), a video channel to
  // `video` (IVencWrapper&); the wrong kind 0xA0088008 ("EN0004"); a free
  // entry 0xA0088005 ("EN0005"); a missing engine 0xA0088006. `video` may
  // also take the payload type as its second argument. `claim` receives the
  // claim of the entry routed through.
  template <typename Jpeg, typename Video>
  int32_t RouteByChannel(const log::CallSite& site, int32_t chn, const Route& route, Jpeg&& jpeg, Video&& video,
                         uint64_t* claim = nullptr) const;

  // One row of the per-channel operations' table (VencManager.cpp).
  struct OpRow;
  // The reason of a refusal for the wrong kind of channel (%d the channel,
  // %s the operation).
  static constexpr const char* kVencKindReason = "chn[%d] is venc channel, The interface %s is not supported";

  int32_t MaxChnNum() const { return maxChnNum_; }
  bool JpegeSupported() const { return jpegeSupported_; }

 private:
  void Init(const VencManagerSeams& seams);
  // The current device and, when `type` is given, the payload type's test
  // (every 32-bit value is a caller's, so none stands for "no test"), then
  // the device's table: 0, or the refusal of AddChnl's first four steps.
  int32_t Lookup(const log::CallSite& site, int32_t chn, const int32_t* type, int32_t& devId,
                 ChnlTable*& table) const;
  ChnlTable* TableOf(int32_t devId) const { return tables_[devId].load(std::memory_order_acquire); }
  // The entry of `chn` in the table of `devId`, which a create's start
  // found made (tables live as long as the router).
  RouterChnlEntry& EntryOf(int32_t devId, int32_t chn) const { return (*TableOf(devId))[static_cast<size_t>(chn)]; }
  // "dev[%d] venc has not been initialized" on behalf of `site`.
  static int32_t NotInitialised(const log::CallSite& site, int32_t devId);
  // The shared frame: the row's null tests and time-out test, then
  // RouteByChannel.
  template <typename Jpeg, typename Video>
  int32_t Routed(const log::CallSite& site, const OpRow& row, int32_t chn, const void* first, const void* second,
                 int32_t milliSec, Jpeg&& jpeg, Video&& video, uint64_t* claim = nullptr) const;
  // A create's end: the entry of its claim in device `devId`'s table (the
  // one its AddChnl or FindFreeChn named, not looked up again) completed on
  // the engine's 0, freed otherwise; answers `engineCode`.
  int32_t EndCreate(int32_t devId, int32_t chn, uint64_t claim, int32_t engineCode);
  // A destroy's engine call `call()` on the entry of `claim`, held for it
  // (RouterChnlEntry::Destroy), the engine's "not created" answered as 0;
  // after 0 the entry is freed (with its line) before the hold ends; while
  // another destroy holds the entry, the free entry's refusal.
  template <typename Call>
  int32_t DestroyHeld(const log::CallSite& site, int32_t chn, uint64_t claim, Call&& call) const;
  // The refusal of a free entry: "channel[%d] has not been created\n",
  // "EN0005", 0xA0088005.
  static int32_t RefuseNotCreated(const log::CallSite& site, int32_t chn) {
    return static_cast<int32_t>(
        RefuseChannelResource(site, "VENC", chn, ERR_VENC_UNEXIST, "channel[%d] has not been created\n", chn));
  }
  // The module-parameter steps shared by set and get; `reason` is the
  // wrong-type reason's format.
  template <typename Record, typename Jpeg, typename Video>
  int32_t ModParam(const log::CallSite& site, const char* name, const char* reason, Record* modParam, Jpeg&& jpeg,
                   Video&& video) const;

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
                                    Video&& video, uint64_t* claim) const {
  int32_t type = VencChnlAttr::kFree;
  const int32_t ret = GetChnlType(chn, type, claim);
  if (ret != 0) return ret;
  if (type == KO_PT_JPEG) {
    if (!route.jpeg && route.jpegRefusedAsVenc) {
      return static_cast<int32_t>(RefuseNotSupported(site, "VENC", ERR_VENC_NOT_SUPPORT, kVencKindReason, chn,
                                                     route.name));
    }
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
    if (!route.video || (route.onlyVideoType != 0 && route.onlyVideoType != type)) {
      if (route.typeLineFirst) {
        OVRA_TLOGE_AT_T(site, "OVRA", "Chn id %d  type %u not support!\n", chn, static_cast<uint32_t>(type));
      }
      const char* reason = route.videoReason != nullptr ? route.videoReason : kVencKindReason;
      return static_cast<int32_t>(RefuseNotSupported(site, "VENC", ERR_VENC_NOT_SUPPORT, reason, chn, route.name));
    }
    if (!vencWrapper_) {
      return static_cast<int32_t>(RefuseMissingMember(site, "VENC", "vencWrapper_", ERR_VENC_NULL_PTR));
    }
    if constexpr (std::is_invocable_v<Video, IVencWrapper&, int32_t>) {
      return video(*vencWrapper_, type);
    } else {
      return video(*vencWrapper_);
    }
  }
  return RefuseNotCreated(site, chn);
}

}  // namespace ovra
