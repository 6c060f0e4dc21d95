// A 4:2:0 JPEG of a colour gradient, compressed with libjpeg-turbo: the
// stream the JPEG decode samples hand to the libraries.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

// libjpeg's header needs the standard I/O declarations first.
#include <jpeglib.h>

namespace sample {

inline std::vector<unsigned char> CompressedPicture(uint32_t width, uint32_t height) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr jerr{};
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  jpeg_mem_dest(&cinfo, &out, &outSize);
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 85, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<unsigned char> row(width * 3);
  while (cinfo.next_scanline < cinfo.image_height) {
    for (uint32_t x = 0; x < width; ++x) {
      row[3 * x] = static_cast<unsigned char>(x * 255 / width);
      row[3 * x + 1] = static_cast<unsigned char>(cinfo.next_scanline * 255 / height);
      row[3 * x + 2] = 128;
    }
    JSAMPROW rows[] = {row.data()};
    (void)jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  std::vector<unsigned char> bytes(out, out + outSize);
  jpeg_destroy_compress(&cinfo);
  free(out);
  return bytes;
}

}  // namespace sample
