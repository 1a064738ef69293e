// A child on a pseudo-terminal of its own, for tests of what a terminal shows, and the other POSIX
// means of the tests: signals, FIFOs, a small file system.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "platform/os/process_posix.h"
#include "testing/child_process.h"

namespace dbu::testing {

ChildResult RunOnTerminal(std::vector<std::string> argv, std::vector<std::string> vars,
                          const ChildOptions& options) {
  std::vector<char*> envp, args;
  for (auto& v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);

  ChildResult result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  short flags = 0;
  // The child starts a session of its own; the terminal it opens first becomes its controlling
  // terminal, and the child the terminal's foreground job.
  const int terminal = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  char name[64] = {};
  if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0 ||
      ptsname_r(terminal, name, sizeof name) != 0 ||
      ioctl(terminal, TIOCSWINSZ, &*options.terminal) != 0) {
    if (terminal >= 0) close(terminal);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return result;
  }
  flags |= POSIX_SPAWN_SETSID;
  posix_spawn_file_actions_addopen(&actions, 0, name, O_RDWR, 0);
  posix_spawn_file_actions_adddup2(&actions, 0, 1);
  posix_spawn_file_actions_adddup2(&actions, 0, 2);
  if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());
  if (options.default_signals) flags |= os::DefaultSignalsInChild(attributes);
  posix_spawnattr_setflags(&attributes, flags);
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), envp.data()) == 0) {
    // The screen is read all along, until the child and whatever it started let go of it.
    std::thread screen([terminal, &result] {
      char buf[4096];
      for (ssize_t n; (n = read(terminal, buf, sizeof buf)) > 0;)
        result.out.append(buf, static_cast<size_t>(n));
    });
    const auto deadline = std::chrono::steady_clock::now() + options.limit;
    if (options.running) options.running(pid, terminal);
    int status = 0;
    if (options.limit.count() == 0) {
      waitpid(pid, &status, 0);
    } else {
      while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
          kill(pid, SIGKILL);
          waitpid(pid, &status, 0);
          result.stopped = true;
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
    if (WIFEXITED(status)) result.code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    screen.join();
  }
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  close(terminal);
  return result;
}

void StopOnTerminal(pid_t pid, int stop) {
  kill(pid, stop);
}

bool MakeFifo(const std::string& path) {
  return mkfifo(path.c_str(), 0600) == 0;
}

void ReadFifoLines(const std::string& path, pid_t pid,
                   const std::function<void(const std::string& line)>& on_line) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
  std::string pending;
  char buf[4096];
  bool ended = false;
  while (fd >= 0) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      pending.append(buf, static_cast<size_t>(n));
      for (size_t nl; (nl = pending.find('\n')) != std::string::npos; pending.erase(0, nl + 1)) {
        on_line(pending.substr(0, nl));
      }
      continue;
    }
    if (ended) break;  // drained after the child ended
    // Whether it ended, leaving it for the runner to reap.
    siginfo_t info{};
    ended = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == pid;
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (fd >= 0) close(fd);
}

bool MakeSmallPipe(int ends[2]) {
  if (pipe2(ends, O_CLOEXEC) != 0) return false;
  fcntl(ends[1], F_SETPIPE_SZ, 4096);
  return true;
}

bool MountSmallDisk(const std::string& at, const std::string& size) {
  return mount("tmpfs", at.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
}

void UnmountSmallDisk(const std::string& at) {
  umount2(at.c_str(), MNT_DETACH);
}

FolderWatch::FolderWatch(const std::string& dir) : fd_(inotify_init1(IN_NONBLOCK)) {
  if (fd_ >= 0) {
    inotify_add_watch(fd_, dir.c_str(), IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM);
  }
}

FolderWatch::~FolderWatch() {
  if (fd_ >= 0) close(fd_);
}

std::vector<std::string> FolderWatch::Changes() const {
  std::vector<std::string> out;
  alignas(inotify_event) char buf[65536];
  for (ssize_t n; (n = read(fd_, buf, sizeof buf)) > 0;) {
    for (char* p = buf; p < buf + n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(p);
      const bool in = (e->mask & (IN_CREATE | IN_MOVED_TO)) != 0;
      if (e->len > 0) out.push_back((in ? "+" : "-") + std::string(e->name));
      p += sizeof(inotify_event) + e->len;
    }
  }
  return out;
}

std::string WhyNoTerminal() {
  return {};
}

std::string WhyNoOrderlyStop() {
  return {};
}

}  // namespace dbu::testing
