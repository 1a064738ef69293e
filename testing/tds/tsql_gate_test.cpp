// The T-SQL gate: every distinct batch the product sends while a practice database is created and
// updated (recorded on SQLite) must be SQL Server's T-SQL: it parses with sqlfluff's T-SQL
// dialect, and it keeps the rules of a batch: CREATE VIEW / PROCEDURE first in it, no GO inside
// it, no USE. One sqlfluff process reads all batches from a folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "component/driver/cdbupdate.h"
#include "component/runtime/app.h"
#include "platform/base/base_platform.h"
#include "platform/database/session_service.h"
#include "platform/practice/practice_db.h"
#include "platform/sqlite/sqlite_session.h"
#include "testing/fakes.h"
#include "testing/host_program.h"
#include "testing/recording_session.h"
#include "testing/temp_dir.h"
#include "testing/text_lines.h"

namespace dbu::testing {
namespace {

// What sqlfluff 1.4.5 does not know of valid T-SQL, rewritten to a form it reads before parsing.
// Each entry is a construct SQL Server accepts that the parser lacks, nothing else.
struct Allowance {
  const char* why;
  const char* pattern;
  const char* replacement;
};
const Allowance kAllowances[] = {
    // ALTER TABLE t WITH CHECK | WITH NOCHECK ADD CONSTRAINT ...: the check option is not parsed.
    {"ALTER TABLE ... WITH [NO]CHECK ADD", R"(\bWITH\s+(NO)?CHECK\s+(ADD|CHECK)\b)", "$2"},
    // ALTER TABLE t NOCHECK CONSTRAINT c: only the CHECK form is parsed.
    {"ALTER TABLE ... NOCHECK CONSTRAINT", R"(\bNOCHECK\s+CONSTRAINT\b)", "CHECK CONSTRAINT"},
};

std::string FirstWords(const std::string& sql, int n) {
  // Comments and blanks before the first statement do not count.
  static const std::regex lead(R"(^(\s|--[^\n]*\n|/\*[\s\S]*?\*/)*)");
  std::istringstream in(std::regex_replace(sql, lead, "", std::regex_constants::format_first_only));
  std::string word, out;
  for (int i = 0; i < n && in >> word; ++i) out += (out.empty() ? "" : " ") + word;
  for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// The code of a batch: comments taken out, literals emptied; line breaks kept.
std::string CodeOnly(const std::string& sql) {
  std::string out;
  for (size_t i = 0; i < sql.size(); ++i) {
    if (sql.compare(i, 2, "--") == 0) {
      while (i < sql.size() && sql[i] != '\n') ++i;
      out += '\n';
    } else if (sql.compare(i, 2, "/*") == 0) {
      const size_t end = sql.find("*/", i + 2);
      i = end == std::string::npos ? sql.size() : end + 1;
      out += ' ';
    } else if (sql[i] == '\'') {
      size_t j = i + 1;
      while (j < sql.size() && !(sql[j] == '\'' && (j + 1 >= sql.size() || sql[j + 1] != '\''))) {
        j += sql[j] == '\'' ? 2 : 1;
      }
      out += "''";
      i = j;
    } else {
      out += sql[i];
    }
  }
  return out;
}

std::string Allowed(std::string sql) {
  for (const auto& a : kAllowances) {
    sql = std::regex_replace(sql, std::regex(a.pattern, std::regex::icase), a.replacement);
  }
  return sql;
}

// sqlfluff's time grows much faster than the length of a statement list without semicolons, so
// what it reads is kept short without changing what is checked: a batch's shape (literals and
// numbers blanked) is parsed once; rows of a VALUES list with the same shape (NULL counting as a
// value) once; a long BEGIN ... END block as its frame (the body one placeholder statement) and,
// apart, its body; and a long batch in parts, each a whole top-level statement (an IF with its
// BEGIN ... END and ELSE).

std::string Upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Literals as 'x', numbers as 0: the shape of a text. In a row of values NULL is one more value
// (`null_is_value`); elsewhere it stays itself (IS NULL).
std::string Shape(const std::string& sql, bool null_is_value = false) {
  std::string out;
  for (size_t i = 0; i < sql.size(); ++i) {
    const char c = sql[i];
    if (c == '\'') {
      size_t j = i + 1;
      while (j < sql.size() && !(sql[j] == '\'' && (j + 1 >= sql.size() || sql[j + 1] != '\''))) {
        j += sql[j] == '\'' ? 2 : 1;
      }
      out += "'x'";
      i = j;
    } else if (null_is_value && Upper(sql.substr(i, 4)) == "NULL" &&
               (out.empty() || !std::isalnum(static_cast<unsigned char>(out.back()))) &&
               (i + 4 >= sql.size() || !std::isalnum(static_cast<unsigned char>(sql[i + 4])))) {
      out += '0';
      i += 3;
    } else if (std::isdigit(static_cast<unsigned char>(c)) &&
               (out.empty() || !(std::isalnum(static_cast<unsigned char>(out.back())) ||
                                 out.back() == '_' || out.back() == '@'))) {
      while (i + 1 < sql.size() &&
             (std::isdigit(static_cast<unsigned char>(sql[i + 1])) || sql[i + 1] == '.')) {
        ++i;
      }
      out += '0';
    } else {
      out += c;
    }
  }
  return out;
}

// Rows of a VALUES list (a line that starts with '(') of the same shape as the row before.
std::string WithoutRepeatedRows(const std::string& sql) {
  std::string out, previous;
  for (const auto& line : SplitLines(sql)) {
    const std::string shape = Shape(line, true);
    if (!line.empty() && line[0] == '(' && shape == previous) continue;
    previous = shape;
    out += line + "\n";
  }
  return out;
}

bool StartsWithWord(const std::string& line, const char* const* words, size_t n) {
  if (line.empty() || std::isspace(static_cast<unsigned char>(line[0]))) return false;
  std::string upper;
  for (char c : line) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (size_t i = 0; i < n; ++i) {
    const size_t len = std::strlen(words[i]);
    if (upper.compare(0, len, words[i]) == 0 &&
        (upper.size() == len || !std::isalnum(static_cast<unsigned char>(upper[len])))) {
      return true;
    }
  }
  return false;
}

// A long batch cut before each top-level statement: a line at column 0 that starts a statement,
// outside BEGIN ... END, not the body of an IF or ELSE before it. Written by hand, the scripts
// indent what belongs to the statement above; a wrong cut leaves a part sqlfluff refuses, so it
// fails the gate instead of passing it.
std::vector<std::string> Parts(const std::string& sql) {
  static const char* const kStarts[] = {"DECLARE", "SET",  "IF",      "INSERT", "UPDATE",
                                        "DELETE",  "EXEC", "EXECUTE", "SELECT", "PRINT",
                                        "ALTER",   "DROP", "CREATE"};
  static const char* const kBlock[] = {"BEGIN"};
  static const char* const kEnd[] = {"END"};
  static const char* const kOpen[] = {"IF", "ELSE"};
  const auto lines = SplitLines(sql);
  if (lines.size() < 12 || FirstWords(sql, 2) == "CREATE VIEW" ||
      FirstWords(sql, 2).rfind("CREATE PROC", 0) == 0) {
    return {sql};
  }
  std::vector<std::string> parts(1);
  int depth = 0;
  bool awaiting_body = false;  // the last top-level line was IF ... or ELSE without its statement
  for (const auto& line : lines) {
    if (depth == 0 && !awaiting_body && !parts.back().empty() &&
        StartsWithWord(line, kStarts, std::size(kStarts))) {
      parts.emplace_back();
    }
    if (StartsWithWord(line, kBlock, 1)) ++depth;
    if (StartsWithWord(line, kEnd, 1) && depth > 0) --depth;
    if (depth == 0 && !line.empty() && !std::isspace(static_cast<unsigned char>(line[0]))) {
      awaiting_body = StartsWithWord(line, kOpen, std::size(kOpen));
    }
    parts.back() += line + "\n";
  }
  return parts;
}

// Every distinct batch of creating a practice database and updating it to the last build, in
// order of first appearance.
std::vector<std::string> ProductBatches(const TempDir& dir) {
  practice::PrepareDataDirectory(dir.Str());
  auto session = std::make_shared<RecordingSession>(
      std::make_shared<platform::SqliteSession>((dir / "practice.db").string()));
  practice::PracticeOptions o;
  o.scale = 60;
  practice::CreatePracticeDatabase(*session, o);
  auto service = std::make_shared<platform::SessionDBUService>(session, dir.Str());
  auto platform = std::make_shared<platform::BasePlatform>(
      [] { return std::make_shared<platform::SessionDBUPublics>(std::string(app::EXEName)); }, 0);
  CDBUpdate dbu(platform);
  dbu.gConstructor(std::make_shared<RecordingConsole>(), service);
  dbu.gDBU(200100, 200122);
  dbu.gDestructor();
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const auto& b : session->Batches()) {
    if (seen.insert(b).second) out.push_back(b);
  }
  return out;
}

// The text of every segment sqlfluff could not parse, per file.
void Unparsable(const nlohmann::json& node, std::string& out) {
  if (node.is_object()) {
    for (const auto& [key, value] : node.items()) {
      if (key == "unparsable") {
        std::string raw;
        std::function<void(const nlohmann::json&)> collect = [&](const nlohmann::json& n) {
          if (n.is_string()) raw += n.get<std::string>();
          if (n.is_object() || n.is_array()) {
            for (const auto& v : n) collect(v);
          }
        };
        collect(value);
        out += (out.empty() ? "" : " | ") + raw.substr(0, 300);
      } else {
        Unparsable(value, out);
      }
    }
  } else if (node.is_array()) {
    for (const auto& v : node) Unparsable(v, out);
  }
}

std::string Trimmed(const std::string& line) {
  const size_t b = line.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  return line.substr(b, line.find_last_not_of(" \t\r") - b + 1);
}

// The text with every long BEGIN ... END body (a BEGIN line and the END line at the same
// indentation) replaced by one placeholder statement; the bodies, unindented, go to `bodies`.
std::string Frame(const std::string& sql, std::vector<std::string>& bodies) {
  constexpr size_t kLongBody = 8;
  const auto lines = SplitLines(sql);
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    out += lines[i] + "\n";
    if (Upper(Trimmed(lines[i])) != "BEGIN") continue;
    const std::string indent = lines[i].substr(0, lines[i].find_first_not_of(" \t"));
    size_t end = i + 1;
    while (end < lines.size() && !(Upper(Trimmed(lines[end])) == "END" &&
                                   lines[end].compare(0, indent.size(), indent) == 0 &&
                                   lines[end].find_first_not_of(" \t") == indent.size())) {
      ++end;
    }
    if (end >= lines.size() || end - i - 1 <= kLongBody) continue;
    size_t common = std::string::npos;
    for (size_t k = i + 1; k < end; ++k) {
      if (!Trimmed(lines[k]).empty()) {
        common = std::min(common, lines[k].find_first_not_of(" \t"));
      }
    }
    std::string body;
    for (size_t k = i + 1; k < end; ++k) {
      body += (lines[k].size() > common ? lines[k].substr(common) : Trimmed(lines[k])) + "\n";
    }
    bodies.push_back(std::move(body));
    out += indent + " SELECT 1\n" + lines[end] + "\n";
    i = end;
  }
  return out;
}

// What sqlfluff reads for a batch: its frames and bodies, each in top-level parts.
std::vector<std::string> Pieces(const std::string& batch) {
  std::vector<std::string> out, pending = {WithoutRepeatedRows(Allowed(batch))};
  while (!pending.empty()) {
    std::string text = std::move(pending.back());
    pending.pop_back();
    std::vector<std::string> bodies;
    const std::string frame = Frame(text, bodies);
    for (auto& part : Parts(frame)) out.push_back(std::move(part));
    for (auto& body : bodies) pending.push_back(std::move(body));
  }
  return out;
}

// What is wrong with the batches, one line each; empty when every batch is T-SQL.
std::vector<std::string> GateFindings(const std::vector<std::string>& batches, const TempDir& dir) {
  // Rules of a batch, checked here on its code (comments and literals taken out).
  static const std::regex go_line(R"((^|\n)[ \t]*GO[ \t]*(\r?\n|$))", std::regex::icase);
  static const std::regex use_statement(R"((^|[;\s])USE\s+[\[\w])", std::regex::icase);
  static const std::regex create_module(
      R"(\bCREATE\s+(OR\s+ALTER\s+)?(VIEW|PROC|PROCEDURE|FUNCTION|TRIGGER)\b)", std::regex::icase);
  std::vector<std::string> broken;
  for (const auto& b : batches) {
    const std::string code = CodeOnly(b);
    if (std::regex_search(code, go_line)) {
      broken.push_back("GO inside a batch: " + b.substr(0, 200));
    }
    if (std::regex_search(code, use_statement)) broken.push_back("USE: " + b.substr(0, 200));
    std::smatch m;
    if (std::regex_search(code, m, create_module) &&
        static_cast<size_t>(m.position(0)) != code.find_first_not_of(" \t\r\n")) {
      broken.push_back("CREATE " + m[2].str() + " not first in its batch: " + b.substr(0, 200));
    }
  }

  // sqlfluff over all batches at once.
  const auto folder = dir / "batches";
  std::filesystem::create_directories(folder);
  std::map<std::string, std::string> by_file;  // file -> the batch it comes from
  std::set<std::string> shapes;
  for (const auto& batch : batches) {
    for (const auto& part : Pieces(batch)) {
      if (!shapes.insert(Shape(part)).second) continue;
      char name[32];
      std::snprintf(name, sizeof name, "%05zu.sql", by_file.size());
      std::ofstream(folder / name, std::ios::binary) << part;
      by_file[name] = batch;
    }
  }
  std::ofstream(dir / ".sqlfluff") << "[sqlfluff]\ndialect = tsql\ntemplater = raw\n"
                                      "large_file_skip_byte_limit = 0\n";
  const auto start = std::chrono::steady_clock::now();
  // sqlfluff is a program of the host system (a Linux one under wine): it names the folder by the
  // host's path.
  const HostRun parsed =
      RunHostProgram({"sh", "-c",
                      "cd '" + HostPath(dir.Path()) +
                          "' && exec timeout 600 sqlfluff parse batches --format json"},
                     std::chrono::seconds(660));
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start);
  // Measured, never asserted: the machine decides.
  std::cout << "sqlfluff read " << by_file.size() << " files for " << batches.size()
            << " distinct batches in " << seconds.count() << " s\n";
  if (parsed.code != 0) {
    broken.push_back("sqlfluff failed (exit " + std::to_string(parsed.code) +
                     "): " + parsed.err.substr(0, 2000));
    return broken;
  }
  nlohmann::json files = nlohmann::json::parse(parsed.out);
  if (files.size() != by_file.size()) broken.push_back("sqlfluff skipped files");
  for (const auto& f : files) {
    std::string bad;
    Unparsable(f["segments"], bad);
    if (bad.empty()) continue;
    const std::string file =
        std::filesystem::path(f["filepath"].get<std::string>()).filename().string();
    broken.push_back("sqlfluff cannot parse [" + bad + "] in: " + by_file[file].substr(0, 300));
  }
  return broken;
}

TEST(TsqlGateTest, EveryBatchTheProductSendsIsTsql) {
  TempDir dir;
  const std::vector<std::string> batches = ProductBatches(dir);
  ASSERT_GT(batches.size(), 100u);
  EXPECT_EQ(GateFindings(batches, dir), std::vector<std::string>{});
}

// The gate itself: what it must refuse, and what it must let through.
TEST(TsqlGateTest, RefusesWhatIsNotTsql) {
  TempDir dir;
  const std::vector<std::string> batches = {
      "SELECT a FROM t WHERE b = N'x'",                          // fine
      "-- USE the index\r\nCREATE VIEW dbo.v AS SELECT 1 AS a",  // fine: a comment first
      "ALTER TABLE [dbo].[t] WITH NOCHECK ADD CONSTRAINT [FK_t] FOREIGN KEY ([a]) REFERENCES "
      "[dbo].[u] ([b])",  // fine: allowed
      "SELEC a FROM t",
      "USE master",
      "SELECT 1\r\nGO\r\nSELECT 2",
      "SET NOCOUNT ON\r\nCREATE PROCEDURE dbo.p AS SELECT 1",
  };
  EXPECT_EQ(GateFindings(batches, dir),
            (std::vector<std::string>{
                "USE: USE master",
                "GO inside a batch: SELECT 1\r\nGO\r\nSELECT 2",
                "CREATE PROCEDURE not first in its batch: SET NOCOUNT ON\r\nCREATE PROCEDURE "
                "dbo.p AS SELECT 1",
                "sqlfluff cannot parse [SELEC a FROM t] in: SELEC a FROM t",
                "sqlfluff cannot parse [CREATE PROCEDURE dbo.p AS SELECT 1\n] in: SET NOCOUNT "
                "ON\r\nCREATE PROCEDURE dbo.p AS SELECT 1",
            }));
}

}  // namespace
}  // namespace dbu::testing
