// Requests of round-view stitching for the tests and the benchmark: IPM
// parameters, entries, and a table whose every entry is accepted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ko_mpi_vpc.h"

namespace stitching_test {

inline ko_stiching_ipm_table Entry(uint32_t pic1, uint32_t pic2, float w1, float w2, float x1 = 1, float y1 = 1,
                                   float x2 = 1, float y2 = 1) {
  ko_stiching_ipm_table e{};
  e.pic1_index = pic1;
  e.pic2_index = pic2;
  e.weight1 = w1;
  e.weight2 = w2;
  e.pic1_coordinates = {x1, y1};
  e.pic2_coordinates = {x2, y2};
  return e;
}

// Cameras of camW x camH into a width x height picture, over `table` (none:
// a null address).
inline ko_stiching_ipm_param Ipm(uint32_t camW, uint32_t camH, uint32_t width, uint32_t height,
                                 const std::vector<ko_stiching_ipm_table>* table = nullptr) {
  ko_stiching_ipm_param ipm{};
  ipm.src_pic_width = camW;
  ipm.src_pic_height = camH;
  ipm.dest_pic_width = width;
  ipm.dest_pic_height = height;
  ipm.ipm_table_len = width * height;
  ipm.ipm_table_address = table != nullptr ? table->data() : nullptr;
  return ipm;
}

// A table whose every pixel names its even and its odd camera with weights
// 0.5 and 0.5 and the points (x + 0.5, y + 0.25) and (x + 0.25, y + 0.5).
inline std::vector<ko_stiching_ipm_table> Covering(uint32_t width, uint32_t height) {
  std::vector<ko_stiching_ipm_table> table(static_cast<size_t>(width) * height);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const float fx = static_cast<float>(x);
      const float fy = static_cast<float>(y);
      table[static_cast<size_t>(y) * width + x] = Entry(y < height / 2 ? 0 : 2, x < width / 2 ? 1 : 3, 0.5f, 0.5f,
                                                        fx + 0.5f, fy + 0.25f, fx + 0.25f, fy + 0.5f);
    }
  }
  return table;
}

}  // namespace stitching_test
