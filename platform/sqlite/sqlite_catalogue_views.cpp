// The layer's metadata tables and the catalogue views over them (see sqlite_catalogue.h).
//
// Nothing here is written when a connection opens. The metadata tables are made the first time a
// read-write connection needs one; the views are temporary (they live in the connection, never in
// the file) and are installed at the first catalogue use. A file that lacks a metadata table is
// read as if the table were empty, so a read-only connection answers from what the file has.
#include <sqlite3.h>

#include <array>
#include <set>

#include "platform/sqlite/sqlite_catalogue.h"

namespace dbu::platform::sqlite {

namespace {

struct MetaTable {
  std::string_view name;
  std::string_view columns;  // as in CREATE TABLE
  std::string_view empty;    // the same columns, no rows: stands in for a missing table
};

constexpr std::array<MetaTable, 6> kMetaTables = {{
    {"dbu_meta_procedures", "name TEXT PRIMARY KEY COLLATE NOCASE, definition TEXT NOT NULL",
     "SELECT NULL AS name, NULL AS definition WHERE 0"},
    {"dbu_meta_constraints",
     "name TEXT PRIMARY KEY COLLATE NOCASE, table_name TEXT NOT NULL COLLATE NOCASE, kind TEXT "
     "NOT NULL, columns TEXT NOT NULL, clustered INTEGER NOT NULL",
     "SELECT NULL AS name, NULL AS table_name, NULL AS kind, NULL AS columns, NULL AS clustered "
     "WHERE 0"},
    {"dbu_meta_foreign_keys",
     "name TEXT PRIMARY KEY COLLATE NOCASE, table_name TEXT NOT NULL COLLATE NOCASE, columns TEXT "
     "NOT NULL, ref_table TEXT NOT NULL COLLATE NOCASE, ref_columns TEXT NOT NULL, on_delete TEXT "
     "NOT NULL, on_update TEXT NOT NULL, enabled INTEGER NOT NULL, trusted INTEGER NOT NULL, "
     "not_for_replication INTEGER NOT NULL",
     "SELECT NULL AS name, NULL AS table_name, NULL AS columns, NULL AS ref_table, NULL AS "
     "ref_columns, NULL AS on_delete, NULL AS on_update, NULL AS enabled, NULL AS trusted, NULL AS "
     "not_for_replication WHERE 0"},
    {"dbu_meta_extended_properties",
     "name TEXT NOT NULL, value TEXT, level0type TEXT, level0name TEXT, level1type TEXT, "
     "level1name TEXT COLLATE NOCASE, level2type TEXT, level2name TEXT COLLATE NOCASE",
     "SELECT NULL AS name, NULL AS value, NULL AS level0type, NULL AS level0name, NULL AS "
     "level1type, NULL AS level1name, NULL AS level2type, NULL AS level2name WHERE 0"},
    {"dbu_meta_defaults",
     "name TEXT PRIMARY KEY COLLATE NOCASE, table_name TEXT NOT NULL COLLATE NOCASE, column_name "
     "TEXT NOT NULL COLLATE NOCASE, definition TEXT NOT NULL",
     "SELECT NULL AS name, NULL AS table_name, NULL AS column_name, NULL AS definition WHERE 0"},
    {"dbu_meta_index_includes",
     "index_name TEXT NOT NULL COLLATE NOCASE, table_name TEXT NOT NULL COLLATE NOCASE, ordinal "
     "INTEGER NOT NULL, column_name TEXT NOT NULL, PRIMARY KEY (index_name, ordinal)",
     "SELECT NULL AS index_name, NULL AS table_name, NULL AS ordinal, NULL AS column_name WHERE 0"},
}};

// The metadata tables the file has.
std::set<std::string, std::less<>> PresentTables(sqlite3* db) {
  std::set<std::string, std::less<>> out;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db,
                         "SELECT name FROM main.sqlite_schema WHERE type = 'table' AND "
                         "name LIKE 'dbu\\_meta\\_%' ESCAPE '\\'",
                         -1, &st, nullptr) == SQLITE_OK) {
    while (sqlite3_step(st) == SQLITE_ROW) {
      out.emplace(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    }
  }
  sqlite3_finalize(st);
  return out;
}

// `sql` with every "{dbu_meta_x}" replaced by the table, or by its empty stand-in when the file
// lacks it.
std::string OverPresent(std::string sql, const std::set<std::string, std::less<>>& present) {
  for (const auto& t : kMetaTables) {
    const std::string mark = "{" + std::string(t.name) + "}";
    const std::string with = present.count(t.name) != 0 ? "main." + std::string(t.name)
                                                        : "(" + std::string(t.empty) + ")";
    for (size_t at = sql.find(mark); at != std::string::npos; at = sql.find(mark, at)) {
      sql.replace(at, mark.size(), with);
      at += with.size();
    }
  }
  return sql;
}

// User tables and views: everything but SQLite's own objects and the metadata tables.
constexpr std::string_view kUserObjects =
    "m.type IN ('table', 'view') AND substr(m.name, 1, 7) <> 'sqlite_' AND "
    "substr(m.name, 1, 9) <> 'dbu_meta_'";

// A column list of the metadata tables ("a\x1fb") as a JSON array for json_each.
std::string JsonList(const std::string& column) {
  return "CASE WHEN " + column + " = '' THEN '[]' ELSE '[\"' || replace(replace(replace(" + column +
         ", '\\', '\\\\'), '\"', '\\\"'), char(31), '\",\"') || '\"]' END";
}

// Every table-valued function joins with CROSS JOIN, which keeps it after the table its argument
// comes from: SQLite 3.40's planner otherwise may scan the function without its argument first
// in a larger join (a query joining sys.columns twice with an ORDER BY came back empty).
std::vector<std::string> Views() {
  const std::string user(kUserObjects);
  return {
      "CREATE TEMP VIEW dbu_sys_objects AS "
      "SELECT m.name COLLATE NOCASE AS name, dbu_objid(m.name) AS object_id, 1 AS schema_id, "
      "0 AS parent_object_id, CASE m.type WHEN 'table' THEN 'U' ELSE 'V' END AS type, "
      "CASE m.type WHEN 'table' THEN 'USER_TABLE' ELSE 'VIEW' END AS type_desc, "
      "0 AS is_ms_shipped, NULL AS create_date, NULL AS modify_date "
      "FROM main.sqlite_schema m WHERE " +
          user +
          " UNION ALL SELECT name, dbu_objid(name), 1, 0, 'P', 'SQL_STORED_PROCEDURE', 0, NULL, "
          "NULL FROM {dbu_meta_procedures}"
          " UNION ALL SELECT name, dbu_objid(name), 1, dbu_objid(table_name), 'F', "
          "'FOREIGN_KEY_CONSTRAINT', 0, NULL, NULL FROM {dbu_meta_foreign_keys}"
          " UNION ALL SELECT name, dbu_objid(name), 1, dbu_objid(table_name), kind, "
          "CASE kind WHEN 'PK' THEN 'PRIMARY_KEY_CONSTRAINT' ELSE 'UNIQUE_CONSTRAINT' END, 0, "
          "NULL, NULL FROM {dbu_meta_constraints}"
          " UNION ALL SELECT name, dbu_objid(name), 1, dbu_objid(table_name), 'D', "
          "'DEFAULT_CONSTRAINT', 0, NULL, NULL FROM {dbu_meta_defaults}",
      "CREATE TEMP VIEW dbu_sys_tables AS SELECT name, object_id, schema_id, parent_object_id, "
      "type, type_desc, is_ms_shipped, create_date, modify_date FROM temp.dbu_sys_objects "
      "WHERE type = 'U'",
      "CREATE TEMP VIEW dbu_sys_views AS SELECT name, object_id, schema_id, parent_object_id, "
      "type, type_desc, is_ms_shipped, create_date, modify_date FROM temp.dbu_sys_objects "
      "WHERE type = 'V'",
      "CREATE TEMP VIEW dbu_sys_procedures AS SELECT name, object_id, schema_id, parent_object_id, "
      "type, type_desc, is_ms_shipped, create_date, modify_date FROM temp.dbu_sys_objects "
      "WHERE type = 'P'",
      "CREATE TEMP VIEW dbu_sysobjects AS SELECT name, object_id AS id, type AS xtype, type, "
      "1 AS uid, parent_object_id AS parent_obj, create_date AS crdate, 0 AS category "
      "FROM temp.dbu_sys_objects",
      "CREATE TEMP VIEW dbu_sys_columns AS "
      "SELECT dbu_objid(m.name) AS object_id, p.name COLLATE NOCASE AS name, "
      "p.cid + 1 AS column_id, dbu_type_id(p.type) AS system_type_id, "
      "dbu_type_id(p.type) AS user_type_id, dbu_max_length(p.type) AS max_length, "
      "0 AS precision, 0 AS scale, CASE WHEN p.\"notnull\" THEN 0 ELSE 1 END AS is_nullable, "
      "CASE WHEN p.pk = 1 AND upper(p.type) = 'INTEGER' AND "
      "instr(upper(m.sql), 'AUTOINCREMENT') > 0 THEN 1 ELSE 0 END AS is_identity "
      "FROM main.sqlite_schema m CROSS JOIN pragma_table_info(m.name, 'main') p WHERE " +
          user,
      "CREATE TEMP VIEW dbu_syscolumns AS SELECT object_id AS id, name, column_id AS colid, "
      "system_type_id AS xtype, max_length AS length, is_nullable AS isnullable "
      "FROM temp.dbu_sys_columns",
      "CREATE TEMP VIEW dbu_sys_indexes AS "
      "SELECT dbu_objid(m.name) AS object_id, il.name COLLATE NOCASE AS name, "
      "il.seq + 2 AS index_id, 2 AS type, 'NONCLUSTERED' AS type_desc, "
      "il.\"unique\" AS is_unique, 0 AS is_primary_key, "
      "CASE WHEN c.name IS NULL THEN 0 ELSE 1 END AS is_unique_constraint "
      "FROM main.sqlite_schema m CROSS JOIN pragma_index_list(m.name, 'main') il "
      "LEFT JOIN {dbu_meta_constraints} c ON c.name = il.name AND c.kind = 'UQ' "
      "WHERE m.type = 'table' AND substr(il.name, 1, 17) <> 'sqlite_autoindex_' AND " +
          user +
          " UNION ALL SELECT dbu_objid(table_name), name, 1, CASE WHEN clustered THEN 1 ELSE 2 "
          "END, CASE WHEN clustered THEN 'CLUSTERED' ELSE 'NONCLUSTERED' END, 1, 1, 0 "
          "FROM {dbu_meta_constraints} WHERE kind = 'PK'",
      // Key columns of the indexes, their included columns (kept as metadata: SQLite's indexes
      // have none), and the primary keys' columns.
      "CREATE TEMP VIEW dbu_sys_index_columns AS "
      "SELECT dbu_objid(m.name) AS object_id, il.seq + 2 AS index_id, "
      "x.seqno + 1 AS index_column_id, x.cid + 1 AS column_id, x.seqno + 1 AS key_ordinal, "
      "0 AS partition_ordinal, x.\"desc\" AS is_descending_key, 0 AS is_included_column "
      "FROM main.sqlite_schema m CROSS JOIN pragma_index_list(m.name, 'main') il "
      "CROSS JOIN pragma_index_xinfo(il.name, 'main') x "
      "WHERE x.key = 1 AND m.type = 'table' AND substr(il.name, 1, 17) <> 'sqlite_autoindex_' "
      "AND " +
          user +
          " UNION ALL SELECT dbu_objid(m.name), il.seq + 2, "
          "(SELECT count(*) FROM pragma_index_info(il.name, 'main')) + inc.ordinal, p.cid + 1, "
          "0, 0, 0, 1 FROM main.sqlite_schema m CROSS JOIN pragma_index_list(m.name, 'main') il "
          "JOIN {dbu_meta_index_includes} inc ON inc.index_name = il.name "
          "CROSS JOIN pragma_table_info(m.name, 'main') p ON p.name = inc.column_name COLLATE "
          "NOCASE "
          "WHERE m.type = 'table' AND " +
          user +
          " UNION ALL SELECT dbu_objid(m.name), 1, p.pk, p.cid + 1, p.pk, 0, 0, 0 "
          "FROM main.sqlite_schema m CROSS JOIN pragma_table_info(m.name, 'main') p "
          "JOIN {dbu_meta_constraints} k ON k.table_name = m.name AND k.kind = 'PK' "
          "WHERE p.pk > 0 AND m.type = 'table' AND " +
          user,
      "CREATE TEMP VIEW dbu_sys_foreign_keys AS SELECT name COLLATE NOCASE AS name, "
      "dbu_objid(name) AS object_id, dbu_objid(table_name) AS parent_object_id, "
      "dbu_objid(ref_table) AS referenced_object_id, 'F' AS type, 1 - enabled AS is_disabled, "
      "1 - trusted AS is_not_trusted, not_for_replication AS is_not_for_replication, "
      "CASE on_delete WHEN 'CASCADE' THEN 1 WHEN 'SET NULL' THEN 2 WHEN 'SET DEFAULT' THEN 3 "
      "ELSE 0 END AS delete_referential_action FROM {dbu_meta_foreign_keys}",
      // A relation without referenced columns refers to the other table's primary key.
      "CREATE TEMP VIEW dbu_sys_foreign_key_columns AS "
      "SELECT * FROM (SELECT dbu_objid(f.name) AS constraint_object_id, "
      "c.key + 1 AS constraint_column_id, dbu_objid(f.table_name) AS parent_object_id, "
      "(SELECT pc.cid + 1 FROM pragma_table_info(f.table_name, 'main') pc "
      "WHERE pc.name = c.value COLLATE NOCASE) AS parent_column_id, "
      "dbu_objid(f.ref_table) AS referenced_object_id, "
      "(SELECT rc.cid + 1 FROM pragma_table_info(f.ref_table, 'main') rc WHERE CASE WHEN "
      "f.ref_columns = '' THEN rc.pk = c.key + 1 ELSE rc.name = json_extract(" +
          JsonList("f.ref_columns") +
          ", '$[' || c.key || ']') COLLATE NOCASE END) AS referenced_column_id "
          "FROM {dbu_meta_foreign_keys} f CROSS JOIN json_each(" +
          JsonList("f.columns") +
          ") c) WHERE parent_column_id IS NOT NULL AND referenced_column_id IS NOT NULL",
      "CREATE TEMP VIEW dbu_sys_default_constraints AS "
      "SELECT d.name COLLATE NOCASE AS name, dbu_objid(d.name) AS object_id, 1 AS schema_id, "
      "dbu_objid(m.name) AS parent_object_id, 'D' AS type, 'DEFAULT_CONSTRAINT' AS type_desc, "
      "p.cid + 1 AS parent_column_id, d.definition AS definition, 0 AS is_system_named "
      "FROM {dbu_meta_defaults} d JOIN main.sqlite_schema m ON m.type = 'table' AND "
      "m.name = d.table_name COLLATE NOCASE CROSS JOIN pragma_table_info(m.name, 'main') p "
      "ON p.name = d.column_name COLLATE NOCASE WHERE p.dflt_value IS NOT NULL",
      "CREATE TEMP VIEW dbu_sys_schemas AS SELECT 'dbo' AS name, 1 AS schema_id "
      "UNION ALL SELECT 'sys', 4",
      "CREATE TEMP VIEW dbu_sys_extended_properties AS SELECT "
      "CASE WHEN level1name IS NULL THEN 0 ELSE 1 END AS class, "
      "CASE WHEN level1name IS NULL THEN 0 ELSE dbu_objid(level1name) END AS major_id, "
      "ifnull((SELECT p.cid + 1 FROM pragma_table_info(e.level1name, 'main') p "
      "WHERE p.name = e.level2name COLLATE NOCASE), 0) AS minor_id, "
      "name COLLATE NOCASE AS name, value FROM {dbu_meta_extended_properties} e",
  };
}

// The views' names, for dropping them when they are made anew.
std::vector<std::string> ViewNames() {
  std::vector<std::string> names;
  for (const auto& sql : Views()) {
    const size_t at = sql.find("dbu_");
    names.push_back(sql.substr(at, sql.find(' ', at) - at));
  }
  return names;
}

// "no such table: main.dbu_meta_x" / "no such table: dbu_sys_x" / "... temp.dbu_sys_x"
bool NamesMissing(std::string_view error, std::string_view prefix) {
  constexpr std::string_view kNoSuchTable = "no such table: ";
  const size_t at = error.find(kNoSuchTable);
  if (at == std::string_view::npos) return false;
  std::string_view name = error.substr(at + kNoSuchTable.size());
  if (name.starts_with("main.")) name.remove_prefix(5);
  if (name.starts_with("temp.")) name.remove_prefix(5);
  return name.starts_with(prefix);
}

}  // namespace

void EnsureLayerTables(Connection& db) {
  const auto present = PresentTables(db.handle());
  bool created = false;
  for (const auto& t : kMetaTables) {
    if (present.count(t.name) != 0) continue;
    db.Exec("CREATE TABLE IF NOT EXISTS main." + std::string(t.name) + "(" +
            std::string(t.columns) + ")");
    created = true;
  }
  // Views made while a table was missing read its stand-in: they are made anew.
  if (created && db.CatalogueInstalled()) InstallCatalogue(db);
}

void InstallCatalogue(Connection& db) {
  // Views made inside a transaction that was rolled back are gone again: whatever is left of an
  // earlier installation is dropped first.
  for (const auto& name : ViewNames()) db.Exec("DROP VIEW IF EXISTS temp." + name);
  const auto present = PresentTables(db.handle());
  for (const auto& sql : Views()) db.Exec(OverPresent(sql, present));
  db.SetCatalogueInstalled(true);
}

bool ProvideMissing(Connection& db, std::string_view error) {
  if (NamesMissing(error, "dbu_sys")) {
    InstallCatalogue(db);
    return true;
  }
  if (NamesMissing(error, "dbu_meta_") && db.writable()) {
    const auto before = PresentTables(db.handle());
    EnsureLayerTables(db);
    return PresentTables(db.handle()).size() > before.size();
  }
  return false;
}

std::string ObjectTypeByNameSql(sqlite3* db) {
  return OverPresent(
      "SELECT CASE type WHEN 'table' THEN 'U' ELSE 'V' END FROM main.sqlite_schema m WHERE " +
          std::string(kUserObjects) +
          " AND name = ?1 COLLATE NOCASE"
          " UNION ALL SELECT 'P' FROM {dbu_meta_procedures} WHERE name = ?1"
          " UNION ALL SELECT 'F' FROM {dbu_meta_foreign_keys} WHERE name = ?1"
          " UNION ALL SELECT kind FROM {dbu_meta_constraints} WHERE name = ?1"
          " UNION ALL SELECT 'D' FROM {dbu_meta_defaults} WHERE name = ?1 LIMIT 1",
      PresentTables(db));
}

// The file's schema is read once for both its objects and its indexes, and the metadata tables
// by their keys (NOCASE, as the names are).
std::string NameTakenSql(sqlite3* db) {
  return OverPresent(
      "SELECT 1 FROM main.sqlite_schema m WHERE m.name = ?1 COLLATE NOCASE AND (m.type = 'index' "
      "OR " +
          std::string(kUserObjects) +
          ") UNION ALL SELECT 1 FROM {dbu_meta_procedures} WHERE name = ?1"
          " UNION ALL SELECT 1 FROM {dbu_meta_foreign_keys} WHERE name = ?1"
          " UNION ALL SELECT 1 FROM {dbu_meta_constraints} WHERE name = ?1"
          " UNION ALL SELECT 1 FROM {dbu_meta_defaults} WHERE name = ?1 LIMIT 1",
      PresentTables(db));
}

std::string ObjectTypeByIdSql(sqlite3* db) {
  return OverPresent(
      "SELECT CASE type WHEN 'table' THEN 'U' ELSE 'V' END FROM main.sqlite_schema m WHERE " +
          std::string(kUserObjects) +
          " AND dbu_objid(name) = ?1 + 0"
          " UNION ALL SELECT 'P' FROM {dbu_meta_procedures} WHERE dbu_objid(name) = ?1 + 0"
          " UNION ALL SELECT 'F' FROM {dbu_meta_foreign_keys} WHERE dbu_objid(name) = ?1 + 0"
          " UNION ALL SELECT kind FROM {dbu_meta_constraints} WHERE dbu_objid(name) = ?1 + 0"
          " UNION ALL SELECT 'D' FROM {dbu_meta_defaults} WHERE dbu_objid(name) = ?1 + 0 LIMIT 1",
      PresentTables(db));
}

}  // namespace dbu::platform::sqlite
