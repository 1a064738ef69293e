// Lexer: literals, names and comments stay whole; keywords are classified; lines and GO
// separators are known; malformed text is refused with its line.
#include "platform/database/tsql_lexer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dbu::platform::tsql {
namespace {

// Every token as kind:text, keywords marked with a '*'.
std::string Kinds(std::string_view text) {
  // The array is indexed by the kind's numeric value, so its order has to follow the declaration
  // order of TokKind. Reordering the enum shifts every letter in the expected strings below.
  static const char* kNames[] = {"W", "Q", "S", "N", "V", "@@", "O", "E", "C"};
  std::string out;
  for (const Token& t : Tokenize(text)) {
    // Each token is written as its letter, a '*' if it is a keyword, ':' and its text, then a
    // space. That is why every expected string ends with the End token as "E: " plus a trailing
    // blank.
    out += std::string(kNames[static_cast<int>(t.kind)]) + (t.kw != Kw::None ? "*" : "") + ":" +
           std::string(t.text) + " ";
  }
  return out;
}

struct TokenCase {
  const char* text;
  const char* tokens;
};

// Comments, nested block comments included, produce no token. A doubled ']' or quote stays inside
// its token, and "#t" lexes as a plain word followed by a '.' operator.
const TokenCase kTokenCases[] = {
    {"SELECT [a]]b], N'x''y' -- c\n/* /* nested */ */ @v, @@ROWCOUNT, #t.x>=1.5e3",
     "W*:SELECT Q:[a]]b] O:, S:N'x''y' V:@v O:, @@:@@ROWCOUNT O:, W:#t O:. W:x O:>= N:1.5e3 E: "},
    {"ddAuthorisationGültigVon", "W:ddAuthorisationGültigVon E: "},
    // Keywords in any case; a bracketed or quoted keyword is a name; a longer word is none.
    {"select From [WHERE] \"on\" SELECTED n'x' 0x1F 2e-3 .5",
     "W*:select W*:From Q:[WHERE] Q:\"on\" W:SELECTED S:n'x' N:0x1F N:2e-3 N:.5 E: "},
    // The longest operator wins; a comment ends the line only.
    {"a<>b!=c::d||e--x\nf/**/g", "W:a O:<> W:b O:!= W:c O::: W:d O:|| W:e W:f W:g E: "},
    // Statement words and the others the parser switches over.
    {"IF ELSE BEGIN END EXEC TRAN ISNULL",
     "W*:IF W*:ELSE W*:BEGIN W*:END W*:EXEC W*:TRAN W:ISNULL E: "},
};

TEST(Lexer, TokensOfTheForms) {
  for (const auto& c : kTokenCases) EXPECT_EQ(Kinds(c.text), c.tokens) << c.text;
}

// Each operator carries its kind, the longest one at a place wins, and the kind gives its text
// back; no other token is an operator.
TEST(Lexer, OperatorKinds) {
  struct Case {
    const char* text;
    std::vector<Op> ops;
  };
  const Case cases[] = {
      {"( ) , . ; = < > + - * / % ~ & | ^ ! :",
       {Op::LParen, Op::RParen, Op::Comma, Op::Dot, Op::Semicolon, Op::Eq, Op::Lt, Op::Gt, Op::Plus,
        Op::Minus, Op::Star, Op::Slash, Op::Percent, Op::Tilde, Op::Amp, Op::Bar, Op::Caret,
        Op::Bang, Op::Colon}},
      {"<> != <= >= !< !> :: ||",
       {Op::Ne, Op::BangEq, Op::Le, Op::Ge, Op::NotLt, Op::NotGt, Op::ColonColon, Op::Concat}},
      {"a<>=b", {Op::None, Op::Ne, Op::Eq, Op::None}},
      {"'+' [-] \"*\" @v -- +\n/* ( */ 1", {Op::None, Op::None, Op::None, Op::None, Op::None}},
  };
  for (const auto& c : cases) {
    std::vector<Op> ops;
    for (const Token& t : Tokenize(c.text)) {
      // End is not collected, so each expected list holds only the tokens of the text itself.
      if (t.kind == TokKind::End) break;
      ops.push_back(t.op);
      if (t.op != Op::None) {
        EXPECT_EQ(OpText(t.op), t.text) << c.text;
      }
    }
    EXPECT_EQ(ops, c.ops) << c.text;
  }
  EXPECT_EQ(OpText(Op::None), "");
}

TEST(Lexer, KeywordKindsAndStatementStarts) {
  struct Case {
    const char* word;
    Kw kw;
    bool starts;
  };
  // Lookup ignores case and covers underscored keywords. Only some keywords start a statement
  // (WITH and UNION do not), and an unknown word gives Kw::None, which starts nothing.
  const Case cases[] = {{"select", Kw::Select, true},
                        {"INSERT", Kw::Insert, true},
                        {"Union", Kw::Union, false},
                        {"TEXTIMAGE_ON", Kw::TextimageOn, false},
                        {"view_metadata", Kw::ViewMetadata, false},
                        {"WAITFOR", Kw::Waitfor, true},
                        {"with", Kw::With, false},
                        {"tAuftrag", Kw::None, false},
                        {"GOTO", Kw::Goto, true}};
  for (const auto& c : cases) {
    EXPECT_EQ(KeywordOf(c.word), c.kw) << c.word;
    EXPECT_EQ(StartsStatement(c.kw), c.starts) << c.word;
  }
}

TEST(Lexer, ValuesOfNamesAndLiterals) {
  // Tokens 0 and 1 are quoted names, and tokens 2 and 3 are string literals. The N prefix and the
  // enclosing quotes are dropped, and each doubled closing character becomes one.
  const auto toks = Tokenize("[a]]b] \"c\"\"d\" N'it''s' 'x'");
  EXPECT_EQ(NameOf(toks[0]), "a]b");
  EXPECT_EQ(NameOf(toks[1]), "c\"d");
  EXPECT_EQ(StringValue(toks[2]), "it's");
  EXPECT_EQ(StringValue(toks[3]), "x");
}

TEST(Lexer, LinesAndGoSeparators) {
  // The tokens are SELECT 1 GO SELECT, the two-line string, AS go GO go, and End: ten in all. Each
  // CRLF counts as one line break, and the string carries the line it starts on.
  const auto toks = Tokenize("SELECT 1\r\nGO\r\n  SELECT 'GO\nx' AS go\n/* a\nb */ GO -- c\n go");
  // ASSERT rather than EXPECT, so the indexing below stays in range.
  ASSERT_EQ(toks.size(), 10u);
  EXPECT_TRUE(toks[2].go_line);
  EXPECT_EQ(toks[3].line, 3u);
  EXPECT_EQ(toks[4].line, 3u);
  EXPECT_FALSE(toks[6].go_line) << "GO after other words on its line";
  EXPECT_EQ(toks[7].line, 6u);
  EXPECT_FALSE(toks[7].go_line) << "GO after a comment on its line";
  EXPECT_TRUE(toks[8].go_line) << "lower case, indented";
  EXPECT_EQ(toks[8].line, 7u);
}

TEST(Lexer, OneTokenPerCallAndEndForever) {
  Lexer lexer("a /* x */ 'b'");
  EXPECT_EQ(lexer.Next().text, "a");
  // The block comment between the two tokens is skipped within this single Next call.
  EXPECT_EQ(lexer.Next().text, "'b'");
  EXPECT_EQ(lexer.Next().kind, TokKind::End);
  // Calling past the end keeps returning End rather than failing.
  EXPECT_EQ(lexer.Next().kind, TokKind::End);
}

TEST(Lexer, MalformedTextIsRefusedWithItsLine) {
  struct Case {
    const char* text;
    const char* message;
    uint32_t line;
  };
  const Case cases[] = {{"SELECT 'abc", "unterminated string literal", 1},
                        {"/* open", "unterminated comment", 1},
                        {"SELECT ?", "unexpected character '?'", 1},
                        {"SELECT\nN'abc\n", "unterminated string literal", 2},
                        {"SELECT\n[abc", "unterminated quoted name", 2},
                        {"SELECT \"abc", "unterminated quoted name", 1},
                        {"\n\n/* open /* nested */", "unterminated comment", 3},
                        {"SELECT 1\n\n ?", "unexpected character '?'", 3}};
  for (const auto& c : cases) {
    try {
      Tokenize(c.text);
      ADD_FAILURE() << c.text;
    } catch (const Refusal& r) {
      EXPECT_EQ(r.kind, Refusal::Kind::Malformed) << c.text;
      EXPECT_EQ(r.message, c.message) << c.text;
      EXPECT_EQ(r.line, c.line) << c.text;
      // For a Malformed refusal, Describe adds the prefix and " at line N" instead of the
      // parenthesized line form.
      EXPECT_EQ(Describe(r), "Not supported by the SQLite T-SQL layer: " + std::string(c.message) +
                                 " at line " + std::to_string(c.line));
    }
  }
}

TEST(Lexer, CursorStopsAtItsLimit) {
  const auto toks = Tokenize("a ( b ) c");
  // The limit is exclusive, so the cursor covers indices 0 to 3 and never reaches c.
  Cursor c(toks, 0, 4);  // a ( b )
  EXPECT_TRUE(c.Has(3));
  EXPECT_FALSE(c.Has(4));
  c.Skip(1);
  // From the '(' at index 1, MatchParen returns 3, the index of the matching ')'.
  EXPECT_EQ(c.MatchParen(), 3u);
  c.Seek(4);
  EXPECT_TRUE(c.AtEnd());
  EXPECT_EQ(c.Peek().kind, TokKind::End);
  EXPECT_EQ(c.Peek().text, "c") << "the stand-in names the token at the limit";
  EXPECT_EQ(c.Take().kind, TokKind::End);
  // Take at the limit returns End without advancing the position.
  EXPECT_EQ(c.pos(), 4u) << "no step past the limit";
  try {
    // Limit 3 cuts off the ')', so the '(' at index 1 has no match inside the range and MatchParen
    // raises a Refusal.
    Cursor open(toks, 1, 3);  // ( b
    open.MatchParen();
    ADD_FAILURE() << "unbalanced";
  } catch (const Refusal& r) {
    EXPECT_EQ(r.message, "unbalanced parentheses");
  }
}

}  // namespace
}  // namespace dbu::platform::tsql
