// Child processes for tests.
#include "testing/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "testing/english_messages.h"

extern char** environ;

namespace dbu::testing {
namespace {

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool IsUnset(const std::string& var, const std::vector<std::string>& unset) {
  for (const auto& name : unset) {
    const std::string start = name.ends_with('*') ? name.substr(0, name.size() - 1) : name + "=";
    if (var.starts_with(start)) return true;
  }
  return false;
}

// A file the child writes one of its streams into, read back and removed once it has ended.
struct Capture {
  char path[32] = "/tmp/dbu-child-XXXXXX";
  int fd = mkostemp(path, O_CLOEXEC);
  std::string Take() {
    close(fd);
    std::string text = Slurp(path);
    unlink(path);
    return text;
  }
};

// Where one of the child's output streams goes: onto `fd`, into the file `path`, or captured.
void Direct(posix_spawn_file_actions_t* actions, int stream, int fd, const std::string& path,
            bool append, std::optional<Capture>& capture) {
  if (fd >= 0) {
    posix_spawn_file_actions_adddup2(actions, fd, stream);
  } else if (!path.empty()) {
    posix_spawn_file_actions_addopen(actions, stream, path.c_str(),
                                     O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC), 0666);
  } else {
    capture.emplace();
    posix_spawn_file_actions_adddup2(actions, capture->fd, stream);
  }
}

}  // namespace

ChildResult RunChild(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  ChildOptions options;
  options.env = env;
  return RunChild(argv, options);
}

ChildResult RunChild(const std::vector<std::string>& argv, const ChildOptions& options) {
  // English messages unless the caller chose a language.
  const std::vector<std::string>& given = options.env;
  std::vector<std::string> env = given;
  for (const std::string pair : kEnglishMessages) {
    bool chosen = false;
    for (const auto& g : given)
      chosen |= g.compare(0, pair.find('=') + 1, pair, 0, pair.find('=') + 1) == 0;
    if (!chosen) env.push_back(pair);
  }
  std::vector<std::string> vars;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string var(*e);
    bool replaced = IsUnset(var, options.unset);
    for (const auto& extra : env) {
      if (var.compare(0, extra.find('=') + 1, extra, 0, extra.find('=') + 1) == 0) replaced = true;
    }
    if (!replaced) vars.push_back(var);
  }
  vars.insert(vars.end(), env.begin(), env.end());
  std::vector<char*> envp, args;
  for (auto& v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_copy = argv;
  for (auto& a : argv_copy) args.push_back(a.data());
  args.push_back(nullptr);

  ChildResult result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  short flags = 0;
  std::optional<Capture> out, err;
  int terminal = -1;
  if (options.terminal) {
    // The child starts a session of its own; the terminal it opens first becomes its
    // controlling terminal, and the child the terminal's foreground job.
    terminal = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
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
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    Direct(&actions, 1, options.out_fd, options.out, options.out_append, out);
    Direct(&actions, 2, -1, options.err, options.err_append, err);
  }
  if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());
  if (options.default_signals) {
    sigset_t defaults, none;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGPIPE);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    flags |= POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  }
  posix_spawnattr_setflags(&attributes, flags);
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), envp.data()) == 0) {
    // The screen is read all along, until the child and whatever it started let go of it.
    std::thread screen;
    if (terminal >= 0) {
      screen = std::thread([terminal, &result] {
        char buf[4096];
        for (ssize_t n; (n = read(terminal, buf, sizeof buf)) > 0;)
          result.out.append(buf, static_cast<size_t>(n));
      });
    }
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
    if (screen.joinable()) screen.join();
  }
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (terminal >= 0) close(terminal);
  if (out) result.out = out->Take();
  if (err) result.err = err->Take();
  return result;
}

}  // namespace dbu::testing
