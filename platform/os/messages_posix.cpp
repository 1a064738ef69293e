// The program's messages on Linux: gettext, with the catalogue compiled from the .po file.
#include <libintl.h>

#include <clocale>
#include <cstdlib>
#include <initializer_list>
#include <string>

#include "platform/os/messages.h"

namespace dbu::os {

void ChooseMessageLanguage(const char* domain, const std::string& folder,
                           std::span<const EmbeddedFile>) {
  const char* wanted = nullptr;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') {
      wanted = value;
      break;
    }
  }
  if (std::setlocale(LC_ALL, "") == nullptr) {
    // The locale is not installed here: keep UTF-8, and ask gettext for the language by name.
    std::setlocale(LC_ALL, "C.UTF-8");
    const char* language = std::getenv("LANGUAGE");
    if (wanted != nullptr && std::string(wanted).rfind("de", 0) == 0 &&
        (language == nullptr || *language == '\0')) {
      setenv("LANGUAGE", "de", 1);
    }
  }
  // Numbers keep a decimal point in every text the program writes (logs, JSON, SQL).
  std::setlocale(LC_NUMERIC, "C");
  bindtextdomain(domain, folder.c_str());
  bind_textdomain_codeset(domain, "UTF-8");
}

const char* Translate(const char* domain, const char* message) {
  return dgettext(domain, message);
}

const char* TranslatePlural(const char* domain, const char* singular, const char* plural,
                            unsigned long n) {
  return dngettext(domain, singular, plural, n);
}

}  // namespace dbu::os
