// Lexer for the T-SQL the product writes (see tsql_lexer.h).
#include "platform/database/tsql_lexer.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace dbu::platform::tsql {

namespace {

struct Keyword {
  std::string_view text;
  Kw kw;
  bool starts_statement;
};

// Built from the same macro list as Kw, so entry i holds the keyword whose enumerator is i + 1
// (None is 0); StartsStatement depends on this.
constexpr Keyword kKeywords[] = {
#define DBU_TSQL_KEYWORD_ROW(id, text, starts) {text, Kw::id, starts},
    DBU_TSQL_KEYWORDS(DBU_TSQL_KEYWORD_ROW)
#undef DBU_TSQL_KEYWORD_ROW
};

constexpr bool KeywordsSorted() {
  for (size_t i = 1; i < std::size(kKeywords); ++i) {
    if (!(kKeywords[i - 1].text < kKeywords[i].text)) return false;
  }
  return true;
}
// KeywordOf searches this table with lower_bound, so an entry out of ASCII order fails the build
// here rather than being missed at run time.
static_assert(KeywordsSorted(), "the keyword table is searched by halves");

// A word longer than this is no keyword; the check in KeywordOf also keeps the copy into its fixed
// buffer in bounds.
constexpr size_t kLongestKeyword = 16;

// Every token with an opening and a closing mark: literals, quoted names and comments. Tried in
// this order, so "--" and "N'" win over the operator '-' and the word N.
struct Delimiter {
  std::string_view open;  // a letter in it matches either case (N' and n')
  std::string_view close;
  TokKind kind;
  const char* name;  // for "unterminated <name>"; null when the end of the text closes it too
  bool doubled;      // a doubled closing mark stands for itself: 'it''s', [a]]b]
  bool nests;        // /* /* */ */
};

constexpr Delimiter kDelimiters[] = {
    {"--", "\n", TokKind::Comment, nullptr, false, false},
    {"/*", "*/", TokKind::Comment, "comment", false, true},
    {"N'", "'", TokKind::String, "string literal", true, false},
    {"'", "'", TokKind::String, "string literal", true, false},
    {"[", "]", TokKind::Quoted, "quoted name", true, false},
    {"\"", "\"", TokKind::Quoted, "quoted name", true, false},
};

struct OperatorText {
  Op op;
  std::string_view text;
};

constexpr OperatorText kOperators[] = {
#define DBU_TSQL_OPERATOR_ENTRY(id, text) {Op::id, text},
    DBU_TSQL_OPERATORS(DBU_TSQL_OPERATOR_ENTRY)
#undef DBU_TSQL_OPERATOR_ENTRY
};

bool IsIdentStart(unsigned char c) {
  // Bytes from 0x80 up count as letters, so UTF-8 text of any alphabet stays inside one word; '#'
  // lets temp-table names like #t start a word.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '#' || c >= 0x80;
}
bool IsIdentChar(unsigned char c) {
  // '@' and '$' may follow but not start a word; a leading '@' is read as a variable instead.
  return IsIdentStart(c) || (c >= '0' && c <= '9') || c == '$' || c == '@';
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
char Upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

// Does `mark` stand at `at` in `text` (letters in either case)?
bool MarkAt(std::string_view text, size_t at, std::string_view mark) {
  // Every caller passes an offset no further than the text's end, so the subtraction cannot wrap.
  // Marks are written in upper case, and only the text side is folded.
  if (text.size() - at < mark.size()) return false;
  for (size_t k = 0; k < mark.size(); ++k) {
    if (Upper(text[at + k]) != mark[k]) return false;
  }
  return true;
}

}  // namespace

Kw KeywordOf(std::string_view word) {
  if (word.size() > kLongestKeyword) return Kw::None;
  char buf[kLongestKeyword];
  // The table holds upper-case texts, so the word is copied upper-cased: "select" is found as
  // SELECT.
  for (size_t i = 0; i < word.size(); ++i) buf[i] = Upper(word[i]);
  const std::string_view upper(buf, word.size());
  const auto* it =
      std::lower_bound(std::begin(kKeywords), std::end(kKeywords), upper,
                       [](const Keyword& k, std::string_view w) { return k.text < w; });
  return (it != std::end(kKeywords) && it->text == upper) ? it->kw : Kw::None;
}

bool StartsStatement(Kw kw) {
  if (kw == Kw::None) return false;
  // Indexes the table by enumerator minus one, which holds only while the table and Kw come from
  // the same list in the same order.
  return kKeywords[static_cast<size_t>(kw) - 1].starts_statement;
}

Token Lexer::Next() {
  const size_t n = text_.size();
  while (pos_ < n) {
    const char c = text_[pos_];
    // Newlines are counted here and inside delimited tokens, so every token's line stays right and
    // AloneOnLine knows where the current line begins.
    if (c == '\n') {
      NewLineAt(pos_++);
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
      ++pos_;
      continue;
    }
    Token tok;
    tok.offset = static_cast<uint32_t>(pos_);
    tok.line = line_;
    const size_t begin = pos_;
    if (ScanDelimited(tok)) {
      // A comment is consumed but not returned; the loop goes on to the token after it.
      if (tok.kind == TokKind::Comment) continue;
    } else if (c == '@') {
      // Two at signs make a system variable: @@ROWCOUNT is a SysVar, @id a Variable.
      const bool sys = pos_ + 1 < n && text_[pos_ + 1] == '@';
      pos_ += sys ? 2 : 1;
      while (pos_ < n && IsIdentChar(static_cast<unsigned char>(text_[pos_]))) ++pos_;
      tok.kind = sys ? TokKind::SysVar : TokKind::Variable;
    } else if (IsDigit(c) || (c == '.' && pos_ + 1 < n && IsDigit(text_[pos_ + 1]))) {
      ScanNumber();
      tok.kind = TokKind::Number;
    } else if (IsIdentStart(static_cast<unsigned char>(c))) {
      ScanWord(tok);
    } else if ((tok.op = ScanOperator()) != Op::None) {
      tok.kind = TokKind::Op;
    } else {
      throw Refusal(Refusal::Kind::Malformed, std::string("unexpected character '") + c + "'",
                    line_);
    }
    tok.text = text_.substr(begin, pos_ - begin);
    return tok;
  }
  // Past the end, every call builds the same empty End token at offset n, so repeated calls are
  // harmless.
  Token end;
  end.offset = static_cast<uint32_t>(n);
  end.line = line_;
  end.text = text_.substr(n, 0);
  return end;
}

// One loop for every kind of quote, bracket and comment.
bool Lexer::ScanDelimited(Token& tok) {
  const Delimiter* d = nullptr;
  for (const auto& candidate : kDelimiters) {
    if (MarkAt(text_, pos_, candidate.open)) {
      d = &candidate;
      break;
    }
  }
  if (d == nullptr) return false;
  // The refusal names the line where the token opened, not the line where the text ran out.
  const uint32_t start_line = line_;
  pos_ += d->open.size();
  int depth = 1;
  while (pos_ < text_.size()) {
    if (d->nests && MarkAt(text_, pos_, d->open)) {
      ++depth;
      pos_ += d->open.size();
    } else if (MarkAt(text_, pos_, d->close)) {
      // A doubled closing mark is part of the content: in 'it''s' the '' is skipped as a pair, and
      // the scan goes on to the final quote.
      if (d->doubled && MarkAt(text_, pos_ + d->close.size(), d->close)) {
        pos_ += 2 * d->close.size();
        continue;
      }
      // A line comment's closing newline is consumed with it, so it must be counted here as well.
      if (d->close == "\n") NewLineAt(pos_);
      pos_ += d->close.size();
      if (--depth == 0) break;
    } else {
      if (text_[pos_] == '\n') NewLineAt(pos_);
      ++pos_;
    }
  }
  // An unclosed line comment at the end of the text has no name and is accepted.
  if (depth != 0 && d->name != nullptr) {
    throw Refusal(Refusal::Kind::Malformed, std::string("unterminated ") + d->name, start_line);
  }
  tok.kind = d->kind;
  return true;
}

void Lexer::ScanNumber() {
  const size_t n = text_.size();
  // Hex literals such as 0x1F take only hex digits, with no fraction or exponent.
  if (text_[pos_] == '0' && pos_ + 1 < n && (text_[pos_ + 1] == 'x' || text_[pos_ + 1] == 'X')) {
    pos_ += 2;
    while (pos_ < n && std::isxdigit(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    return;
  }
  while (pos_ < n && IsDigit(text_[pos_])) ++pos_;
  if (pos_ < n && text_[pos_] == '.') {
    ++pos_;
    while (pos_ < n && IsDigit(text_[pos_])) ++pos_;
  }
  // An exponent is taken only when a digit follows the e or its sign. 1e3 and 1e-3 are one number
  // each, while in 1ex the e is left to start the next word.
  if (pos_ + 1 < n && (text_[pos_] == 'e' || text_[pos_] == 'E') &&
      (IsDigit(text_[pos_ + 1]) || ((text_[pos_ + 1] == '+' || text_[pos_ + 1] == '-') &&
                                    pos_ + 2 < n && IsDigit(text_[pos_ + 2])))) {
    pos_ += 2;
    while (pos_ < n && IsDigit(text_[pos_])) ++pos_;
  }
}

void Lexer::ScanWord(Token& tok) {
  const size_t begin = pos_;
  while (pos_ < text_.size() && IsIdentChar(static_cast<unsigned char>(text_[pos_]))) ++pos_;
  tok.kind = TokKind::Word;
  tok.kw = KeywordOf(text_.substr(begin, pos_ - begin));
  // GO separates batches only when it stands alone on its line.
  tok.go_line = tok.kw == Kw::Go && AloneOnLine(begin, pos_);
}

Op Lexer::ScanOperator() {
  // The longest operator at the position: "<>" before "<".
  for (const size_t size : {size_t{2}, size_t{1}}) {
    for (const auto& o : kOperators) {
      // Two-character operators are tried in a full pass before any single one, so "<>" is never
      // split into "<" and ">". At the end of the text substr returns fewer characters, so a
      // two-character compare there fails.
      if (o.text.size() == size && text_.substr(pos_, size) == o.text) {
        pos_ += size;
        return o.op;
      }
    }
  }
  return Op::None;
}

std::string_view OpText(Op op) {
  for (const auto& o : kOperators) {
    if (o.op == op) return o.text;
  }
  return {};
}

bool Lexer::AloneOnLine(size_t begin, size_t end) const {
  // Only spaces and tabs may precede the word on its line.
  for (size_t k = line_start_; k < begin; ++k) {
    if (text_[k] != ' ' && text_[k] != '\t') return false;
  }
  // After the word a carriage return is allowed too, so GO on a CRLF line still separates batches.
  for (size_t k = end; k < text_.size() && text_[k] != '\n'; ++k) {
    if (text_[k] != ' ' && text_[k] != '\t' && text_[k] != '\r') return false;
  }
  return true;
}

void Lexer::NewLineAt(size_t newline) {
  ++line_;
  // The start of the next line, read by AloneOnLine.
  line_start_ = newline + 1;
}

std::vector<Token> Tokenize(std::string_view text) {
  std::vector<Token> out;
  // A capacity guess of one token per four bytes; the vector grows if more are needed.
  out.reserve(text.size() / 4 + 4);
  Lexer lexer(text);
  do {
    out.push_back(lexer.Next());
  } while (out.back().kind != TokKind::End);
  return out;
}

size_t MatchParen(const std::vector<Token>& tokens, size_t open, size_t limit) {
  int depth = 0;
  // Depth starts at 0, and the '(' at open raises it to 1. For the tokens ( a ( b ) ) starting at
  // 0, the result is 5.
  for (size_t k = open; k < limit; ++k) {
    if (IsOp(tokens[k], Op::LParen)) {
      ++depth;
    } else if (IsOp(tokens[k], Op::RParen)) {
      if (--depth == 0) return k;
    }
  }
  // Reaching the limit with depth above zero throws, naming the line of the opening parenthesis.
  throw Unsupported("unbalanced parentheses", tokens[open].line);
}

std::string NameOf(const Token& t) {
  if (t.kind != TokKind::Quoted) return std::string(t.text);
  // A bracketed name closes with ']' and a quoted one with '"'; only that mark is undoubled.
  const char close = t.text.front() == '[' ? ']' : '"';
  std::string out;
  out.reserve(t.text.size());
  for (size_t i = 1; i + 1 < t.text.size(); ++i) {
    out.push_back(t.text[i]);
    // Skips the second of a doubled mark, so [a]]b] yields a]b. The i + 2 test keeps the final
    // delimiter out of any pair.
    if (t.text[i] == close && i + 2 < t.text.size() && t.text[i + 1] == close) ++i;
  }
  return out;
}

std::string StringValue(const Token& t) {
  std::string_view s = t.text;
  // The N prefix is dropped first so that the loop sees the quotes at both ends.
  if (!s.empty() && (s.front() == 'N' || s.front() == 'n')) s.remove_prefix(1);
  std::string out;
  out.reserve(s.size());
  for (size_t i = 1; i + 1 < s.size(); ++i) {
    out.push_back(s[i]);
    // 'it''s' yields it's; the closing quote is never taken as half of a pair.
    if (s[i] == '\'' && i + 2 < s.size() && s[i + 1] == '\'') ++i;
  }
  return out;
}

}  // namespace dbu::platform::tsql
