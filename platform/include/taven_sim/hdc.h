// Control API of the simulated host-device channel (HDC) and of the media
// agent behind it.
//
// The driver stand-in (drvHdc* and halHdc* in taven/hal.h) keeps clients,
// sessions, driver messages and epolls; each open handle is counted until the
// host closes or frees it. A device's media agent runs from the launch of
// "OvraAgentInit" of "libmpi_ovra_kernels.so" on that device (a built-in
// kernel handler; a test's RegisterKernelHandler for it replaces it, an empty
// one brings it back) until "OvraAgentExit", which closes the device's
// sessions; tests may start and stop it directly. Only devices below the
// configured device count have an agent; a connect to a device without a
// running agent answers DRV_ERROR_NO_AGENT.
//
// What the agent does with a send batch (halHdcSend copies it during the
// call): it reads it strictly (each request's total length, type of a
// request range, sequence, payload and 8 reserved bytes, back to back, at
// most 8, no byte left over; a request whose payload does not hold its
// channel, or names a channel above 256, is malformed too). A malformed batch
// is recorded with its protocol error and not answered. Otherwise each
// request is recorded and gets one reply {chnl, its type, size, its
// sequence, retCode 0} on the channel of the payload's first u32 (the u32 at
// +4 for 5001 and 5002, whose payload starts with a module id), with the
// module's default answer record and output messages (none unless the
// module's row in platform/sim/hdc_modules.cpp gives them) and no cost
// trailer. A script changes that reply; its outputs replace the module's.
//
// Receives: the messages queued for a session are packed back to back into
// one buffer of at most the receive length (524,224 bytes at most), in the
// order they became due; a raw buffer pushed by a test, or a cut message,
// ends its buffer and is returned as it was made. Queued messages are
// received before a close is seen: an epoll reports the data bit (2) while
// something is queued, then the close bit (8), or for a close signalled
// through the receive the data bit again with the receive answering 25.
//
// Thread-safe: every function may be called from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace taven_sim {

// How the host learns that a session was closed.
enum class HdcCloseSignal {
  kEvent,    // the epoll reports the close bit (8)
  kReceive,  // the epoll reports data (2); the receive answers 25
};

// An output message (or any device-to-host message) a test or a script sends.
struct HdcOutput {
  uint32_t chnl = 0;
  uint32_t type = 0;
  uint32_t ret_code = 0;
  uint32_t sequence = 0;
  std::vector<uint8_t> payload;
};

// When a scripted close happens around the reply.
enum class HdcClose { kNone, kBeforeReply, kAfterReply, kInsideReply };

// The answer to requests of one type (and, when channel >= 0, one channel).
// Scripts are consumed in the order they were queued; a request takes the
// first that matches.
struct HdcReplyScript {
  uint32_t type = 0;
  int32_t channel = -1;  // -1: any channel
  int count = 1;         // requests it answers; < 0: until cleared

  uint32_t ret_code = 0;
  std::optional<std::vector<uint8_t>> answer;  // replaces the default answer record
  std::optional<uint64_t> device_cost;         // both set: a 16-byte trailer follows
  std::optional<uint64_t> tcore_sche_cost;     //   the answer (a missing one is 0)
  int delay_ms = 0;                            // the reply becomes receivable this much later
  bool drop = false;                           // no reply at all
  bool duplicate = false;                      // the reply is queued twice
  int64_t sequence_delta = 0;                  // the reply carries the request's sequence plus this
  std::optional<uint32_t> size_field;          // header size field instead of the payload length
  int64_t cut_after = -1;                      // only the first N bytes of the reply are sent
  HdcClose close = HdcClose::kNone;            // kInsideReply cuts at cut_after (default: half)
  HdcCloseSignal close_signal = HdcCloseSignal::kEvent;
  std::vector<HdcOutput> outputs;  // queued after the reply (also when it is dropped)
};

void ScriptHdcReply(const HdcReplyScript& script);
void ClearHdcScripts();

// ---------------------------------------------------------------------------
// Agents.
// False for a device at or above the device count. Starting a running agent
// changes nothing.
bool StartHdcAgent(int32_t device);
// Closes the device's sessions (close bit) and stops its agent.
void StopHdcAgent(int32_t device);
bool HdcAgentRunning(int32_t device);

// ---------------------------------------------------------------------------
// What the device sends on its own, to every open session of the device;
// false when it has none.
bool PushHdcMessage(int32_t device, const HdcOutput& message);
// Raw bytes received as one buffer, unchanged (even longer than a receive
// may return), so that the host's checks of a received buffer can be reached.
bool PushHdcRaw(int32_t device, const std::vector<uint8_t>& bytes);
// The device closes its open sessions.
bool CloseHdcSessions(int32_t device, HdcCloseSignal signal = HdcCloseSignal::kEvent);
// The next epoll wait that watches a session of the device also returns one
// event {data bit, `data`} (data foreign to every session).
bool PushHdcForeignEvent(int32_t device, uint64_t data);
// At most this many messages are packed into one receive (0: as many as fit).
void SetHdcMessagesPerReceive(uint32_t count);

// ---------------------------------------------------------------------------
// The decode module of the agent. Answers of 40, 20, 72, 28 and 4 zero bytes
// to messages 6, 8, 11, 14 and 23; a stream send (15) whose stream has a
// length and a data address is answered, then followed by `frames` output
// messages 16 on its channel, each the 352-byte frame VdecFrameBytes gives
// and the 40-byte stream record of the request echoed; an end-of-stream send
// without data gets no frame. Frames can be delayed after their reply, or
// held until released. ResetHdc restores the defaults (1 frame, no delay,
// not held) and drops held frames.
struct HdcRequest;
struct VdecAgentFrames {
  uint32_t frames_per_stream = 1;
  int delay_ms = 0;   // after the reply
  bool hold = false;  // kept until ReleaseVdecFrames
};
void SetVdecAgentFrames(const VdecAgentFrames& frames);
// Sends the held frames of `device` to its open sessions, oldest first;
// answers how many were sent.
size_t ReleaseVdecFrames(int32_t device);
// Frames held now, of every device.
size_t HeldVdecFrames();
// The frame record the agent makes for frame `index` (0-based) of a stream
// request: byte i is (i + 3 * index + sequence + 7 * chnl) & 0xFF.
std::vector<uint8_t> VdecFrameBytes(const HdcRequest& request, uint32_t index);

// ---------------------------------------------------------------------------
// The system module of the agent: 5001 stores the matrix and coefficients of
// (device, module id, channel) (zero coefficients for a matrix other than
// 100), 5002 answers what was stored (all zero for a channel never set) in
// 196 bytes. ResetHdc forgets every matrix.
//
// The PNG decode module: 6001 to 6003 are answered with empty payloads; a
// stream send (6003) whose stream has a data address and a length is followed
// by one output message 6004 on its channel with the request's 32-byte
// picture record and 40-byte stream record echoed and the return code set
// here (0 until set; ResetHdc restores 0).
void SetPngdAgentRetCode(uint32_t retCode);

// The encode module of the agent. 2001 keeps the channel's output buffer
// (address at +128, size at +136 of the request; 0 and 0 for zero copy) when
// the tag at +120 reads "HOSTMPI", else answers 0xA0088003; 2002 forgets the
// channel. Answers of zeros: 88 bytes to 2005, and to the parameter getters
// their records (2010 28, 2016 200, 2020 272, 2022 628, 2025 32, 2027 12,
// 2028 4, 2030 28, 2032 32, 2034 36, 2036 16, 2038 116, 2041 44). A frame
// (2006, or 2018) on a channel the agent keeps is answered, then followed by
// one stream (2007) on its channel: the record VencStreamBytes gives, with a
// pack-array pointer of the agent's own at +0 (0xD000000000 upwards, a new
// one per stream), and one pack per configured length, each with its data
// address at +8 and length at +16; the packs follow each other in the
// channel's buffer (from where the last stream ended, or from its start
// when they would not fit), or from the caller's output buffer of a
// zero-copy frame (2018 of 401 bytes whose +360 is 1). A frame on a channel
// the agent does not keep answers 0xA0088005. 2008 gives back the stream
// whose pack-array pointer (+4 of the request) the agent handed out on that
// channel, else answers 0xA0088003. ResetHdc restores one pack of 1024
// bytes and forgets every channel.
struct VencAgentStreams {
  std::vector<uint32_t> pack_lengths = {1024};
};
void SetVencAgentStreams(const VencAgentStreams& streams);
struct VencAgentChannel {
  uint64_t buffer = 0;
  uint32_t size = 0;
  size_t outstanding = 0;  // streams handed out and not given back
};
// What the agent keeps of (device, channel); nothing when not created.
std::optional<VencAgentChannel> VencAgentChannelOf(int32_t device, uint32_t chnl);
// The stream record and `packs` packs the agent makes for a frame request,
// before it puts the pack-array pointer and the packs' addresses and lengths
// in: byte i is (i + sequence + 5 * chnl) & 0xFF, the u32 at +8 the count.
std::vector<uint8_t> VencStreamBytes(const HdcRequest& request, size_t packs);

// ---------------------------------------------------------------------------
// Records.
struct HdcBatch {
  int32_t device = 0;
  std::vector<uint8_t> bytes;  // as sent
  uint32_t requests = 0;       // requests read (0 for a malformed batch)
  bool malformed = false;
  std::string protocol_error;  // why it was malformed
};

struct HdcRequest {
  int32_t device = 0;
  uint32_t type = 0;
  uint32_t sequence = 0;
  uint32_t chnl = 0;
  std::vector<uint8_t> payload;
};

std::vector<HdcBatch> HdcBatches();
std::vector<HdcRequest> HdcRequests();
// Waits until at least `count` requests have been recorded; false on time-out.
bool WaitHdcRequests(size_t count, int timeout_ms);

// Handles the host holds now.
struct HdcHandleCounts {
  uint32_t clients = 0;
  uint32_t sessions = 0;
  uint32_t messages = 0;
  uint32_t epolls = 0;
  uint32_t Total() const { return clients + sessions + messages + epolls; }
};
HdcHandleCounts OpenHdcHandles();

// Stops every agent, closes every session (the host's handles stay valid
// until it closes them) and clears scripts, queued messages, pending foreign
// events, the packing limit and records. ResetCaptures leaves the channel
// alone: fixtures of channel tests call this in their set-up.
void ResetHdc();

}  // namespace taven_sim
