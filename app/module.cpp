// The update component as a loadable module: its C entry points. The component's code and the
// standard platform it creates its outside objects through are linked in.
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "component/driver/cdbupdate.h"
#include "component/runtime/app.h"
#include "component/runtime/version.h"
#include "platform/base/base_platform.h"
#include "platform/database/session_service.h"

namespace {

std::shared_ptr<dbu::platform::BasePlatform> NewPlatform(int32_t mode, bool rehearsal) {
  return std::make_shared<dbu::platform::BasePlatform>(
      [] {
        return std::make_shared<dbu::platform::SessionDBUPublics>(std::string(dbu::app::EXEName));
      },
      mode, rehearsal);
}

}  // namespace

extern "C" {

// A new CDBUpdate working in `mode` (the suite's update mode: 1 records no version information
// per build); with `rehearsal` not 0, its file-system object changes nothing on disk (a dry run).
// The caller owns it and deletes it through IDBUpdate's virtual destructor.
__attribute__((visibility("default"))) dbu::IDBUpdate* DllCreateObject(int32_t mode,
                                                                       int32_t rehearsal) {
  return std::make_unique<dbu::CDBUpdate>(NewPlatform(mode, rehearsal != 0)).release();
}

// 1 when no object of the module is alive, so that the host may unload it.
__attribute__((visibility("default"))) int DllCanUnloadNow() {
  return dbu::CDBUpdate::LiveObjects() == 0 ? 1 : 0;
}

// The plan of an update from `version`, without running it, as JSON: one object per pending
// build with its version, the task count of each division that has work in it and the
// statements of its script, as the driver's own plan gives them. The text stays valid until the
// next call.
__attribute__((visibility("default"))) const char* DllPlanJson(int32_t version) {
  static std::string text;
  nlohmann::ordered_json plan = nlohmann::ordered_json::array();
  try {
    dbu::CDBUpdate dbu(NewPlatform(0, true));
    for (const auto& build : dbu.gPlan(version)) {
      nlohmann::ordered_json tasks = nlohmann::ordered_json::object();
      for (const auto& [division, count] : build.aTasks) tasks[division] = count;
      plan.push_back({{"version", build.lVersion},
                      {"display", dbu::rt::VersionDisplay(build.lVersion)},
                      {"tasks", std::move(tasks)},
                      {"statements", build.asStatements}});
    }
  } catch (const std::exception& e) {
    plan = {{"error", e.what()}};
  }
  text = plan.dump();
  return text.c_str();
}

}  // extern "C"
