// The build driver: discovery, the build run and the status relays.
#include "component/driver/cdbupdate.h"

#include "component/runtime/app.h"
#include "component/runtime/convert.h"
#include "component/runtime/version.h"
#include "component/services/status.h"

namespace dbu {

// Counts objects between construction and destruction: the constructor raises it first, and the
// destructor lowers it only after every member is released.
std::atomic<int32_t> CDBUpdate::slLiveObjects{0};

namespace {

constexpr int32_t kLastBuildAsked = 99;  // discovery asks for builds 1 to 99, never 100

}  // namespace

CDBUpdate::CDBUpdate(std::shared_ptr<Platform> oPlatform, std::shared_ptr<DivisionFactory> oFactory)
    : moPlatform(std::move(oPlatform)), moFactory(std::move(oFactory)) {
  ++slLiveObjects;
  mbConstructed = false;
  // The release comes from the component's own name: "XPDyDBU2001" -> year 20, version 01.
  mlBaseVersion = rt::ReleaseBase(app::EXEName);
  // With a base of 200100, mlYear is 20 and mlVersion is 2001 % 100 = 1. mGetMaxBuild rebuilds
  // versions from these two, so 20*10000 + 1*100 + n gives base + n.
  mlYear = mlBaseVersion / 10000;
  mlVersion = mlBaseVersion / 100 % 100;
}

// Class termination: release what is set, in the order the class keeps them.
CDBUpdate::~CDBUpdate() {
  moDBU.reset();
  mSubPublics.Reset();
  moDBUPublics.reset();
  mReleaseDivisions();
  moMMCInterface.reset();
  --slLiveObjects;
}

void CDBUpdate::mReleaseDivisions() {
  // Each subscription is reset before its division is dropped, so that division's status events
  // stop reaching mRelayStatus before the division itself is let go.
  mSubSystem.Reset();
  moSystem.reset();
  mSubRewe.Reset();
  moRewe.reset();
  mSubSteuern.Reset();
  moSteuern.reset();
  mSubKorg.Reset();
  moKorg.reset();
  mSubSQL.Reset();
  moSQL.reset();
}

void CDBUpdate::gConstructor(std::shared_ptr<MMCInterface> oMMCInterface,
                             std::shared_ptr<DBUService> oDBU) {
  try {
    // A second call changes nothing: the first console and service stay, and the new ones are
    // never used.
    if (mbConstructed) return;
    moMMCInterface = std::move(oMMCInterface);
    moDBU = std::move(oDBU);
    mbConstructed = true;
  } catch (...) {
    mRaiseCurrent("gConstructor");
  }
}

void CDBUpdate::gDestructor() {
  try {
    moMMCInterface.reset();
    moDBU.reset();
    mSubPublics.Reset();
    moDBUPublics.reset();
    mReleaseDivisions();
  } catch (...) {
    mRaiseCurrent("gDestructor");
  }
}

std::string CDBUpdate::msDBVersion(int32_t lVersion) {
  try {
    return rt::VersionDisplay(lVersion);
  } catch (...) {
    // The version number becomes a second description line after CRLF, for example
    // "...\r\n200103".
    mRaiseError(rt::CurrentError(), "msDBVersion", std::to_string(lVersion));
  }
}

int32_t CDBUpdate::plTasks(int32_t lSourceDBVersion) {
  try {
    // Sources past the last build discovery can ask for (200199 with base 200100) answer 0 without
    // creating any division.
    if (lSourceDBVersion > mlBaseVersion + kLastBuildAsked) return 0;
    mGetMaxBuild(lSourceDBVersion);
    // With builds ending at 200122: source 190500 or 200100 gives 22, and 200103 gives 200122 -
    // 200103 = 19. Source 200150 falls through to the next check and gives 0.
    if (lSourceDBVersion <= mlBaseVersion) return mlMaxBuildVersion - mlBaseVersion;
    if (lSourceDBVersion > mlMaxBuildVersion) return 0;
    return mlMaxBuildVersion - lSourceDBVersion;
  } catch (...) {
    mRaiseCurrent("plTasks - Property Get");
  }
}

void CDBUpdate::mCreateDivisions(bool bConstruct) {
  // Resets the old subscription first, so a replaced division no longer relays. It then makes the
  // division, subscribes to it and, only when bConstruct is set, binds it to moDBU.
  auto make = [&](DivisionKind kind, std::shared_ptr<CDivision>& member, rt::Subscription& sub) {
    sub.Reset();
    member = moFactory->NewDivision(kind, moPlatform);
    sub = member->evSetStatusbar.Subscribe(
        [this](int32_t e, const rt::Variant& v) { mRelayStatus(e, v); });
    if (bConstruct) member->fConstructor(moDBU);
  };
  make(DivisionKind::System, moSystem, mSubSystem);
  make(DivisionKind::Rewe, moRewe, mSubRewe);
  make(DivisionKind::Steuern, moSteuern, mSubSteuern);
  make(DivisionKind::KOrg, moKorg, mSubKorg);
  mSubSQL.Reset();
  // The script division has its own factory method and is kept as CSQLDivisionBase, which its
  // typed calls in discovery, planning and the run rely on.
  moSQL = moFactory->NewSQLDivision(moPlatform);
  mSubSQL = moSQL->evSetStatusbar.Subscribe(
      [this](int32_t e, const rt::Variant& v) { mRelayStatus(e, v); });
  if (bConstruct) moSQL->fConstructor(moDBU);
}

void CDBUpdate::mGetMaxBuild(int32_t /*lSourceDBVersion*/) {
  try {
    // Discovery needs no database: the divisions are created but not bound.
    if (!moSystem) mCreateDivisions(false);
    mlMaxBuild = 0;
    // For each n the script division is asked first, and the others only until one has answered.
    // mlMaxBuild ends as the highest n anyone knows, and gaps do not stop the search: if KOrg
    // knows 22 and nobody knows 23..99, the result is 22.
    for (int32_t n = 1; n <= kLastBuildAsked; ++n) {
      mCheckBuildDivision(*moSQL, n);
      if (mlMaxBuild < n) mCheckBuildDivision(*moSystem, n);
      if (mlMaxBuild < n) mCheckBuildDivision(*moKorg, n);
      if (mlMaxBuild < n) mCheckBuildDivision(*moSteuern, n);
      if (mlMaxBuild < n) mCheckBuildDivision(*moRewe, n);
    }
    // mlMaxBuildVersion stays 0 until a discovery runs. With no build found it equals the base,
    // for example 200100.
    mlMaxBuildVersion = mlYear * 10000 + mlVersion * 100 + mlMaxBuild;
  } catch (...) {
    mRaiseCurrent("mGetMaxBuild");
  }
}

void CDBUpdate::mCheckBuildDivision(CDivision& oDivision, int32_t n) {
  try {
    // The script division counts a build only when its task count for the full version string, for
    // example "200103", is above zero.
    if (auto* sql = dynamic_cast<CSQLDivisionBase*>(&oDivision)) {
      if (sql->plTasksBuild(std::to_string(mlBaseVersion + n), true) > 0 && n > mlMaxBuild) {
        mlMaxBuild = n;
      }
      return;
    }
    // Only whether a by-name read would find the member matters (a missing one answers 438).
    if (oDivision.mbHasProperty("plTasksBuild" + std::to_string(n)) && n > mlMaxBuild) {
      mlMaxBuild = n;
    }
  } catch (...) {
    mRaiseCurrent("mCheckBuildDivision");
  }
}

void CDBUpdate::mCallByName(CDivision& oDivision, const std::string& sProcName) {
  try {
    rt::Variant vParam;
    if (!oDivision.mbCallMethod(sProcName, vParam)) {
      // The division reports its failure as the triple (number, source, description).
      throw rt::RuntimeError(rt::CLng(vParam(0)), rt::CStr(vParam(1)), rt::CStr(vParam(2)));
    }
  } catch (...) {
    rt::RuntimeError e = rt::CurrentError();
    // Any 438 is swallowed, including one raised from inside a task. That ends the division's
    // build early and lets the run go on.
    if (e.lNumber == rt::vbErrNoSuchMember) return;  // no such build procedure: nothing to do
    mRaiseError(std::move(e), "mCallByName (" + sProcName + ")", "");
  }
}

void CDBUpdate::gDBU(int32_t lSourceDBVersion, int32_t lTargetDBVersion) {
  try {
    if (lSourceDBVersion > mlBaseVersion + kLastBuildAsked) return;
    // This runs before discovery. An up-to-date database therefore still sees one empty detail
    // event, and a call before gConstructor fails here with 91.
    mSetStatusbar(eStatusDetail, "");
    mGetMaxBuild(lSourceDBVersion);
    // Returning here leaves the unbound discovery divisions in place and creates no helper.
    if (lSourceDBVersion >= mlMaxBuildVersion) return;

    mSubPublics.Reset();
    moDBUPublics = moPlatform->NewDBUPublics();
    mSubPublics = moDBUPublics->evSetStatusbar.Subscribe(
        [this](int32_t e, const rt::Variant& v) { mRelayStatus(e, v); });
    moDBUPublics->gConstructor(moDBU);

    // Replaces the discovery divisions with new ones bound to moDBU, so the build procedures run
    // against the database service.
    mCreateDivisions(true);

    // Every discovered build above the source runs, whatever the target; the target only decides
    // which versions get recorded.
    for (int32_t v = mlBaseVersion + 1; v <= mlMaxBuildVersion; ++v) {
      if (v > lSourceDBVersion) mUpdateBuild(v, lTargetDBVersion);
    }

    // These calls are reached only when every build passed. A raised error skips them, so no
    // DBUPublics.gDestructor follows a failed task.
    moDBUPublics->gDestructor();
    moSystem->fDestructor();
    moRewe->fDestructor();
    moSteuern->fDestructor();
    moKorg->fDestructor();
    moSQL->fDestructor();
  } catch (...) {
    mRaiseCurrent("gDBU");
  }
}

std::vector<CDivision*> CDBUpdate::mBuildOrder() const {
  // The work order is System, KOrg, Steuern, Rewe. It differs from both the creation order and the
  // discovery order, and only this order decides counting and calling.
  return {moSystem.get(), moKorg.get(), moSteuern.get(), moRewe.get()};
}

std::vector<CDBUpdate::BuildPlan> CDBUpdate::gPlan(int32_t lSourceDBVersion) {
  try {
    std::vector<BuildPlan> aPlan;
    if (lSourceDBVersion > mlBaseVersion + kLastBuildAsked) return aPlan;
    // Discovery only: the divisions stay unbound and no helper is made, so nothing reaches the
    // database service or the console.
    mGetMaxBuild(lSourceDBVersion);
    for (int32_t v = mlBaseVersion + 1; v <= mlMaxBuildVersion; ++v) {
      if (v <= lSourceDBVersion) continue;
      BuildPlan oBuild;
      oBuild.lVersion = v;
      // v % 100 picks the build number, so 200103 gives "plTasksBuild3".
      const std::string sTasks = "plTasksBuild" + std::to_string(v % 100);
      for (CDivision* oDivision : mBuildOrder()) {
        // A division without the build has no work in it, as in the run.
        if (!oDivision->mbHasProperty(sTasks)) continue;
        const int32_t lTasks = rt::CLng(oDivision->mvGetProperty(sTasks));
        // Divisions with zero tasks are left out of the plan, even though discovery still counts
        // their build.
        if (lTasks > 0) oBuild.aTasks.emplace_back(oDivision->TypeName(), lTasks);
      }
      oBuild.asStatements = moSQL->psStatements(std::to_string(v));
      aPlan.push_back(std::move(oBuild));
    }
    return aPlan;
  } catch (...) {
    mRaiseCurrent("gPlan");
  }
}

void CDBUpdate::mUpdateBuild(int32_t v, int32_t lTargetDBVersion) {
  const int32_t n = v % 100;
  const std::string sN = std::to_string(n);
  // Every statement runs under one handler: 438 resumes with the next statement, anything else
  // leaves through mRaiseError.
  auto statement = [&](auto&& body) {
    try {
      body();
    } catch (...) {
      rt::RuntimeError e = rt::CurrentError();
      // A 438 drops only that statement, so a division without plTasksBuild3 adds nothing to
      // lCount. Any other error leaves mUpdateBuild, because mRaiseError never returns.
      if (e.lNumber == rt::vbErrNoSuchMember) return;
      mRaiseError(std::move(e), "mUpdateBuild (" + sN + ")", "");
    }
  };
  const std::vector<CDivision*> aDivisions = mBuildOrder();

  std::string t;
  statement([&] { t = msDBVersion(v); });
  statement([&] { mBuildFact([&] { moMMCInterface->gBuildStarted(v); }); });
  statement([&] { mSetStatusbar(eStatusText, "Aktualisierung auf Build '" + t + "'"); });
  statement([&] { mSetStatusbar(eStatusDetail, ""); });

  int32_t lCount = 1;  // the version step
  const std::string sTasks = "plTasksBuild" + sN;
  // For example, System 2, KOrg 1, Rewe 1 and two script statements give 1+2+1+1+2 = 7.
  for (CDivision* oDivision : aDivisions) {
    statement([&] { lCount += rt::CLng(oDivision->mvGetProperty(sTasks)); });
  }
  // The script division's count is asked with false here, unlike in discovery, and adds to the
  // same total.
  statement([&] { lCount += moSQL->plTasksBuild(std::to_string(v), false); });
  statement([&] { mBuildFact([&] { moMMCInterface->gBuildSteps(v, lCount); }); });
  statement([&] { mSetStatusbar(eStatusInit, rt::Variant::Long(lCount)); });

  // A count of 1 is only the version step, so no build procedure or script is called; the build
  // still steps and logs.
  if (lCount > 1) {
    const std::string sProc = "gbUpdateBuild" + sN;
    for (CDivision* oDivision : aDivisions) {
      statement([&] { mCallByName(*oDivision, sProc); });
    }
    // Script errors reach mRaiseError without passing through mCallByName, so their source chain
    // has no mCallByName line.
    statement([&] { moSQL->gUpdateBuild(std::to_string(v)); });
  }

  statement([&] { mSetStatusbar(eStatusDetail, ""); });
  // The target itself is never recorded: with target 200110, versions 200101 to 200109 are
  // recorded.
  if (v < lTargetDBVersion) {
    statement([&] { moDBUPublics->gSetDBVersion(v, msDBVersion(v)); });
    statement([&] {
      // In update mode 1 the version is recorded only through the helper, without gSetVersionInfo.
      if (moPlatform->Globals()->glGetUpdateMode() != 1) {
        moDBU->gSetVersionInfo(msDBVersion(v), "2x3");
      }
    });
  }
  // This empty step event is the version step that lCount starts with.
  statement([&] { mSetStatusbar(eStatusStep, rt::Variant()); });
  statement([&] { mBuildFact([&] { moMMCInterface->gBuildFinished(v, lCount); }); });
  statement([&] {
    std::string message = "Datenbankupdate '" + t + "' abgeschlossen - " + std::to_string(lCount) +
                          " Aufgabe" + (lCount != 1 ? "n" : "");
    mSetStatusbar(
        eStatusLog,
        rt::Variant::Array(rt::VArray::Of({rt::Variant("Datenbankupdate"), rt::Variant(message),
                                           rt::Variant(std::string(gsStatusOK))})));
  });
}

void CDBUpdate::mBuildFact(const std::function<void()>& tell) {
  // Raises 91 like mSetStatusbar does; inside mUpdateBuild that is not 438, so it ends the run.
  if (!moMMCInterface) rt::Raise(rt::vbErrObjectNotSet);
  tell();
}

void CDBUpdate::mSetStatusbar(int32_t eEvent, const rt::Variant& vParam) {
  if (!moMMCInterface) rt::Raise(rt::vbErrObjectNotSet);
  moMMCInterface->gSetStatusbar(eEvent, vParam);
}

void CDBUpdate::mRelayStatus(int32_t eEvent, const rt::Variant& vParam) {
  // Forwards a copy of the parameter with the event code unchanged.
  rt::Variant copy = vParam;
  mSetStatusbar(eEvent, copy);
}

void CDBUpdate::mRaiseError(rt::RuntimeError err, const std::string& sProcName,
                            const std::string& sAddText) {
  // msDBVersion uses this to add the version number as a second description line.
  if (!sAddText.empty()) err.sDescription += std::string(rt::CRLF) + sAddText;
  if (err.lLine > 0) err.sSource += " (Zeile " + std::to_string(err.lLine) + ")";
  // Each level appends its own line. An error from a KOrg task collects "...CDBUpdate.mCallByName
  // (gbUpdateBuild22)", then "...mUpdateBuild (22)", then "...gDBU".
  err.sSource += std::string(rt::CRLF) + std::string(app::EXEName) + ".CDBUpdate." + sProcName;
  throw err;
}

void CDBUpdate::mRaiseCurrent(const std::string& sProcName) {
  // Needs an active exception, so it is called only inside catch blocks, where rt::CurrentError
  // reads it.
  mRaiseError(rt::CurrentError(), sProcName, "");
}

}  // namespace dbu
