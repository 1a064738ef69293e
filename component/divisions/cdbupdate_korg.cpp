// CDBUpdate_KOrg: build plan, the matter of build 3 and the invoice columns of build 22.
#include "component/divisions/cdbupdate_korg.h"

#include <array>
#include <limits>
#include <vector>

#include "component/runtime/convert.h"
#include "component/runtime/error.h"
#include "component/services/records.h"
#include "component/services/status.h"

namespace dbu {
namespace {

// The invoice columns of build 22: both accept Null, so existing invoices need no value.
struct InvoiceColumn {
  const char* sName;
  const char* sDescription;
};
constexpr InvoiceColumn kRechnungColumns[] = {
    {"diVersandwegFaktur", "Versandweg zum Zeitpunkt der Fakturierung"},
    {"diUebergabeMandant", "Kenner für Übergabe der Rechnung in die Mandantenfibu"},
};

constexpr const char* kMatterName = "TAVERON SV-Meldewesen";

// The catalogue row of matter 105: cells 0 to 9 feed Angelegenheit_v4, cells 0 and 10 to 19
// Angelegenheit_GebVO (with the fee-schedule id, which is no cell).
std::array<rt::Variant, 20> CatalogueRow(int32_t lAngId, int32_t lAufArtId,
                                         int32_t lAuftragsgruppe) {
  std::array<rt::Variant, 20> avAng;
  avAng[0] = rt::Variant::Long(lAngId);
  avAng[1] = rt::Variant::Long(lAufArtId);
  avAng[2] = lAuftragsgruppe == 0 ? rt::Variant::Null() : rt::Variant::Long(lAuftragsgruppe);
  avAng[3] = rt::Variant::Integer(105);
  avAng[4] = rt::Variant::Integer(0);
  avAng[5] = rt::Variant::Integer(0);
  avAng[6] = rt::Variant::Integer(4);
  avAng[7] = rt::Variant::Integer(0);
  avAng[8] = rt::Variant(kMatterName);
  avAng[9] = rt::Variant::Null();
  avAng[10] = rt::Variant::Null();
  avAng[11] = rt::Variant::Integer(1);
  avAng[12] = rt::Variant::Integer(6);
  avAng[13] = rt::Variant("");
  avAng[14] = rt::Variant(kMatterName);
  for (size_t i = 15; i <= 19; ++i) avAng[i] = rt::Variant::Integer(0);
  return avAng;
}

}  // namespace

CDBUpdate_KOrg::CDBUpdate_KOrg(std::shared_ptr<Platform> oPlatform)
    : CDivision(std::string(kClassKOrg), std::move(oPlatform)) {
  mAddBuild(1, 0, [](rt::Variant&) { return true; });
  mAddBuild(3, 1, [this](rt::Variant& vParam) {
    return mbRunBuild(vParam, [this] {
      msActionPrefix = std::string(gsActionUpdateData);
      mINSERTAngelegenheit_v4_B3();
      mRaiseStep();
    });
  });
  mAddBuild(22, 1, [this](rt::Variant& vParam) {
    return mbRunBuild(vParam, [this] {
      msActionPrefix = std::string(gsActionUpdateTables);
      mChangeTableRechnung_v4B22();
      mRaiseStep();
    });
  });
}

int32_t CDBUpdate_KOrg::mlNextId(int32_t lId) {
  if (lId == std::numeric_limits<int32_t>::max()) rt::Raise(rt::vbErrOverflow);
  return lId + 1;
}

void CDBUpdate_KOrg::mINSERTAngelegenheit_v4_B3() {
  std::string sSQL;  // the statement passed on with an error
  try {
    mRaiseTaskStatus("Angelegenheit_v4");

    // Without this fee schedule the matter cannot be entered: the conversion fails before any
    // write (no row, Null and non-numeric values alike).
    sSQL =
        "SELECT GebV_Id FROM GebuehrenVerordnung_v4 WHERE GebV_Version = 5 AND "
        "flRechtsgrundlage = 1";
    const int32_t lGebVId = rt::CLng(rt::TextOf(moDBU->gvGetValue(sSQL)));

    sSQL = "SELECT AufArt_Id FROM dbo.AuftragsArt_v4 WHERE AufArt_Name like 'Lieferung%'";
    if (!moDBU->gbRecordExists(sSQL)) {
      mWriteLogFile("mINSERTAngelegenheit_v4_B3",
                    "Die Auftragsart für Lieferungen kann nicht ermittelt werden.",
                    gsStatusInformation);
      return;
    }
    const int32_t lAufArtId = rt::CLng(rt::TextOf(moDBU->gvGetValue(sSQL)));

    sSQL = "SELECT idAuftragsgruppe FROM  tAuftragsgruppen WHERE flAufArt = " +
           std::to_string(lAufArtId);
    int32_t lAuftragsgruppe = 0;
    if (moDBU->gbRecordExists(sSQL)) lAuftragsgruppe = rt::CLng(moDBU->gvGetValue(sSQL));

    // The matter's existence makes the task idempotent: an existing matter 105 ends the task,
    // silently. Only the catalogue's own matter, which this task writes, is looked at further:
    // its rows are written one by one, so a run that stopped after the matter left the rest
    // incomplete, and it gets what it lacks. One probe answers both questions (the catalogue's
    // matter, something missing), so a complete matter or a practice's own matter 105 costs a
    // single read and nothing is written, logged or synchronised for it.
    sSQL = "SELECT Ang_Id FROM dbo.Angelegenheit_v4 WHERE Ang_Nr = 105 and aufart_id = " +
           std::to_string(lAufArtId);
    if (moDBU->gbRecordExists(sSQL)) {
      sSQL = msIncompleteMatterProbe(lGebVId, lAufArtId, kMatterName);
      const rt::Variant vExisting = moDBU->gvGetValue(sSQL);
      if (vExisting.IsEmpty() || vExisting.IsNull()) return;
      const int32_t lExisting = rt::CLng(rt::TextOf(vExisting));
      mINSERTtGGWBasis_B3();
      // No second entry under the fee schedule for the same matter.
      sSQL = "SELECT Ang_Id FROM Angelegenheit_GebVO WHERE GebV_Id = " + std::to_string(lGebVId) +
             " AND Ang_Id = " + std::to_string(lExisting);
      if (!moDBU->gbRecordExists(sSQL)) {
        mInsertGebVO(lGebVId, CatalogueRow(lExisting, lAufArtId, lAuftragsgruppe), sSQL);
      }
      mINSERTTaetigkeiten_B3(lExisting, true);
      moDBU->gSyncTableKeys("Angelegenheit_v4");
      return;
    }

    mINSERTtGGWBasis_B3();

    const int32_t lAngId = mlNextId(moDBU->glGetMaxId("Angelegenheit_v4", "Ang_Id"));

    const std::array<rt::Variant, 20> avAng = CatalogueRow(lAngId, lAufArtId, lAuftragsgruppe);

    sSQL = "SELECT Ang_Id FROM Angelegenheit_v4 WHERE Ang_Nr = " + rt::CStr(avAng[3]) +
           " AND AufArt_Id = " + rt::CStr(avAng[1]);
    if (moDBU->gbRecordExists(sSQL)) {
      // The matter appeared since the first look: keep it, still provide the activities.
      mWriteLogFile("mINSERTAngelegenheit_v4_B3",
                    "Die Angelegenheit " + rt::CStr(avAng[1]) + "/" + rt::CStr(avAng[3]) +
                        " liegt bereits vor und kann nicht als Angelegenheit '" +
                        rt::CStr(avAng[8]) + "' eingefügt werden.",
                    gsStatusInformation);
      mINSERTTaetigkeiten_B3(0);
    } else {
      std::string sValues;
      for (size_t i : {0, 1, 3, 4, 5, 6, 7, 8, 9}) {
        moDBUPublics->gAddSQLValue(sValues, avAng[i], false);
      }
      moDBUPublics->gAddSQLValue(sValues, avAng[2], true);
      sSQL =
          "INSERT INTO Angelegenheit_v4 "
          "(Ang_Id , AufArt_Id, Ang_Nr, Ang_P16, Ang_GGWKenner, diAbrechArt, diDarstellArt, "
          "Ang_Name, flGgwBasis, flAuftragsgruppe) "
          "VALUES (" +
          sValues + ")";
      moDBU->gExecute(sSQL);

      mInsertGebVO(lGebVId, avAng, sSQL);

      mINSERTTaetigkeiten_B3(lAngId);
    }
    moDBU->gSyncTableKeys("Angelegenheit_v4");
  } catch (...) {
    mRaiseCurrent("mINSERTAngelegenheit_v4_B3", sSQL);
  }
}

// The matter's entry under the fee schedule; sSQL holds the statement while it runs.
void CDBUpdate_KOrg::mInsertGebVO(int32_t lGebVId, const std::array<rt::Variant, 20>& avAng,
                                  std::string& sSQL) {
  std::string sValues;
  moDBUPublics->gAddSQLValue(sValues, rt::Variant::Long(lGebVId), false);
  for (size_t i : {0, 10, 11, 12, 13, 14, 15}) {
    moDBUPublics->gAddSQLValue(sValues, avAng[i], false);
  }
  // The amounts are written with a decimal point whatever their text form.
  for (size_t i : {16, 17, 18}) {
    if (avAng[i].IsNull()) {
      moDBUPublics->gAddSQLValue(sValues, avAng[i], false);
    } else {
      sValues += msWert4SQL(rt::CStr(avAng[i])) + ", ";
    }
  }
  if (avAng[19].IsNull()) {
    moDBUPublics->gAddSQLValue(sValues, avAng[19], true);
  } else {
    sValues += msWert4SQL(rt::CStr(avAng[19]));
  }
  sSQL =
      "INSERT INTO Angelegenheit_GebVO "
      "(GebV_Id, Ang_Id, Tab_Id, AGV_AufErfassbar, AGV_BerArt, AGV_RechtsGL, AGV_RgText, "
      "AGV_Teiler, AGV_WertMin, AGV_WertMax, AGV_WertUeblich, AGV_GGWMin) "
      "VALUES (" +
      sValues + ")";
  moDBU->gExecute(sSQL);
}

void CDBUpdate_KOrg::mChangeTableRechnung_v4B22() {
  // An existing object (50016) is no failure: each statement that raises it is skipped and the
  // next one runs. A failed existence check therefore still adds its column.
  try {
    rt::ResumeNextOn({kErrDbuObjectExists}, [&] { mRaiseTaskStatus("Rechnung_v4"); });
    for (const InvoiceColumn& column : kRechnungColumns) {
      bool bExists = false;
      rt::ResumeNextOn({kErrDbuObjectExists},
                       [&] { bExists = moDBU->gbFieldExists("Rechnung_v4", column.sName); });
      if (!bExists) {
        std::vector<FieldDefinition> aFields(1);
        aFields[0].sName = column.sName;
        aFields[0].lType = kTypeSmallInt;
        aFields[0].lAttribute = kAttrNull;
        aFields[0].sDescription = column.sDescription;
        rt::ResumeNextOn({kErrDbuObjectExists}, [&] { moDBU->gAddFields("Rechnung_v4", aFields); });
      }
    }
  } catch (...) {
    mRaiseCurrent("mChangeTableRechnung_v4B22");
  }
}

}  // namespace dbu
