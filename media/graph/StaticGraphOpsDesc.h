// The operator descriptor over a static operator description of the graph
// engine: the operator type, and input 0 and output 0 as pictures (NCHW or
// NHWC tensors). It offers no attributes, workspaces, batch pictures or
// run-time context: those operations answer 0 and write nothing, and GetDesc
// answers null. Exported, for a caller that holds a static description; the
// library never builds one itself.
//
// The description is shared with the caller; the addresses (inputs, then
// outputs) are copied. Used by one thread; it takes no lock.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "OvraOpsDesc.h"
#include "gx/op_desc.h"
#include "ko_common.h"

namespace Ovra {

class KO_API StaticGraphOpsDesc : public OvraOpsDesc {
 public:
  StaticGraphOpsDesc(const std::shared_ptr<gx::OpDesc>& opDesc, const std::vector<void*>& ioAddrs);
  ~StaticGraphOpsDesc() override;

  std::string GetType() override;
  int GetSrcPicInfo(ko_vpc_pic_info& picture) override;
  int GetDstPicInfo(ko_vpc_pic_info& picture) override;
  int GetBatchSrcPicInfo(ko_vpc_pic_info* pictures, uint32_t& count) override;
  int GetBatchDstPicInfo(ko_vpc_crop_resize_paste_region* regions, uint32_t& count) override;
  gxrt::OvraContext* GetDesc() override;
  std::vector<void*> GetIOAddr() override;
  int GetWorkSpaceMem(void*& address, uint32_t idx) override;

  // Size, strides, buffer size and pixel format of a tensor; the address is
  // left alone. A shape whose row stride or buffer size needs more than 32
  // bits, or whose storage dimensions or origin width and height 32 bits do
  // not hold, is refused before any field is written (the record would hold
  // a wrapped size).
  int GetPicShape(ko_vpc_pic_info& picture, const gx::GxTensorDesc& desc) const;

 private:
  std::shared_ptr<gx::OpDesc> opDesc_;
  std::vector<void*> ioAddrs_;
};

}  // namespace Ovra
