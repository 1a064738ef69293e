// Decoding a run's status events and the driver's facts into typed callbacks.
#include "platform/console/run_events.h"

#include "component/services/status.h"

namespace dbu::platform::console {

RunEvents::RunEvents(std::shared_ptr<RunClock> clock)
    : clock_(clock ? std::move(clock) : std::make_shared<RunClock>()) {}

void RunEvents::gBuildStarted(int32_t lVersion) {
  closing_ = false;
  clock_->BuildStarted(lVersion);
}

void RunEvents::gBuildSteps(int32_t lVersion, int32_t lSteps) {
  for (auto& l : listeners_) l->BuildStarted(lVersion, lSteps);
}

void RunEvents::gBuildFinished(int32_t /*lVersion*/, int32_t lTasks) {
  closing_ = true;
  tasks_ = lTasks;
}

void RunEvents::gSetStatusbar(int32_t eEvent, const rt::Variant& vParam) {
  const bool closing = closing_ && eEvent == eStatusLog;
  clock_->Event();
  if (closing) {
    closing_ = false;
    clock_->BuildFinished();
  }
  const int32_t build = clock_->Build();
  for (auto& d : displays_) d->gSetStatusbar(eEvent, vParam);
  if (closing) clock_->BuildClosed();
  if (eEvent == eStatusStep) {
    for (auto& l : listeners_) l->StepDone(build);
  } else if (eEvent == eStatusLog) {
    const console::LogEntry entry = ToLogEntry(vParam);
    for (auto& l : listeners_) l->LogEntry(entry, build);
    if (closing) {
      for (auto& l : listeners_) l->BuildFinished(build, clock_->FinishedBuild(), tasks_);
    }
  }
}

void RunEvents::End(RunResult result) {
  if (result.from == 0) result.from = result.version;
  if (result.builds < 0) result.builds = static_cast<int32_t>(clock_->BuildsDone());
  for (auto& l : listeners_) l->RunEnded(result);
}

}  // namespace dbu::platform::console
