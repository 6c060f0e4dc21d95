// PngdWrapperHdc: the PNG decode proxy over the host-device channel (chip
// types 2 and 4 in host run mode, and the delegate of the PNG manager in
// host run mode).
//
// Channel creation, destruction and stream sends are requests of the PNG
// module (6001, 6002, 6003), each posted through
// OvraWrapperHdcBase::PostMessage and waited on without limit (only the
// device's loss ends such a wait early); a stream send is held back first
// while the channel's output queue (pngd_chan_mgr_hdc.h) holds more than 7
// pictures. Decoded pictures come back as output messages into that queue,
// where the image fetch takes them without a message. Image information is
// read from the stream's header on the host.
//
// Every operation works on the calling thread's current device (0 when the
// runtime cannot say). Results: 0, a media code of module 0x40 (a transport
// or device code 1 to 62 becomes its errno), or a complete code from the
// device passed unchanged; a failed request is reported once unless it found
// its buffer empty.
//
// Thread-safe; the proxy has no data and no lock of its own.
#pragma once

#include <cstdint>

#include "hdc/ovra_wrapper_hdc_base.h"
#include "interfaces/ovra_pngd_wrapper.h"

namespace ovra {

class PngdWrapperHdc : public IPngdWrapper, public OvraWrapperHdcBase {
 public:
  PngdWrapperHdc() = default;
  ~PngdWrapperHdc() override = default;

  // Takes the channel slot (0 to 127), empties the channel's output queue and
  // creates the channel on the device; a refused create frees the slot.
  uint32_t KO_MPI_PNGD_CreateChn(int32_t chn, const koPNGD_CHN_ATTR_S* attr) override;
  // Destroys the channel on the device and frees the slot whatever the
  // device answered.
  uint32_t KO_MPI_PNGD_DestroyChn(int32_t chn) override;
  // Waits up to `milliSec` (-1 without limit, 0 not at all) for room in the
  // output queue (0xA040800F when none), then sends the stream with the rest
  // of the time-out. A stream without data is sent but not counted.
  uint32_t KO_MPI_PNGD_SendStream(int32_t chn, const koIMAGE_STREAM_S* stream, koPIC_INFO_S* picInfo,
                                  int32_t milliSec) override;
  // The oldest decoded picture and its stream record, with the device's code
  // for it; the queue's result is returned unchanged.
  uint32_t KO_MPI_PNGD_GetImageData(int32_t chn, koPIC_INFO_S* picInfo, koIMAGE_STREAM_S* stream,
                                    int32_t milliSec) override;
  // Header information of a PNG stream in host-readable memory; a parser
  // result r becomes r | 0xA0408000.
  uint32_t KO_MPI_PNG_GetImageInfo(const koIMAGE_STREAM_S* stream, koIMG_INFO_S* imgInfo) override;

  // A transport or device code to the result of a request: 1 to 62 become
  // 0xA0408000 | code (16 logs "device not connected, ..."); any other value
  // is returned unchanged.
  virtual uint32_t WrapperError(int code) const;
};

}  // namespace ovra
