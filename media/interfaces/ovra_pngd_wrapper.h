// The PNG decode module interface. It has only the upper-case operation set,
// which the C API calls on every chip type, and no defaults: every
// implementation provides every operation (or its own refusal). Results are
// media codes of module 0x40.
//
// The order of the virtual operations below is their slot order, a contract
// between the subsystems that implement and call them (the destructor takes
// the first two slots); add nothing in between and keep the order.
//
// The interface keeps no state and is thread-safe; implementations do their
// own locking.
#pragma once

#include <cstdint>

#include "base/ovra_legacy_types.h"
#include "base/ovra_noncopyable.h"

namespace ovra {

class IPngdWrapper : public Noncopyable {
 public:
  virtual ~IPngdWrapper() = default;

  // Channels 0 to 127.
  virtual uint32_t KO_MPI_PNGD_CreateChn(int32_t chn, const koPNGD_CHN_ATTR_S* attr) = 0;
  virtual uint32_t KO_MPI_PNGD_DestroyChn(int32_t chn) = 0;
  // Hands one stream to the channel for decoding into `picInfo`; the time-out
  // bounds the wait for room in the channel (-1 without limit).
  virtual uint32_t KO_MPI_PNGD_SendStream(int32_t chn, const koIMAGE_STREAM_S* stream, koPIC_INFO_S* picInfo,
                                          int32_t milliSec) = 0;
  // Takes the oldest decoded picture and gives back the stream it came from;
  // the time-out bounds the wait for a result.
  virtual uint32_t KO_MPI_PNGD_GetImageData(int32_t chn, koPIC_INFO_S* picInfo, koIMAGE_STREAM_S* stream,
                                            int32_t milliSec) = 0;
  virtual uint32_t KO_MPI_PNG_GetImageInfo(const koIMAGE_STREAM_S* stream, koIMG_INFO_S* imgInfo) = 0;
};

}  // namespace ovra
