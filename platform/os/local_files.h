#pragma once
// The local file system's own rules, as the file-system object and the ini reader need them: how a
// path in the component's notation becomes a path of this system, what "read-only" means and how
// it is set and cleared, when two paths name the same file, and what kind of failure a refusal by
// the system is.
//
// The component writes paths as Windows does: '\' separates, and a drive letter ("D:\...") or two
// backslashes ("\\server\share\...") begin an absolute path. On Windows such a path reaches the
// file system as it stands ('/' separates as well, names match without regard to case, files are
// opened through the wide APIs). On a POSIX system '\' means '/', and a drive path names nothing
// that could exist.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace dbu::os {

enum class System { kPosix, kWindows };
// The system this program was built for.
System ThisSystem();

// The path of this system for `component_path` (UTF-8), with trailing separators dropped except
// for the root; an empty path stays empty. Nothing when the path cannot exist here: then
// `*why_not` (when given) says why, as words for an error text.
std::optional<std::filesystem::path> NativePath(std::string_view component_path,
                                                std::string* why_not = nullptr);

// A key under which paths that name the same file on this system compare equal (the same
// spelling on POSIX; on Windows without regard to case or to which separator was used).
std::filesystem::path SameFileKey(const std::filesystem::path& native);

// Read-only as this system knows it: on POSIX no write bit is set (owner, group or others), judged
// by the bits and not by what the current user could do; on Windows the file has the read-only
// attribute. False when the file cannot be examined.
bool IsReadOnly(const std::filesystem::path& native);
// Sets or clears read-only in this system's sense.
void SetReadOnly(const std::filesystem::path& native, bool read_only, std::error_code& ec);

// Removes a file even when it is read-only (on Windows the attribute is cleared first and put
// back when the file stays). False, with `ec` set, when the system refuses.
bool RemoveFile(const std::filesystem::path& native, std::error_code& ec);

// What a refusal by the system means for the file-system object's numbers.
enum class Refusal { kDenied, kNotFound, kOther };
Refusal RefusalOf(const std::error_code& ec);

namespace detail {
// This system's own error codes, mapped before the portable ones (none on POSIX).
std::optional<Refusal> SystemRefusalOf(const std::error_code& ec);
}  // namespace detail

}  // namespace dbu::os
