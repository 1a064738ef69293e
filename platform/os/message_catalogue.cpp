// Reading a .po file into a table of messages.
#include "platform/os/message_catalogue.h"

#include <cctype>
#include <cstdlib>
#include <optional>

namespace dbu::os {
namespace {

bool IsOctal(char c) {
  return c >= '0' && c <= '7';
}

// -1 marks a character that is no hex digit, which ends a \x escape.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The text of one quoted string, from `line` at its opening quote; nullopt when it is none.
std::optional<std::string> Unquote(std::string_view line) {
  const size_t open = line.find('"');
  if (open == std::string_view::npos) return std::nullopt;
  std::string out;
  for (size_t i = open + 1; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '"') return out;
    // A backslash as the line's last character is kept as it is.
    if (c != '\\' || i + 1 == line.size()) {
      out += c;
      continue;
    }
    const char e = line[++i];
    switch (e) {
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case 'r':
        out += '\r';
        break;
      case 'a':
        out += '\a';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'v':
        out += '\v';
        break;
      case 'x': {
        int value = 0;
        size_t digits = 0;
        // Hex digits are read as long as they come and only the low 8 bits kept: "\x41" gives 'A',
        // and "\x" with no digit gives a plain 'x'.
        while (i + 1 < line.size() && HexValue(line[i + 1]) >= 0) {
          value = value * 16 + HexValue(line[++i]);
          ++digits;
        }
        out += digits != 0 ? static_cast<char>(value & 0xFF) : 'x';
        break;
      }
      default:
        if (IsOctal(e)) {
          int value = e - '0';
          // Up to three octal digits in all, so "\101" gives 'A' and "\1019" gives 'A' then '9'.
          for (int k = 0; k < 2 && i + 1 < line.size() && IsOctal(line[i + 1]); ++k) {
            value = value * 8 + (line[++i] - '0');
          }
          out += static_cast<char>(value & 0xFF);
        } else {
          out += e;  // \" \\ \' \? and any other stand for themselves
        }
    }
  }
  return std::nullopt;  // no closing quote
}

std::string_view TrimLeft(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// One entry while it is read.
struct Entry {
  bool fuzzy = false;
  std::optional<std::string> context, id, plural;
  std::vector<std::string> forms;
  // Comments and unknown keywords set it to null, so a quoted line after them is dropped.
  std::string* last = nullptr;  // where a continuation line goes
};

// The Plural-Forms of the header: "nplurals=2; plural=(n != 1);".
void ReadPluralForms(std::string_view header, int& plurals, std::string& rule) {
  // Spaces, tabs and parentheses go before matching: "nplurals=2; plural=(n != 1);" becomes
  // "nplurals=2;plural=n!=1;", giving 2 and "n!=1"; a missing key leaves the caller's value.
  const size_t at = header.find("Plural-Forms:");
  if (at == std::string_view::npos) return;
  std::string_view line = header.substr(at);
  line = line.substr(0, line.find('\n'));
  std::string compact;
  for (char c : line) {
    if (c != ' ' && c != '\t' && c != '(' && c != ')') compact += c;
  }
  const size_t n = compact.find("nplurals=");
  if (n != std::string::npos) plurals = std::atoi(compact.c_str() + n + 9);
  const size_t p = compact.find("plural=");
  if (p != std::string::npos) rule = compact.substr(p + 7, compact.find(';', p) - (p + 7));
}

}  // namespace

MessageCatalogue MessageCatalogue::FromPo(std::string_view po) {
  MessageCatalogue catalogue;
  Entry entry;
  auto finish = [&] {
    // Fuzzy entries and those without an id or msgstr are dropped; an entry with any empty form is
    // not stored, so lookups give nullptr for it.
    if (entry.id && !entry.fuzzy && !entry.forms.empty()) {
      bool translated = true;
      for (const std::string& form : entry.forms) translated = translated && !form.empty();
      // The header entry (empty id, no context) sets the plural rule; with two or more forms, any
      // rule other than "0" and "n>1" is treated as "n!=1".
      if (entry.id->empty() && !entry.context) {
        int plurals = 2;
        std::string rule;
        ReadPluralForms(entry.forms.front(), plurals, rule);
        if (plurals <= 1 || rule == "0") {
          catalogue.rule_ = Rule::kAlwaysFirst;
        } else if (rule == "n>1") {
          catalogue.rule_ = Rule::kMoreThanOne;
        } else {
          catalogue.rule_ = Rule::kNotOne;  // "n!=1", the rule of most languages
        }
      } else if (translated) {
        // A message with a context is kept apart from the same message without, as gettext does.
        std::string key = entry.context ? *entry.context + '\x04' + *entry.id : *entry.id;
        catalogue.entries_[std::move(key)] = std::move(entry.forms);
      }
    }
    entry = Entry{};
  };

  size_t start = 0;
  // `<=` reads a last line that has no newline; a trailing newline yields one empty line, which is
  // skipped.
  while (start <= po.size()) {
    size_t end = po.find('\n', start);
    if (end == std::string_view::npos) end = po.size();
    std::string_view line = po.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = TrimLeft(line);

    if (line.empty()) continue;
    if (line.front() == '#') {
      // A comment starts the next entry; "#," carries its flags; "#~" is an obsolete entry.
      if (entry.id && !entry.forms.empty()) finish();
      if (StartsWith(line, "#,") && line.find("fuzzy") != std::string_view::npos) {
        entry.fuzzy = true;
      }
      entry.last = nullptr;
      continue;
    }
    if (line.front() == '"') {
      if (entry.last != nullptr) {
        if (auto text = Unquote(line)) *entry.last += *text;
      }
      continue;
    }
    const std::optional<std::string> text = Unquote(line);
    if (!text) {
      entry.last = nullptr;
      continue;
    }
    // A new msgctxt or msgid closes the entry before it when that one has an id, so entries need
    // no blank line between them.
    if (StartsWith(line, "msgctxt")) {
      if (entry.id) finish();
      entry.context = *text;
      entry.last = &*entry.context;
    } else if (StartsWith(line, "msgid_plural")) {
      entry.plural = *text;
      entry.last = &*entry.plural;
    } else if (StartsWith(line, "msgid")) {
      if (entry.id) finish();
      entry.id = *text;
      entry.last = &*entry.id;
    } else if (StartsWith(line, "msgstr[")) {
      // Forms up to the index after "msgstr[" are added empty, so "msgstr[1]" without "msgstr[0]"
      // leaves an empty first form and the entry is not stored.
      const size_t index = static_cast<size_t>(std::atoi(line.data() + 7));
      if (entry.forms.size() <= index) entry.forms.resize(index + 1);
      entry.forms[index] = *text;
      entry.last = &entry.forms[index];
    } else if (StartsWith(line, "msgstr")) {
      entry.forms.assign(1, *text);
      entry.last = &entry.forms.front();
    } else {
      entry.last = nullptr;
    }
  }
  finish();
  return catalogue;
}

size_t MessageCatalogue::FormOf(unsigned long n) const {
  switch (rule_) {
    case Rule::kAlwaysFirst:
      return 0;
    case Rule::kMoreThanOne:
      return n > 1 ? 1 : 0;
    case Rule::kNotOne:
      break;
  }
  // kNotOne ends here: n=0 gives form 1, n=1 form 0; under kMoreThanOne, 0 and 1 both give form 0.
  return n != 1 ? 1 : 0;
}

const char* MessageCatalogue::Find(std::string_view message) const {
  const auto it = entries_.find(std::string(message));
  // Entries with a context are stored under context, '\x04', id, so only a key built that way
  // finds them; the pointer stays valid while the catalogue is unchanged.
  return it == entries_.end() ? nullptr : it->second.front().c_str();
}

const char* MessageCatalogue::FindPlural(std::string_view singular, unsigned long n) const {
  const auto it = entries_.find(std::string(singular));
  if (it == entries_.end()) return nullptr;
  const size_t form = FormOf(n);
  // A form beyond those stored gives nullptr, for example n=2 under "n!=1" for an entry with a
  // single msgstr.
  return form < it->second.size() ? it->second[form].c_str() : nullptr;
}

std::string LanguageOfLocale(std::string_view locale) {
  std::string language;
  for (char c : locale) {
    // The language ends at the first '_', '-', '.' or '@' and is lowercased: "de_DE.UTF-8" gives
    // "de", "en-US" gives "en", and "C" or "POSIX" give "".
    if (c == '_' || c == '-' || c == '.' || c == '@') break;
    language += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  if (language == "c" || language == "posix") return "";
  return language;
}

}  // namespace dbu::os
