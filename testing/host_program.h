// Programs of the system the tests run on (python3, openssl, sqlfluff), started by a test.
//
// On Linux they are ordinary children. A Windows test program started on Windows finds them in
// PATH by their file name. Under wine the Windows test program runs on Linux and starts the Linux
// programs themselves; wine runs such a program beside its Windows processes, without a handle
// to wait for or to end it, so its output and its end travel through files, and a server stops
// when a file it watches appears. The Linux program reads Unix paths and starts a Windows program
// through wine's loader. This is the one place that tells the three apart.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace dbu::testing {

// Whether this Windows program runs under wine.
bool UnderWine();

// How a program of the host system names `path` (under wine: its Unix path).
std::string HostPath(const std::filesystem::path& path);

// The path this program opens for the file a host program names `host_path` (under wine: below
// the drive that maps the Unix root).
std::filesystem::path FromHostPath(const std::string& host_path);

// The command by which a host program starts this system's program `argv` (under wine: through
// wine's loader; the arguments stay as this system's program reads them).
std::vector<std::string> HostCommandFor(std::vector<std::string> argv);

struct HostRun {
  int code = -1;  // the exit code; -1 when it did not start or did not end in time
  std::string out, err;
};

// Runs the host program `argv` (argv[0] as the host names it) to its end, for at most `limit`.
HostRun RunHostProgram(const std::vector<std::string>& argv, std::chrono::seconds limit);

// A host program that runs until it is stopped: on Linux by SIGTERM, elsewhere by the file
// `stop_file` it watches (made
// by the destructor).
class HostServer {
 public:
  // Throws std::runtime_error when it cannot be started.
  HostServer(const std::vector<std::string>& argv, const std::filesystem::path& stop_file);
  // Stops it and waits (boundedly) for its end.
  ~HostServer();
  HostServer(const HostServer&) = delete;
  HostServer& operator=(const HostServer&) = delete;

  // Whether it has ended; what it wrote to its standard error then, where that is known.
  bool Ended(std::string* err = nullptr);

  struct State;

 private:
  std::unique_ptr<State> s_;
};

}  // namespace dbu::testing
