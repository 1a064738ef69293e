// The real database service and update helper on a practice database (SQLite): what the
// component relies on beyond the shared contract.
#include "platform/database/session_service.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "component/runtime/error.h"
#include "platform/database/identifiers.h"
#include "platform/practice/practice_db.h"
#include "platform/sqlite/sqlite_session.h"
#include "testing/error_of.h"
#include "testing/recording_session.h"

namespace dbu::platform {
namespace {

class ServiceOnPractice : public ::testing::Test {
 protected:
  void SetUp() override {
    practice::PracticeOptions o;
    o.scale = 0;
    practice::CreatePracticeDatabase(*session, o);
    publics.gConstructor(service);
  }
  std::string One(const std::string& sql) {
    ResultSet rs = session->Query(sql, 1);
    if (rs.rows.empty()) return "<no row>";
    const SqlValue& v = rs.rows[0][0];
    return v.IsNull() ? "NULL" : v.kind == SqlValue::Kind::Integer ? std::to_string(v.i) : v.s;
  }
  std::shared_ptr<SqliteSession> session = std::make_shared<SqliteSession>(":memory:");
  std::shared_ptr<SessionDBUService> service =
      std::make_shared<SessionDBUService>(session, "/daten");
  SessionDBUPublics publics{"XPDyDBU2001"};
};

TEST_F(ServiceOnPractice, ValuesAndRowsComeBackTyped) {
  EXPECT_EQ(service->gvGetValue("SELECT AufArt_Name FROM AuftragsArt_v4 WHERE AufArt_Id = 7"),
            rt::Variant("Lieferung und Leistung"));
  EXPECT_TRUE(
      service->gvGetValue("SELECT AufArt_Id FROM AuftragsArt_v4 WHERE AufArt_Id = -1").IsEmpty());
  EXPECT_TRUE(
      service->gvGetValue("SELECT flGgwBasis FROM Angelegenheit_v4 WHERE Ang_Id = 1").IsNull());
  rt::Variant rows = service->gvGetRows(
      "SELECT Ps_Id, Pl_Name FROM Personalie WHERE Ps_Id IN (1, 2) ORDER BY Ps_Id");
  EXPECT_EQ(rows(0, 1), rt::Variant::Long(2));
  EXPECT_EQ(rows(1, 0), rt::Variant("Abel"));
  EXPECT_TRUE(service->gvGetRows("SELECT Ps_Id FROM Personalie WHERE Ps_Id = -1").IsEmpty());
  EXPECT_EQ(service->glGetMaxId("BRRecht", "Re_Id"), 26);
  EXPECT_EQ(service->glGetMaxId("tAuftragsgruppen", "idAuftragsgruppe"), 70);
  EXPECT_EQ(service->gsGetBasePath(), "/daten");
}

TEST_F(ServiceOnPractice, StatementErrorsKeepTheEnginesMessage) {
  EXPECT_EQ(testing::ErrorOf([&] { service->gExecute("UPDATE Gibtsnicht SET x = 1"); }),
            "-2147217900|DBUService.gExecute|[SQLite 1] no such table: Gibtsnicht (line 1)");
  EXPECT_EQ(testing::ErrorNumberOf([&] { service->gvGetValue(""); }), kErrDbNoCommand);
}

TEST_F(ServiceOnPractice, NamesInGeneratedDdlAreCheckedNotPasted) {
  EXPECT_EQ(testing::ErrorOf([&] {
              service->gCreateDbTable("x]; DROP TABLE BRRecht; --", "",
                                      {{kAttrNull, kTypeLong, 0, "", "", "a"}});
            }),
            "5|DBUService.gCreateDbTable|Ungültiger Name: 'x]; DROP TABLE BRRecht; --'");
  EXPECT_EQ(testing::ErrorNumberOf([&] {
              service->gAddFields("BRRecht", {{kAttrNull, kTypeLong, 0, "", "", "a b"}});
            }),
            rt::vbErrInvalidProcedureCall);
  EXPECT_EQ(One("SELECT COUNT(*) FROM BRRecht"), "26");
  EXPECT_FALSE(service->gbFieldExists("BRRecht'--", "Re_Id"));
  // A text default becomes a literal, quotes doubled.
  service->gAddFields("Team", {{kAttrNotNull, kTypeWideText, 20, "O'Brien", "", "dcLeiter"}});
  EXPECT_EQ(One("SELECT dcLeiter FROM Team WHERE Tm_Id = 1"), "O'Brien");
  EXPECT_EQ(QuoteName("ddAuthorisationGültigVon"), "[ddAuthorisationGültigVon]");
}

TEST_F(ServiceOnPractice, KeySynchronisationLiftsTheCounterOnly) {
  session->Execute("INSERT INTO tGgwBasis (idGgwBasis, dsKenner) VALUES (40, '1')");
  service->gSyncTableKeys("tGgwBasis");
  EXPECT_EQ(One("SELECT dlLastId FROM tSysMavoKeys WHERE dcTableName = N'tGgwBasis'"), "40");
  session->Execute("DELETE FROM tGgwBasis WHERE idGgwBasis = 40");
  service->gSyncTableKeys("tGgwBasis");
  EXPECT_EQ(One("SELECT dlLastId FROM tSysMavoKeys WHERE dcTableName = N'tGgwBasis'"), "40")
      << "never lowered: ids handed out stay used";
  service->gSyncTableKeys("AfA_Konten");  // a table the key table did not know yet
  EXPECT_EQ(One("SELECT dcKeyColumn FROM tSysMavoKeys WHERE dcTableName = N'AfA_Konten'"),
            "AfAKonten_Id");
}

TEST_F(ServiceOnPractice, HelperWritesRowsVersionsAndRegistrations) {
  NameValueArray row = NameValueArray::WithNames({"Re_Id", "Re_RaId", "Re_TmId", "Re_RfId"});
  row.asValues = {"100", "4", "1", "91"};
  publics.gInsertFieldValues("BRRecht", row);
  EXPECT_EQ(One("SELECT Re_RfId FROM BRRecht WHERE Re_Id = 100"), "91");

  int32_t id = 0;
  EXPECT_TRUE(publics.gbGetDokvorlageId(
      34, 1, 0, "XPDyDBU2001.CDBUpdate_System.mChangeDataBRRechtB21", "Mitarbeiterliste", id, ""));
  EXPECT_EQ(id, practice::demo::kMitarbeiterlisteId);
  EXPECT_FALSE(publics.gbGetDokvorlageId(34, 1, 0, "", "Gibt's nicht", id, ""));

  publics.gSetDBVersion(200101, "20.01.1");
  publics.gSetDBVersion(200102, "20.01.2");
  EXPECT_EQ(ReadDBVersion(*session), 200102);
  EXPECT_EQ(One("SELECT COUNT(*) FROM tSysDBVersionHistory"), "2");

  publics.gRegisterTable("System", "Team", 0);
  publics.gRegisterTable("System", "Team", 0);
  EXPECT_EQ(One("SELECT COUNT(*) FROM tSysMavoTables WHERE dcTableName = N'Team'"), "1");
  EXPECT_EQ(One("SELECT COUNT(*) FROM tSysMavoColumns c JOIN tSysMavoTables t ON t.idSysMavoTables "
                "= c.flTable "
                "WHERE t.dcTableName = N'Team'"),
            "2");
  std::string list;
  publics.gAddSQLValue(list, rt::Variant("it's"), false);
  publics.gAddSQLValue(list, rt::Variant::Null(), true);
  EXPECT_EQ(list, "N'it''s', NULL");
}

TEST(RefusedInTransactionTest, FindsTheStatementsSqlServerRefusesInATransaction) {
  struct Case {
    const char* sql;
    bool refused;
  } cases[] = {
      {"ALTER DATABASE CURRENT SET RECOVERY SIMPLE", true},
      {"IF DB_NAME() <> N'x'\r\n  alter   database\r\n CURRENT SET READ_COMMITTED_SNAPSHOT ON",
       true},
      {"BACKUP DATABASE @db TO DISK = N'/var/backup/praxis.bak'", true},
      {"EXEC sp_configure 'show advanced options', 1; RECONFIGURE", true},
      {"CREATE FULLTEXT CATALOG ftDokumente", true},
      {"DROP FULLTEXT INDEX ON dbo.DokumentInfo", true},
      {"ALTER TABLE tAuftrag ADD dlNeu int NULL", false},
      {"UPDATE tNotiz SET dcText = N'ALTER DATABASE x' -- RECONFIGURE", false},
      {"/* BACKUP LOG */ SELECT 1", false},
      {"SELECT dcBackup_Database FROM tEinstellungen", false},
      {"UPDATE STATISTICS tAuftrag", false},
      // A word inside a bracketed or double-quoted name, a nested comment or an N'...' literal
      // never counts; the words around them still do.
      {"SELECT 1 AS [ALTER DATABASE]", false},
      {"SELECT [x] FROM [RECONFIGURE]", false},
      {"CREATE TABLE t ([BACKUP LOG] int, \"DROP DATABASE\" int)", false},
      {"/* outer /* inner */ RECONFIGURE */ SELECT 1", false},
      {"/* /* */ */ RECONFIGURE", true},
      {"UPDATE tNotiz SET dcText = N'RESTORE DATABASE x'", false},
      {"UPDATE tNotiz SET dcText = N'it''s' RESTORE LOG x", true},
      {"ALTER /* x */ DATABASE CURRENT SET RECOVERY SIMPLE", true},
      // A character that begins no token only parts words; a name or comment left open hides
      // the rest.
      {"SELECT $ RECONFIGURE", true},
      {"SELECT 1 -- \nDROP DATABASE x", true},
      {"SELECT [open RECONFIGURE", false},
      {"SELECT 1 /* open RECONFIGURE", false},
  };
  for (const auto& c : cases) EXPECT_EQ(RefusedInTransaction(c.sql), c.refused) << c.sql;
}

TEST_F(ServiceOnPractice, SuchABatchRunsOutsideTheBatchTransactionAndOthersInside) {
  auto recording = std::make_shared<testing::RecordingSession>(session);
  SessionDBUService recorded(recording, "");
  recorded.gExecute("UPDATE tGgwBasis SET dsKenner = dsKenner");
  try {
    recorded.gExecute("ALTER DATABASE CURRENT SET RECOVERY SIMPLE");  // SQLite refuses it
  } catch (const rt::RuntimeError&) {
  }
  // The key column of a table the key table does not know: its first column by column_id (SQL
  // Server's ids have gaps after a dropped column).
  recorded.gSyncTableKeys("tAbgrenzungen");
  std::vector<std::string> calls;
  for (const auto& c : recording->Calls()) {
    using K = testing::RecordedCall::Kind;
    calls.push_back(c.kind == K::Begin      ? "BEGIN"
                    : c.kind == K::Commit   ? "COMMIT"
                    : c.kind == K::Rollback ? "ROLLBACK"
                                            : c.sql);
  }
  ASSERT_GE(calls.size(), 7u);
  EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 4),
            (std::vector<std::string>{"BEGIN", "UPDATE tGgwBasis SET dsKenner = dsKenner", "COMMIT",
                                      "ALTER DATABASE CURRENT SET RECOVERY SIMPLE"}));
  EXPECT_EQ(calls[4], "BEGIN") << "gSyncTableKeys";
  EXPECT_NE(std::find(calls.begin(), calls.end(),
                      "SELECT TOP 1 name FROM sys.columns WHERE object_id = "
                      "OBJECT_ID(N'[dbo].[tAbgrenzungen]') ORDER BY column_id"),
            calls.end());
}

}  // namespace
}  // namespace dbu::platform
