// The watcher of the host's file steps (file_steps.h).
#include "app/file_steps.h"

#include <utility>

namespace dbu::host {
namespace {

std::function<void(const char*)>& Watcher() {
  static std::function<void(const char*)> watcher;
  return watcher;
}

}  // namespace

void ReachedStep(const char* name) {
  if (Watcher()) Watcher()(name);
}

void SetStepWatcher(std::function<void(const char*)> watcher) {
  Watcher() = std::move(watcher);
}

}  // namespace dbu::host
