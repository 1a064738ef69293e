// The file-system object on the local file system.
//
// Paths arrive in the suite's notation, as Windows writes them; platform/os/local_files.h turns
// them into paths of this system. On Windows they reach the file system as they stand (drive
// letters, UNC paths, '\' and '/' alike, names without regard to case). On POSIX a backslash
// is a separator and means '/', and a path that names a drive ("D:\..."), as an ini file written
// on Windows may hold, cannot be reached: it never exists and creating or deleting under it fails
// with 76.
// Every failure is a dbu::rt::RuntimeError with source "FileSystemObject.<operation>", one of the
// run time's numbers and a description that names the path.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "component/services/files.h"

namespace dbu::platform {

// Run-time numbers the file-system object raises.
inline constexpr int32_t kErrFileNotFound = 53;
inline constexpr int32_t kErrFileAlreadyExists = 58;
inline constexpr int32_t kErrPermissionDenied = 70;
inline constexpr int32_t kErrPathFileAccess = 75;
inline constexpr int32_t kErrPathNotFound = 76;

// The local path for a path in the suite's notation (trailing separators are dropped except for
// the root; on POSIX '\' becomes '/'); nothing for a path that cannot exist on this system (on
// POSIX a drive path).
std::optional<std::filesystem::path> LocalPath(std::string_view sPath);

class LocalFileSystem : public FileSystemObject {
 public:
  // sPath and sName joined with exactly one backslash (none added when either side has one).
  std::string BuildPath(const std::string& sPath, const std::string& sName) override;
  // True only for an existing file (a folder is no file); never raises.
  bool FileExists(const std::string& sPath) override;
  // True only for an existing folder; never raises.
  bool FolderExists(const std::string& sPath) override;
  // Creates exactly one folder level: 76 when the parent folder is missing, 58 when the name
  // exists already, 70 when the system refuses.
  void CreateFolder(const std::string& sPath) override;
  // Creates the file empty and closes it (Unicode files get their byte-order mark): 76 when the
  // folder is missing, 58 when it exists and !bOverwrite, 70 when it is read-only or a folder.
  void CreateTextFile(const std::string& sPath, bool bOverwrite, bool bUnicode) override;
  // Removes the file: 53 when there is no such file, 70 when it is read-only and !bForce, or when
  // the system refuses. Read-only is this system's own mark (on POSIX no write bit set, on
  // Windows the read-only attribute), not whether the current user could write anyway, so the
  // rule holds for every user; with bForce a read-only file goes as well.
  void DeleteFile(const std::string& sPath, bool bForce) override;
};

// The file-system object of a rehearsal (a dry run): it reads the local file system and answers
// every test and every refusal as LocalFileSystem would, but what it would create or delete it
// only remembers, so that later questions see it done; nothing on disk changes.
class RehearsalFileSystem final : public LocalFileSystem {
 public:
  bool FileExists(const std::string& sPath) override;
  bool FolderExists(const std::string& sPath) override;
  void CreateFolder(const std::string& sPath) override;
  void CreateTextFile(const std::string& sPath, bool bOverwrite, bool bUnicode) override;
  void DeleteFile(const std::string& sPath, bool bForce) override;

  // What the run would have done, in order ("create folder <path>", "create file <path>",
  // "delete file <path>", each path as this system writes it).
  const std::vector<std::string>& Changes() const { return changes_; }

 private:
  // Keyed by os::SameFileKey, so that two spellings of one file are one entry.
  std::set<std::filesystem::path> folders_, files_, deleted_;
  std::vector<std::string> changes_;
};

}  // namespace dbu::platform
