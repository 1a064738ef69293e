// The office-organisation division: build plan, matter 105 with fee bases and activities (build 3)
// and the invoice columns (build 22), against the recording service.
#include "component/divisions/cdbupdate_korg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>

#include "testing/division_rig.h"
#include "testing/fake_dbu_service.h"
#include "testing/fakes.h"

namespace dbu {
namespace {

using testing::CallLog;

// The first activity and fee-basis name. kName2 and kName3 are built from it by adding a suffix,
// so changing it changes all three names in the lookups, inserts, probe clauses and expected
// events below.
const std::string kName1 = "Arbeitnehmerbezogene Meldungen an die verschiedenen Institutionen";
const std::string kName2 = kName1 + " SME";
const std::string kName3 = kName1 + " - Gutschriftsposition";

// The statements of build 3 that do not depend on ids.
const std::string kSelGebV =
    "SELECT GebV_Id FROM GebuehrenVerordnung_v4 WHERE GebV_Version = 5 AND flRechtsgrundlage = 1";
// This statement is logged twice, first by gbRecordExists and then by gvGetValue. The rig answers
// both through the substring "FROM dbo.AuftragsArt_v4", so the two answers can be set apart.
const std::string kSelAufArt =
    "SELECT AufArt_Id FROM dbo.AuftragsArt_v4 WHERE AufArt_Name like 'Lieferung%'";
// The double space after FROM is part of the expected transcript, and the rig's answers also key
// on it. The statement must therefore keep that spacing verbatim.
const std::string kSelGruppe7 = "SELECT idAuftragsgruppe FROM  tAuftragsgruppen WHERE flAufArt = 7";
// The existence check of matter 105 under order type 7 is the last entry of kLookups. It is also
// the outermost statement in the failure descriptions raised before the matter is written
// (SecondFeeBasis, LaterFeeBasisLookup, MatterIdAtTheLongLimit).
const std::string kSelAng7 =
    "SELECT Ang_Id FROM dbo.Angelegenheit_v4 WHERE Ang_Nr = 105 and aufart_id = 7";
// The probe of an existing matter under order type 7 and fee schedule 4: the catalogue's matter
// when something of it is missing.
const std::string kProbeMatch = "AND a.Ang_Name = N'TAVERON SV-Meldewesen'";
// Builds one clause that is true when matter a has no link to an activity named name. kProbe7
// appends three of these in the order kName1, kName2, kName3. The text has to equal the division's
// SQL character for character, because the fake records statements as strings.
std::string TatLinked(const std::string& name) {
  return " OR NOT EXISTS (SELECT * FROM tTaetigkeit t JOIN tAngelegenheitTaetigkeit l ON l.fiTat "
         "= t.idTat WHERE l.fiAng = a.Ang_Id AND t.dcName = '" +
         name + "')";
}
// Builds one clause that is true when tSysMavoKeys has no row for table whose dlLastId reaches the
// table's greatest column value. The probe therefore also reports a matter whose key counters lag
// behind their tables.
std::string KeyLifted(const std::string& table, const std::string& column) {
  return " OR NOT EXISTS (SELECT * FROM tSysMavoKeys k WHERE k.dcTableName = N'" + table +
         "' AND k.dlLastId >= (SELECT MAX(" + column + ") FROM " + table + "))";
}
// Returns the matter's id only when the catalogue's name matches and at least one part is missing:
// the fee-schedule 4 entry, any of the three fee bases, any of the three links, or a lagging
// counter on one of the four tables. Tests answer it through kProbeMatch. A Long id means the
// matter is completed; an empty or Null Variant means nothing is done.
const std::string kProbe7 =
    "SELECT a.Ang_Id FROM dbo.Angelegenheit_v4 a WHERE a.Ang_Nr = 105 AND a.AufArt_Id = 7 " +
    kProbeMatch +
    " AND (NOT EXISTS (SELECT * FROM Angelegenheit_GebVO g WHERE g.GebV_Id = 4 AND g.Ang_Id = "
    "a.Ang_Id) OR NOT EXISTS (SELECT * FROM tGgwBasis WHERE dsKenner = '810501') OR NOT EXISTS "
    "(SELECT * FROM tGgwBasis WHERE dsKenner = '810502') OR NOT EXISTS (SELECT * FROM tGgwBasis "
    "WHERE dsKenner = '810503')" +
    TatLinked(kName1) + TatLinked(kName2) + TatLinked(kName3) +
    KeyLifted("tGgwBasis", "idGgwBasis") + KeyLifted("tTaetigkeit", "idTat") +
    KeyLifted("tAngelegenheitTaetigkeit", "idAngTat") + KeyLifted("Angelegenheit_v4", "Ang_Id") +
    ")";
// The second existence check. It is issued after glGetMaxId(Angelegenheit_v4) and just before the
// matter insert. Answering it true makes the division skip the matter and fee-schedule rows and
// write the activities without links.
const std::string kRecheck7 =
    "SELECT Ang_Id FROM Angelegenheit_v4 WHERE Ang_Nr = 105 AND AufArt_Id = 7";
// The check of the first key, 810501. The failure cases expect it in the fee-basis description
// even when a later key's lookup is the one that failed.
const std::string kSelGgw = "SELECT idGgwBasis FROM  tggwbasis WHERE dsKenner = '810501'";
// Each fee basis is looked up by its key.
const CallLog kGgwLookups = {
    "DBU.gbRecordExists(SELECT idGgwBasis FROM  tggwbasis WHERE dsKenner = '810501')",
    "DBU.gbRecordExists(SELECT idGgwBasis FROM  tggwbasis WHERE dsKenner = '810502')",
    "DBU.gbRecordExists(SELECT idGgwBasis FROM  tggwbasis WHERE dsKenner = '810503')"};
// The prefix of each procedure in an error source chain. Chains are joined with "\r\n" and run
// from the innermost origin (the service or XPDyDBU2001) out to mINSERTAngelegenheit_v4_B3.
const std::string kSrc = "XPDyDBU2001.CDBUpdate_KOrg.";

// Transcript lines of the activity procedures.
std::string Lookup(const std::string& name) {
  // The transcript line for the existence check of one activity by name. A reused activity's id is
  // then read with the same SELECT through gvGetValue.
  return "DBU.gbRecordExists(SELECT idTat FROM tTaetigkeit WHERE dcName = '" + name + "')";
}
// wert is the already converted decimal text, for example "0.24", and is written as an N'' string
// like the name and key. The id is the division's counter value, not read per insert.
std::string TatInsert(int id, const std::string& name, const std::string& wert,
                      const std::string& key) {
  return "DBU.gExecute(INSERT INTO tTaetigkeit (idTat, dcName, dwWert, dlGGWKenner) VALUES ( " +
         std::to_string(id) + ", N'" + name + "', N'" + wert + "', N'" + key + "'))";
}
std::string GgwStatement(int id, const std::string& key, const std::string& name) {
  return "INSERT INTO tGgwBasis (idGgwBasis, dsKenner, dsBezeichnung, "
         "dsBerechText,dsRechtsgrundlage, dlType) VALUES ( " +
         std::to_string(id) + ", N'" + key + "', N'" + name + "', N'" + name + "', N'', 1)";
}
// Wraps the statement exactly as the fake logs a gExecute call.
std::string GgwInsert(int id, const std::string& key, const std::string& name) {
  return "DBU.gExecute(" + GgwStatement(id, key, name) + ")";
}
// The three entries that writing one link leaves: a fresh greatest-id read, the insert, and the
// key sync. Tests take element [1] when they compare only gExecute calls. The rig's onCall hook
// raises the greatest link id after each insert, so consecutive links get 301, 302 and 303.
CallLog Link(int idAngTat, int fiAng, int fiTat) {
  return {"DBU.glGetMaxId(tAngelegenheitTaetigkeit, idAngTat)",
          "DBU.gExecute(INSERT INTO tAngelegenheitTaetigkeit (idAngTat, fiAng, fiTat) VALUES ( " +
              std::to_string(idAngTat) + ", " + std::to_string(fiAng) + ", " +
              std::to_string(fiTat) + "))",
          "DBU.gSyncTableKeys(tAngelegenheitTaetigkeit)"};
}
// Concatenates the transcript pieces in argument order, so expected logs can be written as a
// sequence of named blocks.
CallLog Join(std::initializer_list<CallLog> parts) {
  CallLog out;
  for (const CallLog& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Exposes msWert4SQL for direct testing and inherits the division's constructors unchanged.
class KOrgDivision : public CDBUpdate_KOrg {
 public:
  using CDBUpdate_KOrg::CDBUpdate_KOrg;
  using CDBUpdate_KOrg::msWert4SQL;
};

// A division rig whose FreshDatabase answers the lookups of build 3 and keeps the link and
// activity greatest ids moving as the division writes.
struct KOrgRig : testing::DivisionRig<KOrgDivision> {
  // A practice database before build 3: fee schedule 4, delivery order type 7 in order group 3,
  // greatest ids tGgwBasis 20, Angelegenheit_v4 110, tTaetigkeit 50, tAngelegenheitTaetigkeit
  // 300 (the link table's greatest id grows with every link written).
  void FreshDatabase(int32_t lMaxGgw = 20, int32_t lMaxAng = 110, int32_t lMaxTat = 50,
                     int32_t lMaxAngTat = 300) {
    // Fee schedule 4 reaches the GebVO insert as GebV_Id and is the schedule the probe checks.
    service->AnswerValue("FROM GebuehrenVerordnung_v4", rt::Variant::Long(4));
    service->AnswerExists("FROM dbo.AuftragsArt_v4", true);
    // Order type 7 becomes AufArt_Id in the matter insert. The order-group lookup and matter
    // checks name type 7 in their SQL.
    service->AnswerValue("FROM dbo.AuftragsArt_v4", rt::Variant::Long(7));
    service->AnswerExists("FROM  tAuftragsgruppen", true);
    // Group 3 becomes the last value of the matter insert. When the group's existence check
    // answers false, that value is NULL instead and the value is not read.
    service->AnswerValue("FROM  tAuftragsgruppen", rt::Variant::Long(3));
    // New ids are the greatest id plus one. For example, tGgwBasis at 20 gives fee bases 21, 22
    // and 23 from a single glGetMaxId read.
    service->SetMaxId("tGgwBasis", "idGgwBasis", lMaxGgw);
    service->SetMaxId("Angelegenheit_v4", "Ang_Id", lMaxAng);
    service->SetMaxId("tTaetigkeit", "idTat", lMaxTat);
    service->SetMaxId("tAngelegenheitTaetigkeit", "idAngTat", lMaxAngTat);
    // The hook below counts from these copies, so they must start at the same values handed to
    // SetMaxId.
    mlMaxAngTat = lMaxAngTat;
    mlMaxTat = lMaxTat;
    // Runs after each logged call. A prefix test (rfind at 0) on the gExecute entry raises the
    // matching table's greatest id by one, so a later glGetMaxId sees the grown value. The
    // tTaetigkeit prefix does not match tAngelegenheitTaetigkeit inserts, and tGgwBasis is not
    // raised.
    service->onCall = [this](const std::string& entry) {
      if (entry.rfind("DBU.gExecute(INSERT INTO tAngelegenheitTaetigkeit", 0) == 0) {
        service->SetMaxId("tAngelegenheitTaetigkeit", "idAngTat", ++mlMaxAngTat);
      }
      if (entry.rfind("DBU.gExecute(INSERT INTO tTaetigkeit", 0) == 0) {
        service->SetMaxId("tTaetigkeit", "idTat", ++mlMaxTat);
      }
    };
  }

  // The greatest link and activity ids as last reported to the fake. They are incremented only by
  // the onCall hook.
  int32_t mlMaxAngTat = 0;
  int32_t mlMaxTat = 0;
};

// The matter insert's column list. Values follow in the order id, order type, number 105, 0, 0,
// fee schedule, 0, name, NULL, order group.
const std::string kAngInsert =
    "DBU.gExecute(INSERT INTO Angelegenheit_v4 (Ang_Id , AufArt_Id, Ang_Nr, Ang_P16, "
    "Ang_GGWKenner, diAbrechArt, diDarstellArt, Ang_Name, flGgwBasis, flAuftragsgruppe) VALUES (";
// The fee-schedule row for the matter. Values are schedule 4, the matter id, NULL, 1, 6, an empty
// text, the matter name and five zeros.
const std::string kGebVOInsert =
    "DBU.gExecute(INSERT INTO Angelegenheit_GebVO (GebV_Id, Ang_Id, Tab_Id, AGV_AufErfassbar, "
    "AGV_BerArt, AGV_RechtsGL, AGV_RgText, AGV_Teiler, AGV_WertMin, AGV_WertMax, "
    "AGV_WertUeblich, AGV_GGWMin) VALUES (";
// Console events starting with "3 " carry status text. The matter status comes first because the
// fee-basis procedure runs inside the matter task.
const std::string kStatusAng = "3 Aktualisiere Daten - Angelegenheit_v4";
const std::string kStatusGgw = "3 Aktualisiere Daten - tGgwBasis";

// Everything before the fee bases on the practice database.
const CallLog kLookups = {
    "DBU.gvGetValue(" + kSelGebV + ")",    "DBU.gbRecordExists(" + kSelAufArt + ")",
    "DBU.gvGetValue(" + kSelAufArt + ")",  "DBU.gbRecordExists(" + kSelGruppe7 + ")",
    "DBU.gvGetValue(" + kSelGruppe7 + ")", "DBU.gbRecordExists(" + kSelAng7 + ")",
};

// Build 3 and build 22 each hold one task and build 1 none. Running an empty build returns True
// without touching the console or the service.
TEST(KOrgBuildPlanTest, TaskCountsAndMembers) {
  KOrgRig rig;
  EXPECT_EQ(rig.division->mvGetProperty("plTasksBuild1"), rt::Variant::Long(0));
  EXPECT_EQ(rig.division->mvGetProperty("plTasksBuild3"), rt::Variant::Long(1));
  EXPECT_EQ(rig.division->mvGetProperty("plTasksBuild22"), rt::Variant::Long(1));
  // Build 1: True, no event, no database access.
  EXPECT_TRUE(rig.Run(1));
  EXPECT_TRUE(rig.console.events.empty());
  EXPECT_TRUE(rig.log->empty());
}

// With no existing matter, the probe is not issued. Ids follow the greatest ids: fee bases 21 to
// 23, matter 110+1=111, activities 51 to 53, links 301 to 303. The tGgwBasis sync comes right
// after its inserts; the tTaetigkeit and Angelegenheit_v4 syncs close the run.
TEST(KOrgBuild3Test, FreshDatabaseWritesEverythingInOrder) {
  KOrgRig rig;
  rig.FreshDatabase();
  ASSERT_TRUE(rig.Run(3));
  const std::string ggw =
      "DBU.gExecute(INSERT INTO tGgwBasis (idGgwBasis, dsKenner, dsBezeichnung, "
      "dsBerechText,dsRechtsgrundlage, dlType) VALUES ( ";
  EXPECT_EQ(
      *rig.log,
      Join(
          {kLookups,
           kGgwLookups,
           {
               "DBU.glGetMaxId(tGgwBasis, idGgwBasis)",
               ggw + "21, N'810501', N'Arbeitnehmerbezogene Meldungen an die verschiedenen "
                     "Institutionen', N'Arbeitnehmerbezogene Meldungen an die verschiedenen "
                     "Institutionen', N'', 1))",
               ggw + "22, N'810502', N'Arbeitnehmerbezogene Meldungen an die verschiedenen "
                     "Institutionen SME', N'Arbeitnehmerbezogene Meldungen an die verschiedenen "
                     "Institutionen SME', N'', 1))",
               ggw + "23, N'810503', N'Arbeitnehmerbezogene Meldungen an die verschiedenen "
                     "Institutionen - Gutschriftsposition', N'Arbeitnehmerbezogene Meldungen an "
                     "die verschiedenen Institutionen - Gutschriftsposition', N'', 1))",
               "DBU.gSyncTableKeys(tGgwBasis)",
               "DBU.glGetMaxId(Angelegenheit_v4, Ang_Id)",
               "DBU.gbRecordExists(SELECT Ang_Id FROM Angelegenheit_v4 WHERE Ang_Nr = 105 AND "
               "AufArt_Id = 7)",
               "DBU.gExecute(INSERT INTO Angelegenheit_v4 (Ang_Id , AufArt_Id, Ang_Nr, Ang_P16, "
               "Ang_GGWKenner, diAbrechArt, diDarstellArt, Ang_Name, flGgwBasis, "
               "flAuftragsgruppe) VALUES (111, 7, 105, 0, 0, 4, 0, N'TAVERON SV-Meldewesen', NULL, "
               "3))",
               "DBU.gExecute(INSERT INTO Angelegenheit_GebVO (GebV_Id, Ang_Id, Tab_Id, "
               "AGV_AufErfassbar, AGV_BerArt, AGV_RechtsGL, AGV_RgText, AGV_Teiler, AGV_WertMin, "
               "AGV_WertMax, AGV_WertUeblich, AGV_GGWMin) VALUES (4, 111, NULL, 1, 6, N'', "
               "N'TAVERON SV-Meldewesen', 0, 0, 0, 0, 0))",
               "DBU.glGetMaxId(tTaetigkeit, idTat)",
               "DBU.gbRecordExists(SELECT idTat FROM tTaetigkeit WHERE dcName = "
               "'Arbeitnehmerbezogene Meldungen an die verschiedenen Institutionen')",
               "DBU.gExecute(INSERT INTO tTaetigkeit (idTat, dcName, dwWert, dlGGWKenner) VALUES "
               "( 51, N'Arbeitnehmerbezogene Meldungen an die verschiedenen Institutionen', "
               "N'0.24', N'810501'))",
               "DBU.glGetMaxId(tAngelegenheitTaetigkeit, idAngTat)",
               "DBU.gExecute(INSERT INTO tAngelegenheitTaetigkeit (idAngTat, fiAng, fiTat) VALUES "
               "( 301, 111, 51))",
               "DBU.gSyncTableKeys(tAngelegenheitTaetigkeit)",
               "DBU.gbRecordExists(SELECT idTat FROM tTaetigkeit WHERE dcName = "
               "'Arbeitnehmerbezogene Meldungen an die verschiedenen Institutionen SME')",
               "DBU.gExecute(INSERT INTO tTaetigkeit (idTat, dcName, dwWert, dlGGWKenner) VALUES "
               "( 52, N'Arbeitnehmerbezogene Meldungen an die verschiedenen Institutionen SME', "
               "N'0.29', N'810502'))",
               "DBU.glGetMaxId(tAngelegenheitTaetigkeit, idAngTat)",
               "DBU.gExecute(INSERT INTO tAngelegenheitTaetigkeit (idAngTat, fiAng, fiTat) VALUES "
               "( 302, 111, 52))",
               "DBU.gSyncTableKeys(tAngelegenheitTaetigkeit)",
               "DBU.gbRecordExists(SELECT idTat FROM tTaetigkeit WHERE dcName = "
               "'Arbeitnehmerbezogene Meldungen an die verschiedenen Institutionen - "
               "Gutschriftsposition')",
               "DBU.gExecute(INSERT INTO tTaetigkeit (idTat, dcName, dwWert, dlGGWKenner) VALUES "
               "( 53, N'Arbeitnehmerbezogene Meldungen an die verschiedenen Institutionen - "
               "Gutschriftsposition', N'-1.00', N'810503'))",
               "DBU.glGetMaxId(tAngelegenheitTaetigkeit, idAngTat)",
               "DBU.gExecute(INSERT INTO tAngelegenheitTaetigkeit (idAngTat, fiAng, fiTat) VALUES "
               "( 303, 111, 53))",
               "DBU.gSyncTableKeys(tAngelegenheitTaetigkeit)",
               "DBU.gSyncTableKeys(tTaetigkeit)",
               "DBU.gSyncTableKeys(Angelegenheit_v4)",
           }}));
  // One "1" step at the end marks the finished task. The fee-basis status appears between the
  // matter status and that step.
  EXPECT_EQ(rig.console.events, (std::vector<std::string>{kStatusAng, kStatusGgw, "1"}));
}

// An existing matter that the probe does not report (complete, or a practice's own matter 105
// under the delivery order type; the probe's SQL tells them apart, see the end-to-end suite):
// the lookups and the probe, nothing written, nothing logged, no key counter.
TEST(KOrgBuild3Test, CompleteExistingMatterWritesAndLogsNothing) {
  // The probe path is checked with and without an order group. The empty Variant answered for the
  // probe must stop the task in both cases.
  for (bool group : {true, false}) {
    KOrgRig rig;
    rig.FreshDatabase();
    if (!group) rig.service->AnswerExists("FROM  tAuftragsgruppen", false);
    rig.service->AnswerExists(kSelAng7, true);
    rig.service->AnswerValue(kProbeMatch, rt::Variant());
    ASSERT_TRUE(rig.Run(3));
    CallLog expected = kLookups;
    // Entry 4 of kLookups is the group's gvGetValue. With no group, its existence check is still
    // logged, but the value is not read.
    if (!group) expected.erase(expected.begin() + 4);  // no order group: its value is not read
    expected.push_back("DBU.gvGetValue(" + kProbe7 + ")");
    EXPECT_EQ(*rig.log, expected) << group;
    EXPECT_EQ(rig.console.events, (std::vector<std::string>{kStatusAng, "1"})) << group;
  }
}

// A practice's own matter 105 under the delivery order type: the probe (which asks for the
// catalogue's name) finds nothing, and the task ends there. A Null from the probe is no matter
// either.
TEST(KOrgBuild3Test, APracticesOwnMatter105IsLeftAlone) {
  KOrgRig rig;
  rig.FreshDatabase();
  rig.service->AnswerExists(kSelAng7, true);
  // A Null answer is treated like the empty Variant: the task ends after the probe with success
  // and no writes.
  rig.service->AnswerValue(kProbeMatch, rt::Variant::Null());
  ASSERT_TRUE(rig.Run(3));
  EXPECT_EQ(*rig.log, Join({kLookups, {"DBU.gvGetValue(" + kProbe7 + ")"}}));
  EXPECT_EQ(rig.console.events, (std::vector<std::string>{kStatusAng, "1"}));
}

// A matter left by a run that stopped after writing it and the first activity with its link:
// the missing fee bases, the fee-schedule entry, the missing activities and their links are
// added; the existing activity is logged and reused as on a fresh database, its link is not
// written twice, and the new activities follow the greatest id without a gap.
TEST(KOrgBuild3Test, IncompleteExistingMatterIsCompleted) {
  KOrgRig rig;
  // These greatest ids describe the interrupted run: fee basis 21, matter 111, activity 51 and
  // link 301 already exist. The probe answering 111 sends the division into completion. There is
  // no greatest-id read or recheck for the matter, and the new fee bases start at 22.
  rig.FreshDatabase(21, 111, 51, 301);
  rig.service->AnswerExists(kSelAng7, true);
  rig.service->AnswerExists("dsKenner = '810501'", true);
  rig.service->AnswerExists("dcName = '" + kName1 + "'", true);
  rig.service->AnswerValue("dcName = '" + kName1 + "'", rt::Variant::Long(51));
  // Makes the first activity's link appear present. Only its tAngelegenheitTaetigkeit key sync is
  // logged, with no glGetMaxId or insert.
  rig.service->AnswerExists("WHERE fiAng = 111 AND fiTat = 51", true);
  rig.service->AnswerValue(kProbeMatch, rt::Variant::Long(111));
  ASSERT_TRUE(rig.Run(3));
  EXPECT_EQ(
      *rig.log,
      Join({kLookups,
            {"DBU.gvGetValue(" + kProbe7 + ")"},
            kGgwLookups,
            {"DBU.glGetMaxId(tGgwBasis, idGgwBasis)", GgwInsert(22, "810502", kName2),
             GgwInsert(23, "810503", kName3), "DBU.gSyncTableKeys(tGgwBasis)",
             "DBU.gbRecordExists(SELECT Ang_Id FROM Angelegenheit_GebVO WHERE GebV_Id = 4 AND "
             "Ang_Id = 111)",
             kGebVOInsert + "4, 111, NULL, 1, 6, N'', N'TAVERON SV-Meldewesen', 0, 0, 0, 0, 0))",
             "DBU.glGetMaxId(tTaetigkeit, idTat)", Lookup(kName1),
             "DBU.gvGetValue(SELECT idTat FROM tTaetigkeit WHERE dcName = '" + kName1 + "')",
             "DBU.gbRecordExists(SELECT idAngTat FROM tAngelegenheitTaetigkeit WHERE fiAng = 111 "
             "AND fiTat = 51)",
             "DBU.gSyncTableKeys(tAngelegenheitTaetigkeit)", Lookup(kName2),
             TatInsert(52, kName2, "0.29", "810502"),
             "DBU.gbRecordExists(SELECT idAngTat FROM tAngelegenheitTaetigkeit WHERE fiAng = 111 "
             "AND fiTat = 52)"},
            Link(302, 111, 52),
            {Lookup(kName3), TatInsert(53, kName3, "-1.00", "810503"),
             "DBU.gbRecordExists(SELECT idAngTat FROM tAngelegenheitTaetigkeit WHERE fiAng = 111 "
             "AND fiTat = 53)"},
            Link(303, 111, 53),
            {"DBU.gSyncTableKeys(tTaetigkeit)", "DBU.gSyncTableKeys(Angelegenheit_v4)"}}));
  // Reusing an existing activity emits an information event naming mInsertTaetigkeit. The task
  // still ends with its "1" step.
  EXPECT_EQ(rig.console.events,
            (std::vector<std::string>{kStatusAng, kStatusGgw,
                                      "5 [mInsertTaetigkeit|Die Tätigkeit : '" + kName1 +
                                          "' ist bereits angelegt.|--> INFORMATION]",
                                      "1"}));
}

// Completing around an activity that a practice had before (id 40, below the greatest id):
// the new ones take the next free ids, whatever the position of the reused one.
TEST(KOrgBuild3Test, CompletionNumbersNewActivitiesWithoutGaps) {
  KOrgRig rig;
  // All fee bases and the GebVO row exist, and kName2 exists as id 40. From a greatest activity id
  // of 50, the new activities get 51 (kName1) and 52 (kName3). The links get 301, 302 (to 40) and
  // 303, in name order.
  rig.FreshDatabase(23, 111, 50, 300);
  rig.service->AnswerExists(kSelAng7, true);
  rig.service->AnswerExists("FROM  tggwbasis", true);
  rig.service->AnswerExists("FROM Angelegenheit_GebVO", true);
  rig.service->AnswerExists("dcName = '" + kName2 + "'", true);
  rig.service->AnswerValue("dcName = '" + kName2 + "'", rt::Variant::Long(40));
  rig.service->AnswerValue(kProbeMatch, rt::Variant::Long(111));
  ASSERT_TRUE(rig.Run(3));
  EXPECT_EQ(testing::Filter(*rig.log, "DBU.gExecute("),
            (CallLog{TatInsert(51, kName1, "0.24", "810501"), Link(301, 111, 51)[1],
                     Link(302, 111, 40)[1], TatInsert(52, kName3, "-1.00", "810503"),
                     Link(303, 111, 52)[1]}));
}

// When the delivery order type is absent, the task logs only the type's existence check after the
// fee-schedule read. It emits an information event and still returns True with its step.
TEST(KOrgBuild3Test, NoDeliveryOrderTypeIsLoggedAndSucceeds) {
  KOrgRig rig;
  rig.FreshDatabase();
  rig.service->AnswerExists("FROM dbo.AuftragsArt_v4", false);
  ASSERT_TRUE(rig.Run(3));
  EXPECT_EQ(*rig.log, (CallLog{kLookups[0], kLookups[1]}));
  EXPECT_EQ(rig.console.events,
            (std::vector<std::string>{kStatusAng,
                                      "5 [mINSERTAngelegenheit_v4_B3|Die Auftragsart für "
                                      "Lieferungen kann nicht ermittelt werden.|--> INFORMATION]",
                                      "1"}));
}

// The matter and fee-schedule rows and the ids of the activities depend only on the data; each
// case compares every write of the run.
struct WriteCase {
  // The case name, used by PrintTo and as the instantiated test's name.
  const char* name;
  // Runs after FreshDatabase with its defaults (20, 110, 50, 300), so it can override answers or
  // greatest ids.
  std::function<void(KOrgRig&)> arrange;
  CallLog writes;  // every gExecute, in order
  // The complete console event list expected, in order.
  std::vector<std::string> events;
};

// Each case lists the gExecute calls only. Reads and syncs are checked elsewhere, apart from the
// closing syncs checked in WritesExactly.
const WriteCase kWriteCases[] = {
    {"OrderTypeWithoutGroupGivesNull",
     [](KOrgRig& r) { r.service->AnswerExists("FROM  tAuftragsgruppen", false); },
     {GgwInsert(21, "810501", kName1), GgwInsert(22, "810502", kName2),
      GgwInsert(23, "810503", kName3),
      kAngInsert + "111, 7, 105, 0, 0, 4, 0, N'TAVERON SV-Meldewesen', NULL, NULL))",
      kGebVOInsert + "4, 111, NULL, 1, 6, N'', N'TAVERON SV-Meldewesen', 0, 0, 0, 0, 0))",
      TatInsert(51, kName1, "0.24", "810501"), Link(301, 111, 51)[1],
      TatInsert(52, kName2, "0.29", "810502"), Link(302, 111, 52)[1],
      TatInsert(53, kName3, "-1.00", "810503"), Link(303, 111, 53)[1]},
     {kStatusAng, kStatusGgw, "1"}},
    {"EmptyTablesGiveIdsOneTwoThree",
     [](KOrgRig& r) { r.FreshDatabase(0, 0, 0, 0); },
     {GgwInsert(1, "810501", kName1), GgwInsert(2, "810502", kName2),
      GgwInsert(3, "810503", kName3),
      kAngInsert + "1, 7, 105, 0, 0, 4, 0, N'TAVERON SV-Meldewesen', NULL, 3))",
      kGebVOInsert + "4, 1, NULL, 1, 6, N'', N'TAVERON SV-Meldewesen', 0, 0, 0, 0, 0))",
      TatInsert(1, kName1, "0.24", "810501"), Link(1, 1, 1)[1],
      TatInsert(2, kName2, "0.29", "810502"), Link(2, 1, 2)[1],
      TatInsert(3, kName3, "-1.00", "810503"), Link(3, 1, 3)[1]},
     {kStatusAng, kStatusGgw, "1"}},
    {"ExistingActivityIsReusedAndLeavesAnIdGap",
     [](KOrgRig& r) {
       // On a fresh database, reusing kName2 as id 40 leaves the third activity at 53, not 52. The
       // completion test shows no such gap when the matter already exists.
       r.service->AnswerExists("dcName = '" + kName2 + "'", true);
       r.service->AnswerValue("dcName = '" + kName2 + "'", rt::Variant::Long(40));
     },
     {GgwInsert(21, "810501", kName1), GgwInsert(22, "810502", kName2),
      GgwInsert(23, "810503", kName3),
      kAngInsert + "111, 7, 105, 0, 0, 4, 0, N'TAVERON SV-Meldewesen', NULL, 3))",
      kGebVOInsert + "4, 111, NULL, 1, 6, N'', N'TAVERON SV-Meldewesen', 0, 0, 0, 0, 0))",
      TatInsert(51, kName1, "0.24", "810501"), Link(301, 111, 51)[1], Link(302, 111, 40)[1],
      TatInsert(53, kName3, "-1.00", "810503"), Link(303, 111, 53)[1]},
     {kStatusAng, kStatusGgw,
      "5 [mInsertTaetigkeit|Die Tätigkeit : '" + kName2 +
          "' ist bereits angelegt.|--> "
          "INFORMATION]",
      "1"}},
    {"ExistingFirstFeeBasisGetsTheOtherTwo",
     [](KOrgRig& r) { r.service->AnswerExists("dsKenner = '810501'", true); },
     {GgwInsert(21, "810502", kName2), GgwInsert(22, "810503", kName3),
      kAngInsert + "111, 7, 105, 0, 0, 4, 0, N'TAVERON SV-Meldewesen', NULL, 3))",
      kGebVOInsert + "4, 111, NULL, 1, 6, N'', N'TAVERON SV-Meldewesen', 0, 0, 0, 0, 0))",
      TatInsert(51, kName1, "0.24", "810501"), Link(301, 111, 51)[1],
      TatInsert(52, kName2, "0.29", "810502"), Link(302, 111, 52)[1],
      TatInsert(53, kName3, "-1.00", "810503"), Link(303, 111, 53)[1]},
     {kStatusAng, kStatusGgw, "1"}},
    {"OrderGroupAnsweredAsTextIsConverted",
     // Only the converted number reaches the INSERT, never the service's text.
     [](KOrgRig& r) { r.service->AnswerValue("FROM  tAuftragsgruppen", rt::Variant(" 12 ")); },
     {GgwInsert(21, "810501", kName1), GgwInsert(22, "810502", kName2),
      GgwInsert(23, "810503", kName3),
      kAngInsert + "111, 7, 105, 0, 0, 4, 0, N'TAVERON SV-Meldewesen', NULL, 12))",
      kGebVOInsert + "4, 111, NULL, 1, 6, N'', N'TAVERON SV-Meldewesen', 0, 0, 0, 0, 0))",
      TatInsert(51, kName1, "0.24", "810501"), Link(301, 111, 51)[1],
      TatInsert(52, kName2, "0.29", "810502"), Link(302, 111, 52)[1],
      TatInsert(53, kName3, "-1.00", "810503"), Link(303, 111, 53)[1]},
     {kStatusAng, kStatusGgw, "1"}},
};

// Lets gtest print a failing parameter by its name instead of the struct's bytes.
void PrintTo(const WriteCase& c, std::ostream* os) {
  *os << c.name;
}

class KOrgBuild3WriteTest : public ::testing::TestWithParam<WriteCase> {};

// One run of build 3 per write case. It compares the gExecute sequence, the console events and the
// closing key syncs.
TEST_P(KOrgBuild3WriteTest, WritesExactly) {
  const WriteCase& c = GetParam();
  KOrgRig rig;
  rig.FreshDatabase();
  c.arrange(rig);
  // On failure, prints the error triple the run left in vParam.
  ASSERT_TRUE(rig.Run(3)) << testing::Show(rig.vParam);
  EXPECT_EQ(testing::Filter(*rig.log, "DBU.gExecute("), c.writes);
  EXPECT_EQ(rig.console.events, c.events);
  // The three key synchronisations come last, link table first, matter table last.
  CallLog syncs = testing::Filter(*rig.log, "DBU.gSyncTableKeys(");
  // Guards the iterator arithmetic below: with fewer than two syncs, syncs.end() - 2 would run
  // before begin().
  ASSERT_GE(syncs.size(), 2u);
  EXPECT_EQ(CallLog(syncs.end() - 2, syncs.end()),
            (CallLog{"DBU.gSyncTableKeys(tTaetigkeit)", "DBU.gSyncTableKeys(Angelegenheit_v4)"}));
  // The matter table's sync must be the very last call of the whole run, not just the last sync.
  EXPECT_EQ(rig.log->back(), "DBU.gSyncTableKeys(Angelegenheit_v4)");
}

// gtest requires parameter names made of letters, digits and underscores, and unique within the
// suite. The case names are written to meet both rules.
INSTANTIATE_TEST_SUITE_P(Cases, KOrgBuild3WriteTest, ::testing::ValuesIn(kWriteCases),
                         [](const auto& info) { return std::string(info.param.name); });

// With every fee basis present, neither a greatest-id read nor an insert is made for tGgwBasis,
// but its key sync is still logged. The matter step then proceeds as on a fresh database.
TEST(KOrgBuild3Test, AllFeeBasesPresentAreKeptAndTheirCounterLifted) {
  KOrgRig rig;
  rig.FreshDatabase();
  rig.service->AnswerExists("FROM  tggwbasis", true);
  ASSERT_TRUE(rig.Run(3));
  // Offset 6 skips the six kLookups entries. The next six are the three key checks, the tGgwBasis
  // sync, the matter id read and the recheck.
  EXPECT_EQ(CallLog(rig.log->begin() + 6, rig.log->begin() + 12),
            Join({kGgwLookups,
                  {"DBU.gSyncTableKeys(tGgwBasis)", "DBU.glGetMaxId(Angelegenheit_v4, Ang_Id)",
                   "DBU.gbRecordExists(" + kRecheck7 + ")"}}));
  EXPECT_TRUE(testing::Filter(*rig.log, "DBU.gExecute(INSERT INTO tGgwBasis").empty());
}

// If the matter appears between the probe-free path and the insert, neither the matter nor its
// GebVO row is written. Activities are still inserted as 51 to 53 but get no link, an information
// event is logged, and the task succeeds.
TEST(KOrgBuild3Test, MatterAppearingBeforeTheInsertGivesUnlinkedActivities) {
  KOrgRig rig;
  rig.FreshDatabase();
  rig.service->AnswerExists(kRecheck7, true);
  ASSERT_TRUE(rig.Run(3));
  EXPECT_EQ(*rig.log,
            Join({kLookups,
                  kGgwLookups,
                  {"DBU.glGetMaxId(tGgwBasis, idGgwBasis)", GgwInsert(21, "810501", kName1),
                   GgwInsert(22, "810502", kName2), GgwInsert(23, "810503", kName3),
                   "DBU.gSyncTableKeys(tGgwBasis)", "DBU.glGetMaxId(Angelegenheit_v4, Ang_Id)",
                   "DBU.gbRecordExists(" + kRecheck7 + ")", "DBU.glGetMaxId(tTaetigkeit, idTat)",
                   Lookup(kName1), TatInsert(51, kName1, "0.24", "810501"), Lookup(kName2),
                   TatInsert(52, kName2, "0.29", "810502"), Lookup(kName3),
                   TatInsert(53, kName3, "-1.00", "810503"), "DBU.gSyncTableKeys(tTaetigkeit)",
                   "DBU.gSyncTableKeys(Angelegenheit_v4)"}}));
  EXPECT_EQ(rig.console.events,
            (std::vector<std::string>{
                kStatusAng, kStatusGgw,
                "5 [mINSERTAngelegenheit_v4_B3|Die Angelegenheit 7/105 liegt bereits vor und kann "
                "nicht als Angelegenheit 'TAVERON SV-Meldewesen' eingefügt werden.|--> "
                "INFORMATION]",
                "1"}));
}

// The reused id is answered as the text "40". The link written with fiTat 40 shows that it is
// converted to a number.
TEST(KOrgBuild3Test, ReusedActivityLookupIsLoggedInItsPlace) {
  KOrgRig rig;
  rig.FreshDatabase();
  rig.service->AnswerExists("dcName = '" + kName2 + "'", true);
  rig.service->AnswerValue("dcName = '" + kName2 + "'", rt::Variant("40"));
  ASSERT_TRUE(rig.Run(3));
  // Entry 2: lookup, its id read with the same statement, the link to the existing id.
  const CallLog& l = *rig.log;
  // Uses the first lookup of kName2; the five entries from there are compared.
  auto it = std::find(l.begin(), l.end(), Lookup(kName2));
  ASSERT_NE(it, l.end());
  EXPECT_EQ(CallLog(it, it + 5),
            Join({{Lookup(kName2),
                   "DBU.gvGetValue(SELECT idTat FROM tTaetigkeit WHERE dcName = '" + kName2 + "')"},
                  Link(302, 111, 40)}));
}

// Failures: the build returns False with the triple; every procedure on the way adds its line
// and its statement.
struct FailureCase {
  const char* name;
  std::function<void(KOrgRig&)> arrange;
  // The error number expected in the triple.
  int32_t lNumber;
  // The procedure chain expected as the triple's source, innermost origin first.
  std::string sSource;
  // The error message followed by the statement of each procedure the error passed through,
  // innermost first, joined with "\r\n".
  std::string sDescription;
  size_t nWrites;  // gExecute calls made before the failure (the failing one included)
};

// The bare statement of the first activity insert on a fresh database, as it appears inside
// failure descriptions.
const std::string kTatInsert51 =
    "INSERT INTO tTaetigkeit (idTat, dcName, dwWert, dlGGWKenner) VALUES ( 51, N'" + kName1 +
    "', N'0.24', N'810501')";
// The last statement of the matter procedure before the activities. It closes every description of
// a failure raised after that row is written.
const std::string kGebVOStatement =
    "INSERT INTO Angelegenheit_GebVO (GebV_Id, Ang_Id, Tab_Id, AGV_AufErfassbar, AGV_BerArt, "
    "AGV_RechtsGL, AGV_RgText, AGV_Teiler, AGV_WertMin, AGV_WertMax, AGV_WertUeblich, AGV_GGWMin) "
    "VALUES (4, 111, NULL, 1, 6, N'', N'TAVERON SV-Meldewesen', 0, 0, 0, 0, 0)";

// Type mismatch (13) comes from an unusable fee-schedule value: empty, Null or "5a". It is raised
// before any write. MatterIdAtTheLongLimit puts the matter's greatest id at 2147483647, so id
// 111's place overflows (6) after the three fee-basis writes.
const FailureCase kFailureCases[] = {
    {"NoFeeSchedule",
     [](KOrgRig& r) { r.service->AnswerValue("FROM GebuehrenVerordnung_v4", rt::Variant()); }, 13,
     "XPDyDBU2001\r\n" + kSrc + "mINSERTAngelegenheit_v4_B3", "Type mismatch\r\n" + kSelGebV, 0},
    {"NullFeeSchedule",
     [](KOrgRig& r) { r.service->AnswerValue("FROM GebuehrenVerordnung_v4", rt::Variant::Null()); },
     13, "XPDyDBU2001\r\n" + kSrc + "mINSERTAngelegenheit_v4_B3", "Type mismatch\r\n" + kSelGebV,
     0},
    {"NonNumericFeeSchedule",
     [](KOrgRig& r) { r.service->AnswerValue("FROM GebuehrenVerordnung_v4", rt::Variant("5a")); },
     13, "XPDyDBU2001\r\n" + kSrc + "mINSERTAngelegenheit_v4_B3", "Type mismatch\r\n" + kSelGebV,
     0},
    {"SecondFeeBasis",
     [](KOrgRig& r) {
       // The second gExecute is the insert of fee basis 22. nWrites 2 counts the failing call, and
       // the description nests its statement inside the first key's check and the matter check.
       r.service->FailAt("gExecute", 2, -2147217873, "Verletzung der PRIMARY KEY-Einschränkung");
     },
     -2147217873,
     "DBUService.gExecute\r\n" + kSrc + "mInsertKWPtGGWBasis\r\n" + kSrc +
         "mINSERTtGGWBasis_B3\r\n" + kSrc + "mINSERTAngelegenheit_v4_B3",
     "Verletzung der PRIMARY KEY-Einschränkung\r\n" + GgwStatement(22, "810502", kName2) + "\r\n" +
         kSelGgw + "\r\n" + kSelAng7,
     2},
    // Whichever key's lookup fails, the fee bases' error names the check of the first key.
    {"LaterFeeBasisLookup",
     [](KOrgRig& r) {
       // The lookup of key 810503 fails, yet the description names kSelGgw, the first key's check.
       // No write happens first.
       r.service->FailAt("gbRecordExists", 1, -2147217900, "Verbindung unterbrochen",
                         "dsKenner = '810503'");
     },
     -2147217900,
     "DBUService.gbRecordExists\r\n" + kSrc + "mINSERTtGGWBasis_B3\r\n" + kSrc +
         "mINSERTAngelegenheit_v4_B3",
     "Verbindung unterbrochen\r\n" + kSelGgw + "\r\n" + kSelAng7, 0},
    {"ActivityInsert",
     [](KOrgRig& r) {
       // The first tTaetigkeit insert fails. nWrites 6 is three fee bases, the matter, the GebVO
       // row and the failing insert.
       r.service->FailAt("gExecute", 1, -2147217900, "Ungültiger Objektname 'tTaetigkeit'.",
                         "INSERT INTO tTaetigkeit");
     },
     -2147217900,
     "DBUService.gExecute\r\n" + kSrc + "mInsertTaetigkeit\r\n" + kSrc +
         "mINSERTTaetigkeiten_B3\r\n" + kSrc + "mINSERTAngelegenheit_v4_B3",
     "Ungültiger Objektname 'tTaetigkeit'.\r\n" + kTatInsert51 + "\r\n" + kGebVOStatement, 6},
    {"LinkKeySync",
     [](KOrgRig& r) {
       // The link's key sync fails inside mInsertTaetigkeit. nWrites 7 is the five rows before the
       // activities, activity 51 and link 301, and the link insert is the innermost statement.
       r.service->FailAt("gSyncTableKeys", 1, 50100, "Schlüssel", "tAngelegenheitTaetigkeit");
     },
     50100,
     "DBUService.gSyncTableKeys\r\n" + kSrc + "mInsertTaetigkeit\r\n" + kSrc +
         "mINSERTTaetigkeiten_B3\r\n" + kSrc + "mINSERTAngelegenheit_v4_B3",
     "Schlüssel\r\nINSERT INTO tAngelegenheitTaetigkeit (idAngTat, fiAng, fiTat) VALUES ( 301, "
     "111, 51)\r\n" +
         kGebVOStatement,
     7},
    {"ReusedActivityWithoutNumericId",
     [](KOrgRig& r) {
       // The activity exists but its id reads as Null, so a Type mismatch is raised before any
       // activity write. nWrites 5 covers the rows up to the GebVO row.
       r.service->AnswerExists("dcName = '" + kName1 + "'", true);
       r.service->AnswerValue("dcName = '" + kName1 + "'", rt::Variant::Null());
     },
     13,
     "XPDyDBU2001\r\n" + kSrc + "mInsertTaetigkeit\r\n" + kSrc + "mINSERTTaetigkeiten_B3\r\n" +
         kSrc + "mINSERTAngelegenheit_v4_B3",
     "Type mismatch\r\nSELECT idTat FROM tTaetigkeit WHERE dcName = '" + kName1 + "'\r\n" +
         kGebVOStatement,
     5},
    {"MatterIdAtTheLongLimit",
     [](KOrgRig& r) { r.service->SetMaxId("Angelegenheit_v4", "Ang_Id", 2147483647); }, 6,
     "XPDyDBU2001\r\n" + kSrc + "mINSERTAngelegenheit_v4_B3", "Overflow\r\n" + kSelAng7, 3},
    {"MatterKeySync",
     [](KOrgRig& r) {
       // The parentheses keep the fault to the sync of Angelegenheit_v4 itself. All eleven writes
       // are done before it fails.
       r.service->FailAt("gSyncTableKeys", 1, 50100, "Schlüssel", "(Angelegenheit_v4)");
     },
     50100, "DBUService.gSyncTableKeys\r\n" + kSrc + "mINSERTAngelegenheit_v4_B3",
     "Schlüssel\r\n" + kGebVOStatement, 11},
};

void PrintTo(const FailureCase& c, std::ostream* os) {
  *os << c.name;
}

class KOrgBuild3FailureTest : public ::testing::TestWithParam<FailureCase> {};

// Each failure returns False, leaves the expected triple, made the stated number of writes and
// emits no "1" step.
TEST_P(KOrgBuild3FailureTest, ReturnsTheCompletedTriple) {
  const FailureCase& c = GetParam();
  KOrgRig rig;
  rig.FreshDatabase();
  c.arrange(rig);
  EXPECT_FALSE(rig.Run(3));
  rig.ExpectTriple(c.lNumber, c.sSource, c.sDescription);
  EXPECT_EQ(testing::Filter(*rig.log, "DBU.gExecute(").size(), c.nWrites);
  // No step for the failed task.
  EXPECT_TRUE(std::find(rig.console.events.begin(), rig.console.events.end(), "1") ==
              rig.console.events.end());
}

INSTANTIATE_TEST_SUITE_P(Cases, KOrgBuild3FailureTest, ::testing::ValuesIn(kFailureCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Without FreshDatabase, the fee-schedule read gets no answer. The task stops at its first call
// after the matter status event.
TEST(KOrgBuild3Test, MissingFeeScheduleFailsBeforeAnyWrite) {
  KOrgRig rig;  // no fee schedule at all
  EXPECT_FALSE(rig.Run(3));
  EXPECT_EQ(*rig.log, (CallLog{"DBU.gvGetValue(" + kSelGebV + ")"}));
  EXPECT_EQ(rig.console.events, (std::vector<std::string>{kStatusAng}));
  rig.ExpectTriple(13, "XPDyDBU2001\r\nXPDyDBU2001.CDBUpdate_KOrg.mINSERTAngelegenheit_v4_B3",
                   "Type mismatch\r\nSELECT GebV_Id FROM GebuehrenVerordnung_v4 WHERE "
                   "GebV_Version = 5 AND flRechtsgrundlage = 1");
}

// The conversion replaces each comma with a point and keeps other characters. "1,2,3" and " 1.5,
// x" show that no numeric check is made, and the empty string stays empty.
TEST(KOrgMsWert4SQLTest, TurnsEveryCommaIntoAPoint) {
  KOrgRig rig;
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"0,24", "0.24"}, {"-1,00", "-1.00"},     {"0", "0"},  {"1,2,3", "1.2.3"},
               {"", ""},         {" 1.5, x", " 1.5. x"}, {",,", ".."}};
  for (const Case& c : cases) EXPECT_EQ(rig.division->msWert4SQL(c.in), c.out) << c.in;
}

// Build 22: the two invoice columns.
struct ColumnCase {
  const char* name;
  // Columns the fake table holds before the run. Rg_Id is added to these in every case.
  std::vector<std::string> present;       // columns of Rechnung_v4 beforehand
  // May be null; the test calls it only when set.
  std::function<void(KOrgRig&)> arrange;  // faults
  // The return value expected from Run(22).
  bool bResult;
  // The whole service transcript expected, checks and adds alike.
  CallLog calls;
  std::vector<std::string> events;
};

const std::string kCheckVF = "DBU.gbFieldExists(Rechnung_v4, diVersandwegFaktur)";
const std::string kCheckUM = "DBU.gbFieldExists(Rechnung_v4, diUebergabeMandant)";
// The add call's field spec as the fake logs it. The text after the name must equal the division's
// call verbatim.
const std::string kAddVF =
    "DBU.gAddFields(Rechnung_v4, [diVersandwegFaktur:2:0:1::Versandweg zum Zeitpunkt der "
    "Fakturierung])";
const std::string kAddUM =
    "DBU.gAddFields(Rechnung_v4, [diUebergabeMandant:2:0:1::Kenner für Übergabe der Rechnung in "
    "die Mandantenfibu])";
// The single status event of build 22, emitted before the first column check.
const std::string kStatusRe = "3 Aktualisiere Tabellen - Rechnung_v4";

// Each column is checked and added only when missing, first diVersandwegFaktur, then
// diUebergabeMandant. An error 50016 from a check, an add or the status call is tolerated and the
// task ends with its step. A failed check leads into the add, which meets the existing column and
// raises 50016 again.
const ColumnCase kColumnCases[] = {
    {"BothPresent",
     {"diVersandwegFaktur", "diUebergabeMandant"},
     nullptr,
     true,
     {kCheckVF, kCheckUM},
     {kStatusRe, "1"}},
    {"OnlySecondPresent",
     {"diUebergabeMandant"},
     nullptr,
     true,
     {kCheckVF, kAddVF, kCheckUM},
     {kStatusRe, "1"}},
    {"OnlyFirstPresent",
     {"diVersandwegFaktur"},
     nullptr,
     true,
     {kCheckVF, kCheckUM, kAddUM},
     {kStatusRe, "1"}},
    {"NonePresent", {}, nullptr, true, {kCheckVF, kAddVF, kCheckUM, kAddUM}, {kStatusRe, "1"}},
    {"ObjectExistsOnFirstAddStillHandlesSecond",
     {},
     [](KOrgRig& r) { r.service->FailAt("gAddFields", 1, 50016, "existiert bereits"); },
     true,
     {kCheckVF, kAddVF, kCheckUM, kAddUM},
     {kStatusRe, "1"}},
    {"ObjectExistsOnSecondAddEndsTheTaskDone",
     {},
     [](KOrgRig& r) { r.service->FailAt("gAddFields", 2, 50016, "existiert bereits"); },
     true,
     {kCheckVF, kAddVF, kCheckUM, kAddUM},
     {kStatusRe, "1"}},
    {"FailedCheckResumesIntoTheBranch",
     {"diVersandwegFaktur", "diUebergabeMandant"},
     [](KOrgRig& r) { r.service->FailAt("gbFieldExists", 1, 50016, "existiert bereits"); },
     true,
     // The add meets the existing column: 50016 again, tolerated.
     {kCheckVF, kAddVF, kCheckUM},
     {kStatusRe, "1"}},
    {"ObjectExistsFromTheStatusText",
     {"diVersandwegFaktur"},
     [](KOrgRig& r) {
       // The first console call fails with 50016. The event shows as "! 3", and the checks still
       // run.
       r.console.iFailAt = 1;
       r.console.lFailNumber = 50016;
     },
     true,
     {kCheckVF, kCheckUM, kAddUM},
     {"! 3", "1"}},
};

void PrintTo(const ColumnCase& c, std::ostream* os) {
  *os << c.name;
}

class KOrgBuild22Test : public ::testing::TestWithParam<ColumnCase> {};

TEST_P(KOrgBuild22Test, AddsOnlyMissingColumns) {
  const ColumnCase& c = GetParam();
  KOrgRig rig;
  // Builds the fake invoice table from the case's present columns, then adds Rg_Id so the table
  // has a column besides the two under test.
  rig.service->AddTable("Rechnung_v4", c.present);
  rig.service->AddColumn("Rechnung_v4", "Rg_Id");
  if (c.arrange) c.arrange(rig);
  // On a mismatch, prints the triple left in vParam.
  EXPECT_EQ(rig.Run(22), c.bResult) << testing::Show(rig.vParam);
  EXPECT_EQ(*rig.log, c.calls);
  EXPECT_EQ(rig.console.events, c.events);
}

INSTANTIATE_TEST_SUITE_P(Cases, KOrgBuild22Test, ::testing::ValuesIn(kColumnCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(KOrgBuild22FailureTest, AnotherNumberStopsBeforeTheSecondColumn) {
  KOrgRig rig;
  rig.service->AddTable("Rechnung_v4", {"Rg_Id"});
  // A number other than 50016 on the first add ends the task with False. The second column is
  // never checked, and no step is emitted.
  rig.service->FailAt("gAddFields", 1, -2147217900, "Zugriff verweigert");
  EXPECT_FALSE(rig.Run(22));
  EXPECT_EQ(*rig.log, (CallLog{kCheckVF, kAddVF}));
  EXPECT_EQ(rig.console.events, (std::vector<std::string>{kStatusRe}));
  rig.ExpectTriple(-2147217900,
                   "DBUService.gAddFields\r\nXPDyDBU2001.CDBUpdate_KOrg.mChangeTableRechnung_v4B22",
                   "Zugriff verweigert");

  // A missing table is no tolerated number either.
  KOrgRig noTable;
  // With no Rechnung_v4 table, the check answers that the column is missing. The add then fails
  // with 50502, which is not tolerated.
  EXPECT_FALSE(noTable.Run(22));
  EXPECT_EQ(*noTable.log, (CallLog{kCheckVF, kAddVF}));
  noTable.ExpectTriple(
      50502, "DBUService.gAddFields\r\nXPDyDBU2001.CDBUpdate_KOrg.mChangeTableRechnung_v4B22",
      "Die Tabelle Rechnung_v4 existiert nicht.");

  // Nor is a console failure of another number.
  KOrgRig console;
  // A console failure with number 5 stops the task before any service call. The source chain
  // starts at MMCInterface.gSetStatusbar.
  console.console.iFailAt = 1;
  console.console.lFailNumber = 5;
  EXPECT_FALSE(console.Run(22));
  EXPECT_TRUE(console.log->empty());
  console.ExpectTriple(
      5, "MMCInterface.gSetStatusbar\r\nXPDyDBU2001.CDBUpdate_KOrg.mChangeTableRechnung_v4B22",
      "Konsole nicht bereit");
}

}  // namespace
}  // namespace dbu
