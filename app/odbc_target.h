// The SQL Server database behind --db odbc:<connection string> (see database_target.h).
#pragma once

#include <memory>
#include <string>

#include "app/database_target.h"
#include "platform/odbc/odbc_session.h"

namespace dbu::host {

// Whether a SQL Server collation tells letter cases apart (_CS_) or compares bytes (_BIN, _BIN2).
bool IsCaseSensitiveCollation(const std::string& collation);

// A SQL Server database reached through an ODBC connection string. Session() opens, probes and
// caches one session. Lock, Collation and Backup reuse that session, and Create installs its own
// session before it takes the lock.
class OdbcTarget : public DatabaseTarget {
 public:
  OdbcTarget(const std::string& connection, const TargetOptions& o);

  // This is always empty, because the target has no local file and no_path_ is never assigned.
  const std::string& path() const override { return no_path_; }
  std::string DefaultDataDir() const override;
  std::string DefaultLog() const override { return "dbupdate.log"; }
  // This does nothing, since there is no file of the target's own for another path to collide
  // with.
  void RefuseOwnFile(const std::string&, const std::string&) const override {}
  std::unique_ptr<UpdateLock> Lock() override;
  void Check(const CheckOptions& o) override;
  std::shared_ptr<platform::Session> Session() override;
  std::optional<std::string> Backup(int32_t version, const BackupOptions& o,
                                    std::string& warning) override;
  void Create(const std::function<void(platform::Session&)>& fill, bool replace,
              const Completion& complete) override;
  std::string Restore(const std::string& from, const BackupOptions& o) override;
  std::unique_ptr<DatabaseTarget> RehearsalCopy() override { return nullptr; }
  std::optional<std::string> Collation() override;

 private:
  // Each call opens a fresh session with options_.odbc. A SessionError becomes a refusal that
  // formats `refusal` with the display name and the reason.
  std::shared_ptr<platform::OdbcSession> Connect(const char* refusal);

  TargetOptions options_;
  std::string connection_;
  std::string no_path_;
  // odbc_ and session_ point to the same session and are set together. The typed copy is what
  // OdbcAppLock::TryAcquire needs.
  std::shared_ptr<platform::OdbcSession> odbc_;
  std::shared_ptr<platform::Session> session_;
};

}  // namespace dbu::host
