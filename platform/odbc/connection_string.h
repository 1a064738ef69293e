// ODBC connection strings: reading their attributes and showing them without their secrets.
//
// A connection string is `keyword=value` attributes separated by ';'. A value may be braced,
// `{...}`, to hold ';' or '=', with '}}' standing for a '}' inside. Anything that prints, logs or
// reports a connection string goes through MaskConnectionString first.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace dbu::platform {

struct ConnectionAttribute {
  std::string keyword;     // as written, blanks around it removed
  std::string value;       // braces removed, '}}' read as '}'
  bool has_value = false;  // false for a fragment without '='
};

// The attributes in order of appearance; empty segments are skipped. Never fails: an unclosed
// brace runs to the end of the text.
std::vector<ConnectionAttribute> ParseConnectionString(const std::string& text);

// Whether an attribute's value is a secret: PWD, ClientKey and the short forms AEKSCS, KP, KSP,
// TSP, and every keyword that contains "password", "secret" or "token" (any case): Password,
// KeyStoreSecret, ClientSecret, AccessToken, KeystorePassword, ... User names and ids (UID,
// KeyStorePrincipalId) are not.
bool IsSecretKeyword(const std::string& keyword);

// The connection string with the value of every secret attribute (any case, braced or not)
// replaced by "***". A fragment without '=' is masked whole as well: it is most likely the rest of
// a secret that holds an unbraced ';'. Everything else is kept as written.
std::string MaskConnectionString(const std::string& text);

// The secrets a connection string carries (the same values MaskConnectionString hides).
std::vector<std::string> ConnectionSecrets(const std::string& text);

// A text from a driver with the connection's secrets taken out: the value after every
// "<secret keyword>=" (any case) becomes "***", and so does every literal occurrence of a secret of
// four or more characters (shorter ones would cut ordinary words apart).
std::string ScrubSecrets(const std::string& message, const std::string& connection_string);

// What the connection string connects to, for messages: `server "X"` (Server, Address, Addr,
// Data Source, Host), `data source "X"` (DSN), `database "X"`, or `driver "X"`; "the database"
// when it names none of these.
std::string DescribeConnectionTarget(const std::string& text);

// Whether `driver` names Microsoft's ODBC driver for SQL Server: the Driver attribute of a
// connection string ("ODBC Driver 18 for SQL Server", a path to libmsodbcsql-18...so) or the file
// name the driver reports (SQL_DRIVER_NAME, "libmsodbcsql-18.3.so.2.1"). Any case.
bool IsMicrosoftDriver(const std::string& driver);

// The Driver attribute of a connection string, "" without one (a DSN names its driver elsewhere).
std::string DriverOf(const std::string& text);

// The connection string with "ConnectRetryCount=0" appended: Microsoft's driver reconnects a
// broken idle connection by itself (one retry by default), and the new session holds none of the
// old one's locks. Unchanged when it sets ConnectRetryCount=0 already; raises
// std::invalid_argument with a message naming the attribute (never a secret) when it sets
// another value.
std::string WithoutDriverReconnect(const std::string& text);

// How a driver reads a braced value `{...}`.
enum class BraceRule {
  Doubled,  // as ODBC says: '}}' stands for '}', the first single '}' ends it (Microsoft's)
  FreeTds,  // the value ends at the first "};" (or the end of the string), copied unchanged
};

// The brace rule of the driver a connection string names (see DriverOf); std::nullopt when it
// names none (a DSN), since the driver behind a DSN is not known here.
std::optional<BraceRule> BraceRuleOf(const std::string& text);

// `value` braced so that the driver reads it back unchanged. Raises std::invalid_argument, with a
// message that never contains the value, when the rule cannot carry it (FreeTDS: a value holding
// "};").
std::string Braced(const std::string& value, BraceRule rule);

}  // namespace dbu::platform
