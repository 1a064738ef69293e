// The host's files on Windows, through the wide (UTF-16) API.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdlib>
#include <random>

#include "platform/os/files.h"
#include "platform/os/paths.h"

namespace dbu::os {
namespace {

// The system's last error; the few the host tells apart as the portable conditions, so that
// they read as on Linux and compare equal to std::errc.
std::error_code LastError() {
  // Read first, before any other call can overwrite it. The mapped codes are generic, so they
  // compare equal to std::errc; every other code stays in the system category, which Reason words.
  const DWORD code = GetLastError();
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return std::make_error_code(std::errc::no_such_file_or_directory);
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
      return std::make_error_code(std::errc::file_exists);
    case ERROR_ACCESS_DENIED:
      return std::make_error_code(std::errc::permission_denied);
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return std::make_error_code(std::errc::no_space_on_device);
    case ERROR_FILENAME_EXCED_RANGE:
      return std::make_error_code(std::errc::filename_too_long);
    default:
      return {static_cast<int>(code), std::system_category()};
  }
}

std::wstring Wide(const std::string& path) {
  return PathFromUtf8(path).native();
}

// Sharing read, write and delete keeps these short opens from blocking, or being refused by, other
// holders of the file.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A handle closed when it goes.
class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() {
    if (ok()) CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  // CreateFileW fails with INVALID_HANDLE_VALUE, while OpenProcess and GetStdHandle can give null,
  // so both count as no handle.
  bool ok() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

HANDLE Open(const std::string& path, DWORD access, DWORD flags = FILE_ATTRIBUTE_NORMAL) {
  // OPEN_EXISTING never creates the file: a missing one fails with ERROR_FILE_NOT_FOUND or
  // ERROR_PATH_NOT_FOUND.
  return CreateFileW(Wide(path).c_str(), access, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
}

std::optional<FileIdentity> IdentityOfHandle(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info)) return std::nullopt;
  // The file index is two 32-bit halves joined: high 1 and low 2 give 0x100000002.
  return FileIdentity{info.dwVolumeSerialNumber,
                      (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

}  // namespace

std::optional<FileIdentity> IdentityOf(const std::string& path) {
  // Backup semantics open a folder too; without the reparse-point flag a link is followed.
  const Handle h(Open(path, FILE_READ_ATTRIBUTES, FILE_FLAG_BACKUP_SEMANTICS));
  if (!h.ok()) return std::nullopt;
  return IdentityOfHandle(h.get());
}

std::optional<FileIdentity> IdentityOf(StandardStream stream) {
  const HANDLE h =
      GetStdHandle(stream == StandardStream::kOutput ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  // Only a disk file has an identity here; a console or a pipe gives nullopt.
  if (h == INVALID_HANDLE_VALUE || h == nullptr || GetFileType(h) != FILE_TYPE_DISK) {
    return std::nullopt;
  }
  return IdentityOfHandle(h);
}

void SilenceStandardError() {
  // The C runtime's descriptor 2 is pointed at NUL first, then the system's standard error handle
  // is set to the handle now behind descriptor 2, so writes through either route go to NUL.
  const int none = _wopen(L"NUL", _O_WRONLY | _O_BINARY);
  if (none < 0) return;
  _dup2(none, 2);
  _close(none);
  SetStdHandle(STD_ERROR_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(2)));
}

std::string Reason(const std::error_code& error) {
  // The mapped, generic codes use their own message.
  if (error.category() != std::system_category()) return error.message();
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(error.value()), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  // With no text from the system, the number is given instead: "error 5".
  if (n == 0 || text == nullptr) return "error " + std::to_string(error.value());
  std::wstring words(text, n);
  LocalFree(text);
  // Trailing line breaks, spaces and the final period are trimmed, so "text.\r\n" becomes "text",
  // as Linux words read.
  while (!words.empty() && (words.back() == L'\n' || words.back() == L'\r' ||
                            words.back() == L' ' || words.back() == L'.')) {
    words.pop_back();
  }
  return Utf8FromPath(std::filesystem::path(words));
}

std::error_code SyncFile(const std::string& path) {
  // FlushFileBuffers needs a handle opened for writing.
  const Handle h(Open(path, GENERIC_WRITE));
  if (!h.ok()) return LastError();
  return FlushFileBuffers(h.get()) ? std::error_code() : LastError();
}

void SyncFolder(const std::string&) {}

std::error_code MoveOver(const std::string& from, const std::string& to) {
  // REPLACE_EXISTING lets the move put `from` over an existing `to`; WRITE_THROUGH returns only
  // once the move has been flushed, which is why SyncFolder has nothing to do here.
  return MoveFileExW(Wide(from).c_str(), Wide(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
             ? std::error_code()
             : LastError();
}

std::error_code RenameNew(const std::string& from, const std::string& to) {
  // Without REPLACE_EXISTING, an existing `to` fails with ERROR_ALREADY_EXISTS, which LastError
  // turns into file_exists.
  return MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), MOVEFILE_WRITE_THROUGH)
             ? std::error_code()
             : LastError();
}

std::error_code HardLink(const std::string& existing, const std::string& link) {
  // The system takes the new name first and the existing file second, the reverse of this
  // function's order.
  return CreateHardLinkW(Wide(link).c_str(), Wide(existing).c_str(), nullptr) ? std::error_code()
                                                                              : LastError();
}

std::error_code RemoveFile(const std::string& path) {
  return DeleteFileW(Wide(path).c_str()) ? std::error_code() : LastError();
}

bool OpenFilesMayBeReplaced() {
  return false;
}

// Windows refuses to open a file with the read-only attribute for writing, administrators
// included; asked first, so the answer is the same where a layer under the system (wine run as
// root, a network share's server) would let the open through.
static bool ReadOnlyAttribute(const std::string& path) {
  // A missing file has no attributes and gives false, leaving the open below to report the error.
  const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::error_code CheckReadWrite(const std::string& path) {
  if (ReadOnlyAttribute(path)) return std::make_error_code(std::errc::permission_denied);
  const Handle h(Open(path, GENERIC_READ | GENERIC_WRITE));
  return h.ok() ? std::error_code() : LastError();
}

std::error_code CheckWritable(const std::string& path) {
  if (ReadOnlyAttribute(path)) return std::make_error_code(std::errc::permission_denied);
  // Append access alone, like O_APPEND on Linux: nothing is truncated or created.
  const Handle h(Open(path, FILE_APPEND_DATA));
  return h.ok() ? std::error_code() : LastError();
}

std::error_code CheckCreateIn(const std::string& folder) {
  const DWORD attributes = GetFileAttributesW(Wide(folder).c_str());
  // A missing folder reads as no_such_file_or_directory through LastError.
  if (attributes == INVALID_FILE_ATTRIBUTES) return LastError();
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return std::make_error_code(std::errc::not_a_directory);
  }
  // Opening the folder for adding a file asks its access list the question itself.
  const Handle h(Open(folder, FILE_ADD_FILE, FILE_FLAG_BACKUP_SEMANTICS));
  return h.ok() ? std::error_code() : LastError();
}

bool OthersMayAccess(const std::string&) {
  return false;
}

std::optional<size_t> LongestName(const std::string& folder) {
  wchar_t root[MAX_PATH + 1] = {};
  // GetVolumeInformationW needs the root of the folder's volume, which GetVolumePathNameW finds;
  // an empty folder stands for the current one.
  if (!GetVolumePathNameW(Wide(folder.empty() ? "." : folder).c_str(), root, MAX_PATH)) {
    return std::nullopt;
  }
  DWORD most = 0;
  // The longest component the volume takes, in UTF-16 units; 0 gives nullopt.
  if (!GetVolumeInformationW(root, nullptr, 0, nullptr, &most, nullptr, nullptr, 0) || most == 0) {
    return std::nullopt;
  }
  return static_cast<size_t>(most);
}

size_t NameSize(const std::string& name) {
  // UTF-16 units: a character outside the Basic Multilingual Plane counts as 2.
  return Wide(name).size();
}

std::string MakeUniqueFolder(const std::string& pattern, std::error_code& error) {
  // 36 characters; sizeof minus 1 leaves out the terminating null.
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  const size_t at = pattern.rfind("XXXXXX");
  // The pattern must end in exactly "XXXXXX"; otherwise invalid_argument.
  if (at == std::string::npos || at + 6 != pattern.size()) {
    error = std::make_error_code(std::errc::invalid_argument);
    return "";
  }
  std::random_device seed;
  std::mt19937 random(seed());
  // A taken name only leads to another attempt, and any other error stops at once. After 100 taken
  // names the result is "" with file_exists.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = pattern;
    // Each of the six places gets one of the 36 characters, chosen by the remainder.
    for (size_t i = at; i < name.size(); ++i) name[i] = kChars[random() % (sizeof kChars - 1)];
    if (CreateDirectoryW(Wide(name).c_str(), nullptr)) {
      error.clear();
      return name;
    }
    error = LastError();
    if (error != std::errc::file_exists) return "";
  }
  return "";
}

std::unique_ptr<OutputFile> OutputFile::Create(const std::string& path, std::error_code& error) {
  const HANDLE h =
      CreateFileW(Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    error = LastError();
    return nullptr;
  }
  error.clear();
  return std::unique_ptr<OutputFile>(new OutputFile(reinterpret_cast<intptr_t>(h)));
}

OutputFile::~OutputFile() {
  // -1 marks a handle that Close has already released.
  if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

std::error_code OutputFile::Write(const char* data, size_t size) {
  while (size > 0) {
    // WriteFile counts in a DWORD, so a call writes at most 1 GiB: 3 GiB takes at least three
    // calls. A short write just loops for the rest.
    const DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!WriteFile(reinterpret_cast<HANDLE>(handle_), data, chunk, &written, nullptr)) {
      return LastError();
    }
    data += written;
    size -= written;
  }
  return {};
}

std::error_code OutputFile::Close() {
  std::error_code error;
  if (handle_ != -1 && !CloseHandle(reinterpret_cast<HANDLE>(handle_))) error = LastError();
  handle_ = -1;
  return error;
}

bool ProcessEnded(long pid) {
  // Non-positive ids and this process are never ended.
  if (pid <= 0 || static_cast<DWORD>(pid) == GetCurrentProcessId()) return false;
  const Handle h(
      OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid)));
  // No such process is an invalid parameter; one we may not open (another user's) is running.
  if (!h.ok()) return GetLastError() == ERROR_INVALID_PARAMETER;
  // A process handle is signalled once the process has ended; a zero timeout only polls it.
  return WaitForSingleObject(h.get(), 0) == WAIT_OBJECT_0;
}

void SetVariable(const std::string& name, const std::string& value) {
  // The wide form keeps non-ASCII names and values; the change reaches the C runtime's environment
  // and the processes started after it.
  _wputenv_s(Wide(name).c_str(), Wide(value).c_str());
}

}  // namespace dbu::os
