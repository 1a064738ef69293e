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
  // SIGINT, SIGTERM and SIGPIPE at their defaults and no signal blocked, as a shell starts a
  // program from a terminal, whatever the test's process has set for itself (POSIX only).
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
  // the child, signal it or type on its terminal, but must not reap it.
  std::function<void(pid_t child, int terminal)> running = {};
};

ChildResult RunChild(const std::vector<std::string>& argv, const ChildOptions& options);

// The child on a pseudo-terminal (options.terminal), with its whole environment `vars`.
ChildResult RunOnTerminal(std::vector<std::string> argv, std::vector<std::string> vars,
                          const ChildOptions& options);

// `env` entries ("NAME=value") are added to the parent's environment (replacing same names).
ChildResult RunChild(const std::vector<std::string>& argv,
                     const std::vector<std::string>& env = {});

}  // namespace dbu::testing
