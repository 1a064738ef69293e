// The application-wide GlobalHelper of this platform.
#pragma once

#include <cstdint>
#include <string>

#include "component/services/global_helper.h"

namespace dbu::platform {

class BaseGlobalHelper final : public GlobalHelper {
 public:
  explicit BaseGlobalHelper(int32_t lUpdateMode = 0) : mlUpdateMode(lUpdateMode) {}
  // The update mode given at construction.
  int32_t glGetUpdateMode() override { return mlUpdateMode; }
  // Which library provides the object a statement creates: for the suite's library names this
  // platform stands in for, that this platform library provides it, its version and what the
  // object is here; for any other name, that this platform does not provide it.
  std::string gsGetComponentInfo(const std::string& sFile, const std::string& sStatement) override;

 private:
  int32_t mlUpdateMode;
};

}  // namespace dbu::platform
