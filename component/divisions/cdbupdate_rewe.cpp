// CDBUpdate_Rewe: the accounting division's builds 1, 2, 3 and 21.
#include "component/divisions/cdbupdate_rewe.h"

#include <string>
#include <vector>

#include "component/runtime/error.h"
#include "component/services/records.h"
#include "component/services/status.h"

namespace dbu {

CDBUpdate_Rewe::CDBUpdate_Rewe(std::shared_ptr<Platform> oPlatform)
    : CDivision(std::string(kClassRewe), std::move(oPlatform)) {
  mAddBuild(1, 0, [](rt::Variant&) { return true; });
  mAddBuild(2, 1, [this](rt::Variant& vParam) {
    return mbRunBuild(vParam, [this] {
      msActionPrefix = std::string(gsActionUpdateTables);
      mALTERTABLE_AfaKonten();
      mRaiseStep();
    });
  });
  mAddBuild(3, 1, [this](rt::Variant& vParam) {
    return mbRunBuild(vParam, [this] {
      msActionPrefix = std::string(gsActionUpdateTables);
      mDELETE_AutoOpAusgl_Works();
      mRaiseStep();
    });
  });
  mAddBuild(21, 1, [this](rt::Variant& vParam) {
    return mbRunBuild(vParam, [this] {
      msActionPrefix = std::string(gsActionUpdateTables);
      mUPDATEFIELD_tAbgrenzungenV20_01_U3();
      mRaiseStep();
    });
  });
}

void CDBUpdate_Rewe::mALTERTABLE_AfaKonten() {
  // Raised before the task's handler: a failure here carries no line of this task.
  mRaiseTaskStatus("AfA_Konten");

  // The probe's answer does not matter, only whether it ran: any error means the column is to be
  // added (a missing table then fails in gAddFields).
  bool bProbeFailed = false;
  try {
    (void)moDBU->gbRecordExists("SELECT TOP 1 AfAKonten_KeineKalkAfA FROM AfA_Konten");
  } catch (...) {
    bProbeFailed = true;
  }

  try {
    if (!bProbeFailed) return;
    std::vector<FieldDefinition> aFields(1);
    aFields[0].sName = "AfAKonten_KeineKalkAfA";
    aFields[0].lType = kTypeLong;
    aFields[0].lAttribute = kAttrNotNull;
    aFields[0].sDefault = "0";
    aFields[0].sDescription = "1 = Konto nicht bei Kalk. AfA berücksichtigen";
    moDBU->gAddFields("AfA_Konten", aFields);
  } catch (...) {
    mRaiseCurrent("mALTERTABLE_AfaKonten");
  }
}

void CDBUpdate_Rewe::mDELETE_AutoOpAusgl_Works() {
  const std::string sTable = "tWorkspaces";
  // Raised before the task's handler, as in mALTERTABLE_AfaKonten.
  mRaiseTaskStatus(sTable);
  try {
    // Workspaces of application 1000034 with template key 1, then those whose document was made
    // from such a template; a configuration text mentioning "Version" keeps its workspace.
    moDBU->gExecute("DELETE FROM " + sTable +
                    " WHERE App_Id = 1000034 and DokV_Key = 1 and "
                    "CHARINDEX('Version',ConfigString) = 0");
    moDBU->gExecute(
        "DELETE FROM " + sTable + " WHERE tWorkspaces.ID_Dokument in " +
        "( SELECT DokumentInfo.DI_Id from DokumentInfo " +
        "INNER JOIN Dokumentvorlagen ON DokumentInfo.DokV_ID = Dokumentvorlagen.DokV_Id " +
        "Where (Dokumentvorlagen.App_Id = 1000034) And (Dokumentvorlagen.DokV_Key = 1) " +
        ") and CHARINDEX('Version',ConfigString) = 0 ");
  } catch (...) {
    mRaiseCurrent("mDELETE_AutoOpAusgl_Works");
  }
}

void CDBUpdate_Rewe::mUPDATEFIELD_tAbgrenzungenV20_01_U3() {
  // A missing table or column and an existing object are no failure: the statement that raised
  // one of them is skipped and the task goes on with the next.
  try {
    bool bExists = false;
    const bool bChecked =
        rt::ResumeNextOn({kErrDbuNoSuchTable, kErrDbuObjectExists, kErrDbuNoSuchColumn},
                         [&] { bExists = moDBU->gbFieldExists("tAbgrenzungen", "dcBezeichnung"); });
    if (!bChecked || !bExists) return;

    rt::ResumeNextOn({kErrDbuNoSuchTable, kErrDbuObjectExists, kErrDbuNoSuchColumn},
                     [&] { mRaiseTaskStatus("tAbgrenzungen"); });

    std::vector<FieldDefinition> aFields(1);
    aFields[0].sName = "dcBezeichnung";
    aFields[0].lType = kTypeWideText;
    aFields[0].lSize = 250;
    aFields[0].lAttribute = kAttrNotNull;
    aFields[0].sDescription = "Bezeichnung des Abgrenzungspostens";
    rt::ResumeNextOn({kErrDbuNoSuchTable, kErrDbuObjectExists, kErrDbuNoSuchColumn},
                     [&] { moDBU->gAlterFields("tAbgrenzungen", aFields); });
  } catch (...) {
    mRaiseCurrent("mUPDATEFIELD_tAbgrenzungenV20_01_U3");
  }
}

}  // namespace dbu
