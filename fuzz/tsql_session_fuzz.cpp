// Fuzz target: a batch run through the SQLite session on a private in-memory database: the
// parser, the interpreter (control flow, variables, EXEC, procedures) and the table operations.
//
// A SessionError is the session's answer to a bad batch; any other exception escapes and counts
// as a crash. Work per input is bounded: SQLite is interrupted after a fixed number of virtual
// machine steps, the statement observer stops the batch after a fixed number of statements (an
// endless interpreted loop of cheap statements spends few steps per statement), and a value may
// not exceed 1 MB.
#include <sqlite3.h>

#include <string>

#include "fuzz/fuzz_target.h"
#include "platform/database/session.h"
#include "platform/sqlite/sqlite_session.h"

namespace {

constexpr int kStepsPerCallback = 1000;
constexpr int kCallbacks = 20000;      // 2e7 steps in all
constexpr int kMaxStatements = 20000;  // the practice schema as one batch runs about 400
constexpr int kMaxValueBytes = 1 << 20;

struct StatementBudgetSpent {};

int OnProgress(void* budget) {
  int& left = *static_cast<int*>(budget);
  return --left < 0 ? 1 : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  int budget = kCallbacks;
  int statements = 0;
  dbu::platform::SqliteSession::Options options;
  options.after_each_statement = [&statements] {
    if (++statements > kMaxStatements) throw StatementBudgetSpent{};
  };
  options.opened = [&budget](sqlite3* db) {
    sqlite3_progress_handler(db, kStepsPerCallback, &OnProgress, &budget);
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, kMaxValueBytes);
  };
  dbu::platform::SqliteSession session(":memory:", dbu::platform::SqliteSession::Mode::ReadWrite,
                                       std::move(options));
  try {
    session.Execute(text);
  } catch (const dbu::platform::SessionError&) {
  } catch (const StatementBudgetSpent&) {
  }
  // The session must still answer after whatever the batch did.
  if (budget >= 0 && statements <= kMaxStatements) {
    try {
      (void)session.Query("SELECT 1", 1);
    } catch (const dbu::platform::SessionError&) {
    }
  }
  return 0;
}
