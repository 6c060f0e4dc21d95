// PngdWrapperDev: the PNG decode interface on the device itself (run mode
// 0), over the on-device adapter library (adapter_wrapper_dev.h). Each of the
// five operations goes, unchecked, to one adapter function: a missing function
// answers 0xA0408008 after its "<member> is null" line, a failed device-id
// hook 0xA0408015 after "Ovra Set DeviceId fail".
//
// Thread-safe: the function pointers are bound by the constructor and only
// read afterwards; no lock, no other state. The destructor releases nothing.
#pragma once

#include <cstdint>

#include "adapter_wrapper_dev.h"
#include "interfaces/ovra_pngd_wrapper.h"

namespace ovra {

class PngdWrapperDev : public IPngdWrapper {
 public:
  PngdWrapperDev();
  ~PngdWrapperDev() override = default;

  uint32_t KO_MPI_PNGD_CreateChn(int32_t chn, const koPNGD_CHN_ATTR_S* attr) override;
  uint32_t KO_MPI_PNGD_DestroyChn(int32_t chn) override;
  uint32_t KO_MPI_PNGD_SendStream(int32_t chn, const koIMAGE_STREAM_S* stream, koPIC_INFO_S* picInfo,
                                  int32_t milliSec) override;
  uint32_t KO_MPI_PNGD_GetImageData(int32_t chn, koPIC_INFO_S* picInfo, koIMAGE_STREAM_S* stream,
                                    int32_t milliSec) override;
  uint32_t KO_MPI_PNG_GetImageInfo(const koIMAGE_STREAM_S* stream, koIMG_INFO_S* imgInfo) override;

 private:
  using Row = adapter::Row<PngdWrapperDev>;
  // The adapter functions in binding order (pngd_wrapper_dev.cpp).
  static const Row kRows[];

  void LoadFunctions();

  // In binding order.
  uint32_t (*pngdCreateChnFunPtr_)(int32_t, const koPNGD_CHN_ATTR_S*) = nullptr;
  uint32_t (*pngdDestroyChnFunPtr_)(int32_t) = nullptr;
  uint32_t (*pngdSendStreamFunPtr_)(int32_t, const koIMAGE_STREAM_S*, koPIC_INFO_S*, int32_t) = nullptr;
  uint32_t (*pngdGetFrameFunPtr_)(int32_t, koPIC_INFO_S*, koIMAGE_STREAM_S*, int32_t) = nullptr;
  uint32_t (*pngdGetImageInfoFunPtr_)(const koIMAGE_STREAM_S*, koIMG_INFO_S*) = nullptr;
};

}  // namespace ovra
