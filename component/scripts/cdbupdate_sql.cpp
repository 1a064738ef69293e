// The SQL script division.
#include "component/scripts/cdbupdate_sql.h"

#include "component/runtime/convert.h"
#include "component/runtime/error.h"
#include "component/services/status.h"

namespace dbu {

CDBUpdate_SQL::CDBUpdate_SQL(std::shared_ptr<Platform> oPlatform)
    : CDBUpdate_SQL(std::move(oPlatform), res::gFindResource) {}

CDBUpdate_SQL::CDBUpdate_SQL(std::shared_ptr<Platform> oPlatform, res::ResourceFinder oFindResource)
    : CSQLDivisionBase(std::string(kClassSQL), std::move(oPlatform)),
      moFindResource(std::move(oFindResource)) {}

void CDBUpdate_SQL::mOnConstructed() {
  moScriptRunner = std::make_unique<CScriptRunner>();
  moScriptRunner->poDBU(moDBU);
  moScriptRunner->pbSaveStatementsInCollection(true);
}

void CDBUpdate_SQL::mOnDestructed() {
  moScriptRunner.reset();
}

bool CDBUpdate_SQL::mbLoadResourceData(const std::string& sVersion, bool bDecode) {
  msResourceData.clear();
  try {
    // Discovery asks for 99 versions, most without a script: a missing one is an answer, not an
    // error, and a script is decoded only when its statements are wanted.
    const auto aBytes = moFindResource(res::kTypeCustom, "DBU" + sVersion, res::kLanguageEnUS);
    if (!aBytes) return false;
    if (bDecode) msResourceData = res::gsFromWindows1252(*aBytes);
    return true;
  } catch (...) {
    rt::RuntimeError err = rt::CurrentError();
    if (err.lNumber != rt::vbErrResourceNotFound) {
      mRaiseError(std::move(err), "mbLoadResourceData", "");
    }
    return false;
  }
}

int32_t CDBUpdate_SQL::plTasksBuild(const std::string& sVersion, bool bCheckOnly) {
  try {
    if (moScriptRunner) moScriptRunner->gResetStatementsCollection();
    if (!mbLoadResourceData(sVersion, !bCheckOnly)) return 0;
    if (bCheckOnly) return 1;
    if (!moScriptRunner) rt::Raise(rt::vbErrObjectNotSet);
    mSplitScript(*moScriptRunner, sVersion);
    return moScriptRunner->poStatementsCollection()->Count();
  } catch (...) {
    mRaiseCurrent("plTasksBuild(" + sVersion + ")");
  }
}

void CDBUpdate_SQL::mSplitScript(CScriptRunner& oRunner, const std::string& sVersion) {
  std::string sMessage;
  oRunner.gbStart(msResourceData, true, sMessage);
  if (!sMessage.empty()) {
    // Counting only the statements before the offending line would run half a script and
    // record the build as done; the build fails instead, naming the line.
    oRunner.gResetStatementsCollection();
    throw rt::RuntimeError(kErrScriptStatement, "mImportSQLScripts",
                           "Fehler bei plTasksBuild(" + sVersion + "): " + sMessage);
  }
}

std::vector<std::string> CDBUpdate_SQL::psStatements(const std::string& sVersion) {
  try {
    std::vector<std::string> statements;
    if (!mbLoadResourceData(sVersion)) return statements;
    CScriptRunner oRunner;
    oRunner.pbSaveStatementsInCollection(true);
    mSplitScript(oRunner, sVersion);
    if (const auto oCollected = oRunner.poStatementsCollection()) {
      for (int32_t i = 1; i <= oCollected->Count(); ++i) {
        statements.emplace_back(oCollected->Item(i));
      }
    }
    return statements;
  } catch (...) {
    mRaiseCurrent("psStatements(" + sVersion + ")");
  }
}

void CDBUpdate_SQL::gUpdateBuild(const std::string& sVersion) {
  // An empty command is no failure: resume with the next step.
  auto step = [](auto&& statement) { rt::ResumeNextOn({kErrDbNoCommand}, statement); };
  try {
    if (!moScriptRunner) rt::Raise(rt::vbErrObjectNotSet);
    const auto oStatements = moScriptRunner->poStatementsCollection();
    if (!oStatements) return;
    const int32_t n = oStatements->Count();
    for (int32_t i = 1; i <= n; ++i) {
      step([&] {
        mRaiseStatus(eStatusDetail, "SQL-Update " + sVersion + " (Statement " + std::to_string(i) +
                                        " von " + std::to_string(n) + ")");
      });
      std::string sMessage;
      bool bDone = false;
      step([&] { bDone = moScriptRunner->gbStartSingleScriptFromCollection(i, sMessage); });
      if (!bDone) {
        throw rt::RuntimeError(kErrScriptStatement, "mImportSQLScripts",
                               "Fehler bei gUpdateBuild(" + sVersion + "): " + sMessage +
                                   std::string(rt::CRLF) +
                                   " Statement: " + std::string(oStatements->Item(i)));
      }
      if (!sMessage.empty()) {
        step([&] {
          mWriteLogFile("CDBUpdate_SQL.gUpdateBuild(" + sVersion + ")", "#WARNUNG#" + sMessage,
                        gsStatusWarnung);
        });
      }
      step([&] { mRaiseStep(); });
    }
  } catch (...) {
    mRaiseCurrent("gUpdateBuild(" + sVersion + ")");
  }
}

}  // namespace dbu
