// The files the host writes, guarded: never the database or one of its companion files, never
// anything but a regular file replaced, and new files made under a temporary name beside their
// target and renamed into place, so that an interrupted write leaves the previous file or nothing.
#pragma once

#include <string>
#include <system_error>
#include <vector>

namespace dbu::host {

// SQLite's companion files of a database file: its write-ahead log, shared memory and journal.
std::vector<std::string> CompanionFiles(const std::string& database);

// Raises HostError(2) when `path` is the database `database` or one of its companion files:
// judged by the file's identity (device and inode, or volume and file index, after symlinks) where
// it exists, by its resolved path where it does not (yet). `what` names the option for the message
// ("--log").
void RefuseDatabaseFile(const std::string& path, const std::string& database,
                        const std::string& what);

// Whether two paths name one file: by identity (dbu::os::IdentityOf, after symlinks) where both
// exist, by their resolved paths otherwise.
bool SameFile(const std::string& a, const std::string& b);

// Raises HostError(2) when `path` is `backup`, the backup this run made (judged as SameFile).
void RefuseBackupFile(const std::string& path, const std::string& backup, const std::string& what);

// Raises HostError(2) unless `path` is missing or a regular file: a device, FIFO, socket or folder
// is never replaced.
void RequireRegularOrMissing(const std::string& path, const std::string& what);

// A new file written under a temporary name in its target's folder. Commit makes it durable and
// renames it into place; dropped uncommitted, the temporary file and its companions are removed.
// While it lives, an interrupting signal's second stop removes the temporary file too.
class FileBeside {
 public:
  explicit FileBeside(std::string target);
  ~FileBeside();
  FileBeside(const FileBeside&) = delete;
  FileBeside& operator=(const FileBeside&) = delete;

  const std::string& temp() const { return temp_; }
  const std::string& target() const { return target_; }

  // Flushes the file and its folder to disk and renames it to the target; `replace` false refuses
  // (HostError 2) when a file has appeared at the target meanwhile. Raises HostError naming the
  // system's reason when the rename fails.
  void Commit(bool replace);

 private:
  void RemoveTemp() const;
  std::string target_;
  std::string temp_;
  bool committed_ = false;
};

// Flushes a file's content to disk; raises HostError(2) with the system's reason.
void SyncFile(const std::string& path);
// Flushes a folder's entries (a rename in it) to disk; best effort.
void SyncFolder(const std::string& folder);

// The folder for temporary files: $TMPDIR (or TMP, TEMP, TEMPDIR), else /tmp. Raises HostError(2)
// naming it when it is missing or no folder.
std::string TemporaryFolder();

// The system's reason for the last failed call ("No space left on device").
std::string SystemReason(int error_number);
std::string SystemReason(const std::error_code& error);

}  // namespace dbu::host
