// Default answers of the simulated media agent, one row per request type
// whose reply carries more than an empty payload or is followed by output
// messages. Each module adds the rows of its own messages (answer records of
// the sizes its proxy reads, output messages it sends unasked); a request of
// a type without a row gets an empty reply.
#include <cstddef>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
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

// Vision module: created channels, task counters and held results of every
// device; the mutex is a leaf, like the decode agent's.
constexpr uint32_t kVpcResultType = 4013;
constexpr uint32_t kVpcLastChnl = 255;
constexpr uint32_t kVpcHistTaskType = 4011;
constexpr size_t kVpcHistAddrInRequest = 36;

struct VpcAgent {
  std::mutex mu;
  VpcAgentResults results;
  int64_t sysChnl = -1;
  std::set<std::pair<int32_t, uint32_t>> created;
  std::map<std::pair<int32_t, uint32_t>, uint32_t> lastTask;
  std::deque<std::pair<int32_t, HdcOutput>> held;
};

VpcAgent& Vpc() {
  static VpcAgent* agent = new VpcAgent();
  return *agent;
}

void AnswerWord(ModuleAnswer* answer, uint32_t word) {
  answer->answer.resize(sizeof(word));
  std::memcpy(answer->answer.data(), &word, sizeof(word));
}

void VpcCreate(const HdcRequest& request, ModuleAnswer*) {
  std::lock_guard<std::mutex> lock(Vpc().mu);
  Vpc().created.emplace(request.device, request.chnl);
  Vpc().lastTask.erase({request.device, request.chnl});
}

void VpcDestroy(const HdcRequest& request, ModuleAnswer*) {
  std::lock_guard<std::mutex> lock(Vpc().mu);
  Vpc().created.erase({request.device, request.chnl});
}

void VpcSysCreate(const HdcRequest& request, ModuleAnswer* answer) {
  std::lock_guard<std::mutex> lock(Vpc().mu);
  uint32_t chnl = 0;
  if (Vpc().sysChnl >= 0) {
    chnl = static_cast<uint32_t>(Vpc().sysChnl);
    Vpc().sysChnl = -1;
  } else {
    while (chnl <= kVpcLastChnl && Vpc().created.count({request.device, chnl}) != 0) ++chnl;
  }
  Vpc().created.emplace(request.device, chnl);
  Vpc().lastTask.erase({request.device, chnl});
  AnswerWord(answer, chnl);
}

void VpcTask(const HdcRequest& request, ModuleAnswer* answer) {
  std::lock_guard<std::mutex> lock(Vpc().mu);
  const uint32_t taskId = ++Vpc().lastTask[{request.device, request.chnl}];
  AnswerWord(answer, taskId);
  const VpcAgentResults& results = Vpc().results;
  if (!results.send) return;
  const uint64_t address = request.type == kVpcHistTaskType ? ReadDword(request.payload, kVpcHistAddrInRequest) : 0;
  HdcOutput result;
  result.chnl = request.chnl;
  result.type = kVpcResultType;
  result.ret_code = results.ret_code;
  result.payload = VpcResultBytes(static_cast<uint32_t>(taskId + results.task_id_delta), address);
  for (int copy = 0; copy < (results.duplicate ? 2 : 1); ++copy) {
    if (results.hold) {
      Vpc().held.emplace_back(request.device, result);
    } else {
      answer->outputs.push_back(result);
    }
  }
  answer->output_delay_ms = results.delay_ms;
}

const std::vector<ModuleRow>& Rows() {
  static const std::vector<ModuleRow> rows = {
      {6, ZeroRecord<40>},  {8, ZeroRecord<20>}, {11, ZeroRecord<72>},  {14, ZeroRecord<28>},
      {23, ZeroRecord<4>},  {15, VdecSendStream}, {5002, SysGetCscMatrix},
      // Vision (4018 answers nothing).
      {4001, VpcCreate},    {4002, VpcDestroy},   {4014, VpcSysCreate},  {4003, VpcTask},
      {4004, VpcTask},      {4005, VpcTask},      {4006, VpcTask},       {4007, VpcTask},
      {4008, VpcTask},      {4009, VpcTask},      {4010, VpcTask},       {4011, VpcTask},
      {4012, VpcTask},      {4015, VpcTask},      {4016, VpcTask},       {4017, VpcTask},
      {4019, VpcTask},
  };
  return rows;
}

}  // namespace

// Takes the held messages of `device` out of `held` (under `mu`) and sends
// them to its open sessions, oldest first; answers how many were sent.
static size_t SendHeld(std::mutex& mu, std::deque<std::pair<int32_t, HdcOutput>>& held, int32_t device) {
  std::deque<std::pair<int32_t, HdcOutput>> mine;
  {
    std::lock_guard<std::mutex> lock(mu);
    std::deque<std::pair<int32_t, HdcOutput>> others;
    for (auto& entry : held) (entry.first == device ? mine : others).push_back(std::move(entry));
    held.swap(others);
  }
  size_t sent = 0;
  for (const auto& entry : mine) {
    if (PushHdcMessage(device, entry.second)) ++sent;
  }
  return sent;
}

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

void ResetVpcAgent() {
  std::lock_guard<std::mutex> lock(Vpc().mu);
  Vpc().results = VpcAgentResults();
  Vpc().sysChnl = -1;
  Vpc().created.clear();
  Vpc().lastTask.clear();
  Vpc().held.clear();
}

}  // namespace hdc

void SetVdecAgentFrames(const VdecAgentFrames& frames) {
  std::lock_guard<std::mutex> lock(hdc::Vdec().mu);
  hdc::Vdec().frames = frames;
}

size_t ReleaseVdecFrames(int32_t device) { return hdc::SendHeld(hdc::Vdec().mu, hdc::Vdec().held, device); }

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


void SetVpcAgentResults(const VpcAgentResults& results) {
  std::lock_guard<std::mutex> lock(hdc::Vpc().mu);
  hdc::Vpc().results = results;
}

size_t ReleaseVpcResults(int32_t device) { return hdc::SendHeld(hdc::Vpc().mu, hdc::Vpc().held, device); }

size_t HeldVpcResults() {
  std::lock_guard<std::mutex> lock(hdc::Vpc().mu);
  return hdc::Vpc().held.size();
}

void SetVpcAgentSysChannel(int64_t chnl) {
  std::lock_guard<std::mutex> lock(hdc::Vpc().mu);
  hdc::Vpc().sysChnl = chnl;
}

std::vector<uint8_t> VpcResultBytes(uint32_t taskId, uint64_t address) {
  std::vector<uint8_t> bytes(kVpcResultBytes, 0);
  std::memcpy(bytes.data(), &taskId, sizeof(taskId));
  std::memcpy(bytes.data() + kVpcResultAddrAt, &address, sizeof(address));
  for (size_t i = 0; i < kVpcResultHistBytes; ++i) {
    bytes[kVpcResultHistAt + i] = static_cast<uint8_t>(i + 5 * taskId);
  }
  return bytes;
}

}  // namespace taven_sim
