// Interpreter: runs a translated batch (tsql_program.h) step by step.
//
// Control flow (IF/ELSE, WHILE, BEGIN...END, BREAK, CONTINUE, RETURN), variables (DECLARE, SET,
// SELECT @v =), procedure calls (EXEC with OUTPUT parameters and return values, nested up to 32
// levels, the extended-property system procedures) and T-SQL transactions (BEGIN/COMMIT/ROLLBACK
// TRAN) are carried out here. Every query, plain statement and table change goes to the engine:
// the session that owns the connection, its prepared statements and its caches.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/database/session.h"
#include "platform/sqlite/sqlite_connection.h"
#include "platform/sqlite/sqlite_values.h"
#include "platform/sqlite/tsql_program.h"

namespace dbu::platform::tsql {

// The first result set of a batch, kept for Query.
struct Capture {
  ResultSet* result = nullptr;
  size_t max_rows = 0;
  bool done = false;  // a result set was kept already
};

// What the interpreter runs its SQL on.
class Engine {
 public:
  using RowFn = std::function<void(const sqlite::Row&)>;

  virtual ~Engine() = default;

  // Runs one SQLite statement with `vars` bound to its @parameters; `on_row` (when set) sees
  // every row. With `capture`, the statement's rows are kept when it is the batch's first
  // statement that returns columns. Raises Refusal naming `line`.
  virtual void Run(uint32_t line, const std::string& sql, const sqlite::Variables& vars,
                   const RowFn& on_row, Capture* capture) = 0;

  // Binds the column references of one SQLite statement to the tables as they are now, without
  // running it. Raises Refusal ("Invalid column name 'c'.") at `line` for a column its table
  // lacks; a table that does not exist is left to the run (deferred name resolution) unless the
  // statement is a view's query (`view`), which is refused then ("Invalid object name 't'.").
  virtual void BindColumns(uint32_t line, const std::string& sql, bool view) = 0;

  // The connection, for table changes and transaction control.
  virtual sqlite::Connection& connection() = 0;

  // The compiled form of a stored procedure's text. Raises Refusal.
  virtual std::shared_ptr<const Procedure> CompiledProcedure(const std::string& text) = 0;

  // Trace lines, when the trace is on.
  virtual bool Tracing() const = 0;
  virtual void Trace(const std::string& line) = 0;
};

// Runs a batch: its variables live as long as it runs; with `capture` its first result set is
// kept. Before its first statement runs, every statement of the batch (those of branches not
// taken too) is bound to the tables as they are then, as SQL Server compiles a batch: a column a
// table lacks refuses the whole batch. Raises Refusal; the statements before the failing one stay
// applied.
void RunBatch(Engine& engine, const Program& program, Capture* capture);

}  // namespace dbu::platform::tsql
