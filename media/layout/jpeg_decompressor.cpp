#include "layout/jpeg_decompressor.h"

namespace ovra {

JpegDecompressor::JpegDecompressor(ErrorExit errorExit) noexcept {
  dinfo_.err = jpeg_std_error(&errorManager_);
  errorManager_.error_exit = errorExit;
}

JpegDecompressor::~JpegDecompressor() {
  // The record starts zeroed, so this is safe before the creation and after a
  // creation that failed half way: it releases whatever memory manager exists.
  jpeg_destroy_decompress(&dinfo_);
}

void JpegDecompressor::ReadHeader(const uint8_t* data, size_t len) {
  jpeg_create_decompress(&dinfo_);
  jpeg_save_markers(&dinfo_, kSavedMarker, kSavedMarkerLimit);
  jpeg_mem_src(&dinfo_, data, static_cast<unsigned long>(len));
  (void)jpeg_read_header(&dinfo_, TRUE);
}

}  // namespace ovra
