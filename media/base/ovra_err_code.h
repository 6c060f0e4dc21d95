// Media error codes: 0xA0000000 | module << 16 | 0x8000 | errno; 0 is success.
// The errno is read as code & 0x3F. Constants for every module the library
// answers for; use them instead of literal codes.
#pragma once

#include <cstdint>

namespace ovra {

// Module byte of a media error code.
enum ErrModuleId : uint32_t {
  // kModSys and kModRgn have no row in kModuleMap (ovra_err_msg.cpp), so GetErrMod files their
  // codes under kErrMsgOther.
  kModSys = 2,
  kModRgn = 3,
  kModVdec = 5,  // video and JPEG decode
  kModVpc = 7,
  kModVenc = 8,  // video and JPEG encode
  kModPngd = 0x40,
};

// Errno part of a media error code (the reason table's index).
enum ErrNo : uint32_t {
  // These values index kReasons in ovra_err_msg.cpp, so they must stay contiguous from 0. A new
  // errno needs its reason string at the same position and a higher count in the assertion there.
  kErrNone = 0,
  kErrInvalidDevId = 1,
  kErrInvalidChnId = 2,
  kErrIllegalParam = 3,
  kErrExist = 4,
  kErrUnexist = 5,
  kErrNullPtr = 6,
  kErrNotConfig = 7,
  kErrNotSupport = 8,
  kErrNotPerm = 9,
  kErrInvalidPipeId = 10,
  kErrInvalidStitchGrpId = 11,
  kErrNoMem = 12,
  kErrNoBuf = 13,
  kErrBufEmpty = 14,
  kErrBufFull = 15,
  kErrSysNotReady = 16,
  kErrBadAddr = 17,
  kErrBusy = 18,
  kErrSizeNotEnough = 19,
  kErrTimeout = 20,
  kErrSysError = 21,
};

// Worked example: module 2 with errno 5 gives 0xA0000000 | 0x20000 | 0x8000 | 5 = 0xA0028005.
constexpr uint32_t kErrCodeBase = 0xA0000000u;
constexpr uint32_t kErrCodeFlag = 0x8000u;
// Six bits leave room for 0 to 63, more than the errnos defined above, so a decoded value may name
// no ErrNo at all; ErrNoReason covers that range.
constexpr uint32_t kErrNoMask = 0x3Fu;

// The parts are ORed in without masking: a module above 0xFF would spill into the base byte, and
// an errno above 63 would not come back from ErrNoOf.
constexpr uint32_t MakeErrCode(uint32_t module, uint32_t err) {
  return kErrCodeBase | (module << 16) | kErrCodeFlag | err;
}
constexpr uint32_t ErrNoOf(uint32_t code) { return code & kErrNoMask; }
// The mask strips the 0xA0 base byte: 0xA0058006 >> 16 is 0xA005, which leaves module 5. The base
// itself is not checked, so a foreign code also yields some module byte.
constexpr uint32_t ErrModuleOf(uint32_t code) { return (code >> 16) & 0xFFu; }

// Per-module constants, named <module>_<errno>.
#define OVRA_DEFINE_MODULE_CODES(prefix, module)                                          \
  constexpr uint32_t prefix##_INVALID_DEVID = MakeErrCode(module, kErrInvalidDevId);      \
  constexpr uint32_t prefix##_INVALID_CHNID = MakeErrCode(module, kErrInvalidChnId);      \
  constexpr uint32_t prefix##_ILLEGAL_PARAM = MakeErrCode(module, kErrIllegalParam);      \
  constexpr uint32_t prefix##_EXIST = MakeErrCode(module, kErrExist);                     \
  constexpr uint32_t prefix##_UNEXIST = MakeErrCode(module, kErrUnexist);                 \
  constexpr uint32_t prefix##_NULL_PTR = MakeErrCode(module, kErrNullPtr);                \
  constexpr uint32_t prefix##_NOT_CONFIG = MakeErrCode(module, kErrNotConfig);            \
  constexpr uint32_t prefix##_NOT_SUPPORT = MakeErrCode(module, kErrNotSupport);          \
  constexpr uint32_t prefix##_NOT_PERM = MakeErrCode(module, kErrNotPerm);                \
  constexpr uint32_t prefix##_NOMEM = MakeErrCode(module, kErrNoMem);                     \
  constexpr uint32_t prefix##_NOBUF = MakeErrCode(module, kErrNoBuf);                     \
  constexpr uint32_t prefix##_BUF_EMPTY = MakeErrCode(module, kErrBufEmpty);              \
  constexpr uint32_t prefix##_BUF_FULL = MakeErrCode(module, kErrBufFull);                \
  constexpr uint32_t prefix##_SYS_NOTREADY = MakeErrCode(module, kErrSysNotReady);        \
  constexpr uint32_t prefix##_BADADDR = MakeErrCode(module, kErrBadAddr);                 \
  constexpr uint32_t prefix##_BUSY = MakeErrCode(module, kErrBusy);                       \
  constexpr uint32_t prefix##_SIZE_NOT_ENOUGH = MakeErrCode(module, kErrSizeNotEnough);   \
  constexpr uint32_t prefix##_TIMEOUT = MakeErrCode(module, kErrTimeout);                 \
  constexpr uint32_t prefix##_SYS_ERROR = MakeErrCode(module, kErrSysError);

// Each expansion defines constants for errnos 1 to 9 and 12 to 21. Success and the pipe and stitch
// group errnos (0, 10 and 11) get none.
OVRA_DEFINE_MODULE_CODES(ERR_SYS, kModSys)
OVRA_DEFINE_MODULE_CODES(ERR_RGN, kModRgn)
OVRA_DEFINE_MODULE_CODES(ERR_VDEC, kModVdec)
OVRA_DEFINE_MODULE_CODES(ERR_VPC, kModVpc)
OVRA_DEFINE_MODULE_CODES(ERR_VENC, kModVenc)
OVRA_DEFINE_MODULE_CODES(ERR_PNGD, kModPngd)

#undef OVRA_DEFINE_MODULE_CODES

static_assert(ERR_SYS_SYS_ERROR == 0xA0028015u, "system internal error");
// Together these assertions pin one literal code per module, so a changed module byte or a shifted
// errno stops the build instead of silently altering values that callers compare against.
static_assert(ERR_VDEC_NULL_PTR == 0xA0058006u, "decode null pointer");
static_assert(ERR_VPC_NOT_SUPPORT == 0xA0078008u, "vision not supported");
static_assert(ERR_VENC_ILLEGAL_PARAM == 0xA0088003u, "encode illegal parameter");
static_assert(ERR_PNGD_SYS_ERROR == 0xA0408015u, "PNG internal error");
static_assert(ERR_RGN_NOT_SUPPORT == 0xA0038008u, "region not supported");

}  // namespace ovra
