// The console host's commands.
#include "app/host.h"

#include <sqlite3.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "app/component_module.h"
#include "app/database_target.h"
#include "component/runtime/error.h"
#include "fixtures/practice_db.h"
#include "platform/console/consoles.h"
#include "platform/database/session_service.h"

namespace dbu::host {
namespace {

constexpr const char* kComponent = "XPDyDBU2001";
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitLocked = 3;

// The release's base version from the component's name: "XPDyDBU2001" -> 200100.
int32_t BaseVersion() {
  std::string name = kComponent;
  return std::stoi(name.substr(7, 2)) * 10000 + std::stoi(name.substr(9, 2)) * 100;
}

// 200103 -> "20.01.3" (the build loses its leading zero, the release keeps it).
std::string Display(int32_t v) {
  std::string s = std::to_string(v);
  if (s.size() > 5)
    return s.substr(0, 2) + "." + s.substr(2, 2) + "." + std::to_string(std::stoi(s.substr(4, 2)));
  if (s.size() == 5)
    return s.substr(0, 1) + "." + s.substr(1, 2) + "." + std::to_string(std::stoi(s.substr(3, 2)));
  return s;
}

// A version number as the user writes it: 200122 or 20.01.22.
std::optional<int32_t> ParseVersion(const std::string& text) {
  static const std::regex digits(R"(^\d{5,6}$)");
  static const std::regex dotted(R"(^(\d{1,2})\.(\d{2})\.(\d{1,2})$)");
  std::smatch m;
  if (std::regex_match(text, digits)) return std::stoi(text);
  if (std::regex_match(text, m, dotted)) {
    return std::stoi(m[1]) * 10000 + std::stoi(m[2]) * 100 + std::stoi(m[3]);
  }
  return std::nullopt;
}

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::string DefaultDataDir(const DatabaseTarget& t) {
  if (t.odbc) return std::filesystem::current_path().string();
  return std::filesystem::path(t.path).parent_path().string();
}

// Opening a file through the session installs the engine's catalogue tables in it. A file is
// therefore checked read-only first, so that a foreign file or another program's SQLite database
// is refused as it is, byte for byte.
void RequirePracticeFile(const DatabaseTarget& t) {
  if (t.odbc || !std::filesystem::is_regular_file(t.path)) return;  // OpenExisting says why
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(t.path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, sqlite3_close);
  auto fail = [&] {
    return UsageError("cannot open database " + t.display + ": " +
                      (db ? sqlite3_errmsg(db.get()) : "out of memory"));
  };
  if (rc != SQLITE_OK) throw fail();
  sqlite3_busy_timeout(db.get(), 5000);
  sqlite3_stmt* raw_stmt = nullptr;
  rc = sqlite3_prepare_v2(
      db.get(), "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1 COLLATE NOCASE", -1,
      &raw_stmt, nullptr);
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> stmt(raw_stmt, sqlite3_finalize);
  if (rc != SQLITE_OK) throw fail();
  sqlite3_bind_text(stmt.get(), 1, platform::kVersionTable, -1, SQLITE_STATIC);
  rc = sqlite3_step(stmt.get());
  if (rc == SQLITE_DONE)
    throw UsageError("not a practice database (no version table): " + t.display);
  if (rc != SQLITE_ROW) throw fail();
}

std::shared_ptr<platform::Session> OpenPracticeDatabase(const DatabaseTarget& t) {
  RequirePracticeFile(t);
  return OpenExisting(t);
}

struct CreateArgs {
  std::string db;
  std::string version = "200100";
  int64_t scale = 1000;
  std::string setup_type = "2";
  std::string data_dir;
  bool force = false;
};

int Create(const CreateArgs& a, bool quiet) {
  DatabaseTarget t = ParseTarget(a.db);
  std::optional<int32_t> version = ParseVersion(a.version);
  if (!version) throw UsageError("--version is no version number: " + a.version);
  if (a.scale < 0) throw UsageError("--scale must not be negative");
  fixtures::PracticeOptions o;
  o.version = *version;
  o.scale = a.scale;
  if (a.setup_type == "none") {
    o.setup_type.reset();
  } else if (a.setup_type == "1" || a.setup_type == "2") {
    o.setup_type = std::stoi(a.setup_type);
  } else {
    throw UsageError("--setup-type must be 1, 2 or none: " + a.setup_type);
  }
  if (!t.odbc && std::filesystem::exists(t.path)) {
    if (!a.force) {
      throw UsageError("database file exists already: " + t.display +
                       " (use --force to replace it)");
    }
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
      std::filesystem::remove(t.path + suffix);
    }
  }
  if (!t.odbc) std::filesystem::create_directories(std::filesystem::path(t.path).parent_path());
  try {
    auto session = CreateNew(t);
    // One transaction: a file that is either whole or empty, and one sync to disk instead of one
    // per schema statement.
    session->Execute("BEGIN TRANSACTION");
    fixtures::CreatePracticeDatabase(*session, o);
    session->Execute("COMMIT TRANSACTION");
  } catch (...) {
    // A half-made practice database is worth nothing; leave no file behind.
    if (!t.odbc) std::filesystem::remove(t.path);
    throw;
  }
  std::string data_dir = a.data_dir.empty() ? DefaultDataDir(t) : a.data_dir;
  fixtures::PrepareDataDirectory(data_dir);
  if (!quiet) {
    std::cout << "Created practice database " << t.display << " at version " << Display(o.version)
              << " (" << o.version << "), scale " << o.scale << ", data directory " << data_dir
              << "\n";
  }
  return kExitOk;
}

// The object is released before its module (members are destroyed in reverse order).
struct Loaded {
  std::unique_ptr<ComponentModule> module;
  std::unique_ptr<IDBUpdate> object;
};

Loaded LoadComponent() {
  Loaded l;
  l.module = std::make_unique<ComponentModule>(kComponent);
  l.object = l.module->Create();
  return l;
}

int32_t ReadVersion(platform::Session& session, const DatabaseTarget& t) {
  try {
    return platform::ReadDBVersion(session);
  } catch (const platform::SessionError& e) {
    throw UsageError("not a practice database (no version table): " + t.display);
  }
}

int Status(const std::string& db, bool json) {
  DatabaseTarget t = ParseTarget(db);
  auto session = OpenPracticeDatabase(t);
  int32_t version = ReadVersion(*session, t);
  Loaded c = LoadComponent();
  int32_t base = BaseVersion();
  int32_t last = base + c.object->plTasks(base);
  int32_t pending = c.object->plTasks(version);
  c.object->gDestructor();
  if (json) {
    nlohmann::ordered_json j = {
        {"version", version}, {"display", Display(version)}, {"last", last}, {"pending", pending}};
    std::cout << j.dump() << "\n";
  } else {
    std::cout << "Database:       " << t.display << "\n"
              << "Version:        " << Display(version) << " (" << version << ")\n"
              << "Last build:     " << Display(last) << " (" << last << ")\n"
              << "Pending builds: " << pending << "\n";
  }
  return kExitOk;
}

struct UpdateArgs {
  std::string db;
  std::string target;
  std::string data_dir;
  std::optional<int> update_mode;
  std::string log;
  std::string events;
  bool quiet = false;
};

// The error of a failed update for people (stderr), the log and the event stream: its number,
// every source line innermost first, the description, and the version the database stays at.
int ReportFailure(const rt::RuntimeError& e, int32_t now, platform::console::LogFileConsole& log,
                  platform::console::JsonEventsConsole* json) {
  log.Line("Failure: error " + std::to_string(e.lNumber));
  for (const auto& line : platform::console::SourceLines(e.sSource)) log.Line("  Source: " + line);
  for (const auto& line : platform::console::SourceLines(e.sDescription)) log.Line("  " + line);
  log.Line("End: the database stays at " + Display(now));
  if (json != nullptr) json->WriteResult(false, now, e.lNumber, e.sSource, e.sDescription);
  std::cerr << "\nUpdate failed: error " << e.lNumber << "\n";
  for (const auto& line : platform::console::SourceLines(e.sSource))
    std::cerr << "  " << line << "\n";
  for (const auto& line : platform::console::SourceLines(e.sDescription)) std::cerr << line << "\n";
  std::cerr << "The database stays at " << Display(now) << " (" << now
            << "); run the update again once the cause is removed.\n";
  return kExitFailed;
}

int Update(const UpdateArgs& a) {
  DatabaseTarget t = ParseTarget(a.db);
  std::optional<int32_t> target;
  if (!a.target.empty()) {
    target = ParseVersion(a.target);
    if (!target) throw UsageError("--target is no version number: " + a.target);
  }
  std::string data_dir = a.data_dir.empty() ? DefaultDataDir(t) : a.data_dir;
  if (!std::filesystem::is_directory(data_dir)) {
    throw UsageError("the data directory is no folder: " + data_dir);
  }
  if (a.update_mode) setenv("DBUPDATE_UPDATE_MODE", std::to_string(*a.update_mode).c_str(), 1);

  auto locked = [&t] {
    std::cerr << "dbupdate: another update is running on " << t.display
              << "; try again when it has finished.\n";
    return kExitLocked;
  };
  // A SQLite file is locked before it is opened, so that a second update answers at once, also
  // while the first one commits; SQL Server's lock belongs to the session.
  std::unique_ptr<UpdateLock> lock;
  if (!t.odbc && std::filesystem::is_regular_file(t.path)) {
    lock = AcquireUpdateLock(t, nullptr);
    if (!lock) return locked();
  }
  auto session = OpenPracticeDatabase(t);
  if (t.odbc) {
    lock = AcquireUpdateLock(t, session.get());
    if (!lock) return locked();
  }
  int32_t version = ReadVersion(*session, t);

  Loaded c = LoadComponent();
  int32_t base = BaseVersion();
  int32_t last = base + c.object->plTasks(base);
  // The component steps through every build up to its last one whatever the target, and records
  // each below the target; a target outside the release's builds would be recorded as a lie.
  if (target && (*target <= base || *target > last)) {
    throw UsageError("--target must be a build from " + Display(base + 1) + " to " + Display(last) +
                     ": " + a.target);
  }
  int32_t to = target.value_or(last);
  int32_t pending = to > version ? c.object->plTasks(version) : 0;

  // Where the log and the events go; opened before anything changes.
  std::string log_path = !a.log.empty() ? a.log
                         : t.odbc       ? std::string("dbupdate.log")
                                        : t.path + ".log";
  std::shared_ptr<platform::console::LogFileConsole> log;
  try {
    log = std::make_shared<platform::console::LogFileConsole>(log_path);
  } catch (const rt::RuntimeError&) {
    throw UsageError("cannot write the log file: " + log_path);
  }
  std::unique_ptr<std::ofstream> events_file;
  std::ostream* events_out = nullptr;
  if (a.events == "-") {
    events_out = &std::cout;
  } else if (!a.events.empty()) {
    events_file = std::make_unique<std::ofstream>(a.events, std::ios::binary | std::ios::trunc);
    if (!*events_file) throw UsageError("cannot write the events file: " + a.events);
    events_out = events_file.get();
  }
  std::ostream& human = events_out == &std::cout ? std::cerr : std::cout;

  auto tee = std::make_shared<platform::console::TeeConsole>();
  std::shared_ptr<platform::console::TerminalConsole> terminal;
  if (!a.quiet) {
    const char* term = std::getenv("TERM");
    if (isatty(STDERR_FILENO) != 0 && (term == nullptr || std::string(term) != "dumb")) {
      // NO_COLOR counts when it is set to something (no-color.org).
      const char* no_color = std::getenv("NO_COLOR");
      bool color = no_color == nullptr || *no_color == '\0';
      terminal = std::make_shared<platform::console::TerminalConsole>(std::cerr, STDERR_FILENO,
                                                                      pending, color);
      tee->Add(terminal);
    } else {
      tee->Add(std::make_shared<platform::console::PlainConsole>(std::cerr));
    }
  }
  tee->Add(log);
  std::shared_ptr<platform::console::JsonEventsConsole> json;
  if (events_out != nullptr) {
    json = std::make_shared<platform::console::JsonEventsConsole>(*events_out);
    tee->Add(json);
  }

  auto service = std::make_shared<platform::SessionDBUService>(session, data_dir);
  c.object->gConstructor(tee, service);

  if (pending == 0) {
    log->Line("Database " + t.display + " at " + Display(version) + ": nothing to do");
    if (json) json->WriteResult(true, version);
    human << "Database " << t.display << " is at " << Display(version) << " (" << version
          << "); nothing to do.\n";
    c.object->gDestructor();
    return kExitOk;
  }

  log->Line("Start: update of " + t.display + " from " + Display(version) + " to " + Display(to));
  auto started = std::chrono::steady_clock::now();
  try {
    c.object->gDBU(version, to);
    // The component records every build below the target; the host records the target itself.
    if (to > platform::ReadDBVersion(*session)) {
      platform::SessionDBUPublics publics(kComponent);
      publics.gConstructor(service);
      publics.gSetDBVersion(to, Display(to));
      publics.gDestructor();
      if (a.update_mode.value_or(0) != 1) service->gSetVersionInfo(Display(to), "2x3");
    }
  } catch (...) {
    rt::RuntimeError e = rt::CurrentError();
    if (terminal) terminal->Finish();
    int32_t now = version;
    try {
      now = platform::ReadDBVersion(*session);
    } catch (...) {
      // The version read before the run is the best that is known.
    }
    int code = ReportFailure(e, now, *log, json.get());
    c.object->gDestructor();
    return code;
  }
  c.object->gDestructor();
  double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  int32_t now = platform::ReadDBVersion(*session);
  log->Line("End: " + t.display + " is at " + Display(now));
  if (json) json->WriteResult(true, now);
  char secs[32];
  std::snprintf(secs, sizeof secs, "%.1f", seconds);
  human << "Updated " << t.display << " from " << Display(version) << " to " << Display(now) << ": "
        << pending << " build" << (pending == 1 ? "" : "s") << " in " << secs
        << " s. Log: " << log->path() << "\n";
  return kExitOk;
}

}  // namespace

int Main(int argc, char** argv) {
  CLI::App app{"dbupdate: brings a practice database up to the last build of release 20.01"};
  app.set_version_flag("--version", std::string("dbupdate ") + "20.102.1901 (component " +
                                        kComponent + ", release 20.01)");
  app.require_subcommand(1);

  CreateArgs create;
  auto* c = app.add_subcommand("create", "create a practice database with demo data");
  c->add_option("--db", create.db, "SQLite file, or odbc:<connection string>")->required();
  c->add_option("--version", create.version, "version of the new database (default 200100)");
  c->add_option("--scale", create.scale, "rows of the large tables, in all (default 1000)");
  c->add_option("--setup-type", create.setup_type, "1, 2 or none (default 2)");
  c->add_option("--data-dir", create.data_dir, "data directory (default: the database's folder)");
  c->add_flag("--force", create.force, "replace an existing database file");

  std::string status_db;
  bool status_json = false;
  auto* s = app.add_subcommand("status", "show the database's version and the pending builds");
  s->add_option("--db", status_db, "SQLite file, or odbc:<connection string>")->required();
  s->add_flag("--json", status_json, "print one JSON object");

  UpdateArgs update;
  auto* u = app.add_subcommand("update", "update the database build by build");
  u->add_option("--db", update.db, "SQLite file, or odbc:<connection string>")->required();
  u->add_option("--target", update.target, "target version (default: the last build known)");
  u->add_option("--data-dir", update.data_dir,
                "folder of daten.ini (default: the database's folder)");
  u->add_option("--update-mode", update.update_mode, "update mode; 1 records no version info");
  u->add_option("--log", update.log, "log file (default: <database>.log)");
  u->add_option("--events", update.events, "JSON Lines events to this file, or - for stdout");
  u->add_flag("--quiet", update.quiet, "no progress output");

  constexpr const char* kDemoDb = "dbupdate-demo/praxis.db";
  std::string demo_db = kDemoDb;
  auto* d = app.add_subcommand("demo", "create a demo database and update it");
  d->add_option("--db", demo_db,
                "new SQLite file (default dbupdate-demo/praxis.db, which is replaced)");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? kExitOk : kExitUsage;
  }

  try {
    if (*c) return Create(create, false);
    if (*s) return Status(status_db, status_json);
    if (*u) return Update(update);
    if (*d) {
      CreateArgs demo;
      demo.db = demo_db;
      // The demo's own file is made anew on every run; a file the user names is never replaced.
      demo.force = demo_db == kDemoDb;
      Create(demo, false);
      UpdateArgs up;
      up.db = demo_db;
      return Update(up);
    }
  } catch (const UsageError& e) {
    std::cerr << "dbupdate: " << e.what() << "\n";
    return kExitUsage;
  } catch (const std::invalid_argument& e) {
    std::cerr << "dbupdate: " << e.what() << "\n";
    return kExitUsage;
  } catch (const rt::RuntimeError& e) {
    std::cerr << "dbupdate: error " << e.lNumber << ": " << e.sDescription << "\n";
    return kExitFailed;
  } catch (const platform::SessionError& e) {
    std::cerr << "dbupdate: " << e.what() << "\n";
    return kExitUsage;
  } catch (const std::exception& e) {
    std::cerr << "dbupdate: " << e.what() << "\n";
    return kExitUsage;
  }
  return kExitUsage;
}

}  // namespace dbu::host
