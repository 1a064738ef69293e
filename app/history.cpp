// dbupdate history: every recorded build, oldest first, with when it was recorded and, where this
// host applied it, how long it took and which run it was.
#include <iomanip>
#include <iostream>
#include <nlohmann/json.hpp>

#include "app/build_log.h"
#include "app/commands.h"
#include "app/host_error.h"
#include "app/i18n.h"
#include "platform/console/progress.h"

namespace dbu::host {

// Opens the database through a reader session and reads its version history, oldest first. It then
// prints the history either as one JSON array or as a title followed by aligned columns. A failed
// read ends the command through Refuse, which exits with code 2. Each printed path returns 0.
int History(const HistoryArgs& a) {
  auto target = DatabaseTarget::Parse(a.db, TargetOptions::Reader(a.host));
  auto session = target->Session();
  (void)ReadPracticeVersion(*session, target->display());
  std::vector<HistoryEntry> entries;
  try {
    entries = ReadHistory(*session);
  } catch (const platform::SessionError& e) {
    Refuse(Tr("cannot read the version history of {}: {}", target->display(), e.what()));
  }
  if (a.json) {
    nlohmann::ordered_json all = nlohmann::ordered_json::array();
    for (const auto& e : entries) {
      nlohmann::ordered_json j = {{"version", e.version},
                                  {"display", e.display},
                                  {"recorded", e.recorded},
                                  {"component", e.component}};
      // A build that this host did not apply has no duration and no run. JSON null stands in their
      // place, so every object keeps the same six keys in the same order.
      j["seconds"] = e.seconds ? nlohmann::ordered_json(*e.seconds) : nullptr;
      j["run"] = e.run ? nlohmann::ordered_json(*e.run) : nullptr;
      all.push_back(std::move(j));
    }
    std::cout << all.dump() << "\n";
    return kExitOk;
  }
  std::cout << Tr("History of {}", target->display()) << "\n";
  if (entries.empty()) {
    std::cout << "  " << T("no version recorded yet") << "\n";
    return kExitOk;
  }
  // The header row and the entries go to FormatColumns together. This lets each column be padded
  // to the widest cell of the header and the rows alike.
  std::vector<std::vector<std::string>> rows = {{T("Version"), T("Recorded"), T("Took"), T("Run")}};
  for (const auto& e : entries) {
    rows.push_back({e.display, e.recorded,
                    e.seconds ? platform::console::Duration(*e.seconds, DecimalPoint()) : "-",
                    e.run.value_or(e.component.empty() ? "-" : "(" + e.component + ")")});
  }
  for (const std::string& line : platform::console::FormatColumns(rows, 1 << 20)) {
    std::cout << line << "\n";
  }
  return kExitOk;
}

}  // namespace dbu::host
