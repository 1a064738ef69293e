// The child the process tests start. Its first argument says what it does:
//   args A B ...    writes each further argument to stdout, each followed by a NUL byte
//   streams N       writes N bytes to stdout and N other bytes to stderr, interleaved
//   exit N          ends with exit code N
//   sleep S         sleeps S seconds
//   env NAME        writes the variable's value ("<unset>" without one)
//   cwd             writes the folder it runs in
//   end-by STOP     says "ending" on stderr and ends as the stop STOP would (os::EndByStop)
//   wait-stop       says "ready" once its stop handler is in place, then waits for a stop and
//                   ends with exit code 100 + the stop
//   die             ends at once as SIGKILL would (os::DieNow)
//   remove PATH     removes the file (os::RemoveFileNow)
//   leave           starts `sleep 60` as a child of its own, writes its id and ends at once,
//                   without waiting for it
// It reads its arguments as the system's C runtime gives them (on Windows: wide, from the command
// line), so a test sees exactly what the quoting delivered.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/paths.h"
#include "platform/os/process.h"
#include "platform/os/signals.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

namespace {

volatile int g_stop = 0;

void OnStop(int stop) {
  g_stop = stop;
}

int Run(const std::vector<std::string>& args) {
  const std::string mode = args.size() > 1 ? args[1] : "";
  const std::string value = args.size() > 2 ? args[2] : "";
  if (mode == "args") {
    for (size_t i = 2; i < args.size(); ++i) std::cout << args[i] << '\0';
    return 0;
  }
  if (mode == "streams") {
    const size_t n = std::stoul(value);
    for (size_t i = 0; i < n; i += 1000) {
      const size_t chunk = std::min<size_t>(1000, n - i);
      std::cout << std::string(chunk, static_cast<char>('a' + (i / 1000) % 26));
      std::cerr << std::string(chunk, static_cast<char>('A' + (i / 1000) % 26));
    }
    return 0;
  }
  if (mode == "exit") return std::stoi(value);
  if (mode == "sleep") {
    std::this_thread::sleep_for(std::chrono::seconds(std::stoi(value)));
    return 0;
  }
  if (mode == "env") {
    const char* v = std::getenv(value.c_str());
    std::cout << (v != nullptr ? v : "<unset>");
    return 0;
  }
  if (mode == "cwd") {
    std::cout << dbu::os::Utf8FromPath(std::filesystem::current_path());
    return 0;
  }
  if (mode == "end-by") {
    dbu::os::WriteError("ending\n", 7);
    dbu::os::EndByStop(std::stoi(value));
  }
  if (mode == "die") dbu::os::DieNow();
  if (mode == "wait-stop") {
    dbu::os::OnStop(OnStop);
    std::cout << "ready" << std::flush;
    for (int i = 0; i < 6000 && g_stop == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 100 + g_stop;
  }
  if (mode == "remove") {
    dbu::os::RemoveFileNow(value.c_str());
    return 0;
  }
  if (mode == "leave") {
    auto child = dbu::os::Child::Start({.program = dbu::os::ThisProgram(),
                                        .args = {"os_test_child", "sleep", "60"},
                                        .out = {.kind = dbu::os::Output::Null}});
    std::cout << child.Id() << std::flush;
    std::_Exit(0);  // no destructor: the child is left as a crashing parent leaves it
  }
  std::cerr << "unknown mode: " << mode << "\n";
  return 2;
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) {
    args.push_back(dbu::os::Utf8FromPath(std::filesystem::path(argv[i])));
  }
  return Run(args);
}
#else
int main(int argc, char** argv) {
  return Run(std::vector<std::string>(argv, argv + argc));
}
#endif
