// Interpreter: runs a translated batch step by step (see tsql_interpreter.h).
#include "platform/sqlite/tsql_interpreter.h"

#include <sqlite3.h>

#include <optional>
#include <type_traits>

#include "platform/database/sql_type.h"
#include "platform/sqlite/sqlite_catalogue.h"
#include "platform/sqlite/tsql_system_procedures.h"
#include "platform/sqlite/tsql_translator.h"

namespace dbu::platform::tsql {

using sqlite::Lookup;
using sqlite::Row;
using sqlite::Variable;
using sqlite::Variables;

namespace {

// ExecStmt refuses a call once depth_ has reached this value, so at most 32 procedure calls can be
// running inside each other.
constexpr int kMaxProcedureNesting = 32;

// How a step ended. Break and Continue pass out through enclosing Blocks until a While acts on
// them, and Return passes out to RunSteps, which stops there.
enum class Flow { Normal, Break, Continue, Return };

// Binds every SQLite statement of the steps, those of every branch and loop body included.
void BindSteps(Engine& engine, const std::vector<Step>& steps);

// The variables of a batch or of a running procedure.
struct Frame {
  // Keyed by the name without its '@', as the messages that add "@" show; holds declared variables
  // and, for a procedure, its parameters.
  Variables vars;
  // Set only by a RETURN that has a value; left empty, a caller's return variable receives 0.
  std::optional<SqlValue> return_value;
};

// One instance per batch; procedure calls reuse it with a fresh Frame, so depth_ counts across all
// of them.
class Interpreter {
 public:
  Interpreter(Engine& engine, Capture* capture) : engine_(engine), capture_(capture) {}

  // Top-level loop for a batch or a procedure body. Only Return stops it; a Break or Continue that
  // reaches this level is ignored and the next step runs.
  void RunSteps(const std::vector<Step>& steps, Frame& frame) {
    for (size_t i = 0; i < steps.size(); ++i) {
      // n steps were handled together; after i += n - 1 the loop's ++i lands past them. Example:
      // three ALTERs at i = 4 make i 6, then 7.
      if (const size_t n = AlterTogether(steps, i); n > 0) {
        i += n - 1;
        continue;
      }
      if (Run(steps[i], frame) == Flow::Return) break;
    }
  }

 private:
  // Consecutive ALTER TABLEs at `i` that each rebuild the same table, made in one rebuild; returns
  // how many (0 when fewer than two, or the connection makes one rebuild per statement). Should
  // they not go together, they run one by one, each with its own line.
  size_t AlterTogether(const std::vector<Step>& steps, size_t i) {
    sqlite::Connection& db = engine_.connection();
    // The connection decides whether rebuilds may be merged; without that every ALTER goes through
    // Run on its own.
    if (!db.merge_rebuilds()) return 0;
    std::vector<const AlterTableDef*> alters;
    for (size_t j = i; j < steps.size(); ++j) {
      const auto* alter = std::get_if<step::AlterTable>(&steps[j].node);
      // The run ends at the first step that is not an ALTER TABLE, does not always rebuild, or
      // names another table than the first one (compared ignoring ASCII case).
      if (alter == nullptr || !sqlite::AlwaysRebuilds(alter->alter) ||
          (!alters.empty() && !EqualsNoCaseAscii(alter->alter.table, alters.front()->table))) {
        break;
      }
      alters.push_back(&alter->alter);
    }
    // A single ALTER is left to Run, which traces and runs it as usual.
    if (alters.size() < 2) return 0;
    // Run is skipped for these steps, so each source is traced here instead.
    if (engine_.Tracing()) {
      for (size_t j = i; j < i + alters.size(); ++j) engine_.Trace("T-SQL: " + steps[j].source);
    }
    // When the combined rebuild reports it could not take them together, each ALTER runs alone
    // inside AtLine so a refusal carries that statement's line.
    if (!sqlite::AlterTablesTogether(db, alters)) {
      for (size_t j = i; j < i + alters.size(); ++j) {
        AtLine(steps[j], [&] { sqlite::AlterTable(db, *alters[j - i]); });
      }
    }
    return alters.size();
  }

  Flow Run(const Step& s, Frame& frame) {
    // A Block is not traced itself because each step inside it is traced when it runs.
    if (engine_.Tracing() && !std::holds_alternative<step::Block>(s.node)) {
      engine_.Trace("T-SQL: " + s.source);
    }
    // Dispatches to the Do overload for the node's alternative; each alternative of the variant
    // needs an overload for this to compile.
    return std::visit([&](const auto& node) { return Do(s, node, frame); }, s.node);
  }

  // ---- statements handed to SQLite and table changes ----
  Flow Do(const Step& s, const step::Sql& sql, Frame& frame);
  Flow Do(const Step& s, const step::Write& write, Frame& frame);
  Flow Do(const Step& s, const IdentityInsertStmt& node, Frame& frame);
  Flow Do(const Step& s, const step::CreateTable& create, Frame& frame);
  Flow Do(const Step& s, const step::AlterTable& alter, Frame& frame);
  Flow Do(const Step& s, const step::DropTables& drop, Frame& frame);
  Flow Do(const Step& s, const step::CreateIndex& create, Frame& frame);
  Flow Do(const Step& s, const step::DropIndexes& drop, Frame& frame);

  // ---- control flow and variables ----
  Flow Do(const Step& s, const step::If& node, Frame& frame);
  Flow Do(const Step& s, const step::While& node, Frame& frame);
  Flow Do(const Step& s, const step::Block& node, Frame& frame);
  Flow Do(const Step& s, const step::Declare& node, Frame& frame);
  Flow Do(const Step& s, const step::Set& node, Frame& frame);
  Flow Do(const Step& s, const step::SelectAssign& node, Frame& frame);
  Flow Do(const Step& s, const step::Return& node, Frame& frame) {
    // The value is a scalar query; RETURN without one leaves return_value as it was.
    if (!node.value.empty()) frame.return_value = Scalar(s, node.value, frame);
    return Flow::Return;
  }
  Flow Do(const Step&, const BreakStmt&, Frame&) { return Flow::Break; }
  Flow Do(const Step&, const ContinueStmt&, Frame&) { return Flow::Continue; }
  Flow Do(const Step&, const NoopStmt&, Frame&) { return Flow::Normal; }

  // ---- procedures and transactions ----
  Flow Do(const Step& s, const ExecStmt& node, Frame& frame);
  Flow Do(const Step& s, const step::CreateProcedure& node, Frame& frame);
  Flow Do(const Step& s, const DropProcedureStmt& node, Frame& frame);
  Flow Do(const Step& s, const TranStmt& node, Frame& frame);

  // The first column of the first row, or a default SqlValue when the query yields no row or no
  // column.
  SqlValue Scalar(const Step& s, const std::string& sql, const Frame& frame);
  // True when the query yields at least one row.
  bool Exists(const Step& s, const std::string& sql, const Variables& vars);
  std::shared_ptr<const Procedure> LoadProcedure(const Step& s, const std::string& name);
  std::vector<const ExecArg*> MatchArguments(const Step& s, const ExecCall& call,
                                             const Procedure& proc);
  void CallProcedure(const Step& s, const ExecCall& call, Frame& caller);

  // A table change knows no line; the statement's line is added to its refusals.
  template <class Work>
  void AtLine(const Step& s, Work work) {
    try {
      work();
    } catch (Refusal& r) {
      // A line already set, for instance by a nested call, is kept; `throw;` rethrows the same
      // object with its own type.
      if (r.line == 0) r.line = s.line;
      throw;
    }
  }

  // A value given to a variable or parameter of `type`, converted as T-SQL's assignment does; a
  // refusal names the statement's line.
  static SqlValue ConvertTo(const Step& s, const SqlValue& v, const std::string& type) {
    try {
      return sqlite::ConvertTo(v, type);
    } catch (Refusal& r) {
      if (r.line == 0) r.line = s.line;
      throw;
    }
  }

  Engine& engine_;
  Capture* capture_;
  // Raised and lowered around each CallProcedure, even when the call throws.
  int depth_ = 0;  // procedure calls inside each other
};

Flow Interpreter::Do(const Step& s, const step::Sql& sql, Frame& frame) {
  // Queries listed in bind have their columns bound now, with the flag true, before the statements
  // run; BindStep skips such steps.
  for (const auto& query : sql.bind) engine_.BindColumns(s.line, query, true);
  for (const auto& statement : sql.statements) {
    // Statements run in order with the frame's variables; results go to capture_.
    engine_.Run(s.line, statement, frame.vars, {}, capture_);
  }
  return Flow::Normal;
}

// SQL Server takes an explicit value for an identity column only while SET IDENTITY_INSERT is ON
// for the table, and 'true' or 'false' given to a bit column as 1 or 0.
Flow Interpreter::Do(const Step& s, const step::Write& write, Frame& frame) {
  sqlite::Connection& db = engine_.connection();
  // True only when SQLite reports the column as autoincrement; an unknown or empty column name
  // makes the metadata call fail, giving false.
  const auto identity = [&](const std::string& column) {
    int autoinc = 0;
    return sqlite3_table_column_metadata(db.handle(), nullptr, write.table.c_str(), column.c_str(),
                                         nullptr, nullptr, nullptr, nullptr,
                                         &autoinc) == SQLITE_OK &&
           autoinc != 0;
  };
  // The connection holds one IDENTITY_INSERT table, shared by every batch run on it.
  const bool identity_insert = EqualsNoCaseAscii(db.IdentityInsertTable(), write.table);
  for (const auto& column : write.columns) {
    // An UPDATE may never set an identity column, whatever IDENTITY_INSERT says.
    if (write.update && identity(column)) {
      throw Failure("Cannot update identity column '" + column + "'.", s.line);
    }
    if (!write.update && !identity_insert && identity(column)) {
      throw Failure("Cannot insert explicit value for identity column in table '" + write.table +
                        "' when IDENTITY_INSERT is set to OFF.",
                    s.line);
    }
  }
  std::string sql = write.sql;
  std::vector<std::string> value_columns;  // without a column list: where the values go
  // A non-empty source means the INSERT has no column list.
  if (!write.source.empty()) {
    // Without a column list the values are those of every column but the identity.
    std::string columns;
    bool has_identity = false;
    // Read on the raw handle: a lookup of the layer's, no statement of the batch's.
    sqlite3_stmt* q = nullptr;
    // If preparing fails, q stays null and the loop is skipped, leaving no columns.
    sqlite3_prepare_v2(db.handle(), "SELECT name FROM pragma_table_info(?1)", -1, &q, nullptr);
    sqlite3_bind_text(q, 1, write.table.c_str(), -1, SQLITE_TRANSIENT);
    while (q != nullptr && sqlite3_step(q) == SQLITE_ROW) {
      const std::string name = reinterpret_cast<const char*>(sqlite3_column_text(q, 0));
      if (identity(name)) {
        has_identity = true;
      } else {
        columns += (columns.empty() ? "" : ", ") + QuoteSqliteName(name);
        value_columns.push_back(name);
      }
    }
    sqlite3_finalize(q);
    // Without a column list an identity column cannot receive an explicit value, so
    // IDENTITY_INSERT being ON is refused here.
    if (has_identity && identity_insert) {
      throw Failure("An explicit value for the identity column in table '" + write.table +
                        "' can only be specified when a column list is used and IDENTITY_INSERT "
                        "is ON.",
                    s.line);
    }
    // The statement is rewritten with an explicit column list only when there is an identity
    // column to leave out; otherwise write.sql runs unchanged, while value_columns is still filled
    // for the words below.
    if (has_identity) {
      sql = "INSERT INTO " + QuoteSqliteName(write.table) + " (" + columns + ") " + write.source;
    }
  }
  // The frame's variables are copied only when there are words, so an INSERT without words runs on
  // frame.vars directly.
  std::optional<Variables> with_words;
  for (size_t n = 0; n < write.words.size(); ++n) {
    if (!with_words) with_words = frame.vars;
    const step::Word& word = write.words[n];
    // The word's column comes by name, else by position among value_columns (filled only without a
    // column list), else it is empty and the word is not treated as bit.
    const std::string column = !word.column.empty()                   ? word.column
                               : word.position < value_columns.size() ? value_columns[word.position]
                                                                      : std::string();
    const char* type = nullptr;
    const bool bit =
        sqlite3_table_column_metadata(db.handle(), nullptr, write.table.c_str(), column.c_str(),
                                      &type, nullptr, nullptr, nullptr, nullptr) == SQLITE_OK &&
        type != nullptr && IsBit(FactsOf(LCaseAscii(type)));
    (*with_words)["dbu_word_" + std::to_string(n)] =
        bit ? Variable{"bit", SqlValue::Int(EqualsNoCaseAscii(word.text, "true") ? 1 : 0)}
            : Variable{"varchar(5)", SqlValue::Text(word.text)};
  }
  engine_.Run(s.line, sql, with_words ? *with_words : frame.vars, {}, capture_);
  return Flow::Normal;
}

Flow Interpreter::Do(const Step& s, const IdentityInsertStmt& node, Frame&) {
  sqlite::Connection& db = engine_.connection();
  // The table must have an identity column for either ON or OFF; refusals from ReadTable get this
  // line.
  AtLine(s, [&] {
    const TableDef def = sqlite::ReadTable(db, node.table);
    bool identity = false;
    for (const auto& c : def.columns) identity = identity || c.identity;
    if (!identity) {
      throw Failure("Table '" + node.table +
                    "' does not have the identity property. Cannot perform SET operation.");
    }
  });
  if (node.on) {
    // ON replaces whatever table was set before, since the connection keeps only one.
    db.IdentityInsertTable() = node.table;
  } else if (EqualsNoCaseAscii(db.IdentityInsertTable(), node.table)) {
    db.IdentityInsertTable().clear();
  }
  return Flow::Normal;
}

Flow Interpreter::Do(const Step& s, const step::CreateTable& create, Frame&) {
  AtLine(s, [&] { sqlite::CreateTable(engine_.connection(), create.table); });
  return Flow::Normal;
}

Flow Interpreter::Do(const Step& s, const step::CreateIndex& create, Frame&) {
  AtLine(s, [&] {
    sqlite::CreateIndex(engine_.connection(), create.table, create.index, create.where);
  });
  return Flow::Normal;
}

Flow Interpreter::Do(const Step& s, const step::DropIndexes& drop, Frame&) {
  AtLine(s, [&] {
    // Indexes are dropped in the listed order; a refusal stops at that name, after the earlier
    // ones.
    for (const auto& n : drop.names) sqlite::DropIndex(engine_.connection(), n, drop.if_exists);
  });
  return Flow::Normal;
}

Flow Interpreter::Do(const Step& s, const step::AlterTable& alter, Frame&) {
  AtLine(s, [&] { sqlite::AlterTable(engine_.connection(), alter.alter); });
  return Flow::Normal;
}

Flow Interpreter::Do(const Step& s, const step::DropTables& drop, Frame&) {
  AtLine(s, [&] {
    // Tables are dropped in the listed order; a refusal stops at that name.
    for (const auto& n : drop.names) sqlite::DropTable(engine_.connection(), n, drop.if_exists);
  });
  return Flow::Normal;
}

Flow Interpreter::Do(const Step& s, const step::If& node, Frame& frame) {
  const SqlValue v = Scalar(s, node.condition, frame);
  // Only a non-zero integer counts as true. NULL, text, a real such as 0.5, or no row at all take
  // the ELSE branch.
  if (v.kind == SqlValue::Kind::Integer && v.i != 0) return Run(*node.then_branch, frame);
  // The branch's Flow is returned so a Break or Return inside it reaches the enclosing loop or
  // RunSteps.
  if (node.else_branch) return Run(*node.else_branch, frame);
  return Flow::Normal;
}

Flow Interpreter::Do(const Step& s, const step::While& node, Frame& frame) {
  while (true) {
    // The condition is evaluated again before every pass, with the same truth rule as IF.
    const SqlValue v = Scalar(s, node.condition, frame);
    if (v.kind != SqlValue::Kind::Integer || v.i == 0) break;
    const Flow f = Run(*node.body, frame);
    // Continue needs no case: it simply leads to the next evaluation of the condition.
    if (f == Flow::Break) break;
    if (f == Flow::Return) return f;
  }
  return Flow::Normal;
}

Flow Interpreter::Do(const Step&, const step::Block& node, Frame& frame) {
  for (size_t i = 0; i < node.body.size(); ++i) {
    // Consecutive ALTERs inside a block are merged the same way as at top level.
    if (const size_t n = AlterTogether(node.body, i); n > 0) {
      i += n - 1;
      continue;
    }
    const Flow f = Run(node.body[i], frame);
    // Unlike RunSteps, any Flow other than Normal ends the block and is passed up.
    if (f != Flow::Normal) return f;
  }
  return Flow::Normal;
}

Flow Interpreter::Do(const Step& s, const step::Declare& node, Frame& frame) {
  for (const auto& d : node.vars) {
    // Names already in the frame are refused, including a repeat within the same DECLARE, since
    // each name is added before the next is checked.
    if (frame.vars.count(d.name)) {
      throw Failure("The variable name '@" + d.name +
                        "' has already been declared. Variable names must be unique within a "
                        "query batch or stored procedure.",
                    s.line);
    }
    Variable v{d.type, SqlValue::Null()};
    // An initializer is converted to the declared type and may read variables declared earlier in
    // the same statement; without one the value is NULL.
    if (!d.init.empty()) v.value = ConvertTo(s, Scalar(s, d.init, frame), d.type);
    frame.vars[d.name] = std::move(v);
  }
  return Flow::Normal;
}

Flow Interpreter::Do(const Step& s, const step::Set& node, Frame& frame) {
  // The variable is looked up before its value is computed, so an unknown name is refused without
  // running the query.
  Variable& v = Lookup(frame.vars, node.var, s.line);
  const SqlValue value = Scalar(s, node.value, frame);
  v.value = ConvertTo(s, value, v.type);
  return Flow::Normal;
}

// No row keeps the old values; several rows leave the last row's.
Flow Interpreter::Do(const Step& s, const step::SelectAssign& node, Frame& frame) {
  // Every target must exist before the query runs; the loop only checks.
  for (const auto& name : node.vars) Lookup(frame.vars, name, s.line);
  std::vector<SqlValue> last;
  engine_.Run(
      s.line, node.query, frame.vars,
      [&](const Row& row) {
        // Each row replaces the previous one, so after the query only the last row's values
        // remain.
        last.clear();
        for (int c = 0; c < row.size(); ++c) last.push_back(row[c]);
      },
      nullptr);
  // Assignment stops at the shorter of columns and variables. Example: three variables and two
  // columns leave the third variable unchanged.
  for (size_t k = 0; k < last.size() && k < node.vars.size(); ++k) {
    Variable& v = frame.vars[node.vars[k]];
    v.value = ConvertTo(s, last[k], v.type);
  }
  return Flow::Normal;
}

Flow Interpreter::Do(const Step& s, const ExecStmt& node, Frame& frame) {
  const ExecCall& call = node.call;
  const std::string lower = LCaseAscii(call.proc);
  // Extended property procedures are handled by their own routine with the caller's variables.
  if (IsExtendedPropertyProcedure(lower)) {
    RunExtendedPropertyProcedure(engine_, s.line, call, frame.vars);
    return Flow::Normal;
  }
  // The sys schema is always refused; an sp_ name is refused only when no stored procedure has
  // that lower-cased name.
  if (call.schema == "sys" || (lower.rfind("sp_", 0) == 0 &&
                               !Exists(s, "SELECT 1 FROM main.dbu_meta_procedures WHERE name = @n",
                                       {{"n", {"nvarchar(max)", SqlValue::Text(lower)}}}))) {
    throw Unsupported("system procedure " + call.proc, s.line);
  }
  if (depth_ >= kMaxProcedureNesting) {
    throw Failure(
        "Maximum stored procedure, function, trigger, or view nesting level exceeded (limit "
        "32).");
  }
  // CallProcedure raises depth_ itself, so the check above sees the current nesting.
  CallProcedure(s, call, frame);
  return Flow::Normal;
}

void Interpreter::CallProcedure(const Step& s, const ExecCall& call, Frame& caller) {
  const std::shared_ptr<const Procedure> proc = LoadProcedure(s, call.proc);
  const std::vector<const ExecArg*> bound = MatchArguments(s, call, *proc);
  // A fresh frame: the procedure sees only its parameters, never the caller's variables.
  Frame frame;
  for (size_t k = 0; k < proc->params.size(); ++k) {
    const ProcParam& p = proc->params[k];
    const ExecArg* a = bound[k];
    SqlValue v;
    // A given argument other than DEFAULT wins; otherwise the parameter's default is used. An
    // output parameter with no argument and no default keeps a default-constructed SqlValue; every
    // other case is refused.
    if (a != nullptr && a->kind != ExecArg::Kind::Default) {
      v = sqlite::ArgumentValue(*a, caller.vars, s.line);
    } else if (p.has_default) {
      v = sqlite::LiteralValue(p.default_value);
    } else if (!(a == nullptr && p.output)) {
      throw Failure("Procedure or function '" + proc->name + "' expects parameter '@" + p.name +
                        "', which was not supplied.",
                    s.line);
    }
    // Each parameter's value is converted to its declared type before the body runs.
    frame.vars[p.name] = {p.type, ConvertTo(s, v, p.type)};
  }
  ++depth_;
  // The destructor lowers depth_ again whether the body returns or throws.
  struct Leave {
    int& depth;
    ~Leave() { --depth; }
  } leave{depth_};
  // The body is bound at every call, right before it runs.
  BindSteps(engine_, proc->body.steps);  // compiled when it runs, as SQL Server compiles it
  RunSteps(proc->body.steps, frame);
  for (size_t k = 0; k < proc->params.size(); ++k) {
    const ExecArg* a = bound[k];
    // A value is copied back only when the argument is a variable marked OUTPUT and the parameter
    // is declared OUTPUT too.
    if (a == nullptr || !a->output || a->kind != ExecArg::Kind::Variable ||
        !proc->params[k].output) {
      continue;
    }
    // Converted to the caller variable's own type, not the parameter's.
    Variable& target = Lookup(caller.vars, a->var, s.line);
    target.value = ConvertTo(s, frame.vars[proc->params[k].name].value, target.type);
  }
  if (!call.return_var.empty()) {
    Variable& target = Lookup(caller.vars, call.return_var, s.line);
    // A procedure that never returned a value gives 0.
    target.value = ConvertTo(s, frame.return_value.value_or(SqlValue::Int(0)), target.type);
  }
}

// The argument given for each parameter (null where none is), by position or by name.
std::vector<const ExecArg*> Interpreter::MatchArguments(const Step& s, const ExecCall& call,
                                                        const Procedure& proc) {
  // Index k holds the argument for parameter k, or null when none was given.
  std::vector<const ExecArg*> bound(proc.params.size(), nullptr);
  size_t positional = 0;
  bool named_seen = false;
  for (const auto& a : call.args) {
    size_t idx = proc.params.size();
    if (a.param.empty()) {
      // Once a named argument has appeared, a positional one is refused. Example: `EXEC p @b = 2,
      // 3` is refused as parameter number 1, since no positional argument came before.
      if (named_seen) {
        throw Failure("Must pass parameter number " + std::to_string(positional + 1) +
                          " and subsequent parameters as '@name = value'.",
                      s.line);
      }
      idx = positional++;
      if (idx >= proc.params.size()) {
        throw Failure("Procedure or function " + proc.name + " has too many arguments specified.",
                      s.line);
      }
    } else {
      named_seen = true;
      for (size_t k = 0; k < proc.params.size(); ++k) {
        // Names are compared exactly, case included; idx stays at params.size() when nothing
        // matches.
        if (proc.params[k].name == a.param) idx = k;
      }
      if (idx == proc.params.size()) {
        throw Failure("@" + a.param + " is not a parameter for procedure " + proc.name + ".",
                      s.line);
      }
    }
    // A later argument for the same parameter replaces an earlier one.
    bound[idx] = &a;
  }
  return bound;
}

std::shared_ptr<const Procedure> Interpreter::LoadProcedure(const Step& s,
                                                            const std::string& name) {
  const Variables vars = {{"n", {"nvarchar(max)", SqlValue::Text(name)}}};
  std::optional<std::string> text;
  engine_.Run(
      s.line, "SELECT definition FROM main.dbu_meta_procedures WHERE name = @n", vars,
      [&](const Row& row) { text = row.Text(0); }, nullptr);
  if (!text) throw Failure("Could not find stored procedure '" + name + "'.", s.line);
  try {
    // A refusal while compiling the stored text becomes a Failure described with the procedure's
    // name.
    return engine_.CompiledProcedure(*text);
  } catch (const Refusal& r) {
    throw Failure(Describe(r, name));
  }
}

Flow Interpreter::Do(const Step& s, const step::CreateProcedure& node, Frame&) {
  const Variables vars = {{"n", {"nvarchar(max)", SqlValue::Text(node.name)}},
                          {"d", {"nvarchar(max)", SqlValue::Text(node.text)}}};
  // A clash with a non-procedure object is checked ignoring case and applies even with replace.
  bool exists = Exists(
      s, "SELECT 1 FROM temp.dbu_sys_objects WHERE name = @n COLLATE NOCASE AND type <> 'P'", vars);
  if (!node.replace) {
    // An existing procedure of this name is a clash only when not replacing.
    exists = Exists(s, "SELECT 1 FROM main.dbu_meta_procedures WHERE name = @n", vars) || exists;
  }
  if (exists) {
    throw Failure("There is already an object named '" + node.name + "' in the database.", s.line);
  }
  // A column its existing tables lack refuses the procedure; a table still missing is left to
  // its run.
  BindSteps(engine_, engine_.CompiledProcedure(node.text)->body.steps);
  engine_.Run(s.line,
              node.replace ? "INSERT OR REPLACE INTO main.dbu_meta_procedures(name, definition) "
                             "VALUES (@n, @d)"
                           : "INSERT INTO main.dbu_meta_procedures(name, definition) VALUES (@n, "
                             "@d)",
              vars, {}, nullptr);
  return Flow::Normal;
}

Flow Interpreter::Do(const Step& s, const DropProcedureStmt& node, Frame&) {
  for (const auto& name : node.names) {
    engine_.Run(s.line, "DELETE FROM main.dbu_meta_procedures WHERE name = @n",
                {{"n", {"nvarchar(max)", SqlValue::Text(name)}}}, {}, nullptr);
    // Changes() is the count of rows the DELETE removed; zero means no such procedure. Names are
    // handled in order and a missing one stops the rest.
    if (engine_.connection().Changes() == 0 && !node.if_exists) {
      throw Failure("Cannot drop the procedure '" + name +
                        "', because it does not exist or you do not have permission.",
                    s.line);
    }
  }
  return Flow::Normal;
}

Flow Interpreter::Do(const Step& s, const TranStmt& node, Frame&) {
  sqlite::Connection& db = engine_.connection();
  // A nesting count kept on the connection, shared by every batch and procedure that runs on it.
  int& trancount = db.TranCount();
  switch (node.op) {
    case TranStmt::Op::Begin:
      // A transaction here always writes: holding the write lock from its start lets the busy
      // timeout wait for another program's writer (an upgrade from a read lock would fail).
      if (trancount == 0) db.BeginWrite();
      ++trancount;
      break;
    case TranStmt::Op::Commit:
      if (trancount == 0) {
        throw Failure("The COMMIT TRANSACTION request has no corresponding BEGIN TRANSACTION.",
                      s.line);
      }
      // Only the outermost COMMIT commits. Example: BEGIN, BEGIN, COMMIT leaves the count at 1
      // with nothing committed yet.
      if (trancount == 1) db.Exec("COMMIT");
      --trancount;
      break;
    case TranStmt::Op::Rollback:
      if (trancount == 0) {
        throw Failure("The ROLLBACK TRANSACTION request has no corresponding BEGIN TRANSACTION.",
                      s.line);
      }
      // ROLLBACK at any depth undoes the whole transaction and resets the count to 0.
      db.Exec("ROLLBACK");
      trancount = 0;
      break;
  }
  return Flow::Normal;
}

SqlValue Interpreter::Scalar(const Step& s, const std::string& sql, const Frame& frame) {
  SqlValue out;
  bool first = true;
  engine_.Run(
      s.line, sql, frame.vars,
      [&](const Row& row) {
        // Later rows still arrive from Run but are ignored.
        if (first && row.size() > 0) out = row[0];
        first = false;
      },
      nullptr);
  return out;
}

bool Interpreter::Exists(const Step& s, const std::string& sql, const Variables& vars) {
  bool found = false;
  engine_.Run(
      s.line, sql, vars, [&](const Row&) { found = true; }, nullptr);
  return found;
}

}  // namespace

namespace {

// Binds, with the flag false, each piece of SQL text that a step will evaluate; empty text is
// skipped. Steps of other kinds, such as table changes and EXEC, bind nothing here.
void BindStep(Engine& engine, const Step& s) {
  const auto bind = [&](const std::string& sql) {
    if (!sql.empty()) engine.BindColumns(s.line, sql, false);
  };
  std::visit(
      [&](const auto& node) {
        using Node = std::decay_t<decltype(node)>;
        if constexpr (std::is_same_v<Node, step::Sql>) {
          // A Sql step with a bind list is left to its Do, which binds those queries when it runs.
          if (node.bind.empty()) {
            for (const auto& q : node.statements) bind(q);
          }
        } else if constexpr (std::is_same_v<Node, step::Write>) {
          bind(node.sql);
        } else if constexpr (std::is_same_v<Node, step::If>) {
          bind(node.condition);
          // Both branches are bound whichever one will run.
          if (node.then_branch) BindStep(engine, *node.then_branch);
          if (node.else_branch) BindStep(engine, *node.else_branch);
        } else if constexpr (std::is_same_v<Node, step::While>) {
          bind(node.condition);
          if (node.body) BindStep(engine, *node.body);
        } else if constexpr (std::is_same_v<Node, step::Block>) {
          BindSteps(engine, node.body);
        } else if constexpr (std::is_same_v<Node, step::Declare>) {
          for (const auto& v : node.vars) bind(v.init);
        } else if constexpr (std::is_same_v<Node, step::Set>) {
          bind(node.value);
        } else if constexpr (std::is_same_v<Node, step::SelectAssign>) {
          bind(node.query);
        } else if constexpr (std::is_same_v<Node, step::Return>) {
          bind(node.value);
        }
      },
      s.node);
}

void BindSteps(Engine& engine, const std::vector<Step>& steps) {
  for (const auto& s : steps) BindStep(engine, s);
}

}  // namespace

void RunBatch(Engine& engine, const Program& program, Capture* capture) {
  // Binding walks every step, branch and loop body of the batch before the first step runs;
  // procedure bodies are bound only when called.
  BindSteps(engine, program.steps);
  // The batch starts with an empty frame; DECLAREs fill it as they run.
  Frame frame;
  Interpreter(engine, capture).RunSteps(program.steps, frame);
}

}  // namespace dbu::platform::tsql
