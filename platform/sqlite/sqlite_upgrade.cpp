// Converting files of earlier versions (see sqlite_upgrade.h).
#include "platform/sqlite/sqlite_upgrade.h"

#include <sqlite3.h>

#include "platform/sqlite/sqlite_catalogue.h"
#include "platform/sqlite/sqlite_connection.h"
#include "platform/sqlite/sqlite_strict.h"
#include "platform/sqlite/tsql_translator.h"
#include "platform/sqlite/tsql_types.h"

namespace dbu::platform {

using sqlite::Connection;
using sqlite::Statement;
using tsql::QuoteSqliteName;

namespace {

constexpr const char* kLegacyCollation =
    "SELECT 1 FROM main.sqlite_schema WHERE sql LIKE '%COLLATE dbu_ci%' LIMIT 1";

std::vector<std::string> UserTables(Connection& db) {
  std::vector<std::string> out;
  Statement q(db,
              "SELECT name FROM main.sqlite_schema WHERE type = 'table' AND "
              "substr(name, 1, 7) <> 'sqlite_' AND substr(name, 1, 9) <> 'dbu_meta_' ORDER BY "
              "rowid");
  while (q.Step()) out.push_back(q.Text(0));
  return out;
}

// A table's columns as the records know them: what a schema rewrite must keep.
std::string RecordShape(Connection& db, const std::string& table) {
  std::string shape;
  Statement q(db, "SELECT name, type, \"notnull\", pk FROM pragma_table_info(?1, 'main')");
  q.Bind(1, table);
  while (q.Step()) {
    shape += q.Text(0) + '|' + q.Text(1) + '|' + q.Text(2) + '|' + q.Text(3) + '\n';
  }
  return shape;
}

// The table's definition as the layer writes it now, as sqlite_schema keeps it (without "main.").
std::string NewDefinition(tsql::TableDef& def) {
  for (auto& c : def.columns) {
    if (!c.default_value.sql.empty()) {
      c.default_value.sql = tsql::TranslateStored(c.default_value.sql);
    }
  }
  std::string sql = sqlite::CreateTableSql(def, def.name);
  const std::string prefix = "CREATE TABLE main.";
  return "CREATE TABLE " + sql.substr(prefix.size());
}

// The default constraints the catalogue does not know yet, under the names the layer gives them,
// with SQL Server's text of each (N'...' for the Unicode text types).
int64_t RecordDefaults(Connection& db, const tsql::TableDef& def) {
  int64_t recorded = 0;
  for (const auto& c : def.columns) {
    if (c.default_value.sql.empty()) continue;
    std::string definition = tsql::DefaultDefinitionOf(c.default_value.sql);
    const TypeFacts* facts = SqlType::Parse(c.type).facts;
    const bool sized_unicode =
        facts != nullptr && facts->unicode && facts->check == ColumnCheck::Length;
    if (sized_unicode && definition.rfind("('", 0) == 0) {
      definition.insert(1, "N");
    }
    Statement q(db,
                "INSERT INTO main.dbu_meta_defaults(name, table_name, column_name, definition) "
                "SELECT ?1, ?2, ?3, ?4 WHERE NOT EXISTS (SELECT 1 FROM main.dbu_meta_defaults "
                "WHERE table_name = ?2 AND column_name = ?3)");
    q.Bind(1, "DF_" + def.name + "_" + c.name).Bind(2, def.name).Bind(3, c.name);
    q.Bind(4, definition);
    q.Step();
    recorded += db.Changes();
  }
  return recorded;
}

// Bit values other than 0 and 1 become 1, as SQL Server stores them; then every value must fit
// its column's rule, or nothing is converted.
int64_t FitRows(Connection& db, const tsql::TableDef& def) {
  int64_t bits = 0;
  for (const auto& c : def.columns) {
    const std::string q = QuoteSqliteName(c.name);
    if (IsBit(FactsOf(c.type))) {  // a bit, written without a size
      db.Exec("UPDATE main." + QuoteSqliteName(def.name) + " SET " + q + " = (" + q +
              " <> 0) WHERE " + q + " NOT IN (0, 1) AND typeof(" + q + ") IN ('integer', 'real')");
      bits += db.Changes();
    }
    const std::string accepts = sqlite::AcceptsSql(q, c.type);
    if (accepts.empty()) continue;
    Statement bad(db, "SELECT " + q + " FROM main." + QuoteSqliteName(def.name) + " WHERE NOT (" +
                          accepts + ") LIMIT 1");
    if (bad.Step()) {
      throw tsql::Failure("Cannot convert " + def.name + " to an ordinary SQLite table: " +
                          sqlite::RefusalText({def.name, c.name, c.type}, bad.Value(0)));
    }
  }
  return bits;
}

void Convert(Connection& db, SqliteUpgrade& out) {
  sqlite::EnsureLayerTables(db);
  std::vector<tsql::TableDef> defs;
  std::vector<std::string> shapes;
  for (const auto& name : UserTables(db)) {
    defs.push_back(sqlite::ReadTable(db, name));
    shapes.push_back(RecordShape(db, name));
  }
  db.Exec("PRAGMA writable_schema = ON");
  for (auto& def : defs) {
    Statement q(db, "UPDATE main.sqlite_schema SET sql = ?1 WHERE type = 'table' AND name = ?2");
    q.Bind(1, NewDefinition(def)).Bind(2, def.name);
    q.Step();
  }
  db.Exec("PRAGMA writable_schema = RESET");  // the connection reads the new schema
  for (size_t i = 0; i < defs.size(); ++i) {
    const tsql::TableDef& def = defs[i];
    if (RecordShape(db, def.name) != shapes[i]) {
      throw tsql::Failure("Cannot convert " + def.name +
                          " to an ordinary SQLite table: its columns would change.");
    }
    out.bits += FitRows(db, def);
    // The bit triggers are made anew, also where a file has them already.
    std::vector<std::string> triggers;
    Statement t(db, "SELECT name FROM main.sqlite_schema WHERE type = 'trigger' AND tbl_name = ?1");
    t.Bind(1, def.name);
    while (t.Step()) {
      if (sqlite::IsBitTrigger(t.Text(0))) triggers.push_back(t.Text(0));
    }
    for (const auto& name : triggers) db.Exec("DROP TRIGGER main." + QuoteSqliteName(name));
    for (const auto& sql : sqlite::BitTriggers(def)) db.Exec(sql);
    out.defaults += RecordDefaults(db, def);
    Statement n(db, "SELECT count(*) FROM pragma_index_list(?1, 'main')");
    n.Bind(1, def.name);
    n.Step();
    out.indexes += n.Int(0);
    // The indexes were ordered by the old collation.
    db.Exec("REINDEX main." + QuoteSqliteName(def.name));
    out.tables.push_back(def.name);
  }
}

}  // namespace

std::string SqliteUpgrade::Summary() const {
  std::string out = std::to_string(tables.size()) + " table" + (tables.size() == 1 ? "" : "s") +
                    " and " + std::to_string(indexes) + " index" + (indexes == 1 ? "" : "es") +
                    " converted to an ordinary SQLite file (text compares with SQLite's NOCASE, "
                    "column rules as CHECK constraints)";
  if (defaults > 0) out += "; " + std::to_string(defaults) + " default constraints recorded";
  if (bits > 0) out += "; " + std::to_string(bits) + " bit values stored as 1";
  return out;
}

bool NeedsUpgrade(SqliteSession& session) {
  sqlite3* db = session.LayerConnection().handle();
  sqlite3_stmt* st = nullptr;
  bool found = false;
  if (sqlite3_prepare_v2(db, kLegacyCollation, -1, &st, nullptr) == SQLITE_OK) {
    found = sqlite3_step(st) == SQLITE_ROW;
  }
  sqlite3_finalize(st);
  return found;
}

SqliteUpgrade UpgradeToOrdinaryFile(SqliteSession& session) {
  SqliteUpgrade out;
  if (!NeedsUpgrade(session)) return out;
  Connection& db = session.LayerConnection();
  try {
    sqlite::Atomically(db, "dbu_upgrade", [&] { Convert(db, out); });
  } catch (const tsql::Refusal& r) {
    // The schema as it was is read again; so are the statements prepared over it.
    sqlite3_exec(db.handle(), "PRAGMA writable_schema = RESET", nullptr, nullptr, nullptr);
    db.lookups().Reset();
    throw SessionError(kErrStatementRefused, tsql::Describe(r), {}, r.native);
  }
  db.lookups().Reset();
  return out;
}

}  // namespace dbu::platform
