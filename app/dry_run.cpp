// dbupdate update --dry-run: a rehearsal that changes nothing. On a SQLite file the update runs
// on a copy made with SQLite's online backup (removed afterwards), with a file-system object that
// only pretends to write, and reports what the real run would do: the builds with their tasks
// and times, or where it would fail and why; --sql FILE keeps every statement as it was sent.
// A server database cannot be copied here: the plan is shown without running it.
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>

#include "app/commands.h"
#include "app/file_guard.h"
#include "app/i18n.h"
#include "app/phases.h"
#include "app/practice_checks.h"
#include "app/update_run.h"
#include "component/runtime/version.h"
#include "platform/os/files.h"
#include "platform/os/paths.h"

namespace dbu::host {
namespace {

using rt::VersionDisplay;

// Every batch sent to the session, in order, each followed by a line "GO", as a script that
// SQL Server's tools run as it stands.
class SqlTranscript : public platform::ForwardingSession {
 public:
  SqlTranscript(std::shared_ptr<platform::Session> target, std::ostream& out)
      : ForwardingSession(std::move(target)), out_(out) {}
  // The build whose batches follow: a comment line names it before its first batch.
  void Build(int32_t version) { build_ = version; }
  void Execute(const std::string& tsql) override {
    Write(tsql);
    ForwardingSession::Execute(tsql);
  }
  platform::ResultSet Query(const std::string& tsql, size_t max_rows) override {
    Write(tsql);
    return ForwardingSession::Query(tsql, max_rows);
  }

 private:
  void Write(const std::string& tsql) {
    if (build_ != named_) {
      out_ << "-- build " << VersionDisplay(build_) << "\n";
      named_ = build_;
    }
    out_ << tsql << (tsql.ends_with("\n") ? "" : "\n") << "GO\n";
  }
  std::ostream& out_;
  int32_t build_ = 0, named_ = 0;
};

// A stream buffer over a file that keeps the reason of its first failed write (a full disk
// fails while the statements are written, long before the file is closed).
class FileBuffer : public std::streambuf {
 public:
  explicit FileBuffer(std::unique_ptr<os::OutputFile> file) : file_(std::move(file)) {
    setp(buffer_, buffer_ + sizeof buffer_);
  }
  FileBuffer(const FileBuffer&) = delete;
  FileBuffer& operator=(const FileBuffer&) = delete;

  // Writes what is buffered and closes the file; the reason of the first failure, none for none.
  std::error_code Close() {
    Flush();
    if (const std::error_code closed = file_->Close(); closed && !error_) error_ = closed;
    return error_;
  }

 protected:
  int_type overflow(int_type c) override {
    if (Flush() != 0) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  int sync() override { return Flush(); }

 private:
  int Flush() {
    if (!error_) error_ = file_->Write(pbase(), static_cast<size_t>(pptr() - pbase()));
    setp(buffer_, buffer_ + sizeof buffer_);
    return error_ ? -1 : 0;
  }

  std::unique_ptr<os::OutputFile> file_;
  std::error_code error_;
  char buffer_[1 << 16];
};

// Where --sql goes. A file is written under a temporary name beside it and takes its name only
// once every statement is written and on disk, so a cut script (a full disk) never stands where
// someone may run it later; a device or FIFO is written as it stands.
class SqlOutput {
 public:
  explicit SqlOutput(const std::string& path) {
    std::string file = path;
    std::error_code ec;
    const std::filesystem::file_type type =
        std::filesystem::status(os::PathFromUtf8(path), ec).type();
    if (!ec && type != std::filesystem::file_type::regular) {
      if (type == std::filesystem::file_type::directory) RequireRegularOrMissing(path, "--sql");
    } else {
      beside_ = std::make_unique<FileBeside>(path);
      file = beside_->temp();
    }
    std::error_code why;
    std::unique_ptr<os::OutputFile> out = os::OutputFile::Create(file, why);
    if (!out) Refuse(Tr("cannot write {} ({})", path, SystemReason(why)));
    buffer_ = std::make_unique<FileBuffer>(std::move(out));
    out_ = std::make_unique<std::ostream>(buffer_.get());
  }
  std::ostream& stream() { return *out_; }

  // "" once every statement is written (and the file is in place), or why not; a cut file is
  // removed.
  std::string Finish() {
    if (const std::error_code why = buffer_->Close()) {
      beside_.reset();
      return SystemReason(why);
    }
    try {
      if (beside_) beside_->Commit(true);
    } catch (const HostError& e) {
      beside_.reset();
      return e.what();
    }
    return "";
  }

 private:
  std::unique_ptr<FileBeside> beside_;
  std::unique_ptr<FileBuffer> buffer_;
  std::unique_ptr<std::ostream> out_;
};

// Says that --sql was not written; the exit code then says it too (4) unless a worse one stands.
int SqlNotWritten(const std::string& path, const std::string& why, int code) {
  std::cerr << "dbupdate: "
            << Tr("the statements could not be written to {}: {}; no file was kept", path, why)
            << "\n";
  return code == kExitOk ? kExitOutput : code;
}

// How long each finished build took, by version.
class BuildTimes : public console::RunListener {
 public:
  void BuildStarted(int32_t version, int32_t /*steps*/) override {
    if (on_build) on_build(version);
  }
  void BuildFinished(int32_t version, double seconds, int32_t /*tasks*/) override {
    if (seconds >= 0) this->seconds[version] = seconds;
  }
  std::map<int32_t, double> seconds;
  std::function<void(int32_t)> on_build;  // told when a build begins
};

// "Rewe 1 task, KOrg 1 task, script 6 statements" for one build of the plan.
std::string Work(const nlohmann::ordered_json& build) {
  std::string work;
  for (const auto& [division, count] : build["tasks"].items()) {
    const int n = count.get<int>();
    const std::string name = division.rfind("CDBUpdate_", 0) == 0 ? division.substr(10) : division;
    work += (work.empty() ? "" : ", ") + TrN("{} {} task", "{} {} tasks", n, name, n);
  }
  const size_t statements = build["statements"].size();
  if (statements > 0) {
    work += (work.empty() ? "" : ", ") +
            TrN("script {} statement", "script {} statements", statements, statements);
  }
  return work.empty() ? T("the version only") : work;
}

void PrintPlan(std::ostream& out, const nlohmann::ordered_json& plan,
               const std::map<int32_t, double>& seconds, bool with_statements) {
  for (const auto& build : plan) {
    const int32_t v = build["version"].get<int32_t>();
    out << "  " << VersionDisplay(v) << "  " << Work(build);
    if (auto it = seconds.find(v); it != seconds.end()) {
      out << "  (" << console::Duration(it->second, DecimalPoint()) << ")";
    }
    out << "\n";
    if (!with_statements) continue;
    for (const auto& statement : build["statements"]) {
      std::string text = statement.get<std::string>();
      for (size_t at; (at = text.find("\r\n")) != std::string::npos;) text.replace(at, 2, "\n");
      for (size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += 5) {
        text.replace(at, 1, "\n    ");
      }
      out << "    " << text << "\n";
    }
  }
}

// A server database: the plan, and what a rehearsal would need.
int PlanOnly(const UpdateArgs& a, const DatabaseTarget& target, int32_t from, int32_t last,
             const nlohmann::ordered_json& plan) {
  std::cout << TrN("Plan for {}: {} build from {} to {}, not run.",
                   "Plan for {}: {} builds from {} to {}, not run.", plan.size(), target.display(),
                   plan.size(), VersionDisplay(from), VersionDisplay(last))
            << "\n";
  PrintPlan(std::cout, plan, {}, true);
  std::string problem;
  if (!a.sql.empty()) {
    SqlOutput sql(a.sql);
    for (const auto& build : plan) {
      if (!build["statements"].empty()) {
        sql.stream() << "-- build " << VersionDisplay(build["version"].get<int32_t>()) << "\n";
      }
      for (const auto& statement : build["statements"]) {
        sql.stream() << statement.get<std::string>() << "\nGO\n";
      }
    }
    problem = sql.Finish();
  }
  std::cout << T("A rehearsal needs a copy of the database: restore a copy of it on a test server "
                 "and run the dry run there, or rehearse on a SQLite copy. Nothing was changed.")
            << "\n";
  return problem.empty() ? kExitOk : SqlNotWritten(a.sql, problem, kExitOk);
}

// What the rehearsal found, on the screen, in the log and in the events.
int ReportRehearsal(const Outcome& r, const UpdateArgs& a, const DatabaseTarget& target,
                    int32_t from, int64_t pending, const nlohmann::ordered_json& plan,
                    const std::map<int32_t, double>& seconds, const RunOutputs& o,
                    bool sql_written) {
  o.EndProgress(r.kind != Outcome::Stopped);
  console::RunResult result;
  result.version = r.version;
  result.from = from;
  result.seconds = r.seconds;
  std::ostream& human = o.human();
  if (r.kind == Outcome::Stopped) {
    result.result = "interrupted";
    o.Result(result);
    std::cerr << "\n"
              << Tr("Dry run stopped by {}. Nothing was changed.",
                    SignalName(Interrupt::Requested()))
              << "\n";
    return o.Finish(kExitSignal + Interrupt::Requested());
  }
  if (r.kind == Outcome::Failed) {
    result.result = "failed";
    result.has_error = true;
    result.number = r.error.lNumber;
    result.source = r.error.sSource;
    result.description = r.error.sDescription;
    o.Result(result);
    std::cerr << "\n" << Tr("The update would fail: error {}", r.error.lNumber) << "\n";
    for (const auto& line : console::SourceLines(r.error.sSource))
      std::cerr << "  " << line << "\n";
    for (const auto& line : console::SourceLines(r.error.sDescription)) std::cerr << line << "\n";
    std::cerr << Tr("It would stop at {} ({}). Nothing was changed: this was a rehearsal on a "
                    "copy.",
                    VersionDisplay(r.version), r.version)
              << "\n";
    o.Log("Dry run: the update would fail with error " + std::to_string(r.error.lNumber) +
          " and stop at " + VersionDisplay(r.version));
    return o.Finish(kExitFailed);
  }
  o.Result(result);
  o.Log("Dry run: the update would end at " + VersionDisplay(r.version));
  human << TrN("Dry run on a copy of {}: the update from {} to {} would run {} build in {} s:",
               "Dry run on a copy of {}: the update from {} to {} would run {} builds in {} s:",
               pending, target.display(), VersionDisplay(from), VersionDisplay(r.version), pending,
               Seconds(r.seconds))
        << "\n";
  PrintPlan(human, plan, seconds, false);
  human << (!sql_written ? std::string(T("Nothing was changed: the copy is removed."))
                         : Tr("Nothing was changed: the copy is removed, the statements sent are "
                              "in {}.",
                              a.sql))
        << "\n";
  return o.Finish(kExitOk);
}

}  // namespace

int DryRun(const UpdateArgs& a) {
  auto target = DatabaseTarget::Parse(a.db, TargetOptionsOf(a));
  RequireDatabaseFile(*target);
  RunOutputs o(a, *target, /*default_log=*/false);
  target->ShowPhases(PhasesOnStderr(a.quiet));
  const std::string data_dir = a.data_dir.empty() ? target->DefaultDataDir() : a.data_dir;
  if (!std::filesystem::is_directory(os::PathFromUtf8(data_dir))) {
    Refuse(Tr("the data directory is no folder: {}", data_dir));
  }
  Interrupt::Install();

  // The original is only read: the copy is taken first, and everything else looks at the copy.
  std::unique_ptr<DatabaseTarget> copy;
  if (!target->path().empty()) {
    TemporaryFolder();  // the copy goes there: a missing one is said before anything else
    target->Check({.skip_check = a.skip_check});
    copy = target->RehearsalCopy();
  }
  const std::shared_ptr<platform::Session> session = (copy ? copy : target)->Session();
  const int32_t from = ReadPracticeVersion(*session, target->display());
  Component component(a.update_mode, /*rehearsal=*/true);
  const int32_t pending = component.Pending(from);
  const nlohmann::ordered_json plan = nlohmann::ordered_json::parse(component.PlanJson(from));
  if (pending == 0) {
    // With --events - stdout carries the events only: the result line there, the prose on stderr.
    o.Open(0);
    o.Log("Dry run: database " + target->display() + " at " + VersionDisplay(from) +
          ": nothing to do");
    o.Result({.version = from});
    o.human() << Tr("Database {} is at {} ({}); nothing to do.", target->display(),
                    VersionDisplay(from), from)
              << "\n";
    return o.Finish(kExitOk);
  }
  if (!copy) return PlanOnly(a, *target, from, component.Last(), plan);
  CheckBeforeFirstBuild(*session, data_dir, from);
  // The rehearsal runs on the file as the update would leave it: converted first where needed.
  copy->Upgrade();

  std::unique_ptr<SqlOutput> sql;
  std::shared_ptr<platform::Session> runner = session;
  std::shared_ptr<SqlTranscript> transcript;
  if (!a.sql.empty()) {
    sql = std::make_unique<SqlOutput>(a.sql);
    runner = transcript = std::make_shared<SqlTranscript>(session, sql->stream());
  }
  o.Open(pending);
  auto times = std::make_shared<BuildTimes>();
  if (transcript) times->on_build = [transcript](int32_t v) { transcript->Build(v); };
  o.Listen(times);
  o.Log("Dry run: update of a copy of " + target->display() + " from " + VersionDisplay(from));
  o.StartProgress();
  const Outcome r = RunBuilds(component, runner, data_dir, from, a.update_mode, o.console());
  const std::string problem = sql ? sql->Finish() : "";
  const int code = ReportRehearsal(r, a, *target, from, pending, plan, times->seconds, o,
                                   sql && problem.empty());
  return problem.empty() ? code : SqlNotWritten(a.sql, problem, code);
}

}  // namespace dbu::host
