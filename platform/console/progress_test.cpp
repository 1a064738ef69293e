// Progress state and formatting: pure functions, tested directly.
#include "platform/console/progress.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace dbu::platform::console {
namespace {

TEST(FormatBarTest, FitsTheWidthAndSurvivesOddCounts) {
  struct Case {
    int64_t done, total;
    int width;
    std::string out;
  } cases[] = {
      {0, 22, 30, "Gesamt [----------------] 0/22"},
      {11, 22, 30, "Gesamt [#######--------] 11/22"},
      {22, 22, 30, "Gesamt [###############] 22/22"},
      {0, 0, 30, "Gesamt [-----------------] 0/0"},    // zero total: an empty bar
      {30, 22, 30, "Gesamt [###############] 30/22"},  // overflowing count: full bar
      {-1, 5, 30, "Gesamt [----------------] -1/5"},   // never a negative fill
      {3, 22, 20, "Gesamt 3/22"},                      // too narrow for a bar
      {3, 22, 6, "Gesam…"},                            // too narrow for the counter
      {3, 22, 0, ""},
  };
  for (const auto& c : cases) {
    std::string got = FormatBar("Gesamt", c.done, c.total, c.width);
    EXPECT_EQ(got, c.out) << c.done << "/" << c.total << " in " << c.width;
    EXPECT_EQ(FitWidth(got, c.width), got) << "never wider than the terminal";
  }
}

TEST(FormatPhaseTest, TheTextGivesWayToHowFarAndHowLong) {
  const std::string text = "Backup to /srv/praxis.db.200100.bak (12 MB)";
  struct Case {
    int64_t done, total;
    double seconds;
    int width;
    std::string out;
  } cases[] = {
      {0, 0, 3.7, 80, text + " …  0:03"},  // size unknown: the time alone
      {450, 1000, 65, 80, text + " …  45 %  1:05"},
      {1000, 1000, 0, 80, text + " …  100 %  0:00"},
      {1200, 1000, 0, 80, text + " …  100 %  0:00"},  // never beyond the whole
      {-5, 1000, 0, 80, text + " …  0 %  0:00"},
      {450, 1000, 3725, 80, text + " …  45 %  1:02:05"},
      {450, 1000, 65, 30, "Backup to /srv/pr…  45 %  1:05"},
      {450, 1000, 65, 18, "Backup to /srv/pr…"},  // too narrow for the tail: the line is cut
      {450, 1000, 65, 0, ""},
  };
  for (const auto& c : cases) {
    const std::string got = FormatPhase(text, c.done, c.total, c.seconds, c.width);
    EXPECT_EQ(got, c.out) << c.done << "/" << c.total << " in " << c.width;
    EXPECT_LE(Columns(got), static_cast<size_t>(std::max(c.width, 0)));
  }
  EXPECT_EQ(FormatPhaseDone("Prüfe /srv/praxis.db", 0.44, ',', 80), "Prüfe /srv/praxis.db  0,4 s");
  EXPECT_EQ(FormatPhaseDone("Checking /srv/praxis.db", 75, '.', 80),
            "Checking /srv/praxis.db  1:15 min");
  EXPECT_EQ(FormatPhaseDone("Checking /srv/praxis.db", 0.44, '.', 20), "Checking /sr…  0.4 s");
}

TEST(FitWidthTest, CountsCodePointsNotBytes) {
  EXPECT_EQ(FitWidth("Prüfen Einstellung", 30), "Prüfen Einstellung");
  EXPECT_EQ(FitWidth("Prüfen Einstellung", 6), "Prüfe…");
  EXPECT_EQ(FitWidth("äöü", 3), "äöü");
  EXPECT_EQ(FitWidth("äöüß", 3), "äö…");
}

TEST(ProgressStateTest, FollowsTheEventsOfARun) {
  ProgressState s;
  s.builds_total = 2;
  Apply(s, 3, rt::Variant(""));
  Apply(s, 2, rt::Variant("Aktualisierung auf Build '20.01.21'"));
  Apply(s, 0, rt::Variant::Long(8));
  Apply(s, 3, rt::Variant("Aktualisiere Daten - BRRecht"));
  Apply(s, 1, rt::Variant());
  Apply(s, 1, rt::Variant());
  EXPECT_EQ(s.build_done, 2);
  EXPECT_EQ(s.build_total, 8);
  // A log entry is said to be one; whether it finishes a build is RunEvents' to say, not its words.
  rt::Variant ok = rt::Variant::Array(rt::VArray::Of(
      {rt::Variant("Datenbankupdate"), rt::Variant("Datenbankupdate '20.01.21' abgeschlossen"),
       rt::Variant("--> OK")}));
  EXPECT_TRUE(Apply(s, 5, ok));
  EXPECT_EQ(s.builds_done, 0);
  s.builds_done = 1;
  // A code-0 event restarts the build's bar; a malformed log entry changes nothing.
  Apply(s, 0, rt::Variant("kaputt"));
  EXPECT_EQ(s.build_total, 0);
  EXPECT_EQ(s.build_done, 0);
  EXPECT_TRUE(Apply(s, 5, rt::Variant("kein Feld")));
  EXPECT_EQ(s.builds_done, 1);

  std::vector<std::string> lines = FormatProgress(s, 40);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "Aktualisierung auf Build '20.01.21'");
  EXPECT_EQ(lines[1], "Aktualisiere Daten - BRRecht");
  EXPECT_EQ(lines[2], "Total [##############--------------] 1/2");
}

TEST(FormatProgressTest, EveryLineFitsAndWideBarsStayReadable) {
  ProgressState s;
  s.main_line = "Aktualisierung auf Build '20.01.21'";
  s.detail_line = "Prüfen Einstellung Verzeichnisschutz";
  s.builds_total = 22;
  s.builds_done = 20;
  s.build_total = 8;
  s.build_done = 3;
  auto bar = [](int filled, int empty) {
    return "[" + std::string(static_cast<size_t>(filled), '#') +
           std::string(static_cast<size_t>(empty), '-') + "] ";
  };
  const ProgressLabels english, german{"Gesamt", "Build", ','};
  struct Case {
    ProgressLabels labels;
    int width;
    std::vector<std::string> lines;
  } cases[] = {
      {german,
       40,
       {"Aktualisierung auf Build '20.01.21'", "Prüfen Einstellung Verzeichnisschutz",
        "Gesamt " + bar(22, 3) + "20/22", "Build  " + bar(10, 17) + "3/8"}},
      {german, 12, {"Aktualisier…", "Prüfen Eins…", "Gesamt 20/22", "Build  3/8"}},
      // A wide terminal: the text lines are whole, the bars end at kMaxBarWidth columns.
      {german,
       200,
       {"Aktualisierung auf Build '20.01.21'", "Prüfen Einstellung Verzeichnisschutz",
        "Gesamt " + bar(51, 6) + "20/22", "Build  " + bar(22, 37) + "3/8"}},
      // English labels are of one length: nothing is padded, the bars are a column wider.
      {english,
       40,
       {"Aktualisierung auf Build '20.01.21'", "Prüfen Einstellung Verzeichnisschutz",
        "Total " + bar(23, 3) + "20/22", "Build " + bar(10, 18) + "3/8"}},
      {english, 12, {"Aktualisier…", "Prüfen Eins…", "Total 20/22", "Build 3/8"}},
      {english,
       200,
       {"Aktualisierung auf Build '20.01.21'", "Prüfen Einstellung Verzeichnisschutz",
        "Total " + bar(52, 6) + "20/22", "Build " + bar(22, 38) + "3/8"}},
      // The shorter label is padded to the longer one, whichever of the two that is.
      {{"All", "Current build", '.'},
       40,
       {"Aktualisierung auf Build '20.01.21'", "Prüfen Einstellung Verzeichnisschutz",
        "All           " + bar(16, 2) + "20/22", "Current build " + bar(7, 13) + "3/8"}},
  };
  for (const auto& c : cases) {
    s.labels = c.labels;
    std::vector<std::string> lines = FormatProgress(s, c.width);
    EXPECT_EQ(lines, c.lines) << "width " << c.width << ", " << c.labels.overall;
    for (const auto& line : lines) EXPECT_EQ(FitWidth(line, c.width), line) << "width " << c.width;
  }
  s.labels = german;
  EXPECT_EQ(FormatProgress(s, 200)[2].size(), static_cast<size_t>(kMaxBarWidth));
}

TEST(ClockTest, ClockAndDurationTexts) {
  struct Case {
    double seconds;
    const char* clock;
    const char* duration;
    const char* german;  // with a decimal comma
  } cases[] = {{0, "0:00", "0.0 s", "0,0 s"},
               {0.44, "0:00", "0.4 s", "0,4 s"},
               {7.25, "0:07", "7.2 s", "7,2 s"},
               {59.96, "0:59", "60.0 s", "60,0 s"},
               {61, "1:01", "1:01 min", "1:01 min"},
               {750, "12:30", "12:30 min", "12:30 min"},
               {3723, "1:02:03", "1:02:03 min", "1:02:03 min"},
               {-3, "0:00", "0.0 s", "0,0 s"}};
  for (const auto& c : cases) {
    EXPECT_EQ(Clock(c.seconds), c.clock) << c.seconds;
    EXPECT_EQ(Duration(c.seconds), c.duration) << c.seconds;
    EXPECT_EQ(Duration(c.seconds, ','), c.german) << c.seconds;
  }
}

double g_now = 0;
double FakeNow() {
  return g_now;
}

TEST(RunClockTest, TimesTheRunEachBuildAndTheQuietSpells) {
  g_now = 100;
  RunClock clock(&FakeNow);
  EXPECT_EQ(clock.BuildElapsed(), -1) << "no build yet";
  EXPECT_EQ(clock.Build(), 0);
  g_now = 101;
  clock.BuildStarted(200101);
  clock.Event();
  g_now = 103.5;
  clock.Event();
  EXPECT_EQ(clock.FinishedBuild(), -1);
  EXPECT_EQ(clock.Build(), 200101);
  g_now = 104;
  clock.Event();
  clock.BuildFinished();
  EXPECT_DOUBLE_EQ(clock.FinishedBuild(), 3);
  EXPECT_EQ(clock.BuildsDone(), 1);
  clock.BuildClosed();
  EXPECT_EQ(clock.Build(), 0);
  g_now = 110;
  EXPECT_DOUBLE_EQ(clock.Elapsed(), 10);
  EXPECT_DOUBLE_EQ(clock.BuildElapsed(), 9);
  EXPECT_DOUBLE_EQ(clock.SinceLastEvent(), 6);
  // The next event ends what the finished build's time was told with.
  clock.Event();
  EXPECT_EQ(clock.FinishedBuild(), -1);
  EXPECT_EQ(clock.BuildsDone(), 1);
}

TEST(FormatProgressTest, TimesAndTheActivitySign) {
  ProgressState s;
  s.main_line = "Aktualisierung auf Build '20.01.21'";
  s.detail_line = "SQL-Update 200121 (Statement 2 von 4)";
  s.builds_total = 22;
  s.builds_done = 20;
  s.build_total = 8;
  s.build_done = 3;
  s.elapsed = 75;
  s.build_elapsed = 16.5;
  s.quiet = 15.2;
  s.tick = 1;
  s.labels = {"Gesamt", "Build", ','};
  std::vector<std::string> lines = FormatProgress(s, 60);
  EXPECT_EQ(lines[1], "SQL-Update 200121 (Statement 2 von 4)  / 15 s");
  EXPECT_EQ(lines[2], "Gesamt [###################################----] 20/22  1:15");
  EXPECT_EQ(lines[3], "Build  [###############--------------------------] 3/8  0:16");
  for (const auto& line : lines) EXPECT_EQ(FitWidth(line, 60), line);
  // Quiet for less than the threshold: no sign; narrow: the times give way to the counters.
  s.quiet = 1.5;
  lines = FormatProgress(s, 16);
  EXPECT_EQ(lines[1], "SQL-Update 2001…");
  EXPECT_EQ(lines[2], "Gesamt 20/22");
}

TEST(FormatColumnsTest, AlignsAndGivesWayFromTheFirstColumn) {
  const std::vector<std::vector<std::string>> rows = {
      {"Datenbank", "Von", "Bis", "Stand"},
      {"/srv/kanzlei/praxis.db", "20.01.0", "20.01.22", "fertig"},
      {"/srv/b.db", "20.01.3", "20.01.22", "Build 20.01.5"},
  };
  EXPECT_EQ(FormatColumns(rows, 80),
            (std::vector<std::string>{"Datenbank               Von      Bis       Stand",
                                      "/srv/kanzlei/praxis.db  20.01.0  20.01.22  fertig",
                                      "/srv/b.db               20.01.3  20.01.22  Build 20.01.5"}));
  // Narrow: the names keep their end, the other columns stay whole.
  EXPECT_EQ(FormatColumns(rows, 44),
            (std::vector<std::string>{"Datenbank   Von      Bis       Stand",
                                      "…praxis.db  20.01.0  20.01.22  fertig",
                                      "/srv/b.db   20.01.3  20.01.22  Build 20.01.5"}));
  for (int width : {80, 44, 20, 3, 0}) {
    for (const auto& line : FormatColumns(rows, width)) {
      EXPECT_EQ(FitWidth(line, width), line) << width;
    }
  }
}

}  // namespace
}  // namespace dbu::platform::console
