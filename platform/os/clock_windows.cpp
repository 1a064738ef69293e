// Broken-down time on Windows: the C run time's secure forms, which fill the caller's struct and
// so are safe beside other threads.
#include "platform/os/clock.h"

namespace dbu::os {

std::tm LocalTime(std::time_t t) {
  std::tm tm{};
  if (localtime_s(&tm, &t) != 0) return std::tm{};
  return tm;
}

std::tm UtcTime(std::time_t t) {
  std::tm tm{};
  if (gmtime_s(&tm, &t) != 0) return std::tm{};
  return tm;
}

}  // namespace dbu::os
