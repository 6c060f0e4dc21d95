#include "jpeg/JpegeChnlContext.h"

#include <cstring>
#include <string>

#include "base/ovra_err_code.h"
#include "base/ovra_files.h"
#include "base/ovra_report.h"
#include "engine/Runtime.h"
#include "jpeg/JpegdFormat.h"
#include "jpeg/JpegeDefaults.h"

namespace Ovra {
namespace Jpege {
namespace {

constexpr const char* kTag = "JPEGE";
constexpr const char* kOvraTag = "OVRA";

uint64_t Align64(uint64_t x) { return (x + 63) & ~uint64_t{63}; }
uint64_t AddrOf(const void* p) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)); }

// The frame size of a pool buffer: align64(width) x align64(height) x 3 / 2.
uint64_t FrameBytes(const ko_venc_attr& attr) {
  return Align64(attr.pic_width) * Align64(attr.pic_height) * 3 / 2;
}

}  // namespace

JpegeChnlContext::JpegeChnlContext() {
  if (!pool_.Fill()) OVRA_TLOGE(kTag, "tasks_.resize or taskCache_.reserve fail\n");
}

JpegeChnlContext::~JpegeChnlContext() = default;

uint32_t JpegeChnlContext::Create(const ko_venc_chn_attr& attr) {
  const ko_venc_attr& venc = attr.venc_attr;
  const uint64_t frame = FrameBytes(venc);
  // A pool needs a frame size whose buffers a 32-bit size holds.
  if (venc.buf_size != 0 && (frame == 0 || frame + kBufferMargin > UINT32_MAX)) {
    OVRA_TREPORT_INVALID_VALUE(kTag, std::to_string(venc.buf_size), "buf_size",
                               Jpegd::JpegdPrintf("pic_width[%u] x pic_height[%u] gives no output buffer",
                                                  venc.pic_width, venc.pic_height));
    return ovra::ERR_VENC_ILLEGAL_PARAM;
  }
  if (AllocBuffer(attr) != 0) {
    OVRA_TLOGE(kTag, "malloc Buffer failed.\n");
    return ovra::ERR_VENC_NOMEM;
  }
  InitJpegeParam();
  attr_ = attr;
  return 0;
}

uint32_t JpegeChnlContext::AllocBuffer(const ko_venc_chn_attr& attr) {
  const uint32_t n = attr.venc_attr.buf_size;
  uint64_t total = kNoPoolBytes;
  uint64_t bufBytes = 0;
  if (n != 0) {
    const uint64_t frame = FrameBytes(attr.venc_attr);
    bufferCount_ = static_cast<uint32_t>((n + frame - 1) / frame);
    bufBytes = frame + kBufferMargin;
    // 64-bit: the product of a 32-bit count and size does not wrap.
    total = static_cast<uint64_t>(bufferCount_) * bufBytes + kPoolTail;
  }
  void* mem = nullptr;
  if (Runtime::MallocDevMem(&mem, total) != 0) {
    OVRA_TLOGE_REPORT(kOvraTag, "malloc device buffer failed");
    return UINT32_MAX;
  }
  devMem_ = mem;
  const uint64_t start = AddrOf(mem);
  uint64_t results = start;
  if (n != 0) {
    buffers_.resize(bufferCount_);
    freeBuffers_.reserve(bufferCount_);
    for (uint32_t i = 0; i < bufferCount_; ++i) {
      buffers_[i] = Buffer{start + i * bufBytes, static_cast<uint32_t>(bufBytes)};
      freeBuffers_.push_back(&buffers_[i]);
    }
    results = start + bufferCount_ * bufBytes + kResultGap;
  }
  for (uint32_t k = 0; k < kTaskPoolSize; ++k) {
    TaskInfo* task = pool_.Record(k);
    if (task == nullptr) break;
    task->resultAddr = results + static_cast<uint64_t>(kResultSize) * k;
    task->resultSize = kResultSize;
  }
  return 0;
}

void JpegeChnlContext::FreeBuffer() {
  (void)Runtime::FreeDevMem(devMem_);
  for (Buffer& buffer : buffers_) buffer = Buffer{0, 0};
  buffers_.clear();
  freeBuffers_.clear();
  for (uint32_t k = 0; k < kTaskPoolSize; ++k) {
    TaskInfo* task = pool_.Record(k);
    if (task == nullptr) break;
    task->resultAddr = 0;
    task->resultSize = 0;
  }
  bufferCount_ = 0;
}

TaskInfo* JpegeChnlContext::AllocTask(int32_t timeoutMs) {
  return pool_.AllocWhen(
      timeoutMs, [this] { return bufferCount_ == 0 || !freeBuffers_.empty(); },
      [this](TaskInfo* task) {
        task->poolBuffer = nullptr;
        if (bufferCount_ == 0) return;
        task->poolBuffer = freeBuffers_.back();
        freeBuffers_.pop_back();
      });
}

void JpegeChnlContext::FreeTask(TaskInfo* task) {
  pool_.FreeWith(task, [this](TaskInfo* t) {
    if (t->poolBuffer != nullptr) freeBuffers_.push_back(t->poolBuffer);
    t->poolBuffer = nullptr;
  });
}

void JpegeChnlContext::CompleteTask(TaskInfo* task) {
  completed_.Push(task, HostRunMode(), [this] { (void)AddPollNotify(); });
}

TaskInfo* JpegeChnlContext::CQFetch(int32_t timeoutMs) {
  return completed_.Fetch(timeoutMs, [this] { (void)SubPollNotify(); });
}

uint32_t JpegeChnlContext::Poll() { return completed_.Ready() ? ovra::kOvraPollIn : 0; }

void JpegeChnlContext::BookLaunch(uint64_t uid, void* cmdList) { launches_.Book(uid, cmdList); }

void JpegeChnlContext::EndLaunch(uint64_t uid, uint64_t endUs) { launches_.End(uid, endUs); }

void* JpegeChnlContext::TakeLaunch(uint64_t uid, uint64_t& launchEnd) {
  void* cmdList = nullptr;
  launchEnd = 0;
  (void)launches_.Take(uid, cmdList, launchEnd);
  return cmdList;
}

void JpegeChnlContext::KeepCmdList(void* cmdList) { launches_.Keep(cmdList); }

std::vector<void*> JpegeChnlContext::TakeKeptCmdLists() { return launches_.TakeKept(); }

void JpegeChnlContext::DecRef() {
  int32_t refs = refs_.load();
  if (refs <= 0) {
    OVRA_TLOGE(kOvraTag, "refs_:%d less than or equal to 0.", refs);
    return;
  }
  --refs_;
}

void JpegeChnlContext::InitJpegeParam() {
  InitJpegeQuantParam();
  InitJpegeHuffmanParam();
}

void JpegeChnlContext::InitJpegeQuantParam() {
  param_.qtMode = kTableModeShared;
  param_.quant.quality = kDefaultQuality;
  std::memcpy(param_.quant.yQt, DefaultLumaQuant(), kQuantTableSize);
  std::memcpy(param_.quant.cbQt, DefaultChromaQuant(), kQuantTableSize);
  std::memcpy(param_.quant.crQt, DefaultChromaQuant(), kQuantTableSize);
}

void JpegeChnlContext::InitJpegeHuffmanParam() {
  param_.htMode = kTableModeShared;
  param_.huffman = DefaultHuffman();
}

void JpegeChnlContext::SetJpegeQuantParam(const QuantParam& quant) {
  if (param_.quant.quality == kQualityUnscaled && quant.quality != kQualityUnscaled) {
    // Leaving unscaled tables: the scaling starts again from the defaults.
    param_.quant.quality = quant.quality;
    std::memcpy(param_.quant.yQt, DefaultLumaQuant(), kQuantTableSize);
    std::memcpy(param_.quant.cbQt, DefaultChromaQuant(), kQuantTableSize);
    std::memcpy(param_.quant.crQt, DefaultChromaQuant(), kQuantTableSize);
  } else {
    param_.quant = quant;
  }
  SetJpegeCompactParam(compactValue_, compactEnabled_);
}

void JpegeChnlContext::SetJpegeHuffmanParam(const HuffmanParam& huffman) {
  param_.huffman = huffman;
  SetJpegeCompactParam(compactValue_, compactEnabled_);
}

bool JpegeChnlContext::CheckQtStatus() const {
  return std::memcmp(param_.quant.yQt, param_.quant.cbQt, kQuantTableSize) == 0;
}

bool JpegeChnlContext::CheckHtStatus() const {
  const HuffmanParam& h = param_.huffman;
  return std::memcmp(h.dc[0].bits, h.dc[1].bits, kHuffmanBitsSize) == 0 &&
         std::memcmp(h.dc[0].val, h.dc[1].val, kHuffmanDcValSize) == 0 &&
         std::memcmp(h.ac[0].bits, h.ac[1].bits, kHuffmanBitsSize) == 0 &&
         std::memcmp(h.ac[0].val, h.ac[1].val, kHuffmanAcValSize) == 0;
}

void JpegeChnlContext::SetJpegeCompactParam(uint32_t value, bool enable) {
  if (!enable) {
    // The stored setting stays: a later table set compacts again.
    param_.qtMode = kTableModeSplit;
    param_.htMode = kTableModeSplit;
    return;
  }
  param_.qtMode = CheckQtStatus() ? kTableModeShared : kTableModeSplit;
  param_.htMode = CheckHtStatus() ? kTableModeShared : kTableModeSplit;
  compactValue_ = value;
  compactEnabled_ = true;
}

void JpegeChnlContext::SetPerfInterval(uint32_t interval) {
  std::lock_guard<std::mutex> lock(perfMutex_);
  interval_ = interval;
}

void JpegeChnlContext::GetPerfData(int32_t chn, const JpegeTimestamp& times) {
  std::lock_guard<std::mutex> lock(perfMutex_);
  if (interval_ == 0) {
    OVRA_TLOGW(kTag, "interval_ is zero.");
    return;
  }
  uint64_t launchAvg = 0;
  uint64_t fetchAvg = 0;
  if (perf_.Add(times.launchEnd - times.launchStart, times.fetchEnd - times.fetchStart, interval_, launchAvg,
                fetchAvg)) {
    OVRA_TLOGI(kTag, "chn %d launchWexa average cost %llu us.", chn, static_cast<unsigned long long>(launchAvg));
    OVRA_TLOGI(kTag, "chn %d getResult average cost %llu us.", chn, static_cast<unsigned long long>(fetchAvg));
  }
}

}  // namespace Jpege
}  // namespace Ovra
