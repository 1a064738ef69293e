// Runs a program as a child process for tests: arguments, extra environment, standard output and
// error captured into strings, exit code or the signal that ended it. Output goes to files, so a
// chatty child never blocks on a full pipe. The child speaks English unless the caller chooses a
// language in `env`.
#pragma once

#include <sys/types.h>
#if __has_include(<sys/ioctl.h>)
#include <sys/ioctl.h>
#else
// No pseudo-terminals here (Windows): a child asked for on one is not started and its result says
// so in `err`. The size keeps the option's place.
struct winsize {
  unsigned short ws_row, ws_col, ws_xpixel, ws_ypixel;
};
#endif

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/os/process.h"

namespace dbu::testing {

struct ChildResult {
  int code = -1;         // exit code, -1 when ended by a signal
  int signal = 0;        // the signal that ended it, 0 when it exited
  bool stopped = false;  // it ran past the limit and was killed
  std::string out;       // standard output, or all a terminal showed
  std::string err;       // standard error
};

struct ChildOptions {
  std::vector<std::string> env = {};  // "NAME=value", on top of the parent's (replacing same names)
  // Names of the parent's variables the child does not get; "NAME_*" stands for every name that
  // starts with "NAME_".
  std::vector<std::string> unset = {};
  std::string cwd = {};           // where it runs; empty: here
  std::chrono::seconds limit{0};  // killed (as SIGKILL does) after this; 0: no limit
  // Stops reach it as they reach a program a shell starts from a terminal: POSIX: SIGINT, SIGTERM
  // and SIGPIPE at their defaults and no signal blocked, whatever the test's process has set for
  // itself; Windows: a console process group of its own, which StopChild reaches with Ctrl-Break.
  bool default_signals = false;
  // Standard output and error into these files instead of the result's strings (which stay
  // empty): created when missing, emptied unless appended to (as ">>" does).
  std::string out = {}, err = {};
  bool out_append = false, err_append = false;
  // Standard output onto this (C runtime) descriptor of the test's instead (the writing end of a
  // pipe, say).
  int out_fd = -1;
  // On a new pseudo-terminal of this size instead ({}: of no size, as a new one is), as the
  // foreground job of its own session: the terminal is its standard input, output and error and
  // what it shows is read all along, so the child never blocks on it, into the result's `out`.
  // POSIX only: elsewhere the child is not started and `err` says why.
  std::optional<winsize> terminal = {};
  // Called once after the start with the child's pid and the terminal's descriptor (-1 without
  // one), while the child runs; the runner waits for the child's end when it returns. It may watch
  // the child, stop it (StopChild) or type on its terminal, but must not reap it.
  std::function<void(pid_t child, int terminal)> running = {};
};

ChildResult RunChild(const std::vector<std::string>& argv, const ChildOptions& options);

// The child on a pseudo-terminal (options.terminal), with its whole environment `vars`.
ChildResult RunOnTerminal(std::vector<std::string> argv, std::vector<std::string> vars,
                          const ChildOptions& options);
// Why RunOnTerminal cannot start a child on this system; empty where it can.
std::string WhyNoTerminal();
// StopChild for a child RunOnTerminal started.
void StopOnTerminal(pid_t pid, int stop);

// `env` entries ("NAME=value") are added to the parent's environment (replacing same names).
ChildResult RunChild(const std::vector<std::string>& argv,
                     const std::vector<std::string>& env = {});

// Asks the child `pid` that RunChild started and still waits for (from `running`) to stop as the
// stop `stop` (platform/os/signals.h) does: POSIX sends that signal to the child; Windows passes
// Ctrl-Break to a child started with default_signals, and ends any other child, or on kStopKill,
// at once (TerminateProcess), so that it ends by that stop.
void StopChild(pid_t pid, int stop);

// Why a stop other than kStopKill cannot reach a child's stop handler on this system (as StopChild
// passes it on); empty where it can.
std::string WhyNoOrderlyStop();

// A FIFO made at `path` (POSIX); false where there are none (Windows).
bool MakeFifo(const std::string& path);
// Hands each line written into the FIFO `path` to `on_line` until the child `pid` (RunChild's,
// from `running`) has ended and the FIFO is drained. Reads without blocking: the child may end
// before it ever opens the FIFO.
void ReadFifoLines(const std::string& path, pid_t pid,
                   const std::function<void(const std::string& line)>& on_line);

// A pipe of the C runtime whose reading end is ends[0] and writing end ends[1], neither inherited
// by a child unless handed to it (out_fd), as small as the system allows (so a writer fills it
// soon); false when it cannot be made.
bool MakeSmallPipe(int ends[2]);

// A small tmpfs of `size` ("64k") mounted at the existing folder `at` (root on Linux only); false
// where that is not permitted. UnmountSmallDisk undoes it.
bool MountSmallDisk(const std::string& at, const std::string& size);
void UnmountSmallDisk(const std::string& at);

// Each change of a folder's entries from its start on, by name ("+name" created or moved in,
// "-name" removed or moved away), in order. POSIX: inotify; elsewhere it watches nothing
// (Watching() is false).
class FolderWatch {
 public:
  explicit FolderWatch(const std::string& dir);
  ~FolderWatch();
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;
  bool Watching() const { return fd_ >= 0; }
  std::vector<std::string> Changes() const;

 private:
  int fd_ = -1;
};

// The tests' helper program (testing/helper_process.cpp) started with `args`, once it has said it
// is ready: another process that holds the update lock or a transaction on a database, commits and
// dies, or keeps committing. Throws std::runtime_error with what it wrote when it ends first. The
// child is killed and waited for when it goes.
os::Child StartHelper(const std::vector<std::string>& args);

}  // namespace dbu::testing
