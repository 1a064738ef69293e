// Writing dbupdate(1) and the bash completion from the CLI::App the program parses with.
#include "app/manual.h"

#include <set>
#include <sstream>
#include <vector>

#include "app/i18n.h"
#include "component/runtime/app.h"

namespace dbu::host {
namespace {

// Text as roff reads it: backslashes and a leading dot or quote kept as text, hyphens as such.
std::string Roff(const std::string& text) {
  // Two passes: the first escapes backslashes as \e (printed as a backslash) and hyphens as \-.
  // The second passes, guarding lines, come after it so that their \& is not escaped again. For
  // example, "a-b" becomes "a\-b\n".
  std::string out;
  for (char c : text) {
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
  }
  // A line starting with '.' or '\'' would be read as a roff request, so \& (zero width) is put
  // before it: ".x" becomes "\&.x\n". Every line ends in "\n", even the last, and empty text gives
  // "".
  std::string guarded;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && (line[0] == '.' || line[0] == '\'')) line = "\\&" + line;
    guarded += line + "\n";
  }
  return guarded;
}

// An option's name in a roff line.
std::string RoffName(const std::string& name) {
  // Only hyphens are escaped, and no newline is added, because the name continues the ".B \-\-"
  // line.
  std::string out;
  for (char c : name) out += c == '-' ? std::string("\\-") : std::string(1, c);
  return out;
}

// Subcommands with an empty group are left out of both the page and the completion.
std::vector<const CLI::App*> Commands(const CLI::App& app) {
  return app.get_subcommands([](const CLI::App* sub) { return !sub->get_group().empty(); });
}

// Only options with a group and at least one long name are kept, since their first long name is
// written as --name.
std::vector<const CLI::Option*> Options(const CLI::App& sub) {
  std::vector<const CLI::Option*> options;
  for (const CLI::Option* o : sub.get_options()) {
    if (!o->get_group().empty() && !o->get_lnames().empty()) options.push_back(o);
  }
  return options;
}

// The options whose value is a file, and those whose value is a folder.
const std::set<std::string> kFileOptions = {"db",     "db-list", "config", "log",
                                            "events", "sql",     "from"};
// The names are without "--". BashCompletion joins each set into a case pattern in the set's
// sorted order, as in "--backup-dir|--data-dir".
const std::set<std::string> kFolderOptions = {"data-dir", "backup-dir"};

}  // namespace

std::string ManPage(const CLI::App& app, const std::string& footer) {
  std::ostringstream m;
  // The date field of .TH stays empty; the version goes in the footer field.
  m << ".TH DBUPDATE 1 \"\" \"dbupdate " << app::VersionText << "\" \"" << T("User Commands")
    << "\"\n";
  m << ".SH " << T("NAME") << "\n"
    << Roff(std::string("dbupdate - ") +
            T("update a practice database to the last build of its release"));
  m << ".SH " << T("SYNOPSIS") << "\n.B dbupdate\n.I " << T("command") << "\n[\\fI" << T("options")
    << "\\fR]\n.br\n.B dbupdate\n\\-\\-help | \\-\\-version\n";
  m << ".SH " << T("DESCRIPTION") << "\n" << Roff(app.get_description());
  m << ".SH " << T("COMMANDS") << "\n";
  for (const CLI::App* sub : Commands(app)) {
    m << ".SS " << sub->get_name() << "\n" << Roff(sub->get_description());
    for (const CLI::Option* o : Options(*sub)) {
      m << ".TP\n.B \\-\\-" << RoffName(o->get_lnames().front());
      // A type name is shown only for options that take a value; flags show the name alone.
      if (o->get_expected_min() > 0) m << " \\fI" << o->get_type_name() << "\\fR";
      m << "\n" << Roff(o->get_description());
    }
  }
  // The footer: the examples, then the exit codes, as --help shows them.
  const auto split = footer.find("\n\n");
  // The footer is split at its first blank line: examples before it, exit codes after it. Without
  // a blank line, all of it is examples and the exit codes are empty.
  const std::string examples = footer.substr(0, split);
  const std::string codes = split == std::string::npos ? "" : footer.substr(split + 2);
  // Each part loses its first line, and the rest is kept as written between .nf and .fi. For
  // example, "Examples:\n  dbupdate check" gives ".nf\n  dbupdate check\n.fi\n", and a part of one
  // line gives an empty block.
  auto block = [](const std::string& text) {
    const auto body = text.find('\n');
    return ".nf\n" + Roff(body == std::string::npos ? "" : text.substr(body + 1)) + ".fi\n";
  };
  // The exit codes come here, before FILES, although the footer lists them after the examples.
  m << ".SH " << T("EXIT STATUS") << "\n" << block(codes);
  m << ".SH " << T("FILES") << "\n";
  m << ".TP\n.I /etc/dbupdate.conf\n" << Roff(T("settings for every user"));
  m << ".TP\n.I ~/.config/dbupdate.conf\n"
    << Roff(T("the user's settings ($XDG_CONFIG_HOME/dbupdate.conf where XDG_CONFIG_HOME is set); "
              "lines key = value with the long options as keys, [command] for one command's "
              "settings; a password only in a file readable by its owner only"));
  m << ".TP\n.I /etc/dbupdate/databases.list\n"
    << Roff(T("the databases the timer dbupdate-check.timer checks, one per line"));
  m << ".TP\n.I DATABASE.log\n" << Roff(T("the log of the updates, beside a SQLite database"));
  m << ".SH " << T("ENVIRONMENT") << "\n";
  m << ".TP\n.B DBUPDATE_DB\n" << Roff(T("the database, where --db is not given"));
  m << ".TP\n.B DBUPDATE_PASSWORD\n"
    << Roff(T("the password added to a connection string that names none"));
  m << ".TP\n.B DBUPDATE_\\fIOPTION\\fR\n"
    << Roff(T("every option: DBUPDATE_ and its name in capitals, '_' for '-' "
              "(DBUPDATE_KEEP_BACKUPS=5); above the configuration files, below the command line"));
  m << ".TP\n.B LANG\\fR, \\fBLC_ALL\\fR, \\fBLC_MESSAGES\n"
    << Roff(T("German messages under a de_* locale"));
  m << ".SH " << T("EXAMPLES") << "\n" << block(examples);
  return m.str();
}

std::string BashCompletion(const CLI::App& app) {
  std::ostringstream b;
  std::string commands;
  for (const CLI::App* sub : Commands(app))
    commands += (commands.empty() ? "" : " ") + sub->get_name();
  std::string files, folders;
  // From the sorted set, files becomes "--config|--db|--db-list|…", so a word after any of these
  // completes as a path.
  for (const auto& f : kFileOptions) files += (files.empty() ? "--" : "|--") + f;
  for (const auto& f : kFolderOptions) folders += (folders.empty() ? "--" : "|--") + f;
  // IFS is set to a newline so that completed names with spaces stay whole. compopt's errors are
  // discarded where bash lacks it.
  b << "# bash completion for dbupdate, written by dbupdate from its own options\n"
    << "_dbupdate() {\n"
    << "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
    << "  case $prev in\n"
    << "    " << files << ")\n"
    << "      local IFS=$'\\n'; COMPREPLY=($(compgen -f -- \"$cur\")); compopt -o filenames "
       "2>/dev/null; return ;;\n"
    << "    " << folders << ")\n"
    << "      local IFS=$'\\n'; COMPREPLY=($(compgen -d -- \"$cur\")); compopt -o filenames "
       "2>/dev/null; return ;;\n"
    << "  esac\n"
    << "  if [ \"$COMP_CWORD\" -eq 1 ]; then\n"
    << "    COMPREPLY=($(compgen -W $'" << commands << " help --help --version' -- \"$cur\"))\n"
    << "    return\n"
    << "  fi\n"
    << "  local options\n"
    << "  case ${COMP_WORDS[1]} in\n";
  // The options of the command typed as the first word are offered. substr(1) drops the leading
  // space.
  for (const CLI::App* sub : Commands(app)) {
    std::string options;
    for (const CLI::Option* o : Options(*sub)) options += " --" + o->get_lnames().front();
    b << "    " << sub->get_name() << ") options='" << options.substr(1) << "' ;;\n";
  }
  // After "help", the command names are offered.
  b << "    help) options=$'" << commands << "' ;;\n"
    << "  esac\n"
    << "  COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n"
    << "}\n"
    << "complete -F _dbupdate dbupdate\n";
  return b.str();
}

}  // namespace dbu::host
