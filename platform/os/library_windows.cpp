// Modules on Windows: LoadLibraryExW and GetProcAddress; the loaded ones through the process's
// module list.
#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/os/library.h"
#include "platform/os/paths.h"

namespace dbu::os {
namespace {

// The system's message for `code`, without the line end it comes with; "%1" becomes `file`.
std::string SystemMessage(DWORD code, const std::string& file) {
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPWSTR>(&text), 0,
      nullptr);
  std::string message;
  if (n != 0 && text != nullptr)
    message = Utf8FromPath(std::filesystem::path(std::wstring(text, n)));
  if (text != nullptr) LocalFree(text);
  while (!message.empty() &&
         (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
    message.pop_back();
  }
  if (message.empty()) return "error " + std::to_string(code);
  for (size_t at = message.find("%1"); at != std::string::npos; at = message.find("%1", at)) {
    message.replace(at, 2, file);
    at += file.size();
  }
  return message;
}

FARPROC Lookup(void* module, const char* name) {
  return GetProcAddress(static_cast<HMODULE>(module), name);
}

// A function's address as a plain pointer, as the callers keep it.
void* AsPointer(FARPROC f) {
  return reinterpret_cast<void*>(f);
}

// The file `module` was loaded from (the program's own for null); "" when unknown.
std::string ModuleFile(HMODULE module) {
  std::wstring name(MAX_PATH, L'\0');
  DWORD n = 0;
  while ((n = GetModuleFileNameW(module, name.data(), static_cast<DWORD>(name.size()))) ==
         name.size()) {
    name.resize(name.size() * 2);  // cut short: a long path
  }
  if (n == 0) return "";
  name.resize(n);
  return Utf8FromPath(std::filesystem::path(name));
}

}  // namespace

Library::~Library() {
  if (handle_ != nullptr) FreeLibrary(static_cast<HMODULE>(handle_));
}

Library::Library(Library&& other) noexcept : handle_(other.handle_) {
  other.handle_ = nullptr;
}

Library& Library::operator=(Library&& other) noexcept {
  if (this != &other) {
    if (handle_ != nullptr) FreeLibrary(static_cast<HMODULE>(handle_));
    handle_ = other.handle_;
    other.handle_ = nullptr;
  }
  return *this;
}

Library Library::Load(const std::string& path, std::string& error) {
  const std::wstring wide = PathFromUtf8(path).wstring();
  // The module's own folder is searched for the DLLs it needs, not the current directory; no
  // dialog box stops the program when the file is no module.
  const UINT before = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  HMODULE handle = LoadLibraryExW(wide.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  const DWORD code = GetLastError();
  SetErrorMode(before);
  if (handle == nullptr) error = SystemMessage(code, path);
  return Library(handle);
}

void* Library::Symbol(const char* name) const {
  return handle_ != nullptr ? AsPointer(Lookup(handle_, name)) : nullptr;
}

std::string ModuleFileName(const std::string& name) {
  return name + ".dll";
}

std::string ExecutablePath() {
  return ModuleFile(nullptr);
}

std::vector<std::string> LoadedLibraries() {
  std::vector<HMODULE> modules(256);
  DWORD needed = 0;
  while (true) {
    const DWORD size = static_cast<DWORD>(modules.size() * sizeof(HMODULE));
    if (K32EnumProcessModules(GetCurrentProcess(), modules.data(), size, &needed) == 0) return {};
    if (needed <= size) break;
    modules.resize(needed / sizeof(HMODULE));
  }
  modules.resize(needed / sizeof(HMODULE));
  const HMODULE program = GetModuleHandleW(nullptr);
  std::vector<std::string> paths;
  for (HMODULE m : modules) {
    if (m == program) continue;
    if (std::string path = ModuleFile(m); !path.empty()) paths.push_back(std::move(path));
  }
  return paths;
}

void* LoadedSymbol(const std::string& path, const char* name) {
  // Without a new reference: the module stays exactly as loaded as it was.
  HMODULE module = GetModuleHandleW(PathFromUtf8(path).wstring().c_str());
  return module != nullptr ? AsPointer(Lookup(module, name)) : nullptr;
}

}  // namespace dbu::os
