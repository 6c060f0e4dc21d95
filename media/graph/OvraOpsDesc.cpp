/*
 * Supplies the default bodies of the optional reads, so a descriptor overrides only what it
 * supports. Since 0 also means success, a caller cannot tell a default from a real read and must
 * set its output first.
 */
#include "OvraOpsDesc.h"

namespace Ovra {

OvraOpsDesc::~OvraOpsDesc() = default;

int OvraOpsDesc::GetOpPicShapeInfoByAttr(ko_vpc_pic_info&, bool, uint32_t, uint32_t) { return 0; }
int OvraOpsDesc::GetOpPicInfoByAttr(ko_vpc_pic_info&, bool, uint32_t) { return 0; }
int OvraOpsDesc::GetIntAttr(int64_t&, uint32_t) { return 0; }
int OvraOpsDesc::GetFloatAttr(float&, uint32_t) { return 0; }
int OvraOpsDesc::GetStringAttr(std::string&, uint32_t) { return 0; }
int OvraOpsDesc::GetBoolAttr(bool&, uint32_t) { return 0; }
int OvraOpsDesc::GetListListIntAttr(std::vector<std::vector<int64_t>>&, uint32_t) { return 0; }
int OvraOpsDesc::GetListIntAttr(std::vector<int64_t>&, uint32_t) { return 0; }
int OvraOpsDesc::GetInputShapeDimNum(uint32_t&, uint32_t) { return 0; }

}  // namespace Ovra
