// The header of a JPEG stream read two ways, for the tests and the fuzz
// target of the shared header read: with ovra::JpegDecompressor, which keeps
// at most the first EXIF block of the APP1 markers, and with libjpeg-turbo
// keeping every APP1 marker whole (its own marker saving, whose list grows by
// a walk of the whole list per marker: for small streams only). Both give
// what an orientation reader would see: the first EXIF block of the list.
//
// Header-only; thread-safe (each read has its own decompressor).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

#include <jpeglib.h>

#include "layout/jpeg_decompressor.h"
#include "layout/jpeg_header_walk.h"

namespace ovra_test {

struct App1Read {
  bool read = false;  // the header was read
  unsigned int width = 0;
  unsigned int height = 0;
  std::optional<std::vector<uint8_t>> exif;  // the first EXIF block of the list
  size_t listed = 0;                         // elements of the marker list
  bool operator==(const App1Read& o) const {
    return read == o.read && width == o.width && height == o.height && exif == o.exif;
  }
};

namespace detail {

[[noreturn]] inline void ThrowingJpegExit(j_common_ptr) { throw std::runtime_error("libjpeg"); }

inline App1Read SummaryOf(const jpeg_decompress_struct& dinfo) {
  App1Read out;
  out.read = true;
  out.width = dinfo.image_width;
  out.height = dinfo.image_height;
  for (jpeg_saved_marker_ptr m = dinfo.marker_list; m != nullptr; m = m->next) {
    ++out.listed;
    if (!out.exif && ovra::JpegWalk::IsExifData(m->marker, m->data, m->data_length)) {
      out.exif = std::vector<uint8_t>(m->data, m->data + m->data_length);
    }
  }
  return out;
}

}  // namespace detail

inline App1Read ReadWithDecompressor(const std::vector<uint8_t>& bytes,
                                     ovra::JpegDecompressor::App1 app1 = ovra::JpegDecompressor::App1::kFirstExif) {
  ovra::JpegDecompressor decompressor(detail::ThrowingJpegExit);
  try {
    decompressor.ReadHeader(bytes.data(), bytes.size(), app1);
  } catch (const std::runtime_error&) {
    return {};
  }
  return detail::SummaryOf(decompressor.Get());
}

inline App1Read ReadSavingEveryApp1(const std::vector<uint8_t>& bytes) {
  jpeg_decompress_struct dinfo{};
  jpeg_error_mgr err{};
  dinfo.err = jpeg_std_error(&err);
  err.error_exit = detail::ThrowingJpegExit;
  err.output_message = [](j_common_ptr) {};  // the end-of-data warning of a cut stream
  App1Read out;
  try {
    jpeg_create_decompress(&dinfo);
    jpeg_save_markers(&dinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_mem_src(&dinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    (void)jpeg_read_header(&dinfo, TRUE);
    out = detail::SummaryOf(dinfo);
  } catch (const std::runtime_error&) {
  }
  jpeg_destroy_decompress(&dinfo);
  return out;
}

}  // namespace ovra_test
