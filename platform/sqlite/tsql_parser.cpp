// Batch parser: T-SQL text -> statement tree (see tsql_parser.h).
#include "platform/sqlite/tsql_parser.h"

#include <array>
#include <stdexcept>
#include <string_view>

#include "platform/sqlite/tsql_rewriter.h"

namespace dbu::platform::tsql {

namespace {

constexpr std::array<std::string_view, 46> kStarters = {
    "SELECT",    "INSERT",      "UPDATE",   "DELETE",  "CREATE",   "ALTER",      "DROP",
    "IF",        "ELSE",        "BEGIN",    "END",     "DECLARE",  "SET",        "EXEC",
    "EXECUTE",   "WHILE",       "RETURN",   "PRINT",   "TRUNCATE", "COMMIT",     "ROLLBACK",
    "BREAK",     "CONTINUE",    "OPEN",     "FETCH",   "CLOSE",    "DEALLOCATE", "GOTO",
    "RAISERROR", "THROW",       "USE",      "GRANT",   "REVOKE",   "DENY",       "MERGE",
    "WAITFOR",   "SAVE",        "BULK",     "DBCC",    "BACKUP",   "RESTORE",    "CHECKPOINT",
    "KILL",      "RECONFIGURE", "SHUTDOWN", "SETUSER",
};

bool IsStarterWord(const Token& t) {
  if (t.kind != TokKind::Word) return false;
  for (auto s : kStarters) {
    if (IEquals(t.text, s)) return true;
  }
  return false;
}

class Parser {
 public:
  Parser(const std::string& text, std::vector<Token> toks)
      : text_(text), t_(std::move(toks)), rw_(t_) {}

  std::vector<std::unique_ptr<Stmt>> ParseAll() {
    std::vector<std::unique_ptr<Stmt>> out;
    while (true) {
      SkipSeparators();
      if (At().kind == TokKind::End) break;
      out.push_back(ParseStatement());
    }
    return out;
  }

  std::unique_ptr<Procedure> ParseProcedureText();

 private:
  const Token& At(size_t k) const { return t_[std::min(k, t_.size() - 1)]; }
  const Token& At() const { return At(pos_); }
  size_t EndIndex() const { return t_.size() - 1; }
  bool Kw(size_t k, std::string_view w) const { return IsKw(At(k), w); }

  std::string NameOfObject(size_t& i, size_t e) const {
    if (At(i).kind != TokKind::Word && At(i).kind != TokKind::Quoted)
      Refuse("missing object name", i);
    std::string name = NameOf(At(i));
    ++i;
    while (i < e && IsOp(At(i), ".")) {
      ++i;
      if (IsOp(At(i), ".")) continue;
      name = NameOf(At(i));
      ++i;
    }
    return name;
  }

  void SkipSeparators() {
    while (IsOp(At(), ";") || At().go_line) ++pos_;
  }

  [[noreturn]] void Refuse(const std::string& what, size_t k) const {
    throw Refusal(what, At(k).line);
  }

  std::string Source(size_t b, size_t e) const {
    if (e <= b) return {};
    const size_t from = t_[b].offset;
    const size_t to = t_[e - 1].offset + t_[e - 1].text.size();
    return text_.substr(from, to - from);
  }

  // End of an expression (IF/WHILE condition, SET value, ...): the next statement keyword at
  // depth 0. With `comma`, a ',' at depth 0 ends it too (DECLARE lists).
  size_t ScanExpr(size_t b, bool comma = false) const {
    int depth = 0, cases = 0;
    for (size_t k = b;; ++k) {
      const Token& tok = At(k);
      if (tok.kind == TokKind::End || tok.go_line) return k;
      if (IsOp(tok, "(")) ++depth;
      if (IsOp(tok, ")") && --depth < 0) Refuse("unbalanced parentheses", k);
      if (depth > 0) continue;
      if (IsOp(tok, ";") || (comma && IsOp(tok, ","))) return k;
      if (IsKw(tok, "CASE")) ++cases;
      if (IsKw(tok, "END") && cases > 0) {
        --cases;
        continue;
      }
      if (cases > 0) continue;
      if (IsStarterWord(tok)) {
        if (IsKw(tok, "SELECT") && k > b &&
            (Kw(k - 1, "UNION") || Kw(k - 1, "ALL") || Kw(k - 1, "EXCEPT") ||
             Kw(k - 1, "INTERSECT"))) {
          continue;
        }
        return k;
      }
    }
  }

  // End of a plain statement starting at b.
  size_t ScanPlain(size_t b) const {
    const bool is_update = Kw(b, "UPDATE");
    const bool is_insert = Kw(b, "INSERT");
    if ((Kw(b, "CREATE") || Kw(b, "ALTER")) && Kw(b + 1, "VIEW")) {
      size_t k = b + 1;
      while (At(k).kind != TokKind::End && !At(k).go_line && !IsOp(At(k), ";")) ++k;
      return k;
    }
    bool set_seen = false, select_seen = false, values_seen = false;
    int depth = 0, cases = 0;
    for (size_t k = b + 1;; ++k) {
      const Token& tok = At(k);
      if (tok.kind == TokKind::End || tok.go_line) return k;
      if (IsOp(tok, "(")) ++depth;
      if (IsOp(tok, ")") && --depth < 0) Refuse("unbalanced parentheses", k);
      if (depth > 0) continue;
      if (IsOp(tok, ";")) return k;
      if (IsKw(tok, "CASE")) ++cases;
      if (IsKw(tok, "END") && cases > 0) {
        --cases;
        continue;
      }
      if (IsKw(tok, "VALUES")) values_seen = true;
      if (cases > 0 || !IsStarterWord(tok)) continue;
      const Token& prev = At(k - 1);
      if (IsKw(tok, "SELECT")) {
        if (IsKw(prev, "UNION") || IsKw(prev, "ALL") || IsKw(prev, "EXCEPT") ||
            IsKw(prev, "INTERSECT"))
          continue;
        if (is_insert && !select_seen && !values_seen) {
          select_seen = true;
          continue;
        }
      } else if (IsKw(tok, "SET")) {
        if (is_update && !set_seen) {
          set_seen = true;
          continue;
        }
        if (IsKw(prev, "DELETE") || IsKw(prev, "UPDATE")) continue;  // ON DELETE SET NULL
      } else if (IsKw(tok, "DELETE") || IsKw(tok, "UPDATE")) {
        if (IsKw(prev, "ON")) continue;
      } else if (IsKw(tok, "ALTER")) {
        if (Kw(k + 1, "COLUMN")) continue;
      } else if (IsKw(tok, "DROP")) {
        if (Kw(k + 1, "COLUMN") || Kw(k + 1, "CONSTRAINT")) continue;
      } else if (IsKw(tok, "IF")) {
        if (IsKw(prev, "TABLE") || IsKw(prev, "VIEW") || IsKw(prev, "INDEX") ||
            IsKw(prev, "COLUMN") || IsKw(prev, "CONSTRAINT")) {
          continue;
        }
      }
      return k;
    }
  }

  std::unique_ptr<Stmt> NewStmt(StmtKind kind, size_t b) const {
    auto s = std::make_unique<Stmt>();
    s->kind = kind;
    s->line = At(b).line;
    return s;
  }

  // A statement that must follow (IF, ELSE, WHILE bodies).
  std::unique_ptr<Stmt> ParseBody(size_t owner) {
    SkipSeparators();
    if (At().kind == TokKind::End || At().go_line || Kw(pos_, "END") || Kw(pos_, "ELSE")) {
      Refuse("'" + std::string(At(owner).text) + "' without a statement", owner);
    }
    return ParseStatement();
  }

  std::unique_ptr<Stmt> ParseStatement();
  std::unique_ptr<Stmt> ParseDeclare();
  std::unique_ptr<Stmt> ParseSet();
  std::unique_ptr<Stmt> ParseSelect();
  std::unique_ptr<Stmt> ParseExec();
  ExecArg ParseLiteralArg(size_t& k) const;
  void SkipTranName() {
    if (At().kind == TokKind::Variable || (At().kind == TokKind::Word && !IsStarterWord(At())))
      ++pos_;
  }

  const std::string& text_;
  std::vector<Token> t_;
  Rewriter rw_;
  size_t pos_ = 0;
  int depth_ = 0;  // statements being parsed inside each other (BEGIN, IF, WHILE)
};

namespace {

// Nested blocks are parsed (and later run and freed) recursively; a batch nested deeper than
// any real script is refused instead of exhausting the stack.
constexpr int kMaxNesting = 128;

struct NestingGuard {
  explicit NestingGuard(int& depth) : depth_(depth) { ++depth_; }
  ~NestingGuard() { --depth_; }
  int& depth_;
};

}  // namespace

std::unique_ptr<Stmt> Parser::ParseStatement() {
  const size_t b = pos_;
  NestingGuard nesting(depth_);
  if (depth_ > kMaxNesting) {
    Refuse("statements nested deeper than " + std::to_string(kMaxNesting) + " levels", b);
  }
  const Token& k = At();
  if (k.kind != TokKind::Word) {
    if (k.kind == TokKind::Op && k.text == "(") Refuse("statement starting with '('", b);
    Refuse("unexpected '" + std::string(k.text) + "'", b);
  }
  std::unique_ptr<Stmt> s;
  if (IsKw(k, "IF") || IsKw(k, "WHILE")) {
    s = NewStmt(IsKw(k, "IF") ? StmtKind::If : StmtKind::While, b);
    const size_t end = ScanExpr(b + 1);
    if (end == b + 1) Refuse(std::string(k.text) + " without a condition", b);
    s->sql = "SELECT CASE WHEN " + rw_.Expr(b + 1, end) + " THEN 1 ELSE 0 END";
    s->source = Source(b, end);
    pos_ = end;
    s->body.push_back(ParseBody(b));
    if (s->kind == StmtKind::If) {
      size_t save = pos_;
      while (IsOp(At(), ";")) ++pos_;
      if (Kw(pos_, "ELSE")) {
        const size_t else_at = pos_++;
        s->body.push_back(ParseBody(else_at));
      } else {
        pos_ = save;
      }
    }
    return s;
  }
  if (IsKw(k, "BEGIN")) {
    if (Kw(b + 1, "TRAN") || Kw(b + 1, "TRANSACTION")) {
      s = NewStmt(StmtKind::BeginTran, b);
      pos_ = b + 2;
      SkipTranName();
      s->source = Source(b, pos_);
      return s;
    }
    if (Kw(b + 1, "TRY")) Refuse("TRY/CATCH", b);
    if (Kw(b + 1, "DISTRIBUTED")) Refuse("distributed transaction", b);
    s = NewStmt(StmtKind::Block, b);
    s->source = "BEGIN";
    pos_ = b + 1;
    while (true) {
      SkipSeparators();
      if (At().kind == TokKind::End || At().go_line) Refuse("BEGIN without END", b);
      if (Kw(pos_, "END")) {
        ++pos_;
        break;
      }
      s->body.push_back(ParseStatement());
    }
    return s;
  }
  if (IsKw(k, "END")) Refuse("END without BEGIN", b);
  if (IsKw(k, "ELSE")) Refuse("ELSE without IF", b);
  if (IsKw(k, "DECLARE")) return ParseDeclare();
  if (IsKw(k, "SET")) return ParseSet();
  if (IsKw(k, "SELECT")) return ParseSelect();
  if (IsKw(k, "EXEC") || IsKw(k, "EXECUTE")) return ParseExec();
  if ((IsKw(k, "CREATE") || IsKw(k, "ALTER")) &&
      (Kw(b + 1, "PROC") || Kw(b + 1, "PROCEDURE") ||
       (Kw(b + 1, "OR") && Kw(b + 2, "ALTER") && (Kw(b + 3, "PROC") || Kw(b + 3, "PROCEDURE"))))) {
    s = NewStmt(StmtKind::CreateProcedure, b);
    size_t end = b;
    while (At(end).kind != TokKind::End && !At(end).go_line) ++end;
    s->proc_text = Source(b, end);
    s->source = s->proc_text;
    // Parse now, so a body outside the subset is refused when it is created.
    std::unique_ptr<Procedure> proc = ParseProcedure(s->proc_text);
    s->proc_name = proc->name;
    pos_ = end;
    return s;
  }
  if (IsKw(k, "DROP") && (Kw(b + 1, "PROC") || Kw(b + 1, "PROCEDURE"))) {
    s = NewStmt(StmtKind::DropProcedure, b);
    size_t end = ScanPlain(b);
    size_t i = b + 2;
    if (Kw(i, "IF") && Kw(i + 1, "EXISTS")) {
      s->var = "if exists";
      i += 2;
    }
    while (i < end) {
      if (IsOp(At(i), ",")) {
        ++i;
        continue;
      }
      s->names.push_back(NameOfObject(i, end));
    }
    s->source = Source(b, end);
    pos_ = end;
    return s;
  }
  if (IsKw(k, "RETURN")) {
    s = NewStmt(StmtKind::Return, b);
    const size_t end = ScanExpr(b + 1);
    if (end > b + 1) s->sql = "SELECT " + rw_.Expr(b + 1, end);
    s->source = Source(b, end);
    pos_ = end;
    return s;
  }
  if (IsKw(k, "BREAK") || IsKw(k, "CONTINUE")) {
    s = NewStmt(IsKw(k, "BREAK") ? StmtKind::Break : StmtKind::Continue, b);
    s->source = std::string(k.text);
    pos_ = b + 1;
    return s;
  }
  if (IsKw(k, "COMMIT") || IsKw(k, "ROLLBACK")) {
    s = NewStmt(IsKw(k, "COMMIT") ? StmtKind::CommitTran : StmtKind::RollbackTran, b);
    pos_ = b + 1;
    if (Kw(pos_, "TRAN") || Kw(pos_, "TRANSACTION") || Kw(pos_, "WORK")) {
      ++pos_;
      SkipTranName();
    }
    s->source = Source(b, pos_);
    return s;
  }
  if (IsKw(k, "PRINT")) {
    s = NewStmt(StmtKind::Noop, b);
    pos_ = ScanExpr(b + 1);
    s->source = Source(b, pos_);
    return s;
  }
  if (IsKw(k, "OPEN") || IsKw(k, "FETCH") || IsKw(k, "CLOSE") || IsKw(k, "DEALLOCATE")) {
    Refuse("cursor (" + AsciiLower(k.text) + ")", b);
  }
  if (IsKw(k, "INSERT") || IsKw(k, "UPDATE") || IsKw(k, "DELETE") || IsKw(k, "CREATE") ||
      IsKw(k, "ALTER") || IsKw(k, "DROP") || IsKw(k, "TRUNCATE") || IsKw(k, "WITH") ||
      IsKw(k, "MERGE")) {
    s = NewStmt(StmtKind::Plain, b);
    const size_t end = ScanPlain(b);
    s->action = rw_.Statement(b, end);
    s->source = Source(b, end);
    pos_ = end;
    return s;
  }
  if (IsStarterWord(k)) Refuse(std::string(k.text), b);
  if (IsOp(At(b + 1), ":")) Refuse("label", b);
  Refuse("unexpected '" + std::string(k.text) + "'", b);
}

std::unique_ptr<Stmt> Parser::ParseDeclare() {
  const size_t b = pos_;
  auto s = NewStmt(StmtKind::Declare, b);
  pos_ = b + 1;
  while (true) {
    if (At().kind == TokKind::Word && Kw(pos_ + 1, "CURSOR"))
      Refuse("cursor (DECLARE CURSOR)", pos_);
    if (At().kind != TokKind::Variable) Refuse("DECLARE without a variable", pos_);
    VarDecl d;
    d.name = AsciiLower(At().text.substr(1));
    ++pos_;
    if (Kw(pos_, "AS")) ++pos_;
    if (Kw(pos_, "TABLE")) Refuse("table variable", pos_);
    if (Kw(pos_, "CURSOR")) Refuse("cursor (DECLARE CURSOR)", pos_);
    d.type = rw_.ParseType(pos_, EndIndex());
    if (IsOp(At(), "=")) {
      const size_t end = ScanExpr(pos_ + 1, true);
      if (end == pos_ + 1) Refuse("DECLARE without a value after '='", pos_);
      d.init_sql = "SELECT " + rw_.Expr(pos_ + 1, end);
      pos_ = end;
    }
    s->decls.push_back(std::move(d));
    if (!IsOp(At(), ",")) break;
    ++pos_;
  }
  s->source = Source(b, pos_);
  return s;
}

std::unique_ptr<Stmt> Parser::ParseSet() {
  const size_t b = pos_;
  if (At(b + 1).kind == TokKind::Variable) {
    auto s = NewStmt(StmtKind::Set, b);
    s->var = AsciiLower(At(b + 1).text.substr(1));
    size_t i = b + 2;
    std::string op;
    if (At(i).kind == TokKind::Op &&
        std::string_view("+-*/%&|^").find(At(i).text) != std::string_view::npos &&
        At(i).text.size() == 1 && IsOp(At(i + 1), "=")) {
      op = std::string(At(i).text);
      ++i;
    }
    if (!IsOp(At(i), "=")) Refuse("SET without '='", b);
    const size_t end = ScanExpr(i + 1);
    if (end == i + 1) Refuse("SET without a value", b);
    s->sql = op.empty() ? "SELECT " + rw_.Expr(i + 1, end)
                        : "SELECT @" + s->var + " " + op + " (" + rw_.Expr(i + 1, end) + ")";
    s->source = Source(b, end);
    pos_ = end;
    return s;
  }
  auto s = NewStmt(StmtKind::Noop, b);
  const Token& opt = At(b + 1);
  static constexpr std::array<std::string_view, 13> kOnOff = {"NOCOUNT",
                                                              "ANSI_NULLS",
                                                              "QUOTED_IDENTIFIER",
                                                              "ANSI_WARNINGS",
                                                              "ANSI_PADDING",
                                                              "ARITHABORT",
                                                              "XACT_ABORT",
                                                              "CONCAT_NULL_YIELDS_NULL",
                                                              "NUMERIC_ROUNDABORT",
                                                              "ANSI_NULL_DFLT_ON",
                                                              "ANSI_NULL_DFLT_OFF",
                                                              "NOEXEC",
                                                              "FMTONLY"};
  bool known = false;
  for (auto o : kOnOff) known = known || IsKw(opt, o);
  if (known && (IsKw(opt, "NOEXEC") || IsKw(opt, "FMTONLY")))
    Refuse("SET " + std::string(opt.text), b);
  if (known) {
    pos_ = b + 2;
    if (!Kw(pos_, "ON") && !Kw(pos_, "OFF"))
      Refuse("SET " + std::string(opt.text) + " without ON/OFF", b);
    ++pos_;
  } else if (IsKw(opt, "IDENTITY_INSERT")) {
    // Explicit key values are always accepted on SQLite.
    pos_ = b + 2;
    NameOfObject(pos_, EndIndex());
    if (!Kw(pos_, "ON") && !Kw(pos_, "OFF")) Refuse("SET IDENTITY_INSERT without ON/OFF", b);
    ++pos_;
  } else if (IsKw(opt, "DATEFORMAT") || IsKw(opt, "LANGUAGE") || IsKw(opt, "DEADLOCK_PRIORITY") ||
             IsKw(opt, "LOCK_TIMEOUT")) {
    pos_ = b + 3;
  } else if (IsKw(opt, "TRANSACTION")) {
    pos_ = ScanExpr(b + 2);
  } else {
    Refuse("SET " + std::string(opt.text), b);
  }
  s->source = Source(b, pos_);
  return s;
}

std::unique_ptr<Stmt> Parser::ParseSelect() {
  const size_t b = pos_;
  const size_t end = ScanPlain(b);
  size_t i = b + 1;
  if (Kw(i, "DISTINCT") || Kw(i, "ALL")) ++i;
  if (Kw(i, "TOP")) {
    ++i;
    if (IsOp(At(i), "(")) {
      i = rw_.MatchParen(i, end) + 1;
    } else {
      ++i;
    }
  }
  if (At(i).kind == TokKind::Variable && IsOp(At(i + 1), "=")) {
    auto s = NewStmt(StmtKind::SelectAssign, b);
    Rewriter::Cuts cuts;
    int depth = 0;
    bool item_start = true;
    size_t k = i;
    for (; k < end; ++k) {
      const Token& tok = At(k);
      if (IsOp(tok, "(")) ++depth;
      if (IsOp(tok, ")")) --depth;
      if (depth != 0) continue;
      if (IsKw(tok, "FROM") || IsKw(tok, "WHERE") || IsKw(tok, "GROUP") || IsKw(tok, "ORDER") ||
          IsKw(tok, "UNION") || IsKw(tok, "HAVING")) {
        break;
      }
      if (IsKw(tok, "INTO")) Refuse("SELECT @variable ... INTO", k);
      if (item_start) {
        if (tok.kind != TokKind::Variable || !IsOp(At(k + 1), "=")) {
          Refuse("SELECT mixing variable assignment and data retrieval", k);
        }
        s->assign_vars.push_back(AsciiLower(tok.text.substr(1)));
        cuts.emplace_back(k, k + 2);
      }
      item_start = IsOp(tok, ",");
    }
    s->sql = rw_.Expr(b, end, &cuts);
    s->source = Source(b, end);
    pos_ = end;
    return s;
  }
  auto s = NewStmt(StmtKind::Plain, b);
  s->action = rw_.Statement(b, end);
  s->source = Source(b, end);
  pos_ = end;
  return s;
}

ExecArg Parser::ParseLiteralArg(size_t& k) const {
  ExecArg a;
  const Token& tok = At(k);
  if (tok.kind == TokKind::String) {
    a.text = StringValue(tok);
    ++k;
  } else if (tok.kind == TokKind::Number) {
    a.is_number = true;
    a.text = std::string(tok.text);
    ++k;
  } else if ((IsOp(tok, "-") || IsOp(tok, "+")) && At(k + 1).kind == TokKind::Number) {
    a.is_number = true;
    a.text = (tok.text == "-" ? "-" : "") + std::string(At(k + 1).text);
    k += 2;
  } else if (IsKw(tok, "NULL")) {
    a.is_null = true;
    ++k;
  } else if (IsKw(tok, "DEFAULT")) {
    a.kind = ExecArg::Kind::Default;
    ++k;
  } else if (tok.kind == TokKind::Word || tok.kind == TokKind::Quoted) {
    a.text = NameOf(tok);  // T-SQL takes a bare word as a string argument
    ++k;
  } else {
    Refuse("procedure argument '" + std::string(tok.text) + "'", k);
  }
  return a;
}

std::unique_ptr<Stmt> Parser::ParseExec() {
  const size_t b = pos_;
  auto s = NewStmt(StmtKind::Exec, b);
  size_t i = b + 1;
  if (IsOp(At(i), "(")) Refuse("dynamic SQL (EXEC of a string)", b);
  if (At(i).kind == TokKind::Variable && IsOp(At(i + 1), "=")) {
    s->exec.return_var = AsciiLower(At(i).text.substr(1));
    i += 2;
  }
  if (At(i).kind == TokKind::Variable || At(i).kind == TokKind::String) {
    Refuse("dynamic SQL (EXEC of a variable or string)", b);
  }
  if (At(i).kind != TokKind::Word && At(i).kind != TokKind::Quoted)
    Refuse("EXEC without a procedure", b);
  std::vector<std::string> parts{NameOf(At(i))};
  ++i;
  while (IsOp(At(i), ".")) {
    ++i;
    if (IsOp(At(i), ".")) continue;
    parts.push_back(NameOf(At(i)));
    ++i;
  }
  s->exec.proc = parts.back();
  if (parts.size() > 1) s->exec.schema = AsciiLower(parts[parts.size() - 2]);
  if (IEquals(s->exec.proc, "sp_executesql")) Refuse("dynamic SQL (sp_executesql)", b);
  while (true) {
    const Token& tok = At(i);
    if (tok.kind == TokKind::End || tok.go_line || IsOp(tok, ";") || IsStarterWord(tok)) break;
    ExecArg a;
    if (tok.kind == TokKind::Variable && IsOp(At(i + 1), "=")) {
      const std::string param = AsciiLower(tok.text.substr(1));
      i += 2;
      if (At(i).kind == TokKind::Variable) {
        a.kind = ExecArg::Kind::Variable;
        a.var = AsciiLower(At(i).text.substr(1));
        ++i;
      } else {
        a = ParseLiteralArg(i);
      }
      a.param = param;
    } else if (tok.kind == TokKind::Variable) {
      a.kind = ExecArg::Kind::Variable;
      a.var = AsciiLower(tok.text.substr(1));
      ++i;
    } else {
      a = ParseLiteralArg(i);
    }
    if (Kw(i, "OUTPUT") || Kw(i, "OUT")) {
      a.output = true;
      ++i;
    }
    s->exec.args.push_back(std::move(a));
    if (!IsOp(At(i), ",")) break;
    ++i;
  }
  s->source = Source(b, i);
  pos_ = i;
  return s;
}

std::unique_ptr<Procedure> Parser::ParseProcedureText() {
  auto p = std::make_unique<Procedure>();
  size_t i = 1;  // after CREATE / ALTER
  if (Kw(i, "OR")) i += 2;
  ++i;  // PROC / PROCEDURE
  p->name = NameOfObject(i, EndIndex());
  if (IsOp(At(i), ";")) i += 2;  // numbered procedure
  const bool parens = IsOp(At(i), "(");
  if (parens) ++i;
  while (At(i).kind == TokKind::Variable) {
    ProcParam param;
    param.name = AsciiLower(At(i).text.substr(1));
    ++i;
    if (Kw(i, "AS")) ++i;
    param.type = rw_.ParseType(i, EndIndex());
    if (Kw(i, "VARYING")) ++i;
    if (IsOp(At(i), "=")) {
      ++i;
      param.has_default = true;
      param.default_value = ParseLiteralArg(i);
    }
    if (Kw(i, "OUTPUT") || Kw(i, "OUT")) {
      param.output = true;
      ++i;
    }
    if (Kw(i, "READONLY")) Refuse("table-valued parameter", i);
    p->params.push_back(std::move(param));
    if (!IsOp(At(i), ",")) break;
    ++i;
  }
  if (parens) {
    if (!IsOp(At(i), ")")) Refuse("procedure parameter list", i);
    ++i;
  }
  if (Kw(i, "WITH")) {
    while (At(i).kind != TokKind::End && !Kw(i, "AS")) ++i;
  }
  if (!Kw(i, "AS")) Refuse("CREATE PROCEDURE without AS", i);
  pos_ = i + 1;
  p->body.stmts = ParseAll();
  return p;
}

}  // namespace

std::unique_ptr<Program> ParseBatch(std::string text) {
  auto program = std::make_unique<Program>();
  program->text = std::move(text);
  std::vector<Token> toks;
  try {
    toks = Tokenize(program->text);
  } catch (const std::invalid_argument& e) {
    throw Refusal(e.what(), 0);
  }
  Parser parser(program->text, std::move(toks));
  program->stmts = parser.ParseAll();
  return program;
}

std::unique_ptr<Procedure> ParseProcedure(std::string text) {
  std::vector<Token> toks;
  auto holder = std::make_unique<std::string>(std::move(text));
  try {
    toks = Tokenize(*holder);
  } catch (const std::invalid_argument& e) {
    throw Refusal(e.what(), 0);
  }
  Parser parser(*holder, std::move(toks));
  std::unique_ptr<Procedure> p = parser.ParseProcedureText();
  p->body.text = std::move(*holder);
  return p;
}

}  // namespace dbu::platform::tsql
