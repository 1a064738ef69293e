// What the host records of each build it applies, beside the suite's version history: how long
// the build took and which run applied it. The suite's tables have no place for this, so it
// lives in a table of the host's own, tDbupdateBuilds, which no table of the suite refers to.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/console/run_events.h"
#include "platform/database/session.h"

namespace dbu::host {

inline constexpr const char* kBuildLogTable = "tDbupdateBuilds";

// The T-SQL that makes the table where it is missing (both engines).
std::string CreateBuildLogSql();

// A run's name: its start in local time and the process, "20261213-031500-4242".
std::string NewRunId();

// Listens to the run: at each build the driver reports finished, writes one row (the build's
// version, the run, its duration). A row that cannot be written never stops the update: the
// first such problem is kept for the summary.
class BuildLog : public platform::console::RunListener {
 public:
  BuildLog(std::shared_ptr<platform::Session> session, std::string run);
  void BuildFinished(int32_t version, double seconds, int32_t tasks) override;
  const std::string& problem() const { return problem_; }

 private:
  std::shared_ptr<platform::Session> session_;
  std::string run_;
  std::string problem_;
};

// After each build, the suite records the version with its history row, then the version
// information, and the host its build row: separate transactions, as the component makes them.
// A run killed between them leaves part of that build's record out, and a run killed after the
// last build's row but before its version leaves a row of a build that did not count. The next
// run completes it before it goes on (one transaction, under the update's lock): the version
// information of the current version where the update mode records it, a build row of unknown
// duration (dlMilliseconds -1), and no row of a version above the current one. Only a version
// this component recorded is completed; a database without the host's table is left as it is.
// Returns one line per change for the log, none when the record was whole. `version` is the
// version the database records, as the caller read it (it is read again before anything is
// written). `before_write` runs once before anything is written (the update's check of the file).
std::vector<std::string> CompleteBuildRecord(platform::Session& session, int32_t update_mode,
                                             const std::string& run, int32_t version,
                                             const std::function<void()>& before_write = {});

// One recorded version of the suite's history, with what the host knows of it.
struct HistoryEntry {
  int32_t version = 0;
  std::string display;
  std::string recorded;   // ISO 8601 with the local offset, "2026-12-13T03:15:00+01:00"
  std::string component;  // who recorded it
  std::optional<double> seconds;
  std::optional<std::string> run;
};

// The suite's version history, oldest first, joined with the host's build log where a row of
// the same version was written within a minute of the history's.
std::vector<HistoryEntry> ReadHistory(platform::Session& session);

}  // namespace dbu::host
