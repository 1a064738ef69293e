// CDBUpdate_SQL: the division whose work for a build is that build's embedded SQL script.
//
// The script of version v is the resource "DBU" + v of type "CUSTOM" (Windows-1252 bytes). The
// division counts its statements through the script runner's collection (plTasksBuild) and then
// runs them one by one, one detail line and one progress step each (gUpdateBuild). Unlike the
// other divisions the driver calls these two members directly, with the version as text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "component/divisions/division.h"
#include "component/scripts/resources.h"
#include "component/scripts/script_runner.h"

namespace dbu {

class CDBUpdate_SQL : public CSQLDivisionBase {
 public:
  explicit CDBUpdate_SQL(std::shared_ptr<Platform> oPlatform);
  // The same with the scripts taken from oFindResource instead of the embedded ones.
  CDBUpdate_SQL(std::shared_ptr<Platform> oPlatform, res::ResourceFinder oFindResource);

  // bCheckOnly: 1 when a script exists for sVersion, else 0 (works unconstructed). Otherwise the
  // number of its statements, which are kept for the next gUpdateBuild; 0 without a script. A
  // script that breaks the dbo rule raises 50001 instead of counting only the statements before
  // the offending line. Errors leave with the source line "plTasksBuild(<version>)".
  int32_t plTasksBuild(const std::string& sVersion, bool bCheckOnly) override;

  // Runs the statements counted by the last plTasksBuild: detail "SQL-Update <v> (Statement i von
  // n)", then one step per statement. A failing statement raises 50001 ("mImportSQLScripts") and
  // ends the run; a failing UPDATE STATISTICS statement becomes a warning log entry.
  void gUpdateBuild(const std::string& sVersion) override;

  // The statements plTasksBuild would count for sVersion, split by a script runner of its own;
  // a script that breaks the dbo rule raises as plTasksBuild does.
  std::vector<std::string> psStatements(const std::string& sVersion) override;

 protected:
  void mOnConstructed() override;
  void mOnDestructed() override;

 private:
  // Loads the script of sVersion into msResourceData (decoded only with bDecode); False (and
  // empty text) without one.
  bool mbLoadResourceData(const std::string& sVersion, bool bDecode = true);
  // Splits msResourceData into oRunner's collection; raises 50001 naming the offending line.
  void mSplitScript(CScriptRunner& oRunner, const std::string& sVersion);

  res::ResourceFinder moFindResource;
  std::unique_ptr<CScriptRunner> moScriptRunner;
  std::string msResourceData;
};

// The error a failing script statement ends the build with.
inline constexpr int32_t kErrScriptStatement = 50001;

}  // namespace dbu
