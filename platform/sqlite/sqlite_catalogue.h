// The SQL Server catalogue on SQLite, the layer's metadata tables, table DDL and the rebuild.
//
// What SQLite does not keep itself lives in metadata tables in the database file: procedures
// (their T-SQL text), primary-key names, foreign keys with their CHECK/NOCHECK state, extended
// properties, default constraints (name and SQL Server's text) and indexes' included columns. The
// catalogue the T-SQL reads (sys.columns, sys.indexes, sys.index_columns, sys.objects, sys.tables,
// sys.foreign_keys, sys.foreign_key_columns, sys.default_constraints, sysobjects, syscolumns, ...)
// is a set of per-connection views over sqlite_schema, the table-valued pragmas and those tables,
// so it is correct after every DDL without any bookkeeping. Tables are ordinary SQLite tables:
// text columns compare with NOCASE, and what a column accepts is a CHECK constraint in built-in
// SQL (sqlite_strict.h). Changes SQLite cannot make in place go through the documented table
// rebuild (new table, copy, drop, rename, indexes and triggers recreated); every table operation
// is all or nothing. Errors raise Refusal (Failed) with SQL Server's message and no line.
#pragma once

#include <string>
#include <string_view>

#include "platform/sqlite/sqlite_connection.h"
#include "platform/sqlite/tsql_ast.h"

struct sqlite3;

namespace dbu::platform::sqlite {

// ---- metadata tables and views (sqlite_catalogue_views.cpp) ----

// Creates the metadata tables the file lacks (a read-write connection's first need of one).
void EnsureLayerTables(Connection& db);

// Installs (again) the catalogue views of this connection, over the metadata tables the file has.
void InstallCatalogue(Connection& db);

// Answers SQLite's "no such table" for the layer's own objects: installs the views, or creates
// the metadata tables on a read-write connection. Returns whether the statement may be prepared
// again.
bool ProvideMissing(Connection& db, std::string_view error);

// The lookups of OBJECT_ID (by name, ?1) and OBJECTPROPERTY (by id, ?1) over what the file has:
// one row holding the object's type.
std::string ObjectTypeByNameSql(sqlite3* db);
std::string ObjectTypeByIdSql(sqlite3* db);
// The lookup of a name (?1) a new object may not take: an object of the catalogue or an index;
// one row when it is taken. The same rows as temp.dbu_sys_objects and the file's indexes give,
// read without expanding the view.
std::string NameTakenSql(sqlite3* db);

// ---- tables ----

// The SQLite CREATE TABLE for a table model, under `name` (its CHECK constraints still name the
// model's table).
std::string CreateTableSql(const tsql::TableDef& def, const std::string& name);

// The column clause of one column of `table`: "name" type NOT NULL DEFAULT ... COLLATE NOCASE
// CONSTRAINT ... CHECK (...).
std::string ColumnSql(const std::string& table, const tsql::ColumnDef& col, bool rowid_key);

// Creates a table with its unique constraints and records its metadata.
void CreateTable(Connection& db, const tsql::TableDef& def);

// Drops a table and forgets its metadata. Raises Refusal when it is missing and not `if_exists`.
void DropTable(Connection& db, const std::string& name, bool if_exists);

// Reads the model of an existing table (columns, key, foreign keys). Raises Refusal when the
// table does not exist.
tsql::TableDef ReadTable(Connection& db, const std::string& name);

// Whether ALTER TABLE ADD leaves SQLite to check every CHECK of the table on every row when it
// adds a column with a CHECK of its type (off: the added column's values are judged once, which
// is all they need; on: SQLite's own check, kept for comparing the two). Off by default; for the
// whole process.
void SetRecheckRowsOnAddColumn(bool on);

// Carries out an ALTER TABLE.
void AlterTable(Connection& db, const tsql::AlterTableDef& alter);
// Whether the change always rebuilds the table (a relation added or switched, a column changed, a
// default added).
bool AlwaysRebuilds(const tsql::AlterTableDef& alter);
// Carries out consecutive changes to one table, each of which AlwaysRebuilds, in one rebuild: the
// table and the catalogue end as after the changes one by one, all or nothing. Returns false, with
// nothing changed, when they cannot be made together (another table, another kind of change, or
// any of them refused): the caller then makes them one by one, which gives the refusal that
// belongs to the one change that fails.
bool AlterTablesTogether(Connection& db, const std::vector<const tsql::AlterTableDef*>& alters);

// Creates an index (its included columns kept as metadata); `where` is the filter in SQLite SQL.
void CreateIndex(Connection& db, const std::string& table, const tsql::IndexDef& index,
                 const std::string& where);

// Drops an index and forgets its included columns. Raises Refusal when it is missing and not
// `if_exists`.
void DropIndex(Connection& db, const std::string& name, bool if_exists);

// Writes a foreign key's metadata row (insert or replace).
void SaveForeignKey(Connection& db, const tsql::ForeignKeyDef& fk);

}  // namespace dbu::platform::sqlite
