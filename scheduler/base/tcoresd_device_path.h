// Fixed paths that exist only on the device (the custom-kernel cache base,
// the media adapter library, the cgroup scripts) pass through this one seam:
// when the platform exports a file-system root ("taven_sim_fs_root",
// looked up once), the path is placed under it; otherwise it is used as is.
//
// Thread-safe.
#pragma once

#include <string>

namespace TcoreSchedule {

// `fixedPath` (absolute) under the platform's root, or unchanged.
std::string DevicePath(const std::string& fixedPath);

}  // namespace TcoreSchedule
