// Fakes of the update helper, the console and the Platform seam.
#include "testing/fakes.h"

#include "component/runtime/convert.h"
#include "component/runtime/error.h"
#include "platform/database/sql_literal.h"

namespace dbu::testing {

FakeDBUPublics::FakeDBUPublics(std::shared_ptr<CallLog> l) : log(std::move(l)) {}

void FakeDBUPublics::Enter(const std::string& operation, const std::string& args) {
  log->push_back("DBUPublics." + operation + "(" + args + ")");
  if (lFailNumber != 0 && operation == sFailOperation) {
    throw rt::RuntimeError(lFailNumber, "DBUPublics." + operation, "Fehler in " + operation);
  }
}

void FakeDBUPublics::gConstructor(std::shared_ptr<DBUService> oDBU) {
  Enter("gConstructor", "");
  bound = std::move(oDBU);
}

void FakeDBUPublics::gDestructor() {
  Enter("gDestructor", "");
  bound.reset();
}

void FakeDBUPublics::gInsertFieldValues(const std::string& sTable, const NameValueArray& saData) {
  std::string args = sTable;
  for (size_t k = 0; k < saData.Count(); ++k) {
    args += ", " + saData.asNames[k] + "=" + saData.asValues[k];
  }
  Enter("gInsertFieldValues", args);
}

bool FakeDBUPublics::gbGetDokvorlageId(int32_t lArg1, int32_t lArg2, int16_t iArg3,
                                       const std::string& sCallerKey, const std::string& sName,
                                       int32_t& lId, const std::string& sExtra) {
  Enter("gbGetDokvorlageId", std::to_string(lArg1) + ", " + std::to_string(lArg2) + ", " +
                                 std::to_string(iArg3) + ", " + sCallerKey + ", " + sName + ", " +
                                 sExtra);
  if (bDokvorlageFound) lId = lDokvorlageId;
  return bDokvorlageFound;
}

void FakeDBUPublics::gAddSQLValue(std::string& sList, const rt::Variant& vValue, bool bLast) {
  sList += platform::SqlLiteral(vValue);
  if (!bLast) sList += ", ";
}

void FakeDBUPublics::gSetDBVersion(int32_t lVersion, const std::string& sVersion) {
  Enter("gSetDBVersion", std::to_string(lVersion) + ", " + sVersion);
}

void FakeDBUPublics::gRegisterTable(const std::string& sModule, const std::string& sTable,
                                    int32_t lFlag) {
  Enter("gRegisterTable", sModule + ", " + sTable + ", " + std::to_string(lFlag));
}

void RecordingConsole::gSetStatusbar(int32_t eEvent, const rt::Variant& vParam) {
  if (iFailAt > 0 && static_cast<int>(events.size()) + 1 == iFailAt) {
    events.push_back("! " + std::to_string(eEvent));
    throw rt::RuntimeError(lFailNumber, "MMCInterface.gSetStatusbar", "Konsole nicht bereit");
  }
  // Empty shows as the bare code, an empty text as "", anything else by its text form.
  std::string line = std::to_string(eEvent);
  if (vParam.Type() == rt::VarType::String && vParam.StringValue().empty()) {
    line += " \"\"";
  } else if (!vParam.IsEmpty()) {
    line += " " + Show(vParam);
  }
  events.push_back(line);
  params.push_back(vParam);
}

void RecordingConsole::gBuildStarted(int32_t lVersion) {
  facts.push_back("started " + std::to_string(lVersion) + " @" + std::to_string(events.size()));
}

void RecordingConsole::gBuildSteps(int32_t lVersion, int32_t lSteps) {
  facts.push_back("steps " + std::to_string(lVersion) + " " + std::to_string(lSteps) + " @" +
                  std::to_string(events.size()));
}

void RecordingConsole::gBuildFinished(int32_t lVersion, int32_t lTasks) {
  facts.push_back("finished " + std::to_string(lVersion) + " " + std::to_string(lTasks) + " @" +
                  std::to_string(events.size()));
}

FakePlatform::FakePlatform(std::shared_ptr<CallLog> l) : log(std::move(l)) {}

std::shared_ptr<DBUPublics> FakePlatform::NewDBUPublics() {
  auto p = std::make_shared<FakeDBUPublics>(log);
  if (configurePublics) configurePublics(*p);
  publics.push_back(p);
  return p;
}

std::shared_ptr<FileSystemObject> FakePlatform::NewFileSystemObject() {
  if (!makeFileSystemObject) {
    throw rt::RuntimeError(429, "FakePlatform", "ActiveX component can't create object");
  }
  return makeFileSystemObject();
}

std::shared_ptr<BSToolsClass> FakePlatform::NewBSTools() {
  if (!makeBSTools) {
    throw rt::RuntimeError(429, "FakePlatform", "ActiveX component can't create object");
  }
  return makeBSTools();
}

}  // namespace dbu::testing
