#pragma once
// Calendar time broken down in the local time zone or in UTC, and the local offset from UTC, the
// same on both systems (the C library's %z means an offset on Linux, a zone's name on Windows).
#include <ctime>
#include <string>

namespace dbu::os {

// `t` in the local time zone (daylight saving time applied); all fields zero if `t` cannot be
// broken down.
std::tm LocalTime(std::time_t t);
// `t` in UTC; all fields zero if `t` cannot be broken down.
std::tm UtcTime(std::time_t t);

// The local time's offset from UTC at the moment `t`, in seconds east of UTC (+3600 in Berlin in
// winter, +7200 in summer).
long UtcOffsetSeconds(std::time_t t);

// The offset as ISO 8601 writes it: "+01:00", "-05:30", "+00:00".
std::string UtcOffsetText(std::time_t t);

}  // namespace dbu::os
