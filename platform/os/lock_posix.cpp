// The update lock on Linux: flock on the whole file, independent of SQLite's own POSIX record
// locks on the same file, released by the kernel when the last descriptor closes.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os/lock.h"

namespace dbu::os {

std::unique_ptr<FileLock> FileLock::TryExclusive(const std::string& path, std::error_code& error) {
  error.clear();
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = std::error_code(errno, std::generic_category());
    return nullptr;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return nullptr;
  }
  return std::unique_ptr<FileLock>(new FileLock(fd));
}

FileLock::~FileLock() {
  flock(static_cast<int>(handle_), LOCK_UN);
  close(static_cast<int>(handle_));
}

}  // namespace dbu::os
