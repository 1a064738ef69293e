#pragma once
// The character set the C library and the system use for narrow (char) text at their borders.

namespace dbu::os {

// Makes the narrow character set UTF-8 where the program can choose it, and answers whether it
// is UTF-8 now. On Linux: the C locale's character type (LC_CTYPE), set to C.UTF-8 (or another
// UTF-8 locale) when it is not. On Windows: the system's ANSI code page, which belongs to the
// installation and is only reported.
bool EnsureUtf8CharacterSet();

}  // namespace dbu::os
