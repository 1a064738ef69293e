/*
 * Checks how a .po text becomes a MessageCatalogue (every entry form, the header's plural rule,
 * the built-in German catalogue) and how a locale name gives its language. On Windows only, it
 * also checks how the locale variables choose the carried catalogue that Translate and
 * TranslatePlural answer from.
 */
#include "platform/os/messages.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "component/runtime/embedded.h"
#include "platform/os/message_catalogue.h"

namespace dbu::os {

// The host's German catalogue (app/po/de.po), built into this test.
std::span<const EmbeddedFile> TestCatalogues();

namespace {

// A view over the embedded bytes, valid only while those bytes are.
std::string_view Po(const EmbeddedFile& file) {
  return {reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size()};
}

// A std::string built from a null pointer is undefined, so a missing translation becomes "(null)"
// and EXPECT_EQ compares and prints plain text.
std::string OrNull(const char* text) {
  return text != nullptr ? text : "(null)";
}

// Every form a .po file may take, and what a program that reads the compiled catalogue finds.
constexpr std::string_view kPo = R"po(# A comment before the header.
msgid ""
msgstr ""
"Language: de\n"
"Plural-Forms: nplurals=2; plural=(n != 1);\n"

msgid "Usage"
msgstr "Aufruf"

#: app/host.cpp:10
msgid ""
"a message over "
"two lines"
msgstr ""
"eine Meldung über "
"zwei Zeilen"

msgid "quote \" backslash \\ tab \t line\n"
msgstr "Anführung \" Rückstrich \\ Tab \t Zeile\n"

msgid "octal \101 hex \x42"
msgstr "oktal \101 hex \x42"

#, fuzzy
msgid "a guess"
msgstr "eine Vermutung"

#, c-format, fuzzy
msgid "another guess"
msgstr "noch eine Vermutung"

msgid "not yet translated"
msgstr ""

msgctxt "menu"
msgid "Open"
msgstr "Öffnen (Menü)"

msgid "Open"
msgstr "Öffnen"

msgid "{} build"
msgid_plural "{} builds"
msgstr[0] "{} Build"
msgstr[1] ""
"{} "
"Builds"

#~ msgid "gone"
#~ msgstr "weg"

msgid "last"
msgstr "zuletzt")po";

// The size of 8 counts Usage, the two-line message, the escapes, the octal and hex one, Open with
// and without the context, the plural and last. The header, both fuzzy entries, the empty msgstr
// and the #~ pair are left out.
TEST(MessageCatalogueTest, ReadsEveryFormOfAPoFileAsMsgfmtWould) {
  const MessageCatalogue catalogue = MessageCatalogue::FromPo(kPo);
  const struct {
    std::string message, expected;
  } cases[] = {
      {"Usage", "Aufruf"},
      {"a message over two lines", "eine Meldung über zwei Zeilen"},
      {"quote \" backslash \\ tab \t line\n", "Anführung \" Rückstrich \\ Tab \t Zeile\n"},
      {"octal A hex B", "oktal A hex B"},
      {"Open", "Öffnen"},
      {std::string("menu") + '\x04' + "Open", "Öffnen (Menü)"},
      {"last", "zuletzt"},
      // Fuzzy, untranslated, obsolete, unknown and the header: no translation.
      {"a guess", "(null)"},
      {"another guess", "(null)"},
      {"not yet translated", "(null)"},
      {"gone", "(null)"},
      {"unknown", "(null)"},
      {"", "(null)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(OrNull(catalogue.Find(c.message)), c.expected);
  }
  EXPECT_EQ(catalogue.size(), 8u);
  // Under plural=(n != 1) the count 1 takes form 0, while 0 and 22 take form 1. An unknown
  // singular gives null, with no English fallback at this level.
  EXPECT_EQ(OrNull(catalogue.FindPlural("{} build", 1)), "{} Build");
  EXPECT_EQ(OrNull(catalogue.FindPlural("{} build", 0)), "{} Builds");
  EXPECT_EQ(OrNull(catalogue.FindPlural("{} build", 22)), "{} Builds");
  EXPECT_EQ(OrNull(catalogue.FindPlural("{} task", 2)), "(null)");
}

// Each case has a header holding only Plural-Forms and one plural entry. With n>1, the count 0
// shares the first form with 1; with nplurals=1, every count gives the first form.
TEST(MessageCatalogueTest, ThePluralRuleComesFromTheHeader) {
  const struct {
    const char* rule;
    const char* for0;
    const char* for1;
    const char* for2;
  } cases[] = {
      {"nplurals=2; plural=(n != 1);", "many", "one", "many"},
      {"nplurals=2; plural=n>1;", "one", "one", "many"},
      {"nplurals=1; plural=0;", "one", "one", "one"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    const std::string po = std::string("msgid \"\"\nmsgstr \"Plural-Forms: ") + c.rule +
                           "\\n\"\n\nmsgid \"x\"\nmsgid_plural \"xs\"\nmsgstr[0] \"one\"\n"
                           "msgstr[1] \"many\"\n";
    const MessageCatalogue catalogue = MessageCatalogue::FromPo(po);
    EXPECT_EQ(OrNull(catalogue.FindPlural("x", 0)), c.for0);
    EXPECT_EQ(OrNull(catalogue.FindPlural("x", 1)), c.for1);
    EXPECT_EQ(OrNull(catalogue.FindPlural("x", 2)), c.for2);
  }
}

// Fails when the built-in de.po loses entries or changes these texts; the "." entry is how German
// output gets its decimal comma.
TEST(MessageCatalogueTest, TheHostsGermanCatalogueTranslatesItsMessages) {
  ASSERT_EQ(TestCatalogues().size(), 1u);
  ASSERT_EQ(TestCatalogues()[0].name, "de");
  const MessageCatalogue german = MessageCatalogue::FromPo(Po(TestCatalogues()[0]));
  EXPECT_GT(german.size(), 250u);
  EXPECT_EQ(OrNull(german.Find("Usage")), "Aufruf");
  EXPECT_EQ(OrNull(german.Find(".")), ",");  // the decimal comma
  EXPECT_EQ(OrNull(german.Find("--db odbc: needs a connection string after \"odbc:\"")),
            "--db odbc: braucht nach \"odbc:\" eine Verbindungszeichenfolge");
  const char* dry_run =
      "Dry run on a copy of {}: the update from {} to {} would run {} build in {} s:";
  EXPECT_EQ(OrNull(german.FindPlural(dry_run, 1)),
            "Probelauf auf einer Kopie von {}: das Update von {} auf {} liefe {} Build in {} s:");
  EXPECT_EQ(OrNull(german.FindPlural(dry_run, 3)),
            "Probelauf auf einer Kopie von {}: das Update von {} auf {} liefe {} Builds in {} s:");
  EXPECT_EQ(OrNull(german.Find("no such message of the host")), "(null)");
}

// An upper-case "DE" comes back lower-case, and "C.UTF-8" counts as no language, like "C".
TEST(MessageCatalogueTest, TheLanguageOfALocaleName) {
  const struct {
    const char* locale;
    const char* language;
  } cases[] = {{"de_DE.UTF-8", "de"}, {"de-AT", "de"}, {"de", "de"}, {"DE_ch@euro", "de"},
               {"en_US.UTF-8", "en"}, {"fr-FR", "fr"}, {"C", ""},    {"C.UTF-8", ""},
               {"POSIX", ""},         {"", ""}};
  for (const auto& c : cases) {
    EXPECT_EQ(LanguageOfLocale(c.locale), c.language) << c.locale;
  }
}

// The variables that choose the language, set for one test and put back after it.
class Variables {
 public:
  // All four variables are emptied before the given ones are set, so the runner's own environment
  // decides no case; both implementations take an empty value as unset.
  explicit Variables(const std::vector<std::pair<const char*, const char*>>& values) {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"}) {
      const char* old = std::getenv(name);
      // Copied, since getenv's pointer may not survive the setenv or _putenv_s calls that follow.
      saved_.push_back({name, old != nullptr ? old : "", old != nullptr});
      Set(name, "");
    }
    for (const auto& [name, value] : values) Set(name, value);
  }
  ~Variables() {
    for (const auto& s : saved_) Set(s.name, s.had ? s.value.c_str() : "");
  }

 private:
  static void Set(const char* name, const char* value) {
#ifdef _WIN32
    _putenv_s(name, value);
#else
    setenv(name, value, 1);
#endif
  }
  struct Saved {
    const char* name;
    std::string value;
    bool had;
  };
  std::vector<Saved> saved_;
};

// Windows reads the catalogue the program carries, chosen by the same variables as on Linux.
TEST(MessagesTest, TheCarriedCatalogueFollowsTheLocaleVariables) {
#ifndef _WIN32
  // Everything below still compiles on Linux but runs only on Windows.
  GTEST_SKIP() << "Linux reads the compiled catalogue through gettext; the host's German tests "
                  "prove that path";
#endif
  // LC_ALL wins over LANG even as "C". A LANGUAGE list is read once the locale names a language,
  // and its first entry with a carried catalogue counts: "fr:de" gives German, while "en" alone
  // finds none.
  const struct {
    std::vector<std::pair<const char*, const char*>> variables;
    const char* usage;
  } cases[] = {
      {{{"LANG", "de_DE.UTF-8"}}, "Aufruf"},
      {{{"LC_ALL", "de_AT"}, {"LANG", "en_US"}}, "Aufruf"},
      {{{"LC_MESSAGES", "de"}}, "Aufruf"},
      {{{"LC_ALL", "C"}, {"LANG", "de_DE.UTF-8"}}, "Usage"},
      {{{"LANG", "fr_FR.UTF-8"}}, "Usage"},
      {{{"LANG", "de_DE.UTF-8"}, {"LANGUAGE", "en"}}, "Usage"},
      {{{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "fr:de"}}, "Aufruf"},
  };
  for (const auto& c : cases) {
    const Variables variables(c.variables);
    ChooseMessageLanguage("dbupdate", "", TestCatalogues());
    EXPECT_EQ(std::string(Translate("dbupdate", "Usage")), c.usage);
    const char* unknown = "no such message of the host";
    // Compares pointers: a message the catalogue lacks comes back as the very pointer passed in.
    EXPECT_EQ(Translate("dbupdate", unknown), unknown);
    // A plural of the catalogue in its language's form; one it lacks by the English rule.
    const char* singular = "{} {} task";
    const char* plural = "{} {} tasks";
    const bool german = c.usage == std::string("Aufruf");
    EXPECT_EQ(std::string(TranslatePlural("dbupdate", singular, plural, 1)),
              german ? "{} {} Aufgabe" : "{} {} task");
    EXPECT_EQ(std::string(TranslatePlural("dbupdate", singular, plural, 5)),
              german ? "{} {} Aufgaben" : "{} {} tasks");
    // This pair is in no catalogue, so the English rule holds in every case: the singular for 1,
    // the plural for 2.
    EXPECT_EQ(std::string(TranslatePlural("dbupdate", "one {}", "many {}", 1)), "one {}");
    EXPECT_EQ(std::string(TranslatePlural("dbupdate", "one {}", "many {}", 2)), "many {}");
  }
  // Chooses once more under "C" so later tests in this process see the messages as written; the
  // old variables return when `english` goes.
  const Variables english({std::pair{"LANG", "C"}});
  ChooseMessageLanguage("dbupdate", "", TestCatalogues());
}

}  // namespace
}  // namespace dbu::os
