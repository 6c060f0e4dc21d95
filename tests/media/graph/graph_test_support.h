// Helpers shared by the graph descriptor tests: pictures as comparable
// values and what a refusal leaves behind (error messages and reports).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "gx/graph_types.h"
#include "ko_mpi_vpc.h"
#include "sim_fixture.h"
#include "taven/alog.h"
#include "taven_sim/graph.h"
#include "taven_sim/sim.h"

namespace ovra_test {

// The fields of a picture that the descriptors write.
struct PicFields {
  uint32_t format;
  uint32_t width;
  uint32_t height;
  uint32_t widthStride;
  uint32_t heightStride;
  uint32_t bufferSize;
  bool operator==(const PicFields& o) const {
    return format == o.format && width == o.width && height == o.height && widthStride == o.widthStride &&
           heightStride == o.heightStride && bufferSize == o.bufferSize;
  }
};

inline std::ostream& operator<<(std::ostream& os, const PicFields& p) {
  return os << "{fmt " << p.format << ", " << p.width << " x " << p.height << ", strides " << p.widthStride << " x "
            << p.heightStride << ", buffer " << p.bufferSize << "}";
}

inline PicFields FieldsOf(const ko_vpc_pic_info& pic) {
  return {static_cast<uint32_t>(pic.picture_format),
          pic.picture_width,
          pic.picture_height,
          pic.picture_width_stride,
          pic.picture_height_stride,
          pic.picture_buffer_size};
}

// A picture whose every field shows whether it was written.
inline ko_vpc_pic_info Untouched() {
  ko_vpc_pic_info pic{};
  pic.picture_address = 0xA11;
  pic.picture_buffer_size = 0xB0F;
  pic.picture_width = 0xD1;
  pic.picture_height = 0xD2;
  pic.picture_width_stride = 0xD3;
  pic.picture_height_stride = 0xD4;
  pic.picture_format = static_cast<ko_pixel_format>(0xF0F);
  return pic;
}
const PicFields kUntouched = {0xF0F, 0xD1, 0xD2, 0xD3, 0xD4, 0xB0F};

// Every report as one line: "EN0001 value=.. param=.. reason=..", "EN0003
// param=..", or "EN9999 <text>" without its "[LINE:n]" suffix.
inline std::vector<std::string> ReportLines() {
  std::vector<std::string> lines;
  for (const taven_sim::Report& r : taven_sim::Reports()) {
    std::string line = r.code;
    if (r.free_text) {
      std::string text = r.text;
      const std::string::size_type at = text.rfind("[LINE:");
      if (at != std::string::npos) text.erase(at);
      line += " " + text;
    } else {
      for (const std::string& kv : KeyValues(r)) line += " " + kv;
    }
    lines.push_back(line);
  }
  return lines;
}

inline std::vector<std::string> ErrorMessages() { return LogMessages(DLOG_ERROR); }

inline void* Addr(uintptr_t value) { return reinterpret_cast<void*>(value); }

// Addresses 0x1000, 0x2000, ... for an address list of n entries.
inline std::vector<void*> Addrs(size_t n) {
  std::vector<void*> addrs;
  for (size_t i = 0; i < n; ++i) addrs.push_back(Addr(0x1000 * (i + 1)));
  return addrs;
}

inline gx::Format Yuv(int32_t primary, int32_t sub) { return gx::MakeYuvFormat(primary, sub); }

}  // namespace ovra_test
