// Build 22 of the System division: the extended-flag column WJ_ErweiterteKKE of the two EMV
// tables, its row in the client-field catalogue, and the disclosure credentials in tUserSettings
// (each key keeps a row that belongs to no staff member).
#include <string>
#include <vector>

#include "component/divisions/cdbupdate_system.h"
#include "component/emv/cemv_helper.h"
#include "component/runtime/convert.h"
#include "component/runtime/error.h"
#include "component/services/records.h"

namespace dbu {
namespace {

constexpr const char* kTmpTblField = "WJ_ErweiterteKKE_#typ##counter#";

}  // namespace

void CDBUpdate_System::mChangeTabletEMVReWeWJB22() {
  try {
    mRaiseTaskStatus("tEMVReWeWJ");
    FieldDefinition def;
    def.sName = "WJ_ErweiterteKKE";
    def.lType = kTypeFlag;
    def.lSize = 0;
    def.lAttribute = kAttrNotNull;
    def.sDefault = "0";
    def.sDescription = "Erweiterte KKE";
    for (const char* sTable : {"tEMVReWeWJ", "tEMVReWePJ"}) {
      if (!moDBU->gbFieldExists(sTable, "WJ_ErweiterteKKE")) moDBU->gAddFields(sTable, {def});
    }
  } catch (...) {
    mRaiseCurrent("mChangeTabletEMVReWeWJB22");
  }
}

void CDBUpdate_System::mChangeDataEMVClientFieldsWjB22() {
  try {
    mRaiseTaskStatus("tEMVClientFields");
    NameValueArray saData = NameValueArray::WithNames(
        {"flEMVTable", "dlClientType", "dlPageKey", "dlFieldSortnr", "dlFilter", "dlListType",
         "dbEMV", "dbPflicht", "dcFieldname", "dcCaption", "dcTmpTblField", "dlSetupTyp"});
    CEmvHelper oEmv;
    oEmv.gConstructor(moDBU, moDBUPublics);
    oEmv.plManType = 6;
    oEmv.plFilter = 8;
    oEmv.plIdTempTable = 8;
    if (oEmv.gbInsertDataClientFieldsPossible(kTmpTblField)) {
      oEmv.plPage = 6;
      oEmv.plListtype = 10;
      oEmv.plSortNr = 3790;
      oEmv.gFillValuesClientFields("Kenner Erweiterte KKE", kTmpTblField, "Erweiterte KKE");
      oEmv.gInsertRecord("tEMVClientFields", saData, rt::Variant(), false, 0, 0);
      oEmv.gReset();
    }
  } catch (...) {
    mRaiseCurrent("mChangeDataEMVClientFieldsWjB22");
  }
}

void CDBUpdate_System::mChangeOffenlegungsZugangsDatenB22() {
  std::string sSQL;
  try {
    mRaiseTaskStatus("tUserSettings");
    const char* const kConditions[] = {
        " WHERE dcSubKey = 'Offenlegung_Name' ORDER BY flMitarbeiter ASC,ddGeaendert DESC",
        " WHERE dcSubKey = 'Offenlegung_Passwort' ORDER BY flMitarbeiter ASC,ddGeaendert DESC"};
    for (const char* sCondition : kConditions) {
      sSQL =
          std::string("SELECT IDUserSettings,flMitarbeiter From ") + "tUserSettings" + sCondition;
      if (!moDBU->gbRecordExists(sSQL)) continue;
      // Rows sorted with NULL first: the first row shows whether one belongs to no staff member.
      rt::Variant vRows = moDBU->gvGetRowsEx(sSQL, true);
      const rt::VArray& aRows = vRows.Arr();
      int32_t lFirst = aRows.LBound(2);
      int32_t lId = rt::CLng(aRows.At(aRows.LBound(1), lFirst));
      if (aRows.At(aRows.LBound(1) + 1, lFirst).IsNull()) continue;
      sSQL = std::string("UPDATE ") + "tUserSettings" +
             " SET flMitarbeiter = null WHERE IDUserSettings = " + std::to_string(lId) + ";";
      moDBU->gExecute(sSQL);
    }
  } catch (...) {
    mRaiseCurrent("mChangeOffenlegungsZugangsDatenB22", sSQL);
  }
}

}  // namespace dbu
