// Byte images of the vision pipeline configuration, and the block records
// that the executors hand to the configuration builder.
//
// Each payload below is the value of one element of a vision TLV node: the
// node builder copies it byte for byte (little-endian, no padding between
// the fields that the layout names), so every size and named offset is a
// device format pinned by the static_asserts at the end of this file. Bytes
// that no operation writes are reserved fields; the builder zeroes them once
// at construction.
//
// The block records (Normalize, Hsv, VpcClip, Enhance, Contrast, Filter,
// Affine, CoverRegion, OsdRegion, SplitPara) are filled by the executors and
// copied into the payloads whole or in part; where a payload is the image of
// one record (Hsv, Filter, Affine, the cover and OSD entries) it is that
// record's type.
//
// Plain records: not synchronised; their owner guards them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "FormatConfig.h"

namespace Ovra {
namespace Vpc {

// ---- block records of the executors ---------------------------------------

// One stripe of a split resize: inclusive input and output columns and rows.
struct SplitPara {
  uint32_t inLeft;
  uint32_t inRight;
  uint32_t inTop;
  uint32_t inBottom;
  uint32_t outLeft;
  uint32_t outRight;
  uint32_t outTop;
  uint32_t outBottom;
};

// Brightness: out = in x multiplier + additive term.
struct Enhance {
  uint8_t enable;
  uint8_t reserved[3];
  float additive;
  float multiplier;
};

// Contrast: the factor, then the means of channels 0, 1 and 2.
struct Contrast {
  uint8_t enable;
  uint8_t reserved[3];
  float values[4];
};

struct Normalize {
  uint8_t enable;
  uint8_t reserved[3];
  uint32_t normSwitch;
  float scale[3];
  float offset[3];
};

struct VpcClip {
  uint8_t enable;
  uint8_t mode;
  uint8_t reserved[2];
  float upper[3];
  float lower[3];
  float values[3];
  uint32_t valueSwitch;
};

// Hue and saturation; also the image of the Hsv element.
struct Hsv {
  uint8_t reserved;
  uint8_t hueEn;
  uint8_t satEn;
  uint8_t stageEn[2];  // both 1 when the block is set
  uint8_t reserved1[3];
  float saturation;
  float hue;
};

// The filter block, sent unchanged (after the builder sets enable). Words
// that hold either a float or an integer by edition keep its bit pattern.
struct Filter {
  uint8_t enable;
  uint8_t isSeparable;
  uint16_t reserved;
  uint32_t filterClass;
  uint32_t linearType;
  uint32_t rankType;
  uint32_t filterMode;
  uint32_t radiusX;
  uint32_t radiusY;
  uint32_t srcHeight;
  uint32_t srcWidth;
  uint32_t dstHeight;
  uint32_t dstWidth;
  uint32_t borderType;
  uint32_t padValue0[3];
  uint32_t padValue1[3];
  uint32_t coef[25];
  uint32_t scale;
  uint32_t delta;
};

// The affine (and remap) block. The builder sets enable and is3d and the two
// words after dstStride (cacheWord) in its copy.
struct Affine {
  uint8_t enable;
  uint8_t is3d;
  uint8_t reserved[2];
  uint32_t useMatrix;
  uint32_t affineMode;
  uint32_t is2d;
  uint32_t bilinear;
  uint32_t srcHeightM1;
  uint32_t srcWidthM1;
  uint32_t dstHeightM1;
  uint32_t dstWidthM1;
  uint32_t lutAddrLow;
  uint32_t lutAddrHigh;
  uint32_t lutStride;
  uint32_t dstAddrLow;
  uint32_t dstAddrHigh;
  uint32_t dstStride;
  uint32_t cacheWord[2];
  uint32_t coef[12];  // float bit patterns
  uint32_t srcDepthM1;
  uint32_t dstDepthM1;
  uint32_t borderType;
  uint32_t padValue[3];
  uint32_t reserved1;
  uint64_t reserved2;
};

struct CoverPoint {
  int32_t x;
  int32_t y;
};

// One cover region; also the image of one cover entry.
struct CoverRegion {
  uint8_t enable;
  uint8_t reserved[3];
  uint32_t colour;
  int32_t slope[6];  // point pairs (0,1) (0,2) (0,3) (1,2) (1,3) (2,3), Q14
  CoverPoint point[4];
};

// One on-screen-display region; also the image of one OSD entry.
struct OsdRegion {
  uint8_t enable;
  uint8_t reserved[3];
  uint32_t addrLow;
  uint32_t addrHigh;
  uint32_t stride;
  uint32_t height;
  uint32_t width;
  uint32_t startX;
  uint32_t endX;
  uint32_t startY;
  uint32_t endY;
  uint32_t innerFmt;
  uint32_t reserved0;
  uint32_t unused;  // not copied by the builder
  uint8_t reserved1;
  uint8_t reserved2[3];
  uint32_t bgAlpha;
  uint32_t fgAlpha;
  uint32_t invertEn0;
  uint32_t invertEn1;
  uint8_t cscEn;
  uint8_t reserved3[3];
  uint32_t cscCoef[24];
};

// ---- payloads of the pipeline frame ----------------------------------------

struct OutSize {
  uint32_t heightM1;
  uint32_t widthM1;
};

// Element 3.
struct Top {
  uint8_t start;
  uint8_t reserved[3];
  uint32_t in0HeightM1;
  uint32_t in0WidthM1;
  uint32_t in1HeightM1;
  uint32_t in1WidthM1;
  OutSize out[3];
  uint32_t in0Fmt;
  uint32_t in1Fmt;
  uint32_t outFmt[3];
  uint32_t bitWidth;
  uint32_t readType;
  uint32_t routeA;
  uint32_t routeB;
  uint32_t errMask;
  uint32_t intMerge;
};

struct CvdrRdPort {
  uint64_t addr;
  uint32_t lineSizeM1;
  uint32_t frameHeightM1;
  uint32_t strideM1;
  uint8_t reverse;
  uint8_t reserved[3];
  uint32_t du;
  uint32_t pixelFmt;
};

struct CvdrWrPort {
  uint64_t addr;
  uint32_t strideM1;
  uint32_t lineSizeM1;
  uint8_t reverse;
  uint8_t reserved[3];
  uint32_t pixelFmt;
};

constexpr uint32_t kCvdrRdPortNum = 11;
constexpr uint32_t kCvdrWrPortNum = 16;
constexpr uint32_t kCvdrRdNrNum = 5;

// Element 4: the DMA ports.
struct Cvdr {
  CvdrRdPort rd[kCvdrRdPortNum];
  CvdrWrPort wr[kCvdrWrPortNum];
  uint8_t rdNr[kCvdrRdNrNum][4];  // byte 2 of entry k: its read count
  uint8_t reserved[4];
};

// Element 5.
struct ChnCtrl {
  uint8_t affineMode;
  uint8_t cacheEn;
  uint8_t reserved[2];
  uint32_t cacheValue;
  uint8_t reserved1[40];
};

// Element 6.
struct PipeTop {
  uint32_t kernelFmt;
  uint32_t channelOut;
};

// Elements 9 and 22.
struct Csc {
  uint8_t enable;
  uint8_t alphaInsert;
  uint8_t byte2;
  uint8_t mode[5];  // bytes 0 to 4 of the converter's mode word
  uint8_t reserved[8];
  uint16_t word16;
  uint8_t reserved1[2];
  uint32_t coeff[24];
  uint8_t reserved2[32];
  uint32_t alpha;
};

// Elements 10 and 23.
struct UvDown {
  uint8_t enable;
  uint8_t reserved[3];
  uint32_t coeff[6];
  uint8_t outFlag[2];  // output groups only
  uint8_t reserved1[2];
};

// Elements 11 and 18: inclusive columns and rows relative to the read window.
struct Crop {
  uint32_t firstCol;
  uint32_t lastCol;
  uint32_t firstRow;
  uint32_t lastRow;
};

// ---- payloads of the processing blocks --------------------------------------

// Elements 12 and 17.
struct Padding {
  uint8_t enable;
  uint8_t reserved[11];
  uint32_t preMode;  // pre-padding only: 1, or 0 for border type 3
  uint32_t borderType;
  uint32_t bottom;
  uint32_t top;
  uint32_t right;
  uint32_t left;
  uint32_t heightM1;
  uint32_t widthM1;
  uint32_t fill[6];  // f32 fills at 0 to 2 and 3 to 5, or the packed colour at 2 and 5
};

// Elements 13 and 14.
struct Resize {
  uint8_t enable;
  uint8_t reserved[3];
  uint32_t inHeight;
  uint32_t inWidth;
  uint32_t outHeight;
  uint32_t outWidth;
  uint8_t reserved1[68];
  uint32_t rndCtrl;
  uint8_t splitEn;
  uint8_t reserved2[11];
  uint32_t word104;
  uint32_t reserved3;
  uint32_t alignMode;
  uint32_t funcType;
  SplitPara split;
};

constexpr uint32_t kScalerParaWords = 576;
constexpr uint32_t kScalerTap6First = 128;
constexpr uint32_t kScalerTap6SecondFirst = 320;

// Coefficients of one direction of a YUV scaler: words 0 to 127 the 4-tap
// region, 128 to 319 and 320 to 575 the two 6-tap regions.
struct YuvScalerPara {
  int16_t coeff[kScalerParaWords];
};

// The step 1.0 of a YUV scaler with 20 fraction bits.
constexpr uint64_t kYuvScaleStepOne = 1048576;
// The mode word of a YUV scaler that is off (both directions bypassed).
constexpr uint32_t kYuvScaleModeOff = 3;

// Elements 15 and 16.
struct YuvScale {
  uint32_t mode;  // bit 0 horizontal bypass, bit 1 vertical; 3: off
  uint32_t hStart;
  uint32_t hStartFrac;
  uint32_t hEnd;
  uint32_t hEndFrac;
  uint32_t vStart;
  uint32_t vStartFrac;
  uint32_t vEnd;
  uint32_t vEndFrac;
  uint32_t reserved;
  uint64_t hStep;
  uint64_t vStep;
  uint32_t inHeight;
  uint32_t inWidth;
  uint32_t outHeight;
  uint32_t outWidth;
  YuvScalerPara hCoeff;
  YuvScalerPara vCoeff;
};

// Element 31.
struct Flip {
  uint8_t hEn;
  uint8_t vEn;
  uint8_t hMode;
  uint8_t vMode;  // not 0: the read ports run bottom-up; 0: the write ports do
  uint32_t heightM1;
  uint32_t widthM1;
};

struct MosaicRgn {
  uint8_t enable;
  uint8_t reserved[3];
  uint32_t firstCol;
  uint32_t lastCol;
  uint32_t firstRow;
  uint32_t lastRow;
};

constexpr uint32_t kMosaicRgnNum = 4;
constexpr uint32_t kCoverRgnNum = 8;
constexpr uint32_t kOsdRgnNum = 8;
constexpr uint32_t kOsdColourNum = 16;

// Element 25.
struct Mosaic {
  uint32_t width;
  uint32_t height;
  uint32_t blkSizeM1;
  MosaicRgn rgn[kMosaicRgnNum];
};

// Element 28.
struct Rotate {
  uint8_t enable;
  uint8_t reserved[3];
  uint32_t heightM1;
  uint32_t widthM1;
  uint32_t angle;
  uint32_t srcAddrHigh[3];
  uint32_t srcAddrLow[3];
  uint32_t srcStride[3];
  uint32_t dstAddrHigh[3];
  uint32_t dstAddrLow[3];
  uint32_t dstStride[3];
};

// Element 26.
struct Cover {
  uint32_t width;
  uint32_t height;
  uint32_t reserved;
  CoverRegion rgn[kCoverRgnNum];
};

// Element 27.
struct Osd {
  uint32_t width;
  uint32_t height;
  uint32_t colour[kOsdColourNum];
  OsdRegion rgn[kOsdRgnNum];
};

// Element 19.
struct Histogram {
  uint8_t enable;
  uint8_t flag;
  uint8_t reserved[2];
  uint32_t word4;
  uint32_t size;
  uint32_t reserved1;
  uint64_t addr;
};

// Element 30.
struct Lut {
  uint8_t enable;
  uint8_t reserved[3];
  uint32_t first;
  uint32_t second;
  uint8_t table[768];
};

// Element 33.
struct Blend {
  uint8_t enable;
  uint8_t reserved[3];
  uint32_t type;
  uint32_t srcSize;    // (width - 1) << 16 | (height - 1)
  uint32_t layerSize;  // the same for the overlay
  uint32_t position;   // left << 16 | top, as the caller packs it
  uint32_t weight[3];  // alpha, beta, gamma bit patterns
};

// Element 34.
struct DataAug {
  Enhance enhance;
  Contrast contrast;
  uint8_t part32[40];  // only its first byte is ever written (cleared)
  Normalize normalize;
  VpcClip clip;
};

// Element 24.
struct Convert {
  uint8_t enable[2];
  uint8_t reserved[2];
  uint32_t word4;
  uint32_t scale;  // f32 bit pattern
};

// Conversion stages of one output: elements 20, 21, 22 and 23 for output 0.
struct OutConversion {
  Swap swap;
  uint8_t uvUp;
  Csc csc;
  UvDown uvDown;
};

// ---- device layouts ----------------------------------------------------------

static_assert(sizeof(SplitPara) == 32, "SplitPara layout");
static_assert(sizeof(Enhance) == 12 && offsetof(Enhance, multiplier) == 8, "Enhance layout");
static_assert(sizeof(Contrast) == 20 && offsetof(Contrast, values) == 4, "Contrast layout");
static_assert(sizeof(Normalize) == 32 && offsetof(Normalize, offset) == 20, "Normalize layout");
static_assert(sizeof(VpcClip) == 44 && offsetof(VpcClip, valueSwitch) == 40, "VpcClip layout");
static_assert(sizeof(Hsv) == 16 && offsetof(Hsv, stageEn) == 3 && offsetof(Hsv, saturation) == 8 &&
                  offsetof(Hsv, hue) == 12,
              "Hsv layout");
static_assert(sizeof(Filter) == 180 && offsetof(Filter, padValue0) == 48 && offsetof(Filter, coef) == 72 &&
                  offsetof(Filter, delta) == 176,
              "Filter layout");
static_assert(sizeof(Affine) == 152 && offsetof(Affine, dstStride) == 56 && offsetof(Affine, cacheWord) == 60 &&
                  offsetof(Affine, coef) == 68 && offsetof(Affine, borderType) == 124 &&
                  offsetof(Affine, padValue) == 128 && offsetof(Affine, reserved2) == 144,
              "Affine layout");
static_assert(sizeof(CoverRegion) == 64 && offsetof(CoverRegion, colour) == 4 && offsetof(CoverRegion, slope) == 8 &&
                  offsetof(CoverRegion, point) == 32,
              "CoverRegion layout");
static_assert(sizeof(OsdRegion) == 172 && offsetof(OsdRegion, reserved0) == 44 && offsetof(OsdRegion, unused) == 48 &&
                  offsetof(OsdRegion, reserved1) == 52 && offsetof(OsdRegion, bgAlpha) == 56 &&
                  offsetof(OsdRegion, invertEn1) == 68 && offsetof(OsdRegion, cscEn) == 72 &&
                  offsetof(OsdRegion, cscCoef) == 76,
              "OsdRegion layout");

static_assert(sizeof(Top) == 88 && offsetof(Top, in0HeightM1) == 4 && offsetof(Top, out) == 20 &&
                  offsetof(Top, in0Fmt) == 44 && offsetof(Top, outFmt) == 52 && offsetof(Top, bitWidth) == 64 &&
                  offsetof(Top, routeA) == 72 && offsetof(Top, errMask) == 80 && offsetof(Top, intMerge) == 84,
              "Top layout");
static_assert(sizeof(CvdrRdPort) == 32 && offsetof(CvdrRdPort, reverse) == 20 && offsetof(CvdrRdPort, du) == 24 &&
                  offsetof(CvdrRdPort, pixelFmt) == 28,
              "CvdrRdPort layout");
static_assert(sizeof(CvdrWrPort) == 24 && offsetof(CvdrWrPort, strideM1) == 8 && offsetof(CvdrWrPort, reverse) == 16 &&
                  offsetof(CvdrWrPort, pixelFmt) == 20,
              "CvdrWrPort layout");
static_assert(sizeof(Cvdr) == 760 && offsetof(Cvdr, wr) == 352 && offsetof(Cvdr, rdNr) == 736, "Cvdr layout");
static_assert(sizeof(ChnCtrl) == 48 && offsetof(ChnCtrl, cacheValue) == 4, "ChnCtrl layout");
static_assert(sizeof(PipeTop) == 8, "PipeTop layout");
static_assert(sizeof(Swap) == 12 && offsetof(Swap, in0Swap) == 4 && offsetof(Swap, outSwap) == 8, "Swap layout");
static_assert(sizeof(Csc) == 152 && offsetof(Csc, mode) == 3 && offsetof(Csc, word16) == 16 &&
                  offsetof(Csc, coeff) == 20 && offsetof(Csc, alpha) == 148,
              "Csc layout");
static_assert(sizeof(UvDown) == 32 && offsetof(UvDown, coeff) == 4 && offsetof(UvDown, outFlag) == 28,
              "UvDown layout");
static_assert(sizeof(Crop) == 16, "Crop layout");
static_assert(sizeof(Padding) == 68 && offsetof(Padding, preMode) == 12 && offsetof(Padding, bottom) == 20 &&
                  offsetof(Padding, left) == 32 && offsetof(Padding, widthM1) == 40 && offsetof(Padding, fill) == 44,
              "Padding layout");
static_assert(sizeof(Resize) == 152 && offsetof(Resize, rndCtrl) == 88 && offsetof(Resize, splitEn) == 92 &&
                  offsetof(Resize, word104) == 104 && offsetof(Resize, alignMode) == 112 &&
                  offsetof(Resize, funcType) == 116 && offsetof(Resize, split) == 120,
              "Resize layout");
static_assert(sizeof(YuvScalerPara) == 1152, "YuvScalerPara layout");
static_assert(sizeof(YuvScale) == 2376 && offsetof(YuvScale, hStep) == 40 && offsetof(YuvScale, vStep) == 48 &&
                  offsetof(YuvScale, inHeight) == 56 && offsetof(YuvScale, outWidth) == 68 &&
                  offsetof(YuvScale, hCoeff) == 72 && offsetof(YuvScale, vCoeff) == 1224,
              "YuvScale layout");
static_assert(sizeof(Flip) == 12 && offsetof(Flip, heightM1) == 4, "Flip layout");
static_assert(sizeof(MosaicRgn) == 20 && sizeof(Mosaic) == 92 && offsetof(Mosaic, rgn) == 12, "Mosaic layout");
static_assert(sizeof(Rotate) == 88 && offsetof(Rotate, srcAddrHigh) == 16 && offsetof(Rotate, srcAddrLow) == 28 &&
                  offsetof(Rotate, srcStride) == 40 && offsetof(Rotate, dstAddrHigh) == 52 &&
                  offsetof(Rotate, dstAddrLow) == 64 && offsetof(Rotate, dstStride) == 76,
              "Rotate layout");
static_assert(sizeof(Cover) == 524 && offsetof(Cover, rgn) == 12, "Cover layout");
static_assert(sizeof(Osd) == 1448 && offsetof(Osd, colour) == 8 && offsetof(Osd, rgn) == 72, "Osd layout");
static_assert(sizeof(Histogram) == 24 && offsetof(Histogram, size) == 8 && offsetof(Histogram, addr) == 16,
              "Histogram layout");
static_assert(sizeof(Lut) == 780 && offsetof(Lut, table) == 12, "Lut layout");
static_assert(sizeof(Blend) == 32 && offsetof(Blend, weight) == 20, "Blend layout");
static_assert(sizeof(DataAug) == 148 && offsetof(DataAug, contrast) == 12 && offsetof(DataAug, part32) == 32 &&
                  offsetof(DataAug, normalize) == 72 && offsetof(DataAug, clip) == 104,
              "DataAug layout");
static_assert(sizeof(Convert) == 12 && offsetof(Convert, scale) == 8, "Convert layout");

}  // namespace Vpc
}  // namespace Ovra
