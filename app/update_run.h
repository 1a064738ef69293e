// What one run of the update shares, whether it updates a database or rehearses on a copy: where
// it reports (terminal or plain progress, log, events, people's output) and how the component's
// builds are run and their end told.
#pragma once

#include <cerrno>
#include <chrono>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/component_module.h"
#include "app/file_guard.h"
#include "app/host_error.h"
#include "app/i18n.h"
#include "app/interrupt.h"
#include "component/runtime/error.h"
#include "platform/console/consoles.h"
#include "platform/database/session.h"
#include "platform/os/files.h"
#include "platform/os/paths.h"
#include "platform/os/terminal.h"

namespace dbu::host {

namespace console = platform::console;

// A file a run writes besides its databases, with the option that names it ("--log").
struct RunFile {
  std::string path;  // "" or "-" (stdout): none to judge
  const char* what;
};

// The one judgement of every file a run writes (log, events, --sql) and of where its stdout and
// stderr go, for a single database and for many alike: none may be a database of the run or one
// of its companion files, and no two of them one file. Raises HostError(2) naming the file.
void GuardRunFiles(const std::vector<RunFile>& files,
                   const std::vector<const DatabaseTarget*>& databases);

// A database file that is missing or whose name the system refuses, said of the database before
// anything is judged of its folder or its log (HostError 2). A server database passes.
void RequireDatabaseFile(const DatabaseTarget& t);

// Where one update reports. The paths are checked when the object is made; the files are opened
// by Open, once every input has been checked.
class RunOutputs {
 public:
  // `default_log`: whether a run without --log writes the target's default log.
  RunOutputs(const UpdateArgs& a, const DatabaseTarget& t, bool default_log = true)
      : quiet_(a.quiet), display_(t.display()) {
    log_path_ = !a.log.empty() ? a.log : default_log ? t.DefaultLog() : "";
    if (a.log.empty() && default_log) RequireDefaultLogName(t);
    events_path_ = a.events;
    GuardRunFiles({{log_path_, "--log"}, {events_path_, "--events"}, {a.sql, "--sql"}}, {&t});
  }

  // The log beside the database takes the database's name and ".log": a name the system refuses
  // is the database's to shorten, or --log's to choose.
  static void RequireDefaultLogName(const DatabaseTarget& t);

  // Before the backup: the log and the events can be written (their folder is there and
  // writable, an existing file opens for writing), said as Open would say it; nothing is created.
  void Probe() const;

  // Before the log and the events are opened: neither may be the backup this run made.
  void GuardAgainstBackup(const std::string& backup) const {
    if (!log_path_.empty()) RefuseBackupFile(log_path_, backup, "--log");
    if (!events_path_.empty() && events_path_ != "-") {
      RefuseBackupFile(events_path_, backup, "--events");
    }
  }

  // Opens the log and the events and builds the console the component reports to.
  void Open(int64_t pending) {
    if (!log_path_.empty()) {
      std::string reason;
      log_ = console::LogFileConsole::Open(log_path_, reason, clock_);
      if (!log_) Refuse(Tr("cannot write the log file: {} ({})", log_path_, reason));
    }
    if (events_path_ == "-") {
      events_out_ = &std::cout;
    } else if (!events_path_.empty()) {
      events_file_ = std::make_unique<std::ofstream>(os::PathFromUtf8(events_path_),
                                                     std::ios::binary | std::ios::trunc);
      if (!*events_file_) {
        Refuse(Tr("cannot write the events file: {} ({})", events_path_, SystemReason(errno)));
      }
      events_out_ = events_file_.get();
    }
    run_ = std::make_shared<console::RunEvents>(clock_);
    if (!quiet_) {
      const console::TerminalKind kind = console::DetectTerminal(os::kStandardErrorFd);
      if (kind.live) {
        terminal_ = std::make_shared<console::TerminalConsole>(
            std::cerr, os::kStandardErrorFd, pending, kind.color, clock_,
            console::ProgressLabels{T("Total"), T("Build"), DecimalPoint()});
        run_->AddDisplay(terminal_);
      } else {
        run_->AddDisplay(std::make_shared<console::PlainConsole>(std::cerr));
      }
    }
    if (log_) run_->AddDisplay(log_);
    if (events_out_ != nullptr) {
      events_ = std::make_shared<console::JsonEventsConsole>(*events_out_, clock_);
      // JSON on the terminal that shows the live block goes above the block, line by line.
      if (terminal_ && events_out_ == &std::cout && os::IsTerminal(os::kStandardOutputFd)) {
        events_->SetPrinter(
            [t = terminal_.get()](const std::string& line) { t->Print(line, &std::cout); });
      }
      run_->AddDisplay(events_);
      run_->Listen(events_);  // the result ends the events
    }
  }

  // Right before the builds, after the phases that precede them (platform/console/phases.h):
  // from here the live view owns the terminal. Its time goes on and a long statement shows
  // activity; a stop is announced above the block, never into it.
  void StartProgress() const {
    if (!terminal_) return;
    Interrupt::SetLiveView(true);
    terminal_->StartTicking(std::chrono::milliseconds(250), [t = terminal_.get()] {
      if (std::string notice = Interrupt::TakeNotice(); !notice.empty()) t->Print(notice);
    });
  }

  std::shared_ptr<MMCInterface> console() const { return run_; }
  // Another listener of the run, told its builds as typed callbacks (run_events.h).
  void Listen(std::shared_ptr<console::RunListener> listener) const {
    run_->Listen(std::move(listener));
  }
  // A line of the host's own in the log (none without a log).
  void Log(const std::string& line) const {
    if (log_) log_->Line(line);
  }
  // The people's output: stderr when the events take stdout.
  std::ostream& human() const { return events_out_ == &std::cout ? std::cerr : std::cout; }
  // A line for people on stderr: above the live block while there is one.
  void Say(const std::string& line) const {
    if (terminal_) {
      terminal_->Print(line);
    } else {
      std::cerr << line << "\n";
    }
  }
  // Ends the live view: the last block stays, or goes when the run was stopped.
  void EndProgress(bool keep) const {
    if (terminal_) terminal_->Finish(keep);
    Interrupt::SetLiveView(false);
  }
  // The run's end: the events' result, with the log this run writes; told to every listener.
  void Result(console::RunResult r) const {
    if (log_ && r.log.empty()) r.log = log_path_;
    if (run_) run_->End(std::move(r));
  }

  // What could not be written; reported on stderr, and the exit code says it (4) unless a worse
  // one stands.
  std::vector<std::string> WriteProblems() const {
    std::vector<std::string> problems;
    if (log_ && !log_->error().empty()) {
      problems.push_back(
          Tr("the log file {} was not written completely: {}", log_path_, log_->error()));
    }
    if (events_ && !events_->ok()) {
      problems.push_back(events_path_ == "-"
                             ? std::string(T("the events on stdout were not written completely"))
                             : Tr("the events file {} was not written completely", events_path_));
    }
    return problems;
  }
  int Finish(int code) const {
    const std::vector<std::string> problems = WriteProblems();
    for (const auto& p : problems) std::cerr << "dbupdate: " << p << "\n";
    return problems.empty() || code != kExitOk ? code : kExitOutput;
  }
  std::string LogNote() const {
    if (!log_) return "";
    return log_->error().empty() ? Tr("Log: {}", log_path_) : Tr("Log: {} (incomplete)", log_path_);
  }

 private:
  bool quiet_;
  std::string display_;
  std::string log_path_;
  std::string events_path_;
  std::shared_ptr<console::LogFileConsole> log_;
  std::unique_ptr<std::ofstream> events_file_;
  std::ostream* events_out_ = nullptr;
  std::shared_ptr<console::JsonEventsConsole> events_;
  std::shared_ptr<console::TerminalConsole> terminal_;
  std::shared_ptr<console::RunEvents> run_;
  std::shared_ptr<console::RunClock> clock_ = std::make_shared<console::RunClock>();
};

// How the component's run ended.
struct Outcome {
  enum Kind { Done, Failed, Stopped } kind = Done;
  int32_t version = 0;        // the version the database is at afterwards
  bool version_known = true;  // false: it could not be read after the run (a lost connection)
  rt::RuntimeError error{0, "", ""};
  double seconds = 0;
};

// Runs every pending build from `from` and records the last one (the component records the
// builds before it). A stop asked for by a signal ends as Stopped.
Outcome RunBuilds(Component& component, const std::shared_ptr<platform::Session>& session,
                  const std::string& data_dir, int32_t from, int32_t update_mode,
                  const std::shared_ptr<MMCInterface>& console);

// "SIGINT", "SIGTERM", "SIGHUP".
std::string SignalName(int sig);

}  // namespace dbu::host
