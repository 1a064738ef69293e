// The local file system's rules on Windows: drive letters and UNC paths exist, '\' and '/' both
// separate, names match without regard to case, read-only is the file's read-only attribute.
#include <windows.h>

#include <exception>

#include "platform/os/local_files.h"
#include "platform/os/paths.h"

namespace dbu::os {
namespace fs = std::filesystem;
namespace {

// Must be called right after the failing call, before anything else resets the thread's last
// error; the system category is what SystemRefusalOf recognizes.
std::error_code LastError() {
  return std::error_code(static_cast<int>(GetLastError()), std::system_category());
}

}  // namespace

System ThisSystem() {
  return System::kWindows;
}

std::optional<fs::path> NativePath(std::string_view component_path, std::string* why_not) {
  if (component_path.empty()) return fs::path();
  fs::path p;
  try {
    // A conversion failure thrown by PathFromUtf8 is caught here and turned into the why-not text.
    p = PathFromUtf8(component_path);
  } catch (const std::exception&) {
    if (why_not) *why_not = "the path is not valid UTF-8";
    return std::nullopt;
  }
  p.make_preferred();
  std::wstring s = p.native();
  // Trailing backslashes go only past the root, so "c:/Daten\\NG/" gives "c:\\Daten\\NG" while
  // "C:\\" keeps its root backslash.
  const size_t root = p.root_path().native().size();
  while (s.size() > 1 && s.size() > root && s.back() == L'\\') s.pop_back();
  return fs::path(s);
}

fs::path SameFileKey(const fs::path& native) {
  std::wstring s = native.native();
  for (wchar_t& c : s) {
    if (c == L'/') c = L'\\';
  }
  if (s.empty()) return fs::path();
  std::wstring upper(s.size(), L'\0');
  // Uppercases with the invariant locale, so the key does not depend on the user's language and
  // "Büro" and "BÜRO" give the same key; if the mapping fails, the key keeps the case as given.
  const int n =
      LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, s.c_str(), static_cast<int>(s.size()),
                    upper.data(), static_cast<int>(upper.size()), nullptr, nullptr, 0);
  if (n <= 0) return fs::path(s);
  upper.resize(static_cast<size_t>(n));
  return fs::path(upper);
}

bool IsReadOnly(const fs::path& native) {
  const DWORD attributes = GetFileAttributesW(native.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

void SetReadOnly(const fs::path& native, bool read_only, std::error_code& ec) {
  ec.clear();
  const DWORD attributes = GetFileAttributesW(native.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    ec = LastError();
    return;
  }
  DWORD wanted = read_only ? (attributes | FILE_ATTRIBUTE_READONLY)
                           : (attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  // An attribute word of zero is passed as FILE_ATTRIBUTE_NORMAL, the value for no attributes; no
  // call is made when nothing would change.
  if (wanted == 0) wanted = FILE_ATTRIBUTE_NORMAL;
  if (wanted != attributes && !SetFileAttributesW(native.c_str(), wanted)) ec = LastError();
}

bool RemoveFile(const fs::path& native, std::error_code& ec) {
  ec.clear();
  const DWORD attributes = GetFileAttributesW(native.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    ec = LastError();
    return false;
  }
  const bool read_only = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  // DeleteFileW refuses a read-only file, so the attribute is cleared first.
  if (read_only) {
    DWORD writable = attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    if (writable == 0) writable = FILE_ATTRIBUTE_NORMAL;
    if (!SetFileAttributesW(native.c_str(), writable)) {
      ec = LastError();
      return false;
    }
  }
  if (!DeleteFileW(native.c_str())) {
    ec = LastError();
    // The read-only attribute is put back when the file stays; its result is not checked, so `ec`
    // keeps the deletion's error.
    if (read_only) SetFileAttributesW(native.c_str(), attributes);
    return false;
  }
  return true;
}

std::optional<Refusal> detail::SystemRefusalOf(const std::error_code& ec) {
  // Other categories, and system codes not listed below, give nothing, so RefusalOf falls back on
  // the portable comparisons.
  if (ec.category() != std::system_category()) return std::nullopt;
  switch (ec.value()) {
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      return Refusal::kDenied;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_DIRECTORY:
      return Refusal::kNotFound;
    default:
      return std::nullopt;
  }
}

}  // namespace dbu::os
