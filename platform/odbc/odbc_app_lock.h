// The update lock on SQL Server: an exclusive application lock owned by the session's connection.
//
// sp_getapplock with @LockOwner = 'Session' ties the lock to the connection, not to a transaction,
// so it lasts until released or until the connection ends: a crashed update never leaves it held.
#pragma once

#include <memory>
#include <string>

#include "platform/odbc/odbc_session.h"

namespace dbu::platform {

// The resource name every update locks.
inline constexpr const char* kUpdateLockResource = "dbupdate";

class OdbcAppLock {
 public:
  // Takes the lock without waiting (@LockTimeout = 0). Returns nullptr when another connection
  // holds it (-1); raises SessionError when the server refuses the request (-2, -3, -999, or
  // any statement error). The lock shares ownership of the session, so the connection it was
  // granted on is still there when the lock is released, however the owners are destroyed. While
  // the lock lives, every commit of the session checks that it still holds it
  // (OdbcSession::SetUpdateLock).
  static std::unique_ptr<OdbcAppLock> TryAcquire(std::shared_ptr<OdbcSession> session,
                                                 const std::string& resource = kUpdateLockResource);

  // Releases the lock with sp_releaseapplock; a failure there is ignored, since the server drops
  // the lock with the connection anyway.
  ~OdbcAppLock();
  OdbcAppLock(const OdbcAppLock&) = delete;
  OdbcAppLock& operator=(const OdbcAppLock&) = delete;

  // The T-SQL that takes and releases the lock (exposed so the exact text is checked).
  static std::string AcquireSql(const std::string& resource);
  static std::string ReleaseSql(const std::string& resource);

  // Only TryAcquire constructs a lock (the key is private to it).
  class Key {
    friend class OdbcAppLock;
    Key() = default;
  };
  OdbcAppLock(Key, std::shared_ptr<OdbcSession> session, std::string resource)
      : session_(std::move(session)), resource_(std::move(resource)) {}

 private:
  std::shared_ptr<OdbcSession> session_;
  std::string resource_;
};

}  // namespace dbu::platform
