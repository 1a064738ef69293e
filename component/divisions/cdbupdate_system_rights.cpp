// Build 3 of the System division: rights for right function 91 in BRRecht, a restrictive one for
// team 1 and a full one for every staff member who counts as an administrator.
#include <string>

#include "component/divisions/cdbupdate_system.h"
#include "component/runtime/app.h"
#include "component/runtime/convert.h"
#include "component/runtime/error.h"
#include "component/services/records.h"

namespace dbu {
namespace {

const std::vector<std::string> kTeamColumns = {"Re_Id",        "Re_RaId",     "Re_TmId",
                                               "Re_RfId",      "Re_Zugriff",  "Re_Neuanlage",
                                               "Re_Aenderung", "Re_Loeschen", "dbDefaultRight"};
const std::vector<std::string> kAdminColumns = {"Re_Id",        "Re_RaId",     "Re_PsIdMa",
                                                "Re_RfId",      "Re_Zugriff",  "Re_Neuanlage",
                                                "Re_Aenderung", "Re_Loeschen", "dbDefaultRight"};
constexpr size_t kReId = 0;
constexpr size_t kRePsIdMa = 2;

// The next key after lId; a key beyond the Long range is an overflow, not a wrap.
int32_t mlNextId(int32_t lId) {
  int32_t lNext = 0;
  if (__builtin_add_overflow(lId, 1, &lNext)) rt::Raise(rt::vbErrOverflow);
  return lNext;
}

// The numeric-prefix rule into a Long (the text a value gives when "" is appended).
int32_t mlValLong(const rt::Variant& v) {
  return rt::CLng(rt::Variant::Dbl(rt::Val(rt::TextOf(v))));
}

}  // namespace

void CDBUpdate_System::mChangeDataBRRechtB3() {
  std::string sSQL;
  try {
    mRaiseTaskStatus("BRRecht");
    sSQL = "SELECT * FROM BRRecht WHERE Re_TmId = 1 AND Re_RfId = 91";
    if (moDBU->gbRecordExists(sSQL)) return;
    int32_t lId = mlNextId(moDBU->glGetMaxId("BRRecht", "Re_Id"));
    NameValueArray saData = NameValueArray::WithNames(kTeamColumns);
    saData.asValues = {std::to_string(lId), "4", "1", "91", "2", "2", "2", "2", "0"};
    moDBUPublics->gInsertFieldValues("BRRecht", saData);
  } catch (...) {
    mRaiseCurrent("mChangeDataBRRechtB3", sSQL);
  }
}

void CDBUpdate_System::mChangeDataSetPortalAdminB3() {
  std::string sSQL;
  try {
    mRaiseTaskStatus("BRRecht");
    sSQL =
        "SELECT Ps_Id FROM Personalie INNER JOIN Mitarbeiter_Zeit_v4 ON Mitarbeiter_Zeit_v4.Pl_Id "
        "= Personalie.Pl_Id WHERE dlType <> 8";
    rt::Variant vStaff = moDBU->gvGetRows(sSQL);
    if (vStaff.IsEmpty()) return;

    int32_t lPsIdZentralakte = mlGetPsIDZentralakteB3();
    if (lPsIdZentralakte == 0) return;

    int32_t lDokvorlageId = 0;
    std::string sCallerKey =
        std::string(app::EXEName) + "." + TypeName() + ".mChangeDataBRRechtB21";
    if (!moDBUPublics->gbGetDokvorlageId(34, 1, 0, sCallerKey, "Mitarbeiterliste", lDokvorlageId,
                                         "")) {
      return;
    }

    NameValueArray saData = NameValueArray::WithNames(kAdminColumns);
    saData.asValues = {"", "4", "", "91", "1", "1", "1", "1", "0"};
    int32_t lId = moDBU->glGetMaxId("BRRecht", "Re_Id");

    const rt::VArray& aStaff = vStaff.Arr();
    for (int32_t r = aStaff.LBound(2); r <= aStaff.UBound(2); ++r) {
      int32_t lPsId = mlValLong(aStaff.At(aStaff.LBound(1), r));
      if (!mbIsAdminB3(lPsId, lPsIdZentralakte, lDokvorlageId)) continue;
      sSQL = "SELECT * FROM BRRecht WHERE Re_PsIdMa = " + std::to_string(lPsId) +
             " AND Re_RaId = 4 AND Re_RfId = 91";
      if (moDBU->gbRecordExists(sSQL)) continue;
      lId = mlNextId(lId);
      saData.asValues[kReId] = std::to_string(lId);
      saData.asValues[kRePsIdMa] = std::to_string(lPsId);
      moDBUPublics->gInsertFieldValues("BRRecht", saData);
    }
  } catch (...) {
    mRaiseCurrent("mChangeDataSetPortalAdminB3", sSQL);
  }
}

int32_t CDBUpdate_System::mlGetPsIDZentralakteB3() {
  try {
    std::string sSQL = std::string("SELECT Akten.Ps_Id ") +
                       "FROM Akten INNER JOIN Aktenvorlagen_Namen ON Akten.AVN_Id = "
                       "Aktenvorlagen_Namen.AVN_Id " +
                       "WHERE Aktenvorlagen_Namen.AVN_Aktentyp = " + "4";
    return mlValLong(moDBU->gvGetValue(sSQL));
  } catch (...) {
    mRaiseCurrent("mlGetPsIDZentralakteB3");
  }
}

bool CDBUpdate_System::mbIsAdminB3(int32_t lPsId, int32_t lPsIdZentralakte, int32_t lDokvorlageId) {
  try {
    std::string sS = std::to_string(lPsId);
    std::string sC = std::to_string(lPsIdZentralakte);
    std::string sT = std::to_string(lDokvorlageId);
    std::string sSQL =
        "SELECT Re_ID FROM BRRecht WHERE dbDefaultRight = 0 AND dlDeleteFlag = 0 AND "
        "((Re_PsIdMa = " +
        sS +
        ") AND "
        "((Re_RaId = 7 AND Re_Zugriff = 1 AND Re_Aenderung = 1 AND Re_PsIdMaKa = " +
        sC +
        ") OR "
        "(Re_RaId = 8 AND flDokvorlage = " +
        sT + " AND Re_Zugriff = 1 AND Re_Aenderung = 1 AND Re_PsIdMaKa = " + sC +
        ") OR "
        "(Re_RaId = 5 AND Re_DbId = 3 AND Re_Zugriff = 1 AND Re_Aenderung = 1) "
        ")"
        ") "
        "ORDER BY Re_PsIdMa";
    rt::Variant vRights = moDBU->gvGetRows(sSQL);
    if (vRights.IsEmpty()) return false;
    // Exactly the three kinds of right, one row each.
    return vRights.Arr().UBound(2) == 2;
  } catch (...) {
    mRaiseCurrent("mbIsAdminB3");
  }
}

}  // namespace dbu
