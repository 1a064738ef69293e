// The update lock on SQL Server: an exclusive application lock owned by the session's connection.
//
// sp_getapplock with @LockOwner = 'Session' ties the lock to the connection, not to a transaction,
// so it lasts until released or until the connection ends: a crashed update never leaves it held.
#pragma once

#include <memory>
#include <string>

#include "platform/database/session.h"

namespace dbu::platform {

// The resource name every update locks.
inline constexpr const char* kUpdateLockResource = "dbupdate";

class OdbcAppLock {
 public:
  // Takes the lock without waiting (@LockTimeout = 0). Returns nullptr when another connection
  // holds it; raises SessionError when the server refuses the request (-2, -3, -999 results, or
  // any statement error). `session` must be a SQL Server session and outlive the lock.
  static std::unique_ptr<OdbcAppLock> TryAcquire(Session& session,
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
  OdbcAppLock(Key, Session& session, std::string resource)
      : session_(session), resource_(std::move(resource)) {}

 private:
  Session& session_;
  std::string resource_;
};

}  // namespace dbu::platform
