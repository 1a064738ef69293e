// Build 3 of the System division: the team-1 right and the administrators' rights.
#include <gtest/gtest.h>

#include <algorithm>

#include "testing/system_division_rig.h"

namespace dbu::system_test {
namespace {

using testing::CallLog;

const std::string kTeamQuery = "SELECT * FROM BRRecht WHERE Re_TmId = 1 AND Re_RfId = 91";
const std::string kStaffQuery =
    "SELECT Ps_Id FROM Personalie INNER JOIN Mitarbeiter_Zeit_v4 ON Mitarbeiter_Zeit_v4.Pl_Id = "
    "Personalie.Pl_Id WHERE dlType <> 8";
const std::string kCentralQuery =
    "SELECT Akten.Ps_Id FROM Akten INNER JOIN Aktenvorlagen_Namen ON Akten.AVN_Id = "
    "Aktenvorlagen_Namen.AVN_Id WHERE Aktenvorlagen_Namen.AVN_Aktentyp = 4";
const std::string kDokvorlage =
    "DBUPublics.gbGetDokvorlageId(34, 1, 0, XPDyDBU2001.CDBUpdate_System.mChangeDataBRRechtB21, "
    "Mitarbeiterliste, )";

// The administrator query for staff member 11, central-file person 500 and template 77.
const std::string kAdminQuery11 =
    "SELECT Re_ID FROM BRRecht WHERE dbDefaultRight = 0 AND dlDeleteFlag = 0 AND ((Re_PsIdMa = "
    "11) AND ((Re_RaId = 7 AND Re_Zugriff = 1 AND Re_Aenderung = 1 AND Re_PsIdMaKa = 500) OR "
    "(Re_RaId = 8 AND flDokvorlage = 77 AND Re_Zugriff = 1 AND Re_Aenderung = 1 AND Re_PsIdMaKa "
    "= 500) OR (Re_RaId = 5 AND Re_DbId = 3 AND Re_Zugriff = 1 AND Re_Aenderung = 1) )) ORDER BY "
    "Re_PsIdMa";

std::string AdminQuery(int lPsId) {
  std::string s = kAdminQuery11;
  return s.replace(s.find("Re_PsIdMa = 11"), 14, "Re_PsIdMa = " + std::to_string(lPsId));
}
std::string ExistsQuery(int lPsId) {
  return "SELECT * FROM BRRecht WHERE Re_PsIdMa = " + std::to_string(lPsId) +
         " AND Re_RaId = 4 AND Re_RfId = 91";
}
std::string AdminRow(int lId, int lPsId) {
  return "DBUPublics.gInsertFieldValues(BRRecht, Re_Id=" + std::to_string(lId) +
         ", Re_RaId=4, Re_PsIdMa=" + std::to_string(lPsId) +
         ", Re_RfId=91, Re_Zugriff=1, Re_Neuanlage=1, Re_Aenderung=1, Re_Loeschen=1, "
         "dbDefaultRight=0)";
}

// n rights rows of a staff member, as the administrator query returns them.
void AnswerRights(testing::FakeDBUService& s, int lPsId, int n) {
  std::vector<std::vector<rt::Variant>> rows;
  for (int i = 0; i < n; ++i) rows.push_back({rt::Variant::Long(1000 + i)});
  s.AnswerRows("(Re_PsIdMa = " + std::to_string(lPsId) + ")", rows);
}

TEST(SystemBuild3Test, TeamRightIsWrittenOnceAboveTheGreatestKey) {
  SystemFixture f;
  f.service->SetMaxId("BRRecht", "Re_Id", 200);
  EXPECT_TRUE(f.Run(3)) << f.Triple();
  EXPECT_EQ(*f.log,
            (CallLog{"DBU.gbRecordExists(" + kTeamQuery + ")", "DBU.glGetMaxId(BRRecht, Re_Id)",
                     "DBUPublics.gInsertFieldValues(BRRecht, Re_Id=201, Re_RaId=4, "
                     "Re_TmId=1, Re_RfId=91, Re_Zugriff=2, Re_Neuanlage=2, "
                     "Re_Aenderung=2, Re_Loeschen=2, dbDefaultRight=0)",
                     "DBU.gvGetRows(" + kStaffQuery + ")"}));
  EXPECT_EQ(f.events, (std::vector<std::string>{"3 Aktualisiere Daten - BRRecht", "1",
                                                "3 Aktualisiere Daten - BRRecht", "1"}));

  // Any row of team 1 for function 91 counts: nothing is written.
  f.log->clear();
  f.service->AnswerExists(kTeamQuery, true);
  f.division->mChangeDataBRRechtB3();
  EXPECT_EQ(*f.log, (CallLog{"DBU.gbRecordExists(" + kTeamQuery + ")"}));
}

TEST(SystemBuild3Test, AdministratorsAreThoseWithExactlyThreeRightsAndGetConsecutiveKeys) {
  SystemFixture f;
  f.service->AnswerExists(kTeamQuery, true);
  f.service->SetMaxId("BRRecht", "Re_Id", 200);
  f.service->AnswerRows(kStaffQuery, {{rt::Variant::Long(11)},
                                      {rt::Variant("12")},
                                      {rt::Variant::Long(13)},
                                      {rt::Variant::Long(14)},
                                      {rt::Variant("15 Altbestand")}});
  f.service->AnswerValue(kCentralQuery, rt::Variant::Long(500));
  AnswerRights(*f.service, 11, 3);
  AnswerRights(*f.service, 12, 2);  // too few
  AnswerRights(*f.service, 13, 4);  // too many (a second area-5 row)
  AnswerRights(*f.service, 14, 3);  // administrator who has the right already
  AnswerRights(*f.service, 15, 3);
  f.service->AnswerExists(ExistsQuery(14), true);

  EXPECT_TRUE(f.Run(3)) << f.Triple();
  EXPECT_EQ(*f.log, (CallLog{
                        "DBU.gbRecordExists(" + kTeamQuery + ")",
                        "DBU.gvGetRows(" + kStaffQuery + ")",
                        "DBU.gvGetValue(" + kCentralQuery + ")",
                        kDokvorlage,
                        "DBU.glGetMaxId(BRRecht, Re_Id)",
                        "DBU.gvGetRows(" + kAdminQuery11 + ")",
                        "DBU.gbRecordExists(" + ExistsQuery(11) + ")",
                        AdminRow(201, 11),
                        "DBU.gvGetRows(" + AdminQuery(12) + ")",
                        "DBU.gvGetRows(" + AdminQuery(13) + ")",
                        "DBU.gvGetRows(" + AdminQuery(14) + ")",
                        "DBU.gbRecordExists(" + ExistsQuery(14) + ")",
                        "DBU.gvGetRows(" + AdminQuery(15) + ")",
                        "DBU.gbRecordExists(" + ExistsQuery(15) + ")",
                        AdminRow(202, 15),
                    }));
}

struct StopCase {
  const char* sName;
  bool bStaff;
  rt::Variant vCentral;
  bool bTemplate;
  size_t lCalls;  // calls of the second task before it stops
};

TEST(SystemBuild3Test, WithoutStaffCentralFileOrTemplateNothingIsWrittenAndNoErrorRaised) {
  const StopCase kCases[] = {
      {"no staff", false, rt::Variant::Long(500), true, 1},
      {"no central file", true, rt::Variant(), true, 2},
      {"central file person NULL", true, rt::Variant::Null(), true, 2},
      {"central file person 0", true, rt::Variant("0"), true, 2},
      {"central file person not a number", true, rt::Variant("keine"), true, 2},
      {"no template", true, rt::Variant::Long(500), false, 3},
  };
  const CallLog kAll = {"DBU.gvGetRows(" + kStaffQuery + ")",
                        "DBU.gvGetValue(" + kCentralQuery + ")", kDokvorlage};
  for (const StopCase& c : kCases) {
    SystemFixture f;
    f.service->AnswerExists(kTeamQuery, true);
    if (c.bStaff) f.service->AnswerRows(kStaffQuery, {{rt::Variant::Long(11)}});
    f.service->AnswerValue(kCentralQuery, c.vCentral);
    AnswerRights(*f.service, 11, 3);
    f.Publics().bDokvorlageFound = c.bTemplate;
    EXPECT_TRUE(f.Run(3)) << c.sName << ": " << f.Triple();
    CallLog expected = {"DBU.gbRecordExists(" + kTeamQuery + ")"};
    expected.insert(expected.end(), kAll.begin(), kAll.begin() + static_cast<long>(c.lCalls));
    EXPECT_EQ(*f.log, expected) << c.sName;
    EXPECT_EQ(f.events.size(), 4u) << c.sName;
  }
}

struct FailCase {
  const char* sOperation;
  int nth;
  std::string sTriple;
};

TEST(SystemBuild3Test, FailuresEndTheBuildWithEveryProcedureInTheSourceChain) {
  const std::string kLine = "\r\nXPDyDBU2001.CDBUpdate_System.";
  const FailCase kCases[] = {
      {"gbRecordExists", 1,
       "[-2147217900|DBUService.gbRecordExists" + kLine + "mChangeDataBRRechtB3|kaputt\r\n" +
           kTeamQuery + "]"},
      {"gvGetValue", 1,
       "[-2147217900|DBUService.gvGetValue" + kLine + "mlGetPsIDZentralakteB3" + kLine +
           "mChangeDataSetPortalAdminB3|kaputt\r\n" + kStaffQuery + "]"},
      {"gvGetRows", 2,
       "[-2147217900|DBUService.gvGetRows" + kLine + "mbIsAdminB3" + kLine +
           "mChangeDataSetPortalAdminB3|kaputt\r\n" + kStaffQuery + "]"},
      {"gbRecordExists", 2,
       "[-2147217900|DBUService.gbRecordExists" + kLine + "mChangeDataSetPortalAdminB3|kaputt\r\n" +
           ExistsQuery(11) + "]"},
  };
  for (const FailCase& c : kCases) {
    SystemFixture f;
    f.service->AnswerRows(kStaffQuery, {{rt::Variant::Long(11)}});
    f.service->AnswerValue(kCentralQuery, rt::Variant::Long(500));
    AnswerRights(*f.service, 11, 3);
    f.service->FailAt(c.sOperation, c.nth, -2147217900, "kaputt");
    EXPECT_FALSE(f.Run(3)) << c.sOperation;
    EXPECT_EQ(f.Triple(), c.sTriple);
    // The failing task's step is not raised.
    size_t lSteps = std::count(f.events.begin(), f.events.end(), "1");
    EXPECT_EQ(lSteps, c.nth == 1 && std::string(c.sOperation) == "gbRecordExists" ? 0u : 1u)
        << c.sOperation;
  }
}

TEST(SystemBuild3Test, AKeyBeyondTheLongRangeIsAnOverflowNotAWrap) {
  SystemFixture f;
  f.service->SetMaxId("BRRecht", "Re_Id", 2147483647);
  EXPECT_FALSE(f.Run(3));
  EXPECT_EQ(f.Triple(),
            "[6|XPDyDBU2001\r\nXPDyDBU2001.CDBUpdate_System.mChangeDataBRRechtB3|Overflow\r\n" +
                kTeamQuery + "]");
  EXPECT_TRUE(testing::Filter(*f.log, "DBUPublics.gInsertFieldValues").empty());
}

}  // namespace
}  // namespace dbu::system_test
