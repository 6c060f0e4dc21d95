/*
 * Switches parts of a vision configuration record off and tests whether they are on, working
 * directly on the payload passed in and keeping no state of its own. An off switch writes a fixed
 * idle setting and leaves the fields it does not name as they were. A test need not read the
 * fields its switch clears: resizing is judged by sizes, not by the enable byte. The mosaic, cover
 * and overlay tests share one template that scans the region array.
 */
#include "vpc/config/VpcPipeSwitch.h"

namespace {

using namespace Ovra::Vpc;

// Shared by crop_disable and crop_en, so a window that was just disabled tests as off. One
// differing edge is enough to count as on: 0, 1919, 0, 1079 does.
constexpr Crop kCropOff = {0, 0xFFFF, 0, 0xFFFF};

// Whether any entry of a region payload is enabled.
template <typename Payload>
bool AnyRegionOn(const Payload* payload) {
  if (payload == nullptr) return false;
  // One enabled entry anywhere in the array decides the answer, so the scan stops there.
  for (const auto& rgn : payload->rgn) {
    if (rgn.enable != 0) return true;
  }
  return false;
}

// Needs a payload with an rgn array whose entries have an enable field; the other fields of each
// entry are kept.
template <typename Payload>
void RegionsOff(Payload* payload) {
  if (payload == nullptr) return;
  for (auto& rgn : payload->rgn) rgn.enable = 0;
}

}  // namespace

extern "C" {

void vp_disable(Cvdr* cvdr) {
  if (cvdr == nullptr) return;
  // The loop variable is a reference; a copy would leave the record unchanged.
  for (CvdrRdPort& port : cvdr->rd) {
    port.reverse = 0;
    port.pixelFmt = VPC_PIXEL_FMT_IDEL;
  }
  for (CvdrWrPort& port : cvdr->wr) {
    port.reverse = 0;
    port.pixelFmt = VPC_PIXEL_FMT_IDEL;
  }
}

bool crop_en(const Crop* crop) {
  if (crop == nullptr) return false;
  return crop->firstCol != kCropOff.firstCol || crop->lastCol != kCropOff.lastCol ||
         crop->firstRow != kCropOff.firstRow || crop->lastRow != kCropOff.lastRow;
}

void crop_disable(Crop* crop) {
  if (crop != nullptr) *crop = kCropOff;
}

bool padding_en(const Padding* padding) {
  if (padding == nullptr) return false;
  return padding->bottom != 0 || padding->top != 0 || padding->right != 0 || padding->left != 0;
}

void padding_disable(Padding* padding) {
  if (padding == nullptr) return;
  padding->bottom = 0;
  padding->top = 0;
  padding->right = 0;
  padding->left = 0;
}

bool flip_en(const Flip* flip) { return flip != nullptr && (flip->hEn != 0 || flip->vEn != 0); }

void flip_disable(Flip* flip) {
  if (flip == nullptr) return;
  flip->hEn = 0;
  flip->vEn = 0;
}

// Compares sizes alone, so resize_disable, which keeps the sizes, does not change this answer.
bool resize_en(const Resize* resize) {
  if (resize == nullptr) return false;
  return resize->inHeight != resize->outHeight || resize->inWidth != resize->outWidth;
}

void resize_disable(Resize* resize) {
  if (resize == nullptr) return;
  resize->enable = 0;
  resize->splitEn = 0;
}

bool yuvscaler_en(const YuvScale* scale) { return scale != nullptr && scale->mode != kYuvScaleModeOff; }

void yuvscaler_disable(YuvScale* scale) {
  if (scale == nullptr) return;
  scale->hStep = kYuvScaleStepOne;
  scale->vStep = kYuvScaleStepOne;
  scale->mode = kYuvScaleModeOff;
}

// Rebuilds the mode from zero: bit 0 for equal widths, bit 1 for equal heights. 1920x1080 to
// 1920x540 gives mode 1 and leaves vStep alone; equal sizes give 3, which yuvscaler_en reports as
// off.
void yuvscaler_bypass(YuvScale* scale) {
  if (scale == nullptr) return;
  scale->mode = 0;
  if (scale->outWidth == scale->inWidth) {
    scale->hStep = kYuvScaleStepOne;
    scale->mode = 1;
  }
  if (scale->outHeight == scale->inHeight) {
    scale->vStep = kYuvScaleStepOne;
    scale->mode |= 2U;
  }
}

void hsv_disable(Hsv* hsv) {
  if (hsv == nullptr) return;
  hsv->hueEn = 0;
  hsv->satEn = 0;
  hsv->stageEn[0] = 0;
  hsv->stageEn[1] = 0;
}

// A value such as 2 counts as off here, and the stage enables play no part.
bool hsv_en(const Hsv* hsv) { return hsv != nullptr && (hsv->hueEn == 1 || hsv->satEn == 1); }

void affine_disable(Affine* affine) {
  if (affine == nullptr) return;
  affine->enable = 0;
  affine->is3d = 0;
}

void pixaug_disable(DataAug* aug) {
  if (aug == nullptr) return;
  aug->enhance.enable = 0;
  aug->contrast.enable = 0;
  aug->part32[0] = 0;
  aug->normalize.enable = 0;
  aug->clip.enable = 0;
}

bool mosaic_en(const Mosaic* mosaic) { return AnyRegionOn(mosaic); }
void mosaic_disable(Mosaic* mosaic) { RegionsOff(mosaic); }
bool cover_en(const Cover* cover) { return AnyRegionOn(cover); }
void cover_disable(Cover* cover) { RegionsOff(cover); }
bool osd_en(const Osd* osd) { return AnyRegionOn(osd); }

// Has its own loop because RegionsOff would leave cscEn set.
void osd_disable(Osd* osd) {
  if (osd == nullptr) return;
  for (OsdRegion& rgn : osd->rgn) {
    rgn.enable = 0;
    rgn.cscEn = 0;
  }
}

void csc_disable(Csc* csc) {
  if (csc == nullptr) return;
  csc->enable = 0;
  csc->alphaInsert = 0;
  csc->byte2 = 0;
  csc->word16 = 0;
  csc->alpha = 0;
}

}  // extern "C"
