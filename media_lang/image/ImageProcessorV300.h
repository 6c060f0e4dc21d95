// The image processor of media engine version 300: channels, vision and
// JPEG work go to the media library's bridge entry points on the caller's
// stream; PNG decode stays on the kernel path of version 200.
//
// Thread-safe (stateless).
#pragma once

#include "ImageProcessorV200.h"

namespace tvl {
namespace ovra {

class ImageProcessorV300 : public ImageProcessorV200 {};

}  // namespace ovra
}  // namespace tvl
