// Values between T-SQL and SQLite (see sqlite_values.h).
#include "platform/sqlite/sqlite_values.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>

#include "platform/sqlite/sqlite_functions.h"
#include "platform/sqlite/sqlite_strict.h"
#include "platform/sqlite/tsql_types.h"

namespace dbu::platform::sqlite {

using tsql::CastTarget;
using tsql::Failure;
using tsql::LCaseAscii;

namespace {

std::string TypeBase(const std::string& type) {
  return type.substr(0, type.find('('));
}

// Is the type's base name, as the layer writes it, of this kind?
bool IsKind(std::string_view base, TypeKind kind) {
  const TypeFacts* f = FactsOf(base);
  return f != nullptr && f->kind == kind;
}

bool IsDateType(std::string_view decl) {
  const std::string b = LCaseAscii(decl.substr(0, decl.find('(')));
  return IsKind(b, TypeKind::DateTime) || IsKind(b, TypeKind::Date);
}

bool LooksLikeDateTime(std::string_view s) {
  if (s.size() != 23) return false;
  static constexpr std::string_view kShape = "dddd-dd-dd dd:dd:dd.ddd";
  for (size_t i = 0; i < s.size(); ++i) {
    if (kShape[i] == 'd' ? (s[i] < '0' || s[i] > '9') : s[i] != kShape[i]) return false;
  }
  return true;
}

std::string NumberText(double d) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15g", d);
  return buf;
}

SqlValue ToInteger(const SqlValue& v, const std::string& base) {
  int64_t n = 0;
  if (v.kind == SqlValue::Kind::Integer) {
    n = v.i;
  } else if (v.kind == SqlValue::Kind::Real) {
    n = static_cast<int64_t>(v.d);
  } else if (IsBit(FactsOf(base)) &&
             (tsql::EqualsNoCaseAscii(v.s, "true") || tsql::EqualsNoCaseAscii(v.s, "false"))) {
    n = tsql::EqualsNoCaseAscii(v.s, "true") ? 1 : 0;  // the two words SQL Server takes as a bit
  } else {
    char* end = nullptr;
    const std::string s = v.s;
    n = std::strtoll(s.c_str(), &end, 10);
    while (end && *end == ' ') ++end;
    if (s.empty() || end == nullptr || *end != '\0') {
      throw Failure("Conversion failed when converting the varchar value '" + s +
                    "' to data type " + base + ".");
    }
  }
  if (IsBit(FactsOf(base))) n = n != 0;
  if (const std::optional<std::string> overflow = OverflowText(n, base)) throw Failure(*overflow);
  return SqlValue::Int(n);
}

SqlValue ToReal(const SqlValue& v, const std::string& base) {
  if (v.kind == SqlValue::Kind::Integer) return SqlValue::Real(static_cast<double>(v.i));
  if (v.kind == SqlValue::Kind::Real) return v;
  char* end = nullptr;
  const double d = std::strtod(v.s.c_str(), &end);
  if (v.s.empty() || end == nullptr || *end != '\0') {
    throw Failure("Error converting data type varchar to " + base + ".");
  }
  return SqlValue::Real(d);
}

// varchar(n) keeps the first n characters (UTF-8 sequences stay whole).
SqlValue ToText(const SqlValue& v, const std::string& type) {
  std::string s = ValueText(v);
  const size_t open = type.find('(');
  if (open != std::string::npos && type.find("max") == std::string::npos) {
    const size_t len = static_cast<size_t>(std::atoi(type.c_str() + open + 1));
    size_t chars = 0, i = 0;
    while (i < s.size() && chars < len) {
      ++i;
      while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
      ++chars;
    }
    s.resize(i);
  }
  return SqlValue::Text(std::move(s));
}

template <class Vars>
auto& Find(Vars& vars, const std::string& name, uint32_t line) {
  auto it = vars.find(name);
  if (it == vars.end()) throw Failure("Must declare the scalar variable \"@" + name + "\".", line);
  return it->second;
}

}  // namespace

Variable& Lookup(Variables& vars, const std::string& name, uint32_t line) {
  return Find(vars, name, line);
}

const Variable& Lookup(const Variables& vars, const std::string& name, uint32_t line) {
  return Find(vars, name, line);
}

SqlValue ArgumentValue(const tsql::ExecArg& arg, const Variables& caller, uint32_t line) {
  if (arg.kind == tsql::ExecArg::Kind::Variable) return Lookup(caller, arg.var, line).value;
  return LiteralValue(arg.literal);
}

SqlValue ConvertTo(const SqlValue& v, const std::string& type) {
  if (v.IsNull()) return v;
  const std::string base = TypeBase(type);
  const std::string target = CastTarget(type);
  if (target == "INTEGER") return ToInteger(v, base);
  if (target == "REAL") return ToReal(v, base);
  if (target.empty()) {
    std::string out;
    if (!NormaliseDateTime(ValueText(v), IsKind(base, TypeKind::Date), &out)) {
      throw Failure("Conversion failed when converting date and/or time from character string.");
    }
    return SqlValue::Date(out);
  }
  if (target == "TEXT") return ToText(v, type);
  return SqlValue::Text(ValueText(v));
}

SqlValue LiteralValue(const tsql::Literal& literal) {
  switch (literal.kind) {
    case tsql::Literal::Kind::Null:
      return SqlValue::Null();
    case tsql::Literal::Kind::Number:
      if (literal.text.find_first_of(".eE") != std::string::npos)
        return SqlValue::Real(std::strtod(literal.text.c_str(), nullptr));
      return SqlValue::Int(std::strtoll(literal.text.c_str(), nullptr, 10));
    case tsql::Literal::Kind::Text:
      break;
  }
  return SqlValue::Text(literal.text);
}

std::string ValueText(const SqlValue& v) {
  switch (v.kind) {
    case SqlValue::Kind::Integer:
      return std::to_string(v.i);
    case SqlValue::Kind::Real:
      return NumberText(v.d);
    default:
      return v.s;
  }
}

Row::Row(sqlite3_stmt* st) : st_(st), size_(sqlite3_column_count(st)) {}

std::string Row::Text(int column) const {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st_, column));
  return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(st_, column))) : std::string();
}

SqlValue Row::operator[](int i) const {
  const int t = sqlite3_column_type(st_, i);
  if (t == SQLITE_NULL) return SqlValue::Null();
  const char* decl = sqlite3_column_decltype(st_, i);
  if (decl != nullptr) {
    const std::string type = LCaseAscii(decl);
    if (IsDateType(type)) {
      std::string out;
      if (t == SQLITE_TEXT && NormaliseDateTime(Text(i), false, &out)) return SqlValue::Date(out);
      return SqlValue::Text(Text(i));
    }
    const std::string target =
        CastTarget(type.find("(-1)") != std::string::npos ? TypeBase(type) : type);
    if (target == "REAL" && (t == SQLITE_INTEGER || t == SQLITE_FLOAT)) {
      return SqlValue::Real(sqlite3_column_double(st_, i));
    }
    if (target == "INTEGER" && t == SQLITE_INTEGER)
      return SqlValue::Int(sqlite3_column_int64(st_, i));
    if (target == "TEXT" && t != SQLITE_BLOB) return SqlValue::Text(Text(i));
  }
  switch (t) {
    case SQLITE_INTEGER:
      return SqlValue::Int(sqlite3_column_int64(st_, i));
    case SQLITE_FLOAT:
      return SqlValue::Real(sqlite3_column_double(st_, i));
    case SQLITE_BLOB: {
      SqlValue v;
      v.kind = SqlValue::Kind::Blob;
      const auto* p = static_cast<const char*>(sqlite3_column_blob(st_, i));
      v.s.assign(p, static_cast<size_t>(sqlite3_column_bytes(st_, i)));
      return v;
    }
    default: {
      std::string s = Text(i);
      if (decl == nullptr && LooksLikeDateTime(s)) return SqlValue::Date(std::move(s));
      return SqlValue::Text(std::move(s));
    }
  }
}

void BindValue(sqlite3_stmt* st, int i, const SqlValue& v) {
  switch (v.kind) {
    case SqlValue::Kind::Null:
      sqlite3_bind_null(st, i);
      break;
    case SqlValue::Kind::Integer:
      sqlite3_bind_int64(st, i, v.i);
      break;
    case SqlValue::Kind::Real:
      sqlite3_bind_double(st, i, v.d);
      break;
    case SqlValue::Kind::Blob:
      sqlite3_bind_blob(st, i, v.s.data(), static_cast<int>(v.s.size()), SQLITE_TRANSIENT);
      break;
    default:
      sqlite3_bind_text(st, i, v.s.data(), static_cast<int>(v.s.size()), SQLITE_TRANSIENT);
  }
}

}  // namespace dbu::platform::sqlite
