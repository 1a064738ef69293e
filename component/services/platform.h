// Platform: the one seam through which the component creates the outside objects it would create
// itself with New (the update helper, the file-system object, the tools object) and reaches the
// application-wide GlobalHelper. Production uses the standard platform; tests use fakes.
#pragma once

#include <memory>

#include "component/services/dbu_publics.h"
#include "component/services/files.h"
#include "component/services/global_helper.h"

namespace dbu {

class Platform {
 public:
  virtual ~Platform() = default;
  // A new, unbound update helper.
  virtual std::shared_ptr<DBUPublics> NewDBUPublics() = 0;
  // The application-wide helper, created on first use.
  virtual std::shared_ptr<GlobalHelper> Globals() = 0;
  // A new file-system object; raises when it cannot be created.
  virtual std::shared_ptr<FileSystemObject> NewFileSystemObject() = 0;
  // A new tools object; raises when it cannot be created.
  virtual std::shared_ptr<BSToolsClass> NewBSTools() = 0;
};

}  // namespace dbu
