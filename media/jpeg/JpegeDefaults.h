// The default encoder parameters of a JPEG encode channel: the base
// quantisation tables (scaled per task by the quality factor) and the T.81
// Annex K Huffman tables (K.3 to K.6). Constant data, thread-safe.
#pragma once

#include "jpeg/JpegeTaskInfo.h"

namespace Ovra {
namespace Jpege {

constexpr uint32_t kDefaultQuality = 100;

// Luma and chroma base tables in DQT order.
const uint8_t (&DefaultLumaQuant())[kQuantTableSize];
const uint8_t (&DefaultChromaQuant())[kQuantTableSize];
// Y uses K.3 / K.5, Cb and Cr K.4 / K.6.
const HuffmanParam& DefaultHuffman();

}  // namespace Jpege
}  // namespace Ovra
