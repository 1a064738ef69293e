// What a column accepts, and SQL Server's words for what it refuses (see sqlite_strict.h).
#include "platform/sqlite/sqlite_strict.h"

#include <cstdio>
#include <cstdlib>

#include "platform/database/sql_type.h"
#include "platform/sqlite/tsql_translator.h"

namespace dbu::platform::sqlite {

using tsql::QuoteSqliteName;

namespace {

constexpr std::string_view kCheckFailed = "CHECK constraint failed: ";
constexpr std::string_view kBitInsert = ": bit insert";
constexpr std::string_view kBitUpdate = ": bit update";

enum class Rule { None, Length, Integer, Bit, Number };

struct TypeRule {
  Rule rule = Rule::None;
  std::string base;
  int64_t length = 0;                // Rule::Length
  const TypeFacts* range = nullptr;  // Rule::Integer with a range, null for bigint
  const TypeFacts* facts = nullptr;
};

TypeRule RuleOf(std::string_view type) {
  const SqlType t = SqlType::Parse(type);
  TypeRule r;
  r.base = t.base;
  r.facts = t.facts;
  if (t.facts == nullptr) return r;
  switch (t.facts->check) {
    case ColumnCheck::Length:
      // A text without a size holds one character; max has no length to check.
      r.length = t.sized ? (t.max ? 0 : t.length) : 1;
      if (r.length > 0) r.rule = Rule::Length;
      break;
    case ColumnCheck::Integer:
      r.rule = Rule::Integer;
      if (t.facts->low < t.facts->high) r.range = t.facts;
      break;
    case ColumnCheck::Bit:
      r.rule = Rule::Bit;
      break;
    case ColumnCheck::Number:
      r.rule = Rule::Number;
      break;
    case ColumnCheck::None:
      break;
  }
  return r;
}

std::string ValueText(const SqlValue& v) {
  switch (v.kind) {
    case SqlValue::Kind::Integer:
      return std::to_string(v.i);
    case SqlValue::Kind::Real: {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.15g", v.d);
      return buf;
    }
    case SqlValue::Kind::Null:
      return "NULL";
    default:
      return v.s;
  }
}

// The first `n` characters of a UTF-8 text.
std::string FirstChars(const std::string& s, int64_t n) {
  size_t i = 0;
  for (int64_t chars = 0; i < s.size() && chars < n; ++chars) {
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
  }
  return s.substr(0, i);
}

// A number beyond the integer type's range (an integer the CHECK refused is one).
bool IsOutOfRange(const TypeRule& r, const SqlValue& v) {
  if (v.kind == SqlValue::Kind::Integer) return true;
  if (v.kind != SqlValue::Kind::Real) return false;
  const double low = r.range ? static_cast<double>(r.range->low) : -9.2e18;
  const double high = r.range ? static_cast<double>(r.range->high) : 9.2e18;
  return v.d < low || v.d > high;
}

// SQL Server's message for a value the number rules refuse; `names_value` says whether it names
// the value itself.
std::string NumberRefusal(const TypeRule& r, const std::optional<SqlValue>& value,
                          bool* names_value) {
  *names_value = false;
  if (r.rule == Rule::Integer && value) {
    *names_value = true;
    if (IsOutOfRange(r, *value)) {
      return "Arithmetic overflow error for data type " + r.base +
             ", value = " + ValueText(*value) + ".";
    }
    const char* from = value->kind == SqlValue::Kind::Real ? "numeric" : "varchar";
    return std::string("Conversion failed when converting the ") + from + " value '" +
           ValueText(*value) + "' to data type " + r.base + ".";
  }
  if (r.rule == Rule::Integer) {
    return "Arithmetic overflow error converting expression to data type " + r.base + ".";
  }
  if (r.rule == Rule::Bit) {
    *names_value = value.has_value();
    return value ? "Conversion failed when converting the varchar value '" + ValueText(*value) +
                       "' to data type bit."
                 : "Conversion failed when converting a value to data type bit.";
  }
  const TypeKind kind = r.facts != nullptr ? r.facts->kind : TypeKind::Text;
  if (kind == TypeKind::Money) {
    return "Cannot convert a char value to " + r.base + ". The char value has incorrect syntax.";
  }
  const std::string to = kind == TypeKind::Decimal ? "numeric" : r.base;
  return "Error converting data type varchar to " + to + ".";
}

}  // namespace

std::string AcceptsSql(const std::string& expr, const std::string& type) {
  const TypeRule r = RuleOf(type);
  const std::string e = "(" + expr + ")";
  switch (r.rule) {
    case Rule::Length:
      return "length(" + e + ") <= " + std::to_string(r.length);
    case Rule::Integer:
      if (r.range == nullptr) return "typeof(" + e + ") IN ('integer', 'null')";
      return e + " IS NULL OR typeof(" + e + ") = 'integer' AND " + e + " BETWEEN " +
             std::to_string(r.range->low) + " AND " + std::to_string(r.range->high);
    case Rule::Bit:
    case Rule::Number:
      return "typeof(" + e + ") IN ('integer', 'real', 'null')";
    case Rule::None:
      break;
  }
  return {};
}

std::string CheckClause(const std::string& table, const tsql::ColumnDef& column) {
  const std::string accepts = AcceptsSql(QuoteSqliteName(column.name), column.type);
  if (accepts.empty()) return {};
  return " CONSTRAINT " + QuoteSqliteName(table + "." + column.name + ": " + column.type) +
         " CHECK (" + accepts + ")";
}

std::vector<std::string> BitTriggers(const tsql::TableDef& def) {
  std::string when, set, columns;
  for (const auto& c : def.columns) {
    if (!IsBit(FactsOf(c.type))) continue;  // a bit, written without a size
    const std::string q = QuoteSqliteName(c.name);
    when += std::string(when.empty() ? "" : " OR ") + "NEW." + q + " NOT IN (0, 1)";
    set += std::string(set.empty() ? "" : ", ") + q + " = (NEW." + q + " <> 0)";
    columns += std::string(columns.empty() ? "" : ", ") + q;
  }
  if (when.empty()) return {};
  const std::string table = QuoteSqliteName(def.name);
  const std::string body =
      " WHEN " + when + " BEGIN UPDATE " + table + " SET " + set + " WHERE rowid = NEW.rowid; END";
  const std::string create = def.temp ? "CREATE TEMP TRIGGER " : "CREATE TRIGGER main.";
  return {
      create + QuoteSqliteName(def.name + std::string(kBitInsert)) + " AFTER INSERT ON " + table +
          body,
      create + QuoteSqliteName(def.name + std::string(kBitUpdate)) + " AFTER UPDATE OF " + columns +
          " ON " + table + body,
  };
}

bool IsBitTrigger(std::string_view name) {
  return name.ends_with(kBitInsert) || name.ends_with(kBitUpdate);
}

std::optional<CheckedColumn> CheckedColumnOf(std::string_view message) {
  if (!message.starts_with(kCheckFailed)) return std::nullopt;
  const std::string_view name = message.substr(kCheckFailed.size());
  const size_t colon = name.rfind(": ");
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view place = name.substr(0, colon);
  const size_t dot = place.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  CheckedColumn c{std::string(place.substr(0, dot)), std::string(place.substr(dot + 1)),
                  std::string(name.substr(colon + 2))};
  if (RuleOf(c.type).rule == Rule::None) return std::nullopt;
  return c;
}

std::string RefusalText(const CheckedColumn& c, const std::optional<SqlValue>& value) {
  const TypeRule r = RuleOf(c.type);
  const std::string table = "'dbo." + c.table + "'";
  if (r.rule == Rule::Length) {
    std::string out = "String or binary data would be truncated in table " + table + ", column '" +
                      c.column + "'.";
    if (value) out += " Truncated value: '" + FirstChars(ValueText(*value), r.length) + "'.";
    return out;
  }
  bool names_value = false;
  std::string out = NumberRefusal(r, value, &names_value);
  out += " Table " + table + ", column '" + c.column + "'";
  if (value && !names_value) out += ", value '" + ValueText(*value) + "'";
  return out + ".";
}

std::optional<std::string> OverflowText(int64_t value, std::string_view type) {
  const TypeRule r = RuleOf(type);
  if (r.rule != Rule::Integer || r.range == nullptr) return std::nullopt;
  if (value >= r.range->low && value <= r.range->high) return std::nullopt;
  return "Arithmetic overflow error for data type " + r.base +
         ", value = " + std::to_string(value) + ".";
}

}  // namespace dbu::platform::sqlite
