// Parser: T-SQL text -> statement tree (see tsql_parser.h).
//
// One Parser reads the tokens of a batch through a Cursor. ParseStatement switches over the first
// keyword; each statement kind has its own function. Statements the layer hands to SQLite whole
// (DML and DDL) are first delimited (ScanPlain) and then read with the cursor's limit at their
// end, so nothing they contain can run past them.
#include "platform/sqlite/tsql_parser.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <string_view>

#include "platform/sqlite/tsql_types.h"

namespace dbu::platform::tsql {

namespace {

// Nested blocks are parsed (and later run and freed) recursively; a batch nested deeper than
// any real script is refused instead of exhausting the stack.
constexpr int kMaxNesting = 128;

// SET options: what follows the option's name.
enum class SetOptionKind { OnOff, OneValue, IdentityInsert, Transaction, Refused };

struct SetOption {
  std::string_view name;
  SetOptionKind kind;
};

constexpr std::array<SetOption, 19> kSetOptions = {{
    {"NOCOUNT", SetOptionKind::OnOff},
    {"ANSI_NULLS", SetOptionKind::OnOff},
    {"QUOTED_IDENTIFIER", SetOptionKind::OnOff},
    {"ANSI_WARNINGS", SetOptionKind::OnOff},
    {"ANSI_PADDING", SetOptionKind::OnOff},
    {"ARITHABORT", SetOptionKind::OnOff},
    {"XACT_ABORT", SetOptionKind::OnOff},
    {"CONCAT_NULL_YIELDS_NULL", SetOptionKind::OnOff},
    {"NUMERIC_ROUNDABORT", SetOptionKind::OnOff},
    {"ANSI_NULL_DFLT_ON", SetOptionKind::OnOff},
    {"ANSI_NULL_DFLT_OFF", SetOptionKind::OnOff},
    {"NOEXEC", SetOptionKind::Refused},  // would skip the statements that follow
    {"FMTONLY", SetOptionKind::Refused},
    {"IDENTITY_INSERT", SetOptionKind::IdentityInsert},
    {"DATEFORMAT", SetOptionKind::OneValue},
    {"LANGUAGE", SetOptionKind::OneValue},
    {"DEADLOCK_PRIORITY", SetOptionKind::OneValue},
    {"LOCK_TIMEOUT", SetOptionKind::OneValue},
    {"TRANSACTION", SetOptionKind::Transaction},  // ISOLATION LEVEL ...
}};

// A dotted name: the last part is the object, the one before it its schema (or database).
struct ObjectName {
  std::string name;
  std::string schema;
  bool temp() const { return !name.empty() && name.front() == '#'; }
};

std::vector<std::string> NamesOf(const std::vector<IndexColumn>& columns) {
  std::vector<std::string> names;
  for (const auto& c : columns) names.push_back(c.name);
  return names;
}

bool EndsSelectItems(const Token& t) {
  switch (t.kw) {
    case Kw::From:
    case Kw::Where:
    case Kw::Group:
    case Kw::Order:
    case Kw::Union:
    case Kw::Having:
      return true;
    default:
      return false;
  }
}

bool IsSetOperator(const Token& t) {
  return t.kw == Kw::Union || t.kw == Kw::All || t.kw == Kw::Except || t.kw == Kw::Intersect;
}

class Parser : Cursor {
 public:
  Parser(const std::string& text, const std::vector<Token>& tokens)
      : Cursor(tokens, 0, tokens.size() - 1), text_(text), t_(tokens) {}

  std::vector<Stmt> ParseStatements();
  void ParseProcedure(ProcedureSyntax& proc);

 private:
  // ---- statements ----
  Stmt ParseStatement();
  Stmt ParseIfOrWhile();
  Stmt ParseBegin();
  Stmt ParseDeclare();
  Stmt ParseSet();
  Stmt ParseSetOption(size_t b);
  Stmt ParseSelect();
  Stmt ParseExec();
  Stmt ParseCreateProcedure();
  Stmt ParseDropProcedure();
  Stmt ParseReturn();
  Stmt ParseCommitOrRollback();
  std::unique_ptr<Stmt> ParseBody(size_t owner);
  VarDecl ParseVarDecl();
  ExecArg ParseExecArg();
  ExecArg ParseLiteralArg();
  void SkipTranName();

  // ---- statements handed to SQLite: read within [b, ScanPlain(b)) ----
  template <class ParseFn>
  Stmt ParsePlain(size_t b, ParseFn parse);
  Stmt::Node ParseSelectAssign(size_t b, size_t end);
  Stmt::Node ParseSelectQuery(size_t b, size_t end);
  Stmt::Node ParseInsert(size_t b, size_t end);
  Stmt::Node ParseUpdate(size_t b, size_t end);
  Stmt::Node ParseDelete(size_t b, size_t end);
  Stmt::Node ParseTruncate(size_t b, size_t end);
  Stmt::Node ParseCreate(size_t b, size_t end);
  Stmt::Node ParseAlter(size_t b, size_t end);
  Stmt::Node ParseDrop(size_t b, size_t end);
  Stmt::Node ParseCreateIndex(size_t b);
  Stmt::Node ParseView(size_t b, bool replace);

  // ---- tables ----
  Stmt::Node ParseCreateTable(size_t b);
  void ParseTableElement(TableDef& table);
  ColumnDef ParseColumn(TableDef* table);
  void ParseColumnOption(ColumnDef& col, std::string& constraint, TableDef* table);
  bool ParseColumnConstraint(ColumnDef& col, const std::string& constraint, TableDef& t);
  ForeignKeyDef ParseReferences();
  Span ParseDefault();
  Stmt::Node ParseAlterTable(size_t b);
  AlterTableDef::Change ParseAlterAdd(const std::string& table, int with, size_t b);
  AlterTableDef::Change ParseAlterAddColumns();
  AlterTableDef::Change ParseAlterColumn(size_t b);
  AlterTableDef::Change ParseDropColumns();
  AlterTableDef::Change ParseSetConstraints(int with, size_t b);

  // ---- pieces ----
  ObjectName ParseObjectName();
  std::vector<IndexColumn> ParseColumnList();
  bool ParseClustering();
  void SkipIndexOptions();
  bool AcceptIfExists();
  void SkipSeparators();
  size_t ScanExpr(size_t b, bool comma = false) const;
  size_t ScanPlain(size_t b) const;

  bool IsProcedureHeader(size_t b) const;
  bool EndsArguments(const Token& t) const;
  Stmt Finish(size_t b, size_t source_end, Stmt::Node node) const;
  [[noreturn]] void Refuse(const std::string& what, size_t at) const {
    throw Unsupported(what, t_[at].line);
  }
  [[noreturn]] void RefuseHere(const std::string& what) const {
    throw Unsupported(what, Peek().line);
  }
  std::string TextHere() const { return std::string(Peek().text); }

  const std::string& text_;
  const std::vector<Token>& t_;
  int depth_ = 0;  // statements being parsed inside each other (BEGIN, IF, WHILE)
};

// The cursor's limit for one statement; the previous limit comes back afterwards.
class LimitScope {
 public:
  LimitScope(Cursor& cursor, size_t limit) : cursor_(cursor), saved_(cursor.limit()) {
    cursor.SetLimit(limit);
  }
  ~LimitScope() { cursor_.SetLimit(saved_); }
  LimitScope(const LimitScope&) = delete;
  LimitScope& operator=(const LimitScope&) = delete;

 private:
  Cursor& cursor_;
  size_t saved_;
};

struct NestingGuard {
  explicit NestingGuard(int& depth) : depth_(depth) { ++depth_; }
  ~NestingGuard() { --depth_; }
  NestingGuard(const NestingGuard&) = delete;
  NestingGuard& operator=(const NestingGuard&) = delete;
  int& depth_;
};

// ---------------------------------------------------------------------------------------------
// Statements

std::vector<Stmt> Parser::ParseStatements() {
  std::vector<Stmt> out;
  while (true) {
    SkipSeparators();
    if (AtEnd()) break;
    out.push_back(ParseStatement());
  }
  return out;
}

Stmt Parser::ParseStatement() {
  const size_t b = pos();
  NestingGuard nesting(depth_);
  if (depth_ > kMaxNesting) {
    Refuse("statements nested deeper than " + std::to_string(kMaxNesting) + " levels", b);
  }
  const Token& first = Peek();
  if (first.kind != TokKind::Word) {
    if (IsOp(first, Op::LParen)) Refuse("statement starting with '('", b);
    Refuse("unexpected '" + std::string(first.text) + "'", b);
  }
  switch (first.kw) {
    case Kw::If:
    case Kw::While:
      return ParseIfOrWhile();
    case Kw::Begin:
      return ParseBegin();
    case Kw::End:
      Refuse("END without BEGIN", b);
    case Kw::Else:
      Refuse("ELSE without IF", b);
    case Kw::Declare:
      return ParseDeclare();
    case Kw::Set:
      return ParseSet();
    case Kw::Select:
      return ParseSelect();
    case Kw::Exec:
    case Kw::Execute:
      return ParseExec();
    case Kw::Return:
      return ParseReturn();
    case Kw::Break:
    case Kw::Continue:
      Skip(1);
      return Finish(b, b + 1,
                    first.kw == Kw::Break ? Stmt::Node(BreakStmt{}) : Stmt::Node(ContinueStmt{}));
    case Kw::Commit:
    case Kw::Rollback:
      return ParseCommitOrRollback();
    case Kw::Print:
      Seek(ScanExpr(b + 1));
      return Finish(b, pos(), NoopStmt{});
    case Kw::Open:
    case Kw::Fetch:
    case Kw::Close:
    case Kw::Deallocate:
      Refuse("cursor (" + LCaseAscii(first.text) + ")", b);
    case Kw::Insert:
      return ParsePlain(b, &Parser::ParseInsert);
    case Kw::Update:
      return ParsePlain(b, &Parser::ParseUpdate);
    case Kw::Delete:
      return ParsePlain(b, &Parser::ParseDelete);
    case Kw::Truncate:
      return ParsePlain(b, &Parser::ParseTruncate);
    case Kw::Create:
      if (IsProcedureHeader(b)) return ParseCreateProcedure();
      return ParsePlain(b, &Parser::ParseCreate);
    case Kw::Alter:
      if (IsProcedureHeader(b)) return ParseCreateProcedure();
      return ParsePlain(b, &Parser::ParseAlter);
    case Kw::Drop:
      if (PeekKw(Kw::Proc, 1) || PeekKw(Kw::Procedure, 1)) return ParseDropProcedure();
      return ParsePlain(b, &Parser::ParseDrop);
    case Kw::With:
    case Kw::Merge:
      ScanPlain(b);  // an unbalanced statement is refused as such first
      Refuse(first.kw == Kw::With ? "common table expression (WITH)" : "MERGE", b);
    default:
      break;
  }
  if (StartsStatement(first.kw)) Refuse(std::string(first.text), b);
  if (PeekOp(Op::Colon, 1)) Refuse("label", b);
  Refuse("unexpected '" + std::string(first.text) + "'", b);
}

Stmt Parser::ParseIfOrWhile() {
  const size_t b = pos();
  const Token& keyword = t_[b];
  const size_t end = ScanExpr(b + 1);
  if (end == b + 1) Refuse(std::string(keyword.text) + " without a condition", b);
  const Span condition = SpanOf(b + 1, end);
  Seek(end);
  if (keyword.kw == Kw::While) return Finish(b, end, WhileStmt{condition, ParseBody(b)});
  IfStmt node{condition, ParseBody(b), nullptr};
  // ELSE may follow the statement's semicolons.
  const size_t after_then = pos();
  while (PeekOp(Op::Semicolon)) Skip(1);
  if (PeekKw(Kw::Else)) {
    const size_t else_at = pos();
    Skip(1);
    node.else_branch = ParseBody(else_at);
  } else {
    Seek(after_then);
  }
  return Finish(b, end, std::move(node));
}

// The statement that must follow IF, ELSE and WHILE.
std::unique_ptr<Stmt> Parser::ParseBody(size_t owner) {
  SkipSeparators();
  if (AtEnd() || PeekKw(Kw::End) || PeekKw(Kw::Else)) {
    Refuse("'" + std::string(t_[owner].text) + "' without a statement", owner);
  }
  return std::make_unique<Stmt>(ParseStatement());
}

Stmt Parser::ParseBegin() {
  const size_t b = pos();
  if (PeekKw(Kw::Tran, 1) || PeekKw(Kw::Transaction, 1)) {
    Skip(2);
    SkipTranName();
    return Finish(b, pos(), TranStmt{TranStmt::Op::Begin});
  }
  if (PeekKw(Kw::Try, 1)) Refuse("TRY/CATCH", b);
  if (PeekKw(Kw::Distributed, 1)) Refuse("distributed transaction", b);
  Skip(1);
  BlockStmt block;
  while (true) {
    SkipSeparators();
    if (AtEnd()) Refuse("BEGIN without END", b);
    if (Accept(Kw::End)) break;
    block.body.push_back(ParseStatement());
  }
  return Finish(b, b + 1, std::move(block));
}

Stmt Parser::ParseDeclare() {
  const size_t b = pos();
  Skip(1);
  DeclareStmt node;
  do {
    node.vars.push_back(ParseVarDecl());
  } while (AcceptOp(Op::Comma));
  return Finish(b, pos(), std::move(node));
}

VarDecl Parser::ParseVarDecl() {
  if (Peek().kind == TokKind::Word && PeekKw(Kw::Cursor, 1)) {
    RefuseHere("cursor (DECLARE CURSOR)");
  }
  if (Peek().kind != TokKind::Variable) RefuseHere("DECLARE without a variable");
  VarDecl d;
  d.name = LCaseAscii(Take().text.substr(1));
  Accept(Kw::As);
  if (PeekKw(Kw::Table)) RefuseHere("table variable");
  if (PeekKw(Kw::Cursor)) RefuseHere("cursor (DECLARE CURSOR)");
  d.type = ParseType(*this);
  if (PeekOp(Op::Eq)) {
    const size_t value = pos() + 1;
    const size_t end = ScanExpr(value, true);
    if (end == value) RefuseHere("DECLARE without a value after '='");
    d.init = SpanOf(value, end);
    Seek(end);
  }
  return d;
}

Stmt Parser::ParseSet() {
  const size_t b = pos();
  if (Peek(1).kind != TokKind::Variable) return ParseSetOption(b);
  SetStmt node;
  node.var = LCaseAscii(Peek(1).text.substr(1));
  Skip(2);
  // SET @v += 1 and the other compound assignments.
  const Token& op = Peek();
  constexpr Op kCompound[] = {Op::Plus,    Op::Minus, Op::Star, Op::Slash,
                              Op::Percent, Op::Amp,   Op::Bar,  Op::Caret};
  if (std::find(std::begin(kCompound), std::end(kCompound), op.op) != std::end(kCompound) &&
      PeekOp(Op::Eq, 1)) {
    node.op = op.op;
    Skip(1);
  }
  if (!PeekOp(Op::Eq)) Refuse("SET without '='", b);
  const size_t value = pos() + 1;
  const size_t end = ScanExpr(value);
  if (end == value) Refuse("SET without a value", b);
  node.value = SpanOf(value, end);
  Seek(end);
  return Finish(b, end, std::move(node));
}

Stmt Parser::ParseSetOption(size_t b) {
  const Token& name = Peek(1);
  const SetOption* option = nullptr;
  for (const auto& o : kSetOptions) {
    if (name.kind == TokKind::Word && EqualsNoCaseAscii(name.text, o.name)) option = &o;
  }
  const std::string what = "SET " + std::string(name.text);
  if (option == nullptr || option->kind == SetOptionKind::Refused) Refuse(what, b);
  Skip(2);
  switch (option->kind) {
    case SetOptionKind::OnOff:
      if (!Accept(Kw::On) && !Accept(Kw::Off)) Refuse(what + " without ON/OFF", b);
      break;
    case SetOptionKind::IdentityInsert: {
      IdentityInsertStmt node{ParseObjectName().name, PeekKw(Kw::On)};
      if (!Accept(Kw::On) && !Accept(Kw::Off)) Refuse("SET IDENTITY_INSERT without ON/OFF", b);
      return Finish(b, pos(), std::move(node));
    }
    case SetOptionKind::OneValue:
      Skip(1);
      break;
    case SetOptionKind::Transaction:
      Seek(ScanExpr(pos()));
      break;
    case SetOptionKind::Refused:
      break;
  }
  return Finish(b, pos(), NoopStmt{});
}

Stmt Parser::ParseSelect() {
  const size_t b = pos();
  const size_t end = ScanPlain(b);
  LimitScope limit(*this, end);
  Skip(1);
  if (PeekKw(Kw::Distinct) || PeekKw(Kw::All)) Skip(1);
  if (Accept(Kw::Top)) Seek(PeekOp(Op::LParen) ? MatchParen() + 1 : pos() + 1);
  Stmt::Node node = (Peek().kind == TokKind::Variable && PeekOp(Op::Eq, 1))
                        ? ParseSelectAssign(b, end)
                        : ParseSelectQuery(b, end);
  Seek(end);
  return Finish(b, end, std::move(node));
}

// SELECT @a = x, @b = y FROM ...: every item assigns, none returns data.
Stmt::Node Parser::ParseSelectAssign(size_t b, size_t end) {
  SelectAssignStmt node;
  node.select = SpanOf(b, end);
  int depth = 0;
  bool item_start = true;
  for (; !AtEnd(); Skip(1)) {
    const Token& tok = Peek();
    if (IsOp(tok, Op::LParen)) ++depth;
    if (IsOp(tok, Op::RParen)) --depth;
    if (depth != 0) continue;
    if (EndsSelectItems(tok)) break;
    if (tok.kw == Kw::Into) RefuseHere("SELECT @variable ... INTO");
    if (item_start) {
      if (tok.kind != TokKind::Variable || !PeekOp(Op::Eq, 1)) {
        RefuseHere("SELECT mixing variable assignment and data retrieval");
      }
      node.vars.push_back(LCaseAscii(tok.text.substr(1)));
      node.assignments.push_back(SpanOf(pos(), pos() + 2));
    }
    item_start = IsOp(tok, Op::Comma);
  }
  return node;
}

// SELECT ..., or SELECT ... INTO t FROM ..., which creates the table from the query.
Stmt::Node Parser::ParseSelectQuery(size_t b, size_t end) {
  int depth = 0;
  for (Seek(b + 1); !AtEnd(); Skip(1)) {
    if (PeekOp(Op::LParen)) ++depth;
    if (PeekOp(Op::RParen)) --depth;
    if (depth != 0) continue;
    if (PeekKw(Kw::From) || PeekKw(Kw::Union)) break;
    if (PeekKw(Kw::Into)) {
      const size_t into = pos();
      Skip(1);
      const ObjectName target = ParseObjectName();
      return SelectIntoStmt{target.name, target.temp(), SpanOf(b + 1, into), SpanOf(pos(), end)};
    }
  }
  return SelectStmt{SpanOf(b, end)};
}

Stmt Parser::ParseExec() {
  const size_t b = pos();
  Skip(1);
  ExecCall call;
  if (PeekOp(Op::LParen)) Refuse("dynamic SQL (EXEC of a string)", b);
  if (Peek().kind == TokKind::Variable && PeekOp(Op::Eq, 1)) {
    call.return_var = LCaseAscii(Take().text.substr(1));
    Skip(1);
  }
  if (Peek().kind == TokKind::Variable || Peek().kind == TokKind::String) {
    Refuse("dynamic SQL (EXEC of a variable or string)", b);
  }
  if (!IsName(Peek())) Refuse("EXEC without a procedure", b);
  const ObjectName name = ParseObjectName();
  call.proc = name.name;
  call.schema = LCaseAscii(name.schema);
  if (EqualsNoCaseAscii(call.proc, "sp_executesql")) Refuse("dynamic SQL (sp_executesql)", b);
  while (!EndsArguments(Peek())) {
    call.args.push_back(ParseExecArg());
    if (!AcceptOp(Op::Comma)) break;
  }
  return Finish(b, pos(), ExecStmt{std::move(call)});
}

ExecArg Parser::ParseExecArg() {
  ExecArg a;
  if (Peek().kind == TokKind::Variable && PeekOp(Op::Eq, 1)) {
    const std::string param = LCaseAscii(Take().text.substr(1));
    Skip(1);
    if (Peek().kind == TokKind::Variable) {
      a.kind = ExecArg::Kind::Variable;
      a.var = LCaseAscii(Take().text.substr(1));
    } else {
      a = ParseLiteralArg();
    }
    a.param = param;
  } else if (Peek().kind == TokKind::Variable) {
    a.kind = ExecArg::Kind::Variable;
    a.var = LCaseAscii(Take().text.substr(1));
  } else {
    a = ParseLiteralArg();
  }
  if (Accept(Kw::Output) || Accept(Kw::Out)) a.output = true;
  return a;
}

ExecArg Parser::ParseLiteralArg() {
  ExecArg a;
  const Token& tok = Peek();
  if (tok.kind == TokKind::String) {
    a.literal = {Literal::Kind::Text, StringValue(tok)};
  } else if (tok.kind == TokKind::Number) {
    a.literal = {Literal::Kind::Number, std::string(tok.text)};
  } else if ((IsOp(tok, Op::Minus) || IsOp(tok, Op::Plus)) && Peek(1).kind == TokKind::Number) {
    a.literal = {Literal::Kind::Number,
                 (IsOp(tok, Op::Minus) ? "-" : "") + std::string(Peek(1).text)};
    Skip(1);
  } else if (tok.kw == Kw::Null) {
    a.literal = {Literal::Kind::Null, {}};
  } else if (tok.kw == Kw::Default) {
    a.kind = ExecArg::Kind::Default;
  } else if (IsName(tok)) {
    a.literal = {Literal::Kind::Text, NameOf(tok)};  // T-SQL takes a bare word as a string
  } else {
    RefuseHere("procedure argument '" + std::string(tok.text) + "'");
  }
  Skip(1);
  return a;
}

// CREATE PROCEDURE runs to the end of the batch. Its text is parsed on its own now, so that a body
// outside the subset is refused when it is created, and again from the stored text on EXEC.
Stmt Parser::ParseCreateProcedure() {
  const size_t b = pos();
  size_t end = b;
  while (t_[end].kind != TokKind::End && !t_[end].go_line) ++end;
  CreateProcedureStmt node;
  node.text = SourceText(text_, t_, SpanOf(b, end));
  node.replace = t_[b].kw == Kw::Alter || PeekKw(Kw::Or, 1);
  node.procedure = tsql::ParseProcedure(node.text);
  Seek(end);
  return Finish(b, end, std::move(node));
}

Stmt Parser::ParseDropProcedure() {
  const size_t b = pos();
  const size_t end = ScanPlain(b);
  DropProcedureStmt node;
  {
    LimitScope limit(*this, end);
    Skip(2);
    node.if_exists = AcceptIfExists();
    while (!AtEnd()) {
      if (AcceptOp(Op::Comma)) continue;
      node.names.push_back(ParseObjectName().name);
    }
  }
  Seek(end);
  return Finish(b, end, std::move(node));
}

Stmt Parser::ParseReturn() {
  const size_t b = pos();
  const size_t end = ScanExpr(b + 1);
  Seek(end);
  return Finish(b, end, ReturnStmt{SpanOf(b + 1, end)});
}

Stmt Parser::ParseCommitOrRollback() {
  const size_t b = pos();
  const TranStmt::Op op = Peek().kw == Kw::Commit ? TranStmt::Op::Commit : TranStmt::Op::Rollback;
  Skip(1);
  if (Accept(Kw::Tran) || Accept(Kw::Transaction) || Accept(Kw::Work)) SkipTranName();
  return Finish(b, pos(), TranStmt{op});
}

void Parser::SkipTranName() {
  if (Peek().kind == TokKind::Variable ||
      (Peek().kind == TokKind::Word && !StartsStatement(Peek().kw))) {
    Skip(1);
  }
}

void Parser::ParseProcedure(ProcedureSyntax& proc) {
  Seek(1);  // after CREATE / ALTER
  if (Accept(Kw::Or)) Skip(1);
  Skip(1);  // PROC / PROCEDURE
  proc.name = ParseObjectName().name;
  if (AcceptOp(Op::Semicolon)) Skip(1);  // numbered procedure
  const bool parens = AcceptOp(Op::LParen);
  while (Peek().kind == TokKind::Variable) {
    ProcParam param;
    param.name = LCaseAscii(Take().text.substr(1));
    Accept(Kw::As);
    param.type = ParseType(*this);
    Accept(Kw::Varying);
    if (AcceptOp(Op::Eq)) {
      param.has_default = true;
      param.default_value = ParseLiteralArg().literal;
    }
    if (Accept(Kw::Output) || Accept(Kw::Out)) param.output = true;
    if (PeekKw(Kw::Readonly)) RefuseHere("table-valued parameter");
    proc.params.push_back(std::move(param));
    if (!AcceptOp(Op::Comma)) break;
  }
  if (parens && !AcceptOp(Op::RParen)) RefuseHere("procedure parameter list");
  if (PeekKw(Kw::With)) {
    while (!AtEnd() && !PeekKw(Kw::As)) Skip(1);
  }
  if (!Accept(Kw::As)) RefuseHere("CREATE PROCEDURE without AS");
  proc.body.stmts = ParseStatements();
}

// ---------------------------------------------------------------------------------------------
// Statements handed to SQLite

template <class ParseFn>
Stmt Parser::ParsePlain(size_t b, ParseFn parse) {
  const size_t end = ScanPlain(b);
  Stmt::Node node;
  {
    LimitScope limit(*this, end);
    node = (this->*parse)(b, end);
  }
  Seek(end);
  return Finish(b, end, std::move(node));
}

Stmt::Node Parser::ParseInsert(size_t b, size_t end) {
  Seek(b + 1);
  const bool into = Accept(Kw::Into);
  const size_t rest = pos();
  InsertStmt node;
  node.into = into;
  node.statement = SpanOf(b, end);
  node.rest = SpanOf(rest, end);
  node.table = ParseObjectName().name;  // an EXEC after it begins the next statement
  if (pos() < end && PeekOp(Op::LParen) && !(Has(1) && Peek(1).kw == Kw::Select)) {
    for (const auto& c : ParseColumnList()) node.columns.push_back(c.name);
  }
  node.source = SpanOf(pos(), end);
  return node;
}

// UPDATE t SET t.a = ... [FROM other ...]: SQLite takes neither the qualifier before a SET column
// nor the target named again in FROM.
Stmt::Node Parser::ParseUpdate(size_t b, size_t end) {
  Seek(b + 1);
  if (PeekKw(Kw::Top)) RefuseHere("UPDATE TOP");
  UpdateStmt node;
  const size_t target_b = pos();
  const std::string target = ParseObjectName().name;
  node.target = SpanOf(target_b, pos());
  node.rest = SpanOf(pos(), end);
  if (!PeekKw(Kw::Set)) Refuse("UPDATE with an alias or table hint", b);
  int depth = 0;
  bool item_start = true;
  size_t from = 0;
  for (size_t k = pos() + 1; k < end; ++k) {
    if (IsOp(t_[k], Op::LParen)) ++depth;
    if (IsOp(t_[k], Op::RParen)) --depth;
    if (depth != 0) continue;
    if (t_[k].kw == Kw::From || t_[k].kw == Kw::Where) {
      if (t_[k].kw == Kw::From) from = k;
      break;
    }
    if (item_start && IsName(t_[k])) {
      size_t q = k;
      while (q + 2 < end && IsOp(t_[q + 1], Op::Dot) && IsName(t_[q + 2])) q += 2;
      if (q != k) node.qualifiers.push_back(SpanOf(k, q));
    }
    item_start = IsOp(t_[k], Op::Comma);
  }
  depth = 0;
  for (size_t k = from + 1; from != 0 && k < end; ++k) {
    if (IsOp(t_[k], Op::LParen)) ++depth;
    if (IsOp(t_[k], Op::RParen)) --depth;
    if (depth == 0 && t_[k].kw == Kw::Where) break;
    if (depth == 0 && IsName(t_[k]) && EqualsNoCaseAscii(NameOf(t_[k]), target) &&
        !(k + 1 < end && IsOp(t_[k + 1], Op::Dot)) && !IsOp(t_[k - 1], Op::Dot)) {
      Refuse("UPDATE ... FROM naming the target table again", k);
    }
  }
  return node;
}

Stmt::Node Parser::ParseDelete(size_t b, size_t end) {
  Seek(b + 1);
  if (PeekKw(Kw::Top)) Refuse("DELETE TOP", b);
  Accept(Kw::From);
  const size_t rest = pos();
  ParseObjectName();
  if (PeekKw(Kw::From) || (IsName(Peek()) && !PeekKw(Kw::Where))) {
    Refuse("DELETE ... FROM with a join or alias", b);
  }
  return DeleteStmt{SpanOf(rest, end)};
}

Stmt::Node Parser::ParseTruncate(size_t b, size_t end) {
  Seek(b + 1);
  if (!Accept(Kw::Table)) Refuse("TRUNCATE without TABLE", b);
  const size_t name = pos();
  ParseObjectName();
  if (!AtEnd()) Refuse("unexpected text after TRUNCATE TABLE", b);
  return TruncateStmt{SpanOf(name, end)};
}

Stmt::Node Parser::ParseCreate(size_t b, size_t) {
  Seek(b + 1);
  while (PeekKw(Kw::Unique) || PeekKw(Kw::Clustered) || PeekKw(Kw::Nonclustered)) Skip(1);
  if (PeekKw(Kw::Index)) return ParseCreateIndex(b);
  if (pos() != b + 1) Refuse("CREATE UNIQUE/CLUSTERED without INDEX", b);
  if (Accept(Kw::Table)) return ParseCreateTable(b);
  if (Accept(Kw::View)) return ParseView(b, false);
  Refuse("CREATE " + (AtEnd() ? std::string() : TextHere()), b);
}

Stmt::Node Parser::ParseAlter(size_t b, size_t) {
  Seek(b + 1);
  if (Accept(Kw::Table)) return ParseAlterTable(b);
  if (Accept(Kw::View)) return ParseView(b, true);
  Refuse("ALTER " + (AtEnd() ? std::string() : TextHere()), b);
}

Stmt::Node Parser::ParseDrop(size_t b, size_t) {
  Seek(b + 1);
  DropStmt node;
  if (PeekKw(Kw::Table) || PeekKw(Kw::View) || PeekKw(Kw::Index)) {
    node.object = PeekKw(Kw::Table)  ? DropStmt::Object::Table
                  : PeekKw(Kw::View) ? DropStmt::Object::View
                                     : DropStmt::Object::Index;
  } else {
    Refuse("DROP " + (AtEnd() ? std::string() : TextHere()), b);
  }
  Skip(1);
  node.if_exists = AcceptIfExists();
  const bool index = node.object == DropStmt::Object::Index;
  while (!AtEnd()) {
    node.names.push_back(ParseObjectName().name);  // an index named t.i is i, as is i ON t
    if (index && Accept(Kw::On)) ParseObjectName();
    if (!AtEnd() && !PeekOp(Op::Comma)) {
      RefuseHere("unexpected '" + TextHere() + (index ? "' in DROP INDEX" : "' in DROP"));
    }
    AcceptOp(Op::Comma);
  }
  if (node.names.empty() && !index) Refuse("DROP without a name", b);
  return node;
}

Stmt::Node Parser::ParseCreateIndex(size_t b) {
  CreateIndexStmt node;
  for (size_t k = b + 1; k < pos(); ++k)
    node.index.unique = node.index.unique || t_[k].kw == Kw::Unique;
  Skip(1);  // INDEX
  if (AtEnd()) Refuse("CREATE INDEX without a name", b);
  node.index.name = NameOf(Take());
  if (!Accept(Kw::On)) Refuse("CREATE INDEX without ON", b);
  node.table = ParseObjectName().name;
  node.index.columns = ParseColumnList();
  // SQLite indexes have no included columns: the catalogue keeps them.
  if (Accept(Kw::Include)) node.index.include = NamesOf(ParseColumnList());
  if (Accept(Kw::Where)) {
    const size_t filter = pos();
    while (!AtEnd() && !PeekKw(Kw::With) && !PeekKw(Kw::On)) Skip(1);
    node.where = SpanOf(filter, pos());
  }
  SkipIndexOptions();
  if (!AtEnd()) RefuseHere("unexpected '" + TextHere() + "' in CREATE INDEX");
  return node;
}

// CREATE VIEW, or ALTER VIEW (which replaces the definition).
Stmt::Node Parser::ParseView(size_t b, bool replace) {
  CreateViewStmt node;
  node.replace = replace;
  node.name = ParseObjectName().name;
  if (PeekOp(Op::LParen)) {
    const size_t close = MatchParen();
    node.columns = SpanOf(pos(), close + 1);
    Seek(close + 1);
  }
  if (Accept(Kw::With)) {
    while (PeekKw(Kw::Schemabinding) || PeekKw(Kw::ViewMetadata) || PeekKw(Kw::Encryption) ||
           PeekOp(Op::Comma)) {
      Skip(1);
    }
  }
  if (!Accept(Kw::As)) Refuse("CREATE VIEW without AS", b);
  size_t end = limit();
  if (end - pos() >= 3 && t_[end - 3].kw == Kw::With && t_[end - 2].kw == Kw::Check &&
      t_[end - 1].kw == Kw::Option) {
    end -= 3;
  }
  node.query = SpanOf(pos(), end);
  return node;
}

// ---------------------------------------------------------------------------------------------
// Tables

Stmt::Node Parser::ParseCreateTable(size_t b) {
  CreateTableStmt node;
  TableDef& t = node.table;
  const ObjectName name = ParseObjectName();
  t.name = name.name;
  t.temp = name.temp();
  if (!PeekOp(Op::LParen)) Refuse("CREATE TABLE without a column list", b);
  const size_t close = MatchParen();
  {
    LimitScope in_parens(*this, close);
    Skip(1);
    while (!AtEnd()) {
      ParseTableElement(t);
      if (AtEnd()) break;
      if (!PeekOp(Op::Comma)) RefuseHere("unexpected '" + TextHere() + "' in CREATE TABLE");
      Skip(1);
    }
  }
  Seek(close + 1);
  SkipIndexOptions();
  if (!AtEnd()) RefuseHere("unexpected '" + TextHere() + "' after CREATE TABLE");
  if (t.columns.empty()) Refuse("CREATE TABLE without columns", b);
  for (const auto& c : t.columns) {
    if (c.identity && !(t.pk_columns.empty() ||
                        (t.pk_columns.size() == 1 && EqualsNoCaseAscii(t.pk_columns[0], c.name)))) {
      Refuse("IDENTITY column that is not the primary key", b);
    }
  }
  return node;
}

// A column or a table constraint inside CREATE TABLE's parentheses.
void Parser::ParseTableElement(TableDef& t) {
  std::string constraint;
  if (Accept(Kw::Constraint)) constraint = NameOf(Take());
  if (PeekKw(Kw::Primary) && PeekKw(Kw::Key, 1)) {
    Skip(2);
    t.pk_clustered = ParseClustering();
    t.pk_name = constraint.empty() ? "PK_" + t.name : constraint;
    t.pk_columns = NamesOf(ParseColumnList());
    SkipIndexOptions();
  } else if (Accept(Kw::Unique)) {
    ParseClustering();
    IndexDef ix;
    ix.unique = true;
    ix.columns = ParseColumnList();
    ix.name = constraint.empty()
                  ? "UQ_" + t.name + "_" + std::to_string(t.unique_constraints.size() + 1)
                  : constraint;
    t.unique_constraints.push_back(std::move(ix));
    SkipIndexOptions();
  } else if (PeekKw(Kw::Foreign) && PeekKw(Kw::Key, 1)) {
    Skip(2);
    std::vector<std::string> cols = NamesOf(ParseColumnList());
    if (!Accept(Kw::References)) RefuseHere("FOREIGN KEY without REFERENCES");
    ForeignKeyDef fk = ParseReferences();
    fk.columns = std::move(cols);
    fk.table = t.name;
    fk.name = constraint.empty() ? "FK_" + t.name + "_" + fk.ref_table : constraint;
    t.fks.push_back(std::move(fk));
  } else if (PeekKw(Kw::Check)) {
    RefuseHere("CHECK constraint");
  } else if (!constraint.empty()) {
    RefuseHere("table constraint '" + TextHere() + "'");
  } else {
    t.columns.push_back(ParseColumn(&t));
  }
}

// A column definition; `table` is null in ALTER TABLE, where a column brings no constraints.
ColumnDef Parser::ParseColumn(TableDef* table) {
  ColumnDef col;
  if (!IsName(Peek())) RefuseHere("column definition '" + TextHere() + "'");
  col.name = NameOf(Take());
  col.type = ParseType(*this);
  std::string constraint;
  while (!AtEnd() && !PeekOp(Op::Comma) && !PeekOp(Op::RParen))
    ParseColumnOption(col, constraint, table);
  return col;
}

void Parser::ParseColumnOption(ColumnDef& col, std::string& constraint, TableDef* table) {
  switch (Peek().kw) {
    case Kw::Collate:
      if (!Has(1)) break;
      {
        const std::string c = LCaseAscii(NameOf(Peek(1)));
        col.binary = c.find("_cs") != std::string::npos || c.find("_bin") != std::string::npos;
      }
      Skip(2);
      return;
    case Kw::Identity:
      col.identity = true;
      Skip(1);
      if (PeekOp(Op::LParen)) Seek(MatchParen() + 1);
      return;
    case Kw::Not:
      if (PeekKw(Kw::For, 1) && PeekKw(Kw::Replication, 2)) {
        Skip(3);
        return;
      }
      if (!PeekKw(Kw::Null, 1)) break;
      col.not_null = true;
      Skip(2);
      return;
    case Kw::Null:
      col.not_null = false;
      Skip(1);
      return;
    case Kw::Constraint:
      if (!Has(1)) break;
      constraint = NameOf(Peek(1));
      Skip(2);
      return;
    case Kw::Default:
      Skip(1);
      col.default_value.tokens = ParseDefault();
      col.default_name = constraint;
      constraint.clear();
      return;
    case Kw::Rowguidcol:
    case Kw::Sparse:
      Skip(1);
      return;
    case Kw::Primary:
    case Kw::Unique:
    case Kw::References:
      if (table != nullptr && ParseColumnConstraint(col, constraint, *table)) return;
      break;
    case Kw::Check:
      RefuseHere("CHECK constraint");
    default:
      break;
  }
  RefuseHere("column option '" + TextHere() + "'");
}

// PRIMARY KEY, UNIQUE or REFERENCES after a column of CREATE TABLE: a constraint of the table
// on that column.
bool Parser::ParseColumnConstraint(ColumnDef& col, const std::string& constraint, TableDef& t) {
  if (Accept(Kw::References)) {
    ForeignKeyDef fk = ParseReferences();
    fk.name = constraint.empty() ? "FK_" + t.name + "_" + col.name : constraint;
    fk.table = t.name;
    fk.columns = {col.name};
    t.fks.push_back(std::move(fk));
    return true;
  }
  if (Accept(Kw::Unique)) {
    ParseClustering();
    t.unique_constraints.push_back(
        {constraint.empty() ? "UQ_" + t.name + "_" + col.name : constraint,
         {{col.name, {}}},
         true,
         {}});
  } else if (PeekKw(Kw::Primary) && PeekKw(Kw::Key, 1)) {
    Skip(2);
    t.pk_clustered = ParseClustering();
    t.pk_name = constraint.empty() ? "PK_" + t.name : constraint;
    t.pk_columns = {col.name};
    col.not_null = true;
  } else {
    return false;
  }
  SkipIndexOptions();
  return true;
}

ForeignKeyDef Parser::ParseReferences() {
  ForeignKeyDef fk;
  fk.ref_table = ParseObjectName().name;
  if (PeekOp(Op::LParen)) fk.ref_columns = NamesOf(ParseColumnList());
  while (true) {
    if (PeekKw(Kw::On) && (PeekKw(Kw::Delete, 1) || PeekKw(Kw::Update, 1))) {
      std::string& action = PeekKw(Kw::Delete, 1) ? fk.on_delete : fk.on_update;
      Skip(2);
      if (Accept(Kw::Cascade)) {
        action = "CASCADE";
      } else if (PeekKw(Kw::No) && PeekKw(Kw::Action, 1)) {
        action = "NO ACTION";
        Skip(2);
      } else if (PeekKw(Kw::Set) && (PeekKw(Kw::Null, 1) || PeekKw(Kw::Default, 1))) {
        action = PeekKw(Kw::Null, 1) ? "SET NULL" : "SET DEFAULT";
        Skip(2);
      } else {
        Refuse("referential action", std::min(pos(), limit() - 1));
      }
    } else if (PeekKw(Kw::Not) && PeekKw(Kw::For, 1) && PeekKw(Kw::Replication, 2)) {
      fk.not_for_replication = true;
      Skip(3);
    } else {
      return fk;
    }
  }
}

// A default's tokens: a literal, a parenthesised expression or a function call. ((0)) and
// (N'x') are unwrapped to the literal, so that ADD COLUMN can run in place.
Span Parser::ParseDefault() {
  if (AtEnd()) Refuse("missing DEFAULT value", limit() - 1);
  size_t b = pos(), end = pos() + 1;
  if (PeekOp(Op::LParen)) {
    end = MatchParen() + 1;
  } else if ((PeekOp(Op::Minus) || PeekOp(Op::Plus)) && Has(1)) {
    end = pos() + 2;
  } else if (Peek().kind == TokKind::Word && PeekOp(Op::LParen, 1)) {
    end = tsql::MatchParen(t_, pos() + 1, limit()) + 1;
  }
  Seek(end);
  while (end - b >= 3 && IsOp(t_[b], Op::LParen) && tsql::MatchParen(t_, b, end) == end - 1) {
    ++b;
    --end;
  }
  return SpanOf(b, end);
}

Stmt::Node Parser::ParseAlterTable(size_t b) {
  AlterTableStmt node;
  const ObjectName name = ParseObjectName();
  node.alter.table = name.name;
  int with = -1;  // -1 not given, 0 NOCHECK, 1 CHECK
  if (PeekKw(Kw::With) && (PeekKw(Kw::Check, 1) || PeekKw(Kw::Nocheck, 1))) {
    with = PeekKw(Kw::Check, 1) ? 1 : 0;
    Skip(2);
  }
  if (AtEnd()) Refuse("incomplete ALTER TABLE", b);
  if (Accept(Kw::Add)) {
    node.alter.change = ParseAlterAdd(node.alter.table, with, b);
  } else if (PeekKw(Kw::Alter) && PeekKw(Kw::Column, 1)) {
    Skip(2);
    node.alter.change = ParseAlterColumn(b);
  } else if (PeekKw(Kw::Drop) && PeekKw(Kw::Column, 1)) {
    Skip(2);
    node.alter.change = ParseDropColumns();
  } else if (PeekKw(Kw::Drop) && PeekKw(Kw::Constraint, 1)) {
    Skip(2);
    if (AtEnd()) Refuse("DROP CONSTRAINT without a name", b);
    node.alter.change = DropConstraint{NameOf(Take())};
  } else if ((PeekKw(Kw::Check) || PeekKw(Kw::Nocheck)) && PeekKw(Kw::Constraint, 1)) {
    node.alter.change = ParseSetConstraints(with, b);
  } else {
    RefuseHere("ALTER TABLE ... " + TextHere());
  }
  if (!AtEnd()) RefuseHere("unexpected '" + TextHere() + "' in ALTER TABLE");
  if (name.temp()) Refuse("ALTER TABLE on a temporary table", b);
  return node;
}

AlterTableDef::Change Parser::ParseAlterAdd(const std::string& table, int with, size_t b) {
  std::string constraint;
  if (PeekKw(Kw::Constraint) && Has(1)) {
    constraint = NameOf(Peek(1));
    Skip(2);
  }
  if (PeekKw(Kw::Foreign) && PeekKw(Kw::Key, 1)) {
    Skip(2);
    std::vector<std::string> cols = NamesOf(ParseColumnList());
    if (!Accept(Kw::References)) Refuse("FOREIGN KEY without REFERENCES", b);
    AddForeignKey add{ParseReferences(), with != 0};
    add.fk.columns = std::move(cols);
    add.fk.table = table;
    add.fk.name = constraint.empty() ? "FK_" + table + "_" + add.fk.ref_table : constraint;
    add.fk.trusted = with != 0;
    return add;
  }
  if (PeekKw(Kw::Primary) && PeekKw(Kw::Key, 1)) {
    Skip(2);
    AddPrimaryKey add;
    add.clustered = ParseClustering();
    add.name = constraint.empty() ? "PK_" + table : constraint;
    add.columns = NamesOf(ParseColumnList());
    SkipIndexOptions();
    return add;
  }
  if (Accept(Kw::Unique)) {
    ParseClustering();
    AddUnique add;
    add.index.unique = true;
    add.index.columns = ParseColumnList();
    add.index.name = constraint.empty() ? "UQ_" + table : constraint;
    SkipIndexOptions();
    return add;
  }
  if (Accept(Kw::Default)) {
    AddDefault add;
    add.name = constraint;
    add.value.tokens = ParseDefault();
    if (!Has(1) || !PeekKw(Kw::For)) Refuse("DEFAULT constraint without FOR", b);
    add.column = NameOf(Peek(1));
    Skip(2);
    return add;
  }
  if (PeekKw(Kw::Check)) RefuseHere("CHECK constraint");
  if (!constraint.empty()) RefuseHere("constraint '" + TextHere() + "'");
  return ParseAlterAddColumns();
}

AlterTableDef::Change Parser::ParseAlterAddColumns() {
  AddColumns add;
  while (!AtEnd()) {
    add.columns.push_back(ParseColumn(nullptr));
    if (AtEnd()) break;
    if (!PeekOp(Op::Comma)) RefuseHere("unexpected '" + TextHere() + "' in ALTER TABLE ADD");
    Skip(1);
  }
  return add;
}

AlterTableDef::Change Parser::ParseAlterColumn(size_t b) {
  AlterColumn alter{ParseColumn(nullptr)};
  if (!alter.column.default_value.tokens.empty() || alter.column.identity) {
    Refuse("ALTER COLUMN with DEFAULT or IDENTITY", b);
  }
  return alter;
}

AlterTableDef::Change Parser::ParseDropColumns() {
  DropColumns drop;
  while (!AtEnd()) {
    if (AcceptOp(Op::Comma)) continue;
    drop.names.push_back(NameOf(Take()));
  }
  return drop;
}

AlterTableDef::Change Parser::ParseSetConstraints(int with, size_t b) {
  SetConstraints set;
  set.enable = PeekKw(Kw::Check);
  set.with_check = with == 1;
  Skip(2);
  while (!AtEnd()) {
    if (AcceptOp(Op::Comma)) continue;
    set.names.push_back(PeekKw(Kw::All) ? "ALL" : NameOf(Peek()));
    Skip(1);
  }
  if (set.names.empty()) Refuse("CHECK CONSTRAINT without a name", b);
  return set;
}

// ---------------------------------------------------------------------------------------------
// Pieces

// The one reader of dotted names: dbo.t, [dbo].[t], tempdb..#t, db.dbo.t.
ObjectName Parser::ParseObjectName() {
  if (!IsName(Peek())) RefuseHere("missing object name");
  ObjectName out;
  out.name = NameOf(Take());
  while (AcceptOp(Op::Dot)) {
    if (PeekOp(Op::Dot)) continue;  // tempdb..#t
    if (!IsName(Peek())) Refuse("incomplete object name", pos() - 1);
    out.schema = std::move(out.name);
    out.name = NameOf(Take());
  }
  return out;
}

// (a, b DESC): the column list of a key, an index or a relation.
std::vector<IndexColumn> Parser::ParseColumnList() {
  if (!PeekOp(Op::LParen)) RefuseHere("missing column list");
  const size_t close = MatchParen();
  std::vector<IndexColumn> columns;
  for (Skip(1); pos() < close;) {
    if (AcceptOp(Op::Comma)) continue;
    if (!IsName(Peek())) RefuseHere("column list item '" + TextHere() + "'");
    IndexColumn c{NameOf(Take()), {}};
    if (pos() < close && (PeekKw(Kw::Asc) || PeekKw(Kw::Desc))) c.order = Take().text;
    columns.push_back(std::move(c));
  }
  Seek(close + 1);
  return columns;
}

// [CLUSTERED | NONCLUSTERED]: is the key clustered?
bool Parser::ParseClustering() {
  if (Accept(Kw::Nonclustered)) return false;
  Accept(Kw::Clustered);
  return true;
}

// WITH (options) and ON filegroup: storage details SQLite has no use for.
void Parser::SkipIndexOptions() {
  while (!AtEnd()) {
    if (PeekKw(Kw::With) && PeekOp(Op::LParen, 1)) {
      Skip(1);
      Seek(MatchParen() + 1);
    } else if ((PeekKw(Kw::On) || PeekKw(Kw::TextimageOn) || PeekKw(Kw::FilestreamOn)) &&
               IsName(Peek(1)) && !PeekKw(Kw::Delete, 1) && !PeekKw(Kw::Update, 1)) {
      Skip(2);
      if (PeekOp(Op::LParen)) Seek(MatchParen() + 1);  // ON scheme(col)
    } else {
      return;
    }
  }
}

bool Parser::AcceptIfExists() {
  if (!PeekKw(Kw::If) || !PeekKw(Kw::Exists, 1)) return false;
  Skip(2);
  return true;
}

void Parser::SkipSeparators() {
  while (PeekOp(Op::Semicolon) || Peek().go_line) Skip(1);
}

// End of an expression (IF/WHILE condition, SET value, ...): the next statement keyword at
// depth 0. With `comma`, a ',' at depth 0 ends it too (DECLARE lists).
size_t Parser::ScanExpr(size_t b, bool comma) const {
  int depth = 0, cases = 0;
  for (size_t k = b;; ++k) {
    const Token& tok = t_[k];
    if (tok.kind == TokKind::End || tok.go_line) return k;
    if (IsOp(tok, Op::LParen)) ++depth;
    if (IsOp(tok, Op::RParen) && --depth < 0) Refuse("unbalanced parentheses", k);
    if (depth > 0) continue;
    if (IsOp(tok, Op::Semicolon) || (comma && IsOp(tok, Op::Comma))) return k;
    if (tok.kw == Kw::Case) ++cases;
    if (tok.kw == Kw::End && cases > 0) {
      --cases;
      continue;
    }
    if (cases > 0 || !StartsStatement(tok.kw)) continue;
    if (tok.kw == Kw::Select && k > b && IsSetOperator(t_[k - 1])) continue;
    return k;
  }
}

// End of a plain statement starting at b.
size_t Parser::ScanPlain(size_t b) const {
  const Kw first = t_[b].kw;
  if ((first == Kw::Create || first == Kw::Alter) && t_[b + 1].kw == Kw::View) {
    size_t k = b + 1;
    while (t_[k].kind != TokKind::End && !t_[k].go_line && !IsOp(t_[k], Op::Semicolon)) ++k;
    return k;
  }
  bool set_seen = false, select_seen = false, values_seen = false;
  int depth = 0, cases = 0;
  for (size_t k = b + 1;; ++k) {
    const Token& tok = t_[k];
    if (tok.kind == TokKind::End || tok.go_line) return k;
    if (IsOp(tok, Op::LParen)) ++depth;
    if (IsOp(tok, Op::RParen) && --depth < 0) Refuse("unbalanced parentheses", k);
    if (depth > 0) continue;
    if (IsOp(tok, Op::Semicolon)) return k;
    if (tok.kw == Kw::Case) ++cases;
    if (tok.kw == Kw::End && cases > 0) {
      --cases;
      continue;
    }
    if (tok.kw == Kw::Values) values_seen = true;
    if (cases > 0 || !StartsStatement(tok.kw)) continue;
    const Token& prev = t_[k - 1];
    switch (tok.kw) {
      case Kw::Select:
        if (IsSetOperator(prev)) continue;
        if (first == Kw::Insert && !select_seen && !values_seen) {
          select_seen = true;
          continue;
        }
        break;
      case Kw::Set:
        if (first == Kw::Update && !set_seen) {
          set_seen = true;
          continue;
        }
        if (prev.kw == Kw::Delete || prev.kw == Kw::Update) continue;  // ON DELETE SET NULL
        break;
      case Kw::Delete:
      case Kw::Update:
        if (prev.kw == Kw::On) continue;
        break;
      case Kw::Alter:
        if (t_[k + 1].kw == Kw::Column) continue;
        break;
      case Kw::Drop:
        if (t_[k + 1].kw == Kw::Column || t_[k + 1].kw == Kw::Constraint) continue;
        break;
      case Kw::If:  // DROP TABLE IF EXISTS and the like
        if (prev.kw == Kw::Table || prev.kw == Kw::View || prev.kw == Kw::Index ||
            prev.kw == Kw::Column || prev.kw == Kw::Constraint || prev.kw == Kw::Proc ||
            prev.kw == Kw::Procedure) {
          continue;
        }
        break;
      default:
        break;
    }
    return k;
  }
}

bool Parser::IsProcedureHeader(size_t b) const {
  auto proc = [&](size_t k) { return t_[k].kw == Kw::Proc || t_[k].kw == Kw::Procedure; };
  if (proc(b + 1)) return true;
  return t_[b + 1].kw == Kw::Or && t_[b + 2].kw == Kw::Alter && proc(b + 3);
}

bool Parser::EndsArguments(const Token& t) const {
  return t.kind == TokKind::End || t.go_line || IsOp(t, Op::Semicolon) || StartsStatement(t.kw);
}

Stmt Parser::Finish(size_t b, size_t source_end, Stmt::Node node) const {
  Stmt s;
  s.line = t_[b].line;
  s.source = SpanOf(b, source_end);
  s.node = std::move(node);
  return s;
}

}  // namespace

std::unique_ptr<Batch> ParseBatch(std::string text) {
  auto batch = std::make_unique<Batch>();
  batch->text = std::move(text);
  batch->tokens = Tokenize(batch->text);
  batch->stmts = Parser(batch->text, batch->tokens).ParseStatements();
  return batch;
}

std::unique_ptr<ProcedureSyntax> ParseProcedure(std::string text) {
  auto proc = std::make_unique<ProcedureSyntax>();
  proc->body.text = std::move(text);
  proc->body.tokens = Tokenize(proc->body.text);
  Parser(proc->body.text, proc->body.tokens).ParseProcedure(*proc);
  return proc;
}

}  // namespace dbu::platform::tsql
