// The file-system object and the tools object's ini reader.
//
// Paths are given in the suite's notation (backslash separators); implementations map them onto
// the local file system.
#pragma once

#include <string>

namespace dbu {

class FileSystemObject {
 public:
  virtual ~FileSystemObject() = default;
  // sPath and sName joined with one separator between them.
  virtual std::string BuildPath(const std::string& sPath, const std::string& sName) = 0;
  virtual bool FileExists(const std::string& sPath) = 0;
  virtual bool FolderExists(const std::string& sPath) = 0;
  // Creates one folder level; raises when the parent is missing or the folder exists.
  virtual void CreateFolder(const std::string& sPath) = 0;
  // Creates an empty text file (overwriting when bOverwrite) and closes it at once.
  virtual void CreateTextFile(const std::string& sPath, bool bOverwrite, bool bUnicode) = 0;
  // Removes the file; without bForce a read-only file makes the call fail.
  virtual void DeleteFile(const std::string& sPath, bool bForce) = 0;
};

class BSToolsClass {
 public:
  virtual ~BSToolsClass() = default;
  // The value stored in the ini file under the two names; empty when there is none.
  virtual std::string gsReadIni(const std::string& sFile, const std::string& sSection,
                                const std::string& sKey) = 0;
};

}  // namespace dbu
