/*
 * Turns the chip type and run mode into one installed set of module interfaces. GetInstance runs
 * InitOvraWrapper, which reads the platform under the mutex and lets InitEnvironment look up a
 * builder; the builder names a recipe of factory operations and Install carries it out. The
 * installed flag is stored last, with release order, so the getters can skip the mutex. A failure
 * at any step leaves the flag false, and the next InitOvraWrapper starts again from the platform
 * read.
 */
#include "ovra_wrapper_manager.h"

#include <utility>

#include "base/PlatformInfo.h"
#include "base/ovra_log.h"
#include "managers/PngdManager.h"
#include "managers/SysManager.h"
#include "managers/VdecManager.h"
#include "managers/VencManager.h"
#include "proxies/pngd_wrapper_dev.h"
#include "proxies/pngd_wrapper_hdc.h"
#include "proxies/region_wrapper_dev.h"
#include "proxies/sys_wrapper_dev.h"
#include "proxies/sys_wrapper_hdc.h"
#include "proxies/vdec_wrapper_dev.h"
#include "proxies/vdec_wrapper_hdc.h"
#include "proxies/venc_wrapper_dev.h"
#include "proxies/venc_wrapper_hdc.h"
#include "proxies/vpc_wrapper_dev.h"
#include "proxies/vpc_wrapper_hdc.h"
#include "vpc/manager/VpcManager.h"

namespace ovra {

// make_shared may throw here and in the makers below; Install catches it and drops the whole
// family.
std::shared_ptr<IVdecWrapper> WrapperFactory::MakeVdecManager() const { return std::make_shared<VdecManager>(); }
std::shared_ptr<IVencWrapper> WrapperFactory::MakeVencManager() const { return std::make_shared<VencManager>(); }
std::shared_ptr<IVpcWrapper> WrapperFactory::MakeVpcManager() const { return std::make_shared<VpcManager>(); }
std::shared_ptr<IPngdWrapper> WrapperFactory::MakePngdManager() const { return std::make_shared<PngdManager>(); }
std::shared_ptr<ISysWrapper> WrapperFactory::MakeSysManager() const { return std::make_shared<SysManager>(); }

std::shared_ptr<IVdecWrapper> WrapperFactory::MakeVdecWrapperHdc() const { return std::make_shared<VdecWrapperHdc>(); }
std::shared_ptr<IVencWrapper> WrapperFactory::MakeVencWrapperHdc() const { return std::make_shared<VencWrapperHdc>(); }
std::shared_ptr<IVpcWrapper> WrapperFactory::MakeVpcWrapperHdc() const { return std::make_shared<VpcWrapperHdc>(); }
std::shared_ptr<IPngdWrapper> WrapperFactory::MakePngdWrapperHdc() const { return std::make_shared<PngdWrapperHdc>(); }
std::shared_ptr<ISysWrapper> WrapperFactory::MakeSysWrapperHdc() const { return std::make_shared<SysWrapperHdc>(); }

std::shared_ptr<IVdecWrapper> WrapperFactory::MakeVdecWrapperDev() const { return std::make_shared<VdecWrapperDev>(); }
std::shared_ptr<IVencWrapper> WrapperFactory::MakeVencWrapperDev() const { return std::make_shared<VencWrapperDev>(); }
std::shared_ptr<IVpcWrapper> WrapperFactory::MakeVpcWrapperDev() const { return std::make_shared<VpcWrapperDev>(); }
std::shared_ptr<IPngdWrapper> WrapperFactory::MakePngdWrapperDev() const { return std::make_shared<PngdWrapperDev>(); }
std::shared_ptr<ISysWrapper> WrapperFactory::MakeSysWrapperDev() const { return std::make_shared<SysWrapperDev>(); }
std::shared_ptr<IRegionWrapper> WrapperFactory::MakeRegionWrapperDev() const {
  return std::make_shared<RegionWrapperDev>();
}

// One family under construction.
struct OvraWrapperManager::Family {
  // A family dropped halfway is released in reverse member order, region first and vdec last,
  // which matches the manager's destructor; keep the two in step.
  std::shared_ptr<IVdecWrapper> vdec;
  std::shared_ptr<IVencWrapper> venc;
  std::shared_ptr<IVpcWrapper> vpc;
  std::shared_ptr<IPngdWrapper> pngd;
  std::shared_ptr<ISysWrapper> sys;
  std::shared_ptr<IRegionWrapper> region;
};

// Which factory operation makes each slot of a family; no region maker
// leaves the region slot empty.
struct OvraWrapperManager::FamilyRecipe {
  // Calls through these pointers still dispatch virtually, so a derived factory's overrides are
  // the ones that run.
  std::shared_ptr<IVdecWrapper> (WrapperFactory::*vdec)() const;
  std::shared_ptr<IVencWrapper> (WrapperFactory::*venc)() const;
  std::shared_ptr<IVpcWrapper> (WrapperFactory::*vpc)() const;
  std::shared_ptr<IPngdWrapper> (WrapperFactory::*pngd)() const;
  std::shared_ptr<ISysWrapper> (WrapperFactory::*sys)() const;
  std::shared_ptr<IRegionWrapper> (WrapperFactory::*region)() const;
};

namespace {

// Both initial values last until the first successful read: InitOvraWrapper overwrites them before
// InitEnvironment looks at them.
constexpr uint32_t kNoChip = 9;
constexpr uint32_t kNoRunMode = 2;

}  // namespace

OvraWrapperManager& OvraWrapperManager::GetInstance() {
  // Destroyed at unload, after everything created later at load.
  static OvraWrapperManager instance(std::make_shared<const WrapperFactory>());
  // Once a family is installed this costs one acquire load; before that, each call is a new
  // attempt, and the caller gets the manager even if it fails.
  instance.InitOvraWrapper();
  return instance;
}

// The factory must not be null, since Install dereferences it.
OvraWrapperManager::OvraWrapperManager(std::shared_ptr<const WrapperFactory> factory)
    : chipType_(kNoChip), runMode_(kNoRunMode), factory_(std::move(factory)) {}

// The explicit resets release the modules while the factory, mutex and flag still exist; implicit
// destruction would end those first, because they are declared after the slots.
OvraWrapperManager::~OvraWrapperManager() {
  // The unload order of the modules.
  region_.reset();
  sys_.reset();
  pngd_.reset();
  vpc_.reset();
  venc_.reset();
  vdec_.reset();
}

void OvraWrapperManager::InitOvraWrapper() {
  // Fast path without the mutex; the flag is tested again below because another thread may have
  // installed a family while this one waited.
  if (Installed()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  // Relaxed is enough, as the flag is stored under this same mutex.
  if (inited_.load(std::memory_order_relaxed)) return;
  PlatformInfo& platform = PlatformInfo::Instance();
  if (platform.InitPara() != 0) {
    OVRA_LOGE("Init Platform Info fail.");
    return;
  }
  // Copied only after both reads succeeded, so a chip type stored by an InitPara that then failed
  // on the run mode is not used.
  chipType_ = platform.GetChipType();
  runMode_ = platform.GetRunMode();
  InitEnvironment();
}

// Runs with mutex_ held and needs chipType_ and runMode_ already set.
void OvraWrapperManager::InitEnvironment() {
  struct FamilyChoice {
    uint32_t chipType;
    bool (OvraWrapperManager::*host)();    // run mode 1
    bool (OvraWrapperManager::*device)();  // any other run mode
  };
  static constexpr FamilyChoice kChoices[] = {
      {kChipTarnV2, &OvraWrapperManager::InitTarnV2, &OvraWrapperManager::InitTarnV2},
      {kChipPellV2A, &OvraWrapperManager::InitPellV2Host, &OvraWrapperManager::InitPellV2Device},
      {kChipPellV2B, &OvraWrapperManager::InitPellV2Host, &OvraWrapperManager::InitPellV2Device},
      {kChipPellV1A, &OvraWrapperManager::InitPellV1Host, &OvraWrapperManager::InitPellV1Device},
      {kChipPellV1B, &OvraWrapperManager::InitPellV1Host, &OvraWrapperManager::InitPellV1Device},
  };
  for (const FamilyChoice& choice : kChoices) {
    if (choice.chipType != chipType_) continue;
    // On kChipPellV1A, run mode 1 picks InitPellV1Host and run mode 0 picks InitPellV1Device.
    const bool installed = (this->*(runMode_ == kRunModeHost ? choice.host : choice.device))();
    // Pairs with the acquire load in Installed(): a thread that sees true also sees the slots
    // Install wrote. A failed build stores false, which keeps the retry open.
    inited_.store(installed, std::memory_order_release);
    return;
  }
  // The flag stays false here, so a later attempt reads the platform again.
  OVRA_LOGW("can not init environment by chip type %d.", static_cast<int>(chipType_));
}

// With the null region entry, GetRegionWrapper answers null even after a successful install.
bool OvraWrapperManager::InitTarnV2() {
  static constexpr FamilyRecipe kManagers = {
      &WrapperFactory::MakeVdecManager, &WrapperFactory::MakeVencManager, &WrapperFactory::MakeVpcManager,
      &WrapperFactory::MakePngdManager, &WrapperFactory::MakeSysManager,  nullptr,
  };
  return Install(kManagers);
}

bool OvraWrapperManager::InitPellV2Host() { return InitTarnV2(); }

bool OvraWrapperManager::InitPellV2Device() {
  static constexpr FamilyRecipe kManagersWithRegion = {
      &WrapperFactory::MakeVdecManager, &WrapperFactory::MakeVencManager, &WrapperFactory::MakeVpcManager,
      &WrapperFactory::MakePngdManager, &WrapperFactory::MakeSysManager,  &WrapperFactory::MakeRegionWrapperDev,
  };
  return Install(kManagersWithRegion);
}

bool OvraWrapperManager::InitPellV1Host() {
  static constexpr FamilyRecipe kProxies = {
      &WrapperFactory::MakeVdecWrapperHdc, &WrapperFactory::MakeVencWrapperHdc, &WrapperFactory::MakeVpcWrapperHdc,
      &WrapperFactory::MakePngdWrapperHdc, &WrapperFactory::MakeSysWrapperHdc,  nullptr,
  };
  return Install(kProxies);
}

bool OvraWrapperManager::InitPellV1Device() {
  static constexpr FamilyRecipe kAdapters = {
      &WrapperFactory::MakeVdecWrapperDev, &WrapperFactory::MakeVencWrapperDev, &WrapperFactory::MakeVpcWrapperDev,
      &WrapperFactory::MakePngdWrapperDev, &WrapperFactory::MakeSysWrapperDev,  nullptr,
  };
  return Install(kAdapters);
}

bool OvraWrapperManager::Install(const FamilyRecipe& recipe) {
  // Built in the slot order vdec, venc, vpc, pngd, sys, region; an exception
  // releases what was built so far and installs nothing.
  Family family;
  try {
    const WrapperFactory& factory = *factory_;
    family.vdec = (factory.*recipe.vdec)();
    family.venc = (factory.*recipe.venc)();
    family.vpc = (factory.*recipe.vpc)();
    family.pngd = (factory.*recipe.pngd)();
    family.sys = (factory.*recipe.sys)();
    // Calling through a null member pointer is undefined, so the optional maker is tested; the
    // other five must be set in every recipe.
    if (recipe.region != nullptr) family.region = (factory.*recipe.region)();
  } catch (...) {
    return false;
  }
  // Moving a shared_ptr cannot throw, so from here on the install cannot stop halfway.
  vdec_ = std::move(family.vdec);
  venc_ = std::move(family.venc);
  vpc_ = std::move(family.vpc);
  pngd_ = std::move(family.pngd);
  sys_ = std::move(family.sys);
  region_ = std::move(family.region);
  return true;
}

// The flag is tested before the slot is touched; reading the slot first could race with Install
// writing it under the mutex.
IVdecWrapper* OvraWrapperManager::GetVdecWrapper() const { return Installed() ? vdec_.get() : nullptr; }
IVencWrapper* OvraWrapperManager::GetVencWrapper() const { return Installed() ? venc_.get() : nullptr; }
IVpcWrapper* OvraWrapperManager::GetVpcWrapper() const { return Installed() ? vpc_.get() : nullptr; }
IPngdWrapper* OvraWrapperManager::GetPngdWrapper() const { return Installed() ? pngd_.get() : nullptr; }
ISysWrapper* OvraWrapperManager::GetSysWrapper() const { return Installed() ? sys_.get() : nullptr; }
IRegionWrapper* OvraWrapperManager::GetRegionWrapper() const { return Installed() ? region_.get() : nullptr; }

}  // namespace ovra
