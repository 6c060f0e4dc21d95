// The cache of custom operator-kernel libraries that a task scheduler hands
// over as bytes: one directory per scheduler process, chosen from the run
// mode at start, holding one file per library name. Names and paths are
// checked before any file is touched; a library is written once (mode 0640,
// directory 0750) and never rewritten while it exists. In thread mode the
// kernel engine is told of each library written or deleted.
//
// Thread-safe: one mutex serialises writing, deleting and the removal of an
// empty directory; the checks run without it. A start chooses the directory
// while workers may already serve requests: it is read as a copy taken
// under its own mutex (a leaf), and the run mode is an atomic.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "host/tcore_context.h"

namespace TcoreSchedule {

#pragma pack(push, 1)
// One custom kernel library image (24 bytes, packed).
struct LoadOpFromBufArgs {
  uint64_t soBuf;      // address of the library bytes
  uint32_t soBufLen;   // number of library bytes
  uint64_t soName;     // address of the name (not terminated)
  uint32_t soNameLen;  // name length, 1 to 128
};
#pragma pack(pop)
static_assert(sizeof(LoadOpFromBufArgs) == 24, "LoadOpFromBufArgs is 24 bytes");
static_assert(offsetof(LoadOpFromBufArgs, soBufLen) == 8, "LoadOpFromBufArgs layout");
static_assert(offsetof(LoadOpFromBufArgs, soName) == 12, "LoadOpFromBufArgs layout");
static_assert(offsetof(LoadOpFromBufArgs, soNameLen) == 20, "LoadOpFromBufArgs layout");

class TcoreCustSoManager {
 public:
  static TcoreCustSoManager& GetInstance();

  // Stores the run mode and chooses the directory (left empty when it cannot
  // be built, so later requests are refused with 21008); always 0.
  uint32_t InitTcoreCustSoManager(tcore::TcoreRunMode mode);
  // The cache directory of this process into `path`; 21008 when no base
  // directory can be found.
  uint32_t GetPathForCustTcoreSo(std::string& path) const;
  // The cache directory into `dir`, false (with an error line) when there is
  // none. A request works on this one copy from its check on.
  bool CheckCustSoPath(std::string& dir) const;
  // 0 when the directory part of `path` exists in fully resolved form;
  // 21001 when it does not resolve or differs, 21008 for a path that is too
  // long or holds no "/".
  uint32_t CheckSoFullPathValid(const std::string& path) const;
  uint32_t CheckOrMakeDirectory(const std::string& dir) const;
  // Writes `len` bytes into a new file at `path` unless one exists; a file
  // whose write or mode change failed is removed again.
  uint32_t WriteBufToSoFile(const char* buf, uint64_t len, const std::string& dir, const std::string& path);
  uint32_t CreateSoFile(const char* buf, uint64_t len, const std::string& soName, const std::string& dir);
  // Checks the request and writes the library; on 0 `soName` holds its name.
  uint32_t CheckAndCreateSoFile(const LoadOpFromBufArgs* args, std::string& soName);
  uint32_t RemoveSoFile(const std::string& dir, const std::string& path) const;
  uint32_t DeleteSoFile(const std::string& dir, const std::string& path, const std::string& soName);
  uint32_t CheckAndDeleteSoFile(const LoadOpFromBufArgs* args);
  // True when `dir` holds nothing but hidden entries (and entries that are
  // neither files nor directories).
  bool CheckDirEmpty(const std::string& dir) const;
  uint32_t CheckAndDeleteCustSoDir();
  // Removes the directory with everything beneath it, following no link.
  uint32_t DeleteCustSoDir() const;

  // A copy of the cache directory (empty when none could be built).
  std::string CustSoDirName() const;

 private:
  TcoreCustSoManager() = default;
  mutable std::mutex dirMutex_;  // guards custSoDirName_
  std::string custSoDirName_;    // written by every start
  std::mutex mutex_;             // file writes, deletions, directory removal
  std::atomic<uint32_t> runMode_{tcore::TCORE_RUN_MODE_OFFLINE};
};

}  // namespace TcoreSchedule
