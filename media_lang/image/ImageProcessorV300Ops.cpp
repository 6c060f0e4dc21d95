// Vision and JPEG operations of engine version 300: the descriptors become
// the media library's records and one bridge call (two for an encode) is
// queued on the caller's stream; the bridge's code is answered unchanged.
#include <cstring>
#include <vector>

#include "ImageProcessorV300.h"
#include "ko_mpi_for_tvl.h"
#include "ovra_channel_descs.h"
#include "ovra_descs.h"
#include "ovra_util.h"
#include "taven/runtime.h"
#include "v300_common.h"
#include "vision_checks.h"

namespace tvl {
namespace ovra {
namespace {

// The copy kind that tvlovraJpegEncodeAsync passes to rtMemcpyAsync when the run mode is not the
// host; under the host mode kCopyDeviceToHost takes its place.
constexpr uint32_t kCopyDeviceToCaller = 7;
// Highest index of kompiInterpolationMap, which is sized from it, so a new interpolation needs a
// new table entry as well. The refusal texts in MappedInterpolation and in the setter spell out
// [0,5] by hand and have to follow a change.
constexpr uint32_t kMaxInterpolation = 5;
// Length of the encoded-size word, used both for the record that tells the bridge where to write
// it and for the copy that brings it to the caller's uint32_t. The two must agree.
constexpr uint32_t kLengthWordBytes = sizeof(uint32_t);
// This raw value and the descriptor value below form the last pair of the format table in
// tvlovraJpegGetImageInfo.
constexpr uint32_t kRawFormatUnknown = 100;
constexpr uint32_t kJpegFormatUnknown = 1000;

// kompiInterpolationMap: the descriptor API's interpolation (0 to 5) as the
// media library's.
constexpr uint32_t kompiInterpolationMap[kMaxInterpolation + 1] = {0, 0, 1, 0, 1, 5};

// Pyramid down: the 5 x 5 binomial kernel, its divisor, the filter level and
// the border of two pixels on every side.
constexpr int8_t kPyrDownKernel[5][5] = {{1, 4, 6, 4, 1},
                                         {4, 16, 24, 16, 4},
                                         {6, 24, 36, 24, 6},
                                         {4, 16, 24, 16, 4},
                                         {1, 4, 6, 4, 1}};
// The sum of the kernel's entries: the rows add up to 16, 64, 96, 64 and 16, together 256. A flat
// area therefore keeps its brightness, and a changed kernel needs its own sum here.
constexpr uint16_t kPyrDownDivisor = 256;
constexpr uint32_t kPyrDownLevel = 1;
// The reach of a five-wide kernel beyond its centre, (5 - 1) / 2 = 2, so that the kernel has
// pixels to read at the outermost rows and columns.
constexpr uint32_t kPyrDownBorder = 2;

// Formats whose width, resp. height, a source makes even.
constexpr uint32_t kEvenWidthFormats[] = {1, 2, 3, 4, 7, 8};
// Formats 1 and 2 are in both tables and lose an odd column and an odd row; 3, 4, 7 and 8 lose
// only the column, 1000 and 1001 only the row. A 1921 x 1081 source becomes 1920 x 1080 in format
// 1 and 1920 x 1081 in format 3.
constexpr uint32_t kEvenHeightFormats[] = {1, 2, 1000, 1001};

// Taking the table by reference lets the compiler deduce N, so entries can be added to a table
// without touching a length elsewhere.
template <size_t N>
bool In(const uint32_t (&table)[N], uint32_t value) {
  for (uint32_t entry : table) {
    if (entry == value) return true;
  }
  return false;
}

// These records are handed to the media library by address, so a header whose layout differs must
// stop the build instead of shifting fields at run time. Here the four-byte format at offset 28
// ends exactly at 32, which makes it the last field.
static_assert(sizeof(ko_vpc_pic_info) == 32 && offsetof(ko_vpc_pic_info, picture_format) == 28,
              "vision picture record layout");
static_assert(sizeof(ko_pic_info) == 32, "picture record layout");
// Batch regions are passed as a plain array, so the element size is the step from one region to
// the next. The paste region steps by 72 bytes and the border region below by 104, which is why
// the two kinds have separate bridges and cannot share one array.
static_assert(sizeof(ko_vpc_crop_resize_paste_region) == 72, "paste region layout");
static_assert(sizeof(ko_vpc_crop_resize_border_region) == 104 &&
                  offsetof(ko_vpc_crop_resize_border_region, scalar_value) == 72,
              "border region layout");
static_assert(sizeof(ko_vpc_make_border_info) == 56, "border record layout");
// Also the upper limit of the table copy in tvlovraVpcEqualizeHistAsync, whose length is the size
// of this record's lut_map.
static_assert(sizeof(ko_vpc_lut_remap) == 768, "LUT record layout");
// device_addr and device_data_len are the two fields that tvlovraJpegDecodeAsync fills besides the
// type; the eight bytes between their offsets hold the 64-bit address.
static_assert(sizeof(ko_img_stream_enhance) == 40 && offsetof(ko_img_stream_enhance, device_addr) == 24 &&
                  offsetof(ko_img_stream_enhance, device_data_len) == 32,
              "decode stream record layout");
// Puts frame_attr at byte 16, so that frame_attr[3] lies at 16 + 12 = 28, the start of the eighth
// 32-bit word. The encode sets exactly that element.
static_assert(offsetof(ko_video_frame, frame_attr) + 3 * sizeof(uint32_t) == 7 * sizeof(uint32_t),
              "the eighth word of a frame is frame_attr[3]");
// Three 64-bit entries fit between the two offsets, matching the three ext_addr2 entries that the
// encode loop writes; a fourth would land in virt_addr[0].
static_assert(offsetof(ko_video_frame, virt_addr) == offsetof(ko_video_frame, ext_addr2) + 3 * sizeof(uint64_t),
              "ext_addr2 precedes virt_addr");


// Copies the bits instead of casting, so that a number the enumeration does not name still reaches
// the media library unchanged and is judged there. The size assertion keeps the four-byte copy
// within the result.
template <typename Enum>
Enum RawEnum(uint32_t value) {
  static_assert(sizeof(Enum) == sizeof(uint32_t), "32-bit enumeration");
  Enum result;
  std::memcpy(&result, &value, sizeof(value));
  return result;
}

// The way back from RawEnum, used for the picture format that a decode returns. It reads four
// bytes of the value, so it suits 32-bit enumerations only; for ko_pixel_format the assertion in
// RawEnum already proves that.
template <typename Enum>
uint32_t RawBits(Enum value) {
  uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof(bits));
  return bits;
}

// A source picture (`makeEven`) or a destination as the media library's
// record.
ko_vpc_pic_info ConvertUserPicDescToKompiVpcPicInfo(const tvlovraPicDesc& picDesc, bool makeEven) {
  const tcore::ovra::OvraPicDesc& pic = picDesc.ovraPicDesc;
  TVL_LOGD("picture size %u, width %u, height %u, widthstride %u, height stride %u, format %d", pic.size, pic.width,
           pic.height, pic.widthStride, pic.heightStride, static_cast<int32_t>(pic.format));
  // Starts from zero so that whatever the assignments below do not name is handed over as 0 and
  // not as stack contents.
  ko_vpc_pic_info info{};
  info.picture_address = pic.data;
  info.picture_buffer_size = pic.size;
  // Clearing the lowest bit rounds down: 1921 becomes 1920, and 1920 stays. Only the visible
  // extent shrinks; the strides and the buffer size below stay the caller's, because they describe
  // how the rows lie in memory and must not follow the rounding.
  info.picture_width = makeEven && In(kEvenWidthFormats, pic.format) ? (pic.width & ~1u) : pic.width;
  info.picture_height = makeEven && In(kEvenHeightFormats, pic.format) ? (pic.height & ~1u) : pic.height;
  info.picture_width_stride = pic.widthStride;
  info.picture_height_stride = pic.heightStride;
  info.picture_format = RawEnum<ko_pixel_format>(pic.format);
  return info;
}

// The seven fields one to one.
ko_pic_info ConvertUserPicDescToKompiPicInfo(const tvlovraPicDesc& picDesc) {
  // Width and height are not rounded here, unlike in the vision record: this record describes the
  // output of a JPEG decode, and tvlovraJpegDecodeAsync copies its fields back to the caller
  // afterwards.
  const tcore::ovra::OvraPicDesc& pic = picDesc.ovraPicDesc;
  ko_pic_info info{};
  info.picture_address = pic.data;
  info.picture_buffer_size = pic.size;
  info.picture_width = pic.width;
  info.picture_height = pic.height;
  info.picture_width_stride = pic.widthStride;
  info.picture_height_stride = pic.heightStride;
  info.picture_format = RawEnum<ko_pixel_format>(pic.format);
  TVL_LOGD("picture size %u, width %u, height %u, widthstride %u, height stride %u, format %d", pic.size, pic.width,
           pic.height, pic.widthStride, pic.heightStride, static_cast<int32_t>(pic.format));
  return info;
}

// right - left + 1 of an inclusive span; false after the line (under `site`,
// the converting step's) when right lies below left.
bool Span(uint32_t left, uint32_t right, uint32_t& extent, const log::CallSite& site) {
  // Tested before the subtraction, since the unsigned difference would wrap to a huge extent.
  // Equal edges pass and give an extent of 1.
  if (right < left) {
    // The words left and right in the text are the two sides of the comparison, not the edges of
    // the area. An ROI with left 10 and right 5 prints a left value of 5 and a right value of 10,
    // and a bad top and bottom pair uses the same wording.
    TVL_LOGE_AT(site, "%sleft value [%u] can not be smaller than right value [%u].", right, left);
    return false;
  }
  // Both edges belong to the area, hence the added 1: left 0 and right 1919 give a width of 1920.
  extent = right - left + 1;
  return true;
}

// An ROI as the media library's crop region.
bool ConvertUserRoiCfgToKompiCropInfo(const tvlovraRoiConfig& roi, ko_vpc_crop_region& region) {
  // Taken here and handed to Span, so that a refused span is logged as this conversion's and not
  // as the helper's.
  const auto site = TVL_CALL_SITE;
  region.top_offset = roi.top;
  region.left_offset = roi.left;
  // The width is converted first, and a failure there skips the height, so a false result leaves
  // the region partly filled. The callers drop the region in that case. Edges 100 to 299 across
  // and 50 to 149 down give a crop of 200 x 100.
  return Span(roi.left, roi.right, region.crop_width, site) && Span(roi.top, roi.bottom, region.crop_height, site);
}

// The media library's interpolation of a resize configuration; false after
// the refusal (under `site`, the converting operation's) of a value outside
// the table.
bool MappedInterpolation(const tvlovraResizeConfig& resizeConfig, uint32_t& mapped, const log::CallSite& site) {
  const uint32_t interpolation = resizeConfig.ovraResizeConfig.interpolation;
  // The range test has to precede the table access below. It is needed even though the setter
  // tests the same range, because the value is read from the caller's structure and this function
  // cannot tell how it got there.
  if (interpolation > kMaxInterpolation) {
    TVL_LOGE_AT(site, "%sthe current interpolation[%u] is not support, only supporte [0,5]", interpolation);
    log::ReportInvalidNumber("interpolation", interpolation, "only supporte [0,5]");
    return false;
  }
  // Several values fall together: 0, 1 and 3 become 0, 2 and 4 become 1, and 5 stays 5.
  mapped = kompiInterpolationMap[interpolation];
  return true;
}

// The resize of a destination picture: its own size, that of a paste area,
// or what a border leaves of it; the mapped interpolation.
bool ConvertUserResizeCfgToKompiResizeInfo(const tvlovraPicDesc& dest, const tvlovraResizeConfig* resizeConfig,
                                           const tvlovraBorderConfig* borderConfig, const tvlovraRoiConfig* pasteArea,
                                           ko_vpc_resize_info& info) {
  const auto site = TVL_CALL_SITE;
  const tcore::ovra::OvraPicDesc& pic = dest.ovraPicDesc;
  // The default target is the whole destination picture. It holds for operations without a paste
  // area or border, a plain crop included: a 100 x 100 crop with a 200 x 200 destination is
  // described as a resize to 200 x 200.
  info.resize_width = pic.width;
  info.resize_height = pic.height;
  // Remains 0 when there is no resize configuration, which is the case for crop and for
  // crop-and-paste.
  info.interpolation = 0;
  // A paste area replaces the default size with its own inclusive extent: left 10, right 109, top
  // 20, bottom 69 ask for 100 x 50. Its position is not part of this record; the region builders
  // store it as the destination offset.
  if (pasteArea != nullptr && !(Span(pasteArea->left, pasteArea->right, info.resize_width, site) &&
                                Span(pasteArea->top, pasteArea->bottom, info.resize_height, site))) {
    return false;
  }
  if (borderConfig != nullptr) {
    // A border would override the size taken from a paste area, but no caller passes both: the
    // single operations pass no border, and a batch sets either its paste areas or its borders.
    const tcore::ovra::OvraBorderConfig& border = borderConfig->ovraBorderConfig;
    // The cast makes the addition a 32-bit unsigned one, of the same type as the picture sizes it
    // is compared with and subtracted from.
    const uint32_t across = static_cast<uint32_t>(border.left) + border.right;
    const uint32_t down = static_cast<uint32_t>(border.top) + border.bottom;
    // Has to come before the subtraction, which is unsigned and would turn a border wider than the
    // picture into an enormous resize width.
    if (pic.width < across) {
      TVL_LOGE("%sleft value [%u] can not be smaller than right value [%u].", pic.width, across);
      return false;
    }
    if (pic.height < down) {
      TVL_LOGE("%sleft value [%u] can not be smaller than right value [%u].", pic.height, down);
      return false;
    }
    // What the border leaves inside the destination. A 640 x 480 picture with 16 pixels left and
    // right and 8 above and below leaves 640 - 32 = 608 by 480 - 16 = 464.
    info.resize_width = pic.width - across;
    info.resize_height = pic.height - down;
  }
  // Done last, so a refused interpolation comes after the sizes are already written; as with the
  // other refusals, callers must not use the record when the result is false.
  if (resizeConfig != nullptr && !MappedInterpolation(*resizeConfig, info.interpolation, site)) return false;
  TVL_LOGI("set resize width %u, height %u, interpolation is %u", info.resize_width, info.resize_height,
           info.interpolation);
  return true;
}

// The size is unsigned, so 0 is the single value refused. Callers place this test after the
// pointer checks, which matters for the encode, where the size itself is read through a pointer.
bool SizePositive(const log::CallSite& site, uint32_t size, const char* name) {
  if (size != 0) return true;
  TVL_LOGE_AT(site, "%s[Check][%s]param must be positive.", name);
  return false;
}

// Builds the border record of a single picture for tvlovraVpcMakeBorderAsync. In a batch the same
// settings are spread differently: the border's top and left become the destination offset, its
// widths reduce the resize size, and FillRegionTail stores the type and the fill values.
ko_vpc_make_border_info ToBorderInfo(const tvlovraBorderConfig& borderConfig) {
  const tcore::ovra::OvraBorderConfig& border = borderConfig.ovraBorderConfig;
  ko_vpc_make_border_info info{};
  info.top = border.top;
  info.bottom = border.bottom;
  info.left = border.left;
  info.right = border.right;
  info.border_type = RawEnum<ko_vpc_bord_type>(border.borderType);
  // All four fill values are copied whatever the picture format is; nothing here picks out the
  // ones a format uses.
  for (size_t i = 0; i < 4; ++i) info.scalar_value.val[i] = border.value[i];
  return info;
}

// What a batch operation has besides its crop areas.
struct BatchExtras {
  // The pointers refer to the caller's arrays and own nothing. A null member means that the
  // operation has no such setting. pasteAreas and borderCfgs are indexed by region, like the crop
  // areas, while the one resizeConfig below serves every region of the batch.
  tvlovraRoiConfig** pasteAreas = nullptr;
  tvlovraBorderConfig** borderCfgs = nullptr;
  tvlovraResizeConfig* resizeConfig = nullptr;
};

// Empty on purpose: BuildBatchRegions is one template for both region kinds and its call must
// compile for this kind too, though a paste region has no border fields to fill. The compiler
// picks the overload from the region type.
void FillRegionTail(ko_vpc_crop_resize_paste_region&, const tvlovraBorderConfig&) {}
// Fills the fields that only the border kind of region has. The border widths are not stored here;
// they are already expressed by the region's resize size and destination offset.
void FillRegionTail(ko_vpc_crop_resize_border_region& region, const tvlovraBorderConfig& borderConfig) {
  const tcore::ovra::OvraBorderConfig& border = borderConfig.ovraBorderConfig;
  region.border_type = RawEnum<ko_vpc_bord_type>(border.borderType);
  for (size_t i = 0; i < 4; ++i) region.scalar_value.val[i] = border.value[i];
}

}  // namespace

// ---------------------------------------------------------------------------
// The crop family and the batch family share one builder each.

namespace {

// ProcessCropResizePaste: one region cut from the source.
tvlovraError ProcessCropResizePaste(int32_t channel, const tvlovraPicDesc& input, const tvlovraPicDesc& output,
                                    const tvlovraRoiConfig& cropArea, const tvlovraResizeConfig* resizeConfig,
                                    const tvlovraRoiConfig* pasteArea, void* stream) {
  // The source may lose an odd column or row, while the destination goes over with the caller's
  // exact size.
  const ko_vpc_pic_info source = ConvertUserPicDescToKompiVpcPicInfo(input, true);
  // Zeroed first, so that without a paste area the destination offsets stay 0 and the result
  // begins at the top left corner of the destination.
  ko_vpc_crop_resize_paste_region region{};
  region.dest_pic_info = ConvertUserPicDescToKompiVpcPicInfo(output, false);
  // The crop region is converted first, then the resize with a null border. Either refusal ends
  // the operation before anything has been queued on the stream.
  if (!ConvertUserRoiCfgToKompiCropInfo(cropArea, region.crop_region) ||
      !ConvertUserResizeCfgToKompiResizeInfo(output, resizeConfig, nullptr, pasteArea, region.resize_info)) {
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  if (pasteArea != nullptr) {
    // Places the result inside the destination. The matching size was already taken from the same
    // paste area by the resize conversion, so offset and extent describe one rectangle.
    region.dest_top_offset = pasteArea->top;
    region.dest_left_offset = pasteArea->left;
  }
  TVL_LOGI("start to call ko_mpi_vpc_crop_resize_paste_for_tvl interface, channel id is %d", channel);
  // The 1 is the number of regions, as this family cuts a single region for each call. The
  // bridge's code is returned as it is, also after the failure line.
  const int32_t ret = ko_mpi_vpc_crop_resize_paste_for_tvl(channel, &source, &region, 1, stream);
  if (ret != 0) TVL_LOGE("%scall ko_mpi_vpc_crop_resize_paste_for_tvl failed, channel id is %d", channel);
  return ret;
}

// The regions of a batch in destination order, from the caller's arrays.
template <typename Region>
tvlovraError BuildBatchRegions(const log::CallSite& site, tvlovraBatchPicDesc* dst, uint64_t total,
                               tvlovraRoiConfig* cropAreas[], const BatchExtras& extras, std::vector<Region>& regions) {
  // Value-initialises every region, so that offsets which no paste area or border sets are 0. The
  // regions are numbered straight through the batch: counts of 2 and 1 for two sources give the
  // regions 0, 1 and 2.
  regions.assign(static_cast<size_t>(total), Region{});
  for (uint64_t j = 0; j < total; ++j) {
    Region& region = regions[static_cast<size_t>(j)];
    // Within bounds because ProcessBatch compared the total with the destination batch before
    // calling. The caller's crop, paste and border arrays carry no length, so each that is given
    // must hold at least `total` entries.
    const tvlovraPicDesc& dest = dst->picDescs[j];
    region.dest_pic_info = ConvertUserPicDescToKompiVpcPicInfo(dest, false);
    // The array pointer was checked by the public method, but its entries can be tested only here.
    // The text names the entry literally as cropAreas[j], without the number of the region.
    if (cropAreas[j] == nullptr) {
      RefuseNullParam(site, "cropAreas[j]");
      return TVL_OVRA_ERROR_INVALID_PARAM;
    }
    if (!ConvertUserRoiCfgToKompiCropInfo(*cropAreas[j], region.crop_region)) return TVL_OVRA_ERROR_INVALID_PARAM;
    // A missing array turns into a null entry for every region. The two checks below tell that
    // apart from an array that is present but has a null entry, which is refused.
    const tvlovraRoiConfig* paste = extras.pasteAreas != nullptr ? extras.pasteAreas[j] : nullptr;
    const tvlovraBorderConfig* border = extras.borderCfgs != nullptr ? extras.borderCfgs[j] : nullptr;
    if (extras.pasteAreas != nullptr && paste == nullptr) {
      RefuseNullParam(site, "pasteAreas[j]");
      return TVL_OVRA_ERROR_INVALID_PARAM;
    }
    if (extras.borderCfgs != nullptr && border == nullptr) {
      RefuseNullParam(site, "borderCfgs[j]");
      return TVL_OVRA_ERROR_INVALID_PARAM;
    }
    // Uses the same conversion as a single operation, now with this region's own destination
    // picture, border and paste area but the shared resize configuration.
    if (!ConvertUserResizeCfgToKompiResizeInfo(dest, extras.resizeConfig, border, paste, region.resize_info)) {
      return TVL_OVRA_ERROR_INVALID_PARAM;
    }
    if (paste != nullptr) {
      region.dest_top_offset = paste->top;
      region.dest_left_offset = paste->left;
    }
    if (border != nullptr) {
      // Moves the resized picture inward by the border. With 16 pixels left and 8 above, the 608 x
      // 464 picture of a 640 x 480 destination starts at column 16 and row 8, leaving the frame
      // around it to be filled.
      region.dest_top_offset = border->ovraBorderConfig.top;
      region.dest_left_offset = border->ovraBorderConfig.left;
      FillRegionTail(region, *border);
    }
  }
  return TVL_OVRA_SUCCESS;
}

// The bridge call of a batch, its lines under `site`, the builder's.
int32_t CallBatchBridge(const log::CallSite& site, int32_t channel, const ko_vpc_pic_info* sources[], uint32_t size,
                        ko_vpc_crop_resize_paste_region* regions, uint32_t* roiNums, uint32_t total, void* stream) {
  // This overload and the next differ in the region type and the bridge, and ProcessBatch selects
  // one through the type of its region vector. `total` appears only in the log line: the bridge
  // learns the number of regions from roiNums.
  TVL_LOGI_AT(site,
              "start to call ko_mpi_vpc_batch_crop_resize_paste_for_tvl interface, channel id is %d, total dst size "
              "is %u",
              channel, total);
  const int32_t ret = ko_mpi_vpc_batch_crop_resize_paste_for_tvl(channel, sources, size, regions, roiNums, stream);
  if (ret != 0) {
    TVL_LOGE_CALL_AT(site, "%scall ko_mpi_vpc_batch_crop_resize_paste_for_tvl failed, channel id is %d", channel);
  } else {
    TVL_LOGI_AT(site, "call ko_mpi_vpc_batch_crop_resize_paste_for_tvl success, channel id is %d", channel);
  }
  return ret;
}

// The border counterpart, chosen for ko_vpc_crop_resize_border_region. The order of arguments has
// to stay identical to the paste overload, since the same template call serves both.
int32_t CallBatchBridge(const log::CallSite& site, int32_t channel, const ko_vpc_pic_info* sources[], uint32_t size,
                        ko_vpc_crop_resize_border_region* regions, uint32_t* roiNums, uint32_t total, void* stream) {
  TVL_LOGI_AT(site,
              "start to call ko_mpi_vpc_batch_crop_resize_make_border_for_tvl interface,channel id is %d, total dst "
              "size is %u",
              channel, total);
  const int32_t ret =
      ko_mpi_vpc_batch_crop_resize_make_border_for_tvl(channel, sources, size, regions, roiNums, stream);
  if (ret != 0) {
    TVL_LOGE_CALL_AT(site, "%scall ko_mpi_vpc_batch_crop_resize_make_border_for_tvl failed, channel id is %d", channel);
  } else {
    TVL_LOGI_AT(site, "call ko_mpi_vpc_batch_crop_resize_make_border_for_tvl success, channel id is %d", channel);
  }
  return ret;
}

// The source batch holds at least `size` pictures and `size` is not 0.
bool CheckSrcBatchSize(uint32_t srcBatch, uint32_t size) { return SourceBatchHolds(TVL_CALL_SITE, srcBatch, size); }

// The destination batch holds a picture for every region; false after the
// line and "EH0001" report.
bool CheckDstBatchSize(uint32_t dstBatch, uint64_t total) {
  // Compared in 64 bits, so a total beyond the 32-bit range is seen in full. A destination batch
  // with more pictures than regions passes, and the surplus pictures are not touched by the region
  // builder.
  if (dstBatch >= total) return true;
  // For the texts only, which print 32-bit numbers: a total of 4294967301 is shown as 4294967295
  // instead of being cut down to a misleading 5.
  const uint32_t shown = total > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(total);
  TVL_LOGE("%s[Check][BatchSize]dstBatchPicDescs batchSize less than total size, batch size = %u, size = %u.", dstBatch,
           shown);
  // Enough for the longest text: 28 characters before the number, up to ten digits, the closing
  // bracket and the terminator make 40.
  char reason[64];
  std::snprintf(reason, sizeof(reason), "less than totalRoiNums size[%u]", shown);
  log::ReportInvalidNumber("dstBatchPicDescs batchSize", dstBatch, reason);
  return false;
}

// The batch builder of both region kinds, its lines under `site`.
template <typename Region>
tvlovraError ProcessBatch(const log::CallSite& site, int32_t channel, tvlovraBatchPicDesc* src, uint32_t* roiNums,
                          uint32_t size, tvlovraBatchPicDesc* dst, tvlovraRoiConfig* cropAreas[],
                          const BatchExtras& extras, void* stream) {
  // Counts bounded by the pictures each batch was made for, as on the kernel
  // path.
  if (!CheckSrcBatchSize(BatchCount(*src), size)) return TVL_OVRA_ERROR_INVALID_PARAM;
  // Given its full size at once and not grown later, because sourcePointers keeps addresses of its
  // elements; a reallocation would leave them dangling.
  std::vector<ko_vpc_pic_info> sources(size);
  std::vector<const ko_vpc_pic_info*> sourcePointers(size);
  // 64-bit: a wrapped total would pass the destination check while the
  // media library reads as many regions as the unchanged counts say.
  uint64_t total = 0;
  for (uint32_t i = 0; i < size; ++i) {
    sources[i] = ConvertUserPicDescToKompiVpcPicInfo(src->picDescs[i], true);
    sourcePointers[i] = &sources[i];
    // Counts of 4294967295 and 2 add up to 4294967297 here, where a 32-bit sum would come to 1 and
    // slip past a destination batch of one picture.
    total += roiNums[i];
  }
  // Must come before the regions are built: it bounds the size of the vector and the reads of the
  // destination pictures. As the batch count is a 32-bit number, it also makes the narrowing of
  // the total in the bridge call lossless.
  if (!CheckDstBatchSize(BatchCount(*dst), total)) return TVL_OVRA_ERROR_INVALID_PARAM;
  std::vector<Region> regions;
  // If all counts are 0, this builds nothing and succeeds, and the bridge is still called with an
  // empty region array. On a refused region the operation ends with nothing queued.
  const tvlovraError ret = BuildBatchRegions(site, dst, total, cropAreas, extras, regions);
  if (ret != TVL_OVRA_SUCCESS) return ret;
  return CallBatchBridge(site, channel, sourcePointers.data(), size, regions.data(), roiNums,
                         static_cast<uint32_t>(total), stream);
}

// The batch crop family (crop, crop-resize, with or without paste areas).
tvlovraError ProcessBatchCropResizePaste(int32_t channel, tvlovraBatchPicDesc* src, uint32_t* roiNums, uint32_t size,
                                         tvlovraBatchPicDesc* dst, tvlovraRoiConfig* cropAreas[],
                                         const BatchExtras& extras, void* stream) {
  // The explicit region type decides everything that follows: the record built for each region and
  // the overload of CallBatchBridge. The call site is taken here so that the template's lines
  // carry this function's name in place of the template's.
  return ProcessBatch<ko_vpc_crop_resize_paste_region>(TVL_CALL_SITE, channel, src, roiNums, size, dst, cropAreas,
                                                       extras, stream);
}

// The batch crop-resize with a border per region.
tvlovraError ProcessBatchCropResizeBorder(int32_t channel, tvlovraBatchPicDesc* src, uint32_t* roiNums, uint32_t size,
                                          tvlovraBatchPicDesc* dst, tvlovraRoiConfig* cropAreas[],
                                          const BatchExtras& extras, void* stream) {
  // Same path as the paste family, but the border region type leads to the border bridge and makes
  // FillRegionTail store the border type and fill values.
  return ProcessBatch<ko_vpc_crop_resize_border_region>(TVL_CALL_SITE, channel, src, roiNums, size, dst, cropAreas,
                                                        extras, stream);
}

}  // namespace

// The frame of a single crop-family operation: the checks in order, the
// VPC channel, the builder.
#define TVL_V300_CROP(START, ...)                                                                              \
  TVL_LOGI(START);                                                                                             \
  if (!AllPresent(TVL_CALL_SITE, {__VA_ARGS__}, true)) return TVL_OVRA_ERROR_INVALID_PARAM;                   \
  int32_t channel = 0;                                                                                         \
  const tvlovraError lookup = GetKompiChannel(channelDesc, kModeVpc, &channel);                               \
  if (lookup != TVL_OVRA_SUCCESS) return lookup

// The macro at the start declares `channel` and `lookup` in this method and returns early when a
// pointer is missing or no VPC channel was created. With neither a resize nor a paste
// configuration, the cropped area is described as filling the whole destination with interpolation
// 0.
tvlovraError ImageProcessorV300::tvlovraVpcCropAsync(tvlovraChannelDesc* channelDesc, tvlovraPicDesc* inputDesc,
                                                     tvlovraPicDesc* outputDesc, tvlovraRoiConfig* cropArea,
                                                     void* stream) {
  TVL_V300_CROP("start to execute tvlovraVpcCropAsync", {channelDesc != nullptr, "channelDesc"},
                {inputDesc != nullptr, "inputDesc"}, {outputDesc != nullptr, "outputDesc"},
                {cropArea != nullptr, "cropArea"});
  return ProcessCropResizePaste(channel, *inputDesc, *outputDesc, *cropArea, nullptr, nullptr, stream);
}

// Differs from the plain crop only in the interpolation, which is mapped through the table; the
// target size is the destination picture's in both. A value outside 0 to 5 is refused before
// anything is queued.
tvlovraError ImageProcessorV300::tvlovraVpcCropResizeAsync(tvlovraChannelDesc* channelDesc, tvlovraPicDesc* inputDesc,
                                                           tvlovraPicDesc* outputDesc, tvlovraRoiConfig* cropArea,
                                                           tvlovraResizeConfig* resizeConfig, void* stream) {
  TVL_V300_CROP("start to execute tvlovraVpcCropResizeAsync", {channelDesc != nullptr, "channelDesc"},
                {inputDesc != nullptr, "inputDesc"}, {outputDesc != nullptr, "outputDesc"},
                {cropArea != nullptr, "cropArea"}, {resizeConfig != nullptr, "resizeConfig"});
  return ProcessCropResizePaste(channel, *inputDesc, *outputDesc, *cropArea, resizeConfig, nullptr, stream);
}

// The paste area gives both position and size of the result. A crop of 100 x 100 with a paste area
// of 50 x 50 is therefore described as a resize to 50 x 50, with interpolation 0 as there is no
// resize configuration.
tvlovraError ImageProcessorV300::tvlovraVpcCropAndPasteAsync(tvlovraChannelDesc* channelDesc,
                                                             tvlovraPicDesc* inputDesc, tvlovraPicDesc* outputDesc,
                                                             tvlovraRoiConfig* cropArea, tvlovraRoiConfig* pasteArea,
                                                             void* stream) {
  TVL_V300_CROP("start to execute tvlovraVpcCropAndPasteAsync.", {channelDesc != nullptr, "channelDesc"},
                {inputDesc != nullptr, "inputDesc"}, {outputDesc != nullptr, "outputDesc"},
                {cropArea != nullptr, "cropArea"}, {pasteArea != nullptr, "pasteArea"});
  return ProcessCropResizePaste(channel, *inputDesc, *outputDesc, *cropArea, nullptr, pasteArea, stream);
}

// Combines the two variants above: size and offset come from the paste area, the interpolation
// from the resize configuration.
tvlovraError ImageProcessorV300::tvlovraVpcCropResizePasteAsync(tvlovraChannelDesc* channelDesc,
                                                                tvlovraPicDesc* inputDesc, tvlovraPicDesc* outputDesc,
                                                                tvlovraRoiConfig* cropArea,
                                                                tvlovraRoiConfig* pasteArea,
                                                                tvlovraResizeConfig* resizeConfig, void* stream) {
  TVL_V300_CROP("start to execute tvlovraVpcCropResizePasteAsync.", {channelDesc != nullptr, "channelDesc"},
                {inputDesc != nullptr, "inputDesc"}, {outputDesc != nullptr, "outputDesc"},
                {cropArea != nullptr, "cropArea"}, {resizeConfig != nullptr, "resizeConfig"},
                {pasteArea != nullptr, "pasteArea"});
  return ProcessCropResizePaste(channel, *inputDesc, *outputDesc, *cropArea, resizeConfig, pasteArea, stream);
}

// The frame of a batch operation: the checks in order, then size, the VPC
// channel, the builder.
#define TVL_V300_BATCH(START, ...)                                                                             \
  TVL_LOGI(START);                                                                                             \
  if (!AllPresent(TVL_CALL_SITE,                                                                               \
                  {{channelDesc != nullptr, "channelDesc"},                                                    \
                   {srcBatchPicDescs != nullptr, "srcBatchPicDescs"},                                          \
                   {dstBatchPicDescs != nullptr, "dstBatchPicDescs"},                                          \
                   {roiNums != nullptr, "roiNums"},                                                            \
                   {cropAreas != nullptr, "cropAreas"} __VA_ARGS__},                                           \
                  true) ||                                                                                     \
      !SizePositive(TVL_CALL_SITE, size, "size")) {                                                            \
    return TVL_OVRA_ERROR_INVALID_PARAM;                                                                       \
  }                                                                                                            \
  int32_t channel = 0;                                                                                         \
  const tvlovraError lookup = GetKompiChannel(channelDesc, kModeVpc, &channel);                               \
  if (lookup != TVL_OVRA_SUCCESS) return lookup

// The batch operations differ only in which BatchExtras members they set. The batches, the counts,
// the crop areas and a non-zero size are checked by the macro; the entries of the arrays are
// checked later, while the regions are built.
tvlovraError ImageProcessorV300::tvlovraVpcBatchCropAsync(tvlovraChannelDesc* channelDesc,
                                                          tvlovraBatchPicDesc* srcBatchPicDescs, uint32_t* roiNums,
                                                          uint32_t size, tvlovraBatchPicDesc* dstBatchPicDescs,
                                                          tvlovraRoiConfig* cropAreas[], void* stream) {
  // The argument after the comma is empty on purpose: the macro pastes it directly behind the last
  // standard check, so nothing is added to the list.
  TVL_V300_BATCH("start to execute tvlovraVpcBatchCropAsync.", );
  return ProcessBatchCropResizePaste(channel, srcBatchPicDescs, roiNums, size, dstBatchPicDescs, cropAreas,
                                     BatchExtras{}, stream);
}

tvlovraError ImageProcessorV300::tvlovraVpcBatchCropResizeAsync(tvlovraChannelDesc* channelDesc,
                                                                tvlovraBatchPicDesc* srcBatchPicDescs,
                                                                uint32_t* roiNums, uint32_t size,
                                                                tvlovraBatchPicDesc* dstBatchPicDescs,
                                                                tvlovraRoiConfig* cropAreas[],
                                                                tvlovraResizeConfig* resizeConfig, void* stream) {
  // The empty argument between the two commas supplies the comma that separates the extra check
  // from the standard ones, since the macro writes none itself. Without it the initializer list
  // would not compile.
  TVL_V300_BATCH("start to execute tvlovraVpcBatchCropResizeAsync", , {resizeConfig != nullptr, "resizeConfig"});
  BatchExtras extras;
  // The remaining extras stay null, so every region fills its own destination picture from the top
  // left corner.
  extras.resizeConfig = resizeConfig;
  return ProcessBatchCropResizePaste(channel, srcBatchPicDescs, roiNums, size, dstBatchPicDescs, cropAreas, extras,
                                     stream);
}

// Needs one paste area for each region, in the same order as the crop areas; a null entry is
// refused. Without a resize configuration the interpolation stays 0 for all regions.
tvlovraError ImageProcessorV300::tvlovraVpcBatchCropAndPasteAsync(tvlovraChannelDesc* channelDesc,
                                                                  tvlovraBatchPicDesc* srcBatchPicDescs,
                                                                  uint32_t* roiNums, uint32_t size,
                                                                  tvlovraBatchPicDesc* dstBatchPicDescs,
                                                                  tvlovraRoiConfig* cropAreas[],
                                                                  tvlovraRoiConfig* pasteAreas[], void* stream) {
  TVL_V300_BATCH("start to execute tvlovraVpcBatchCropAndPasteAsync.", , {pasteAreas != nullptr, "pasteAreas"});
  BatchExtras extras;
  extras.pasteAreas = pasteAreas;
  return ProcessBatchCropResizePaste(channel, srcBatchPicDescs, roiNums, size, dstBatchPicDescs, cropAreas, extras,
                                     stream);
}

// Each region takes its size and position from its own paste area, while all regions share the one
// interpolation.
tvlovraError ImageProcessorV300::tvlovraVpcBatchCropResizePasteAsync(
    tvlovraChannelDesc* channelDesc, tvlovraBatchPicDesc* srcBatchPicDescs, uint32_t* roiNums, uint32_t size,
    tvlovraBatchPicDesc* dstBatchPicDescs, tvlovraRoiConfig* cropAreas[], tvlovraRoiConfig* pasteAreas[],
    tvlovraResizeConfig* resizeConfig, void* stream) {
  TVL_V300_BATCH("start to execute tvlovraVpcBatchCropResizePasteAsync.", , {resizeConfig != nullptr, "resizeConfig"},
                 {pasteAreas != nullptr, "pasteAreas"});
  BatchExtras extras;
  extras.pasteAreas = pasteAreas;
  extras.resizeConfig = resizeConfig;
  return ProcessBatchCropResizePaste(channel, srcBatchPicDescs, roiNums, size, dstBatchPicDescs, cropAreas, extras,
                                     stream);
}

// The only batch operation on the border path. Each border is taken out of its destination
// picture, so the picture sizes given by the caller include the frame; a border larger than its
// picture is refused while the regions are built.
tvlovraError ImageProcessorV300::tvlovraVpcBatchCropResizeMakeBorderAsync(
    tvlovraChannelDesc* channelDesc, tvlovraBatchPicDesc* srcBatchPicDescs, uint32_t* roiNums, uint32_t size,
    tvlovraBatchPicDesc* dstBatchPicDescs, tvlovraRoiConfig* cropAreas[], tvlovraBorderConfig* borderCfgs[],
    tvlovraResizeConfig* resizeConfig, void* stream) {
  TVL_V300_BATCH("start to execute tvlovraVpcBatchCropResizeMakeBorderAsync.", ,
                 {resizeConfig != nullptr, "resizeConfig"}, {borderCfgs != nullptr, "borderCfgs"});
  BatchExtras extras;
  extras.borderCfgs = borderCfgs;
  extras.resizeConfig = resizeConfig;
  return ProcessBatchCropResizeBorder(channel, srcBatchPicDescs, roiNums, size, dstBatchPicDescs, cropAreas, extras,
                                      stream);
}

// The answer of a single-picture vision bridge: a failure logged and
// reported as a call error, a success logged.
#define TVL_V300_ANSWER(ret, FAIL, ...) \
  do {                                   \
    if ((ret) != 0) {                    \
      TVL_LOGE_CALL(FAIL, channel);      \
      return (ret);                      \
    }                                    \
    TVL_LOGI(__VA_ARGS__);               \
  } while (0)

// Scales the whole source picture through a bridge of its own, with no region record. The mapped
// interpolation is passed as a plain argument.
tvlovraError ImageProcessorV300::tvlovraVpcResizeAsync(tvlovraChannelDesc* channelDesc, tvlovraPicDesc* inputDesc,
                                                       tvlovraPicDesc* outputDesc, tvlovraResizeConfig* resizeConfig,
                                                       void* stream) {
  TVL_V300_CROP("start to execute tvlovraVpcResizeAsync", {channelDesc != nullptr, "channelDesc"},
                {inputDesc != nullptr, "inputDesc"}, {outputDesc != nullptr, "outputDesc"},
                {resizeConfig != nullptr, "resizeConfig"});
  const ko_vpc_pic_info source = ConvertUserPicDescToKompiVpcPicInfo(*inputDesc, true);
  // A local record: nothing in it is copied back to outputDesc after the call.
  ko_vpc_pic_info dest = ConvertUserPicDescToKompiVpcPicInfo(*outputDesc, false);
  uint32_t interpolation = 0;
  // Refused after the channel lookup but before the bridge call, so a bad interpolation leaves the
  // stream without new work.
  if (!MappedInterpolation(*resizeConfig, interpolation, TVL_CALL_SITE)) return TVL_OVRA_ERROR_INVALID_PARAM;
  TVL_LOGI("start to call ko_mpi_vpc_resize_for_tvl, channel id is %d, interpolation is %u", channel, interpolation);
  // Factors 0: the output size is the destination picture's.
  const int32_t ret = ko_mpi_vpc_resize_for_tvl(channel, &source, &dest, 0.0, 0.0, interpolation, stream);
  // The macro returns the bridge's code from this method on failure, so the return below is
  // reached only on success. It also expects a local named `channel`.
  TVL_V300_ANSWER(ret, "%scall ko_mpi_vpc_resize_for_tvl fail, channel id is %d",
                  "call ko_mpi_vpc_resize_for_tvl success, channel id is %d", channel);
  return TVL_OVRA_SUCCESS;
}

tvlovraError ImageProcessorV300::tvlovraVpcConvertColorAsync(tvlovraChannelDesc* channelDesc,
                                                             tvlovraPicDesc* inputDesc, tvlovraPicDesc* outputDesc,
                                                             void* stream) {
  TVL_V300_CROP("start to execute tvlovraVpcConvertColorAsync", {channelDesc != nullptr, "channelDesc"},
                {inputDesc != nullptr, "inputDesc"}, {outputDesc != nullptr, "outputDesc"});
  const ko_vpc_pic_info source = ConvertUserPicDescToKompiVpcPicInfo(*inputDesc, true);
  ko_vpc_pic_info dest = ConvertUserPicDescToKompiVpcPicInfo(*outputDesc, false);
  // Handed over all zero. A matrix from the descriptor's parameters is not read here:
  // CreateKompiChannel sets it on the VPC channel when the channel is created, so changing the
  // parameter afterwards has no effect on this call.
  ko_csc_conf csc{};
  TVL_LOGI("start to call ko_mpi_vpc_convert_color_for_tvl, channel id is %d", channel);
  const int32_t ret = ko_mpi_vpc_convert_color_for_tvl(channel, &source, &dest, &csc, stream);
  TVL_V300_ANSWER(ret, "%scall ko_mpi_vpc_convert_color_for_tvl fail, channel id is %d",
                  "call ko_mpi_vpc_convert_color_for_tvl success, channel id is %d", channel);
  return TVL_OVRA_SUCCESS;
}

// Written out instead of using the crop macro, because the test of `reserve` belongs between the
// pointer checks and the channel lookup. A call with a reserve argument is thus refused the same
// way whether or not the channel exists.
tvlovraError ImageProcessorV300::tvlovraVpcPyrDownAsync(tvlovraChannelDesc* channelDesc, tvlovraPicDesc* inputDesc,
                                                        tvlovraPicDesc* outputDesc, void* reserve, void* stream) {
  TVL_LOGI("start to execute tvlovraVpcPyrDownAsync");
  if (!AllPresent(TVL_CALL_SITE,
                  {{channelDesc != nullptr, "channelDesc"},
                   {inputDesc != nullptr, "inputDesc"},
                   {outputDesc != nullptr, "outputDesc"}},
                  true)) {
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  // The argument is accepted only as null.
  if (reserve != nullptr) {
    TVL_LOGE("%s[Check][Reserve]paramete reserve must be null.");
    log::ReportNullParam("reserve");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  int32_t channel = 0;
  const tvlovraError lookup = GetKompiChannel(channelDesc, kModeVpc, &channel);
  if (lookup != TVL_OVRA_SUCCESS) return lookup;
  const ko_vpc_pic_info source = ConvertUserPicDescToKompiVpcPicInfo(*inputDesc, true);
  ko_vpc_pic_info dest = ConvertUserPicDescToKompiVpcPicInfo(*outputDesc, false);
  int8_t kernel[5][5];
  // The call gets a copy on the stack, so the constant table is not handed out.
  std::memcpy(kernel, kPyrDownKernel, sizeof(kernel));
  ko_vpc_make_border_info border{};
  // Two pixels on all four sides. The border type and the fill values stay 0 from the
  // initialisation above.
  border.top = border.bottom = border.left = border.right = kPyrDownBorder;
  TVL_LOGI("start to call ko_mpi_vpc_pyrdown_for_tvl, channel id is %d", channel);
  const int32_t ret =
      ko_mpi_vpc_pyrdown_for_tvl(channel, &source, &dest, kPyrDownLevel, kernel, kPyrDownDivisor, border, stream);
  TVL_V300_ANSWER(ret, "%scall ko_mpi_vpc_pyrdown_for_tvl fail, channel id is %d",
                  "end to execute tvlovraVpcPyrDownAsync");
  return TVL_OVRA_SUCCESS;
}

tvlovraError ImageProcessorV300::tvlovraVpcEqualizeHistAsync(tvlovraChannelDesc* channelDesc,
                                                             tvlovraPicDesc* inputDesc, tvlovraPicDesc* outputDesc,
                                                             tvlovraLutMap* lutMap, void* stream) {
  // The last check repeats the null test of lutMap because the whole list is evaluated before
  // AllPresent looks at it; without the repetition a null lutMap would be dereferenced while the
  // list is being built.
  TVL_V300_CROP("start to execute tvlovraVpcEqualizeHistAsync.", {channelDesc != nullptr, "channelDesc"},
                {inputDesc != nullptr, "inputDesc"}, {outputDesc != nullptr, "outputDesc"},
                {lutMap != nullptr, "lutMap"}, {lutMap != nullptr && lutMap->ovraLutMap.map != 0, "lutMap->ovraLutMap.map"});
  const ko_vpc_pic_info source = ConvertUserPicDescToKompiVpcPicInfo(*inputDesc, true);
  ko_vpc_pic_info dest = ConvertUserPicDescToKompiVpcPicInfo(*outputDesc, false);
  ko_vpc_lut_remap lut{};
  // The table is read by the processor during this call, not by the stream later, so it must be
  // readable from here and hold at least sizeof(lut.lut_map) bytes. Changes the caller makes to it
  // after the return do not reach this record.
  std::memcpy(lut.lut_map, AsPointer(lutMap->ovraLutMap.map), sizeof(lut.lut_map));
  TVL_LOGI("start to call ko_mpi_vpc_equalize_hist_for_tvl, channel id is %d", channel);
  const int32_t ret = ko_mpi_vpc_equalize_hist_for_tvl(channel, &source, &dest, &lut, stream);
  TVL_V300_ANSWER(ret, "%scall ko_mpi_vpc_equalize_hist_for_tvl fail, channel id is %d",
                  "end to execute tvlovraVpcEqualizeHistAsync");
  return TVL_OVRA_SUCCESS;
}

// Source and destination go over with their own sizes, and the border record is built from the
// configuration at the call. Unlike in the batch variant, no resize size is derived from the
// border here.
tvlovraError ImageProcessorV300::tvlovraVpcMakeBorderAsync(tvlovraChannelDesc* channelDesc, tvlovraPicDesc* inputDesc,
                                                           tvlovraPicDesc* outputDesc,
                                                           tvlovraBorderConfig* borderConfig, void* stream) {
  TVL_V300_CROP("start to execute tvlovraVpcMakeBorderAsync.", {channelDesc != nullptr, "channelDesc"},
                {inputDesc != nullptr, "inputDesc"}, {outputDesc != nullptr, "outputDesc"},
                {borderConfig != nullptr, "borderConfig"});
  const ko_vpc_pic_info source = ConvertUserPicDescToKompiVpcPicInfo(*inputDesc, true);
  ko_vpc_pic_info dest = ConvertUserPicDescToKompiVpcPicInfo(*outputDesc, false);
  TVL_LOGI("start to call ko_mpi_vpc_copy_make_border_for_tvl interface, channel id is %d", channel);
  const int32_t ret = ko_mpi_vpc_copy_make_border_for_tvl(channel, &source, &dest, ToBorderInfo(*borderConfig), stream);
  TVL_V300_ANSWER(ret, "%scall ko_mpi_vpc_copy_make_border_for_tvl failed, channel id is %d",
                  "call ko_mpi_vpc_copy_make_border_for_tvl success, channel id is %d", channel);
  return TVL_OVRA_SUCCESS;
}

tvlovraError ImageProcessorV300::tvlovraVpcCalcHistAsync(tvlovraChannelDesc* channelDesc, tvlovraPicDesc* srcPicDesc,
                                                         tvlovraHist* hist, void* reserve, void* stream) {
  TVL_LOGI("start to execute tvlovraVpcCalcHistAsync");
  // The two address checks guard against a null `hist` themselves, as the list is evaluated in
  // full before the first result is examined.
  if (!AllPresent(TVL_CALL_SITE,
                  {{channelDesc != nullptr, "channelDesc"},
                   {srcPicDesc != nullptr, "srcPicDesc"},
                   {hist != nullptr, "hist"},
                   {hist != nullptr && hist->ovraHistDesc.hist != 0, "hist->ovraHistDesc.hist"},
                   {hist != nullptr && hist->shareBuffer.data != 0, "hist->shareBuffer.data"}},
                  true)) {
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  if (reserve != nullptr) {
    TVL_LOGE_INNER("%s[Check][Reserve]reserve param must be null, but addr = %p.", reserve);
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  int32_t channel = 0;
  const tvlovraError lookup = GetKompiChannel(channelDesc, kModeVpc, &channel);
  if (lookup != TVL_OVRA_SUCCESS) return lookup;
  // The one vision operation whose source is not made even, so the last column or row of an
  // odd-sized picture is still part of the histogram's input.
  const ko_vpc_pic_info source = ConvertUserPicDescToKompiVpcPicInfo(*srcPicDesc, false);
  // The bridge takes a 32-bit length; the copy further down uses the buffer's length field
  // directly.
  const uint32_t length = static_cast<uint32_t>(hist->shareBuffer.length);
  TVL_LOGI("start to call ko_mpi_vpc_calc_hist_for_tvl, channel id is %d", channel);
  // The histogram is written to the share buffer, not to the caller's address. In the host mode
  // the copy below brings it over; it is queued on the same stream and after this call, so that it
  // runs once the histogram is there.
  const int32_t ret = ko_mpi_vpc_calc_hist_for_tvl(channel, &source, AsPointer(hist->shareBuffer.data), length, stream);
  TVL_V300_ANSWER(ret, "%scall ko_mpi_vpc_calc_hist_for_tvl fail, channel id is %d",
                  "call ko_mpi_vpc_calc_hist_for_tvl success, channel id is %d", channel);
  if (GetRunMode() == kRunModeHost) {
    // On the device the histogram's host pointer is its device buffer.
    const rtError_t copied = rtMemcpyAsync(AsPointer(hist->ovraHistDesc.hist), hist->shareBuffer.length,
                                           AsPointer(hist->shareBuffer.data), hist->shareBuffer.length,
                                           kCopyDeviceToHost, stream);
    // The histogram itself is already queued at this point and is not taken back; the caller gets
    // the code of the failed copy.
    if (copied != RT_ERROR_NONE) {
      LogRtsFailure(TVL_CALL_SITE, "rtMemcpyAsync", copied);
      return copied;
    }
  }
  // In the host mode the result is not yet at the caller's address when the method returns: it
  // arrives when the stream has run the copy, so the target must stay valid until then.
  TVL_LOGI("end to execute tvlovraVpcCalcHistAsync");
  return TVL_OVRA_SUCCESS;
}

// ---------------------------------------------------------------------------
// JPEG.

tvlovraError ImageProcessorV300::tvlovraJpegDecodeAsync(tvlovraChannelDesc* channelDesc, const void* data,
                                                        uint32_t size, tvlovraPicDesc* outputDesc, void* stream) {
  TVL_LOGI("start to execute tvlovraJpegDecodeAsync, size is %u", size);
  if (!AllPresent(TVL_CALL_SITE,
                  {{channelDesc != nullptr, "channelDesc"}, {data != nullptr, "data"},
                   {outputDesc != nullptr, "outputDesc"}},
                  true) ||
      !SizePositive(TVL_CALL_SITE, size, "size")) {
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  int32_t channel = 0;
  const tvlovraError lookup = GetKompiChannel(channelDesc, kModeJpegd, &channel);
  if (lookup != TVL_OVRA_SUCCESS) return lookup;
  // Only the address and the length of the JPEG data are handed over; this method does not read
  // the data itself.
  ko_img_stream_enhance input{};
  input.type = KO_PT_JPEG;
  input.device_addr = AsAddress(data);
  input.device_data_len = size;
  // Goes in with the caller's picture settings and comes back with the fields that are copied to
  // outputDesc below, which is why it is not const.
  ko_pic_info picture = ConvertUserPicDescToKompiPicInfo(*outputDesc);
  TVL_LOGI("start to call ko_mpi_jpegd_decode_for_tvl, channel id is %d", channel);
  const int32_t ret = ko_mpi_jpegd_decode_for_tvl(channel, &input, &picture, stream);
  // Returning here leaves outputDesc as the caller filled it, because the fields are written back
  // only after a success.
  if (ret != 0) {
    TVL_LOGE_CALL("%scall ko_mpi_jpegd_decode_for_tvl fail, channel id is %d", channel);
    return ret;
  }
  // The address stays the caller's.
  tcore::ovra::OvraPicDesc& pic = outputDesc->ovraPicDesc;
  // The size, the extent, the strides and the format are taken as the bridge left them, so the
  // caller sees what the picture record holds after the call. They are valid on return, whereas
  // the pixels come with the stream's work.
  pic.size = picture.picture_buffer_size;
  pic.width = picture.picture_width;
  pic.height = picture.picture_height;
  pic.widthStride = picture.picture_width_stride;
  pic.heightStride = picture.picture_height_stride;
  pic.format = RawBits(picture.picture_format);
  TVL_LOGI("call ko_mpi_jpegd_decode_for_tvl success, channel id is %d", channel);
  return TVL_OVRA_SUCCESS;
}

tvlovraError ImageProcessorV300::tvlovraJpegEncodeAsync(tvlovraChannelDesc* channelDesc, tvlovraPicDesc* inputDesc,
                                                        const void* data, uint32_t* size, tvlovraJpegeConfig* config,
                                                        void* stream) {
  TVL_LOGI("start to execute tvlovraJpegEncodeAsync.");
  // The length word lives in the share buffer in both run modes: the first
  // word of the channel image holds the notify id of the channel's PNG
  // decodes.
  if (!AllPresent(TVL_CALL_SITE,
                  {{channelDesc != nullptr, "channelDesc"},
                   {channelDesc != nullptr && channelDesc->dataBuffer.data != 0, "channelDesc->dataBuffer.data"},
                   {channelDesc != nullptr && channelDesc->shareBuffer.data != 0, "channelDesc->shareBuffer.data"},
                   {inputDesc != nullptr, "inputDesc"},
                   {data != nullptr, "data"},
                   {size != nullptr, "size"},
                   {config != nullptr, "config"}},
                  true) ||
      !SizePositive(TVL_CALL_SITE, *size, "*size")) {
    // The size test sits behind a short-circuit, so *size is read only when the pointer checks
    // passed. dataBuffer is checked too, though the steps below use the share buffer alone.
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  int32_t channel = 0;
  const tvlovraError lookup = GetKompiChannel(channelDesc, kModeJpege, &channel);
  if (lookup != TVL_OVRA_SUCCESS) return lookup;
  ko_venc_jpeg_param param{};
  param.qfactor = config->ovraJpegeConfig.level;
  // Sets the quality on the channel and takes no stream, so it is not queued with the frame. It
  // has to come before the frame is sent, and the level stays a setting of the channel rather than
  // of the one picture.
  int32_t ret = ko_mpi_venc_set_jpeg_param_for_tvl(channel, &param);
  if (ret != 0) {
    LogKompiFailure(TVL_CALL_SITE, "ko_mpi_venc_set_jpeg_param_for_tvl", ret);
    return ret;
  }
  const tcore::ovra::OvraPicDesc& pic = inputDesc->ovraPicDesc;
  ko_video_frame_info frame{};
  // A reference into `frame`, so the assignments below fill the record whose address the bridge
  // receives.
  ko_video_frame& v = frame.v_frame;
  v.width = pic.width;
  v.height = pic.height;
  v.frame_flags = 4;
  v.pixel_format = RawEnum<ko_pixel_format>(pic.format);
  v.frame_attr[3] = 1;
  // 64-bit: the chroma plane must not wrap into another buffer.
  const uint64_t chroma = pic.data + static_cast<uint64_t>(pic.widthStride) * pic.heightStride;
  // All three planes share the luma stride, and all three ext_addr2 entries hold the picture's
  // start address, not the plane addresses.
  for (size_t i = 0; i < 3; ++i) {
    v.width_stride[i] = pic.widthStride;
    v.ext_addr2[i] = pic.data;
  }
  v.virt_addr[0] = pic.data;
  // The second plane starts right behind the first: with a width stride of 1920 and a height
  // stride of 1080 it lies 2073600 bytes after pic.data. In 32 bits, strides of 65536 x 65536
  // would multiply to 0 and put it on top of the first plane. The third entry gets the same
  // address.
  v.virt_addr[1] = chroma;
  v.virt_addr[2] = chroma;
  ko_img_stream output{};
  output.type = KO_PT_JPEG;
  output.addr = AsAddress(data);
  // On entry *size is the capacity of the output buffer and is read now; later the queued copy
  // overwrites it with the encoded length. A caller that repeats an encode has to set the capacity
  // again.
  output.len = *size;
  ko_jpege_outsize_info lengthWord{};
  // The bridge writes the length here first, and the copy below carries it to the caller. The
  // descriptor has one such word, so on a shared stream each encode's copy must be queued before
  // the next encode overwrites it.
  lengthWord.size_addr = channelDesc->shareBuffer.data;
  lengthWord.size_len = kLengthWordBytes;
  TVL_LOGI("start to call ko_mpi_venc_send_jpege_frame_for_tvl, channel id is %d", channel);
  ret = ko_mpi_venc_send_jpege_frame_for_tvl(channel, &frame, &output, &lengthWord, stream);
  if (ret != 0) {
    TVL_LOGE_CALL("%scall ko_mpi_venc_send_jpege_frame_for_tvl fail, channel id is %d", channel);
    return ret;
  }
  // Either run mode needs the copy, since the length is written to the share buffer in both; only
  // the kind differs.
  const uint32_t kind = GetRunMode() == kRunModeHost ? kCopyDeviceToHost : kCopyDeviceToCaller;
  // Queued behind the encode on the same stream, as the word has no valid length before that.
  // *size keeps the capacity until the stream gets here, so the caller must keep the variable
  // alive and wait for the stream before reading it.
  const rtError_t copied = rtMemcpyAsync(size, kLengthWordBytes, AsPointer(lengthWord.size_addr), kLengthWordBytes,
                                         kind, stream);
  // The encode is already queued and stays so; the code only tells that the length will not reach
  // *size.
  if (copied != RT_ERROR_NONE) {
    LogRtsFailure(TVL_CALL_SITE, "rtMemcpyAsync", copied);
    return copied;
  }
  TVL_LOGI("call ko_mpi_venc_send_jpege_frame success, channel id is %d", channel);
  return TVL_OVRA_SUCCESS;
}

tvlovraError ImageProcessorV300::tvlovraJpegGetImageInfo(const void* data, uint32_t size, uint32_t* width,
                                                         uint32_t* height, int32_t* components,
                                                         tvlovraJpegFormat* format) {
  if (!AllPresent(TVL_CALL_SITE, {{data != nullptr, "data"}}, true)) return TVL_OVRA_ERROR_INVALID_PARAM;
  // Each output is optional. With none requested the answer is success without looking at the
  // data, so this result says nothing about whether the data is a JPEG.
  if (width == nullptr && height == nullptr && components == nullptr && format == nullptr) {
    TVL_LOGI("no need to get jpeg info");
    return TVL_OVRA_SUCCESS;
  }
  ko_vdec_stream input{};
  input.len = size;
  input.addr = AsAddress(data);
  ko_img_info info{};
  // `components` goes straight to the bridge, null or not, while the other three outputs are taken
  // from `info` afterwards and only when asked for.
  const int32_t ret = ko_mpi_ovra_get_image_info_for_tvl(KO_PT_JPEG, &input, &info, components);
  if (ret != 0) {
    LogKompiFailure(TVL_CALL_SITE, "ko_mpi_ovra_get_image_info_for_tvl", ret);
    return ret;
  }
  if (width != nullptr) *width = info.width;
  if (height != nullptr) *height = info.height;
  if (format != nullptr) {
    // kompiJpegFormatMap: the media library's raw formats as the descriptor
    // API's layouts (4:4:0 and grey change places).
    struct FormatPair {
      uint32_t raw;
      uint32_t layout;
    };
    // Only 3 and 4 change places, and the unknown format changes its number from 100 to 1000; the
    // others map to themselves.
    static constexpr FormatPair kompiJpegFormatMap[] = {{0, 0}, {1, 1}, {2, 2}, {3, 4},
                                                         {4, 3}, {5, 5}, {kRawFormatUnknown, kJpegFormatUnknown}};
    for (const FormatPair& pair : kompiJpegFormatMap) {
      // A raw format with no pair in the table leaves *format as the caller had it, and the method
      // still answers success.
      if (pair.raw == info.pixel_format) *format = static_cast<tvlovraJpegFormat>(pair.layout);
    }
  }
  return TVL_OVRA_SUCCESS;
}

// Needs no channel and no stream, so the answer is there on return. The bridge writes it to *size
// directly.
tvlovraError ImageProcessorV300::tvlovraJpegPredictEncSize(const tvlovraPicDesc* inputDesc,
                                                           const tvlovraJpegeConfig* config, uint32_t* size) {
  if (!AllPresent(TVL_CALL_SITE,
                  {{inputDesc != nullptr, "inputDesc"}, {config != nullptr, "config"}, {size != nullptr, "size"}},
                  true)) {
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  // Only the extent and the format are filled in; the addresses and strides stay 0, so the
  // estimate rests on these and the quality level and not on the pixels.
  ko_video_frame_info frame{};
  frame.v_frame.width = inputDesc->ovraPicDesc.width;
  frame.v_frame.height = inputDesc->ovraPicDesc.height;
  frame.v_frame.pixel_format = RawEnum<ko_pixel_format>(inputDesc->ovraPicDesc.format);
  ko_venc_jpeg_param param{};
  // The same level field that the encode sets on its channel, so the estimate fits an encode made
  // with the same configuration.
  param.qfactor = config->ovraJpegeConfig.level;
  const int32_t ret = ko_mpi_venc_get_jpege_predicted_size_for_tvl(&frame, &param, size);
  if (ret != 0) {
    LogKompiFailure(TVL_CALL_SITE, "ko_mpi_venc_get_jpege_predicted_size_for_tvl", ret);
    return ret;
  }
  return TVL_OVRA_SUCCESS;
}

// Works without a channel or stream: the JPEG data and the wanted output format go in, and the
// buffer size comes back in the picture record.
tvlovraError ImageProcessorV300::tvlovraJpegPredictDecSize(const void* data, uint32_t dataSize,
                                                           tvlovraPixelFormat outputPixelFormat, uint32_t* decSize) {
  if (!AllPresent(TVL_CALL_SITE, {{data != nullptr, "data"}, {decSize != nullptr, "decSize"}}, true)) {
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  ko_vdec_stream input{};
  input.len = dataSize;
  input.addr = AsAddress(data);
  // Carries only the wanted format on the way in. The bridge reports through the same record, and
  // *decSize is written only after a success.
  ko_pic_info picture{};
  picture.picture_format = RawEnum<ko_pixel_format>(static_cast<uint32_t>(outputPixelFormat));
  const int32_t ret = ko_mpi_ovra_get_pic_buf_size_for_tvl(KO_PT_JPEG, &input, &picture);
  if (ret != 0) {
    LogKompiFailure(TVL_CALL_SITE, "ko_mpi_ovra_get_pic_buf_size_for_tvl", ret);
    return ret;
  }
  *decSize = picture.picture_buffer_size;
  TVL_LOGI("picture format %d predict jpegd size is %u", static_cast<int32_t>(outputPixelFormat), *decSize);
  return TVL_OVRA_SUCCESS;
}

tvlovraError ImageProcessorV300::tvlovraSetResizeConfigInterpolation(tvlovraResizeConfig* resizeConfig,
                                                                     uint32_t interpolation) {
  TVL_LOGD("start to execute tvlovraSetResizeConfigInterpolation.");
  if (resizeConfig == nullptr) {
    LogNullParam(TVL_CALL_SITE, "resizeConfig");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  // The same limit that MappedInterpolation applies when the configuration is used. A refused
  // value leaves the configuration unchanged.
  if (interpolation > kMaxInterpolation) {
    TVL_LOGE("%sthe current interpolation[%u] is not support, only supporte [0,5]", interpolation);
    log::ReportInvalidNumber("interpolation", interpolation, "only supporte [0,5]");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  // Stores the descriptor API's own number; the mapping to the media library's happens at use.
  // Storing a mapped value would map it twice: 2 would become 1 here and then 0 at the operation.
  resizeConfig->ovraResizeConfig.interpolation = interpolation;
  return TVL_OVRA_SUCCESS;
}

}  // namespace ovra
}  // namespace tvl
