/*
 * Puts the process into a memory cgroup by running a platform script as a shell command.
 * AddToCgroup skips virtual-function deployments, looks for an installed script, builds the
 * command from its directory and three numbers, and runs it with SIGCHLD at its default. The
 * cgroup helpers do the path work. A missing script counts as success, a failed run does not.
 */
#include "managers/tcoresd_resource_limit.h"

#include <unistd.h>

#include <cstdlib>

#include "base/tcore_log.h"
#include "base/tcoresd_device_path.h"
#include "host/tcore_host_services.h"
#include "taven/hal_esched.h"

namespace TcoreSchedule {

namespace {

constexpr const char* kMemScript = "/var/hvdaemon_add_to_usermemory.sh";
constexpr const char* kToolsTidScript = "/usr/local/Taven/driver/tools/add_tcore_tid_to_tasks.sh";

}  // namespace

namespace cgroup {

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// "/var/x.sh" gives "/var/"; a path without a slash gives an empty string, because npos + 1 wraps
// to 0.
std::string DirOf(const std::string& path) { return path.substr(0, path.rfind('/') + 1); }

bool PlainPath(const std::string& path) {
  return path.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._-") ==
         std::string::npos;
}

}  // namespace cgroup

bool AddToCgroup(uint32_t first, uint32_t second) {
  DeployContext deploy = DEPLOY_CONTEXT_HOST;
  (void)GetTcoreDeployContext(deploy);
  if (deploy == DEPLOY_CONTEXT_VF) return true;
  std::string dir;
  if (cgroup::Exists(DevicePath(kMemScript))) {
    dir = cgroup::DirOf(DevicePath(kMemScript));
  } else if (cgroup::Exists(DevicePath(kToolsTidScript))) {
    dir = cgroup::DirOf(DevicePath(kToolsTidScript));
  } else {
    TCORE_LOGI("Not find add_tcore_tid_to_tasks.sh.");
    return true;
  }
  const std::string command = "cd " + dir + "  && sudo ./hvdaemon_add_to_usermemory.sh " +
                              std::to_string(drvDeviceGetBareTgid()) + " " + std::to_string(first) + " " +
                              std::to_string(second);
  int status = -1;
  if (cgroup::PlainPath(dir)) {
    // system() must reap its own child: with SIGCHLD ignored it would answer -1 even after a good
    // run.
    cgroup::DefaultSigchld sigchld;
    status = system(command.c_str());
  }
  // This is a wait status, so exit code 1 shows as 256; -1 also stands for a directory that
  // PlainPath refused.
  if (status != 0) {
    TCORE_LOGE("Add to cgroup failed, ret:[%d], cmd:[%s]", status, command.c_str());
    return false;
  }
  TCORE_EVENT("Add to cgroup success, cmd:[%s].", command.c_str());
  return true;
}

}  // namespace TcoreSchedule
