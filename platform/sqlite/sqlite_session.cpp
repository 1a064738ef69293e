// The embedded engine: Session on SQLite (see sqlite_session.h).
//
// The session owns the connection and the caches (compiled batches and procedures, prepared
// statements) and runs single SQLite statements for the interpreter: prepare, bind, step. It is
// also the one place where the layer's refusals become the SessionError the database service
// sees.
#include "platform/sqlite/sqlite_session.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <list>
#include <map>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "platform/os/arguments.h"
#include "platform/sqlite/sqlite_catalogue.h"
#include "platform/sqlite/sqlite_functions.h"
#include "platform/sqlite/sqlite_strict.h"
#include "platform/sqlite/tsql_interpreter.h"
#include "platform/sqlite/tsql_translator.h"

namespace dbu::platform {

using tsql::Refusal;

namespace {

constexpr size_t kStatementCacheSize = 256;
constexpr size_t kProgramCacheSize = 128;
constexpr size_t kCacheableText = 16 * 1024;  // bulk INSERT texts are used once: never cached

[[noreturn]] void Refused(const std::string& message, int32_t native = 0) {
  throw SessionError(kErrStatementRefused, message, {}, native);
}

[[noreturn]] void Refused(const Refusal& r) {
  Refused(tsql::Describe(r), r.native);
}

bool Blank(const std::string& s) {
  for (char c : s) {
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\f' && c != '\v') return false;
  }
  return true;
}

// A small LRU map from text to a cached object.
template <typename V>
class Lru {
 public:
  explicit Lru(size_t capacity) : capacity_(capacity) {}
  V* Find(const std::string& key) {
    auto it = map_.find(key);
    if (it == map_.end()) return nullptr;
    order_.splice(order_.begin(), order_, it->second.second);
    return &it->second.first;
  }
  // Inserts; returns the evicted values so the caller can release them.
  V* Insert(const std::string& key, V value, std::vector<V>* evicted) {
    order_.push_front(key);
    auto [it, ok] = map_.emplace(key, std::make_pair(std::move(value), order_.begin()));
    (void)ok;
    while (map_.size() > capacity_) {
      auto last = map_.find(order_.back());
      if (evicted) evicted->push_back(std::move(last->second.first));
      map_.erase(last);
      order_.pop_back();
    }
    return &it->second.first;
  }
  template <typename F>
  void ForEach(F f) {
    for (auto& kv : map_) f(kv.second.first);
  }

 private:
  size_t capacity_;
  std::list<std::string> order_;
  std::unordered_map<std::string, std::pair<V, std::list<std::string>::iterator>> map_;
};

// A statement from the cache (reset and cleared after use) or prepared for one use (finalized).
class PreparedStatement {
 public:
  PreparedStatement(sqlite3_stmt* st, bool owned) : st_(st), owned_(owned) {}
  ~PreparedStatement() {
    if (owned_) {
      sqlite3_finalize(st_);
    } else {
      sqlite3_reset(st_);
      sqlite3_clear_bindings(st_);
    }
  }
  PreparedStatement(const PreparedStatement&) = delete;
  PreparedStatement& operator=(const PreparedStatement&) = delete;
  sqlite3_stmt* get() const { return st_; }

 private:
  sqlite3_stmt* st_;
  bool owned_;
};

// The authorizer of a reader's connection: nothing that changes the file is prepared; the
// connection's own temporary objects (the catalogue views, #temp tables) are allowed.
int ReaderAuthorizer(void*, int action, const char* arg1, const char* arg2, const char* db,
                     const char*) {
  const bool main = db == nullptr || std::string_view(db) != "temp";
  switch (action) {
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
    case SQLITE_CREATE_TABLE:
    case SQLITE_CREATE_INDEX:
    case SQLITE_CREATE_TRIGGER:
    case SQLITE_CREATE_VIEW:
    case SQLITE_DROP_TABLE:
    case SQLITE_DROP_INDEX:
    case SQLITE_DROP_TRIGGER:
    case SQLITE_DROP_VIEW:
    case SQLITE_ALTER_TABLE:
    case SQLITE_REINDEX:
    case SQLITE_ANALYZE:
    case SQLITE_CREATE_VTABLE:
    case SQLITE_DROP_VTABLE:
      return main ? SQLITE_DENY : SQLITE_OK;
    case SQLITE_ATTACH:
    case SQLITE_DETACH:
      return SQLITE_DENY;
    case SQLITE_PRAGMA: {
      // Reading a setting is fine; setting one that the file keeps is a write.
      const std::string_view name = arg1 != nullptr ? arg1 : "";
      const bool sets = arg2 != nullptr;
      if (name == "wal_checkpoint" || name == "incremental_vacuum" || name == "optimize") {
        return SQLITE_DENY;
      }
      if (sets && (name == "journal_mode" || name == "user_version" || name == "application_id" ||
                   name == "auto_vacuum" || name == "page_size" || name == "schema_version" ||
                   name == "writable_schema")) {
        return SQLITE_DENY;
      }
      return SQLITE_OK;
    }
    default:
      return SQLITE_OK;
  }
}

sqlite3* Open(const std::string& path, SqliteSession::Mode mode) {
  sqlite3* db = nullptr;
  // A reader opens an existing file read-write where it may, so that SQLite removes the empty
  // write-ahead log when it closes it; its authorizer refuses every write.
  const bool reader = mode == SqliteSession::Mode::ReadOnly;
  int flags = (reader ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) |
              SQLITE_OPEN_URI;
  int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK && reader) {
    sqlite3_close_v2(db);
    db = nullptr;
    rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
  }
  if (rc != SQLITE_OK) {
    const std::string msg = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close_v2(db);
    Refused("Cannot open database '" + path + "': " + msg);
  }
  return db;
}

}  // namespace

struct SqliteSession::Impl final : tsql::Engine {
  Impl(sqlite3* handle, bool writable) : conn(handle, writable) {}
  ~Impl() override {
    statements.ForEach([](sqlite3_stmt*& st) { sqlite3_finalize(st); });
  }

  sqlite::Connection conn;
  bool trace = false;
  std::function<void(const std::string&)> sink;
  Lru<sqlite3_stmt*> statements{kStatementCacheSize};
  Lru<std::shared_ptr<const tsql::Program>> programs{kProgramCacheSize};
  Lru<std::shared_ptr<const tsql::Procedure>> procedures{kProgramCacheSize};

  // ---- tsql::Engine ----
  void Run(uint32_t line, const std::string& sql, const sqlite::Variables& vars,
           const RowFn& on_row, tsql::Capture* capture) override;
  sqlite::Connection& connection() override { return conn; }
  std::shared_ptr<const tsql::Procedure> CompiledProcedure(const std::string& text) override;
  bool Tracing() const override { return trace; }
  void Trace(const std::string& line) override {
    if (sink) {
      sink(line);
    } else {
      std::cerr << line << '\n';
    }
  }

  [[noreturn]] void EngineError(uint32_t line, const std::string& msg, int code) const {
    // The INSERT SQL Server refuses with its own words: too many or too few values.
    if ((msg.starts_with("table ") && msg.find(" values were supplied") != std::string::npos) ||
        msg.find(" values for ") != std::string::npos) {
      throw tsql::Failure(
          "Column name or number of supplied values does not match table definition.", line, code);
    }
    throw tsql::Failure("[SQLite " + std::to_string(code) + "] " + msg, line, code);
  }
  void BindColumns(uint32_t line, const std::string& sql, bool view) override;
  sqlite3_stmt* Prepare(uint32_t line, const std::string& sql, bool* owned);
  void Bind(uint32_t line, sqlite3_stmt* st, const sqlite::Variables& vars) const;
  [[noreturn]] void StepFailed(uint32_t line, sqlite3_stmt* st, const std::string& sql,
                               const sqlite::Variables& vars);
  std::optional<SqlValue> RefusedValue(const sqlite::CheckedColumn& column, const std::string& sql,
                                       const sqlite::Variables& vars);
  std::shared_ptr<const tsql::Program> CompiledBatch(const std::string& text);
  void RunBatch(const std::string& tsql, tsql::Capture* capture);
};

// A prepared statement for `sql`: from the cache, or prepared now (`owned` then says the caller
// finalizes it).
sqlite3_stmt* SqliteSession::Impl::Prepare(uint32_t line, const std::string& sql, bool* owned) {
  const bool cacheable = sql.size() <= kCacheableText;
  if (cacheable) {
    if (sqlite3_stmt** cached = statements.Find(sql)) {
      *owned = false;
      return *cached;
    }
  }
  sqlite3_stmt* st = nullptr;
  const unsigned flags = cacheable ? SQLITE_PREPARE_PERSISTENT : 0;
  sqlite3* db = conn.handle();
  for (int attempt = 0;; ++attempt) {
    if (sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), flags, &st, nullptr) ==
        SQLITE_OK) {
      break;
    }
    const std::string msg = sqlite3_errmsg(db);
    const int code = sqlite3_extended_errcode(db);
    sqlite3_finalize(st);
    st = nullptr;
    // The layer's tables and views are made when a statement first needs them.
    if (attempt == 0 && conn.ProvideMissing(msg)) continue;
    EngineError(line, msg, code);
  }
  if (st == nullptr) EngineError(line, "statement is empty", SQLITE_MISUSE);
  *owned = !cacheable;
  if (cacheable) {
    std::vector<sqlite3_stmt*> evicted;
    statements.Insert(sql, st, &evicted);
    for (sqlite3_stmt* e : evicted) sqlite3_finalize(e);
  }
  return st;
}

// Preparing a statement binds its names: SQLite answers "no such column: t.c" for a column its
// table lacks and "no such table: t" for a table that does not exist (left to the run: the batch
// may create it). A statement prepared here is kept for its run.
void SqliteSession::Impl::BindColumns(uint32_t line, const std::string& sql, bool view) {
  const bool cacheable = sql.size() <= kCacheableText;
  if (cacheable && statements.Find(sql) != nullptr) return;
  sqlite3* db = conn.handle();
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()),
                         cacheable ? SQLITE_PREPARE_PERSISTENT : 0, &st, nullptr) == SQLITE_OK) {
    if (st == nullptr) return;
    if (!cacheable) {
      sqlite3_finalize(st);
      return;
    }
    std::vector<sqlite3_stmt*> evicted;
    statements.Insert(sql, st, &evicted);
    for (sqlite3_stmt* e : evicted) sqlite3_finalize(e);
    return;
  }
  const std::string msg = sqlite3_errmsg(db);
  sqlite3_finalize(st);
  // The name as SQL Server names it: the last part, without quotes.
  const auto name_in = [&](std::string_view prefix) {
    std::string name = msg.substr(prefix.size());
    if (const size_t dot = name.rfind('.'); dot != std::string::npos) name.erase(0, dot + 1);
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
      name = name.substr(1, name.size() - 2);
    }
    return name;
  };
  constexpr std::string_view kNoColumn = "no such column: ";
  constexpr std::string_view kNoTable = "no such table: ";
  if (msg.starts_with(kNoColumn)) {
    throw tsql::Failure("Invalid column name '" + name_in(kNoColumn) + "'.", line);
  }
  // INSERT's column list: "table t has no column named c".
  if (const size_t named = msg.find(" has no column named ");
      msg.starts_with("table ") && named != std::string::npos) {
    throw tsql::Failure("Invalid column name '" + msg.substr(named + 21) + "'.", line);
  }
  if (view && msg.starts_with(kNoTable) && !name_in(kNoTable).starts_with("dbu_")) {
    throw tsql::Failure("Invalid object name '" + name_in(kNoTable) + "'.", line);
  }
}

void SqliteSession::Impl::Bind(uint32_t line, sqlite3_stmt* st,
                               const sqlite::Variables& vars) const {
  const int n = sqlite3_bind_parameter_count(st);
  for (int i = 1; i <= n; ++i) {
    const char* name = sqlite3_bind_parameter_name(st, i);
    if (name == nullptr) continue;
    sqlite::BindValue(st, i, sqlite::Lookup(vars, name + 1, line).value);
  }
}

// The refused value of a CHECK constraint: the statement runs again with the checks (and the
// triggers, which would store a refused bit as 1) off, inside a savepoint that is rolled back; the
// first value of the column that breaks its rule is it. The file's rows meet their checks, so it
// is one the statement wrote. Runs on the raw handle: nothing of it is an effect the statement
// observer should see.
std::optional<SqlValue> SqliteSession::Impl::RefusedValue(const sqlite::CheckedColumn& column,
                                                          const std::string& sql,
                                                          const sqlite::Variables& vars) {
  sqlite3* db = conn.handle();
  if (sqlite3_exec(db, "SAVEPOINT dbu_refused", nullptr, nullptr, nullptr) != SQLITE_OK) {
    return std::nullopt;
  }
  std::optional<SqlValue> value;
  int triggers = 1;
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, -1, &triggers);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
  sqlite3_exec(db, "PRAGMA ignore_check_constraints = ON", nullptr, nullptr, nullptr);
  sqlite3_stmt* again = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &again, nullptr) ==
      SQLITE_OK) {
    try {
      Bind(0, again, vars);
      int rc;
      while ((rc = sqlite3_step(again)) == SQLITE_ROW) {
      }
      const std::string find =
          "SELECT " + tsql::QuoteSqliteName(column.column) + " FROM main." +
          tsql::QuoteSqliteName(column.table) + " WHERE NOT (" +
          sqlite::AcceptsSql(tsql::QuoteSqliteName(column.column), column.type) + ") LIMIT 1";
      sqlite3_stmt* q = nullptr;
      if (rc == SQLITE_DONE && sqlite3_prepare_v2(db, find.c_str(), -1, &q, nullptr) == SQLITE_OK &&
          sqlite3_step(q) == SQLITE_ROW) {
        value = sqlite::Row(q)[0];
      }
      sqlite3_finalize(q);
    } catch (const Refusal&) {
    }
  }
  sqlite3_finalize(again);
  sqlite3_exec(db, "PRAGMA ignore_check_constraints = OFF", nullptr, nullptr, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, triggers, nullptr);
  sqlite3_exec(db, "ROLLBACK TO dbu_refused", nullptr, nullptr, nullptr);
  sqlite3_exec(db, "RELEASE dbu_refused", nullptr, nullptr, nullptr);
  return value;
}

// A statement that failed: SQL Server's refusal for a value a column does not accept, SQLite's
// error otherwise.
void SqliteSession::Impl::StepFailed(uint32_t line, sqlite3_stmt* st, const std::string& sql,
                                     const sqlite::Variables& vars) {
  sqlite3* db = conn.handle();
  const std::string msg = sqlite3_errmsg(db);
  const int code = sqlite3_extended_errcode(db);
  sqlite3_reset(st);
  if (code == SQLITE_CONSTRAINT_CHECK) {
    if (const auto column = sqlite::CheckedColumnOf(msg)) {
      throw tsql::Failure(sqlite::RefusalText(*column, RefusedValue(*column, sql, vars)), line,
                          code);
    }
  }
  if (msg.rfind(sqlite::kLayerError, 0) == 0) {
    throw tsql::Failure(msg.substr(std::string_view(sqlite::kLayerError).size()), line, code);
  }
  EngineError(line, msg, code);
}

void SqliteSession::Impl::Run(uint32_t line, const std::string& sql, const sqlite::Variables& vars,
                              const RowFn& on_row, tsql::Capture* capture) {
  bool owned = false;
  sqlite3_stmt* raw = Prepare(line, sql, &owned);
  PreparedStatement st(raw, owned);
  Bind(line, raw, vars);
  // A write outside a transaction commits by itself; under a held write lock it runs in the held
  // transaction and commits that, so the lock passes to it without a gap.
  const bool alone = !conn.InTransaction() && !sqlite3_stmt_readonly(raw);
  const bool commit_held = alone && conn.TakeHeld();
  if (alone && !commit_held) conn.PrepareForWrite();
  const sqlite::Row row(raw);
  const bool keep =
      capture != nullptr && capture->result != nullptr && !capture->done && row.size() > 0;
  if (keep) {
    capture->done = true;
    for (int c = 0; c < row.size(); ++c) {
      capture->result->columns.emplace_back(sqlite3_column_name(raw, c));
    }
  }
  try {
    while (true) {
      const int rc = sqlite3_step(raw);
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) StepFailed(line, raw, sql, vars);
      if (keep) {
        if (capture->result->rows.size() >= capture->max_rows) break;
        std::vector<SqlValue> values;
        values.reserve(static_cast<size_t>(row.size()));
        for (int c = 0; c < row.size(); ++c) values.push_back(row[c]);
        capture->result->rows.push_back(std::move(values));
      }
      if (on_row) on_row(row);
    }
  } catch (...) {
    // As the statement alone: its own changes are undone (SQLite rolled the statement back), what
    // came before it stays.
    sqlite3* db = conn.handle();
    if (commit_held && sqlite3_get_autocommit(db) == 0) {
      sqlite3_reset(raw);
      sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    throw;
  }
  if (commit_held) {
    sqlite3* db = conn.handle();
    sqlite3_reset(raw);
    if (sqlite3_get_autocommit(db) == 0 &&
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
      const std::string msg = sqlite3_errmsg(db);
      const int code = sqlite3_extended_errcode(db);
      sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
      EngineError(line, msg, code);
    }
  }
  conn.StatementDone();
}

std::shared_ptr<const tsql::Procedure> SqliteSession::Impl::CompiledProcedure(
    const std::string& text) {
  if (auto* p = procedures.Find(text)) return *p;
  std::shared_ptr<const tsql::Procedure> proc = tsql::CompileProcedure(text);
  procedures.Insert(text, proc, nullptr);
  return proc;
}

std::shared_ptr<const tsql::Program> SqliteSession::Impl::CompiledBatch(const std::string& text) {
  const bool cacheable = text.size() <= kCacheableText * 4;
  if (cacheable) {
    if (auto* p = programs.Find(text)) return *p;
  }
  std::shared_ptr<const tsql::Program> program = tsql::CompileBatch(text);
  if (cacheable) programs.Insert(text, program, nullptr);
  return program;
}

void SqliteSession::Impl::RunBatch(const std::string& tsql, tsql::Capture* capture) {
  if (Blank(tsql)) {
    throw SessionError(kErrNoCommand, "Command text was not set for the command object.");
  }
  std::shared_ptr<const tsql::Program> program;
  try {
    program = CompiledBatch(tsql);
  } catch (const Refusal& r) {
    Refused(r);
  }
  try {
    tsql::RunBatch(*this, *program, capture);
  } catch (const Refusal& r) {
    Refused(r);
  }
}

SqliteSession::SqliteSession(const std::string& path, Mode mode, Options options)
    : impl_(std::make_unique<Impl>(Open(path, mode), mode == Mode::ReadWrite)) {
  Start(options);
}

SqliteSession::SqliteSession(sqlite3* handle, Mode mode, Options options)
    : impl_(std::make_unique<Impl>(handle, mode == Mode::ReadWrite)) {
  Start(options);
}

void SqliteSession::Start(Options& options) {
  sqlite::Connection& conn = impl_->conn;
  sqlite3* db = conn.handle();
  // The trace first, so that it shows the session's settings too.
  SetTrace(os::Variable("DBU_SQL_TRACE") == "1");
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, static_cast<int>(std::min<std::chrono::milliseconds::rep>(
                               options.wait.count(), std::numeric_limits<int>::max())));
  if (sqlite::RegisterFunctions(db, &conn.lookups()) != SQLITE_OK) {
    Refused(std::string("Cannot register the T-SQL functions: ") + sqlite3_errmsg(db));
  }
  // @@TRANCOUNT: the session's open transactions (BEGIN TRAN nests; BeginTransaction counts one).
  const auto trancount = [](sqlite3_context* ctx, int, sqlite3_value**) {
    sqlite3_result_int(ctx, static_cast<sqlite::Connection*>(sqlite3_user_data(ctx))->TranCount());
  };
  if (sqlite3_create_function(db, "dbu_trancount", 0, SQLITE_UTF8, &conn, trancount, nullptr,
                              nullptr) != SQLITE_OK) {
    Refused(std::string("Cannot register the T-SQL functions: ") + sqlite3_errmsg(db));
  }
  conn.SetMissingHandler([&conn](std::string_view error) {
    if (!sqlite::ProvideMissing(conn, error)) return false;
    conn.lookups().Reset();  // they were prepared over what the file had
    return true;
  });
  // Settings of this connection only; nothing is written to the file here. Each statement
  // commits durably against a crash of the process (the log reaches the OS at each commit)
  // without several syncs per statement.
  sqlite3_exec(db, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr);
  // "name" is a name in T-SQL, never a text: a missing column must not become the text 'name'.
  sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
  // A reader may have opened the file read-write (so that SQLite removes an empty write-ahead log
  // when it closes it): SQLite refuses every write of this connection to the file all the same.
  if (!conn.writable()) sqlite3_set_authorizer(db, &ReaderAuthorizer, nullptr);
  sqlite3_exec(db, "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr);
  conn.SetObserver(std::move(options.after_each_statement));
  if (options.opened) options.opened(db);
}

SqliteSession::~SqliteSession() = default;

void SqliteSession::BeginTransaction() {
  if (impl_->conn.TranCount() != 0) Refused("A transaction is open already.");
  try {
    impl_->conn.BeginWrite();
  } catch (const Refusal& r) {
    Refused(r);
  } catch (...) {
    RollbackTransaction();  // the statement observer stopped it
    throw;
  }
  impl_->conn.TranCount() = 1;
}

void SqliteSession::CommitTransaction() {
  if (impl_->conn.TranCount() == 0) Refused("There is no transaction to commit.");
  try {
    impl_->conn.Exec("COMMIT");
  } catch (const Refusal& r) {
    RollbackTransaction();
    Refused(r);
  }
  impl_->conn.TranCount() = 0;
}

void SqliteSession::HoldWriteLock() {
  try {
    impl_->conn.HoldWriteLock();
  } catch (const Refusal& r) {
    Refused(r);
  }
}

bool SqliteSession::HoldsWriteLock() const {
  return impl_->conn.Held();
}

void SqliteSession::RollbackTransaction() noexcept {
  sqlite3* db = impl_->conn.handle();
  impl_->conn.TakeHeld();
  if (sqlite3_get_autocommit(db) == 0) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  impl_->conn.TranCount() = 0;
}

void SqliteSession::Execute(const std::string& tsql) {
  impl_->RunBatch(tsql, nullptr);
}

ResultSet SqliteSession::Query(const std::string& tsql, size_t max_rows) {
  ResultSet result;
  tsql::Capture capture{&result, max_rows};
  impl_->RunBatch(tsql, &capture);
  return result;
}

namespace {

// Every statement SQLite begins to run, with its bound values in place. A statement run inside
// another one (a catalogue lookup of OBJECT_ID) shows as a comment, "-- ...", as SQLite marks it,
// and so does the start of a trigger: a replay runs only the outer statement. SQLite expands no
// parameters there; a lookup's argument follows its text.
//
// SQLite calls back again, with the statement's own text, at the start of each subprogram that has
// no trigger of its own to name (a foreign key's ON DELETE CASCADE, for every row): the statements
// running are remembered until SQLite reports their end, so each run shows once.
std::unordered_set<const sqlite3_stmt*>& Running() {
  thread_local std::unordered_set<const sqlite3_stmt*> running;
  return running;
}

int TraceStatement(unsigned type, void* context, void* statement, void* text) {
  auto* st = static_cast<sqlite3_stmt*>(statement);
  if (type == SQLITE_TRACE_PROFILE) {
    Running().erase(st);
    return 0;
  }
  if (type != SQLITE_TRACE_STMT) return 0;
  auto* engine = static_cast<tsql::Engine*>(context);
  const std::string_view unexpanded = text != nullptr ? static_cast<const char*>(text) : "";
  if (unexpanded.starts_with("--")) {
    std::string line = "SQLite: " + std::string(unexpanded);
    if (const auto arg = engine->connection().lookups().ArgumentOf(st)) {
      line += " -- ?1 = " + tsql::QuoteText(*arg);
    }
    engine->Trace(line);
    return 0;
  }
  if (!Running().insert(st).second) return 0;
  char* expanded = sqlite3_expanded_sql(st);
  engine->Trace("SQLite: " +
                (expanded != nullptr ? std::string(expanded) : std::string(unexpanded)));
  sqlite3_free(expanded);
  return 0;
}

}  // namespace

void SqliteSession::SetTrace(bool on) {
  impl_->trace = on;
  Running().clear();
  sqlite3_trace_v2(impl_->conn.handle(), on ? SQLITE_TRACE_STMT | SQLITE_TRACE_PROFILE : 0,
                   on ? &TraceStatement : nullptr, static_cast<tsql::Engine*>(impl_.get()));
}
bool SqliteSession::Trace() const {
  return impl_->trace;
}
void SqliteSession::SetTraceSink(std::function<void(const std::string&)> sink) {
  impl_->sink = std::move(sink);
}

std::vector<SqliteSession::ExtendedProperty> SqliteSession::ExtendedProperties() const {
  std::vector<ExtendedProperty> out;
  try {
    sqlite::Statement q(impl_->conn,
                        "SELECT name, value, level0type, level0name, level1type, level1name, "
                        "level2type, level2name FROM main.dbu_meta_extended_properties ORDER BY "
                        "rowid");
    while (q.Step()) {
      out.push_back(
          {q.Text(0), q.Text(1), q.Text(2), q.Text(3), q.Text(4), q.Text(5), q.Text(6), q.Text(7)});
    }
  } catch (const Refusal& r) {
    Refused(r);
  }
  return out;
}

void SqliteSession::SetMergeRebuilds(bool on) {
  impl_->conn.set_merge_rebuilds(on);
}

std::string SqliteSession::QuickCheck() const {
  sqlite3* db = impl_->conn.handle();
  sqlite3_stmt* check = nullptr;
  int rc = sqlite3_prepare_v2(db, "PRAGMA quick_check(1)", -1, &check, nullptr);
  std::string first;
  if (rc == SQLITE_OK) {
    while ((rc = sqlite3_step(check)) == SQLITE_ROW) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(check, 0));
      if (first.empty() && text != nullptr) first = text;
    }
  }
  if (rc != SQLITE_DONE) first = sqlite3_errmsg(db);
  sqlite3_finalize(check);
  return first;
}

namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A prepared statement of the raw connection, finalised at the end of its scope.
class Rows {
 public:
  Rows(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v2(db, sql, -1, &st_, nullptr) != SQLITE_OK) {
      const std::string message = sqlite3_errmsg(db);
      sqlite3_finalize(st_);
      Refused(message);
    }
  }
  ~Rows() { sqlite3_finalize(st_); }
  Rows(const Rows&) = delete;
  Rows& operator=(const Rows&) = delete;
  Rows& Bind(int i, const std::string& v) {
    sqlite3_bind_text(st_, i, v.c_str(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  bool Next() { return sqlite3_step(st_) == SQLITE_ROW; }
  std::string Text(int i) const {
    const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st_, i));
    return t == nullptr ? std::string() : std::string(t);
  }
  int64_t Int(int i) const { return sqlite3_column_int64(st_, i); }

 private:
  sqlite3_stmt* st_ = nullptr;
};

// A name as an SQLite text literal.
std::string Quoted(const std::string& name) {
  std::string out = "'";
  for (char c : name) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

// A table's columns as its definition spells them, and its primary key's in key order.
struct TableColumns {
  std::map<std::string, std::string> by_lower;  // lower-case name -> name
  std::map<int64_t, std::string> key;           // position in the primary key -> name
};

// The relations, read from SQLite's own lists. SQLite keeps neither a relation's name nor a
// disabled one, so those come from the layer's record of relations; the columns, the referenced
// table and the delete action of an enabled relation come from pragma_foreign_key_list, the names
// of columns as each table's definition spells them from pragma_table_info. The result is what the
// views give: columns that no longer exist are left out, a relation without referenced columns
// refers to the other table's primary key.
}  // namespace

std::vector<SqliteSession::Relation> SqliteSession::Relations() const {
  sqlite3* db = impl_->conn.handle();
  std::vector<Relation> out;
  {
    Rows present(db,
                 "SELECT 1 FROM main.sqlite_schema WHERE type = 'table' AND name = "
                 "'dbu_meta_foreign_keys'");
    if (!present.Next()) return out;
  }
  std::map<std::string, TableColumns> tables;  // lower-case table name -> its columns
  auto columns_of = [&](const std::string& table) -> const TableColumns& {
    auto [it, fresh] = tables.try_emplace(Lower(table));
    if (fresh) {
      Rows q(db, ("PRAGMA main.table_info(" + Quoted(table) + ")").c_str());
      while (q.Next()) {  // cid, name, type, notnull, dflt_value, pk
        it->second.by_lower[Lower(q.Text(1))] = q.Text(1);
        if (q.Int(5) > 0) it->second.key[q.Int(5)] = q.Text(1);
      }
    }
    return it->second;
  };
  // SQLite's enabled relations of a table: lower-case referenced table and columns -> the
  // referenced columns ("" for the primary key) and the delete action.
  using Enabled =
      std::map<std::pair<std::string, std::string>, std::pair<std::string, std::string>>;
  std::map<std::string, Enabled> enabled;
  auto enabled_of = [&](const std::string& table) -> const Enabled& {
    auto [it, fresh] = enabled.try_emplace(Lower(table));
    if (fresh) {
      // id, seq, table, from, to, on_update, on_delete, match; a relation's rows by seq.
      Rows q(db, ("PRAGMA main.foreign_key_list(" + Quoted(table) + ")").c_str());
      struct Listed {
        std::string ref, from, to, on_delete;
      };
      std::map<int64_t, Listed> listed;
      while (q.Next()) {
        Listed& l = listed[q.Int(0)];
        l.ref = q.Text(2);
        l.on_delete = q.Text(6);
        l.from += std::string(l.from.empty() ? "" : "\x1f") + q.Text(3);
        if (!q.Text(4).empty()) l.to += std::string(l.to.empty() ? "" : "\x1f") + q.Text(4);
      }
      for (const auto& [id, l] : listed)
        it->second[{Lower(l.ref), Lower(l.from)}] = {l.to, l.on_delete};
    }
    return it->second;
  };
  auto split = [](const std::string& list) {
    std::vector<std::string> out;
    if (list.empty()) return out;
    size_t b = 0;
    for (size_t e; (e = list.find('\x1f', b)) != std::string::npos; b = e + 1) {
      out.push_back(list.substr(b, e - b));
    }
    out.push_back(list.substr(b));
    return out;
  };
  Rows q(db,
         "SELECT f.name, p.name, r.name, f.columns, f.ref_columns, f.on_delete, f.enabled FROM "
         "main.dbu_meta_foreign_keys f JOIN main.sqlite_schema p ON p.type = 'table' AND p.name "
         "= f.table_name COLLATE NOCASE JOIN main.sqlite_schema r ON r.type = 'table' AND "
         "r.name = f.ref_table COLLATE NOCASE");
  while (q.Next()) {
    const std::string parent_table = q.Text(1), referenced_table = q.Text(2);
    std::string columns = q.Text(3), ref_columns = q.Text(4), on_delete = q.Text(5);
    if (q.Int(6) != 0) {
      const Enabled& sqlite_has = enabled_of(parent_table);
      // What the layer recorded stands where the definition lacks the relation, as in the views.
      if (auto it = sqlite_has.find({Lower(referenced_table), Lower(columns)});
          it != sqlite_has.end()) {
        ref_columns = it->second.first;
        on_delete = it->second.second;
      }
    }
    const TableColumns& pc = columns_of(parent_table);
    const TableColumns& rc = columns_of(referenced_table);
    const std::vector<std::string> from = split(columns), to = split(ref_columns);
    Relation relation{q.Text(0), parent_table,           referenced_table, {},
                      {},        on_delete == "CASCADE", q.Int(6) != 0};
    for (size_t i = 0; i < from.size(); ++i) {
      auto p = pc.by_lower.find(Lower(from[i]));
      if (p == pc.by_lower.end()) continue;
      std::string r;
      if (to.empty()) {
        auto k = rc.key.find(static_cast<int64_t>(i) + 1);
        if (k == rc.key.end()) continue;
        r = k->second;
      } else {
        if (i >= to.size()) continue;
        auto c = rc.by_lower.find(Lower(to[i]));
        if (c == rc.by_lower.end()) continue;
        r = c->second;
      }
      relation.columns.push_back(p->second);
      relation.referenced_columns.push_back(r);
    }
    out.push_back(std::move(relation));
  }
  return out;
}

sqlite::Connection& SqliteSession::LayerConnection() {
  return impl_->conn;
}

}  // namespace dbu::platform
