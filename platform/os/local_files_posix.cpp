// The local file system's rules on POSIX: '\' is '/', drive paths do not exist, read-only means
// no write bit.
#include "platform/os/local_files.h"

namespace dbu::os {
namespace fs = std::filesystem;
namespace {

// A letter followed by a colon, as in "D:" or "c:/x"; only ASCII letters count, so "1:" passes on
// as an ordinary relative name.
bool IsDrivePath(std::string_view s) {
  return s.size() >= 2 && s[1] == ':' &&
         ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'));
}

constexpr fs::perms kWriteBits =
    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;

}  // namespace

System ThisSystem() {
  return System::kPosix;
}

std::optional<fs::path> NativePath(std::string_view component_path, std::string* why_not) {
  if (IsDrivePath(component_path)) {
    if (why_not) *why_not = "drive paths do not exist on this system";
    return std::nullopt;
  }
  // Each backslash becomes '/', then trailing slashes go while more than one character is left, so
  // "Daten/NG\\\\" gives "Daten/NG" and "/" stays "/".
  std::string s(component_path);
  for (char& c : s) {
    if (c == '\\') c = '/';
  }
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return fs::path(s);
}

fs::path SameFileKey(const fs::path& native) {
  return native;
}

bool IsReadOnly(const fs::path& native) {
  std::error_code ec;
  const fs::perms bits = fs::status(native, ec).permissions();
  if (ec) return false;
  return (bits & kWriteBits) == fs::perms::none;
}

// Setting removes all three write bits; clearing adds only the owner's, so group and others stay
// without write after a round trip.
void SetReadOnly(const fs::path& native, bool read_only, std::error_code& ec) {
  fs::permissions(native, read_only ? kWriteBits : fs::perms::owner_write,
                  read_only ? fs::perm_options::remove : fs::perm_options::add, ec);
}

// For a missing file fs::remove gives false without an error, so the caller sees false with `ec`
// clear.
bool RemoveFile(const fs::path& native, std::error_code& ec) {
  return fs::remove(native, ec) && !ec;
}

std::optional<Refusal> detail::SystemRefusalOf(const std::error_code&) {
  return std::nullopt;
}

}  // namespace dbu::os
