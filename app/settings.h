// The options' settings below the command line: /etc/dbupdate.conf, then the user's
// ~/.config/dbupdate.conf ($XDG_CONFIG_HOME respected), then --config FILE, then DBUPDATE_*
// variables, each overriding the one before; the command line overrides them all.
//
// A file holds `key = value` lines, the keys being the long options without "--" (db,
// keep-backups, no-backup = true) and `password` (the database's password, as DBUPDATE_PASSWORD);
// `[command]` starts the settings of one command (`[update]`), which beat the file's general
// ones. '#' and ';' start a comment line. Every option has its variable: DBUPDATE_ and the name
// in capitals with '_' for '-' (DBUPDATE_KEEP_BACKUPS).
#pragma once

#include <CLI/CLI.hpp>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace dbu::host {

class Settings {
 public:
  // One value and where it came from ("/etc/dbupdate.conf", "environment DBUPDATE_DB").
  struct Entry {
    std::string section;  // "" for every command, else the command's name
    std::string key;
    std::string value;
    std::string source;
  };

  // The system-wide file; tests point it elsewhere (the hidden --system-config).
  std::string system_file;

  Settings();

  // Reads the layers. `known` maps each command to its keys; a key no command knows, a section
  // that is no command, an unreadable --config file or a password in a file that others may read
  // raise HostError(2) naming the file (and line). With `only_legacy`, no file is read and of
  // the variables only DBUPDATE_DB (and DBUPDATE_PASSWORD, read where the connection is made).
  void Load(const std::string& config_file, bool only_legacy,
            const std::map<std::string, std::set<std::string>>& known);

  // The value of `key` for `command` from the highest layer that has one; nullptr when none.
  const Entry* Find(const std::string& command, const std::string& key) const;

  // Gives the options of `sub` that its command line left out their value from the settings;
  // --db and --db-list come as one: either from the command line or both from one layer. Raises
  // HostError(2) naming the setting and its source for a value the option does not take.
  void ApplyTo(CLI::App& sub) const;

  // Every effective setting, one line each: "key = value (source)", secrets masked, the keys of
  // one command as "command.key".
  std::vector<std::string> Describe() const;

  // The password a file gives, handed to the connection as DBUPDATE_PASSWORD unless the
  // environment has one.
  void ExportPassword() const;

 private:
  std::vector<std::vector<Entry>> layers_;  // lowest first
};

// The long options of a command that are settings (not --help, --config, --no-config).
std::vector<std::string> SettingKeys(const CLI::App& sub);

}  // namespace dbu::host
