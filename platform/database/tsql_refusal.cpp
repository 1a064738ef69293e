// The text of a refusal as the user sees it (see tsql_refusal.h).
#include "platform/database/tsql_refusal.h"

#include <utility>

namespace dbu::platform::tsql {

std::string Describe(const Refusal& refusal, std::string_view procedure) {
  std::string out;
  if (refusal.kind != Refusal::Kind::Failed) out = "Not supported by the SQLite T-SQL layer: ";
  out += refusal.message;
  // The lexer's messages name a place in the text, not a statement.
  const bool at_place = refusal.kind == Refusal::Kind::Malformed;
  if (at_place) out += " at line " + std::to_string(refusal.line);
  if (!procedure.empty()) {
    out += " (procedure " + std::string(procedure) + ")";
  } else if (!at_place && refusal.line > 0) {
    out += " (line " + std::to_string(refusal.line) + ")";
  }
  return out;
}

}  // namespace dbu::platform::tsql

namespace dbu::platform::tsql {

int32_t ServerErrorNumber(std::string_view message) {
  // SQL Server's texts as the layer words them, by how each starts (longest first where one
  // start continues another).
  static constexpr std::pair<std::string_view, int32_t> kTexts[] = {
      {"Invalid column name '", 207},
      {"Invalid object name '", 208},
      {"Column name or number of supplied values does not match table definition.", 213},
      {"Arithmetic overflow error for data type ", 220},
      {"Conversion failed when converting date and/or time from character string.", 241},
      {"Conversion failed when converting the ", 245},
      {"Cannot insert explicit value for identity column in table '", 544},
      {"String or binary data would be truncated in table '", 2628},
      {"There is already an object named '", 2714},
      {"An explicit value for the identity column in table '", 8101},
      {"Cannot update identity column '", 8102},
      {"Error converting data type ", 8114},
      {"Arithmetic overflow error converting expression to data type ", 8115},
  };
  for (const auto& [start, number] : kTexts) {
    if (message.starts_with(start)) return number;
  }
  if (message.starts_with("Table '") &&
      message.find("' does not have the identity property.") != std::string_view::npos) {
    return 8106;
  }
  return 0;
}

}  // namespace dbu::platform::tsql
