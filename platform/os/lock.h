#pragma once
// An exclusive lock on a file that another process (or another open of the file in this one)
// cannot take while it is held, released when it is dropped or its process ends however it ends.
// It does not stand in the way of reading, writing or replacing the file: Linux locks the file
// itself with flock, which is independent of SQLite's record locks; Windows, which refuses to
// replace a file while a handle to it is open, locks "<file>.lock" beside it with LockFileEx.
#include <cstdint>
#include <memory>
#include <string>
#include <system_error>

namespace dbu::os {

class FileLock {
 public:
  // The lock on the existing file `path`; nullptr when another holder has it (`error` clear),
  // or nullptr with `error` when the file cannot be opened.
  static std::unique_ptr<FileLock> TryExclusive(const std::string& path, std::error_code& error);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  explicit FileLock(intptr_t handle) : handle_(handle) {}
  intptr_t handle_;  // a descriptor on Linux, a HANDLE on Windows
};

}  // namespace dbu::os
