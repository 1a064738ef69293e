// Translation of T-SQL statements and expressions into SQLite SQL.
//
// Works on tokens only, so literals, bracketed names and comments are never touched. Expressions:
// `dbo.` prefixes dropped, [names] and #temp names quoted, N'' literals made plain, @variables
// lower-cased (SQLite parameter names are case-sensitive, T-SQL variable names are not), TOP n
// turned into LIMIT n at the end of its own SELECT (also in subqueries), ISNULL/LEFT/RIGHT/
// SUBSTRING calls renamed, CAST and CONVERT types mapped, the catalogue names mapped to the
// catalogue views. Statements: CREATE/ALTER TABLE parsed into the table model (the session builds
// the SQLite DDL or runs a rebuild), CREATE INDEX without CLUSTERED/INCLUDE/WITH/ON, DROP INDEX i
// ON t, CREATE VIEW, UPDATE ... FROM, SELECT ... INTO. Anything else raises Refusal naming it.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/sqlite/tsql_ast.h"
#include "platform/sqlite/tsql_lexer.h"

namespace dbu::platform::tsql {

class Rewriter {
 public:
  explicit Rewriter(const std::vector<Token>& toks) : t_(toks) {}

  // Token ranges [first, second) left out of a rewrite, in ascending order.
  using Cuts = std::vector<std::pair<size_t, size_t>>;

  // Rewrites tokens [b, e) as an SQLite expression or statement text, leaving out `cuts`.
  std::string Expr(size_t b, size_t e, const Cuts* cuts = nullptr) const;

  // Translates the plain statement in tokens [b, e).
  Action Statement(size_t b, size_t e) const;

  // Parses a data type starting at token i (advancing i) and returns its normalised form
  // ("int", "varchar(50)", "nvarchar(max)", "decimal(18,2)"). Refuses an unknown type.
  std::string ParseType(size_t& i, size_t e) const;

  // Index of the ')' matching the '(' at token i; refuses when unbalanced before e.
  size_t MatchParen(size_t i, size_t e) const;

 private:
  Action CreateTable(size_t i, size_t e, uint32_t line) const;
  Action AlterTable(size_t i, size_t e, uint32_t line) const;
  Action CreateIndex(size_t b, size_t i, size_t e) const;
  Action Select(size_t b, size_t e) const;
  Action View(size_t i, size_t e, uint32_t line, bool replace) const;
  Action Update(size_t b, size_t e) const;
  ColumnDef ParseColumn(size_t& i, size_t e, TableDef* table) const;
  ForeignKeyDef ParseReferences(size_t& i, size_t e) const;
  std::vector<std::string> ParseNameList(size_t& i, size_t e, bool keep_order) const;
  std::string ParseObjectName(size_t& i, size_t e, bool* temp = nullptr) const;
  std::string ParseDefault(size_t& i, size_t e) const;
  void SkipIndexOptions(size_t& i, size_t e) const;

  const std::vector<Token>& t_;
};

// SQLite's type for a normalised T-SQL type when used in CAST: "INTEGER", "REAL", "TEXT".
// Empty for the date types (they go through dbu_datetime).
std::string CastTarget(const std::string& type);

// Is the normalised type a text type (compared case-insensitively)?
bool IsTextType(const std::string& type);

// Quotes a name for SQLite: "name" with embedded quotes doubled.
std::string QuoteName(std::string_view name);

// Quotes a text for SQLite: 'text' with embedded quotes doubled.
std::string QuoteText(std::string_view text);

}  // namespace dbu::platform::tsql
