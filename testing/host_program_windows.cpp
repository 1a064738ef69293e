// Host programs on Windows, and on Linux under wine (see host_program.h).
#include <windows.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/os/paths.h"
#include "platform/os/process.h"
#include "testing/child_process.h"
#include "testing/host_program.h"
#include "testing/temp_dir.h"

namespace dbu::testing {

namespace {

// kernel32's export that only wine has: the Unix path of a Windows path, on the process heap.
using UnixFileNameFn = char*(CDECL*)(const wchar_t*);

UnixFileNameFn UnixFileName() {
  static const auto fn = reinterpret_cast<UnixFileNameFn>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  return fn;
}

std::string ReadAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Starts `argv` (Unix paths) through the shell with `script` in front of it; wine gives no handle
// of a Linux process, so nothing is kept.
void StartUnix(const std::string& script, const std::vector<std::string>& argv) {
  std::vector<std::string> line = {
      "sh", "-c", "PATH=/usr/local/bin:/usr/bin:/bin; export PATH; " + script, "sh"};
  line.insert(line.end(), argv.begin(), argv.end());
  std::wstring command = os::PathFromUtf8(os::CommandLine(line)).wstring();
  command.push_back(L'\0');
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(L"Z:\\bin\\sh", command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &si, &pi)) {
    throw std::runtime_error("cannot start " + argv[0] + " (error " +
                             std::to_string(GetLastError()) + ")");
  }
  if (pi.hThread != nullptr) CloseHandle(pi.hThread);
  if (pi.hProcess != nullptr) CloseHandle(pi.hProcess);
}

// A Windows program finds the host's program by its file name in PATH.
std::vector<std::string> ByFileName(std::vector<std::string> argv) {
  argv[0] = os::Utf8FromPath(os::PathFromUtf8(argv[0]).filename());
  return argv;
}

// The shell's lines that run "$@" after taking the three files: its output, its error and its
// exit code, the last written whole when it has ended.
constexpr const char* kRunAndRecord =
    "o=$1 e=$2 r=$3; shift 3; \"$@\" </dev/null >\"$o\" 2>\"$e\"; echo $? >\"$r.tmp\"; "
    "mv \"$r.tmp\" \"$r\"";

}  // namespace

bool UnderWine() {
  return UnixFileName() != nullptr;
}

std::string HostPath(const std::filesystem::path& path) {
  if (!UnderWine()) return os::Utf8FromPath(path);
  char* unix_path = UnixFileName()(std::filesystem::absolute(path).wstring().c_str());
  if (unix_path == nullptr) throw std::runtime_error("no Unix path for " + os::Utf8FromPath(path));
  std::string out = unix_path;
  HeapFree(GetProcessHeap(), 0, unix_path);
  return out;
}

std::filesystem::path FromHostPath(const std::string& host_path) {
  return os::PathFromUtf8(UnderWine() ? "Z:" + host_path : host_path);
}

std::vector<std::string> HostCommandFor(std::vector<std::string> argv) {
  if (!UnderWine()) return argv;
  const char* loader = std::getenv("WINELOADER");
  argv[0] = HostPath(os::PathFromUtf8(argv[0]));
  argv.insert(argv.begin(), loader != nullptr && *loader != '\0' ? loader : "/usr/lib/wine/wine64");
  return argv;
}

HostRun RunHostProgram(const std::vector<std::string>& argv, std::chrono::seconds limit) {
  if (!UnderWine()) {
    ChildResult r = RunChild(ByFileName(argv), {.limit = limit});
    return {r.stopped ? -1 : r.code, std::move(r.out), std::move(r.err)};
  }
  HostRun run;
  TempDir dir;
  std::vector<std::string> line = {HostPath(dir / "out"),
                                   HostPath(dir / "err"),
                                   HostPath(dir / "code"),
                                   "timeout",
                                   "-k",
                                   "5",
                                   std::to_string(limit.count())};
  line.insert(line.end(), argv.begin(), argv.end());
  try {
    StartUnix(kRunAndRecord, line);
  } catch (const std::exception& e) {
    run.err = e.what();
    return run;
  }
  // The timeout above ends it; this only guards against a shell that never starts.
  const auto end = std::chrono::steady_clock::now() + limit + std::chrono::seconds(30);
  while (!std::filesystem::exists(dir / "code") && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  run.out = ReadAll(dir / "out");
  run.err = ReadAll(dir / "err");
  std::istringstream code(ReadAll(dir / "code"));
  if (!(code >> run.code)) run.code = -1;
  // timeout(1) answers 124 (or 128 + 9) for a program it had to end.
  if (run.code == 124 || run.code == 137) run.code = -1;
  return run;
}

struct HostServer::State {
  os::Child child;                 // on Windows
  std::unique_ptr<TempDir> files;  // under wine: its error and its exit code
  std::filesystem::path stop_file;
};

HostServer::HostServer(const std::vector<std::string>& argv, const std::filesystem::path& stop_file)
    : s_(std::make_unique<State>()) {
  s_->stop_file = stop_file;
  if (!UnderWine()) {
    try {
      s_->child = os::Child::Start({.program = ByFileName(argv)[0], .args = ByFileName(argv)});
    } catch (const std::exception&) {
      throw std::runtime_error("cannot start " + argv[0]);
    }
    return;
  }
  s_->files = std::make_unique<TempDir>();
  std::vector<std::string> line = {"/dev/null", HostPath(*s_->files / "err"),
                                   HostPath(*s_->files / "code")};
  line.insert(line.end(), argv.begin(), argv.end());
  StartUnix(kRunAndRecord, line);
}

HostServer::~HostServer() {
  if (!s_->files) {
    if (s_->child.Id() != 0) {
      s_->child.Kill();
      s_->child.Wait();
    }
    return;
  }
  if (Ended()) return;
  std::ofstream(s_->stop_file) << "stop\n";
  // Bounded: it looks for the file five times a second.
  for (int i = 0; i < 500 && !Ended(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool HostServer::Ended(std::string* err) {
  if (!s_->files) return s_->child.Id() == 0 || s_->child.TryWait().has_value();
  if (!std::filesystem::exists(*s_->files / "code")) return false;
  if (err != nullptr) *err = ReadAll(*s_->files / "err");
  return true;
}

}  // namespace dbu::testing
