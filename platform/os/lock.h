#pragma once
// An exclusive lock on a file that another process (or another open of the file in this one)
// cannot take while it is held, released when it is dropped or its process ends however it ends.
// It does not stand in the way of reading or writing the file: Linux locks the whole file with
// flock, which is independent of SQLite's record locks; Windows locks one byte far beyond any
// size a database reaches and beyond the bytes SQLite locks, with LockFileEx.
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
