// Engine answers as scripted TDS replies.
#include "testing/tds/tds_reply.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace dbu::testing {
namespace {

using platform::SqlValue;

const char* TypeOf(SqlValue::Kind kind) {
  switch (kind) {
    case SqlValue::Kind::Integer:
      return "bigint";
    case SqlValue::Kind::Real:
      return "float";
    case SqlValue::Kind::DateTime:
      return "datetime";
    case SqlValue::Kind::Text:
    case SqlValue::Kind::Null:
      return "nvarchar";
    case SqlValue::Kind::Blob:
      break;
  }
  throw std::invalid_argument("a binary value cannot be replayed");
}

nlohmann::json ValueOf(const SqlValue& v) {
  switch (v.kind) {
    case SqlValue::Kind::Null:
      return nullptr;
    case SqlValue::Kind::Integer:
      return v.i;
    case SqlValue::Kind::Real:
      return v.d;
    case SqlValue::Kind::Text:
      return v.s;
    case SqlValue::Kind::DateTime:
      return nlohmann::json{{"datetime", v.s}};
    case SqlValue::Kind::Blob:
      break;
  }
  throw std::invalid_argument("a binary value cannot be replayed");
}

}  // namespace

nlohmann::json ReplyOf(const platform::ResultSet& r, const std::string& sql) {
  if (r.columns.empty()) return nlohmann::json::array({{{"done", true}}});
  nlohmann::json columns = nlohmann::json::array();
  for (size_t c = 0; c < r.columns.size(); ++c) {
    SqlValue::Kind kind = SqlValue::Kind::Null;
    for (const auto& row : r.rows) {
      if (row[c].kind == SqlValue::Kind::Null) continue;
      if (kind != SqlValue::Kind::Null && row[c].kind != kind) {
        throw std::invalid_argument("column " + r.columns[c] + " mixes kinds of values: " + sql);
      }
      kind = row[c].kind;
    }
    columns.push_back({{"name", r.columns[c]}, {"type", TypeOf(kind)}});
  }
  nlohmann::json rows = nlohmann::json::array();
  for (const auto& row : r.rows) {
    nlohmann::json values = nlohmann::json::array();
    for (const auto& v : row) values.push_back(ValueOf(v));
    rows.push_back(std::move(values));
  }
  return nlohmann::json::array({{{"columns", columns}, {"rows", rows}}});
}

nlohmann::json ErrorReply(const std::string& message, int32_t number) {
  std::string text = message;
  int line = 1;
  const size_t at = text.rfind(" (line ");
  if (at != std::string::npos && text.back() == ')' &&
      std::all_of(text.begin() + static_cast<std::ptrdiff_t>(at) + 7, text.end() - 1,
                  [](unsigned char c) { return std::isdigit(c) != 0; }) &&
      text.size() > at + 8) {
    line = std::stoi(text.substr(at + 7));
    text.erase(at);
  }
  return nlohmann::json::array(
      {{{"error", {{"number", number}, {"class", 16}, {"message", text}, {"line", line}}}}});
}

}  // namespace dbu::testing
