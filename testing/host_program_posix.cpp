// Host programs on Linux: ordinary children.
#include <stdexcept>

#include "platform/os/process.h"
#include "platform/os/signals.h"
#include "testing/child_process.h"
#include "testing/host_program.h"

namespace dbu::testing {

bool UnderWine() {
  return false;
}

std::string HostPath(const std::filesystem::path& path) {
  return path.string();
}

std::filesystem::path FromHostPath(const std::string& host_path) {
  return host_path;
}

std::vector<std::string> HostCommandFor(std::vector<std::string> argv) {
  return argv;
}

HostRun RunHostProgram(const std::vector<std::string>& argv, std::chrono::seconds limit) {
  ChildResult r = RunChild(argv, {.limit = limit});
  return {r.stopped ? -1 : r.code, std::move(r.out), std::move(r.err)};
}

struct HostServer::State {
  os::Child child;
};

HostServer::HostServer(const std::vector<std::string>& argv, const std::filesystem::path&)
    : s_(std::make_unique<State>()) {
  try {
    s_->child = os::Child::Start({.program = argv[0], .args = argv});
  } catch (const std::exception&) {
    throw std::runtime_error("cannot start " + argv[0]);
  }
}

HostServer::~HostServer() {
  if (s_->child.Id() != 0) {
    s_->child.Stop(os::kStopTerminate);
    s_->child.Wait();
  }
}

bool HostServer::Ended(std::string*) {
  return s_->child.Id() == 0 || s_->child.TryWait().has_value();
}

}  // namespace dbu::testing
