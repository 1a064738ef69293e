// Fakes of the update helper, the global helper, the console and the Platform seam.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "component/services/dbu_publics.h"
#include "component/services/global_helper.h"
#include "component/services/mmc_interface.h"
#include "component/services/platform.h"
#include "testing/call_log.h"

namespace dbu::testing {

// Records its calls in the shared log as "DBUPublics.<operation>(...)". gAddSQLValue renders
// literals exactly as the production helper does (it uses the same function) and is not logged.
class FakeDBUPublics : public DBUPublics {
 public:
  explicit FakeDBUPublics(std::shared_ptr<CallLog> log);

  void gConstructor(std::shared_ptr<DBUService> oDBU) override;
  void gDestructor() override;
  void gInsertFieldValues(const std::string& sTable, const NameValueArray& saData) override;
  bool gbGetDokvorlageId(int32_t lArg1, int32_t lArg2, int16_t iArg3, const std::string& sCallerKey,
                         const std::string& sName, int32_t& lId,
                         const std::string& sExtra) override;
  void gAddSQLValue(std::string& sList, const rt::Variant& vValue, bool bLast) override;
  void gSetDBVersion(int32_t lVersion, const std::string& sVersion) override;
  void gRegisterTable(const std::string& sModule, const std::string& sTable,
                      int32_t lFlag) override;

  std::shared_ptr<CallLog> log;
  std::shared_ptr<DBUService> bound;
  // Answer of gbGetDokvorlageId.
  bool bDokvorlageFound = true;
  int32_t lDokvorlageId = 77;
  // Raises this number from the named operation when set (0 = never).
  std::string sFailOperation;
  int32_t lFailNumber = 0;

 private:
  void Enter(const std::string& operation, const std::string& args);
};

class FakeGlobalHelper : public GlobalHelper {
 public:
  int32_t glGetUpdateMode() override { return lUpdateMode; }
  std::string gsGetComponentInfo(const std::string& sFile, const std::string& sStatement) override {
    requests.push_back(sFile + " | " + sStatement);
    return "Komponente " + sFile;
  }
  int32_t lUpdateMode = 0;
  std::vector<std::string> requests;
};

// Records every gSetStatusbar call as one line: "<code>" for Empty, "<code> \"\"" for an empty
// text, else "<code> <parameter>" shown with Show() (log entries as "[area|message|status]").
// The driver's facts go to `facts` as "started <v> @<i>", "steps <v> <n> @<i>", "finished <v>
// <n> @<i>", <i> the index in `events` of the status event that came next.
class RecordingConsole : public MMCInterface {
 public:
  void gSetStatusbar(int32_t eEvent, const rt::Variant& vParam) override;
  void gBuildStarted(int32_t lVersion) override;
  void gBuildSteps(int32_t lVersion, int32_t lSteps) override;
  void gBuildFinished(int32_t lVersion, int32_t lTasks) override;
  std::vector<std::string> events;
  std::vector<std::string> facts;
  // When > 0, the n-th call raises error lFailNumber.
  int iFailAt = 0;
  int32_t lFailNumber = 0;
  std::vector<rt::Variant> params;  // the parameters as received
};

// The Platform seam for tests: every helper it makes shares one call log; creation of the
// file-system and tools objects goes through replaceable factories (unset: error 429).
class FakePlatform : public Platform {
 public:
  explicit FakePlatform(std::shared_ptr<CallLog> log = std::make_shared<CallLog>());

  std::shared_ptr<DBUPublics> NewDBUPublics() override;
  std::shared_ptr<GlobalHelper> Globals() override { return globals; }
  std::shared_ptr<FileSystemObject> NewFileSystemObject() override;
  std::shared_ptr<BSToolsClass> NewBSTools() override;

  std::shared_ptr<CallLog> log;
  std::shared_ptr<FakeGlobalHelper> globals = std::make_shared<FakeGlobalHelper>();
  std::vector<std::shared_ptr<FakeDBUPublics>> publics;  // every helper made, in order
  std::function<std::shared_ptr<FileSystemObject>()> makeFileSystemObject;
  std::function<std::shared_ptr<BSToolsClass>()> makeBSTools;
  // Configures every helper this platform makes.
  std::function<void(FakeDBUPublics&)> configurePublics;
};

}  // namespace dbu::testing
