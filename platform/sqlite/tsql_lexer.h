// Tokenizer for the T-SQL the product writes.
//
// Splits a batch into tokens that point into the batch text (no copies): words, [bracketed] and
// "quoted" names, '...' and N'...' literals, numbers, @variables, @@names, operators. Comments and
// white space are dropped, but every token keeps its byte offset and line so that the parser can
// cut out original text (procedure bodies) and errors can name the line. Everything downstream
// works on tokens, so nothing is ever rewritten inside a literal, a bracketed name or a comment.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dbu::platform::tsql {

enum class TokKind : uint8_t {
  Word,      // keyword or plain identifier (may start with '#' for temp tables)
  Quoted,    // [name] or "name"; `text` holds the raw token including the delimiters
  String,    // '...' or N'...'; `text` holds the raw token including N and quotes
  Number,    // 12, 1.5, 0x1F, 1e3
  Variable,  // @name
  SysVar,    // @@name
  Op,        // punctuation and operators: ( ) , . ; = <> != <= >= + - * / % < > ~ & | ^ ::
  End        // end of the batch
};

struct Token {
  TokKind kind = TokKind::End;
  std::string_view text;
  uint32_t offset = 0;   // byte offset in the batch
  uint32_t line = 1;     // 1-based line in the batch
  bool go_line = false;  // a Word "GO" standing alone on its line (batch separator)
};

// Tokenizes `text`. The tokens point into `text`, which must outlive them.
// Raises std::invalid_argument for an unterminated literal, name or comment (the message names
// the line).
std::vector<Token> Tokenize(std::string_view text);

// ASCII case-insensitive comparison of a token text with a keyword (keywords are ASCII).
bool IEquals(std::string_view a, std::string_view b);

// Is the token the keyword `kw` (a Word, compared ASCII case-insensitively)?
inline bool IsKw(const Token& t, std::string_view kw) {
  return t.kind == TokKind::Word && IEquals(t.text, kw);
}
inline bool IsOp(const Token& t, std::string_view op) {
  return t.kind == TokKind::Op && t.text == op;
}

// The name a Word or Quoted token stands for: brackets/quotes removed, doubled ]] or "" undone.
std::string NameOf(const Token& t);

// The value of a String token: quotes and the N prefix removed, doubled '' undone.
std::string StringValue(const Token& t);

// Lower-cases ASCII letters only (T-SQL keywords and variable names).
std::string AsciiLower(std::string_view s);

}  // namespace dbu::platform::tsql
