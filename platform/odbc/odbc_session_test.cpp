// The ODBC session against real drivers: connections that fail (FreeTDS, the driver manager,
// SQLite3 ODBC), and SQL Server itself when DBUPDATE_TEST_MSSQL holds a connection string. The
// conversation with a server (batches, messages, rows, transactions, the lock) is proven against
// the scripted TDS server in testing/tds.
#include "platform/odbc/odbc_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "platform/odbc/odbc_app_lock.h"
#include "testing/error_of.h"
#include "testing/odbc_test_drivers.h"
#include "testing/tds/transaction_cases.h"
#include "testing/temp_dir.h"

namespace dbu::platform {
namespace {

using dbu::testing::ErrorOf;

using Rows = std::vector<std::vector<SqlValue>>;

}  // namespace

// Readable values in failure messages.
void PrintTo(const SqlValue& v, std::ostream* os) {
  switch (v.kind) {
    case SqlValue::Kind::Null:
      *os << "NULL";
      break;
    case SqlValue::Kind::Integer:
      *os << "Int(" << v.i << ")";
      break;
    case SqlValue::Kind::Real:
      *os << "Real(" << v.d << ")";
      break;
    case SqlValue::Kind::Text:
      *os << "Text(\"" << v.s << "\")";
      break;
    case SqlValue::Kind::DateTime:
      *os << "Date(" << v.s << ")";
      break;
    case SqlValue::Kind::Blob:
      *os << "Blob(" << v.s.size() << " bytes)";
      break;
  }
}

namespace {

// A connection that cannot be made names its target and the driver's reasons, never the password:
// neither in the error nor in anything printed on the way.
struct ConnectCase {
  const char* name;
  std::string connection;
  std::string error;
};

class OdbcConnectFailure : public ::testing::TestWithParam<ConnectCase> {};

TEST_P(OdbcConnectFailure, NamesTargetAndReasonsButNoPassword) {
  ASSERT_EQ(dbu::testing::UsePrivateDrivers(), "");
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  const std::string error = ErrorOf([&] { OdbcSession s(GetParam().connection); });
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(error, GetParam().error);
  EXPECT_EQ(error.find("Secr3t!"), std::string::npos);
  EXPECT_EQ(out.find("Secr3t!"), std::string::npos) << out;
  EXPECT_EQ(err.find("Secr3t!"), std::string::npos) << err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OdbcConnectFailure,
    ::testing::Values(
        ConnectCase{"FreeTdsClosedPort",
                    "Driver=FreeTDS;Server=127.0.0.1;Port=1;Uid=sa;Pwd=Secr3t!",
                    "-2147217900|08S01|20009|cannot connect to server \"127.0.0.1\" over ODBC: "
                    "[FreeTDS][SQL Server]Unable to connect: Adaptive Server is unavailable or "
                    "does not exist (SQLSTATE 08S01, native 20009); [FreeTDS][SQL Server]Unable "
                    "to connect to data source (SQLSTATE 08001, native 0)"},
        ConnectCase{"FreeTdsBracedPassword",
                    "Driver=FreeTDS;Server=127.0.0.1;Port=1;Uid=sa;Pwd={Secr3t!;x}",
                    "-2147217900|08S01|20009|cannot connect to server \"127.0.0.1\" over ODBC: "
                    "[FreeTDS][SQL Server]Unable to connect: Adaptive Server is unavailable or "
                    "does not exist (SQLSTATE 08S01, native 20009); [FreeTDS][SQL Server]Unable "
                    "to connect to data source (SQLSTATE 08001, native 0)"},
        ConnectCase{"UnknownDriver", "Driver=NoSuchDriver;Server=db;Uid=sa;Pwd=Secr3t!",
                    "-2147217900|01000|0|cannot connect to server \"db\" over ODBC: "
                    "[unixODBC][Driver Manager]Can't open lib 'NoSuchDriver' : file not found "
                    "(SQLSTATE 01000, native 0)"},
        ConnectCase{"KeyStoreSecret",
                    "Driver=NoSuchDriver;Server=db;KeyStorePrincipalId=app;KeyStoreSecret=Secr3t!",
                    "-2147217900|01000|0|cannot connect to server \"db\" over ODBC: "
                    "[unixODBC][Driver Manager]Can't open lib 'NoSuchDriver' : file not found "
                    "(SQLSTATE 01000, native 0)"},
        ConnectCase{"UnknownDsn", "DSN=practice;Uid=sa;Pwd=Secr3t!",
                    "-2147217900|IM002|0|cannot connect to data source \"practice\" over ODBC: "
                    "[unixODBC][Driver Manager]Data source name not found and no default driver "
                    "specified (SQLSTATE IM002, native 0)"},
        ConnectCase{"ShortPasswordLeavesTheMessageWhole", "DSN=odbc;Pwd=x",
                    "-2147217900|IM002|0|cannot connect to data source \"odbc\" over ODBC: "
                    "[unixODBC][Driver Manager]Data source name not found and no default driver "
                    "specified (SQLSTATE IM002, native 0)"},
        ConnectCase{"SqliteFileInMissingFolder", "Driver=SQLite3;Database=/no/such/dir/x.db",
                    "-2147217900|HY000|14|cannot connect to database \"/no/such/dir/x.db\" over "
                    "ODBC: [SQLite]connect failed (SQLSTATE HY000, native 14)"}),
    [](const auto& info) { return std::string(info.param.name); });

// SQL Server itself: only with a connection string in DBUPDATE_TEST_MSSQL.
class MssqlOdbcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* cs = std::getenv("DBUPDATE_TEST_MSSQL");
    if (cs == nullptr || *cs == '\0')
      GTEST_SKIP() << "DBUPDATE_TEST_MSSQL holds no connection string";
    connection_ = cs;
    EnsureUtf8Locale();
    session_ = std::make_shared<OdbcSession>(connection_);
  }
  std::string connection_;
  std::shared_ptr<OdbcSession> session_;
};

// A driver's text without its prefixes ("[FreeTDS][SQL Server]", "[Microsoft][ODBC Driver 18 for
// SQL Server][SQL Server]"), so one expected text serves every driver.
std::string WithoutDriverPrefixes(const std::string& text) {
  return std::regex_replace(text, std::regex(R"(\[[^\]]*\])"), "");
}

std::vector<std::string> Shown(const std::vector<OdbcMessage>& messages) {
  std::vector<std::string> out;
  for (const auto& m : messages) {
    out.push_back(std::string(m.error ? "error " : "info ") + std::to_string(m.native) + ": " +
                  WithoutDriverPrefixes(m.text));
  }
  return out;
}

TEST_F(MssqlOdbcTest, FetchesTypedRowsUnicodeAndNulls) {
  ResultSet r = session_->Query(
      "SELECT CAST(2147483647 AS int) AS lId, CAST(-3 AS smallint) AS iSmall, "
      "CAST(1 AS bit) AS bFlag, CAST(12.25 AS money) AS cAmount, "
      "CAST('2024-01-02T03:04:05.677' AS datetime) AS dtWhen, "
      "N'Größe €' AS [ddAuthorisationGültigVon], N'A\xF0\x9D\x84\x9E"
      "B' AS sWide, "
      "CAST('abc' AS varchar(10)) AS sCode, CAST(NULL AS int) AS lNothing, "
      "CAST('6F9619FF-8B86-D011-B42D-00C04FC964FF' AS uniqueidentifier) AS gId");
  EXPECT_EQ(r.columns, (std::vector<std::string>{"lId", "iSmall", "bFlag", "cAmount", "dtWhen",
                                                 "ddAuthorisationGültigVon", "sWide", "sCode",
                                                 "lNothing", "gId"}));
  EXPECT_EQ(r.rows, (Rows{{SqlValue::Int(2147483647), SqlValue::Int(-3), SqlValue::Int(1),
                           SqlValue::Real(12.25), SqlValue::Date("2024-01-02 03:04:05.677"),
                           SqlValue::Text("Größe €"),
                           SqlValue::Text("A\xF0\x9D\x84\x9E"
                                          "B"),
                           SqlValue::Text("abc"), SqlValue::Null(),
                           SqlValue::Text("6F9619FF-8B86-D011-B42D-00C04FC964FF")}}));
}

TEST_F(MssqlOdbcTest, AnErrorEndsTheBatchAndEveryMessageComesBack) {
  // XACT_ABORT ON: the duplicate key ends the batch; the last insert never runs.
  const std::string error = ErrorOf([&] {
    session_->Execute(
        "CREATE TABLE #tBatch (lId int PRIMARY KEY); INSERT INTO #tBatch VALUES (1); "
        "INSERT INTO #tBatch VALUES (1); INSERT INTO #tBatch VALUES (2);");
  });
  EXPECT_EQ(error.rfind("-2147217900|23000|2627|", 0), 0u) << error;
  EXPECT_NE(error.find("(SQLSTATE 23000, native 2627)"), std::string::npos) << error;
  EXPECT_EQ(session_->Query("SELECT lId FROM #tBatch ORDER BY lId").rows,
            (Rows{{SqlValue::Int(1)}}));
  // RAISERROR does not end a batch: both errors and the PRINT between them come back, in order,
  // although the first statement's error is the batch's first result.
  const std::string raised = ErrorOf([&] {
    session_->Execute("RAISERROR('eins', 16, 1); PRINT 'zwei'; RAISERROR('drei', 16, 1);");
  });
  EXPECT_EQ(raised.rfind("-2147217900|42000|50000|", 0), 0u) << raised;
  std::vector<std::string> texts;
  for (const auto& m : session_->LastMessages()) {
    texts.push_back(std::string(m.error ? "error " : "info ") + std::to_string(m.native));
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"error 50000", "info 0", "error 50000"}));
}

TEST_F(MssqlOdbcTest, QueryAnswersTheFirstResultSetAfterRowCounts) {
  ResultSet r = session_->Query(
      "CREATE TABLE #tQ (lId int); INSERT INTO #tQ VALUES (1), (2), (3); "
      "SELECT lId FROM #tQ ORDER BY lId; SELECT 99 AS lOther; INSERT INTO #tQ VALUES (4);",
      2);
  EXPECT_EQ(r.columns, std::vector<std::string>{"lId"});
  EXPECT_EQ(r.rows, (Rows{{SqlValue::Int(1)}, {SqlValue::Int(2)}}));
  EXPECT_EQ(session_->Query("SELECT COUNT(*) FROM #tQ").rows, (Rows{{SqlValue::Int(4)}}));
}

TEST_F(MssqlOdbcTest, RaisedErrorCarriesStateAndNumber) {
  EXPECT_EQ(ErrorOf([&] {
              session_->Execute("RAISERROR(N'Größe fehlt', 16, 1)");
            }).rfind("-2147217900|42000|50000|", 0),
            0u);
  const std::string error = ErrorOf([&] { session_->Query("SELECT * FROM dbo.tDoesNotExist"); });
  EXPECT_EQ(error.rfind("-2147217900|42S02|208|", 0), 0u) << error;
  EXPECT_NE(error.find("tDoesNotExist"), std::string::npos) << error;
}

// A procedure's messages and errors all come back (the scripted server plays the same tokens:
// tds_tests BatchTest.*/Procedure*). Within one result the driver lists errors before
// informational messages, so the order is compared per kind.
TEST_F(MssqlOdbcTest, EveryMessageOfAProcedureComesBack) {
  session_->Execute(
      "CREATE PROCEDURE #spDbuWork AS BEGIN PRINT 'eins'; RAISERROR('zwei', 16, 1); SELECT 7 AS "
      "lId; RAISERROR('drei', 16, 2); PRINT 'vier'; RETURN 3; END");
  const std::string error = ErrorOf([&] { session_->Execute("EXEC #spDbuWork; PRINT 'danach';"); });
  EXPECT_EQ(WithoutDriverPrefixes(error),
            "-2147217900|42000|50000|zwei (SQLSTATE 42000, native 50000); drei (SQLSTATE 42000, "
            "native 50000)");
  std::vector<std::string> errors, infos;
  for (const auto& line : Shown(session_->LastMessages())) {
    (line.starts_with("error") ? errors : infos).push_back(line);
  }
  EXPECT_EQ(errors, (std::vector<std::string>{"error 50000: zwei", "error 50000: drei"}));
  EXPECT_EQ(infos, (std::vector<std::string>{"info 0: eins", "info 0: vier", "info 0: danach"}));
}

// The session's transactions whatever the server's transaction mode (the case runs against the
// scripted server too: tds_tests TransactionCaseTest.*).
TEST_F(MssqlOdbcTest, TransactionsWithoutTablesAndAScriptsOwnRollback) {
  dbu::testing::TransactionsWithoutTablesAndAScriptsOwnRollback(*session_, connection_);
}

// A real lock timeout: a second connection waits for a row the first one has changed and not
// committed, and gives up after its lock timeout with 1222; its transaction is rolled back and
// the first one's work is untouched.
TEST_F(MssqlOdbcTest, LockTimeoutFromASecondConnection) {
  session_->Execute(
      "IF OBJECT_ID(N'dbo.tDbuLockProbe', N'U') IS NOT NULL DROP TABLE dbo.tDbuLockProbe; "
      "CREATE TABLE dbo.tDbuLockProbe (lId int PRIMARY KEY, lValue int NOT NULL); "
      "INSERT INTO dbo.tDbuLockProbe VALUES (1, 0);");
  OdbcOptions options;
  options.lock_timeout = std::chrono::seconds(1);
  OdbcSession second(connection_, options);
  session_->BeginTransaction();
  session_->Execute("UPDATE dbo.tDbuLockProbe SET lValue = 1 WHERE lId = 1");
  second.BeginTransaction();
  const std::string error =
      ErrorOf([&] { second.Execute("UPDATE dbo.tDbuLockProbe SET lValue = 2 WHERE lId = 1"); });
  // The SQLSTATE the driver files 1222 under is its own (FreeTDS: 42000).
  const std::string any_state = std::regex_replace(WithoutDriverPrefixes(error),
                                                   std::regex("(\\||SQLSTATE )[0-9A-Z]{5}"), "$1*");
  EXPECT_EQ(any_state,
            "-2147217900|*|1222|lock timeout: the statement at line 1 of the batch (UPDATE "
            "dbo.tDbuLockProbe SET lValue = 2 WHERE lId = 1) waited longer than 1 s for a lock "
            "held by another session and was stopped; the transaction was rolled back: Lock "
            "request time out period exceeded. (SQLSTATE *, native 1222)")
      << error;
  second.RollbackTransaction();
  EXPECT_EQ(second.Query("SELECT @@TRANCOUNT").rows, (Rows{{SqlValue::Int(0)}}));
  session_->CommitTransaction();
  EXPECT_EQ(second.Query("SELECT lValue FROM dbo.tDbuLockProbe").rows, (Rows{{SqlValue::Int(1)}}));
  session_->Execute("DROP TABLE dbo.tDbuLockProbe");
}

TEST_F(MssqlOdbcTest, UpdateLockIsExclusiveAndEndsWithItsHolder) {
  auto second = std::make_shared<OdbcSession>(connection_);
  {
    auto lock = OdbcAppLock::TryAcquire(session_);
    ASSERT_NE(lock, nullptr);
    EXPECT_EQ(OdbcAppLock::TryAcquire(second), nullptr);
  }
  auto lock = OdbcAppLock::TryAcquire(second);
  ASSERT_NE(lock, nullptr);
  lock.reset();
  // A holder whose connection ends without releasing loses the lock with it.
  {
    OdbcSession crashed(connection_);
    crashed.Query(OdbcAppLock::AcquireSql(kUpdateLockResource));
    EXPECT_EQ(OdbcAppLock::TryAcquire(second), nullptr);
  }
  EXPECT_NE(OdbcAppLock::TryAcquire(second), nullptr);
}

}  // namespace
}  // namespace dbu::platform
