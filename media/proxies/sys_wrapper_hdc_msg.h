// The system module's colour-matrix messages over the host-device channel:
// 5001 sets a channel's matrix, 5002 reads it back. The payload writers and
// the reply parser that the system proxy gives to PostMessage.
//
// 5001 payload, 204 bytes: u32 module id, i32 channel, u32 matrix, then 192
// bytes of coefficients (the caller's for matrix 100, zeros otherwise: the
// send batch is reused, so bytes left unwritten would carry an earlier
// request's, possibly another thread's). Its reply is not read.
// 5002 payload, 8 bytes: u32 module id, i32 channel. Its reply: u32 matrix,
// then 192 bytes of coefficients, possibly followed by the device cost
// trailer.
//
// Thread-safe: pure functions; the writers and the parser touch only what
// they were given, during the post.
#pragma once

#include <cstdint>

#include "base/ovra_legacy_types.h"
#include "hdc/ovra_chnl_context.h"

namespace ovra {

constexpr uint32_t kSysSetCscMatrixType = 5001;
constexpr uint32_t kSysGetCscMatrixType = 5002;
constexpr uint32_t kSysCscSetBytes = 12 + sizeof(koCSC_COEFFICIENT_S);
constexpr uint32_t kSysCscGetBytes = 8;
constexpr uint32_t kSysCscReplyBytes = 4 + sizeof(koCSC_COEFFICIENT_S);
static_assert(kSysCscSetBytes == 204 && kSysCscReplyBytes == 196, "colour-matrix message sizes");

// `coefficients` is read only for matrix 100 and must then be set.
PayloadWriter CscSetWriter(koMOD_ID_E modId, int32_t chnl, koCSC_MATRIX_E matrix,
                           const koCSC_COEFFICIENT_S* coefficients);
PayloadWriter CscGetWriter(koMOD_ID_E modId, int32_t chnl);
// Refuses (-1) a reply under 4 bytes; otherwise stores the matrix into
// *matrix at once, then refuses one under 196 bytes (the coefficients stay
// untouched) or copies the 192 coefficient bytes and returns the bytes left.
ReplyParser CscGetParser(koCSC_MATRIX_E* matrix, koCSC_COEFFICIENT_S* coefficients);

}  // namespace ovra
