// Parsing and masking ODBC connection strings.
#include "platform/odbc/connection_string.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "component/runtime/convert.h"

namespace dbu::platform {

namespace {

// One segment of the text: [begin, end) with the value's raw span inside it.
struct Segment {
  // These are the bounds of the segment in the text, excluding its ';'. For a fragment without '='
  // the value span equals the fragment, so masking replaces it whole.
  size_t begin = 0, end = 0;
  size_t value_begin = 0, value_end = 0;  // raw value, braces included
  ConnectionAttribute attr;
};

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Strips only the four IsBlank characters from both ends; an all-blank string gives "".
std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// Walks the text left to right, producing one segment per ';'-separated attribute. A braced value
// swallows ';' and '=' until its single closing '}', so "PWD={a;b}}c};UID=u" gives PWD with value
// "a;b}c" and UID with "u". Never throws.
std::vector<Segment> Split(const std::string& text) {
  std::vector<Segment> out;
  size_t i = 0;
  while (i < text.size()) {
    Segment seg;
    seg.begin = i;
    size_t eq = i;
    while (eq < text.size() && text[eq] != '=' && text[eq] != ';') ++eq;
    if (eq >= text.size() || text[eq] == ';') {
      // A fragment without '='.
      seg.end = eq;
      seg.value_begin = i;
      seg.value_end = eq;
      seg.attr.keyword = Trim(text.substr(i, eq - i));
      i = eq + 1;
      // Empty or all-blank fragments, as from ";;" or a trailing ';', are dropped, while i still
      // moves past the ';'.
      if (!seg.attr.keyword.empty()) out.push_back(std::move(seg));
      continue;
    }
    seg.attr.keyword = Trim(text.substr(i, eq - i));
    seg.attr.has_value = true;
    size_t v = eq + 1;
    while (v < text.size() && IsBlank(text[v])) ++v;
    // Blanks after '=' are skipped before checking for a brace, so "PWD= {x}" is still braced and
    // value_begin points at the '{'.
    if (v < text.size() && text[v] == '{') {
      seg.value_begin = v;
      size_t k = v + 1;
      std::string value;
      bool closed = false;
      while (k < text.size()) {
        if (text[k] == '}') {
          // A doubled '}' is one literal '}' and never closes the value.
          if (k + 1 < text.size() && text[k + 1] == '}') {
            value.push_back('}');
            k += 2;
            continue;
          }
          closed = true;
          ++k;
          break;
        }
        value.push_back(text[k++]);
      }
      seg.attr.value = value;
      seg.value_end = k;
      // Anything between the closing brace and the next ';' belongs to this segment.
      size_t semi = closed ? text.find(';', k) : std::string::npos;
      seg.end = semi == std::string::npos ? text.size() : semi;
      // Text between the closing brace and the next ';' is counted into the raw value span, so
      // masking covers it too.
      if (closed && seg.end > k) seg.value_end = seg.end;
      i = seg.end + 1;
    } else {
      size_t semi = text.find(';', eq + 1);
      seg.end = semi == std::string::npos ? text.size() : semi;
      seg.value_begin = eq + 1;
      seg.value_end = seg.end;
      // The value is trimmed, but the raw span keeps the surrounding blanks, so masking replaces
      // those as well.
      seg.attr.value = Trim(text.substr(eq + 1, seg.end - eq - 1));
      i = seg.end + 1;
    }
    out.push_back(std::move(seg));
  }
  return out;
}

}  // namespace

// Keywords whose value is a secret, in the drivers for SQL Server: FreeTDS (PWD), Microsoft's
// ODBC Driver 17/18 (PWD, KeyStoreSecret, ClientKey "file:...,password", an access token), and
// the other commercial drivers (AEKeystoreClientSecret / AEKSCS, KeyPassword / KP,
// KeystorePassword / KSP, TruststorePassword / TSP, client secrets). Anything named like a
// password, secret or token counts too. Not secrets: user names and ids (UID,
// KeyStorePrincipalId), which name who connects, as a server name names where.
bool IsSecretKeyword(const std::string& keyword) {
  const std::string k = rt::LCaseAscii(keyword);
  // The short names must match whole after lowercasing, while the three parts may match anywhere.
  // So "AccessToken" and "KeystorePassword" count, but "KPX" does not.
  static const char* const kExact[] = {"pwd", "clientkey", "aekscs", "kp", "ksp", "tsp"};
  for (const char* e : kExact) {
    if (k == e) return true;
  }
  for (const char* part : {"password", "secret", "token"}) {
    if (k.find(part) != std::string::npos) return true;
  }
  return false;
}

std::vector<ConnectionAttribute> ParseConnectionString(const std::string& text) {
  std::vector<ConnectionAttribute> out;
  for (auto& seg : Split(text)) out.push_back(std::move(seg.attr));
  return out;
}

std::string MaskConnectionString(const std::string& text) {
  std::string out;
  size_t pos = 0;
  for (const Segment& seg : Split(text)) {
    // Fragments without '=' are masked whole along with secret values, and other attributes are
    // copied as written. Example: "Server=s;PWD=a;b" becomes "Server=s;PWD=***;***".
    const bool secret = !seg.attr.has_value || IsSecretKeyword(seg.attr.keyword);
    if (!secret) continue;
    // Copies everything from the end of the previous masked span up to this value, keyword and '='
    // included.
    out.append(text, pos, seg.value_begin - pos);
    out += "***";
    pos = seg.value_end;
  }
  out.append(text, pos, std::string::npos);
  return out;
}

std::vector<std::string> ConnectionSecrets(const std::string& text) {
  std::vector<std::string> out;
  for (const Segment& seg : Split(text)) {
    const ConnectionAttribute& a = seg.attr;
    // A fragment has no value, so its secret is its trimmed keyword text.
    const std::string& v = a.has_value ? a.value : a.keyword;
    if ((!a.has_value || IsSecretKeyword(a.keyword)) && !v.empty()) {
      out.push_back(v);
      // FreeTDS reads a braced value up to the first "};" as it stands: that reading too.
      if (a.has_value && seg.value_begin < text.size() && text[seg.value_begin] == '{') {
        const size_t end = text.find("};", seg.value_begin + 1);
        std::string raw =
            text.substr(seg.value_begin + 1,
                        end == std::string::npos ? std::string::npos : end - seg.value_begin - 1);
        if (end == std::string::npos && !raw.empty() && raw.back() == '}') raw.pop_back();
        if (!raw.empty() && raw != v) out.push_back(raw);
      }
    }
  }
  return out;
}

std::string ScrubSecrets(const std::string& message, const std::string& connection_string) {
  std::string out = message;
  // Positions found in lower are applied to out, so lowercasing must keep every character at its
  // index.
  const std::string lower = rt::LCaseAscii(message);
  // Every "keyword = value" whose keyword names a secret; from the back, so earlier positions
  // stay valid while replacing.
  std::vector<std::pair<size_t, size_t>> spans;
  // Each '=' in the message is a candidate. The keyword is the run of letters, digits and '_' just
  // before it, with blanks allowed in between.
  for (size_t eq = lower.find('='); eq != std::string::npos; eq = lower.find('=', eq + 1)) {
    size_t k = eq;
    while (k > 0 && IsBlank(lower[k - 1])) --k;
    size_t kb = k;
    while (kb > 0 &&
           (std::isalnum(static_cast<unsigned char>(lower[kb - 1])) || lower[kb - 1] == '_')) {
      --kb;
    }
    // With no keyword characters, or a keyword that names no secret, there is nothing to hide at
    // this '='.
    if (kb == k || !IsSecretKeyword(lower.substr(kb, k - kb))) continue;
    size_t v = eq + 1;
    while (v < lower.size() && IsBlank(lower[v])) ++v;
    size_t e = v;
    // A braced value runs to its first single '}', stepping over doubled ones, and the span
    // includes that '}'. If the brace is never closed, the value runs to the end of the message.
    if (e < lower.size() && lower[e] == '{') {
      while (++e < lower.size()) {
        if (lower[e] == '}' && !(e + 1 < lower.size() && lower[e + 1] == '}')) break;
        if (lower[e] == '}') ++e;
      }
      e = std::min(e + 1, lower.size());
    } else {
      // An unbraced value ends at ';', a quote or a blank, so in "PWD=abc' failed" only abc is
      // replaced.
      while (e < lower.size() && lower[e] != ';' && lower[e] != '\'' && lower[e] != '"' &&
             !IsBlank(lower[e])) {
        ++e;
      }
    }
    if (e > v) spans.emplace_back(v, e);
  }
  // Spans are sorted by start, then replaced from the last one back so that earlier offsets stay
  // valid.
  std::sort(spans.begin(), spans.end());
  for (auto it = spans.rbegin(); it != spans.rend(); ++it) {
    auto next = it + 1;
    if (next != spans.rend() && next->second > it->first) continue;  // overlapping: outer wins
    out.replace(it->first, it->second - it->first, "***");
  }
  for (const auto& secret : ConnectionSecrets(connection_string)) {
    if (secret.size() < 4) continue;
    // After each replacement the search resumes just past the inserted "***", so the inserted text
    // is not searched again.
    for (size_t p = out.find(secret); p != std::string::npos; p = out.find(secret, p + 3)) {
      out.replace(p, secret.size(), "***");
    }
  }
  return out;
}

std::string DescribeConnectionTarget(const std::string& text) {
  std::string server, dsn, database, driver;
  for (const auto& a : ParseConnectionString(text)) {
    // Fragments and empty values never name a target.
    if (!a.has_value || a.value.empty()) continue;
    const std::string k = rt::LCaseAscii(a.keyword);
    // For each kind, the first non-empty value seen wins and later ones are ignored, whichever
    // synonym they use.
    if (server.empty() && (k == "server" || k == "address" || k == "addr" || k == "data source" ||
                           k == "servername" || k == "host")) {
      server = a.value;
    } else if (dsn.empty() && k == "dsn") {
      dsn = a.value;
    } else if (database.empty() && k == "database") {
      database = a.value;
    } else if (driver.empty() && k == "driver") {
      driver = a.value;
    }
  }
  // The priority is server, then DSN, database and driver, so "DSN=d;Server=s" is described as
  // server "s".
  if (!server.empty()) return "server \"" + server + "\"";
  if (!dsn.empty()) return "data source \"" + dsn + "\"";
  if (!database.empty()) return "database \"" + database + "\"";
  if (!driver.empty()) return "driver \"" + driver + "\"";
  return "the database";
}

namespace {

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

}  // namespace

bool IsMicrosoftDriver(const std::string& driver) {
  const std::string d = Lower(driver);
  // A name matches either by the driver's library name or by holding both "odbc driver" and "sql
  // server". "ODBC Driver 18 for SQL Server" matches the second test, while a name holding only
  // "SQL Server" matches neither.
  return d.find("msodbcsql") != std::string::npos ||
         (d.find("odbc driver") != std::string::npos && d.find("sql server") != std::string::npos);
}

std::string DriverOf(const std::string& text) {
  for (const auto& a : ParseConnectionString(text)) {
    // The first Driver attribute that has '=' wins, even when its value is empty.
    if (a.has_value && Lower(a.keyword) == "driver") return a.value;
  }
  return "";
}

std::string WithoutDriverReconnect(const std::string& text) {
  for (const auto& a : ParseConnectionString(text)) {
    // Only the first ConnectRetryCount attribute is examined: it either leaves the text unchanged
    // or throws.
    if (!a.has_value || Lower(a.keyword) != "connectretrycount") continue;
    // Trim lets a braced "{ 0 }" count as 0 as well, since braced values keep their blanks.
    if (Trim(a.value) == "0") return text;
    throw std::invalid_argument(
        "ConnectRetryCount=" + a.value +
        " is not allowed: a connection the driver re-establishes by itself loses the update lock; "
        "leave ConnectRetryCount out or set it to 0");
  }
  std::string out = text;
  const size_t end = out.find_last_not_of(" \t\r\n");
  // Trailing blanks are cut before joining, so "Driver=x " becomes "Driver=x;ConnectRetryCount=0".
  // An empty or all-blank text gets no ';' and yields the attribute alone.
  out.resize(end == std::string::npos ? 0 : end + 1);
  if (!out.empty() && out.back() != ';') out += ';';
  return out + "ConnectRetryCount=0";
}

std::optional<BraceRule> BraceRuleOf(const std::string& text) {
  const std::string driver = DriverOf(text);
  if (driver.empty()) return std::nullopt;
  // Any named driver that is not Microsoft's is taken to read braces the FreeTDS way.
  return IsMicrosoftDriver(driver) ? BraceRule::Doubled : BraceRule::FreeTds;
}

std::string Braced(const std::string& value, BraceRule rule) {
  if (rule == BraceRule::FreeTds) {
    // This rule has no escape, so a value holding "};" would end early. Any other '}' passes
    // unchanged: "a}b" becomes "{a}b}".
    if (value.find("};") != std::string::npos) {
      throw std::invalid_argument(
          "the password holds \"};\", which FreeTDS reads as the end of the value; it cannot be "
          "given to FreeTDS in a connection string");
    }
    return "{" + value + "}";
  }
  std::string out = "{";
  // Each '}' is doubled, so "a}b" becomes "{a}}b}".
  for (char c : value) out += c == '}' ? std::string("}}") : std::string(1, c);
  return out + "}";
}

}  // namespace dbu::platform
