// How a command ends when it cannot do its job: an exit code and a message for stderr.
#pragma once

#include <stdexcept>
#include <string>

namespace dbu::host {

// The exit codes of dbupdate (README, "Exit codes").
inline constexpr int kExitOk = 0;        // success, or nothing to do
inline constexpr int kExitFailed = 1;    // the update failed; the error was printed
inline constexpr int kExitUsage = 2;     // usage or input error; nothing was changed
inline constexpr int kExitLocked = 3;    // another run holds the database, or a writer did not end
inline constexpr int kExitOutput = 4;    // the work was done, but the log or events were not
                                         // written completely
inline constexpr int kExitPending = 5;   // status --fail-if-pending: builds are pending
inline constexpr int kExitSignal = 128;  // + the signal that stopped the run (130 for Ctrl-C)

class HostError : public std::runtime_error {
 public:
  HostError(int exit_code, const std::string& message)
      : std::runtime_error(message), exit_code(exit_code) {}
  int exit_code;
};

// Bad input or an unusable environment, found before anything changed.
[[noreturn]] inline void Refuse(const std::string& message) {
  throw HostError(kExitUsage, message);
}

}  // namespace dbu::host
