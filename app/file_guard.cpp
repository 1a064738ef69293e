// Path identity, replaceable files and files written beside their target.
#include "app/file_guard.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

#include "app/host_error.h"
#include "app/i18n.h"
#include "app/interrupt.h"

namespace dbu::host {
namespace fs = std::filesystem;
namespace {

struct FileId {
  dev_t dev;
  ino_t ino;
  bool operator==(const FileId&) const = default;
};

std::optional<FileId> IdOf(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileId{st.st_dev, st.st_ino};
}

std::string Resolved(const std::string& path) {
  std::error_code ec;
  fs::path p = fs::weakly_canonical(fs::absolute(path), ec);
  return ec ? fs::absolute(path).lexically_normal().string() : p.string();
}

}  // namespace

std::string SystemReason(int error_number) {
  return std::strerror(error_number);
}

std::vector<std::string> CompanionFiles(const std::string& database) {
  return {database + "-wal", database + "-shm", database + "-journal"};
}

bool SameFile(const std::string& a, const std::string& b) {
  const std::optional<FileId> id = IdOf(a), other = IdOf(b);
  return id && other ? *id == *other : Resolved(a) == Resolved(b);
}

void RefuseBackupFile(const std::string& path, const std::string& backup, const std::string& what) {
  if (SameFile(path, backup)) {
    Refuse(Tr("{} must not name the backup this run made: {}", what, path));
  }
}

void RefuseDatabaseFile(const std::string& path, const std::string& database,
                        const std::string& what) {
  std::vector<std::string> own = {database};
  for (auto& c : CompanionFiles(database)) own.push_back(std::move(c));
  for (const std::string& file : own) {
    if (SameFile(path, file)) {
      Refuse(path == file
                 ? Tr("{} must not name the database or one of its files: {}", what, path)
                 : Tr("{} must not name the database or one of its files: {} (the same file as {})",
                      what, path, file));
    }
  }
}

void RequireRegularOrMissing(const std::string& path, const std::string& what) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return;  // missing (or unreachable: the write says why)
  if (S_ISREG(st.st_mode)) return;
  const char* kind = S_ISDIR(st.st_mode)                          ? Msg("a folder")
                     : S_ISFIFO(st.st_mode)                       ? Msg("a FIFO")
                     : S_ISSOCK(st.st_mode)                       ? Msg("a socket")
                     : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? Msg("a device")
                                                                  : Msg("no regular file");
  Refuse(Tr("{} is {}, not a file dbupdate may replace: {}", what, T(kind), path));
}

FileBeside::FileBeside(std::string target) : target_(std::move(target)) {
  const fs::path t(target_);
  temp_ = (t.parent_path() / ("." + t.filename().string() + ".tmp-" + std::to_string(getpid())))
              .string();
  RemoveTemp();  // a leftover of this process id from a run that was killed
  Interrupt::SetCleanup(temp_);
}

FileBeside::~FileBeside() {
  Interrupt::SetCleanup("");
  if (!committed_) RemoveTemp();
}

void FileBeside::RemoveTemp() const {
  std::error_code ec;
  fs::remove(temp_, ec);
  for (const auto& c : CompanionFiles(temp_)) fs::remove(c, ec);
}

void FileBeside::Commit(bool replace) {
  SyncFile(temp_);
  if (replace) {
    if (std::rename(temp_.c_str(), target_.c_str()) != 0) {
      throw HostError(kExitUsage,
                      Tr("cannot move {} to {}: {}", temp_, target_, SystemReason(errno)));
    }
  } else if (renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE) != 0) {
    const int why = errno;
    if (why == EEXIST) Refuse(Tr("a file appeared meanwhile at {}; it was left alone", target_));
    throw HostError(kExitUsage, Tr("cannot move {} to {}: {}", temp_, target_, SystemReason(why)));
  }
  committed_ = true;
  Interrupt::SetCleanup("");
  SyncFolder(fs::path(target_).parent_path().string());
}

std::string TemporaryFolder() {
  std::string folder = "/tmp";
  const char* from = nullptr;
  for (const char* name : {"TMPDIR", "TMP", "TEMP", "TEMPDIR"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') {
      folder = value;
      from = name;
      break;
    }
  }
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    Refuse(from != nullptr
               ? Tr("the temporary folder {} (from {}) does not exist or is no folder; set {} to "
                    "a folder that exists",
                    folder, from, from)
               : Tr("the temporary folder {} does not exist or is no folder; set TMPDIR to a "
                    "folder that exists",
                    folder));
  }
  return folder;
}

void SyncFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || fsync(fd) != 0) {
    const int why = errno;
    if (fd >= 0) close(fd);
    throw HostError(kExitUsage, Tr("cannot write {} to disk: {}", path, SystemReason(why)));
  }
  close(fd);
}

void SyncFolder(const std::string& folder) {
  const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)fsync(fd);
  close(fd);
}

}  // namespace dbu::host
