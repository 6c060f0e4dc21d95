// The byte maps of the encode record conversions, as runs of
// codec_fakes.h's ApplyRuns: what a public record takes from a legacy one
// (status, stream) or a legacy record from a public one (frame), and the
// rate-control mode groups with their word moves. Shared by the C API tests
// of the legacy chip types and the encode router's tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "../interfaces/record_bytes.h"
#include "codec_fakes.h"
#include "ko_mpi_venc.h"

namespace ovra_test {

// A channel status from the legacy one: legacy word 8 dropped, public bytes
// 28 to 39 (words 8 to 10) and 92 to 95 (word 24) not written, one word
// widened to 64 bits.
inline std::vector<ByteRun> StatusRuns() {
  return {{0, 0, 28}, {40, 32, 40}, {80, 72, 4}, {84, -1, 4}, {88, 76, 4}, {96, 80, 8}};
}

// The stream information a payload type carries, public from internal.
inline std::vector<ByteRun> StreamRuns(uint32_t payload) {
  std::vector<ByteRun> runs = {{8, 8, 8}};  // the pack count and the word after it
  const bool jpeg = payload == 26;
  const bool video = payload == 96 || payload == 265;
  if (jpeg || video) runs.insert(runs.end(), {{16, 16, 8}, {24, 24, 4}});
  if (video) {
    runs.insert(runs.end(), {{28, 28, 20}, {48, 48, 12}, {72, 72, 16}, {88, 88, 8}, {96, 96, 4}, {104, 100, 4},
                             {108, -1, 4}, {240, 168, 208}, {448, 376, 8}});
    for (size_t k = 0; k < 8; ++k) {
      const int from = static_cast<int>(104 + 8 * k);
      runs.insert(runs.end(), {{112 + 16 * k, from, 4}, {120 + 16 * k, from + 4, 4}, {124 + 16 * k, -1, 4}});
    }
  }
  if (payload == 265) runs.push_back({60, 60, 12});
  return runs;
}

// The 352 legacy bytes a frame to encode becomes.
inline std::vector<uint8_t> EncodedFrameBytes(const ko_video_frame_info& frame) {
  std::vector<uint8_t> expected = ApplyRuns(std::vector<uint8_t>(352, 0), BytesOf(frame),
                                            {{0, 0, 56},
                                             {72, 72, 24},
                                             {96, 120, 24},
                                             {120, 96, 24},
                                             {144, 144, 24},
                                             {232, 168, 4},
                                             {240, 176, 16},
                                             {256, 200, 4},
                                             {264, 216, 24},
                                             {288, 248, 16},
                                             {304, 272, 24},
                                             {328, 304, 16},
                                             {344, 320, 8}});
  const uint32_t hints[2] = {1200, 200};
  std::memcpy(expected.data() + 224, hints, sizeof(hints));
  return expected;
}

// A mode group: the modes that share it and its word moves {public, internal}.
struct RcModeCase {
  std::vector<int32_t> modes;
  std::vector<std::pair<size_t, size_t>> words;
};

inline std::vector<std::pair<size_t, size_t>> Words(std::vector<std::pair<size_t, size_t>> moved, size_t from,
                                                    size_t to) {
  for (size_t j = from; j <= to; ++j) moved.emplace_back(j, j);
  return moved;
}

// Every mode group; the last one holds the modes without a mode block.
inline std::vector<RcModeCase> RcModeCases() {
  return {
      {{1, 11}, Words({{0, 1}, {1, 0}}, 2, 7)},
      {{2, 12}, Words({{0, 0}, {1, 2}, {2, 1}}, 3, 8)},
      {{3, 13}, Words({{0, 0}, {1, 2}, {2, 1}}, 3, 13)},
      {{4, 5}, Words({{0, 1}, {1, 0}}, 2, 11)},
      {{14, 15}, Words({{0, 1}, {1, 0}, {2, 2}, {3, 3}}, 5, 12)},  // word 4 in neither direction
      {{0, 6, 10, 16, 18}, {}},
  };
}

// The shared 212 bytes and the mode's words, into the legacy record or back.
inline std::vector<ByteRun> RcRuns(const std::vector<std::pair<size_t, size_t>>& words, bool toInternal) {
  std::vector<ByteRun> runs = {{0, 0, 212}};
  for (const auto& w : words) {
    const size_t to = 212 + 4 * (toInternal ? w.second : w.first);
    const size_t from = 212 + 4 * (toInternal ? w.first : w.second);
    runs.push_back({to, static_cast<int>(from), 4});
  }
  return runs;
}

}  // namespace ovra_test
