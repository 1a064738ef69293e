// dbupdate create: a practice database with demo data at a given version, and its data directory.
#include <filesystem>
#include <iostream>

#include "app/commands.h"
#include "app/host_error.h"
#include "app/i18n.h"
#include "app/interrupt.h"
#include "component/runtime/version.h"
#include "platform/practice/practice_db.h"

namespace dbu::host {

int Create(const CreateArgs& a) {
  const std::optional<int32_t> version = rt::ParseVersion(a.version);
  if (!version || *version < 100000) {
    Refuse(Tr("--version is no version number (YYVVBB or YY.VV.B): {}", a.version));
  }
  const bool digits = !a.scale.empty() && a.scale.size() <= 8 &&
                      a.scale.find_first_not_of("0123456789") == std::string::npos;
  if (!digits || std::stoll(a.scale) > kMaxScale) {
    Refuse(Tr("--scale must be a whole number from 0 to {} (rows of the large tables): {}",
              kMaxScale, a.scale));
  }
  practice::PracticeOptions o;
  o.version = *version;
  o.scale = std::stoll(a.scale);
  if (a.setup_type == "none") {
    o.setup_type.reset();
  } else if (a.setup_type == "1" || a.setup_type == "2") {
    o.setup_type = std::stoi(a.setup_type);
  } else {
    Refuse(Tr("--setup-type must be 1, 2 or none: {}", a.setup_type));
  }
  auto target = DatabaseTarget::Parse(a.db, ReplacingOptions(a.wait_seconds));
  const std::string data_dir = a.data_dir.empty() ? target->DefaultDataDir() : a.data_dir;
  target->RefuseOwnFile((std::filesystem::path(data_dir) / "daten.ini").string(), "--data-dir");

  Interrupt::Install();
  target->Create([&o](platform::Session& s) { practice::CreatePracticeDatabase(s, o); }, a.force);
  practice::PrepareDataDirectory(data_dir);
  if (!a.quiet) {
    std::cout << Tr("Created practice database {} at version {} ({}), scale {}, data directory {}",
                    target->display(), rt::VersionDisplay(o.version), o.version, o.scale, data_dir)
              << "\n";
  }
  return kExitOk;
}

}  // namespace dbu::host
