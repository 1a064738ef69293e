// The file-system object over std::filesystem; what differs between systems (how a path is
// written, what read-only means) comes from platform/os/local_files.h.
#include "platform/base/file_system.h"

#include <cerrno>
#include <fstream>
#include <system_error>

#include "component/runtime/error.h"
#include "platform/os/local_files.h"
#include "platform/os/paths.h"

namespace dbu::platform {
namespace fs = std::filesystem;
namespace {

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

[[noreturn]] void Fail(int32_t number, const char* operation, const std::string& what) {
  throw rt::RuntimeError(number, std::string("FileSystemObject.") + operation, what);
}

// The number for a refusal by the system.
int32_t NumberOf(const std::error_code& ec) {
  switch (os::RefusalOf(ec)) {
    case os::Refusal::kDenied:
      return kErrPermissionDenied;
    case os::Refusal::kNotFound:
      return kErrPathNotFound;
    case os::Refusal::kOther:
      break;
  }
  return kErrPathFileAccess;
}

std::string Quoted(const std::string& sPath) {
  return "'" + sPath + "'";
}

// The mapped path, or 76 naming the original path.
fs::path Require(const std::string& sPath, const char* operation) {
  std::string why_not;
  std::optional<fs::path> p = os::NativePath(sPath, &why_not);
  if (!p || p->empty()) {
    Fail(kErrPathNotFound, operation,
         "Path not found: " + Quoted(sPath) + (p ? " (empty path)" : " (" + why_not + ")"));
  }
  return *p;
}

// The folder a path lies in ("." for a bare name).
fs::path FolderOf(const fs::path& p) {
  fs::path parent = p.parent_path();
  return parent.empty() ? os::PathFromUtf8(".") : parent;
}

// A native path in the component's notation again, to be asked about like any other.
std::string ComponentPath(const fs::path& p) {
  return os::Utf8FromPath(p);
}

}  // namespace

std::optional<fs::path> LocalPath(std::string_view sPath) {
  return os::NativePath(sPath);
}

std::string LocalFileSystem::BuildPath(const std::string& sPath, const std::string& sName) {
  if (sPath.empty()) return sName;
  if (sName.empty()) return sPath;
  bool bPathEnds = IsSeparator(sPath.back());
  bool bNameStarts = IsSeparator(sName.front());
  if (bPathEnds && bNameStarts) return sPath + sName.substr(1);
  if (bPathEnds || bNameStarts) return sPath + sName;
  return sPath + "\\" + sName;
}

bool LocalFileSystem::FileExists(const std::string& sPath) {
  std::optional<fs::path> p = LocalPath(sPath);
  if (!p || p->empty()) return false;
  std::error_code ec;
  return fs::is_regular_file(*p, ec);
}

bool LocalFileSystem::FolderExists(const std::string& sPath) {
  std::optional<fs::path> p = LocalPath(sPath);
  if (!p || p->empty()) return false;
  std::error_code ec;
  return fs::is_directory(*p, ec);
}

void LocalFileSystem::CreateFolder(const std::string& sPath) {
  const char* op = "CreateFolder";
  fs::path p = Require(sPath, op);
  std::error_code ec;
  if (fs::exists(fs::symlink_status(p, ec))) {
    Fail(kErrFileAlreadyExists, op, "File already exists: " + Quoted(sPath));
  }
  if (!fs::is_directory(FolderOf(p), ec)) {
    Fail(kErrPathNotFound, op,
         "Path not found: " + Quoted(sPath) + " (its parent folder does not exist)");
  }
  if (!fs::create_directory(p, ec) || ec) {
    int32_t number = ec ? NumberOf(ec) : kErrFileAlreadyExists;
    Fail(number, op,
         "Cannot create the folder " + Quoted(sPath) + (ec ? ": " + ec.message() : std::string()));
  }
}

void LocalFileSystem::CreateTextFile(const std::string& sPath, bool bOverwrite, bool bUnicode) {
  const char* op = "CreateTextFile";
  fs::path p = Require(sPath, op);
  std::error_code ec;
  if (!fs::is_directory(FolderOf(p), ec)) {
    Fail(kErrPathNotFound, op, "Path not found: " + Quoted(sPath) + " (its folder does not exist)");
  }
  if (fs::exists(p, ec)) {
    if (!bOverwrite) Fail(kErrFileAlreadyExists, op, "File already exists: " + Quoted(sPath));
    if (fs::is_directory(p, ec)) {
      Fail(kErrPermissionDenied, op, "Permission denied: " + Quoted(sPath) + " is a folder");
    }
    if (os::IsReadOnly(p)) {
      Fail(kErrPermissionDenied, op, "Permission denied: " + Quoted(sPath) + " is read-only");
    }
  }
  errno = 0;
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  if (!out) {
    std::error_code why(errno, std::generic_category());
    Fail(errno != 0 ? NumberOf(why) : kErrPathFileAccess, op,
         "Cannot create the file " + Quoted(sPath) + (errno != 0 ? ": " + why.message() : ""));
  }
  if (bUnicode) out.write("\xFF\xFE", 2);  // UTF-16LE byte-order mark, as Unicode text files have
  out.close();
  if (!out) Fail(kErrPathFileAccess, op, "Cannot write the file " + Quoted(sPath));
}

void LocalFileSystem::DeleteFile(const std::string& sPath, bool bForce) {
  const char* op = "DeleteFile";
  std::optional<fs::path> p = LocalPath(sPath);
  std::error_code ec;
  if (!p || p->empty() || !fs::is_regular_file(*p, ec)) {
    Fail(kErrFileNotFound, op, "File not found: " + Quoted(sPath));
  }
  if (!bForce && os::IsReadOnly(*p)) {
    Fail(kErrPermissionDenied, op, "Permission denied: " + Quoted(sPath) + " is read-only");
  }
  if (!os::RemoveFile(*p, ec)) {
    Fail(ec ? NumberOf(ec) : kErrFileNotFound, op,
         "Cannot delete the file " + Quoted(sPath) + (ec ? ": " + ec.message() : std::string()));
  }
}

// ---- rehearsal --------------------------------------------------------------------------------

bool RehearsalFileSystem::FileExists(const std::string& sPath) {
  std::optional<fs::path> p = LocalPath(sPath);
  if (!p || p->empty() || deleted_.count(os::SameFileKey(*p)) != 0) return false;
  return files_.count(os::SameFileKey(*p)) != 0 || LocalFileSystem::FileExists(sPath);
}

bool RehearsalFileSystem::FolderExists(const std::string& sPath) {
  std::optional<fs::path> p = LocalPath(sPath);
  if (!p || p->empty()) return false;
  return folders_.count(os::SameFileKey(*p)) != 0 || LocalFileSystem::FolderExists(sPath);
}

void RehearsalFileSystem::CreateFolder(const std::string& sPath) {
  const char* op = "CreateFolder";
  fs::path p = Require(sPath, op);
  if (FileExists(sPath) || FolderExists(sPath)) {
    Fail(kErrFileAlreadyExists, op, "File already exists: " + Quoted(sPath));
  }
  if (!FolderExists(ComponentPath(FolderOf(p)))) {
    Fail(kErrPathNotFound, op,
         "Path not found: " + Quoted(sPath) + " (its parent folder does not exist)");
  }
  folders_.insert(os::SameFileKey(p));
  changes_.push_back("create folder " + ComponentPath(p));
}

void RehearsalFileSystem::CreateTextFile(const std::string& sPath, bool bOverwrite,
                                         bool /*bUnicode*/) {
  const char* op = "CreateTextFile";
  fs::path p = Require(sPath, op);
  if (!FolderExists(ComponentPath(FolderOf(p)))) {
    Fail(kErrPathNotFound, op, "Path not found: " + Quoted(sPath) + " (its folder does not exist)");
  }
  if (FolderExists(sPath)) {
    if (!bOverwrite) Fail(kErrFileAlreadyExists, op, "File already exists: " + Quoted(sPath));
    Fail(kErrPermissionDenied, op, "Permission denied: " + Quoted(sPath) + " is a folder");
  }
  if (FileExists(sPath)) {
    if (!bOverwrite) Fail(kErrFileAlreadyExists, op, "File already exists: " + Quoted(sPath));
    if (files_.count(os::SameFileKey(p)) == 0 && os::IsReadOnly(p)) {
      Fail(kErrPermissionDenied, op, "Permission denied: " + Quoted(sPath) + " is read-only");
    }
  }
  deleted_.erase(os::SameFileKey(p));
  files_.insert(os::SameFileKey(p));
  changes_.push_back("create file " + ComponentPath(p));
}

void RehearsalFileSystem::DeleteFile(const std::string& sPath, bool bForce) {
  const char* op = "DeleteFile";
  if (!FileExists(sPath)) Fail(kErrFileNotFound, op, "File not found: " + Quoted(sPath));
  fs::path p = *LocalPath(sPath);
  if (!bForce && files_.count(os::SameFileKey(p)) == 0 && os::IsReadOnly(p)) {
    Fail(kErrPermissionDenied, op, "Permission denied: " + Quoted(sPath) + " is read-only");
  }
  files_.erase(os::SameFileKey(p));
  deleted_.insert(os::SameFileKey(p));
  changes_.push_back("delete file " + ComponentPath(p));
}

}  // namespace dbu::platform
