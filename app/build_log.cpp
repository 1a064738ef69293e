// The host's build log and the history it joins.
#include "app/build_log.h"

#include <cmath>
#include <ctime>

#include "component/runtime/app.h"
#include "component/runtime/version.h"
#include "platform/database/identifiers.h"
#include "platform/database/session_service.h"
#include "platform/os/clock.h"
#include "platform/os/process.h"

namespace dbu::host {
namespace {

// "YYYY-MM-DD HH:MM:SS[.fff]" of the database's local time as seconds since the epoch.
std::optional<std::time_t> LocalSeconds(const std::string& text) {
  // The length check refuses text shorter than "YYYY-MM-DD HH:MM:SS" (19 characters). The format
  // stops after the sixth field, so a fraction is ignored: "2026-12-13 03:15:00.123" gives 2026,
  // 12, 13, 3, 15, 0.
  std::tm tm{};
  if (text.size() < 19 || std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &tm.tm_year, &tm.tm_mon,
                                      &tm.tm_mday, &tm.tm_hour, &tm.tm_min, &tm.tm_sec) != 6) {
    return std::nullopt;
  }
  // std::tm counts years from 1900 and months from 0, so 2026 and 12 become 126 and 11.
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  // A value of -1 lets mktime decide whether daylight saving was in force at that local time, so
  // the epoch second is right on either side of a change.
  tm.tm_isdst = -1;
  const std::time_t t = std::mktime(&tm);
  // mktime gives -1 for a time it cannot represent, and that case counts as unparsable.
  if (t == static_cast<std::time_t>(-1)) return std::nullopt;
  return t;
}

// ISO 8601 with the local offset of that moment.
std::string Iso(const std::string& text) {
  const std::optional<std::time_t> t = LocalSeconds(text);
  // Text that does not parse is returned as it stands, not dropped.
  if (!t) return text;
  const std::tm tm = os::LocalTime(*t);
  char buf[40];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  // The offset is that of the moment itself, so a winter row and a summer row of one history show
  // different offsets.
  return buf + os::UtcOffsetText(*t);  // +01:00
}

}  // namespace

// The OBJECT_ID guard makes a second run on a database that already has the table do nothing.
// idBuild's identity keeps insertion order, which ReadHistory relies on when it matches rows
// oldest first.
std::string CreateBuildLogSql() {
  return std::string("IF OBJECT_ID(N'dbo.") + kBuildLogTable +
         "') IS NULL\r\n"
         "CREATE TABLE [dbo].[" +
         kBuildLogTable +
         "] (\r\n"
         "  [idBuild] int IDENTITY(1,1) NOT NULL,\r\n"
         "  [dlVersion] int NOT NULL,\r\n"
         "  [dcRun] nvarchar(40) NOT NULL,\r\n"
         "  [dlMilliseconds] int NOT NULL,\r\n"
         "  [ddtFinished] datetime NOT NULL,\r\n"
         "  CONSTRAINT [PK_" +
         kBuildLogTable + "] PRIMARY KEY CLUSTERED ([idBuild]))";
}

std::string NewRunId() {
  // The name has one-second resolution. The process id tells apart two runs started in the same
  // second.
  const std::time_t now = std::time(nullptr);
  const std::tm tm = os::LocalTime(now);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
  return std::string(buf) + "-" + std::to_string(os::ThisProcessId());
}

BuildLog::BuildLog(std::shared_ptr<platform::Session> session, std::string run)
    : session_(std::move(session)), run_(std::move(run)) {}

void BuildLog::BuildFinished(int32_t version, double seconds, int32_t /*tasks*/) {
  // A negative duration writes no row.
  if (seconds < 0) return;
  // The duration is rounded half away from zero to whole milliseconds: 1.2345 s gives 1235.
  const auto ms = static_cast<int64_t>(std::llround(seconds * 1000));
  try {
    session_->Execute(std::string("INSERT INTO ") + kBuildLogTable +
                      " (dlVersion, dcRun, dlMilliseconds, ddtFinished) VALUES (" +
                      std::to_string(version) + ", " + platform::NLiteral(run_) + ", " +
                      std::to_string(ms) + ", GETDATE())");
  } catch (const std::exception& e) {
    // Only the first failure is kept, and the exception never leaves the listener, so the update
    // goes on.
    if (problem_.empty()) problem_ = e.what();
  }
}

namespace {

// This reads the first column of the first row; at() throws std::out_of_range when the query
// returns no row.
int64_t Count(platform::Session& session, const std::string& sql) {
  return session.Query(sql).rows.at(0).at(0).i;
}

// What the last build's record lacks (CompleteBuildRecord).
struct Gaps {
  int32_t version = 0;
  bool has_log = false;
  int64_t orphans = 0;  // build rows above the version
  bool info = false;    // the version information of the version is missing
  bool build = false;   // the host's row of the version is missing
  bool Any() const { return orphans > 0 || info || build; }
};

// `version`: the version the database records, read here when not given.
Gaps FindGaps(platform::Session& session, int32_t update_mode,
              std::optional<int32_t> version = std::nullopt) {
  Gaps g;
  // A version the caller gives is used as it is; otherwise the database's recorded version is
  // read.
  g.version = version ? *version : platform::ReadDBVersion(session);
  const std::string v = std::to_string(g.version);
  // OBJECT_ID is NULL when the table is missing. has_log is then false, so neither orphans nor
  // build can be set.
  g.has_log = !session.Query(std::string("SELECT OBJECT_ID(N'dbo.") + kBuildLogTable + "')")
                   .rows.at(0)
                   .at(0)
                   .IsNull();
  // Orphans are counted before the component check below, so a row above the version counts as a
  // gap even when another component wrote the last history row.
  if (g.has_log) {
    g.orphans = Count(
        session, std::string("SELECT COUNT(*) FROM ") + kBuildLogTable + " WHERE dlVersion > " + v);
  }
  const platform::ResultSet last =
      session.Query(std::string("SELECT TOP 1 dlVersion, dcComponent FROM ") +
                    platform::kVersionHistoryTable + " ORDER BY idHistory DESC");
  // Only the newest history row decides. If it has another version, no component or another
  // component, info and build stay false.
  if (last.rows.empty() || last.rows[0][0].i != g.version || last.rows[0][1].IsNull() ||
      last.rows[0][1].s != app::EXEName) {
    return g;  // not a version this component recorded
  }
  // Update mode 1 records no version information, so its absence is no gap in that mode.
  g.info = update_mode != 1 &&
           Count(session, std::string("SELECT COUNT(*) FROM ") + platform::kVersionInfoTable +
                              " WHERE dcVersion = " +
                              platform::NLiteral(rt::VersionDisplay(g.version))) == 0;
  g.build = g.has_log && Count(session, std::string("SELECT COUNT(*) FROM ") + kBuildLogTable +
                                            " WHERE dlVersion = " + v) == 0;
  return g;
}

}  // namespace

std::vector<std::string> CompleteBuildRecord(platform::Session& session, int32_t update_mode,
                                             const std::string& run, int32_t version,
                                             const std::function<void()>& before_write) {
  std::vector<std::string> done;
  // A whole record, the usual case, is only read: no transaction, nothing written.
  if (!FindGaps(session, update_mode, version).Any()) return done;
  // before_write runs at most once, only when a gap was found, and before the transaction opens.
  if (before_write) before_write();
  platform::InTransaction(session, [&] {
    // The version is read afresh here, not taken from the caller. This pass may find fewer gaps or
    // none, and then nothing is written even though before_write has run.
    const Gaps g = FindGaps(session, update_mode);  // again, under the write lock
    const std::string v = std::to_string(g.version);
    const std::string display = rt::VersionDisplay(g.version);
    if (g.orphans > 0) {
      // Only rows above v are deleted, so this cannot touch the row at v that is inserted below.
      session.Execute(std::string("DELETE FROM ") + kBuildLogTable + " WHERE dlVersion > " + v);
      done.push_back("removed the time of a build above " + display +
                     " that an interrupted run did not finish");
    }
    if (g.info) {
      session.Execute(std::string("INSERT INTO ") + platform::kVersionInfoTable +
                      " (dcVersion, dcFormat, ddtRecorded) VALUES (" + platform::NLiteral(display) +
                      ", N'2x3', GETDATE())");
      done.push_back("recorded the version information of " + display +
                     " that an interrupted run left out");
    }
    if (g.build) {
      session.Execute(std::string("INSERT INTO ") + kBuildLogTable +
                      " (dlVersion, dcRun, dlMilliseconds, ddtFinished) VALUES (" + v + ", " +
                      platform::NLiteral(run) + ", -1, GETDATE())");
      done.push_back("recorded build " + display +
                     " of an interrupted run (its time is not known)");
    }
  });
  // The lines follow the order of the changes (removal, version information, build row). The list
  // is empty when the record was whole.
  return done;
}

std::vector<HistoryEntry> ReadHistory(platform::Session& session) {
  platform::ResultSet history =
      session.Query(std::string("SELECT dlVersion, dcVersion, ddtRecorded, dcComponent FROM ") +
                    platform::kVersionHistoryTable + " ORDER BY idHistory");
  // When the query fails with SessionError, builds stays empty and every entry gets no seconds and
  // no run.
  platform::ResultSet builds;
  try {
    builds =
        session.Query(std::string("SELECT dlVersion, dcRun, dlMilliseconds, ddtFinished FROM ") +
                      kBuildLogTable + " ORDER BY idBuild");
  } catch (const platform::SessionError&) {
    // No update by this host yet: no times are known.
  }
  // A build row can be joined to at most one history entry. Two history rows of the same version
  // therefore take different build rows, in idBuild order.
  std::vector<bool> used(builds.rows.size(), false);
  std::vector<HistoryEntry> out;
  for (const auto& row : history.rows) {
    HistoryEntry e;
    e.version = static_cast<int32_t>(row[0].i);
    e.display = row[1].s;
    // When the time does not parse, `at` is empty and no build is joined to the entry.
    e.recorded = Iso(row[2].s);
    e.component = row[3].IsNull() ? "" : row[3].s;
    const std::optional<std::time_t> at = LocalSeconds(row[2].s);
    for (size_t i = 0; at && i < builds.rows.size(); ++i) {
      const auto& b = builds.rows[i];
      const std::optional<std::time_t> finished = LocalSeconds(b[3].s);
      // A row matches on the same version when its finish lies within 60 seconds of the history
      // time, either way. For history at 03:15:00, a build at 03:15:40 (40 s) matches; one at
      // 03:16:30 (90 s) is skipped.
      if (used[i] || b[0].i != e.version || !finished || std::abs(*finished - *at) > 60) continue;
      used[i] = true;
      // For example, 1234 ms gives 1.234 seconds.
      if (b[2].i >= 0) e.seconds = static_cast<double>(b[2].i) / 1000;  // -1: not known
      e.run = b[1].s;
      // The first unused matching row in idBuild order wins.
      break;
    }
    out.push_back(std::move(e));
  }
  return out;
}

}  // namespace dbu::host
