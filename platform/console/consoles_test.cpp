// The console's status objects: JSON lines, log file, plain lines, terminal drawing.
#include "platform/console/consoles.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "component/runtime/error.h"
#include "platform/os/paths.h"

namespace dbu::platform::console {
namespace {

// Builds a log-entry parameter: an array holding area, message and status in that order.
rt::Variant Log(const char* area, const char* message, const char* status) {
  return rt::Variant::Array(
      rt::VArray::Of({rt::Variant(area), rt::Variant(message), rt::Variant(status)}));
}

// Code 3 with "" and code 1 with an empty Variant show that a parameter is written as given: an
// empty string stays "", and Empty becomes null. A Long stays a number. The quotes are escaped,
// and the umlauts stay as UTF-8.
TEST(JsonEventsConsoleTest, OneObjectPerEventAndAResult) {
  std::ostringstream out;
  JsonEventsConsole json(out);
  json.gSetStatusbar(3, rt::Variant(""));
  json.gSetStatusbar(0, rt::Variant::Long(9));
  json.gSetStatusbar(1, rt::Variant());
  json.gSetStatusbar(3, rt::Variant("Aktualisiere Daten - Größe \"x\""));
  json.gSetStatusbar(
      5, Log("Datenbankupdate", "Datenbankupdate '20.01.3' abgeschlossen - 9 Aufgaben", "--> OK"));
  // With only a version set, "from" falls back to it, builds is 0 and seconds is 0.0.
  json.WriteResult({.version = 200122});
  // Checks the rounding to 12.346, the source split into two lines at its CR LF, and the key order
  // (backup, log, error) taken from insertion into the ordered_json.
  json.WriteResult({.result = "failed",
                    .version = 200121,
                    .backup = "/srv/praxis.db.200100.bak",
                    .has_error = true,
                    .number = 50001,
                    .source = "mImportSQLScripts\r\nXPDyDBU2001.CDBUpdate.gDBU",
                    .description = "Fehler bei gUpdateBuild(200122): x",
                    .from = 200100,
                    .builds = 21,
                    .seconds = 12.3456,
                    .log = "/srv/praxis.db.log"});
  json.WriteResult({.result = "interrupted", .version = 200103, .from = 200101, .builds = 2});
  EXPECT_EQ(
      out.str(),
      "{\"code\":3,\"param\":\"\"}\n"
      "{\"code\":0,\"param\":9}\n"
      "{\"code\":1,\"param\":null}\n"
      "{\"code\":3,\"param\":\"Aktualisiere Daten - Größe \\\"x\\\"\"}\n"
      "{\"code\":5,\"param\":[\"Datenbankupdate\",\"Datenbankupdate '20.01.3' abgeschlossen - 9 "
      "Aufgaben\",\"--> OK\"]}\n"
      "{\"result\":\"ok\",\"version\":200122,\"from\":200122,\"to\":200122,\"builds\":0,"
      "\"seconds\":0.0}\n"
      "{\"result\":\"failed\",\"version\":200121,\"from\":200100,\"to\":200121,\"builds\":21,"
      "\"seconds\":12.346,\"backup\":\"/srv/praxis.db.200100.bak\",\"log\":\"/srv/praxis.db.log\","
      "\"error\":{\"number\":50001,\"source\":[\"mImportSQLScripts\",\"XPDyDBU2001.CDBUpdate."
      "gDBU\"],"
      "\"description\":\"Fehler bei gUpdateBuild(200122): x\"}}\n"
      "{\"result\":\"interrupted\",\"version\":200103,\"from\":200101,\"to\":200103,"
      "\"builds\":2,\"seconds\":0.0}\n");
  EXPECT_TRUE(json.ok());
}

// A full disk (/dev/full answers every write with ENOSPC) is remembered, never raised.
TEST(LogFileConsoleTest, AFailedWriteIsRememberedWithTheSystemsReason) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no device that answers every write with a full disk";
#endif
  // Opening /dev/full for appending succeeds, so no error is raised. Each flush then fails with
  // ENOSPC, and the message for that errno is kept from the first failure.
  LogFileConsole log("/dev/full");
  EXPECT_EQ(log.error(), "");
  log.Line("Start");
  log.Line("End");
  EXPECT_EQ(log.error(), "No space left on device");

  // The same device behind an ofstream makes the JSON console's first write fail, so ok() turns
  // false.
  std::ofstream file("/dev/full");
  JsonEventsConsole json(file);
  json.gSetStatusbar(1, rt::Variant());
  EXPECT_FALSE(json.ok());
}

TEST(LogFileConsoleTest, WritesTimestampedLogLinesAndRefusesAnUnwritablePath) {
  // The folder is emptied first, because the log file is opened for appending and a file left by
  // an earlier run would add extra lines.
  auto dir = std::filesystem::temp_directory_path() / "dbu_logfile_test";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  // A name beyond ASCII reaches the file system as it is, on every system.
  const std::string path = os::Utf8FromPath(dir) + "/Kanzlei Müller.log";
  {
    // The inner scope ends the console's life, which closes the file before it is read back.
    LogFileConsole log(path);
    log.Line("Start");
    // A main-line event (code 3) must not reach the log file; only the code 5 entry appears below.
    log.gSetStatusbar(3, rt::Variant("nicht im Protokoll"));
    log.gSetStatusbar(
        5, Log("Datenbankupdate", "Datenbankupdate '20.01.1' abgeschlossen - 1 Aufgabe", "--> OK"));
  }
  std::ifstream in(os::PathFromUtf8(path));
  std::vector<std::string> lines;
  // Each line begins with its local time and the offset from UTC.
  static const std::regex stamp(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d[+-]\d\d:\d\d  )");
  for (std::string l; std::getline(in, l);) {
    EXPECT_TRUE(std::regex_search(l, stamp)) << l;
    lines.push_back(std::regex_replace(l, stamp, ""));
  }
  in.close();  // an open file cannot be removed on Windows
  EXPECT_EQ(lines,
            (std::vector<std::string>{
                "Start",
                "Datenbankupdate  Datenbankupdate '20.01.1' abgeschlossen - 1 Aufgabe  --> OK"}));
  // The folder "missing" does not exist, so the constructor must throw. Reaching FAIL means it did
  // not.
  try {
    LogFileConsole bad((dir / "missing" / "update.log").string());
    FAIL();
  } catch (const rt::RuntimeError& e) {
    EXPECT_EQ(e.sDescription, "Die Protokolldatei kann nicht geöffnet werden: " +
                                  (dir / "missing" / "update.log").string());
  }
  std::filesystem::remove_all(dir);
}

TEST(PlainConsoleTest, PrintsLinesNotDrawings) {
  std::ostringstream out;
  PlainConsole plain(out);
  plain.gSetStatusbar(3, rt::Variant(""));
  plain.gSetStatusbar(2, rt::Variant("Aktualisierung auf Build '20.01.3'"));
  plain.gSetStatusbar(0, rt::Variant::Long(2));
  plain.gSetStatusbar(3, rt::Variant("Aktualisiere Daten - BRRecht"));
  plain.gSetStatusbar(1, rt::Variant());
  plain.gSetStatusbar(5, Log("Datenbankupdate", "fertig", "--> OK"));
  EXPECT_EQ(out.str(),
            "Aktualisierung auf Build '20.01.3'\n"
            "  Aktualisiere Daten - BRRecht\n"
            "Datenbankupdate: fertig  --> OK\n");
}

TEST(TerminalConsoleTest, RedrawsInPlaceAndKeepsLogLinesAbove) {
  std::ostringstream out;
  auto clock = std::make_shared<RunClock>();
  // fd -1 is not a terminal, so the console draws at its default width. One build is pending.
  auto term = std::make_shared<TerminalConsole>(out, -1, 1, false, clock);  // default width
  RunEvents run(clock);
  run.AddDisplay(term);
  run.gBuildStarted(200101);
  run.gSetStatusbar(2, rt::Variant("Aktualisierung auf Build '20.01.1'"));
  run.gSetStatusbar(5, Log("Datenbankupdate", "fertig", "--> OK"));
  // The log entry arrives before gBuildFinished, so it does not count as a build's closing entry.
  EXPECT_EQ(term->state().builds_done, 0) << "a log entry the driver did not close with";
  run.gBuildFinished(200101, 1);
  run.gSetStatusbar(5, Log("Datenbankupdate", "fertig", "--> OK"));
  std::string s = out.str();
  // First draw moves nowhere; the second goes back up over the four lines it drew.
  EXPECT_EQ(s.find("\x1b[0A"), std::string::npos);
  EXPECT_NE(s.find("\x1b[4A"), std::string::npos);
  EXPECT_NE(s.find("Datenbankupdate: fertig  --> OK\n"), std::string::npos) << s;
  // The entry that follows gBuildFinished is the closing one: it has no area and is timed. With a
  // real clock and almost no time passing, the duration shows as 0.0 s.
  EXPECT_NE(s.find("fertig  --> OK  0.0 s\n"), std::string::npos) << "the closing entry, timed";
  EXPECT_EQ(term->state().builds_done, 1);
  EXPECT_EQ(s.find("\x1b[1m"), std::string::npos) << "no colour when switched off";
}

#ifndef _WIN32
// A pseudo-terminal whose width the test sets.
struct Pty {
  // openpty leaves both descriptors at -1 when it fails, which the tests check before using the
  // slave.
  Pty() { openpty(&master, &slave, nullptr, nullptr, nullptr); }
  ~Pty() {
    close(master);
    close(slave);
  }
  // TIOCSWINSZ sets the window size of the pseudo-terminal, which is the width the console reads
  // through the slave descriptor.
  void Columns(int n) const {
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(n);
    ws.ws_row = 30;
    ioctl(slave, TIOCSWINSZ, &ws);
  }
  int master = -1, slave = -1;
};
#endif

TEST(TerminalConsoleTest, AfterTheTerminalNarrowedTheWrappedRowsAreCleared) {
#ifdef _WIN32
  GTEST_SKIP() << "a pseudo-terminal whose width a test sets is POSIX's; a Windows console's width "
                  "is the window's";
#else
  Pty pty;
  ASSERT_GE(pty.slave, 0);
  pty.Columns(100);
  std::ostringstream out;
  TerminalConsole term(out, pty.slave, 22, false);
  term.gSetStatusbar(2, rt::Variant("Aktualisierung auf Build '20.01.21' mit einem langen Text"));
  // The output is cleared here, so the next check sees only what the narrowed redraw writes.
  out.str("");
  // The block drawn at 100 columns: main line 57, detail 0, the two bars 72 columns. At 40
  // columns these take 2 + 1 + 2 + 2 rows.
  pty.Columns(40);
  term.gSetStatusbar(3, rt::Variant("Prüfen"));
  EXPECT_EQ(out.str().rfind("\r\x1b[7A\x1b[J", 0), 0u) << out.str();
  out.str("");
  term.gSetStatusbar(1, rt::Variant());
  // The previous block was drawn at 40 columns with one row per line, so only 4 rows are gone back
  // over.
  EXPECT_EQ(out.str().rfind("\r\x1b[4A\x1b[J", 0), 0u) << "drawn at 40: one row each";
#endif
}

TEST(TerminalConsoleTest, OtherLinesGoAboveTheBlockAndBuildsShowTheirTime) {
  // A static is visible to a lambda without captures, so the clock reads whatever time the test
  // sets. Nothing else advances it.
  static double now = 0;
  auto clock = std::make_shared<RunClock>([] { return now; });
  std::ostringstream out, json_out;
  auto term = std::make_shared<TerminalConsole>(out, -1, 1, false, clock);
  auto json = std::make_shared<JsonEventsConsole>(json_out, clock);
  // JSON lines reach the terminal through Print, which takes the console's lock. Print writes them
  // to json_out, so the two outputs can be compared separately.
  json->SetPrinter([&](const std::string& line) { term->Print(line, &json_out); });
  RunEvents run(clock);
  run.AddDisplay(term);
  run.AddDisplay(json);
  run.gBuildStarted(200101);
  run.gSetStatusbar(2, rt::Variant("Aktualisierung auf Build '20.01.1'"));
  // Moving the clock from 0 to 2.5 before the build finishes makes the build last 2.5 s. That
  // value appears in both the JSON "seconds" and the terminal's closing line.
  now = 2.5;
  run.gBuildFinished(200101, 1);
  run.gSetStatusbar(5, Log("Datenbankupdate", "Datenbankupdate '20.01.1' abgeschlossen", "--> OK"));
  // After the closing entry, the clock no longer reports a build, so this event's JSON line
  // carries no "build".
  run.gSetStatusbar(3, rt::Variant(""));
  // The JSON lines went out between a cleared block and its redraw, never into it; those of the
  // build name it.
  EXPECT_EQ(json_out.str(),
            "{\"code\":2,\"param\":\"Aktualisierung auf Build '20.01.1'\",\"build\":200101}\n"
            "{\"code\":5,\"param\":[\"Datenbankupdate\",\"Datenbankupdate '20.01.1' "
            "abgeschlossen\",\"--> OK\"],\"build\":200101,\"seconds\":2.5}\n"
            "{\"code\":3,\"param\":\"\"}\n");
  EXPECT_NE(out.str().find("Datenbankupdate '20.01.1' abgeschlossen  --> OK  2.5 s\n"),
            std::string::npos)
      << out.str();
  // Finish(false) clears the four-line block, so the output ends with the move up and the clear.
  term->Finish(false);
  EXPECT_TRUE(out.str().ends_with("\r\x1b[4A\x1b[J")) << "a stopped run leaves a clean screen";
}

// Every typed callback of a run, as one line each.
struct RecordingListener : RunListener {
  // Each callback records a line of text, so the test can compare the whole sequence of calls and
  // their arguments with one expected vector.
  void BuildStarted(int32_t version, int32_t steps) override {
    said.push_back("started " + std::to_string(version) + " " + std::to_string(steps));
  }
  void StepDone(int32_t build) override { said.push_back("step " + std::to_string(build)); }
  void LogEntry(const console::LogEntry& e, int32_t build) override {
    said.push_back("log " + std::to_string(build) + " " + e.area + "|" + e.status);
  }
  void BuildFinished(int32_t version, double seconds, int32_t tasks) override {
    said.push_back("finished " + std::to_string(version) + " " + std::to_string(seconds) + " " +
                   std::to_string(tasks));
  }
  void RunEnded(const RunResult& r) override {
    said.push_back("ended " + r.result + " " + std::to_string(r.from) + " " +
                   std::to_string(r.version) + " " + std::to_string(r.builds));
  }
  std::vector<std::string> said;
};

// The driver's facts, not the words of its events, say where builds begin and end: a division's
// main line or log entry inside a build changes nothing, and any words do for the build's own.
TEST(RunEventsTest, TellsTheBuildsFromTheDriversFactsWhateverTheWords) {
  static double now = 0;
  auto clock = std::make_shared<RunClock>([] { return now; });
  // Only the driver's calls gBuildStarted, gBuildSteps and gBuildFinished mark a build. Code 2
  // lines and log entries inside a build, whatever their words, only add steps or entries to it.
  RunEvents run(clock);
  auto listener = std::make_shared<RecordingListener>();
  run.Listen(listener);
  run.gSetStatusbar(3, rt::Variant(""));
  run.gBuildStarted(200103);
  run.gSetStatusbar(2, rt::Variant("any words"));
  run.gBuildSteps(200103, 3);
  run.gSetStatusbar(0, rt::Variant::Long(3));
  run.gSetStatusbar(2, rt::Variant("Aktualisierung auf Build '20.01.9'"));  // a division's line
  run.gSetStatusbar(1, rt::Variant());
  run.gSetStatusbar(5, Log("Datenbankupdate", "x", "--> OK"));  // a division's entry
  now = 1.5;
  run.gSetStatusbar(1, rt::Variant());
  run.gBuildFinished(200103, 3);
  run.gSetStatusbar(5, Log("Fertig", "y", "--> ENDE"));
  run.gSetStatusbar(3, rt::Variant(""));
  run.End({.version = 200103, .from = 200102});
  // The entry after gBuildFinished still belongs to build 200103 and is reported before
  // "finished", which carries the 1.5 s from the clock and the 3 tasks. End reports one build,
  // from 200102 to 200103.
  EXPECT_EQ(listener->said, (std::vector<std::string>{
                                "started 200103 3",
                                "step 200103",
                                "log 200103 Datenbankupdate|--> OK",
                                "step 200103",
                                "log 200103 Fertig|--> ENDE",
                                "finished 200103 1.500000 3",
                                "ended ok 200102 200103 1",
                            }));
}

TEST(SourceLinesTest, SplitsAtCrLf) {
  // A trailing CR LF leaves an empty last line, and empty text still gives one line.
  EXPECT_EQ(SourceLines("a\r\nb\r\n"), (std::vector<std::string>{"a", "b", ""}));
  EXPECT_EQ(SourceLines(""), (std::vector<std::string>{""}));
}

}  // namespace
}  // namespace dbu::platform::console
