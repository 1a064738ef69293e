// Runs a program as a child process for tests: arguments, extra environment, standard output and
// error captured into strings, exit code or the signal that ended it. Output goes to files, so a
// chatty child never blocks on a full pipe. The child speaks English unless the caller chooses a
// language in `env`.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace dbu::testing {

struct ChildResult {
  int code = -1;         // exit code, -1 when ended by a signal
  int signal = 0;        // the signal that ended it, 0 when it exited
  bool stopped = false;  // it ran past the limit and was killed
  std::string out;       // standard output
  std::string err;       // standard error
};

struct ChildOptions {
  std::vector<std::string> env;    // "NAME=value", on top of the parent's (replacing same names)
  std::vector<std::string> unset;  // names of the parent's variables the child does not get
  std::string cwd;                 // where it runs; empty: here
  std::chrono::seconds limit{0};   // killed with SIGKILL after this; 0: no limit
  // SIGINT, SIGTERM and SIGPIPE at their defaults and no signal blocked, as a shell starts a
  // program from a terminal, whatever the test's process has set for itself.
  bool default_signals = false;
  // Called once after the start with the child's pid, while the child runs; the runner waits for
  // the child's end when it returns. It may watch the child, signal it, but must not reap it.
  std::function<void(pid_t child)> running = {};
};

ChildResult RunChild(const std::vector<std::string>& argv, const ChildOptions& options);

// `env` entries ("NAME=value") are added to the parent's environment (replacing same names).
ChildResult RunChild(const std::vector<std::string>& argv,
                     const std::vector<std::string>& env = {});

}  // namespace dbu::testing
