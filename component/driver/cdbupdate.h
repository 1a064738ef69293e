// CDBUpdate: the update component's one class. It finds the builds the divisions know, steps the
// database through them one by one, records each version and reports every step to the console.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "component/divisions/division.h"
#include "component/driver/division_factory.h"
#include "component/driver/idbupdate.h"
#include "component/services/platform.h"

namespace dbu {

class CDBUpdate : public IDBUpdate {
 public:
  explicit CDBUpdate(std::shared_ptr<Platform> oPlatform,
                     std::shared_ptr<DivisionFactory> oFactory = StandardDivisionFactory());
  ~CDBUpdate() override;
  CDBUpdate(const CDBUpdate&) = delete;
  CDBUpdate& operator=(const CDBUpdate&) = delete;

  void gConstructor(std::shared_ptr<MMCInterface> oMMCInterface,
                    std::shared_ptr<DBUService> oDBU) override;
  int32_t plTasks(int32_t lSourceDBVersion) override;
  void gDBU(int32_t lSourceDBVersion, int32_t lTargetDBVersion) override;
  void gDestructor() override;

  // One pending build's work as the run would do it, without doing it: the task count of each
  // division with work in it (in the run's order) and the statements of its script.
  struct BuildPlan {
    int32_t lVersion = 0;
    std::vector<std::pair<std::string, int32_t>> aTasks;  // division class name -> tasks
    std::vector<std::string> asStatements;
  };
  // The builds gDBU(lSourceDBVersion, ...) would run, each with its work, read from the same
  // divisions in the same order as the run; nothing is bound or changed.
  std::vector<BuildPlan> gPlan(int32_t lSourceDBVersion);

  // Display text of a version: 200103 -> "20.01.3".
  std::string msDBVersion(int32_t lVersion);

  // The release's base version (200100) and the last version discovery found (0 before it).
  int32_t BaseVersion() const { return mlBaseVersion; }
  int32_t MaxBuildVersion() const { return mlMaxBuildVersion; }

  // Number of CDBUpdate objects alive in the process (a module may unload at 0).
  static int32_t LiveObjects() { return slLiveObjects.load(); }

 private:
  void mGetMaxBuild(int32_t lSourceDBVersion);
  void mCheckBuildDivision(CDivision& oDivision, int32_t n);
  void mCallByName(CDivision& oDivision, const std::string& sProcName);
  void mUpdateBuild(int32_t v, int32_t lTargetDBVersion);
  // The divisions a build runs, in the order it counts and calls them (the script comes last);
  // the run and the plan both go by it.
  std::vector<CDivision*> mBuildOrder() const;
  void mCreateDivisions(bool bConstruct);
  void mSetStatusbar(int32_t eEvent, const rt::Variant& vParam);
  // Tells the console a fact of the build run (MMCInterface::gBuildStarted ...).
  void mBuildFact(const std::function<void()>& tell);
  // The six relays (moSystem_evSetStatusbar ... moDBUPublics_evSetStatusbar) are all alike: the
  // event goes to the console unchanged.
  void mRelayStatus(int32_t eEvent, const rt::Variant& vParam);
  [[noreturn]] void mRaiseError(rt::RuntimeError err, const std::string& sProcName,
                                const std::string& sAddText);
  [[noreturn]] void mRaiseCurrent(const std::string& sProcName);
  void mReleaseDivisions();

  std::shared_ptr<Platform> moPlatform;
  std::shared_ptr<DivisionFactory> moFactory;

  bool mbConstructed = false;
  std::shared_ptr<MMCInterface> moMMCInterface;
  std::shared_ptr<DBUService> moDBU;
  std::shared_ptr<DBUPublics> moDBUPublics;
  std::shared_ptr<CDivision> moSystem, moRewe, moSteuern, moKorg;
  std::shared_ptr<CSQLDivisionBase> moSQL;
  rt::Subscription mSubPublics, mSubSystem, mSubRewe, mSubSteuern, mSubKorg, mSubSQL;

  int32_t mlYear = 0;
  int32_t mlVersion = 0;
  int32_t mlBaseVersion = 0;
  int32_t mlMaxBuild = 0;
  int32_t mlMaxBuildVersion = 0;

  static std::atomic<int32_t> slLiveObjects;
};

}  // namespace dbu
