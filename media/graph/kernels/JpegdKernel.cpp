/*
 * Decodes a JPEG into a workspace picture and crops that picture into the output, as one chain of
 * three entries. BuildOvraArgs collects the stream, the pictures and an optional window in
 * params_, then compares the header's size with the workspace bound. BuildCmdlistBySqeInfo lets
 * the JPEG processor write the first two entries, refreshes the crop source from the decoded
 * picture record, and adds the vision entry. CalcWorkSpaceMemSize is the separate size query; for
 * the cropping type it reuses the stream and header readers and overwrites their records in
 * params_.
 */
#include "JpegdKernel.h"

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "CropEntry.h"
#include "graph/GraphReport.h"
#include "graph/OvraKernelRegister.h"
#include "graph/OvraTools.h"
#include "layout/jpeg_decompressor.h"
#include "vpc/executors/CropResizePaddingPasteExecutor.h"

namespace Ovra {

namespace {

const std::string kDecodeJpegType = "DecodeJpeg";
const std::string kDecodeAndCropJpegType = "DecodeAndCropJpeg";

constexpr uint32_t kOutputLayoutAttr = 6;
constexpr uint32_t kWidthAlign = 64;
constexpr uint32_t kHeightAlign = 16;
constexpr uint32_t kDecodedPlanes = 3;
constexpr uint32_t kCropValues = 4;
// The JPEG processor gets the first two slices, 40960 bytes, and the vision engine's arguments
// start right behind them.
constexpr uint32_t kJpegdArgsBytes = 2 * JpegdKernel::kArgsSliceBytes;
constexpr uint32_t kVisionEntry = 2;
constexpr uint32_t kEntryCount = 3;
constexpr size_t kJpegMessageBytes = 200;

// Rounds up by integer division: with 64, 1920 stays 1920 and 1921 becomes 1984. The sum is taken
// in 32 bits, so a value within align - 2 of UINT32_MAX would wrap.
uint32_t AlignUp(uint32_t value, uint32_t align) { return (value + align - 1) / align * align; }

// Bytes of a decoded picture of width x height, its sides aligned to 64 x
// 16, three planes, without wrapping: what the decoder writes.
uint64_t DecodedBytesWide(uint32_t width, uint32_t height) {
  // Widening before the addition keeps the rounding from wrapping. A 1920 x 1080 picture becomes
  // 1920 x 1088, which times three planes is 6266880 bytes.
  const uint64_t w = (static_cast<uint64_t>(width) + kWidthAlign - 1) / kWidthAlign * kWidthAlign;
  const uint64_t h = (static_cast<uint64_t>(height) + kHeightAlign - 1) / kHeightAlign * kHeightAlign;
  return w * h * kDecodedPlanes;
}

// The same as the size query answers it: the picture records hold 32-bit
// sizes, so a size beyond them is refused on behalf of `site` ("workspace
// size", -1) rather than answered by its low 32 bits (a 65500 x 65500
// header as 4288675840, strides of 65536 x 65536 as 0).
int DecodedBytes32(const ovra::log::CallSite& site, uint32_t width, uint32_t height, uint32_t& bytes) {
  const uint64_t wide = DecodedBytesWide(width, height);
  if (wide > UINT32_MAX) {
    return RefuseGraphValue(site, ValueText::Wide(wide), "workspace size",
                            "decoded picture of %u x %u does not fit 32 bits.", width, height);
  }
  bytes = static_cast<uint32_t>(wide);
  return 0;
}

// The header reader's error exit: it never returns into the library.
[[noreturn]] void JpegHeaderErrorExit(j_common_ptr info) {
  // format_message is not told the buffer's length, so the array has to hold the library's longest
  // message.
  char message[kJpegMessageBytes] = {};
  if (info->err != nullptr && info->err->format_message != nullptr) info->err->format_message(info, message);
  OVRA_TLOGD_T(kGraphTag, "jpeg header error: %s", message);
  // libjpeg expects its error exit not to return. The exception unwinds out of the header read and
  // ends in the catch of ReadHeaderSize, which turns it into false.
  throw std::runtime_error("jpeg error");
}

// Restores the sizing flag when a size query ran on a build's object.
class SizingScope {
 public:
  // saved_ takes the old value before the body raises the flag, and the destructor puts it back on
  // early returns too. Copying is disabled because a second destructor would write the flag again.
  explicit SizingScope(bool& flag) : flag_(flag), saved_(flag) { flag_ = true; }
  ~SizingScope() { flag_ = saved_; }
  SizingScope(const SizingScope&) = delete;
  SizingScope& operator=(const SizingScope&) = delete;

 private:
  bool& flag_;
  bool saved_;
};

}  // namespace

// As with other registrations at load, the type strings above must be initialised first, which
// their position in the file ensures.
bool g_DECODE_JPEG_Kernel_Reg = OVRA_REGIST_KERNEL(kDecodeJpegType, JpegdKernel);
bool g_DECODE_AND_CROP_JPEG_Kernel_Reg = OVRA_REGIST_KERNEL(kDecodeAndCropJpegType, JpegdKernel);

JpegdKernel::JpegdKernel() : jpegdProcessor_(Jpegd::JpegdProcessor::Instance()) {}

JpegdKernel::~JpegdKernel() { jpegdProcessor_.reset(); }

// Finds the stream inside input 0 and records where the host and the device see it. The host
// address serves the header read, the device address the decode, and the same offset applies to
// both.
int JpegdKernel::GetJpegStreamInfo(const std::shared_ptr<OvraOpsDesc>& desc) {
  const gxrt::OvraContext* context = desc->GetDesc();
  if (CheckInputTensor(OVRA_CALL_SITE, context, 0, "input0Tensor") != 0) return kGraphFailure;
  ValueInput input;
  if (GetValueInput(OVRA_CALL_SITE, context, 0, "input0Data", input) != 0) return kGraphFailure;
  if (CheckValueInputSize(OVRA_CALL_SITE, 0, input, "input0Data", kStreamHeadBytes) != 0) return kGraphFailure;
  uint64_t offset = 0;
  uint64_t length = 0;
  // The offset counts from the start of input 0, head included, so a stream placed directly after
  // the head has offset 16. Copying avoids any alignment demand on the data.
  std::memcpy(&offset, input.data, sizeof(offset));
  std::memcpy(&length, static_cast<const uint8_t*>(input.data) + sizeof(offset), sizeof(length));
  // The stream must lie inside the data: the library reads it in place.
  const uint64_t size = input.size;
  // The order of the tests matters: once offset > size is ruled out, size - offset cannot
  // underflow, and offset + length, which could wrap, is never formed. With 1016 bytes and an
  // offset of 16, lengths from 1 to 1000 pass. The last test protects the narrowing to the 32-bit
  // device_data_len.
  if (length == 0 || offset > size || length > size - offset || length > UINT32_MAX) {
    return GRAPH_REFUSE_VALUE(ValueText::Wide(size), "input0Data",
                              "jpeg stream at %lu of %lu bytes lies outside the %zu bytes of input 0.",
                              static_cast<unsigned long>(offset), static_cast<unsigned long>(length), input.size);
  }
  ko_img_stream_enhance& stream = params_.stream;
  stream.host_addr = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(input.data)) + offset;
  stream.device_data_len = static_cast<uint32_t>(length);
  // A size query needs just the host address for the header, so it stops before asking for the I/O
  // addresses.
  if (params_.sizing) return 0;
  const std::vector<void*> addrs = desc->GetIOAddr();
  if (addrs.empty() || addrs[0] == nullptr) return GRAPH_REFUSE_NULL("ioAddrs");
  stream.device_addr = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(addrs[0])) + offset;
  return 0;
}

// Describes the decoded picture provisionally with output 0's width and height and places it in
// workspace 0. The JPEG processor rewrites this record during the command build.
int JpegdKernel::GetJpegPicInfo(const std::shared_ptr<OvraOpsDesc>& desc) {
  ko_vpc_pic_info output{};
  if (desc->GetOpPicInfoByAttr(output, false, kOutputLayoutAttr) != 0) {
    GRAPH_REPORT_INNER("get dst pic info fail.");
    return kGraphFailure;
  }
  void* workspace = nullptr;
  if (desc->GetWorkSpaceMem(workspace, 0) != 0) {
    GRAPH_REPORT_INNER("Get workSpaceMem failed \n");
    return kGraphFailure;
  }
  ko_vdec_pic_info& pic = params_.decodedPic;
  pic.width = output.picture_width;
  pic.height = output.picture_height;
  pic.width_stride = AlignUp(pic.width, kWidthAlign);
  pic.height_stride = AlignUp(pic.height, kHeightAlign);
  pic.pixel_format = KO_PIXEL_FORMAT_UNKNOWN;  // the stream's own, chosen by the JPEG processor
  pic.offset_top = pic.offset_bottom = pic.offset_left = pic.offset_right = 0;
  pic.vir_addr = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(workspace));
  return 0;
}

// Copies the record as GetJpegPicInfo left it, so it must run after that method. Until
// UpdateVpcCropInfo runs, vpcSrc therefore carries the output's size, which the default crop
// window relies on.
void JpegdKernel::GetVpcSrcPic() {
  const ko_vdec_pic_info& pic = params_.decodedPic;
  ko_vpc_pic_info& src = params_.vpcSrc;
  src.picture_address = pic.vir_addr;
  src.picture_buffer_size = pic.buffer_size;
  src.picture_width = pic.width;
  src.picture_height = pic.height;
  src.picture_width_stride = pic.width_stride;
  src.picture_height_stride = pic.height_stride;
  src.picture_format = pic.pixel_format;
}

int JpegdKernel::GetCropConfig(const gxrt::OvraContext* context) {
  if (CheckInputTensor(OVRA_CALL_SITE, context, 1, "input1Tensor") != 0) return kGraphFailure;
  ValueInput input;
  if (GetValueInput(OVRA_CALL_SITE, context, 1, "cropData", input) != 0) return kGraphFailure;
  if (CheckValueInputSize(OVRA_CALL_SITE, 1, input, "cropData", kCropValues * sizeof(uint32_t)) != 0) {
    return kGraphFailure;
  }
  uint32_t values[kCropValues] = {};
  std::memcpy(values, input.data, sizeof(values));
  ko_vpc_crop_region& window = params_.cropWindow;
  // The input order is top, left, height, width. The last two are already extents, so nothing is
  // subtracted, unlike a box given by two corners.
  window.top_offset = values[0];
  window.left_offset = values[1];
  window.crop_height = values[2];
  window.crop_width = values[3];
  params_.hasCrop = true;
  OVRA_TLOGD_T(kGraphTag, "crop region:top_offset:%u, left_offset:%u, crop_height:%u, crop_width:%u.",
               window.top_offset, window.left_offset, window.crop_height, window.crop_width);
  return 0;
}

int JpegdKernel::BuildOvraArgs(const std::shared_ptr<OvraOpsDesc>& desc) {
  if (GetJpegStreamInfo(desc) != 0) {
    GRAPH_REPORT_INNER("Build JpegStreamInfo fail.");
    return kGraphFailure;
  }
  if (GetJpegPicInfo(desc) != 0) {
    GRAPH_REPORT_INNER("Build dst pic info fail.");
    return kGraphFailure;
  }
  GetVpcSrcPic();
  if (desc->GetOpPicInfoByAttr(params_.cropOut.dest_pic_info, false, kOutputLayoutAttr) != 0) {
    GRAPH_REPORT_INNER("Build dst pic info fail.");
    return kGraphFailure;
  }
  // The type is tested first, so a plain decode does not look at input 1 and hasCrop stays false.
  if (desc->GetType() == kDecodeAndCropJpegType && GetCropConfig(desc->GetDesc()) != 0) {
    GRAPH_REPORT_INNER("Get Crop info fail.");
    return kGraphFailure;
  }
  // The decoder writes the JPEG's own size into workspace 0, whatever
  // output 0 is: it must fit what the size query answered. The query runs
  // on a kernel of its own, as the graph engine's does, so that it cannot
  // rewrite the records read above.
  uint32_t width = 0;
  uint32_t height = 0;
  if (!ReadHeaderSize(width, height)) {
    GRAPH_REPORT_INNER("Fail to read jpeg head.");
    return kGraphFailure;
  }
  JpegdKernel sizing;
  // The need is passed in 64 bits, so a picture beyond 4 GiB is compared at its true size instead
  // of its low 32 bits.
  return sizing.CheckWorkspaceBound(OVRA_CALL_SITE, desc, 0, DecodedBytesWide(width, height));
}

// Two sources for one answer: plain decoding derives the size from output 0's shape without
// opening the stream, while the cropping type has to parse the JPEG header, since its output may
// be smaller than the decoded picture.
int JpegdKernel::CalcWorkSpaceMemSize(const std::shared_ptr<OvraOpsDesc>& desc, uint64_t& size) {
  uint64_t bytes = 0;
  if (desc->GetType() == kDecodeJpegType) {
    ko_vpc_pic_info output{};
    if (desc->GetOpPicShapeInfoByAttr(output, false, 0, kOutputLayoutAttr) != 0) {
      GRAPH_REPORT_INNER("Get jpegdPicInfo failed \n");
      return kGraphFailure;
    }
    uint32_t decoded = 0;
    // The strides pass through the 64 x 16 rounding again, which leaves values that are already
    // multiples unchanged.
    if (DecodedBytes32(OVRA_CALL_SITE, output.picture_width_stride, output.picture_height_stride, decoded) != 0) {
      return kGraphFailure;
    }
    bytes = decoded;
  } else {
    // Keeps GetJpegStreamInfo from looking up a device address; the scope lowers the flag again on
    // each way out of this branch.
    SizingScope sizing(params_.sizing);
    if (GetJpegStreamInfo(desc) != 0) {
      GRAPH_REPORT_INNER("Get JpegStreamInfo fail.");
      return kGraphFailure;
    }
    if (UpdatePicInfoByJpegHeader() != 0) {
      GRAPH_REPORT_INNER("Get jpegdPicInfo failed.");
      return kGraphFailure;
    }
    bytes = params_.decodedPic.buffer_size;
  }
  // Assigned after the last refusal, which is how the caller's value survives a failure.
  size = bytes;
  OVRA_TLOGD_T(kGraphTag, "JpegdKernel CalcWorkSpaceMemSize: %zu", static_cast<size_t>(size));
  return 0;
}

// Parses the stream in place through host_addr, so GetJpegStreamInfo must have succeeded first.
// The results are assigned after the header read returns, and an exception from the decompressor
// becomes false here instead of leaving the kernel.
bool JpegdKernel::ReadHeaderSize(uint32_t& width, uint32_t& height) const {
  const uint8_t* data = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(params_.stream.host_addr));
  try {
    ovra::JpegDecompressor decompressor(JpegHeaderErrorExit);
    // Only the frame header's sides are read: no APP1 marker is kept.
    decompressor.ReadHeader(data, params_.stream.device_data_len, ovra::JpegDecompressor::App1::kNone);
    width = decompressor.Get().image_width;
    height = decompressor.Get().image_height;
    return true;
  } catch (...) {
    return false;
  }
}

int JpegdKernel::UpdatePicInfoByJpegHeader() {
  uint32_t width = 0;
  uint32_t height = 0;
  if (!ReadHeaderSize(width, height)) {
    GRAPH_REPORT_INNER("Fail to read jpeg head.");
    return kGraphFailure;
  }
  uint32_t bytes = 0;
  // Computed into a local before the record is touched, so a refused size leaves decodedPic as it
  // was.
  if (DecodedBytes32(OVRA_CALL_SITE, width, height, bytes) != 0) return kGraphFailure;
  ko_vdec_pic_info& pic = params_.decodedPic;
  pic.width = width;
  pic.height = height;
  pic.width_stride = AlignUp(width, kWidthAlign);
  pic.height_stride = AlignUp(height, kHeightAlign);
  pic.buffer_size = bytes;
  OVRA_TLOGD_T(kGraphTag, "jpeg pixel_format %u, w x h [%u, %u], stride [%u, %u], bufSize %u",
               static_cast<uint32_t>(pic.pixel_format), pic.width, pic.height, pic.width_stride, pic.height_stride,
               pic.buffer_size);
  return 0;
}

// Must run after the JPEG processor has rewritten decodedPic and before the crop executor is built
// from vpcSrc. It settles the crop window, then replaces the provisional source size and format
// with the decoded ones; the picture address stays.
void JpegdKernel::UpdateVpcCropInfo() {
  ko_vpc_pic_info& src = params_.vpcSrc;
  ko_vpc_crop_region& crop = params_.cropOut.crop_region;
  if (params_.hasCrop) {
    crop = params_.cropWindow;
  } else {
    crop.top_offset = 0;
    crop.left_offset = 0;
    // Read before src is overwritten below, while it still holds the output's size. For a 640 x
    // 480 output the window is 640 x 480 from the origin; moved after the update, it would become
    // the whole decoded picture.
    crop.crop_width = src.picture_width;
    crop.crop_height = src.picture_height;
  }
  const ko_vdec_pic_info& pic = params_.decodedPic;
  src.picture_format = pic.pixel_format;
  src.picture_width = pic.width;
  src.picture_height = pic.height;
  // Uses the same 64 x 16 alignment as the decoded size, so the crop reads rows at the strides the
  // decoder writes.
  ConfigureStrideAndBufferSize(src, kWidthAlign, kHeightAlign);
  const ko_vpc_pic_info& dst = params_.cropOut.dest_pic_info;
  OVRA_TLOGD_T(kGraphTag, "update vpc info, srcPic format %u, w x h [%u, %u], bufSize %u, stride [%u, %u].",
               static_cast<uint32_t>(src.picture_format), src.picture_width, src.picture_height,
               src.picture_buffer_size, src.picture_width_stride, src.picture_height_stride);
  OVRA_TLOGD_T(kGraphTag, "update vpc info, dstPic format %u, w x h [%u, %u], bufSize %u, crop region [%u, %u, %u, %u]",
               static_cast<uint32_t>(dst.picture_format), dst.picture_width, dst.picture_height,
               dst.picture_buffer_size, crop.top_offset, crop.left_offset, crop.crop_width, crop.crop_height);
}

// Works in a fixed order: check the processors and the caller's memory, write the JPEG entries,
// refresh the crop source, then write the vision entry. It relies on the records a successful
// BuildOvraArgs left in params_.
int JpegdKernel::BuildCmdlistBySqeInfo(OvraSqeInfoInter& sqeInfo) {
  OVRA_TLOGD_T(kGraphTag, "enter jpegd build cmdlist.");
  if (CheckVpcProcessor(OVRA_CALL_SITE) != 0) return kGraphFailure;
  if (jpegdProcessor_ == nullptr) {
    GRAPH_REPORT_INNER("jpegdProcessor_ is nullptr");
    return kGraphFailure;
  }
  // The JPEG processor is given a fixed two-slice length, so the slice the caller's argument size
  // implies has to equal the constant exactly.
  const uint32_t slice = sqeInfo.argsSize / kArgsSliceNum;
  if (slice != kArgsSliceBytes) {
    return GRAPH_REFUSE_VALUE(ValueText::Unsigned(slice), "singleArgsSize",
                              "singleArgsSize:%u should equals to ARGS_SIZE %u", slice, kArgsSliceBytes);
  }
  // Three entries and the vision slice, before anything is written.
  if (CheckCallerMemory(OVRA_CALL_SITE, sqeInfo, kEntryCount, kJpegdArgsBytes, slice, true) != 0) return kGraphFailure;
  const uint32_t ret = jpegdProcessor_->CreateTlvListForOpKernel(&params_.stream, &params_.decodedPic,
                                                                 sqeInfo.sqePtr, sqeInfo.argsPtr, kJpegdArgsBytes);
  if (ret != 0) {
    GRAPH_REPORT_INNER("Build jpegd cmdlist failed, please check.");
    return static_cast<int>(ret);
  }
  // Entry 0 names a command list from here on: the caller frees it.
  sqeInfo.sqeNum = kEntryCount;
  UpdateVpcCropInfo();
  Vpc::CropResizePaddingPasteExecutor executor(params_.vpcSrc);
  executor.SetTaskGroupNum(kCropTaskGroupNum);
  const ko_vpc_pic_info& src = params_.vpcSrc;
  // These checks wait until here because the source format is unknown until the JPEG processor has
  // filled it in.
  if (!Check32kResolutionLimit(src.picture_width, src.picture_height) ||
      !CheckSupportedYUVFormat(src.picture_format) || !Check32kDstPicParams(params_.cropOut.dest_pic_info)) {
    return kGraphFailure;
  }
  bool split = false;
  if (!executor.SetCropParaForSplit(params_.cropOut, split)) {
    GRAPH_REPORT_INNER("Set crop user para fail, please check.");
    return kGraphFailure;
  }
  // A copy shifted to the third entry and third slice lets the common entry builder write there
  // while the caller's own pointers and sizes stay unchanged.
  OvraSqeInfoInter vision = sqeInfo;
  // sqePtr points to 32-bit words, so the byte size of an entry is divided by four before it is
  // added; sqeSize below counts bytes and is reduced by whole entries.
  vision.sqePtr = sqeInfo.sqePtr + kVisionEntry * (kSqeBytes / sizeof(uint32_t));
  vision.sqeSize = sqeInfo.sqeSize - kVisionEntry * kSqeBytes;
  vision.argsPtr = static_cast<uint8_t*>(sqeInfo.argsPtr) + kJpegdArgsBytes;
  vision.argsSize = sqeInfo.argsSize - kJpegdArgsBytes;
  // `slice` comes from the full argument size taken before the two JPEG slices were removed. A
  // split crop gets the whole slice for its list, an unsplit one the smaller fixed size.
  const int visionRet = CreateVpcEntry(OVRA_CALL_SITE, executor, vision, true, split ? slice : kUnsplitTlvBytes);
  OVRA_TLOGD_T(kGraphTag, "exit jpegd build cmdlist.");
  return visionRet;
}

}  // namespace Ovra
