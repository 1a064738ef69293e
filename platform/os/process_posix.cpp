/*
 * Starts, reads, waits for and stops child processes on POSIX. Start turns StartOptions into
 * posix_spawn file actions and attributes kept in a Spawn, whose destructor closes the child's
 * pipe ends however the start ends. The pid and our non-blocking read ends live in Child::State.
 * ReadOutput polls those ends and drains them into the public out and err strings, and Wait reads
 * until both pipes close before it reaps the child.
 */
#include "platform/os/process_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <system_error>

#include "platform/os/process.h"

extern char** environ;

namespace dbu::os {

struct Child::State {
  pid_t pid = 0;
  bool group = false;
  int out = -1, err = -1;  // our ends of the pipes
};

namespace {

[[noreturn]] void Fail(int error, const char* what) {
  throw std::system_error(error, std::generic_category(), what);
}

// Reads what a pipe holds until it is empty (never blocking); closes it at its end.
void Drain(int& fd, std::string& into) {
  char buf[8192];
  while (fd >= 0) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      into.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // EAGAIN: open but empty for now, so the pipe stays open for the next poll.
    if (n < 0 && errno == EAGAIN) return;
    // A read of 0 is end of file; any other error closes the pipe too, so Reading can turn false.
    close(fd);
    fd = -1;
  }
}

// A signalled end keeps code -1 and an exit keeps signal 0, so a Kill gives ShellCode 128 + 9 =
// 137.
ExitStatus StatusOf(int status) {
  ExitStatus e;
  if (WIFEXITED(status)) e.code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) e.signal = WTERMSIG(status);
  return e;
}

// Spawn's file actions and attributes, released however the start ends.
struct Spawn {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  // Our copies of the write ends are closed after the spawn, or the reader would never see end of
  // file once the child exits.
  std::vector<int> close_after;  // the child's ends of the pipes
  Spawn() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~Spawn() {
    for (int fd : close_after) close(fd);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
  }
};

void Direct(Spawn& spawn, int stream, const Output& o, int& ours) {
  switch (o.kind) {
    case Output::Inherit:
      return;
    case Output::Null:
      posix_spawn_file_actions_addopen(&spawn.actions, stream, "/dev/null", O_WRONLY, 0);
      return;
    case Output::File:
      posix_spawn_file_actions_addopen(&spawn.actions, stream, o.path.c_str(),
                                       O_WRONLY | O_CREAT | (o.append ? O_APPEND : O_TRUNC), 0666);
      return;
    case Output::Handle:
      posix_spawn_file_actions_adddup2(&spawn.actions, o.fd, stream);
      return;
    case Output::Pipe: {
      int ends[2];
      // O_CLOEXEC keeps both ends from the child except the copy dup2 places on its stream.
      if (pipe2(ends, O_CLOEXEC) != 0) Fail(errno, "pipe");
      // Our end never blocks: a quiet child must not stop the reader of the others.
      fcntl(ends[0], F_SETFL, O_NONBLOCK);
      ours = ends[0];
      spawn.close_after.push_back(ends[1]);
      posix_spawn_file_actions_adddup2(&spawn.actions, ends[1], stream);
      return;
    }
  }
}

}  // namespace

short DefaultSignalsInChild(posix_spawnattr_t& attributes) {
  sigset_t defaults, none;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGPIPE);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  return POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
}

Child::Child() : s_(std::make_unique<State>()) {}
Child::Child(Child&&) noexcept = default;
Child& Child::operator=(Child&&) noexcept = default;

Child::~Child() {
  if (!s_) return;
  if (s_->pid > 0) {
    Kill();
    Wait();
  }
  if (s_->out >= 0) close(s_->out);
  if (s_->err >= 0) close(s_->err);
}

Child Child::Start(const StartOptions& o) {
  Child child;
  State& s = *child.s_;
  Spawn spawn;
  if (o.no_input) posix_spawn_file_actions_addopen(&spawn.actions, 0, "/dev/null", O_RDONLY, 0);
  Direct(spawn, 1, o.out, s.out);  // a pipe made before a failure is closed with `child`
  Direct(spawn, 2, o.err, s.err);
  // File actions run in the order added, so a relative File path opens from our folder, before the
  // child changes to cwd.
  if (!o.cwd.empty()) posix_spawn_file_actions_addchdir_np(&spawn.actions, o.cwd.c_str());
  short flags = 0;
  if (o.own_group) {
    // Group 0 makes the child's pid its group id, which Stop signals as -pid.
    posix_spawnattr_setpgroup(&spawn.attributes, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  if (o.default_signals) flags |= DefaultSignalsInChild(spawn.attributes);
  posix_spawnattr_setflags(&spawn.attributes, flags);
  std::vector<std::string> args = o.args.empty() ? std::vector<std::string>{o.program} : o.args;
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> vars = o.environment ? *o.environment : std::vector<std::string>{};
  std::vector<char*> envp;
  for (auto& v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawnp searches PATH for a name without a slash and returns its error number rather than
  // setting errno.
  const int error = posix_spawnp(&pid, o.program.c_str(), &spawn.actions, &spawn.attributes,
                                 argv.data(), o.environment ? envp.data() : environ);
  // On failure s.pid stays 0, so the Child destructor only closes our read ends.
  if (error != 0) Fail(error, "posix_spawn");
  s.pid = pid;
  s.group = o.own_group;
  return child;
}

long Child::Id() const {
  return s_ ? s_->pid : 0;
}

bool Child::Reading() const {
  return s_ && (s_->out >= 0 || s_->err >= 0);
}

std::optional<ExitStatus> Child::TryWait() {
  if (!s_ || s_->pid <= 0) return std::nullopt;
  int status = 0;
  pid_t done = 0;
  // With WNOHANG a running child gives 0, which the check below treats like an error: not ended
  // yet.
  while ((done = waitpid(s_->pid, &status, WNOHANG)) < 0 && errno == EINTR) {
  }
  if (done != s_->pid) return std::nullopt;
  s_->pid = 0;
  return StatusOf(status);
}

ExitStatus Child::Wait() {
  // Reading comes first: a child blocked on a full pipe nobody reads would never end.
  while (Reading()) {
    Child* self = this;
    ReadOutput(std::span<Child* const>(&self, 1), std::chrono::milliseconds(1000));
  }
  if (!s_ || s_->pid <= 0) return {};
  int status = 0;
  while (waitpid(s_->pid, &status, 0) < 0 && errno == EINTR) {
  }
  s_->pid = 0;
  return StatusOf(status);
}

void Child::Stop(int stop) {
  if (s_ && s_->pid > 0) kill(s_->group ? -s_->pid : s_->pid, stop);
}

void Child::Kill() {
  Stop(SIGKILL);
}

void ReadOutput(std::span<Child* const> children, std::chrono::milliseconds timeout) {
  std::vector<pollfd> fds;
  std::vector<std::pair<int*, std::string*>> pipes;
  for (Child* child : children) {
    Child::State* s = child->s_.get();
    if (s == nullptr) continue;
    if (s->out >= 0) {
      fds.push_back({s->out, POLLIN, 0});
      pipes.emplace_back(&s->out, &child->out);
    }
    if (s->err >= 0) {
      fds.push_back({s->err, POLLIN, 0});
      pipes.emplace_back(&s->err, &child->err);
    }
  }
  // A timeout or error returns with nothing read. A hung-up pipe also sets revents, and Drain then
  // reads its end of file and closes it.
  if (poll(fds.data(), fds.size(), static_cast<int>(timeout.count())) <= 0) return;
  for (size_t i = 0; i < fds.size(); ++i) {
    if (fds[i].revents != 0) Drain(*pipes[i].first, *pipes[i].second);
  }
}

std::vector<std::string> Environment() {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  return env;
}

long ThisProcessId() {
  return getpid();
}

// The Linux link to the running executable, returned unresolved.
std::string ThisProgram() {
  return "/proc/self/exe";
}

}  // namespace dbu::os
