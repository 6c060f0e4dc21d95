// libFuzzer target of a received host-device channel buffer: the fuzzer's
// bytes are one buffer as a driver receive returns it.
//
// First the walk alone: every delivered message must lie inside the buffer,
// follow the one before it without a gap, belong to a module and name a
// channel slot; reading the device cost trailer after a parser that read
// nothing stays inside the payload.
//
// Then the transport's delivery of the same buffer, without a receive
// thread: device 0 has its slots, and on a few slots of every module a
// poster waits under sequence 1 with a parser that copies a record of the
// reply; output messages go to their modules' dispatch (decoded frames into
// the decode queue, vision task results into the vision contexts, encoded
// streams into the encode queue, whose streams are
// then fetched into an exactly sized pack array and given back; both queues
// are emptied again).
//
// Last, the bytes as the payload of every decode and encode reply (the
// encode status and parameter records among them): each parser reads its
// record from the start or refuses a shorter payload, never more; and as
// the reply to a colour-matrix read, whose parser stores the matrix from 4
// bytes on and the coefficients from 196 on, and nothing else; and as a
// vision task-id or channel-id reply: the first word or a refusal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "hdc/ovra_dev_hdc.h"
#include "hdc/ovra_hdc_msg.h"
#include "hdc/pngd_chan_mgr_hdc.h"
#include "hdc/vdec_chan_mgr_hdc.h"
#include "hdc/venc_chan_mgr_hdc.h"
#include "hdc/vpc_chan_mgr_hdc.h"
#include "proxies/sys_wrapper_hdc_msg.h"
#include "proxies/vdec_wrapper_hdc_msg.h"
#include "proxies/venc_wrapper_hdc_msg.h"
#include "proxies/vpc_wrapper_hdc_msg.h"
#include "taven_sim/sim.h"

namespace {

void CheckWalk(const uint8_t* begin, size_t size) {
  const uint8_t* end = begin + size;
  const uint8_t* next = begin + ovra::kHdcRecvMsgHeaderBytes;
  uint32_t seen = 0;
  const uint32_t delivered = ovra::WalkRecvBuffer(
      0, begin, static_cast<uint32_t>(size), [&](const ovra::RecvMsg& header, const uint8_t* payload) {
        if (payload != next || payload > end || header.size > static_cast<size_t>(end - payload)) std::abort();
        if (header.chnl > ovra::kHdcModuleChnl || ovra::ModeOfMsgType(header.type) == ovra::OVRA_MODE_BUTT) {
          std::abort();
        }
        ovra::DeviceCostTrailer trailer;
        const bool found =
            ovra::ReadDeviceCostTrailer(payload, header.size, static_cast<int32_t>(header.size & 0x7FFFFFFF), &trailer);
        if (found != (header.size >= ovra::kDeviceCostTrailerBytes && header.size <= 0x7FFFFFFF)) std::abort();
        next = payload + header.size + ovra::kHdcRecvMsgHeaderBytes;
        ++seen;
      }, OVRA_CALL_SITE);
  if (delivered != seen) std::abort();
}

// One waiting poster: its parser copies up to 8 bytes of the reply into
// its record and refuses replies shorter than 4 bytes.
struct Poster {
  Poster(const uint8_t* begin, const uint8_t* end)
      : parser([this, begin, end](const uint8_t* payload, uint32_t size) -> int32_t {
          if (payload < begin || payload > end || size > static_cast<size_t>(end - payload)) std::abort();
          if (size < 4) return -1;
          const uint32_t n = size < sizeof(record) ? size : static_cast<uint32_t>(sizeof(record));
          std::memcpy(record, payload, n);
          return static_cast<int32_t>(size - n);
        }),
        time(ovra::OVRA_MODE_VDEC, 0),
        ctx(&parser, &time) {}
  uint8_t record[8] = {};
  ovra::ReplyParser parser;
  ovra::OvraHdcTimeRecord time;
  ovra::OvraWaitCtx ctx;
};

// Every queued stream is fetched with room for 0, 1, 2, ... packs until the
// room suffices, each time into a pack array of exactly that room on the
// heap (so that a write past it is caught), and given back; the counters
// are then back at 0.
void DrainVenc(ovra::VencChanContext& chan) {
  // Queued streams are handed out whatever the device's state.
  while (chan.QueuedForTest() > 0) {
    uint32_t room = 0;
    for (;; ++room) {
      if (room > ovra::VencOutputRecord::kMaxPacks) std::abort();
      std::unique_ptr<ovra::koVENC_PACK_S[]> packs(new ovra::koVENC_PACK_S[room == 0 ? 1 : room]);
      ovra::koVENC_STREAM_S stream{};
      stream.u32PackCount = room;
      stream.pstPack = packs.get();
      const uint32_t code = chan.PopStream(&stream, packs.get(), 0);
      if (code == 0xA0088003u) continue;  // still queued
      if (code != 0 || stream.u32PackCount != room) std::abort();
      stream.pstPack = packs.get();
      chan.UpdatePopStatus(&stream);
      break;
    }
  }
  uint32_t curPacks = 0;
  uint32_t frames = 0;
  uint32_t bytes = 0;
  chan.GetStatus(curPacks, frames, bytes);
  if (frames != 0 || bytes != 0 || curPacks > ovra::VencOutputRecord::kMaxPacks) std::abort();
  chan.Reset();
}

// Every channel claimed, as if created: output of a channel no one claimed
// never reaches its queue.
bool ClaimEveryChannel(ovra::OvraDevHdc* hdc) {
  for (uint32_t mode = 0; mode < ovra::kHdcModuleCount; ++mode) {
    for (int32_t chnl = 0; chnl < static_cast<int32_t>(ovra::kHdcModuleChnl); ++chnl) {
      if (hdc->AddOvraChannel(static_cast<ovra::OvraModeType>(mode), 0, chnl) != 0) return false;
    }
  }
  return true;
}

void CheckDelivery(const uint8_t* begin, size_t size) {
  ovra::OvraDevHdc* hdc = ovra::OvraDevHdc::GetHdcDevice();
  static const bool slots = hdc->InitSlotsForTest(0) && ClaimEveryChannel(hdc);
  if (!slots) std::abort();
  constexpr int32_t kChnls[] = {0, 1, 255, 256};
  std::vector<std::unique_ptr<Poster>> posters;
  std::vector<std::shared_ptr<ovra::OvraChnlContext>> held;
  for (uint32_t mode = 0; mode < ovra::kHdcModuleCount; ++mode) {
    for (int32_t chnl : kChnls) {
      std::shared_ptr<ovra::OvraChnlContext> slot = hdc->GetChnlCtx(static_cast<ovra::OvraModeType>(mode), 0, chnl);
      if (slot == nullptr) std::abort();
      slot->SetSequenceForTest(0);
      posters.push_back(std::make_unique<Poster>(begin, begin + size));
      slot->AddWaitCtx(&posters.back()->ctx);
      held.push_back(std::move(slot));
    }
  }
  hdc->ProcessRecvMsg(0, begin, static_cast<uint32_t>(size));
  // Frames and streams may have gone to any channel.
  for (int32_t chnl = 0; chnl <= static_cast<int32_t>(ovra::VdecChanMgr::kLastChnl); ++chnl) {
    ovra::VdecChanMgr::GetInstance().GetVdecChan(0, chnl)->Reset();
    DrainVenc(*ovra::VencChanMgr::GetInstance().GetVencChan(0, chnl));
  }
  // Pictures to any PNG channel.
  for (int32_t chnl = 0; chnl <= static_cast<int32_t>(ovra::PngdChanMgr::kLastChnl); ++chnl) {
    ovra::PngdChanMgr::GetInstance().GetPngdChan(0, chnl)->Reset();
  }
  // Results may have gone to any vision channel.
  for (int32_t chnl = 0; chnl <= static_cast<int32_t>(ovra::VpcChanMgr::kLastChnl); ++chnl) {
    ovra::VpcChanMgr::GetInstance().GetVpcChan(0, chnl)->ClearAll();
  }
  for (size_t i = 0; i < held.size(); ++i) {
    held[i]->RemoveWaitCtx(&posters[i]->ctx);
    const ovra::OvraWaitCtx& ctx = posters[i]->ctx;
    if (ctx.done == 0 && ctx.retCode != 16) std::abort();
  }
}

// Every parser of a module's catalogue on the bytes as a reply payload.
template <typename Id, typename MsgOf, typename ParserOf>
void CheckParsers(const uint8_t* begin, size_t size, uint32_t count, MsgOf msgOf, ParserOf parserOf) {
  const uint32_t length = static_cast<uint32_t>(size);
  for (uint32_t id = 0; id < count; ++id) {
    const auto& msg = msgOf(static_cast<Id>(id));
    // The record sits in the middle of guard bytes that must stay untouched.
    std::vector<uint8_t> record(msg.replyBytes + 32, 0xA5);
    const int32_t left = parserOf(msg, record.data() + 16)(begin, length);
    const bool refused = msg.replyBytes > length;
    if (refused != (left < 0)) std::abort();
    if (!refused && static_cast<uint32_t>(left) != length - msg.replyBytes) std::abort();
    for (size_t i = 0; i < record.size(); ++i) {
      const bool inRecord = i >= 16 && i < 16 + msg.replyBytes && !refused;
      if (inRecord ? record[i] != begin[i - 16] : record[i] != 0xA5) std::abort();
    }
  }
}

// The colour-matrix reply parser on the bytes as a reply payload.
void CheckCscParser(const uint8_t* begin, size_t size) {
  const uint32_t length = static_cast<uint32_t>(size);
  constexpr uint32_t kUntouched = 0xA5A5A5A5u;
  ovra::koCSC_MATRIX_E matrix = static_cast<ovra::koCSC_MATRIX_E>(kUntouched);
  uint8_t coefficients[sizeof(ovra::koCSC_COEFFICIENT_S) + 32];
  std::memset(coefficients, 0xA5, sizeof(coefficients));
  const int32_t left =
      ovra::CscGetParser(&matrix, reinterpret_cast<ovra::koCSC_COEFFICIENT_S*>(coefficients + 16))(begin, length);
  if ((left < 0) != (length < ovra::kSysCscReplyBytes)) std::abort();
  if (left >= 0 && static_cast<uint32_t>(left) != length - ovra::kSysCscReplyBytes) std::abort();
  uint32_t expected = kUntouched;
  if (length >= 4) std::memcpy(&expected, begin, sizeof(expected));
  if (static_cast<uint32_t>(matrix) != expected) std::abort();
  for (size_t i = 0; i < sizeof(coefficients); ++i) {
    const bool inRecord = i >= 16 && i < 16 + sizeof(ovra::koCSC_COEFFICIENT_S) && left >= 0;
    if (inRecord ? coefficients[i] != begin[4 + i - 16] : coefficients[i] != 0xA5) std::abort();
  }
}

// The vision task-id and channel-id parsers on the bytes as a reply
// payload: the first word into the variable, or -1 for fewer than 4 bytes.
void CheckVpcParsers(const uint8_t* begin, size_t size) {
  const uint32_t length = static_cast<uint32_t>(size);
  for (ovra::VpcReplyKind kind : {ovra::VpcReplyKind::kTaskId, ovra::VpcReplyKind::kChannelId}) {
    uint32_t guarded[3] = {0xA5A5A5A5u, 0xA5A5A5A5u, 0xA5A5A5A5u};
    const int32_t left = ovra::VpcReplyParser(kind, &guarded[1])(begin, length);
    if (guarded[0] != 0xA5A5A5A5u || guarded[2] != 0xA5A5A5A5u) std::abort();
    if (length < 4) {
      if (left != -1 || guarded[1] != 0xA5A5A5A5u) std::abort();
      continue;
    }
    if (left != static_cast<int32_t>(length - 4) || std::memcmp(&guarded[1], begin, 4) != 0) std::abort();
  }
  if (ovra::VpcReplyParser(ovra::VpcReplyKind::kNothing, nullptr)(begin, length) != static_cast<int32_t>(length)) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > UINT32_MAX) return 0;
  if (size == 0) {
    if (ovra::WalkRecvBuffer(0, nullptr, 0, [](const ovra::RecvMsg&, const uint8_t*) { std::abort(); },
                             OVRA_CALL_SITE) != 0) {
      std::abort();
    }
    taven_sim::ResetCaptures();
    return 0;
  }
  std::vector<uint8_t> bytes(data, data + size);  // exactly sized
  CheckWalk(bytes.data(), size);
  CheckDelivery(bytes.data(), size);
  CheckParsers<ovra::VdecMsgId>(bytes.data(), size, ovra::kVdecMsgCount, ovra::VdecMsgOf, ovra::VdecReplyParser);
  CheckParsers<ovra::VencMsgId>(bytes.data(), size, ovra::kVencMsgCount, ovra::VencMsgOf, ovra::VencReplyParser);
  CheckCscParser(bytes.data(), size);
  CheckVpcParsers(bytes.data(), size);
  taven_sim::ResetCaptures();
  return 0;
}
