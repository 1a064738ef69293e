// CDBUpdate_System: the division updater for office-wide data (rights, portal messages, usage
// control, the client-field catalogue, per-user settings). It serves builds 3, 21 and 22.
//
// Build procedures run their tasks in order, one progress step after each; the first failing task
// ends the build with False and the error triple in vParam. The tasks are protected so that their
// tests can call them one by one.
#pragma once

#include <cstdint>
#include <memory>

#include "component/divisions/division.h"

namespace dbu {

class CDBUpdate_System : public CDivision {
 public:
  explicit CDBUpdate_System(std::shared_ptr<Platform> oPlatform);

  // Task counts: equal to the progress steps of the matching build procedure.
  static constexpr int32_t plTasksBuild3() { return 2; }
  static constexpr int32_t plTasksBuild21() { return 2; }
  static constexpr int32_t plTasksBuild22() { return 3; }

  // Build 3: the team-1 right and the administrators' rights for right function 91.
  bool gbUpdateBuild3(rt::Variant& vParam);
  // Build 21: the usage-control marker file, then the table PortalMsgStatus.
  bool gbUpdateBuild21(rt::Variant& vParam);
  // Build 22: the column WJ_ErweiterteKKE, its client-field row, the disclosure credentials.
  bool gbUpdateBuild22(rt::Variant& vParam);

 protected:
  // Build 3 (rights).
  void mChangeDataBRRechtB3();
  void mChangeDataSetPortalAdminB3();
  int32_t mlGetPsIDZentralakteB3();
  bool mbIsAdminB3(int32_t lPsId, int32_t lPsIdZentralakte, int32_t lDokvorlageId);
  // Build 21.
  void mSetFlagAccCtrlB21();
  void mCreateTablePortalMsgStatusB21();
  // Build 22.
  void mChangeTabletEMVReWeWJB22();
  void mChangeDataEMVClientFieldsWjB22();
  void mChangeOffenlegungsZugangsDatenB22();

 private:
  // The tasks need the bound service and helper; a build on an unbound division fails with 91.
  void mRequireConstructed() const;
};

}  // namespace dbu
