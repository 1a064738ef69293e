// Choosing the language and binding the catalogue.
#include "app/i18n.h"

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/component_module.h"

namespace dbu::host {

void InitLanguage() {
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
  bindtextdomain("dbupdate", LocaleFolder().c_str());
  bind_textdomain_codeset("dbupdate", "UTF-8");
}

char DecimalPoint() {
  // The catalogue's decimal point, so that numbers and words are always of one language.
  const char* point = T(".");
  return point[0] == ',' ? ',' : '.';
}

std::string Seconds(double seconds) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", seconds);
  std::string text = buf;
  std::replace(text.begin(), text.end(), '.', DecimalPoint());
  return text;
}

}  // namespace dbu::host
