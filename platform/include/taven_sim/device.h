// Control API of the simulated device behind the runtime and driver stand-ins.
//
// The simulated device keeps the state a real accelerator runtime keeps:
// contexts (current per thread), streams with per-stream task ids, report
// groups with their queued completion reports, and tracked memory blocks
// (device, page-locked host and read-only driver memory). Tests, benchmarks
// and the example steer how launched work completes and read back what was
// launched:
//   - report scripting: every launch of a submission entry on a stream of a
//     report group yields one completion report, by default at once with
//     error 0, carrying the task id of the launch's last entry and the entry
//     type of its first; ScriptReports changes that for the next launches
//     (delayed, held until released, dropped, with an error byte, posted
//     and delivered before the launching thread's rtGetTaskIdAndStreamID
//     returns, or with the entries themselves run only when released);
//   - launch records: control words, entry bytes, descriptor bytes, kernel
//     names and argument blocks of every launch, copied during the call;
//   - kernel handlers: a control-CPU kernel launch (rtCpuKernelLaunch, or a
//     kernel task of a multiple-task launch) runs the handler registered for
//     its library and kernel name, on the launching thread, after the work
//     queued on its stream before it;
//   - posting reports directly, and waiting until every posted report has
//     been handed to a waiter's callback.
// Allocation arguments (sizes, memory types, flags) are recorded as calls of
// the stand-in's own name (taven_sim::Calls("halMemAlloc"), ...).
//
// Thread-safe: every function may be called from any thread at any time. The
// device's state is never destroyed, so that libraries may still call the
// runtime from their static destructors.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "taven/runtime.h"

namespace taven_sim {

// ---------------------------------------------------------------------------
// Report scripting.
enum class ReportMode {
  kAtOnce,             // posted into the stream's group during the launch
  kDelayed,            // posted, deliverable delay_ms after the launch
  kHeld,               // kept until ReleaseHeldReports()
  kDropped,            // never posted
  kBeforeTaskIdQuery,  // posted when the launching thread asks for its task id,
                       // which returns only after a waiter's callback for the
                       // report has returned (at most 5 s)
  kRunsLater,          // the entries are accepted but run later: at
                       // ReleaseHeldReports, or at a synchronisation or the
                       // destruction of their stream. Then the JPEG encoder
                       // writes, the launch's control-CPU kernels run and the
                       // report is posted. The launch names every block its
                       // entries carry: each hardware entry's command list and
                       // the blocks that list's TLV values held addresses of
                       // when the driver made it, the encoder's output and
                       // result area, and the blocks a control-CPU kernel's
                       // argument block holds addresses of (a value is an
                       // address when it is a little-endian 64-bit word, at a
                       // multiple of 4 bytes of its element or block, that
                       // falls into live memory). A launch with a named block
                       // that is no longer the block it was runs nothing and
                       // counts in FreedMemoryNamedCount. An event recorded on
                       // the stream after such a launch completes once it ran.
};

struct ReportScript {
  ReportMode mode = ReportMode::kAtOnce;
  int delay_ms = 0;   // kDelayed
  uint8_t error = 0;  // the report's error byte
  int count = 1;      // launches the script applies to; < 0: every launch until cleared
};

// Appends a script; launches consume scripts in the order they were queued,
// and launch with the default (at once, error 0) when none is left.
void ScriptReports(const ReportScript& script);
void ClearReportScripts();
// Posts every held report into its stream's group (dropped when the group is
// gone) and runs, in launch order, the launches whose entries run later;
// answers how many were held (both kinds).
size_t ReleaseHeldReports();
size_t HeldReportCount();

// Benchmark mode of a device that completes at once: while a sink is set,
// every report that would be posted at once (ReportMode::kAtOnce) is handed to
// the sink instead, on the launching thread, before the launch call returns
// and so before the launcher asks for its task id; the report is not posted
// into the group. An empty sink ends the mode. The sink runs with no lock of
// the device held.
using ReportSink = std::function<void(tagOvraGrpRptInfo* report)>;
void DeliverReportsOnLaunch(ReportSink sink);

// Posts a report into the group of stream `streamId` of device `devId`, as the
// device would; false when no such stream reports to a group.
bool PostReport(const tagOvraGrpRptInfo& report);
// Waits until every report posted so far (delayed ones included) has been
// handed to a waiter's callback and the callback returned; false on time-out.
bool WaitReportsDelivered(int timeout_ms);

// ---------------------------------------------------------------------------
// Streams and task ids.
struct StreamInfo {
  void* stream = nullptr;        // the rtStream_t handle
  int32_t device = 0;
  uint32_t id = 0;               // unique per device, never reused
  void* context = nullptr;       // context it was created in (null: none)
  void* group = nullptr;         // report group, null for rtStreamCreate streams
  uint32_t next_task_id = 0;     // task id the next entry launched on it gets
};

std::vector<StreamInfo> Streams();
// Sets the 32-bit task id (flip count << 16 | id) that the next entry launched
// on the stream gets; false when there is no such stream.
bool SetNextTaskId(int32_t device, uint32_t streamId, uint32_t taskId);

struct ContextInfo {
  void* context = nullptr;
  int32_t device = 0;
};
std::vector<ContextInfo> Contexts();
// Report groups that exist now (their handles).
std::vector<void*> Groups();

// ---------------------------------------------------------------------------
// Events. The simulated device runs an entry when it is launched, so a
// recorded event completes at once, unless events are held: then every event
// recorded stays incomplete (rtEventQuery answers RT_ERROR_EVENT_NOT_COMPLETE,
// rtEventSynchronize waits, at most 10 s, then answers RT_ERROR_WAIT_TIMEOUT)
// until ReleaseHeldEvents. An event recorded behind entries that run later
// (ReportMode::kRunsLater) stays incomplete until they ran, whatever
// ReleaseHeldEvents does. An event names no stream after its record: the
// stream may be destroyed meanwhile. Destroying a stream runs its entries that
// were to run later first: nothing queued on a stream that is gone runs any
// more. Destroying a context destroys, as a device does, the streams made in
// it (as rtStreamDestroy would) and then the events made in it: their handles
// name nothing from then on, and every call on one, a wait under way
// included, answers RT_ERROR_INVALID_HANDLE.
void HoldEvents(bool hold);
// Completes every held event; answers how many were held.
size_t ReleaseHeldEvents();
// Events created and not yet destroyed: how many, and their handles.
size_t LiveEventCount();
std::vector<void*> LiveEvents();

// ---------------------------------------------------------------------------
// Notifies and device records. Notifies and events carry ids numbered per
// device from 1 (rtGetNotifyID, rtGetEventID). A device kernel records one
// by id; rtNotifyWait and rtStreamWaitEvent queue, in stream order, a wait
// that ends when the record is there (a notify wait takes its record; an
// event stays recorded until rtEventReset, also queued). A wait that nothing
// records fails the synchronisation that runs it with RT_ERROR_WAIT_TIMEOUT
// after the wait limit (default 5000 ms).
// While held, device records are kept until ReleaseHeldDeviceRecords.
void HoldDeviceRecords(bool hold);
size_t ReleaseHeldDeviceRecords();
size_t LiveNotifyCount();
// Negative: back to the default.
void SetStreamWaitLimit(int milliseconds);

// ---------------------------------------------------------------------------
// Host callbacks. rtCallbackLaunch queues its function for the thread the
// stream reports to (rtSubscribeReport); an application's report loop runs
// them by calling ProcessReports with that thread id (the libraries never
// do). A stream that holds a callback, or is subscribed to a thread's
// reports, runs its work (the callbacks, and from then on its kernels, copies
// and waits) on a worker of the machine, in stream order, without a
// synchronisation, as a device stream does; the worker is joined when the
// stream is destroyed. A stream without callbacks runs its queued work at its
// synchronisation or before a later kernel, as before. A blocking callback that no thread
// takes within 10 s is withdrawn and fails the stream with
// RT_ERROR_WAIT_TIMEOUT. Destroying a stream waits for the callback it is
// running; so do not destroy it from inside one of its own callbacks.
//
// Runs, on the calling thread, every callback queued for `thread_id`, after
// waiting up to timeout_ms for the first; answers how many ran (0 when none
// came in time).
int ProcessReports(uint64_t thread_id, int timeout_ms);
// Waits up to timeout_ms until a stream that runs by itself has settled: it
// has nothing queued, or it is blocked in a queued notify or event wait for
// its record (and what is queued behind that wait waits with it); no kernel,
// copy or callback of it is running or about to run. False on time-out, or
// for an unknown stream.
bool WaitStreamSettled(rtStream_t stream, int timeout_ms);
// Subscriptions not yet ended by rtUnSubscribeReport (a destroyed stream's
// included).
size_t SubscriptionCount();

// ---------------------------------------------------------------------------
// Launch records.
struct LaunchedTask {
  uint32_t kind = 0;                 // 0 hardware entry, 1 control-CPU kernel
  uint32_t task_id = 0;              // 32-bit task id the entry received
  std::vector<uint8_t> descriptor;   // the 80-byte descriptor (multiple-task launches)
  std::vector<uint8_t> sqe;          // the 64 entry bytes (hardware kind)
  std::string so_name;               // control-CPU kernel kind ...
  std::string kernel_name;
  std::string op_name;
  std::vector<uint8_t> args;         // ... its argument block, copied
};

struct Launch {
  std::string function;             // "rtGeneralCtrl", "rtMultipleTaskInfoLaunch", "rtCpuKernelLaunch"
  std::vector<uint64_t> control;    // rtGeneralCtrl: the control words, then num and type;
                                    // rtMultipleTaskInfoLaunch: task count and reserved word;
                                    // rtCpuKernelLaunch: block count and argument size
  void* stream = nullptr;
  int32_t device = 0;
  uint32_t stream_id = 0;
  void* context = nullptr;          // the launching thread's current context
  std::vector<LaunchedTask> tasks;  // in launch order
};

std::vector<Launch> Launches();
void ClearLaunches();
// At most this many launches are kept (default 65536); the oldest go first.
void SetLaunchCapacity(size_t launches);

// ---------------------------------------------------------------------------
// Control-CPU kernels.
struct KernelCall {
  std::string so_name;
  std::string kernel_name;
  std::string op_name;         // multiple-task launches only
  uint32_t block_dim = 0;
  std::vector<uint8_t> args;   // a copy of the argument block
  void* stream = nullptr;
  int32_t device = 0;
};

// Answers 0 on success; a non-zero answer is reported by the stream's next
// rtStreamSynchronize as RT_ERROR_KERNEL_FAILED.
using KernelHandler = std::function<int(const KernelCall& call)>;

// Replaces the handler of (library, kernel); an empty handler removes it.
// Launches of a kernel without a handler are recorded and succeed. Some
// kernels have a built-in handler of the machine (the media agent's
// "OvraAgentInit" and "OvraAgentExit" of "libmpi_ovra_kernels.so", see
// taven_sim/hdc.h): a test handler replaces it, and removing the test handler
// brings it back.
void RegisterKernelHandler(const std::string& so_name, const std::string& kernel_name, KernelHandler handler);
// Removes the test handlers; built-in handlers stay.
void ClearKernelHandlers();

// ---------------------------------------------------------------------------
// Built-in device kernel libraries. A launch of a kernel for which no test
// registered a handler runs the built-in handler of (library, kernel) when
// the machine has one; RegisterKernelHandler overrides it and
// ClearKernelHandlers / ResetDeviceCaptures bring it back.
//   "libovra_kernels.so" "OvraGetVersion": writes the configured engine
//   version answer (u32) to the device address at byte 20 of the argument
//   block; a block shorter than 28 bytes or an address outside live device
//   memory fails the kernel.
// The answer is read from TAVEN_SIM_OVRA_VERSION at first use (default 100).
void SetOvraVersionAnswer(uint32_t answer);
uint32_t OvraVersionAnswer();
//   "OvraCreateChannel", "OvraCreateChannelV2": a 36-byte block whose
//   second address (byte 28) is a channel image in live device memory; writes
//   the configured retCode (default 0) at byte 8 of that image.
//   "OvraDestroyChannel", "OvraDestroyChannelV2": a 28-byte block naming a
//   live channel image (byte 20).
//   The operation kernels of image channels ("OvraResize", "OvraCrop", ...,
//   "OvraDecodeJpeg", "OvraEncodeJpeg", "OvraDecodePng"; not their "V2"
//   forms): when done, record the notify or event whose id is the u32 at
//   offset 0 of the channel image named at byte 20 (HoldDeviceRecords holds
//   it back); no such notify or event fails the kernel.
void SetCreateChannelRetCode(uint32_t retCode);
//   Every operation kernel and its "V2" form write the scripted retCode
//   (default 0) into the output picture image named at byte 36 (offset 32 of
//   the picture), or into every picture of the destination batch named there
//   ("OvraBatch..."); "OvraCalcHist" only by its script. "OvraEncodeJpeg" and its "V2"
//   form write the configured encoded size (u32, default 0) into the share
//   buffer named at byte 44. The "V2" forms record nothing.
void SetOvraOperationRetCode(uint32_t retCode);
void SetOvraEncodedSize(uint32_t size);
//   The batch kernels write the retCode into the pictures of the destination
//   batch that its count word names, within the batch's own buffer only; then
//   the configured count, when one is set, into that count word (the count of
//   pictures the device reports back; negative: none, the default).
void SetOvraBatchCountAnswer(int64_t count);
//   With a histogram script, "OvraCalcHist" and its "V2" form write, as the
//   device's kernel does, into the histogram image named at byte 36: the
//   script's dims and lens, the scripted retCode and, at offset 32, the data
//   address named at byte 44; and they number the u32 bins of that data 0, 1,
//   2, ... as far as the lens reach inside the data's block. No script (the
//   default): nothing.
struct OvraHistScript {
  uint32_t dims = 3;
  uint16_t lens[4] = {256, 256, 256, 0};
};
void SetOvraHistScript(const std::optional<OvraHistScript>& script);
//   The decode kernels keep one decoder per channel image (the address at
//   byte 20 of every block): "OvraCreateVdecChannel" and its "V2" form (36
//   bytes: image, then the share buffer at byte 28) start it, the destroy
//   kernels end it, "OvraResetVdecChannel" drops the frames it has not
//   returned (a get-frame kernel that ran keeps waiting for the next frame,
//   and a frame with the host needs no release any more). "OvraSendVdecFrame" (52 bytes) queues the packet's frame (id at
//   byte 44, output picture image at byte 36; id 0 is the end of stream) and
//   records the notify or event whose id is the u32 at offset 28 of the
//   image. The decoder returns frames in send order, one at a time: it writes
//   {frame id, the output picture image with the image's output format, width
//   and height, the scripted status} into the share buffer and records the
//   notify or event at offset 32 of the image. Engine version 100 returns a
//   frame when "OvraGetVdecFrame" runs; versions 200 and 300 once the frame
//   before was released by "OvraReleaseVdecFrame" (an end of stream needs no
//   release). The "V2" forms record nothing. Unknown images, short blocks or
//   a missing notify or event fail the kernel. A frame returned while the
//   channel image, the share buffer or its output picture image is no
//   longer live skips that write and counts (FreedMemoryNamedCount).
//   A decoder refuses to start ("OvraCreateVdecChannel" fails) while another
//   decoder of the device has the same channel id (the u32 at offset 0 of
//   the image when that decoder started; a decoder keeps it, so that its
//   image may be freed meanwhile): an id is taken until its channel is
//   destroyed.
// Held frames (data frames, or the end of stream) stay with the decoder until
// the hold ends.
void HoldDecodedFrames(bool hold);
void HoldDecodeEos(bool hold);
// A decoder whose results arrive later than the kernel that makes them due:
// while on, a frame the decoder takes for return (at the get-frame kernel or
// the release, as above) has its result written and its notify or event
// recorded only at ReturnLateFrames, which makes every such return, in order,
// and answers how many it made. A reset or destroy drops the returns its
// decoder still keeps (on version 100 the get-frame kernel of such a frame
// waits again, as one that had no frame yet). Turning it off makes the kept
// returns first.
void ReturnDecodedFramesLater(bool later);
size_t ReturnLateFrames();
// The status written with every frame result from now (16 marks an abnormal
// end of stream; default 0).
void SetDecodeFrameStatus(uint64_t status);
// Decoders started and not yet destroyed.
size_t DecoderCount();

//   The encode kernels keep one encoder per channel image (byte 20 of every
//   block): "OvraCreateVencChannel" (36 bytes: image, then the output stream
//   image at byte 28, 0 on version 100) writes the configured channel id at
//   offset 0 of the image and starts it; "OvraDestroyVencChannel" (28) ends
//   it. "OvraSendVencFrame" (50 bytes: output stream image at 36 and the
//   6-byte frame configuration at 44; or 42 bytes: configuration at 36, the
//   output named at creation) records the notify or event whose id is the
//   u32 at offset 24 of the image; a picture (configuration byte 1, eos,
//   clear) is queued for its result. The encoder has one output buffer and
//   returns one result at a time, in send order: it fills the frame's output
//   stream image with the script of the frame's send and records the notify or event at offset 28
//   when the buffer is free, that is at once for the first frame and then
//   when "OvraReleaseVencFrame" (29 or 28 bytes) has given the buffer back.
//   Unknown images, other sizes or a missing notify or event fail the
//   kernel. A result returned while the channel image or the frame's output
//   stream image is no longer live skips the write and counts
//   (FreedMemoryNamedCount).
struct VencStreamScript {
  uint64_t data = 0;  // 0: the output buffer address at offset 32 of the image
  uint32_t size = 1024;
  uint32_t format = 0;
  uint64_t timestamp = 0;
  uint8_t eos = 0;
  uint32_t retCode = 0;
};
void SetVencChannelId(uint32_t channelId);
void SetVencStreamScript(const VencStreamScript& script);
// An encoder that refuses pictures: while set, "OvraSendVencFrame" records
// its send notify or event but keeps no picture, so that no result and no
// get-frame record ever follow it.
void DropEncodedPictures(bool drop);
// Encoders started and not yet destroyed.
size_t EncoderCount();

// ---------------------------------------------------------------------------
// The JPEG encoder. A hardware entry of type 13 (JPEG encode) runs during its
// launch, before its completion report is posted. It follows the command list
// at words 14-15 of the entry to the list bytes the driver copied there (see
// taven_sim/drivers.h) and takes the encoder configuration of its first node
// (element type 3, 672 bytes: the 4:2:0 flag at byte 0, width - 1 and
// height - 1 at bytes 12 and 16, the output address at byte 48, the result
// area at byte 248). At the output address it writes the entropy-coded data
// of a flat picture: one byte per 8 x 8 block of the three planes, none of
// them FF, then the end marker FF D9; never past the end of the live device
// (or media) memory block that holds the address: a block with less room
// gets as many bytes as fit, and none when fewer than 2 fit. The count of
// bytes written goes, as a u32, to the first bytes of the result area (a
// live block of the launching device, at least 4 bytes). An entry whose
// command list, configuration, output or result area is not there writes
// nothing; a command list, output or result area it names that is not live
// memory counts in FreedMemoryNamedCount. The input planes are not read.
//
// A device that misreports: while a length word is scripted the encoder
// writes it instead of its count (the data stays as bounded above), until
// ClearJpegeLengthWord or ResetDeviceCaptures.
void ScriptJpegeLengthWord(uint32_t length);
void ClearJpegeLengthWord();

// The capability value rtGetDeviceCapability answers for (device, module
// type, feature type); 0 until set.
void SetDeviceCapability(int32_t device, int32_t moduleType, int32_t featureType, int32_t value);
int32_t DeviceCapability(int32_t device, int32_t moduleType, int32_t featureType);

// ---------------------------------------------------------------------------
// Memory. Every kind is host memory of the machine; one block holds at most
// kMaxBlockBytes, and a larger request is answered RT_ERROR_MEMORY_ALLOCATION
// as a device out of memory would answer it.
// kOvra: the media engine's memory of rtOvraMalloc and rtOvraMallocWithFlag.
constexpr uint64_t kMaxBlockBytes = uint64_t(1) << 32;
enum class MemoryKind { kDevice, kHost, kReadOnly, kOvra };

struct MemoryBlock {
  void* address = nullptr;
  uint64_t size = 0;
  MemoryKind kind = MemoryKind::kDevice;
  int32_t device = 0;
};

// Blocks allocated and not yet freed.
std::vector<MemoryBlock> LiveMemory();

// Entries that ran while naming memory that is no longer live: a simulated
// kernel or engine that finds a named target freed skips its write and counts
// it here. A library that frees memory an entry on the device may still use
// shows up as a non-zero count. ResetDeviceCaptures sets it back to 0.
size_t FreedMemoryNamedCount();

// Clears launch records, report scripts, held reports and test kernel
// handlers (built-in ones stay), ends the holding of events (completing the
// held ones), and the device-node drivers' records and node presence
// (ResetDriverCaptures in taven_sim/drivers.h); not the contexts, streams,
// groups, memory or node descriptors that libraries own, nor the host-device
// channel (ResetHdc in taven_sim/hdc.h).
void ResetDeviceCaptures();

}  // namespace taven_sim
