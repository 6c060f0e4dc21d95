// Helpers of the JPEG decode launch tests: a processor of the run mode whose
// vision rotation entry is made by a stand-in of the vision manager
// (jpegd_vision_stand_in.h), JPEG streams with an EXIF orientation in simulated device memory,
// and the entries of the last launch read back from the simulated device.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/Runtime.h"
#include "engine/Sqe.h"
#include "jpegd_processor_fixture.h"
#include "jpegd_vision_stand_in.h"
#include "taven_sim/device.h"

namespace jpegd_test {

using Ovra::Jpegd::JpegdInfo;

constexpr uint32_t kErrBufFull = 0xA005800F;
// A JPEG of `width` x `height` (4:2:0 unless told) with an EXIF orientation
// (none for 0).
inline Bytes ExifJpeg(uint32_t width, uint32_t height, uint32_t orientation, int lumaH = 2, int lumaV = 2) {
  ovra_test::JpegRecipe recipe;
  recipe.width = width;
  recipe.height = height;
  recipe.lumaH = lumaH;
  recipe.lumaV = lumaV;
  if (orientation != 0) recipe.app1 = {ovra_test::ExifWithOrientation(orientation)};
  return ovra_test::MakeJpeg(recipe);
}

// The bridge's stream record of a stream in device memory (no host copy).
inline ko_img_stream_enhance ImgStreamOf(const ko_vdec_stream& stream) {
  ko_img_stream_enhance img{};
  img.device_addr = stream.addr;
  img.device_data_len = stream.len;
  return img;
}

// A runtime stream of the caller's (null when it cannot be made).
inline void* NewStream() {
  void* stream = nullptr;
  EXPECT_EQ(Ovra::Runtime::CreateStream(&stream), 0);
  return stream;
}

// A device buffer freed with the object.
class DeviceBuffer {
 public:
  explicit DeviceBuffer(uint64_t size) { EXPECT_EQ(Ovra::Runtime::MallocDevMem(&mem_, size), 0); }
  ~DeviceBuffer() { (void)Ovra::Runtime::FreeDevMem(mem_); }
  DeviceBuffer(const DeviceBuffer&) = delete;
  DeviceBuffer& operator=(const DeviceBuffer&) = delete;
  uint64_t Addr() const { return reinterpret_cast<uintptr_t>(mem_); }

 private:
  void* mem_ = nullptr;
};

// One entry of a launch as the device saw it: a hardware entry's type, or a
// control-CPU kernel's operation with its flag and argument block.
struct SeenEntry {
  uint32_t type = 0;  // hardware entries
  std::string op;     // control-CPU kernels
  uint8_t flag = 0;
  std::vector<uint8_t> args;
  Ovra::Sqe sqe{};
};

inline std::vector<SeenEntry> EntriesOf(const taven_sim::Launch& launch) {
  std::vector<SeenEntry> seen;
  for (const taven_sim::LaunchedTask& t : launch.tasks) {
    SeenEntry e;
    if (t.kind == 0) {
      std::memcpy(e.sqe.word, t.sqe.data(), sizeof(e.sqe.word));
      e.type = e.sqe.Type();
    } else {
      e.op = t.op_name;
      e.flag = t.descriptor.size() > 34 ? t.descriptor[34] : 0xFF;
      e.args = t.args;
    }
    seen.push_back(e);
  }
  return seen;
}

// The entries of the last multiple-task launch (empty when none).
inline std::vector<SeenEntry> LastEntries(void** stream = nullptr) {
  const std::vector<taven_sim::Launch> launches = taven_sim::Launches();
  for (auto it = launches.rbegin(); it != launches.rend(); ++it) {
    if (it->function != "rtMultipleTaskInfoLaunch") continue;
    if (stream != nullptr) *stream = it->stream;
    return EntriesOf(*it);
  }
  return {};
}

// The names of the entries, "14" for a hardware entry of type 14, the
// operation for a kernel.
inline std::vector<std::string> Names(const std::vector<SeenEntry>& entries) {
  std::vector<std::string> names;
  for (const SeenEntry& e : entries) names.push_back(e.op.empty() ? std::to_string(e.type) : e.op);
  return names;
}

inline size_t LiveOf(taven_sim::MemoryKind kind) { return LiveBlocks(kind); }

// Whether every address names a live block of device memory.
inline bool AllLive(const std::vector<uint64_t>& addrs) {
  for (uint64_t addr : addrs) {
    bool live = false;
    for (const taven_sim::MemoryBlock& block : taven_sim::LiveMemory()) {
      live = live || (block.kind == taven_sim::MemoryKind::kDevice && reinterpret_cast<uintptr_t>(block.address) == addr);
    }
    if (!live) return false;
  }
  return true;
}
// Whether none of them does.
inline bool NoneLive(const std::vector<uint64_t>& addrs) {
  for (uint64_t addr : addrs) {
    if (AllLive({addr})) return false;
  }
  return true;
}

// Live blocks of every kind, for before-and-after comparisons.
struct MemoryCounts {
  size_t device, host, readOnly;
  static MemoryCounts Now() {
    return {LiveBlocks(taven_sim::MemoryKind::kDevice), LiveBlocks(taven_sim::MemoryKind::kHost),
            LiveBlocks(taven_sim::MemoryKind::kReadOnly)};
  }
  bool operator==(const MemoryCounts& o) const {
    return device == o.device && host == o.host && readOnly == o.readOnly;
  }
};
inline std::ostream& operator<<(std::ostream& os, const MemoryCounts& m) {
  return os << "{device " << m.device << ", host " << m.host << ", read-only " << m.readOnly << "}";
}

class LaunchTest : public ProcessorTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ProcessorTest::SetUp());
    processor.reset();
    processor = StandInProcessor(&vision);
    ASSERT_EQ(processor->Init(0), 0u);
    taven_sim::ResetCaptures();
  }

  // A receiving channel with a stream of its own (or none).
  int32_t Receiving(int32_t chn, bool forTvl = false) {
    NewChannel(chn, forTvl);
    EXPECT_EQ(processor->StartRecvStream(chn), 0u);
    return chn;
  }

  // The stream parsed as the decode manager does; the host copy is freed by
  // Done.
  JpegdInfo Parse(const ko_vdec_stream& stream) {
    JpegdInfo info{};
    EXPECT_EQ(processor->ParseStream(stream, info), 0u);
    return info;
  }
  void Done(JpegdInfo& info) { processor->FreeStreamBufMem(info.hostStreamBuf); }

  static ko_vdec_pic_info Output(uint64_t addr, uint32_t format, uint32_t size) {
    ko_vdec_pic_info pic{};
    pic.vir_addr = addr;
    pic.buffer_size = size;
    Ovra::Jpegd::SetPixelFormatBits(pic, format);
    return pic;
  }

  // A hardware decode of `bytes` into `out`, fetched; the launch's code.
  uint32_t DecodeAndFetch(int32_t chn, const Bytes& bytes, uint32_t format, const DeviceBuffer& out,
                          ko_video_frame_info* frame = nullptr) {
    DeviceStream stream(bytes);
    JpegdInfo info = Parse(stream.record);
    ko_vdec_pic_info pic = Output(out.Addr(), format, 1u << 22);
    const uint32_t ret = processor->LaunchTask(chn, &stream.record, &pic, info, 0);
    Done(info);
    if (ret != 0) return ret;
    ko_video_frame_info local{};
    EXPECT_EQ(processor->GetResult(chn, frame != nullptr ? frame : &local, nullptr, 1000), 0u);
    return 0;
  }

  // A hardware decode of `bytes` into `out` (format 2) on the caller's
  // `stream`: the launch's code, the answered description in `pic`.
  uint32_t DecodeOnStream(int32_t chn, const Bytes& bytes, const DeviceBuffer& out, void* stream,
                          ko_vdec_pic_info& pic) {
    DeviceStream data(bytes);
    ko_img_stream_enhance img = ImgStreamOf(data.record);
    JpegdInfo info = Parse(data.record);
    pic = Output(out.Addr(), 2, 1u << 18);
    const uint32_t ret = processor->LaunchTaskForTvl(chn, &img, &pic, info, stream);
    Done(info);
    return ret;
  }

  // The channel workspaces of channel `chn`, in allocation order.
  std::vector<uint64_t> Workspaces(int32_t chn) {
    std::vector<uint64_t> addrs;
    if (Ctx(chn)) Ctx(chn)->GetWorkspace(addrs);
    return addrs;
  }

  VisionStandIn vision;
};

}  // namespace jpegd_test
