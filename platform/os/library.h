#pragma once
// Loading a module (a shared object on Linux, a DLL on Windows) and finding its functions, and
// finding the functions of a module the process has loaded already (an ODBC driver, loaded by
// the driver manager). Failures carry the system's own words.
#include <string>
#include <vector>

namespace dbu::os {

class Library {
 public:
  Library() = default;
  // Unloads the module, unless Keep() was called.
  ~Library();
  Library(Library&& other) noexcept;
  Library& operator=(Library&& other) noexcept;
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  // Loads the module at `path` (UTF-8) with every reference resolved now. On failure the result
  // is empty and `error` holds the loader's message (on Linux dlerror()'s text, which names the
  // file; on Windows the system's message for the error, with the file put in for "%1").
  static Library Load(const std::string& path, std::string& error);

  explicit operator bool() const { return handle_ != nullptr; }
  // The address of the exported `name`, or null when the module has none.
  void* Symbol(const char* name) const;
  // Leaves the module loaded for the rest of the process (code of it is still in use).
  void Keep() { handle_ = nullptr; }

 private:
  explicit Library(void* handle) : handle_(handle) {}
  void* handle_ = nullptr;
};

// The file name of the module `name` as the system names modules: "lib<name>.so" on Linux,
// "<name>.dll" on Windows.
std::string ModuleFileName(const std::string& name);

// The running program's own file (UTF-8, absolute); "" when the system does not tell.
std::string ExecutablePath();

// The path of every module the process has loaded (the program itself excluded), UTF-8.
std::vector<std::string> LoadedLibraries();

// The exported `name` of the module already loaded from `path`, or null (also when `path` is not
// loaded: it is never loaded here). The module stays as loaded as it was.
void* LoadedSymbol(const std::string& path, const char* name);

}  // namespace dbu::os
