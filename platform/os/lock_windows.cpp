// The update lock on Windows: LockFileEx on "<file>.lock" beside the file (created when missing
// and left in place: removing it would let a second holder lock a new file of that name while the
// first still holds the old one). Not on the file itself: Windows refuses to replace a file while
// any handle to it is open, and the holder of the lock is the one that replaces the database. The
// system releases the lock when the handle closes, also when the process dies.
#include <windows.h>

#include <filesystem>

#include "platform/os/lock.h"
#include "platform/os/paths.h"

namespace dbu::os {
namespace {

// The whole of the lock file, however long it is.
OVERLAPPED LockedRange() {
  return OVERLAPPED{};
}

std::error_code Error(DWORD code) {
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND
             ? std::make_error_code(std::errc::no_such_file_or_directory)
         : code == ERROR_ACCESS_DENIED
             ? std::make_error_code(std::errc::permission_denied)
             : std::error_code(static_cast<int>(code), std::system_category());
}

}  // namespace

std::unique_ptr<FileLock> FileLock::TryExclusive(const std::string& path, std::error_code& error) {
  error.clear();
  // The file itself must be there, as on Linux; its lock file belongs to the name it is reached
  // by after symbolic links.
  std::error_code ec;
  const std::filesystem::path file = std::filesystem::weakly_canonical(PathFromUtf8(path), ec);
  if (GetFileAttributesW(PathFromUtf8(path).c_str()) == INVALID_FILE_ATTRIBUTES) {
    error = Error(GetLastError());
    return nullptr;
  }
  std::filesystem::path lock_file = ec ? PathFromUtf8(path) : file;
  lock_file += L".lock";
  const HANDLE h = CreateFileW(lock_file.c_str(), GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    error = Error(GetLastError());
    return nullptr;
  }
  OVERLAPPED at = LockedRange();
  if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                  &at)) {
    const DWORD code = GetLastError();
    CloseHandle(h);
    if (code != ERROR_LOCK_VIOLATION && code != ERROR_IO_PENDING) {
      error = std::error_code(static_cast<int>(code), std::system_category());
    }
    return nullptr;
  }
  return std::unique_ptr<FileLock>(new FileLock(reinterpret_cast<intptr_t>(h)));
}

FileLock::~FileLock() {
  const HANDLE h = reinterpret_cast<HANDLE>(handle_);
  OVERLAPPED at = LockedRange();
  UnlockFileEx(h, 0, MAXDWORD, MAXDWORD, &at);
  CloseHandle(h);
}

}  // namespace dbu::os
