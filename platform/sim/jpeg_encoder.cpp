// The simulated JPEG encode engine. See taven_sim/device.h.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "taven/ovra_dev_nodes.h"
#include "taven_sim/device_internal.h"
#include "taven_sim/drivers.h"

namespace taven_sim {
namespace {

// Indexes of 32-bit words in the queue entry, so FindConfig multiplies them by 4: the list size is
// read at byte 8, its address at byte 56.
constexpr size_t kWordCmdBufSize = 2;
constexpr size_t kWordCmdList = 14;
constexpr uint16_t kConfigType = 3;
constexpr uint16_t kConfigBytes = 672;
constexpr size_t kIsYuv420At = 0;
constexpr size_t kWidthMinus1At = 12;
constexpr size_t kHeightMinus1At = 16;
constexpr size_t kOutAddrAt = 48;
constexpr size_t kResultAddrAt = 248;
constexpr uint32_t kEndMarkerBytes = 2;

// The length is used only while `set` is true, so a scripted length of 0 stays distinct from no
// script.
struct LengthScript {
  std::mutex mu;
  bool set = false;
  uint32_t length = 0;
};

LengthScript& Script() {
  static LengthScript* script = new LengthScript();
  return *script;
}

// Copies instead of casting, so the offset need not be aligned. It checks no bounds: callers must
// know that sizeof(T) bytes lie there.
template <typename T>
T At(const uint8_t* p, size_t offset) {
  T v;
  std::memcpy(&v, p + offset, sizeof(v));
  return v;
}

// Room for writes at `address`: device or media memory of the device.
uint64_t WritableRoom(int32_t device, uint64_t address) {
  // The larger of the two rooms, so 0 means that neither kind of memory has room at the address.
  return std::max(device::MemoryRoom(MemoryKind::kDevice, device, address),
                  device::MemoryRoom(MemoryKind::kOvra, device, address));
}

// The configuration of the list's first node, or null when the command list
// does not carry it.
const uint8_t* FindConfig(const std::vector<uint8_t>& sqe, int32_t device) {
  // These reads are unchecked; both callers compare the entry's size with kSqeBytes first.
  const uint32_t cmdSize = At<uint32_t>(sqe.data(), 4 * kWordCmdBufSize);
  const uint64_t cmdAddr = At<uint64_t>(sqe.data(), 4 * kWordCmdList);
  const uint64_t room = device::MemoryRoom(MemoryKind::kReadOnly, device, cmdAddr);
  if (room < sizeof(SimCmdlistHead) || cmdSize > room) return nullptr;
  const uint8_t* cmd = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(cmdAddr));
  SimCmdlistHead head;
  std::memcpy(&head, cmd, sizeof(head));
  if (head.magic != kSimCmdlistMagic || head.sqeType != device::kJpegEncodeSqeType || head.nodes == 0) {
    return nullptr;
  }
  // End of the node array, where the element list starts. It is summed in 64 bits and tested
  // against cmdSize before being subtracted from it, so the next test cannot wrap.
  const uint64_t need = static_cast<uint64_t>(head.nodeOffset) + sizeof(SimCmdlistNode) * head.nodes;
  if (need > cmdSize || head.tlvBytes > cmdSize - need) return nullptr;
  const uint8_t* list = cmd + need;
  if (At<uint16_t>(list, 0) != OVRA_TLV_TYPE_VERSION) return nullptr;
  SimCmdlistNode node;
  std::memcpy(&node, cmd + head.nodeOffset, sizeof(node));
  uint64_t off = node.tlvOffset;
  for (uint16_t e = 0; e < node.elements; ++e) {
    // The clamp turns an offset past the list into 0 bytes left instead of a wrapped difference,
    // so such a node is refused.
    if (head.tlvBytes - std::min<uint64_t>(off, head.tlvBytes) < OVRA_TLV_ELEMENT_HEAD) return nullptr;
    const uint16_t type = At<uint16_t>(list, off);
    const uint16_t len = At<uint16_t>(list, off + 2);
    if (head.tlvBytes - off - OVRA_TLV_ELEMENT_HEAD < len) return nullptr;
    if (type == kConfigType && len == kConfigBytes) return list + off + OVRA_TLV_ELEMENT_HEAD;
    // An element's length leaves out its own head, so both are added to reach the next one.
    off += OVRA_TLV_ELEMENT_HEAD + len;
  }
  return nullptr;
}

// Bytes a flat picture of the configuration's size codes to: one per block.
uint64_t CodedBytes(const uint8_t* config) {
  // Widened before the increment, so a field of 0xFFFFFFFF does not wrap to 0.
  const uint64_t width = static_cast<uint64_t>(At<uint32_t>(config, kWidthMinus1At)) + 1;
  const uint64_t height = static_cast<uint64_t>(At<uint32_t>(config, kHeightMinus1At)) + 1;
  const uint64_t luma = ((width + 7) / 8) * ((height + 7) / 8);
  const uint64_t chromaRows = At<uint32_t>(config, kIsYuv420At) == 1 ? (height + 15) / 16 : (height + 7) / 8;
  // For 16x16 in 4:2:0, luma gives 2 * 2 = 4 and the two chroma planes 2 * 1 * 1 = 2, so with the
  // end marker the result is 8; otherwise chroma has two rows and the result is 10.
  return luma + 2 * ((width + 15) / 16) * chromaRows + kEndMarkerBytes;
}

}  // namespace

// Replaces only the length word that RunJpegEncoder reports, for each run until cleared; the
// picture bytes stay the same.
void ScriptJpegeLengthWord(uint32_t length) {
  std::lock_guard<std::mutex> lock(Script().mu);
  Script().set = true;
  Script().length = length;
}

void ClearJpegeLengthWord() {
  std::lock_guard<std::mutex> lock(Script().mu);
  Script().set = false;
}

namespace device {

// On false, `out` and `result` are left untouched. On true the addresses are as configured, not
// checked for room.
bool JpegEncoderTargets(const std::vector<uint8_t>& sqe, int32_t device, uint64_t* out, uint64_t* result) {
  if (sqe.size() != kSqeBytes) return false;
  const uint8_t* config = FindConfig(sqe, device);
  if (config == nullptr) return false;
  *out = At<uint64_t>(config, kOutAddrAt);
  *result = At<uint64_t>(config, kResultAddrAt);
  return true;
}

void RunJpegEncoder(const std::vector<uint8_t>& sqe, int32_t device) {
  if (sqe.size() != kSqeBytes) return;
  const uint8_t* config = FindConfig(sqe, device);
  if (config == nullptr) {
    // A command list that was handed out and freed before the entry ran.
    const uint64_t cmdAddr = At<uint64_t>(sqe.data(), 4 * kWordCmdList);
    // Only a nonzero list address without any room is counted; a malformed list in live memory
    // ends the run silently.
    if (cmdAddr != 0 && device::MemoryRoom(MemoryKind::kReadOnly, device, cmdAddr) == 0) NoteFreedMemoryNamed();
    return;
  }
  const uint64_t outAddr = At<uint64_t>(config, kOutAddrAt);
  const uint64_t resultAddr = At<uint64_t>(config, kResultAddrAt);
  // Tested before any output is written, so a picture is never stored without its length.
  if (WritableRoom(device, resultAddr) < sizeof(uint32_t)) {
    if (resultAddr != 0 && WritableRoom(device, resultAddr) == 0) NoteFreedMemoryNamed();
    return;
  }
  const uint64_t room = WritableRoom(device, outAddr);
  if (room == 0) {
    if (outAddr != 0) NoteFreedMemoryNamed();
    return;
  }
  // A picture larger than the output's room is cut to fit, and the last cap keeps the count within
  // the 32-bit length word.
  uint64_t count = std::min<uint64_t>({CodedBytes(config), room, UINT32_MAX});
  if (count < kEndMarkerBytes) count = 0;
  uint8_t* out = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(outAddr));
  // Adding on the left avoids an unsigned wrap when count is 0.
  for (uint64_t i = 0; i + kEndMarkerBytes < count; ++i) {
    // The remainder is at most 254: i = 0 gives 49, i = 1 gives 206, i = 2 gives 363 % 255 = 108.
    // FF therefore appears only in the end marker.
    out[i] = static_cast<uint8_t>((i * 0x9D + 0x31) % 0xFF);  // never FF
  }
  if (count >= kEndMarkerBytes) {
    out[count - 2] = 0xFF;
    out[count - 1] = 0xD9;
  }
  uint32_t length = static_cast<uint32_t>(count);
  {
    std::lock_guard<std::mutex> lock(Script().mu);
    if (Script().set) length = Script().length;
  }
  std::memcpy(reinterpret_cast<void*>(static_cast<uintptr_t>(resultAddr)), &length, sizeof(length));
}

}  // namespace device
}  // namespace taven_sim
