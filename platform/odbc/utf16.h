// UTF-8 <-> UTF-16 for the ODBC wide-character API (SQLWCHAR is 16 bits with unixODBC).
//
// SQL text going out must be exact, so invalid UTF-8 is refused rather than patched; text coming
// back from a server may hold unpaired surrogates (nvarchar stores UCS-2), which become U+FFFD.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace dbu::platform {

// Thrown by Utf8ToUtf16 for a byte sequence that is not UTF-8; `offset` is the first bad byte.
class InvalidUtf8 : public std::invalid_argument {
 public:
  explicit InvalidUtf8(size_t offset);
  size_t offset;
};

// Strict UTF-8 (no overlong forms, no encoded surrogates, nothing above U+10FFFF) to UTF-16, with
// surrogate pairs above U+FFFF. Raises InvalidUtf8.
std::u16string Utf8ToUtf16(std::string_view utf8);

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view utf16);

}  // namespace dbu::platform
