// The program's messages on Windows: the catalogue the program carries, chosen by the locale's
// variables (so a test or a user can force a language) or else by the user's language setting.
// The C run time's locale is left at "C": numbers keep their decimal point, as on Linux, and the
// decimal comma of German texts comes from the catalogue.
#include <windows.h>

#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>

#include "platform/os/message_catalogue.h"
#include "platform/os/messages.h"
#include "platform/os/paths.h"

namespace dbu::os {
namespace {

// Set once at the start, read by every thread after.
std::optional<MessageCatalogue>& Chosen() {
  static std::optional<MessageCatalogue> catalogue;
  return catalogue;
}

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// The language of the locale the variables name, or of the user's setting; "" for English.
std::string LocaleLanguage() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const std::string value = Variable(name);
    if (!value.empty()) return LanguageOfLocale(value);
  }
  wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
  if (GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH) > 0) {
    return LanguageOfLocale(Utf8FromPath(std::filesystem::path(std::wstring(name))));
  }
  return "";
}

const EmbeddedFile* CatalogueOf(const std::string& language,
                                std::span<const EmbeddedFile> carried) {
  for (const EmbeddedFile& file : carried) {
    if (!language.empty() && file.name == language) return &file;
  }
  return nullptr;
}

}  // namespace

void ChooseMessageLanguage(const char*, const std::string&, std::span<const EmbeddedFile> carried) {
  Chosen().reset();
  const std::string language = LocaleLanguage();
  if (language.empty()) return;  // "C" or "POSIX": the messages as written
  const EmbeddedFile* file = CatalogueOf(language, carried);
  // As gettext: LANGUAGE, a list "de:en", comes first; its first language with a catalogue
  // counts, and a list without one means English.
  const std::string list = Variable("LANGUAGE");
  if (!list.empty()) {
    file = nullptr;
    size_t start = 0;
    while (file == nullptr && start <= list.size()) {
      size_t end = list.find(':', start);
      if (end == std::string::npos) end = list.size();
      file = CatalogueOf(LanguageOfLocale(list.substr(start, end - start)), carried);
      start = end + 1;
    }
  }
  if (file == nullptr) return;
  Chosen() = MessageCatalogue::FromPo(
      std::string_view(reinterpret_cast<const char*>(file->bytes.data()), file->bytes.size()));
}

const char* Translate(const char*, const char* message) {
  const auto& catalogue = Chosen();
  const char* text = catalogue ? catalogue->Find(message) : nullptr;
  return text != nullptr ? text : message;
}

const char* TranslatePlural(const char*, const char* singular, const char* plural,
                            unsigned long n) {
  const auto& catalogue = Chosen();
  const char* text = catalogue ? catalogue->FindPlural(singular, n) : nullptr;
  if (text != nullptr) return text;
  return n == 1 ? singular : plural;
}

}  // namespace dbu::os
