// CDBUpdate_KOrg: the office-organisation division updater (matters, fee schedules, activities,
// invoices).
//
// Build 1 has no task. Build 3 adds the social-insurance reporting matter 105 under the delivery
// order type, with its fee-schedule entry, three fee bases and three activities linked to it
// (cdbupdate_korg.cpp, cdbupdate_korg_activities.cpp). Build 22 adds two invoice columns.
// New ids are computed here (greatest id + 1) and the table's keys synchronised afterwards.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "component/divisions/division.h"
#include "component/runtime/variant.h"

namespace dbu {

class CDBUpdate_KOrg : public CDivision {
 public:
  explicit CDBUpdate_KOrg(std::shared_ptr<Platform> oPlatform);

 protected:
  // Build 3: the matter, guarded by its existence. A matter left by a run that stopped half-way
  // gets its missing rows; a complete one costs one probe and gets nothing written, logged or
  // synchronised.
  void mINSERTAngelegenheit_v4_B3();
  // The probe of an existing matter: a row with its Ang_Id only for the catalogue's matter
  // (sMatterName under lAufArtId) when something of this task is missing for it.
  std::string msIncompleteMatterProbe(int32_t lGebVId, int32_t lAufArtId,
                                      const std::string& sMatterName);
  // The three fee bases, each only when its key is missing.
  void mINSERTtGGWBasis_B3();
  void mInsertKWPtGGWBasis(const int32_t& lIdGgwBasis, const std::string& sBezeichnung,
                           const std::string& sKenner);
  // The three activities; each linked to the matter lAngId when it is greater than 0.
  // bCompleting: for an existing matter, linking only what is not linked yet, and new activities
  // numbered on from the greatest id without gaps.
  void mINSERTTaetigkeiten_B3(int32_t lAngId, bool bCompleting = false);
  // True when the activity was written, false when one of that name was reused.
  bool mInsertTaetigkeit(const int32_t& lIdTat, const std::string& sTatName,
                         const std::string& sWert, const std::string& sGGWKenner,
                         const int32_t& lAngId, bool bCompleting = false);
  // The matter's fee-schedule entry from the catalogue row (cells 0, 10 to 19); sSQL holds the
  // statement while it runs, for the error text.
  void mInsertGebVO(int32_t lGebVId, const std::array<rt::Variant, 20>& avAng, std::string& sSQL);
  // "0,24" -> "0.24": the catalogue's decimal commas as the database reads them.
  std::string msWert4SQL(std::string sWert);

  // Build 22: the two invoice columns, each only when missing.
  void mChangeTableRechnung_v4B22();

  // The id after lId; a Long at its limit overflows (6) as the run time does.
  static int32_t mlNextId(int32_t lId);
};

}  // namespace dbu
