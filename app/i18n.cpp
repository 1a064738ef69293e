// Choosing the language and binding the catalogue.
#include "app/i18n.h"

#include <algorithm>
#include <cstdio>
#include <span>
#include <string>

#include "app/component_module.h"
#include "component/runtime/embedded.h"
#include "platform/os/terminal.h"

namespace dbu::host {

// The catalogues built into the program (cmake: dbu_embed): de.po on Windows, none on Linux.
std::span<const EmbeddedFile> CarriedCatalogues();

void InitLanguage() {
  os::ChooseMessageLanguage("dbupdate", LocaleFolder(), CarriedCatalogues());
  // Whatever the language, the texts written to the console are UTF-8.
  os::UseUtf8Output();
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
