// Child processes for tests, started through dbu::os on every system.
#include "testing/child_process.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "platform/os/local_files.h"
#include "platform/os/paths.h"
#include "platform/os/process.h"
#include "testing/english_messages.h"

namespace dbu::testing {
namespace {

bool IsUnset(const std::string& var, const std::vector<std::string>& unset) {
  for (const auto& name : unset) {
    const std::string start = name.ends_with('*') ? name.substr(0, name.size() - 1) : name + "=";
    if (var.starts_with(start)) return true;
  }
  return false;
}

// A file the child writes one of its streams into, read back and removed once it has ended.
struct Capture {
  std::string path;
  Capture() {
    static std::atomic<unsigned> count{0};
    std::random_device random;
    path = os::Utf8FromPath(std::filesystem::temp_directory_path() /
                            ("dbu-child-" + std::to_string(os::ThisProcessId()) + "-" +
                             std::to_string(count++) + "-" + std::to_string(random())));
  }
  std::string Take() {
    std::string text;
    {
      std::ifstream in(os::PathFromUtf8(path), std::ios::binary);
      std::stringstream s;
      s << in.rdbuf();
      text = s.str();
    }
    std::error_code ec;
    std::filesystem::remove(os::PathFromUtf8(path), ec);
    return text;
  }
};

// Where one of the child's output streams goes: onto `fd`, into the file `path`, or captured.
os::Output Direct(int fd, const std::string& path, bool append, std::optional<Capture>& capture) {
  if (fd >= 0) return {.kind = os::Output::Handle, .fd = fd};
  if (!path.empty()) return {.kind = os::Output::File, .path = path, .append = append};
  capture.emplace();
  return {.kind = os::Output::File, .path = capture->path};
}

// The children RunChild waits for, by id, for StopChild.
std::mutex g_running_mutex;
std::map<long, os::Child*> g_running;

struct Registered {
  long id;
  Registered(os::Child& child) : id(child.Id()) {
    const std::lock_guard lock(g_running_mutex);
    g_running[id] = &child;
  }
  ~Registered() {
    const std::lock_guard lock(g_running_mutex);
    g_running.erase(id);
  }
};

}  // namespace

void StopChild(pid_t pid, int stop) {
  {
    const std::lock_guard lock(g_running_mutex);
    const auto it = g_running.find(static_cast<long>(pid));
    if (it != g_running.end()) {
      it->second->Stop(stop);
      return;
    }
  }
  StopOnTerminal(pid, stop);
}

os::Child StartHelper(const std::vector<std::string>& args) {
  os::StartOptions o;
  o.program = DBU_TEST_HELPER;
  o.args = {o.program};
  o.args.insert(o.args.end(), args.begin(), args.end());
  o.out = {.kind = os::Output::Pipe};
  o.err = {.kind = os::Output::Pipe};
  os::Child child = os::Child::Start(o);
  os::Child* self = &child;
  while (child.out.find('\n') == std::string::npos && child.Reading()) {
    os::ReadOutput(std::span<os::Child* const>(&self, 1), std::chrono::milliseconds(100));
  }
  // "ready" and the line's end (CR LF from a C runtime that writes text as Windows does).
  if (!child.out.starts_with("ready")) {
    child.Kill();
    const os::ExitStatus end = child.Wait();
    throw std::runtime_error("the helper " + args.at(0) + " was not ready (exit " +
                             std::to_string(end.ShellCode()) + "): " + child.out + child.err);
  }
  return child;
}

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
  for (std::string& var : os::Environment()) {
    bool replaced = IsUnset(var, options.unset);
    for (const auto& extra : env) {
      if (var.compare(0, extra.find('=') + 1, extra, 0, extra.find('=') + 1) == 0) replaced = true;
    }
    if (!replaced) vars.push_back(std::move(var));
  }
  vars.insert(vars.end(), env.begin(), env.end());
  if (options.terminal) return RunOnTerminal(argv, std::move(vars), options);

  ChildResult result;
  std::optional<Capture> out, err;
  os::StartOptions o;
  o.program = argv.empty() ? std::string() : argv[0];
  o.args = argv;
  o.environment = std::move(vars);
  o.cwd = options.cwd;
  o.no_input = true;
  o.default_signals = options.default_signals;
  // Windows passes a stop on only to a console process group of its own.
  o.own_group = options.default_signals && os::ThisSystem() == os::System::kWindows;
  o.out = Direct(options.out_fd, options.out, options.out_append, out);
  o.err = Direct(-1, options.err, options.err_append, err);
  try {
    os::Child child = os::Child::Start(o);
    const auto deadline = std::chrono::steady_clock::now() + options.limit;
    if (options.running) {
      const Registered running(child);
      options.running(static_cast<pid_t>(child.Id()), -1);
    }
    std::optional<os::ExitStatus> end;
    if (options.limit.count() == 0) {
      end = child.Wait();
    } else {
      while (!(end = child.TryWait())) {
        if (std::chrono::steady_clock::now() > deadline) {
          child.Kill();
          end = child.Wait();
          result.stopped = true;
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
    result.code = end->code;
    result.signal = end->signal;
  } catch (const std::system_error& e) {
    result.err = e.what();
  }
  if (out) result.out = out->Take();
  if (err) result.err += err->Take();
  return result;
}

}  // namespace dbu::testing
