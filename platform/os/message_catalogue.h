#pragma once
// A catalogue of translated messages read from the text of a .po file, for a program that
// carries its translations inside (where the system has no gettext). It answers as gettext
// answers from the compiled catalogue: entries marked fuzzy, obsolete ones and empty
// translations are left out, as msgfmt leaves them out.
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace dbu::os {

class MessageCatalogue {
 public:
  MessageCatalogue() = default;
  // Reads the entries of `po` (msgctxt, msgid, msgid_plural, msgstr, msgstr[n], strings over
  // several lines, C escapes). Lines it cannot read are passed over: the file is checked with
  // msgfmt --check when it is built into the program.
  static MessageCatalogue FromPo(std::string_view po);

  // The translation of `message`, or null when the catalogue has none. The text stays valid as
  // long as the catalogue.
  const char* Find(std::string_view message) const;
  // The form of the plural message `singular` for the count `n` (by the header's Plural-Forms),
  // or null when the catalogue has none.
  const char* FindPlural(std::string_view singular, unsigned long n) const;

  size_t size() const { return entries_.size(); }

 private:
  // Which form a count takes: 0 for one form, else by the rule of the header.
  size_t FormOf(unsigned long n) const;

  std::unordered_map<std::string, std::vector<std::string>> entries_;
  enum class Rule { kNotOne, kMoreThanOne, kAlwaysFirst } rule_ = Rule::kNotOne;
};

// The language of a locale name as the system or the environment gives it: "de_DE.UTF-8",
// "de-AT", "de" and "DE_ch@euro" are all "de"; "C", "POSIX" and "" are no language ("").
std::string LanguageOfLocale(std::string_view locale);

}  // namespace dbu::os
