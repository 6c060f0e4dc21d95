// PngdManager: the PNG decode module of chip types 5, 7 and 8.
//
// These chip editions have no PNG engine path of their own: the manager
// hands every call, arguments unchanged, to the PNG proxy over the
// host-device channel (host run mode) or to the on-device adapter wrapper
// (device run mode), and returns the delegate's result unchanged. It tests
// no argument itself; null pointers, channel numbers, time-outs and stream
// contents are the delegate's business. On chip type 8 PNG decode is not
// offered: every call is refused as not supported (0xA0408008, "EN0004")
// before any argument is looked at. Without a delegate (its making threw,
// the maker answered nothing, or the run mode is neither host nor device)
// every call answers 0xA0408006 with the missing-member line.
//
// Thread-safe: the two members are written only while the manager is built,
// before the wrapper manager hands it out, and only read afterwards; the
// manager takes no lock and calls go straight to the delegate.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "base/ovra_log.h"
#include "interfaces/ovra_pngd_wrapper.h"

namespace ovra {

// What the manager is built over. A member left empty takes the default in
// its comment; tests replace it by a recording fake, a maker that answers
// nothing, or one that throws.
struct PngdManagerSeams {
  // The delegate, asked for only on chip types 5 and 7 in run mode 0 or 1:
  // the PNG proxy in run mode 1, the adapter wrapper in run mode 0. A throw
  // is logged ("get pngd wrapper failed") and leaves no delegate.
  std::function<std::shared_ptr<IPngdWrapper>()> makePngdWrapper;
};

class PngdManager : public IPngdWrapper {
 public:
  PngdManager();
  explicit PngdManager(PngdManagerSeams seams);
  ~PngdManager() override;

  uint32_t KO_MPI_PNGD_CreateChn(int32_t chn, const koPNGD_CHN_ATTR_S* attr) override;
  uint32_t KO_MPI_PNGD_DestroyChn(int32_t chn) override;
  uint32_t KO_MPI_PNGD_SendStream(int32_t chn, const koIMAGE_STREAM_S* stream, koPIC_INFO_S* picInfo,
                                  int32_t milliSec) override;
  uint32_t KO_MPI_PNGD_GetImageData(int32_t chn, koPIC_INFO_S* picInfo, koIMAGE_STREAM_S* stream,
                                    int32_t milliSec) override;
  uint32_t KO_MPI_PNG_GetImageInfo(const koIMAGE_STREAM_S* stream, koIMG_INFO_S* imgInfo) override;

 private:
  // Reads the run mode, then the chip type, and makes the delegate they
  // call for (none on chip type 8 or in another run mode).
  void Init(const std::function<std::shared_ptr<IPngdWrapper>()>& makePngdWrapper);
  // The delegate for the operation at `site`, or null after its refusal
  // (not supported, or no delegate) was logged; `*refusal` is its code.
  IPngdWrapper* Delegate(const log::CallSite& site, uint32_t* refusal) const;

  std::shared_ptr<IPngdWrapper> pngdWrapper_;
  bool isSupported_ = true;
};

}  // namespace ovra
