// The host's files on Linux.
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/os/files.h"

namespace dbu::os {
namespace {

// Read straight after the failing call, before anything else can change errno; the generic
// category makes the codes compare equal to std::errc values.
std::error_code LastError() {
  return {errno, std::generic_category()};
}

// The device and inode pair is the same for every hard link of one file, and differs between
// distinct files.
std::optional<FileIdentity> IdentityOf(const struct stat& st) {
  return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

}  // namespace

std::optional<FileIdentity> IdentityOf(const std::string& path) {
  struct stat st {};
  // stat follows symbolic links, so a link has its target's identity; any failure, a missing file
  // or a folder on the way that cannot be searched, gives nullopt.
  if (stat(path.c_str(), &st) != 0) return std::nullopt;
  return IdentityOf(st);
}

std::optional<FileIdentity> IdentityOf(StandardStream stream) {
  struct stat st {};
  // fstat works on any open descriptor, so a terminal or a pipe has an identity here too.
  if (fstat(stream == StandardStream::kOutput ? STDOUT_FILENO : STDERR_FILENO, &st) != 0) {
    return std::nullopt;  // closed: it writes nowhere
  }
  return IdentityOf(st);
}

void SilenceStandardError() {
  // If /dev/null cannot be opened, standard error stays as it was; otherwise dup2 replaces
  // descriptor 2 and the spare descriptor is closed, leaving only descriptor 2 on the null device.
  const int none = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (none < 0) return;
  dup2(none, STDERR_FILENO);
  close(none);
}

std::string Reason(const std::error_code& error) {
  return error.message();
}

std::error_code SyncFile(const std::string& path) {
  // A read-only descriptor is enough for fsync; fsync's error is what gets returned, and close's
  // result is ignored.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return LastError();
  std::error_code error;
  if (fsync(fd) != 0) error = LastError();
  close(fd);
  return error;
}

void SyncFolder(const std::string& folder) {
  // An empty folder stands for the current one, as when a file name has no folder part; every
  // failure is ignored.
  const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)fsync(fd);
  close(fd);
}

std::error_code MoveOver(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0 ? std::error_code() : LastError();
}

std::error_code RenameNew(const std::string& from, const std::string& to) {
  // With RENAME_NOREPLACE the kernel fails with EEXIST when `to` exists, and that reads as
  // std::errc::file_exists; AT_FDCWD resolves relative paths against the current folder.
  return renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0
             ? std::error_code()
             : LastError();
}

std::error_code HardLink(const std::string& existing, const std::string& link) {
  // Qualified because the parameter named `link` hides the system function.
  return ::link(existing.c_str(), link.c_str()) == 0 ? std::error_code() : LastError();
}

std::error_code RemoveFile(const std::string& path) {
  return unlink(path.c_str()) == 0 ? std::error_code() : LastError();
}

bool OpenFilesMayBeReplaced() {
  return true;
}

std::error_code CheckReadWrite(const std::string& path) {
  return access(path.c_str(), R_OK | W_OK) == 0 ? std::error_code() : LastError();
}

std::error_code CheckWritable(const std::string& path) {
  // Write-only in append mode, without O_CREAT or O_TRUNC, so the check neither creates nor
  // changes the file; a missing file gives ENOENT.
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) return LastError();
  close(fd);
  return {};
}

std::error_code CheckCreateIn(const std::string& folder) {
  // Adding an entry to a folder needs both write and search permission on it.
  return access(folder.c_str(), W_OK | X_OK) == 0 ? std::error_code() : LastError();
}

bool OthersMayAccess(const std::string& path) {
  struct stat st {};
  // 077 covers the group and other bits; a file that cannot be looked up counts as not shared.
  return stat(path.c_str(), &st) == 0 && (st.st_mode & 077) != 0;
}

std::optional<size_t> LongestName(const std::string& folder) {
  // pathconf returns -1 on failure or when there is no limit, and both give nullopt.
  const long most = pathconf(folder.c_str(), _PC_NAME_MAX);
  if (most <= 0) return std::nullopt;
  return static_cast<size_t>(most);
}

size_t NameSize(const std::string& name) {
  return name.size();
}

std::string MakeUniqueFolder(const std::string& pattern, std::error_code& error) {
  // mkdtemp rewrites the trailing "XXXXXX" in place, so it needs a writable, null-terminated copy;
  // it creates the folder with mode 0700.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (mkdtemp(name.data()) == nullptr) {
    error = LastError();
    return "";
  }
  error.clear();
  return name.data();
}

std::unique_ptr<OutputFile> OutputFile::Create(const std::string& path, std::error_code& error) {
  // O_TRUNC empties an existing file; the 0666 mode is narrowed by the process's umask.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = LastError();
    return nullptr;
  }
  error.clear();
  return std::unique_ptr<OutputFile>(new OutputFile(fd));
}

OutputFile::~OutputFile() {
  // Close leaves -1 behind, so a closed file is not closed a second time here.
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

std::error_code OutputFile::Write(const char* data, size_t size) {
  // Short writes advance p and the loop asks again for the rest: 9 bytes written 4 at a time
  // leaves 5 for the next call. EINTR repeats the same call.
  for (const char* p = data; p < data + size;) {
    const ssize_t n = ::write(static_cast<int>(handle_), p, static_cast<size_t>(data + size - p));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return LastError();
    p += n;
  }
  return {};
}

std::error_code OutputFile::Close() {
  std::error_code error;
  // The handle is dropped whatever close returns, so neither a second Close nor the destructor
  // touches the descriptor again.
  if (handle_ >= 0 && ::close(static_cast<int>(handle_)) != 0) error = LastError();
  handle_ = -1;
  return error;
}

bool ProcessEnded(long pid) {
  // Signal 0 only checks whether the process exists. ESRCH alone means ended; EPERM, another
  // user's process, counts as running. Non-positive ids and this process are never ended, since
  // kill with 0 or a negative id addresses process groups.
  return pid > 0 && pid != getpid() && kill(pid, 0) != 0 && errno == ESRCH;
}

void SetVariable(const std::string& name, const std::string& value) {
  // The 1 replaces any value the variable already has.
  setenv(name.c_str(), value.c_str(), 1);
}

}  // namespace dbu::os
