// CEmvHelper: creates and registers EMV tables, collects rows for the client-field catalogue
// tEMVClientFields and inserts them, and tells whether a client field is catalogued already.
//
// A task creates one helper, binds it with gConstructor to its database service and update
// helper, sets the properties, collects value sets with gFillValuesClientFields (at most 1001
// between two resets), inserts them with gInsertRecord and releases the helper. Errors that end a
// method are completed with BS_gRaiseError (class "CEmvHelper") and raised again.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "component/runtime/variant.h"
#include "component/services/dbu_publics.h"
#include "component/services/dbu_service.h"
#include "component/services/records.h"

namespace dbu {

class CEmvHelper {
 public:
  CEmvHelper() = default;
  ~CEmvHelper();
  CEmvHelper(const CEmvHelper&) = delete;
  CEmvHelper& operator=(const CEmvHelper&) = delete;

  // Properties, in their declaration order.
  int32_t plKey = 0;          // value sets collected since the last reset
  int32_t plIdTempTable = 0;  // the EMV table: flEMVTable, and the filter of the existence test
  int32_t plArrayIdx = 0;     // slot of the last value set
  int32_t plPage = 0;         // dlPageKey of the next value set
  int32_t plSortNr = 0;       // raised by 20 before each value set takes it (dlFieldSortnr)
  int32_t plFilter = 0;       // dlFilter
  int32_t plListtype = 0;     // dlListType
  int32_t plManType = 0;      // dlClientType
  int32_t plSetupTyp = 0;     // dlSetupTyp

  // Keeps both references, then gReset. No handler: errors reach the caller unchanged.
  void gConstructor(std::shared_ptr<DBUService> oDBU, std::shared_ptr<DBUPublics> oDBUPublics);
  // Releases both references.
  void gDestructor();
  // Empties the 1001 slots; plKey 0, plArrayIdx -1, plSortNr 0, plSetupTyp 0.
  void gReset();
  // Inserts one row into sTable per value set of vValues (Empty: the collected ones), from the
  // lowest slot up to the first slot that holds no value set. Column k of saData takes element k
  // of the value set as text (saData keeps the last row's values). With bOnlyIfNotExists a row is
  // inserted only when no row has the same value in column lIdxFilterField.
  void gInsertRecord(const std::string& sTable, NameValueArray& saData, const rt::Variant& vValues,
                     bool bOnlyIfNotExists, int32_t lIdxIdField, int32_t lIdxFilterField);
  // Collects one value set from the properties and the three texts (as SQL literals; an empty
  // caption takes the field name). Beyond slot 1000 it raises 9, the counters already raised.
  void gFillValuesClientFields(const std::string& sFieldname, const std::string& sTempTableField,
                               const std::string& sCaption);
  // Creates sTable from the descriptors 0..lMax of vFields ([name, type, size, attribute,
  // description?, default?]) unless its key column (the first descriptor's name) exists, then
  // registers it under "System" and, if asked, makes the key column the primary key. Errors
  // 50504 and 50016 of any step are passed over.
  void gCreateTable(const std::string& sTable, const std::string& sTableDescription,
                    const rt::Variant& vFields, int32_t lMax, bool bCreatePrimaryKey);
  // True when tEMVClientFields has no row for plIdTempTable with this dcTmpTblField.
  bool gbInsertDataClientFieldsPossible(const std::string& sFieldNameTocheck);

 private:
  DBUService& mDBU();
  DBUPublics& mDBUPublics();

  std::shared_ptr<DBUService> moDBU;
  std::shared_ptr<DBUPublics> moDBUPublics;
  rt::Variant mvValues;  // slots 0 to 1000 after gReset, each Empty or one value set
};

}  // namespace dbu
