// The update lock on Windows: LockFileEx on one byte of the file far beyond anything a database
// holds and beyond the bytes SQLite locks (from 1 GiB on), so reading and writing the file go on
// while it is held. The system releases it when the handle closes, also when the process dies.
#include <windows.h>

#include "platform/os/lock.h"
#include "platform/os/paths.h"

namespace dbu::os {
namespace {

constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;  // the byte at 2^63 - 2^32

OVERLAPPED LockedByte() {
  OVERLAPPED at{};
  at.Offset = 0;
  at.OffsetHigh = kLockOffsetHigh;
  return at;
}

}  // namespace

std::unique_ptr<FileLock> FileLock::TryExclusive(const std::string& path, std::error_code& error) {
  error.clear();
  const HANDLE h = CreateFileW(PathFromUtf8(path).c_str(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    error = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND
                ? std::make_error_code(std::errc::no_such_file_or_directory)
            : code == ERROR_ACCESS_DENIED
                ? std::make_error_code(std::errc::permission_denied)
                : std::error_code(static_cast<int>(code), std::system_category());
    return nullptr;
  }
  OVERLAPPED at = LockedByte();
  if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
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
  OVERLAPPED at = LockedByte();
  UnlockFileEx(h, 0, 1, 0, &at);
  CloseHandle(h);
}

}  // namespace dbu::os
