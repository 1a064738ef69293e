// GlobalHelper: the application-wide helper of the suite's base library.
#pragma once

#include <cstdint>
#include <string>

namespace dbu {

class GlobalHelper {
 public:
  virtual ~GlobalHelper() = default;
  // The update mode; 1 suppresses the per-build gSetVersionInfo call.
  virtual int32_t glGetUpdateMode() = 0;
  // A description of the library that provides an object, for error texts when creating the
  // object fails: sFile the library's file name, sStatement the statement that creates it.
  virtual std::string gsGetComponentInfo(const std::string& sFile,
                                         const std::string& sStatement) = 0;
};

}  // namespace dbu
