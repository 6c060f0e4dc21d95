// The format check of an operator that keeps the pixel format (flip,
// rotation, the colour adjustments): the source and destination formats
// must be equal, and the format one of the operator's set. Each refusal names its parameter and
// reason and which of the two formats it reports; the refusal is logged on
// behalf of the calling check.
//
// Thread-safe: reads only its arguments.
#pragma once

#include <cstdint>
#include <set>

#include "base/ovra_log.h"
#include "vpc/processor/VpcRefusal.h"

namespace Ovra {
namespace Vpc {

struct FormatRefusal {
  const char* param;
  const char* reason;  // takes the source format, then (for differing formats) the destination format
  bool reportsSource;  // the reported value: the source format, else the destination format
  bool signedValue = false;  // the value printed with "%d", else "%u"
};

// The text of a refused format value.
inline ValueText FormatValue(const FormatRefusal& refusal, uint32_t format) {
  return refusal.signedValue ? ValueText::Signed(static_cast<int32_t>(format)) : ValueText::Unsigned(format);
}

// `formats` null: any format once the two are equal.
inline bool CheckSameFormatIn(const ovra::log::CallSite& site, uint32_t src, uint32_t dst,
                              const std::set<uint32_t>* formats, const FormatRefusal& differ,
                              const FormatRefusal& unsupported) {
  if (src != dst) {
    return RefuseValue(site, FormatValue(differ, differ.reportsSource ? src : dst), differ.param, differ.reason, src,
                       dst);
  }
  if (formats != nullptr && formats->count(src) == 0) {
    return RefuseValue(site, FormatValue(unsupported, src), unsupported.param, unsupported.reason, src);
  }
  return true;
}

}  // namespace Vpc
}  // namespace Ovra
