// Broken-down time on POSIX: the reentrant forms, safe beside other threads.
#include "platform/os/clock.h"

namespace dbu::os {

std::tm LocalTime(std::time_t t) {
  std::tm tm{};
  if (localtime_r(&t, &tm) == nullptr) return std::tm{};
  return tm;
}

std::tm UtcTime(std::time_t t) {
  std::tm tm{};
  if (gmtime_r(&t, &tm) == nullptr) return std::tm{};
  return tm;
}

}  // namespace dbu::os
