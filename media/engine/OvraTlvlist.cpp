/*
 * Packs addresses, sizes and type bits into the words of a submission entry and binds the encoder
 * to the caller's buffer. GetCommonSqe assigns word 3 as a whole, so SetTypeWords, which edits
 * single bits of it, has to run afterwards.
 */
#include "engine/OvraTlvlist.h"

namespace Ovra {

OvraTlvlist::OvraTlvlist(void* buf, uint32_t capacity) { encoder_.SetTlvBuf(buf, capacity); }

OvraTlvlist::~OvraTlvlist() = default;

void OvraTlvlist::GetCommonSqe(const void* tlvAddr, uint32_t tlvSize, const void* cmdAddr, uint32_t cmdSize,
                               Sqe& sqe) const {
  sqe.word[Sqe::kWordHeader] |= Sqe::kHardwareFlag;
  sqe.word[Sqe::kWordCmdBufSize] |= cmdSize;
  sqe.word[Sqe::kWordTlvInfo] = Sqe::kTlvInfoInit;
  sqe.SetAddr(Sqe::kWordCmdBufAddr, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(cmdAddr)));
  sqe.SetAddr(Sqe::kWordTlvAddr, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(tlvAddr)));
  sqe.word[Sqe::kWordTlvSize] = tlvSize;
}

void OvraTlvlist::SetSqeCmdbuf(const void* cmdAddr, Sqe& sqe) const {
  sqe.SetAddr(Sqe::kWordCmdListAddr, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(cmdAddr)));
}

void OvraTlvlist::SetTypeWords(Sqe& sqe, SQE_TYPE type, bool clearHardwareFlag, bool shortList, uint16_t nodeNum) {
  uint32_t header = sqe.word[Sqe::kWordHeader];
  if (clearHardwareFlag) header &= ~Sqe::kHardwareFlag;
  sqe.word[Sqe::kWordHeader] = header | type;
  uint32_t info = sqe.word[Sqe::kWordTlvInfo];
  info = shortList ? (info | Sqe::kShortListFlag) : (info & ~Sqe::kShortListFlag);
  // The mask keeps a large count out of the short-list bit: 256 nodes give 256 << 6 = 0x4000, but
  // 512 would reach bit 15 and is stored as 0.
  sqe.word[Sqe::kWordTlvInfo] = info | ((static_cast<uint32_t>(nodeNum) << Sqe::kTlvNodeShift) & Sqe::kTlvNodeMask);
}

}  // namespace Ovra
