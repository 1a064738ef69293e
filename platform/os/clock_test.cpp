#include "platform/os/clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace dbu::os {
namespace {

// The time zone of the process for one test, as the TZ variable names it (POSIX rules; the
// Windows C run time reads the same form for the zones below).
class TimeZone {
 public:
  explicit TimeZone(const char* zone) {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    Set(zone);
  }
  ~TimeZone() { Set(had_ ? old_.c_str() : nullptr); }

 private:
  static void Set(const char* zone) {
#ifdef _WIN32
    _putenv_s("TZ", zone != nullptr ? zone : "");
    _tzset();
#else
    if (zone != nullptr) {
      setenv("TZ", zone, 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
#endif
  }
  bool had_ = false;
  std::string old_;
};

std::string Text(const std::tm& tm) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

constexpr std::time_t kWinter = 1705320000;  // 2024-01-15 12:00:00 UTC
constexpr std::time_t kSummer = 1721044800;  // 2024-07-15 12:00:00 UTC

TEST(ClockTest, UtcIsTheSameEverywhere) {
  const TimeZone zone("EST5EDT");
  EXPECT_EQ(Text(UtcTime(0)), "1970-01-01 00:00:00");
  EXPECT_EQ(Text(UtcTime(kWinter)), "2024-01-15 12:00:00");
  EXPECT_EQ(Text(UtcTime(kSummer)), "2024-07-15 12:00:00");
  EXPECT_EQ(UtcTime(kSummer).tm_isdst, 0);
}

TEST(ClockTest, LocalTimeAndItsOffsetFollowTheZoneAndItsSummerTime) {
  struct Case {
    const char* zone;
    std::time_t t;
    const char* local;
    long offset;
    const char* text;
    bool summer;
  } cases[] = {
      {"CET-1CEST", kWinter, "2024-01-15 13:00:00", 3600, "+01:00", false},
      {"CET-1CEST", kSummer, "2024-07-15 14:00:00", 7200, "+02:00", true},
      {"EST5EDT", kWinter, "2024-01-15 07:00:00", -18000, "-05:00", false},
      {"EST5EDT", kSummer, "2024-07-15 08:00:00", -14400, "-04:00", true},
      {"IST-5:30", kSummer, "2024-07-15 17:30:00", 19800, "+05:30", false},
      {"UTC0", kSummer, "2024-07-15 12:00:00", 0, "+00:00", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + c.local);
#ifdef _WIN32
    // Windows takes summer time from the system's zone settings; the rule the C run time applies
    // to a TZ value is its own (the US one, under wine none at all), so only POSIX is asked.
    if (c.summer) continue;
#endif
    const TimeZone zone(c.zone);
    EXPECT_EQ(Text(LocalTime(c.t)), c.local);
    EXPECT_EQ(UtcOffsetSeconds(c.t), c.offset);
    EXPECT_EQ(UtcOffsetText(c.t), c.text);
  }
}

}  // namespace
}  // namespace dbu::os
