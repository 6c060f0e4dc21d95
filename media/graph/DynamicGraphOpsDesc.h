// The operator descriptor over the graph engine's run-time context: what the
// build entry point hands to a kernel for one call.
//
// The context is borrowed (the graph engine keeps it alive for the call); the
// device addresses (inputs, then outputs, then workspaces) are copied and
// handed out, never dereferenced. A descriptor built without addresses (for
// workspace sizing) refuses every operation that needs one, while the
// shape-only operations and the attribute getters work.
//
// Used by one thread; it takes no lock and shares nothing with other
// descriptors.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "OvraOpsDesc.h"
#include "base/ovra_log.h"
#include "gx/graph_types.h"
#include "gxrt/ovra_context.h"

namespace Ovra {

class DynamicGraphOpsDesc : public OvraOpsDesc {
 public:
  // Passed as the format of a picture operation: use the tensor's own
  // storage format.
  static constexpr gx::Format kTensorOwnFormat = static_cast<gx::Format>(48);
  // The most crop-box rows GetBatchDstPicInfo accepts.
  static constexpr uint32_t kMaxCropBoxNum = 256;

  DynamicGraphOpsDesc(gxrt::OvraContext* context, const std::vector<void*>& ioAddrs);
  explicit DynamicGraphOpsDesc(gxrt::OvraContext* context);
  ~DynamicGraphOpsDesc() override;

  std::string GetType() override;
  int GetSrcPicInfo(ko_vpc_pic_info& picture) override;
  int GetDstPicInfo(ko_vpc_pic_info& picture) override;
  int GetOpPicShapeInfoByAttr(ko_vpc_pic_info& picture, bool input, uint32_t picIdx, uint32_t attrIdx) override;
  int GetOpPicInfoByAttr(ko_vpc_pic_info& picture, bool input, uint32_t attrIdx) override;
  // Inputs 0 .. N-1, N the first storage dimension of input 0; `pictures`
  // has room for N.
  int GetBatchSrcPicInfo(ko_vpc_pic_info* pictures, uint32_t& count) override;
  // Outputs 0 .. N-1 into the destinations of N regions, N the first storage
  // dimension of input 1 (one crop box a row, at most kMaxCropBoxNum; a
  // dimension outside 32 bits counts as UINT32_MAX); the other fields of the
  // regions are left alone.
  int GetBatchDstPicInfo(ko_vpc_crop_resize_paste_region* regions, uint32_t& count) override;
  gxrt::OvraContext* GetDesc() override;
  std::vector<void*> GetIOAddr() override;
  int GetWorkSpaceMem(void*& address, uint32_t idx) override;
  int GetIntAttr(int64_t& value, uint32_t idx) override;
  int GetFloatAttr(float& value, uint32_t idx) override;
  int GetStringAttr(std::string& value, uint32_t idx) override;
  int GetBoolAttr(bool& value, uint32_t idx) override;
  // Each inner list must hold exactly two values; value gets one entry per
  // inner list (entries before a refused one stay filled).
  int GetListListIntAttr(std::vector<std::vector<int64_t>>& value, uint32_t idx) override;
  // Appends the values (callers pass an empty vector).
  int GetListIntAttr(std::vector<int64_t>& value, uint32_t idx) override;
  // dimNum is written, then refused unless it is 3 or 4.
  int GetInputShapeDimNum(uint32_t& dimNum, uint32_t idx) override;

  // The layout named by string attribute attrIdx: "HWC" NHWC, "CHW" NCHW.
  int GetOpPicFormatByAttr(gx::Format& format, uint32_t attrIdx) const;

  // Picture of input (input true) or output picIdx in `format`
  // (kTensorOwnFormat: its storage format): size and address.
  int GetPicInfo(ko_vpc_pic_info& picture, bool input, uint32_t picIdx, gx::Format format);
  // The same without the address: pixel format, sizes, strides, buffer size.
  // A picture whose row stride or buffer size needs more than 32 bits, or
  // whose storage or origin width or height 32 bits do not hold, is refused
  // (the record would hold a wrapped size).
  int GetPicShapeInfo(ko_vpc_pic_info& picture, bool input, uint32_t picIdx, gx::Format format);
  // The address alone.
  int GetPicAddrInfo(ko_vpc_pic_info& picture, bool input, uint32_t picIdx);
  // Pixel format, width and height, and the two strides in elements.
  int GetPicWidthHeight(ko_vpc_pic_info& picture, const gxrt::StorageShape* shape, gx::Format format,
                        gx::DataType dataType);
  // Width stride in bytes and buffer size from the strides in elements
  // (32-bit arithmetic).
  void ConfigureBufferSize(ko_vpc_pic_info& picture);

 private:
  const gxrt::ComputeNodeInfo* Node() const;
  size_t InputNum() const;
  size_t OutputNum() const;
  // Storage shape of input or output idx; null when absent. *desc (when
  // asked for) receives the tensor's description, null when absent.
  const gxrt::StorageShape* TensorShape(bool input, uint32_t idx, const gxrt::TensorDesc** desc = nullptr) const;
  // Payload of attribute idx; null after the null report naming `site`.
  const void* AttrPointer(const ovra::log::CallSite& site, uint32_t idx) const;

  gxrt::OvraContext* context_;
  std::vector<void*> ioAddrs_;
};

}  // namespace Ovra
