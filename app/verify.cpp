// dbupdate verify: checks that every schema object the builds up to the database's version create
// or change is there in the form they give it. The reference is derived by the product itself:
// the update runs on a practice database in memory (its file writes only rehearsed) and stops
// before the first build beyond the version; what its catalogue says before and after tells which
// objects the builds touched and how they must look. Objects no build touches are not judged.
// The catalogue is read with the same T-SQL on both engines, but for the relations of a SQLite
// file, which SQLite lists itself far faster than the catalogue views can join them.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>

#include "app/commands.h"
#include "app/component_module.h"
#include "app/file_guard.h"
#include "app/host_error.h"
#include "app/i18n.h"
#include "component/runtime/app.h"
#include "component/runtime/convert.h"
#include "component/runtime/error.h"
#include "component/runtime/version.h"
#include "platform/console/run_events.h"
#include "platform/database/session_service.h"
#include "platform/database/sql_type.h"
#include "platform/os/files.h"
#include "platform/os/paths.h"
#include "platform/practice/practice_db.h"
#include "platform/sqlite/sqlite_session.h"

namespace dbu::host {
namespace {

using rt::VersionDisplay;

// What the catalogue says of each object: a key ("column Rechnung_v4.diVersandwegFaktur") and
// its form ("smallint NULL").
using Catalogue = std::map<std::string, std::string>;

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// SQL Server's type name for a system type id, with the size of a sized text.
std::string TypeName(int64_t id, int64_t max_length) {
  const platform::TypeFacts* facts = platform::FactsOfSystemTypeId(id);
  if (facts == nullptr) return "type " + std::to_string(id);
  std::string name(facts->name);
  if (facts->char_bytes == 0) return name;
  return name + "(" +
         (max_length < 0 ? std::string("max") : std::to_string(max_length / facts->char_bytes)) +
         ")";
}

// The relations of a SQLite file, each as "parent(a, b) -> referenced(c, d)[, on delete
// cascade][, disabled]": what the catalogue views give, read from SQLite's own lists (whose
// column joins would cost most of a verify).
std::map<std::string, std::string> SqliteRelations(const platform::SqliteSession& session) {
  const auto joined = [](const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
    return out;
  };
  std::map<std::string, std::string> out;
  for (const platform::SqliteSession::Relation& r : session.Relations()) {
    out[r.name] = r.table + "(" + joined(r.columns) + ") -> " + r.referenced_table + "(" +
                  joined(r.referenced_columns) + ")" + (r.cascade ? ", on delete cascade" : "") +
                  (r.enabled ? "" : ", disabled");
  }
  return out;
}

// Every object of the kinds the builds make, as the catalogue describes it. The names the
// catalogue holds are kept as they are written; keys compare them without case, as the suite's
// collation does.
Catalogue ReadCatalogue(platform::Session& s) {
  Catalogue c;
  auto add = [&c](const char* kind, const std::string& name, const std::string& form) {
    c[std::string(kind) + " " + Lower(name)] = std::string(kind) + "\t" + name + "|" + form;
  };
  for (const auto& r : s.Query("SELECT name FROM sys.tables").rows)
    add(Msg("table"), r[0].s, Msg("table"));
  for (const auto& r : s.Query("SELECT name FROM sys.views").rows)
    add(Msg("view"), r[0].s, Msg("view"));
  for (const auto& r : s.Query("SELECT name FROM sys.procedures").rows) {
    add(Msg("procedure"), r[0].s, Msg("procedure"));
  }
  for (const auto& r :
       s.Query("SELECT t.name, c.name, c.system_type_id, c.max_length, c.is_nullable, "
               "d.definition FROM sys.columns c JOIN sys.tables t ON t.object_id = c.object_id "
               "LEFT JOIN sys.default_constraints d ON d.parent_object_id = c.object_id AND "
               "d.parent_column_id = c.column_id")
           .rows) {
    add(Msg("column"), r[0].s + "." + r[1].s,
        TypeName(r[2].i, r[3].i) + (r[4].i != 0 ? " NULL" : " NOT NULL") +
            (r[5].IsNull() ? "" : " DEFAULT " + r[5].s));
  }
  for (const auto& r :
       s.Query("SELECT t.name, i.name, i.is_unique, i.is_primary_key FROM sys.indexes i JOIN "
               "sys.tables t ON t.object_id = i.object_id WHERE i.name IS NOT NULL")
           .rows) {
    add(Msg("index"), r[0].s + "." + r[1].s,
        r[3].i != 0   ? Msg("primary key")
        : r[2].i != 0 ? Msg("unique index")
                      : Msg("index"));
  }
  // The columns of each index in key order, then those it includes: "(a, b DESC) include (c)".
  std::map<std::string, std::pair<std::string, std::string>> keys;  // name -> key, included
  for (const auto& r :
       s.Query("SELECT t.name, i.name, c.name, ic.is_descending_key, ic.is_included_column FROM "
               "sys.indexes i JOIN sys.tables t ON t.object_id = i.object_id JOIN "
               "sys.index_columns ic ON ic.object_id = i.object_id AND ic.index_id = i.index_id "
               "JOIN sys.columns c ON c.object_id = ic.object_id AND c.column_id = ic.column_id "
               "WHERE i.name IS NOT NULL ORDER BY t.name, i.name, ic.is_included_column, "
               "ic.key_ordinal, ic.index_column_id")
           .rows) {
    auto& [key, included] = keys[r[0].s + "." + r[1].s];
    std::string& list = r[4].i != 0 ? included : key;
    list += (list.empty() ? "" : ", ") + r[2].s + (r[3].i != 0 ? " DESC" : "");
  }
  for (const auto& [name, columns] : keys) {
    add(Msg("index columns"), name,
        "(" + columns.first + ")" +
            (columns.second.empty() ? "" : " include (" + columns.second + ")"));
  }
  if (auto* sqlite = dynamic_cast<platform::SqliteSession*>(&s)) {
    for (const auto& [name, form] : SqliteRelations(*sqlite)) {
      add(Msg("relation"), name, form);
    }
  } else {
    // The columns of each relation, in their order: name -> parent's, referenced.
    std::map<std::string, std::pair<std::string, std::string>> related;
    for (const auto& r :
         s.Query("SELECT f.name, pc.name, rc.name FROM sys.foreign_keys f JOIN "
                 "sys.foreign_key_columns k ON k.constraint_object_id = f.object_id JOIN "
                 "sys.columns pc ON pc.object_id = k.parent_object_id AND pc.column_id = "
                 "k.parent_column_id JOIN sys.columns rc ON rc.object_id = k.referenced_object_id "
                 "AND rc.column_id = k.referenced_column_id ORDER BY f.name, "
                 "k.constraint_column_id")
             .rows) {
      auto& [parent, referenced] = related[Lower(r[0].s)];
      parent += (parent.empty() ? "" : ", ") + r[1].s;
      referenced += (referenced.empty() ? "" : ", ") + r[2].s;
    }
    for (const auto& r :
         s.Query("SELECT f.name, p.name, r.name, f.delete_referential_action, f.is_disabled FROM "
                 "sys.foreign_keys f JOIN sys.tables p ON p.object_id = f.parent_object_id JOIN "
                 "sys.tables r ON r.object_id = f.referenced_object_id")
             .rows) {
      const auto& [parent, referenced] = related[Lower(r[0].s)];
      add(Msg("relation"), r[0].s,
          r[1].s + "(" + parent + ") -> " + r[2].s + "(" + referenced + ")" +
              (r[3].i == 1 ? ", on delete cascade" : "") + (r[4].i != 0 ? ", disabled" : ""));
    }
  }
  for (const auto& r : s.Query("SELECT dcTableName, dcModule FROM tSysMavoTables").rows) {
    add(Msg("registered table"), r[0].s, "module " + r[1].ToText());
  }
  for (const auto& r :
       s.Query("SELECT t.dcTableName, c.dcColumnName FROM tSysMavoColumns c JOIN tSysMavoTables t "
               "ON t.idSysMavoTables = c.flTable")
           .rows) {
    add(Msg("registered column"), r[0].s + "." + r[1].s, Msg("registered"));
  }
  return c;
}

// Raises run-time error 18 when the build `stop` starts (0: never), so the reference gets
// exactly the builds up to the version it is compared with.
class StopBeforeBuild : public platform::console::RunListener {
 public:
  explicit StopBeforeBuild(int32_t stop) : stop_(stop) {}
  void BuildStarted(int32_t version, int32_t /*steps*/) override {
    if (stop_ != 0 && version == stop_) {
      throw rt::RuntimeError(rt::vbErrUserInterrupt, "dbupdate.verify", "reference complete");
    }
  }

 private:
  int32_t stop_;
};

struct Reference {
  Catalogue before, after;
};

// The practice database in memory, before and after the builds up to `version`.
Reference BuildReference(int32_t version) {
  Reference ref;
  auto session = std::make_shared<platform::SqliteSession>(":memory:");
  practice::PracticeOptions o;
  o.scale = 60;
  practice::CreatePracticeDatabase(*session, o);
  ref.before = ReadCatalogue(*session);
  std::error_code why;
  const std::string data_dir = os::MakeUniqueFolder(
      os::Utf8FromPath(os::PathFromUtf8(TemporaryFolder()) / "dbupdate-verify-XXXXXX"), why);
  if (data_dir.empty()) Refuse(T("cannot make a temporary folder for verify"));
  practice::PrepareDataDirectory(data_dir);
  try {
    Component component(0, /*rehearsal=*/true);
    const int32_t stop = version < component.Last() ? version + 1 : 0;
    auto service = std::make_shared<platform::SessionDBUService>(session, data_dir);
    auto events = std::make_shared<platform::console::RunEvents>();
    events->Listen(std::make_shared<StopBeforeBuild>(stop));
    component.object().gConstructor(events, service);
    try {
      component.object().gDBU(o.version, component.Last());
    } catch (const rt::RuntimeError& e) {
      if (e.lNumber != rt::vbErrUserInterrupt) throw;
    }
  } catch (...) {
    std::error_code ec;
    std::filesystem::remove_all(os::PathFromUtf8(data_dir), ec);
    throw;
  }
  std::error_code ec;
  std::filesystem::remove_all(os::PathFromUtf8(data_dir), ec);
  ref.after = ReadCatalogue(*session);
  return ref;
}

struct Difference {
  std::string kind, name, expected, found;
};

std::string KindOf(const std::string& entry) {
  return entry.substr(0, entry.find('\t'));
}
std::string NameOf(const std::string& entry) {
  const size_t tab = entry.find('\t');
  return entry.substr(tab + 1, entry.find('|') - tab - 1);
}
std::string FormOf(const std::string& entry) {
  return entry.substr(entry.find('|') + 1);
}

}  // namespace

int Verify(const VerifyArgs& a) {
  auto target = DatabaseTarget::Parse(a.db, TargetOptions::Reader(a.host));
  if (const std::string problem = target->HealthProblem(); !problem.empty()) {
    Refuse(
        Tr("the database file fails SQLite's quick_check: {} ({}); restore a backup with "
           "`dbupdate restore`, or repair it first",
           problem, target->display()));
  }
  auto session = target->Session();
  const int32_t version = ReadPracticeVersion(*session, target->display());
  const int32_t base = rt::ReleaseBase(app::EXEName);
  Catalogue found;
  try {
    found = ReadCatalogue(*session);
  } catch (const platform::SessionError& e) {
    Refuse(Tr("cannot read the catalogue of {}: {}", target->display(), e.what()));
  }
  Reference ref;
  if (version > base) ref = BuildReference(version);

  // What the builds made or changed, and what they removed.
  size_t checked = 0;
  std::vector<Difference> differences;
  for (const auto& [key, entry] : ref.after) {
    auto before = ref.before.find(key);
    if (before != ref.before.end() && before->second == entry) continue;
    ++checked;
    auto it = found.find(key);
    if (it == found.end()) {
      differences.push_back({KindOf(entry), NameOf(entry), FormOf(entry), Msg("missing")});
    } else if (FormOf(it->second) != FormOf(entry)) {
      differences.push_back({KindOf(entry), NameOf(entry), FormOf(entry), FormOf(it->second)});
    }
  }
  for (const auto& [key, entry] : ref.before) {
    if (ref.after.count(key) != 0) continue;
    ++checked;
    if (auto it = found.find(key); it != found.end()) {
      differences.push_back({KindOf(entry), NameOf(entry), Msg("removed"), FormOf(it->second)});
    }
  }

  if (a.json) {
    nlohmann::ordered_json j = {{"version", version},
                                {"display", VersionDisplay(version)},
                                {"checked", checked},
                                {"differences", nlohmann::ordered_json::array()}};
    for (const auto& d : differences) {
      j["differences"].push_back(
          {{"object", d.kind + " " + d.name}, {"expected", d.expected}, {"found", d.found}});
    }
    std::cout << j.dump() << "\n";
  } else {
    std::cout << TrN("Verify of {} at {}: {} object that the builds made or changed; ",
                     "Verify of {} at {}: {} objects that the builds made or changed; ", checked,
                     target->display(), VersionDisplay(version), checked);
    if (differences.empty()) {
      std::cout << T("all as the builds leave them.") << "\n";
    } else {
      std::cout << TrN("{} differs:", "{} differ:", differences.size(), differences.size()) << "\n";
      for (const auto& d : differences) {
        // The kind of object and the plain forms in the user's language; names and types as the
        // catalogue has them.
        std::cout << "  " << T(d.kind.c_str()) << " " << d.name << ": "
                  << Tr("expected {}, found {}", T(d.expected.c_str()), T(d.found.c_str())) << "\n";
      }
    }
  }
  return differences.empty() ? kExitOk : kExitFailed;
}

}  // namespace dbu::host
