// The phases before the builds: one plain line each in a pipe, a live line on a terminal.
#include "platform/console/phases.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace dbu::platform::console {
namespace {

TEST(PlainPhasesTest, OneLinePerPhaseAsItBeginsAndNothingElse) {
  std::ostringstream out;
  PlainPhases plain(out);
  {
    Phase copying(&plain, "Backup to /srv/praxis.db.200100.bak (12 MB)");
    copying.Progress(10, 100);
    copying.Progress(100, 100);
  }
  try {
    Phase checking(&plain, "Checking /srv/praxis.db.200100.bak");
    throw std::runtime_error("damaged");
  } catch (const std::runtime_error&) {
  }
  Phase(nullptr, "shown nowhere").Progress(1, 2);
  EXPECT_EQ(out.str(),
            "Backup to /srv/praxis.db.200100.bak (12 MB) …\n"
            "Checking /srv/praxis.db.200100.bak …\n");
}

double now = 0;

TEST(TerminalPhasesTest, ALiveLineRedrawnWhenItChangesThatStaysWithItsTime) {
  std::ostringstream out;
  TerminalPhases live(out, -1, ',', [] { return now; });  // no terminal: 80 columns
  now = 100;
  {
    Phase copying(&live, "Sicherung nach /srv/praxis.db.200100.bak (12 MB)");
    copying.Progress(250, 1000);
    now = 101.5;
    live.Draw();
    live.Draw();  // nothing changed: nothing drawn
    live.Print("dbupdate: a line above");
    copying.Progress(1000, 1000);
    now = 102.25;
    live.Draw();
  }
  now = 200;
  try {
    Phase checking(&live, "Prüfe /srv/praxis.db.200100.bak");
    now = 203;
    live.Draw();
    throw std::runtime_error("damaged");
  } catch (const std::runtime_error&) {
  }
  live.Print("dbupdate: after the phases");
  const std::string up = "\r\x1b[1A\x1b[J";
  EXPECT_EQ(out.str(),
            "Sicherung nach /srv/praxis.db.200100.bak (12 MB) …  0:00\n" + up +
                "Sicherung nach /srv/praxis.db.200100.bak (12 MB) …  25 %  0:01\n" + up +
                "dbupdate: a line above\n"
                "Sicherung nach /srv/praxis.db.200100.bak (12 MB) …  25 %  0:01\n" +
                up + "Sicherung nach /srv/praxis.db.200100.bak (12 MB) …  100 %  0:02\n" + up +
                // A finished phase stays with its time, in the language's numbers.
                "Sicherung nach /srv/praxis.db.200100.bak (12 MB)  2,2 s\n"
                "Prüfe /srv/praxis.db.200100.bak …  0:00\n" +
                up + "Prüfe /srv/praxis.db.200100.bak …  0:03\n" + up +
                // One that failed stays as its plain line: what was going on.
                "Prüfe /srv/praxis.db.200100.bak …\n"
                "dbupdate: after the phases\n");
}

// The ticker redraws the running phase on its own and runs its errand first; a second phase ends
// the first.
TEST(TerminalPhasesTest, TheTickerRedrawsTheTimeAndANewPhaseEndsTheRunningOne) {
  std::ostringstream out;
  static std::atomic<double> clock{0};
  TerminalPhases live(out, -1, '.', [] { return clock.load(); });
  std::atomic<int> ticks{0};
  live.TickEvery(std::chrono::milliseconds(1), [&] {
    ++ticks;
    clock = clock + 1;
  });
  live.Begin("Checking /srv/praxis.db");
  while (ticks < 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  live.Begin("Converting /srv/praxis.db to the form of this version");
  live.End(true);
  const std::string text = out.str();
  EXPECT_TRUE(std::regex_search(text, std::regex("Checking /srv/praxis.db …  0:0[1-9]\n"))) << text;
  EXPECT_TRUE(std::regex_search(text, std::regex("\\[JChecking /srv/praxis.db  \\d+\\.\\d s\n")))
      << text;
  EXPECT_TRUE(std::regex_search(
      text,
      std::regex("\\[JConverting /srv/praxis.db to the form of this version  \\d+\\.\\d s\n$")))
      << text;
}

}  // namespace
}  // namespace dbu::platform::console
