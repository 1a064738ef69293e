// Recording wrappers of the file-system object and the tools object: every call is appended to the
// shared CallLog ("FSO.<operation>(<arguments>)", "BS.gsReadIni(<arguments>)") and then passed
// to the wrapped object, usually the real one working on a temporary directory. A chosen
// operation can be made to fail instead.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "component/runtime/error.h"
#include "component/services/files.h"
#include "testing/call_log.h"

namespace dbu::testing {

class RecordingFileSystem : public FileSystemObject {
 public:
  RecordingFileSystem(std::shared_ptr<FileSystemObject> inner, std::shared_ptr<CallLog> log)
      : inner_(std::move(inner)), log_(std::move(log)) {}

  std::string BuildPath(const std::string& sPath, const std::string& sName) override {
    Enter("BuildPath", sPath + ", " + sName);
    return inner_->BuildPath(sPath, sName);
  }
  bool FileExists(const std::string& sPath) override {
    Enter("FileExists", sPath);
    return inner_->FileExists(sPath);
  }
  bool FolderExists(const std::string& sPath) override {
    Enter("FolderExists", sPath);
    return inner_->FolderExists(sPath);
  }
  void CreateFolder(const std::string& sPath) override {
    Enter("CreateFolder", sPath);
    inner_->CreateFolder(sPath);
  }
  void CreateTextFile(const std::string& sPath, bool bOverwrite, bool bUnicode) override {
    Enter("CreateTextFile", sPath + ", " + Bool(bOverwrite) + ", " + Bool(bUnicode));
    inner_->CreateTextFile(sPath, bOverwrite, bUnicode);
  }
  void DeleteFile(const std::string& sPath, bool bForce) override {
    Enter("DeleteFile", sPath + ", " + Bool(bForce));
    inner_->DeleteFile(sPath, bForce);
  }

  // The named operation raises this number (with source "FileSystemObject.<operation>").
  std::string sFailOperation;
  int32_t lFailNumber = 0;

 private:
  static std::string Bool(bool b) { return b ? "True" : "False"; }
  void Enter(const std::string& operation, const std::string& args) {
    log_->push_back("FSO." + operation + "(" + args + ")");
    if (lFailNumber != 0 && operation == sFailOperation) {
      throw rt::RuntimeError(lFailNumber, "FileSystemObject." + operation,
                             "Fehler in " + operation);
    }
  }
  std::shared_ptr<FileSystemObject> inner_;
  std::shared_ptr<CallLog> log_;
};

class RecordingTools : public BSToolsClass {
 public:
  RecordingTools(std::shared_ptr<BSToolsClass> inner, std::shared_ptr<CallLog> log)
      : inner_(std::move(inner)), log_(std::move(log)) {}
  std::string gsReadIni(const std::string& sFile, const std::string& sSection,
                        const std::string& sKey) override {
    log_->push_back("BS.gsReadIni(" + sFile + ", " + sSection + ", " + sKey + ")");
    return inner_->gsReadIni(sFile, sSection, sKey);
  }

 private:
  std::shared_ptr<BSToolsClass> inner_;
  std::shared_ptr<CallLog> log_;
};

}  // namespace dbu::testing
