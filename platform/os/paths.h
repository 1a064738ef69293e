#pragma once
// Paths cross the program as UTF-8 strings; the file system is reached through
// std::filesystem::path, which on Windows holds UTF-16 and uses the wide APIs. These two are the
// only conversions between them, so an umlaut or a UNC path survives on both systems.
#include <filesystem>
#include <string>
#include <string_view>

namespace dbu::os {

std::filesystem::path PathFromUtf8(std::string_view utf8);
std::string Utf8FromPath(const std::filesystem::path& path);

}  // namespace dbu::os
