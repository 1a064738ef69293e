// The script runner: splitting, the dbo rule, the collection and single-statement execution.
#include "component/scripts/script_runner.h"

#include <gtest/gtest.h>

#include <ostream>

#include "component/runtime/error.h"
#include "testing/fake_dbu_service.h"

namespace dbu {
namespace {

using Statements = std::vector<std::string>;

struct SplitCase {
  const char* sName;
  std::string sScript;
  Statements aExpected;
  std::string sMessage = "";  // the dbo message, empty when the rule holds
};

std::string DboMessage(const std::string& sLine) {
  return "In der Zeile \r\n" + sLine + "\r\nfehlt die DBO-Angabe!\r\n";
}

const SplitCase kSplitCases[] = {
    {"EmptyScript", "", {}},
    {"OnlyLineComments", "-- eins\r\n  -- zwei\r\n--- GO\r\n", {}},
    {"NoGoLastLineWithoutCrLf", "SELECT 1\r\nSELECT 2", {"SELECT 1\r\nSELECT 2"}},
    {"NoGoScriptEndsWithCrLf", "SELECT 1\r\nSELECT 2\r\n", {"SELECT 1\r\nSELECT 2\r\n"}},
    {"GoForms",
     "A\r\nGO\r\nB\r\n  go  \r\nC\r\nGo;\r\nD\r\nGO 5\r\nE\r\nGO-- weiter\r\nF\r\ngO\t\r\nG",
     {"A\r\n", "B\r\n", "C\r\n", "D\r\n", "E\r\n", "F\r\n", "G"}},
    {"GotoAndGoUnderscoreAreNoSeparators",
     "A\r\nGOTO Ende\r\nGO_1\r\nGOx\r\nB",
     {"A\r\nGOTO Ende\r\nGO_1\r\nGOx\r\nB"}},
    {"TextAfterLastGoIsFlushed", "A\r\nGO\r\nB", {"A\r\n", "B"}},
    {"ScriptEndingInGo", "A\r\nGO\r\n", {"A\r\n"}},
    {"LineCommentsDroppedTrailingCommentKept",
     "SELECT 1 -- Rest\r\n   -- ganz\r\n\t-- Tab\r\nSELECT 2",
     {"SELECT 1 -- Rest\r\nSELECT 2"}},
    {"GoInLineCommentSeparatesNothing", "A\r\n-- GO\r\nB", {"A\r\nB"}},
    {"BlockCommentDropsItsLinesWhole",
     "A\r\nSELECT 9 /* offen\r\nGO\r\nx */ SELECT 8\r\nB\r\nGO\r\nC",
     {"A\r\nB\r\n", "C"}},
    {"BlockCommentOnOneLineStays", "A /* kurz */ B\r\nGO", {"A /* kurz */ B\r\n"}},
    {"BlockStartBehindLineCommentIsNone", "A -- /* kein Block\r\nB", {"A -- /* kein Block\r\nB"}},
    {"LineCommentInsideBlockDoesNotEndIt", "/* a\r\n-- */\r\nB\r\nc */ C\r\nD", {"D"}},
    {"OpenBlockCommentDropsToTheEnd",
     "A\r\nGO\r\nB\r\n/* nie zu\r\nC\r\nGO\r\nD",
     {"A\r\n", "B\r\n"}},
    {"BlankOnlyLinesStayEmptyLinesDoNot",
     "A\r\n\r\nB\r\nGO\r\n   \r\nGO\r\nC",
     {"A\r\nB\r\n", "   \r\n", "C"}},
    {"TabsAndNoBreakSpacesBecomeBlanks",
     "SELECT\t'a\tb',\xC2\xA0N'x\xC2\xA0y'",
     {"SELECT 'a b', N'x y'"}},
    {"BareLfIsNoLineEnd", "SELECT 1\nGO\nSELECT 2", {"SELECT 1\nGO\nSELECT 2"}},
    {"BareLfScriptStartingWithComment", "-- Kommentar\nSELECT 1\nGO\n", {}},
    {"LoneCrIsNoLineEnd", "A\rGO\r\nB", {"A\rGO\r\nB"}},
    // The dbo rule.
    {"CreateProcedureWithoutOwnerIsRefused",
     "CREATE PROCEDURE spX AS SELECT 1",
     {},
     DboMessage("CREATE PROCEDURE spX AS SELECT 1")},
    {"RefusalKeepsEarlierStatementsDropsThePendingOne",
     "SELECT 1\r\nGO\r\nSELECT 2\r\ncreate view vX as select 1\r\nGO\r\nSELECT 3",
     {"SELECT 1\r\n"},
     DboMessage("create view vX as select 1")},
    {"MessageShowsTheLineAfterBlankReplacement",
     "CREATE TRIGGER\ttrX ON T",
     {},
     DboMessage("CREATE TRIGGER trX ON T")},
    {"RuleRunsBeforeTheBlockCommentTest",
     "CREATE FUNCTION fX() /* offen\r\n*/",
     {},
     DboMessage("CREATE FUNCTION fX() /* offen")},
    {"OwnerFormsAndOtherCreatesPass",
     "CREATE VIEW [dbo].[vA] AS SELECT 1\r\nGO\r\nCREATE PROCEDURE dbo.spB AS SELECT 1\r\nGO\r\n"
     "CREATE TABLE T (a int)\r\nGO\r\n  CREATE PROCEDURE spC AS SELECT 1\r\nGO\r\n"
     "CREATE  VIEW vD AS SELECT 1\r\nGO\r\nCREATE PROCEDURE spE AS SELECT 1 FROM tDbOwner",
     {"CREATE VIEW [dbo].[vA] AS SELECT 1\r\n", "CREATE PROCEDURE dbo.spB AS SELECT 1\r\n",
      "CREATE TABLE T (a int)\r\n", "  CREATE PROCEDURE spC AS SELECT 1\r\n",
      "CREATE  VIEW vD AS SELECT 1\r\n", "CREATE PROCEDURE spE AS SELECT 1 FROM tDbOwner"}},
    {"CommentedCreateIsNotChecked",
     "-- CREATE VIEW vX AS\r\n/*\r\nCREATE VIEW vY AS\r\n*/\r\nA",
     {"A"}},
};

void PrintTo(const SplitCase& c, std::ostream* os) {
  *os << c.sName;
}

class ScriptSplitTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(ScriptSplitTest, YieldsTheExpectedStatements) {
  const SplitCase& c = GetParam();
  auto log = std::make_shared<testing::CallLog>();
  auto service = std::make_shared<testing::FakeDBUService>(log);
  CScriptRunner runner;
  runner.poDBU(service);
  runner.pbSaveStatementsInCollection(true);
  std::string sMessage;
  const bool bResult = runner.gbStart(c.sScript, true, sMessage);

  ASSERT_NE(runner.poStatementsCollection(), nullptr) << "collecting creates the collection";
  Statements collected;
  for (int32_t i = 1; i <= runner.poStatementsCollection()->Count(); ++i) {
    collected.emplace_back(runner.poStatementsCollection()->Item(i));
  }
  EXPECT_EQ(collected, c.aExpected);
  EXPECT_EQ(sMessage, c.sMessage);
  EXPECT_EQ(bResult, c.sMessage.empty());
  EXPECT_TRUE(log->empty()) << "check-only executes nothing";

  // Executing splits alike and runs each statement in order (a blank-only statement would be
  // refused by the server as an empty command, so such scripts are only counted here).
  for (const std::string& s : c.aExpected) {
    if (s.find_first_not_of(" \r\n") == std::string::npos) return;
  }
  CScriptRunner executing;
  executing.poDBU(service);
  std::string sMessage2;
  executing.gbStart(c.sScript, false, sMessage2);
  testing::CallLog expectedCalls;
  for (const std::string& s : c.aExpected) expectedCalls.push_back("DBU.gExecute(" + s + ")");
  EXPECT_EQ(*log, expectedCalls);
  EXPECT_EQ(executing.poStatementsCollection(), nullptr) << "collecting is off by default";
}

INSTANTIATE_TEST_SUITE_P(Scripts, ScriptSplitTest, ::testing::ValuesIn(kSplitCases),
                         [](const auto& info) { return std::string(info.param.sName); });

TEST(ScriptRunnerTest, RepeatedStartsAppendUntilReset) {
  CScriptRunner runner;
  runner.pbSaveStatementsInCollection(true);
  EXPECT_EQ(runner.poStatementsCollection(), nullptr);
  std::string sMessage;
  runner.gbStart("A\r\nGO\r\nB", true, sMessage);
  runner.gbStart("C", true, sMessage);
  auto oCollection = runner.poStatementsCollection();
  ASSERT_NE(oCollection, nullptr);
  EXPECT_EQ(oCollection->Count(), 3);
  EXPECT_EQ(oCollection->Item(1), "A\r\n");
  EXPECT_EQ(oCollection->Item(3), "C");
  runner.gResetStatementsCollection();
  EXPECT_EQ(runner.poStatementsCollection(), nullptr);
  runner.gbStart("", true, sMessage);
  ASSERT_NE(runner.poStatementsCollection(), nullptr);
  EXPECT_EQ(runner.poStatementsCollection()->Count(), 0) << "an empty script: empty collection";
}

TEST(ScriptRunnerTest, SingleStatementsFromTheCollection) {
  auto log = std::make_shared<testing::CallLog>();
  auto service = std::make_shared<testing::FakeDBUService>(log);
  CScriptRunner runner;
  runner.poDBU(service);
  std::string sMessage = "alt";
  EXPECT_FALSE(runner.gbStartSingleScriptFromCollection(1, sMessage)) << "no collection";
  EXPECT_EQ(sMessage, "");

  runner.pbSaveStatementsInCollection(true);
  runner.gbStart("SELECT 1\r\nGO\r\n   \r\nGO\r\n  Update Statistics T  \r\nGO\r\nSELECT 4", true,
                 sMessage);
  ASSERT_EQ(runner.poStatementsCollection()->Count(), 4);
  service->FailAt("gExecute", 1, -2147217900, "Statistik gesperrt", "Statistics");
  service->FailAt("gExecute", 1, 50000, "Falsche Syntax", "SELECT 4");

  struct Step {
    int32_t lNumber;
    bool bResult;
    std::string sMessage;
  };
  const Step steps[] = {
      {1, true, ""},
      {2, true, ""},  // blank-only: the server has no command text (DB_E_NOCOMMAND)
      {3, true,
       "Fehler: Statistik gesperrt; Fehlernummer: -2147217900; Statement: "
       "Update Statistics T  \r\n"},
      {4, false, "Fehler: Falsche Syntax; Fehlernummer: 50000"},
      {0, false, "Fehler: Subscript out of range; Fehlernummer: 9"},
      {-1, false, "Fehler: Subscript out of range; Fehlernummer: 9"},
      {5, false, ""},
  };
  for (const Step& s : steps) {
    sMessage = "alt";
    EXPECT_EQ(runner.gbStartSingleScriptFromCollection(s.lNumber, sMessage), s.bResult)
        << s.lNumber;
    EXPECT_EQ(sMessage, s.sMessage) << s.lNumber;
  }
  EXPECT_EQ(*log, (testing::CallLog{"DBU.gExecute(SELECT 1\r\n)", "DBU.gExecute(   \r\n)",
                                    "DBU.gExecute(  Update Statistics T  \r\n)",
                                    "DBU.gExecute(SELECT 4)"}));
}

TEST(ScriptRunnerTest, FailingExecutionStopsTheScanAndCompletesTheSource) {
  auto log = std::make_shared<testing::CallLog>();
  auto service = std::make_shared<testing::FakeDBUService>(log);
  service->FailAt("gExecute", 2, 208, "Ungültiger Objektname 'T'.");
  CScriptRunner runner;
  runner.poDBU(service);
  runner.pbSaveStatementsInCollection(true);
  std::string sMessage;
  try {
    runner.gbStart("A\r\nGO\r\nB\r\nGO\r\nC", false, sMessage);
    FAIL() << "no error";
  } catch (const rt::RuntimeError& e) {
    EXPECT_EQ(e.lNumber, 208);
    EXPECT_EQ(e.sSource,
              "002001021901|XPDyDBU2001|DBUService.gExecute\r\nXPDyDBU2001.CScriptRunner.gbStart");
    EXPECT_EQ(e.sDescription, "Ungültiger Objektname 'T'.");
  }
  EXPECT_EQ(*log, (testing::CallLog{"DBU.gExecute(A\r\n)", "DBU.gExecute(B\r\n)"}));
  ASSERT_NE(runner.poStatementsCollection(), nullptr);
  EXPECT_EQ(runner.poStatementsCollection()->Count(), 1) << "the failing statement is not kept";
  EXPECT_EQ(sMessage, "");
}

TEST(ScriptRunnerTest, LargeScriptSplitsInOnePass) {
  // Many thousands of statements and one long statement: every line is accounted for.
  std::string sScript;
  const int kStatements = 20000;
  for (int i = 0; i < kStatements; ++i) sScript += "INSERT INTO T VALUES (1)\r\nGO\r\n";
  std::string sLong;
  for (int i = 0; i < 100000; ++i) sLong += "SELECT 1\r\n";
  sScript += sLong;
  CScriptRunner runner;
  runner.pbSaveStatementsInCollection(true);
  std::string sMessage;
  runner.gbStart(sScript, true, sMessage);
  ASSERT_EQ(runner.poStatementsCollection()->Count(), kStatements + 1);
  EXPECT_EQ(runner.poStatementsCollection()->Item(kStatements + 1), sLong);
}

}  // namespace
}  // namespace dbu
