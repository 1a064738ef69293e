// CDBUpdate_System: the builds it serves and the order of their tasks. The tasks live in
// cdbupdate_system_rights.cpp (build 3), cdbupdate_system_accctrl.cpp and
// cdbupdate_system_portal.cpp (build 21) and cdbupdate_system_emv.cpp (build 22).
#include "component/divisions/cdbupdate_system.h"

#include "component/runtime/error.h"
#include "component/services/status.h"

namespace dbu {

CDBUpdate_System::CDBUpdate_System(std::shared_ptr<Platform> oPlatform)
    : CDivision(std::string(kClassSystem), std::move(oPlatform)) {
  // The count given for each build comes from the same constexpr functions that the header ties to
  // the number of steps, so the two cannot drift apart.
  mAddBuild(3, plTasksBuild3(), [this](rt::Variant& vParam) { return gbUpdateBuild3(vParam); });
  mAddBuild(21, plTasksBuild21(), [this](rt::Variant& vParam) { return gbUpdateBuild21(vParam); });
  mAddBuild(22, plTasksBuild22(), [this](rt::Variant& vParam) { return gbUpdateBuild22(vParam); });
}

void CDBUpdate_System::mRequireConstructed() const {
  // This check runs inside each build's lambda, so a division that was never bound ends the build
  // with false and this error in vParam rather than a null dereference.
  if (!moDBU || !moDBUPublics) rt::Raise(rt::vbErrObjectNotSet);
}

bool CDBUpdate_System::gbUpdateBuild3(rt::Variant& vParam) {
  return mbRunBuild(vParam, [this] {
    mRequireConstructed();
    // The prefix is set before each task because status texts read it. Builds 21 and 22 change it
    // between tasks so that each task reports the action it performs.
    msActionPrefix = std::string(gsActionUpdateData);
    mChangeDataBRRechtB3();
    mRaiseStep();
    mChangeDataSetPortalAdminB3();
    mRaiseStep();
  });
}

bool CDBUpdate_System::gbUpdateBuild21(rt::Variant& vParam) {
  return mbRunBuild(vParam, [this] {
    mRequireConstructed();
    msActionPrefix = std::string(gsActionUpdateData);
    mSetFlagAccCtrlB21();
    mRaiseStep();
    msActionPrefix = std::string(gsActionCreateTables);
    mCreateTablePortalMsgStatusB21();
    mRaiseStep();
  });
}

bool CDBUpdate_System::gbUpdateBuild22(rt::Variant& vParam) {
  return mbRunBuild(vParam, [this] {
    mRequireConstructed();
    msActionPrefix = std::string(gsActionUpdateTables);
    mChangeTabletEMVReWeWJB22();
    mRaiseStep();
    msActionPrefix = std::string(gsActionUpdateData);
    mChangeDataEMVClientFieldsWjB22();
    mRaiseStep();
    mChangeOffenlegungsZugangsDatenB22();
    mRaiseStep();
  });
}

}  // namespace dbu
