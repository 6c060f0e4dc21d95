// The operator descriptor: how a graph kernel reads its operator (type,
// pictures, attributes, device addresses, workspaces, input dimension counts)
// without touching the graph engine. Two descriptors implement it: the
// dynamic one over the graph engine's run-time context and the static one
// over a static operator description.
//
// Every operation answering int answers 0 on success and -1 on failure (after
// its report). The operations with a body here are the defaults: they answer
// 0 and write nothing, so a caller that set its output first keeps that value.
//
// A descriptor lives for one call and is used by one thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ko_mpi_vpc.h"

namespace gxrt {
class OvraContext;
}  // namespace gxrt

namespace Ovra {

class OvraOpsDesc {
 public:
  virtual ~OvraOpsDesc();

  // The operator type.
  virtual std::string GetType() = 0;
  // Input 0 and output 0 as pictures, in their own storage format.
  virtual int GetSrcPicInfo(ko_vpc_pic_info& picture) = 0;
  virtual int GetDstPicInfo(ko_vpc_pic_info& picture) = 0;
  // Tensor picIdx of the inputs (input true) or outputs, laid out as the
  // string attribute attrIdx says; the shape alone, no address.
  virtual int GetOpPicShapeInfoByAttr(ko_vpc_pic_info& picture, bool input, uint32_t picIdx, uint32_t attrIdx);
  // Input or output 0 laid out as the string attribute attrIdx says.
  virtual int GetOpPicInfoByAttr(ko_vpc_pic_info& picture, bool input, uint32_t attrIdx);
  // Several source pictures, or the destination pictures of several regions;
  // count receives how many.
  virtual int GetBatchSrcPicInfo(ko_vpc_pic_info* pictures, uint32_t& count) = 0;
  virtual int GetBatchDstPicInfo(ko_vpc_crop_resize_paste_region* regions, uint32_t& count) = 0;
  // The graph engine's run-time context (borrowed), null where there is none.
  virtual gxrt::OvraContext* GetDesc() = 0;
  // A copy of the device addresses: inputs, outputs, then workspaces.
  virtual std::vector<void*> GetIOAddr() = 0;
  // The device address of workspace idx.
  virtual int GetWorkSpaceMem(void*& address, uint32_t idx) = 0;
  // Attributes by index.
  virtual int GetIntAttr(int64_t& value, uint32_t idx);
  virtual int GetFloatAttr(float& value, uint32_t idx);
  virtual int GetStringAttr(std::string& value, uint32_t idx);
  virtual int GetBoolAttr(bool& value, uint32_t idx);
  virtual int GetListListIntAttr(std::vector<std::vector<int64_t>>& value, uint32_t idx);
  virtual int GetListIntAttr(std::vector<int64_t>& value, uint32_t idx);
  // The dimension count of input idx's storage shape.
  virtual int GetInputShapeDimNum(uint32_t& dimNum, uint32_t idx);
};

}  // namespace Ovra
