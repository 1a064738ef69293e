// Path identity, replaceable files and files written beside their target.
#include "app/file_guard.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

#include "app/host_error.h"
#include "app/i18n.h"
#include "app/interrupt.h"
#include "platform/os/arguments.h"
#include "platform/os/files.h"
#include "platform/os/paths.h"
#include "platform/os/process.h"

namespace dbu::host {
namespace fs = std::filesystem;
namespace {

// Makes an absolute path and resolves the symlinks of the part that exists; when that resolution
// fails, the lexically normalized absolute path is used instead, so the result is a comparable
// string either way.
std::string Resolved(const std::string& path) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(os::PathFromUtf8(path));
  const fs::path p = fs::weakly_canonical(absolute, ec);
  return os::Utf8FromPath(ec ? absolute.lexically_normal() : p);
}

}  // namespace

std::string SystemReason(int error_number) {
  return std::strerror(error_number);
}

std::string SystemReason(const std::error_code& error) {
  return os::Reason(error);
}

// Suffixes appended to the full name, e.g. "/d/p.db" gives "/d/p.db-wal", "/d/p.db-shm" and
// "/d/p.db-journal".
std::vector<std::string> CompanionFiles(const std::string& database) {
  return {database + "-wal", database + "-shm", database + "-journal"};
}

// Identity catches hard links and symlinks between existing files; a path that does not exist yet
// can still match by its resolved spelling.
bool SameFile(const std::string& a, const std::string& b) {
  const std::optional<os::FileIdentity> id = os::IdentityOf(a), other = os::IdentityOf(b);
  return id && other ? *id == *other : Resolved(a) == Resolved(b);
}

void RefuseBackupFile(const std::string& path, const std::string& backup, const std::string& what) {
  if (SameFile(path, backup)) {
    Refuse(Tr("{} must not name the backup this run made: {}", what, path));
  }
}

void RefuseDatabaseFile(const std::string& path, const std::string& database,
                        const std::string& what) {
  // The database itself is checked first, then each companion file, so a clash with the main file
  // is reported by its own name.
  std::vector<std::string> own = {database};
  for (auto& c : CompanionFiles(database)) own.push_back(std::move(c));
  for (const std::string& file : own) {
    if (SameFile(path, file)) {
      // The longer message names the matched file when `path` reaches it under another spelling,
      // such as a symlink or a relative path.
      Refuse(path == file
                 ? Tr("{} must not name the database or one of its files: {}", what, path)
                 : Tr("{} must not name the database or one of its files: {} (the same file as {})",
                      what, path, file));
    }
  }
}

void RequireRegularOrMissing(const std::string& path, const std::string& what) {
  std::error_code ec;
  const fs::file_type type = fs::status(os::PathFromUtf8(path), ec).type();
  // Missing (or unreachable: the write says why).
  if (ec || type == fs::file_type::not_found || type == fs::file_type::regular) return;
  // Only existing non-regular kinds reach here; the kind is picked as an untranslated text and
  // translated when the message is built.
  const char* kind = type == fs::file_type::directory ? Msg("a folder")
                     : type == fs::file_type::fifo    ? Msg("a FIFO")
                     : type == fs::file_type::socket  ? Msg("a socket")
                     : type == fs::file_type::character || type == fs::file_type::block
                         ? Msg("a device")
                         : Msg("no regular file");
  Refuse(Tr("{} is {}, not a file dbupdate may replace: {}", what, T(kind), path));
}

FileBeside::FileBeside(std::string target) : target_(std::move(target)) {
  const fs::path t = os::PathFromUtf8(target_);
  // Hidden name in the same folder, so the later rename stays on one file system: "/d/out.sql" in
  // process 4711 gives "/d/.out.sql.tmp-4711".
  temp_ = os::Utf8FromPath(t.parent_path() /
                           os::PathFromUtf8("." + os::Utf8FromPath(t.filename()) + ".tmp-" +
                                            std::to_string(os::ThisProcessId())));
  RemoveTemp();  // a leftover of this process id from a run that was killed
  // Registers the temporary name so that an interrupt can remove it.
  Interrupt::SetCleanup(temp_);
}

FileBeside::~FileBeside() {
  Interrupt::SetCleanup("");
  // The interrupt cleanup is cleared before the file is removed.
  if (!committed_) RemoveTemp();
}

void FileBeside::RemoveTemp() const {
  std::error_code ec;
  fs::remove(os::PathFromUtf8(temp_), ec);
  // Companions are removed too, for a temporary file that was opened as a SQLite database.
  for (const auto& c : CompanionFiles(temp_)) fs::remove(os::PathFromUtf8(c), ec);
}

void FileBeside::Commit(bool replace) {
  // The content reaches the disk before the rename, so the target name never points at a file
  // whose data was not yet written.
  SyncFile(temp_);
  if (const std::error_code why =
          replace ? os::MoveOver(temp_, target_) : os::RenameNew(temp_, target_)) {
    // A file that appeared at the target since the check is left untouched and reported as such.
    if (!replace && why == std::errc::file_exists) {
      Refuse(Tr("a file appeared meanwhile at {}; it was left alone", target_));
    }
    throw HostError(kExitUsage, Tr("cannot move {} to {}: {}", temp_, target_, SystemReason(why)));
  }
  committed_ = true;
  // Once renamed, the temporary name no longer exists, so the interrupt must not remove anything
  // under it.
  Interrupt::SetCleanup("");
  SyncFolder(os::Utf8FromPath(os::PathFromUtf8(target_).parent_path()));
}

std::string TemporaryFolder() {
  std::string folder = "/tmp";
  const char* from = nullptr;
  // The first non-empty variable in this order wins; `from` keeps its name for the message.
  for (const char* name : {"TMPDIR", "TMP", "TEMP", "TEMPDIR"}) {
    const std::string value = os::Variable(name);
    if (!value.empty()) {
      folder = value;
      from = name;
      break;
    }
  }
  std::error_code ec;
  // An unreachable path makes `is_directory` return false, so it is refused like a missing one.
  if (!fs::is_directory(os::PathFromUtf8(folder), ec)) {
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
  if (const std::error_code why = os::SyncFile(path)) {
    throw HostError(kExitUsage, Tr("cannot write {} to disk: {}", path, SystemReason(why)));
  }
}

void SyncFolder(const std::string& folder) {
  os::SyncFolder(folder);
}

}  // namespace dbu::host
