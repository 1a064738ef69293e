// A DBUService that passes every call to another service and fails the k-th call (counted over
// all operations) with a chosen error, before the call reaches the database. Used to prove that
// a failure at any point leaves a database that a second run completes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "component/services/dbu_service.h"
#include "platform/database/session_service.h"

namespace dbu::testing {

class FaultInjectingService : public DBUService, public platform::SessionBound {
 public:
  // fail_at 0: never fail (count only).
  FaultInjectingService(std::shared_ptr<DBUService> inner, int64_t fail_at,
                        int32_t number = kErrDbRefused);

  int64_t Calls() const { return calls_; }
  // The operation that failed ("" while none did).
  const std::string& FailedOperation() const { return failed_op_; }

  void gExecute(const std::string& sSQL) override;
  void gDropTable(const std::string& sTable) override;
  void gCreateDbTable(const std::string& sTable, const std::string& sDescription,
                      const std::vector<FieldDefinition>& aFields) override;
  void gAddFields(const std::string& sTable, const std::vector<FieldDefinition>& aFields) override;
  void gAlterFields(const std::string& sTable,
                    const std::vector<FieldDefinition>& aFields) override;
  void gCreateIndex(const std::string& sTable, const std::vector<IndexField>& aFields,
                    int32_t lKind) override;
  void gCreateForeignKey(const std::string& sRefTable, const std::string& sTable,
                         const std::string& sRefColumn, const std::string& sColumn,
                         int32_t lKind) override;
  bool gbRecordExists(const std::string& sSQL) override;
  rt::Variant gvGetValue(const std::string& sSQL) override;
  void gSyncTableKeys(const std::string& sTable) override;
  void gSetVersionInfo(const std::string& sVersion, const std::string& sFormat) override;
  rt::Variant gvGetRows(const std::string& sSQL) override;
  bool gbFieldExists(const std::string& sTable, const std::string& sColumn) override;
  rt::Variant gvGetRowsEx(const std::string& sSQL, bool bFlag) override;
  int32_t glGetMaxId(const std::string& sTable, const std::string& sIdColumn) override;
  std::string gsGetBasePath() override;

  std::shared_ptr<DBUService> inner() const { return inner_; }
  // The update helper writes through the inner service's session.
  std::shared_ptr<platform::Session> BoundSession() const override;

 private:
  void Count(const char* op);
  std::shared_ptr<DBUService> inner_;
  int64_t fail_at_;
  int32_t number_;
  int64_t calls_ = 0;
  std::string failed_op_;
};

}  // namespace dbu::testing
