// OvraWrapperHdcBase: the second base of every module proxy over the
// host-device channel. PostMessage makes one round trip: it registers a wait
// under the channel slot's next sequence number, writes the request into a
// send batch (the last writer of a batch sends it), waits for the reply in
// slices that re-check the device, and hands back the reply's code.
//
// Codes of a post: 0 success; 1 device above 1123; 2 channel above 256;
// 16 not sent (device not connected or not alive, no batch slice, the send
// of its batch failed, or the connection its sender began under gone), no
// slot context or no host memory to register its wait; 17 reply refused by
// its parser; 21 no reply in time or device lost (also when the device was
// disconnected, even if connected again at once); otherwise the device's
// retCode.
//
// Thread-safe: any number of threads post at once. The base keeps a plain
// pointer to the transport singleton and releases nothing.
#pragma once

#include <cstdint>

#include "base/ovra_log.h"
#include "hdc/ovra_chnl_context.h"
#include "hdc/ovra_dev_hdc.h"
#include "hdc/ovra_hdc_msg.h"

namespace ovra {

// How a post ended, beyond its code (the rule "Keep for good only what the
// device may still use" of ovra_dev_hdc.h): never sent; answered by a reply
// (with the device's own code, before any parse); no reply (a time-out, a
// disconnect, a lost connection); or no reply because the device of the
// post's connection ended.
struct PostOutcome {
  enum class Ending : uint8_t { kNotSent, kReplied, kNoReply, kDeviceEnded };
  Ending ending = Ending::kNotSent;
  uint32_t deviceCode = 0;  // the reply's retCode, when kReplied
  // Whether the device may have taken what the request handed it: it
  // accepted it, or no reply came from a device not known to have ended.
  bool DeviceMayUse() const {
    return (ending == Ending::kReplied && deviceCode == 0) || ending == Ending::kNoReply;
  }
};

// A create's channel buffer from the moment the create records it in its
// channel's entry (published) until the create ends: whether its request
// left is known only to the create (its PostOutcome). A create of a later
// connection that takes the entry over meanwhile does not settle such a
// buffer: it hands it back (handedBack), and the create frees it when its
// request never left, or settles it by the device of its own connection
// otherwise. Lives in the create's frame; the entry points to it until the
// create ends or the entry is taken over, both under the entry's mutex,
// which guards `handedBack` too.
struct PublishedBuffer {
  bool handedBack = false;
};

// Where a create's published buffer stands at the create's end.
enum class PublishedEnd : uint8_t {
  kOwn,         // still in the create's entry (taken out again when it failed)
  kHandedBack,  // handed back by a create of a later connection
  kGone,        // taken by a destroy, which let it go
};

class OvraWrapperHdcBase {
 public:
  OvraWrapperHdcBase();
  virtual ~OvraWrapperHdcBase() = default;
  OvraWrapperHdcBase(const OvraWrapperHdcBase&) = delete;
  OvraWrapperHdcBase& operator=(const OvraWrapperHdcBase&) = delete;

  // The connection of a post whose caller began under none in particular:
  // the one of the slot it registers in.
  static constexpr uint64_t kSlotConnection = UINT64_MAX;

  // One round trip of request `type` on slot (mode, devId, chnl). The writer
  // and parser are called only during the call (the parser on the receive
  // thread). Time-out in ms: 0 tests once, negative waits without limit.
  // `connection` is the generation a sender's flow control began under
  // (SendTicket): when the slot belongs to another connection, nothing is
  // sent and the post answers 16. However the call is left (an exception
  // included), its wait is unregistered and its slice of a send batch
  // finished. `outcome`, when not null, says how the post ended.
  uint32_t PostMessage(OvraModeType mode, int32_t devId, int32_t chnl, uint32_t type, PayloadWriter writer,
                       ReplyParser parser, int32_t timeoutMs, uint64_t connection = kSlotConnection,
                       PostOutcome* outcome = nullptr);

  // Writes the request (header, payload, 8 zeroed reserved bytes) into a
  // send batch; true when it was sent or will be sent by a later writer of
  // its batch. `mode` and `chnl` name the slot whose waiter is ended with 16
  // should the batch's send fail. `generation` is the device connection the
  // sequence number belongs to: false when that connection is gone or not
  // alive, and a batch is never sent to another.
  bool TryPostMessage(int32_t devId, uint32_t type, uint32_t sequence, const PayloadWriter& writer,
                      OvraModeType mode, int32_t chnl, uint64_t generation);

  // Registers `ctx` in its slot under the slot's next sequence number; false
  // (logged) when the slot has no context or no host memory is left for the
  // registration.
  bool AddWaitCtx(OvraWaitCtx* ctx, OvraModeType mode, int32_t devId, int32_t chnl);
  // Unregisters `ctx`; without a slot its code becomes 16.
  void RemoveWaitCtx(OvraWaitCtx* ctx, OvraModeType mode, int32_t devId, int32_t chnl);
  // Closes the round trip's time record and folds it into the statistics of
  // (mode, devId) unless it is to be dropped.
  void ProcessTimeRecord(OvraWaitCtx* ctx, OvraModeType mode, int32_t devId);

  // The calling thread's current device, the device of every proxy
  // operation; 0 when the runtime cannot say.
  static int32_t CurrentDevice();
  // A transport or device code of a request of `module` (a media module
  // number) to its result: 1 to 62 become the module's media code with that
  // errno (16 first logs "device not connected, ..." at `site`); any other
  // value is returned unchanged.
  static uint32_t ModuleWrapperError(const log::CallSite& site, uint32_t module, int code);

  // The transport's channel-slot operations.
  uint8_t AddOvraChannel(OvraModeType mode, int32_t devId, int32_t chnl);
  uint8_t AddOvraChannelSys(OvraModeType mode, int32_t devId, int32_t chnl);
  void RemoveOvraChannel(OvraModeType mode, int32_t devId, int32_t chnl);
  bool CheckChannelIsExist(OvraModeType mode, int32_t devId, int32_t chnl);
  // The creates' claims and their release (OvraDevHdc).
  ChannelClaim ClaimChannel(OvraModeType mode, int32_t devId, int32_t chnl);
  ChannelClaim ClaimChannelSys(OvraModeType mode, int32_t devId, int32_t chnl, uint64_t generation);
  void ReleaseChannel(OvraModeType mode, int32_t devId, int32_t chnl, uint64_t generation);

  // Helpers shared by the proxies.
  // The report rule of a request's result: a failure is reported once
  // through the error-report object unless its buffer was found empty.
  static void ReportResult(uint32_t code, int32_t chnl, const char* apiName);

 protected:
  OvraDevHdc* hdcDev_;
};

}  // namespace ovra
