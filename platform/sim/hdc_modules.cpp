// Default answers of the simulated media agent, one row per request type
// whose reply carries more than an empty payload or is followed by output
// messages. Each module adds the rows of its own messages (answer records of
// the sizes its proxy reads, output messages it sends unasked); a request of
// a type without a row gets an empty reply.
#include <cstddef>
#include <cstring>
#include <deque>
#include <mutex>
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

// System module: 5002 (get a channel's colour matrix) answers the matrix
// (u32) and 192 bytes of coefficients, all zero; 5001 (set) answers nothing.
constexpr size_t kCscMatrixReplyBytes = 4 + 192;

void SysGetCscMatrix(const HdcRequest&, ModuleAnswer* answer) { answer->answer.assign(kCscMatrixReplyBytes, 0); }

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

const std::vector<ModuleRow>& Rows() {
  static const std::vector<ModuleRow> rows = {
      {6, ZeroRecord<40>},  {8, ZeroRecord<20>}, {11, ZeroRecord<72>},  {14, ZeroRecord<28>},
      {23, ZeroRecord<4>},  {15, VdecSendStream}, {5002, SysGetCscMatrix},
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

}  // namespace hdc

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
