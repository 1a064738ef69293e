// dbupdate status: the database's version, the last build the component knows, what is pending.
// Reads only; never writes.
#include <iostream>
#include <nlohmann/json.hpp>

#include "app/commands.h"
#include "app/component_module.h"
#include "app/host_error.h"
#include "app/i18n.h"
#include "app/odbc_target.h"
#include "component/runtime/version.h"
#include "platform/console/progress.h"

namespace dbu::host {

// Opens the database as a reader and asks the component how many builds lie between the stored
// version and its last build, then prints one JSON line or an aligned table. A version above
// Last() marks the database as newer than this dbupdate knows.
int Status(const StatusArgs& a) {
  auto target = DatabaseTarget::Parse(a.db, TargetOptions::Reader(a.host));
  const int32_t version = ReadPracticeVersion(*target->Session(), target->display());
  Component component;
  const int32_t pending = component.Pending(version);
  // Without a collation, neither output mentions one, and there is no case-sensitivity verdict.
  const std::optional<std::string> collation = target->Collation();
  // A database a later dbupdate has updated: nothing is pending, and it is not up to date either.
  const bool newer = version > component.Last();
  if (a.json) {
    nlohmann::ordered_json j;
    // ordered_json keeps insertion order, so "db" (written only when with_db is set) comes before
    // "version", "display", "last" and "pending".
    if (a.with_db) j["db"] = target->display();
    j.update(nlohmann::ordered_json{{"version", version},
                                    {"display", rt::VersionDisplay(version)},
                                    {"last", component.Last()},
                                    {"pending", pending}});
    // The key appears only when true, so a reader of the JSON must take its absence as false.
    if (newer) j["newer"] = true;
    if (collation) {
      j["collation"] = *collation;
      j["case_sensitive"] = IsCaseSensitiveCollation(*collation);
    }
    std::cout << j.dump() << "\n";
  } else {
    std::vector<std::pair<std::string, std::string>> lines = {
        {T("Database:"), target->display()},
        {T("Version:"), rt::VersionDisplay(version) + " (" + std::to_string(version) + ")"},
        {T("Last build:"),
         rt::VersionDisplay(component.Last()) + " (" + std::to_string(component.Last()) + ")"},
        {T("Pending builds:"),
         newer ? Tr("none: the database at {} is newer than this dbupdate knows (its last build "
                    "is {})",
                    rt::VersionDisplay(version), rt::VersionDisplay(component.Last()))
               : std::to_string(pending)}};
    if (collation) {
      lines.push_back(
          {T("Collation:"),
           IsCaseSensitiveCollation(*collation)
               ? Tr("{} (tells letter cases apart: the update refuses this database)", *collation)
               : *collation});
    }
    // Width is measured in console columns, not bytes, so translated labels still align. Each
    // value starts one column past the widest label: "Pending builds:" is 15 columns, so
    // "Version:" (8) gets 15 + 1 - 8 = 8 spaces.
    size_t width = 0;
    for (const auto& [label, value] : lines)
      width = std::max(width, platform::console::Columns(label));
    for (const auto& [label, value] : lines) {
      std::cout << label << std::string(width + 1 - platform::console::Columns(label), ' ') << value
                << "\n";
    }
  }
  // A newer database reports pending as 0 in the text, and it never yields kExitPending, even with
  // --fail-if-pending.
  return a.fail_if_pending && pending > 0 && !newer ? kExitPending : kExitOk;
}

}  // namespace dbu::host
