// VdecManager: the decode module of chip types 5, 7 and 8. It decodes
// nothing itself: per device it records the payload type of every decode
// channel and sends each call to one of two engines, JPEG channels (26) to
// the JPEG decode manager (none on chip type 8), H.264 (96) and H.265 (265)
// channels to the video decode proxy (host run mode) or on-device adapter
// wrapper (device run mode), converting the public records into the
// internal ones the video engine takes. Queries without a channel pick the
// engine by the payload type they are given; the two bridge queries always
// go to the JPEG manager.
//
// A channel number names an entry of the calling thread's current device's
// table (256 entries, of which the first 128 are usable on chip types 7 and
// 8 and all 256 on chip type 5; RouterChnlEntry.h). A create records the
// entry as creating before the engine creates the channel, completes it on
// the engine's 0 and frees its own claim when the engine fails; until then
// every channel operation, a destroy included, meets the entry as not
// created. A destroy frees the entry only after the engine destroyed the
// channel, or answered that it holds no such channel (the destroy then
// succeeds), and only the claim it routed through; while its engine runs, a
// second destroy meets the entry as not created and a create finds the
// number taken.
//
// Thread-safe: each entry has its own mutex, held only around deciding its
// payload type (a quick unlocked read refuses most wrong calls first); no
// lock is held while an engine runs. A device's table is made once, at the
// device's first InitVdec (under the system manager's start lock), and
// published with a release store that the channel calls' acquire loads
// pair with; it lives as long as the manager.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "base/PlatformInfo.h"
#include "base/ovra_log.h"
#include "interfaces/ovra_vdec_wrapper.h"
#include "managers/JpegdManager.h"
#include "managers/RouterChnlEntry.h"

namespace ovra {

// What the router is built over. Every member left empty takes the default
// in its comment; tests replace them by recording fakes, makers that answer
// nothing, or makers that throw.
struct VdecManagerSeams {
  // A new JpegdManager, except on chip type 8.
  std::function<std::shared_ptr<JpegdManager>()> makeJpegdManager;
  // The video proxy in run mode 1, the adapter wrapper in run mode 0, none
  // otherwise.
  std::function<std::shared_ptr<IVdecWrapper>()> makeVdecWrapper;
};

// One decode channel entry of a device table.
using VdecChnlAttr = RouterChnlEntry;

class VdecManager : public IVdecWrapper {
 public:
  static constexpr int32_t kTableSize = 256;
  using ChnlTable = std::array<VdecChnlAttr, kTableSize>;

  VdecManager();
  explicit VdecManager(VdecManagerSeams seams);
  ~VdecManager() override;

  int32_t ko_mpi_vdec_create_chn(int32_t chn, const ko_vdec_chn_attr* attr) override;
  int32_t ko_mpi_vdec_destroy_chn(int32_t chn) override;
  // The buffer size in bytes; 0 when nothing can be given (null attributes,
  // an unknown payload type); a refusal's code in place of the size.
  uint32_t ko_vdec_get_pic_buf_size(ko_payload_type type, const ko_pic_buf_attr* bufAttr) override;
  int32_t ko_mpi_vdec_send_stream(int32_t chn, const ko_vdec_stream* stream, const ko_vdec_pic_info* vdecPicInfo,
                                  int32_t milliSec) override;
  int32_t ko_mpi_vdec_get_frame(int32_t chn, ko_video_frame_info* frameInfo, ko_vdec_supplement_info* supplement,
                                ko_vdec_stream* stream, int32_t milliSec) override;
  int32_t ko_mpi_vdec_query_status(int32_t chn, ko_vdec_chn_status* status) override;
  int32_t ko_mpi_jpegd_decode_for_tvl(int32_t chn, const ko_img_stream_enhance* stream, ko_pic_info* picInfo,
                                      void* rtStream) override;
  int32_t ko_mpi_ovra_get_image_info_for_tvl(ko_payload_type type, const ko_vdec_stream* stream,
                                             ko_img_info* imgInfo, int32_t* components) override;
  int32_t ko_mpi_ovra_get_pic_buf_size_for_tvl(ko_payload_type type, const ko_vdec_stream* stream,
                                               ko_pic_info* picInfo) override;
  int32_t ko_mpi_jpegd_create_chn_for_tvl(int32_t* chn, const ko_vdec_chn_attr* attr) override;
  int32_t ko_mpi_jpegd_destroy_chn_for_tvl(int32_t chn) override;
  int32_t ko_mpi_ovra_get_image_info(ko_payload_type type, const ko_vdec_stream* stream,
                                     ko_img_info* imgInfo) override;
  int32_t ko_mpi_vdec_set_jpegd_precision_mode(int32_t chn, ko_jpegd_precision_mode mode) override;
  int32_t ko_mpi_vdec_set_perf_interval(int32_t chn, uint32_t interval) override;
  // Makes the device's table (kept when it exists) and initialises the
  // JPEG manager for the device.
  int32_t InitVdec(int32_t devId) override;
  uint32_t VDEC_GetTmvBufferSize(PAYLOAD_TYPE_E type, uint32_t width, uint32_t height) override;
  int32_t KO_MPI_VDEC_SetChnAttr(int32_t chn, const koVDEC_CHN_ATTR_S* attr) override;
  int32_t KO_MPI_VDEC_GetChnAttr(int32_t chn, koVDEC_CHN_ATTR_S* attr) override;
  int32_t KO_MPI_VDEC_SetProtocolParam(int32_t chn, const koVDEC_PRTCL_PARAM_S* param) override;
  int32_t KO_MPI_VDEC_GetProtocolParam(int32_t chn, koVDEC_PRTCL_PARAM_S* param) override;
  int32_t KO_MPI_VDEC_StartRecvStream(int32_t chn) override;
  int32_t KO_MPI_VDEC_StopRecvStream(int32_t chn) override;
  int32_t KO_MPI_VDEC_ResetChn(int32_t chn) override;
  int32_t KO_MPI_VDEC_SetChnParam(int32_t chn, const koVDEC_CHN_PARAM_S* param) override;
  int32_t KO_MPI_VDEC_GetChnParam(int32_t chn, koVDEC_CHN_PARAM_S* param) override;
  int32_t KO_MPI_VDEC_ReleaseFrame(int32_t chn, const koVIDEO_FRAME_INFO_S* frame) override;
  int32_t KO_MPI_VDEC_GetFd(int32_t chn) override;
  int32_t KO_MPI_VDEC_CloseFd(int32_t chn) override;
  int32_t KO_MPI_VDEC_SetDisplayMode(int32_t chn, koVIDEO_DISPLAY_MODE_E mode) override;
  int32_t KO_MPI_VDEC_GetDisplayMode(int32_t chn, koVIDEO_DISPLAY_MODE_E* mode) override;

  // The table operations (codes of the decode module, 0 on success). A
  // creating entry reads as free; `claim` (when not null) receives the
  // claim of a created entry. AddChnl and FindUnusedChnl record a created
  // entry, or with `claim` a creating one and its claim, and the device
  // whose table holds it into *devId (when not null). DelChnl frees a
  // created entry, or with a claim other than 0 that claim's entry
  // (creating or created) only.
  int32_t InitVdecAttr(int32_t devId);
  int32_t GetType(int32_t chn, int32_t& type, uint64_t* claim = nullptr) const;
  int32_t AddChnl(int32_t chn, int32_t type, uint64_t* claim = nullptr, int32_t* devId = nullptr);
  int32_t FindUnusedChnl(int32_t& chn, int32_t type, uint64_t* claim = nullptr, int32_t* devId = nullptr);
  int32_t DelChnl(int32_t chn, uint64_t claim = 0);

  int32_t MaxChnlNum() const { return maxChnlNum_; }
  bool JpegdEnabled() const { return jpegdEnable_; }

 private:
  // The current device and its table: 0, or the refusal of GetType's first
  // three steps, whose lines name `site` (the operation that runs them).
  int32_t Lookup(const log::CallSite& site, int32_t chn, int32_t& devId, ChnlTable*& table) const;
  ChnlTable* TableOf(int32_t devId) const { return tables_[devId].load(std::memory_order_acquire); }
  // The entry of `chn` in the table of `devId`, which a create's start
  // found made (tables live as long as the router).
  RouterChnlEntry& EntryOf(int32_t devId, int32_t chn) const { return (*TableOf(devId))[static_cast<size_t>(chn)]; }
  // The shared shape of the channel operations; `freeReason` is the reason
  // of the free-entry refusal; `claim` receives the claim routed through.
  template <typename Jpeg, typename Video>
  int32_t ByChannel(const log::CallSite& site, int32_t chn, const char* freeReason, Jpeg&& jpeg, Video&& video,
                    uint64_t* claim = nullptr);
  // The two JPEG bridge operations on a channel; the lines name `site`.
  template <typename Jpeg>
  int32_t ByJpegBridge(const log::CallSite& site, int32_t chn, bool checkManagerFirst, Jpeg&& jpeg,
                       uint64_t* claim = nullptr);
  // A create's end: the entry of its claim in device `devId`'s table (the
  // one its AddChnl or FindUnusedChnl named, not looked up again)
  // completed on the engine's 0, freed otherwise; answers `engineCode`.
  int32_t EndCreate(int32_t devId, int32_t chn, uint64_t claim, int32_t engineCode);
  // A destroy's engine call `call()` on the entry of `claim`, held for it
  // (RouterChnlEntry::Destroy), the engine's "not created" answered as 0;
  // after 0 the entry is freed (with its line) before the hold ends.
  // `refuse()` answers when another destroy holds the entry.
  template <typename Call, typename Refuse>
  int32_t DestroyHeld(const log::CallSite& site, int32_t chn, uint64_t claim, Call&& call, Refuse&& refuse);
  // The bridges' line for a channel that is not a created JPEG channel, and
  // 0xA0058005.
  static int32_t RefuseNotJpeg(const log::CallSite& site, int32_t chn, int32_t type);

  std::shared_ptr<JpegdManager> jpegdManager_;
  std::shared_ptr<IVdecWrapper> vdecWrapper_;
  // Owners of the tables, written only under tableMutex_ (InitVdec's caller
  // serialises already; the mutex keeps direct callers safe too).
  std::mutex tableMutex_;
  std::array<std::shared_ptr<ChnlTable>, kMaxDeviceCount> chnlAttrTables_;
  // The published tables, null until made.
  std::array<std::atomic<ChnlTable*>, kMaxDeviceCount> tables_;
  int32_t maxChnlNum_ = 0;
  bool jpegdEnable_ = true;
};

}  // namespace ovra
