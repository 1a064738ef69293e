// The host's own messages in the user's language: German under a de_* locale, English otherwise,
// from the catalogue app/po/de.po (on Linux through gettext, compiled into locale/ beside the
// program; on Windows carried inside the program). The component's texts are the suite's and
// stay as they are, whatever the language.
#pragma once

#include <fmt/format.h>

#include <string>
#include <utility>

#include "platform/os/messages.h"

namespace dbu::host {

// Chooses the language from the environment (LC_ALL, LC_MESSAGES, LANG; on Windows, without
// them, the user's language setting) and binds the catalogue; once, at the start of the program.
// A German locale that is not installed still gets German.
void InitLanguage();

// Marks a message for the catalogue where it is defined; T() translates it where it is shown.
constexpr const char* Msg(const char* message) {
  return message;
}

// A message of the host, translated.
inline const char* T(const char* message) {
  return os::Translate("dbupdate", message);
}

// A message with {} places, translated, then filled in.
template <class... Args>
std::string Tr(const char* message, Args&&... args) {
  return fmt::format(fmt::runtime(T(message)), std::forward<Args>(args)...);
}

// The same for a count: the form for `n` (one build, 22 builds), then filled in.
template <class... Args>
std::string TrN(const char* singular, const char* plural, unsigned long n, Args&&... args) {
  return fmt::format(fmt::runtime(os::TranslatePlural("dbupdate", singular, plural, n)),
                     std::forward<Args>(args)...);
}

// The decimal point of numbers shown to a person (',' in German), as the catalogue says. The
// log file and the JSON outputs keep '.', for the programs that read them.
char DecimalPoint();

// Seconds for a person, with one decimal: "0.3" in English, "0,3" in German.
std::string Seconds(double seconds);

}  // namespace dbu::host
