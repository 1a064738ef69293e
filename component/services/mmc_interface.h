// MMCInterface: the console's status object. Everything the user sees of an update reaches the
// host through gSetStatusbar (codes and parameter shapes in status.h).
#pragma once

#include <cstdint>

#include "component/runtime/variant.h"

namespace dbu {

class MMCInterface {
 public:
  virtual ~MMCInterface() = default;
  virtual void gSetStatusbar(int32_t eEvent, const rt::Variant& vParam) = 0;
};

}  // namespace dbu
