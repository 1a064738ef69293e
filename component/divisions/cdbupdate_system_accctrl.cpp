// Build 21 of the System division: the usage-control marker file. The suite's data directory
// carries Shared\Systeminfo\AccCtrl.log below its NG directory exactly when the office-wide
// setting "...Sicherheit.Nutzungskontrolle" is on (-1); the file is empty, only its presence
// counts.
#include <memory>
#include <string>

#include "component/divisions/cdbupdate_system.h"
#include "component/runtime/convert.h"
#include "component/runtime/error.h"
#include "component/services/files.h"
#include "component/services/status.h"

namespace dbu {
namespace {

// A data directory given as a network path (two backslashes), a drive path (second character a
// colon) or a path from the root ('/', on this system) is used as it stands; anything else lies
// below the base directory.
bool mbIsAbsolutePath(const std::string& sPath) {
  return sPath.rfind("\\\\", 0) == 0 || (sPath.size() >= 2 && sPath[1] == ':') ||
         sPath.rfind('/', 0) == 0;
}

template <class T>
std::shared_ptr<T> mRequire(std::shared_ptr<T> o) {
  if (!o) rt::Raise(rt::vbErrObjectNotSet);
  return o;
}

}  // namespace

void CDBUpdate_System::mSetFlagAccCtrlB21() {
  std::string sSQL;
  // What the object being created depends on, for the error text should its creation fail.
  std::string sErrContext;
  try {
    mRaiseStatus(eStatusDetail, std::string("Prüfen Einstellung Verzeichnisschutz"));

    sErrContext = moPlatform->Globals()->gsGetComponentInfo(
        "scrrun.dll", "Set oFSO = New Scripting.FileSystemObject");
    std::shared_ptr<FileSystemObject> oFSO = mRequire(moPlatform->NewFileSystemObject());
    sErrContext.clear();
    sErrContext = moPlatform->Globals()->gsGetComponentInfo("corelib.dll",
                                                            "Set oBS = New corelib.BSToolsClass");
    std::shared_ptr<BSToolsClass> oBS = mRequire(moPlatform->NewBSTools());
    sErrContext.clear();

    std::string sIni = oFSO->BuildPath(moDBU->gsGetBasePath(), "daten.ini");
    std::string sNG = oBS->gsReadIni(sIni, "RELATIV", "NGPATH");
    if (sNG.empty()) sNG = "NG";
    if (!mbIsAbsolutePath(sNG)) sNG = oFSO->BuildPath(moDBU->gsGetBasePath(), sNG);
    std::string sFile = oFSO->BuildPath(sNG, "Shared\\Systeminfo\\AccCtrl.log");

    sSQL =
        "SELECT dmValue FROM tUserSettings WHERE dcSubKey = "
        "'XPD.Akte.Options.Sicherheit.Nutzungskontrolle'";
    double dSetting = rt::Val(rt::TextOf(moDBU->gvGetValue(sSQL)));
    if (dSetting == -1) {
      if (oFSO->FileExists(sFile)) return;
      // One level at a time: a missing NG directory itself is an error, not created here.
      std::string sShared = oFSO->BuildPath(sNG, "Shared");
      if (!oFSO->FolderExists(sShared)) oFSO->CreateFolder(sShared);
      std::string sSysteminfo = oFSO->BuildPath(sNG, "Shared\\Systeminfo");
      if (!oFSO->FolderExists(sSysteminfo)) oFSO->CreateFolder(sSysteminfo);
      oFSO->CreateTextFile(sFile, true, false);
    } else if (oFSO->FileExists(sFile)) {
      oFSO->DeleteFile(sFile, false);
    }
  } catch (...) {
    rt::RuntimeError err = rt::CurrentError();
    if (!sErrContext.empty()) err.sDescription += std::string(rt::CRLF) + sErrContext;
    mRaiseError(std::move(err), "mSetFlagAccCtrlB21", sSQL);
  }
}

}  // namespace dbu
