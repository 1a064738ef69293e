#include "platform/os/process.h"

namespace dbu::os {
namespace {

// One argument as the C runtime reads it back: quoted when it holds a blank or a quote or is
// empty; inside the quotes a quote is escaped with a backslash, and the backslashes before a
// quote (or before the closing one) are doubled; other backslashes stay as they are.
void AppendQuoted(std::string& line, const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) {
    line += arg;
    return;
  }
  line += '"';
  size_t backslashes = 0;
  for (const char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      line.append(backslashes * 2 + 1, '\\');
    } else {
      line.append(backslashes, '\\');
    }
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, '\\');
  line += '"';
}

}  // namespace

std::string CommandLine(const std::vector<std::string>& args) {
  std::string line;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i > 0) line += ' ';
    // The program's name is read up to the next blank, or between quotes with no escapes.
    if (i == 0) {
      const bool quote = args[0].empty() || args[0].find_first_of(" \t") != std::string::npos;
      line += quote ? '"' + args[0] + '"' : args[0];
      continue;
    }
    AppendQuoted(line, args[i]);
  }
  return line;
}

}  // namespace dbu::os
