// The JPEG decode processor: the process-wide owner of the JPEG decode
// channels of every device on chip types 5 and 7. The JPEG decode manager
// calls it for every decode of the media API and of the descriptor-API
// bridge: channel creation and destruction, the channel operations, the
// parameter checks of a decode request, the decode workspaces of rotated
// pictures, result fetches and the image queries. The task engine calls its
// completion handler (HandleCQNotify, registered for stream type 2).
//
// Per device, Init makes three tables of 256 entries, one per channel
// number: the channel contexts (JpegdChnlContext, an empty slot for a
// channel never created or destroyed), the task sequence counters and the
// channel mutexes. Every channel operation works on the calling thread's
// current device (Runtime::GetDeviceId); channel numbers outside 0 to 255
// answer 0xA0058002.
//
// Two variants derive from it, chosen by the run mode: JpegdProcessorHost
// (run mode 1; the stream lies in device memory and is copied to the host to
// be read) and JpegdProcessorDevice (run mode 0; read in place). The eight
// pure operations are theirs. The companion-entry builders
// (SoftDecodeOperator, SoftRotateOperator) are constant and name a task
// record by its host address, which must stay valid until the launch call
// returns (the runtime copies its 272 bytes then).
//
// Thread-safe. Lock order: a channel mutex (never two at once) -> the task
// engine's device lock (stream allocation and release) -> the channel
// context's leaf mutexes. The completion handler takes no processor mutex
// (it reads tables and slots with atomic shared-pointer loads), only the
// context's map and completion mutexes, and holds its anchor's lock shared,
// which the destructor takes exclusively. Waits: GetResult up to its
// timeout (negative: 2147483647 ms) without the channel mutex, holding a
// channel reference; DestroyChn until no caller holds the channel (1 ms
// polls), then, under the channel mutex, until every task out of the pool
// came back (ended by completions, or by the engine's Stop with result
// 0x100), then, without the mutex, until the events its caller-stream
// launches recorded behind their use of the channel workspaces, and those
// the engine recorded behind refused launches' entries, completed;
// LaunchTask and LaunchSoftTask up to their timeout for a free record,
// without the channel mutex, holding a channel reference; the caller-stream
// launches hold the channel mutex for the whole call and wait for nothing
// (workspaces they replace are retired, freed once every launch holding them
// ran); the destructor until the caller-stream entries whose command lists
// it holds ran (DeferredRelease).
//
// Decode launches (JpegdLaunch.cpp): LaunchTask (hardware decode entry,
// software-decode entry, rotation entry) and LaunchSoftTask submit one
// vector of entries on the channel's engine stream under a task uid; the
// caller-stream launches (LaunchTaskForTvl, LaunchSoftTaskForTvl) submit on
// the caller's runtime stream and answer the final output description at
// once; CreateTlvListForOpKernel builds the entries of a graph operator into
// the caller's memory and launches nothing. Memory of a channel launch: the
// host TLV lists are freed before the call returns; the command lists of the
// decode and vision rotation entries are booked in the channel context under
// the pool record and freed at the fetch or the drain; after an engine
// answer of -2 that came once the entries were queued they go, with the
// task's workspaces, behind the event the engine recorded after them (the
// channel's deferred-release list, released at a later launch or waited for
// by DestroyChn; see DeferredRelease.h), and info.entriesMayRun is set so
// that no software decode runs beside them. Command lists
// of the caller-stream launches go to the processor's deferred-release list
// (an event of the library's own recorded after the launch); the channel
// workspaces they decode into are held by the channel's own list the same
// way, one hold per launch on the one shared set.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "base/PlatformInfo.h"
#include "base/ovra_log.h"
#include "engine/CmdBuf.h"
#include "engine/DeferredRelease.h"
#include "engine/Sqe.h"
#include "engine/NotifyAnchor.h"
#include "engine/WexaDevNotifyMgr.h"
#include "jpeg/JpegChnlTables.h"
#include "jpeg/JpegdChnlContext.h"
#include "jpeg/JpegdRotateHandler.h"
#include "jpeg/JpegdTaskInfo.h"
#include "ko_common.h"
#include "ko_mpi_vdec.h"
#include "ko_mpi_vpc.h"

namespace Ovra {
namespace Jpegd {

class JpegdProcessor {
 public:
  static constexpr int32_t kChnNum = 256;
  static constexpr uint32_t kTlvBufSize = 8192;        // host TLV list of a launch
  static constexpr uint32_t kCmdListSize = 8192;       // read-only command list of a decode entry
  static constexpr uint32_t kMaxTlvNodes = 256;
  static constexpr uint32_t kOpKernelTlvSize = 20480;  // graph path: the TLV list at the argument memory's start
  static constexpr uint32_t kOpKernelArgsSize = 40960; // graph path: the least argument memory
  static constexpr uint32_t kOpKernelSqeWords = 32;    // graph path: the two entries

  // The processor of the run mode, made on the first call (concurrent first
  // calls included) and kept until process exit; empty for a run mode other
  // than 0 and 1 or when it could not be made.
  static std::shared_ptr<JpegdProcessor> Instance();
  // A new processor of the current run mode: JpegdProcessorHost for 1,
  // JpegdProcessorDevice for 0, empty otherwise or when allocation fails. It
  // replaces the completion callback of stream type 2.
  static std::shared_ptr<JpegdProcessor> CreateJpegdProcessor();

  // Waits for a completion callback in progress on this processor, then
  // drops the tables (the contexts go with them; streams and workspaces of
  // channels never destroyed are not freed).
  virtual ~JpegdProcessor();
  JpegdProcessor(const JpegdProcessor&) = delete;
  JpegdProcessor& operator=(const JpegdProcessor&) = delete;

  // ---- the run-mode variants' operations -------------------------------------
  // Analyses the stream's headers into `info` (host: through a host copy left
  // in info.hostStreamBuf, also when the analysis fails). 0 or a media code.
  virtual uint32_t ParseStream(const ko_vdec_stream& stream, JpegdInfo& info) = 0;
  // Frees a host stream copy and zeroes `buffer` (host); nothing (device).
  virtual void FreeStreamBufMem(uint64_t& buffer) = 0;
  // Frees rotateInfo.chipOutAddr and zeroes it (device); nothing (host).
  virtual void FreeChipOutBuffer(OutPicInfo& outPicInfo) = 0;
  // Puts the stream record into tasks[0] (host: with a host copy of the data,
  // made into `hostBuf` unless it holds one). 0 or a media code.
  virtual uint32_t SetTaskInfo(const ko_vdec_stream* stream, std::vector<TaskInfo>& tasks, uint64_t& hostBuf) = 0;
  // Takes the data address and length of the bridge's 40-byte stream record.
  virtual uint32_t SetStreamInfo(ko_vdec_stream& stream, const ko_img_stream_enhance* enhance) = 0;
  // Copies a command buffer's bytes to the device (host); 0 (device).
  virtual uint32_t CopyCmdBufToHost(CmdBuf cmdBuf) = 0;
  // Turns the decoded picture upright on this CPU (device); nothing (host).
  virtual void RotateOutputYuv(TaskInfo& task) = 0;
  // The output description of a software decode: sizes, format, strides.
  virtual void SetSoftDecodePicInfo(TaskInfo& task, const JpegdInfo& info) = 0;

  // ---- devices ------------------------------------------------------------------
  // Makes the device's missing tables (sequence counters, mutexes, channel
  // slots, in that order): 0; 0xA005800C ("Make shared failed", the tables
  // made before staying); 0xA0058001 for a device id outside [0, 1124).
  uint32_t Init(int32_t devId);
  // 0 when the device has all three tables; else "dev[%d] jpegdprocessor has
  // not been initialized", EN9999, 0xA0058015.
  uint32_t CheckInit(int32_t devId) const;

  // ---- channels -------------------------------------------------------------------
  // Every operation answers 0xA0058015 without a current device or when it is
  // not initialised, 0xA0058002 for a channel number outside [0, 256), and
  // 0xA0058005 for a channel not created ("EN0005"), unless it says otherwise.

  // Creates the channel, with an engine stream of type 2 of its own unless
  // `forTvl`: 0; 0xA0058004 when it exists ("EN0005"; it stays untouched);
  // 0xA005800C; 0xA0058015 when no stream can be had (the slot is emptied).
  uint32_t CreateChn(int32_t chn, bool forTvl);
  // Waits until no caller holds the channel, takes back every task out of
  // the pool (their workspaces freed), retires the channel workspaces, frees
  // the own stream, empties the slot, then, with the channel mutex released,
  // waits until the device ran the channel's caller-stream launches that
  // used the workspaces and frees them (those whose event failed stay
  // allocated): 0. 0xA0058015 when the stream cannot be given back: the
  // channel stays created, drained, its workspaces freed.
  uint32_t DestroyChn(int32_t chn);
  // One caller reference on a created channel of `devId`; false otherwise.
  bool GetChan(int32_t devId, int32_t chn);
  void PutChan(int32_t devId, int32_t chn);
  // 0 for a created channel; else "An error occurred on channel resource %d.
  // Reason: dev[%d] channel[%d] has not been created\n", EN0005, 0xA0058005.
  // The caller holds the channel mutex.
  uint32_t CheckChanValid(int32_t devId, int32_t chn) const;
  // The channel's poll descriptor (-1 when it cannot be opened), or a code.
  int32_t GetFd(int32_t chn);
  void CloseFd(int32_t chn);
  // Payload type 26, the pending count in the third and fourth words; bytes
  // 4-7, 16-27 and 64-79 zeroed, the others left.
  void QueryStatus(int32_t chn, ko_vdec_chn_status& status);
  uint32_t StartRecvStream(int32_t chn);
  uint32_t StopRecvStream(int32_t chn);
  // Interval 0: EN0001, 0xA0058003 before any channel check.
  uint32_t SetPerfInterval(int32_t chn, uint32_t interval);
  // Not while the channel receives streams (0xA0058009); modes 0 to 2
  // (0xA0058003 otherwise).
  uint32_t SetJpegdPrecisionMode(int32_t chn, ko_jpegd_precision_mode mode);
  // Waits up to `timeoutMs` for the oldest completed task and hands it to
  // the caller: the output picture into `frame`, the stream record it was
  // launched with into `stream`. 0 (a task that failed on the device sets
  // the result word at byte 200 to 1); 0xA005800E when nothing completed in
  // time; 0xA0058005 (reported twice) for a channel not created.
  uint32_t GetResult(int32_t chn, ko_video_frame_info* frame, ko_vdec_stream* stream, int32_t timeoutMs);
  // The completion callback: files the task of `uid` as completed with the
  // result's code. Drops, with EN9999, a channel above 255 ("invalid
  // chn[%d]") and a device id, table, slot or uid without a task in flight
  // ("dev[%d] invalid uid for chn[%d]").
  void HandleCQNotify(uint64_t uid, CQ_RESULT* result);

  // The context in the channel's slot (null for an empty one or a device
  // without tables), shared with the caller; the launch paths take their
  // records from it.
  std::shared_ptr<JpegdChnlContext> ChnlContextOf(int32_t devId, int32_t chn) const { return LoadCtx(devId, chn); }

  // The next task uid of the channel: chn << 32 | counter after increment.
  uint64_t NextTaskUid(int32_t devId, int32_t chn);
  // Sets the channel's sequence counter (tests of the numbering).
  void SeedTaskSeq(int32_t devId, int32_t chn, uint32_t value) { tables_.SeedSeq(devId, chn, value); }

  // ---- decode workspaces ----------------------------------------------------------
  // Without a rotation flag: 0, nothing. Else allocates the workspaces (per
  // task when `kompi`, else the channel's), keeps the
  // caller's output address in userOutAddr and points picInfo.vir_addr and
  // rotateInfo.chipOutAddr at workspace 1 of two, 0 of one.
  uint32_t SetWorkspace(int32_t chn, TaskInfo& task, bool kompi);
  // The workspace size (into rotateInfo.workspaceSize) and count.
  void GetWorkspaceSizeAndCount(TaskInfo& task, uint32_t& count) const;
  // 0, or 0xA005800C ("malloc device image buffer failed") with none left.
  uint32_t SetKompiWorkspace(int32_t chn, TaskInfo& task, uint32_t count);
  // Keeps channel workspaces that are large and many enough; retires the
  // others (freed once every caller-stream launch that holds them ran, on
  // whichever stream; no stream is synchronised) and allocates new ones.
  // 0xA005800C ("SetTvlWorkspace failed\n").
  uint32_t SetTvlWorkspace(int32_t chn, TaskInfo& task, uint32_t count);
  // With a rotation flag: frees every task workspace (a failure: "FreeKompiWorkspace
  // %lu failed", EN9999, the next is tried) and empties the list.
  void FreeKompiWorkspace(TaskInfo& task);
  // Retires the channel's workspaces: freed at once, or once the caller-
  // stream launches that hold them ran.
  void FreeTvlWorkspace(int32_t devId, int32_t chn);
  // Makes a picture side even as the precision mode says: mode 0 rounds a
  // subsampled side down, mode 1 up; mode 2 rounds every side down.
  void AlignedByPrecisionMode(uint32_t& value, ko_jpegd_precision_mode mode, bool subsampled) const;
  // After a rotation: the caller's output address and the rotated size,
  // strides and buffer size back into the record. Nothing without a flag.
  void ReturnRotateInfo(TaskInfo& task) const;

  // ---- rotation of decoded pictures -------------------------------------------------
  // The parse result's sizes, orientation, raw format and software flag into
  // the record, then CheckRotateSupported.
  void GetRotateInfo(TaskInfo& task, const JpegdInfo& info) const;
  // Orientations 2 to 8 set exactly one of vpcRotate and cpuRotate; any
  // other sets neither.
  void CheckRotateSupported(TaskInfo& task) const;
  // Whether the vision engine can turn the picture: its format (or, for
  // 10000, the raw format) and the larger sides before and after the turn
  // against 8192 (chip types 7 and 8) or 4096.
  bool CheckVpcRotateSupported(const TaskInfo& task) const;
  // Appends the record's rotation entry to `sqes` (nothing without a flag):
  // the CPU-rotation entry, or the vision entry whose host TLV buffer comes
  // back in `tlvBuf` and whose command list (words 14 and 15) stays the
  // caller's. 0, or 0xA0058015 ("jpegd get rotation sqe failed\n") with
  // nothing appended.
  uint32_t GetRotationSqe(TaskInfo& task, std::vector<Sqe>& sqes, void*& tlvBuf);
  // The vision entry (sixteen words) of a record with vpcRotate (0 and
  // nothing otherwise): 0, the vision manager's refusal converted into this
  // module, or 0xFFFFFFFF when no manager could be made.
  uint32_t GetVpcRotationSqe(TaskInfo& task, uint32_t* sqe, uint64_t& tlvBuf);
  // Makes the sizes before and after the turn even where the output format
  // subsamples, as the precision mode says; the strides after the turn
  // follow the new sizes.
  void SetAlignedWidthAndHeight(RotateInfo& rotate, ko_vdec_pic_info& pic, ko_jpegd_precision_mode mode) const;
  // The chroma class of a pixel format (0 for any format not listed).
  void GetImageType(ko_pixel_format format, ImageType& type) const;
  // Loads the CPU rotation handler from the record's output description.
  void SetRotateInfo(JpegdRotateHandler& handler, OutPicInfo& outPicInfo) const;

  // ---- parameter checks of a media-API decode ---------------------------------------
  // Region offsets first (nothing else is checked with any offset set), then
  // the buffer size, then the output format for the raw format. 0, or
  // 0xA0058003 / 0xA0058008 with the check's log and report.
  uint32_t ParameterCheck(const ko_vdec_pic_info& pic, const JpegdInfo& info) const;
  // ParameterCheck's step: buffer_size against the size the picture needs in
  // the output format (rotBufSize for 10000): 0 or 0xA0058003 ("EN0001"),
  // the refusal naming `site`.
  uint32_t ParameterCheckForBufSize(const ovra::log::CallSite& site, const ko_vdec_pic_info& pic,
                                    const JpegdInfo& info) const;
  uint32_t ParameterCheckForRegionDec(const ko_vdec_pic_info& pic, const JpegdInfo& info) const;
  uint32_t ParameterCheckForFormat(const ko_vdec_pic_info& pic, const JpegdInfo& info) const;
  uint32_t ParameterCheckFor400RawFormat(uint32_t format) const;
  uint32_t ParameterCheckFor420RawFormat(uint32_t format) const;
  uint32_t ParameterCheckFor422RawFormat(uint32_t format) const;
  uint32_t ParameterCheckFor440RawFormat(uint32_t format) const;
  uint32_t ParameterCheckFor444RawFormat(uint32_t format) const;

  // ---- queries ------------------------------------------------------------------------
  uint32_t GetPicBufSize(const ko_pic_buf_attr& attr) const;
  // The size after orientation, the larger of the two buffer sizes and the
  // raw format (not a pixel format). The analysis's code on failure.
  uint32_t GetImageInfo(const ko_vdec_stream* stream, ko_img_info* info) const;
  // The same, the component count through a non-null `components`, and an
  // "Image Info: ..." line.
  uint32_t GetImageInfoForTvl(const ko_vdec_stream* stream, ko_img_info* info, int32_t* components) const;

  // ---- decode launches -----------------------------------------------------------------
  // A hardware decode on the channel's engine stream: 0 once the entries are
  // submitted (fetch the result with GetResult). Refusals give back what the
  // call took (record, uid, workspaces, buffers, the channel reference):
  // 0xA0058006 for a null argument; 0xA0058002 for a channel number outside
  // [0, 256); 0xA0058005 for a channel not created;
  // 0xA0058009 for a channel not receiving; 0xA005800F when no record frees
  // up within `timeoutMs` (no log); the record, workspace, TLV and command-
  // list codes; 0xA0058015 for a refused rotation or submission. After an
  // engine answer of -2 that came once the entries were queued, the command
  // lists and the workspaces are freed once the device ran them (the
  // engine's event), and info.entriesMayRun is 1.
  uint32_t LaunchTask(int32_t chn, const ko_vdec_stream* stream, ko_vdec_pic_info* pic, JpegdInfo& info,
                      int32_t timeoutMs);
  // The same for a picture the control CPU decodes: one software-decode
  // entry, and a rotation entry where the orientation asks for one.
  uint32_t LaunchSoftTask(int32_t chn, const ko_vdec_stream& stream, ko_vdec_pic_info& pic, JpegdInfo& info,
                          int32_t timeoutMs);
  // The TLV list of `tasks` in `tlvBuf` (`size` bytes) and the hardware
  // decode entry with its command list (8192 bytes of read-only memory,
  // named in words 14 and 15 also when its generation failed; the caller
  // frees it). `launch` keeps word 0's bit 15. 0; the parser's code of this
  // module or 0xA0058015; 0xA0058010 for more than 256 nodes; 0xA005800C
  // without read-only memory; 0xA0058015 when the list cannot be generated.
  uint32_t CreateTlvList(std::vector<TaskInfo>& tasks, void*& tlvBuf, uint32_t size, Sqe& sqe, bool launch) const;
  // A hardware decode on the caller's runtime `stream`: 0 with the final
  // output description (rotated size, the caller's own address) in `*pic`,
  // which is written only on success. The command lists are released once
  // an event recorded after the entries completed.
  uint32_t LaunchTaskForTvl(int32_t chn, const ko_img_stream_enhance* imgStream, ko_vdec_pic_info* pic,
                            JpegdInfo& info, void* stream);
  uint32_t LaunchSoftTaskForTvl(int32_t chn, const ko_img_stream_enhance* imgStream, ko_vdec_pic_info* pic,
                                JpegdInfo& info, void* stream);
  // A graph operator's decode: the hardware entry into sqeOut[0..15], the
  // software-decode entry into sqeOut[16..31], the TLV list at byte 0 and
  // the task record at byte 20480 of `args` (at least 40960 bytes:
  // 0xA005800C otherwise). Launches nothing; the command list named by the
  // first entry is the graph side's.
  uint32_t CreateTlvListForOpKernel(const ko_img_stream_enhance* imgStream, ko_vdec_pic_info* pic, uint32_t* sqeOut,
                                    void* args, uint32_t argsSize);
  // The output buffer size of the stream's picture in pic->picture_format,
  // after its EXIF orientation, into pic->picture_buffer_size.
  uint32_t GetPicBufSizeForTvl(const ko_vdec_stream* stream, ko_pic_info* pic);
  // Caller-stream command lists not yet released.
  size_t PendingCallerCmdLists() const { return callerCmdLists_.Pending(); }

  // ---- companion entries ----------------------------------------------------------------
  // Type 1; word 3 is 1 when a hardware decode entry precedes this one (the
  // record's needSoftDecode is 0), 0 otherwise. Never fails.
  Sqe SoftDecodeOperator(const TaskInfo& task) const;
  // Type 2; words 3 to 15 zero. Never fails.
  Sqe SoftRotateOperator(const TaskInfo& task) const;

  uint32_t ChipType() const { return chipType_; }

 protected:
  // Reads the chip type and registers the completion callback of stream
  // type 2, replacing any earlier one.
  JpegdProcessor();

  // The vision manager's rotation entry, asked of a short-lived manager of
  // this call's own: 0, or the refusal converted into this module's code
  // (0xFFFFFFFF when no manager could be made), its lines naming `site` (the
  // rotation entry's build). A seam for tests.
  virtual uint32_t VisionRotationSqe(const ovra::log::CallSite& site, ko_vpc_pic_info& src, ko_vpc_pic_info& dst,
                                     uint32_t orientation, uint32_t* sqe, uint64_t& tlvBuf,
                                     std::vector<uint64_t>& buffers);

 private:
  using ContextPtr = std::shared_ptr<JpegdChnlContext>;
  // A created channel with its mutex held.
  struct LockedChannel {
    std::unique_lock<std::mutex> lock;
    ContextPtr ctx;
  };

  ContextPtr LoadCtx(int32_t devId, int32_t chn) const { return tables_.Load(devId, chn); }
  void StoreCtx(int32_t devId, int32_t chn, ContextPtr ctx) { tables_.Store(devId, chn, std::move(ctx)); }
  // 0 for a channel number of the tables, else an error line, EN9999 and
  // 0xA0058002, both naming `site`.
  static uint32_t CheckChnRange(const ovra::log::CallSite& site, int32_t devId, int32_t chn);
  // The calling thread's device, initialised: 0 and the device id, else the
  // code.
  uint32_t CurrentDevice(int32_t& devId) const;
  // The channel number in range (0xA0058002 otherwise), its mutex locked,
  // then CheckChanValid: 0 with the channel held.
  uint32_t LockChannel(int32_t devId, int32_t chn, LockedChannel& channel) const;
  // CurrentDevice, `before` (a non-zero answer ends the call), LockChannel,
  // then `under` on the held channel.
  template <typename Before, typename Under>
  uint32_t ChannelAction(int32_t chn, Before before, Under under);
  // Drains the held channel's tasks out of the pool (DestroyChn).
  void DrainTasks(JpegdChnlContext& ctx);
  // Steps shared by the launches, in JpegdLaunch.cpp; each logs and reports
  // on behalf of the launch's `site`. A launch's user reference on its
  // channel is held by its LaunchCtx from HoldForLaunch on and given back
  // when the LaunchCtx goes, on every path.
  struct LaunchCtx;
  uint32_t HoldForLaunch(const ovra::log::CallSite& site, int32_t chn, bool lineFeed, LaunchCtx& launch);
  // Gives back a pool record filed under `uid`, with its booking if made.
  void UndoPoolRecord(LaunchCtx& launch, TaskInfo* task, uint64_t uid);
  uint32_t SubmitOnChannel(const ovra::log::CallSite& site, LaunchCtx& launch, TaskInfo& task, uint64_t uid,
                           std::vector<Sqe>& sqes, void* cmdList, void*& rotTlv);
  uint32_t HoldCallerChannel(int32_t chn, const ko_img_stream_enhance* imgStream, ko_vdec_pic_info* pic,
                             LockedChannel& channel, int32_t& devId);
  // After the launch of a record with a rotation, the channel's workspaces
  // are held until an event recorded on `stream` completed; the caller holds
  // the channel mutex. `launched` is raised once the runtime took (or
  // refused) the entries: the command lists are this call's from then on,
  // freed or deferred here, never by the caller's undo.
  uint32_t FinishCallerLaunch(const ovra::log::CallSite& site, JpegdChnlContext& ctx, int32_t chn, int32_t devId,
                              TaskInfo& task, std::vector<Sqe>& sqes, void* stream, void* cmdList, void*& rotTlv,
                              ko_vdec_pic_info* pic, bool& launched);
  // SetWorkspace's step 4; its line names `site`.
  void PointAtWorkspaces(const ovra::log::CallSite& site, TaskInfo& task, uint32_t count) const;
  void ReleaseLaunchWorkspaces(TaskInfo& working, TaskInfo* pool);
  // DestroyChn's work under the channel mutex, no caller holding the
  // channel; `holds` receives the holds on its workspaces, to be waited for
  // once the mutex is released. Its lines name `site`, DestroyChn's.
  uint32_t DestroyLocked(const ovra::log::CallSite& site, int32_t devId, int32_t chn, JpegdChnlContext& ctx,
                         std::vector<DeferredRelease::Entry>& holds);

  JpegChnlTables<JpegdChnlContext> tables_;
  uint32_t chipType_;
  std::shared_ptr<NotifyAnchor<JpegdProcessor>> anchor_;
  // Command lists of the caller-stream launches, freed once the library's
  // event recorded after each launch has completed (at the next caller-
  // stream launch, at DestroyChn, at the latest when the processor goes).
  DeferredRelease callerCmdLists_;
};

}  // namespace Jpegd
}  // namespace Ovra
