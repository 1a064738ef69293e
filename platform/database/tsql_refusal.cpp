// The text of a refusal as the user sees it (see tsql_refusal.h).
#include "platform/database/tsql_refusal.h"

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
