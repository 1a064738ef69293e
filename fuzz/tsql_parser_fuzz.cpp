// Fuzz target: the T-SQL layer's tokenizer, batch parser and rewriter, without a database.
//
// ParseBatch either returns a statement tree or raises Refusal; any other exception escapes and
// ends the run like a crash, since the session turns only Refusal into the user's error message.
// The text of every CREATE PROCEDURE in the tree goes through ParseProcedure (what the session
// does on EXEC), and the rewriter also sees the whole token stream as one statement and as one
// expression, reaching its branches with inputs the statement splitter would not hand it.
#include <string>

#include "fuzz/fuzz_target.h"
#include "platform/sqlite/tsql_lexer.h"
#include "platform/sqlite/tsql_parser.h"
#include "platform/sqlite/tsql_rewriter.h"

namespace tsql = dbu::platform::tsql;

namespace {

void ParseProcedures(const std::vector<std::unique_ptr<tsql::Stmt>>& stmts) {
  for (const auto& s : stmts) {
    if (s->kind == tsql::StmtKind::CreateProcedure) {
      try {
        std::unique_ptr<tsql::Procedure> p = tsql::ParseProcedure(s->proc_text);
        ParseProcedures(p->body.stmts);
      } catch (const tsql::Refusal&) {
      }
    }
    ParseProcedures(s->body);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    std::unique_ptr<tsql::Program> program = tsql::ParseBatch(text);
    ParseProcedures(program->stmts);
  } catch (const tsql::Refusal&) {
  }

  std::vector<tsql::Token> toks;
  try {
    toks = tsql::Tokenize(text);
  } catch (const std::invalid_argument&) {
    return 0;
  }
  const size_t end = toks.size() - 1;  // the End token
  if (end == 0) return 0;
  const tsql::Rewriter rewriter(toks);
  try {
    (void)rewriter.Statement(0, end);
  } catch (const tsql::Refusal&) {
  }
  try {
    (void)rewriter.Expr(0, end);
  } catch (const tsql::Refusal&) {
  }
  return 0;
}
