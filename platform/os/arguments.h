#pragma once
// The program's command-line arguments as the UTF-8 strings the rest of the program works with.
#include <string>
#include <vector>

namespace dbu::os {

// The arguments `main` was given, the first being the program's name, in UTF-8. POSIX: argv as it
// is (the bytes the caller passed). Windows: taken from the wide command line, because the C
// runtime's narrow argv holds them in the ANSI code page, where a name outside it (an umlaut under
// another code page, any character beyond it) is lost.
std::vector<std::string> Arguments(int argc, char** argv);

}  // namespace dbu::os
