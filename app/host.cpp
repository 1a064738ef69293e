// The command line: subcommands, options and the mapping of every outcome to an exit code.
#include "app/host.h"

#include <fmt/args.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/commands.h"
#include "app/component_module.h"
#include "app/file_guard.h"
#include "app/host_error.h"
#include "app/i18n.h"
#include "app/manual.h"
#include "app/settings.h"
#include "component/runtime/app.h"
#include "component/runtime/error.h"
#include "platform/console/progress.h"
#include "platform/os/arguments.h"
#include "platform/os/paths.h"
#include "platform/os/signals.h"

namespace dbu::host {
namespace {

constexpr const char* kDemoDb = "dbupdate-demo/praxis.db";
constexpr const char* kDbHelp =
    Msg("SQLite file, or odbc:<connection string> (default: $DBUPDATE_DB; a password may come from "
        "$DBUPDATE_PASSWORD)");

// --db, or DBUPDATE_DB where it was not given: the connection stays off the command line (and
// out of the process list).
std::string DatabaseOf(const std::string& given) {
  if (!given.empty()) return given;
  const std::string env = os::Variable("DBUPDATE_DB");
  if (!env.empty()) return env;
  Refuse(T("--db is required (or set DBUPDATE_DB to the database)"));
}

constexpr const char* kFooter = Msg(R"(Examples:
  dbupdate demo                           a demo database, made and updated
  dbupdate status --db /srv/praxis.db     its version and the builds ahead
  dbupdate update --db /srv/praxis.db     update it (daten.ini in its folder)
  dbupdate update --db praxis.db --data-dir /srv/praxis --events -
  dbupdate restore --db /srv/praxis.db    bring back the backup made before
  dbupdate update --db "odbc:DSN=Praxis;Uid=dbupdate"
                                          password: $DBUPDATE_PASSWORD

Exit codes:
  0  success, or nothing to do
  1  the update failed (the error was printed); verify: the schema differs
  2  usage or input error, found before anything changed
  3  another run holds the database, or another program kept its write lock
  4  the update succeeded, but the log or the events were not written completely
  5  status --fail-if-pending: builds are pending
  128+n  stopped by signal n (130: Ctrl-C); the database stays at the last
         completed build)");

// The number of single-character edits between two words.
size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = up;
    }
  }
  return row[b.size()];
}

// Names a missing or unknown command, with the nearest known one; nullopt when the command is
// known (or the line asks for help or the version).
std::optional<std::string> CommandProblem(int argc, char** argv,
                                          const std::vector<std::string>& commands) {
  std::string list;
  for (const auto& c : commands) list += (list.empty() ? "" : ", ") + c;
  if (argc < 2) return Tr("a command is required: {}", list);
  const std::string first = argv[1];
  if (first.starts_with("-")) return std::nullopt;
  if (std::find(commands.begin(), commands.end(), first) != commands.end()) return std::nullopt;
  std::string nearest;
  size_t best = 3;  // farther than two edits is no suggestion
  for (const auto& c : commands) {
    if (size_t d = EditDistance(first, c); d < best) best = d, nearest = c;
  }
  return nearest.empty() ? Tr("unknown command '{}'; the commands are {}", first, list)
                         : Tr("unknown command '{}'; did you mean '{}'?", first, nearest);
}

// How CLI11 words a refused command line, by the error's kind, and the catalogue's message that
// says the same with the captured pieces in its {} places. The English messages are CLI11's own
// words, so an English line stays as CLI11 wrote it.
template <class Kind>
bool Is(const CLI::Error& e) {
  return dynamic_cast<const Kind*>(&e) != nullptr;
}

struct ParseWording {
  bool (*kind)(const CLI::Error&);  // the exception's class (its name may be a command's)
  const char* english;              // the whole text, the pieces in groups
  const char* message;              // the catalogue's message, one {} per group
};

const ParseWording kParseWordings[] = {
    {Is<CLI::ExtrasError>, "The following argument was not expected: (.+)",
     Msg("The following argument was not expected: {}")},
    {Is<CLI::ExtrasError>, "The following arguments were not expected: (.+)",
     Msg("The following arguments were not expected: {}")},
    {Is<CLI::RequiredError>, "(.+) is required", Msg("{} is required")},
    {Is<CLI::ArgumentMismatch>, "(.+): (\\d+) required (\\S+) missing",
     Msg("{}: {} required {} missing")},
    {Is<CLI::ArgumentMismatch>, "Expected exactly (\\d+) arguments to (.+), got (\\d+)",
     Msg("Expected exactly {} arguments to {}, got {}")},
    {Is<CLI::ArgumentMismatch>, "Expected at least (\\d+) arguments to (.+), got (\\d+)",
     Msg("Expected at least {} arguments to {}, got {}")},
    {Is<CLI::ArgumentMismatch>, "(.+): At least (\\d+) required but received (\\d+)",
     Msg("{}: At least {} required but received {}")},
    {Is<CLI::ArgumentMismatch>, "(.+): At Most (\\d+) required but received (\\d+)",
     Msg("{}: At Most {} required but received {}")},
    {Is<CLI::ArgumentMismatch>, "(.+) was given a disallowed flag override",
     Msg("{} was given a disallowed flag override")},
    {Is<CLI::ConversionError>, "The value (.+) is not an allowed value for (.+)",
     Msg("The value {} is not an allowed value for {}")},
    {Is<CLI::ConversionError>, "Could not convert: (.+) = (.*)", Msg("Could not convert: {} = {}")},
    {Is<CLI::ConversionError>, "(.+): too many inputs for a flag",
     Msg("{}: too many inputs for a flag")},
    {Is<CLI::ConversionError>, "(.+): Should be true/false or a number",
     Msg("{}: Should be true/false or a number")},
    {Is<CLI::ValidationError>, "(.+): Value (.+) not in range (.+)",
     Msg("{}: Value {} not in range {}")},
    {Is<CLI::ExcludesError>, "(.+) excludes (.+)", Msg("{} excludes {}")},
    {Is<CLI::RequiresError>, "(.+) requires (.+)", Msg("{} requires {}")},
    {Is<CLI::OptionNotFound>, "(.+) not found", Msg("{} not found")},
    {Is<CLI::InvalidError>, "(.+): Too many positional arguments with unlimited expected args",
     Msg("{}: Too many positional arguments with unlimited expected args")},
    {Is<CLI::FileError>, "(.+) was not readable \\(missing\\?\\)",
     Msg("{} was not readable (missing?)")},
};

// A refused command line in the user's language. The type names CLI11 puts in its texts (TEXT,
// INT) are the help's labels and translated as those; a text of a kind not known here stays
// CLI11's.
std::string ParseErrorText(const CLI::Error& e) {
  const std::string english = e.what();
  for (const ParseWording& w : kParseWordings) {
    if (!w.kind(e)) continue;
    std::smatch pieces;
    if (!std::regex_match(english, pieces, std::regex(w.english))) continue;
    fmt::dynamic_format_arg_store<fmt::format_context> args;
    for (size_t i = 1; i < pieces.size(); ++i) {
      const std::string piece = pieces[i].str();
      args.push_back(piece == "TEXT" || piece == "INT" ? std::string(T(piece.c_str())) : piece);
    }
    return fmt::vformat(T(w.message), args);
  }
  return english;
}

// The help fits 80 columns: the descriptions beside the option names are broken at spaces.
constexpr size_t kHelpColumns = 80;

std::string Wrapped(const std::string& text, size_t width) {
  std::string out, line;
  std::istringstream words(text);
  for (std::string word; words >> word;) {
    if (!line.empty() &&
        platform::console::Columns(line) + 1 + platform::console::Columns(word) > width) {
      out += line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  return out + line;
}

class HelpFormatter : public CLI::Formatter {
 public:
  std::string make_option_desc(const CLI::Option* opt) const override {
    return Wrapped(CLI::Formatter::make_option_desc(opt), kHelpColumns - get_column_width());
  }
  std::string make_subcommand(const CLI::App* sub) const override {
    std::stringstream out;
    CLI::detail::format_help(out, sub->get_display_name(true),
                             Wrapped(sub->get_description(), kHelpColumns - get_column_width()),
                             get_column_width());
    return out.str();
  }
};

int Demo(const std::string& db, const HostOptions& host) {
  if (db != kDemoDb && std::filesystem::exists(os::PathFromUtf8(db))) {
    Refuse(
        Tr("database file exists already: {} (the demo makes a new database: name a new file)",
           os::Utf8FromPath(std::filesystem::absolute(os::PathFromUtf8(db)).lexically_normal())));
  }
  CreateArgs create;
  create.db = db;
  create.host = host;
  // The demo's own file is made anew on every run; a file the user names is never replaced.
  create.force = db == kDemoDb;
  if (int code = Create(create); code != kExitOk) return code;
  UpdateArgs update;
  update.db = db;
  update.host = host;
  return Update(update);
}

// Where several databases are named: --db more than once, --db-list, --jobs.
struct ManyArgs {
  std::vector<std::string> dbs;
  std::string list;
  int jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
};

// The databases of a command: as given, or DBUPDATE_DB.
std::vector<std::string> DatabasesOfCommand(const ManyArgs& m) {
  std::vector<std::string> dbs = DatabasesOf(m.dbs, m.list);
  if (dbs.empty()) dbs.push_back(DatabaseOf(""));
  return dbs;
}

void AddUpdateOptions(CLI::App* u, UpdateArgs& update, ManyArgs& many) {
  u->add_option("--db", many.dbs, Tr("{}; more than once for several", T(kDbHelp)));
  u->add_option("--db-list", many.list, T("a file naming one database per line"));
  u->add_option("--jobs", many.jobs, T("databases updated at the same time (default: the cores)"));
  u->add_option("--data-dir", update.data_dir,
                T("folder of daten.ini (default: the database's folder)"));
  u->add_option("--update-mode", update.update_mode, T("update mode; 1 records no version info"));
  u->add_option("--log", update.log, T("log file (default: <database>.log)"));
  u->add_option("--events", update.events, T("JSON Lines events to this file, or - for stdout"));
  u->add_flag("--quiet", update.quiet, T("no progress output"));
  u->add_option("--wait", update.wait_seconds,
                T("seconds to wait for another program's write lock (default 30)"));
  u->add_flag("--skip-check", update.skip_check,
              T("no integrity check of the file before the update"));
  u->add_option("--lock-timeout", update.lock_timeout,
                T("SQL Server: seconds a statement waits for a lock before the update stops "
                  "(default 30)"));
  u->add_option("--backup-dir", update.backup.folder,
                T("folder of the backup made before the update (default: the database's folder)"));
  u->add_option("--keep-backups", update.backup.keep,
                T("backups of the database that are kept (default 3)"));
  u->add_flag(
      "--no-backup", [&update](int64_t) { update.backup.enabled = false; },
      T("make no backup before the update"));
  u->add_option("--backup-to", update.backup.server_path,
                T("SQL Server: first back the database up to a new file in this folder on the "
                  "server, and verify it"));
  u->add_flag("--dry-run", update.dry_run,
              T("rehearse on a copy and report what the update would do; nothing changes"));
  u->add_option("--sql", update.sql, T("with --dry-run: every statement sent, to this file"));
}

// A command of the line, and what runs it once its options are read.
struct Command {
  CLI::App* sub;
  std::function<int()> run;
};

Command AddCreate(CLI::App& app, const HostOptions& host) {
  auto a = std::make_shared<CreateArgs>();
  a->host = host;
  auto* c = app.add_subcommand("create", T("create a practice database with demo data"));
  c->add_option("--db", a->db, T(kDbHelp));
  c->add_option("--version", a->version, T("version of the new database (default 200100)"));
  c->add_option("--scale", a->scale, T("rows of the large tables, in all (default 1000)"));
  c->add_option("--setup-type", a->setup_type, T("1, 2 or none (default 2)"));
  c->add_option("--data-dir", a->data_dir, T("data directory (default: the database's folder)"));
  c->add_flag("--force", a->force, T("replace an existing database file"));
  c->add_option("--wait", a->wait_seconds,
                T("seconds to wait for another program to let go of the file (default 30)"));
  return {c, [a] {
            a->db = DatabaseOf(a->db);
            return Create(*a);
          }};
}

Command AddStatus(CLI::App& app, const HostOptions& host) {
  auto a = std::make_shared<StatusArgs>();
  a->host = host;
  auto many = std::make_shared<ManyArgs>();
  auto* s = app.add_subcommand("status", T("show the database's version and the pending builds"));
  s->add_option("--db", many->dbs, Tr("{}; more than once for several", T(kDbHelp)));
  s->add_option("--db-list", many->list, T("a file naming one database per line"));
  s->add_flag("--json", a->json, T("print one JSON object"));
  s->add_flag("--fail-if-pending", a->fail_if_pending,
              T("exit code 5 when builds are pending (for monitoring)"));
  return {s, [a, many] {
            const std::vector<std::string> dbs = DatabasesOfCommand(*many);
            if (dbs.size() > 1) {
              a->with_db = true;
              return StatusMany(*a, dbs);
            }
            a->db = dbs.front();
            return Status(*a);
          }};
}

Command AddUpdate(CLI::App& app, const HostOptions& host) {
  auto a = std::make_shared<UpdateArgs>();
  a->host = host;
  auto many = std::make_shared<ManyArgs>();
  auto* u = app.add_subcommand("update", T("update the database build by build"));
  AddUpdateOptions(u, *a, *many);
  return {u, [a, many] {
            if (!a->sql.empty() && !a->dry_run) Refuse(T("--sql works with --dry-run only"));
            const std::vector<std::string> dbs = DatabasesOfCommand(*many);
            if (dbs.size() > 1) return UpdateMany(*a, dbs, many->jobs, Component().Last());
            a->db = dbs.front();
            return a->dry_run ? DryRun(*a) : Update(*a);
          }};
}

Command AddDemo(CLI::App& app, const HostOptions& host) {
  auto db = std::make_shared<std::string>(kDemoDb);
  auto* d = app.add_subcommand("demo", T("create a demo database and update it"));
  d->add_option("--db", *db,
                T("new SQLite file (default dbupdate-demo/praxis.db, which is made anew)"));
  return {d, [db, host] { return Demo(*db, host); }};
}

Command AddRestore(CLI::App& app, const HostOptions& host) {
  auto a = std::make_shared<RestoreArgs>();
  a->host = host;
  auto* r = app.add_subcommand("restore", T("bring back the backup made before an update"));
  r->add_option("--db", a->db, T("the SQLite file to restore (default: $DBUPDATE_DB)"));
  r->add_option("--from", a->from, T("the backup (default: the newest backup of the database)"));
  r->add_option("--backup-dir", a->backup_dir,
                T("folder of the backups (default: the database's folder)"));
  r->add_option("--wait", a->wait_seconds,
                T("seconds to wait for another program to let go of the file (default 30)"));
  return {r, [a] {
            a->db = DatabaseOf(a->db);
            return Restore(*a);
          }};
}

Command AddHistory(CLI::App& app, const HostOptions& host) {
  auto a = std::make_shared<HistoryArgs>();
  a->host = host;
  auto* h = app.add_subcommand("history", T("show every recorded build with its time"));
  h->add_option("--db", a->db, T(kDbHelp));
  h->add_flag("--json", a->json, T("print one JSON array"));
  return {h, [a] {
            a->db = DatabaseOf(a->db);
            return History(*a);
          }};
}

Command AddVerify(CLI::App& app, const HostOptions& host) {
  auto a = std::make_shared<VerifyArgs>();
  a->host = host;
  auto* v = app.add_subcommand("verify", T("check the schema objects the builds made or changed"));
  v->add_option("--db", a->db, T(kDbHelp));
  v->add_flag("--json", a->json, T("print one JSON object"));
  return {v, [a] {
            a->db = DatabaseOf(a->db);
            return Verify(*a);
          }};
}

// Where the settings below the command line come from: every command takes these.
struct ConfigArgs {
  std::string file;    // --config
  bool none = false;   // --no-config
  std::string system;  // the system-wide file instead of /etc/dbupdate.conf (tests)
};

void AddConfigOptions(CLI::App* c, ConfigArgs& config) {
  CLI::Option* file =
      c->add_option("--config", config.file,
                    T("read this configuration file too, after /etc/dbupdate.conf and "
                      "~/.config/dbupdate.conf"));
  // A file to read and none to read at once is a contradiction the line is refused for.
  c->add_flag("--no-config", config.none,
              T("read no configuration file and of the DBUPDATE_* variables only DBUPDATE_DB and "
                "DBUPDATE_PASSWORD"))
      ->excludes(file);
  // Not for users: the tests' stand-in for /etc/dbupdate.conf.
  c->add_option("--system-config", config.system)->group("");
}

Command AddConfig(CLI::App& app, std::shared_ptr<Settings> settings) {
  auto* c = app.add_subcommand(
      "config", T("show the settings from the configuration files and DBUPDATE_* variables, and "
                  "where each comes from"));
  return {c, [settings] {
            const std::vector<std::string> lines = settings->Describe();
            if (lines.empty()) std::cout << T("No settings: every option has its default.") << "\n";
            for (const std::string& line : lines) std::cout << line << "\n";
            return kExitOk;
          }};
}

// Runs a command; every outcome becomes an exit code and, for a failure, one line on stderr.
int Guarded(const std::function<int()>& run) {
  try {
    return run();
  } catch (const HostError& e) {
    std::cerr << "dbupdate: " << e.what() << "\n";
    return e.exit_code;
  } catch (const rt::RuntimeError& e) {
    std::cerr << "dbupdate: " << Tr("error {}: {}", e.lNumber, e.sDescription) << "\n";
    return kExitFailed;
  } catch (const std::exception& e) {
    std::cerr << "dbupdate: " << e.what() << "\n";
    return kExitUsage;
  }
}

// What a command printed must have arrived: a full disk or a reader that went away (EPIPE) is
// said, and a run that otherwise succeeded ends with 4.
int CheckedOutput(int code) {
  errno = 0;
  std::cout.flush();
  const bool failed = !std::cout || std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
  if (!failed) return code;
  const int why = errno;
  std::cerr << "dbupdate: "
            << (why != 0
                    ? Tr("the output on stdout was not written completely: {}", SystemReason(why))
                    : std::string(T("the output on stdout was not written completely")))
            << "\n";
  return code == kExitOk ? kExitOutput : code;
}

}  // namespace

int Main(int argc, char** argv, const HostOptions& options) {
  InitLanguage();
  // A reader that goes away (| head) is a write error the run reports, not the end of the run:
  // the update goes on to its orderly end, its log says so and the exit code tells.
  os::IgnoreBrokenPipe();
  CLI::App app{T("dbupdate: brings a practice database up to the last build of release 20.01")};
  // Set before the commands are added: they take the group, the help flag and the formatter over.
  app.formatter(std::make_shared<HelpFormatter>());
  app.option_defaults()->group(T("Options"));
  app.set_help_flag("-h,--help", T("Print this help message and exit"));
  app.set_version_flag(
      "--version", Tr("dbupdate {} (component {}, release 20.01)", app::VersionText, app::EXEName),
      T("Display program version information and exit"));
  for (const char* label : {Msg("Usage"), Msg("REQUIRED"), Msg("OPTIONS"), Msg("SUBCOMMAND"),
                            Msg("TEXT"), Msg("INT")}) {
    app.get_formatter()->label(label, T(label));
  }
  app.require_subcommand(1);
  auto settings = std::make_shared<Settings>();
  const std::vector<Command> commands = {AddCreate(app, options),  AddStatus(app, options),
                                         AddUpdate(app, options),  AddDemo(app, options),
                                         AddRestore(app, options), AddHistory(app, options),
                                         AddVerify(app, options),  AddConfig(app, settings)};
  // The keys each command takes from the settings (the demo's --db is always a new file).
  std::map<std::string, std::set<std::string>> known;
  ConfigArgs config;
  for (const auto& c : commands) {
    if (c.sub->get_name() != "config") {
      std::set<std::string>& keys = known[c.sub->get_name()];
      for (const std::string& key : SettingKeys(*c.sub)) keys.insert(key);
    }
    AddConfigOptions(c.sub, config);
    c.sub->group(T("Subcommands"));
    c.sub->get_help_ptr()->group(T("Options"));
  }
  known["demo"].erase("db");
  app.footer(T(kFooter));
  std::vector<std::string> names;
  for (const auto& c : commands) names.push_back(c.sub->get_name());
  // For the build: the man page and the bash completion from these very definitions.
  if (argc == 3 && std::string_view(argv[1]) == "--generate") {
    const std::string_view what = argv[2];
    if (what != "man" && what != "bash-completion") return kExitUsage;
    std::cout << (what == "man" ? ManPage(app, T(kFooter)) : BashCompletion(app));
    return CheckedOutput(kExitOk);
  }
  // "dbupdate help [command]" is "dbupdate [command] --help".
  std::vector<char*> args(argv, argv + argc);
  char help_flag[] = "--help";
  if (argc >= 2 && std::string_view(argv[1]) == "help") {
    args.erase(args.begin() + 1);
    args.push_back(help_flag);
    argc = static_cast<int>(args.size());
    argv = args.data();
  }
  if (std::optional<std::string> problem = CommandProblem(argc, argv, names)) {
    std::cerr << "dbupdate: " << *problem << "\n"
              << T("Run dbupdate --help for more information.") << "\n";
    return kExitUsage;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // The help and the version are CLI11's to print; a refusal is the program's own line.
    if (e.get_exit_code() == 0) return CheckedOutput(app.exit(e) == 0 ? kExitOk : kExitUsage);
    std::cerr << "dbupdate: " << ParseErrorText(e) << "\n"
              << T("Run with --help for more information.") << "\n";
    return kExitUsage;
  }
  for (const auto& c : commands) {
    if (!*c.sub) continue;
    return CheckedOutput(Guarded([&] {
      if (!config.system.empty()) settings->system_file = config.system;
      settings->Load(config.file, config.none, known);
      if (c.sub->get_name() != "demo") settings->ApplyTo(*c.sub);
      settings->ExportPassword();
      return c.run();
    }));
  }
  return kExitUsage;
}

}  // namespace dbu::host
