// Conversions of media error codes: into the descriptor media API's own
// codes, which the bridge entry points return to libtvl_ovra, and from the
// vision module into the JPEG-decode module, for the JPEG decode processor
// whose rotation entry is built by the vision manager.
//
// Thread-safe: stateless; a refused conversion writes one error line.
#pragma once

#include <cstdint>

namespace ovra {

// Codes of the descriptor media API that the conversion produces.
constexpr int32_t kTvlSuccess = 0;
constexpr int32_t kTvlBadParam = 100000;
constexpr int32_t kTvlPicNotSupport = 148052;  // a JPEG picture the decoder does not take
constexpr int32_t kTvlAllocFailed = 200000;
constexpr int32_t kTvlFeatureNotSupport = 200006;
constexpr int32_t kTvlInternalError = 500000;

// 0 gives 0. A code of the decode, vision or encode module (upper half
// 0xA005, 0xA007, 0xA008) with errno 2 to 21 is converted by its errno;
// codes of other modules ("convert fail, the error code does not belong to
// OVRA.") and unknown errnos ("convert fail, unknown error code.") give
// 500000 after an error line.
int32_t KoMpiToTvlErrCode(uint32_t code);

// 0 gives 0; a vision code gives the same code in the decode module, whatever
// its errno; any other code gives 0xA0058015 after the error line
// "convert fail, this error code does not belong to Vpc.".
uint32_t VpcToVdecErrCode(uint32_t code);

}  // namespace ovra
