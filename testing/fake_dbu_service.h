// A recording, fault-injecting DBUService.
//
// Every call is appended to the shared CallLog as "DBU.<operation>(<arguments>)". Queries are
// answered from rules (the newest matching rule wins; a rule matches when its text occurs in the
// SQL). The fake keeps a small model of the schema: tables and columns (gbFieldExists), indexes and
// relations, so that table operations answer 50016 / 50502 / 50503 / 50504 as the real service
// does and a repeated run sees what the first one created. Faults: FailAt raises a chosen error
// number at the N-th matching call.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "component/services/dbu_service.h"
#include "testing/call_log.h"

namespace dbu::testing {

class FakeDBUService : public DBUService {
 public:
  explicit FakeDBUService(std::shared_ptr<CallLog> log = std::make_shared<CallLog>());

  // --- rules -----------------------------------------------------------------------------
  void AnswerExists(const std::string& match, bool exists);
  void AnswerValue(const std::string& match, rt::Variant value);
  // Rows: records of values, turned into the (column, record) array the service returns.
  void AnswerRows(const std::string& match, std::vector<std::vector<rt::Variant>> records);
  void SetMaxId(const std::string& table, const std::string& column, int32_t id);
  void AddTable(const std::string& table, const std::vector<std::string>& columns);
  void AddColumn(const std::string& table, const std::string& column);
  bool HasColumn(const std::string& table, const std::string& column) const;
  bool HasTable(const std::string& table) const;
  std::string sBasePath = "/base";

  // --- faults ----------------------------------------------------------------------------
  // The `nth` call (1-based) of `operation` ("*" for any) whose logged text contains `match`
  // raises RuntimeError(number, "DBUService.<operation>", description).
  void FailAt(const std::string& operation, int nth, int32_t number,
              std::string description = "Fehler", std::string match = "");

  // Called after every logged call with its log entry (tests raise service events from here).
  std::function<void(const std::string&)> onCall;

  // --- transcript ------------------------------------------------------------------------
  std::shared_ptr<CallLog> log;
  CallLog Calls() const { return Filter(*log, "DBU."); }

  // --- DBUService ------------------------------------------------------------------------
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

 private:
  struct Rule {
    std::string match;
    enum Kind { Exists, Value, Rows } kind;
    bool exists = false;
    rt::Variant value;
  };
  struct Fault {
    std::string operation;
    int nth;
    int32_t number;
    std::string description;
    std::string match;
    int seen = 0;
  };
  // Logs the call, then raises a fault that is due.
  void Enter(const std::string& operation, const std::string& args);
  const Rule* FindRule(const std::string& sql, Rule::Kind kind) const;
  static std::string Key(const std::string& s);  // case-insensitive names

  std::vector<Rule> rules_;
  std::vector<Fault> faults_;
  std::map<std::string, std::set<std::string>> tables_;  // table -> columns (upper-cased)
  std::set<std::string> indexes_;
  std::set<std::string> relations_;
  std::map<std::string, int32_t> max_ids_;
};

}  // namespace dbu::testing
