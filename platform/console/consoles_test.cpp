// The console's status objects: JSON lines, log file, plain lines, terminal drawing.
#include "platform/console/consoles.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "component/runtime/error.h"

namespace dbu::platform::console {
namespace {

rt::Variant Log(const char* area, const char* message, const char* status) {
  return rt::Variant::Array(
      rt::VArray::Of({rt::Variant(area), rt::Variant(message), rt::Variant(status)}));
}

TEST(JsonEventsConsoleTest, OneObjectPerEventAndAResult) {
  std::ostringstream out;
  JsonEventsConsole json(out);
  json.gSetStatusbar(3, rt::Variant(""));
  json.gSetStatusbar(0, rt::Variant::Long(9));
  json.gSetStatusbar(1, rt::Variant());
  json.gSetStatusbar(3, rt::Variant("Aktualisiere Daten - Größe \"x\""));
  json.gSetStatusbar(
      5, Log("Datenbankupdate", "Datenbankupdate '20.01.3' abgeschlossen - 9 Aufgaben", "--> OK"));
  json.WriteResult({.version = 200122});
  json.WriteResult({.result = "failed",
                    .version = 200121,
                    .backup = "/srv/praxis.db.200100.bak",
                    .has_error = true,
                    .number = 50001,
                    .source = "mImportSQLScripts\r\nXPDyDBU2001.CDBUpdate.gDBU",
                    .description = "Fehler bei gUpdateBuild(200122): x"});
  json.WriteResult({.result = "interrupted", .version = 200103});
  EXPECT_EQ(
      out.str(),
      "{\"code\":3,\"param\":\"\"}\n"
      "{\"code\":0,\"param\":9}\n"
      "{\"code\":1,\"param\":null}\n"
      "{\"code\":3,\"param\":\"Aktualisiere Daten - Größe \\\"x\\\"\"}\n"
      "{\"code\":5,\"param\":[\"Datenbankupdate\",\"Datenbankupdate '20.01.3' abgeschlossen - 9 "
      "Aufgaben\",\"--> OK\"]}\n"
      "{\"result\":\"ok\",\"version\":200122}\n"
      "{\"result\":\"failed\",\"version\":200121,\"backup\":\"/srv/praxis.db.200100.bak\","
      "\"error\":{\"number\":50001,\"source\":[\"mImportSQLScripts\",\"XPDyDBU2001.CDBUpdate."
      "gDBU\"],"
      "\"description\":\"Fehler bei gUpdateBuild(200122): x\"}}\n"
      "{\"result\":\"interrupted\",\"version\":200103}\n");
  EXPECT_TRUE(json.ok());
}

// A full disk (/dev/full answers every write with ENOSPC) is remembered, never raised.
TEST(LogFileConsoleTest, AFailedWriteIsRememberedWithTheSystemsReason) {
  LogFileConsole log("/dev/full");
  EXPECT_EQ(log.error(), "");
  log.Line("Start");
  log.Line("End");
  EXPECT_EQ(log.error(), "No space left on device");

  std::ofstream file("/dev/full");
  JsonEventsConsole json(file);
  json.gSetStatusbar(1, rt::Variant());
  EXPECT_FALSE(json.ok());
}

TEST(LogFileConsoleTest, WritesTimestampedLogLinesAndRefusesAnUnwritablePath) {
  auto dir = std::filesystem::temp_directory_path() / "dbu_logfile_test";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::string path = (dir / "update.log").string();
  {
    LogFileConsole log(path);
    log.Line("Start");
    log.gSetStatusbar(3, rt::Variant("nicht im Protokoll"));
    log.gSetStatusbar(
        5, Log("Datenbankupdate", "Datenbankupdate '20.01.1' abgeschlossen - 1 Aufgabe", "--> OK"));
  }
  std::ifstream in(path);
  std::vector<std::string> lines;
  // Each line begins with its local time and the offset from UTC.
  static const std::regex stamp(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d[+-]\d\d:\d\d  )");
  for (std::string l; std::getline(in, l);) {
    EXPECT_TRUE(std::regex_search(l, stamp)) << l;
    lines.push_back(std::regex_replace(l, stamp, ""));
  }
  EXPECT_EQ(lines,
            (std::vector<std::string>{
                "Start",
                "Datenbankupdate  Datenbankupdate '20.01.1' abgeschlossen - 1 Aufgabe  --> OK"}));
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
  TerminalConsole term(out, -1, 1, false);  // no terminal: default width
  term.gSetStatusbar(2, rt::Variant("Aktualisierung auf Build '20.01.1'"));
  term.gSetStatusbar(5, Log("Datenbankupdate", "fertig", "--> OK"));
  std::string s = out.str();
  // First draw moves nowhere; the second goes back up over the four lines it drew.
  EXPECT_EQ(s.find("\x1b[0A"), std::string::npos);
  EXPECT_NE(s.find("\x1b[4A"), std::string::npos);
  EXPECT_NE(s.find("fertig  --> OK\n"), std::string::npos);
  EXPECT_EQ(term.state().builds_done, 1);
  EXPECT_EQ(s.find("\x1b[1m"), std::string::npos) << "no colour when switched off";
}

// A pseudo-terminal whose width the test sets.
struct Pty {
  Pty() { openpty(&master, &slave, nullptr, nullptr, nullptr); }
  ~Pty() {
    close(master);
    close(slave);
  }
  void Columns(int n) const {
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(n);
    ws.ws_row = 30;
    ioctl(slave, TIOCSWINSZ, &ws);
  }
  int master = -1, slave = -1;
};

TEST(TerminalConsoleTest, AfterTheTerminalNarrowedTheWrappedRowsAreCleared) {
  Pty pty;
  ASSERT_GE(pty.slave, 0);
  pty.Columns(100);
  std::ostringstream out;
  TerminalConsole term(out, pty.slave, 22, false);
  term.gSetStatusbar(2, rt::Variant("Aktualisierung auf Build '20.01.21' mit einem langen Text"));
  out.str("");
  // The block drawn at 100 columns: main line 57, detail 0, the two bars 72 columns. At 40
  // columns these take 2 + 1 + 2 + 2 rows.
  pty.Columns(40);
  term.gSetStatusbar(3, rt::Variant("Prüfen"));
  EXPECT_EQ(out.str().rfind("\r\x1b[7A\x1b[J", 0), 0u) << out.str();
  out.str("");
  term.gSetStatusbar(1, rt::Variant());
  EXPECT_EQ(out.str().rfind("\r\x1b[4A\x1b[J", 0), 0u) << "drawn at 40: one row each";
}

TEST(TerminalConsoleTest, OtherLinesGoAboveTheBlockAndBuildsShowTheirTime) {
  static double now = 0;
  auto clock = std::make_shared<RunClock>([] { return now; });
  std::ostringstream out, json_out;
  auto term = std::make_shared<TerminalConsole>(out, -1, 1, false, clock);
  auto json = std::make_shared<JsonEventsConsole>(json_out, clock);
  json->SetPrinter([&](const std::string& line) { term->Print(line, &json_out); });
  TeeConsole tee(clock);
  tee.Add(term);
  tee.Add(json);
  tee.gSetStatusbar(2, rt::Variant("Aktualisierung auf Build '20.01.1'"));
  now = 2.5;
  tee.gSetStatusbar(5, Log("Datenbankupdate", "Datenbankupdate '20.01.1' abgeschlossen", "--> OK"));
  // The JSON lines went out between a cleared block and its redraw, never into it.
  EXPECT_EQ(json_out.str(),
            "{\"code\":2,\"param\":\"Aktualisierung auf Build '20.01.1'\"}\n"
            "{\"code\":5,\"param\":[\"Datenbankupdate\",\"Datenbankupdate '20.01.1' "
            "abgeschlossen\",\"--> OK\"],\"seconds\":2.5}\n");
  EXPECT_NE(out.str().find("Datenbankupdate '20.01.1' abgeschlossen  --> OK  2.5 s\n"),
            std::string::npos)
      << out.str();
  term->Finish(false);
  EXPECT_TRUE(out.str().ends_with("\r\x1b[4A\x1b[J")) << "a stopped run leaves a clean screen";
}

TEST(SourceLinesTest, SplitsAtCrLf) {
  EXPECT_EQ(SourceLines("a\r\nb\r\n"), (std::vector<std::string>{"a", "b", ""}));
  EXPECT_EQ(SourceLines(""), (std::vector<std::string>{""}));
}

}  // namespace
}  // namespace dbu::platform::console
