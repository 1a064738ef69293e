// Programs the tests start speak English whatever the locale of the machine: the tests compare
// the host's texts exactly. A test of the German texts sets its own locale after these.
#pragma once

namespace dbu::testing {

// NAME=value pairs; an empty value counts as unset for the C library and gettext.
inline constexpr const char* kEnglishMessages[] = {"LANG=C.UTF-8",
                                                   "LANGUAGE=", "LC_ALL=", "LC_MESSAGES="};

}  // namespace dbu::testing
