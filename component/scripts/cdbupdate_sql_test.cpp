// The SQL script division: counting in both modes, the run's events, failures and warnings.
#include "component/scripts/cdbupdate_sql.h"

#include <gtest/gtest.h>

#include <map>

#include "testing/fake_dbu_service.h"
#include "testing/fakes.h"

namespace dbu {
namespace {

// Scripts of a test: resource name -> Windows-1252 bytes.
using Scripts = std::map<std::string, std::string>;

res::ResourceFinder FinderOf(std::shared_ptr<const Scripts> scripts) {
  return [scripts](std::string_view sType, std::string_view sName,
                   int32_t lLanguage) -> std::optional<std::span<const uint8_t>> {
    if (sType != "CUSTOM" || lLanguage != 1033) return std::nullopt;
    auto it = scripts->find(std::string(sName));
    if (it == scripts->end()) return std::nullopt;
    return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(it->second.data()),
                                    it->second.size());
  };
}

struct Division {
  // With no scripts given, the division uses the embedded ones.
  explicit Division(std::shared_ptr<const Scripts> scripts = nullptr, bool bConstruct = true)
      : log(std::make_shared<testing::CallLog>()),
        platform(std::make_shared<testing::FakePlatform>(log)),
        service(std::make_shared<testing::FakeDBUService>(log)),
        sql(scripts ? std::make_shared<CDBUpdate_SQL>(platform, FinderOf(scripts))
                    : std::make_shared<CDBUpdate_SQL>(platform)) {
    sub = sql->evSetStatusbar.Subscribe(
        [this](int32_t code, const rt::Variant& v) { console.gSetStatusbar(code, v); });
    if (bConstruct) sql->fConstructor(service);
  }
  testing::CallLog Executed() const { return testing::Filter(*log, "DBU.gExecute"); }

  std::shared_ptr<testing::CallLog> log;
  std::shared_ptr<testing::FakePlatform> platform;
  std::shared_ptr<testing::FakeDBUService> service;
  std::shared_ptr<CDBUpdate_SQL> sql;
  testing::RecordingConsole console;
  rt::Subscription sub;
};

// Four statements; "ä" is the single byte 0xE4, as in the shipped scripts.
const std::string kFour =
    "-- Kopf\r\nUPDATE T SET a = 1\r\nGO\r\nUPDATE T SET b = 'K\xE4se'\r\nGO\r\n"
    "UPDATE T SET c = 3\r\nGO\r\nUPDATE T SET d = 4";

std::shared_ptr<const Scripts> FourStatements() {
  return std::make_shared<const Scripts>(Scripts{{"DBU200199", kFour}});
}

void ExpectError(const std::function<void()>& f, int32_t lNumber, const std::string& sSource,
                 const std::string& sDescription) {
  try {
    f();
    ADD_FAILURE() << "no error raised";
  } catch (const rt::RuntimeError& e) {
    EXPECT_EQ(e.lNumber, lNumber);
    EXPECT_EQ(e.sSource, sSource);
    EXPECT_EQ(e.sDescription, sDescription);
  }
}

struct CountCase {
  const char* sVersion;
  bool bCheckOnly;
  int32_t lExpected;
};

TEST(SQLDivisionTest, CountsTheEmbeddedScriptsInBothModes) {
  const CountCase cases[] = {
      {"200103", true, 1},  {"200103", false, 4},  // a script of four statements
      {"200101", true, 1},  {"200101", false, 0},  // the template: exists, nothing to run
      {"200107", true, 0},  {"200107", false, 0},  // no script
      {"200122", false, 6}, {"200122", true, 1},
  };
  Division d;
  for (const CountCase& c : cases) {
    EXPECT_EQ(d.sql->plTasksBuild(c.sVersion, c.bCheckOnly), c.lExpected)
        << c.sVersion << " " << c.bCheckOnly;
  }
  EXPECT_EQ(*d.log, testing::CallLog{"DBUPublics.gConstructor()"}) << "counting runs nothing";
  EXPECT_TRUE(d.console.events.empty());
}

TEST(SQLDivisionTest, UnconstructedDivisionAnswersTheCheckFromTheResourceAlone) {
  Division d(nullptr, false);
  EXPECT_EQ(d.sql->plTasksBuild("200103", true), 1);
  EXPECT_EQ(d.sql->plTasksBuild("200101", true), 1);
  EXPECT_EQ(d.sql->plTasksBuild("200120", true), 0);
  EXPECT_EQ(d.sql->plTasksBuild("200120", false), 0);
  ExpectError([&] { d.sql->plTasksBuild("200103", false); }, 91,
              "XPDyDBU2001\r\nXPDyDBU2001.CDBUpdate_SQL.plTasksBuild(200103)",
              "Object variable or With block variable not set");
}

// The plan's statements: split as plTasksBuild counts them, by an unconstructed division, with
// nothing run and nothing kept for gUpdateBuild.
TEST(SQLDivisionTest, StatementsOfAScriptWithoutRunningIt) {
  Division unbound(FourStatements(), false);
  testing::CallLog planned;
  for (const auto& statement : unbound.sql->psStatements("200199")) {
    planned.push_back("DBU.gExecute(" + statement + ")");
  }
  Division run(FourStatements());
  ASSERT_EQ(run.sql->plTasksBuild("200199", false), 4);
  run.sql->gUpdateBuild("200199");
  EXPECT_EQ(planned, run.Executed()) << "the statements the run sends";
  EXPECT_TRUE(unbound.sql->psStatements("200107").empty()) << "no script";
  EXPECT_TRUE(unbound.log->empty());
  Division embedded(nullptr, false);
  Division counted;
  for (const char* version : {"200101", "200102", "200103", "200121", "200122"}) {
    EXPECT_EQ(static_cast<int32_t>(embedded.sql->psStatements(version).size()),
              counted.sql->plTasksBuild(version, false))
        << version;
  }
  EXPECT_TRUE(counted.Executed().empty());
  EXPECT_TRUE(counted.console.events.empty());
}

TEST(SQLDivisionTest, RunsEachStatementWithDetailAndStep) {
  Division d(FourStatements());
  ASSERT_EQ(d.sql->plTasksBuild("200199", false), 4);
  d.sql->gUpdateBuild("200199");
  EXPECT_EQ(d.console.events,
            (std::vector<std::string>{"3 SQL-Update 200199 (Statement 1 von 4)", "1",
                                      "3 SQL-Update 200199 (Statement 2 von 4)", "1",
                                      "3 SQL-Update 200199 (Statement 3 von 4)", "1",
                                      "3 SQL-Update 200199 (Statement 4 von 4)", "1"}));
  EXPECT_EQ(*d.log,
            (testing::CallLog{"DBUPublics.gConstructor()", "DBU.gExecute(UPDATE T SET a = 1\r\n)",
                              "DBU.gExecute(UPDATE T SET b = 'Käse'\r\n)",
                              "DBU.gExecute(UPDATE T SET c = 3\r\n)",
                              "DBU.gExecute(UPDATE T SET d = 4)"}));
}

TEST(SQLDivisionTest, RunsTheEmbeddedFourStatementScript) {
  Division d;
  ASSERT_EQ(d.sql->plTasksBuild("200103", false), 4);
  d.sql->gUpdateBuild("200103");
  EXPECT_EQ(d.console.events,
            (std::vector<std::string>{"3 SQL-Update 200103 (Statement 1 von 4)", "1",
                                      "3 SQL-Update 200103 (Statement 2 von 4)", "1",
                                      "3 SQL-Update 200103 (Statement 3 von 4)", "1",
                                      "3 SQL-Update 200103 (Statement 4 von 4)", "1"}));
  EXPECT_EQ(d.Executed().size(), 4u);
}

TEST(SQLDivisionTest, NothingToRunWithoutScriptOrForTheTemplate) {
  for (const char* sVersion : {"200101", "200107"}) {
    Division d;
    EXPECT_EQ(d.sql->plTasksBuild(sVersion, false), 0);
    d.sql->gUpdateBuild(sVersion);
    EXPECT_TRUE(d.console.events.empty()) << sVersion;
    EXPECT_TRUE(d.Executed().empty()) << sVersion;
  }
  // A check for another version drops the counted statements: the run finds nothing.
  Division d;
  ASSERT_EQ(d.sql->plTasksBuild("200103", false), 4);
  EXPECT_EQ(d.sql->plTasksBuild("200104", true), 1);
  d.sql->gUpdateBuild("200103");
  EXPECT_TRUE(d.console.events.empty());
}

TEST(SQLDivisionTest, FailingSecondStatementEndsTheRunWithError50001) {
  Division d(FourStatements());
  d.service->FailAt("gExecute", 2, -2147217900, "Ungültiger Spaltenname 'b'.");
  ASSERT_EQ(d.sql->plTasksBuild("200199", false), 4);
  ExpectError([&] { d.sql->gUpdateBuild("200199"); }, 50001,
              "mImportSQLScripts\r\nXPDyDBU2001.CDBUpdate_SQL.gUpdateBuild(200199)",
              "Fehler bei gUpdateBuild(200199): Fehler: Ungültiger Spaltenname 'b'.; "
              "Fehlernummer: -2147217900\r\n Statement: UPDATE T SET b = 'Käse'\r\n");
  EXPECT_EQ(d.console.events,
            (std::vector<std::string>{"3 SQL-Update 200199 (Statement 1 von 4)", "1",
                                      "3 SQL-Update 200199 (Statement 2 von 4)"}));
  EXPECT_EQ(d.Executed(), (testing::CallLog{"DBU.gExecute(UPDATE T SET a = 1\r\n)",
                                            "DBU.gExecute(UPDATE T SET b = 'Käse'\r\n)"}));
}

TEST(SQLDivisionTest, FailingUpdateStatisticsIsAWarningAndTheRunGoesOn) {
  auto scripts = std::make_shared<const Scripts>(
      Scripts{{"DBU200198", "UPDATE STATISTICS dbo.T\r\nGO\r\n\r\nGO\r\nSELECT 2"}});
  Division d(scripts);
  d.service->FailAt("gExecute", 1, 2706, "Tabelle 'T' fehlt.");
  ASSERT_EQ(d.sql->plTasksBuild("200198", false), 2);
  d.sql->gUpdateBuild("200198");
  EXPECT_EQ(d.console.events,
            (std::vector<std::string>{
                "3 SQL-Update 200198 (Statement 1 von 2)",
                "5 [CDBUpdate_SQL.gUpdateBuild(200198)|#WARNUNG#Fehler: Tabelle 'T' fehlt.; "
                "Fehlernummer: 2706; Statement: UPDATE STATISTICS dbo.T\r\n|--> WARNUNG]",
                "1", "3 SQL-Update 200198 (Statement 2 von 2)", "1"}));
  EXPECT_EQ(d.Executed(), (testing::CallLog{"DBU.gExecute(UPDATE STATISTICS dbo.T\r\n)",
                                            "DBU.gExecute(SELECT 2)"}));
}

TEST(SQLDivisionTest, ScriptBreakingTheDboRuleFailsTheCount) {
  auto scripts = std::make_shared<const Scripts>(
      Scripts{{"DBU200197", "SELECT 1\r\nGO\r\nCREATE VIEW vX AS SELECT 1\r\nGO\r\nSELECT 3"}});
  Division d(scripts);
  ExpectError([&] { d.sql->plTasksBuild("200197", false); }, 50001,
              "mImportSQLScripts\r\nXPDyDBU2001.CDBUpdate_SQL.plTasksBuild(200197)",
              "Fehler bei plTasksBuild(200197): In der Zeile \r\nCREATE VIEW vX AS SELECT 1\r\n"
              "fehlt die DBO-Angabe!\r\n");
  d.sql->gUpdateBuild("200197");
  EXPECT_TRUE(d.Executed().empty()) << "no part of the script runs";
  EXPECT_EQ(d.sql->plTasksBuild("200197", true), 1) << "the script still exists";
}

TEST(SQLDivisionTest, LoaderErrorsOtherThanNotFoundAreRaised) {
  auto log = std::make_shared<testing::CallLog>();
  auto platform = std::make_shared<testing::FakePlatform>(log);
  CDBUpdate_SQL sql(
      platform,
      [](std::string_view, std::string_view, int32_t) -> std::optional<std::span<const uint8_t>> {
        throw rt::RuntimeError(7, "Loader", "Out of memory");
      });
  ExpectError([&] { sql.plTasksBuild("200103", true); }, 7,
              "Loader\r\nXPDyDBU2001.CDBUpdate_SQL.mbLoadResourceData\r\n"
              "XPDyDBU2001.CDBUpdate_SQL.plTasksBuild(200103)",
              "Out of memory");
}

TEST(SQLDivisionTest, DestructorReleasesTheRunner) {
  Division d(FourStatements());
  ASSERT_EQ(d.sql->plTasksBuild("200199", false), 4);
  d.sql->fDestructor();
  ExpectError([&] { d.sql->gUpdateBuild("200199"); }, 91,
              "XPDyDBU2001\r\nXPDyDBU2001.CDBUpdate_SQL.gUpdateBuild(200199)",
              "Object variable or With block variable not set");
  EXPECT_TRUE(d.Executed().empty());
}

}  // namespace
}  // namespace dbu

namespace dbu {
namespace {

// A script resource of many megabytes (about 24 MB, 20 000 statements with long comments and
// literals) is counted and run statement by statement like any other.
TEST(SQLDivisionTest, AScriptOfManyMegabytesIsCountedAndRun) {
  std::string script;
  const std::string comment = "-- " + std::string(1000, 'k') + "\r\n";
  const std::string literal(150, 'x');
  for (int i = 1; i <= 20000; ++i) {
    script += comment;
    script += "UPDATE T SET a = '" + literal + "' WHERE id = " + std::to_string(i) + "\r\nGO\r\n";
  }
  ASSERT_GT(script.size(), 20u * 1000 * 1000);
  auto scripts = std::make_shared<const Scripts>(Scripts{{"DBU200199", script}});
  Division d(scripts);
  ASSERT_EQ(d.sql->plTasksBuild("200199", false), 20000);
  d.sql->gUpdateBuild("200199");
  testing::CallLog executed = d.Executed();
  ASSERT_EQ(executed.size(), 20000u);
  EXPECT_EQ(executed.back(),
            "DBU.gExecute(UPDATE T SET a = '" + literal + "' WHERE id = 20000\r\n)");
  EXPECT_EQ(d.console.events.back(), "1");
}

}  // namespace
}  // namespace dbu
