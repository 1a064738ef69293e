#pragma once
// The host's files on the system: which file a path or a standard stream is, flushing to disk,
// replacing a file by another in one step, links, access, and the process that owns temporary
// names. Paths are UTF-8; failures come back as the system's error code (errno on Linux, the
// system's last error on Windows), said in words by Reason.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

namespace dbu::os {

// What tells two names of one file apart from two files: device and inode on Linux, volume
// serial number and file index on Windows.
struct FileIdentity {
  uint64_t volume = 0;
  uint64_t index = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The identity of the file `path` names, symbolic links followed; nullopt when it cannot be
// looked up (missing, unreachable).
std::optional<FileIdentity> IdentityOf(const std::string& path);

enum class StandardStream { kOutput, kError };
// The identity of the file a standard stream writes to; nullopt when it is closed or no file
// (a terminal or a pipe has none on Windows).
std::optional<FileIdentity> IdentityOf(StandardStream stream);

// The C runtime's numbers of the standard streams, the same on every system.
constexpr int kStandardOutputFd = 1;
constexpr int kStandardErrorFd = 2;

// Points standard error at the null device ("/dev/null", "NUL").
void SilenceStandardError();

// The system's words for an error code ("No space left on device").
std::string Reason(const std::error_code& error);

// Flushes a file's content to disk.
std::error_code SyncFile(const std::string& path);
// Flushes a folder's entries (a rename in it) to disk, best effort; Windows keeps a folder's
// entries itself (a rename there is written through), so this does nothing there.
void SyncFolder(const std::string& folder);

// Puts `from` in place of `to` in one step: `to` is the old file or the new one, never neither
// nor a part. Both lie in one folder.
std::error_code MoveOver(const std::string& from, const std::string& to);
// Renames `from` to `to` unless `to` exists (then std::errc::file_exists), in one step.
std::error_code RenameNew(const std::string& from, const std::string& to);
// A second name `link` for the file `existing` (std::errc::file_exists when it is taken).
std::error_code HardLink(const std::string& existing, const std::string& link);
// Removes one name of a file.
std::error_code RemoveFile(const std::string& path);
// Whether a file that this process holds open may meanwhile lose its name or be replaced by a
// rename: Linux yes; Windows no (SQLite opens its files without sharing their deletion), there the
// system refuses both while anyone holds the file open.
bool OpenFilesMayBeReplaced();

// Whether this user may read and write the file `path`, as the system judges it (Windows: by
// opening it so); the reason when not.
std::error_code CheckReadWrite(const std::string& path);
// Whether this user may write the existing file `path` (without changing it).
std::error_code CheckWritable(const std::string& path);
// Whether this user may create files in the folder `folder`.
std::error_code CheckCreateIn(const std::string& folder);

// Whether others than the owner may read the file (Linux: group or others have any mode bit).
// Windows decides that by the file's access list, which is not judged here: false there.
bool OthersMayAccess(const std::string& path);

// The longest file name the folder's file system takes (in the units NameSize counts), nullopt
// when the system does not say.
std::optional<size_t> LongestName(const std::string& folder);
// The size of a file name as the file system counts it: bytes on Linux, UTF-16 units on Windows.
size_t NameSize(const std::string& name);

// Creates a new folder named by `pattern` with its trailing "XXXXXX" replaced by random
// characters, readable by this user only where the system has modes; its path, or "" with `error`.
std::string MakeUniqueFolder(const std::string& pattern, std::error_code& error);

// A file created (or emptied) for writing, written through the system without a buffer of its own.
class OutputFile {
 public:
  // Creates or empties the file; nullptr with `error` when that fails.
  static std::unique_ptr<OutputFile> Create(const std::string& path, std::error_code& error);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Writes all of it (retrying short writes); the first failure's code.
  std::error_code Write(const char* data, size_t size);
  std::error_code Close();

 private:
  explicit OutputFile(intptr_t handle) : handle_(handle) {}
  intptr_t handle_;  // a descriptor on Linux, a HANDLE on Windows; -1 once closed
};

// Whether the process `pid` has ended (one of another user counts as running). Temporary files
// carry the id (os::ThisProcessId) of the process that writes them.
bool ProcessEnded(long pid);

// Sets an environment variable of this process (and the processes it starts).
void SetVariable(const std::string& name, const std::string& value);

}  // namespace dbu::os
