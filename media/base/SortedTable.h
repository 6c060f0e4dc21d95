// Lookups over the constant tables of the vision pipeline. A table is a
// constexpr array of rows sorted by their `key` member, so it is complete at
// compile time: nothing is built at load and no table depends on another
// translation unit's initialisation. Each table's file asserts at compile time
// that its keys ascend (KeysAscending), which FindRow relies on.
//
// Thread-safe: pure functions over constant data.
#pragma once

#include <cstddef>

namespace Ovra {
namespace Vpc {

template <typename Row, size_t N>
constexpr bool KeysAscending(const Row (&rows)[N]) {
  for (size_t i = 1; i < N; ++i) {
    if (!(rows[i - 1].key < rows[i].key)) return false;
  }
  return true;
}

// The row whose key equals `key`, or null when the table has none. The row
// belongs to the table (static storage).
template <typename Row, size_t N, typename Key>
constexpr const Row* FindRow(const Row (&rows)[N], Key key) {
  size_t lo = 0;
  size_t hi = N;
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (rows[mid].key < key) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return (lo < N && rows[lo].key == key) ? &rows[lo] : nullptr;
}

}  // namespace Vpc
}  // namespace Ovra
