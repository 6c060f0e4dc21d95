/*
 * Describes input 0 and output 0 of a static operator description as picture records. Each getter
 * picks the tensor description and its address from the flat address list, then hands over to
 * GetPicShape, which maps the tensor format to a pixel format and derives the sizes. The list must
 * hold the addresses of all inputs before those of the outputs, since the output is found by
 * counting inputs. The remaining operations are stubs that satisfy the base interface.
 */
#include "StaticGraphOpsDesc.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "GraphReport.h"
#include "OvraTools.h"
#include "base/SortedTable.h"

namespace Ovra {

namespace {

// The tensor formats a static description may give a picture in.
struct StaticFormatRow {
  int32_t key;  // gx::Format
  const char* layout;
  uint32_t pixelFormat;  // ko_pixel_format
};

constexpr StaticFormatRow kStaticFormats[] = {
    {gx::FORMAT_NCHW, "NCHW", 69},  // planar RGB, one byte a channel
    {gx::FORMAT_NHWC, "NHWC", 12},  // packed RGB, one byte a channel
};
static_assert(Vpc::KeysAscending(kStaticFormats), "formats sorted");

// Where a dimension's letter stands in the layout string.
size_t DimOf(const char* layout, char letter) { return static_cast<size_t>(std::strchr(layout, letter) - layout); }

}  // namespace

StaticGraphOpsDesc::StaticGraphOpsDesc(const std::shared_ptr<gx::OpDesc>& opDesc, const std::vector<void*>& ioAddrs)
    : opDesc_(opDesc), ioAddrs_(ioAddrs) {}

StaticGraphOpsDesc::~StaticGraphOpsDesc() = default;

// A missing description gives an empty type here, while the picture getters refuse it.
std::string StaticGraphOpsDesc::GetType() { return opDesc_ == nullptr ? std::string() : opDesc_->GetType(); }

gxrt::OvraContext* StaticGraphOpsDesc::GetDesc() { return nullptr; }

std::vector<void*> StaticGraphOpsDesc::GetIOAddr() { return ioAddrs_; }

int StaticGraphOpsDesc::GetBatchSrcPicInfo(ko_vpc_pic_info*, uint32_t&) { return 0; }

int StaticGraphOpsDesc::GetBatchDstPicInfo(ko_vpc_crop_resize_paste_region*, uint32_t&) { return 0; }

int StaticGraphOpsDesc::GetWorkSpaceMem(void*&, uint32_t) { return 0; }

// Works in three stages: find the layout, check the dimensions and compute sizes in 64 bits, then
// fill the record. NCHW {1, 3, 1080, 1920} gives stride 1920 and buffer 1920 x 1080 x 3 = 6220800;
// NHWC {1, 1080, 1920, 3} gives stride 5760 and the same buffer.
int StaticGraphOpsDesc::GetPicShape(ko_vpc_pic_info& picture, const gx::GxTensorDesc& desc) const {
  const gx::Format format = desc.GetFormat();
  const StaticFormatRow* row = Vpc::FindRow(kStaticFormats, static_cast<int32_t>(format));
  if (row == nullptr) {
    return GRAPH_REFUSE_VALUE(ValueText::Signed(format), "gxFmt", "fmt %d is not supported\n",
                              static_cast<int>(format));
  }
  const size_t h = DimOf(row->layout, 'H');
  const size_t w = DimOf(row->layout, 'W');
  const size_t c = DimOf(row->layout, 'C');
  // In NHWC C stands at 3 and W at 2, so channels are interleaved; in NCHW C stands at 1 and W at
  // 3, so they are planes.
  const bool packed = c > w;
  const gx::GxShape& origin = desc.GetOriginShape();
  const gx::GxShape& shape = desc.GetShape();
  // Must precede the unsigned casts below, which would turn a negative dimension into a huge one.
  // The N dimension is not read: the sizes are those of one picture.
  for (size_t dim : {w, h, c}) {
    if (CheckStorageDim32(OVRA_CALL_SITE, dim, shape.GetDim(dim)) != 0) return kGraphFailure;
  }
  for (size_t dim : {w, h}) {
    if (CheckOriginDim32(OVRA_CALL_SITE, dim, origin.GetDim(dim)) != 0) return kGraphFailure;
  }
  const uint64_t width = static_cast<uint64_t>(shape.GetDim(w));
  const uint64_t height = static_cast<uint64_t>(shape.GetDim(h));
  const uint64_t channels = static_cast<uint64_t>(shape.GetDim(c));
  // Packed layouts hold a whole row of channels, planar ones one plane a
  // channel; a picture whose row or buffer needs more than 32 bits is
  // refused rather than described by a wrapped size.
  uint64_t stride = 0;
  uint64_t buffer = 0;
  // The channel count enters once, in the stride when packed and in the buffer when planar. Three
  // factors below 2^32 can need up to 96 bits, so each product is checked, and the chain stops at
  // the first overflow.
  const bool computed = !__builtin_mul_overflow(width, packed ? channels : 1u, &stride) &&
                        !__builtin_mul_overflow(stride, height, &buffer) &&
                        !__builtin_mul_overflow(buffer, packed ? 1u : channels, &buffer);
  if (CheckPictureBytes32(OVRA_CALL_SITE, row->pixelFormat, computed, stride, buffer) != 0) return kGraphFailure;

  picture.picture_format = static_cast<ko_pixel_format>(row->pixelFormat);
  // The visible size comes from the origin shape and the strides from the storage shape, so a
  // tensor stored with padding keeps its real width and height.
  picture.picture_width = static_cast<uint32_t>(origin.GetDim(w));
  picture.picture_height = static_cast<uint32_t>(origin.GetDim(h));
  picture.picture_width_stride = static_cast<uint32_t>(stride);
  picture.picture_height_stride = static_cast<uint32_t>(height);
  picture.picture_buffer_size = static_cast<uint32_t>(buffer);
  return 0;
}

int StaticGraphOpsDesc::GetSrcPicInfo(ko_vpc_pic_info& picture) {
  if (opDesc_ == nullptr) return GRAPH_REFUSE_NULL("opDesc_");
  const gx::GxTensorDesc desc = opDesc_->GetInputDesc(0);
  if (ioAddrs_.empty()) {
    GRAPH_REPORT_INNER("Can't obtain the input pic addr.\n");
    return kGraphFailure;
  }
  // The address is written before the shape is checked, so after a failure the record may hold a
  // new address beside its old sizes.
  picture.picture_address = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(ioAddrs_.front()));
  if (GetPicShape(picture, desc) != 0) {
    GRAPH_REPORT_INNER("Get src pic shape fail.\n");
    return kGraphFailure;
  }
  return 0;
}

int StaticGraphOpsDesc::GetDstPicInfo(ko_vpc_pic_info& picture) {
  if (opDesc_ == nullptr) return GRAPH_REFUSE_NULL("opDesc_");
  const gx::GxTensorDesc desc = opDesc_->GetOutputDesc(0);
  // Outputs follow the inputs in the address list: with two inputs, output 0 is at index 2 and the
  // list needs at least three entries.
  const size_t firstOutput = opDesc_->GetAllInputsSize();
  OVRA_TLOGD_T(kGraphTag, "First ouput index: %zu\n", firstOutput);
  if (firstOutput >= ioAddrs_.size()) {
    return GRAPH_REFUSE_VALUE(ValueText::Wide(firstOutput), "firstOutIndex", "%s", "Can't obtain the output pic addr.");
  }
  picture.picture_address = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(ioAddrs_[firstOutput]));
  if (GetPicShape(picture, desc) != 0) {
    GRAPH_REPORT_INNER("Get dst pic shape fail.\n");
    return kGraphFailure;
  }
  return 0;
}

}  // namespace Ovra
