// IDBUpdate: the interface through which the console drives the update component.
//
// Expected order: gConstructor once; plTasks any number of times; gDBU; gDestructor; release.
// Every operation raises a dbu::rt::RuntimeError whose source lists, one line per level and
// innermost first, every place the error passed.
#pragma once

#include <cstdint>
#include <memory>

#include "component/services/dbu_service.h"
#include "component/services/mmc_interface.h"

namespace dbu {

class IDBUpdate {
 public:
  virtual ~IDBUpdate() = default;
  // First call only: keeps the console's status object and the database service.
  virtual void gConstructor(std::shared_ptr<MMCInterface> oMMCInterface,
                            std::shared_ptr<DBUService> oDBU) = 0;
  // Number of build steps between lSourceDBVersion and the last build the component knows.
  virtual int32_t plTasks(int32_t lSourceDBVersion) = 0;
  // Updates the database build by build; versions below lTargetDBVersion are recorded.
  virtual void gDBU(int32_t lSourceDBVersion, int32_t lTargetDBVersion) = 0;
  // Releases every object the instance holds.
  virtual void gDestructor() = 0;
};

}  // namespace dbu
