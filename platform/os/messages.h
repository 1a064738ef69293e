#pragma once
// The program's own messages in the user's language. On Linux gettext chooses the language from
// the locale's variables and reads the compiled catalogue from the locale folder; Windows has no
// gettext, so the program carries its catalogues (the .po texts, built in) and chooses from the
// same variables, or from the user's language in the system's settings when none is set.
#include <span>
#include <string>

#include "component/runtime/embedded.h"

namespace dbu::os {

// Chooses the language of `domain`'s messages, once at the start of the program, before any
// other thread runs:
// - from LC_ALL, LC_MESSAGES or LANG, the first that is set ("C" and "POSIX": English), with
//   LANGUAGE's list before it as gettext has it; on Windows, when none is set, the user's
//   language (GetUserDefaultLocaleName: de-* is German);
// - on Linux the catalogue is `folder`/<language>/LC_MESSAGES/`domain`.mo; a German locale that
//   is not installed still gets German, and numbers keep a decimal point in every text the
//   program formats (LC_NUMERIC stays "C");
// - on Windows the catalogue is the one of `carried` named after the language ("de" from
//   de.po); `folder` is not read.
// A language without a catalogue is English (the messages as written).
void ChooseMessageLanguage(const char* domain, const std::string& folder,
                           std::span<const EmbeddedFile> carried);

// `message` in the chosen language; `message` itself when the catalogue lacks it.
const char* Translate(const char* domain, const char* message);

// The form of a message for the count `n` in the chosen language; without a translation, the
// English rule: `singular` for 1, `plural` otherwise.
const char* TranslatePlural(const char* domain, const char* singular, const char* plural,
                            unsigned long n);

}  // namespace dbu::os
