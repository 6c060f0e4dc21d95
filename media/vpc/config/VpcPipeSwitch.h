// Switches of the vision pipeline blocks: each turns one payload of the
// configuration record off, or tests whether it is on. The configuration
// builder resets a step with the off switches, the TLV node builder decides
// with the tests which elements to write. They are exported with C linkage;
// crop_en, padding_en, flip_disable, yuvscaler_bypass and hsv_en have no
// caller inside the library.
//
// A null payload pointer is ignored (a test answers false). Thread-safe as
// far as the payload is: each touches only the record it is given.
#pragma once

#include "VpcCfgPayload.h"
#include "ko_common.h"

extern "C" {

// Every read and write port idle: reverse 0, element format 100.
KO_API void vp_disable(Ovra::Vpc::Cvdr* cvdr);

// False exactly for the disabled window 0, 0xFFFF, 0, 0xFFFF.
KO_API bool crop_en(const Ovra::Vpc::Crop* crop);
KO_API void crop_disable(Ovra::Vpc::Crop* crop);

// Whether any of the four border widths is not 0.
KO_API bool padding_en(const Ovra::Vpc::Padding* padding);
// Clears the four widths; the enable byte stays as it was.
KO_API void padding_disable(Ovra::Vpc::Padding* padding);

KO_API bool flip_en(const Ovra::Vpc::Flip* flip);
KO_API void flip_disable(Ovra::Vpc::Flip* flip);

// Whether the input and output sizes differ.
KO_API bool resize_en(const Ovra::Vpc::Resize* resize);
// Clears the enable and the split enable.
KO_API void resize_disable(Ovra::Vpc::Resize* resize);

// Whether the mode word is not 3.
KO_API bool yuvscaler_en(const Ovra::Vpc::YuvScale* scale);
// Steps 1.0 (20 fraction bits), then mode 3.
KO_API void yuvscaler_disable(Ovra::Vpc::YuvScale* scale);
// Bypasses each direction whose output size equals its input size.
KO_API void yuvscaler_bypass(Ovra::Vpc::YuvScale* scale);

// Clears bytes 1 to 4.
KO_API void hsv_disable(Ovra::Vpc::Hsv* hsv);
// Whether the hue or the saturation enable is exactly 1.
KO_API bool hsv_en(const Ovra::Vpc::Hsv* hsv);

// Clears the enable and the 3-D byte.
KO_API void affine_disable(Ovra::Vpc::Affine* affine);

// Clears the enables of the five parts.
KO_API void pixaug_disable(Ovra::Vpc::DataAug* aug);

KO_API bool mosaic_en(const Ovra::Vpc::Mosaic* mosaic);
KO_API void mosaic_disable(Ovra::Vpc::Mosaic* mosaic);
KO_API bool cover_en(const Ovra::Vpc::Cover* cover);
KO_API void cover_disable(Ovra::Vpc::Cover* cover);
KO_API bool osd_en(const Ovra::Vpc::Osd* osd);
// Clears each entry's enable and its colour-conversion flag.
KO_API void osd_disable(Ovra::Vpc::Osd* osd);

// Clears bytes 0 to 2, the 16-bit word at 16 and the alpha value.
KO_API void csc_disable(Ovra::Vpc::Csc* csc);

}  // extern "C"
