// Fuzz target: the T-SQL layer's lexer, parser and translator, without a database.
//
// CompileBatch either returns a program or raises Refusal; any other exception escapes and ends
// the run like a crash, since the session turns only Refusal into the user's error message. The
// text of every CREATE PROCEDURE in the program goes through CompileProcedure (what the session
// does on EXEC), and the translator also renders the whole token stream as one expression,
// reaching its branches with inputs the parser would not hand it.
#include <string>

#include "fuzz/fuzz_target.h"
#include "platform/database/tsql_lexer.h"
#include "platform/sqlite/tsql_translator.h"

namespace tsql = dbu::platform::tsql;

namespace {

void CompileProcedures(const std::vector<tsql::Step>& steps);

void CompileProcedures(const tsql::Step* s) {
  if (s == nullptr) return;
  if (const auto* create = std::get_if<tsql::step::CreateProcedure>(&s->node)) {
    try {
      CompileProcedures(tsql::CompileProcedure(create->text)->body.steps);
    } catch (const tsql::Refusal&) {
    }
  } else if (const auto* block = std::get_if<tsql::step::Block>(&s->node)) {
    CompileProcedures(block->body);
  } else if (const auto* cond = std::get_if<tsql::step::If>(&s->node)) {
    CompileProcedures(cond->then_branch.get());
    CompileProcedures(cond->else_branch.get());
  } else if (const auto* loop = std::get_if<tsql::step::While>(&s->node)) {
    CompileProcedures(loop->body.get());
  }
}

void CompileProcedures(const std::vector<tsql::Step>& steps) {
  for (const auto& s : steps) CompileProcedures(&s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    CompileProcedures(tsql::CompileBatch(text)->steps);
  } catch (const tsql::Refusal&) {
  }

  std::vector<tsql::Token> toks;
  try {
    toks = tsql::Tokenize(text);
  } catch (const tsql::Refusal&) {
    return 0;
  }
  const auto end = static_cast<uint32_t>(toks.size() - 1);  // the End token
  if (end == 0) return 0;
  try {
    (void)tsql::TranslateTokens(toks, {0, end});
  } catch (const tsql::Refusal&) {
  }
  return 0;
}
