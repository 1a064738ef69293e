// Test divisions.
#include "testing/test_divisions.h"

#include "component/runtime/error.h"
#include "component/services/status.h"

namespace dbu::testing {

// Each build is registered with its task count and a procedure; each procedure logs its call, then
// runs its tasks inside mbRunBuild with the build's detail prefix.
TestDivision::TestDivision(std::string sClassName, std::shared_ptr<Platform> oPlatform,
                           std::map<int32_t, TestBuild> builds, std::shared_ptr<CallLog> log)
    : CDivision(std::move(sClassName), std::move(oPlatform)) {
  for (const auto& [n, build] : builds) {
    // n and build are copied into the lambda, so each procedure keeps its own build after this
    // loop and the builds map are gone.
    mAddBuild(n, build.lTasks, [this, n = n, build = build, log](rt::Variant& vParam) {
      if (log) log->push_back(TypeName() + ".gbUpdateBuild" + std::to_string(n));
      return mbRunBuild(vParam, [&] {
        msActionPrefix = build.sPrefix;
        for (int k = 1; k <= build.lTasks; ++k) {
          try {
            mRaiseTaskStatus(build.sTable);
            // Each task sends its own statement first, so the service transcript records the
            // failing task's statement too.
            moDBU->gExecute(TypeName() + " build " + std::to_string(n) + " task " +
                            std::to_string(k));
            if (k == build.iFailTask) {
              throw rt::RuntimeError(build.failure.lNumber, build.failure.sSource,
                                     build.failure.sDescription);
            }
          } catch (...) {
            // Every task error, the scripted failure included, is passed to mRaiseCurrent under a
            // per-task source, e.g. "mTask2B21" for task 2 of build 21.
            mRaiseCurrent("mTask" + std::to_string(k) + "B" + std::to_string(n),
                          "Aufgabe " + std::to_string(k));
          }
          mRaiseStep();
        }
      });
    });
  }
}

TestSQLDivision::TestSQLDivision(std::shared_ptr<Platform> oPlatform,
                                 std::map<int32_t, int32_t> scripts, int32_t lFailVersion,
                                 int32_t lFailStatement)
    : CSQLDivisionBase(std::string(kClassSQL), std::move(oPlatform)),
      mScripts(std::move(scripts)),
      mlFailVersion(lFailVersion),
      mlFailStatement(lFailStatement) {}

// Returns 0 for a version with no script and 1 in check-only mode for any known script, even one
// with 0 statements. Otherwise it returns the statement count and stores it for gUpdateBuild, e.g.
// "200102" gives 6.
int32_t TestSQLDivision::plTasksBuild(const std::string& sVersion, bool bCheckOnly) {
  auto it = mScripts.find(std::stoi(sVersion));
  if (it == mScripts.end()) return 0;
  if (bCheckOnly) return 1;
  mlCounted = it->second;
  return mlCounted;
}

std::vector<std::string> TestSQLDivision::psStatements(const std::string& sVersion) {
  std::vector<std::string> statements;
  auto it = mScripts.find(std::stoi(sVersion));
  // An unknown version yields an empty list.
  for (int32_t i = 1; it != mScripts.end() && i <= it->second; ++i) {
    statements.push_back("DBU" + sVersion + " statement " + std::to_string(i));
  }
  return statements;
}

void TestSQLDivision::gUpdateBuild(const std::string& sVersion) {
  try {
    // The count comes from the last plTasksBuild call, not from mScripts, so that call must come
    // first for the same version.
    for (int32_t i = 1; i <= mlCounted; ++i) {
      mRaiseStatus(eStatusDetail, "SQL-Update " + sVersion + " (Statement " + std::to_string(i) +
                                      " von " + std::to_string(mlCounted) + ")");
      moDBU->gExecute("DBU" + sVersion + " statement " + std::to_string(i));
      // The failure is thrown after the statement is sent; with the default fail version 0, no
      // real version matches.
      if (std::stoi(sVersion) == mlFailVersion && i == mlFailStatement) {
        throw rt::RuntimeError(50001, "mImportSQLScripts", "Statement " + std::to_string(i));
      }
      mRaiseStep();
    }
  } catch (...) {
    mRaiseCurrent("gUpdateBuild(" + sVersion + ")");
  }
}

// Division builds are keyed by build number, scripts by full version (200102 is build 2). Builds
// with 0 tasks exist but do no work.
BuildTable ReleaseLikeBuildTable() {
  BuildTable t;
  // Only count and table are set, so each build keeps the default prefix and has no failing task.
  auto b = [](int32_t tasks, std::string table) {
    TestBuild x;
    x.lTasks = tasks;
    x.sTable = std::move(table);
    return x;
  };
  t.system = {{3, b(2, "BRRecht")}, {21, b(2, "PortalMsgStatus")}, {22, b(3, "tEMVReWeWJ")}};
  t.rewe = {{1, b(0, "")},
            {2, b(1, "AfA_Konten")},
            {3, b(1, "tWorkspaces")},
            {21, b(1, "tAbgrenzungen")}};
  t.steuern = {{1, b(0, "")}};
  t.korg = {{1, b(0, "")}, {3, b(1, "Angelegenheit_v4")}, {22, b(1, "Rechnung_v4")}};
  t.scripts = {{200101, 0}, {200102, 6}, {200103, 4}, {200104, 3},
               {200105, 1}, {200106, 4}, {200121, 4}, {200122, 6}};
  return t;
}

std::shared_ptr<CDivision> TestDivisionFactory::NewDivision(DivisionKind eKind,
                                                            std::shared_ptr<Platform> oPlatform) {
  std::shared_ptr<CDivision> d;
  switch (eKind) {
    case DivisionKind::System:
      d = std::make_shared<TestDivision>(std::string(kClassSystem), oPlatform, table.system, log);
      break;
    case DivisionKind::Rewe:
      d = std::make_shared<TestDivision>(std::string(kClassRewe), oPlatform, table.rewe, log);
      break;
    case DivisionKind::Steuern:
      d = std::make_shared<TestDivision>(std::string(kClassSteuern), oPlatform, table.steuern, log);
      break;
    case DivisionKind::KOrg:
      d = std::make_shared<TestDivision>(std::string(kClassKOrg), oPlatform, table.korg, log);
      break;
  }
  // Tests read the class names for creation order and the weak references to check whether
  // divisions were released.
  created.push_back(d->TypeName());
  made.push_back(d);
  return d;
}

std::shared_ptr<CSQLDivisionBase> TestDivisionFactory::NewSQLDivision(
    std::shared_ptr<Platform> oPlatform) {
  // The table's failure settings go to the script division, so a single statement can be made to
  // fail.
  auto d = std::make_shared<TestSQLDivision>(oPlatform, table.scripts, table.lFailScriptVersion,
                                             table.lFailScriptStatement);
  created.push_back(d->TypeName());
  made.push_back(d);
  return d;
}

}  // namespace dbu::testing
