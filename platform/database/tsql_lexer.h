// Lexer for the T-SQL the product writes: text -> tokens, one token per call.
//
// Tokens point into the batch text (no copies): words, [bracketed] and "quoted" names, '...' and
// N'...' literals, numbers, @variables, @@names, operators. A word that is a keyword carries its
// kind, so the parser and the translator switch over keyword kinds instead of comparing texts.
// Comments and white space are dropped, but every token keeps its byte offset and line, so that
// the parser can cut out original text (procedure bodies) and refusals can name the line.
// Everything downstream works on tokens, so nothing is ever rewritten inside a literal, a
// bracketed name or a comment; the parser and the translator read them through one Cursor.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "component/runtime/convert.h"
#include "platform/database/tsql_refusal.h"

namespace dbu::platform::tsql {

// The keywords the layer reads, in ASCII order of their text; the flag says whether the keyword
// begins a statement (T-SQL needs no semicolons: the next statement begins at such a word).
// clang-format off
#define DBU_TSQL_KEYWORDS(X) \
  X(Action, "ACTION", false) \
  X(Add, "ADD", false) \
  X(All, "ALL", false) \
  X(Alter, "ALTER", true) \
  X(As, "AS", false) \
  X(Asc, "ASC", false) \
  X(Backup, "BACKUP", true) \
  X(Begin, "BEGIN", true) \
  X(Break, "BREAK", true) \
  X(Bulk, "BULK", true) \
  X(Cascade, "CASCADE", false) \
  X(Case, "CASE", false) \
  X(Cast, "CAST", false) \
  X(Check, "CHECK", false) \
  X(Checkpoint, "CHECKPOINT", true) \
  X(Close, "CLOSE", true) \
  X(Clustered, "CLUSTERED", false) \
  X(Collate, "COLLATE", false) \
  X(Column, "COLUMN", false) \
  X(Commit, "COMMIT", true) \
  X(Constraint, "CONSTRAINT", false) \
  X(Continue, "CONTINUE", true) \
  X(Convert, "CONVERT", false) \
  X(Create, "CREATE", true) \
  X(Cursor, "CURSOR", false) \
  X(Dbcc, "DBCC", true) \
  X(Deallocate, "DEALLOCATE", true) \
  X(Declare, "DECLARE", true) \
  X(Default, "DEFAULT", false) \
  X(Delete, "DELETE", true) \
  X(Deny, "DENY", true) \
  X(Desc, "DESC", false) \
  X(Distinct, "DISTINCT", false) \
  X(Distributed, "DISTRIBUTED", false) \
  X(Drop, "DROP", true) \
  X(Else, "ELSE", true) \
  X(Encryption, "ENCRYPTION", false) \
  X(End, "END", true) \
  X(Except, "EXCEPT", false) \
  X(Exec, "EXEC", true) \
  X(Execute, "EXECUTE", true) \
  X(Exists, "EXISTS", false) \
  X(Fetch, "FETCH", true) \
  X(FilestreamOn, "FILESTREAM_ON", false) \
  X(For, "FOR", false) \
  X(Foreign, "FOREIGN", false) \
  X(From, "FROM", false) \
  X(Go, "GO", false) \
  X(Goto, "GOTO", true) \
  X(Grant, "GRANT", true) \
  X(Group, "GROUP", false) \
  X(Having, "HAVING", false) \
  X(Identity, "IDENTITY", false) \
  X(If, "IF", true) \
  X(Include, "INCLUDE", false) \
  X(Index, "INDEX", false) \
  X(Insert, "INSERT", true) \
  X(Intersect, "INTERSECT", false) \
  X(Into, "INTO", false) \
  X(Key, "KEY", false) \
  X(Kill, "KILL", true) \
  X(Max, "MAX", false) \
  X(Merge, "MERGE", true) \
  X(No, "NO", false) \
  X(Nocheck, "NOCHECK", false) \
  X(Nonclustered, "NONCLUSTERED", false) \
  X(Not, "NOT", false) \
  X(Null, "NULL", false) \
  X(Off, "OFF", false) \
  X(On, "ON", false) \
  X(Open, "OPEN", true) \
  X(OpenDataSource, "OPENDATASOURCE", false) \
  X(OpenQuery, "OPENQUERY", false) \
  X(OpenRowset, "OPENROWSET", false) \
  X(OpenXml, "OPENXML", false) \
  X(Option, "OPTION", false) \
  X(Or, "OR", false) \
  X(Order, "ORDER", false) \
  X(Out, "OUT", false) \
  X(Output, "OUTPUT", false) \
  X(Percent, "PERCENT", false) \
  X(Primary, "PRIMARY", false) \
  X(Print, "PRINT", true) \
  X(Proc, "PROC", false) \
  X(Procedure, "PROCEDURE", false) \
  X(Raiserror, "RAISERROR", true) \
  X(Readonly, "READONLY", false) \
  X(Reconfigure, "RECONFIGURE", true) \
  X(References, "REFERENCES", false) \
  X(Replication, "REPLICATION", false) \
  X(Restore, "RESTORE", true) \
  X(Return, "RETURN", true) \
  X(Revoke, "REVOKE", true) \
  X(Rollback, "ROLLBACK", true) \
  X(Rowguidcol, "ROWGUIDCOL", false) \
  X(Save, "SAVE", true) \
  X(Schemabinding, "SCHEMABINDING", false) \
  X(Select, "SELECT", true) \
  X(Set, "SET", true) \
  X(Setuser, "SETUSER", true) \
  X(Shutdown, "SHUTDOWN", true) \
  X(Sparse, "SPARSE", false) \
  X(Table, "TABLE", false) \
  X(TextimageOn, "TEXTIMAGE_ON", false) \
  X(Throw, "THROW", true) \
  X(Top, "TOP", false) \
  X(Tran, "TRAN", false) \
  X(Transaction, "TRANSACTION", false) \
  X(Truncate, "TRUNCATE", true) \
  X(Try, "TRY", false) \
  X(Union, "UNION", false) \
  X(Unique, "UNIQUE", false) \
  X(Update, "UPDATE", true) \
  X(Use, "USE", true) \
  X(Values, "VALUES", false) \
  X(Varying, "VARYING", false) \
  X(View, "VIEW", false) \
  X(ViewMetadata, "VIEW_METADATA", false) \
  X(Waitfor, "WAITFOR", true) \
  X(Where, "WHERE", false) \
  X(While, "WHILE", true) \
  X(With, "WITH", false) \
  X(Work, "WORK", false)
// clang-format on

enum class Kw : uint8_t {
  None,  // not a keyword (or not a word)
#define DBU_TSQL_KEYWORD_ENUM(id, text, starts) id,
  DBU_TSQL_KEYWORDS(DBU_TSQL_KEYWORD_ENUM)
#undef DBU_TSQL_KEYWORD_ENUM
};

// The keyword a word is (ASCII case-insensitive), None when it is none.
Kw KeywordOf(std::string_view word);

// Does the keyword begin a statement?
bool StartsStatement(Kw kw);

// The operators and punctuation the lexer knows; a token of them carries its kind, as a keyword
// does, so the parser and the translator compare kinds instead of texts.
// clang-format off
#define DBU_TSQL_OPERATORS(X) \
  X(LParen, "(") \
  X(RParen, ")") \
  X(Comma, ",") \
  X(Dot, ".") \
  X(Semicolon, ";") \
  X(Eq, "=") \
  X(Lt, "<") \
  X(Gt, ">") \
  X(Plus, "+") \
  X(Minus, "-") \
  X(Star, "*") \
  X(Slash, "/") \
  X(Percent, "%") \
  X(Tilde, "~") \
  X(Amp, "&") \
  X(Bar, "|") \
  X(Caret, "^") \
  X(Bang, "!") \
  X(Colon, ":") \
  X(Ne, "<>") \
  X(BangEq, "!=") \
  X(Le, "<=") \
  X(Ge, ">=") \
  X(NotLt, "!<") \
  X(NotGt, "!>") \
  X(ColonColon, "::") \
  X(Concat, "||")
// clang-format on

enum class Op : uint8_t {
  None,  // not an operator
#define DBU_TSQL_OPERATOR_ENUM(id, text) id,
  DBU_TSQL_OPERATORS(DBU_TSQL_OPERATOR_ENUM)
#undef DBU_TSQL_OPERATOR_ENUM
};

// The operator's text ("<>"), empty for None.
std::string_view OpText(Op op);

enum class TokKind : uint8_t {
  Word,      // keyword or plain identifier (may start with '#' for temp tables)
  Quoted,    // [name] or "name"; `text` holds the raw token including the delimiters
  String,    // '...' or N'...'; `text` holds the raw token including N and quotes
  Number,    // 12, 1.5, 0x1F, 1e3
  Variable,  // @name
  SysVar,    // @@name
  Op,        // punctuation and operators: ( ) , . ; = <> != <= >= + - * / % < > ~ & | ^ ::
  End,       // end of the batch
  Comment,   // -- ... or /* ... */ (never handed out)
};

struct Token {
  TokKind kind = TokKind::End;
  Kw kw = Kw::None;      // the keyword a Word is
  Op op = Op::None;      // the operator an Op is
  bool go_line = false;  // a Word "GO" standing alone on its line (batch separator)
  std::string_view text;
  uint32_t offset = 0;  // byte offset in the batch
  uint32_t line = 1;    // 1-based line in the batch
};

// Hands out the tokens of a text one by one. The tokens point into the text, which must outlive
// them.
class Lexer {
 public:
  explicit Lexer(std::string_view text) : text_(text) {}

  // The next token; an End token at the end of the text (and on every call after it).
  // Raises Refusal (Malformed) for an unterminated literal, name or comment or a character that
  // begins no token.
  Token Next();

  // Where the lexer stands in the text: after a refusal, at the character that begins no token
  // (or at the end, when a literal, name or comment was left open).
  size_t offset() const { return pos_; }

 private:
  bool ScanDelimited(Token& tok);
  void ScanNumber();
  void ScanWord(Token& tok);
  Op ScanOperator();
  bool AloneOnLine(size_t begin, size_t end) const;
  void NewLineAt(size_t newline);

  std::string_view text_;
  size_t pos_ = 0;
  uint32_t line_ = 1;
  size_t line_start_ = 0;  // offset of the first character of the current line
};

// All tokens of `text`, the End token last. Raises Refusal as Lexer::Next does.
std::vector<Token> Tokenize(std::string_view text);

// Names and keywords compare without case, ASCII letters only, as everywhere in the product.
using rt::EqualsNoCaseAscii;
using rt::LCaseAscii;

inline bool IsOp(const Token& t, Op op) {
  return t.op == op;
}
inline bool IsName(const Token& t) {
  return t.kind == TokKind::Word || t.kind == TokKind::Quoted;
}

// The name a Word or Quoted token stands for: brackets/quotes removed, doubled ]] or "" undone.
std::string NameOf(const Token& t);

// The value of a String token: quotes and the N prefix removed, doubled '' undone.
std::string StringValue(const Token& t);

// Index of the ')' closing the '(' at tokens[open], looking no further than `limit`. Raises
// Refusal ("unbalanced parentheses") when there is none.
size_t MatchParen(const std::vector<Token>& tokens, size_t open, size_t limit);

// Reads tokens [pos, limit) of a token list, the way the parser and the translator read them. At
// and past the limit it reads an End token standing in for the token at the limit (same line and
// text), so a reader needs no bounds checks and a refusal there names the right line.
class Cursor {
 public:
  Cursor(const std::vector<Token>& tokens, size_t pos, size_t limit) : tokens_(&tokens), pos_(pos) {
    SetLimit(limit);
  }

  const Token& Peek(size_t ahead = 0) const {
    return pos_ + ahead < limit_ ? (*tokens_)[pos_ + ahead] : stop_;
  }
  bool PeekKw(Kw kw, size_t ahead = 0) const { return Peek(ahead).kw == kw; }
  bool PeekOp(Op op, size_t ahead = 0) const { return IsOp(Peek(ahead), op); }
  bool AtEnd() const { return pos_ >= limit_; }
  // Is there a token `ahead` places on, before the limit?
  bool Has(size_t ahead) const { return pos_ + ahead < limit_; }

  // The token at the cursor; moves on unless at the limit.
  const Token& Take() {
    const Token& t = Peek();
    if (pos_ < limit_) ++pos_;
    return t;
  }
  bool Accept(Kw kw) {
    if (!PeekKw(kw)) return false;
    ++pos_;
    return true;
  }
  bool AcceptOp(Op op) {
    if (!PeekOp(op)) return false;
    ++pos_;
    return true;
  }
  void Skip(size_t n) { pos_ += n; }
  // The ')' closing the '(' at the cursor.
  size_t MatchParen() const { return tsql::MatchParen(*tokens_, pos_, limit_); }

  size_t pos() const { return pos_; }
  void Seek(size_t pos) { pos_ = pos; }
  size_t limit() const { return limit_; }
  void SetLimit(size_t limit) {
    limit_ = std::min(limit, tokens_->size() - 1);  // the End token at the latest
    stop_ = (*tokens_)[limit_];
    stop_.kind = TokKind::End;
    stop_.kw = Kw::None;
    stop_.op = Op::None;
    stop_.go_line = false;
  }
  const std::vector<Token>& tokens() const { return *tokens_; }

 private:
  const std::vector<Token>* tokens_;
  size_t pos_;
  size_t limit_ = 0;
  Token stop_;
};

}  // namespace dbu::platform::tsql
