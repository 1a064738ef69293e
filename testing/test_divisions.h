// Divisions for the driver's own tests, shaped by a build table like the real one.
//
// A TestDivision knows the builds it is given: "plTasksBuild<n>" answers the task count and
// "gbUpdateBuild<n>" runs that many tasks, each raising its detail line (prefix + table) and then
// a step, and calling the service's gExecute("<class> build <n> task <k>") so that the service's
// transcript shows the order of work. A task can be made to fail with a given error triple.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "component/divisions/division.h"
#include "component/driver/division_factory.h"
#include "testing/call_log.h"

namespace dbu::testing {

struct TaskFailure {
  int32_t lNumber = 0;
  std::string sSource;
  std::string sDescription;
};

struct TestBuild {
  int32_t lTasks = 0;
  std::string sPrefix = "Aktualisiere Daten - ";
  std::string sTable = "Tabelle";
  // Task index (1-based) that fails, 0 for none.
  int iFailTask = 0;
  TaskFailure failure;
};

class TestDivision : public CDivision {
 public:
  // Each build procedure called is logged as "<class>.gbUpdateBuild<n>" in `log` when given.
  TestDivision(std::string sClassName, std::shared_ptr<Platform> oPlatform,
               std::map<int32_t, TestBuild> builds, std::shared_ptr<CallLog> log = nullptr);
  std::shared_ptr<DBUService> Service() const { return moDBU; }
  std::shared_ptr<DBUPublics> Publics() const { return moDBUPublics; }
  bool Constructed() const { return mbConstructed; }
  using CDivision::mWriteLogFile;
};

// The script division: versions -> statement count (a script with 0 statements still exists).
class TestSQLDivision : public CSQLDivisionBase {
 public:
  TestSQLDivision(std::shared_ptr<Platform> oPlatform, std::map<int32_t, int32_t> scripts,
                  int32_t lFailVersion = 0, int32_t lFailStatement = 0);
  int32_t plTasksBuild(const std::string& sVersion, bool bCheckOnly) override;
  void gUpdateBuild(const std::string& sVersion) override;
  // "DBU<version> statement <k>", as gUpdateBuild sends them.
  std::vector<std::string> psStatements(const std::string& sVersion) override;
  bool Constructed() const { return mbConstructed; }

 private:
  std::map<int32_t, int32_t> mScripts;
  int32_t mlCounted = 0;
  int32_t mlFailVersion;
  int32_t mlFailStatement;
};

// The build table of a release: per division, the builds it knows.
struct BuildTable {
  std::map<int32_t, TestBuild> system, rewe, steuern, korg;
  std::map<int32_t, int32_t> scripts;  // version -> statements
  int32_t lFailScriptVersion = 0;
  int32_t lFailScriptStatement = 0;
};

// Shaped like this release: System 3, 21, 22; Rewe 1, 2, 3, 21; Steuern 1; KOrg 1, 3, 22; scripts
// for builds 1 to 6, 21 and 22 with 0, 6, 4, 3, 1, 4, 4 and 6 statements.
BuildTable ReleaseLikeBuildTable();

class TestDivisionFactory : public DivisionFactory {
 public:
  explicit TestDivisionFactory(BuildTable table, std::shared_ptr<CallLog> log = nullptr)
      : table(std::move(table)), log(std::move(log)) {}
  std::shared_ptr<CDivision> NewDivision(DivisionKind eKind,
                                         std::shared_ptr<Platform> oPlatform) override;
  std::shared_ptr<CSQLDivisionBase> NewSQLDivision(std::shared_ptr<Platform> oPlatform) override;

  BuildTable table;
  std::shared_ptr<CallLog> log;
  // Every division made, in order of creation (class names), and weak references to them.
  std::vector<std::string> created;
  std::vector<std::weak_ptr<CDivision>> made;
};

}  // namespace dbu::testing
