// The process-wide selector of the media modules' implementations. Once per
// process it reads the chip type and run mode (ovra::PlatformInfo) and
// installs one implementation family: the managers on chip type 5 and on 7
// and 8 (plus the on-device region wrapper on 7 and 8 in device run mode),
// the host-device proxies on 2 and 4 in host run mode, the on-device adapter
// wrappers on 2 and 4 otherwise; any other chip type gets nothing. The C API
// asks it for a module's interface on every call.
//
// A family is built into locals and installed only when every object of it
// was created; until then every getter answers null. While the driver read
// fails, the chip type is unknown or a construction throws, every
// InitOvraWrapper (and so every GetInstance) tries again. Once installed, the
// family never changes; the objects live until the manager is destroyed
// (at unload for the process-wide one), in the order region, sys, pngd, vpc,
// venc, vdec.
//
// Thread-safe: initialisation runs under the manager's mutex (first in the
// library's lock order: family constructors may take the locks of what they
// build, never the reverse); the getters read the installed family without a
// lock after an acquire load of the installed flag. The pointers handed out
// stay owned by the manager.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "base/ovra_noncopyable.h"
#include "interfaces/ovra_pngd_wrapper.h"
#include "interfaces/ovra_region_wrapper.h"
#include "interfaces/ovra_sys_wrapper.h"
#include "interfaces/ovra_vdec_wrapper.h"
#include "interfaces/ovra_venc_wrapper.h"
#include "interfaces/ovra_vpc_wrapper.h"

namespace ovra {

// Creates the family objects, one call per object; each may throw, which
// fails the family it belongs to. The default creates the library's own
// classes; tests pass their own factory to a manager of their own.
class WrapperFactory {
 public:
  virtual ~WrapperFactory() = default;

  // Managers (chip types 5, 7 and 8).
  virtual std::shared_ptr<IVdecWrapper> MakeVdecManager() const;
  virtual std::shared_ptr<IVencWrapper> MakeVencManager() const;
  virtual std::shared_ptr<IVpcWrapper> MakeVpcManager() const;
  virtual std::shared_ptr<IPngdWrapper> MakePngdManager() const;
  virtual std::shared_ptr<ISysWrapper> MakeSysManager() const;
  // Host-device proxies (chip types 2 and 4, host run mode).
  virtual std::shared_ptr<IVdecWrapper> MakeVdecWrapperHdc() const;
  virtual std::shared_ptr<IVencWrapper> MakeVencWrapperHdc() const;
  virtual std::shared_ptr<IVpcWrapper> MakeVpcWrapperHdc() const;
  virtual std::shared_ptr<IPngdWrapper> MakePngdWrapperHdc() const;
  virtual std::shared_ptr<ISysWrapper> MakeSysWrapperHdc() const;
  // On-device adapter wrappers (chip types 2 and 4 on the device; the region
  // wrapper on chip types 7 and 8 on the device).
  virtual std::shared_ptr<IVdecWrapper> MakeVdecWrapperDev() const;
  virtual std::shared_ptr<IVencWrapper> MakeVencWrapperDev() const;
  virtual std::shared_ptr<IVpcWrapper> MakeVpcWrapperDev() const;
  virtual std::shared_ptr<IPngdWrapper> MakePngdWrapperDev() const;
  virtual std::shared_ptr<ISysWrapper> MakeSysWrapperDev() const;
  virtual std::shared_ptr<IRegionWrapper> MakeRegionWrapperDev() const;
};

class OvraWrapperManager : public Noncopyable {
 public:
  // The process-wide manager over the default factory (created on first
  // use, destroyed at unload); every call runs InitOvraWrapper first,
  // whatever its outcome. Tests put a manager of their own behind the C API
  // with ScopedExportManager (ovra_export_frame.h).
  static OvraWrapperManager& GetInstance();

  // A manager of its own over `factory` (tests); nothing is read or built
  // before the first InitOvraWrapper.
  explicit OvraWrapperManager(std::shared_ptr<const WrapperFactory> factory);
  ~OvraWrapperManager();

  // Installs a family unless one is installed (see the class comment).
  void InitOvraWrapper();

  // The module's interface, or null while no family is installed (and for
  // the region module outside the PellV2 device family).
  IVdecWrapper* GetVdecWrapper() const;
  IVencWrapper* GetVencWrapper() const;
  IVpcWrapper* GetVpcWrapper() const;
  IPngdWrapper* GetPngdWrapper() const;
  ISysWrapper* GetSysWrapper() const;
  IRegionWrapper* GetRegionWrapper() const;

 private:
  struct Family;
  struct FamilyRecipe;

  // Chooses and runs the builder of the chip type and run mode read.
  void InitEnvironment();
  // The family builders: true when every object was created and installed.
  bool InitTarnV2();
  bool InitPellV2Host();
  bool InitPellV2Device();
  bool InitPellV1Host();
  bool InitPellV1Device();
  bool Install(const FamilyRecipe& recipe);

  bool Installed() const { return inited_.load(std::memory_order_acquire); }

  // Written only under mutex_ and before inited_ turns true; read without a
  // lock afterwards.
  std::shared_ptr<IVdecWrapper> vdec_;
  std::shared_ptr<IVencWrapper> venc_;
  std::shared_ptr<IVpcWrapper> vpc_;
  std::shared_ptr<IPngdWrapper> pngd_;
  std::shared_ptr<ISysWrapper> sys_;
  std::shared_ptr<IRegionWrapper> region_;
  uint32_t chipType_;  // copies of PlatformInfo after a successful read
  uint32_t runMode_;
  std::mutex mutex_;
  std::atomic<bool> inited_{false};
  std::shared_ptr<const WrapperFactory> factory_;
};

}  // namespace ovra
