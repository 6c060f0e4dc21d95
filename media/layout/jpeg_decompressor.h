// The library's one way of reading JPEG headers with libjpeg-turbo: a
// decompressor over a stream in host memory, with the library's standard error
// manager whose error exit is the caller's own, and one header read that
// requires an image. Every reader of JPEG headers in the media library builds
// on it, so that all of them create the decompressor the same way: with the
// installed library's own interface version and record size
// (jpeg_create_decompress).
//
// Of the APP1 markers the read keeps at most one: the first whose data is an
// EXIF block (more than 5 bytes, beginning "Exif" and two zero bytes), which
// is the only one the orientation readers ever look at (they take the first
// EXIF block of the marker list). Every other APP1 marker is skipped through
// the source manager, and so are COM and the other application markers: the
// time of a header read is linear in the stream and its memory is bounded by
// the one kept block (at most 65533 data bytes), whatever the stream holds
// before its first scan. The kept block is handed back as libjpeg's own
// marker list of one element (marker_list), so that the readers of that list
// need not know how it was filled. A reader that needs only the frame header
// keeps no APP1 marker at all (App1::kNone).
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
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

#include "layout/jpeg_header_walk.h"

namespace ovra {

class JpegDecompressor {
 public:
  using ErrorExit = void (*)(j_common_ptr);

  // What the header read keeps of the APP1 markers.
  enum class App1 {
    kFirstExif,  // the first EXIF block, as a marker list of one element
    kNone,       // nothing: marker_list stays empty
  };

  static constexpr int kApp1Marker = JPEG_APP0 + 1;  // APP1: EXIF and XMP

  explicit JpegDecompressor(ErrorExit errorExit) noexcept {
    dinfo_.err = jpeg_std_error(&errorManager_);
    errorManager_.error_exit = errorExit;
  }
  // The record starts zeroed, so this is safe before the creation and after a
  // creation that failed half way: it releases whatever memory manager exists,
  // the kept EXIF block with it.
  ~JpegDecompressor() { jpeg_destroy_decompress(&dinfo_); }
  JpegDecompressor(const JpegDecompressor&) = delete;
  JpegDecompressor& operator=(const JpegDecompressor&) = delete;

  // Creates the decompressor, installs the APP1 handling that `app1` asks
  // for, attaches a memory source over [data, data + len) and reads the
  // header, requiring an image. A library error (bad or empty stream, null
  // data, no image, no memory for the kept block) arrives as the error exit's
  // exception; the object stays destroyable. Call once.
  void ReadHeader(const uint8_t* data, size_t len, App1 app1 = App1::kFirstExif) {
    jpeg_create_decompress(&dinfo_);
    // Without a processor of ours libjpeg skips APP1 markers unread.
    if (app1 == App1::kFirstExif) jpeg_set_marker_processor(&dinfo_, kApp1Marker, KeepFirstExif);
    jpeg_mem_src(&dinfo_, data, static_cast<unsigned long>(len));
    (void)jpeg_read_header(&dinfo_, TRUE);
  }

  // The decompressor record; its header fields and marker_list are valid
  // after ReadHeader.
  jpeg_decompress_struct& Get() noexcept { return dinfo_; }
  const jpeg_decompress_struct& Get() const noexcept { return dinfo_; }

 private:
  // The first bytes of an APP1 segment's data, enough to tell an EXIF block.
  using ExifHead = JOCTET[sizeof(JpegWalk::kExifHeader)];

  // Reading through the source manager. The memory source never suspends
  // (past the end it hands out an end-of-image marker, with a warning), so a
  // source that asks to suspend is an error here.
  static void NeedBytes(j_decompress_ptr cinfo) {
    jpeg_source_mgr* src = cinfo->src;
    if (src->bytes_in_buffer == 0 && !(*src->fill_input_buffer)(cinfo)) ERREXIT(cinfo, JERR_CANT_SUSPEND);
  }
  static unsigned int NextByte(j_decompress_ptr cinfo) {
    NeedBytes(cinfo);
    jpeg_source_mgr* src = cinfo->src;
    --src->bytes_in_buffer;
    return *src->next_input_byte++;
  }
  static void ReadBytes(j_decompress_ptr cinfo, JOCTET* out, size_t count) {
    jpeg_source_mgr* src = cinfo->src;
    while (count > 0) {
      NeedBytes(cinfo);
      const size_t n = count < src->bytes_in_buffer ? count : src->bytes_in_buffer;
      std::memcpy(out, src->next_input_byte, n);
      src->next_input_byte += n;
      src->bytes_in_buffer -= n;
      out += n;
      count -= n;
    }
  }

  // The APP1 processor: called with the marker code read, the source at its
  // length word. Leaves the source after the segment.
  static boolean KeepFirstExif(j_decompress_ptr cinfo) {
    const unsigned int high = NextByte(cinfo);
    const unsigned int length = high << 8 | NextByte(cinfo);
    // A length word below 2 is bogus: like libjpeg's own readers, take it as
    // a segment of no data and look for the next marker right after it.
    if (length < 2) return TRUE;
    size_t remaining = length - 2;
    if (cinfo->marker_list == nullptr && remaining >= sizeof(ExifHead)) {
      ExifHead head;
      ReadBytes(cinfo, head, sizeof(head));
      remaining -= sizeof(head);
      // The test the orientation readers make on the marker list.
      if (JpegWalk::IsExifData(kApp1Marker, head, sizeof(head))) {
        KeepBlock(cinfo, head, remaining);
        return TRUE;
      }
    }
    if (remaining > 0) (*cinfo->src->skip_input_data)(cinfo, static_cast<long>(remaining));
    return TRUE;
  }

  // Keeps the EXIF block whose first bytes are `head` and whose `rest`
  // bytes follow in the source, in the decompressor's image pool (released
  // with it), as the marker list's one element.
  static void KeepBlock(j_decompress_ptr cinfo, const ExifHead& head, size_t rest) {
    const size_t dataLength = sizeof(head) + rest;
    void* block = (*cinfo->mem->alloc_large)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE,
                                             sizeof(jpeg_marker_struct) + dataLength);
    jpeg_saved_marker_ptr marker = static_cast<jpeg_saved_marker_ptr>(block);
    marker->next = nullptr;
    marker->marker = static_cast<UINT8>(kApp1Marker);
    marker->original_length = static_cast<unsigned int>(dataLength);
    marker->data_length = static_cast<unsigned int>(dataLength);
    marker->data = reinterpret_cast<JOCTET*>(marker + 1);
    std::memcpy(marker->data, head, sizeof(head));
    ReadBytes(cinfo, marker->data + sizeof(head), rest);
    cinfo->marker_list = marker;
  }

  jpeg_decompress_struct dinfo_{};
  jpeg_error_mgr errorManager_{};
};

}  // namespace ovra
