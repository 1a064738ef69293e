// CDBUpdate_KOrg: the fee bases and activities that come with the matter of build 3.
//
// An activity refers to its fee basis only through the key (dsKenner = dlGGWKenner); the
// catalogue below keeps key, name and value of each pair together.
#include <string>
#include <utility>
#include <vector>

#include "component/divisions/cdbupdate_korg.h"
#include "component/runtime/convert.h"
#include "component/runtime/error.h"
#include "component/services/status.h"

namespace dbu {
namespace {

struct CatalogueEntry {
  std::string sKenner;
  std::string sName;
  std::string sWert;  // as the catalogue writes it: decimal comma
};

const CatalogueEntry kCatalogue[] = {
    {"810501", "Arbeitnehmerbezogene Meldungen an die verschiedenen Institutionen", "0,24"},
    {"810502", "Arbeitnehmerbezogene Meldungen an die verschiedenen Institutionen SME", "0,29"},
    {"810503",
     "Arbeitnehmerbezogene Meldungen an die verschiedenen Institutionen - Gutschriftsposition",
     "-1,00"},
};

}  // namespace

// The catalogue's matter 105 (by number, order type and name) when anything of what this task
// writes for it is missing: its fee-schedule entry, a fee basis, an activity linked to it, or a
// key counter below its table's greatest id (a run that stopped right before a synchronisation).
// No row for a complete matter and for a practice's own matter 105.
std::string CDBUpdate_KOrg::msIncompleteMatterProbe(int32_t lGebVId, int32_t lAufArtId,
                                                    const std::string& sMatterName) {
  std::string sMissing = "NOT EXISTS (SELECT * FROM Angelegenheit_GebVO g WHERE g.GebV_Id = " +
                         std::to_string(lGebVId) + " AND g.Ang_Id = a.Ang_Id)";
  for (const CatalogueEntry& entry : kCatalogue) {
    sMissing += " OR NOT EXISTS (SELECT * FROM tGgwBasis WHERE dsKenner = '" + entry.sKenner + "')";
  }
  for (const CatalogueEntry& entry : kCatalogue) {
    sMissing +=
        " OR NOT EXISTS (SELECT * FROM tTaetigkeit t JOIN tAngelegenheitTaetigkeit l ON l.fiTat "
        "= t.idTat WHERE l.fiAng = a.Ang_Id AND t.dcName = '" +
        entry.sName + "')";
  }
  const std::pair<const char*, const char*> aKeys[] = {{"tGgwBasis", "idGgwBasis"},
                                                       {"tTaetigkeit", "idTat"},
                                                       {"tAngelegenheitTaetigkeit", "idAngTat"},
                                                       {"Angelegenheit_v4", "Ang_Id"}};
  for (const auto& [sTable, sColumn] : aKeys) {
    sMissing +=
        std::string(" OR NOT EXISTS (SELECT * FROM tSysMavoKeys k WHERE k.dcTableName = N'") +
        sTable + "' AND k.dlLastId >= (SELECT MAX(" + sColumn + ") FROM " + sTable + "))";
  }
  return "SELECT a.Ang_Id FROM dbo.Angelegenheit_v4 a WHERE a.Ang_Nr = 105 AND a.AufArt_Id = " +
         std::to_string(lAufArtId) + " AND a.Ang_Name = N'" + sMatterName + "' AND (" + sMissing +
         ")";
}

void CDBUpdate_KOrg::mINSERTtGGWBasis_B3() {
  // Each fee basis is looked up by its key, so that a run that stopped after the first of them
  // completes the others; a database that has all three keeps what it has. An error names the
  // existence check of the first key, whichever lookup failed.
  const std::string sSQL = "SELECT idGgwBasis FROM  tggwbasis WHERE dsKenner = '810501'";
  try {
    mRaiseTaskStatus("tGgwBasis");
    std::vector<const CatalogueEntry*> missing;
    for (const CatalogueEntry& entry : kCatalogue) {
      const std::string sLookup =
          "SELECT idGgwBasis FROM  tggwbasis WHERE dsKenner = '" + entry.sKenner + "'";
      if (!moDBU->gbRecordExists(sLookup)) missing.push_back(&entry);
    }
    if (!missing.empty()) {
      int32_t lId = mlNextId(moDBU->glGetMaxId("tGgwBasis", "idGgwBasis"));
      for (const CatalogueEntry* entry : missing) {
        mInsertKWPtGGWBasis(lId, entry->sName, entry->sKenner);
        lId = mlNextId(lId);
      }
    }
    // Also when nothing was missing: the synchronisation only lifts the key counter, and a run
    // that stopped right before it has left the counter behind.
    moDBU->gSyncTableKeys("tGgwBasis");
  } catch (...) {
    mRaiseCurrent("mINSERTtGGWBasis_B3", sSQL);
  }
}

void CDBUpdate_KOrg::mInsertKWPtGGWBasis(const int32_t& lIdGgwBasis,
                                         const std::string& sBezeichnung,
                                         const std::string& sKenner) {
  std::string sSQL;
  try {
    std::string sValues;
    moDBUPublics->gAddSQLValue(sValues, rt::Variant::Long(lIdGgwBasis), false);
    moDBUPublics->gAddSQLValue(sValues, rt::Variant(sKenner), false);
    moDBUPublics->gAddSQLValue(sValues, rt::Variant(sBezeichnung), false);
    moDBUPublics->gAddSQLValue(sValues, rt::Variant(sBezeichnung), false);
    moDBUPublics->gAddSQLValue(sValues, rt::Variant(""), false);
    moDBUPublics->gAddSQLValue(sValues, rt::Variant::Integer(1), true);
    sSQL =
        "INSERT INTO tGgwBasis (idGgwBasis, dsKenner, dsBezeichnung, "
        "dsBerechText,dsRechtsgrundlage, dlType) VALUES ( " +
        sValues + ")";
    moDBU->gExecute(sSQL);
  } catch (...) {
    mRaiseCurrent("mInsertKWPtGGWBasis", sSQL);
  }
}

void CDBUpdate_KOrg::mINSERTTaetigkeiten_B3(int32_t lAngId, bool bCompleting) {
  try {
    // The id advances for every entry, also for one that exists already. When completing an
    // existing matter it advances only for an activity written: the activities that a stopped
    // run left out then get the ids that run would have given them.
    int32_t lId = mlNextId(moDBU->glGetMaxId("tTaetigkeit", "idTat"));
    for (const CatalogueEntry& entry : kCatalogue) {
      const bool bInserted =
          mInsertTaetigkeit(lId, entry.sName, entry.sWert, entry.sKenner, lAngId, bCompleting);
      if (bInserted || !bCompleting) lId = mlNextId(lId);
    }
    moDBU->gSyncTableKeys("tTaetigkeit");
  } catch (...) {
    mRaiseCurrent("mINSERTTaetigkeiten_B3");
  }
}

bool CDBUpdate_KOrg::mInsertTaetigkeit(const int32_t& lIdTat, const std::string& sTatName,
                                       const std::string& sWert, const std::string& sGGWKenner,
                                       const int32_t& lAngId, bool bCompleting) {
  std::string sSQL;
  try {
    bool bInserted = false;
    int32_t lTatId = lIdTat;
    // sTatName is one of this file's catalogue names, never outside input.
    sSQL = "SELECT idTat FROM tTaetigkeit WHERE dcName = '" + sTatName + "'";
    if (moDBU->gbRecordExists(sSQL)) {
      // An existing activity of that name is reused (and linked) as it is.
      mWriteLogFile("mInsertTaetigkeit", "Die Tätigkeit : '" + sTatName + "' ist bereits angelegt.",
                    gsStatusInformation);
      lTatId = rt::CLng(rt::TextOf(moDBU->gvGetValue(sSQL)));
    } else {
      std::string sValues;
      moDBUPublics->gAddSQLValue(sValues, rt::Variant::Long(lTatId), false);
      moDBUPublics->gAddSQLValue(sValues, rt::Variant(sTatName), false);
      moDBUPublics->gAddSQLValue(sValues, rt::Variant(msWert4SQL(sWert)), false);
      moDBUPublics->gAddSQLValue(sValues, rt::Variant(sGGWKenner), true);
      sSQL =
          "INSERT INTO tTaetigkeit (idTat, dcName, dwWert, dlGGWKenner) VALUES ( " + sValues + ")";
      moDBU->gExecute(sSQL);
      bInserted = true;
    }
    if (lAngId <= 0) return bInserted;

    if (bCompleting) {
      // An existing matter may have the link already: a second one would double the row (the
      // link table has no key on matter and activity). Its counter is still lifted, for a run
      // that stopped right after the link.
      sSQL =
          "SELECT idAngTat FROM tAngelegenheitTaetigkeit WHERE fiAng = " + std::to_string(lAngId) +
          " AND fiTat = " + std::to_string(lTatId);
      if (moDBU->gbRecordExists(sSQL)) {
        moDBU->gSyncTableKeys("tAngelegenheitTaetigkeit");
        return bInserted;
      }
    }
    const int32_t lIdAngTat = mlNextId(moDBU->glGetMaxId("tAngelegenheitTaetigkeit", "idAngTat"));
    std::string sValues;
    moDBUPublics->gAddSQLValue(sValues, rt::Variant::Long(lIdAngTat), false);
    moDBUPublics->gAddSQLValue(sValues, rt::Variant::Long(lAngId), false);
    moDBUPublics->gAddSQLValue(sValues, rt::Variant::Long(lTatId), true);
    sSQL =
        "INSERT INTO tAngelegenheitTaetigkeit (idAngTat, fiAng, fiTat) VALUES ( " + sValues + ")";
    moDBU->gExecute(sSQL);
    moDBU->gSyncTableKeys("tAngelegenheitTaetigkeit");
    return bInserted;
  } catch (...) {
    mRaiseCurrent("mInsertTaetigkeit", sSQL);
  }
}

// Works on the text it owns and so cannot fail: it needs no handler of its own.
std::string CDBUpdate_KOrg::msWert4SQL(std::string sWert) {
  for (char& c : sWert) {
    if (c == ',') c = '.';
  }
  return sWert;
}

}  // namespace dbu
