// Default answers of the simulated media agent, one row per request type
// whose reply carries more than an empty payload or is followed by output
// messages. Each module adds the rows of its own messages (answer records of
// the sizes its proxy reads, output messages it sends unasked); a request of
// a type without a row gets an empty reply.
#include <atomic>
#include <cstddef>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "taven_sim/hdc_internal.h"

namespace taven_sim {
namespace hdc {
namespace {

using AnswerFn = void (*)(const HdcRequest& request, ModuleAnswer* answer);

struct ModuleRow {
  uint32_t type;
  AnswerFn answer;
};

uint32_t ReadWord(const std::vector<uint8_t>& bytes, size_t at) {
  uint32_t value = 0;
  if (bytes.size() >= at + sizeof(value)) std::memcpy(&value, bytes.data() + at, sizeof(value));
  return value;
}

uint64_t ReadDword(const std::vector<uint8_t>& bytes, size_t at) {
  uint64_t value = 0;
  if (bytes.size() >= at + sizeof(value)) std::memcpy(&value, bytes.data() + at, sizeof(value));
  return value;
}

// System module: 5001 (set a channel's colour matrix) stores the matrix and
// its coefficients for (device, module, channel) and answers nothing; 5002
// (get) answers the stored matrix (u32) and 192 bytes of coefficients, all
// zero for a channel never set. The coefficients of a matrix other than 100
// (user coefficients) are not read: they are stored as zeros.
constexpr size_t kCscCoefficientBytes = 192;
constexpr size_t kCscMatrixReplyBytes = 4 + kCscCoefficientBytes;
constexpr size_t kCscSetMatrixAt = 8;
constexpr size_t kCscSetCoefficientsAt = 12;
constexpr uint32_t kCscUserMatrix = 100;

struct CscKey {
  int32_t device;
  uint32_t module;
  uint32_t chnl;
  bool operator<(const CscKey& other) const {
    return std::tie(device, module, chnl) < std::tie(other.device, other.module, other.chnl);
  }
};

// Stored matrices; the mutex is a leaf (taken under the channel's).
struct SysAgent {
  std::mutex mu;
  std::map<CscKey, std::vector<uint8_t>> matrices;  // the 196 bytes a get answers
};

SysAgent& Sys() {
  static SysAgent* agent = new SysAgent();
  return *agent;
}

CscKey CscKeyOf(const HdcRequest& request) { return {request.device, ReadWord(request.payload, 0), request.chnl}; }

void SysSetCscMatrix(const HdcRequest& request, ModuleAnswer*) {
  const uint32_t matrix = ReadWord(request.payload, kCscSetMatrixAt);
  std::vector<uint8_t> stored(kCscMatrixReplyBytes, 0);
  std::memcpy(stored.data(), &matrix, sizeof(matrix));
  if (matrix == kCscUserMatrix && request.payload.size() >= kCscSetCoefficientsAt + kCscCoefficientBytes) {
    std::memcpy(stored.data() + 4, request.payload.data() + kCscSetCoefficientsAt, kCscCoefficientBytes);
  }
  std::lock_guard<std::mutex> lock(Sys().mu);
  Sys().matrices[CscKeyOf(request)] = std::move(stored);
}

void SysGetCscMatrix(const HdcRequest& request, ModuleAnswer* answer) {
  std::lock_guard<std::mutex> lock(Sys().mu);
  const auto it = Sys().matrices.find(CscKeyOf(request));
  if (it == Sys().matrices.end()) {
    answer->answer.assign(kCscMatrixReplyBytes, 0);
  } else {
    answer->answer = it->second;
  }
}

// Decode module: the get requests answer their records (zeros); a stream
// send with data is followed by its frames.
template <size_t Bytes>
void ZeroRecord(const HdcRequest&, ModuleAnswer* answer) {
  answer->answer.assign(Bytes, 0);
}

constexpr uint32_t kVdecFrameType = 16;
constexpr size_t kVdecFrameBytes = 352;
constexpr size_t kVdecStreamBytes = 40;
constexpr size_t kVdecStreamAt = 4;  // after the channel

// Frame settings and held frames; the mutex is a leaf (taken under the
// channel's, never the other way round).
struct VdecAgent {
  std::mutex mu;
  VdecAgentFrames frames;
  std::deque<std::pair<int32_t, HdcOutput>> held;
};

VdecAgent& Vdec() {
  static VdecAgent* agent = new VdecAgent();
  return *agent;
}

void VdecSendStream(const HdcRequest& request, ModuleAnswer* answer) {
  const uint32_t length = ReadWord(request.payload, kVdecStreamAt);
  const uint64_t address = ReadDword(request.payload, kVdecStreamAt + 32);
  if (length == 0 || address == 0 || request.payload.size() < kVdecStreamAt + kVdecStreamBytes) return;
  std::lock_guard<std::mutex> lock(Vdec().mu);
  for (uint32_t i = 0; i < Vdec().frames.frames_per_stream; ++i) {
    HdcOutput frame;
    frame.chnl = request.chnl;
    frame.type = kVdecFrameType;
    frame.payload = VdecFrameBytes(request, i);
    frame.payload.insert(frame.payload.end(), request.payload.begin() + kVdecStreamAt,
                         request.payload.begin() + kVdecStreamAt + kVdecStreamBytes);
    if (Vdec().frames.hold) {
      Vdec().held.emplace_back(request.device, std::move(frame));
    } else {
      answer->outputs.push_back(std::move(frame));
    }
  }
  answer->output_delay_ms = Vdec().frames.delay_ms;
}

// PNG decode module: 6001 and 6002 answer nothing; a stream send (6003)
// whose stream has a data address and a length is answered, then followed by
// one output message 6004 on its channel: the request's picture record and
// stream record echoed, with the return code SetPngdAgentRetCode gives.
constexpr uint32_t kPngdOutputType = 6004;
constexpr size_t kPngdStreamAt = 4;  // after the channel
constexpr size_t kPngdStreamBytes = 40;
constexpr size_t kPngdPicAt = kPngdStreamAt + kPngdStreamBytes;
constexpr size_t kPngdPicBytes = 32;

std::atomic<uint32_t>& PngdRetCode() {
  static std::atomic<uint32_t> code{0};
  return code;
}

void PngdSendStream(const HdcRequest& request, ModuleAnswer* answer) {
  if (request.payload.size() < kPngdPicAt + kPngdPicBytes) return;
  const uint64_t address = ReadDword(request.payload, kPngdStreamAt + 8);
  const uint32_t length = ReadWord(request.payload, kPngdStreamAt + 16);
  if (address == 0 || length == 0) return;
  HdcOutput picture;
  picture.chnl = request.chnl;
  picture.type = kPngdOutputType;
  picture.ret_code = PngdRetCode().load();
  const auto begin = request.payload.begin();
  picture.payload.assign(begin + kPngdPicAt, begin + kPngdPicAt + kPngdPicBytes);
  picture.payload.insert(picture.payload.end(), begin + kPngdStreamAt, begin + kPngdStreamAt + kPngdStreamBytes);
  answer->outputs.push_back(std::move(picture));
}

const std::vector<ModuleRow>& Rows() {
  static const std::vector<ModuleRow> rows = {
      {6, ZeroRecord<40>},  {8, ZeroRecord<20>}, {11, ZeroRecord<72>},  {14, ZeroRecord<28>},
      {23, ZeroRecord<4>},  {15, VdecSendStream}, {5001, SysSetCscMatrix}, {5002, SysGetCscMatrix},
      {6003, PngdSendStream},
  };
  return rows;
}

// ---------------------------------------------------------------------------
// Encode module: 2001 keeps the channel's output buffer when its tag reads
// "HOSTMPI" (else 0xA0088003); 2002 forgets the channel; 2005 and the
// parameter getters answer their records (zeros); a frame (2006, or 2018)
// on a created channel is answered and followed by one stream (2007) whose
// packs lie in the channel's buffer, or in the caller's buffer of a
// zero-copy JPEG frame; 2008 gives a stream back (0xA0088003 for a pack
// array the agent did not hand out on that channel).

constexpr uint32_t kVencStreamType = 2007;
constexpr uint32_t kVencRefused = 0xA0088003u;
constexpr uint32_t kVencUnexist = 0xA0088005u;
constexpr size_t kVencTagAt = 120;
constexpr size_t kVencBufferAt = 128;
constexpr size_t kVencBufferSizeAt = 136;
constexpr size_t kVencCreateBytes = 144;
constexpr size_t kVencZeroCopyAt = 360;
constexpr size_t kVencOutputAddrAt = 361 + 8;
constexpr size_t kVencJpegeFrameBytes = 401;
constexpr size_t kVencReleasePacksAt = 4;
constexpr size_t kVencStreamBytes = 384;
constexpr size_t kVencPackBytes = 144;
constexpr uint64_t kVencFirstPackArray = 0xD000000000ull;

struct VencChannel {
  uint64_t buffer = 0;
  uint32_t size = 0;
  uint32_t cursor = 0;             // where the next stream is written
  std::set<uint64_t> outstanding;  // pack arrays handed out, not given back
};

// Stream settings and channels; the mutex is a leaf like the decode one's.
struct VencAgent {
  std::mutex mu;
  VencAgentStreams streams;
  std::map<std::pair<int32_t, uint32_t>, VencChannel> channels;
  uint64_t nextPackArray = kVencFirstPackArray;
};

VencAgent& Venc() {
  static VencAgent* agent = new VencAgent();
  return *agent;
}

void PutU64(std::vector<uint8_t>& bytes, size_t at, uint64_t value) { std::memcpy(bytes.data() + at, &value, 8); }
void PutU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) { std::memcpy(bytes.data() + at, &value, 4); }

void VencCreate(const HdcRequest& request, ModuleAnswer* answer) {
  static const char kTag[8] = "HOSTMPI";
  if (request.payload.size() < kVencCreateBytes ||
      std::memcmp(request.payload.data() + kVencTagAt, kTag, sizeof(kTag)) != 0) {
    answer->ret_code = kVencRefused;
    return;
  }
  std::lock_guard<std::mutex> lock(Venc().mu);
  VencChannel channel;
  channel.buffer = ReadDword(request.payload, kVencBufferAt);
  channel.size = ReadWord(request.payload, kVencBufferSizeAt);
  Venc().channels[{request.device, request.chnl}] = channel;
}

void VencDestroy(const HdcRequest& request, ModuleAnswer*) {
  std::lock_guard<std::mutex> lock(Venc().mu);
  Venc().channels.erase({request.device, request.chnl});
}

void VencFrame(const HdcRequest& request, ModuleAnswer* answer) {
  std::lock_guard<std::mutex> lock(Venc().mu);
  const auto found = Venc().channels.find({request.device, request.chnl});
  if (found == Venc().channels.end()) {
    answer->ret_code = kVencUnexist;
    return;
  }
  VencChannel& channel = found->second;
  const std::vector<uint32_t>& lengths = Venc().streams.pack_lengths;
  uint64_t total = 0;
  for (uint32_t length : lengths) total += length;
  uint64_t base = 0;
  const bool zeroCopy = request.type == 2018 && request.payload.size() >= kVencJpegeFrameBytes &&
                        request.payload[kVencZeroCopyAt] == 1;
  if (zeroCopy) {
    base = ReadDword(request.payload, kVencOutputAddrAt);
  } else {
    if (channel.cursor + total > channel.size) channel.cursor = 0;
    base = channel.buffer + channel.cursor;
    channel.cursor += static_cast<uint32_t>(total);
  }
  const uint64_t packArray = Venc().nextPackArray;
  Venc().nextPackArray += 0x1000;
  channel.outstanding.insert(packArray);

  HdcOutput stream;
  stream.chnl = request.chnl;
  stream.type = kVencStreamType;
  stream.payload = VencStreamBytes(request, lengths.size());
  PutU64(stream.payload, 0, packArray);
  uint64_t at = base;
  for (size_t i = 0; i < lengths.size(); ++i) {
    const size_t pack = kVencStreamBytes + i * kVencPackBytes;
    PutU64(stream.payload, pack + 8, at);
    PutU32(stream.payload, pack + 16, lengths[i]);
    at += lengths[i];
  }
  answer->outputs.push_back(std::move(stream));
}

void VencRelease(const HdcRequest& request, ModuleAnswer* answer) {
  const uint64_t packArray = ReadDword(request.payload, kVencReleasePacksAt);
  std::lock_guard<std::mutex> lock(Venc().mu);
  const auto found = Venc().channels.find({request.device, request.chnl});
  if (found == Venc().channels.end() || found->second.outstanding.erase(packArray) == 0) {
    answer->ret_code = kVencRefused;
  }
}

const std::vector<ModuleRow>& VencRows() {
  static const std::vector<ModuleRow> rows = {
      {2001, VencCreate},         {2002, VencDestroy},         {2005, ZeroRecord<88>},      {2006, VencFrame},
      {2018, VencFrame},          {2008, VencRelease},         {2010, ZeroRecord<28>},      {2016, ZeroRecord<200>},
      {2020, ZeroRecord<272>},    {2022, ZeroRecord<628>},     {2025, ZeroRecord<32>},      {2027, ZeroRecord<12>},
      {2028, ZeroRecord<4>},      {2030, ZeroRecord<28>},      {2032, ZeroRecord<32>},      {2034, ZeroRecord<36>},
      {2036, ZeroRecord<16>},     {2038, ZeroRecord<116>},     {2041, ZeroRecord<44>},
  };
  return rows;
}

}  // namespace

bool DefaultModuleAnswer(const HdcRequest& request, ModuleAnswer* answer) {
  for (const std::vector<ModuleRow>* rows : {&Rows(), &VencRows()}) {
    for (const ModuleRow& row : *rows) {
      if (row.type == request.type) {
        row.answer(request, answer);
        return true;
      }
    }
  }
  return false;
}

void ResetVencAgent() {
  std::lock_guard<std::mutex> lock(Venc().mu);
  Venc().streams = VencAgentStreams();
  Venc().channels.clear();
  Venc().nextPackArray = kVencFirstPackArray;
}

void ResetVdecAgent() {
  std::lock_guard<std::mutex> lock(Vdec().mu);
  Vdec().frames = VdecAgentFrames();
  Vdec().held.clear();
}

void ResetSysAgent() {
  std::lock_guard<std::mutex> lock(Sys().mu);
  Sys().matrices.clear();
}

void ResetPngdAgent() { PngdRetCode().store(0); }

}  // namespace hdc

void SetPngdAgentRetCode(uint32_t retCode) { hdc::PngdRetCode().store(retCode); }

void SetVdecAgentFrames(const VdecAgentFrames& frames) {
  std::lock_guard<std::mutex> lock(hdc::Vdec().mu);
  hdc::Vdec().frames = frames;
}

size_t ReleaseVdecFrames(int32_t device) {
  std::deque<std::pair<int32_t, HdcOutput>> held;
  {
    std::lock_guard<std::mutex> lock(hdc::Vdec().mu);
    held.swap(hdc::Vdec().held);
    std::deque<std::pair<int32_t, HdcOutput>> others;
    for (auto& entry : held) {
      if (entry.first != device) others.push_back(std::move(entry));
    }
    hdc::Vdec().held.swap(others);
  }
  size_t sent = 0;
  for (const auto& entry : held) {
    if (entry.first == device && PushHdcMessage(device, entry.second)) ++sent;
  }
  return sent;
}

size_t HeldVdecFrames() {
  std::lock_guard<std::mutex> lock(hdc::Vdec().mu);
  return hdc::Vdec().held.size();
}

std::vector<uint8_t> VdecFrameBytes(const HdcRequest& request, uint32_t index) {
  std::vector<uint8_t> bytes(hdc::kVdecFrameBytes);
  for (size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<uint8_t>(i + 3 * index + request.sequence + 7 * request.chnl);
  }
  return bytes;
}

void SetVencAgentStreams(const VencAgentStreams& streams) {
  std::lock_guard<std::mutex> lock(hdc::Venc().mu);
  hdc::Venc().streams = streams;
}

std::optional<VencAgentChannel> VencAgentChannelOf(int32_t device, uint32_t chnl) {
  std::lock_guard<std::mutex> lock(hdc::Venc().mu);
  const auto found = hdc::Venc().channels.find({device, chnl});
  if (found == hdc::Venc().channels.end()) return std::nullopt;
  return VencAgentChannel{found->second.buffer, found->second.size, found->second.outstanding.size()};
}

std::vector<uint8_t> VencStreamBytes(const HdcRequest& request, size_t packs) {
  std::vector<uint8_t> bytes(hdc::kVencStreamBytes + packs * hdc::kVencPackBytes);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i + request.sequence + 5 * request.chnl);
  hdc::PutU32(bytes, 8, static_cast<uint32_t>(packs));
  return bytes;
}

}  // namespace taven_sim
