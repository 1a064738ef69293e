// Translator: statement tree -> program in SQLite's SQL (see tsql_translator.h).
//
// Renderer rewrites a token range into SQLite text one token at a time; Translator maps each
// statement node to its step, rendering the node's token ranges.
#include "platform/sqlite/tsql_translator.h"

#include <array>
#include <cctype>
#include <map>

#include "platform/sqlite/tsql_parser.h"
#include "platform/sqlite/tsql_types.h"

namespace dbu::platform::tsql {

namespace {

struct Renaming {
  std::string_view tsql;
  std::string_view sqlite;
};

// sys.<name>, mapped to the per-connection catalogue views.
constexpr std::array<Renaming, 12> kSysViews = {{
    {"columns", "dbu_sys_columns"},
    {"indexes", "dbu_sys_indexes"},
    {"index_columns", "dbu_sys_index_columns"},
    {"foreign_key_columns", "dbu_sys_foreign_key_columns"},
    {"default_constraints", "dbu_sys_default_constraints"},
    {"objects", "dbu_sys_objects"},
    {"tables", "dbu_sys_tables"},
    {"views", "dbu_sys_views"},
    {"procedures", "dbu_sys_procedures"},
    {"foreign_keys", "dbu_sys_foreign_keys"},
    {"schemas", "dbu_sys_schemas"},
    {"extended_properties", "dbu_sys_extended_properties"},
}};

// The old compatibility views, named without sys.
constexpr std::array<Renaming, 2> kCompatibilityViews = {{
    {"sysobjects", "dbu_sysobjects"},
    {"syscolumns", "dbu_syscolumns"},
}};

// Functions SQLite knows under another name, or that the session registers under its own.
constexpr std::array<Renaming, 5> kRenamedFunctions = {{
    {"ISNULL", "ifnull"},
    {"LEFT", "dbu_left"},
    {"RIGHT", "dbu_right"},
    {"SUBSTRING", "substr"},
    {"SCOPE_IDENTITY", "last_insert_rowid"},
}};

// A T-SQL function written in SQLite's built-in SQL: $1, $2 stand for the arguments. `stored`
// forms are used only where the text is kept in the file (views, defaults), so that every tool
// reads it; statements call the layer's functions there, which keep T-SQL's meaning exactly
// (case folding beyond ASCII, an error for a negative length, more date forms).
struct Builtin {
  std::string_view tsql;
  size_t args;
  std::string_view sql;
  bool stored_only;
};

// A version-4 GUID in the form NEWID() gives, per row.
constexpr std::string_view kNewGuid =
    "(hex(randomblob(4)) || '-' || hex(randomblob(2)) || '-4' || substr(hex(randomblob(2)), 2) "
    "|| '-' || substr('89AB', 1 + (random() & 3), 1) || substr(hex(randomblob(2)), 2) || '-' || "
    "hex(randomblob(6)))";

constexpr std::array<Builtin, 10> kBuiltins = {{
    {"GETDATE", 0, "strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime')", false},
    {"GETUTCDATE", 0, "strftime('%Y-%m-%d %H:%M:%f', 'now')", false},
    {"NEWID", 0, kNewGuid, false},
    {"LEN", 1, "length(rtrim($1, ' '))", false},
    {"LEFT", 2, "substr($1, 1, $2)", true},
    {"RIGHT", 2, "CASE WHEN $2 > 0 THEN substr($1, -($2)) WHEN $2 <= 0 THEN substr($1, 1, 0) END",
     true},
    {"CHARINDEX", 2, "instr(lower($2), lower($1))", true},
    {"YEAR", 1, "CAST(strftime('%Y', $1) AS INTEGER)", true},
    {"MONTH", 1, "CAST(strftime('%m', $1) AS INTEGER)", true},
    {"DAY", 1, "CAST(strftime('%d', $1) AS INTEGER)", true},
}};

// The layer's own functions: in text kept in the file only in their built-in form.
constexpr std::array<std::string_view, 12> kSessionFunctions = {
    "OBJECT_ID", "OBJECTPROPERTY", "CHARINDEX",  "LEFT",   "RIGHT", "YEAR", "MONTH", "DAY",
    "LEN",       "NEWID",          "GETUTCDATE", "GETDATE"};

template <size_t N>
std::string_view Renamed(const std::array<Renaming, N>& table, std::string_view name) {
  for (const auto& r : table) {
    if (EqualsNoCaseAscii(r.tsql, name)) return r.sqlite;
  }
  return {};
}

// Appends a token's text with the spacing SQLite and a human reader both accept.
void Append(std::string& out, std::string_view s) {
  if (!out.empty()) {
    const char last = out.back();
    const bool glue =
        last == '(' || last == '.' || last == ' ' || s == "." || s == "," || s == ")" ||
        (s == "(" &&
         (std::isalnum(static_cast<unsigned char>(last)) || last == '_' || last == '"'));
    if (!glue) out.push_back(' ');
  }
  out.append(s);
}

bool IsLiteral(const std::vector<Token>& t, Span s) {
  if (s.end - s.begin == 1) {
    const Token& k = t[s.begin];
    return k.kind == TokKind::String || k.kind == TokKind::Number || k.kw == Kw::Null;
  }
  return s.end - s.begin == 2 && (IsOp(t[s.begin], Op::Minus) || IsOp(t[s.begin], Op::Plus)) &&
         t[s.begin + 1].kind == TokKind::Number;
}

// CAST(value AS type) on SQLite: the date types through our functions (through SQLite's own
// date functions in text kept in the file), a sized text cut to its length, a decimal rounded to
// its scale.
std::string CastSql(const std::string& value, const std::string& type, bool stored) {
  const std::string target = CastTarget(type);
  const SqlType parts = SqlType::Parse(type);
  const bool date = parts.Is(TypeKind::Date);
  if (target.empty() && stored) {
    return date ? "date(" + value + ")" : "strftime('%Y-%m-%d %H:%M:%f', " + value + ")";
  }
  if (target.empty()) return (date ? "dbu_date(" : "dbu_datetime(") + value + ")";
  if (target == "TEXT" && parts.sized && !parts.max) {
    return "substr(CAST(" + value + " AS TEXT), 1, " + parts.args + ")";
  }
  if (parts.Is(TypeKind::Decimal) && parts.has_scale) {
    return "round(CAST(" + value + " AS REAL), " + parts.scale + ")";
  }
  return "CAST(" + value + " AS " + target + ")";
}

// ---- '+' as SQL Server's type precedence decides it ----
//
// SQL Server joins two texts with '+' and adds two numbers; a text beside a number is converted
// to the number (and refused when it is none). SQLite's '+' always adds, so every '+' between
// two operands is rewritten: '||' when both are known texts (literals, CAST to a text type),
// '+' when both are known numbers, and otherwise a call of dbu_add, which looks at the values'
// types when the statement runs. Text kept in the file names no function of ours; there a
// subquery in built-in SQL decides by the values' types.

enum class Operand { Unknown, Text, Number };

// The words that end an operand: T-SQL's operator words and clause words that are no keywords of
// the lexer's.
bool EndsOperand(const Token& k) {
  static constexpr std::array<std::string_view, 20> kWords = {
      "AND",  "OR",    "THEN",  "WHEN",  "IS",   "IN",     "LIKE", "BETWEEN", "JOIN", "INNER",
      "LEFT", "RIGHT", "OUTER", "CROSS", "FULL", "ESCAPE", "BY",   "ANY",     "SOME", "WITH"};
  for (std::string_view w : kWords) {
    if (EqualsNoCaseAscii(w, k.text)) return true;
  }
  return false;
}

// Where each rewritten '+' puts its text: before the chain's first token, in place of the '+',
// after the right operand's last token.
struct PlusEdits {
  std::map<size_t, std::string> before;
  std::map<size_t, std::string> op;
  std::map<size_t, std::string> after;
};

class PlusPlanner {
 public:
  PlusPlanner(const std::vector<Token>& t, bool stored, PlusEdits& edits)
      : t_(t), stored_(stored), e_(edits) {}

  // Plans the '+' chains of tokens [b, e), inside parentheses and CASE too.
  void Scan(size_t b, size_t e) {
    size_t p = b;
    while (p < e) {
      size_t end = p;
      if (Chain(p, e, &end)) {
        p = end;
      } else if (IsOp(t_[p], Op::LParen)) {
        const size_t close = MatchParen(t_, p, e);
        Scan(p + 1, close);
        p = close + 1;
      } else {
        ++p;
      }
    }
  }

 private:
  // An operand chain a + b - c ... starting at p; false when no operand starts there.
  bool Chain(size_t p, size_t e, size_t* end) {
    Operand left = Operand::Unknown;
    size_t q = p;
    if (!Term(p, e, &q, &left)) return false;
    std::string before;
    while (q + 1 < e && (IsOp(t_[q], Op::Plus) || IsOp(t_[q], Op::Minus))) {
      Operand right = Operand::Unknown;
      size_t r = q + 1;
      if (!Term(q + 1, e, &r, &right)) break;
      if (IsOp(t_[q], Op::Plus)) {
        std::string open, close = ")";
        if (left == Operand::Text && right == Operand::Text) {
          open = "(";
          e_.op[q] = "||";
        } else if (left == Operand::Number && right == Operand::Number) {
          // SQLite's '+' as it stands.
        } else if (stored_) {
          // Built-in SQL only: the values' types decide, each operand evaluated once. (A text
          // beside a number is added as SQLite adds it.)
          open =
              "(SELECT CASE WHEN typeof(lhs) = 'text' AND typeof(rhs) = 'text' THEN lhs || rhs "
              "ELSE lhs + rhs END FROM (SELECT";
          e_.op[q] = "AS lhs,";
          close = "AS rhs))";
        } else {
          open = "dbu_add(";
          e_.op[q] = ",";
        }
        if (!open.empty()) {
          before = open + before;
          e_.after[r - 1] += close;
        }
        left = (left == Operand::Text && right == Operand::Text) ? Operand::Text
               : (left == Operand::Number || right == Operand::Number) && left != Operand::Text &&
                       right != Operand::Text
                   ? Operand::Number
                   : Operand::Unknown;
      } else {
        left = (left == Operand::Number && right == Operand::Number) ? Operand::Number
                                                                     : Operand::Unknown;
      }
      q = r;
    }
    if (!before.empty()) e_.before[p] = before + e_.before[p];
    *end = q;
    return true;
  }

  // One operand: factors joined by '*', '/' or '%'.
  bool Term(size_t p, size_t e, size_t* end, Operand* type) {
    if (!Factor(p, e, end, type)) return false;
    while (*end + 1 < e &&
           (IsOp(t_[*end], Op::Star) || IsOp(t_[*end], Op::Slash) || IsOp(t_[*end], Op::Percent))) {
      Operand next = Operand::Unknown;
      size_t r = *end + 1;
      if (!Factor(*end + 1, e, &r, &next)) break;
      *type = (*type == Operand::Number && next == Operand::Number) ? Operand::Number
                                                                    : Operand::Unknown;
      *end = r;
    }
    return true;
  }

  // A signed primary: literal, variable, name, call, parenthesis or CASE ... END.
  bool Factor(size_t p, size_t e, size_t* end, Operand* type) {
    bool signed_value = false;
    while (p < e && (IsOp(t_[p], Op::Minus) || IsOp(t_[p], Op::Plus) || IsOp(t_[p], Op::Tilde))) {
      ++p;
      signed_value = true;
    }
    if (p >= e) return false;
    const Token& k = t_[p];
    *type = Operand::Unknown;
    switch (k.kind) {
      case TokKind::String:
        *type = signed_value ? Operand::Unknown : Operand::Text;
        *end = p + 1;
        break;
      case TokKind::Number:
      case TokKind::SysVar:
        *type = Operand::Number;
        *end = p + 1;
        break;
      case TokKind::Variable:
        *end = p + 1;
        break;
      case TokKind::Op:
        if (!IsOp(k, Op::LParen)) return false;
        *end = MatchParen(t_, p, e) + 1;
        Scan(p + 1, *end - 1);
        break;
      case TokKind::Word:
      case TokKind::Quoted:
        if (!Primary(p, e, end, type)) return false;
        break;
      default:
        return false;
    }
    if (*end + 1 < e && t_[*end].kw == Kw::Collate) *end += 2;
    return true;
  }

  bool Primary(size_t p, size_t e, size_t* end, Operand* type) {
    const Token& k = t_[p];
    if (k.kind == TokKind::Word) {
      if (k.kw == Kw::Null) {
        *end = p + 1;
        return true;
      }
      if (k.kw == Kw::Case) {
        int depth = 0;
        for (size_t q = p; q < e; ++q) {
          if (t_[q].kw == Kw::Case) ++depth;
          if (t_[q].kw == Kw::End && --depth == 0) {
            Scan(p + 1, q);
            *end = q + 1;
            return true;
          }
        }
        return false;
      }
      const bool call = p + 1 < e && IsOp(t_[p + 1], Op::LParen);
      if ((k.kw != Kw::None && k.kw != Kw::Cast && k.kw != Kw::Convert) || EndsOperand(k) ||
          (!call && (k.kw == Kw::Cast || k.kw == Kw::Convert))) {
        return false;
      }
    }
    size_t q = p + 1;
    while (q + 1 < e && IsOp(t_[q], Op::Dot) && IsName(t_[q + 1])) q += 2;
    if (q < e && IsOp(t_[q], Op::LParen)) {
      const size_t close = MatchParen(t_, q, e);
      if (k.kw == Kw::Cast || k.kw == Kw::Convert) *type = CastOperand(q, close, k.kw);
      Scan(q + 1, close);
      q = close + 1;
    }
    *end = q;
    return true;
  }

  // The type CAST(x AS type) or CONVERT(type, x) gives.
  Operand CastOperand(size_t open, size_t close, Kw kw) const {
    size_t from = open + 1;
    if (kw == Kw::Cast) {
      int depth = 0;
      from = 0;
      for (size_t q = open + 1; q < close; ++q) {
        if (IsOp(t_[q], Op::LParen)) ++depth;
        if (IsOp(t_[q], Op::RParen)) --depth;
        if (depth == 0 && t_[q].kw == Kw::As) from = q + 1;
      }
      if (from == 0) return Operand::Unknown;
    }
    if (from >= close || !IsName(t_[from])) return Operand::Unknown;
    try {
      Cursor c(t_, from, close);
      const std::string type = ParseType(c);
      const TypeFacts* facts = SqlType::Parse(type).facts;
      if (facts != nullptr && facts->plus == PlusSide::Text) return Operand::Text;
      if (facts != nullptr && facts->plus == PlusSide::Number) return Operand::Number;
    } catch (const Refusal&) {
      // The renderer refuses it with its own words.
    }
    return Operand::Unknown;
  }

  const std::vector<Token>& t_;
  bool stored_;
  PlusEdits& e_;
};

// Renders tokens [span) as SQLite text, leaving out the `cuts` (ascending). `stored` text is kept
// in the file (a view, a default): it may use SQLite's built-in functions only.
class Renderer {
 public:
  Renderer(const std::vector<Token>& tokens, Span span, const std::vector<Span>* cuts = nullptr,
           bool stored = false, const std::map<size_t, std::string>* literals = nullptr)
      : t_(tokens),
        span_(span),
        c_(tokens, span.begin, span.end),
        cuts_(cuts),
        stored_(stored),
        literals_(literals) {}

  std::string Render();

 private:
  void RenderToken(const Token& k);
  bool BitText(const Token& k);
  void Operator(const Token& k);
  void Name(const Token& k);
  bool SchemaPrefix(const std::string& name);
  bool SysView(const Token& k, const std::string& name);
  bool BuiltinCall(const Token& k, const std::string& name);
  void Cast(const Token& k, bool convert);
  void Top(const Token& k);
  std::string Sub(size_t b, size_t e) const {
    return Renderer(t_, SpanOf(b, e), nullptr, stored_).Render();
  }

  const std::vector<Token>& t_;
  Span span_;
  Cursor c_;  // after the token being rendered
  const std::vector<Span>* cuts_;
  bool stored_;
  std::string out_;
  std::vector<std::string> pending_ = {{}};  // LIMIT waiting for the end of each open SELECT
  PlusEdits plus_;
  const std::map<size_t, std::string>* literals_;  // tokens written as other text
};

std::string Renderer::Render() {
  if (!span_.empty()) {
    out_.reserve(t_[span_.end - 1].offset + t_[span_.end - 1].text.size() - t_[span_.begin].offset +
                 16);
  }
  PlusPlanner(t_, stored_, plus_).Scan(span_.begin, span_.end);
  const auto close_operands = [&](size_t before_token) {
    for (auto after = plus_.after.begin();
         after != plus_.after.end() && after->first < before_token;
         after = plus_.after.erase(after)) {
      Append(out_, after->second);
    }
  };
  size_t next_cut = 0;
  while (!c_.AtEnd()) {
    close_operands(c_.pos());
    if (cuts_ != nullptr && next_cut < cuts_->size() && (*cuts_)[next_cut].begin == c_.pos()) {
      c_.Seek((*cuts_)[next_cut++].end);
      continue;
    }
    if (const auto open = plus_.before.find(c_.pos()); open != plus_.before.end()) {
      Append(out_, open->second);
    }
    const size_t at = c_.pos();
    const Token& k = c_.Take();
    if (literals_ != nullptr) {
      if (const auto literal = literals_->find(at); literal != literals_->end()) {
        Append(out_, literal->second);
        continue;
      }
    }
    if (const auto op = plus_.op.find(at); op != plus_.op.end()) {
      Append(out_, op->second);
      continue;
    }
    RenderToken(k);
    // A call rendered in one piece (CAST, a built-in form, TOP (n)) rendered its arguments with
    // their own plan: what this plan has inside it is dropped.
    if (c_.pos() > at + 1) {
      plus_.after.erase(plus_.after.lower_bound(at + 1), plus_.after.lower_bound(c_.pos() - 1));
    }
  }
  close_operands(span_.end);
  if (!pending_.front().empty()) Append(out_, "LIMIT " + pending_.front());
  return std::move(out_);
}

void Renderer::RenderToken(const Token& k) {
  switch (k.kind) {
    case TokKind::Op:
      Operator(k);
      break;
    case TokKind::String:
      if (BitText(k)) break;
      Append(out_, (k.text.front() == '\'') ? k.text : k.text.substr(1));
      break;
    case TokKind::Number:
      Append(out_, k.text);
      break;
    case TokKind::Variable:
      Append(out_, "@" + LCaseAscii(k.text.substr(1)));
      break;
    case TokKind::SysVar:
      if (EqualsNoCaseAscii(k.text, "@@TRANCOUNT") && !stored_) {
        Append(out_, "dbu_trancount()");
        break;
      }
      throw Unsupported("system variable " + std::string(k.text), k.line);
    case TokKind::Quoted:
    case TokKind::Word:
      Name(k);
      break;
    case TokKind::End:
    case TokKind::Comment:
      break;
  }
}

// 'true' and 'false' compared with a column or a variable: SQL Server converts them to the bit 1
// or 0 when that is a bit. Its type is not known here, so the value decides: a number (a bit
// holds 0 or 1) compares with the bit, a text with the text as written.
bool Renderer::BitText(const Token& k) {
  const std::string value = LCaseAscii(StringValue(k));
  if (value != "true" && value != "false") return false;
  const size_t at = c_.pos() - 1;
  const auto comparison = [&](size_t i) {
    return IsOp(t_[i], Op::Eq) || IsOp(t_[i], Op::Ne) || IsOp(t_[i], Op::BangEq);
  };
  const auto plain_name = [&](size_t i) {
    return t_[i].kind == TokKind::Variable ||
           (IsName(t_[i]) && (t_[i].kind == TokKind::Quoted || t_[i].kw == Kw::None));
  };
  size_t b = 0, e = 0;  // the column's tokens
  if (at >= span_.begin + 2 && comparison(at - 1) && plain_name(at - 2)) {
    e = at - 1;
    b = at - 2;
    while (b >= span_.begin + 2 && IsOp(t_[b - 1], Op::Dot) && plain_name(b - 2)) b -= 2;
  } else if (at + 2 < span_.end && comparison(at + 1) && plain_name(at + 2)) {
    b = at + 2;
    e = b + 1;
    while (e + 1 < span_.end && IsOp(t_[e], Op::Dot) && plain_name(e + 1)) e += 2;
    if (e < span_.end && IsOp(t_[e], Op::LParen)) return false;  // a call
  } else {
    return false;
  }
  const std::string literal(k.text.substr(k.text.front() == '\'' ? 0 : 1));
  Append(out_, "(CASE WHEN typeof(" + Sub(b, e) + ") IN ('integer', 'real') THEN " +
                   (value == "true" ? "1" : "0") + " ELSE " + literal + " END)");
  return true;
}

void Renderer::Operator(const Token& k) {
  if (k.op == Op::LParen) {
    pending_.emplace_back();
  } else if (k.op == Op::RParen && pending_.size() > 1) {
    if (!pending_.back().empty()) Append(out_, "LIMIT " + pending_.back());
    pending_.pop_back();
  } else if (k.op == Op::ColonColon) {
    throw Unsupported("'::' qualifier", k.line);
  }
  Append(out_, k.text);
}

void Renderer::Name(const Token& k) {
  const bool call = c_.PeekOp(Op::LParen);
  const std::string name = NameOf(k);
  if (SchemaPrefix(name) || SysView(k, name)) return;
  if (k.kind == TokKind::Quoted || name.front() == '#') {
    Append(out_, QuoteSqliteName(name));
    return;
  }
  if (call && BuiltinCall(k, name)) return;
  if (!call && stored_ && !Renamed(kCompatibilityViews, name).empty()) {
    throw Unsupported("catalogue view " + name + " in a view", k.line);
  }
  const std::string_view renamed =
      call ? Renamed(kRenamedFunctions, name) : Renamed(kCompatibilityViews, name);
  if (!renamed.empty()) {
    Append(out_, renamed);
    return;
  }
  switch (k.kw) {
    case Kw::Cast:
    case Kw::Convert:
      if (!call) break;
      Cast(k, k.kw == Kw::Convert);
      return;
    case Kw::Top:
      Top(k);
      return;
    case Kw::Union:
    case Kw::Except:
    case Kw::Intersect:
      if (!pending_.back().empty()) {
        throw Unsupported("TOP in a " + LCaseAscii(name) + " part", k.line);
      }
      break;
    case Kw::Collate:
      // Comparisons follow the column's collation here; an explicit T-SQL collation is dropped
      // rather than passed on under a name SQLite does not know.
      if (!c_.AtEnd()) c_.Skip(1);
      return;
    case Kw::Cursor:
    case Kw::OpenQuery:
    case Kw::OpenRowset:
    case Kw::OpenXml:
    case Kw::OpenDataSource:
      throw Unsupported(LCaseAscii(name), k.line);
    default:
      break;
  }
  Append(out_, k.text);
}

// dbo.x, [dbo].[x], tempdb..#x, tempdb.dbo.#x: the prefix goes, the name stays.
bool Renderer::SchemaPrefix(const std::string& name) {
  if (!(c_.Has(1) && c_.PeekOp(Op::Dot) &&
        (EqualsNoCaseAscii(name, "dbo") || EqualsNoCaseAscii(name, "tempdb")))) {
    return false;
  }
  c_.Skip(1);
  while (c_.PeekOp(Op::Dot)) c_.Skip(1);
  if (c_.Has(1) && IsName(c_.Peek()) && EqualsNoCaseAscii(NameOf(c_.Peek()), "dbo") &&
      c_.PeekOp(Op::Dot, 1)) {
    c_.Skip(2);
  }
  return true;
}

bool Renderer::SysView(const Token& k, const std::string& name) {
  if (!EqualsNoCaseAscii(name, "sys") || !(c_.Has(1) && c_.PeekOp(Op::Dot) && IsName(c_.Peek(1)))) {
    return false;
  }
  const std::string sub = NameOf(c_.Peek(1));
  if (EqualsNoCaseAscii(sub, "sp_addextendedproperty")) {
    throw Unsupported("sys.sp_addextendedproperty outside EXEC", k.line);
  }
  const std::string_view view = Renamed(kSysViews, sub);
  if (view.empty()) throw Unsupported("catalogue view sys." + sub, k.line);
  if (stored_) throw Unsupported("catalogue view sys." + sub + " in a view", k.line);
  Append(out_, view);
  c_.Skip(2);
  return true;
}

// A call of a function with a built-in form: its arguments rendered into that form.
bool Renderer::BuiltinCall(const Token& k, const std::string& name) {
  const Builtin* builtin = nullptr;
  for (const auto& b : kBuiltins) {
    if (EqualsNoCaseAscii(b.tsql, name) && (stored_ || !b.stored_only)) builtin = &b;
  }
  const auto refuse_stored = [&] {
    for (std::string_view own : kSessionFunctions) {
      if (stored_ && EqualsNoCaseAscii(own, name)) {
        throw Unsupported("function " + name + " in a view or default", k.line);
      }
    }
    return false;
  };
  if (builtin == nullptr) return refuse_stored();
  const size_t close = c_.MatchParen();
  std::vector<std::string> args;
  int depth = 0;
  size_t from = c_.pos() + 1;
  for (size_t q = from; q <= close; ++q) {
    if (IsOp(t_[q], Op::LParen)) ++depth;
    if (IsOp(t_[q], Op::RParen) && q != close) --depth;
    if (q == close || (depth == 0 && IsOp(t_[q], Op::Comma))) {
      if (q > from) args.push_back(Sub(from, q));
      from = q + 1;
    }
  }
  if (args.size() != builtin->args) return refuse_stored();  // SQLite or the session answers
  std::string sql(builtin->sql);
  for (size_t a = args.size(); a-- > 0;) {
    const std::string mark = "$" + std::to_string(a + 1);
    for (size_t at = sql.find(mark); at != std::string::npos; at = sql.find(mark, at)) {
      sql.replace(at, mark.size(), args[a]);
      at += args[a].size();
    }
  }
  Append(out_, sql);
  c_.Seek(close + 1);
  return true;
}

// CAST(x AS type) and CONVERT(type, x) without a style, up to the closing parenthesis.
void Renderer::Cast(const Token& k, bool convert) {
  const size_t close = c_.MatchParen();
  size_t expr_b = c_.pos() + 1, expr_e = close, type_b = c_.pos() + 1;
  if (!convert) {
    int depth = 0;
    size_t as = 0;
    for (size_t q = type_b; q < close; ++q) {
      if (IsOp(t_[q], Op::LParen)) ++depth;
      if (IsOp(t_[q], Op::RParen)) --depth;
      if (depth == 0 && t_[q].kw == Kw::As) as = q;
    }
    if (as == 0) throw Unsupported("CAST without AS", k.line);
    expr_e = as;
    type_b = as + 1;
  } else {
    Cursor type(t_, type_b, close);
    ParseType(type);
    if (type.AtEnd() || !type.PeekOp(Op::Comma))
      throw Unsupported("CONVERT without a value", k.line);
    expr_b = type.pos() + 1;
    int depth = 0;
    for (size_t r = expr_b; r < close; ++r) {
      if (IsOp(t_[r], Op::LParen)) ++depth;
      if (IsOp(t_[r], Op::RParen)) --depth;
      if (depth == 0 && IsOp(t_[r], Op::Comma)) throw Unsupported("CONVERT with a style", k.line);
    }
  }
  Cursor cursor(t_, type_b, close);
  const std::string type = ParseType(cursor);
  if (cursor.pos() != (convert ? expr_b - 1 : close)) {
    throw Unsupported("unexpected text after the CAST type", t_[cursor.pos()].line);
  }
  Append(out_, CastSql(Sub(expr_b, expr_e), type, stored_));
  c_.Seek(close + 1);
}

// TOP n becomes LIMIT n at the end of its own SELECT.
void Renderer::Top(const Token& k) {
  std::string limit;
  if (c_.PeekOp(Op::LParen)) {
    const size_t close = c_.MatchParen();
    limit = Sub(c_.pos() + 1, close);
    c_.Seek(close + 1);
  } else if (c_.Peek().kind == TokKind::Number || c_.Peek().kind == TokKind::Variable) {
    limit = Sub(c_.pos(), c_.pos() + 1);
    c_.Skip(1);
  } else {
    throw Unsupported("TOP without a number", k.line);
  }
  if (c_.Accept(Kw::Percent)) {
    if (limit != "100") throw Unsupported("TOP ... PERCENT", k.line);
    limit.clear();
  }
  if (c_.PeekKw(Kw::With)) throw Unsupported("TOP ... WITH TIES", k.line);
  pending_.back() = limit;
}

// Maps each statement node to its step.
class Translator {
 public:
  Translator(const std::string& text, const std::vector<Token>& tokens) : text_(text), t_(tokens) {}

  std::vector<Step> TranslateAll(const std::vector<Stmt>& stmts) const {
    std::vector<Step> steps;
    steps.reserve(stmts.size());
    for (const auto& s : stmts) steps.push_back(Translate(s));
    return steps;
  }

  Step Translate(const Stmt& s) const {
    Step step;
    step.line = s.line;
    step.source = SourceText(text_, t_, s.source);
    step.node = std::visit([this](const auto& node) { return Lower(node); }, s.node);
    return step;
  }

 private:
  std::string Sql(Span span, const std::vector<Span>* cuts = nullptr) const {
    return Renderer(t_, span, cuts).Render();
  }
  // Text kept in the file's schema.
  std::string StoredSql(Span span) const { return Renderer(t_, span, nullptr, true).Render(); }
  std::string Condition(Span span) const {
    return "SELECT CASE WHEN " + Sql(span) + " THEN 1 ELSE 0 END";
  }
  std::string Query(Span span) const {
    return span.empty() ? std::string() : "SELECT " + Sql(span);
  }
  std::unique_ptr<Step> Box(const std::unique_ptr<Stmt>& s) const {
    return s ? std::make_unique<Step>(Translate(*s)) : nullptr;
  }
  void RenderDefault(DefaultValue& value) const;
  static step::Sql One(std::string sql) { return step::Sql{{std::move(sql)}, {}}; }

  // ---- control flow and variables ----
  Step::Node Lower(const IfStmt& s) const {
    return step::If{Condition(s.condition), Box(s.then_branch), Box(s.else_branch)};
  }
  Step::Node Lower(const WhileStmt& s) const {
    return step::While{Condition(s.condition), Box(s.body)};
  }
  Step::Node Lower(const BlockStmt& s) const { return step::Block{TranslateAll(s.body)}; }
  Step::Node Lower(const DeclareStmt& s) const {
    step::Declare out;
    for (const auto& v : s.vars) out.vars.push_back({v.name, v.type, Query(v.init)});
    return out;
  }
  Step::Node Lower(const SetStmt& s) const {
    if (s.op == Op::None) return step::Set{s.var, Query(s.value)};
    if (s.op == Op::Plus)
      return step::Set{s.var, "SELECT dbu_add(@" + s.var + ", " + Sql(s.value) + ")"};
    return step::Set{
        s.var, "SELECT @" + s.var + " " + std::string(OpText(s.op)) + " (" + Sql(s.value) + ")"};
  }
  Step::Node Lower(const SelectAssignStmt& s) const {
    return step::SelectAssign{s.vars, Sql(s.select, &s.assignments)};
  }
  Step::Node Lower(const ReturnStmt& s) const { return step::Return{Query(s.value)}; }
  Step::Node Lower(const CreateProcedureStmt& s) const {
    tsql::Translate(*s.procedure);  // refuses a body outside the subset when it is created
    return step::CreateProcedure{s.procedure->name, s.text, s.replace};
  }
  template <class Unchanged>
  Step::Node Lower(const Unchanged& s) const {
    return s;  // EXEC, DROP PROCEDURE, transactions, BREAK, CONTINUE, no-ops
  }

  // ---- statements handed to SQLite ----
  Step::Node Lower(const SelectStmt& s) const { return One(Sql(s.query)); }
  Step::Node Lower(const SelectIntoStmt& s) const {
    return One(std::string(s.temp ? "CREATE TEMP TABLE " : "CREATE TABLE ") +
               QuoteSqliteName(s.table) + " AS SELECT " + Sql(s.list) + " " + Sql(s.rest));
  }
  Step::Node Lower(const InsertStmt& s) const {
    step::Write out;
    out.table = s.table;
    out.columns = s.columns;
    std::map<size_t, std::string> words;
    InsertedWords(s, &words, &out.words);
    out.sql = std::string(s.into ? "" : "INSERT INTO ") +
              Renderer(t_, s.into ? s.statement : s.rest, nullptr, false, &words).Render();
    if (s.columns.empty() && !s.source.empty() && t_[s.source.begin].kw != Kw::Default) {
      out.source = Renderer(t_, s.source, nullptr, false, &words).Render();
    }
    return out;
  }
  Step::Node Lower(const UpdateStmt& s) const {
    step::Write out;
    out.update = true;
    for (size_t k = s.target.begin; k < s.target.end; ++k) {
      if (IsName(t_[k])) out.table = NameOf(t_[k]);
    }
    std::map<size_t, std::string> words;
    AssignedWords(s, &words, &out.words, &out.columns);
    out.sql = "UPDATE " + Sql(s.target) + " " +
              Renderer(t_, s.rest, &s.qualifiers, false, &words).Render();
    return out;
  }
  // 'true' or 'false' as the whole value [b, e) of `column`: the parameter standing for it.
  static void Word(const std::vector<Token>& t, size_t b, size_t e, const std::string& column,
                   std::map<size_t, std::string>* params, std::vector<step::Word>* words) {
    if (e != b + 1 || t[b].kind != TokKind::String) return;
    const std::string value = StringValue(t[b]);
    if (!EqualsNoCaseAscii(value, "true") && !EqualsNoCaseAscii(value, "false")) return;
    (*params)[b] = "@dbu_word_" + std::to_string(words->size());
    words->push_back({column, value, 0});
  }
  void InsertedWords(const InsertStmt& s, std::map<size_t, std::string>* params,
                     std::vector<step::Word>* words) const;
  void AssignedWords(const UpdateStmt& s, std::map<size_t, std::string>* params,
                     std::vector<step::Word>* words, std::vector<std::string>* columns) const;
  Step::Node Lower(const DeleteStmt& s) const { return One("DELETE FROM " + Sql(s.rest)); }
  Step::Node Lower(const TruncateStmt& s) const { return One("DELETE FROM " + Sql(s.table)); }
  Step::Node Lower(const CreateIndexStmt& s) const;
  Step::Node Lower(const CreateViewStmt& s) const;
  Step::Node Lower(const DropStmt& s) const;
  Step::Node Lower(const CreateTableStmt& s) const;
  Step::Node Lower(const AlterTableStmt& s) const;

  const std::string& text_;
  const std::vector<Token>& t_;
};

// SQL Server's stored text of a default, which sys.default_constraints shows: "((0))" for a
// number, "(N'x')" for a text, "(getdate())" for a call, the expression in parentheses otherwise;
// without blanks, names of functions in lower case.
std::string DefaultDefinition(const std::vector<Token>& t, Span s) {
  if (s.empty()) return {};
  std::string text;
  for (size_t k = s.begin; k < s.end; ++k) {
    const bool call = t[k].kind == TokKind::Word && k + 1 < s.end && IsOp(t[k + 1], Op::LParen);
    text += call ? LCaseAscii(t[k].text) : std::string(t[k].text);
  }
  if (IsLiteral(t, s) && t[s.end - 1].kind == TokKind::Number) return "((" + text + "))";
  return "(" + text + ")";
}

void Translator::RenderDefault(DefaultValue& value) const {
  if (value.tokens.empty()) return;
  const std::string sql = StoredSql(value.tokens);
  value.sql = IsLiteral(t_, value.tokens) ? sql : "(" + sql + ")";
  value.definition = DefaultDefinition(t_, value.tokens);
}

// The words of INSERT ... (columns) VALUES (...), (...): each a whole value of a row.
void Translator::InsertedWords(const InsertStmt& s, std::map<size_t, std::string>* params,
                               std::vector<step::Word>* words) const {
  size_t k = s.rest.begin;
  int depth = 0;
  for (; k < s.rest.end; ++k) {
    if (IsOp(t_[k], Op::LParen)) ++depth;
    if (IsOp(t_[k], Op::RParen)) --depth;
    if (depth == 0 && t_[k].kw == Kw::Values) break;
  }
  for (++k; k < s.rest.end && IsOp(t_[k], Op::LParen);) {
    const size_t close = MatchParen(t_, k, s.rest.end);
    size_t item = 0, from = k + 1;
    int inner = 0;
    for (size_t q = k + 1; q <= close; ++q) {
      if (q < close && IsOp(t_[q], Op::LParen)) ++inner;
      if (q < close && IsOp(t_[q], Op::RParen)) --inner;
      if (q == close || (inner == 0 && IsOp(t_[q], Op::Comma))) {
        if (s.columns.empty() || item < s.columns.size()) {
          Word(t_, from, q, s.columns.empty() ? std::string() : s.columns[item], params, words);
          if (!words->empty()) words->back().position = item;
        }
        ++item;
        from = q + 1;
      }
    }
    k = close + 1;
    if (k < s.rest.end && IsOp(t_[k], Op::Comma)) ++k;
  }
}

// The words of UPDATE t SET c = 'true', ...: each the whole value of a SET item.
void Translator::AssignedWords(const UpdateStmt& s, std::map<size_t, std::string>* params,
                               std::vector<step::Word>* words,
                               std::vector<std::string>* columns) const {
  int depth = 0;
  size_t column = 0, value = 0;
  for (size_t k = s.rest.begin + 1; k <= s.rest.end; ++k) {
    const bool end =
        k == s.rest.end || (depth == 0 && (t_[k].kw == Kw::From || t_[k].kw == Kw::Where));
    if (end || (depth == 0 && IsOp(t_[k], Op::Comma))) {
      if (value != 0) Word(t_, value, k, NameOf(t_[column]), params, words);
      value = 0;
      if (end) break;
      continue;
    }
    if (IsOp(t_[k], Op::LParen)) ++depth;
    if (IsOp(t_[k], Op::RParen)) --depth;
    if (depth == 0 && value == 0 && IsOp(t_[k], Op::Eq) && k > s.rest.begin && IsName(t_[k - 1])) {
      column = k - 1;
      value = k + 1;
      columns->push_back(NameOf(t_[column]));
    }
  }
}

Step::Node Translator::Lower(const CreateIndexStmt& s) const {
  return step::CreateIndex{s.table, s.index, s.where ? StoredSql(*s.where) : std::string()};
}

Step::Node Translator::Lower(const CreateViewStmt& s) const {
  step::Sql out;
  if (s.replace) out.statements.push_back("DROP VIEW " + QuoteSqliteName(s.name));
  const std::string columns = s.columns.empty() ? std::string() : " " + StoredSql(s.columns);
  out.statements.push_back("CREATE VIEW " + QuoteSqliteName(s.name) + columns + " AS " +
                           StoredSql(s.query));
  out.bind.push_back(StoredSql(s.query));
  return out;
}

Step::Node Translator::Lower(const DropStmt& s) const {
  if (s.object == DropStmt::Object::Table) return step::DropTables{s.names, s.if_exists};
  if (s.object == DropStmt::Object::Index) return step::DropIndexes{s.names, s.if_exists};
  step::Sql out;
  for (const auto& n : s.names) {
    out.statements.push_back("DROP VIEW " + std::string(s.if_exists ? "IF EXISTS " : "") +
                             QuoteSqliteName(n));
  }
  return out;
}

Step::Node Translator::Lower(const CreateTableStmt& s) const {
  step::CreateTable out{s.table};
  for (auto& c : out.table.columns) RenderDefault(c.default_value);
  return out;
}

Step::Node Translator::Lower(const AlterTableStmt& s) const {
  step::AlterTable out{s.alter};
  if (auto* add = std::get_if<AddColumns>(&out.alter.change)) {
    for (auto& c : add->columns) RenderDefault(c.default_value);
  } else if (auto* def = std::get_if<AddDefault>(&out.alter.change)) {
    RenderDefault(def->value);
  }
  return out;
}

}  // namespace

std::unique_ptr<Program> Translate(const Batch& batch) {
  auto program = std::make_unique<Program>();
  program->steps = Translator(batch.text, batch.tokens).TranslateAll(batch.stmts);
  return program;
}

std::unique_ptr<Procedure> Translate(const ProcedureSyntax& syntax) {
  auto proc = std::make_unique<Procedure>();
  proc->name = syntax.name;
  proc->params = syntax.params;
  proc->body.steps =
      Translator(syntax.body.text, syntax.body.tokens).TranslateAll(syntax.body.stmts);
  return proc;
}

std::unique_ptr<Program> CompileBatch(std::string text) {
  return Translate(*ParseBatch(std::move(text)));
}

std::unique_ptr<Procedure> CompileProcedure(std::string text) {
  return Translate(*ParseProcedure(std::move(text)));
}

std::string TranslateTokens(const std::vector<Token>& tokens, Span span) {
  return Renderer(tokens, span).Render();
}

std::string TranslateStored(std::string_view expression) {
  const std::vector<Token> tokens = Tokenize(expression);
  return Renderer(tokens, SpanOf(0, tokens.size() - 1), nullptr, true).Render();
}

std::string DefaultDefinitionOf(std::string_view expression) {
  const std::vector<Token> tokens = Tokenize(expression);
  size_t b = 0, e = tokens.size() - 1;
  while (e - b >= 3 && IsOp(tokens[b], Op::LParen) && MatchParen(tokens, b, e) == e - 1) {
    ++b;
    --e;
  }
  return DefaultDefinition(tokens, SpanOf(b, e));
}

std::string QuoteSqliteName(std::string_view name) {
  std::string out;
  out.reserve(name.size() + 2);
  out.push_back('"');
  for (char c : name) {
    out.push_back(c);
    if (c == '"') out.push_back('"');
  }
  out.push_back('"');
  return out;
}

std::string QuoteText(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('\'');
  for (char c : text) {
    out.push_back(c);
    if (c == '\'') out.push_back('\'');
  }
  out.push_back('\'');
  return out;
}

}  // namespace dbu::platform::tsql
