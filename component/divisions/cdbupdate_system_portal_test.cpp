// Build 21 of the System division: the table PortalMsgStatus and what 50504 / 50016 do at each
// of its statements.
#include <gtest/gtest.h>

#include "platform/base/file_system.h"
#include "platform/base/ini_tools.h"
#include "testing/system_division_rig.h"
#include "testing/temp_dir.h"

namespace dbu::system_test {
namespace {

using testing::CallLog;

const std::string kCreate =
    "DBU.gCreateDbTable(PortalMsgStatus, 20.01 TAVERON LinkDesk Message-Stati (IK), ["
    "idPortalMsgStatus:4:0:5::, "
    "MsgGuid:10:40:2::GUID der Message, "
    "dlMsgTyp:4:0:2::Typ der Message, z.B. Kommunikation, "
    "flIdMandant:4:0:2::Ps-Id des Mandanten, "
    "ddtGelesen:8:0:1::letztes Datum 'gelesen am', "
    "flIdMitGelesen:4:0:1::Ps-Id des Mitarbeiters, der die Kommunikation zuletzt gelesen hat, "
    "ddtBeantwortet:8:0:1::letztes Datum 'beantwortet am', "
    "flIdMitBeantwortet:4:0:1::Ps-Id des Mitarbeiters, der die Kommunikation zuletzt beantwortet "
    "hat, "
    "ddtGeloescht:8:0:1::Datum 'gelöscht am', "
    "flIdMitGeloescht:4:0:1::Ps-Id des Mitarbeiters, der die Kommunikation gelöscht hat, "
    "ddtGespeichert:8:0:1::letztes Speicherdatum (Ablage in Akte, Speichern unter), "
    "flIdMitGespeichert:4:0:1::Ps-Id des Mitarbeiters, der die Kommunikation zuletzt gespeichert "
    "hat, "
    "ddtArchivDocuware:8:0:1::letztes Docuware-Archivierung, "
    "flIdMitArchivDocuware:4:0:1::Ps-Id des Mitarbeiters, der die Kommunikation zuletzt in "
    "Docuware hat, "
    "ddtArchivKwp:8:0:1::letztes KWP-Archivierung, "
    "flIdMitArchivKwp:4:0:1::Ps-Id des Mitarbeiters, der die Kommunikation zuletzt in KWP hat, "
    "dlKennzeichnungsStatus:2:0:2:0:Nachverfolgung, erledigt usw., "
    "ddtKennzeichnungsStatus:8:0:1::Datum KennzeichnungsStatus, "
    "flIdMitKennz:4:0:1::Ps-Id des Mitarbeiters, der den Status gesetzt hat])";

const std::string kExists = "DBU.gbFieldExists(PortalMsgStatus, idPortalMsgStatus)";
const std::string kRegister = "DBUPublics.gRegisterTable(System, PortalMsgStatus, 0)";
const CallLog kIndexes = {
    "DBU.gCreateIndex(PortalMsgStatus, [idPortalMsgStatus/0], 2)",
    "DBU.gCreateIndex(PortalMsgStatus, [dlMsgTyp/0], 0)",
    "DBU.gCreateIndex(PortalMsgStatus, [flIdMandant/0], 0)",
    "DBU.gCreateIndex(PortalMsgStatus, [MsgGuid/0], 0)",
};
const CallLog kRelations = {
    "DBU.gCreateForeignKey(Person_v4, PortalMsgStatus, Ps_Id, flIdMandant, 4)",
    "DBU.gCreateForeignKey(Person_v4, PortalMsgStatus, Ps_Id, flIdMitGelesen, 2)",
    "DBU.gCreateForeignKey(Person_v4, PortalMsgStatus, Ps_Id, flIdMitBeantwortet, 2)",
    "DBU.gCreateForeignKey(Person_v4, PortalMsgStatus, Ps_Id, flIdMitGeloescht, 2)",
    "DBU.gCreateForeignKey(Person_v4, PortalMsgStatus, Ps_Id, flIdMitGespeichert, 2)",
    "DBU.gCreateForeignKey(Person_v4, PortalMsgStatus, Ps_Id, flIdMitArchivDocuware, 2)",
    "DBU.gCreateForeignKey(Person_v4, PortalMsgStatus, Ps_Id, flIdMitArchivKwp, 2)",
    "DBU.gCreateForeignKey(Person_v4, PortalMsgStatus, Ps_Id, flIdMitKennz, 2)",
};
const std::string kConversation = "DBU.gbFieldExists(PortalConversation, idConversation)";
const std::string kDrop = "DBU.gDropTable(PortalConversation)";

CallLog Sequence(bool bCreate, bool bDrop) {
  CallLog s = {kExists};
  if (bCreate) s.push_back(kCreate);
  s.push_back(kRegister);
  s.insert(s.end(), kIndexes.begin(), kIndexes.end());
  s.insert(s.end(), kRelations.begin(), kRelations.end());
  s.push_back(kConversation);
  if (bDrop) s.push_back(kDrop);
  return s;
}

struct PortalFixture : SystemFixture {
  explicit PortalFixture(bool bConversation = true) {
    division->SetActionPrefix("Erstelle Tabellen - ");
    if (bConversation) service->AddTable("PortalConversation", {"idConversation", "dcText"});
  }
};

TEST(SystemPortalTableTest, FreshDatabaseThenRepeatRun) {
  PortalFixture f;
  f.division->mCreateTablePortalMsgStatusB21();
  EXPECT_EQ(*f.log, Sequence(true, true));
  EXPECT_EQ(f.events, (std::vector<std::string>{"3 Erstelle Tabellen - PortalMsgStatus"}));
  EXPECT_TRUE(f.service->HasColumn("PortalMsgStatus", "flIdMitKennz"));
  EXPECT_FALSE(f.service->HasTable("PortalConversation"));

  // Again: no creation; registration, indexes and relations are asked for again and their 50504
  // answers passed over; PortalConversation is gone.
  f.log->clear();
  EXPECT_EQ(ErrorOf([&] { f.division->mCreateTablePortalMsgStatusB21(); }), "");
  EXPECT_EQ(*f.log, Sequence(false, false));
}

TEST(SystemPortalTableTest, Errors50504And50016AreResumedAtTheNextStatementAtEveryStep) {
  const CallLog kFresh = Sequence(true, true);
  for (int32_t number : {50504, 50016}) {
    for (const std::string& step : kFresh) {
      PortalFixture f;
      std::string op = step.substr(step.find('.') + 1);
      std::string args = op.substr(op.find('(') + 1);
      op = op.substr(0, op.find('('));
      if (step.rfind("DBUPublics.", 0) == 0) {
        f.Publics().sFailOperation = op;
        f.Publics().lFailNumber = number;
      } else {
        f.service->FailAt(op, 1, number, "schon da", args.substr(0, args.size() - 1));
      }
      EXPECT_EQ(ErrorOf([&] { f.division->mCreateTablePortalMsgStatusB21(); }), "")
          << number << " at " << step;
      EXPECT_EQ(*f.log, kFresh) << number << " at " << step;
    }
  }
}

TEST(SystemPortalTableTest, AFailedIfTestResumesInsideTheIf) {
  // The table exists, but its test fails: the definitions are sent anyway (and 50016 passed over).
  PortalFixture f;
  f.service->AddTable("PortalMsgStatus", {"idPortalMsgStatus"});
  f.service->FailAt("gbFieldExists", 1, 50504);
  EXPECT_EQ(ErrorOf([&] { f.division->mCreateTablePortalMsgStatusB21(); }), "");
  EXPECT_EQ(*f.log, Sequence(true, true));

  // Without PortalConversation a failed test still drops it; the missing table's 50502 is no
  // tolerated number and ends the task.
  PortalFixture g(false);
  g.service->FailAt("gbFieldExists", 2, 50016);
  EXPECT_EQ(ErrorOf([&] { g.division->mCreateTablePortalMsgStatusB21(); }),
            "50502|DBUService.gDropTable\r\nXPDyDBU2001.CDBUpdate_System."
            "mCreateTablePortalMsgStatusB21|Die Tabelle PortalConversation existiert nicht.");
  EXPECT_EQ(*g.log, Sequence(true, true));
}

TEST(SystemPortalTableTest, AnotherErrorAtTheThirdIndexEndsBuild21) {
  testing::TempDir base;
  SystemFixture f;
  f.service->sBasePath = base.Str();
  f.platform->makeFileSystemObject = [] { return std::make_shared<platform::LocalFileSystem>(); };
  f.platform->makeBSTools = [] { return std::make_shared<platform::IniTools>(); };
  f.service->FailAt("gCreateIndex", 3, 50100, "Index kaputt");

  EXPECT_FALSE(f.Run(21));
  EXPECT_EQ(f.Triple(),
            "[50100|DBUService.gCreateIndex\r\nXPDyDBU2001.CDBUpdate_System."
            "mCreateTablePortalMsgStatusB21|Index kaputt]");
  EXPECT_EQ(f.events, (std::vector<std::string>{"3 Prüfen Einstellung Verzeichnisschutz", "1",
                                                "3 Erstelle Tabellen - PortalMsgStatus"}));
  CallLog expected = {"DBU.gsGetBasePath()",
                      "DBU.gsGetBasePath()",
                      "DBU.gvGetValue(SELECT dmValue FROM tUserSettings WHERE dcSubKey = "
                      "'XPD.Akte.Options.Sicherheit.Nutzungskontrolle')",
                      kExists,
                      kCreate,
                      kRegister,
                      kIndexes[0],
                      kIndexes[1],
                      kIndexes[2]};
  EXPECT_EQ(*f.log, expected);
  EXPECT_TRUE(f.service->HasTable("PortalMsgStatus")) << "what was done stays";
}

}  // namespace
}  // namespace dbu::system_test
