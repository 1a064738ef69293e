// The NG folder of build 21, resolved as the component resolves it.
#include "app/practice_checks.h"

#include <cstring>

#include "app/host_error.h"
#include "app/i18n.h"
#include "component/runtime/convert.h"
#include "component/runtime/version.h"
#include "platform/base/file_system.h"
#include "platform/base/ini_tools.h"
#include "platform/os/files.h"
#include "platform/os/paths.h"

namespace dbu::host {
namespace {

// Runs that start at this build or later skip the NG check entirely.
constexpr int32_t kUsageControlBuild = 200121;

// A path counts as absolute when it starts with "\\", has ':' second (for example "D:\NG") or
// starts with '/'. A name such as "NG" is not absolute and gets joined to the data folder.
bool IsAbsolute(const std::string& path) {
  return path.rfind("\\\\", 0) == 0 || (path.size() >= 2 && path[1] == ':') ||
         path.rfind('/', 0) == 0;
}

// Only a stored value that rt::Val reads as -1 turns usage control on. An integer value is turned
// into text first, and a missing row or a null value counts as off.
bool UsageControlOn(platform::Session& session) {
  try {
    platform::ResultSet rs = session.Query(
        "SELECT dmValue FROM tUserSettings WHERE dcSubKey = "
        "N'XPD.Akte.Options.Sicherheit.Nutzungskontrolle'",
        1);
    if (rs.rows.empty() || rs.rows[0].empty() || rs.rows[0][0].IsNull()) return false;
    const platform::SqlValue& v = rs.rows[0][0];
    const std::string text =
        v.kind == platform::SqlValue::Kind::Integer ? std::to_string(v.i) : v.s;
    return rt::Val(text) == -1;
  } catch (const platform::SessionError&) {
    return false;  // without the settings table the build itself reports what is missing
  }
}

}  // namespace

// The check applies only before a run from below kUsageControlBuild with usage control on. It
// resolves [RELATIV] NGPATH from daten.ini in data_dir, with an empty value meaning "NG" and a
// relative path joined to data_dir. It then refuses if the folder is missing, or if it is local
// but not writable.
void CheckBeforeFirstBuild(platform::Session& session, const std::string& data_dir, int32_t from) {
  if (from >= kUsageControlBuild || !UsageControlOn(session)) return;
  platform::LocalFileSystem files;
  const std::string ini = files.BuildPath(data_dir, "daten.ini");
  std::string ng = platform::IniTools().gsReadIni(ini, "RELATIV", "NGPATH");
  // The message shows what daten.ini itself holds, so this is captured before the empty value is
  // replaced by "NG".
  const std::string written = ng.empty() ? T("(none: NG)") : ng;
  if (ng.empty()) ng = "NG";
  if (!IsAbsolute(ng)) ng = files.BuildPath(data_dir, ng);
  const std::optional<std::filesystem::path> local = platform::LocalPath(ng);
  const std::string shown = local ? local->string() : ng;
  if (files.FolderExists(ng)) {
    // The marker is written there at build 21: a folder the update cannot write to is found now,
    // not after twenty builds.
    if (const std::error_code why =
            local ? os::CheckCreateIn(os::Utf8FromPath(*local)) : std::error_code()) {
      Refuse(
          Tr("the NG folder is not writable: {} ({}). Build {} keeps the usage-control marker "
             "there; give this user write access to it.",
             shown, os::Reason(why), rt::VersionDisplay(kUsageControlBuild)));
    }
    return;
  }
  Refuse(
      Tr("the NG folder does not exist: {} (daten.ini {}, [RELATIV] NGPATH={}). Build {} keeps "
         "the usage-control marker there; create the folder or correct daten.ini.",
         shown, platform::LocalPath(ini) ? platform::LocalPath(ini)->string() : ini, written,
         rt::VersionDisplay(kUsageControlBuild)));
}

}  // namespace dbu::host
