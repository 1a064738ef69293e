// CDBUpdate_Rewe: the accounting division updater.
//
// Build 1 has no task; build 2 adds the depreciation-account flag, build 3 removes stale stored
// workspaces, build 21 widens the accrual item's description column.
#pragma once

#include <memory>

#include "component/divisions/division.h"

namespace dbu {

class CDBUpdate_Rewe : public CDivision {
 public:
  explicit CDBUpdate_Rewe(std::shared_ptr<Platform> oPlatform);

 protected:
  void mALTERTABLE_AfaKonten();
  void mDELETE_AutoOpAusgl_Works();
  void mUPDATEFIELD_tAbgrenzungenV20_01_U3();
};

}  // namespace dbu
