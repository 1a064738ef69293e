// What the host keeps of a run comes from the component's facts, never from its words. The same
// update, dry run, verify and run over several databases, once through the component and once
// through one that words each build's main line and closing log entry differently
// (testing/reworded_component.cpp, in a dbupdate of its own): the events' facts, the summary, the
// build times in the history, the log's timed build lines, the dry-run report and the statements
// it keeps, verify's verdict and the table of several databases stay the same; only the words
// shown change.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "testing/child_process.h"
#include "testing/temp_dir.h"
#include "testing/text_lines.h"

namespace dbu::host {
namespace {

namespace fs = std::filesystem;

struct Result {
  int exit_code = -1;
  std::string out, err;
};

using testing::SplitLines;

// Times of a run change from run to run: durations, timestamps, run names.
std::string MaskTimes(std::string text) {
  static const std::regex kinds[] = {
      std::regex(R"(\d+\.\d+ s\b)"),                                            // 0.4 s
      std::regex(R"(\d+:\d\d min)"),                                            // 3:05 min
      std::regex(R"(\d{4}-\d\d-\d\d[ T]\d\d:\d\d:\d\d(\.\d+)?[+-]\d\d:\d\d)"),  // stamps
      std::regex(R"("seconds":[0-9.]+)"),
      std::regex(R"(\d{8}-\d{6}-\d+)"),  // a run's name
  };
  for (const auto& kind : kinds) text = std::regex_replace(text, kind, "T");
  return text;
}

class RewordedComponentTest : public ::testing::Test {
 protected:
  // `reworded`: the dbupdate whose component words its builds differently.
  Result Dbu(bool reworded, const std::vector<std::string>& args) const {
    testing::ChildOptions o;
    o.unset = {"DBUPDATE_UPDATE_MODE", "DBUPDATE_DB", "LANGUAGE", "LC_ALL", "LC_MESSAGES"};
    o.env = {"LANG=C.UTF-8", "TERM=dumb"};
    o.cwd = dir_.Str();
    std::vector<std::string> argv{reworded ? REWORDED_DBUPDATE_BINARY : DBUPDATE_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    const testing::ChildResult c = testing::RunChild(argv, o);
    return {c.signal != 0 ? -c.signal : c.code, c.out, c.err};
  }
  // The folder each of the two works in.
  std::string Folder(bool reworded) const {
    // Names of one length: the tables align alike.
    const fs::path folder = dir_.Path() / (reworded ? "reworded" : "original");
    fs::create_directories(folder);
    return folder.string();
  }
  // A text with the folder of each and the times masked, so that the two compare.
  std::string Same(bool reworded, std::string text) const {
    const std::string folder = Folder(reworded);
    for (size_t at; (at = text.find(folder)) != std::string::npos;)
      text.replace(at, folder.size(), "DIR");
    return MaskTimes(text);
  }
  void Create(bool reworded, const std::string& name, const std::string& version = "200100") {
    const Result made = Dbu(reworded, {"create", "--db", Folder(reworded) + "/" + name, "--scale",
                                       "40", "--version", version});
    ASSERT_EQ(made.exit_code, 0) << made.err;
  }

  testing::TempDir dir_;
};

// An event with the words of the driver's own lines set aside: a build's main line (code 2) and
// the log entry that closes it (code 5 with "seconds").
std::string Facts(const std::string& line) {
  nlohmann::ordered_json event = nlohmann::ordered_json::parse(line);
  const bool closing = event.contains("seconds") && event.contains("code");
  if (event.value("code", -1) == 2 || (event.value("code", -1) == 5 && closing)) {
    event["param"] = "WORDS";
  }
  if (event.contains("seconds")) event["seconds"] = 0;
  return event.dump();
}

TEST_F(RewordedComponentTest, AnUpdateKeepsItsFactsAndShowsTheNewWords) {
  Result run[2];
  std::vector<std::string> events[2];
  for (const bool reworded : {false, true}) {
    Create(reworded, "praxis.db");
    const std::string db = Folder(reworded) + "/praxis.db";
    run[reworded] = Dbu(reworded, {"update", "--db", db, "--events", db + ".jsonl"});
    ASSERT_EQ(run[reworded].exit_code, 0) << run[reworded].err;
    std::ifstream in(db + ".jsonl");
    for (std::string line; std::getline(in, line);) events[reworded].push_back(line);
  }
  // The summary and the events' facts are the same.
  EXPECT_EQ(Same(true, run[true].out), Same(false, run[false].out));
  ASSERT_EQ(events[true].size(), events[false].size());
  size_t reworded_lines = 0;
  for (size_t i = 0; i < events[false].size(); ++i) {
    EXPECT_EQ(Same(true, Facts(events[true][i])), Same(false, Facts(events[false][i])))
        << events[true][i];
    reworded_lines += Same(true, events[true][i]) != Same(false, events[false][i]);
  }
  EXPECT_EQ(reworded_lines, 2u * 22u) << "a main line and a closing entry per build";
  EXPECT_EQ(events[true].back().rfind("{\"result\":\"ok\",\"version\":200122,\"from\":200100,"
                                      "\"to\":200122,\"builds\":22,",
                                      0),
            0u)
      << events[true].back();

  // What is shown has the new words.
  EXPECT_NE(run[false].err.find("Aktualisierung auf Build '20.01.3'\n"), std::string::npos);
  EXPECT_NE(run[true].err.find("Build 20.01.3 wird eingespielt\n"), std::string::npos)
      << run[true].err;
  EXPECT_EQ(run[true].err.find("Aktualisierung auf Build"), std::string::npos);
  EXPECT_NE(run[true].err.find("Einspielen: Build 20.01.22 fertig: 11 Schritte  --> OK\n"),
            std::string::npos);

  // The host's record of each build's time, and the log's timed line of each build.
  for (const bool reworded : {false, true}) {
    const std::string db = Folder(reworded) + "/praxis.db";
    const Result history = Dbu(reworded, {"history", "--db", db, "--json"});
    ASSERT_EQ(history.exit_code, 0) << history.err;
    const nlohmann::json builds = nlohmann::json::parse(history.out);
    size_t timed = 0;
    for (const auto& b : builds) timed += b["seconds"].is_number() && b["run"].is_string();
    EXPECT_EQ(timed, 22u) << history.out;
    std::ifstream in(db + ".log");
    size_t timed_lines = 0;
    static const std::regex with_time(R"(  --> OK  \d+\.\d s$)");
    for (std::string line; std::getline(in, line);)
      timed_lines += std::regex_search(line, with_time);
    EXPECT_EQ(timed_lines, 22u);
  }
  EXPECT_EQ(
      Same(true, Dbu(true, {"history", "--db", Folder(true) + "/praxis.db", "--json"}).out),
      Same(false, Dbu(false, {"history", "--db", Folder(false) + "/praxis.db", "--json"}).out));
}

TEST_F(RewordedComponentTest, ADryRunVerifyAndSeveralDatabasesAreTheSame) {
  Result dry[2], verify[2], many[2];
  std::string sql[2];
  for (const bool reworded : {false, true}) {
    const std::string folder = Folder(reworded);
    Create(reworded, "a.db");
    Create(reworded, "b.db");
    Create(reworded, "at5.db", "20.01.5");
    dry[reworded] = Dbu(
        reworded, {"update", "--db", folder + "/a.db", "--dry-run", "--sql", folder + "/a.sql"});
    ASSERT_EQ(dry[reworded].exit_code, 0) << dry[reworded].err;
    std::ifstream in(folder + "/a.sql");
    sql[reworded].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Made by the builds up to 20.01.5 (create stops before build 6 by the facts too), and
    // judged against a reference that stops there as well.
    verify[reworded] = Dbu(reworded, {"verify", "--db", folder + "/at5.db"});
    EXPECT_EQ(verify[reworded].exit_code, 0) << verify[reworded].out << verify[reworded].err;
    many[reworded] = Dbu(reworded, {"update", "--db", folder + "/a.db", "--db", folder + "/b.db",
                                    "--jobs", "1", "--events", folder + "/many.jsonl"});
    EXPECT_EQ(many[reworded].exit_code, 0) << many[reworded].err;
  }
  // Every build of the report with its tasks and its time.
  const std::vector<std::string> report = SplitLines(Same(false, dry[false].out));
  ASSERT_EQ(report.size(), 24u) << dry[false].out;
  for (size_t i = 1; i <= 22; ++i) EXPECT_TRUE(report[i].ends_with("  (T)")) << report[i];
  EXPECT_EQ(Same(true, dry[true].out), Same(false, dry[false].out));
  EXPECT_EQ(Same(true, sql[true]), Same(false, sql[false]));
  EXPECT_NE(sql[true].find("-- build 20.01.22\n"), std::string::npos);
  EXPECT_EQ(Same(true, verify[true].out), Same(false, verify[false].out));
  EXPECT_EQ(Same(true, verify[true].out),
            "Verify of DIR/at5.db at 20.01.5: 22 objects that the builds made or changed; all as "
            "the builds leave them.\n");
  // The table of several databases: from, to and state of each.
  EXPECT_EQ(Same(true, many[true].out), Same(false, many[false].out));
  EXPECT_NE(Same(true, many[true].out).find("DIR/a.db  20.01.0  20.01.22  ok"), std::string::npos)
      << many[true].out;
}

}  // namespace
}  // namespace dbu::host
