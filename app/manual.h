// The man page and the bash completion, written from the command line's own definitions (the
// same CLI::App that --help shows), so neither can name an option the program does not have.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace dbu::host {

// dbupdate(1) in roff: name, synopsis, every command with its options, exit codes, files,
// environment and examples, in the language of the messages. `footer` is the help's footer
// (examples, then the exit codes).
std::string ManPage(const CLI::App& app, const std::string& footer);

// A bash completion script: the commands, each command's options, and file or folder names
// after the options that take them.
std::string BashCompletion(const CLI::App& app);

}  // namespace dbu::host
