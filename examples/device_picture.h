// A 4:2:0 picture of the vision module's layout in device memory from the
// runtime, and its release; shared by the vision sample and the public-path
// benchmark.
#pragma once

#include <cstdint>

#include "ko_mpi_sys.h"
#include "ko_mpi_vpc.h"
#include "taven/runtime.h"

namespace sample {

// The picture, or one with address 0 when it could not be had.
inline ko_vpc_pic_info DevicePicture(uint32_t width, uint32_t height) {
  ko_vpc_pic_info pic{};
  const uint32_t module = KO_ALIGN_MOD_VPC;
  ko_img_base_info base{};
  base.width = width;
  base.height = height;
  base.format = KO_PIXEL_FORMAT_YUV_SEMIPLANAR_420;
  ko_img_align_info align{};
  if (ko_mpi_sys_get_image_align_info(&module, 1, &base, &align) != 0) return pic;
  void* buffer = nullptr;
  if (rtMalloc(&buffer, align.img_buf_size, 0, 0) != RT_ERROR_NONE) return pic;
  pic.picture_address = reinterpret_cast<uintptr_t>(buffer);
  pic.picture_buffer_size = static_cast<uint32_t>(align.img_buf_size);
  pic.picture_width = width;
  pic.picture_height = height;
  pic.picture_width_stride = align.width_stride;
  pic.picture_height_stride = align.height_stride;
  pic.picture_format = KO_PIXEL_FORMAT_YUV_SEMIPLANAR_420;
  return pic;
}

inline void FreePicture(const ko_vpc_pic_info& pic) {
  if (pic.picture_address != 0) (void)rtFree(reinterpret_cast<void*>(static_cast<uintptr_t>(pic.picture_address)));
}

}  // namespace sample
