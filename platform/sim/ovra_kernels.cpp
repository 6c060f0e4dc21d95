// The simulated device's built-in kernel libraries and the device
// capabilities the runtime reports. See taven_sim/device.h.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <tuple>

#include "taven_sim/device.h"
#include "taven_sim/device_internal.h"

namespace taven_sim {
namespace {

uint32_t VersionFromEnv() {
  const char* text = std::getenv("TAVEN_SIM_OVRA_VERSION");
  if (text == nullptr || *text == '\0') return 100;
  char* end = nullptr;
  unsigned long value = std::strtoul(text, &end, 0);
  return end == text ? 100 : static_cast<uint32_t>(value);
}

std::atomic<uint32_t>& VersionAnswer() {
  static std::atomic<uint32_t> answer{VersionFromEnv()};
  return answer;
}

// "OvraGetVersion": the block's head (20 bytes), then the result buffer's
// device address.
int OvraGetVersion(const KernelCall& call) {
  constexpr size_t kBlockSize = 28;
  constexpr size_t kResultAddressOffset = 20;
  if (call.args.size() < kBlockSize) return 1;
  uint64_t address = 0;
  std::memcpy(&address, call.args.data() + kResultAddressOffset, sizeof(address));
  if (address == 0 || !device::IsMemoryRange(MemoryKind::kDevice, call.device, address, address + 3)) return 1;
  uint32_t answer = VersionAnswer().load();
  std::memcpy(reinterpret_cast<void*>(static_cast<uintptr_t>(address)), &answer, sizeof(answer));
  return 0;
}

std::atomic<uint32_t>& CreateChannelRetCode() {
  static std::atomic<uint32_t> retCode{0};
  return retCode;
}

constexpr size_t kHeadSize = 20;
constexpr size_t kChannelImageHead = 20;
constexpr size_t kRetCodeOffset = 8;

bool ReadAddress(const KernelCall& call, size_t offset, uint64_t* address) {
  if (call.args.size() < offset + sizeof(uint64_t)) return false;
  std::memcpy(address, call.args.data() + offset, sizeof(*address));
  return true;
}

// The channel image at `offset` of the block: its device address when the
// 20-byte head lies in live device memory, else 0.
uint64_t ChannelImageAt(const KernelCall& call, size_t offset) {
  uint64_t address = 0;
  if (!ReadAddress(call, offset, &address) || address == 0) return 0;
  if (!device::IsMemoryRange(MemoryKind::kDevice, call.device, address, address + kChannelImageHead - 1)) return 0;
  return address;
}

// "OvraCreateChannel" and its "V2" form: 36 bytes, the command-list buffer
// and the channel image; writes the configured retCode into the image.
int OvraCreateChannel(const KernelCall& call) {
  constexpr size_t kBlockSize = 36;
  constexpr size_t kImageAddressOffset = 28;
  if (call.args.size() != kBlockSize) return 1;
  const uint64_t image = ChannelImageAt(call, kImageAddressOffset);
  if (image == 0) return 1;
  const uint32_t retCode = CreateChannelRetCode().load();
  std::memcpy(reinterpret_cast<void*>(static_cast<uintptr_t>(image + kRetCodeOffset)), &retCode, sizeof(retCode));
  return 0;
}

// "OvraDestroyChannel" and its "V2" form: 28 bytes, the channel image.
int OvraDestroyChannel(const KernelCall& call) {
  constexpr size_t kBlockSize = 28;
  if (call.args.size() != kBlockSize) return 1;
  return ChannelImageAt(call, kHeadSize) == 0 ? 1 : 0;
}

// Every operation kernel of an image channel: when done it records the
// notify or event whose id stands at offset 0 of the channel image, the
// block's first address. An image without a live notify or event of that id
// fails the kernel.
int RecordChannelCompletion(const KernelCall& call) {
  const uint64_t image = ChannelImageAt(call, kHeadSize);
  if (image == 0) return 1;
  uint32_t id = 0;
  std::memcpy(&id, reinterpret_cast<const void*>(static_cast<uintptr_t>(image)), sizeof(id));
  return device::RecordSyncById(call.device, id) ? 0 : 1;
}

std::atomic<uint32_t>& OperationRetCode() {
  static std::atomic<uint32_t> retCode{0};
  return retCode;
}

std::atomic<uint32_t>& EncodedSize() {
  static std::atomic<uint32_t> size{0};
  return size;
}

constexpr size_t kPicImageSize = 48;
constexpr size_t kPicRetCodeOffset = 32;

// Writes `value` at `address` when the `length` bytes there are live device
// memory of the kernel's device.
void WriteDeviceU32(const KernelCall& call, uint64_t address, uint32_t value) {
  if (address == 0 || !device::IsMemoryRange(MemoryKind::kDevice, call.device, address, address + 3)) return;
  std::memcpy(reinterpret_cast<void*>(static_cast<uintptr_t>(address)), &value, sizeof(value));
}

// What an operation kernel writes its scripted retCode into.
enum class Output { kPicture, kBatch };

// The scripted retCode into the output picture named at `offset` of the
// block, or into every picture of the destination batch named there.
void WriteRetCode(const KernelCall& call, Output output, size_t offset) {
  uint64_t address = 0;
  if (!ReadAddress(call, offset, &address) || address == 0) return;
  const uint32_t retCode = OperationRetCode().load();
  if (output == Output::kPicture) {
    WriteDeviceU32(call, address + kPicRetCodeOffset, retCode);
    return;
  }
  if (!device::IsMemoryRange(MemoryKind::kDevice, call.device, address, address + 3)) return;
  uint32_t count = 0;
  std::memcpy(&count, reinterpret_cast<const void*>(static_cast<uintptr_t>(address)), sizeof(count));
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t field = address + sizeof(count) + kPicImageSize * i + kPicRetCodeOffset;
    // Inside the batch's own buffer, whatever its count word says.
    if (!device::IsMemoryRange(MemoryKind::kDevice, call.device, address, field + 3)) break;
    std::memcpy(reinterpret_cast<void*>(static_cast<uintptr_t>(field)), &retCode, sizeof(retCode));
  }
}

std::atomic<int64_t>& BatchCountAnswer() {
  static std::atomic<int64_t> count{-1};
  return count;
}

template <Output kOutput, bool kWaits>
int RunOperation(const KernelCall& call) {
  constexpr size_t kOutputOffset = 36;
  if (ChannelImageAt(call, kHeadSize) == 0) return 1;
  WriteRetCode(call, kOutput, kOutputOffset);
  uint64_t output = 0;
  const int64_t count = BatchCountAnswer().load();
  if (kOutput == Output::kBatch && count >= 0 && ReadAddress(call, kOutputOffset, &output)) {
    WriteDeviceU32(call, output, static_cast<uint32_t>(count));
  }
  return kWaits ? RecordChannelCompletion(call) : 0;
}

struct HistScriptSlot {
  std::mutex mu;
  std::optional<OvraHistScript> script;
};

HistScriptSlot& HistScript() {
  static HistScriptSlot* slot = new HistScriptSlot();  // never destroyed: kernels may run at exit
  return *slot;
}

// "OvraCalcHist": the image at byte 36 and the data at byte 44 by the
// histogram script, when there is one.
void WriteHistogram(const KernelCall& call) {
  constexpr size_t kImageOffset = 36;
  constexpr size_t kDataOffset = 44;
  constexpr size_t kImageHead = 32;  // dims, lens, retCode, reserved
  std::optional<OvraHistScript> script;
  {
    std::lock_guard<std::mutex> lock(HistScript().mu);
    script = HistScript().script;
  }
  uint64_t image = 0;
  uint64_t data = 0;
  if (!script || !ReadAddress(call, kImageOffset, &image) || !ReadAddress(call, kDataOffset, &data) ||
      !device::IsMemoryRange(MemoryKind::kDevice, call.device, image, image + kImageHead + sizeof(data) - 1)) {
    return;
  }
  auto* bytes = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(image));
  const uint32_t retCode = OperationRetCode().load();
  std::memcpy(bytes, &script->dims, sizeof(script->dims));
  std::memcpy(bytes + 4, script->lens, sizeof(script->lens));
  std::memcpy(bytes + 12, &retCode, sizeof(retCode));
  std::memcpy(bytes + kImageHead, &data, sizeof(data));
  uint32_t bins = 0;
  for (uint32_t i = 0; i < script->dims && i < 4; ++i) bins += script->lens[i];
  for (uint32_t i = 0; i < bins; ++i) {
    const uint64_t bin = data + sizeof(uint32_t) * i;
    if (!device::IsMemoryRange(MemoryKind::kOvra, call.device, data, bin + 3)) break;
    std::memcpy(reinterpret_cast<void*>(static_cast<uintptr_t>(bin)), &i, sizeof(i));
  }
}

template <bool kWaits>
int RunCalcHist(const KernelCall& call) {
  if (ChannelImageAt(call, kHeadSize) == 0) return 1;
  WriteHistogram(call);
  return kWaits ? RecordChannelCompletion(call) : 0;
}

// "OvraEncodeJpeg": writes the configured encoded size into the share buffer
// named at byte 44 of the block.
template <bool kWaits>
int RunEncode(const KernelCall& call) {
  constexpr size_t kShareBufferOffset = 44;
  if (ChannelImageAt(call, kHeadSize) == 0) return 1;
  uint64_t share = 0;
  if (ReadAddress(call, kShareBufferOffset, &share)) WriteDeviceU32(call, share, EncodedSize().load());
  return kWaits ? RecordChannelCompletion(call) : 0;
}


// --- video decode -------------------------------------------------------------

// One frame sent to a decoder and not yet returned.
struct DecodeFrame {
  uint64_t id = 0;      // 0: the end of stream
  uint64_t output = 0;  // the output picture image, 0 for none
};

struct Decoder {
  int32_t device = 0;
  uint64_t image = 0;  // the channel image
  uint64_t share = 0;  // where a frame result goes
  uint32_t channelId = 0;  // read from the image when the decoder started
  bool waits = true;   // records notifies or events
  bool afterRelease = false;  // versions 200 and 300
  bool outstanding = false;   // a returned frame waits for its release
  uint32_t getRequests = 0;   // get kernels that wait for a frame (version 100)
  std::deque<DecodeFrame> frames;
  // Frames taken for return whose result and signal come later
  // (ReturnDecodedFramesLater), in the order they were taken.
  std::deque<DecodeFrame> late;
};

struct Decoders {
  // Taken before the device's own locks (records), never under them.
  std::mutex mu;
  std::map<uint64_t, Decoder> byImage;
  bool holdFrames = false;
  bool holdEos = false;
  bool later = false;  // returns are made at ReturnLateFrames
  uint64_t status = 0;
};

Decoders& Dec() {
  static Decoders* decoders = new Decoders();  // never destroyed: kernels may run at exit
  return *decoders;
}

constexpr size_t kVdecImageHead = 40;
constexpr size_t kVdecChannelIdOffset = 0;
constexpr size_t kVdecFormatOffset = 8;
constexpr size_t kVdecWidthOffset = 12;
constexpr size_t kVdecHeightOffset = 16;
constexpr size_t kVdecSendIdOffset = 28;
constexpr size_t kVdecGetIdOffset = 32;
constexpr size_t kFrameResultSize = 64;

uint32_t ReadU32(uint64_t address) {
  uint32_t value = 0;
  std::memcpy(&value, reinterpret_cast<const void*>(static_cast<uintptr_t>(address)), sizeof(value));
  return value;
}

bool EngineReturnsAfterRelease() {
  const uint32_t answer = VersionAnswer().load();
  const uint32_t engine = answer >= 100000 ? answer / 1000 : answer;
  return engine != 100;
}

// Mu held. Writes the frame result and records the get notify or event; a
// decoder whose image or share buffer was freed meanwhile writes nothing, and
// a frame whose output picture image was freed leaves it out; both count
// (FreedMemoryNamedCount).
void ReturnFrame(Decoder& decoder, const DecodeFrame& frame) {
  if (!device::IsMemoryRange(MemoryKind::kDevice, decoder.device, decoder.image,
                             decoder.image + kVdecImageHead - 1) ||
      !device::IsMemoryRange(MemoryKind::kDevice, decoder.device, decoder.share,
                             decoder.share + kFrameResultSize - 1)) {
    device::NoteFreedMemoryNamed();
    return;
  }
  uint8_t result[kFrameResultSize] = {};
  std::memcpy(result, &frame.id, sizeof(frame.id));
  uint8_t* picture = result + sizeof(frame.id);
  const bool outputLive =
      frame.output != 0 &&
      device::IsMemoryRange(MemoryKind::kDevice, decoder.device, frame.output, frame.output + kPicImageSize - 1);
  if (frame.output != 0 && !outputLive) device::NoteFreedMemoryNamed();
  if (outputLive) {
    std::memcpy(picture, reinterpret_cast<const void*>(static_cast<uintptr_t>(frame.output)), kPicImageSize);
    const uint32_t format = ReadU32(decoder.image + kVdecFormatOffset);
    const uint32_t width = ReadU32(decoder.image + kVdecWidthOffset);
    const uint32_t height = ReadU32(decoder.image + kVdecHeightOffset);
    std::memcpy(picture + 8, &format, sizeof(format));
    std::memcpy(picture + 12, &width, sizeof(width));
    std::memcpy(picture + 16, &height, sizeof(height));
  }
  std::memcpy(result + sizeof(frame.id) + kPicImageSize, &Dec().status, sizeof(Dec().status));
  std::memcpy(reinterpret_cast<void*>(static_cast<uintptr_t>(decoder.share)), result, sizeof(result));
  if (decoder.waits) (void)device::RecordSyncById(decoder.device, ReadU32(decoder.image + kVdecGetIdOffset));
}

// Mu held. Returns the frames the decoder may return now.
void Deliver(Decoder& decoder) {
  while (!decoder.frames.empty()) {
    const DecodeFrame frame = decoder.frames.front();
    const bool eos = frame.id == 0;
    if (eos ? Dec().holdEos : Dec().holdFrames) return;
    if (decoder.afterRelease ? decoder.outstanding : decoder.getRequests == 0) return;
    decoder.frames.pop_front();
    if (decoder.afterRelease) {
      decoder.outstanding = !eos;
    } else {
      --decoder.getRequests;
    }
    if (Dec().later) {
      decoder.late.push_back(frame);
    } else {
      ReturnFrame(decoder, frame);
    }
  }
}

// Mu held. Makes the returns kept for later, in order; answers how many.
size_t ReturnLateLocked() {
  size_t returned = 0;
  for (auto& entry : Dec().byImage) {
    Decoder& decoder = entry.second;
    while (!decoder.late.empty()) {
      const DecodeFrame frame = decoder.late.front();
      decoder.late.pop_front();
      ReturnFrame(decoder, frame);
      ++returned;
    }
  }
  return returned;
}

void DeliverAll() {
  std::lock_guard<std::mutex> lock(Dec().mu);
  for (auto& entry : Dec().byImage) Deliver(entry.second);
}

// The decoder of the channel image at byte 20, or null (mu held).
Decoder* DecoderOf(const KernelCall& call) {
  uint64_t image = 0;
  if (!ReadAddress(call, kHeadSize, &image)) return nullptr;
  auto it = Dec().byImage.find(image);
  return it == Dec().byImage.end() || it->second.device != call.device ? nullptr : &it->second;
}

template <bool kWaits>
int CreateVdecChannel(const KernelCall& call) {
  constexpr size_t kBlockSize = 36;
  constexpr size_t kShareOffset = 28;
  uint64_t image = 0;
  uint64_t share = 0;
  if (call.args.size() != kBlockSize || !ReadAddress(call, kHeadSize, &image) ||
      !ReadAddress(call, kShareOffset, &share)) {
    return 1;
  }
  if (!device::IsMemoryRange(MemoryKind::kDevice, call.device, image, image + kVdecImageHead - 1) ||
      !device::IsMemoryRange(MemoryKind::kDevice, call.device, share, share + kFrameResultSize - 1)) {
    return 1;
  }
  Decoder decoder;
  decoder.device = call.device;
  decoder.image = image;
  decoder.share = share;
  decoder.waits = kWaits;
  decoder.afterRelease = EngineReturnsAfterRelease();
  decoder.channelId = ReadU32(image + kVdecChannelIdOffset);
  std::lock_guard<std::mutex> lock(Dec().mu);
  // A channel id stays taken until its channel is destroyed. The decoders
  // keep their ids: the image of one may be freed meanwhile.
  for (const auto& entry : Dec().byImage) {
    const Decoder& live = entry.second;
    if (live.device == call.device && live.channelId == decoder.channelId) return 1;
  }
  Dec().byImage[image] = decoder;
  return 0;
}

// Destroy (ends the decoder) and reset (drops what it has not returned).
template <bool kDestroy>
int EndOrResetVdecChannel(const KernelCall& call) {
  constexpr size_t kBlockSize = 28;
  if (call.args.size() != kBlockSize) return 1;
  std::lock_guard<std::mutex> lock(Dec().mu);
  Decoder* decoder = DecoderOf(call);
  if (decoder == nullptr) return 1;
  if (kDestroy) {
    Dec().byImage.erase(decoder->image);
  } else {
    // The frames not returned go, those whose return was to come later
    // included; a get-frame kernel that ran and has not had its frame (that
    // one's included) still waits for the next frame (the end of stream that
    // follows a reset).
    if (!decoder->afterRelease) decoder->getRequests += static_cast<uint32_t>(decoder->late.size());
    decoder->frames.clear();
    decoder->late.clear();
    decoder->outstanding = false;
  }
  return 0;
}

template <bool kWaits>
int SendVdecFrame(const KernelCall& call) {
  constexpr size_t kBlockSize = 52;
  constexpr size_t kOutputOffset = 36;
  constexpr size_t kFrameIdOffset = 44;
  DecodeFrame frame;
  if (call.args.size() != kBlockSize || !ReadAddress(call, kOutputOffset, &frame.output) ||
      !ReadAddress(call, kFrameIdOffset, &frame.id)) {
    return 1;
  }
  std::lock_guard<std::mutex> lock(Dec().mu);
  Decoder* decoder = DecoderOf(call);
  if (decoder == nullptr) return 1;
  decoder->frames.push_back(frame);
  if (kWaits && !device::RecordSyncById(call.device, ReadU32(decoder->image + kVdecSendIdOffset))) return 1;
  Deliver(*decoder);
  return 0;
}

// Version 100: a get kernel asks for the next frame; versions 200 and 300:
// the release kernel frees the decoder for it.
template <bool kRelease>
int NextVdecFrame(const KernelCall& call) {
  constexpr size_t kBlockSize = 28;
  if (call.args.size() != kBlockSize) return 1;
  std::lock_guard<std::mutex> lock(Dec().mu);
  Decoder* decoder = DecoderOf(call);
  if (decoder == nullptr) return 1;
  if (kRelease) {
    decoder->outstanding = false;
  } else {
    ++decoder->getRequests;
  }
  Deliver(*decoder);
  return 0;
}

// --- encode ------------------------------------------------------------------------

// One picture the encoder took and has not returned yet: the output stream
// image its result goes to, and the result (the script when it was sent).
struct EncodeFrame {
  uint64_t output = 0;
  VencStreamScript result;
};

// An encoder has one output buffer: it returns one result at a time and the
// next only once "OvraReleaseVencFrame" gave the buffer back, so a result
// never overwrites one the host has not consumed and every get-frame record
// finds the host's wait for it.
struct Encoder {
  int32_t device = 0;
  uint64_t image = 0;
  uint64_t output = 0;  // named at creation (0 on version 100)
  std::deque<EncodeFrame> frames;
  bool outstanding = false;  // a result is with the host
};

struct Encoders {
  // Taken before the device's own locks (records), never under them.
  std::mutex mu;
  std::map<uint64_t, Encoder> byImage;
  uint32_t channelId = 0;
  VencStreamScript script;
  bool dropPictures = false;  // pictures are taken and never returned
};

Encoders& Enc() {
  static Encoders* encoders = new Encoders();  // never destroyed: kernels may run at exit
  return *encoders;
}

constexpr size_t kVencImageHead = 48;
constexpr size_t kVencSendIdOffset = 24;
constexpr size_t kVencGetIdOffset = 28;
constexpr size_t kVencBufAddrOffset = 32;
constexpr size_t kStreamImageSize = 45;

bool LiveDevice(const KernelCall& call, uint64_t address, size_t length) {
  return address != 0 && device::IsMemoryRange(MemoryKind::kDevice, call.device, address, address + length - 1);
}

bool LiveOn(int32_t device, uint64_t address, size_t length) {
  return address != 0 && device::IsMemoryRange(MemoryKind::kDevice, device, address, address + length - 1);
}

// Mu held. Fills the frame's output stream image with the script and records
// the get notify or event; an encoder whose image or output was freed
// meanwhile skips the write and counts it (FreedMemoryNamedCount).
void ReturnEncoded(const Encoder& encoder, const EncodeFrame& frame) {
  if (!LiveOn(encoder.device, encoder.image, kVencImageHead)) {
    device::NoteFreedMemoryNamed();
    return;
  }
  if (frame.output != 0 && !LiveOn(encoder.device, frame.output, kStreamImageSize)) {
    device::NoteFreedMemoryNamed();
  } else if (frame.output != 0) {
    const VencStreamScript& script = frame.result;
    uint8_t stream[kStreamImageSize] = {};
    uint64_t data = script.data;
    if (data == 0) {
      std::memcpy(&data, reinterpret_cast<const void*>(static_cast<uintptr_t>(encoder.image + kVencBufAddrOffset)),
                  sizeof(data));
    }
    std::memcpy(stream, &data, sizeof(data));
    std::memcpy(stream + 8, &script.size, sizeof(script.size));
    std::memcpy(stream + 12, &script.format, sizeof(script.format));
    std::memcpy(stream + 16, &script.timestamp, sizeof(script.timestamp));
    stream[24] = script.eos;
    std::memcpy(stream + 25, &script.retCode, sizeof(script.retCode));
    std::memcpy(reinterpret_cast<void*>(static_cast<uintptr_t>(frame.output)), stream, sizeof(stream));
  }
  (void)device::RecordSyncById(encoder.device, ReadU32(encoder.image + kVencGetIdOffset));
}

// Mu held. Returns the next result while the output buffer is free.
void DeliverEncoded(Encoder& encoder) {
  while (!encoder.outstanding && !encoder.frames.empty()) {
    const EncodeFrame frame = encoder.frames.front();
    encoder.frames.pop_front();
    encoder.outstanding = true;
    ReturnEncoded(encoder, frame);
  }
}

// The encoder of the channel image at byte 20, or null (mu held).
Encoder* EncoderOf(const KernelCall& call) {
  uint64_t image = 0;
  if (!ReadAddress(call, kHeadSize, &image)) return nullptr;
  auto it = Enc().byImage.find(image);
  return it == Enc().byImage.end() || it->second.device != call.device ? nullptr : &it->second;
}

// "OvraCreateVencChannel": 36 bytes, the channel image and the output
// stream image (0 on version 100).
int CreateVencChannel(const KernelCall& call) {
  constexpr size_t kBlockSize = 36;
  constexpr size_t kOutputOffset = 28;
  Encoder encoder;
  if (call.args.size() != kBlockSize || !ReadAddress(call, kHeadSize, &encoder.image) ||
      !ReadAddress(call, kOutputOffset, &encoder.output) || !LiveDevice(call, encoder.image, kVencImageHead)) {
    return 1;
  }
  encoder.device = call.device;
  std::lock_guard<std::mutex> lock(Enc().mu);
  const uint32_t id = Enc().channelId;
  std::memcpy(reinterpret_cast<void*>(static_cast<uintptr_t>(encoder.image)), &id, sizeof(id));
  Enc().byImage[encoder.image] = encoder;
  return 0;
}

// "OvraSendVencFrame": 50 bytes (output stream image at 36, configuration
// at 44) or 42 (configuration at 36, the output named at creation).
int SendVencFrame(const KernelCall& call) {
  const size_t size = call.args.size();
  if (size != 50 && size != 42) return 1;
  const size_t configOffset = size == 50 ? 44 : 36;
  std::lock_guard<std::mutex> lock(Enc().mu);
  Encoder* encoder = EncoderOf(call);
  if (encoder == nullptr || !LiveDevice(call, encoder->image, kVencImageHead)) return 1;
  EncodeFrame frame{encoder->output, Enc().script};
  if (size == 50 && !ReadAddress(call, 36, &frame.output)) return 1;
  if (!device::RecordSyncById(call.device, ReadU32(encoder->image + kVencSendIdOffset))) return 1;
  const bool eos = call.args[configOffset + 1] != 0;
  if (eos || Enc().dropPictures) return 0;
  if (!device::HasSyncId(call.device, ReadU32(encoder->image + kVencGetIdOffset))) return 1;
  encoder->frames.push_back(frame);
  DeliverEncoded(*encoder);
  return 0;
}

// "OvraReleaseVencFrame" (29 or 28 bytes) gives the output buffer back;
// "OvraDestroyVencChannel" (28) ends the encoder.
template <bool kDestroy>
int EndVencFrameOrChannel(const KernelCall& call) {
  const size_t size = call.args.size();
  if (kDestroy ? size != 28 : (size != 28 && size != 29)) return 1;
  std::lock_guard<std::mutex> lock(Enc().mu);
  Encoder* encoder = EncoderOf(call);
  if (encoder == nullptr) return 1;
  if (kDestroy) {
    Enc().byImage.erase(encoder->image);
    return 0;
  }
  encoder->outstanding = false;
  DeliverEncoded(*encoder);
  return 0;
}

struct BuiltinKernel {
  const char* so_name;
  const char* kernel_name;
  int (*run)(const KernelCall& call);
};

#define TAVEN_SIM_OPERATION(name, output)                                                   \
  {"libovra_kernels.so", name, RunOperation<Output::output, true>},                         \
  {                                                                                         \
    "libovra_kernels.so", name "V2", RunOperation<Output::output, false>                    \
  }

constexpr BuiltinKernel kBuiltinKernels[] = {
    {"libovra_kernels.so", "OvraGetVersion", OvraGetVersion},
    {"libovra_kernels.so", "OvraCreateChannel", OvraCreateChannel},
    {"libovra_kernels.so", "OvraCreateChannelV2", OvraCreateChannel},
    {"libovra_kernels.so", "OvraDestroyChannel", OvraDestroyChannel},
    {"libovra_kernels.so", "OvraDestroyChannelV2", OvraDestroyChannel},
    // The operation kernels record the channel's notify or event; their "V2"
    // forms run without a wait and record nothing.
    TAVEN_SIM_OPERATION("OvraResize", kPicture),
    TAVEN_SIM_OPERATION("OvraCrop", kPicture),
    TAVEN_SIM_OPERATION("OvraCropResize", kPicture),
    TAVEN_SIM_OPERATION("OvraCropAndPaste", kPicture),
    TAVEN_SIM_OPERATION("OvraCropResizeAndPaste", kPicture),
    TAVEN_SIM_OPERATION("OvraBatchCrop", kBatch),
    TAVEN_SIM_OPERATION("OvraBatchCropResize", kBatch),
    TAVEN_SIM_OPERATION("OvraBatchCropAndPaste", kBatch),
    TAVEN_SIM_OPERATION("OvraBatchCropResizeAndPaste", kBatch),
    TAVEN_SIM_OPERATION("OvraBatchCropResizeAndMakeBorder", kBatch),
    TAVEN_SIM_OPERATION("OvraConvertColor", kPicture),
    TAVEN_SIM_OPERATION("OvraPyrDown", kPicture),
    TAVEN_SIM_OPERATION("OvraEqualizeHist", kPicture),
    TAVEN_SIM_OPERATION("OvraMakeBorder", kPicture),
    {"libovra_kernels.so", "OvraCalcHist", RunCalcHist<true>},
    {"libovra_kernels.so", "OvraCalcHistV2", RunCalcHist<false>},
    TAVEN_SIM_OPERATION("OvraDecodeJpeg", kPicture),
    TAVEN_SIM_OPERATION("OvraDecodePng", kPicture),
    {"libovra_kernels.so", "OvraEncodeJpeg", RunEncode<true>},
    {"libovra_kernels.so", "OvraEncodeJpegV2", RunEncode<false>},
    {"libovra_kernels.so", "OvraCreateVdecChannel", CreateVdecChannel<true>},
    {"libovra_kernels.so", "OvraCreateVdecChannelV2", CreateVdecChannel<false>},
    {"libovra_kernels.so", "OvraDestroyVdecChannel", EndOrResetVdecChannel<true>},
    {"libovra_kernels.so", "OvraDestroyVdecChannelV2", EndOrResetVdecChannel<true>},
    {"libovra_kernels.so", "OvraResetVdecChannel", EndOrResetVdecChannel<false>},
    {"libovra_kernels.so", "OvraSendVdecFrame", SendVdecFrame<true>},
    {"libovra_kernels.so", "OvraSendVdecFrameV2", SendVdecFrame<false>},
    {"libovra_kernels.so", "OvraGetVdecFrame", NextVdecFrame<false>},
    {"libovra_kernels.so", "OvraGetVdecFrameV2", NextVdecFrame<false>},
    {"libovra_kernels.so", "OvraReleaseVdecFrame", NextVdecFrame<true>},
    {"libovra_kernels.so", "OvraCreateVencChannel", CreateVencChannel},
    {"libovra_kernels.so", "OvraSendVencFrame", SendVencFrame},
    {"libovra_kernels.so", "OvraReleaseVencFrame", EndVencFrameOrChannel<false>},
    {"libovra_kernels.so", "OvraDestroyVencChannel", EndVencFrameOrChannel<true>},
};

#undef TAVEN_SIM_OPERATION

[[maybe_unused]] const bool g_builtinKernels = [] {
  for (const BuiltinKernel& kernel : kBuiltinKernels) {
    device::RegisterBuiltinKernelHandler(kernel.so_name, kernel.kernel_name, kernel.run);
  }
  return true;
}();

struct Capabilities {
  std::mutex mu;
  std::map<std::tuple<int32_t, int32_t, int32_t>, int32_t> values;
};

Capabilities& Caps() {
  static Capabilities* caps = new Capabilities();  // never destroyed: read at exit
  return *caps;
}

}  // namespace

void SetOvraVersionAnswer(uint32_t answer) { VersionAnswer().store(answer); }
void SetCreateChannelRetCode(uint32_t retCode) { CreateChannelRetCode().store(retCode); }
void SetOvraOperationRetCode(uint32_t retCode) { OperationRetCode().store(retCode); }
void SetOvraEncodedSize(uint32_t size) { EncodedSize().store(size); }
void SetOvraBatchCountAnswer(int64_t count) { BatchCountAnswer().store(count); }
void SetOvraHistScript(const std::optional<OvraHistScript>& script) {
  std::lock_guard<std::mutex> lock(HistScript().mu);
  HistScript().script = script;
}
uint32_t OvraVersionAnswer() { return VersionAnswer().load(); }

void HoldDecodedFrames(bool hold) {
  {
    std::lock_guard<std::mutex> lock(Dec().mu);
    Dec().holdFrames = hold;
  }
  DeliverAll();
}

void HoldDecodeEos(bool hold) {
  {
    std::lock_guard<std::mutex> lock(Dec().mu);
    Dec().holdEos = hold;
  }
  DeliverAll();
}

void ReturnDecodedFramesLater(bool later) {
  std::lock_guard<std::mutex> lock(Dec().mu);
  Dec().later = later;
  if (!later) (void)ReturnLateLocked();
}

size_t ReturnLateFrames() {
  std::lock_guard<std::mutex> lock(Dec().mu);
  return ReturnLateLocked();
}

void SetDecodeFrameStatus(uint64_t status) {
  std::lock_guard<std::mutex> lock(Dec().mu);
  Dec().status = status;
}

void SetVencChannelId(uint32_t channelId) {
  std::lock_guard<std::mutex> lock(Enc().mu);
  Enc().channelId = channelId;
}

void SetVencStreamScript(const VencStreamScript& script) {
  std::lock_guard<std::mutex> lock(Enc().mu);
  Enc().script = script;
}

void DropEncodedPictures(bool drop) {
  std::lock_guard<std::mutex> lock(Enc().mu);
  Enc().dropPictures = drop;
}

size_t EncoderCount() {
  std::lock_guard<std::mutex> lock(Enc().mu);
  return Enc().byImage.size();
}

size_t DecoderCount() {
  std::lock_guard<std::mutex> lock(Dec().mu);
  return Dec().byImage.size();
}

void SetDeviceCapability(int32_t device, int32_t moduleType, int32_t featureType, int32_t value) {
  std::lock_guard<std::mutex> lock(Caps().mu);
  Caps().values[{device, moduleType, featureType}] = value;
}

int32_t DeviceCapability(int32_t device, int32_t moduleType, int32_t featureType) {
  std::lock_guard<std::mutex> lock(Caps().mu);
  auto it = Caps().values.find({device, moduleType, featureType});
  return it == Caps().values.end() ? 0 : it->second;
}

}  // namespace taven_sim
