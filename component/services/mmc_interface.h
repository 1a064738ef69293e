// MMCInterface: the console's status object. Everything the user sees of an update reaches the
// host through gSetStatusbar (codes and parameter shapes in status.h).
//
// Beside the status events, whose words are for people, the driver tells the console the facts
// of its build run as numbers, so that no console has to read them out of the words:
// gBuildStarted right before a build's first status event (its main line), gBuildSteps right
// before the build's progress range (code 0) with the same count, and gBuildFinished right before
// the build's last status event (the log entry that closes it) with its task count. A console
// that raises from one of them stops the run there, as from gSetStatusbar. A console that wraps
// another passes them on.
#pragma once

#include <cstdint>

#include "component/runtime/variant.h"

namespace dbu {

class MMCInterface {
 public:
  virtual ~MMCInterface() = default;
  virtual void gSetStatusbar(int32_t eEvent, const rt::Variant& vParam) = 0;
  // The build of version lVersion (200103) begins.
  virtual void gBuildStarted(int32_t /*lVersion*/) {}
  // The build has lSteps steps, its progress range.
  virtual void gBuildSteps(int32_t /*lVersion*/, int32_t /*lSteps*/) {}
  // The build's work is done: lTasks tasks, as its closing log entry counts them.
  virtual void gBuildFinished(int32_t /*lVersion*/, int32_t /*lTasks*/) {}
};

}  // namespace dbu
