// Tokenizer: literals, names and comments stay whole; lines and GO separators are known.
#include "platform/sqlite/tsql_lexer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dbu::platform::tsql {
namespace {

std::string Kinds(std::string_view text) {
  std::string out;
  for (const Token& t : Tokenize(text)) {
    static const char* kNames[] = {"W", "Q", "S", "N", "V", "@@", "O", "E"};
    out += std::string(kNames[static_cast<int>(t.kind)]) + ":" + std::string(t.text) + " ";
  }
  return out;
}

TEST(Lexer, TokensOfTheForms) {
  EXPECT_EQ(
      Kinds("SELECT [a]]b], N'x''y' -- c\n/* /* nested */ */ @v, @@ROWCOUNT, #t.x>=1.5e3"),
      "W:SELECT Q:[a]]b] O:, S:N'x''y' V:@v O:, @@:@@ROWCOUNT O:, W:#t O:. W:x O:>= N:1.5e3 E: ");
  EXPECT_EQ(Kinds("ddAuthorisationGültigVon"), "W:ddAuthorisationGültigVon E: ");
}

TEST(Lexer, ValuesOfNamesAndLiterals) {
  const auto toks = Tokenize("[a]]b] \"c\"\"d\" N'it''s' 'x'");
  EXPECT_EQ(NameOf(toks[0]), "a]b");
  EXPECT_EQ(NameOf(toks[1]), "c\"d");
  EXPECT_EQ(StringValue(toks[2]), "it's");
  EXPECT_EQ(StringValue(toks[3]), "x");
}

TEST(Lexer, LinesAndGoSeparators) {
  const auto toks = Tokenize("SELECT 1\r\nGO\r\n  SELECT 'GO\nx' AS go\n");
  ASSERT_EQ(toks.size(), 8u);
  EXPECT_TRUE(toks[2].go_line);
  EXPECT_EQ(toks[3].line, 3u);
  EXPECT_EQ(toks[4].line, 3u);
  EXPECT_FALSE(toks[6].go_line);
}

TEST(Lexer, UnterminatedPiecesAreErrors) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {{"SELECT 'abc", "unterminated string literal at line 1"},
                        {"SELECT\n[abc", "unterminated quoted name at line 2"},
                        {"/* open", "unterminated comment at line 1"},
                        {"SELECT ?", "unexpected character '?' at line 1"}};
  for (const auto& c : cases) {
    try {
      Tokenize(c.text);
      ADD_FAILURE() << c.text;
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

}  // namespace
}  // namespace dbu::platform::tsql
