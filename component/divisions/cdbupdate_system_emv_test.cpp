// Build 22 of the System division: the extended-flag column, its client-field row and the
// disclosure credentials.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "testing/system_division_rig.h"

namespace dbu::system_test {
namespace {

using testing::CallLog;

const std::string kClientFieldQuery =
    "SELECT TOP 1 * FROM tEMVClientFields WHERE flEMVTable = 8 AND dcTmpTblField = "
    "'WJ_ErweiterteKKE_#typ##counter#'";
const std::string kClientFieldRow =
    "DBUPublics.gInsertFieldValues(tEMVClientFields, flEMVTable=8, dlClientType=6, dlPageKey=6, "
    "dlFieldSortnr=3810, dlFilter=8, dlListType=10, dbEMV=1, dbPflicht=0, "
    "dcFieldname=N'Kenner Erweiterte KKE', dcCaption=N'Erweiterte KKE', "
    "dcTmpTblField=N'WJ_ErweiterteKKE_#typ##counter#', dlSetupTyp=0)";
const std::string kNameQuery =
    "SELECT IDUserSettings,flMitarbeiter From tUserSettings WHERE dcSubKey = 'Offenlegung_Name' "
    "ORDER BY flMitarbeiter ASC,ddGeaendert DESC";
const std::string kPasswordQuery =
    "SELECT IDUserSettings,flMitarbeiter From tUserSettings WHERE dcSubKey = "
    "'Offenlegung_Passwort' ORDER BY flMitarbeiter ASC,ddGeaendert DESC";

std::string Detach(int lId) {
  return "DBU.gExecute(UPDATE tUserSettings SET flMitarbeiter = null WHERE IDUserSettings = " +
         std::to_string(lId) + ";)";
}

TEST(SystemBuild22Test, ColumnOnlyWhereMissingAndTheClientFieldRowOnce) {
  SystemFixture f;
  f.service->AddTable("tEMVReWeWJ", {"idEMVReWeWJ", "WJ_ErweiterteKKE"});
  f.service->AddTable("tEMVReWePJ", {"idEMVReWePJ"});
  EXPECT_TRUE(f.Run(22)) << f.Triple();
  EXPECT_EQ(*f.log,
            (CallLog{"DBU.gbFieldExists(tEMVReWeWJ, WJ_ErweiterteKKE)",
                     "DBU.gbFieldExists(tEMVReWePJ, WJ_ErweiterteKKE)",
                     "DBU.gAddFields(tEMVReWePJ, [WJ_ErweiterteKKE:20:0:2:0:Erweiterte KKE])",
                     "DBU.gbRecordExists(" + kClientFieldQuery + ")", kClientFieldRow,
                     "DBU.gbRecordExists(" + kNameQuery + ")",
                     "DBU.gbRecordExists(" + kPasswordQuery + ")"}));
  EXPECT_EQ(f.events, (std::vector<std::string>{"3 Aktualisiere Tabellen - tEMVReWeWJ", "1",
                                                "3 Aktualisiere Daten - tEMVClientFields", "1",
                                                "3 Aktualisiere Daten - tUserSettings", "1"}));

  // Second run: the database now has the row the first run wrote.
  f.service->AnswerExists(kClientFieldQuery, true);
  f.log->clear();
  EXPECT_TRUE(f.Run(22)) << f.Triple();
  EXPECT_EQ(*f.log, (CallLog{"DBU.gbFieldExists(tEMVReWeWJ, WJ_ErweiterteKKE)",
                             "DBU.gbFieldExists(tEMVReWePJ, WJ_ErweiterteKKE)",
                             "DBU.gbRecordExists(" + kClientFieldQuery + ")",
                             "DBU.gbRecordExists(" + kNameQuery + ")",
                             "DBU.gbRecordExists(" + kPasswordQuery + ")"}));
}

// A small tUserSettings: answers the two credential queries sorted as SQL Server sorts them
// (flMitarbeiter ascending with NULL first, then ddGeaendert descending) and applies the
// task's UPDATE statements.
struct Setting {
  int lId;
  std::string sKey;
  std::optional<int> lStaff;
  std::string sChanged;
};

struct UserSettings {
  UserSettings(testing::FakeDBUService& s, std::vector<Setting> r)
      : service(s), rows(std::move(r)) {
    Publish();
    service.onCall = [this](const std::string& entry) {
      const std::string kUpdate =
          "DBU.gExecute(UPDATE tUserSettings SET flMitarbeiter = null WHERE IDUserSettings = ";
      if (entry.rfind(kUpdate, 0) != 0) return;
      int lId = std::stoi(entry.substr(kUpdate.size()));
      for (Setting& r : rows) {
        if (r.lId == lId) r.lStaff.reset();
      }
      Publish();
    };
  }
  void Publish() {
    for (auto [key, query] : {std::pair{"Offenlegung_Name", kNameQuery},
                              std::pair{"Offenlegung_Passwort", kPasswordQuery}}) {
      std::vector<Setting> sorted;
      for (const Setting& r : rows) {
        if (r.sKey == key) sorted.push_back(r);
      }
      std::stable_sort(sorted.begin(), sorted.end(), [](const Setting& a, const Setting& b) {
        if (a.lStaff != b.lStaff) return a.lStaff < b.lStaff;  // nullopt first
        return a.sChanged > b.sChanged;
      });
      std::vector<std::vector<rt::Variant>> records;
      for (const Setting& r : sorted) {
        records.push_back({rt::Variant::Long(r.lId),
                           r.lStaff ? rt::Variant::Long(*r.lStaff) : rt::Variant::Null()});
      }
      service.AnswerExists(query, !records.empty());
      service.AnswerRows(query, records);
    }
  }
  std::optional<int> StaffOf(int lId) const {
    for (const Setting& r : rows) {
      if (r.lId == lId) return r.lStaff;
    }
    return std::nullopt;
  }
  testing::FakeDBUService& service;
  std::vector<Setting> rows;
};

TEST(SystemBuild22Test, OneCredentialRowPerKeyIsDetachedFromItsStaffMember) {
  SystemFixture f;
  UserSettings settings(*f.service, {{1, "Offenlegung_Name", 7, "2024-05-01"},
                                     {2, "Offenlegung_Name", 7, "2024-05-02"},
                                     {3, "Offenlegung_Name", 12, "2024-05-03"}});
  f.division->mChangeOffenlegungsZugangsDatenB22();
  EXPECT_EQ(*f.log, (CallLog{"DBU.gbRecordExists(" + kNameQuery + ")",
                             "DBU.gvGetRowsEx(" + kNameQuery + ", True)", Detach(2),
                             "DBU.gbRecordExists(" + kPasswordQuery + ")"}));
  EXPECT_EQ(settings.StaffOf(1), 7);
  EXPECT_EQ(settings.StaffOf(2), std::nullopt);
  EXPECT_EQ(settings.StaffOf(3), 12);

  // Now a row without staff member comes first: nothing more changes.
  f.log->clear();
  f.division->mChangeOffenlegungsZugangsDatenB22();
  EXPECT_TRUE(testing::Filter(*f.log, "DBU.gExecute").empty());
}

TEST(SystemBuild22Test, TheKeysAreHandledIndependently) {
  SystemFixture f;
  UserSettings settings(*f.service, {{4, "Offenlegung_Name", std::nullopt, "2024-01-01"},
                                     {5, "Offenlegung_Name", 3, "2024-06-01"},
                                     {6, "Offenlegung_Passwort", 9, "2024-06-01"},
                                     {7, "Offenlegung_Passwort", 2, "2023-01-01"}});
  f.division->mChangeOffenlegungsZugangsDatenB22();
  EXPECT_EQ(*f.log, (CallLog{"DBU.gbRecordExists(" + kNameQuery + ")",
                             "DBU.gvGetRowsEx(" + kNameQuery + ", True)",
                             "DBU.gbRecordExists(" + kPasswordQuery + ")",
                             "DBU.gvGetRowsEx(" + kPasswordQuery + ", True)", Detach(7)}));

  // A failing password update keeps the name row detached and reports the statement.
  SystemFixture g;
  g.service->AddTable("tEMVReWeWJ", {"WJ_ErweiterteKKE"});
  g.service->AddTable("tEMVReWePJ", {"WJ_ErweiterteKKE"});
  UserSettings other(*g.service, {{1, "Offenlegung_Name", 7, "2024-05-01"},
                                  {6, "Offenlegung_Passwort", 9, "2024-06-01"}});
  g.service->FailAt("gExecute", 2, -2147217900, "gesperrt");
  EXPECT_FALSE(g.Run(22));
  EXPECT_EQ(g.Triple(),
            "[-2147217900|DBUService.gExecute\r\nXPDyDBU2001.CDBUpdate_System."
            "mChangeOffenlegungsZugangsDatenB22|gesperrt\r\nUPDATE tUserSettings SET "
            "flMitarbeiter = null WHERE IDUserSettings = 6;]");
  EXPECT_EQ(testing::Filter(*g.log, "DBU.gExecute"), (CallLog{Detach(1), Detach(6)}));
  EXPECT_EQ(g.log->back(), Detach(6)) << "nothing after the failing statement";
  EXPECT_EQ(std::count(g.events.begin(), g.events.end(), "1"), 2);
}

TEST(SystemBuild22Test, AFailingFirstTaskEndsTheBuildBeforeAnyStep) {
  SystemFixture f;
  f.service->AddTable("tEMVReWeWJ", {"idEMVReWeWJ"});
  f.service->AddTable("tEMVReWePJ", {"idEMVReWePJ"});
  f.service->FailAt("gAddFields", 2, -2147217900, "Spalte passt nicht");
  EXPECT_FALSE(f.Run(22));
  EXPECT_EQ(f.Triple(),
            "[-2147217900|DBUService.gAddFields\r\nXPDyDBU2001.CDBUpdate_System."
            "mChangeTabletEMVReWeWJB22|Spalte passt nicht]");
  EXPECT_EQ(f.events, (std::vector<std::string>{"3 Aktualisiere Tabellen - tEMVReWeWJ"}));
  EXPECT_EQ(f.log->back(), "DBU.gAddFields(tEMVReWePJ, [WJ_ErweiterteKKE:20:0:2:0:Erweiterte KKE])")
      << "the later tasks did not run";
  EXPECT_TRUE(f.service->HasColumn("tEMVReWeWJ", "WJ_ErweiterteKKE")) << "the first column stays";
}

TEST(SystemBuild22Test, AnErrorInTheEmvHelperCarriesBothClassesInItsSource) {
  SystemFixture f;
  f.service->FailAt("gbRecordExists", 1, -2147217865, "Ungültiger Objektname 'tEMVClientFields'.",
                    "tEMVClientFields");
  f.division->SetActionPrefix("Aktualisiere Daten - ");
  EXPECT_EQ(ErrorOf([&] { f.division->mChangeDataEMVClientFieldsWjB22(); }),
            "-2147217865|002001021901|XPDyDBU2001|DBUService.gbRecordExists\r\n"
            "XPDyDBU2001.CEmvHelper.gbInsertDataClientFieldsPossible\r\n"
            "XPDyDBU2001.CDBUpdate_System.mChangeDataEMVClientFieldsWjB22|"
            "Ungültiger Objektname 'tEMVClientFields'.\r\n\r\n" +
                kClientFieldQuery);
}

}  // namespace
}  // namespace dbu::system_test
