// The accounting division: the depreciation flag (build 2), the stored workspaces (build 3) and
// the accrual description (build 21), against the recording service.
#include "component/divisions/cdbupdate_rewe.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include "testing/division_rig.h"
#include "testing/fake_dbu_service.h"
#include "testing/fakes.h"

namespace dbu {
namespace {

using testing::CallLog;

using ReweRig = testing::DivisionRig<CDBUpdate_Rewe>;

// The probe as the recording service logs it: "DBU.", the method name, then its arguments in
// parentheses.
const std::string kProbe =
    "DBU.gbRecordExists(SELECT TOP 1 AfAKonten_KeineKalkAfA FROM AfA_Konten)";
// The added field is logged as name:type:size:attribute:default:description, so the 0 after the
// type is the size the task leaves unset and the second 0 is its default.
const std::string kAddFlag =
    "DBU.gAddFields(AfA_Konten, [AfAKonten_KeineKalkAfA:4:0:2:0:1 = Konto nicht bei Kalk. AfA "
    "berücksichtigen])";
const std::string kDelete1 =
    "DBU.gExecute(DELETE FROM tWorkspaces WHERE App_Id = 1000034 and DokV_Key = 1 and "
    "CHARINDEX('Version',ConfigString) = 0)";
// Ends in ") " before the closing parenthesis because the task's statement ends with a space.
const std::string kDelete2 =
    "DBU.gExecute(DELETE FROM tWorkspaces WHERE tWorkspaces.ID_Dokument in ( SELECT "
    "DokumentInfo.DI_Id from DokumentInfo INNER JOIN Dokumentvorlagen ON DokumentInfo.DokV_ID = "
    "Dokumentvorlagen.DokV_Id Where (Dokumentvorlagen.App_Id = 1000034) And "
    "(Dokumentvorlagen.DokV_Key = 1) ) and CHARINDEX('Version',ConfigString) = 0 )";
const std::string kCheck = "DBU.gbFieldExists(tAbgrenzungen, dcBezeichnung)";
// The empty default slot between the attribute and the description is there because this task sets
// no default, unlike kAddFlag.
const std::string kAlter =
    "DBU.gAlterFields(tAbgrenzungen, [dcBezeichnung:14:250:2::Bezeichnung des "
    "Abgrenzungspostens])";
// The error source is the failing service call, CRLF, then this prefix and the name of the task
// whose handler caught the error.
const std::string kSrc = "XPDyDBU2001.CDBUpdate_Rewe.";

// Checks that each build's published task count matches the count given to mAddBuild, and that
// build 1 neither reports status nor calls the service.
TEST(ReweBuildPlanTest, TaskCountsAndMembers) {
  ReweRig rig;
  struct Case {
    int n;
    int32_t lTasks;
  } cases[] = {{1, 0}, {2, 1}, {3, 1}, {21, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(rig.division->mvGetProperty("plTasksBuild" + std::to_string(c.n)),
              rt::Variant::Long(c.lTasks))
        << c.n;
  }
  // Build 1: True, nothing else.
  EXPECT_TRUE(rig.Run(1));
  // Build 1's procedure only returns true, so not even a progress step "1" is raised.
  EXPECT_TRUE(rig.console.events.empty());
  EXPECT_TRUE(rig.log->empty());
}

// Each case: the database (and faults) before one build, the whole transcript after it.
struct BuildCase {
  const char* name;
  int n;
  // Prepares the fake service or console before the run; nullptr keeps the empty database, where
  // no call fails.
  std::function<void(ReweRig&)> arrange;
  bool bResult;
  // The complete service log in call order, so a call that should have been skipped shows up as an
  // extra entry.
  CallLog calls;
  // Console events: "3 text" is a status text, "1" a progress step, and "! 3" a status text the
  // console was set to refuse.
  std::vector<std::string> events;
  // The triple of a failed build (number 0: none).
  int32_t lNumber = 0;
  std::string sSource = {};
  std::string sDescription = {};
};

// gtest prints parameters through this, so a failing case is reported by its name alone.
void PrintTo(const BuildCase& c, std::ostream* os) {
  *os << c.name;
}

// Each status text is event 3, then the prefix the build procedure sets, a dash, and the table
// name the task passes to mRaiseTaskStatus.
const std::string kStatusAfa = "3 Aktualisiere Tabellen - AfA_Konten";
const std::string kStatusWs = "3 Aktualisiere Tabellen - tWorkspaces";
const std::string kStatusAbgr = "3 Aktualisiere Tabellen - tAbgrenzungen";

void WithAfaColumn(ReweRig& r) {
  r.service->AddTable("AfA_Konten", {"AfAKonten_KeineKalkAfA"});
}
// The fake's probe succeeds unless a failure is scheduled, so the missing column is shown by
// failing the first gbRecordExists call. gAddFields then finds the table and adds the column.
void WithoutAfaColumn(ReweRig& r) {
  r.service->AddTable("AfA_Konten", {"AfAKonten_Id"});
  r.service->FailAt("gbRecordExists", 1, -2147217900,
                    "Ungültiger Spaltenname 'AfAKonten_KeineKalkAfA'.");
}
void WithAbgrColumn(ReweRig& r) {
  r.service->AddTable("tAbgrenzungen", {"dcBezeichnung"});
}
// The column exists, so the check passes and gAlterFields is reached; its first call raises the
// given number with "Fehler <number>" as the description.
std::function<void(ReweRig&)> AlterFails(int32_t number) {
  return [number](ReweRig& r) {
    WithAbgrColumn(r);
    r.service->FailAt("gAlterFields", 1, number, "Fehler " + std::to_string(number));
  };
}
// The console's first event fails with the given number. The rig supplies the source and "Konsole
// nicht bereit" as the description.
std::function<void(ReweRig&)> ConsoleFails(int32_t number) {
  return [number](ReweRig& r) {
    r.console.iFailAt = 1;
    r.console.lFailNumber = number;
  };
}

// The status-failure cases show that in builds 2 and 3 the status text sits outside the task's
// handler: no service call happens and the source lacks the task's name.
const BuildCase kBuildCases[] = {
    // Build 2: the probe decides, its answer does not.
    {"ProbeRunsSoTheColumnExists", 2, WithAfaColumn, true, {kProbe}, {kStatusAfa, "1"}},
    {"ProbeFailsSoTheColumnIsAdded",
     2,
     WithoutAfaColumn,
     true,
     {kProbe, kAddFlag},
     {kStatusAfa, "1"}},
    {"ProbeAndAddFailWithoutTheTable",
     2,
     [](ReweRig& r) {
       // No table is set up: the failed probe leads to gAddFields, which fails with 50502 on the
       // missing table. That error is not tolerated here, so the task's handler adds its name to
       // the source.
       r.service->FailAt("gbRecordExists", 1, -2147217865, "Ungültiger Objektname");
     },
     false,
     {kProbe, kAddFlag},
     {kStatusAfa},
     50502,
     "DBUService.gAddFields\r\n" + kSrc + "mALTERTABLE_AfaKonten",
     "Die Tabelle AfA_Konten existiert nicht."},
    {"StatusTextFailsBeforeTheTasksHandler",
     2,
     ConsoleFails(50016),
     false,
     {},
     {"! 3"},
     50016,
     "MMCInterface.gSetStatusbar",
     "Konsole nicht bereit"},
    // Build 3: two deletions, no check, no count.
    {"DeletesWorkspaces", 3, nullptr, true, {kDelete1, kDelete2}, {kStatusWs, "1"}},
    {"SecondDeletionFails",
     3,
     [](ReweRig& r) { r.service->FailAt("gExecute", 2, -2147217900, "Sperre"); },
     false,
     {kDelete1, kDelete2},
     {kStatusWs},
     -2147217900,
     "DBUService.gExecute\r\n" + kSrc + "mDELETE_AutoOpAusgl_Works",
     "Sperre"},
    {"StatusTextOfDeletionFailsBeforeTheTasksHandler",
     3,
     ConsoleFails(5),
     false,
     {},
     {"! 3"},
     5,
     "MMCInterface.gSetStatusbar",
     "Konsole nicht bereit"},
    // Build 21: no column, no status text, still one step.
    {"MissingColumnChangesNothing", 21, nullptr, true, {kCheck}, {"1"}},
    {"ColumnIsRedefined", 21, WithAbgrColumn, true, {kCheck, kAlter}, {kStatusAbgr, "1"}},
    {"AlterObjectExistsTolerated",
     21,
     AlterFails(50016),
     true,
     {kCheck, kAlter},
     {kStatusAbgr, "1"}},
    {"AlterNoSuchTableTolerated",
     21,
     AlterFails(50502),
     true,
     {kCheck, kAlter},
     {kStatusAbgr, "1"}},
    {"AlterNoSuchColumnTolerated",
     21,
     AlterFails(50503),
     true,
     {kCheck, kAlter},
     {kStatusAbgr, "1"}},
    {"AlterIndexExistsFails",
     21,
     AlterFails(50504),
     false,
     {kCheck, kAlter},
     {kStatusAbgr},
     50504,
     "DBUService.gAlterFields\r\n" + kSrc + "mUPDATEFIELD_tAbgrenzungenV20_01_U3",
     "Fehler 50504"},
    {"AlterRefusedFails",
     21,
     AlterFails(-2147217900),
     false,
     {kCheck, kAlter},
     {kStatusAbgr},
     -2147217900,
     "DBUService.gAlterFields\r\n" + kSrc + "mUPDATEFIELD_tAbgrenzungenV20_01_U3",
     "Fehler -2147217900"},
    {"FailedCheckEndsTheTask",
     21,
     [](ReweRig& r) {
       // A check that fails with a tolerated number leaves bChecked false, so the task returns
       // before the status text. The build still succeeds and raises its step.
       WithAbgrColumn(r);
       // In this task 50016, 50502 and 50503 are skipped while 50504 is not, as the Alter cases
       // show; 91 in the next case is also outside that list.
       r.service->FailAt("gbFieldExists", 1, 50502, "Tabelle fehlt");
     },
     true,
     {kCheck},
     {"1"}},
    {"CheckFailingOtherwiseFails",
     21,
     [](ReweRig& r) { r.service->FailAt("gbFieldExists", 1, 91, "Objekt fehlt"); },
     false,
     {kCheck},
     {},
     91,
     "DBUService.gbFieldExists\r\n" + kSrc + "mUPDATEFIELD_tAbgrenzungenV20_01_U3",
     "Objekt fehlt"},
    {"FailedStatusTextGoesOnWithTheDefinition",
     21,
     [](ReweRig& r) {
       // A refused status text with a tolerated number is passed over inside ResumeNextOn, and the
       // column definition still follows.
       WithAbgrColumn(r);
       ConsoleFails(50503)(r);
     },
     true,
     {kCheck, kAlter},
     {"! 3", "1"}},
    {"StatusTextFailingOtherwiseCarriesTheTask",
     21,
     [](ReweRig& r) {
       WithAbgrColumn(r);
       // 5 is not tolerated, so the error leaves ResumeNextOn. Because this status text lies
       // inside the task's handler, the source gains the task's name, unlike builds 2 and 3.
       ConsoleFails(5)(r);
     },
     false,
     {kCheck},
     {"! 3"},
     5,
     "MMCInterface.gSetStatusbar\r\n" + kSrc + "mUPDATEFIELD_tAbgrenzungenV20_01_U3",
     "Konsole nicht bereit"},
};

class ReweBuildTest : public ::testing::TestWithParam<BuildCase> {};

TEST_P(ReweBuildTest, Transcript) {
  const BuildCase& c = GetParam();
  ReweRig rig;
  if (c.arrange) c.arrange(rig);
  // On a wrong result, vParam is printed to show the triple actually produced.
  EXPECT_EQ(rig.Run(c.n), c.bResult) << testing::Show(rig.vParam);
  EXPECT_EQ(*rig.log, c.calls);
  EXPECT_EQ(rig.console.events, c.events);
  if (c.bResult) {
    EXPECT_TRUE(rig.vParam.IsEmpty());
  } else {
    // Compares the number, the source and the description that the failed build left in vParam.
    rig.ExpectTriple(c.lNumber, c.sSource, c.sDescription);
  }
}

// Each instantiation is named after its case, so the names must stay valid test names and stay
// unique.
INSTANTIATE_TEST_SUITE_P(Cases, ReweBuildTest, ::testing::ValuesIn(kBuildCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Runs build 2 twice on one database to show that the add depends on the schema, not on a fixed
// failure.
TEST(ReweBuild2Test, AddedColumnIsSeenByASecondRun) {
  ReweRig rig;
  rig.service->AddTable("AfA_Konten", {"AfAKonten_Id"});
  // The fake's probe does not consult the schema: fail it only while the column is missing.
  rig.service->onCall = [&rig](const std::string& entry) {
    if (entry == kProbe && !rig.service->HasColumn("AfA_Konten", "AfAKonten_KeineKalkAfA")) {
      throw rt::RuntimeError(-2147217900, "DBUService.gbRecordExists", "Ungültiger Spaltenname");
    }
  };
  ASSERT_TRUE(rig.Run(2));
  ASSERT_TRUE(rig.Run(2));
  // The first run probes and adds; the second run's probe succeeds, so it adds nothing.
  EXPECT_EQ(*rig.log, (CallLog{kProbe, kAddFlag, kProbe}));
  // Each run raises its status text and one step, whether or not the column was added.
  EXPECT_EQ(rig.console.events, (std::vector<std::string>{kStatusAfa, "1", kStatusAfa, "1"}));
}

}  // namespace
}  // namespace dbu
