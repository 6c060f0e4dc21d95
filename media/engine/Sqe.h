// The 64-byte submission-queue entry that carries one task to the
// accelerator's hardware task scheduler, and the entry types it carries.
//
// The entry is sixteen 32-bit words in little-endian order, word n at byte 4n;
// a 64-bit address takes two words, low word first. Every writer starts from
// an entry whose 64 bytes are zero.
//
// Hardware entry (types 12, 13, 14):
//   word 0      bits 0-5 entry type, bit 15 set on entries the host launches
//               itself (cleared on entries made for the graph engine)
//   word 1      0
//   word 2      size in bytes of the command-list memory
//   word 3      0x00ff0000 | TLV node count << 6 (9 bits) | short-list flag << 15
//   words 4-5   address of the command-list memory (read-only device memory)
//   words 6-7   host address of the TLV list
//   word 8      TLV list size in bytes
//   words 9-13  0
//   words 14-15 address of the command-list memory again, written once the
//               command list has been generated
// Software entry (types 1, 2; launched only inside a vector launch):
//   word 0      the type
//   words 1-2   host address of the 272-byte JPEG decode task description
//   word 3      bit 0: flag handed on to the control-CPU kernel task; for
//               type 1 set when the task does not need a software decode,
//               for type 2 always 0 (SoftwareEntry)
//   words 4-15  0
//
// The TLV lists (OvraTlvlist and its kin) write the hardware entries'
// list-related words; the processors write the type words.
//
// A plain value type: no thread-safety of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace Ovra {

// Entry type, the low 6 bits of word 0 (and byte 12 of a completion report).
enum SQE_TYPE : uint32_t {
  SQE_TYPE_JPEGD_SOFT = 1,   // software JPEG decode (control-CPU kernel)
  SQE_TYPE_JPEGD_ROTATE = 2, // software rotation of a decoded JPEG picture (control-CPU kernel)
  SQE_TYPE_VPC = 12,         // vision task
  SQE_TYPE_JPEGE = 13,       // JPEG encode task
  SQE_TYPE_JPEGD = 14,       // JPEG decode task
  SQE_TYPE_JPEGD_OTHER = 255 // written by nobody here; reported as JPEG decode
};

struct Sqe {
  // Word indexes.
  static constexpr size_t kWordHeader = 0;
  static constexpr size_t kWordSoftTaskAddr = 1;  // software entries, two words
  static constexpr size_t kWordCmdBufSize = 2;
  static constexpr size_t kWordTlvInfo = 3;       // also the software entries' flag word
  static constexpr size_t kWordCmdBufAddr = 4;    // two words
  static constexpr size_t kWordTlvAddr = 6;       // two words
  static constexpr size_t kWordTlvSize = 8;
  static constexpr size_t kWordCmdListAddr = 14;  // two words
  static constexpr size_t kWordCount = 16;

  static constexpr uint32_t kTypeMask = 0x3F;
  static constexpr uint32_t kHardwareFlag = 1u << 15;  // word 0
  static constexpr uint32_t kSoftFlagBit = 1u;        // word 3 of a software entry

  // Word 3 of a hardware entry.
  static constexpr uint32_t kTlvInfoInit = 0x00FF0000;  // bits 16-23, set first
  static constexpr uint32_t kTlvNodeShift = 6;          // node count in bits 6-14
  static constexpr uint32_t kTlvNodeMask = 0x7FC0;
  static constexpr uint32_t kShortListFlag = 1u << 15;

  uint32_t word[kWordCount];

  uint32_t Type() const { return word[kWordHeader] & kTypeMask; }
  // The 64-bit value held in words `first` and `first` + 1.
  uint64_t Addr(size_t first) const {
    return static_cast<uint64_t>(word[first]) | static_cast<uint64_t>(word[first + 1]) << 32;
  }
  void SetAddr(size_t first, uint64_t value) {
    word[first] = static_cast<uint32_t>(value);
    word[first + 1] = static_cast<uint32_t>(value >> 32);
  }

  // A software entry (type 1 or 2) naming the 272-byte JPEG decode task
  // description at `taskInfoAddr`; `needSoftDecode` is the task's flag.
  static Sqe SoftwareEntry(SQE_TYPE type, uint64_t taskInfoAddr, bool needSoftDecode) {
    Sqe sqe{};
    sqe.word[kWordHeader] = type;
    sqe.SetAddr(kWordSoftTaskAddr, taskInfoAddr);
    sqe.word[kWordTlvInfo] = (type == SQE_TYPE_JPEGD_SOFT && !needSoftDecode) ? kSoftFlagBit : 0;
    return sqe;
  }
};

static_assert(sizeof(Sqe) == 64, "a submission entry is 64 bytes");
static_assert(alignof(Sqe) == 4, "a submission entry is a run of 32-bit words");
static_assert(offsetof(Sqe, word) == 0, "word 0 at byte 0");
static_assert(std::is_standard_layout<Sqe>::value && std::is_trivially_copyable<Sqe>::value,
              "the entry is copied byte for byte");
static_assert((Sqe::kTlvNodeMask >> Sqe::kTlvNodeShift) == 0x1FF && (Sqe::kTlvNodeMask & Sqe::kShortListFlag) == 0 &&
                  (Sqe::kTlvInfoInit & (Sqe::kTlvNodeMask | Sqe::kShortListFlag)) == 0,
              "word 3: 9 bits of node count below the short-list flag, 0xff above");
static_assert(Sqe::kWordTlvSize * 4 == 32 && Sqe::kWordCmdListAddr * 4 == 56 && Sqe::kWordSoftTaskAddr * 4 == 4,
              "word n at byte 4n");
#if defined(__BYTE_ORDER__)
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "entries are little-endian words");
#endif

}  // namespace Ovra
