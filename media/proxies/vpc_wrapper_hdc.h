// VpcWrapperHdc: the vision proxy over the host-device channel (chip types 2
// and 4 in host run mode, where the C API calls the upper-case operations).
//
// Each task operation checks its arguments, reserves send slots in the
// channel's task context (vpc_chan_mgr_hdc.h), sends one request of the
// vision module and registers the task id of the reply; the task's result
// comes back later as an output message that the transport stores in the
// same context, and KO_MPI_VPC_GetProcessResult collects it (copying a
// histogram to the caller's record). The proxy allocates one device buffer
// per channel at creation and frees it at destruction.
//
// Every operation works on the calling thread's current device (0 when the
// runtime cannot say). Results: 0, a vision media code (a transport or device
// code 1 to 62 becomes its errno), or a complete code from the device passed
// unchanged; a failed request is reported once unless its buffer was empty.
//
// Thread-safe. An entry of the channel-buffer table (1124 devices x 256
// channels, on the heap) is written by the creates and destroys of its
// channel under the table's mutex, a leaf but for the task contexts'
// mutexes (a create's start clears the context under it). Each entry is
// owned by the connection of the create that started it: a create of an
// older connection never writes or clears it (ovra_dev_hdc.h).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>

#include "base/ovra_log.h"
#include "hdc/ovra_wrapper_hdc_base.h"
#include "interfaces/ovra_vpc_wrapper.h"

namespace ovra {

class VpcPayload;
class VpcChanContext;
enum VpcMsgId : uint32_t;
struct VpcTaskOp;

class VpcWrapperHdc : public IVpcWrapper, public OvraWrapperHdcBase {
 public:
  // Bytes of the device buffer each channel gets at creation.
  static constexpr uint64_t kChnBufferBytes = 0x3FFFE0;
  // Allocation flag of the buffer on chip type 4.
  static constexpr uint64_t kChnBufferFlag = 0x20000000;

  VpcWrapperHdc();
  ~VpcWrapperHdc() override;

  // The pure new-style slots: never called on this edition, they answer 0
  // without work; the stream channel, which the C API calls on every chip
  // type, answers not supported.
  int32_t ko_mpi_vpc_create_chn(int32_t chn, const ko_vpc_chn_attr* attr) override;
  int32_t ko_mpi_vpc_sys_create_stream_chn(int32_t chn, const ko_vpc_chn_attr* attr, void** rtStream) override;
  int32_t ko_mpi_vpc_destroy_chn(int32_t chn) override;
  int32_t ko_mpi_vpc_get_process_result(int32_t chn, uint32_t taskId, int32_t milliSec) override;
  int32_t ko_mpi_vpc_resize(int32_t chn, const ko_vpc_pic_info* sourcePic, ko_vpc_pic_info* destPic, double fx,
                            double fy, uint32_t interpolation, uint32_t* taskId, int32_t milliSec) override;
  int32_t ko_mpi_vpc_crop_resize_paste(int32_t chn, const ko_vpc_pic_info* sourcePic,
                                       ko_vpc_crop_resize_paste_region* cropResizePasteInfo, uint32_t count,
                                       uint32_t* taskId, int32_t milliSec) override;
  int32_t ko_mpi_vpc_convert_color(int32_t chn, const ko_vpc_pic_info* sourcePic, ko_vpc_pic_info* destPic,
                                   uint32_t* taskId, int32_t milliSec) override;
  int32_t ko_mpi_vpc_convert_color_to_yuv420(int32_t chn, const ko_vpc_pic_info* sourcePic, ko_vpc_pic_info* destPic,
                                             uint32_t* taskId, int32_t milliSec) override;
  int32_t ko_mpi_vpc_crop(int32_t chn, const ko_vpc_pic_info* sourcePic, ko_vpc_crop_region_info* cropInfo,
                          uint32_t count, uint32_t* taskId, int32_t milliSec) override;
  int32_t ko_mpi_vpc_crop_resize(int32_t chn, const ko_vpc_pic_info* sourcePic,
                                 ko_vpc_crop_resize_region* cropResizeInfo, uint32_t count, uint32_t* taskId,
                                 int32_t milliSec) override;
  int32_t ko_mpi_vpc_crop_resize_make_border(int32_t chn, const ko_vpc_pic_info* sourcePic,
                                             ko_vpc_crop_resize_border_region* cropResizeMakeBorderInfo, uint32_t count,
                                             uint32_t* taskId, int32_t milliSec) override;
  int32_t ko_mpi_vpc_copy_make_border(int32_t chn, const ko_vpc_pic_info* sourcePic, ko_vpc_pic_info* destPic,
                                      ko_vpc_make_border_info border, uint32_t* taskId, int32_t milliSec) override;
  int32_t ko_mpi_vpc_equalize_hist(int32_t chn, const ko_vpc_pic_info* sourcePic, ko_vpc_pic_info* destPic,
                                   const ko_vpc_lut_remap* lutRemap, uint32_t* taskId, int32_t milliSec) override;

  // Claims the slot, clears what an earlier channel of the number left,
  // allocates the channel buffer and creates the channel on the device of
  // the claim's connection; any failure undoes the allocation (a buffer the
  // device may have taken, when the reply never came and the device is not
  // known to have ended, is kept), then the claim. A create whose
  // connection went meanwhile answers 0xA0078010.
  int32_t KO_MPI_VPC_CreateChn(int32_t chn, const koVPC_CHN_ATTR_S* attr) override;
  // Destroys the channel on the device; on success frees the buffer, clears
  // the task context and releases the slot, unless a create of a later
  // connection took the channel's host side meanwhile (left to it).
  int32_t KO_MPI_VPC_DestroyChn(int32_t chn) override;
  // The device picks the channel (*chnl is written only on success).
  int32_t KO_MPI_VPC_SysCreateChn(int32_t* chnl, const koVPC_CHN_ATTR_S* attr) override;
  int32_t KO_MPI_VPC_SetCmdBufReadOnly(int32_t chn) override;
  int32_t KO_MPI_VPC_Resize(int32_t chn, const koVPC_PIC_INFO* sourcePic, koVPC_PIC_INFO* destPic, double fx, double fy,
                            uint32_t interpolation, uint32_t* taskId, int32_t milliSec) override;
  int32_t KO_MPI_VPC_Crop(int32_t chn, const koVPC_PIC_INFO* sourcePic, const koVPC_CROP_INFO* cropInfo, uint32_t count,
                          uint32_t* taskId, int32_t milliSec) override;
  int32_t KO_MPI_VPC_CropResize(int32_t chn, const koVPC_PIC_INFO* sourcePic,
                                const koVPC_CROP_RESIZE_REGION* cropResizeInfo, uint32_t count, uint32_t* taskId,
                                int32_t milliSec) override;
  int32_t KO_MPI_VPC_CropResizePaste(int32_t chn, const koVPC_PIC_INFO* sourcePic,
                                     const koVPC_CROP_RESIZE_PASTE_REGION* cropResizePasteInfo, uint32_t count,
                                     uint32_t* taskId, int32_t milliSec) override;
  int32_t KO_MPI_VPC_ConvertColor(int32_t chn, const koVPC_PIC_INFO* sourcePic, koVPC_PIC_INFO* destPic,
                                  uint32_t* taskId, int32_t milliSec) override;
  int32_t KO_MPI_VPC_ConvertColorV2(int32_t chn, const koVPC_PIC_INFO* sourcePic, koVPC_PIC_INFO* destPic,
                                    VPC_CSC_CONF* cscConf, uint32_t* taskId, int32_t milliSec) override;
  // Collects a task's result: a histogram goes to the address recorded with
  // the task (any other address is refused, 0xA0078011); a failed task
  // answers 0xA0078015.
  int32_t KO_MPI_VPC_GetProcessResult(int32_t chn, uint32_t taskId, int32_t milliSec) override;
  int32_t KO_MPI_VPC_CropResizeMakeBorder(int32_t chn, const koVPC_PIC_INFO* sourcePic,
                                          const koVPC_CROP_RESIZE_BORDER_REGION* cropResizeMakeBorderInfo,
                                          uint32_t count, uint32_t* taskId, int32_t milliSec) override;
  int32_t KO_MPI_VPC_ConvertColor2Yuv420(int32_t chn, const koVPC_PIC_INFO* sourcePic, koVPC_PIC_INFO* destPic,
                                         uint32_t* taskId, int32_t milliSec) override;
  int32_t KO_MPI_VPC_CopyMakeBorder(int32_t chn, const koVPC_PIC_INFO* sourcePic, koVPC_PIC_INFO* destPic,
                                    koVPC_MAKE_BORD_INFO border, uint32_t* taskId, int32_t milliSec) override;
  int32_t KO_MPI_VPC_CalcHist(int32_t chn, const koVPC_PIC_INFO* sourcePic, VPC_HISTOGRAM_CONFIG_S* histConfig,
                              uint32_t* taskId, int32_t milliSec) override;
  int32_t KO_MPI_VPC_PyrDown(int32_t chn, const koVPC_PIC_INFO* sourcePic, const koVPC_PIC_INFO* destPic,
                             uint32_t filterLevel, const int8_t gaussianFilter[][5], uint16_t divisor,
                             koVPC_MAKE_BORD_INFO border, uint32_t* taskId, int32_t milliSec) override;
  int32_t KO_MPI_VPC_BatchCropResizePaste(int32_t chn, const koVPC_PIC_INFO* sourcePic[], uint32_t picCount,
                                          const koVPC_CROP_RESIZE_PASTE_REGION* cropResizePasteInfo,
                                          const uint32_t regionCount[], uint32_t* taskId, int32_t milliSec) override;
  int32_t KO_MPI_VPC_BatchCropResizeMakeBorder(int32_t chn, const koVPC_PIC_INFO* sourcePic[], uint32_t picCount,
                                               const koVPC_CROP_RESIZE_BORDER_REGION* cropResizeMakeBorderInfo,
                                               const uint32_t regionCount[], uint32_t* taskId,
                                               int32_t milliSec) override;
  int32_t KO_MPI_VPC_EqualizeHist(int32_t chn, const koVPC_PIC_INFO* sourcePic, koVPC_PIC_INFO* destPic,
                                  const VPC_LUT_REMAP* lutRemap, uint32_t* taskId, int32_t milliSec) override;

  // A transport or device code to the result of a request: 1 to 62 become
  // 0xA0078000 | code (16 logs "device not connected, ..."); any other value
  // is returned unchanged.
  virtual int32_t WrapperError(int code) const;

  // The channel buffer of (device, channel), 0 when none (tests).
  uint64_t ChnBufferForTest(int32_t devId, int32_t chn) const;
  // Tests: `hook(context)` runs in each KO_MPI_VPC_CreateChn right after
  // the create published its buffer and before it posts its request, with
  // no lock held (null: none). Set while no create runs.
  void SetAfterPublishForTest(void (*hook)(void*), void* context) {
    afterPublishForTest_ = hook;
    afterPublishContext_ = context;
  }

 private:
  struct ChnEntry;
  struct ChnBuffers;

  // The argument checks of a task operation: pointers in the row's order,
  // its range check, the time-out. 0 or the refusal's code.
  uint32_t CheckTaskArgs(const log::CallSite& site, const VpcTaskOp& op, std::initializer_list<const void*> pointers,
                         uint32_t rangeValue, int32_t milliSec);
  uint32_t CheckPyramidPara(const VpcTaskOp& op, std::initializer_list<const void*> pointers, uint32_t filterLevel,
                            int32_t milliSec);
  // A task operation after its checks: context, reservation, request,
  // registration. `batchTotal` 0 sends a single task.
  int32_t SendTask(const log::CallSite& site, const VpcTaskOp& op, int32_t chn, uint32_t batchTotal,
                   VpcPayload& payload, uint32_t* taskId, int32_t milliSec, uint64_t histAddr);
  int32_t RunTask(const log::CallSite& site, const VpcTaskOp& op, int32_t chn,
                  std::initializer_list<const void*> pointers, uint32_t rangeValue, VpcPayload& payload,
                  uint32_t* taskId, int32_t milliSec, uint64_t histAddr = 0);
  int32_t RunBatch(const log::CallSite& site, const VpcTaskOp& op, int32_t chn, const koVPC_PIC_INFO* const* sourcePic,
                   uint32_t picCount, const void* regions, uint32_t regionBytes, const uint32_t* regionCount,
                   uint32_t* taskId, int32_t milliSec);
  // The mapped code of a failed request, reported once unless its buffer was
  // empty.
  int32_t Finish(uint32_t raw, int32_t chn, const char* apiName);
  // The channel buffer: allocated (0 or the code of the allocation), freed.
  int32_t AllocChnBuffer(int32_t devId, uint64_t* addr);
  void FreeChnBuffer(const log::CallSite& site, uint64_t addr);
  // The buffer of a create whose request failed, after its `outcome`: kept
  // for good (one line) while the device may use it, freed otherwise (the
  // rule of ovra_dev_hdc.h, "Keep for good only what the device may still
  // use").
  void DropChnBuffer(const log::CallSite& site, int32_t devId, int32_t chn, const PostOutcome& outcome,
                     uint64_t addr);
  // A buffer handed to the device of connection `connection` that no
  // channel of this proxy holds any more: freed once that device ended,
  // kept for good (one line) otherwise. Nothing for 0.
  void SettleChnBuffer(const log::CallSite& site, int32_t devId, int32_t chn, uint64_t addr, uint64_t connection);
  // A channel just claimed on connection `generation` starts clean: its
  // task context is cleared and the channel's entry becomes the create's,
  // a buffer still recorded in it (of an earlier connection) settled. False,
  // nothing changed, when a create of a later connection owns them.
  bool StartClean(const log::CallSite& site, int32_t devId, int32_t chn, VpcChanContext* ctx, uint64_t generation);
  // The create's buffer into its entry, with `published` while the create
  // has not ended (null for a buffer the device already took); false when
  // a create of a later connection took the entry meanwhile.
  bool PublishChnBuffer(int32_t devId, int32_t chn, uint64_t generation, uint64_t addr,
                        PublishedBuffer* published = nullptr);
  // A create's end with the buffer it published: the entry no longer points
  // to `published`; with `withdraw` (the create failed) the buffer is taken
  // out of the entry again while it is still the create's. Where the buffer
  // stands: still the create's, handed back to it, or let go by a destroy.
  PublishedEnd EndChnBuffer(int32_t devId, int32_t chn, uint64_t generation, uint64_t addr,
                            PublishedBuffer* published, bool withdraw) noexcept;
  // A create's buffer handed back to it, after its post's `outcome`: freed
  // when the request never left or was refused, else settled by the device
  // of the create's connection.
  void ReturnedChnBuffer(const log::CallSite& site, int32_t devId, int32_t chn, const PostOutcome& outcome,
                         uint64_t addr, uint64_t connection);
  // A channel the device of connection `connection` created that the host
  // cannot take: destroyed on the device when it can be addressed, its
  // buffer freed only then.
  void AbandonDeviceChn(const log::CallSite& site, int32_t devId, uint32_t chn, uint64_t addr, uint64_t connection);
  ChnEntry& Entry(int32_t devId, int32_t chn);

  std::unique_ptr<ChnBuffers> buffers_;
  void (*afterPublishForTest_)(void*) = nullptr;
  void* afterPublishContext_ = nullptr;
};

}  // namespace ovra
