// What a refusal by the system means, the same on every system once its own codes are mapped.
#include "platform/os/local_files.h"

namespace dbu::os {

Refusal RefusalOf(const std::error_code& ec) {
  if (const std::optional<Refusal> own = detail::SystemRefusalOf(ec)) return *own;
  if (ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted ||
      ec == std::errc::read_only_file_system) {
    return Refusal::kDenied;
  }
  if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory) {
    return Refusal::kNotFound;
  }
  return Refusal::kOther;
}

}  // namespace dbu::os
