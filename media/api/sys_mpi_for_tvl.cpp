// System start of the descriptor media API. Unlike the other entry points it
// returns the media code as it is (0xA0028015 without a system interface).
#include "api/ovra_tvl_bridge.h"
#include "ko_mpi_for_tvl.h"

namespace {

constexpr ovra::BridgeLines kSysInitLines = {{nullptr, false}, {"sys wrapper is null", false}, {nullptr, false}};

}  // namespace

KO_API int32_t ko_mpi_sys_init_for_tvl() {
  return ovra::RunBridge<ovra::ISysWrapper>(kSysInitLines, ovra::kSysFrame.internalError, {}, OVRA_CALL_SITE,
                                            [](ovra::ISysWrapper& sys) { return sys.ko_mpi_sys_init_for_tvl(); });
}
