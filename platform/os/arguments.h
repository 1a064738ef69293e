#pragma once
// What the program is given by whoever starts it, its command-line arguments and its environment
// variables, as the UTF-8 strings the rest of the program works with.
#include <string>
#include <vector>

namespace dbu::os {

// The arguments `main` was given, the first being the program's name, in UTF-8. POSIX: argv as it
// is (the bytes the caller passed). Windows: taken from the wide command line, because the C
// runtime's narrow argv holds them in the ANSI code page, where a name outside it (an umlaut under
// another code page, any character beyond it) is lost.
std::vector<std::string> Arguments(int argc, char** argv);

// The value of the environment variable `name` in UTF-8; "" when it is not set. Windows reads the
// wide environment, for the reason above.
std::string Variable(const std::string& name);

}  // namespace dbu::os
