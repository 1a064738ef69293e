// The frame shared by the five division updaters.
//
// A division binds to the database service (fConstructor), relays the service's four status
// events and its own update helper's events through evSetStatusbar, writes log entries, completes
// errors with its class and procedure (mRaiseError), and exposes its per-build members by name:
// "plTasksBuild" + n (a read-only Long) and "gbUpdateBuild" + n (a build procedure that returns
// False with the error triple in vParam instead of raising). Asking for a member a division lacks
// raises 438, which the driver takes as "nothing to do for this build".
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "component/runtime/error.h"
#include "component/runtime/event.h"
#include "component/runtime/object.h"
#include "component/runtime/variant.h"
#include "component/services/dbu_publics.h"
#include "component/services/dbu_service.h"
#include "component/services/platform.h"

namespace dbu {

class CDivision {
 public:
  CDivision(std::string sClassName, std::shared_ptr<Platform> oPlatform);
  virtual ~CDivision();
  CDivision(const CDivision&) = delete;
  CDivision& operator=(const CDivision&) = delete;

  // The class name ("CDBUpdate_System", ...), as the type name a by-name caller sees.
  const std::string& TypeName() const { return msClassName; }

  // Binds the division to the service (first call only) and creates its own update helper.
  void fConstructor(std::shared_ptr<DBUService> oDBU);
  // Drops the service and the helper (the helper's gDestructor is not called).
  void fDestructor();

  // By-name access to the per-build members; 438 for a name the division lacks.
  rt::Variant mvGetProperty(std::string_view sName);
  // Whether a by-name read of `sName` would find a property (no 438), without raising.
  bool mbHasProperty(std::string_view sName) const;
  bool mbCallMethod(std::string_view sName, rt::Variant& vParam);

  // Status output of the division: (event code, parameter).
  rt::Event<int32_t, const rt::Variant&> evSetStatusbar;

 protected:
  // Registers "plTasksBuild<n>" answering lTasks and "gbUpdateBuild<n>" running procedure.
  void mAddBuild(int32_t n, int32_t lTasks, std::function<bool(rt::Variant&)> procedure);

  // The body of a build procedure: runs `tasks`; any error is stored as the BuildResult triple
  // (number, source, description) in vParam and the result is false.
  static bool mbRunBuild(rt::Variant& vParam, const std::function<void()>& tasks);

  // Raises evSetStatusbar.
  void mRaiseStatus(int32_t eEvent, const rt::Variant& vParam);
  // Detail line of a task: msActionPrefix + the table name.
  void mRaiseTaskStatus(std::string_view sTable);
  // One progress step.
  void mRaiseStep();
  // One line of the update log.
  void mWriteLogFile(const std::string& sArea, const std::string& sMessage,
                     std::string_view sStatus);
  // Completes the error with this class and sProcName (and sAddText in the description), raises it.
  [[noreturn]] void mRaiseError(rt::RuntimeError err, const std::string& sProcName,
                                const std::string& sAddText);
  // The same for the exception being handled (call inside a catch block).
  [[noreturn]] void mRaiseCurrent(const std::string& sProcName, const std::string& sAddText = {});

  // Hooks for the SQL division's own members (its script runner).
  virtual void mOnConstructed() {}
  virtual void mOnDestructed() {}

  std::shared_ptr<Platform> moPlatform;
  bool mbConstructed = false;
  std::string msActionPrefix;
  // Nothing until fConstructor: a task of an unbound division raises 91.
  rt::Object<DBUService> moDBU;
  rt::Object<DBUPublics> moDBUPublics;

 private:
  void mReleaseService();
  void mReleasePublics();

  struct Member {
    std::function<rt::Variant()> get;
    std::function<bool(rt::Variant&)> call;
  };
  std::string msClassName;
  std::map<std::string, Member, std::less<>> mMembers;  // keys upper-cased
  rt::Subscription mSubInit, mSubUpdate, mSubInfo, mSubDetail, mSubPublics;
};

// The SQL division: the driver calls its two build members directly, not by name.
class CSQLDivisionBase : public CDivision {
 public:
  using CDivision::CDivision;
  // bCheckOnly: > 0 exactly when a script exists for sVersion. Otherwise: its statement count.
  virtual int32_t plTasksBuild(const std::string& sVersion, bool bCheckOnly) = 0;
  // Runs the statements counted by the last plTasksBuild for sVersion; failures are raised.
  virtual void gUpdateBuild(const std::string& sVersion) = 0;
  // The statements of sVersion's script as plTasksBuild splits and counts them, without running
  // or keeping them (works unconstructed); none without a script.
  virtual std::vector<std::string> psStatements(const std::string& sVersion) = 0;
};

// Class names of the five divisions.
inline constexpr std::string_view kClassSystem = "CDBUpdate_System";
inline constexpr std::string_view kClassRewe = "CDBUpdate_Rewe";
inline constexpr std::string_view kClassSteuern = "CDBUpdate_Steuern";
inline constexpr std::string_view kClassKOrg = "CDBUpdate_KOrg";
inline constexpr std::string_view kClassSQL = "CDBUpdate_SQL";

}  // namespace dbu
