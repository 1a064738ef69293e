// Parsing --db, and what every target shares: the recorded version and masked connection strings.
#include "app/database_target.h"

#include <cctype>
#include <cstdlib>
#include <stdexcept>

#include "app/host_error.h"
#include "app/i18n.h"
#include "app/odbc_target.h"
#include "app/sqlite_target.h"
#include "component/runtime/convert.h"
#include "platform/database/session_service.h"
#include "platform/odbc/connection_string.h"
#include "platform/os/arguments.h"

namespace dbu::host {

// The "odbc:" prefix counts only at position 0. Any other spec, even one holding "odbc:" further
// in, is taken as a database file.
std::unique_ptr<DatabaseTarget> DatabaseTarget::Parse(const std::string& spec,
                                                      const TargetOptions& o) {
  if (spec.rfind("odbc:", 0) == 0) {
    const std::string connection = spec.substr(5);
    // A connection string of only spaces and tabs counts as missing.
    if (connection.find_first_not_of(" \t") == std::string::npos) {
      Refuse(T("--db odbc: needs a connection string after \"odbc:\""));
    }
    return std::make_unique<OdbcTarget>(WithPasswordFromEnvironment(connection), o);
  }
  if (spec.empty()) Refuse(T("--db needs a database file"));
  return std::make_unique<SqliteTarget>(spec, o);
}

std::string WithPasswordFromEnvironment(const std::string& connection) {
  const std::string password = os::Variable("DBUPDATE_PASSWORD");
  // An unset or empty variable leaves the connection string untouched.
  if (password.empty()) return connection;
  for (const auto& a : platform::ParseConnectionString(connection)) {
    // Keywords are compared in upper case, so "pwd", "Pwd" and "Password" all count as the
    // string's own password.
    const std::string keyword = rt::UCaseAscii(a.keyword);
    if (keyword == "PWD" || keyword == "PASSWORD") return connection;  // the string's own wins
  }
  // Braced, so that a password may hold ';' or '='. Drivers read a '}' inside differently
  // (Microsoft's: written twice; FreeTDS: as it stands, the value ending only at "};").
  const std::string value = password;
  auto rule = platform::BraceRuleOf(connection);
  // With no rule known for the connection, a password without '}' is still safe to brace; one
  // holding '}' is refused.
  if (!rule) {
    if (value.find('}') != std::string::npos) {
      Refuse(
          T("the password from DBUPDATE_PASSWORD holds '}', which drivers read differently: "
            "name the driver in the connection string (Driver=...) instead of a DSN"));
    }
    rule = platform::BraceRule::Doubled;  // without '}' every rule gives the same
  }
  std::string braced;
  try {
    // Braced may throw std::invalid_argument for a value the rule cannot express, and the refusal
    // names the variable.
    braced = platform::Braced(value, *rule);
  } catch (const std::invalid_argument& e) {
    Refuse(std::string("DBUPDATE_PASSWORD: ") + e.what());
  }
  std::string out = connection;
  // A ';' is added only when missing: "Driver=X;Server=Y" becomes "Driver=X;Server=Y;PWD={...}".
  if (!out.empty() && out.back() != ';') out += ';';
  return out + "PWD=" + braced;
}

std::string MaskSecrets(const std::string& connection) {
  return platform::MaskConnectionString(connection);
}

int32_t ReadPracticeVersion(platform::Session& session, const std::string& display) {
  const std::string table = platform::kVersionTable;
  platform::ResultSet rs;
  try {
    // Any SessionError from this query is taken as a missing version table.
    rs = session.Query("SELECT dlVersion FROM " + table);
  } catch (const platform::SessionError&) {
    Refuse(Tr("not a practice database (no version table): {}", display));
  }
  // Anything but NULL and numbers in quotes, so that a number stored as text shows as such.
  auto shown = [](const platform::SqlValue& v) {
    using Kind = platform::SqlValue::Kind;
    // NULL and numbers are shown plain, and anything else is quoted, so 200122 stored as text
    // shows as '200122'.
    const bool plain = v.kind == Kind::Null || v.kind == Kind::Integer || v.kind == Kind::Real;
    return plain ? v.ToText() : "'" + v.s + "'";
  };
  if (rs.rows.size() != 1) {
    std::string held;
    // At most five values are listed, with ", ..." after them when there are more: seven rows show
    // five and then "...".
    for (size_t i = 0; i < rs.rows.size() && i < 5; ++i) {
      held += (i ? ", " : "") + shown(rs.rows[i].at(0));
    }
    if (rs.rows.size() > 5) held += ", ...";
    Refuse(
        Tr("the version table {} of {} holds {} rows{}; a practice database records exactly one "
           "version",
           table, display, rs.rows.size(), held.empty() ? "" : " (" + held + ")"));
  }
  const platform::SqlValue& v = rs.rows[0].at(0);
  // Only an integer of exactly six digits passes; a real such as 200122.0, or text, is refused.
  if (v.kind != platform::SqlValue::Kind::Integer || v.i < 100000 || v.i > 999999) {
    Refuse(Tr("the version table {} of {} holds {}, no version number (six digits, YYVVBB)", table,
              display, shown(v)));
  }
  return static_cast<int32_t>(v.i);
}

}  // namespace dbu::host
