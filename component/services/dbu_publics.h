// DBUPublics: the suite's update helper. The driver and every division create their own instance
// (through the Platform) and bind it to the database service with gConstructor.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "component/runtime/event.h"
#include "component/runtime/variant.h"
#include "component/services/dbu_service.h"
#include "component/services/records.h"

namespace dbu {

class DBUPublics {
 public:
  virtual ~DBUPublics() = default;

  // Binds the instance to the database service; called right after creation.
  virtual void gConstructor(std::shared_ptr<DBUService> oDBU) = 0;
  // Called once by the driver at the end of a run; divisions only drop their reference.
  virtual void gDestructor() = 0;
  // Inserts one row: asNames the columns, asValues the values as SQL literal text.
  virtual void gInsertFieldValues(const std::string& sTable, const NameValueArray& saData) = 0;
  // Looks a document template up; true with its id in lId when found.
  virtual bool gbGetDokvorlageId(int32_t lArg1, int32_t lArg2, int16_t iArg3,
                                 const std::string& sCallerKey, const std::string& sName,
                                 int32_t& lId, const std::string& sExtra) = 0;
  // Appends the value as an SQL literal (Null as NULL, numbers as digits, text in single quotes),
  // followed by ", " unless bLast.
  virtual void gAddSQLValue(std::string& sList, const rt::Variant& vValue, bool bLast) = 0;
  // Records that the database now has this build.
  virtual void gSetDBVersion(int32_t lVersion, const std::string& sVersion) = 0;
  // Registers a newly created table with the suite under the module.
  virtual void gRegisterTable(const std::string& sModule, const std::string& sTable,
                              int32_t lFlag) = 0;

  // Status output of the helper; relayed unchanged.
  rt::Event<int32_t, const rt::Variant&> evSetStatusbar;
};

}  // namespace dbu
