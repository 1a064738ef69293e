// SQL literal rendering.
#include "platform/database/sql_literal.h"

#include "component/runtime/convert.h"

namespace dbu::platform {

std::string SqlLiteral(const rt::Variant& v, const std::string& engine) {
  switch (v.Type()) {
    case rt::VarType::Empty:
    case rt::VarType::Null:
      return "NULL";
    case rt::VarType::Integer:
    case rt::VarType::Long:
    case rt::VarType::Double:
      return rt::CStr(v);
    case rt::VarType::Boolean:
      return v.BoolValue() ? "-1" : "0";
    case rt::VarType::Date: {
      std::string iso = v.StringValue();
      if (iso.size() > 10 && iso[10] == ' ') iso[10] = 'T';  // unambiguous on every engine
      // Only a date-only text of ten characters on mssql is compacted: '2026-12-03' becomes
      // '20261203'. A date with a time such as '2026-12-03 10:11:12' already became
      // '2026-12-03T10:11:12' above and keeps its dashes.
      if (engine == "mssql" && iso.size() == 10 && iso[4] == '-' && iso[7] == '-') {
        iso = iso.substr(0, 4) + iso.substr(5, 2) + iso.substr(8, 2);
      }
      return "'" + iso + "'";
    }
    case rt::VarType::String: {
      const std::string& s = v.StringValue();
      std::string out;
      // Three covers the N and the two quotes; each doubled quote grows the text past this.
      out.reserve(s.size() + 3);
      out += "N'";
      for (char c : s) {
        // Doubling the quote keeps it inside the literal: O'Brien becomes N'O''Brien'.
        if (c == '\'') out += '\'';
        out += c;
      }
      out += '\'';
      return out;
    }
    case rt::VarType::Array:
      break;
  }
  return rt::CStr(v);  // raises Type mismatch for an array
}

}  // namespace dbu::platform
