// A batch as the interpreter runs it: the translator's output.
//
// Control flow and variable work stay steps the C++ interpreter walks; every expression is
// already SQLite SQL, every plain statement one or more SQLite statements, and every table change
// a table model the catalogue carries out. Translation happens once, when the batch is compiled,
// so a construct outside the subset is refused before anything of the batch runs, and a cached
// program never pays for translation again.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/sqlite/tsql_ast.h"

namespace dbu::platform::tsql {

struct Step;

namespace step {

struct Sql {                            // SELECT, INSERT, UPDATE, DELETE, CREATE/DROP VIEW
  std::vector<std::string> statements;  // run in order
  std::vector<std::string> bind;        // queries bound (never run) first: a view's query
};
// 'true' or 'false' written as a column's whole value: a bit (1 or 0) when the column is a bit,
// the text otherwise. The statement names it as the parameter @dbu_word_<n>.
struct Word {
  std::string column;  // empty in an INSERT without a column list: the value's position decides
  std::string text;    // as written
  size_t position = 0;
};

// INSERT or UPDATE of one table: what the statement writes is checked against the table when it
// runs. An INSERT's column list may name the identity column only under IDENTITY_INSERT.
struct Write {
  std::string sql;
  std::string table;
  bool update = false;
  std::vector<std::string> columns;  // an INSERT's column list, or the columns UPDATE sets
  std::vector<Word> words;           // the n-th is @dbu_word_<n>
  // An INSERT without a column list: what follows the target. SQL Server leaves the identity
  // column out of the values; the statement then runs with the other columns named.
  std::string source;
};
struct CreateIndex {
  std::string table;
  IndexDef index;
  std::string where;  // the filter in SQLite SQL, empty when none
};
struct DropIndexes {
  std::vector<std::string> names;
  bool if_exists = false;
};
struct CreateTable {
  TableDef table;
};
struct AlterTable {
  AlterTableDef alter;
};
struct DropTables {
  std::vector<std::string> names;
  bool if_exists = false;
};
struct If {
  std::string condition;  // a query answering 1 or 0
  std::unique_ptr<Step> then_branch;
  std::unique_ptr<Step> else_branch;  // may be null
};
struct While {
  std::string condition;  // a query answering 1 or 0
  std::unique_ptr<Step> body;
};
struct Block {
  std::vector<Step> body;
};
struct Var {
  std::string name;  // lower-case, without '@'
  std::string type;  // normalised T-SQL type
  std::string init;  // value query, empty when none
};
struct Declare {
  std::vector<Var> vars;
};
struct Set {
  std::string var;
  std::string value;  // value query
};
struct SelectAssign {
  std::vector<std::string> vars;
  std::string query;  // the SELECT without the assignments
};
struct Return {
  std::string value;  // value query, may be empty
};
struct CreateProcedure {
  std::string name;
  std::string text;
  bool replace = false;
};

}  // namespace step

struct Step {
  using Node = std::variant<step::Sql, step::Write, step::CreateTable, step::AlterTable,
                            step::DropTables, step::CreateIndex, step::DropIndexes, step::If,
                            step::While, step::Block, step::Declare, step::Set, step::SelectAssign,
                            step::Return, ExecStmt, step::CreateProcedure, DropProcedureStmt,
                            TranStmt, IdentityInsertStmt, BreakStmt, ContinueStmt, NoopStmt>;
  uint32_t line = 1;
  std::string source;  // the statement's T-SQL, for the trace
  Node node;
};

struct Program {
  std::vector<Step> steps;
};

// A stored procedure, compiled.
struct Procedure {
  std::string name;
  std::vector<ProcParam> params;
  Program body;
};

}  // namespace dbu::platform::tsql
