// The library's one way of reading JPEG headers with libjpeg-turbo: a
// decompressor over a stream in host memory, with the library's standard error
// manager whose error exit is the caller's own, APP1 markers saved (up to
// 0xFFFF data bytes each), and one header read that requires an image. Every
// reader of JPEG headers in the media library builds on it, so that all of
// them create the decompressor the same way: with the installed library's own
// interface version and record size (jpeg_create_decompress).
//
// The error exit must not return: it leaves the library by throwing, and the
// caller of ReadHeader catches (libjpeg's frames carry unwind tables on the
// platforms we build for). The decompressor is destroyed by the destructor on
// every path, also after an error in the middle of its creation.
//
// Header-only, so that both media libraries build it from the one source
// without defining a symbol twice.
//
// Not thread-safe: one object per call, on the caller's stack. Any number of
// objects may be used at once on different threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <jpeglib.h>

namespace ovra {

class JpegDecompressor {
 public:
  using ErrorExit = void (*)(j_common_ptr);

  static constexpr int kSavedMarker = JPEG_APP0 + 1;  // APP1: EXIF and XMP
  static constexpr unsigned int kSavedMarkerLimit = 0xFFFF;

  explicit JpegDecompressor(ErrorExit errorExit) noexcept {
    dinfo_.err = jpeg_std_error(&errorManager_);
    errorManager_.error_exit = errorExit;
  }
  // The record starts zeroed, so this is safe before the creation and after a
  // creation that failed half way: it releases whatever memory manager exists.
  ~JpegDecompressor() { jpeg_destroy_decompress(&dinfo_); }
  JpegDecompressor(const JpegDecompressor&) = delete;
  JpegDecompressor& operator=(const JpegDecompressor&) = delete;

  // Creates the decompressor, asks it to save APP1 markers, attaches a memory
  // source over [data, data + len) and reads the header, requiring an image.
  // A library error (bad or empty stream, null data, no image) arrives as the
  // error exit's exception; the object stays destroyable. Call once.
  void ReadHeader(const uint8_t* data, size_t len) {
    jpeg_create_decompress(&dinfo_);
    jpeg_save_markers(&dinfo_, kSavedMarker, kSavedMarkerLimit);
    jpeg_mem_src(&dinfo_, data, static_cast<unsigned long>(len));
    (void)jpeg_read_header(&dinfo_, TRUE);
  }

  // The decompressor record; its header fields are valid after ReadHeader.
  jpeg_decompress_struct& Get() noexcept { return dinfo_; }
  const jpeg_decompress_struct& Get() const noexcept { return dinfo_; }

 private:
  jpeg_decompress_struct dinfo_{};
  jpeg_error_mgr errorManager_{};
};

}  // namespace ovra
