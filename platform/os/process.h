#pragma once
// Child processes: a program started with its arguments (never through a shell), its standard
// output and error read through pipes or written to files, its end waited for, and stopped.
//
// POSIX: posix_spawn; a child may get a process group of its own, which its stop and kill reach
// as a whole. Windows: CreateProcessW with a command line quoted by the rules the C runtime parses
// it with, the child in a job object of its own that kills it (and whatever it started) when the
// job closes, so no child outlives the process that started it.
#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace dbu::os {

// Where one of a child's output streams goes.
struct Output {
  enum Kind {
    Inherit,  // ours
    Pipe,     // a pipe read through ReadOutput (Child::out / Child::err)
    File,     // the file `path`, created when missing, emptied unless `append`
    Handle,   // onto the C runtime descriptor `fd` of this process
    Null,     // nowhere
  };
  Kind kind = Inherit;
  std::string path = {};
  bool append = false;
  int fd = -1;
};

struct StartOptions {
  std::string program = {};            // UTF-8; a name without a folder is looked up in PATH
  std::vector<std::string> args = {};  // the arguments, the first being the name the program sees
  // The child's whole environment ("NAME=value"); without it, ours.
  std::optional<std::vector<std::string>> environment = {};
  std::string cwd = {};  // where it runs; empty: here
  Output out = {}, err = {};
  // Standard input from nowhere (else ours).
  bool no_input = true;
  // A group of its own (POSIX: process group; Windows: console process group): the terminal's
  // Ctrl-C reaches the parent only, and Stop reaches the child's whole group.
  bool own_group = false;
  // POSIX: SIGINT, SIGTERM and SIGPIPE at their defaults and no signal blocked in the child, as a
  // shell starts a program, whatever this process set for itself. Windows: nothing to reset.
  bool default_signals = false;
};

// How a child ended: its exit code, or the signal that ended it (on Windows only a Kill by us).
struct ExitStatus {
  int code = -1;   // -1 when ended by a signal
  int signal = 0;  // 0 when it exited
  // As a shell tells it: the code, or 128 + the signal.
  int ShellCode() const { return signal != 0 ? 128 + signal : code; }
};

class Child {
 public:
  Child();
  Child(Child&&) noexcept;
  Child& operator=(Child&&) noexcept;
  // A child still running when its Child goes is killed and waited for.
  ~Child();

  // Starts the program; throws std::system_error naming why it could not.
  static Child Start(const StartOptions& options);

  // The process id (0 once waited for or never started).
  long Id() const;
  // What its piped streams wrote so far (ReadOutput appends); the caller may take from them.
  std::string out, err;
  // Whether a piped stream is still open (its end not yet read).
  bool Reading() const;

  // Its end, once it has ended (reaped then); nullopt while it runs.
  std::optional<ExitStatus> TryWait();
  // Waits for its end (reads its piped output whole first).
  ExitStatus Wait();

  // Asks it to stop, as signal `stop` (a signals.h number) does: POSIX sends that signal (to its
  // group with own_group); Windows sends Ctrl-Break to its console process group (own_group).
  void Stop(int stop);
  // Ends it at once (its group or job with it); it then ends by signal 9 on both systems.
  void Kill();

  struct State;

 private:
  friend void ReadOutput(std::span<Child* const> children, std::chrono::milliseconds timeout);

  std::unique_ptr<State> s_;
};

// Waits up to `timeout` until one of `children` has output or closes a piped stream, then reads
// what is there (never blocking) into their `out` and `err`.
void ReadOutput(std::span<Child* const> children, std::chrono::milliseconds timeout);

// This process's environment, "NAME=value" each.
std::vector<std::string> Environment();

// This process's id.
long ThisProcessId();

// The path of this program, to start it again.
std::string ThisProgram();

// The Windows command line of `args` (quoted so the C runtime parses it back into exactly them);
// on every system, for tests.
std::string CommandLine(const std::vector<std::string>& args);

}  // namespace dbu::os
