// The SQL Server catalogue on SQLite, metadata tables, table DDL and the rebuild
// (see sqlite_catalogue.h).
#include "platform/sqlite/sqlite_catalogue.h"

#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <optional>

#include "platform/sqlite/sqlite_strict.h"
#include "platform/sqlite/tsql_translator.h"
#include "platform/sqlite/tsql_types.h"

namespace dbu::platform::sqlite {

using tsql::AlterTableDef;
using tsql::ColumnDef;
using tsql::EqualsNoCaseAscii;
using tsql::ForeignKeyDef;
using tsql::IndexColumn;
using tsql::QuoteSqliteName;
using tsql::QuoteText;
using tsql::TableDef;

namespace {

constexpr char kSep = '\x1f';  // separates column names in the metadata lists

[[noreturn]] void Fail(const std::string& message) {
  throw tsql::Failure(message);
}

std::string Join(const std::vector<std::string>& v, char sep) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    if (i) out.push_back(sep);
    out += v[i];
  }
  return out;
}

std::vector<std::string> Split(const std::string& s) {
  std::vector<std::string> out;
  if (s.empty()) return out;
  size_t b = 0;
  while (true) {
    const size_t e = s.find(kSep, b);
    out.push_back(s.substr(b, e == std::string::npos ? std::string::npos : e - b));
    if (e == std::string::npos) break;
    b = e + 1;
  }
  return out;
}

std::string QuotedList(const std::vector<std::string>& names) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) out += (i ? ", " : "") + QuoteSqliteName(names[i]);
  return out;
}

// The key of a unique index: "a" ASC,"b".
std::string IndexKey(const std::vector<IndexColumn>& columns) {
  std::string out;
  for (size_t i = 0; i < columns.size(); ++i) {
    out += (i ? "," : "") + QuoteSqliteName(columns[i].name);
    if (!columns[i].order.empty()) out += " " + columns[i].order;
  }
  return out;
}

// The stored name of a table (its real spelling), empty when there is none.
std::string TableName(Connection& db, const std::string& name) {
  Statement q(db,
              "SELECT name FROM main.sqlite_schema WHERE type = 'table' AND name = ?1 COLLATE "
              "NOCASE");
  q.Bind(1, name);
  return q.Step() ? q.Text(0) : std::string();
}

[[noreturn]] void NoTable(const std::string& name) {
  Fail("Cannot find the object \"" + name +
       "\" because it does not exist or you do not have permissions.");
}

bool IdentityKey(const TableDef& def, const ColumnDef& c) {
  return c.identity && (def.pk_columns.empty() || (def.pk_columns.size() == 1 &&
                                                   EqualsNoCaseAscii(def.pk_columns[0], c.name)));
}

void SaveConstraint(Connection& db, const std::string& name, const std::string& table,
                    const std::string& kind, const std::vector<std::string>& cols, bool clustered) {
  Statement q(db,
              "INSERT OR REPLACE INTO main.dbu_meta_constraints(name, table_name, kind, columns, "
              "clustered) "
              "VALUES (?1, ?2, ?3, ?4, ?5)");
  q.Bind(1, name).Bind(2, table).Bind(3, kind).Bind(4, Join(cols, kSep)).Bind(5, clustered ? 1 : 0);
  q.Step();
}

void DeleteWhere(Connection& db, const char* sql, const std::string& arg) {
  Statement q(db, sql);
  q.Bind(1, arg);
  q.Step();
}

// ---- default constraints and bit triggers ----

std::string DefaultName(const std::string& table, const ColumnDef& c) {
  return c.default_name.empty() ? "DF_" + table + "_" + c.name : c.default_name;
}

// Records a column's default constraint with SQL Server's text of it; nothing for a column without
// one or a model read back from the file (its record stays as it is).
void SaveDefault(Connection& db, const std::string& table, const ColumnDef& c) {
  if (c.default_value.definition.empty()) return;
  Statement q(db,
              "INSERT OR REPLACE INTO main.dbu_meta_defaults(name, table_name, column_name, "
              "definition) VALUES (?1, ?2, ?3, ?4)");
  q.Bind(1, DefaultName(table, c)).Bind(2, table).Bind(3, c.name);
  q.Bind(4, c.default_value.definition);
  q.Step();
}

// The name of the default constraint bound to a column, empty when none is.
std::string BoundDefault(Connection& db, const std::string& table, const std::string& column) {
  Statement q(db,
              "SELECT name FROM main.dbu_meta_defaults WHERE table_name = ?1 AND column_name = ?2");
  q.Bind(1, table).Bind(2, column);
  return q.Step() ? q.Text(0) : std::string();
}

void DropBitTriggers(Connection& db, const std::string& table) {
  std::vector<std::string> names;
  {
    Statement q(db,
                "SELECT name FROM main.sqlite_schema WHERE type = 'trigger' AND tbl_name = ?1 "
                "COLLATE NOCASE");
    q.Bind(1, table);
    while (q.Step()) {
      if (IsBitTrigger(q.Text(0))) names.push_back(q.Text(0));
    }
  }
  for (const auto& name : names) db.Exec("DROP TRIGGER main." + QuoteSqliteName(name));
}

void RemakeBitTriggers(Connection& db, const TableDef& def) {
  DropBitTriggers(db, def.name);
  for (const auto& sql : BitTriggers(def)) db.Exec(sql);
}

// Asked through the connection's prepared lookup (the catalogue's object view costs a prepare of
// its whole union every time); through the view only when that lookup could not answer, so that
// its error is raised.
bool ObjectNameTaken(Connection& db, const std::string& name) {
  if (const auto taken = db.lookups().NameTaken(name)) {
    if (!*taken) db.StatementDone();  // as a statement of the layer that ran to its end
    return *taken;
  }
  Statement q(db,
              "SELECT 1 FROM temp.dbu_sys_objects WHERE name = ?1 COLLATE NOCASE "
              "UNION ALL SELECT 1 FROM main.sqlite_schema WHERE type = 'index' AND name = ?1 "
              "COLLATE NOCASE");
  q.Bind(1, name);
  return q.Step();
}

// Consecutive changes to one table made in one rebuild (AlterTablesTogether): while they are
// collected, a rebuild one of them asks for is not made; what it would run inside the rebuild is
// kept, in order, and the names the changes give are kept too, as the file does not hold them yet.
struct RebuildGroup {
  std::vector<std::function<void()>> insides;
  std::vector<std::string> names;
  // Relations the last change saved again: their metadata rows go to the end (INSERT OR REPLACE),
  // so the next change, reading the table anew, would find them last.
  std::vector<std::string> resaved;
};
thread_local RebuildGroup* collecting = nullptr;

void RefuseTakenName(Connection& db, const std::string& name) {
  bool taken = ObjectNameTaken(db, name);
  if (collecting != nullptr) {
    for (const auto& given : collecting->names) taken = taken || EqualsNoCaseAscii(given, name);
    collecting->names.push_back(name);
  }
  if (taken) Fail("There is already an object named '" + name + "' in the database.");
}

// Checks the existing rows of `fk`; raises SQL Server's conflict error on the first violation.
void ValidateForeignKey(Connection& db, const ForeignKeyDef& fk) {
  std::vector<std::string> ref_cols = fk.ref_columns;
  if (ref_cols.empty()) ref_cols = ReadTable(db, fk.ref_table).pk_columns;
  if (ref_cols.size() != fk.columns.size()) {
    Fail(
        "Number of referencing columns in foreign key differs from number of referenced columns, "
        "table '" +
        fk.table + "'.");
  }
  if (TableName(db, fk.ref_table).empty()) {
    Fail("Foreign key '" + fk.name + "' references invalid table '" + fk.ref_table + "'.");
  }
  std::string sql = "SELECT 1 FROM " + QuoteSqliteName(fk.table) + " c WHERE ";
  std::string match;
  for (size_t i = 0; i < fk.columns.size(); ++i) {
    sql += "c." + QuoteSqliteName(fk.columns[i]) + " IS NOT NULL AND ";
    match += std::string(i ? " AND " : "") + "r." + QuoteSqliteName(ref_cols[i]) + " = c." +
             QuoteSqliteName(fk.columns[i]);
  }
  sql += "NOT EXISTS (SELECT 1 FROM " + QuoteSqliteName(fk.ref_table) + " r WHERE " + match +
         ") LIMIT 1";
  Statement q(db, sql);
  if (q.Step()) {
    Fail("The ALTER TABLE statement conflicted with the FOREIGN KEY constraint \"" + fk.name +
         "\". The conflict occurred in table \"dbo." + fk.ref_table + "\", column '" + ref_cols[0] +
         "'.");
  }
}

std::vector<ForeignKeyDef> ReadForeignKeys(Connection& db, const std::string& table) {
  Statement q(db,
              "SELECT name, table_name, columns, ref_table, ref_columns, on_delete, on_update, "
              "enabled, trusted, "
              "not_for_replication FROM main.dbu_meta_foreign_keys WHERE table_name = ?1 ORDER BY "
              "rowid");
  q.Bind(1, table);
  std::vector<ForeignKeyDef> out;
  while (q.Step()) {
    ForeignKeyDef fk;
    fk.name = q.Text(0);
    fk.table = q.Text(1);
    fk.columns = Split(q.Text(2));
    fk.ref_table = q.Text(3);
    fk.ref_columns = Split(q.Text(4));
    fk.on_delete = q.Text(5);
    fk.on_update = q.Text(6);
    fk.enabled = q.Int(7) != 0;
    fk.trusted = q.Int(8) != 0;
    fk.not_for_replication = q.Int(9) != 0;
    out.push_back(std::move(fk));
  }
  return out;
}

// ---- the rebuild ----

// Inside a transaction foreign keys cannot be switched off, and dropping the old table would run
// the actions of relations that refer to it. A table nothing else refers to is rebuilt all the
// same: its own relations only check the rows copied.
void RefuseRebuildOfReferredTable(Connection& db, const std::string& table) {
  Statement children(db,
                     "SELECT name FROM main.dbu_meta_foreign_keys WHERE ref_table = ?1 COLLATE "
                     "NOCASE AND table_name <> ?1 COLLATE NOCASE");
  children.Bind(1, table);
  if (children.Step()) {
    Fail("ALTER TABLE '" + table + "' needs a table rebuild, which cannot run inside an " +
         "explicit transaction while relation '" + children.Text(0) + "' refers to the table.");
  }
}

// The indexes and triggers of a table, to recreate after the rebuild; the bit triggers are made
// anew from the new model.
std::vector<std::string> IndexesAndTriggers(Connection& db, const std::string& table) {
  std::vector<std::string> objects;
  Statement q(db,
              "SELECT name, sql FROM main.sqlite_schema WHERE type IN ('index', 'trigger') AND "
              "tbl_name = ?1 COLLATE NOCASE AND sql IS NOT NULL ORDER BY type, rowid");
  q.Bind(1, table);
  while (q.Step()) {
    if (!IsBitTrigger(q.Text(0))) objects.push_back(q.Text(1));
  }
  return objects;
}

// The highest identity value handed out so far, when the table has an identity.
std::optional<int64_t> IdentitySequence(Connection& db, const std::string& table) {
  Statement has(db, "SELECT 1 FROM main.sqlite_schema WHERE name = 'sqlite_sequence'");
  if (!has.Step()) return std::nullopt;
  Statement q(db, "SELECT seq FROM main.sqlite_sequence WHERE name = ?1 COLLATE NOCASE");
  q.Bind(1, table);
  if (!q.Step()) return std::nullopt;
  return q.Int(0);
}

void RestoreIdentitySequence(Connection& db, const std::string& table, int64_t seq) {
  db.Exec("UPDATE main.sqlite_sequence SET seq = max(seq, " + std::to_string(seq) +
          ") WHERE name = " + QuoteText(table));
  db.Exec("INSERT INTO main.sqlite_sequence(name, seq) SELECT " + QuoteText(table) + ", " +
          std::to_string(seq) +
          " WHERE NOT EXISTS (SELECT 1 FROM main.sqlite_sequence WHERE name = " + QuoteText(table) +
          ")");
}

// Fills the new table from the old one: `copy` gives, per new column, the expression that fills
// it (empty: the column's default applies). `none`: the old table is gone and had no rows; the
// insert then copies nothing but leaves SQLite's record of an AUTOINCREMENT table as the copy
// does (a row with 0 in sqlite_sequence where there was none).
void CopyRows(Connection& db, const TableDef& def, const std::vector<std::string>& copy,
              const std::string& into, bool none = false) {
  std::string cols, exprs;
  for (size_t i = 0; i < def.columns.size(); ++i) {
    if (copy[i].empty()) continue;
    cols += (cols.empty() ? "" : ", ") + QuoteSqliteName(def.columns[i].name);
    exprs += std::string(exprs.empty() ? "" : ", ") + (none ? "NULL" : copy[i]);
  }
  if (!cols.empty()) {
    db.Exec("INSERT INTO main." + QuoteSqliteName(into) + " (" + cols + ") SELECT " + exprs +
            (none ? " WHERE 0" : " FROM main." + QuoteSqliteName(def.name)));
    return;
  }
  if (none) return;
  Statement n(db, "SELECT count(*) FROM main." + QuoteSqliteName(def.name));
  n.Step();
  for (int64_t k = 0; k < n.Int(0); ++k) {
    db.Exec("INSERT INTO main." + QuoteSqliteName(into) + " DEFAULT VALUES");
  }
}

// The first value a column of the rebuilt table refused: what its copy expression gives for a row
// of the old table (which is unchanged again), or its default.
std::optional<SqlValue> RefusedCopy(Connection& db, const TableDef& def,
                                    const std::vector<std::string>& copy,
                                    const CheckedColumn& column) {
  for (size_t i = 0; i < def.columns.size(); ++i) {
    if (!EqualsNoCaseAscii(def.columns[i].name, column.column)) continue;
    const std::string expr = copy[i].empty() ? def.columns[i].default_value.sql : copy[i];
    if (expr.empty()) return std::nullopt;
    Statement q(db, "SELECT " + expr + " FROM main." + QuoteSqliteName(def.name) + " WHERE NOT (" +
                        AcceptsSql(expr, column.type) + ") LIMIT 1");
    if (q.Step()) return q.Value(0);
  }
  return std::nullopt;
}

// Foreign keys off and the old ALTER TABLE ... RENAME for the rebuild's time: the rename must not
// rewrite the references other tables and views make to the table.
class RebuildPragmas {
 public:
  explicit RebuildPragmas(Connection& db) : db_(db) {
    try {
      db.Exec("PRAGMA foreign_keys = OFF");
      db.Exec("PRAGMA legacy_alter_table = ON");
    } catch (...) {
      Restore();
      throw;
    }
  }
  ~RebuildPragmas() { Restore(); }
  RebuildPragmas(const RebuildPragmas&) = delete;
  RebuildPragmas& operator=(const RebuildPragmas&) = delete;

 private:
  void Restore() {
    sqlite3_exec(db_.handle(), "PRAGMA legacy_alter_table = OFF", nullptr, nullptr, nullptr);
    sqlite3_exec(db_.handle(), "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr);
  }
  Connection& db_;
};

// The documented rebuild: `def` is the table's new model; `copy` gives, per new column, the
// expression that fills it from the old table; `inside` runs within the same unit of work.
void Rebuild(Connection& db, const TableDef& def, const std::vector<std::string>& copy,
             const std::function<void()>& inside) {
  // Foreign keys are switched off only outside a transaction: a held write lock ends here.
  db.EndHold();
  if (db.InTransaction()) RefuseRebuildOfReferredTable(db, def.name);
  const std::vector<std::string> objects = IndexesAndTriggers(db, def.name);
  const std::optional<int64_t> seq = IdentitySequence(db, def.name);
  const std::string tmp = "dbu_rebuild_" + def.name;
  RebuildPragmas pragmas(db);
  try {
    Atomically(db, "dbu_rebuild", [&] {
      // A table without rows (asked inside the unit of work, so none can come in between) is
      // made anew under its own name, which ends exactly as the copy and rename do: SQLite
      // renames by parsing every definition of the schema three times (rewrite, check, reload),
      // far more than all else of a rebuild (a new table gets its relations one by one, each a
      // rebuild).
      if (!Statement(db, "SELECT 1 FROM main." + QuoteSqliteName(def.name) + " LIMIT 1").Step()) {
        db.Exec("DROP TABLE main." + QuoteSqliteName(def.name));
        db.Exec(CreateTableSql(def, def.name));
        CopyRows(db, def, copy, def.name, /*none=*/true);
      } else {
        db.Exec(CreateTableSql(def, tmp));
        CopyRows(db, def, copy, tmp);
        db.Exec("DROP TABLE main." + QuoteSqliteName(def.name));
        db.Exec("ALTER TABLE main." + QuoteSqliteName(tmp) + " RENAME TO " +
                QuoteSqliteName(def.name));
      }
      for (const auto& sql : objects) db.Exec(sql);
      for (const auto& sql : BitTriggers(def)) db.Exec(sql);
      if (seq) RestoreIdentitySequence(db, def.name, *seq);
      if (inside) inside();
    });
  } catch (const tsql::Refusal& r) {
    if (r.native != SQLITE_CONSTRAINT_CHECK) throw;
    const std::optional<CheckedColumn> column = CheckedColumnOf(r.message);
    if (!column) throw;
    throw tsql::Failure(RefusalText(*column, RefusedCopy(db, def, copy, *column)));
  }
}

std::vector<std::string> CopyAll(const TableDef& def) {
  std::vector<std::string> copy;
  for (const auto& c : def.columns) copy.push_back(QuoteSqliteName(c.name));
  return copy;
}

void RebuildAsIs(Connection& db, const TableDef& def, const std::function<void()>& inside = {}) {
  if (collecting != nullptr) {
    if (inside) collecting->insides.push_back(inside);
    return;
  }
  Rebuild(db, def, CopyAll(def), inside);
}

size_t FindColumn(const TableDef& def, const std::string& name) {
  for (size_t i = 0; i < def.columns.size(); ++i) {
    if (EqualsNoCaseAscii(def.columns[i].name, name)) return i;
  }
  return std::string::npos;
}

// ---- ALTER TABLE, one function per change ----

// The rows a column is added to take its constant default: it must fit the column, as on SQL
// Server (SQLite would refuse it without naming the column).
void RefuseDefaultThatDoesNotFit(Connection& db, const TableDef& def, const ColumnDef& c) {
  const std::string& value = c.default_value.sql;
  if (value.empty()) return;
  const std::string accepts = AcceptsSql(value, c.type);
  if (accepts.empty()) return;
  Statement q(db, "SELECT " + value + " WHERE NOT (" + accepts +
                      ") AND EXISTS (SELECT 1 FROM main." + QuoteSqliteName(def.name) + ")");
  if (q.Step()) Fail(RefusalText({def.name, c.name, c.type}, q.Value(0)));
}

bool recheck_rows_on_add_column = false;

// Switches SQLite's CHECK constraints off for the life of the object and back to what they were
// after it, also when the work between fails.
class ChecksIgnored {
 public:
  explicit ChecksIgnored(Connection& db) : db_(db) {
    Statement q(db, "PRAGMA ignore_check_constraints");
    was_on_ = q.Step() && q.Int(0) != 0;
    if (!was_on_) db.Exec("PRAGMA ignore_check_constraints = ON");
  }
  ~ChecksIgnored() {
    if (!was_on_) {
      sqlite3_exec(db_.handle(), "PRAGMA ignore_check_constraints = OFF", nullptr, nullptr,
                   nullptr);
    }
  }
  ChecksIgnored(const ChecksIgnored&) = delete;
  ChecksIgnored& operator=(const ChecksIgnored&) = delete;

 private:
  Connection& db_;
  bool was_on_ = false;
};

void Alter(Connection& db, TableDef& def, const tsql::AddColumns& add) {
  bool in_place = true;
  for (const auto& c : add.columns) {
    if (FindColumn(def, c.name) != std::string::npos) {
      Fail("Column names in each table must be unique. Column name '" + c.name + "' in table '" +
           def.name + "' is specified more than once.");
    }
    if (c.identity) {
      Fail("Cannot add an IDENTITY column to an existing table on this engine ('" + c.name + "').");
    }
    const std::string& dflt = c.default_value.sql;
    const bool literal = !dflt.empty() && dflt.front() != '(';
    // SQLite adds in place a nullable column without default, or a NOT NULL one with a constant
    // default (existing rows take it, as on SQL Server). A nullable column with a default leaves
    // existing rows NULL on SQL Server, and expression defaults are not allowed in place: both
    // need the rebuild.
    if (!((dflt.empty() && !c.not_null) || (c.not_null && literal))) in_place = false;
  }
  const auto save_defaults = [&] {
    for (const auto& c : add.columns) SaveDefault(db, def.name, c);
  };
  if (in_place) {
    for (const auto& c : add.columns) RefuseDefaultThatDoesNotFit(db, def, c);
    Atomically(db, "dbu_add", [&] {
      for (const auto& c : add.columns) {
        const std::string sql = "ALTER TABLE main." + QuoteSqliteName(def.name) + " ADD COLUMN " +
                                ColumnSql(def.name, c, false);
        // With a CHECK on the new column SQLite checks every CHECK of the table on every row.
        // The rows already met the others; the new column is NULL in every row (its check
        // holds) or takes its constant default, judged above against the column's type.
        if (!recheck_rows_on_add_column && !CheckClause(def.name, c).empty()) {
          ChecksIgnored ignored(db);
          db.Exec(sql);
        } else {
          db.Exec(sql);
        }
        def.columns.push_back(c);
      }
      RemakeBitTriggers(db, def);
      save_defaults();
    });
    return;
  }
  std::vector<std::string> copy = CopyAll(def);
  for (const auto& c : add.columns) {
    def.columns.push_back(c);
    copy.push_back(c.not_null ? std::string() : "NULL");
  }
  Rebuild(db, def, copy, save_defaults);
}

void Alter(Connection& db, TableDef& def, const tsql::AlterColumn& alter) {
  const ColumnDef& n = alter.column;
  const size_t i = FindColumn(def, n.name);
  if (i == std::string::npos) Fail("Invalid column name '" + n.name + "'.");
  ColumnDef& c = def.columns[i];
  if (c.identity) Fail("Cannot alter the IDENTITY column '" + c.name + "'.");
  c.type = n.type;
  c.not_null = n.not_null;
  c.binary = n.binary;
  RebuildAsIs(db, def);
}

void Alter(Connection& db, TableDef& def, const tsql::DropColumns& drop) {
  for (const auto& name : drop.names) {
    if (FindColumn(def, name) == std::string::npos) {
      Fail("ALTER TABLE DROP COLUMN failed because column '" + name +
           "' does not exist in table '" + def.name + "'.");
    }
    const std::string bound = BoundDefault(db, def.name, name);
    if (!bound.empty()) {
      Fail("The object '" + bound + "' is dependent on column '" + name +
           "'. ALTER TABLE DROP COLUMN " + name +
           " failed because one or more objects access this column.");
    }
  }
  Atomically(db, "dbu_dropcol", [&] {
    // SQLite drops no column a trigger names: the bit triggers are made anew without it.
    DropBitTriggers(db, def.name);
    for (const auto& name : drop.names) {
      db.Exec("ALTER TABLE main." + QuoteSqliteName(def.name) + " DROP COLUMN " +
              QuoteSqliteName(name));
      def.columns.erase(def.columns.begin() + static_cast<std::ptrdiff_t>(FindColumn(def, name)));
    }
    RemakeBitTriggers(db, def);
  });
}

void Alter(Connection& db, TableDef& def, const tsql::AddForeignKey& add) {
  RefuseTakenName(db, add.fk.name);
  for (const auto& col : add.fk.columns) {
    if (FindColumn(def, col) == std::string::npos) {
      Fail("Foreign key '" + add.fk.name + "' references invalid column '" + col +
           "' in referencing table '" + def.name + "'.");
    }
  }
  ForeignKeyDef fk = add.fk;
  fk.table = def.name;
  def.fks.push_back(fk);
  RebuildAsIs(db, def, [&db, fk, check = add.with_check] {
    if (check) ValidateForeignKey(db, fk);
    SaveForeignKey(db, fk);
  });
}

// [WITH CHECK] CHECK CONSTRAINT / NOCHECK CONSTRAINT: relations switched on or off.
void Alter(Connection& db, TableDef& def, const tsql::SetConstraints& set) {
  std::vector<size_t> hits;
  for (const auto& name : set.names) {
    bool found = false;
    for (size_t k = 0; k < def.fks.size(); ++k) {
      if (name == "ALL" || EqualsNoCaseAscii(def.fks[k].name, name)) {
        hits.push_back(k);
        found = true;
      }
    }
    if (!found && name != "ALL") {
      Fail("Constraint '" + name + "' does not exist on table '" + def.name + "'.");
    }
  }
  std::vector<ForeignKeyDef> switched;
  for (size_t k : hits) {
    def.fks[k].enabled = set.enable;
    if (set.enable && set.with_check) def.fks[k].trusted = true;
    if (!set.enable) def.fks[k].trusted = false;
    switched.push_back(def.fks[k]);
    if (collecting != nullptr) collecting->resaved.push_back(def.fks[k].name);
  }
  RebuildAsIs(db, def, [&db, switched, check = set.enable && set.with_check] {
    for (const ForeignKeyDef& fk : switched) {
      if (check) ValidateForeignKey(db, fk);
      SaveForeignKey(db, fk);
    }
  });
}

bool DropForeignKey(Connection& db, TableDef& def, const std::string& name) {
  for (size_t k = 0; k < def.fks.size(); ++k) {
    if (!EqualsNoCaseAscii(def.fks[k].name, name)) continue;
    const std::string real = def.fks[k].name;
    def.fks.erase(def.fks.begin() + static_cast<std::ptrdiff_t>(k));
    RebuildAsIs(db, def, [&] {
      DeleteWhere(db, "DELETE FROM main.dbu_meta_foreign_keys WHERE name = ?1", real);
    });
    return true;
  }
  return false;
}

bool DropPrimaryKey(Connection& db, TableDef& def, const std::string& name) {
  if (def.pk_columns.empty() || !EqualsNoCaseAscii(def.pk_name, name)) return false;
  for (auto& c : def.columns) {
    if (c.identity) {
      Fail("Cannot drop the primary key of an IDENTITY column on this engine ('" + name + "').");
    }
  }
  def.pk_columns.clear();
  RebuildAsIs(db, def, [&] {
    DeleteWhere(db, "DELETE FROM main.dbu_meta_constraints WHERE name = ?1", name);
  });
  return true;
}

bool DropUniqueConstraint(Connection& db, const TableDef& def, const std::string& name) {
  Statement q(db,
              "SELECT name FROM main.dbu_meta_constraints WHERE name = ?1 AND kind = 'UQ' AND "
              "table_name = ?2");
  q.Bind(1, name).Bind(2, def.name);
  if (!q.Step()) return false;
  const std::string real = q.Text(0);
  db.Exec("DROP INDEX main." + QuoteSqliteName(real));
  DeleteWhere(db, "DELETE FROM main.dbu_meta_constraints WHERE name = ?1", real);
  return true;
}

bool DropDefault(Connection& db, TableDef& def, const std::string& name) {
  std::string real, column;
  {
    Statement q(db,
                "SELECT name, column_name FROM main.dbu_meta_defaults WHERE name = ?1 AND "
                "table_name = ?2");
    q.Bind(1, name).Bind(2, def.name);
    if (!q.Step()) return false;
    real = q.Text(0);
    column = q.Text(1);
  }
  const size_t i = FindColumn(def, column);
  if (i != std::string::npos) def.columns[i].default_value = {};
  RebuildAsIs(db, def,
              [&] { DeleteWhere(db, "DELETE FROM main.dbu_meta_defaults WHERE name = ?1", real); });
  return true;
}

void Alter(Connection& db, TableDef& def, const tsql::DropConstraint& drop) {
  if (DropForeignKey(db, def, drop.name) || DropPrimaryKey(db, def, drop.name) ||
      DropUniqueConstraint(db, def, drop.name) || DropDefault(db, def, drop.name)) {
    return;
  }
  Fail("'" + drop.name + "' is not a constraint. Could not drop constraint. See previous errors.");
}

void Alter(Connection& db, TableDef& def, const tsql::AddPrimaryKey& add) {
  RefuseTakenName(db, add.name);
  // An IDENTITY column is SQLite's row key already; on SQL Server it is no primary key until one
  // is declared. Declaring it on that very column only names the key.
  bool declared = false;
  {
    Statement q(db,
                "SELECT 1 FROM main.dbu_meta_constraints WHERE table_name = ?1 AND kind = 'PK'");
    q.Bind(1, def.name);
    declared = q.Step();
  }
  const size_t key = add.columns.size() == 1 ? FindColumn(def, add.columns[0]) : std::string::npos;
  if (!declared && key != std::string::npos && def.columns[key].identity &&
      IdentityKey(def, def.columns[key])) {
    SaveConstraint(db, add.name, def.name, "PK", add.columns, add.clustered);
    return;
  }
  if (!def.pk_columns.empty()) {
    Fail("Table '" + def.name + "' already has a primary key defined on it.");
  }
  def.pk_columns = add.columns;
  def.pk_name = add.name;
  def.pk_clustered = add.clustered;
  for (const auto& col : add.columns) {
    const size_t i = FindColumn(def, col);
    if (i == std::string::npos) {
      Fail("Column name '" + col + "' does not exist in the target table or view.");
    }
    if (!def.columns[i].not_null) {
      Fail("Cannot define PRIMARY KEY constraint on nullable column '" + col + "' in table '" +
           def.name + "'.");
    }
  }
  RebuildAsIs(db, def, [&] {
    SaveConstraint(db, def.pk_name, def.name, "PK", def.pk_columns, def.pk_clustered);
  });
}

void Alter(Connection& db, TableDef& def, const tsql::AddUnique& add) {
  RefuseTakenName(db, add.index.name);
  Atomically(db, "dbu_unique", [&] {
    db.Exec("CREATE UNIQUE INDEX main." + QuoteSqliteName(add.index.name) + " ON " +
            QuoteSqliteName(def.name) + " (" + IndexKey(add.index.columns) + ")");
    SaveConstraint(db, add.index.name, def.name, "UQ", {}, false);
  });
}

void Alter(Connection& db, TableDef& def, const tsql::AddDefault& add) {
  const size_t i = FindColumn(def, add.column);
  if (i == std::string::npos) Fail("Invalid column name '" + add.column + "'.");
  if (!def.columns[i].default_value.sql.empty()) {
    Fail("Column already has a DEFAULT bound to it: '" + def.columns[i].name + "'.");
  }
  if (!add.name.empty()) RefuseTakenName(db, add.name);
  def.columns[i].default_value = add.value;
  def.columns[i].default_name = add.name;
  RebuildAsIs(db, def,
              [&db, table = def.name, column = def.columns[i]] { SaveDefault(db, table, column); });
}

}  // namespace

std::string ColumnSql(const std::string& table, const ColumnDef& c, bool rowid_key) {
  std::string type = c.type;
  const size_t max = type.find("(max)");
  if (max != std::string::npos) type.replace(max, 5, "(-1)");
  std::string out = QuoteSqliteName(c.name) + " ";
  if (rowid_key) return out + "INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT";
  out += type;
  if (c.not_null) out += " NOT NULL";
  if (!c.default_value.sql.empty()) out += " DEFAULT " + c.default_value.sql;
  if (tsql::IsTextType(c.type) && !c.binary) out += " COLLATE NOCASE";
  return out + CheckClause(table, c);
}

std::string CreateTableSql(const TableDef& def, const std::string& name) {
  std::string sql = std::string(def.temp ? "CREATE TEMP TABLE " : "CREATE TABLE main.") +
                    QuoteSqliteName(name) + " (";
  bool rowid_pk = false;
  for (size_t i = 0; i < def.columns.size(); ++i) {
    const bool key = IdentityKey(def, def.columns[i]);
    rowid_pk = rowid_pk || key;
    sql += (i ? ", " : "") + ColumnSql(def.name, def.columns[i], key);
  }
  if (!def.pk_columns.empty() && !rowid_pk) {
    sql += ", CONSTRAINT " + QuoteSqliteName(def.pk_name) + " PRIMARY KEY (" +
           QuotedList(def.pk_columns) + ")";
  }
  for (const auto& fk : def.fks) {
    if (!fk.enabled) continue;
    sql += ", CONSTRAINT " + QuoteSqliteName(fk.name) + " FOREIGN KEY (" + QuotedList(fk.columns) +
           ") REFERENCES " + QuoteSqliteName(fk.ref_table);
    if (!fk.ref_columns.empty()) sql += " (" + QuotedList(fk.ref_columns) + ")";
    if (!fk.on_delete.empty()) sql += " ON DELETE " + fk.on_delete;
    if (!fk.on_update.empty()) sql += " ON UPDATE " + fk.on_update;
  }
  return sql + ")";
}

void SaveForeignKey(Connection& db, const ForeignKeyDef& fk) {
  Statement q(db,
              "INSERT OR REPLACE INTO main.dbu_meta_foreign_keys(name, table_name, columns, "
              "ref_table, ref_columns, "
              "on_delete, on_update, enabled, trusted, not_for_replication) VALUES (?1, ?2, ?3, "
              "?4, ?5, ?6, ?7, ?8, ?9, ?10)");
  q.Bind(1, fk.name).Bind(2, fk.table).Bind(3, Join(fk.columns, kSep)).Bind(4, fk.ref_table);
  q.Bind(5, Join(fk.ref_columns, kSep)).Bind(6, fk.on_delete).Bind(7, fk.on_update);
  q.Bind(8, fk.enabled ? 1 : 0)
      .Bind(9, fk.trusted ? 1 : 0)
      .Bind(10, fk.not_for_replication ? 1 : 0);
  q.Step();
}

void CreateTable(Connection& db, const TableDef& def) {
  const std::string unique_index =
      def.temp ? "CREATE UNIQUE INDEX temp." : "CREATE UNIQUE INDEX main.";
  auto create = [&] {
    db.Exec(CreateTableSql(def, def.name));
    for (const auto& sql : BitTriggers(def)) db.Exec(sql);
    for (const auto& ix : def.unique_constraints) {
      db.Exec(unique_index + QuoteSqliteName(ix.name) + " ON " + QuoteSqliteName(def.name) + " (" +
              IndexKey(ix.columns) + ")");
      if (!def.temp) SaveConstraint(db, ix.name, def.name, "UQ", {}, false);
    }
  };
  if (def.temp) {
    create();
    return;
  }
  if (!TableName(db, def.name).empty() || ObjectNameTaken(db, def.name)) {
    Fail("There is already an object named '" + def.name + "' in the database.");
  }
  // Constraint names share one namespace with the tables, views and procedures of the schema.
  std::vector<std::string> constraints = {def.pk_name};
  for (const auto& fk : def.fks) constraints.push_back(fk.name);
  for (const auto& ix : def.unique_constraints) constraints.push_back(ix.name);
  for (const auto& c : def.columns) constraints.push_back(c.default_name);
  for (size_t k = 0; k < constraints.size(); ++k) {
    const std::string& name = constraints[k];
    if (name.empty()) continue;
    RefuseTakenName(db, name);
    for (size_t j = 0; j < k; ++j) {
      if (EqualsNoCaseAscii(constraints[j], name)) {
        Fail("There is already an object named '" + name + "' in the database.");
      }
    }
    if (EqualsNoCaseAscii(def.name, name)) {
      Fail("There is already an object named '" + name + "' in the database.");
    }
  }
  Atomically(db, "dbu_create", [&] {
    create();
    if (!def.pk_columns.empty()) {
      SaveConstraint(db, def.pk_name, def.name, "PK", def.pk_columns, def.pk_clustered);
    }
    for (const auto& fk : def.fks) SaveForeignKey(db, fk);
    for (const auto& c : def.columns) SaveDefault(db, def.name, c);
  });
}

void DropTable(Connection& db, const std::string& name, bool if_exists) {
  if (!name.empty() && name.front() == '#') {
    db.Exec(std::string("DROP TABLE ") + (if_exists ? "IF EXISTS " : "") + "temp." +
            QuoteSqliteName(name));
    return;
  }
  const std::string real = TableName(db, name);
  if (real.empty()) {
    if (if_exists) return;
    Fail("Cannot drop the table '" + name +
         "', because it does not exist or you do not have permission.");
  }
  Atomically(db, "dbu_drop", [&] {
    db.Exec("DROP TABLE main." + QuoteSqliteName(real));
    DeleteWhere(db, "DELETE FROM main.dbu_meta_constraints WHERE table_name = ?1", real);
    DeleteWhere(db, "DELETE FROM main.dbu_meta_foreign_keys WHERE table_name = ?1", real);
    DeleteWhere(db, "DELETE FROM main.dbu_meta_extended_properties WHERE level1name = ?1", real);
    DeleteWhere(db, "DELETE FROM main.dbu_meta_defaults WHERE table_name = ?1", real);
    DeleteWhere(db, "DELETE FROM main.dbu_meta_index_includes WHERE table_name = ?1", real);
  });
}

TableDef ReadTable(Connection& db, const std::string& name) {
  TableDef def;
  std::string sql;
  {
    Statement q(db,
                "SELECT name, sql FROM main.sqlite_schema WHERE type = 'table' AND name = ?1 "
                "COLLATE NOCASE");
    q.Bind(1, name);
    if (!q.Step()) NoTable(name);
    def.name = q.Text(0);
    sql = q.Text(1);
  }
  std::string upper = sql;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const bool autoinc = upper.find("AUTOINCREMENT") != std::string::npos;
  std::vector<std::pair<int64_t, std::string>> pk;
  {
    Statement q(db,
                "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?1, "
                "'main') ORDER BY cid");
    q.Bind(1, def.name);
    while (q.Step()) {
      ColumnDef c;
      c.name = q.Text(0);
      c.type = tsql::LCaseAscii(q.Text(1));
      const size_t neg = c.type.find("(-1)");
      if (neg != std::string::npos) c.type.replace(neg, 4, "(max)");
      c.not_null = q.Int(2) != 0;
      if (!q.IsNull(3)) c.default_value.sql = q.Text(3);
      if (q.Int(4) > 0) pk.emplace_back(q.Int(4), c.name);
      if (c.type == "integer" && q.Int(4) == 1 && autoinc) {
        c.identity = true;
        c.type = "int";
        c.not_null = true;
      }
      def.columns.push_back(std::move(c));
    }
  }
  std::sort(pk.begin(), pk.end());
  for (auto& p : pk) def.pk_columns.push_back(p.second);
  if (!def.pk_columns.empty()) {
    Statement q(db,
                "SELECT name, clustered FROM main.dbu_meta_constraints WHERE table_name = ?1 AND "
                "kind = 'PK'");
    q.Bind(1, def.name);
    if (q.Step()) {
      def.pk_name = q.Text(0);
      def.pk_clustered = q.Int(1) != 0;
    } else {
      def.pk_name = "PK_" + def.name;
    }
  }
  def.fks = ReadForeignKeys(db, def.name);
  return def;
}

void AlterTable(Connection& db, const AlterTableDef& alter) {
  TableDef def = ReadTable(db, alter.table);
  std::visit([&](const auto& change) { Alter(db, def, change); }, alter.change);
}

bool AlwaysRebuilds(const AlterTableDef& alter) {
  return std::holds_alternative<tsql::AddForeignKey>(alter.change) ||
         std::holds_alternative<tsql::SetConstraints>(alter.change) ||
         std::holds_alternative<tsql::AlterColumn>(alter.change) ||
         std::holds_alternative<tsql::AddDefault>(alter.change);
}

bool AlterTablesTogether(Connection& db, const std::vector<const AlterTableDef*>& alters) {
  for (const AlterTableDef* alter : alters) {
    if (!AlwaysRebuilds(*alter) || !EqualsNoCaseAscii(alter->table, alters.front()->table)) {
      return false;
    }
  }
  try {
    TableDef def = ReadTable(db, alters.front()->table);
    RebuildGroup group;
    {
      collecting = &group;
      struct Done {
        ~Done() { collecting = nullptr; }
      } done;
      for (const AlterTableDef* alter : alters) {
        // The relations in the order the change would read them from the file.
        for (const std::string& name : group.resaved) {
          const auto at = std::find_if(def.fks.begin(), def.fks.end(), [&](const auto& fk) {
            return EqualsNoCaseAscii(fk.name, name);
          });
          if (at == def.fks.end()) continue;
          ForeignKeyDef moved = *at;
          def.fks.erase(at);
          def.fks.push_back(std::move(moved));
        }
        group.resaved.clear();
        std::visit([&](const auto& change) { Alter(db, def, change); }, alter->change);
      }
    }
    RebuildAsIs(db, def, [&group] {
      for (const auto& inside : group.insides) inside();
    });
  } catch (const tsql::Refusal&) {
    return false;  // nothing changed: the changes one by one give the refusal one of them gives
  }
  return true;
}

void CreateIndex(Connection& db, const std::string& table, const tsql::IndexDef& index,
                 const std::string& where) {
  std::string sql = index.unique ? "CREATE UNIQUE INDEX " : "CREATE INDEX ";
  sql += QuoteSqliteName(index.name) + " ON " + QuoteSqliteName(table) + " (" +
         IndexKey(index.columns) + ")";
  if (!where.empty()) sql += " WHERE " + where;
  if (index.include.empty() || table.front() == '#') {  // a temporary index has no catalogue
    db.Exec(sql);
    return;
  }
  const TableDef def = ReadTable(db, table);
  for (const auto& col : index.include) {
    if (FindColumn(def, col) == std::string::npos) {
      Fail("Column name '" + col + "' does not exist in the target table or view.");
    }
  }
  Atomically(db, "dbu_index", [&] {
    db.Exec(sql);
    for (size_t k = 0; k < index.include.size(); ++k) {
      Statement q(db,
                  "INSERT OR REPLACE INTO main.dbu_meta_index_includes(index_name, table_name, "
                  "ordinal, column_name) VALUES (?1, ?2, ?3, ?4)");
      q.Bind(1, index.name).Bind(2, def.name).Bind(3, static_cast<int64_t>(k + 1));
      q.Bind(4, index.include[k]);
      q.Step();
    }
  });
}

void DropIndex(Connection& db, const std::string& name, bool if_exists) {
  {
    Statement q(db,
                "SELECT 1 FROM sqlite_schema WHERE type = 'index' AND name = ?1 COLLATE NOCASE "
                "UNION ALL SELECT 1 FROM temp.sqlite_schema WHERE type = 'index' AND name = ?1 "
                "COLLATE NOCASE");
    q.Bind(1, name);
    if (!q.Step()) {
      if (if_exists) return;
      Fail("Cannot drop the index '" + name +
           "', because it does not exist or you do not have permission.");
    }
  }
  Atomically(db, "dbu_dropindex", [&] {
    db.Exec("DROP INDEX " + QuoteSqliteName(name));
    DeleteWhere(db, "DELETE FROM main.dbu_meta_index_includes WHERE index_name = ?1", name);
  });
}

void SetRecheckRowsOnAddColumn(bool on) {
  recheck_rows_on_add_column = on;
}

}  // namespace dbu::platform::sqlite
