// The colour-conversion setting of a vision channel.
//
// The vision processor builds it when the user sets a channel's matrix, the
// channel context keeps it, every task copies it whole into its executor and
// on into the configuration builder, and the YUV/RGB colour converters read
// it. Mode 0 to 5 selects a built-in matrix (executors that fix their own
// conversion set further rows, such as 6 and 7); mode 100 the user's matrix,
// whose 24 coefficients are kept as given and as 24 hardware entries (a
// 40-bit two's-complement value with 24 fraction bits in bits 0 to 39 of each
// word, 16777216 = 1.0). Both coefficient fields are zero for other modes.
// Hardware entries 0 to 11 serve the YUV-to-RGB conversion (a 3 x 3 matrix
// by rows, then three output offsets), entries 12 to 23 the RGB-to-YUV one.
//
// A plain record: not synchronised; its owner guards it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ko_common.h"

namespace Ovra {

constexpr uint32_t kCscCoeffNum = 24;
// Mode value that selects the user's matrix.
constexpr uint32_t kCscModeUser = KO_CSC_MATRIX_USER;

struct CscCoeff {
  uint64_t coeff[kCscCoeffNum];
};

struct CscInfo {
  uint32_t mode;                 // ko_csc_matrix
  CscCoeff hwCoeff;              // mode 100 only
  ko_csc_coefficient userCoeff;  // mode 100 only
};

// 49 64-bit words: the mode word, then the two coefficient blocks.
static_assert(sizeof(CscCoeff) == 192, "CscCoeff layout");
static_assert(sizeof(CscInfo) == 392, "CscInfo layout");
static_assert(offsetof(CscInfo, mode) == 0, "CscInfo layout");
static_assert(offsetof(CscInfo, hwCoeff) == 8, "CscInfo layout");
static_assert(offsetof(CscInfo, userCoeff) == 200, "CscInfo layout");

}  // namespace Ovra
