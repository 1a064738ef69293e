// What the System division's tests share: the division with its tasks callable one by one, the
// recording service, platform and update helper on one call log, and the status events as text.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "component/divisions/cdbupdate_system.h"
#include "component/runtime/error.h"
#include "testing/call_log.h"
#include "testing/division_rig.h"
#include "testing/error_of.h"
#include "testing/fake_dbu_service.h"
#include "testing/fakes.h"

namespace dbu::system_test {

class SystemTasks : public CDBUpdate_System {
 public:
  using CDBUpdate_System::CDBUpdate_System;
  using CDBUpdate_System::mChangeDataBRRechtB3;
  using CDBUpdate_System::mChangeDataEMVClientFieldsWjB22;
  using CDBUpdate_System::mChangeDataSetPortalAdminB3;
  using CDBUpdate_System::mChangeOffenlegungsZugangsDatenB22;
  using CDBUpdate_System::mChangeTabletEMVReWeWJB22;
  using CDBUpdate_System::mCreateTablePortalMsgStatusB21;
  using CDBUpdate_System::mSetFlagAccCtrlB21;
  void SetActionPrefix(std::string s) { msActionPrefix = std::move(s); }
};

struct SystemFixture : testing::DivisionRig<SystemTasks> {
  using DivisionRig::DivisionRig;
  std::vector<std::string>& events = console.events;
};

using testing::ErrorOf;

}  // namespace dbu::system_test
