// Reading the configuration files and DBUPDATE_* variables, and handing their values to the
// options the command line left out.
#include "app/settings.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>

#include "app/database_target.h"
#include "app/host_error.h"
#include "app/i18n.h"
#include "platform/os/arguments.h"
#include "platform/os/files.h"
#include "platform/os/paths.h"

namespace dbu::host {
namespace {

#ifndef DBU_SYSTEM_CONFIG
// The system file used when the build defines no other; the constructor copies it into
// system_file, which can then be pointed elsewhere.
#define DBU_SYSTEM_CONFIG "/etc/dbupdate.conf"
#endif

// Strips spaces, tabs and carriage returns at both ends, so CRLF files read like LF ones: "  db =
// x\r" gives "db = x", and a line of only blanks becomes empty.
std::string Trimmed(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// Builds the variable for a key: "keep-backups" gives DBUPDATE_KEEP_BACKUPS.
std::string VariableOf(const std::string& key) {
  std::string name = "DBUPDATE_";
  for (char c : key) name += c == '-' ? '_' : static_cast<char>(std::toupper(c));
  return name;
}

// A value that carries a password: the password itself, or a connection string naming one.
bool HoldsPassword(const Settings::Entry& e) {
  // Lowercased below so "PWD=" and "Password=" both count; any db value containing either marks
  // the file as holding a password.
  if (e.key == "password") return true;
  if (e.key != "db") return false;
  const std::string value = Lower(e.value);
  return value.find("pwd=") != std::string::npos || value.find("password=") != std::string::npos;
}

// A connection string with its secrets masked; a file path as it is.
std::string Shown(const std::string& key, const std::string& value) {
  // Only db values starting with "odbc:", in any case, pass through MaskSecrets; other keys and db
  // file paths are shown unchanged.
  if (key == "password") return "***";
  return key == "db" && Lower(value).starts_with("odbc:") ? MaskSecrets(value) : value;
}

// Case-insensitive; for a flag, a value that is neither this nor Falsy is refused by ApplyTo.
bool Truthy(const std::string& value) {
  const std::string v = Lower(value);
  return v == "true" || v == "yes" || v == "on" || v == "1";
}

bool Falsy(const std::string& value) {
  const std::string v = Lower(value);
  return v == "false" || v == "no" || v == "off" || v == "0";
}

// The entries of one file; a missing file (but for --config) has none.
std::vector<Settings::Entry> ReadFile(const std::string& path, bool must_exist,
                                      const std::map<std::string, std::set<std::string>>& known) {
  std::vector<Settings::Entry> entries;
  // A file that cannot be opened counts as missing; only a --config file is refused for it.
  std::ifstream in(os::PathFromUtf8(path));
  if (!in) {
    if (must_exist) Refuse(Tr("cannot read the configuration file {}", path));
    return entries;
  }
  // Outside a section any command's key is accepted; password is accepted everywhere, though no
  // command lists it.
  std::set<std::string> all_keys = {"password"};
  for (const auto& [command, keys] : known) all_keys.insert(keys.begin(), keys.end());
  std::string section, line;
  for (int number = 1; std::getline(in, line); ++number) {
    line = Trimmed(line);
    // A UTF-8 byte order mark is dropped from the first line only, so the first key compares equal
    // to its name.
    if (number == 1 && line.starts_with("\xEF\xBB\xBF")) line = line.substr(3);
    // Lines are already trimmed, so indented comments are skipped too.
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    const std::string where = path + ":" + std::to_string(number);
    // A header sets the section for every following line until the next one; "[ update ]" is
    // trimmed to "update".
    if (line.front() == '[') {
      if (line.back() != ']') Refuse(Tr("{}: a section is written [command]", where));
      section = Trimmed(line.substr(1, line.size() - 2));
      if (!known.contains(section)) Refuse(Tr("{}: unknown command [{}]", where, section));
      continue;
    }
    // Split at the first '=', so a value may contain '=' itself: "db = odbc:DSN=x" gives key db
    // and value odbc:DSN=x.
    const auto eq = line.find('=');
    if (eq == std::string::npos) Refuse(Tr("{}: a setting is written key = value", where));
    Settings::Entry e{section, Trimmed(line.substr(0, eq)), Trimmed(line.substr(eq + 1)), path};
    // One pair of surrounding double quotes is removed; a value that is a single quote character
    // stays as it is.
    if (e.value.size() >= 2 && e.value.front() == '"' && e.value.back() == '"') {
      e.value = e.value.substr(1, e.value.size() - 2);
    }
    const bool ok = section.empty() ? all_keys.contains(e.key)
                                    : known.at(section).contains(e.key) || e.key == "password";
    if (!ok) {
      Refuse(section.empty() ? Tr("{}: unknown setting '{}'", where, e.key)
                             : Tr("{}: unknown setting '{}' for {}", where, e.key, section));
    }
    entries.push_back(std::move(e));
  }
  // The password is the owner's: a file others may read gives it away (judged by its mode bits;
  // on Windows a file's access list decides, which is not judged here).
  const bool secret = std::any_of(entries.begin(), entries.end(), HoldsPassword);
  // Checked once the whole file is read, so a password in any section is caught, whichever layer
  // later wins.
  if (secret && os::OthersMayAccess(path)) {
    Refuse(
        Tr("{} holds a password and others may read it: make it readable by its owner only "
           "(chmod 600 {})",
           path, path));
  }
  return entries;
}

}  // namespace

Settings::Settings() : system_file(DBU_SYSTEM_CONFIG) {}

void Settings::Load(const std::string& config_file, bool only_legacy,
                    const std::map<std::string, std::set<std::string>>& known) {
  // Each call rebuilds the layers from nothing, lowest first: system, user, --config, then
  // environment; with only_legacy the environment layer alone.
  layers_.clear();
  std::set<std::string> all_keys;
  for (const auto& [command, keys] : known) all_keys.insert(keys.begin(), keys.end());
  if (!only_legacy) {
    layers_.push_back(ReadFile(system_file, false, known));
    std::string user;
    // Only an absolute folder counts (as the XDG rules say); on Windows that is "C:\\...".
    if (const std::string xdg = os::Variable("XDG_CONFIG_HOME");
        !xdg.empty() && os::PathFromUtf8(xdg).is_absolute()) {
      user = xdg + "/dbupdate.conf";
    } else if (const std::string home = os::Variable("HOME"); !home.empty()) {
      user = home + "/.config/dbupdate.conf";
    }
    // Without HOME and without an absolute XDG_CONFIG_HOME the user layer is empty.
    layers_.push_back(user.empty() ? std::vector<Entry>{} : ReadFile(user, false, known));
    layers_.push_back(config_file.empty() ? std::vector<Entry>{}
                                          : ReadFile(config_file, true, known));
  }
  std::vector<Entry> environment;
  for (const std::string& key : all_keys) {
    if (only_legacy && key != "db") continue;
    const std::string name = VariableOf(key);
    const std::string value = os::Variable(name);
    // An empty variable is ignored, so setting DBUPDATE_X to nothing does not override a file.
    if (!value.empty()) {
      // Variables are general (no section), yet they still beat a file's [command] entry, because
      // Find stops at the first layer that has the key at all.
      environment.push_back({"", key, value, Tr("environment {}", name)});
    }
  }
  layers_.push_back(std::move(environment));
}

const Settings::Entry* Settings::Find(const std::string& command, const std::string& key) const {
  // The top layer is searched first. A [command] entry in a lower layer never beats a general
  // entry in a higher one. Example: the system file says "[update] wait = 20" and
  // DBUPDATE_WAIT=45, so update gets 45.
  for (auto layer = layers_.rbegin(); layer != layers_.rend(); ++layer) {
    const Entry* general = nullptr;
    // The last line of a file wins over an earlier one; a command's own over the general.
    for (auto e = layer->rbegin(); e != layer->rend(); ++e) {
      if (e->key != key) continue;
      if (e->section == command) return &*e;
      // Walking backwards, the first general entry met is the file's last one.
      if (e->section.empty() && general == nullptr) general = &*e;
    }
    if (general != nullptr) return general;
  }
  return nullptr;
}

void Settings::ApplyTo(CLI::App& sub) const {
  const std::string command = sub.get_name();
  auto given = [&sub](const std::string& key) {
    const CLI::Option* o = sub.get_option_no_throw("--" + key);
    return o != nullptr && o->count() > 0;
  };
  // The databases come from one place: a --db-list of a file never joins a --db of the line.
  const bool databases_given = given("db") || given("db-list");
  const Entry* db = Find(command, "db");
  const Entry* list = Find(command, "db-list");
  if (db != nullptr && list != nullptr) {
    // The layer index of an entry, matched by address, since Find returns pointers into layers_.
    auto rank = [this](const Entry* e) {
      for (size_t i = 0; i < layers_.size(); ++i) {
        for (const Entry& x : layers_[i]) {
          if (&x == e) return i;
        }
      }
      return size_t{0};
    };
    // The entry from the lower layer is dropped, so both come from the highest layer having
    // either. Example: db in the system file and db-list in --config leaves only db-list. When
    // both are in the same layer, both stay.
    if (rank(db) != rank(list)) (rank(db) > rank(list) ? list : db) = nullptr;
  }
  for (CLI::Option* option : sub.get_options()) {
    // Options without a long name take no setting.
    if (option->get_lnames().empty()) continue;
    const std::string key = option->get_lnames().front();
    // The options that steer loading are never settings, and a value given on the command line is
    // kept.
    if (key == "help" || key == "config" || key == "no-config" || option->count() > 0) continue;
    const Entry* e = key == "db" ? db : key == "db-list" ? list : Find(command, key);
    if (e == nullptr || ((key == "db" || key == "db-list") && databases_given)) continue;
    // An option that takes no argument is a flag.
    const bool flag = option->get_expected_min() == 0;
    if (flag) {
      // A false value leaves the flag unset, so its default holds.
      if (Falsy(e->value)) continue;
      if (!Truthy(e->value)) {
        Refuse(Tr("{}: {} = {} is not a yes or no (true, false)", e->source, key, e->value));
      }
    }
    try {
      option->add_result(flag ? std::string("1") : e->value);
      // The callback converts the value as if it came from the command line; a failed conversion
      // throws CLI::Error.
      option->run_callback();
    } catch (const CLI::Error&) {
      Refuse(Tr("{}: {} = {} is not a value for --{}", e->source, key, Shown(key, e->value), key));
    }
  }
}

std::vector<std::string> Settings::Describe() const {
  std::vector<std::string> lines;
  // Keyed by section and key, and walked from the top layer and last line, so only the effective
  // entry of each pair is listed. A general key and a command's own key both appear.
  std::set<std::pair<std::string, std::string>> seen;
  for (auto layer = layers_.rbegin(); layer != layers_.rend(); ++layer) {
    for (auto e = layer->rbegin(); e != layer->rend(); ++e) {
      if (!seen.insert({e->section, e->key}).second) continue;
      const std::string value = Shown(e->key, e->value);
      lines.push_back((e->section.empty() ? "" : e->section + ".") + e->key + " = " + value + " (" +
                      e->source + ")");
    }
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

void Settings::ExportPassword() const {
  // A password already in the environment wins over any file.
  if (!os::Variable("DBUPDATE_PASSWORD").empty()) return;
  for (auto layer = layers_.rbegin(); layer != layers_.rend(); ++layer) {
    for (auto e = layer->rbegin(); e != layer->rend(); ++e) {
      // The section is not checked: a password under any [command] is exported whatever command
      // runs.
      if (e->key == "password") {
        os::SetVariable("DBUPDATE_PASSWORD", e->value);
        return;
      }
    }
  }
}

std::vector<std::string> SettingKeys(const CLI::App& sub) {
  std::vector<std::string> keys;
  for (const CLI::Option* option : sub.get_options()) {
    if (option->get_lnames().empty()) continue;
    const std::string& key = option->get_lnames().front();
    // Also skips system-config; options without a long name are skipped above.
    if (key != "help" && key != "config" && key != "no-config" && key != "system-config") {
      keys.push_back(key);
    }
  }
  return keys;
}

}  // namespace dbu::host
