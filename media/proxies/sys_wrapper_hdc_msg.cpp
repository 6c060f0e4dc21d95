/*
 * Builds the two request payloads and decodes the matrix reply as closures handed to the
 * transport. A writer called with null only tells its payload size; called with a buffer it fills
 * it and returns 0. The closures capture the caller's pointers, not what they point to, so those
 * objects must live until the post is over.
 */
#include "proxies/sys_wrapper_hdc_msg.h"

#include <cstring>

namespace ovra {
namespace {

constexpr uint32_t kMatrixAt = 8;
constexpr uint32_t kCoefficientsAt = 12;

void WriteHead(uint8_t* payload, koMOD_ID_E modId, int32_t chnl) {
  const uint32_t mod = static_cast<uint32_t>(modId);
  std::memcpy(payload, &mod, sizeof(mod));
  std::memcpy(payload + sizeof(mod), &chnl, sizeof(chnl));
}

}  // namespace

PayloadWriter CscSetWriter(koMOD_ID_E modId, int32_t chnl, koCSC_MATRIX_E matrix,
                           const koCSC_COEFFICIENT_S* coefficients) {
  return [modId, chnl, matrix, coefficients](uint8_t* payload) -> uint32_t {
    if (payload == nullptr) return kSysCscSetBytes;
    WriteHead(payload, modId, chnl);
    const uint32_t value = static_cast<uint32_t>(matrix);
    std::memcpy(payload + kMatrixAt, &value, sizeof(value));
    // Any other matrix never touches the coefficients pointer, so it may then be null.
    if (value == CSC_MATRIX_USER) {
      std::memcpy(payload + kCoefficientsAt, coefficients, sizeof(koCSC_COEFFICIENT_S));
    } else {
      std::memset(payload + kCoefficientsAt, 0, sizeof(koCSC_COEFFICIENT_S));
    }
    return 0;
  };
}

PayloadWriter CscGetWriter(koMOD_ID_E modId, int32_t chnl) {
  return [modId, chnl](uint8_t* payload) -> uint32_t {
    if (payload == nullptr) return kSysCscGetBytes;
    WriteHead(payload, modId, chnl);
    return 0;
  };
}

ReplyParser CscGetParser(koCSC_MATRIX_E* matrix, koCSC_COEFFICIENT_S* coefficients) {
  return [matrix, coefficients](const uint8_t* payload, uint32_t size) -> int32_t {
    uint32_t value = 0;
    if (size < sizeof(value)) return -1;
    std::memcpy(&value, payload, sizeof(value));
    *matrix = static_cast<koCSC_MATRIX_E>(value);
    // The matrix is already stored here: a 100-byte reply still changes it and answers -1, while a
    // 200-byte one answers 200 - 196 = 4.
    if (size < kSysCscReplyBytes) return -1;
    std::memcpy(coefficients, payload + sizeof(value), sizeof(koCSC_COEFFICIENT_S));
    return static_cast<int32_t>(size - kSysCscReplyBytes);
  };
}

}  // namespace ovra
