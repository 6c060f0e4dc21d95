// The pixel-format sets against which the image processors check pictures:
// constant sorted tables, looked up by binary search, so that they need no
// initialisation and are read from any thread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "tvl_ovra_base.h"

namespace tvl {
namespace ovra {

template <size_t N>
constexpr bool IsStrictlySorted(const uint32_t (&table)[N]) {
  for (size_t i = 1; i < N; ++i) {
    if (table[i] <= table[i - 1]) return false;
  }
  return true;
}

// 0 when `format` is in the table, else 100027. The format is read as its
// raw 32 bits.
template <size_t N>
tvlovraError CheckFormatIn(const uint32_t (&table)[N], tvlovraPixelFormat format) {
  return std::binary_search(table, table + N, static_cast<uint32_t>(format)) ? TVL_OVRA_SUCCESS
                                                                              : TVL_OVRA_ERROR_FORMAT_NOT_MATCH;
}

}  // namespace ovra
}  // namespace tvl
