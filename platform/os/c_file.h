#pragma once
// A C stdio stream on a file named in UTF-8, for writers that want fprintf/fflush and errno: on
// Windows the name reaches the file system through the wide API, so any name opens.
#include <cstdio>
#include <string>

namespace dbu::os {

// std::fopen of the file `path` (UTF-8) with `mode` ("ab", "rb", ...); null with errno set when
// it cannot be opened.
std::FILE* OpenCFile(const std::string& path, const char* mode);

}  // namespace dbu::os
