// What both systems' clocks share: the offset, from the local and the UTC breakdown of a moment.
#include "platform/os/clock.h"

#include <cstdio>
#include <cstdlib>

namespace dbu::os {
namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (month 1..12).
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

long long SecondsOf(const std::tm& tm) {
  return DaysFromCivil(tm.tm_year + 1900LL, static_cast<unsigned>(tm.tm_mon + 1),
                       static_cast<unsigned>(tm.tm_mday)) *
             86400 +
         tm.tm_hour * 3600LL + tm.tm_min * 60LL + tm.tm_sec;
}

}  // namespace

long UtcOffsetSeconds(std::time_t t) {
  // The local wall clock read as if it were UTC, minus the moment itself.
  return static_cast<long>(SecondsOf(LocalTime(t)) - SecondsOf(UtcTime(t)));
}

std::string UtcOffsetText(std::time_t t) {
  const long offset = UtcOffsetSeconds(t);
  const long minutes = std::labs(offset) / 60 % (100 * 60);  // an offset is less than a day
  char buf[48];
  std::snprintf(buf, sizeof buf, "%c%02ld:%02ld", offset < 0 ? '-' : '+', minutes / 60,
                minutes % 60);
  return buf;
}

}  // namespace dbu::os
