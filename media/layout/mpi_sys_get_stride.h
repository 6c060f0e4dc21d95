// Layout rules behind the image-alignment query ko_mpi_sys_get_image_align_info:
// the check of the whole request, the evenness check of YUV widths and heights,
// and one rule per module type that decides whether the module takes the
// picture on the chip edition at hand and, if so, writes the width stride,
// height stride and buffer size of the module's layout into the result record.
//
// Every refusal is logged under the tag "WRAP". An invalid value the caller
// gave answers 0xA0028003 with "EN0001"; a chip edition or module that is not
// supported, or a failed chip sub-type query, answers 0xA0028008 with
// "EN9999". A refused rule leaves the result record as it was.
//
// Thread-safe: stateless; the chip type is read from PlatformInfo on every call.
#pragma once

#include <cstdint>

#include "ko_mpi_sys.h"

namespace ovra {

// Module count in [1, 7], format at most 9999 (read as signed), the four
// reserved words 0. `align` is only read. 0 or 0xA0028003.
int32_t image_info_para_check(uint32_t modNum, const ko_img_base_info* base, const ko_img_align_info* align);

// Even width and/or height for the YUV families that need them. 0 or 0xA0028003.
int32_t check_yuv_format_width(const ko_img_base_info* base);

// The per-module rules (module types 0, 1, 2, 3, 4, 5 and 100 of the query).
int32_t check_and_calculate_vpc_buffer_size(const ko_img_base_info* base, ko_img_align_info* align);
int32_t check_and_calculate_venc_buffer_size(const ko_img_base_info* base, ko_img_align_info* align);
int32_t check_and_calculate_vdec_buffer_size(const ko_img_base_info* base, ko_img_align_info* align);
int32_t check_and_calculate_jpege_buffer_size(const ko_img_base_info* base, ko_img_align_info* align);
int32_t check_and_calculate_jpegd_buffer_size(const ko_img_base_info* base, ko_img_align_info* align);
int32_t check_and_calculate_pngd_buffer_size(const ko_img_base_info* base, ko_img_align_info* align);
int32_t check_and_calculate_ovra_buffer_size(const ko_img_base_info* base, ko_img_align_info* align);

// The query's pick among the modules' layouts: `best` takes the strides and
// size of `candidate` when the candidate needs a larger buffer; on equal sizes
// the layout kept first stays (its reserved words are not touched).
void KeepLargestLayout(const ko_img_align_info& candidate, ko_img_align_info& best);

}  // namespace ovra
