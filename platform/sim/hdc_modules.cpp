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
#include <tuple>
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

}  // namespace

bool DefaultModuleAnswer(const HdcRequest& request, ModuleAnswer* answer) {
  for (const ModuleRow& row : Rows()) {
    if (row.type == request.type) {
      row.answer(request, answer);
      return true;
    }
  }
  return false;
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

}  // namespace taven_sim
