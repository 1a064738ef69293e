// Running the builds of one update.
#include "app/update_run.h"

#include <csignal>

#include "component/runtime/app.h"
#include "component/runtime/version.h"
#include "platform/database/session_service.h"

namespace dbu::host {

using rt::VersionDisplay;

Outcome RunBuilds(Component& component, const std::shared_ptr<platform::Session>& session,
                  const std::string& data_dir, int32_t from, int32_t update_mode,
                  const std::shared_ptr<MMCInterface>& console) {
  auto service = std::make_shared<platform::SessionDBUService>(session, data_dir);
  component.object().gConstructor(std::make_shared<InterruptingConsole>(console), service);
  const auto started = std::chrono::steady_clock::now();
  Outcome o;
  try {
    const int32_t to = component.Last();
    component.object().gDBU(from, to);
    if (to > platform::ReadDBVersion(*session)) {
      platform::SessionDBUPublics publics{std::string(app::EXEName)};
      publics.gConstructor(service);
      publics.gSetDBVersion(to, VersionDisplay(to));
      publics.gDestructor();
      if (update_mode != 1) service->gSetVersionInfo(VersionDisplay(to), "2x3");
    }
  } catch (...) {
    o.error = rt::CurrentError();
    o.kind = o.error.lNumber == rt::vbErrUserInterrupt && Interrupt::Requested() != 0
                 ? Outcome::Stopped
                 : Outcome::Failed;
  }
  o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  try {
    o.version = platform::ReadDBVersion(*session);
  } catch (...) {
    o.version = from;  // the version read before the run is the best that is known
  }
  return o;
}

std::string SignalName(int sig) {
  switch (sig) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "signal " + std::to_string(sig);
  }
}

}  // namespace dbu::host
