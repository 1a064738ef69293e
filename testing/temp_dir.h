// A fresh temporary directory for tests that work on real files; removed with everything in it.
#pragma once

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>

namespace dbu::testing {

class TempDir {
 public:
  // A new folder of a random name (created, never reused: create_directory fails on one that
  // exists) in the system's temporary folder, or in `base`; on every system.
  TempDir() : TempDir(std::filesystem::temp_directory_path()) {}
  explicit TempDir(const std::filesystem::path& base) {
    std::random_device seed;
    std::mt19937_64 random(seed());
    static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string name = "dbu-test-";
      for (int i = 0; i < 10; ++i) name += kChars[random() % (sizeof(kChars) - 1)];
      const auto candidate = base / name;
      std::error_code ec;
      if (std::filesystem::create_directory(candidate, ec)) {
        std::filesystem::permissions(candidate, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace, ec);
        path_ = candidate;
        return;
      }
      if (ec) throw std::runtime_error("cannot create a temporary folder: " + ec.message());
    }
    throw std::runtime_error("cannot create a temporary folder");
  }
  ~TempDir() {
    std::error_code ec;
    // Folders made unwritable by a test would stop the removal for ordinary users.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  std::string Str() const { return path_.string(); }
  std::filesystem::path operator/(const std::string& rel) const { return path_ / rel; }

  // Writes a file below the directory (folders are created as needed).
  void Write(const std::string& rel, const std::string& content) const {
    std::filesystem::path p = path_ / rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
  }

 private:
  std::filesystem::path path_;
};

// `text` with every "DIR" replaced by the folder `dir`. The paths written below it ("DIR/a/b.db")
// get this system's separator, as `dir / "a" / "b.db"` spells them ('\\' on Windows), up to the
// first blank, colon, semicolon, comma, bracket or quote. A "DIR" ending a longer name (TMPDIR)
// stays. With `regex` the folder is escaped for a regular expression.
inline std::string ExpandDir(std::string text, const std::filesystem::path& dir,
                             bool regex = false) {
  const char separator = static_cast<char>(std::filesystem::path::preferred_separator);
  std::string folder = dir.string();
  if (regex) {
    std::string escaped;
    for (const char c : folder) {
      if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) escaped += '\\';
      escaped += c;
    }
    folder = escaped;
  }
  const std::string native = regex && separator == '\\' ? "\\\\" : std::string(1, separator);
  for (size_t at = 0; (at = text.find("DIR", at)) != std::string::npos;) {
    // Part of a longer name (TMPDIR): not the folder.
    if (at > 0 && (std::isalnum(static_cast<unsigned char>(text[at - 1])) || text[at - 1] == '_')) {
      at += 3;
      continue;
    }
    text.replace(at, 3, folder);
    size_t end = at += folder.size();
    while (end < text.size() &&
           std::string_view(" \t\n:;,()[]\"'`").find(text[end]) == std::string_view::npos) {
      if (text[end] == '/' && separator != '/') {
        text.replace(end, 1, native);
        end += native.size();
      } else {
        ++end;
      }
    }
    at = end;
  }
  return text;
}

// The whole content of a file; empty when it cannot be read.
inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every entry below `dir` with its bytes, or what kind of entry it is ("<link>", "<fifo>",
// "<other>" for a folder or device): for checking that a run left a folder exactly as it was.
inline std::map<std::string, std::string> FolderFiles(const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const fs::file_status st = fs::symlink_status(e.path());
    files[e.path().string()] = fs::is_regular_file(st) ? ReadFile(e.path())
                               : fs::is_symlink(st)    ? "<link>"
                               : fs::is_fifo(st)       ? "<fifo>"
                                                       : "<other>";
  }
  return files;
}

}  // namespace dbu::testing
