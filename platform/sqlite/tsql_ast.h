// The parsed form of a T-SQL batch, as the interpreter runs it.
//
// A batch becomes a tree of statements: control flow (IF, WHILE, BEGIN...END) and variable work
// (DECLARE, SET, SELECT @v =, EXEC) stay as nodes the C++ interpreter walks; every plain statement
// and every expression is already translated into SQLite SQL (or into a table operation the
// session carries out, such as a rebuild). Translation happens once, when the batch is parsed, so a
// construct outside the subset is refused before anything of the batch runs, and a cached batch
// never pays for translation again.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/sqlite/tsql_lexer.h"

namespace dbu::platform::tsql {

// A construct the layer does not run. `construct` names it ("dynamic SQL (EXEC of a string)").
class Refusal : public std::runtime_error {
 public:
  Refusal(std::string construct, uint32_t line)
      : std::runtime_error(construct), construct(std::move(construct)), line(line) {}
  std::string construct;
  uint32_t line;
};

// ---- table model (CREATE TABLE, ALTER TABLE, rebuild) ----

struct ColumnDef {
  std::string name;
  std::string type;       // normalised T-SQL type: "int", "varchar(50)", "nvarchar(max)", ...
  bool identity = false;  // IDENTITY(1,1)
  bool not_null = false;
  std::string default_sql;  // SQLite expression, empty when there is none
  bool binary = false;      // declared with a case-sensitive collation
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

struct IndexDef {
  std::string name;
  std::vector<std::string> columns;  // with " ASC"/" DESC" already appended where given
  bool unique = false;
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

// ---- actions of plain statements ----

enum class AlterKind {
  AddColumns,      // columns
  AlterColumn,     // columns[0] is the new definition
  DropColumns,     // names
  AddForeignKey,   // fk (with_check: validate existing rows)
  SetConstraints,  // names (or {"ALL"}), enable, with_check
  DropConstraint,  // names[0]
  AddPrimaryKey,   // pk_name, names, clustered
  AddUnique,       // index
  AddDefault,      // names[0] = column, default_sql
};

struct AlterDef {
  AlterKind kind = AlterKind::AddColumns;
  std::string table;
  std::vector<ColumnDef> columns;
  std::vector<std::string> names;
  ForeignKeyDef fk;
  IndexDef index;
  std::string pk_name;
  bool clustered = true;
  bool enable = true;
  bool with_check = true;
  std::string default_sql;
};

struct Action {
  enum class Kind { Sql, CreateTable, AlterTable, DropTable, DropView };
  Kind kind = Kind::Sql;
  std::vector<std::string> sql;    // Kind::Sql: statements run in order
  TableDef table;                  // Kind::CreateTable
  AlterDef alter;                  // Kind::AlterTable
  std::vector<std::string> names;  // Kind::DropTable / DropView
  bool if_exists = false;
};

// ---- statements ----

enum class StmtKind {
  Plain,            // action
  If,               // sql (condition query), body[0] then, body[1] else (optional)
  While,            // sql (condition query), body[0]
  Block,            // body
  Declare,          // decls
  Set,              // var, sql (value query)
  SelectAssign,     // assign_vars, sql (the select without the assignments)
  Exec,             // exec
  CreateProcedure,  // proc_name, proc_text
  DropProcedure,    // names
  BeginTran,
  CommitTran,
  RollbackTran,
  Return,  // sql (value query, may be empty)
  Break,
  Continue,
  Noop  // SET NOCOUNT ON and the like
};

struct VarDecl {
  std::string name;      // lower-case, without '@'
  std::string type;      // normalised T-SQL type
  std::string init_sql;  // value query, empty when none
};

struct ExecArg {
  std::string param;  // lower-case name without '@', empty for a positional argument
  enum class Kind { Literal, Variable, Default } kind = Kind::Literal;
  std::string var;  // Kind::Variable: lower-case name without '@'
  // Kind::Literal: value
  bool is_null = false;
  bool is_number = false;
  std::string text;  // literal text (string value or number text)
  bool output = false;
};

struct ExecCall {
  std::string proc;        // name without schema
  std::string schema;      // "sys", "dbo" or empty
  std::string return_var;  // EXEC @rc = proc
  std::vector<ExecArg> args;
};

struct Stmt {
  StmtKind kind = StmtKind::Noop;
  uint32_t line = 1;
  std::string source;  // the statement's T-SQL, for the trace
  Action action;
  std::string sql;
  std::string var;
  std::vector<std::string> assign_vars;
  std::vector<VarDecl> decls;
  ExecCall exec;
  std::string proc_name;
  std::string proc_text;
  std::vector<std::string> names;
  std::vector<std::unique_ptr<Stmt>> body;
};

// A parsed batch. Owns its text; statements hold translated SQL.
struct Program {
  std::string text;
  std::vector<std::unique_ptr<Stmt>> stmts;
};

// A stored procedure's header and body.
struct ProcParam {
  std::string name;  // lower-case without '@'
  std::string type;
  bool has_default = false;
  ExecArg default_value;  // literal
  bool output = false;
};

struct Procedure {
  std::string name;
  std::vector<ProcParam> params;
  Program body;
};

}  // namespace dbu::platform::tsql
