// The parsed form of a T-SQL batch: one typed node per statement kind.
//
// The parser produces it, the translator reads it. Statements are parsed down to what the layer
// must know to run them (control flow, variables, procedure calls, the table model of CREATE and
// ALTER TABLE, the parts of a DML statement it rewrites); expressions and the rest of a statement
// stay token ranges of the batch, which the translator renders as SQLite SQL token by token.
// The table model is shared with the later stages: the translator fills in the SQLite text of
// defaults, and the catalogue builds tables from it and reads existing tables back into it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/database/tsql_lexer.h"

namespace dbu::platform::tsql {

// Tokens [begin, end) of the batch.
struct Span {
  uint32_t begin = 0;
  uint32_t end = 0;
  bool empty() const { return begin >= end; }
};

inline Span SpanOf(size_t begin, size_t end) {
  return {static_cast<uint32_t>(begin), static_cast<uint32_t>(end)};
}

// The text of tokens [span) as written, comments between them included.
inline std::string SourceText(std::string_view text, const std::vector<Token>& tokens, Span span) {
  if (span.empty()) return {};
  const size_t from = tokens[span.begin].offset;
  const size_t to = tokens[span.end - 1].offset + tokens[span.end - 1].text.size();
  return std::string(text.substr(from, to - from));
}

// ---- table model (CREATE TABLE, ALTER TABLE, the rebuild) ----

// A default: where it stands in the batch, the SQLite expression it becomes in the file's schema
// (built-in SQL only: a literal as it stands, anything else in parentheses) and SQL Server's
// stored form of it ("((0))", "(N'x')", "(getdate())").
struct DefaultValue {
  Span tokens;             // empty for a table read back from the database
  std::string sql;         // filled in by the translator, or read from the database
  std::string definition;  // filled in by the translator; empty for a table read back
};

struct ColumnDef {
  std::string name;
  std::string type;       // normalised T-SQL type: "int", "varchar(50)", "nvarchar(max)", ...
  bool identity = false;  // IDENTITY(1,1)
  bool not_null = false;
  DefaultValue default_value;
  std::string default_name;  // CONSTRAINT name of the default, empty when none was given
  bool binary = false;       // declared with a case-sensitive collation
};

struct ForeignKeyDef {
  std::string name;
  std::string table;
  std::vector<std::string> columns;
  std::string ref_table;
  std::vector<std::string> ref_columns;
  std::string on_delete;  // "", "CASCADE", "SET NULL", "SET DEFAULT", "NO ACTION"
  std::string on_update;
  bool enabled = true;  // enforced on new rows (NOCHECK CONSTRAINT switches it off)
  bool trusted = true;  // existing rows were checked (not so after WITH NOCHECK)
  bool not_for_replication = false;
};

struct IndexColumn {
  std::string name;
  std::string order;  // "ASC" or "DESC" as written, empty when not given
};

struct IndexDef {
  std::string name;
  std::vector<IndexColumn> columns;
  bool unique = false;
  std::vector<std::string> include;  // INCLUDE columns
};

struct TableDef {
  std::string name;
  bool temp = false;
  std::vector<ColumnDef> columns;
  std::string pk_name;
  std::vector<std::string> pk_columns;
  bool pk_clustered = true;
  std::vector<ForeignKeyDef> fks;
  std::vector<IndexDef> unique_constraints;
};

// ---- ALTER TABLE, one change per statement ----

struct AddColumns {
  std::vector<ColumnDef> columns;
};
struct AlterColumn {
  ColumnDef column;  // the new definition
};
struct DropColumns {
  std::vector<std::string> names;
};
struct AddForeignKey {
  ForeignKeyDef fk;
  bool with_check = true;  // validate the existing rows
};
struct AddPrimaryKey {
  std::string name;
  std::vector<std::string> columns;
  bool clustered = true;
};
struct AddUnique {
  IndexDef index;
};
struct AddDefault {
  std::string name;  // empty when none was given
  std::string column;
  DefaultValue value;
};
struct SetConstraints {            // [WITH CHECK] CHECK / NOCHECK CONSTRAINT
  std::vector<std::string> names;  // {"ALL"} for all
  bool enable = true;
  bool with_check = false;
};
struct DropConstraint {
  std::string name;
};

struct AlterTableDef {
  using Change = std::variant<AddColumns, AlterColumn, DropColumns, AddForeignKey, AddPrimaryKey,
                              AddUnique, AddDefault, SetConstraints, DropConstraint>;
  std::string table;
  Change change;
};

// ---- procedure calls ----

// A literal argument or parameter default.
struct Literal {
  enum class Kind { Null, Number, Text } kind = Kind::Text;
  std::string text;  // the number as written, or the string's value
};

struct ExecArg {
  std::string param;  // lower-case name without '@', empty for a positional argument
  enum class Kind { Literal, Variable, Default } kind = Kind::Literal;
  std::string var;  // Kind::Variable: lower-case name without '@'
  Literal literal;  // Kind::Literal
  bool output = false;
};

struct ExecCall {
  std::string proc;        // name without schema
  std::string schema;      // lower-case part before the name ("sys", "dbo"), or empty
  std::string return_var;  // EXEC @rc = proc
  std::vector<ExecArg> args;
};

struct ProcParam {
  std::string name;  // lower-case without '@'
  std::string type;
  bool has_default = false;
  Literal default_value;
  bool output = false;
};

// ---- statements the interpreter runs as they are parsed ----

struct DropProcedureStmt {
  std::vector<std::string> names;
  bool if_exists = false;
};
struct TranStmt {
  enum class Op { Begin, Commit, Rollback } op = Op::Begin;
};
struct IdentityInsertStmt {  // SET IDENTITY_INSERT t ON|OFF
  std::string table;
  bool on = false;
};
struct BreakStmt {};
struct ContinueStmt {};
struct NoopStmt {};  // SET NOCOUNT ON, PRINT and the like

// ---- statements ----

struct Stmt;

struct IfStmt {
  Span condition;
  std::unique_ptr<Stmt> then_branch;
  std::unique_ptr<Stmt> else_branch;  // null without ELSE
};
struct WhileStmt {
  Span condition;
  std::unique_ptr<Stmt> body;
};
struct BlockStmt {
  std::vector<Stmt> body;
};
struct VarDecl {
  std::string name;  // lower-case, without '@'
  std::string type;  // normalised T-SQL type
  Span init;         // empty without a value
};
struct DeclareStmt {
  std::vector<VarDecl> vars;
};
struct SetStmt {
  std::string var;   // lower-case, without '@'
  Op op = Op::None;  // None for '=', Plus for '+=', ...
  Span value;
};
struct SelectAssignStmt {         // SELECT @a = x, @b = y FROM ...
  std::vector<std::string> vars;  // lower-case, without '@'
  Span select;                    // the whole statement
  std::vector<Span> assignments;  // the "@a =" parts, left out of the query
};
struct ReturnStmt {
  Span value;  // may be empty
};
struct ExecStmt {
  ExecCall call;
};
struct ProcedureSyntax;
struct CreateProcedureStmt {
  std::string text;      // the whole CREATE/ALTER PROCEDURE statement, as it is stored
  bool replace = false;  // ALTER PROCEDURE or CREATE OR ALTER
  std::unique_ptr<ProcedureSyntax> procedure;  // parsed from `text` on its own
};
struct SelectStmt {
  Span query;
};
struct SelectIntoStmt {  // SELECT list INTO table FROM ...
  std::string table;
  bool temp = false;
  Span list;  // between SELECT and INTO
  Span rest;  // after the table name
};
struct InsertStmt {
  bool into = false;  // INSERT INTO as written (else INSERT t ...)
  Span statement;
  Span rest;                         // after INSERT [INTO]
  std::string table;                 // the target, without schema
  std::vector<std::string> columns;  // the column list, empty when none is given
  Span source;                       // after the target and its column list: VALUES, SELECT, ...
};
struct UpdateStmt {
  Span target;
  Span rest;                     // from SET to the end
  std::vector<Span> qualifiers;  // "t." before the SET columns, left out
};
struct DeleteStmt {
  Span rest;  // after DELETE [FROM]
};
struct TruncateStmt {
  Span table;
};
struct CreateIndexStmt {
  IndexDef index;
  std::string table;
  std::optional<Span> where;  // the filter after WHERE
};
struct CreateViewStmt {
  std::string name;
  Span columns;  // "(a, b)" or empty
  Span query;
  bool replace = false;  // ALTER VIEW
};
struct DropStmt {  // DROP TABLE / VIEW / INDEX
  enum class Object { Table, View, Index } object = Object::Table;
  std::vector<std::string> names;
  bool if_exists = false;
};
struct CreateTableStmt {
  TableDef table;
};
struct AlterTableStmt {
  AlterTableDef alter;
};

struct Stmt {
  using Node =
      std::variant<IfStmt, WhileStmt, BlockStmt, DeclareStmt, SetStmt, SelectAssignStmt, ReturnStmt,
                   ExecStmt, CreateProcedureStmt, DropProcedureStmt, TranStmt, IdentityInsertStmt,
                   BreakStmt, ContinueStmt, NoopStmt, SelectStmt, SelectIntoStmt, InsertStmt,
                   UpdateStmt, DeleteStmt, TruncateStmt, CreateIndexStmt, CreateViewStmt, DropStmt,
                   CreateTableStmt, AlterTableStmt>;
  uint32_t line = 1;
  Span source;  // what the trace shows: the statement, or the header of IF and WHILE
  Node node;
};

// A parsed batch: its text, its tokens (the spans point into them) and its statements. The
// tokens point into the text, so a batch stays where it was made.
struct Batch {
  Batch() = default;
  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;

  std::string text;
  std::vector<Token> tokens;
  std::vector<Stmt> stmts;
};

// A parsed CREATE PROCEDURE: header and body.
struct ProcedureSyntax {
  std::string name;
  std::vector<ProcParam> params;
  Batch body;  // the whole procedure text; its statements are the body's
};

}  // namespace dbu::platform::tsql
