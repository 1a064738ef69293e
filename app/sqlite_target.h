// The SQLite file behind --db PATH (see database_target.h).
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/database_target.h"

namespace dbu::host {

class PlainDb;

class SqliteTarget : public DatabaseTarget {
 public:
  SqliteTarget(const std::string& spec, const TargetOptions& o);
  ~SqliteTarget() override;

  const std::string& path() const override { return path_; }
  std::string DefaultDataDir() const override;
  std::string DefaultLog() const override;
  std::error_code FileError() const override;
  void RefuseOwnFile(const std::string& file, const std::string& what) const override;
  std::unique_ptr<UpdateLock> Lock() override;
  void Check(const CheckOptions& o) override;
  std::shared_ptr<platform::Session> Session() override;
  std::optional<std::string> Backup(int32_t version, const BackupOptions& o,
                                    std::string& warning) override;
  void Create(const std::function<void(platform::Session&)>& fill, bool replace,
              const Completion& complete) override;
  std::string Restore(const std::string& from, const BackupOptions& o) override;
  std::unique_ptr<DatabaseTarget> RehearsalCopy() override;
  std::string HealthProblem() override;
  void CheckPages() override;
  std::optional<std::string> Upgrade() override;

 protected:
  // Closes the session and the connection (before the file goes).
  void CloseFile();

  std::shared_ptr<platform::Session> session_;

 private:
  PlainDb& Connection();
  void RequireFile() const;
  void WaitForWriters(const PlainDb& db) const;
  // The session keeps the write lock until its first write (SqliteSession::HoldWriteLock).
  void HoldWriteLock();
  std::string Folder() const;

  TargetOptions options_;
  std::string path_;
  std::unique_ptr<PlainDb> connection_;  // the checks' connection until the session takes it
  // What the file's one lookup found (RequireFile): known once the file was found.
  mutable std::optional<std::filesystem::file_type> type_;
  // Check found the version table on the connection the session takes over.
  bool practice_ = false;
};

}  // namespace dbu::host
