/*
 * Reads a graph node's tensors, attributes and addresses from its runtime context and turns
 * tensors into picture descriptions for the vision engine. A picture is built in two steps: the
 * shape step maps format and element type through a sorted table to a pixel format, takes sizes
 * from the origin shape and strides from the storage shape, and converts the stride to bytes; the
 * address step then fills in the memory address. Addresses lie in one flat list, inputs first,
 * then outputs, then workspaces. Failures are reported where they are found and returned as a
 * nonzero code, with the picture functions adding a report on each level.
 */
#include "DynamicGraphOpsDesc.h"

#include <cinttypes>
#include <cstring>

#include "GraphReport.h"
#include "OvraTools.h"
#include "base/SortedTable.h"

namespace Ovra {

namespace {

// Key of the picture-format table.
struct PicFormatKey {
  int32_t primary;
  int32_t sub;
  int32_t dataType;

  // Compares primary format first, then sub-format, then element type: {1, 0, 27} sorts before
  // {45, 1, 4} although 27 is above 4. A new row of the table has to be placed by this order.
  constexpr bool operator<(const PicFormatKey& o) const {
    if (primary != o.primary) return primary < o.primary;
    if (sub != o.sub) return sub < o.sub;
    return dataType < o.dataType;
  }
  constexpr bool operator==(const PicFormatKey& o) const {
    return primary == o.primary && sub == o.sub && dataType == o.dataType;
  }
};

// A tensor layout as a picture: its pixel format and where height and width
// lie in a 4-dimensional shape.
struct PicFormatRow {
  // Its sub-format is 0 for NCHW and NHWC rows, matching the value GetPicWidthHeight leaves for
  // those formats.
  PicFormatKey key;
  uint32_t pixelFormat;  // ko_pixel_format
  // Counts the batch dimension as index 0; for a shape without one the reader subtracts 1, so
  // neither index may be 0.
  uint32_t heightIdx;
  uint32_t widthIdx;
};

// Tensor (primary format, sub-format, element type) to picture, sorted by key.
// NCHW tensors are planar three-channel pictures, NHWC packed ones, YUV
// sub-formats 1 to 12 the YUV layouts and sub-format 13 one plane of the
// tensor's element type. Format-46 tensors are looked up under their own key.
constexpr PicFormatRow kPicFormats[] = {
    {{0, 0, 0}, 1006, 2, 3},  {{0, 0, 1}, 1004, 2, 3},   {{0, 0, 2}, 120, 2, 3},    {{0, 0, 3}, 124, 2, 3},
    {{0, 0, 4}, 69, 2, 3},    {{0, 0, 6}, 122, 2, 3},    {{0, 0, 7}, 126, 2, 3},    {{0, 0, 8}, 128, 2, 3},
    {{0, 0, 27}, 1008, 2, 3}, {{1, 0, 0}, 1012, 1, 2},   {{1, 0, 1}, 1010, 1, 2},   {{1, 0, 2}, 110, 1, 2},
    {{1, 0, 3}, 114, 1, 2},   {{1, 0, 4}, 12, 1, 2},     {{1, 0, 6}, 112, 1, 2},    {{1, 0, 7}, 116, 1, 2},
    {{1, 0, 8}, 118, 1, 2},   {{1, 0, 27}, 1014, 1, 2},  {{45, 1, 4}, 1, 1, 2},     {{45, 2, 4}, 2, 1, 2},
    {{45, 3, 4}, 3, 1, 2},    {{45, 4, 4}, 4, 1, 2},     {{45, 5, 4}, 1000, 1, 2},  {{45, 6, 4}, 1001, 1, 2},
    {{45, 7, 4}, 5, 1, 2},    {{45, 8, 4}, 6, 1, 2},     {{45, 11, 4}, 11, 1, 2},   {{45, 12, 4}, 58, 1, 2},
    {{45, 13, 0}, 138, 1, 2}, {{45, 13, 1}, 137, 1, 2},  {{45, 13, 2}, 133, 1, 2},  {{45, 13, 3}, 135, 1, 2},
    {{45, 13, 4}, 0, 1, 2},   {{45, 13, 6}, 134, 1, 2},  {{45, 13, 7}, 130, 1, 2},  {{45, 13, 8}, 131, 1, 2},
    {{45, 13, 9}, 136, 1, 2}, {{45, 13, 10}, 132, 1, 2}, {{45, 13, 11}, 139, 1, 2}, {{45, 13, 27}, 140, 1, 2},
    {{46, 9, 4}, 7, 1, 2},    {{46, 10, 4}, 9, 1, 2},
};
// Makes a row inserted out of order a compile error instead of a failed lookup at run time.
static_assert(Vpc::KeysAscending(kPicFormats), "picture formats sorted by key");

// Row stride in bytes and buffer size of each pixel format of kPicFormats,
// from the strides in elements.
constexpr PixelSizeRule kTensorSizeRules[] = {
    {0, 1, 1, false},      {1, 1, 3, true},     {2, 1, 3, true},      {3, 1, 2, false},    {4, 1, 2, false},
    {5, 1, 3, false},      {6, 1, 3, false},    {7, 2, 2, false},     {9, 2, 2, false},    {11, 3, 3, false},
    {12, 3, 3, false},     {58, 3, 3, false},   {69, 1, 3, false},    {110, 3, 3, false},  {112, 6, 6, false},
    {114, 12, 12, false},  {116, 6, 6, false},  {118, 12, 12, false}, {120, 1, 3, false},  {122, 2, 6, false},
    {124, 4, 12, false},   {126, 2, 6, false},  {128, 4, 12, false},  {130, 2, 2, false},  {131, 4, 4, false},
    {132, 8, 8, false},    {133, 1, 1, false},  {134, 2, 2, false},   {135, 4, 4, false},  {136, 8, 8, false},
    {137, 2, 2, false},    {138, 4, 4, false},  {139, 8, 8, false},   {140, 2, 2, false},  {1000, 1, 2, false},
    {1001, 1, 2, false},   {1004, 2, 6, false}, {1006, 4, 12, false}, {1008, 2, 6, false}, {1010, 6, 6, false},
    {1012, 12, 12, false}, {1014, 6, 6, false},
};
static_assert(Vpc::KeysAscending(kTensorSizeRules), "rules sorted by pixel format");

// Runs at compile time, as the result feeds a static_assert.
constexpr bool EveryPicFormatHasSizeRule() {
  for (const PicFormatRow& row : kPicFormats) {
    if (Vpc::FindRow(kTensorSizeRules, row.pixelFormat) == nullptr) return false;
  }
  return true;
}
// A picture format without a rule would pass GetPicShapeInfo with neither the 32-bit size check
// nor a buffer size, since both steps are skipped when no rule is found.
static_assert(EveryPicFormatHasSizeRule(), "a size rule for every picture format");

// Null when the table has no row for the format; callers test for it. The picture's format must be
// set before this is asked.
const PixelSizeRule* SizeRuleOf(const ko_vpc_pic_info& picture) {
  return Vpc::FindRow(kTensorSizeRules, static_cast<uint32_t>(picture.picture_format));
}

// Goes through uintptr_t so that the pointer becomes an integer of its own width before it is
// widened to the 64 bits of the picture's address field.
uint64_t AddressOf(void* address) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(address)); }

}  // namespace

DynamicGraphOpsDesc::DynamicGraphOpsDesc(gxrt::OvraContext* context, const std::vector<void*>& ioAddrs)
    : context_(context), ioAddrs_(ioAddrs) {}

// Takes no addresses: shapes and attributes are read from the context alone, while picture
// addresses and workspaces need the address list.
DynamicGraphOpsDesc::DynamicGraphOpsDesc(gxrt::OvraContext* context) : context_(context) {}

DynamicGraphOpsDesc::~DynamicGraphOpsDesc() = default;

// Folds a missing context and missing node information into one null, so callers need a single
// test.
const gxrt::ComputeNodeInfo* DynamicGraphOpsDesc::Node() const {
  return context_ == nullptr ? nullptr : context_->GetComputeNodeInfo();
}

// 0 stands for a missing node as well as for a node without inputs.
size_t DynamicGraphOpsDesc::InputNum() const {
  const gxrt::ComputeNodeInfo* node = Node();
  return node == nullptr ? 0 : node->GetInputsNum();
}

size_t DynamicGraphOpsDesc::OutputNum() const {
  const gxrt::ComputeNodeInfo* node = Node();
  return node == nullptr ? 0 : node->GetOutputsNum();
}

// Looks up the shape of input or output `idx`. Null means no node, an index out of range or no
// shape in the context. `desc` is optional and is cleared first, so it holds no stale pointer
// after an early return.
const gxrt::StorageShape* DynamicGraphOpsDesc::TensorShape(bool input, uint32_t idx,
                                                           const gxrt::TensorDesc** desc) const {
  if (desc != nullptr) *desc = nullptr;
  const gxrt::ComputeNodeInfo* node = Node();
  if (node == nullptr) return nullptr;
  if (idx >= (input ? node->GetInputsNum() : node->GetOutputsNum())) return nullptr;
  // The context numbers shapes across inputs and outputs together: with 2 inputs, output 1 is slot
  // 3. The descriptor calls below take the index within their own group instead.
  const size_t slot = input ? idx : node->GetInputsNum() + idx;
  if (desc != nullptr) *desc = input ? node->GetInputTdInfo(idx) : node->GetOutputTdInfo(idx);
  return context_->GetStorageShape(slot);
}

std::string DynamicGraphOpsDesc::GetType() {
  const gxrt::ComputeNodeInfo* node = Node();
  return node == nullptr ? std::string() : std::string(node->GetNodeType());
}

gxrt::OvraContext* DynamicGraphOpsDesc::GetDesc() { return context_; }

// Returns a copy, so changes to it do not reach the addresses used for pictures.
std::vector<void*> DynamicGraphOpsDesc::GetIOAddr() { return ioAddrs_; }

// Uses input 0 in the format its own descriptor names.
int DynamicGraphOpsDesc::GetSrcPicInfo(ko_vpc_pic_info& picture) {
  return GetPicInfo(picture, true, 0, kTensorOwnFormat);
}

int DynamicGraphOpsDesc::GetDstPicInfo(ko_vpc_pic_info& picture) {
  return GetPicInfo(picture, false, 0, kTensorOwnFormat);
}

// ---------------------------------------------------------------------------
// Workspaces, attributes, dimension counts.

int DynamicGraphOpsDesc::GetWorkSpaceMem(void*& address, uint32_t idx) {
  const size_t inputs = InputNum();
  const size_t outputs = OutputNum();
  OVRA_TLOGD_T(kGraphTag, "input num: %zu\n", inputs);
  OVRA_TLOGD_T(kGraphTag, "output num: %zu\n", outputs);
  // Workspaces follow the inputs and outputs in the address list. With 2 inputs and 1 output,
  // workspace 0 is entry 3, so the list needs at least 4 addresses; a shorter one is refused and
  // `address` stays as it was.
  const size_t entry = inputs + outputs + idx;
  if (entry < ioAddrs_.size()) {
    address = ioAddrs_[entry];
    return 0;
  }
  return GRAPH_REFUSE_VALUE(
      ValueText::Wide(ioAddrs_.size()), "ioAddrs_.size()",
      "Can't obtain the mid pic addr. ioAddr size %zu, input num %zu, output num %zu, pic idx %u.", ioAddrs_.size(),
      inputs, outputs, idx);
}

// Shared by the attribute getters. `site` is the getter's own call site, so a report names the
// getter that failed and not this helper. Null means the failure has been reported already, which
// is why the getters just return kGraphFailure.
const void* DynamicGraphOpsDesc::AttrPointer(const ovra::log::CallSite& site, uint32_t idx) const {
  const gxrt::ComputeNodeInfo* node = Node();
  const gxrt::RuntimeAttrs* attrs = node == nullptr ? nullptr : node->GetAttrs();
  if (attrs == nullptr) {
    (void)RefuseGraphNull(site, "runtimeAttrPtr");
    return nullptr;
  }
  const void* payload = attrs->GetPointerByIndex(idx);
  if (payload == nullptr) (void)RefuseGraphNull(site, "attrPointer");
  return payload;
}

int DynamicGraphOpsDesc::GetIntAttr(int64_t& value, uint32_t idx) {
  const void* p = AttrPointer(OVRA_CALL_SITE, idx);
  if (p == nullptr) return kGraphFailure;
  // Copies eight bytes whatever the alignment of the payload. The type is not checked: the
  // attribute at `idx` must really hold a 64-bit integer. A failure leaves `value` untouched.
  std::memcpy(&value, p, sizeof(value));
  return 0;
}

int DynamicGraphOpsDesc::GetFloatAttr(float& value, uint32_t idx) {
  const void* p = AttrPointer(OVRA_CALL_SITE, idx);
  if (p == nullptr) return kGraphFailure;
  // Reads four bytes, so the attribute must be stored as a single-precision float.
  std::memcpy(&value, p, sizeof(value));
  return 0;
}

int DynamicGraphOpsDesc::GetStringAttr(std::string& value, uint32_t idx) {
  const void* p = AttrPointer(OVRA_CALL_SITE, idx);
  if (p == nullptr) return kGraphFailure;
  // Copies up to the terminating zero, so the string does not depend on the attribute's memory
  // afterwards.
  value = static_cast<const char*>(p);
  return 0;
}

int DynamicGraphOpsDesc::GetBoolAttr(bool& value, uint32_t idx) {
  const void* p = AttrPointer(OVRA_CALL_SITE, idx);
  if (p == nullptr) return kGraphFailure;
  // Reads one byte and counts each nonzero value as true, rather than reading the payload as a
  // bool object.
  value = *static_cast<const uint8_t*>(p) != 0;
  return 0;
}

int DynamicGraphOpsDesc::GetListIntAttr(std::vector<int64_t>& value, uint32_t idx) {
  const void* p = AttrPointer(OVRA_CALL_SITE, idx);
  if (p == nullptr) return kGraphFailure;
  const auto* list = static_cast<const gxrt::ContinuousVector<int64_t>*>(p);
  // An empty list counts as a failure, so after a success the caller has at least one element.
  if (list->GetSize() == 0) {
    return GRAPH_REFUSE_VALUE(ValueText::Wide(0), "Size of attr Pointer",
                              "The size of %u ListInt attr is 0, please check.", idx);
  }
  // Appends: elements already in the vector stay in front of the attribute's.
  value.insert(value.end(), list->GetData(), list->GetData() + list->GetSize());
  return 0;
}

int DynamicGraphOpsDesc::GetListListIntAttr(std::vector<std::vector<int64_t>>& value, uint32_t idx) {
  const void* p = AttrPointer(OVRA_CALL_SITE, idx);
  if (p == nullptr) return kGraphFailure;
  const auto* lists = static_cast<const gxrt::ContinuousVectorVector*>(p);
  const size_t n = lists->GetSize();
  if (n == 0) {
    return GRAPH_REFUSE_VALUE(ValueText::Wide(0), "vectorVectorLen",
                              "The %u ListListInt attr's size should not be 0, please Check.", idx);
  }
  // Sized before the inner lists are checked, so a refusal further down leaves the vector with n
  // entries of which only the first ones are filled.
  value.resize(n);
  for (size_t i = 0; i < n; ++i) {
    const gxrt::ContinuousVector<int64_t>* list = lists->Get(i);
    if (list == nullptr) return GRAPH_REFUSE_NULL("vectorPointer");
    const size_t c = list->GetSize();
    // Each inner list must be a pair. Lists of sizes 2, 2, 3 are refused at index 2, after the
    // first two have been copied.
    if (c != 2) {
      return GRAPH_REFUSE_VALUE(ValueText::Wide(c), "vectorLen",
                                "The %u attr, %zu vector size %zu should be equal to 2, please Check.", idx, i, c);
    }
    value[i].insert(value[i].end(), list->GetData(), list->GetData() + c);
  }
  return 0;
}

// Counts storage dimensions, not origin ones, the same count GetPicWidthHeight tests.
int DynamicGraphOpsDesc::GetInputShapeDimNum(uint32_t& dimNum, uint32_t idx) {
  const gxrt::StorageShape* shape = TensorShape(true, idx);
  if (shape == nullptr) return GRAPH_REFUSE_NULL("shape");
  dimNum = static_cast<uint32_t>(shape->GetStorageShape().GetDimNum());
  // The count is stored before this test, so the caller sees it after a refusal too.
  if (dimNum == 3 || dimNum == 4) return 0;
  return GRAPH_REFUSE_VALUE(ValueText::Unsigned(dimNum), "dimNum", "The %u input shape, dimNum: %u should be 3 or 4.\n",
                            idx, dimNum);
}

// Accepts exactly "HWC" or "CHW", case included. An attribute has no batch letter, yet the result
// is the NHWC or NCHW format; a 3-dimensional shape is dealt with later, when the height and width
// indices are picked.
int DynamicGraphOpsDesc::GetOpPicFormatByAttr(gx::Format& format, uint32_t attrIdx) const {
  const void* p = AttrPointer(OVRA_CALL_SITE, attrIdx);
  if (p == nullptr) return kGraphFailure;
  const char* text = static_cast<const char*>(p);
  if (std::strcmp(text, "HWC") == 0) {
    format = gx::FORMAT_NHWC;
    return 0;
  }
  if (std::strcmp(text, "CHW") == 0) {
    format = gx::FORMAT_NCHW;
    return 0;
  }
  return GRAPH_REFUSE_VALUE(text, "picFormat", "The %u attr of Op is %s, but should be HWC or CHW, please Check.",
                            attrIdx, text);
}

// ---------------------------------------------------------------------------
// Pictures.

int DynamicGraphOpsDesc::GetOpPicInfoByAttr(ko_vpc_pic_info& picture, bool input, uint32_t attrIdx) {
  // Replaced by the attribute's format before use; when that cannot be read, the function returns
  // early instead of falling back to the tensor's own format.
  gx::Format format = kTensorOwnFormat;
  if (GetOpPicFormatByAttr(format, attrIdx) != 0) {
    GRAPH_REPORT_INNER("Fail to get Op pic format from attr.");
    return kGraphFailure;
  }
  // The attribute's format takes the place of the one in the tensor's descriptor; the picture is
  // that of tensor 0.
  return GetPicInfo(picture, input, 0, format);
}

// Like GetOpPicInfoByAttr, but for tensor `picIdx` and without an address, so it also works before
// any addresses are given.
int DynamicGraphOpsDesc::GetOpPicShapeInfoByAttr(ko_vpc_pic_info& picture, bool input, uint32_t picIdx,
                                                 uint32_t attrIdx) {
  gx::Format format = kTensorOwnFormat;
  if (GetOpPicFormatByAttr(format, attrIdx) != 0) {
    GRAPH_REPORT_INNER("Fail to get Op pic format from attr.");
    return kGraphFailure;
  }
  return GetPicShapeInfo(picture, input, picIdx, format);
}

// Takes the number of pictures from the first dimension of input 0 and describes picture i from
// input tensor i. `pictures` needs room for `count` entries, which this function cannot check.
int DynamicGraphOpsDesc::GetBatchSrcPicInfo(ko_vpc_pic_info* pictures, uint32_t& count) {
  const gxrt::StorageShape* shape = TensorShape(true, 0);
  if (shape == nullptr) return GRAPH_REFUSE_NULL("input0Shape");
  count = static_cast<uint32_t>(shape->GetStorageShape().GetDim(0));
  // Tested before the pointer, so an empty batch succeeds even with a null array.
  if (count == 0) return 0;
  if (pictures == nullptr) return GRAPH_REFUSE_NULL("pictures");
  for (uint32_t i = 0; i < count; ++i) {
    // The first failing picture ends the loop; those before it stay filled, and `count` keeps the
    // full number.
    if (GetPicInfo(pictures[i], true, i, kTensorOwnFormat) != 0) {
      GRAPH_REPORT_INNER("Get Batch Src Pic Info error picIdx: %u", i);
      return kGraphFailure;
    }
  }
  return 0;
}

// Input 1 has one row per crop box, and box i is pasted into output tensor i. Only the destination
// picture of each region is written here.
int DynamicGraphOpsDesc::GetBatchDstPicInfo(ko_vpc_crop_resize_paste_region* regions, uint32_t& count) {
  const gxrt::StorageShape* shape = TensorShape(true, 1);
  if (shape == nullptr) return GRAPH_REFUSE_NULL("input1Shape");
  // A row count that 32 bits do not hold counts as the largest one: its low
  // 32 bits could pass the limit below.
  const int64_t rows = shape->GetStorageShape().GetDim(0);
  // For example, 4294967297 rows would truncate to 1 and be accepted; as UINT32_MAX they are
  // refused.
  count = FitsU32(rows) ? static_cast<uint32_t>(rows) : UINT32_MAX;
  if (count > kMaxCropBoxNum) {
    return GRAPH_REFUSE_VALUE(ValueText::Unsigned(count), "Crop box num",
                              "Crop box num: %u cannot greater than 256, please Check. \n", count);
  }
  // No boxes is a success, and `regions` may then be null.
  if (count == 0) return 0;
  if (regions == nullptr) return GRAPH_REFUSE_NULL("regions");
  for (uint32_t i = 0; i < count; ++i) {
    if (GetPicInfo(regions[i].dest_pic_info, false, i, kTensorOwnFormat) != 0) {
      GRAPH_REPORT_INNER("Get Batch Dst Pic Info error picIdx: %u", i);
      return kGraphFailure;
    }
  }
  return 0;
}

// The shape comes first: it refuses a picture index beyond the node's tensors before the address
// list is consulted. When it fails, the address is not touched.
int DynamicGraphOpsDesc::GetPicInfo(ko_vpc_pic_info& picture, bool input, uint32_t picIdx, gx::Format format) {
  if (GetPicShapeInfo(picture, input, picIdx, format) != 0) {
    GRAPH_REPORT_INNER("GetPicShapeInfo Fail.");
    return kGraphFailure;
  }
  if (GetPicAddrInfo(picture, input, picIdx) != 0) {
    GRAPH_REPORT_INNER("GetPicAddrInfo Fail.");
    return kGraphFailure;
  }
  return 0;
}

int DynamicGraphOpsDesc::GetPicShapeInfo(ko_vpc_pic_info& picture, bool input, uint32_t picIdx, gx::Format format) {
  const gxrt::TensorDesc* desc = nullptr;
  const gxrt::StorageShape* shape = TensorShape(input, picIdx, &desc);
  if (shape == nullptr || desc == nullptr) return GRAPH_REFUSE_NULL("shape");
  // kTensorOwnFormat is a marker for "use the descriptor's format"; other values override it,
  // while the element type still comes from the descriptor.
  const gx::Format use = format == kTensorOwnFormat ? desc->GetStorageFormat() : format;
  if (GetPicWidthHeight(picture, shape, use, desc->GetDataType()) != 0) {
    GRAPH_REPORT_INNER("Get pic width and height failed.");
    return kGraphFailure;
  }
  // The vision engine takes 32-bit strides and sizes: a picture whose row or
  // buffer does not fit is refused rather than described by a wrapped size.
  const PixelSizeRule* rule = SizeRuleOf(picture);
  // Has to run before ConfigureBufferSize, which replaces the element stride this calculation
  // starts from and stores the results in 32-bit fields.
  if (rule != nullptr) {
    uint64_t stride = 0;
    uint64_t buffer = 0;
    const bool computed =
        rule->CheckedBytes(picture.picture_width_stride, picture.picture_height_stride, stride, buffer);
    // On a refusal here the picture already carries its format, sizes and element strides, so the
    // caller must go by the return code and not by the fields.
    if (CheckPictureBytes32(OVRA_CALL_SITE, static_cast<uint32_t>(picture.picture_format), computed, stride,
                            buffer) != 0) {
      return kGraphFailure;
    }
  }
  ConfigureBufferSize(picture);
  return 0;
}

// Tests the index against the whole address list, not against the number of inputs; within
// GetPicInfo the shape step has already made that narrower check.
int DynamicGraphOpsDesc::GetPicAddrInfo(ko_vpc_pic_info& picture, bool input, uint32_t picIdx) {
  if (input) {
    if (picIdx < ioAddrs_.size()) {
      picture.picture_address = AddressOf(ioAddrs_[picIdx]);
      return 0;
    }
    return GRAPH_REFUSE_VALUE(ValueText::Unsigned(picIdx), "picIdx",
                              "picIdx [%u] is larger than ioAddrs size [%zu], Can't obtain input pic addr.", picIdx,
                              ioAddrs_.size());
  }
  const size_t firstOutput = InputNum();
  OVRA_TLOGD_T(kGraphTag, "First ouput index: %zu\n", firstOutput);
  // With 2 inputs, output 1 is entry 3 of the list.
  const size_t entry = firstOutput + picIdx;
  if (entry < ioAddrs_.size()) {
    picture.picture_address = AddressOf(ioAddrs_[entry]);
    return 0;
  }
  return GRAPH_REFUSE_VALUE(
      ValueText::Wide(ioAddrs_.size()), "Size of ioAddrs",
      "ioAddrs size [%zu] is less than firstOutIndex + picIdx [%zu], Can't obtain output pic addr.", ioAddrs_.size(),
      entry);
}

// Fills in pixel format, sizes and strides. The strides are still in elements when it returns;
// ConfigureBufferSize converts them. Nothing is written to the picture until every check has
// passed, so a refusal leaves it unchanged.
int DynamicGraphOpsDesc::GetPicWidthHeight(ko_vpc_pic_info& picture, const gxrt::StorageShape* shape, gx::Format format,
                                           gx::DataType dataType) {
  if (shape == nullptr) return GRAPH_REFUSE_NULL("shape");
  // The format value packs a primary format and a sub-format. The checks below compare the primary
  // part; the sub-format matters for the YUV formats only.
  gx::Format primary = static_cast<gx::Format>(gx::PrimaryFormatOf(format));
  const gxrt::Shape storage = shape->GetStorageShape();
  // An ND format that stays ND is refused below.
  (void)InferDataFormatND(storage, primary);

  // Stays 0 outside the YUV formats, as the NCHW and NHWC rows of the table expect.
  int32_t sub = 0;
  int32_t type = dataType;
  if (primary == gx::FORMAT_YUV || primary == gx::FORMAT_YUV_A) {
    sub = gx::SubFormatOf(format);
    // YUV layouts other than the single plane are 8-bit, whatever the tensor.
    if (sub != gx::YUV_SUB_SINGLE_PLANE) type = gx::DT_UINT8;
  } else if (primary != gx::FORMAT_NCHW && primary != gx::FORMAT_NHWC) {
    return GRAPH_REFUSE_VALUE(ValueText::Signed(primary), "GxPicPriFmt", "GxPicPriFmt: %d not supported yet.",
                              static_cast<int>(primary));
  }

  // Must precede the index arithmetic: the dimension reads below rely on a shape of exactly 3 or 4
  // dimensions.
  const size_t n = storage.GetDimNum();
  if (n != 3 && n != 4) {
    return GRAPH_REFUSE_VALUE(ValueText::Unsigned(static_cast<uint32_t>(n)), "dimNum", "dimNum: %u should be 3 or 4.\n",
                              static_cast<uint32_t>(n));
  }

  // A supported format with an element type that has no row is refused, for example {1, 0, 5}.
  const PicFormatRow* row = Vpc::FindRow(kPicFormats, PicFormatKey{primary, sub, type});
  if (row == nullptr) {
    return GRAPH_REFUSE_VALUE(ValueText::Signed(format), "gxFmt",
                              "pic format not support gxFmt: %d, picPriFmt: %d, picSubFmt: %d, picDataType: %d.\n",
                              static_cast<int>(format), static_cast<int>(primary), sub, type);
  }
  // A 3-dimensional shape has no batch dimension.
  const size_t h = n == 3 ? row->heightIdx - 1 : row->heightIdx;
  // For row {0, 0, 4}, a shape {1, 3, 480, 640} gives height index 2 and width index 3. The shape
  // {3, 480, 640} gives 1 and 2, and so the same 480 and 640. The smallest table index is 1, so
  // the subtraction cannot wrap below zero.
  const size_t w = n == 3 ? row->widthIdx - 1 : row->widthIdx;
  // The strides are the storage dimensions themselves: one that 32 bits do
  // not hold would pass the size guard truncated.
  if (CheckStorageDim32(OVRA_CALL_SITE, w, storage.GetDim(w)) != 0 ||
      CheckStorageDim32(OVRA_CALL_SITE, h, storage.GetDim(h)) != 0) {
    return kGraphFailure;
  }
  // The picture's width and height: their low 32 bits would describe
  // another, smaller picture.
  const gxrt::Shape& origin = shape->GetOriginShape();
  // The origin shape is read with the indices derived from the storage shape, so both must order
  // their dimensions alike.
  if (CheckOriginDim32(OVRA_CALL_SITE, w, origin.GetDim(w)) != 0 ||
      CheckOriginDim32(OVRA_CALL_SITE, h, origin.GetDim(h)) != 0) {
    return kGraphFailure;
  }
  picture.picture_format = static_cast<ko_pixel_format>(row->pixelFormat);
  // The origin shape gives the visible size and the storage shape the stride: an origin width of
  // 638 stored in rows of 640 yields width 638 and stride 640.
  picture.picture_width = static_cast<uint32_t>(origin.GetDim(w));
  picture.picture_height = static_cast<uint32_t>(origin.GetDim(h));
  picture.picture_width_stride = static_cast<uint32_t>(storage.GetDim(w));
  picture.picture_height_stride = static_cast<uint32_t>(storage.GetDim(h));
  OVRA_TLOGD_T(kGraphTag, "pic format gxFmt: %d, picPriFmt: %d, picSubFmt: %d, picDataType: %d, .\n",
               static_cast<int>(format), static_cast<int>(primary), sub, type);
  OVRA_TLOGD_T(kGraphTag, "Get pic format: %d  w: %u w_stride: %u, h: %u h_stride: %u\n",
               static_cast<int>(picture.picture_format), picture.picture_width, picture.picture_width_stride,
               picture.picture_height, picture.picture_height_stride);
  return 0;
}

// Turns the width stride from elements into bytes and sets the buffer size. Call it once per
// description: a second call would take the byte stride for elements and scale it again. A format
// without a rule is left as it is.
void DynamicGraphOpsDesc::ConfigureBufferSize(ko_vpc_pic_info& picture) {
  const PixelSizeRule* rule = SizeRuleOf(picture);
  if (rule == nullptr) return;
  // Both strides are saved first, because the buffer size is computed from the element stride that
  // the next assignment overwrites.
  const uint32_t ws = picture.picture_width_stride;
  const uint32_t hs = picture.picture_height_stride;
  picture.picture_width_stride = rule->Stride(ws);
  picture.picture_buffer_size = rule->Buffer(ws, hs);
}

}  // namespace Ovra
