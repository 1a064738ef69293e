// The host's one reading of what the update component reports. The component's status events are
// words for people (German main lines, log entries); what the host keeps, times, counts and
// decides comes from the driver's typed facts beside them (MMCInterface::gBuildStarted ...).
// RunEvents takes both, hands every status event unchanged to the displays, and tells its
// listeners the run as typed callbacks: a build started (version, steps), a step done, a log
// entry (with the build it belongs to), a build finished (version, time, tasks), the run ended.
// Nothing else of the host reads the component's texts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "component/services/mmc_interface.h"
#include "platform/console/progress.h"

namespace dbu::platform::console {

// How a run ended: the events' last object, the summary's facts.
struct RunResult {
  std::string result = "ok";  // "ok", "failed" or "interrupted"
  int32_t version = 0;        // the version the database is at
  bool version_known = true;  // false: not readable after the run; "version" and "to" are null
  std::string backup{};       // the backup made before the first change ("" for none)
  bool has_error = false;
  int32_t number = 0;
  std::string source{};
  std::string description{};
  int32_t from = 0;     // the version before the run (0: the same as `version`)
  int32_t builds = -1;  // builds finished in the run (-1: as RunEvents counted them)
  double seconds = 0;   // the run's time
  std::string log{};    // the log file ("" for none)
};

// The typed side of a run. A listener that raises stops the run there: the component completes
// the error's source as for any failure of its console.
class RunListener {
 public:
  virtual ~RunListener() = default;
  // A build began: its version (200103) and its steps (the build's progress range).
  virtual void BuildStarted(int32_t /*version*/, int32_t /*steps*/) {}
  // One step of the build `build` (0 outside a build) is done.
  virtual void StepDone(int32_t /*build*/) {}
  // A log entry, of the build `build` (0 outside a build); the entry closing a build comes
  // right before BuildFinished.
  virtual void LogEntry(const console::LogEntry& /*entry*/, int32_t /*build*/) {}
  // The build's work is done and recorded: how long it took and its task count.
  virtual void BuildFinished(int32_t /*version*/, double /*seconds*/, int32_t /*tasks*/) {}
  // The run's end, as the events' result tells it.
  virtual void RunEnded(const RunResult& /*result*/) {}
};

// The console the component reports to (through the host's interrupting console). Displays see
// each status event as it came, after the clock has taken it, so that they read the build it
// belongs to (RunClock::Build) and a finished build's time (RunClock::FinishedBuild).
class RunEvents : public MMCInterface {
 public:
  explicit RunEvents(std::shared_ptr<RunClock> clock = nullptr);
  void AddDisplay(std::shared_ptr<MMCInterface> display) {
    displays_.push_back(std::move(display));
  }
  void Listen(std::shared_ptr<RunListener> listener) { listeners_.push_back(std::move(listener)); }

  void gSetStatusbar(int32_t eEvent, const rt::Variant& vParam) override;
  void gBuildStarted(int32_t lVersion) override;
  void gBuildSteps(int32_t lVersion, int32_t lSteps) override;
  void gBuildFinished(int32_t lVersion, int32_t lTasks) override;

  // The run's end to every listener; `from` and `builds` completed where the result leaves them.
  void End(RunResult result);

  std::shared_ptr<const RunClock> clock() const { return clock_; }

 private:
  std::shared_ptr<RunClock> clock_;
  std::vector<std::shared_ptr<MMCInterface>> displays_;
  std::vector<std::shared_ptr<RunListener>> listeners_;
  bool closing_ = false;  // the next log entry closes the build
  int32_t tasks_ = 0;     // of the build that closes
};

}  // namespace dbu::platform::console
