// The build driver against test divisions shaped like the release's build table.
#include "component/driver/cdbupdate.h"

#include <gtest/gtest.h>

#include "testing/fake_dbu_service.h"
#include "testing/fakes.h"
#include "testing/test_divisions.h"

namespace dbu {
namespace {

using testing::CallLog;
using testing::Filter;

// Each Rig wires a fresh platform, test-division factory and service to one shared CallLog, so the
// log interleaves division, helper and service calls in order. The console records on its own.
struct Rig {
  // By default the builds end at 22, so discovery gives MaxBuildVersion 200122.
  explicit Rig(testing::BuildTable table = testing::ReleaseLikeBuildTable())
      : log(std::make_shared<CallLog>()),
        platform(std::make_shared<testing::FakePlatform>(log)),
        factory(std::make_shared<testing::TestDivisionFactory>(std::move(table), log)),
        service(std::make_shared<testing::FakeDBUService>(log)),
        console(std::make_shared<testing::RecordingConsole>()),
        dbu(std::make_unique<CDBUpdate>(platform, factory)) {}

  // Tests that skip Construct run with no console or service and meet 91 at the first status
  // output.
  void Construct() { dbu->gConstructor(console, service); }

  // Catches only rt::RuntimeError. When gDBU returns normally, the test is marked failed and gets
  // a zero error, so later checks still run.
  rt::RuntimeError RunExpectingError(int32_t source, int32_t target) {
    try {
      dbu->gDBU(source, target);
    } catch (const rt::RuntimeError& e) {
      return e;
    }
    ADD_FAILURE() << "gDBU did not fail";
    return rt::RuntimeError(0, "", "");
  }

  std::shared_ptr<CallLog> log;
  std::shared_ptr<testing::FakePlatform> platform;
  std::shared_ptr<testing::TestDivisionFactory> factory;
  std::shared_ptr<testing::FakeDBUService> service;
  std::shared_ptr<testing::RecordingConsole> console;
  std::unique_ptr<CDBUpdate> dbu;
};

TEST(PlTasksTest, CountsTheBuildStepsAhead) {
  struct Case {
    int32_t source;
    int32_t steps;
  } cases[] = {{190500, 22}, {200100, 22}, {200103, 19}, {200121, 1},
               {200122, 0},  {200150, 0},  {200199, 0},  {200200, 0}};
  for (const auto& c : cases) {
    Rig rig;
    EXPECT_EQ(rig.dbu->plTasks(c.source), c.steps) << c.source;
    // Sources above 200199 return before discovery, so MaxBuildVersion keeps its initial 0.
    EXPECT_EQ(rig.dbu->MaxBuildVersion(), c.source > 200199 ? 0 : 200122) << c.source;
    if (c.source > 200199) {
      EXPECT_TRUE(rig.factory->created.empty()) << "no division for " << c.source;
    } else {
      // Discovery creates all five divisions once, in mCreateDivisions' order, even for sources
      // like 200122 that have nothing left to do.
      EXPECT_EQ(rig.factory->created,
                (std::vector<std::string>{"CDBUpdate_System", "CDBUpdate_Rewe", "CDBUpdate_Steuern",
                                          "CDBUpdate_KOrg", "CDBUpdate_SQL"}));
    }
  }
}

TEST(PlTasksTest, DiscoveryAsksUpToBuild99AndCountsZeroTaskMembers) {
  testing::BuildTable upTo99;
  upTo99.rewe = {{99, {}}, {100, {}}};  // build 99 known with 0 tasks; 100 never asked
  Rig rig(upTo99);
  // Build 99 counts although it has no tasks: 200199 - 200100 = 99. Build 100 lies past the last n
  // that discovery asks.
  EXPECT_EQ(rig.dbu->plTasks(200100), 99);

  testing::BuildTable only100;
  only100.korg = {{100, {}}};
  Rig rig100(only100);
  EXPECT_EQ(rig100.dbu->plTasks(200100), 0);
  // Finding no build leaves mlMaxBuild at 0, so MaxBuildVersion equals the base and 200100 -
  // 200100 gives 0.
  EXPECT_EQ(rig100.dbu->MaxBuildVersion(), 200100);
}

TEST(MsDBVersionTest, DisplayText) {
  Rig rig;
  struct Case {
    int32_t v;
    const char* text;
  } cases[] = {{200103, "20.01.3"}, {200122, "20.01.22"}, {200100, "20.01.0"},
               {200106, "20.01.6"}, {200121, "20.01.21"}, {90103, "9.01.3"}};
  // Only the middle part keeps two digits: 90103 becomes "9.01.3" and 200100 becomes "20.01.0".
  for (const auto& c : cases) EXPECT_EQ(rig.dbu->msDBVersion(c.v), c.text);
  EXPECT_EQ(rig.dbu->BaseVersion(), 200100);
}

TEST(GDBUTest, ConsoleSeesEveryBuildInDivisionOrder) {
  testing::BuildTable t;
  testing::TestBuild two;
  two.lTasks = 2;
  two.sTable = "BRRecht";
  testing::TestBuild korg;
  korg.lTasks = 1;
  korg.sTable = "Angelegenheit_v4";
  testing::TestBuild rewe;
  rewe.lTasks = 1;
  rewe.sPrefix = "Aktualisiere Tabellen - ";
  rewe.sTable = "tWorkspaces";
  // Build 3 counts 1 + System 2 + KOrg 1 + Rewe 1 + 2 statements = 7; build 4 has only its version
  // step.
  t.system = {{3, two}};
  t.korg = {{3, korg}, {4, {}}};  // build 4: known, zero tasks
  t.rewe = {{3, rewe}};
  // Script 200103 holds two statements; each is one task and one step.
  t.scripts = {{200103, 2}};
  Rig rig(t);
  rig.Construct();
  // With target 200104, only 200103 lies below the target, so only that version is recorded.
  rig.dbu->gDBU(200102, 200104);

  // The leading empty detail comes from gDBU before discovery. Build 3 then shows its text, its "0
  // 7" range and seven "1" steps, the last being the version step, before its log entry closes it.
  // In the facts, each @ value equals the number of events listed before it, so "steps 200103 7
  // @3" falls just before "0 7".
  EXPECT_EQ(rig.console->events,
            (std::vector<std::string>{
                "3 \"\"",
                "2 Aktualisierung auf Build '20.01.3'",
                "3 \"\"",
                "0 7",
                "3 Aktualisiere Daten - BRRecht",
                "1",
                "3 Aktualisiere Daten - BRRecht",
                "1",
                "3 Aktualisiere Daten - Angelegenheit_v4",
                "1",
                "3 Aktualisiere Tabellen - tWorkspaces",
                "1",
                "3 SQL-Update 200103 (Statement 1 von 2)",
                "1",
                "3 SQL-Update 200103 (Statement 2 von 2)",
                "1",
                "3 \"\"",
                "1",
                "5 [Datenbankupdate|Datenbankupdate '20.01.3' abgeschlossen - 7 Aufgaben|--> OK]",
                "2 Aktualisierung auf Build '20.01.4'",
                "3 \"\"",
                "0 1",
                "3 \"\"",
                "1",
                "5 [Datenbankupdate|Datenbankupdate '20.01.4' abgeschlossen - 1 Aufgabe|--> OK]",
            }));
  // Beside the events, the facts of each build: its start before its main line, its steps before
  // its progress range, its end before the log entry that closes it.
  EXPECT_EQ(rig.console->facts, (std::vector<std::string>{
                                    "started 200103 @1",
                                    "steps 200103 7 @3",
                                    "finished 200103 7 @18",
                                    "started 200104 @19",
                                    "steps 200104 1 @21",
                                    "finished 200104 1 @24",
                                }));
  // Work in division order, the build with one step calls nothing, only 200103 is recorded.
  EXPECT_EQ(*rig.log,
            (CallLog{
                "DBUPublics.gConstructor()",  // the driver's helper
                "DBUPublics.gConstructor()",  // one per division
                "DBUPublics.gConstructor()",
                "DBUPublics.gConstructor()",
                "DBUPublics.gConstructor()",
                "DBUPublics.gConstructor()",
                "CDBUpdate_System.gbUpdateBuild3",
                "DBU.gExecute(CDBUpdate_System build 3 task 1)",
                "DBU.gExecute(CDBUpdate_System build 3 task 2)",
                "CDBUpdate_KOrg.gbUpdateBuild3",
                "DBU.gExecute(CDBUpdate_KOrg build 3 task 1)",
                "CDBUpdate_Rewe.gbUpdateBuild3",
                "DBU.gExecute(CDBUpdate_Rewe build 3 task 1)",
                "DBU.gExecute(DBU200103 statement 1)",
                "DBU.gExecute(DBU200103 statement 2)",
                "DBUPublics.gSetDBVersion(200103, 20.01.3)",
                "DBU.gSetVersionInfo(20.01.3, 2x3)",
                "DBUPublics.gDestructor()",
            }));
}

// The plan reads the same divisions in the same order as the run, and changes nothing.
TEST(GPlanTest, NamesEachPendingBuildsWorkAsTheRunDoesIt) {
  testing::BuildTable t;
  testing::TestBuild two;
  two.lTasks = 2;
  testing::TestBuild one;
  one.lTasks = 1;
  t.system = {{3, two}};
  t.korg = {{3, one}, {4, {}}};
  // Rewe knows build 2 as well, so the plan starts at 200102 for source 200101.
  t.rewe = {{3, one}, {2, one}};
  t.steuern = {{4, one}};
  t.scripts = {{200103, 2}};
  Rig rig(t);
  auto show = [](const std::vector<CDBUpdate::BuildPlan>& plan) {
    std::vector<std::string> lines;
    for (const auto& b : plan) {
      std::string line = std::to_string(b.lVersion) + ":";
      for (const auto& [division, n] : b.aTasks) line += " " + division + "=" + std::to_string(n);
      for (const auto& statement : b.asStatements) line += " [" + statement + "]";
      lines.push_back(line);
    }
    return lines;
  };
  // From source 200101, builds 2 to 4 are pending. KOrg's zero-task build 4 is left out, and
  // inside 200103 the order follows mBuildOrder: System, KOrg, Rewe.
  EXPECT_EQ(show(rig.dbu->gPlan(200101)),
            (std::vector<std::string>{
                "200102: CDBUpdate_Rewe=1",
                "200103: CDBUpdate_System=2 CDBUpdate_KOrg=1 CDBUpdate_Rewe=1 [DBU200103 statement "
                "1] [DBU200103 statement 2]",
                "200104: CDBUpdate_Steuern=1",
            }));
  // A source at the last build leaves nothing pending.
  EXPECT_EQ(show(rig.dbu->gPlan(200104)), std::vector<std::string>{});
  // The Rig was never constructed, and the plan binds nothing, so no DBUPublics, division or
  // service call is logged.
  EXPECT_EQ(*rig.log, CallLog{}) << "the plan runs nothing";
  EXPECT_TRUE(rig.console->events.empty());
}

TEST(GDBUTest, RecordsVersionsOnlyBelowTheTargetAndHonoursTheUpdateMode) {
  for (int32_t mode : {0, 1}) {
    Rig rig;
    rig.platform->globals->lUpdateMode = mode;
    rig.Construct();
    // Target 200110 means versions 200101 to 200109 are recorded, even though all 22 builds run.
    rig.dbu->gDBU(200100, 200110);
    CallLog recorded, info, expectedRecorded, expectedInfo;
    for (const auto& e : *rig.log) {
      if (e.rfind("DBUPublics.gSetDBVersion", 0) == 0) recorded.push_back(e);
      if (e.rfind("DBU.gSetVersionInfo", 0) == 0) info.push_back(e);
    }
    for (int32_t v = 200101; v <= 200109; ++v) {
      std::string text = "20.01." + std::to_string(v - 200100);
      expectedRecorded.push_back("DBUPublics.gSetDBVersion(" + std::to_string(v) + ", " + text +
                                 ")");
      // Mode 1 drops gSetVersionInfo but keeps gSetDBVersion.
      if (mode != 1) expectedInfo.push_back("DBU.gSetVersionInfo(" + text + ", 2x3)");
    }
    EXPECT_EQ(recorded, expectedRecorded) << "mode " << mode;
    EXPECT_EQ(info, expectedInfo) << "mode " << mode;
    // Every build up to 200122 ran and logged, whatever the target.
    EXPECT_EQ(std::count_if(rig.console->events.begin(), rig.console->events.end(),
                            [](const std::string& e) { return e.rfind("5 ", 0) == 0; }),
              22);
  }
}

TEST(GDBUTest, BuildsWithoutWorkStillStepAndLog) {
  Rig rig;
  rig.Construct();
  rig.dbu->gDBU(200106, 200122);
  auto logs = Filter(rig.console->events, "5 ");
  // From 200106, builds 7 to 22 run, giving 16 log entries.
  ASSERT_EQ(logs.size(), 16u);
  // Build 7 has no division or script work, so only the version step counts.
  EXPECT_EQ(logs[0],
            "5 [Datenbankupdate|Datenbankupdate '20.01.7' abgeschlossen - 1 Aufgabe|--> OK]");
  // Step counts of 21 and 22: 1 + System 2 + Rewe 1 + script 4, and 1 + System 3 + KOrg 1 + 6.
  EXPECT_EQ(logs[14],
            "5 [Datenbankupdate|Datenbankupdate '20.01.21' abgeschlossen - 8 Aufgaben|--> OK]");
  EXPECT_EQ(logs[15],
            "5 [Datenbankupdate|Datenbankupdate '20.01.22' abgeschlossen - 11 Aufgaben|--> OK]");
  // 200122 equals the target, so 200121 is the last version recorded.
  EXPECT_EQ(Filter(*rig.log, "DBUPublics.gSetDBVersion").back(),
            "DBUPublics.gSetDBVersion(200121, 20.01.21)");
}

TEST(GDBUTest, AFailingTaskEndsTheRunWithTheWholeSourceChain) {
  testing::BuildTable t = testing::ReleaseLikeBuildTable();
  // KOrg's first task of build 22 fails with error 5, carrying its own source and description.
  t.korg[22].iFailTask = 1;
  t.korg[22].failure = {5, "DBUService.gAddFields", "Ungültiger Aufruf"};
  Rig rig(t);
  rig.Construct();
  rt::RuntimeError e = rig.RunExpectingError(200120, 200122);
  EXPECT_EQ(e.lNumber, 5);
  // Each frame appends one line: the service's source, the division task, then mCallByName,
  // mUpdateBuild and gDBU.
  EXPECT_EQ(e.sSource,
            "DBUService.gAddFields\r\n"
            "XPDyDBU2001.CDBUpdate_KOrg.mTask1B22\r\n"
            "XPDyDBU2001.CDBUpdate.mCallByName (gbUpdateBuild22)\r\n"
            "XPDyDBU2001.CDBUpdate.mUpdateBuild (22)\r\n"
            "XPDyDBU2001.CDBUpdate.gDBU");
  // "Aufgabe 1" comes from the division; the driver frames add no description text.
  EXPECT_EQ(e.sDescription, "Ungültiger Aufruf\r\nAufgabe 1");
  // Build 21 was recorded; nothing of build 22 after the failing task ran.
  EXPECT_EQ(Filter(*rig.log, "DBUPublics.gSetDBVersion"),
            (CallLog{"DBUPublics.gSetDBVersion(200121, 20.01.21)"}));
  // The failing task is the last logged call, so no later task, script statement or version record
  // follows.
  EXPECT_EQ(rig.log->back(), "DBU.gExecute(CDBUpdate_KOrg build 22 task 1)");
  EXPECT_EQ(rig.console->events.back(), "3 Aktualisiere Daten - Rechnung_v4");
  // gDBU's releases after the build loop are skipped when an error leaves it.
  EXPECT_TRUE(Filter(*rig.log, "DBUPublics.gDestructor").empty());
}

TEST(GDBUTest, AScriptFailurePassesThroughTheRun) {
  testing::BuildTable t = testing::ReleaseLikeBuildTable();
  t.lFailScriptVersion = 200103;
  t.lFailScriptStatement = 2;
  Rig rig(t);
  rig.Construct();
  rt::RuntimeError e = rig.RunExpectingError(200102, 200122);
  // Error 50001 and the script's own source pass through unchanged; the chain has no mCallByName
  // line because the script division is called directly.
  EXPECT_EQ(e.lNumber, 50001);
  EXPECT_EQ(e.sSource,
            "mImportSQLScripts\r\n"
            "XPDyDBU2001.CDBUpdate_SQL.gUpdateBuild(200103)\r\n"
            "XPDyDBU2001.CDBUpdate.mUpdateBuild (3)\r\n"
            "XPDyDBU2001.CDBUpdate.gDBU");
}

TEST(GDBUTest, ATaskFailingWith438IsTakenForAMissingProcedure) {
  testing::BuildTable t = testing::ReleaseLikeBuildTable();
  t.system[3].iFailTask = 1;
  // A task failing with 438 looks the same as a missing build procedure.
  t.system[3].failure = {438, "x", "Object doesn't support this property or method"};
  Rig rig(t);
  rig.Construct();
  rig.dbu->gDBU(200102, 200122);
  // The System build stopped after its first task; the run went on with KOrg and finished.
  auto work = Filter(*rig.log, "DBU.gExecute(CDBUpdate_");
  // mCallByName swallows the 438, so System's second task never runs. KOrg goes next, and later
  // builds still run and record.
  EXPECT_EQ(work.front(), "DBU.gExecute(CDBUpdate_System build 3 task 1)");
  EXPECT_EQ(work[1], "DBU.gExecute(CDBUpdate_KOrg build 3 task 1)");
  EXPECT_EQ(Filter(*rig.log, "DBUPublics.gSetDBVersion").back(),
            "DBUPublics.gSetDBVersion(200121, 20.01.21)");
}

TEST(GDBUTest, UpToDateOrNewerDatabases) {
  Rig rig;
  rig.Construct();
  rig.dbu->gDBU(200122, 200122);
  // Only gDBU's opening detail clear appears, because discovery finds nothing beyond 200122.
  EXPECT_EQ(rig.console->events, (std::vector<std::string>{"3 \"\""}));
  EXPECT_TRUE(rig.log->empty()) << "no division constructed, no helper made";

  Rig newer;
  newer.Construct();
  // 200200 is past 200199, so gDBU returns before any output or division.
  newer.dbu->gDBU(200200, 200200);
  EXPECT_TRUE(newer.console->events.empty());
  EXPECT_TRUE(newer.factory->created.empty());
}

TEST(GDBUTest, BeforeGConstructorFailsAtTheFirstStatusOutput) {
  Rig rig;
  // Without gConstructor, the first mSetStatusbar in gDBU raises 91.
  rt::RuntimeError e = rig.RunExpectingError(200100, 200122);
  EXPECT_EQ(e.lNumber, rt::vbErrObjectNotSet);
  // gDBU appends its line to the source the raised 91 already carries.
  EXPECT_EQ(e.sSource, "XPDyDBU2001\r\nXPDyDBU2001.CDBUpdate.gDBU");
}

TEST(RelayTest, EventsKeepTheirCodeAndServiceEventsReachTheConsoleOncePerDivision) {
  Rig rig;
  // The hook fires during System's first task of build 3, when all five bound divisions and the
  // helper exist.
  rig.service->onCall = [&](const std::string& entry) {
    if (entry == "DBU.gExecute(CDBUpdate_System build 3 task 1)") {
      rig.service->StatusInformation.Raise("Dienst");
      rig.platform->publics.front()->evSetStatusbar.Raise(4, rt::Variant("Helfer"));
      rig.platform->publics[1]->evSetStatusbar.Raise(4, rt::Variant::Long(9));
    }
  };
  rig.Construct();
  rig.dbu->gDBU(200102, 200103);
  // One service status event reaches the console five times, once through each division.
  EXPECT_EQ(Filter(rig.console->events, "2 Dienst").size(), 5u);
  // Codes pass through unchanged: both events arrive with code 4, one with text and one with a
  // number.
  EXPECT_EQ(Filter(rig.console->events, "4 "), (std::vector<std::string>{"4 Helfer", "4 9"}));
  // After the run the divisions no longer listen.
  size_t before = rig.console->events.size();
  rig.service->StatusUpdate.Raise();
  EXPECT_EQ(rig.console->events.size(), before);
}

TEST(LifecycleTest, SecondConstructorKeepsTheFirstObjectsAndDestructorReleases) {
  Rig rig;
  rig.Construct();
  auto otherConsole = std::make_shared<testing::RecordingConsole>();
  auto otherService = std::make_shared<testing::FakeDBUService>();
  // This second gConstructor is ignored, so the run below uses only the first console and service.
  rig.dbu->gConstructor(otherConsole, otherService);
  rig.dbu->gDBU(200121, 200122);
  EXPECT_FALSE(rig.console->events.empty());
  EXPECT_TRUE(otherConsole->events.empty());
  EXPECT_TRUE(otherService->log->empty());

  std::weak_ptr<testing::RecordingConsole> console = rig.console;
  std::weak_ptr<testing::FakeDBUService> service = rig.service;
  rig.console.reset();
  rig.service.reset();
  rig.platform->publics.clear();
  // With the test's own references gone, gDestructor must drop every remaining one: console,
  // service and each division expire.
  rig.dbu->gDestructor();
  EXPECT_TRUE(console.expired());
  EXPECT_TRUE(service.expired());
  for (const auto& d : rig.factory->made) EXPECT_TRUE(d.expired());
}

TEST(LifecycleTest, DestructorAfterPlTasksReleasesTheDiscoveryDivisions) {
  Rig rig;
  rig.Construct();
  EXPECT_EQ(rig.dbu->plTasks(200100), 22);
  ASSERT_EQ(rig.factory->made.size(), 5u);
  // After plTasks, the discovery divisions stay alive inside the driver until gDestructor.
  for (const auto& d : rig.factory->made) EXPECT_FALSE(d.expired());
  rig.dbu->gDestructor();
  for (const auto& d : rig.factory->made) EXPECT_TRUE(d.expired());
  // The count still includes this driver; it reaches 0 only when the object is destroyed, given no
  // other CDBUpdate is alive at this point.
  EXPECT_EQ(CDBUpdate::LiveObjects(), 1);
  rig.dbu.reset();
  EXPECT_EQ(CDBUpdate::LiveObjects(), 0);
}

}  // namespace
}  // namespace dbu
