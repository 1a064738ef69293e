// Translation of T-SQL statements and expressions into SQLite SQL (see tsql_rewriter.h).
#include "platform/sqlite/tsql_rewriter.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace dbu::platform::tsql {

namespace {

// Pairs a catalogue name as written in T-SQL with the view name the translated SQL uses in its
// place. SysView searches these pairs by the tsql side.
struct CatalogueName {
  std::string_view tsql;
  std::string_view view;
};

// sys.<name> and the old compatibility views, mapped to the per-connection catalogue views.
constexpr std::array<CatalogueName, 11> kSysViews = {{
    {"columns", "dbu_sys_columns"},
    {"indexes", "dbu_sys_indexes"},
    {"objects", "dbu_sys_objects"},
    {"tables", "dbu_sys_tables"},
    {"views", "dbu_sys_views"},
    {"procedures", "dbu_sys_procedures"},
    {"foreign_keys", "dbu_sys_foreign_keys"},
    {"schemas", "dbu_sys_schemas"},
    {"extended_properties", "dbu_sys_extended_properties"},
    {"sysobjects", "dbu_sysobjects"},
    {"syscolumns", "dbu_syscolumns"},
}};

// Searches kSysViews in order and returns the view paired with the first entry whose tsql name
// IEquals the given name, for example "columns" gives "dbu_sys_columns". An unknown name gives an
// empty view, and callers test empty() to refuse it.
std::string_view SysView(std::string_view name) {
  for (const auto& c : kSysViews) {
    if (IEquals(c.tsql, name)) return c.view;
  }
  return {};
}

// A Word or a Quoted token is accepted wherever an object, column or type name is expected.
bool IsName(const Token& t) {
  return t.kind == TokKind::Word || t.kind == TokKind::Quoted;
}

// Covers the half-open token range [b, e). It is true for a single string, number or NULL token,
// or for a sign token followed by a number (two tokens, as in "-" "5"). ParseDefault uses the
// result to decide whether a default needs parentheses.
bool IsLiteral(const std::vector<Token>& t, size_t b, size_t e) {
  if (e - b == 1) {
    return t[b].kind == TokKind::String || t[b].kind == TokKind::Number || IsKw(t[b], "NULL");
  }
  return e - b == 2 && (IsOp(t[b], "-") || IsOp(t[b], "+")) && t[b + 1].kind == TokKind::Number;
}

// Appends a token's text with the spacing SQLite and a human reader both accept.
void Append(std::string& out, std::string_view s) {
  // Nothing is put in front of the first token. After that a single space separates tokens unless
  // the glue rule below holds. Example: "count" then "(" then "*" then ")" builds "count(*)", and
  // "a" then "," then "b" builds "a, b".
  if (!out.empty()) {
    const char last = out.back();
    // No space follows '(', '.' or a space, and none goes before '.', ',' or ')'. A '(' joins a
    // preceding identifier character or closing double quote, so calls read as name( while
    // keywords such as "IN" followed by "(" also join.
    const bool glue =
        last == '(' || last == '.' || last == ' ' || s == "." || s == "," || s == ")" ||
        (s == "(" &&
         (std::isalnum(static_cast<unsigned char>(last)) || last == '_' || last == '"'));
    if (!glue) out.push_back(' ');
  }
  out.append(s);
}

// max_args records the size form the kTypes entry allows. ParseType only asks whether it is zero,
// and refuses a size in that case.
struct TypeInfo {
  std::string_view name;
  int max_args;  // 0 none, 1 (n|max), 2 (p, s)
};

// Lists the type names ParseType accepts. A name is found by exact comparison with the lower-cased
// token, and any type not listed is refused.
constexpr std::array<TypeInfo, 30> kTypes = {{
    {"int", 0},       {"integer", 0},       {"smallint", 0},  {"tinyint", 0},
    {"bigint", 0},    {"bit", 0},           {"money", 0},     {"smallmoney", 0},
    {"float", 1},     {"real", 0},          {"decimal", 2},   {"numeric", 2},
    {"datetime", 0},  {"smalldatetime", 0}, {"datetime2", 1}, {"date", 0},
    {"time", 1},      {"char", 1},          {"varchar", 1},   {"nchar", 1},
    {"nvarchar", 1},  {"text", 0},          {"ntext", 0},     {"uniqueidentifier", 0},
    {"varbinary", 1}, {"binary", 1},        {"image", 0},     {"xml", 0},
    {"sysname", 0},   {"timestamp", 0},
}};

}  // namespace

// Wraps the name in double quotes and doubles each embedded double quote, so any name stays one
// SQLite identifier. For example ab"c becomes "ab""c" and #tmp becomes "#tmp".
std::string QuoteName(std::string_view name) {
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

// Wraps the text in single quotes and doubles each embedded single quote, so O'Brien becomes
// 'O''Brien'.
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

// Only the base name before any '(' is compared, so "nvarchar(50)" and "nvarchar(max)" both count
// as text. When there is no '(', find returns npos and substr keeps the whole string. The type is
// expected in the lower-case form ParseType returns.
bool IsTextType(const std::string& type) {
  const std::string_view b = std::string_view(type).substr(0, type.find('('));
  return b == "char" || b == "varchar" || b == "nchar" || b == "nvarchar" || b == "text" ||
         b == "ntext" || b == "sysname" || b == "uniqueidentifier" || b == "xml";
}

// Maps a normalised type to the SQLite type name used in CAST. Integer kinds give INTEGER, money
// and numeric kinds give REAL, and binary kinds give BLOB. date, datetime, smalldatetime and
// datetime2 give an empty string, which tells the caller to use dbu_date or dbu_datetime. Every
// other type, time and uniqueidentifier included, falls through to TEXT.
std::string CastTarget(const std::string& type) {
  const std::string_view b = std::string_view(type).substr(0, type.find('('));
  if (b == "int" || b == "integer" || b == "smallint" || b == "tinyint" || b == "bigint" ||
      b == "bit") {
    return "INTEGER";
  }
  if (b == "money" || b == "smallmoney" || b == "float" || b == "real" || b == "decimal" ||
      b == "numeric") {
    return "REAL";
  }
  if (b == "datetime" || b == "smalldatetime" || b == "datetime2" || b == "date") return {};
  if (b == "varbinary" || b == "binary" || b == "image") return "BLOB";
  return "TEXT";
}

// i is expected to point at '('. Depth is counted over [i, e) and the index of the ')' that brings
// it back to zero is returned. Example: tokens ( a ( b ) ) from index 0 give depths 1, 2, 1, 0, so
// the result is 5. If no match comes before e, the call refuses with the line of the opening
// token.
size_t Rewriter::MatchParen(size_t i, size_t e) const {
  int depth = 0;
  for (size_t k = i; k < e; ++k) {
    if (IsOp(t_[k], "(")) {
      ++depth;
    } else if (IsOp(t_[k], ")")) {
      if (--depth == 0) return k;
    }
  }
  throw Refusal("unbalanced parentheses", t_[i].line);
}

// Reads a type starting at i, moves i past it and any size, and returns normalised lower-case text
// such as "varchar(50)", "decimal(10,2)" or "nvarchar(max)". CAST, CONVERT and ParseColumn rely on
// this form when they slice sizes and scales out of the string.
std::string Rewriter::ParseType(size_t& i, size_t e) const {
  if (i >= e || !IsName(t_[i])) throw Refusal("missing data type", t_[std::min(i, e)].line);
  std::string base = AsciiLower(NameOf(t_[i]));
  // The dbo or sys prefix is skipped only when a '.' and a further token follow it. Otherwise
  // "dbo" itself is looked up and refused.
  if (base == "dbo" || base == "sys") {
    if (i + 2 < e && IsOp(t_[i + 1], ".")) {
      i += 2;
      base = AsciiLower(NameOf(t_[i]));
    }
  }
  const TypeInfo* info = nullptr;
  // The names in kTypes are distinct, so at most one entry matches even though the loop does not
  // stop early.
  for (const auto& ty : kTypes) {
    if (ty.name == base) info = &ty;
  }
  if (info == nullptr) throw Refusal("data type '" + NameOf(t_[i]) + "'", t_[i].line);
  if (base == "integer") base = "int";
  if (base == "sysname") base = "nvarchar(128)";
  const uint32_t line = t_[i].line;
  ++i;
  // The size is rebuilt from its tokens with no spaces. MAX becomes "max", and numbers and commas
  // are copied, so "DECIMAL ( 10 , 2 )" becomes "decimal(10,2)". A variable or an expression in
  // the size is refused.
  if (i < e && IsOp(t_[i], "(")) {
    const size_t close = MatchParen(i, e);
    if (info->max_args == 0) throw Refusal("data type '" + base + "' with a size", line);
    std::string args;
    for (size_t k = i + 1; k < close; ++k) {
      if (IsKw(t_[k], "MAX")) {
        args += "max";
      } else if (t_[k].kind == TokKind::Number || IsOp(t_[k], ",")) {
        args += t_[k].text;
      } else {
        throw Refusal("data type size '" + std::string(t_[k].text) + "'", t_[k].line);
      }
    }
    base += "(" + args + ")";
    i = close + 1;
  }
  return base;
}

// Translates tokens [b, e) one at a time and appends each result with Append. When cuts is given,
// it is a list of (start, end) index pairs in ascending order, and each range is left out. pending
// is a stack with one TOP limit per parenthesis depth. A TOP records its limit at the current
// depth, and "LIMIT n" is written when that depth's ')' arrives, or after the last token for the
// outer level. So SELECT TOP 5 a FROM t becomes SELECT a FROM t LIMIT 5.
std::string Rewriter::Expr(size_t b, size_t e, const Cuts* cuts) const {
  std::string out;
  size_t next_cut = 0;
  // The output size is estimated from the source text span plus some slack. It only sets capacity.
  if (b < e) out.reserve(t_[e - 1].offset + t_[e - 1].text.size() - t_[b].offset + 16);
  std::vector<std::string> pending(1);  // LIMIT waiting for the end of the SELECT at each depth
  for (size_t i = b; i < e; ++i) {
    // A cut is taken only when i lands exactly on its start, and next_cut then moves on. Setting i
    // to second - 1 makes the loop continue at second, so the end index is exclusive. With the cut
    // (k, q) that Update records for t.c, the tokens t and '.' are skipped and c is kept.
    if (cuts != nullptr && next_cut < cuts->size() && (*cuts)[next_cut].first == i) {
      i = (*cuts)[next_cut++].second - 1;
      continue;
    }
    const Token& k = t_[i];
    switch (k.kind) {
      case TokKind::Op:
        if (k.text == "(") {
          pending.emplace_back();
          Append(out, "(");
        } else if (k.text == ")") {
          // The bottom entry is never popped, so a stray ')' cannot remove the outer TOP. That
          // entry is written after the loop.
          if (pending.size() > 1) {
            if (!pending.back().empty()) Append(out, "LIMIT " + pending.back());
            pending.pop_back();
          }
          Append(out, ")");
        } else if (k.text == "::") {
          throw Refusal("'::' qualifier", k.line);
        } else {
          Append(out, k.text);
        }
        break;
      case TokKind::String:
        // A string token that starts with a quote is copied unchanged. Any other string token
        // loses its first character, so N'abc' becomes 'abc'.
        Append(out, (k.text.front() == '\'') ? k.text : k.text.substr(1));
        break;
      case TokKind::Number:
        Append(out, k.text);
        break;
      case TokKind::Variable:
        // The variable name after the first character is lower-cased, so @Count is written as
        // @count. This matches Var names, which are stored lower-case.
        Append(out, "@" + AsciiLower(k.text.substr(1)));
        break;
      case TokKind::SysVar:
        // Any SysVar token refuses the whole batch, whatever its name.
        throw Refusal("system variable " + std::string(k.text), k.line);
      case TokKind::Quoted:
      case TokKind::Word: {
        // call is true only when '(' comes right after the name. The function renames below apply
        // only then, so a column called LEFT keeps its name.
        const bool call = i + 1 < e && IsOp(t_[i + 1], "(");
        const std::string name = NameOf(k);
        // Schema prefixes: dbo.x, [dbo].[x], tempdb..#x, tempdb.dbo.#x.
        if (i + 2 < e && IsOp(t_[i + 1], ".") &&
            (IEquals(name, "dbo") || IEquals(name, "tempdb"))) {
          // Trace for tempdb . dbo . #x: i moves to the first '.'; the dbo '.' pair is then
          // skipped, leaving i on the second '.'; the loop's ++i lands on #x. For tempdb..#x the
          // while loop steps over the second dot instead. For dbo.x, i stops on the '.'. The
          // prefix itself is never written.
          ++i;
          while (i + 1 < e && IsOp(t_[i + 1], ".")) ++i;
          if (i + 1 < e && IsName(t_[i + 1]) && IEquals(NameOf(t_[i + 1]), "dbo") && i + 2 < e &&
              IsOp(t_[i + 2], ".")) {
            i += 2;
          }
          break;
        }
        // sys.<name> is replaced by its catalogue view and i skips the '.' and the name.
        // sysobjects and syscolumns are refused in this form even though kSysViews lists them.
        // They map only when written bare, below.
        if (IEquals(name, "sys") && i + 2 < e && IsOp(t_[i + 1], ".") && IsName(t_[i + 2])) {
          const std::string sub = NameOf(t_[i + 2]);
          if (IEquals(sub, "sp_addextendedproperty")) {
            throw Refusal("sys.sp_addextendedproperty outside EXEC", k.line);
          }
          const std::string_view view = SysView(sub);
          if (view.empty() || IEquals(sub, "sysobjects") || IEquals(sub, "syscolumns")) {
            throw Refusal("catalogue view sys." + sub, k.line);
          }
          Append(out, view);
          i += 2;
          break;
        }
        // A quoted name or a name starting with '#' is written through QuoteName, so #tmp stays
        // one identifier, "#tmp".
        if (k.kind == TokKind::Quoted || name.front() == '#') {
          Append(out, QuoteName(name));
          break;
        }
        // A bare sysobjects or syscolumns that is not a call becomes its compatibility view,
        // dbu_sysobjects or dbu_syscolumns.
        if ((IEquals(name, "sysobjects") || IEquals(name, "syscolumns")) && !call) {
          Append(out, SysView(name));
          break;
        }
        // Only the name is replaced, and the '(' and the arguments are translated on later passes.
        // For example ISNULL(a, 0) becomes ifnull(a, 0).
        if (call && IEquals(name, "ISNULL")) {
          Append(out, "ifnull");
        } else if (call && IEquals(name, "LEFT")) {
          Append(out, "dbu_left");
        } else if (call && IEquals(name, "RIGHT")) {
          Append(out, "dbu_right");
        } else if (call && IEquals(name, "SUBSTRING")) {
          Append(out, "substr");
        } else if (call && IEquals(name, "SCOPE_IDENTITY")) {
          Append(out, "last_insert_rowid");
        } else if (call && (IEquals(name, "CAST") || IEquals(name, "CONVERT"))) {
          const size_t close = MatchParen(i + 1, e);
          size_t expr_b = 0, expr_e = 0, type_b = 0;
          if (IEquals(name, "CAST")) {
            int depth = 0;
            size_t as = 0;
            // The scan starts after '(' and keeps the last AS found at depth zero, so an AS nested
            // inside parentheses in the value is ignored. as == 0 serves as "not found", because
            // no real position inside the call can be zero.
            for (size_t q = i + 2; q < close; ++q) {
              if (IsOp(t_[q], "(")) ++depth;
              if (IsOp(t_[q], ")")) --depth;
              if (depth == 0 && IsKw(t_[q], "AS")) as = q;
            }
            if (as == 0) throw Refusal("CAST without AS", k.line);
            expr_b = i + 2;
            expr_e = as;
            type_b = as + 1;
          } else {
            type_b = i + 2;
            size_t q = type_b;
            ParseType(q, close);
            if (q >= close || !IsOp(t_[q], ",")) throw Refusal("CONVERT without a value", k.line);
            expr_b = q + 1;
            int depth = 0;
            expr_e = close;
            for (size_t r = expr_b; r < close; ++r) {
              if (IsOp(t_[r], "(")) ++depth;
              if (IsOp(t_[r], ")")) --depth;
              if (depth == 0 && IsOp(t_[r], ",")) {
                throw Refusal("CONVERT with a style", k.line);
              }
            }
          }
          // For both forms the type is parsed again, from type_b. It must end exactly at type_end:
          // the closing ')' for CAST, or the comma before the value for CONVERT. So leftover text
          // such as CAST(x AS int extra) is refused.
          size_t q = type_b;
          const std::string type = ParseType(q, close);
          const size_t type_end = IEquals(name, "CAST") ? close : expr_b - 1;
          if (q != type_end) throw Refusal("unexpected text after the CAST type", t_[q].line);
          const std::string value = Expr(expr_b, expr_e);
          const std::string target = CastTarget(type);
          const std::string base = type.substr(0, type.find('('));
          std::string sql;
          // An empty target marks a date or time type. Only date uses dbu_date; datetime,
          // smalldatetime and datetime2 use dbu_datetime.
          if (target.empty()) {
            sql = (base == "date" ? "dbu_date(" : "dbu_datetime(") + value + ")";
          } else if (target == "TEXT" && type.find('(') != std::string::npos &&
                     type.find("max") == std::string::npos) {
            // Worked example for "varchar(10)": find('(') is 7 and the size is 11, so substr(8, 11
            // - 7 - 2) gives "10". A max length or a text type with no size skips truncation and
            // is plainly cast to TEXT.
            const std::string len =
                type.substr(type.find('(') + 1, type.size() - type.find('(') - 2);
            sql = "substr(CAST(" + value + " AS TEXT), 1, " + len + ")";
          } else if ((base == "decimal" || base == "numeric") &&
                     type.find(',') != std::string::npos) {
            // Worked example for "decimal(10,2)": the comma is at 10 and the size is 13, so
            // substr(11, 1) gives "2" and the value is rounded to 2 places. decimal(10) or plain
            // decimal, having no comma, takes the plain CAST AS REAL branch.
            const std::string scale =
                type.substr(type.find(',') + 1, type.size() - type.find(',') - 2);
            sql = "round(CAST(" + value + " AS REAL), " + scale + ")";
          } else {
            sql = "CAST(" + value + " AS " + target + ")";
          }
          Append(out, sql);
          i = close;
        } else if (IEquals(name, "TOP")) {
          std::string limit;
          if (i + 1 < e && IsOp(t_[i + 1], "(")) {
            const size_t close = MatchParen(i + 1, e);
            limit = Expr(i + 2, close);
            i = close;
          } else if (i + 1 < e &&
                     (t_[i + 1].kind == TokKind::Number || t_[i + 1].kind == TokKind::Variable)) {
            limit = Expr(i + 1, i + 2);
            ++i;
          } else {
            throw Refusal("TOP without a number", k.line);
          }
          // TOP 100 PERCENT means every row, so the limit is cleared. The test compares the
          // translated text, and TOP (100) PERCENT also gives "100". Any other percentage is
          // refused.
          if (i + 1 < e && IsKw(t_[i + 1], "PERCENT")) {
            if (limit != "100") throw Refusal("TOP ... PERCENT", k.line);
            ++i;
            limit.clear();
          }
          if (i + 1 < e && IsKw(t_[i + 1], "WITH")) throw Refusal("TOP ... WITH TIES", k.line);
          // Assigning to pending.back() means a second TOP at the same depth replaces the first
          // one's limit.
          pending.back() = limit;
        } else if (IEquals(name, "UNION") || IEquals(name, "EXCEPT") ||
                   IEquals(name, "INTERSECT")) {
          // A limit already recorded at this depth would be emitted after the whole compound
          // query. It would then cut the combined result instead of the first part, so it is
          // refused.
          if (!pending.back().empty())
            throw Refusal("TOP in a " + AsciiLower(name) + " part", k.line);
          Append(out, k.text);
        } else if (IEquals(name, "COLLATE")) {
          // Comparisons follow the column's collation here; an explicit T-SQL collation is
          // dropped rather than passed on under a name SQLite does not know.
          if (i + 1 < e) ++i;
        } else if (IEquals(name, "CURSOR") || IEquals(name, "OPENQUERY") ||
                   IEquals(name, "OPENROWSET") || IEquals(name, "OPENXML") ||
                   IEquals(name, "OPENDATASOURCE")) {
          // These row sources are refused, and the refusal names them in lower case.
          throw Refusal(AsciiLower(name), k.line);
        } else {
          Append(out, k.text);
        }
        break;
      }
      // The End token adds no text.
      case TokKind::End:
        break;
    }
  }
  // Only the outer level's limit is written here. Limits still waiting inside parentheses that
  // never closed are dropped.
  if (!pending.front().empty()) Append(out, "LIMIT " + pending.front());
  return out;
}

std::string Rewriter::ParseObjectName(size_t& i, size_t e, bool* temp) const {
  if (i >= e || !IsName(t_[i])) throw Refusal("missing object name", t_[std::min(i, e)].line);
  std::string name = NameOf(t_[i]);
  ++i;
  while (i < e && IsOp(t_[i], ".")) {
    ++i;
    // With two dots in a row, i is on the second dot. continue re-tests the loop condition, which
    // steps over that dot as well.
    if (i < e && IsOp(t_[i], ".")) continue;  // tempdb..#t
    if (i >= e || !IsName(t_[i])) throw Refusal("incomplete object name", t_[i - 1].line);
    name = NameOf(t_[i]);
    ++i;
  }
  if (temp != nullptr) *temp = !name.empty() && name.front() == '#';
  return name;
}

// Reads "( a, b DESC )" and leaves i after the ')'. With keep_order, each name is quoted and keeps
// its sort word, giving "a" and "b" DESC, ready to paste into index SQL. Without it, bare names
// are returned and ASC or DESC is dropped. Commas are simply skipped, and any other token is
// refused.
std::vector<std::string> Rewriter::ParseNameList(size_t& i, size_t e, bool keep_order) const {
  if (i >= e || !IsOp(t_[i], "(")) throw Refusal("missing column list", t_[std::min(i, e)].line);
  const size_t close = MatchParen(i, e);
  std::vector<std::string> names;
  for (size_t k = i + 1; k < close; ++k) {
    if (IsOp(t_[k], ",")) continue;
    if (!IsName(t_[k]))
      throw Refusal("column list item '" + std::string(t_[k].text) + "'", t_[k].line);
    std::string n = NameOf(t_[k]);
    if (k + 1 < close && (IsKw(t_[k + 1], "ASC") || IsKw(t_[k + 1], "DESC"))) {
      if (keep_order) n = QuoteName(n) + " " + std::string(t_[k + 1].text);
      ++k;
    } else if (keep_order) {
      n = QuoteName(n);
    }
    names.push_back(std::move(n));
  }
  i = close + 1;
  return names;
}

// Skips trailing storage clauses: WITH (...), ON group, ON scheme(col), TEXTIMAGE_ON x and
// FILESTREAM_ON x. It stops on the first other token and leaves i there, so callers can refuse
// anything left over.
void Rewriter::SkipIndexOptions(size_t& i, size_t e) const {
  while (i < e) {
    // An ON followed by DELETE or UPDATE is a referential action rather than storage. It is left
    // alone so ParseReferences or the caller still sees it.
    if (IsKw(t_[i], "WITH") && i + 1 < e && IsOp(t_[i + 1], "(")) {
      i = MatchParen(i + 1, e) + 1;
    } else if ((IsKw(t_[i], "ON") || IsKw(t_[i], "TEXTIMAGE_ON") || IsKw(t_[i], "FILESTREAM_ON")) &&
               i + 1 < e && IsName(t_[i + 1]) && !IsKw(t_[i + 1], "DELETE") &&
               !IsKw(t_[i + 1], "UPDATE")) {
      i += 2;
      if (i < e && IsOp(t_[i], "(")) i = MatchParen(i, e) + 1;  // ON scheme(col)
    } else {
      return;
    }
  }
}

std::string Rewriter::ParseDefault(size_t& i, size_t e) const {
  if (i >= e) throw Refusal("missing DEFAULT value", t_[e - 1].line);
  size_t b = i, end = i + 1;
  if (IsOp(t_[i], "(")) {
    end = MatchParen(i, e) + 1;
  } else if ((IsOp(t_[i], "-") || IsOp(t_[i], "+")) && i + 1 < e) {
    end = i + 2;
  } else if (t_[i].kind == TokKind::Word && i + 1 < e && IsOp(t_[i + 1], "(")) {
    end = MatchParen(i + 1, e) + 1;
  }
  // The default's extent is one of: a whole parenthesised group, a sign plus one token, a
  // name(...) call, or a single token. i is moved past it before the outer parentheses are
  // stripped.
  i = end;
  // Unwrap ((0)) and (N'x') to the literal, so that ADD COLUMN can run in place.
  while (end - b >= 3 && IsOp(t_[b], "(") && MatchParen(b, end) == end - 1) {
    // Parentheses are stripped only while the '(' at b closes exactly at end - 1. So (a)+(b) keeps
    // its parentheses, and the loop cannot turn it into a)+(b.
    ++b;
    --end;
  }
  // Trace for ((0)): five tokens shrink to three, then to one, so the bare literal 0 is returned.
  // For (getdate()), stripping stops at getdate ( ), which is not a literal, so the result is
  // "(getdate())".
  if (IsLiteral(t_, b, end)) return Expr(b, end);
  return "(" + Expr(b, end) + ")";
}

// Called after REFERENCES. It reads the referenced table (its last name part) and an optional
// column list. ref_columns stays empty when the list is absent.
ForeignKeyDef Rewriter::ParseReferences(size_t& i, size_t e) const {
  ForeignKeyDef fk;
  fk.ref_table = ParseObjectName(i, e);
  if (i < e && IsOp(t_[i], "(")) fk.ref_columns = ParseNameList(i, e, false);
  // ON DELETE, ON UPDATE and NOT FOR REPLICATION may come in any order and any number of times; a
  // later action overwrites an earlier one. The loop stops at the first other token.
  while (i < e) {
    if (IsKw(t_[i], "ON") && i + 1 < e &&
        (IsKw(t_[i + 1], "DELETE") || IsKw(t_[i + 1], "UPDATE"))) {
      // target aliases the field to fill, so one parser serves both actions. Each action is stored
      // as SQLite spells it, for example "SET NULL".
      std::string& target = IsKw(t_[i + 1], "DELETE") ? fk.on_delete : fk.on_update;
      i += 2;
      if (i < e && IsKw(t_[i], "CASCADE")) {
        target = "CASCADE";
        ++i;
      } else if (i + 1 < e && IsKw(t_[i], "NO") && IsKw(t_[i + 1], "ACTION")) {
        target = "NO ACTION";
        i += 2;
      } else if (i + 1 < e && IsKw(t_[i], "SET") &&
                 (IsKw(t_[i + 1], "NULL") || IsKw(t_[i + 1], "DEFAULT"))) {
        target = IsKw(t_[i + 1], "NULL") ? "SET NULL" : "SET DEFAULT";
        i += 2;
      } else {
        throw Refusal("referential action", t_[std::min(i, e - 1)].line);
      }
    } else if (i + 2 < e && IsKw(t_[i], "NOT") && IsKw(t_[i + 1], "FOR") &&
               IsKw(t_[i + 2], "REPLICATION")) {
      fk.not_for_replication = true;
      i += 3;
    } else {
      break;
    }
  }
  return fk;
}

// Reads "name type options" up to a ',' or ')' at depth zero; callers pass the table's closing
// paren as e. When table is null, as in ALTER TABLE, PRIMARY KEY, UNIQUE and REFERENCES are not
// recognised and hit the final refusal. A CONSTRAINT name applies to whichever of those follows
// it. Without one, the names default to PK_<table>, UQ_<table>_<col> and FK_<table>_<col>.
ColumnDef Rewriter::ParseColumn(size_t& i, size_t e, TableDef* table) const {
  ColumnDef col;
  if (!IsName(t_[i]))
    throw Refusal("column definition '" + std::string(t_[i].text) + "'", t_[i].line);
  col.name = NameOf(t_[i]);
  ++i;
  col.type = ParseType(i, e);
  std::string constraint;
  while (i < e && !IsOp(t_[i], ",") && !IsOp(t_[i], ")")) {
    const Token& k = t_[i];
    // The collation name is lower-cased and searched for "_cs" or "_bin". For example
    // Latin1_General_CS_AS sets binary, while Latin1_General_CI_AS clears it.
    if (IsKw(k, "COLLATE") && i + 1 < e) {
      const std::string c = AsciiLower(NameOf(t_[i + 1]));
      col.binary = c.find("_cs") != std::string::npos || c.find("_bin") != std::string::npos;
      i += 2;
    } else if (IsKw(k, "IDENTITY")) {
      col.identity = true;
      ++i;
      // The IDENTITY seed and increment, if given, are skipped without being read.
      if (i < e && IsOp(t_[i], "(")) i = MatchParen(i, e) + 1;
    } else if (i + 2 < e && IsKw(k, "NOT") && IsKw(t_[i + 1], "FOR") &&
               IsKw(t_[i + 2], "REPLICATION")) {
      i += 3;
    } else if (IsKw(k, "NULL")) {
      col.not_null = false;
      ++i;
    } else if (i + 1 < e && IsKw(k, "NOT") && IsKw(t_[i + 1], "NULL")) {
      col.not_null = true;
      i += 2;
    } else if (IsKw(k, "CONSTRAINT") && i + 1 < e) {
      // The name is remembered for the next PRIMARY KEY, UNIQUE or REFERENCES in this column. If
      // none follows, the name is unused.
      constraint = NameOf(t_[i + 1]);
      i += 2;
    } else if (IsKw(k, "DEFAULT")) {
      ++i;
      col.default_sql = ParseDefault(i, e);
    } else if (IsKw(k, "ROWGUIDCOL") || IsKw(k, "SPARSE")) {
      ++i;
    } else if (table != nullptr && i + 1 < e && IsKw(k, "PRIMARY") && IsKw(t_[i + 1], "KEY")) {
      i += 2;
      // A primary key is clustered unless NONCLUSTERED is given. A column-level key covers just
      // this column and also forces not_null.
      table->pk_clustered = !(i < e && IsKw(t_[i], "NONCLUSTERED"));
      if (i < e && (IsKw(t_[i], "CLUSTERED") || IsKw(t_[i], "NONCLUSTERED"))) ++i;
      table->pk_name = constraint.empty() ? "PK_" + table->name : constraint;
      table->pk_columns = {col.name};
      col.not_null = true;
      SkipIndexOptions(i, e);
    } else if (table != nullptr && IsKw(k, "UNIQUE")) {
      ++i;
      if (i < e && (IsKw(t_[i], "CLUSTERED") || IsKw(t_[i], "NONCLUSTERED"))) ++i;
      IndexDef ix;
      // The single column is quoted, matching the form ParseNameList gives with keep_order for
      // table-level UNIQUE.
      ix.name = constraint.empty() ? "UQ_" + table->name + "_" + col.name : constraint;
      ix.columns = {QuoteName(col.name)};
      ix.unique = true;
      table->unique_constraints.push_back(ix);
      SkipIndexOptions(i, e);
    } else if (table != nullptr && IsKw(k, "REFERENCES")) {
      ++i;
      ForeignKeyDef fk = ParseReferences(i, e);
      fk.name = constraint.empty() ? "FK_" + table->name + "_" + col.name : constraint;
      fk.table = table->name;
      fk.columns = {col.name};
      table->fks.push_back(fk);
    } else if (IsKw(k, "CHECK")) {
      throw Refusal("CHECK constraint", k.line);
    } else {
      throw Refusal("column option '" + std::string(k.text) + "'", k.line);
    }
  }
  return col;
}

// Reads the table name, then the comma-separated items inside the outer parentheses. An item is a
// table constraint (PRIMARY KEY, UNIQUE or FOREIGN KEY, optionally named by CONSTRAINT) or a
// column. After the closing ')' only storage options may follow. The result is an Action of kind
// CreateTable, carrying the TableDef.
Action Rewriter::CreateTable(size_t i, size_t e, uint32_t line) const {
  Action a;
  a.kind = Action::Kind::CreateTable;
  TableDef& t = a.table;
  t.name = ParseObjectName(i, e, &t.temp);
  if (i >= e || !IsOp(t_[i], "(")) throw Refusal("CREATE TABLE without a column list", line);
  const size_t close = MatchParen(i, e);
  ++i;
  while (i < close) {
    std::string constraint;
    if (IsKw(t_[i], "CONSTRAINT")) {
      constraint = NameOf(t_[i + 1]);
      i += 2;
    }
    // A table-level PRIMARY KEY replaces any key set earlier by a column definition, and records
    // its columns unquoted.
    if (i + 1 < close && IsKw(t_[i], "PRIMARY") && IsKw(t_[i + 1], "KEY")) {
      i += 2;
      t.pk_clustered = !(i < close && IsKw(t_[i], "NONCLUSTERED"));
      if (i < close && (IsKw(t_[i], "CLUSTERED") || IsKw(t_[i], "NONCLUSTERED"))) ++i;
      t.pk_name = constraint.empty() ? "PK_" + t.name : constraint;
      t.pk_columns = ParseNameList(i, close, false);
      SkipIndexOptions(i, close);
    } else if (IsKw(t_[i], "UNIQUE")) {
      ++i;
      if (i < close && (IsKw(t_[i], "CLUSTERED") || IsKw(t_[i], "NONCLUSTERED"))) ++i;
      IndexDef ix;
      ix.unique = true;
      ix.columns = ParseNameList(i, close, true);
      // An unnamed UNIQUE constraint is numbered by its position among this table's unique
      // constraints. For table t, the first is UQ_t_1, the second UQ_t_2.
      ix.name = constraint.empty()
                    ? "UQ_" + t.name + "_" + std::to_string(t.unique_constraints.size() + 1)
                    : constraint;
      t.unique_constraints.push_back(ix);
      SkipIndexOptions(i, close);
    } else if (i + 1 < close && IsKw(t_[i], "FOREIGN") && IsKw(t_[i + 1], "KEY")) {
      i += 2;
      std::vector<std::string> cols = ParseNameList(i, close, false);
      if (i >= close || !IsKw(t_[i], "REFERENCES"))
        throw Refusal("FOREIGN KEY without REFERENCES", t_[i].line);
      ++i;
      ForeignKeyDef fk = ParseReferences(i, close);
      fk.columns = std::move(cols);
      fk.table = t.name;
      // An unnamed foreign key is named after the table and the referenced table, for example
      // FK_orders_customers.
      fk.name = constraint.empty() ? "FK_" + t.name + "_" + fk.ref_table : constraint;
      t.fks.push_back(std::move(fk));
    } else if (IsKw(t_[i], "CHECK")) {
      throw Refusal("CHECK constraint", t_[i].line);
    } else if (!constraint.empty()) {
      throw Refusal("table constraint '" + std::string(t_[i].text) + "'", t_[i].line);
    } else {
      t.columns.push_back(ParseColumn(i, close, &t));
    }
    // Each item must end on a comma, which is consumed, or on the closing paren.
    if (i < close) {
      if (!IsOp(t_[i], ","))
        throw Refusal("unexpected '" + std::string(t_[i].text) + "' in CREATE TABLE", t_[i].line);
      ++i;
    }
  }
  // Every parser used in the loop stops at or before close, so i can jump just past the ')'.
  i = close + 1;
  SkipIndexOptions(i, e);
  if (i < e)
    throw Refusal("unexpected '" + std::string(t_[i].text) + "' after CREATE TABLE", t_[i].line);
  if (t.columns.empty()) throw Refusal("CREATE TABLE without columns", line);
  // An IDENTITY column is allowed only when the table has no primary key or the key is that column
  // alone. For example (id int IDENTITY, PRIMARY KEY (id)) passes, but PRIMARY KEY (id, name) is
  // refused.
  for (const auto& c : t.columns) {
    if (c.identity &&
        !(t.pk_columns.empty() || (t.pk_columns.size() == 1 && IEquals(t.pk_columns[0], c.name)))) {
      throw Refusal("IDENTITY column that is not the primary key", line);
    }
  }
  return a;
}

// Each statement yields exactly one AlterDef kind. A temporary table is refused only after the
// whole statement has parsed.
Action Rewriter::AlterTable(size_t i, size_t e, uint32_t line) const {
  Action a;
  a.kind = Action::Kind::AlterTable;
  AlterDef& d = a.alter;
  bool temp = false;
  d.table = ParseObjectName(i, e, &temp);
  // For ADD FOREIGN KEY, only an explicit NOCHECK turns off with_check and trusted; with no option
  // it counts as checked. For CHECK or NOCHECK CONSTRAINT, with_check is set only by an explicit
  // WITH CHECK.
  int with = -1;  // -1 not given, 0 NOCHECK, 1 CHECK
  if (i + 1 < e && IsKw(t_[i], "WITH") &&
      (IsKw(t_[i + 1], "CHECK") || IsKw(t_[i + 1], "NOCHECK"))) {
    with = IsKw(t_[i + 1], "CHECK") ? 1 : 0;
    i += 2;
  }
  if (i >= e) throw Refusal("incomplete ALTER TABLE", line);
  if (IsKw(t_[i], "ADD")) {
    ++i;
    std::string constraint;
    if (i + 1 < e && IsKw(t_[i], "CONSTRAINT")) {
      constraint = NameOf(t_[i + 1]);
      i += 2;
    }
    if (i + 1 < e && IsKw(t_[i], "FOREIGN") && IsKw(t_[i + 1], "KEY")) {
      i += 2;
      d.kind = AlterKind::AddForeignKey;
      std::vector<std::string> cols = ParseNameList(i, e, false);
      if (i >= e || !IsKw(t_[i], "REFERENCES"))
        throw Refusal("FOREIGN KEY without REFERENCES", line);
      ++i;
      d.fk = ParseReferences(i, e);
      d.fk.columns = std::move(cols);
      d.fk.table = d.table;
      d.fk.name = constraint.empty() ? "FK_" + d.table + "_" + d.fk.ref_table : constraint;
      d.with_check = with != 0;
      d.fk.trusted = with != 0;
    } else if (i + 1 < e && IsKw(t_[i], "PRIMARY") && IsKw(t_[i + 1], "KEY")) {
      i += 2;
      d.kind = AlterKind::AddPrimaryKey;
      d.clustered = !(i < e && IsKw(t_[i], "NONCLUSTERED"));
      if (i < e && (IsKw(t_[i], "CLUSTERED") || IsKw(t_[i], "NONCLUSTERED"))) ++i;
      d.pk_name = constraint.empty() ? "PK_" + d.table : constraint;
      d.names = ParseNameList(i, e, false);
      SkipIndexOptions(i, e);
    } else if (i < e && IsKw(t_[i], "UNIQUE")) {
      ++i;
      if (i < e && (IsKw(t_[i], "CLUSTERED") || IsKw(t_[i], "NONCLUSTERED"))) ++i;
      d.kind = AlterKind::AddUnique;
      d.index.unique = true;
      d.index.columns = ParseNameList(i, e, true);
      d.index.name = constraint.empty() ? "UQ_" + d.table : constraint;
      SkipIndexOptions(i, e);
    } else if (i < e && IsKw(t_[i], "DEFAULT")) {
      ++i;
      d.kind = AlterKind::AddDefault;
      // ADD DEFAULT expr FOR col: the column named after FOR is the only entry in names.
      d.default_sql = ParseDefault(i, e);
      // i + 1 >= e also covers a FOR with no column after it.
      if (i + 1 >= e || !IsKw(t_[i], "FOR")) throw Refusal("DEFAULT constraint without FOR", line);
      d.names = {NameOf(t_[i + 1])};
      i += 2;
    } else if (i < e && IsKw(t_[i], "CHECK")) {
      throw Refusal("CHECK constraint", t_[i].line);
    } else if (!constraint.empty()) {
      throw Refusal("constraint '" + std::string(t_[i].text) + "'", t_[i].line);
    } else {
      // ADD col1 type, col2 type: each column is parsed with a null table, so column-level PRIMARY
      // KEY, UNIQUE and REFERENCES are refused here.
      d.kind = AlterKind::AddColumns;
      while (i < e) {
        // ParseColumn stops at the comma, and the check below consumes it before the next column.
        d.columns.push_back(ParseColumn(i, e, nullptr));
        if (i < e) {
          if (!IsOp(t_[i], ","))
            throw Refusal("unexpected '" + std::string(t_[i].text) + "' in ALTER TABLE ADD",
                          t_[i].line);
          ++i;
        }
      }
    }
  } else if (i + 1 < e && IsKw(t_[i], "ALTER") && IsKw(t_[i + 1], "COLUMN")) {
    i += 2;
    d.kind = AlterKind::AlterColumn;
    d.columns.push_back(ParseColumn(i, e, nullptr));
    // Only the type, nullability and collation options may change. A DEFAULT or IDENTITY given in
    // ALTER COLUMN is refused.
    if (!d.columns[0].default_sql.empty() || d.columns[0].identity) {
      throw Refusal("ALTER COLUMN with DEFAULT or IDENTITY", line);
    }
  } else if (i + 1 < e && IsKw(t_[i], "DROP") && IsKw(t_[i + 1], "COLUMN")) {
    i += 2;
    d.kind = AlterKind::DropColumns;
    while (i < e) {
      if (IsOp(t_[i], ",")) {
        ++i;
        continue;
      }
      // Every remaining token other than a comma is taken as a column name, so this loop always
      // ends at e.
      d.names.push_back(NameOf(t_[i]));
      ++i;
    }
  } else if (i + 1 < e && IsKw(t_[i], "DROP") && IsKw(t_[i + 1], "CONSTRAINT")) {
    i += 2;
    d.kind = AlterKind::DropConstraint;
    if (i >= e) throw Refusal("DROP CONSTRAINT without a name", line);
    d.names.push_back(NameOf(t_[i]));
    ++i;
  } else if (i + 1 < e && (IsKw(t_[i], "CHECK") || IsKw(t_[i], "NOCHECK")) &&
             IsKw(t_[i + 1], "CONSTRAINT")) {
    d.kind = AlterKind::SetConstraints;
    d.enable = IsKw(t_[i], "CHECK");
    d.with_check = with == 1;
    i += 2;
    while (i < e) {
      if (IsOp(t_[i], ",")) {
        ++i;
        continue;
      }
      // The ALL keyword is recorded as the literal "ALL" rather than as a constraint name. For
      // example NOCHECK CONSTRAINT ALL gives enable false and names {"ALL"}.
      d.names.push_back(IsKw(t_[i], "ALL") ? "ALL" : NameOf(t_[i]));
      ++i;
    }
    if (d.names.empty()) throw Refusal("CHECK CONSTRAINT without a name", line);
  } else {
    throw Refusal("ALTER TABLE ... " + std::string(t_[i].text), t_[i].line);
  }
  if (i < e)
    throw Refusal("unexpected '" + std::string(t_[i].text) + "' in ALTER TABLE", t_[i].line);
  // A statement on a temporary table is refused here, even when it has parsed completely.
  if (temp) throw Refusal("ALTER TABLE on a temporary table", line);
  return a;
}

// b is the CREATE token. The SQL is built directly, for example CREATE UNIQUE INDEX "ix" ON "t"
// ("a", "b" DESC) WHERE ..., and CLUSTERED or NONCLUSTERED leave no trace in it.
Action Rewriter::CreateIndex(size_t b, size_t i, size_t e) const {
  // i points at INDEX.
  bool unique = false;
  // UNIQUE may appear anywhere between CREATE and INDEX, in any position among the other words.
  for (size_t k = b + 1; k < i; ++k) unique = unique || IsKw(t_[k], "UNIQUE");
  ++i;
  if (i >= e) throw Refusal("CREATE INDEX without a name", t_[b].line);
  // The index name is a single token. Only the table name goes through ParseObjectName and loses
  // its schema.
  const std::string name = NameOf(t_[i]);
  ++i;
  if (i >= e || !IsKw(t_[i], "ON")) throw Refusal("CREATE INDEX without ON", t_[b].line);
  ++i;
  const std::string table = ParseObjectName(i, e);
  std::vector<std::string> cols = ParseNameList(i, e, true);
  if (i < e && IsKw(t_[i], "INCLUDE")) {
    ++i;
    ParseNameList(i, e, false);  // SQLite indexes have no included columns; the key is enough.
  }
  std::string where;
  if (i < e && IsKw(t_[i], "WHERE")) {
    // The filter runs until WITH or ON, where storage options start. It is translated by Expr, so
    // variables and names are rewritten the same way as elsewhere.
    size_t k = i + 1;
    while (k < e && !IsKw(t_[k], "WITH") && !IsKw(t_[k], "ON")) ++k;
    where = " WHERE " + Expr(i + 1, k);
    i = k;
  }
  SkipIndexOptions(i, e);
  if (i < e)
    throw Refusal("unexpected '" + std::string(t_[i].text) + "' in CREATE INDEX", t_[i].line);
  // The unique flag decides whether the built SQL says CREATE UNIQUE INDEX or CREATE INDEX.
  std::string sql = unique ? "CREATE UNIQUE INDEX " : "CREATE INDEX ";
  sql += QuoteName(name) + " ON " + QuoteName(table) + " (";
  for (size_t k = 0; k < cols.size(); ++k) sql += (k ? ", " : "") + cols[k];
  sql += ")" + where;
  Action a;
  a.sql.push_back(std::move(sql));
  return a;
}

// INTO is looked for only among depth-zero tokens before the first FROM or UNION. A nested SELECT
// ... INTO or a later INTO is therefore not treated as table creation.
Action Rewriter::Select(size_t b, size_t e) const {
  // SELECT ... INTO t FROM ...: the table is created from the query.
  int depth = 0;
  for (size_t k = b + 1; k < e; ++k) {
    if (IsOp(t_[k], "(")) ++depth;
    if (IsOp(t_[k], ")")) --depth;
    if (depth != 0) continue;
    if (IsKw(t_[k], "FROM") || IsKw(t_[k], "UNION")) break;
    if (IsKw(t_[k], "INTO")) {
      size_t n = k + 1;
      bool temp = false;
      const std::string target = ParseObjectName(n, e, &temp);
      Action a;
      // For example, SELECT a, b INTO #x FROM t WHERE c = 1 becomes CREATE TEMP TABLE "#x" AS
      // SELECT a, b FROM t WHERE c = 1. The select list and the text after the target are
      // translated separately.
      a.sql.push_back(std::string(temp ? "CREATE TEMP TABLE " : "CREATE TABLE ") +
                      QuoteName(target) + " AS SELECT " + Expr(b + 1, k) + " " + Expr(n, e));
      return a;
    }
  }
  Action a;
  a.sql.push_back(Expr(b, e));
  return a;
}

// The target must be followed directly by SET. A SET item written as t.c or a.b.c loses its
// qualifiers through cuts; qualifiers after FROM or WHERE are kept. The statement is then rebuilt
// as UPDATE target followed by the translated rest.
Action Rewriter::Update(size_t b, size_t e) const {
  size_t i = b + 1;
  if (i < e && IsKw(t_[i], "TOP")) throw Refusal("UPDATE TOP", t_[i].line);
  const size_t target_b = i;
  const std::string target = ParseObjectName(i, e);
  const size_t target_e = i;
  if (i >= e || !IsKw(t_[i], "SET"))
    throw Refusal("UPDATE with an alias or table hint", t_[b].line);
  Cuts cuts;  // qualifier tokens to drop: SET t.c = ... becomes SET c = ...
  int depth = 0;
  // item_start is true on the first token after SET and after each comma at depth zero. Only there
  // can a dotted name be a column being assigned rather than a value.
  bool item_start = true;
  size_t from = 0;
  for (size_t k = i + 1; k < e; ++k) {
    if (IsOp(t_[k], "(")) ++depth;
    if (IsOp(t_[k], ")")) --depth;
    if (depth != 0) continue;
    if (IsKw(t_[k], "FROM") || IsKw(t_[k], "WHERE")) {
      if (IsKw(t_[k], "FROM")) from = k;
      break;
    }
    // Trace for SET t.c = 1: k is on t, q moves to c, and the cut (k, q) drops "t ." so Expr
    // writes SET c = 1.
    if (item_start && IsName(t_[k])) {
      size_t q = k;
      while (q + 2 < e && IsOp(t_[q + 1], ".") && IsName(t_[q + 2])) q += 2;
      if (q != k) cuts.emplace_back(k, q);
    }
    item_start = IsOp(t_[k], ",");
  }
  // When FROM is present, the target's bare name may not appear again at depth zero before WHERE.
  // A name that is part of a dotted reference, such as t.id, is allowed.
  if (from != 0) {
    depth = 0;
    for (size_t k = from + 1; k < e; ++k) {
      if (IsOp(t_[k], "(")) ++depth;
      if (IsOp(t_[k], ")")) --depth;
      if (depth == 0 && IsKw(t_[k], "WHERE")) break;
      if (depth == 0 && IsName(t_[k]) && IEquals(NameOf(t_[k]), target) &&
          !(k + 1 < e && IsOp(t_[k + 1], ".")) && !IsOp(t_[k - 1], ".")) {
        throw Refusal("UPDATE ... FROM naming the target table again", t_[k].line);
      }
    }
  }
  // The target range goes through Expr on its own, so dbo.t is written as t. cuts are indexes into
  // the whole token array, and only the second range reaches them.
  std::string sql = "UPDATE " + Expr(target_b, target_e) + " " + Expr(target_e, e, &cuts);
  Action a;
  a.sql.push_back(std::move(sql));
  return a;
}

// Handles name [(cols)] [WITH options] AS query [WITH CHECK OPTION]. The view options and a
// trailing WITH CHECK OPTION are dropped. The query and the column list go through Expr.
Action Rewriter::View(size_t i, size_t e, uint32_t line, bool replace) const {
  auto kw = [&](size_t k, std::string_view w) { return k < e && IsKw(t_[k], w); };
  const std::string name = ParseObjectName(i, e);
  std::string cols;
  // The column list is translated with its parentheses, so (a, b) is written as " (a, b)" after
  // the name.
  if (i < e && IsOp(t_[i], "(")) {
    const size_t close = MatchParen(i, e);
    cols = " " + Expr(i, close + 1);
    i = close + 1;
  }
  if (kw(i, "WITH")) {
    ++i;
    while (kw(i, "SCHEMABINDING") || kw(i, "VIEW_METADATA") || kw(i, "ENCRYPTION") ||
           (i < e && IsOp(t_[i], ","))) {
      ++i;
    }
  }
  if (!kw(i, "AS")) throw Refusal("CREATE VIEW without AS", line);
  ++i;
  size_t end = e;
  // WITH CHECK OPTION is recognised only as the last three tokens. end then stops the query before
  // it.
  if (e - i >= 3 && IsKw(t_[e - 3], "WITH") && IsKw(t_[e - 2], "CHECK") &&
      IsKw(t_[e - 1], "OPTION")) {
    end = e - 3;
  }
  Action a;
  // ALTER VIEW replaces the definition.
  if (replace) a.sql.push_back("DROP VIEW " + QuoteName(name));
  // For ALTER VIEW, the SQL list holds DROP VIEW then CREATE VIEW, in the order they must run.
  // CREATE VIEW alone leaves only this statement.
  a.sql.push_back("CREATE VIEW " + QuoteName(name) + cols + " AS " + Expr(i, end));
  return a;
}

// Dispatches on the first keyword. DML is mostly passed through Expr, while table DDL becomes a
// catalogue Action. WITH, MERGE and any other first word are refused.
Action Rewriter::Statement(size_t b, size_t e) const {
  const Token& first = t_[b];
  const uint32_t line = first.line;
  auto kw = [&](size_t k, std::string_view w) { return k < e && IsKw(t_[k], w); };
  if (IsKw(first, "SELECT")) return Select(b, e);
  if (IsKw(first, "INSERT")) {
    size_t i = b + 1;
    // INSERT t VALUES ... is written as INSERT INTO followed by the rest. With INTO present, the
    // whole statement is translated as it stands.
    const bool into = kw(i, "INTO");
    if (into) ++i;
    size_t n = i;
    ParseObjectName(n, e);
    // The target name is parsed only to look at the token after it, so INSERT ... EXEC is refused.
    // The name itself is not used.
    if (kw(n, "EXEC") || kw(n, "EXECUTE")) throw Refusal("INSERT ... EXEC", line);
    Action a;
    a.sql.push_back(into ? Expr(b, e) : "INSERT INTO " + Expr(i, e));
    return a;
  }
  if (IsKw(first, "UPDATE")) return Update(b, e);
  if (IsKw(first, "DELETE")) {
    size_t i = b + 1;
    if (kw(i, "TOP")) throw Refusal("DELETE TOP", line);
    // DELETE t and DELETE FROM t both become DELETE FROM t. The target range then goes through
    // Expr, which drops any dbo prefix.
    const bool has_from = kw(i, "FROM");
    if (has_from) ++i;
    size_t n = i;
    ParseObjectName(n, e);
    // A second FROM (DELETE t FROM ...) or any name after the target other than WHERE (an alias)
    // is refused. So DELETE FROM t x WHERE ... fails.
    if (kw(n, "FROM") || (n < e && IsName(t_[n]) && !kw(n, "WHERE"))) {
      throw Refusal("DELETE ... FROM with a join or alias", line);
    }
    Action a;
    a.sql.push_back("DELETE FROM " + Expr(i, e));
    return a;
  }
  if (IsKw(first, "TRUNCATE")) {
    size_t i = b + 1;
    // TRUNCATE TABLE t becomes DELETE FROM t, and nothing may follow the name.
    if (!kw(i, "TABLE")) throw Refusal("TRUNCATE without TABLE", line);
    ++i;
    const size_t nb = i;
    ParseObjectName(i, e);
    if (i != e) throw Refusal("unexpected text after TRUNCATE TABLE", line);
    Action a;
    a.sql.push_back("DELETE FROM " + Expr(nb, e));
    return a;
  }
  if (IsKw(first, "CREATE")) {
    size_t i = b + 1;
    while (kw(i, "UNIQUE") || kw(i, "CLUSTERED") || kw(i, "NONCLUSTERED")) ++i;
    // UNIQUE, CLUSTERED and NONCLUSTERED are allowed only in front of INDEX. Any of them before
    // TABLE or VIEW is refused just below.
    if (kw(i, "INDEX")) return CreateIndex(b, i, e);
    if (i != b + 1) throw Refusal("CREATE UNIQUE/CLUSTERED without INDEX", line);
    if (kw(i, "TABLE")) return CreateTable(i + 1, e, line);
    if (kw(i, "VIEW")) return View(i + 1, e, line, false);
    throw Refusal("CREATE " + (i < e ? std::string(t_[i].text) : std::string()), line);
  }
  if (IsKw(first, "ALTER")) {
    if (kw(b + 1, "TABLE")) return AlterTable(b + 2, e, line);
    if (kw(b + 1, "VIEW")) return View(b + 2, e, line, true);
    throw Refusal("ALTER " + (b + 1 < e ? std::string(t_[b + 1].text) : std::string()), line);
  }
  if (IsKw(first, "DROP")) {
    size_t i = b + 1;
    Action a;
    // DROP TABLE and DROP VIEW take a comma-separated list of names, each reduced to its last
    // part.
    if (kw(i, "TABLE") || kw(i, "VIEW")) {
      const bool table = kw(i, "TABLE");
      ++i;
      // IF EXISTS applies to every name in the list.
      if (kw(i, "IF") && kw(i + 1, "EXISTS")) {
        a.if_exists = true;
        i += 2;
      }
      while (i < e) {
        a.names.push_back(ParseObjectName(i, e));
        if (i < e && !IsOp(t_[i], ","))
          throw Refusal("unexpected '" + std::string(t_[i].text) + "' in DROP", t_[i].line);
        if (i < e) ++i;
      }
      if (a.names.empty()) throw Refusal("DROP without a name", line);
      // Tables are left to the catalogue as a DropTable action carrying names; views become one
      // DROP VIEW statement each.
      if (table) {
        a.kind = Action::Kind::DropTable;
      } else {
        for (const auto& n : a.names) {
          a.sql.push_back(std::string("DROP VIEW ") + (a.if_exists ? "IF EXISTS " : "") +
                          QuoteName(n));
        }
      }
      return a;
    }
    if (kw(i, "INDEX")) {
      ++i;
      if (kw(i, "IF") && kw(i + 1, "EXISTS")) {
        a.if_exists = true;
        i += 2;
      }
      while (i < e) {
        std::string name = ParseObjectName(i, e);  // t.i gives i, as does i ON t
        // The table named after ON is read and ignored, because the index name alone identifies
        // the index.
        if (kw(i, "ON")) {
          ++i;
          ParseObjectName(i, e);
        }
        // One DROP INDEX statement is produced per name, carrying IF EXISTS when given.
        a.sql.push_back(std::string("DROP INDEX ") + (a.if_exists ? "IF EXISTS " : "") +
                        QuoteName(name));
        if (i < e && !IsOp(t_[i], ","))
          throw Refusal("unexpected '" + std::string(t_[i].text) + "' in DROP INDEX", t_[i].line);
        if (i < e) ++i;
      }
      return a;
    }
    throw Refusal("DROP " + (i < e ? std::string(t_[i].text) : std::string()), line);
  }
  // These forms are refused explicitly. Any other statement is refused below by its first word.
  if (IsKw(first, "WITH")) throw Refusal("common table expression (WITH)", line);
  if (IsKw(first, "MERGE")) throw Refusal("MERGE", line);
  throw Refusal("statement '" + std::string(first.text) + "'", line);
}

}  // namespace dbu::platform::tsql
