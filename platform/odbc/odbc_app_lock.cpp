// The update lock on SQL Server through sp_getapplock.
#include "platform/odbc/odbc_app_lock.h"

namespace dbu::platform {

namespace {

std::string Quoted(const std::string& s) {
  std::string out = "N'";
  for (char c : s) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

}  // namespace

std::string OdbcAppLock::AcquireSql(const std::string& resource) {
  // The session runs with NOCOUNT on, so the result set is the batch's only result.
  return "DECLARE @result int; EXEC @result = sp_getapplock @Resource = " + Quoted(resource) +
         ", @LockMode = 'Exclusive', @LockOwner = 'Session', @LockTimeout = 0; "
         "SELECT @result AS result;";
}

std::string OdbcAppLock::ReleaseSql(const std::string& resource) {
  return "EXEC sp_releaseapplock @Resource = " + Quoted(resource) + ", @LockOwner = 'Session';";
}

std::unique_ptr<OdbcAppLock> OdbcAppLock::TryAcquire(std::shared_ptr<OdbcSession> session,
                                                     const std::string& resource) {
  ResultSet r = session->Query(AcquireSql(resource), 1);
  if (r.rows.empty() || r.rows[0].empty() || r.rows[0][0].kind != SqlValue::Kind::Integer) {
    throw SessionError(kErrStatementRefused,
                       "sp_getapplock gave no result for the lock \"" + resource + "\"");
  }
  const int64_t result = r.rows[0][0].i;
  if (result >= 0) {
    session->SetUpdateLock(resource);
    return std::make_unique<OdbcAppLock>(Key(), std::move(session), resource);
  }
  if (result == -1) return nullptr;  // held by another connection: no wait was asked for
  const char* why = result == -2   ? "the request was cancelled"
                    : result == -3 ? "the request was chosen as a deadlock victim"
                                   : "the request was invalid";
  throw SessionError(kErrStatementRefused, "sp_getapplock refused the lock \"" + resource + "\": " +
                                               why + " (result " + std::to_string(result) + ")");
}

OdbcAppLock::~OdbcAppLock() {
  session_->SetUpdateLock("");
  try {
    session_->Execute(ReleaseSql(resource_));
  } catch (...) {
    // The connection may be gone; the server has released the lock with it.
  }
}

}  // namespace dbu::platform
