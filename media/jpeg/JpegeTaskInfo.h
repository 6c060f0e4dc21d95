// The records of a JPEG encode: the encoder parameters of a channel
// (QuantParam, HuffmanParam, JpegeParam), one output buffer of a channel's
// pool (Buffer), the per-task timestamps (JpegeTimestamp) and the task record
// (TaskInfo) that travels from the launch through the completion to the
// fetch and release of the encoded stream. Plain values: no thread-safety of
// their own; the channel context says who may touch a record when.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "ko_mpi_venc.h"

namespace Ovra {
namespace Jpege {

constexpr uint32_t kQuantTableSize = 64;
constexpr uint32_t kHuffmanBitsSize = 16;
constexpr uint32_t kHuffmanDcValSize = 12;
constexpr uint32_t kHuffmanAcValSize = 162;
constexpr uint32_t kTableCount = 3;  // Y, Cb, Cr
// Quality meaning "tables used unscaled".
constexpr uint32_t kQualityUnscaled = 0xFFFFFFFFu;
// Table modes: one table for all components, or Y for luma and Cb for chroma.
constexpr uint32_t kTableModeShared = 0;
constexpr uint32_t kTableModeSplit = 2;

// Quality factor and three quantisation tables in DQT (zig-zag) order: base
// tables in a channel, quality-scaled ones in a task record.
struct QuantParam {
  uint32_t quality;
  uint8_t yQt[kQuantTableSize];
  uint8_t cbQt[kQuantTableSize];
  uint8_t crQt[kQuantTableSize];
};

struct HuffmanDcTable {
  uint8_t bits[kHuffmanBitsSize];
  uint8_t val[kHuffmanDcValSize];
};
struct HuffmanAcTable {
  uint8_t bits[kHuffmanBitsSize];
  uint8_t val[kHuffmanAcValSize];
};
// DC tables of Y, Cb, Cr, then AC tables of Y, Cb, Cr (the public record's
// layout).
struct HuffmanParam {
  HuffmanDcTable dc[kTableCount];
  HuffmanAcTable ac[kTableCount];
};

struct JpegeParam {
  uint32_t qtMode;  // kTableModeShared or kTableModeSplit
  uint32_t htMode;
  QuantParam quant;
  HuffmanParam huffman;
};

static_assert(sizeof(QuantParam) == 196, "QuantParam layout");
static_assert(sizeof(HuffmanParam) == 618 && offsetof(HuffmanParam, ac) == 84, "HuffmanParam layout");
static_assert(sizeof(HuffmanParam) == sizeof(ko_venc_jpeg_huffman_param), "the public Huffman record's layout");
static_assert(offsetof(JpegeParam, quant) == 8 && offsetof(JpegeParam, huffman) == 204, "JpegeParam layout");
static_assert(std::is_trivially_copyable<JpegeParam>::value, "JpegeParam is copied byte for byte");

// One output buffer of a channel's pool, in the channel's device allocation.
struct Buffer {
  uint64_t addr;
  uint32_t size;
};

// Microseconds of the monotonic clock; `first` is left 0 by the encode path.
struct JpegeTimestamp {
  uint64_t first;
  uint64_t launchStart;
  uint64_t launchEnd;
  uint64_t fetchStart;
  uint64_t fetchEnd;
};

struct TaskInfo {
  ko_jpege_frame_info frame;  // the caller's request, whole
  uint64_t streamAddr;        // where the hardware writes: bufAddr + headSize
  uint32_t bufSize;
  uint64_t bufAddr;           // the JPEG header starts here; the pack address
  uint64_t headSize;          // 352, 432, 560 or 640
  uint64_t resultAddr;        // 128-byte result area; its first u32 is the hardware's length
  uint32_t resultSize;
  JpegeParam param;           // the channel's modes and Huffman tables, the scaled quantisation tables
  Buffer* poolBuffer;         // pooled channels only
  uint32_t result;            // completion code, 0 success
  JpegeTimestamp timestamps;
  uint64_t uid;               // the uid of the record's latest launch
};

}  // namespace Jpege
}  // namespace Ovra
