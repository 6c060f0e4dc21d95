#include "engine/MemUsable.h"

#include <cinttypes>
#include <limits>

#include "base/ovra_log.h"
#include "engine/Runtime.h"
#include "taven/hal.h"

namespace Ovra {

namespace {

constexpr uint32_t kAddrCheckCount = 2;
constexpr uint32_t kAddrCheckTypeMask = 0xA;

}  // namespace

bool CheckMemUsable(uint64_t address, uint64_t size) noexcept {
  // A range whose last byte lies beyond 64 bits is no device memory; the
  // driver would see its two ends swapped.
  if (size != 0 && address > std::numeric_limits<uint64_t>::max() - (size - 1)) {
    OVRA_TLOGE_T("OVRA",
                 "addr:0x****%04x****%04x with size:%" PRIu64 " passes the end of the address space, please check the "
                 "mem actual size\n",
                 static_cast<uint32_t>((address >> 32) & 0xFFFFu), static_cast<uint32_t>(address & 0xFFFFu), size);
    return false;
  }
  uint64_t range[kAddrCheckCount] = {address, address + size - 1};
  halMemAddrCheckInfo request{};
  request.addrs = range;
  request.count = kAddrCheckCount;
  request.memTypeMask = kAddrCheckTypeMask;
  // A failed device query (-1) is passed on as it is: the driver refuses it.
  const int32_t device = Runtime::GetDeviceId();
  const drvError_t ret = halMemGetInfo(static_cast<uint32_t>(device), HAL_MEM_INFO_TYPE_ADDR_CHECK, &request);
  if (ret == DRV_ERROR_NONE) return true;
  OVRA_TLOGE_T("OVRA",
               "addr:0x****%04x****%04x check failed ret 0x%x, please check: 1. use ko_mpi_ovra_malloc or "
               "tvlOvraMalloc to alloc ovra memory; 2. make sure mem actual size should be:%u\n",
               static_cast<uint32_t>((address >> 32) & 0xFFFFu), static_cast<uint32_t>(address & 0xFFFFu),
               static_cast<uint32_t>(ret), static_cast<uint32_t>(size));
  return false;
}

}  // namespace Ovra
