/*
 * Checks the caller's records for the JPEG encode operations and forwards what passes to the JPEG
 * encode processor. An operation first runs its argument checks, then goes through WithProcessor,
 * which tests the processor and the channel range before it makes the call. Sends read the
 * channel's attribute back before looking at the frame, because the size limits and the choice
 * between the channel's pool and the caller's buffer depend on it. The processor reference, set at
 * construction, is the one piece of state here. Codes travel as uint32_t inside and become int32_t
 * as an operation returns.
 */
#include "managers/JpegeManager.h"

#include <cstring>
#include <limits>

#include "base/PlatformInfo.h"
#include "base/ovra_err_code.h"
#include "base/ovra_report.h"
#include "engine/MemUsable.h"
#include "managers/ManagerRefusal.h"

namespace ovra {

namespace {

constexpr const char* kTag = "JPEGE";
constexpr uint32_t kJpegPayload = 26;
constexpr uint32_t kMinSize = 32;
constexpr uint32_t kMaxSizeWide = 16384;  // chip types 7 and 8
constexpr uint32_t kMaxSize = 8192;
constexpr uint32_t kMinQuality = 1;
constexpr uint32_t kMaxQuality = 100;
// The qfactor value that makes CheckJpegeParam accept the caller's own quantisation tables, after
// CheckQuantTable has looked at them.
constexpr uint32_t kUserTables = 0xFFFFFFFFu;
// Internal mark of a refused JPEG or quantisation parameter. The operations here test it for
// non-zero and answer ERR_VENC_ILLEGAL_PARAM in its place, so it does not reach their callers.
constexpr uint32_t kCheckFailed = 0xFFFFFFFFu;
constexpr uint32_t kMinQuant = 1;
constexpr uint32_t kMaxQuant = 255;
constexpr uint32_t kQuantEntries = 64;
// Taken from the processor, so that the range check in WithProcessor follows the processor's own
// channel count.
constexpr int32_t kProcessorChannels = Ovra::Jpege::JpegeProcessor::kChnNum;
// The prediction: header room, then whole 2 MiB.
constexpr uint32_t kPredictExtra = 768;
// Must stay a power of two: the prediction rounds up with the mask ~(kPredictAlign - 1).
constexpr uint32_t kPredictAlign = 2u * 1024u * 1024u;

// Goes into the refusals of both the frame check and the size prediction. Keep it in step with
// IsFormatYUV420 and IsFormatYUV422, which decide what is accepted.
constexpr const char* kFormatReason =
    "KO_PIXEL_FORMAT_YUV_SEMIPLANAR_420|KO_PIXEL_FORMAT_YVU_SEMIPLANAR_420|KO_PIXEL_FORMAT_YUYV_PACKED_422|"
    "KO_PIXEL_FORMAT_UYVY_PACKED_422|KO_PIXEL_FORMAT_YVYU_PACKED_422|KO_PIXEL_FORMAT_VYUY_PACKED_422";

// Public enumerations may hold any 32-bit value: read them as raw bits
// (never loaded as the enumeration).
template <typename Enum>
uint32_t RawOf(const Enum& value) {
  // The copy below moves exactly four bytes, so an enumeration of another width has to fail the
  // build here.
  static_assert(sizeof(Enum) == sizeof(uint32_t), "32-bit enumeration");
  uint32_t raw = 0;
  std::memcpy(&raw, &value, sizeof(raw));
  return raw;
}

struct UnsignedText {
  explicit UnsignedText(uint32_t value) { (void)std::snprintf(text, sizeof(text), "%u", value); }
  char text[16] = {};
};

// Address probing of planes and output buffers depends on this: in another run mode those
// addresses are not probed.
bool HostRunMode() { return PlatformInfo::Instance().GetRunMode() == kRunModeHost; }

// Keeps the 32 bits and changes only the sign view: 0xFFFFFFFF comes out as -1.
int32_t Code(uint32_t code) { return static_cast<int32_t>(code); }

// 64-bit raw image size (the 32-bit one wraps only for pictures far beyond
// the size limits, which a bridge-made channel's attribute may still name).
uint64_t ImgBufSize64(const ko_video_frame& frame, bool yuv420) {
  // Adding 15 and clearing the low four bits rounds up to a multiple of 16: 1080 gives 1088, and
  // 1088 stays 1088.
  const uint64_t h16 = (static_cast<uint64_t>(frame.height) + 15) & ~uint64_t{15};
  if (yuv420) {
    const uint64_t w16 = (static_cast<uint64_t>(frame.width) + 15) & ~uint64_t{15};
    // Luma plus half as much chroma: 1920x1080 gives 1920 * 1088 * 3 / 2 = 3133440 bytes.
    return (h16 * w16 * 3) >> 1;
  }
  // For packed formats the row's byte count is rounded, not the pixel width: a width of 33 makes
  // 66 bytes, rounded to 80, where rounding the width first would give 96.
  return ((2 * static_cast<uint64_t>(frame.width) + 15) & ~uint64_t{15}) * h16;
}

// The bytes of a row the encoder reads from a frame `width` pixels wide: a
// 4:2:0 luma row, or an interleaved chroma row of (width + 1) / 2 pairs,
// whichever is longer; a packed 4:2:2 row of 4 bytes per pixel pair.
uint64_t RowBytes(uint32_t width, bool yuv420) {
  // An odd width still needs a whole chroma pair, so it is rounded up to even: 33 pixels take 34
  // bytes in 4:2:0 and 68 bytes in packed 4:2:2.
  const uint64_t evenWidth = (static_cast<uint64_t>(width) + 1) & ~uint64_t{1};
  return yuv420 ? evenWidth : 2 * evenWidth;
}

}  // namespace

// Hands over the accessor itself rather than its result, so the call happens inside the try block
// of the other constructor.
JpegeManager::JpegeManager() : JpegeManager(&Ovra::Jpege::JpegeProcessor::Instance) {}

JpegeManager::JpegeManager(const ProcessorMaker& makeProcessor) {
  // An empty maker or a throw leaves processor_ null and the manager still usable as an object;
  // operations that need the processor then answer the code of CheckJpegeProcessor.
  try {
    if (makeProcessor) processor_ = makeProcessor();
  } catch (...) {
    processor_.reset();
  }
}

JpegeManager::~JpegeManager() = default;

// ---------------------------------------------------------------------------
// Checks.

uint32_t JpegeManager::CheckJpegeProcessor() const {
  if (processor_) return 0;
  OVRA_TLOGE_REPORT(kTag, "jpege processor is null");
  return ERR_VENC_NULL_PTR;
}

bool JpegeManager::IsFormatYUV420(const ko_pixel_format& format) const {
  const uint32_t raw = RawOf(format);
  return raw == KO_PIXEL_FORMAT_YUV_SEMIPLANAR_420 || raw == KO_PIXEL_FORMAT_YVU_SEMIPLANAR_420;
}

// A range test: it holds only while the packed 4:2:2 values lie together in the enumeration, from
// YUYV to VYUY, with no other format between them.
bool JpegeManager::IsFormatYUV422(const ko_pixel_format& format) const {
  const uint32_t raw = RawOf(format);
  return raw >= KO_PIXEL_FORMAT_YUYV_PACKED_422 && raw <= KO_PIXEL_FORMAT_VYUY_PACKED_422;
}

// 32-bit form of ImgBufSize64, used by the size prediction after CheckSize has bounded both sides.
// At the largest picture, 16384x16384, the 4:2:0 product before the shift is 805306368, which
// still fits. Any format that is not 4:2:0 gets the packed 4:2:2 formula, so the caller has to
// settle the format first.
uint32_t JpegeManager::CalculateImgBufSize(const ko_video_frame& frame) const {
  const uint32_t h16 = (frame.height + 15) & ~15u;
  if (IsFormatYUV420(frame.pixel_format)) {
    const uint32_t w16 = (frame.width + 15) & ~15u;
    return (h16 * w16 * 3) >> 1;
  }
  return ((2 * frame.width + 15) & ~15u) * h16;
}

uint32_t JpegeManager::CheckSize(uint32_t width, uint32_t height) const {
  const uint32_t chip = PlatformInfo::Instance().GetChipType();
  // Both ends of the range are accepted: a side of 8192 passes on every chip type, 8193 only on
  // the two wide ones.
  const uint32_t limit = (chip == kChipPellV2A || chip == kChipPellV2B) ? kMaxSizeWide : kMaxSize;
  if (width < kMinSize || width > limit) {
    return RefuseValue(OVRA_CALL_SITE, kTag, UnsignedText(width).text, "width", ERR_VENC_ILLEGAL_PARAM,
                       "width[%u] should be [%u, %u]", width, kMinSize, limit);
  }
  if (height < kMinSize || height > limit) {
    return RefuseValue(OVRA_CALL_SITE, kTag, UnsignedText(height).text, "height", ERR_VENC_ILLEGAL_PARAM,
                       "height[%u] should be [%u, %u]", height, kMinSize, limit);
  }
  return 0;
}

// Expects a non-null attr, which the pre-checks of channel creation ensure. The maximum size is
// judged first, then the picture size, then the picture against the maximum, then the payload
// type; the first failure decides the code.
uint32_t JpegeManager::CheckChnAttr(const ko_venc_chn_attr* attr) const {
  const ko_venc_attr& a = attr->venc_attr;
  uint32_t ret = CheckSize(a.max_pic_width, a.max_pic_height);
  if (ret != 0) {
    // CheckSize names just "width" or "height" in its refusal; this extra line tells that the
    // maximum pair was the one at fault.
    OVRA_TLOGE("WRAP", "check max pic width or max pic height fail.\n");
    return ret;
  }
  ret = CheckSize(a.pic_width, a.pic_height);
  if (ret != 0) {
    OVRA_TLOGE("WRAP", "check pic width or pic height fail.\n");
    return ret;
  }
  if (a.pic_height > a.max_pic_height) {
    return RefuseValue(OVRA_CALL_SITE, kTag, UnsignedText(a.pic_height).text, "attr->venc_attr.pic_height",
                       ERR_VENC_ILLEGAL_PARAM,
                       "attr->venc_attr.pic_height=%u, attr->venc_attr.max_pic_height=%u, pic_height should be <= "
                       "max_pic_height",
                       a.pic_height, a.max_pic_height);
  }
  if (a.pic_width > a.max_pic_width) {
    return RefuseValue(OVRA_CALL_SITE, kTag, UnsignedText(a.pic_width).text, "attr->venc_attr.pic_width",
                       ERR_VENC_ILLEGAL_PARAM,
                       "attr->venc_attr.pic_width=%u, attr->venc_attr.max_pic_width=%u, pic_width should be <= "
                       "max_pic_width",
                       a.pic_width, a.max_pic_width);
  }
  // Read as raw bits and then viewed as signed, so an out-of-range payload type is compared and
  // printed without being loaded as the enumeration.
  const int32_t type = static_cast<int32_t>(RawOf(a.type));
  if (type != static_cast<int32_t>(kJpegPayload)) {
    return RefuseValue(OVRA_CALL_SITE, kTag, DecimalText(type).text, "attr->venc_attr.type", ERR_VENC_ILLEGAL_PARAM,
                       "attr->venc_attr.type[%d] should be KO_PT_JPEG", type);
  }
  return 0;
}

bool JpegeManager::CheckMemUsable(uint64_t address, uint64_t size) const {
  // The namespace has to be spelled out: the bare name would find this member and recurse.
  return Ovra::CheckMemUsable(address, size);
}

uint32_t JpegeManager::CheckPlane(const log::CallSite& site, uint64_t addr, uint64_t size, const char* param) const {
  // Outside host run mode the address is accepted without a probe. The site comes from the caller,
  // so the refusal carries the place of the frame check and not of this helper.
  if (!HostRunMode()) return 0;
  if (CheckMemUsable(addr, size)) return 0;
  return RefuseValue(site, kTag, "0", param, ERR_VENC_BADADDR, "%s", "input YUV data addr invalid");
}

uint32_t JpegeManager::CheckStride(const log::CallSite& site, const ko_video_frame& frame, bool yuv420) const {
  // In 4:2:0 a width of 1921 needs a stride of at least 1922; in a packed format it needs 3844.
  const uint64_t rowBytes = RowBytes(frame.width, yuv420);
  if (frame.width_stride[0] >= rowBytes) return 0;
  return RefuseValue(site, kTag, UnsignedText(frame.width_stride[0]).text, "frame.width_stride[0]",
                     ERR_VENC_ILLEGAL_PARAM, "width_stride[0][%u] should be >= %llu",
                     frame.width_stride[0], static_cast<unsigned long long>(rowBytes));
}

// Holds the frame against the channel's attribute: the channel's picture size is the upper limit,
// and a smaller frame is accepted. Size comes first, then format, addresses, stride and last the
// memory probes, because each step relies on the ones before it.
uint32_t JpegeManager::CheckJpegeFrame(const ko_video_frame& frame, const ko_venc_chn_attr& attr) const {
  const ko_venc_attr& a = attr.venc_attr;
  if (frame.width > a.pic_width) {
    return RefuseValue(OVRA_CALL_SITE, kTag, UnsignedText(frame.width).text, "width", ERR_VENC_ILLEGAL_PARAM,
                       "width[%u] should be <= %u", frame.width, a.pic_width);
  }
  if (frame.height > a.pic_height) {
    return RefuseValue(OVRA_CALL_SITE, kTag, UnsignedText(frame.height).text, "height", ERR_VENC_ILLEGAL_PARAM,
                       "height[%u] should be <= %u", frame.height, a.pic_height);
  }
  // An empty frame would give the encoder a size of -1 and its planes no
  // byte to measure.
  if (frame.width == 0) {
    return RefuseValue(OVRA_CALL_SITE, kTag, "0", "width", ERR_VENC_ILLEGAL_PARAM, "%s", "width[0] should be >= 1");
  }
  if (frame.height == 0) {
    return RefuseValue(OVRA_CALL_SITE, kTag, "0", "height", ERR_VENC_ILLEGAL_PARAM, "%s", "height[0] should be >= 1");
  }
  const uint32_t format = RawOf(frame.pixel_format);
  // The encoder walks every plane with the one stride width_stride[0]
  // (width_stride[1] does not reach it): each plane is measured with it.
  const uint64_t stride = frame.width_stride[0];
  if (IsFormatYUV420(frame.pixel_format)) {
    // Semi-planar frames need two planes, luma in [0] and interleaved chroma in [1]; one missing
    // address refuses the frame.
    if (frame.virt_addr[0] == 0 || frame.virt_addr[1] == 0) {
      return RefuseNull(OVRA_CALL_SITE, kTag, "frame.virt_addr[0]|frame.virt_addr[1]: input YUV data addr",
                        ERR_VENC_NULL_PTR);
    }
    // The stride is settled before any plane is measured, since the plane sizes are computed from
    // it. A failed stride check skips the luma probe and is returned below.
    uint32_t ret = CheckStride(OVRA_CALL_SITE, frame, true);
    if (ret == 0) ret = CheckPlane(OVRA_CALL_SITE, frame.virt_addr[0], stride * frame.height, "frame.virt_addr[0]");
    if (ret != 0) return ret;
    // Chroma has half the rows, rounded up for odd heights: 1081 luma rows go with 541 chroma
    // rows.
    const uint64_t chromaRows = (static_cast<uint64_t>(frame.height) + 1) / 2;
    return CheckPlane(OVRA_CALL_SITE, frame.virt_addr[1], stride * chromaRows, "frame.virt_addr[1]");
  }
  // Packed formats keep luma and chroma in one plane, so virt_addr[1] is not looked at.
  if (IsFormatYUV422(frame.pixel_format)) {
    if (frame.virt_addr[0] == 0) {
      OVRA_TLOGE(kTag, "input frame.virt_addr is null");
      return ERR_VENC_NULL_PTR;
    }
    const uint32_t ret = CheckStride(OVRA_CALL_SITE, frame, false);
    if (ret != 0) return ret;
    return CheckPlane(OVRA_CALL_SITE, frame.virt_addr[0], stride * frame.height, "frame.virt_addr[0]");
  }
  return RefuseValue(OVRA_CALL_SITE, kTag, DecimalText(static_cast<int32_t>(format)).text, "pixelFormat",
                     ERR_VENC_ILLEGAL_PARAM, "pixelFormat = %u invalid, it should be %s", format, kFormatReason);
}

// Requires room for the whole raw image, not for an expected compressed size. With `complete` set
// it also checks that the address is non-null and, in host run mode, usable; the bridge send
// passes false, having tested the address for zero itself. Senders run CheckJpegeFrame first, so
// the format that picks the size formula is already known to be a supported one.
uint32_t JpegeManager::CheckOutputBuffer(const log::CallSite& site, const ko_video_frame& frame, uint64_t addr,
                                         uint32_t len, bool complete) const {
  const uint64_t need64 = ImgBufSize64(frame, IsFormatYUV420(frame.pixel_format));
  const UnsignedText lenText(len);
  // "Too small" is reported only when the needed size fits 32 bits, because the message prints it
  // as a 32-bit value; larger needs fall to the next check.
  if (need64 <= std::numeric_limits<uint32_t>::max() && len < need64) {
    return RefuseValue(site, kTag, lenText.text, "jpege_stream->len", ERR_VENC_ILLEGAL_PARAM,
                       "jpege_stream output buffer size %u too small, should be >= %u", len,
                       static_cast<uint32_t>(need64));
  }
  // A need beyond 32 bits can be met by no 32-bit length, and the image must not run past the top
  // of the address space. Comparing addr with the maximum minus need64 avoids the sum, which could
  // itself wrap.
  if (need64 > std::numeric_limits<uint32_t>::max() || addr > std::numeric_limits<uint64_t>::max() - need64) {
    return RefuseValue(site, kTag, lenText.text, "jpege_stream->len", ERR_VENC_ILLEGAL_PARAM,
                       "jpege_stream output buffer size %u too large", len);
  }
  if (!complete) return 0;
  if (addr == 0) return RefuseNull(site, kTag, "jpege_stream->addr: output stream addr", ERR_VENC_NULL_PTR);
  // Probes the full length the caller states, not just the part the raw image needs.
  if (HostRunMode() && !CheckMemUsable(addr, len)) {
    return RefuseValue(site, kTag, "0", "jpege_stream->addr", ERR_VENC_BADADDR, "%s",
                       "output stream addr invalid");
  }
  return 0;
}

uint32_t JpegeManager::CheckImgStream(const ko_video_frame& frame, const ko_img_stream* const& jpegeStream) const {
  return CheckOutputBuffer(OVRA_CALL_SITE, frame, jpegeStream->addr, jpegeStream->len, true);
}

uint32_t JpegeManager::CheckJpegeParam(const ko_venc_jpeg_param* jpegParam) const {
  if (jpegParam == nullptr) return RefuseNull(OVRA_CALL_SITE, kTag, "jpegParam", kCheckFailed);
  // Accepted are 1 to 100 and the user-table value. So 0 and 101 are refused, and 0xFFFFFFFF
  // passes only when the three tables pass too.
  const uint32_t q = jpegParam->qfactor;
  if (q >= kMinQuality && q <= kMaxQuality) return 0;
  if (q == kUserTables) return CheckQuantTable(jpegParam);
  return RefuseValue(OVRA_CALL_SITE, kTag, UnsignedText(q).text, "jpegParam->qfactor", kCheckFailed,
                     "qfactor = %u invalid, it should be %#X or between in [%u, %u]", q, kUserTables, kMinQuality,
                     kMaxQuality);
}

// Entries are bytes, so the upper limit of 255 holds by type and zero is the one value to look
// for.
uint32_t JpegeManager::CheckQuantTable(const ko_venc_jpeg_param* jpegParam) const {
  const struct {
    const uint8_t* table;
    const char* param;
    const char* reason;
  } tables[] = {
      {jpegParam->y_qt, "jpegParam->y_qt", "y_qt[%u] = 0 invalid, it should between in [%u, %u]"},
      {jpegParam->cb_qt, "jpegParam->cb_qt", "cb_qt[%u] = 0 invalid, it should between in [%u, %u]"},
      {jpegParam->cr_qt, "jpegParam->cr_qt", "cr_qt[%u] = 0 invalid, it should between in [%u, %u]"},
  };
  // The entry index is the outer loop, so the lowest position is reported first: with y_qt[5] and
  // cb_qt[3] both zero, the refusal names cb_qt[3].
  for (uint32_t i = 0; i < kQuantEntries; ++i) {
    for (const auto& t : tables) {
      if (t.table[i] != 0) continue;
      return RefuseValue(OVRA_CALL_SITE, kTag, "0", t.param, kCheckFailed, t.reason, i, kMinQuant, kMaxQuant);
    }
  }
  return 0;
}

// Demands that the Cb tables (index 1) and the Cr tables (index 2) agree byte for byte, in the DC
// and AC parts, counts and values alike. Index 0 is not compared.
bool JpegeManager::CheckHuffmanParam(const ko_venc_jpeg_huffman_param* param) const {
  const ko_venc_jpeg_dc_table& cbDc = param->dc_table[1];
  const ko_venc_jpeg_dc_table& crDc = param->dc_table[2];
  const ko_venc_jpeg_ac_table& cbAc = param->ac_table[1];
  const ko_venc_jpeg_ac_table& crAc = param->ac_table[2];
  // The tables are byte arrays, so sizeof gives the entry count directly. Each row carries its own
  // message, and both of its %u take the same index.
  const struct {
    const uint8_t* cb;
    const uint8_t* cr;
    uint32_t count;
    const char* param;
    const char* reason;
  } parts[] = {
      {cbDc.bits, crDc.bits, sizeof(cbDc.bits), "dc_tables", "Cb dc_bits[%u] should be equal Cr dc_bits[%u]"},
      {cbDc.val, crDc.val, sizeof(cbDc.val), "dc_tables", "Cb dc_value[%u] should be equal Cr dc_value[%u]"},
      {cbAc.bits, crAc.bits, sizeof(cbAc.bits), "ac_tables", "Cb ac_bits[%u] should be equal Cr ac_bits[%u]\n"},
      {cbAc.val, crAc.val, sizeof(cbAc.val), "ac_tables", "Cb ac_value[%u] should be equal Cr ac_value[%u]\n"},
  };
  for (const auto& part : parts) {
    for (uint32_t i = 0; i < part.count; ++i) {
      // The first difference ends the check. The refusal is made for its log and report; the code
      // is dropped, and the caller answers ERR_VENC_ILLEGAL_PARAM on false.
      if (part.cb[i] == part.cr[i]) continue;
      (void)RefuseValue(OVRA_CALL_SITE, kTag, DecimalText(part.cb[i]).text, part.param, 0u, part.reason, i, i);
      return false;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// Shared steps of the operations.

uint32_t JpegeManager::RunPreChecks(const log::CallSite& site, std::initializer_list<PreCheck> checks) const {
  // Checks run in the order listed, so the order in the list decides which code a caller gets when
  // several things are wrong.
  for (const PreCheck& check : checks) {
    // An entry without a name stands for the processor check; the others carry the name that the
    // null refusal prints.
    if (check.name == nullptr) {
      const uint32_t ret = CheckJpegeProcessor();
      if (ret != 0) return ret;
    } else if (!check.present) {
      return RefuseNull(site, kTag, check.name, ERR_VENC_NULL_PTR);
    }
  }
  return 0;
}

uint32_t JpegeManager::CheckTimeout(const log::CallSite& site, int32_t chn, int32_t milliSec) {
  // -1 is the lowest value accepted: -1, 0 and positive values pass, -2 is refused.
  if (milliSec >= -1) return 0;
  return RefuseValue(site, kTag, DecimalText(milliSec).text, "milli_sec", ERR_VENC_ILLEGAL_PARAM,
                     "chn[%d], milli_sec[%d] should be >= -1", chn, milliSec);
}

// The gate in front of the processor's channel calls: `call` runs only with a processor present
// and chn within [0, kProcessorChannels - 1], and its result is returned unchanged. It repeats the
// processor check for operations whose pre-checks already made it, so operations without
// pre-checks can rely on it alone.
template <typename Call>
uint32_t JpegeManager::WithProcessor(int32_t chn, Call&& call) const {
  const uint32_t ret = CheckJpegeProcessor();
  if (ret != 0) return ret;
  if (chn < 0 || chn >= kProcessorChannels) {
    OVRA_TLOGE(kTag, "chn[%d] should be [0, %d]", chn, kProcessorChannels - 1);
    return ERR_VENC_INVALID_CHNID;
  }
  return call(*processor_);
}

// Fills `attr` from the processor. A non-zero result ends the sends before they use the attribute,
// whatever it then holds.
uint32_t JpegeManager::ReadChnAttr(const log::CallSite& site, int32_t chn, ko_venc_chn_attr& attr) const {
  const uint32_t ret =
      WithProcessor(chn, [&](Ovra::Jpege::JpegeProcessor& p) { return p.GetChnAttr(chn, attr); });
  // Logged at the caller's site, so the line points to the send that needed the attribute.
  if (ret != 0) OVRA_TLOGE_AT_T(site, kTag, "get jpege chn attr fail\n.");
  return ret;
}

// ---------------------------------------------------------------------------
// Channels.

int32_t JpegeManager::ko_mpi_venc_create_chn(int32_t chn, const ko_venc_chn_attr* attr, void** stream) {
  uint32_t ret = RunPreChecks(OVRA_CALL_SITE, {NotNull(attr, "attr"), Processor()});
  // The attribute is dereferenced only after the pre-checks have ruled out null; the channel range
  // is tested last, in WithProcessor.
  if (ret == 0) ret = CheckChnAttr(attr);
  if (ret != 0) return Code(ret);
  // The channel gets an engine stream of its own exactly when the caller
  // brings none.
  return Code(WithProcessor(
      chn, [&](Ovra::Jpege::JpegeProcessor& p) { return p.CreateChn(chn, *attr, stream, stream == nullptr); }));
}

// The channel number is read from *chn, not chosen here. CheckChnAttr is not run, so the limits
// that CheckJpegeFrame later applies are whatever this attribute names.
int32_t JpegeManager::ko_mpi_jpege_create_chn_for_tvl(int32_t* chn, const ko_venc_chn_attr* attr) {
  const uint32_t ret = RunPreChecks(OVRA_CALL_SITE, {NotNull(chn, "chn"), NotNull(attr, "attr"), Processor()});
  if (ret != 0) return Code(ret);
  // Bridge encodes run on the caller's streams: no stream of its own, and
  // the attribute is the caller's to size.
  return Code(
      WithProcessor(*chn, [&](Ovra::Jpege::JpegeProcessor& p) { return p.CreateChn(*chn, *attr, nullptr, false); }));
}

int32_t JpegeManager::ko_mpi_venc_destroy_chn(int32_t chn) {
  return Code(WithProcessor(chn, [&](Ovra::Jpege::JpegeProcessor& p) { return p.DestroyChn(chn); }));
}

// The channel number is not examined: any number answers 0 as long as the record is present.
int32_t JpegeManager::ko_mpi_venc_start_chn(int32_t, const ko_venc_start_param* recvParam) {
  // A JPEG channel encodes whenever a frame comes.
  return Code(RunPreChecks(OVRA_CALL_SITE, {NotNull(recvParam, "recv_param")}));
}

int32_t JpegeManager::ko_mpi_venc_stop_chn(int32_t) { return 0; }

int32_t JpegeManager::ko_mpi_venc_query_status(int32_t chn, ko_venc_chn_status* status) {
  const uint32_t ret = RunPreChecks(OVRA_CALL_SITE, {NotNull(status, "status"), Processor()});
  if (ret != 0) return Code(ret);
  return Code(WithProcessor(chn, [&](Ovra::Jpege::JpegeProcessor& p) { return p.QueryStatus(chn, *status); }));
}

int32_t JpegeManager::ko_mpi_venc_get_stream(int32_t chn, ko_venc_stream* stream, int32_t milliSec) {
  // The whole list is built before its first check runs, so the pack can be read only behind the
  // null test; otherwise a null stream would be dereferenced before it could be refused. The
  // timeout is checked ahead of the processor, so a bad argument is reported even when there is no
  // processor.
  uint32_t ret = RunPreChecks(OVRA_CALL_SITE, {NotNull(stream, "stream"),
                                               NotNull(stream == nullptr ? nullptr : stream->pack,
                                                       "stream->pack: output stream addr")});
  if (ret == 0) ret = CheckTimeout(OVRA_CALL_SITE, chn, milliSec);
  if (ret == 0) ret = RunPreChecks(OVRA_CALL_SITE, {Processor()});
  if (ret != 0) return Code(ret);
  return Code(
      WithProcessor(chn, [&](Ovra::Jpege::JpegeProcessor& p) { return p.GetResult(chn, *stream, milliSec); }));
}

int32_t JpegeManager::ko_mpi_venc_release_stream(int32_t chn, ko_venc_stream* stream) {
  // The release finds its task by the first pack: a stream without packs is
  // refused as the fetch refuses it.
  const uint32_t ret = RunPreChecks(
      OVRA_CALL_SITE, {Processor(), NotNull(stream, "stream"),
                       NotNull(stream == nullptr ? nullptr : stream->pack, "stream->pack: output stream addr")});
  if (ret != 0) return Code(ret);
  return Code(WithProcessor(chn, [&](Ovra::Jpege::JpegeProcessor& p) { return p.PutResult(chn, *stream); }));
}

// ---------------------------------------------------------------------------
// Sends.

int32_t JpegeManager::ko_mpi_jpege_send_frame(int32_t chn, const ko_jpege_frame_info* pstFrame, int32_t milliSec) {
  // Each step runs only while ret is still 0, so the first failure passes through the rest
  // untouched and is the code returned. The frame is checked against the attribute just read,
  // which is why that read has to come first.
  uint32_t ret = RunPreChecks(OVRA_CALL_SITE, {NotNull(pstFrame, "pstFrame")});
  if (ret == 0) ret = CheckTimeout(OVRA_CALL_SITE, chn, milliSec);
  if (ret == 0) ret = RunPreChecks(OVRA_CALL_SITE, {Processor()});
  ko_venc_chn_attr attr{};
  if (ret == 0) ret = ReadChnAttr(OVRA_CALL_SITE, chn, attr);
  if (ret == 0) ret = CheckJpegeFrame(pstFrame->v_frame, attr);
  // Without a pool the encoder writes into the request's buffer.
  if (ret == 0 && attr.venc_attr.buf_size == 0) {
    ret = CheckOutputBuffer(OVRA_CALL_SITE, pstFrame->v_frame, pstFrame->out_buf_addr, pstFrame->out_buf_size, true);
  }
  if (ret != 0) return Code(ret);
  return Code(
      WithProcessor(chn, [&](Ovra::Jpege::JpegeProcessor& p) { return p.LaunchTask(chn, *pstFrame, milliSec); }));
}

int32_t JpegeManager::ko_mpi_venc_send_frame(int32_t chn, const ko_video_frame_info* frame, int32_t milliSec) {
  uint32_t ret = RunPreChecks(OVRA_CALL_SITE, {NotNull(frame, "frame")});
  ko_venc_chn_attr attr{};
  if (ret == 0) ret = ReadChnAttr(OVRA_CALL_SITE, chn, attr);
  // Here the timeout is looked at after the attribute, so a bad channel number is reported ahead
  // of a bad timeout; ko_mpi_jpege_send_frame does it the other way round.
  if (ret == 0) ret = CheckTimeout(OVRA_CALL_SITE, chn, milliSec);
  // This call has no parameter for an output buffer, so it needs a channel with a pool (buf_size
  // not 0).
  if (ret == 0 && attr.venc_attr.buf_size == 0) {
    OVRA_TLOGE_T(kTag, "the interface ko_mpi_venc_send_frame is not supported when buffer size is zero.");
    ret = ERR_VENC_NOT_SUPPORT;
  }
  if (ret == 0) ret = CheckJpegeFrame(frame->v_frame, attr);
  if (ret != 0) return Code(ret);
  // Zeroed, so the request names no output buffer; only the frame is filled in.
  ko_jpege_frame_info request{};
  request.v_frame = frame->v_frame;
  return Code(
      WithProcessor(chn, [&](Ovra::Jpege::JpegeProcessor& p) { return p.LaunchTask(chn, request, milliSec); }));
}

int32_t JpegeManager::ko_mpi_venc_send_jpege_frame(int32_t chn, const ko_video_frame_info* frame,
                                                   const ko_img_stream* jpegeStream, int32_t milliSec) {
  // As in the stream fetch, the address is read behind a null test because the list is evaluated
  // as a whole.
  uint32_t ret = RunPreChecks(
      OVRA_CALL_SITE, {NotNull(frame, "frame"), NotNull(jpegeStream, "jpege_stream"),
                       NotZero(jpegeStream == nullptr ? 0 : jpegeStream->addr, "jpege_stream->addr: output stream addr"),
                       Processor()});
  if (ret == 0) ret = CheckTimeout(OVRA_CALL_SITE, chn, milliSec);
  ko_venc_chn_attr attr{};
  if (ret == 0) ret = ReadChnAttr(OVRA_CALL_SITE, chn, attr);
  // The counterpart of ko_mpi_venc_send_frame: output goes to the caller's buffer, so a channel
  // with a pool is refused. Between them, a channel accepts one of the two calls, depending on its
  // buf_size.
  if (ret == 0 && attr.venc_attr.buf_size != 0) {
    ret = RefuseNotSupported(OVRA_CALL_SITE, kTag, ERR_VENC_NOT_SUPPORT, "%s",
                             "The interface ko_mpi_venc_send_jpege_frame is not supported when buffer size is not "
                             "zero");
  }
  if (ret == 0) ret = CheckJpegeFrame(frame->v_frame, attr);
  if (ret == 0) ret = CheckImgStream(frame->v_frame, jpegeStream);
  if (ret != 0) return Code(ret);
  // The caller's address and length become the request's output buffer. CheckImgStream has already
  // made sure that they hold the raw image size.
  ko_jpege_frame_info request{};
  request.v_frame = frame->v_frame;
  request.out_buf_addr = jpegeStream->addr;
  request.out_buf_size = jpegeStream->len;
  return Code(
      WithProcessor(chn, [&](Ovra::Jpege::JpegeProcessor& p) { return p.LaunchTask(chn, request, milliSec); }));
}

int32_t JpegeManager::ko_mpi_venc_send_jpege_frame_for_tvl(int32_t chn, const ko_jpege_frame_info* frame,
                                                           void* rtStream) {
  // The bridge supplies the runtime stream, the output buffer and the address for the encoded
  // size, and all must be present. There is no timeout to check, and buf_size is not consulted.
  uint32_t ret = RunPreChecks(
      OVRA_CALL_SITE,
      {NotNull(frame, "jpegeFrame"), NotNull(rtStream, "stream"),
       NotZero(frame == nullptr ? 0 : frame->jpege_size_addr, "jpegeFrame->jpege_size_addr: output stream length addr"),
       NotZero(frame == nullptr ? 0 : frame->out_buf_addr, "jpegeFrame->out_buf_addr: output stream addr"),
       Processor()});
  ko_venc_chn_attr attr{};
  if (ret == 0) ret = ReadChnAttr(OVRA_CALL_SITE, chn, attr);
  if (ret == 0) ret = CheckJpegeFrame(frame->v_frame, attr);
  // The encoder writes the header and the picture whatever the request's
  // size says: it must hold the raw image (a predicted size does).
  if (ret == 0) {
    // The last argument is false because the address was tested for zero above; only the length
    // and the address range are judged here.
    ret = CheckOutputBuffer(OVRA_CALL_SITE, frame->v_frame, frame->out_buf_addr, frame->out_buf_size, false);
  }
  if (ret != 0) return Code(ret);
  return Code(
      WithProcessor(chn, [&](Ovra::Jpege::JpegeProcessor& p) { return p.LaunchTaskForTvl(chn, *frame, rtStream); }));
}

// Needs neither a processor nor a channel, so it also answers when no processor could be made. The
// result is the raw image size plus kPredictExtra, rounded up to kPredictAlign: a 1920x1080 4:2:0
// frame gives 3133440 + 768 = 3134208, rounded to 4194304. The JPEG parameter is checked but does
// not change the size, and *size is left untouched on a refusal.
int32_t JpegeManager::ko_mpi_venc_get_jpege_predicted_size_for_tvl(const ko_video_frame_info* frame,
                                                                   const ko_venc_jpeg_param* jpegParam,
                                                                   uint32_t* size) {
  const uint32_t ret = RunPreChecks(
      OVRA_CALL_SITE, {NotNull(frame, "frame"), NotNull(jpegParam, "jpegeParam"), NotNull(size, "size")});
  if (ret != 0) return Code(ret);
  const ko_video_frame& v = frame->v_frame;
  // Must come before the size calculation, whose 32-bit arithmetic relies on bounded sides.
  if (CheckSize(v.width, v.height) != 0) {
    OVRA_TLOGE("WRAP", "check max pic width or max pic height fail.\n");
    return Code(ERR_VENC_ILLEGAL_PARAM);
  }
  if (CheckJpegeParam(jpegParam) != 0) return Code(ERR_VENC_ILLEGAL_PARAM);
  // Has to be settled before CalculateImgBufSize, which would measure an unknown format as packed
  // 4:2:2.
  if (!IsFormatYUV420(v.pixel_format) && !IsFormatYUV422(v.pixel_format)) {
    const uint32_t format = RawOf(v.pixel_format);
    return Code(RefuseValue(OVRA_CALL_SITE, kTag, DecimalText(static_cast<int32_t>(format)).text,
                            "frame->v_frame.pixel_format", ERR_VENC_ILLEGAL_PARAM,
                            "frame->v_frame.pixel_format = %u invalid, it should be %s", format, kFormatReason));
  }
  *size = (CalculateImgBufSize(v) + kPredictExtra + kPredictAlign - 1) & ~(kPredictAlign - 1);
  return 0;
}

// ---------------------------------------------------------------------------
// Parameters and descriptors.

int32_t JpegeManager::ko_mpi_venc_set_jpeg_param(int32_t chn, const ko_venc_jpeg_param* jpegParam) {
  uint32_t ret = RunPreChecks(OVRA_CALL_SITE, {NotNull(jpegParam, "jpeg_param")});
  // CheckJpegeParam answers its internal mark, so the public code is put in its place here.
  if (ret == 0 && CheckJpegeParam(jpegParam) != 0) ret = ERR_VENC_ILLEGAL_PARAM;
  if (ret != 0) return Code(ret);
  return Code(
      WithProcessor(chn, [&](Ovra::Jpege::JpegeProcessor& p) { return p.SetJpegeQuantParam(chn, *jpegParam); }));
}

int32_t JpegeManager::ko_mpi_venc_get_jpeg_param(int32_t chn, ko_venc_jpeg_param* jpegParam) {
  const uint32_t ret = RunPreChecks(OVRA_CALL_SITE, {NotNull(jpegParam, "jpeg_param")});
  if (ret != 0) return Code(ret);
  return Code(
      WithProcessor(chn, [&](Ovra::Jpege::JpegeProcessor& p) { return p.GetJpegeQuantParam(chn, *jpegParam); }));
}

int32_t JpegeManager::ko_mpi_venc_set_jpeg_huffman_param(int32_t chn, const ko_venc_jpeg_huffman_param* param) {
  uint32_t ret = RunPreChecks(OVRA_CALL_SITE, {Processor(), NotNull(param, "jpeg_huffman_param")});
  // The check runs only on a record known to be present, and its false is turned into the public
  // code here.
  if (ret == 0 && CheckHuffmanParam(param) != true) ret = ERR_VENC_ILLEGAL_PARAM;
  if (ret != 0) return Code(ret);
  return Code(WithProcessor(chn, [&](Ovra::Jpege::JpegeProcessor& p) { return p.SetHuffmanParam(chn, *param); }));
}

int32_t JpegeManager::ko_mpi_venc_get_jpeg_huffman_param(int32_t chn, ko_venc_jpeg_huffman_param* param) {
  const uint32_t ret = RunPreChecks(OVRA_CALL_SITE, {Processor(), NotNull(param, "jpeg_huffman_param")});
  if (ret != 0) return Code(ret);
  return Code(WithProcessor(chn, [&](Ovra::Jpege::JpegeProcessor& p) { return p.GetHuffmanParam(chn, *param); }));
}

int32_t JpegeManager::ko_mpi_venc_compact_jpeg_tables(int32_t chn, uint32_t tableType, ko_bool enable) {
  // 0 is the one table type accepted, and the call below passes it on as a constant.
  if (tableType != 0) {
    return Code(RefuseValue(OVRA_CALL_SITE, kTag, UnsignedText(tableType).text, "table_type", ERR_VENC_ILLEGAL_PARAM,
                            "table_type[%u] should be 0", tableType));
  }
  // The flag is read as raw bits because a caller may store something other than KO_TRUE or
  // KO_FALSE: 0 and 1 pass, 2 is refused.
  const uint32_t flag = RawOf(enable);
  if (flag > 1) {
    return Code(RefuseValue(OVRA_CALL_SITE, kTag, DecimalText(static_cast<int32_t>(flag)).text, "enable",
                            ERR_VENC_ILLEGAL_PARAM, "enable[%u] should be KO_TRUE or KO_FALSE", flag));
  }
  return Code(WithProcessor(chn, [&](Ovra::Jpege::JpegeProcessor& p) { return p.SetCompactParam(chn, 0, flag == 1); }));
}

int32_t JpegeManager::ko_mpi_venc_set_mod_param(const ko_venc_mod_param* modParam) {
  // JPEG channels have no module parameters: the record is neither read nor
  // kept.
  return Code(RunPreChecks(OVRA_CALL_SITE, {NotNull(modParam, "mod_param")}));
}

// Answers 0 for a record that is present but writes nothing to it, so the caller's contents stay
// as they were.
int32_t JpegeManager::ko_mpi_venc_get_mod_param(ko_venc_mod_param* modParam) {
  return Code(RunPreChecks(OVRA_CALL_SITE, {NotNull(modParam, "mod_param")}));
}

// The interval is handed on without a range check here; the processor's answer is returned as it
// is.
int32_t JpegeManager::ko_mpi_jpege_set_perf_interval(int32_t chn, uint32_t interval) {
  return Code(WithProcessor(chn, [&](Ovra::Jpege::JpegeProcessor& p) { return p.SetPerfInterval(chn, interval); }));
}

int32_t JpegeManager::ko_mpi_venc_get_fd(int32_t chn) {
  // Without a processor the answer is -1 and not the null-pointer code that WithProcessor would
  // return; the check is still called for its log line and report.
  if (!processor_) {
    (void)CheckJpegeProcessor();
    return -1;
  }
  int32_t fd = -1;
  // The descriptor leaves through the captured variable. The lambda's own 0 says only that the
  // channel was in range, so whatever GetFd answers is returned unchanged, while a bad channel
  // number returns its error code.
  const uint32_t ret = WithProcessor(chn, [&](Ovra::Jpege::JpegeProcessor& p) {
    fd = p.GetFd(chn);
    return 0u;
  });
  return ret != 0 ? Code(ret) : fd;
}

int32_t JpegeManager::ko_mpi_venc_close_fd(int32_t chn) {
  return Code(WithProcessor(chn, [&](Ovra::Jpege::JpegeProcessor& p) { return p.CloseFd(chn); }));
}

int32_t JpegeManager::InitJpege(int32_t devId) {
  const uint32_t ret = CheckJpegeProcessor();
  if (ret != 0) return Code(ret);
  // Initialisation concerns a device and not a channel, so it calls the processor directly;
  // WithProcessor would demand a channel number.
  return Code(processor_->Init(devId));
}

}  // namespace ovra
