// Many databases at once: `update` and `status` with --db more than once or --db-list FILE. Each
// database is updated by a dbupdate of its own (this program again, as a child process), with its
// own lock, checks, backup, log and events; a failure never stops the others. The parent runs at
// most --jobs of them at a time, shows one line per database (live on a terminal), writes every
// child's events with the database added, prints a summary table and ends with the worst exit code.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string_view>
#include <system_error>
#include <thread>

#include "app/commands.h"
#include "app/file_guard.h"
#include "app/host_error.h"
#include "app/i18n.h"
#include "app/interrupt.h"
#include "app/update_run.h"
#include "component/runtime/version.h"
#include "platform/console/consoles.h"
#include "platform/console/live_block.h"
#include "platform/os/paths.h"
#include "platform/os/process.h"

namespace dbu::host {
namespace {

namespace console = platform::console;
using Clock = std::chrono::steady_clock;
// The C runtime's descriptor of standard error, on every system.
constexpr int kStandardError = 2;

// How bad an exit is, for the worst of many: a stop by a signal, a failed update, a refusal, a
// lock, builds pending (status --fail-if-pending), an incomplete log, success.
int Severity(int code) {
  if (code >= kExitSignal) return 6;
  switch (code) {
    case kExitOk:
      return 0;
    case kExitOutput:
      return 1;
    case kExitPending:
      return 2;
    case kExitLocked:
      return 3;
    case kExitUsage:
      return 4;
    default:
      return 5;
  }
}

// One database of the run, and its dbupdate.
struct Job {
  std::string db;  // as shown and written: the path, or the connection with its secrets masked
  std::string child_db;  // what the child updates, given to it in DBUPDATE_DB (never on its argv)
  os::Child child;       // its stdout (its events) and stderr read into child.out and child.err
  enum { Waiting, Running, Ended } state = Waiting;
  int code = -1;
  int32_t from = 0, now = 0;  // the first build's version - 1; the last version seen
  std::string building;       // the build running, "20.01.5"
  std::string result;         // the events' result: ok, failed, interrupted
  std::string backup;         // the backup the update made, as its result names it
  Clock::time_point started, ended;
};

// The child's command line: everything but the database, which may hold a password and so
// reaches the child through its environment.
std::vector<std::string> ChildArgs(const UpdateArgs& a) {
  // The parent's settings reach the child on this line; no file or variable adds to them.
  std::vector<std::string> args = {"update", "--events", "-", "--quiet", "--no-config"};
  auto add = [&args](const char* option, const std::string& value) {
    args.push_back(option);
    args.push_back(value);
  };
  if (!a.data_dir.empty()) add("--data-dir", a.data_dir);
  if (a.update_mode != 0) add("--update-mode", std::to_string(a.update_mode));
  add("--wait", std::to_string(a.wait_seconds));
  add("--lock-timeout", std::to_string(a.lock_timeout));
  if (a.skip_check) args.push_back("--skip-check");
  if (!a.backup.folder.empty()) add("--backup-dir", a.backup.folder);
  add("--keep-backups", std::to_string(a.backup.keep));
  if (!a.backup.enabled) args.push_back("--no-backup");
  if (!a.backup.server_path.empty()) add("--backup-to", a.backup.server_path);
  if (a.dry_run) args.push_back("--dry-run");
  return args;
}

// The child's environment: ours, with DBUPDATE_DB naming its database.
std::vector<std::string> ChildEnvironment(const std::string& db) {
  std::vector<std::string> env;
  for (std::string& e : os::Environment()) {
    if (e.starts_with("DBUPDATE_DB=")) continue;
    env.push_back(std::move(e));
  }
  env.push_back("DBUPDATE_DB=" + db);
  return env;
}

void Start(Job& job, const UpdateArgs& a) {
  os::StartOptions o;
  o.program = os::ThisProgram();
  o.args = {"dbupdate"};
  for (const auto& arg : ChildArgs(a)) o.args.push_back(arg);
  o.environment = ChildEnvironment(job.child_db);
  // Nothing to read: never the terminal, which belongs to the parent.
  o.no_input = true;
  // A group of its own: the terminal's Ctrl-C reaches the parent only, which passes it on once.
  o.own_group = true;
  o.out.kind = os::Output::Pipe;
  o.err.kind = os::Output::Pipe;
  try {
    job.child = os::Child::Start(o);
  } catch (const std::system_error& e) {
    const std::string why = e.code().category() == std::generic_category()
                                ? SystemReason(e.code().value())
                                : e.code().message();
    throw HostError(kExitUsage, Tr("cannot start the update of {}: {}", job.db, why));
  }
  job.state = Job::Running;
  job.started = Clock::now();
}

// One line of a child's events: the run's state, and the line with the database added.
std::string Follow(Job& job, const std::string& line) {
  nlohmann::ordered_json event;
  try {
    event = nlohmann::ordered_json::parse(line);
  } catch (const nlohmann::json::exception&) {
    return "";
  }
  // The child's events name the build they belong to; their words are not read here.
  if (event.contains("build") && event["build"].is_number_integer()) {
    const int32_t v = event["build"];
    job.building = rt::VersionDisplay(v);
    if (job.from == 0) job.from = v - 1;
  }
  if (event.contains("result")) {
    job.result = event["result"];
    job.now = event.value("version", 0);
    job.from = event.value("from", job.from != 0 ? job.from : job.now);
    job.backup = event.value("backup", "");
  }
  nlohmann::ordered_json with_db = {{"db", job.db}};
  with_db.update(event);
  return with_db.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string StateOf(const Job& job, bool dry_run) {
  switch (job.state) {
    case Job::Waiting:
      return Interrupt::Requested() != 0 ? T("not started") : T("waiting");
    case Job::Running:
      return job.building.empty() ? T("checking") : Tr("build {}", job.building);
    case Job::Ended:
      break;
  }
  if (job.code == kExitOk && dry_run) return T("would succeed");
  if (job.code == kExitOk) return job.result == "ok" || job.result.empty() ? T("ok") : job.result;
  if (job.code == kExitFailed && dry_run) return T("would fail");
  if (job.code >= kExitSignal) return T("stopped");
  switch (job.code) {
    case kExitFailed:
      return T("failed");
    case kExitUsage:
      return T("refused");
    case kExitLocked:
      return T("locked");
    case kExitOutput:
      return T("ok, log incomplete");
    default:
      return Tr("exit {}", job.code);
  }
}

std::vector<std::vector<std::string>> Table(const std::vector<Job>& jobs, int32_t last,
                                            bool dry_run) {
  std::vector<std::vector<std::string>> rows = {
      {T("Database"), T("From"), T("To"), T("State"), T("Time")}};
  for (const auto& job : jobs) {
    const double seconds =
        job.state == Job::Waiting
            ? 0
            : std::chrono::duration<double>((job.state == Job::Ended ? job.ended : Clock::now()) -
                                            job.started)
                  .count();
    // Where a database ends, once it has; where it is going, while it runs.
    const bool never = job.state == Job::Waiting && Interrupt::Requested() != 0;
    const int32_t to = job.state == Job::Ended ? job.now : never ? 0 : last;
    rows.push_back({job.db, job.from != 0 ? rt::VersionDisplay(job.from) : "",
                    to != 0 ? rt::VersionDisplay(to) : "", StateOf(job, dry_run),
                    job.state == Job::Waiting   ? ""
                    : job.state == Job::Running ? console::Clock(seconds)
                                                : console::Duration(seconds, DecimalPoint())});
  }
  return rows;
}

}  // namespace

std::vector<std::string> DatabasesOf(const std::vector<std::string>& given,
                                     const std::string& list) {
  std::vector<std::string> dbs = given;
  if (!list.empty()) {
    if (std::filesystem::is_directory(os::PathFromUtf8(list))) {
      Refuse(
          Tr("the list of databases {} is a folder; name a file with one database per line", list));
    }
    std::ifstream in(os::PathFromUtf8(list));
    if (!in) Refuse(Tr("cannot read the list of databases {} ({})", list, SystemReason(errno)));
    size_t named = 0;
    bool first = true;
    for (std::string line; std::getline(in, line); first = false) {
      // A byte-order mark (as some editors write) is no part of the first path.
      if (first && line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const size_t b = line.find_first_not_of(" \t");
      if (b == std::string::npos || line[b] == '#') continue;
      dbs.push_back(line.substr(b, line.find_last_not_of(" \t") - b + 1));
      ++named;
    }
    if (in.bad()) {
      Refuse(Tr("cannot read the list of databases {} ({})", list, SystemReason(errno)));
    }
    // Never another database in its place (DBUPDATE_DB): an empty list is a mistake.
    if (named == 0) Refuse(Tr("the list of databases {} names no database", list));
  }
  return dbs;
}

namespace {

// One run over many databases: children started, their output followed, the view drawn.
class ManyRun {
 public:
  ManyRun(const UpdateArgs& a, const std::vector<std::pair<std::string, std::string>>& dbs,
          int jobs, int32_t last)
      : a_(a),
        jobs_(jobs),
        last_(last),
        kind_(console::DetectTerminal(kStandardError)),
        block_(std::cerr, kStandardError) {
    live_ = kind_.live && !a.quiet;
    all_.resize(dbs.size());
    for (size_t i = 0; i < dbs.size(); ++i) {
      all_[i].db = dbs[i].first;
      all_[i].child_db = dbs[i].second;
    }
  }

  void OpenEvents() {
    if (a_.events == "-") {
      events_ = &std::cout;
    } else if (!a_.events.empty()) {
      file_ = std::make_unique<std::ofstream>(os::PathFromUtf8(a_.events),
                                              std::ios::binary | std::ios::trunc);
      if (!*file_) {
        Refuse(Tr("cannot write the events file: {} ({})", a_.events, SystemReason(errno)));
      }
      events_ = file_.get();
    }
  }

  int Run() {
    Interrupt::SetLiveView(live_);
    for (;;) {
      ForwardStop();
      if (StartWaiting() == 0) break;
      Wait();
      for (auto& job : all_) Follow(job);
      if (events_ != nullptr) events_->flush();
      if (live_) {
        if (std::string notice = Interrupt::TakeNotice(); !notice.empty()) block_.Print(notice);
        Draw();
      }
    }
    if (live_) block_.Clear();
    Interrupt::SetLiveView(false);
    return Summary();
  }

 private:
  // A first signal is passed on at once to every running update, each in its own group:
  // each ends after its running step and says so, and no other starts. A second one is passed on
  // too (each update then ends at once, removing the file it was writing); whatever still runs a
  // second later is killed.
  void ForwardStop() {
    const int sig = Interrupt::Requested();
    if (sig != 0 && forwarded_ == 0) {
      forwarded_ = sig;
      Signal(sig);
    }
    const int second = Interrupt::Second();
    if (second != 0 && !ending_) {
      ending_ = true;
      kill_at_ = Clock::now() + std::chrono::seconds(1);
      Signal(second);
    }
    if (ending_ && Clock::now() >= kill_at_) {
      for (auto& job : all_) {
        if (job.state == Job::Running) job.child.Kill();
      }
    }
  }

  void Signal(int sig) {
    for (auto& job : all_) {
      if (job.state == Job::Running) job.child.Stop(sig);
    }
  }

  // Starts what may start; answers how many run.
  int StartWaiting() {
    int running = 0;
    for (const auto& job : all_) running += job.state == Job::Running;
    while (Interrupt::Requested() == 0 && running < jobs_ && next_ < all_.size()) {
      Start(all_[next_++], a_);
      ++running;
    }
    return running;
  }

  // Waits for output of any child (or a signal), then reads what there is.
  void Wait() {
    std::vector<os::Child*> children;
    bool ending = false;  // a child closed both pipes and is about to end
    for (auto& job : all_) {
      if (job.state != Job::Running) continue;
      children.push_back(&job.child);
      ending = ending || !job.child.Reading();
    }
    os::ReadOutput(children, std::chrono::milliseconds(ending ? 10 : 250));
  }

  void Follow(Job& job) {
    if (job.state != Job::Running) return;
    std::string& out = job.child.out;
    for (size_t nl; (nl = out.find('\n')) != std::string::npos;) {
      const std::string line = host::Follow(job, out.substr(0, nl));
      out.erase(0, nl + 1);
      if (events_ == nullptr || line.empty()) continue;
      if (live_ && events_ == &std::cout) {
        block_.Print(line, &std::cout);
      } else {
        *events_ << line << "\n";
      }
    }
    if (job.child.Reading()) return;
    if (const std::optional<os::ExitStatus> end = job.child.TryWait()) {
      job.state = Job::Ended;
      job.ended = Clock::now();
      job.code = end->signal != 0 ? kExitSignal + end->signal : end->code;
      if (!live_ && !a_.quiet) std::cerr << job.db << ": " << StateOf(job, a_.dry_run) << "\n";
    }
  }

  void Draw() {
    const std::vector<std::string> lines =
        console::FormatColumns(Table(all_, last_, a_.dry_run), block_.Columns() - 1);
    block_.Draw(lines,
                kind_.color ? std::vector<std::string>{"\x1b[1m"} : std::vector<std::string>{});
  }

  // Whether a database's backup took the place of the events file: what was written there is
  // lost (the backup itself is whole: it was renamed over the file).
  std::string EventsReplaced() const {
    if (!file_) return "";
    for (const auto& job : all_) {
      if (!job.backup.empty() && SameFile(a_.events, job.backup)) return job.db;
    }
    return "";
  }

  // One line per database, then what the failed ones said; the worst exit code.
  int Summary() {
    std::ostream& human = events_ == &std::cout ? std::cerr : std::cout;
    for (const auto& line : console::FormatColumns(Table(all_, last_, a_.dry_run), 1000)) {
      human << line << "\n";
    }
    if (a_.dry_run) {
      human << T("Dry run: each update was rehearsed on a copy; no database was changed.") << "\n";
    }
    int worst = kExitOk;
    for (const auto& job : all_) {
      const int code = job.state == Job::Waiting ? kExitSignal + forwarded_ : job.code;
      if (Severity(code) > Severity(worst)) worst = code;
      const std::string& err = job.child.err;
      if (job.state == Job::Ended && job.code != kExitOk && !err.empty()) {
        human << "\n" << job.db << ":\n" << err;
        if (err.back() != '\n') human << "\n";
      }
    }
    if (file_) file_->flush();
    if (const std::string db = EventsReplaced(); !db.empty()) {
      std::cerr << "dbupdate: "
                << Tr("the events file {} was replaced by the backup of {}; its events are lost",
                      a_.events, db)
                << "\n";
      if (worst == kExitOk) worst = kExitOutput;
    } else if (file_ && !*file_) {
      std::cerr << "dbupdate: " << Tr("the events file {} was not written completely", a_.events)
                << "\n";
      if (worst == kExitOk) worst = kExitOutput;
    }
    return worst;
  }

  const UpdateArgs& a_;
  int jobs_;
  int32_t last_;
  console::TerminalKind kind_;
  console::LiveBlock block_;
  bool live_ = false;
  std::vector<Job> all_;
  size_t next_ = 0;
  int forwarded_ = 0;
  bool ending_ = false;
  Clock::time_point kill_at_;
  std::unique_ptr<std::ofstream> file_;
  std::ostream* events_ = nullptr;
};

// The databases of a run, each once: a file named twice, through another path or a link (the
// same device and inode) is refused by name before anything starts, as is a connection named
// twice.
std::vector<std::unique_ptr<DatabaseTarget>> TargetsOf(const std::vector<std::string>& dbs,
                                                       const TargetOptions& o) {
  std::vector<std::unique_ptr<DatabaseTarget>> targets;
  for (const auto& db : dbs) {
    auto t = DatabaseTarget::Parse(db, o);
    for (size_t i = 0; i < targets.size(); ++i) {
      const bool same = t->path().empty() || targets[i]->path().empty()
                            ? t->path().empty() && targets[i]->path().empty() && dbs[i] == db
                            : SameFile(t->path(), targets[i]->path());
      if (!same) continue;
      if (t->display() == targets[i]->display()) {
        Refuse(Tr("the database {} is named twice; name each database once", t->display()));
      }
      Refuse(Tr("{} and {} are the same database; name each database once", targets[i]->display(),
                t->display()));
    }
    targets.push_back(std::move(t));
  }
  return targets;
}

}  // namespace

int UpdateMany(const UpdateArgs& a, const std::vector<std::string>& dbs, int jobs, int32_t last) {
  if (!a.log.empty()) {
    Refuse(T("--log names one file; with several databases each keeps its own (<database>.log)"));
  }
  if (!a.sql.empty()) Refuse(T("--sql works with one database"));
  if (jobs < 1) Refuse(T("--jobs must be at least 1"));
  const std::vector<std::unique_ptr<DatabaseTarget>> targets = TargetsOf(dbs, TargetOptionsOf(a));
  // Judged as a single run judges its files, against every database of this run.
  std::vector<const DatabaseTarget*> all;
  std::vector<std::pair<std::string, std::string>> named;  // shown, and what the child gets
  for (size_t i = 0; i < targets.size(); ++i) {
    all.push_back(targets[i].get());
    named.emplace_back(targets[i]->display(),
                       targets[i]->path().empty() ? dbs[i] : targets[i]->path());
  }
  GuardRunFiles({{a.events, "--events"}}, all);
  ManyRun run(a, named, jobs, last);
  run.OpenEvents();
  Interrupt::Install();
  Interrupt::SetForwarding(true);
  return run.Run();
}

int StatusMany(const StatusArgs& a, const std::vector<std::string>& dbs) {
  int worst = kExitOk;
  bool first = true;
  for (const auto& db : dbs) {
    StatusArgs one = a;
    one.db = db;
    if (!a.json && !first) std::cout << "\n";
    first = false;
    int code = kExitOk;
    try {
      code = Status(one);
    } catch (const HostError& e) {
      std::cerr << "dbupdate: " << e.what() << "\n";
      code = e.exit_code;
      // Every database has its line in the JSON: one that could not be read, with the reason.
      if (a.json) {
        const nlohmann::ordered_json j = {
            {"db", db.starts_with("odbc:") ? "odbc:" + MaskSecrets(db.substr(5)) : db},
            {"error", e.what()}};
        std::cout << j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
                  << "\n";
      }
    }
    if (Severity(code) > Severity(worst)) worst = code;
  }
  return worst;
}

}  // namespace dbu::host
