// The ODBC session against real drivers: SQLite3 ODBC for the mechanics (connect, typed rows,
// Unicode, errors, draining), FreeTDS for a TCP connection that fails, and SQL Server itself when
// DBUPDATE_TEST_MSSQL holds a connection string.
#include "platform/odbc/odbc_session.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/odbc/odbc_app_lock.h"
#include "platform/odbc/odbc_test_drivers.h"
#include "testing/temp_dir.h"

namespace dbu::platform {
namespace {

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

SqlValue Blob(std::string bytes) {
  SqlValue v;
  v.kind = SqlValue::Kind::Blob;
  v.s = std::move(bytes);
  return v;
}

// The error a call raises, as "number|sqlstate|native|description".
template <typename F>
std::string ErrorOf(F&& f) {
  try {
    f();
  } catch (const SessionError& e) {
    return std::to_string(e.number) + "|" + e.sqlstate + "|" + std::to_string(e.native) + "|" +
           e.what();
  }
  return "no error";
}

class SqliteOdbcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(testing::UsePrivateDrivers(), "");
    connection_ = "Driver=SQLite3;Database=" + (dir_ / "practice.db").string();
    session_ = std::make_unique<OdbcSession>(connection_);
  }
  Rows Query(const std::string& sql, size_t max_rows = SIZE_MAX) {
    return session_->Query(sql, max_rows).rows;
  }

  dbu::testing::TempDir dir_;
  std::string connection_;
  std::unique_ptr<OdbcSession> session_;
};

TEST_F(SqliteOdbcTest, ConnectsThroughTheDriverManager) {
  EXPECT_EQ(session_->DbmsName(), "SQLite");
  EXPECT_EQ(session_->Engine(), "mssql");
  EXPECT_EQ(session_->Display(), connection_);
  OdbcSession with_password(connection_ + ";Uid=sa;Pwd={Secr3t!;x}");
  EXPECT_EQ(with_password.Display(), connection_ + ";Uid=sa;Pwd=***");
}

TEST_F(SqliteOdbcTest, FetchesTypedRowsAndNulls) {
  session_->Execute(
      "CREATE TABLE tTyped (lId int, iSmall smallint, bFlag bit, dRate float, dtWhen datetime, "
      "dtDay date, sCode varchar(10), sName nvarchar(50), bData blob)");
  session_->Execute(
      "INSERT INTO tTyped VALUES (2147483647, -3, 1, 1.5, '2024-01-02 03:04:05.678', "
      "'2024-02-29', 'A-1', 'Meier', x'00FF10')");
  session_->Execute(
      "INSERT INTO tTyped VALUES (NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)");
  session_->Execute("INSERT INTO tTyped (lId, bFlag, sName) VALUES (-9000000000, 0, '')");
  ResultSet r = session_->Query("SELECT * FROM tTyped ORDER BY rowid");
  EXPECT_EQ(r.columns, (std::vector<std::string>{"lId", "iSmall", "bFlag", "dRate", "dtWhen",
                                                 "dtDay", "sCode", "sName", "bData"}));
  const SqlValue null = SqlValue::Null();
  EXPECT_EQ(r.rows, (Rows{
                        {SqlValue::Int(2147483647), SqlValue::Int(-3), SqlValue::Int(1),
                         SqlValue::Real(1.5), SqlValue::Date("2024-01-02 03:04:05.678"),
                         SqlValue::Date("2024-02-29 00:00:00.000"), SqlValue::Text("A-1"),
                         SqlValue::Text("Meier"), Blob(std::string("\x00\xFF\x10", 3))},
                        {null, null, null, null, null, null, null, null, null},
                        {SqlValue::Int(-9000000000), null, SqlValue::Int(0), null, null, null, null,
                         SqlValue::Text(""), null},
                    }));
  // Expressions without a declared type.
  EXPECT_EQ(session_->Query("SELECT 7 AS n, 'x' AS s, NULL AS z, 2.5 AS d").rows,
            (Rows{{SqlValue::Int(7), SqlValue::Text("x"), null, SqlValue::Real(2.5)}}));
}

TEST_F(SqliteOdbcTest, UnicodeRoundTripsInDataAndNames) {
  session_->Execute("CREATE TABLE tUnicode (lId int, [ddAuthorisationGültigVon] nvarchar(50))");
  session_->Execute("INSERT INTO tUnicode VALUES (1, 'Größe €')");
  ResultSet r = session_->Query("SELECT * FROM tUnicode");
  EXPECT_EQ(r.columns, (std::vector<std::string>{"lId", "ddAuthorisationGültigVon"}));
  EXPECT_EQ(r.rows, (Rows{{SqlValue::Int(1), SqlValue::Text("Größe €")}}));
  // The engine holds UTF-8, not text cut down to one byte a character on the way in.
  EXPECT_EQ(Query("SELECT hex([ddAuthorisationGültigVon]) FROM tUnicode "
                  "WHERE [ddAuthorisationGültigVon] = 'Größe €'"),
            (Rows{{SqlValue::Text("4772C3B6C39F6520E282AC")}}));
  EXPECT_EQ(Query("SELECT hex(name) FROM pragma_table_info('tUnicode') WHERE cid = 1"),
            (Rows{{SqlValue::Text("6464417574686F7269736174696F6E47C3BC6C746967566F6E")}}));
  // Long text crosses the driver's pieces of SQLGetData without losing a character.
  std::string long_text;
  for (int i = 0; i < 6000; ++i) long_text += "Größe € " + std::to_string(i % 10);
  session_->Execute("UPDATE tUnicode SET [ddAuthorisationGültigVon] = '" + long_text + "'");
  EXPECT_EQ(Query("SELECT [ddAuthorisationGültigVon], length([ddAuthorisationGültigVon]) "
                  "FROM tUnicode"),
            (Rows{{SqlValue::Text(long_text), SqlValue::Int(6000 * 9)}}));
  // Characters beyond U+FFFF come back as surrogate pairs and leave as UTF-8.
  EXPECT_EQ(Query("SELECT char(65, 119070, 66)"), (Rows{{SqlValue::Text("A\xF0\x9D\x84\x9E"
                                                                        "B")}}));
}

TEST_F(SqliteOdbcTest, RefusedStatementsCarrySqlstateNativeCodeAndMessage) {
  session_->Execute("CREATE TABLE tKey (lId int PRIMARY KEY)");
  session_->Execute("INSERT INTO tKey VALUES (1)");
  struct Case {
    std::string sql, error;
  };
  const Case cases[] = {
      {"SELECT * FROM tMissing",
       "-2147217900|HY000|1|[SQLite]no such table: tMissing (1) (SQLSTATE HY000, native 1)"},
      {"SELEC 1",
       "-2147217900|HY000|1|[SQLite]near \"SELEC\": syntax error (1) (SQLSTATE HY000, native 1)"},
      {"INSERT INTO tKey VALUES (1)",
       "-2147217900|HY000|19|[SQLite]UNIQUE constraint failed: tKey.lId (19) "
       "(SQLSTATE HY000, native 19)"},
      // An error met while fetching (the third row overflows) ends the result with that error.
      {"SELECT CASE WHEN v = 3 THEN abs(-9223372036854775807 - 1) ELSE v END FROM "
       "(SELECT 1 AS v UNION ALL SELECT 2 UNION ALL SELECT 3 UNION ALL SELECT 4)",
       "-2147217900|HY000|1|[SQLite]integer overflow (1) (SQLSTATE HY000, native 1)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorOf([&] { session_->Execute(c.sql); }), c.error) << c.sql;
    EXPECT_EQ(ErrorOf([&] { session_->Query(c.sql); }), c.error) << c.sql;
  }
  // The connection is still usable, and nothing half-done was kept.
  EXPECT_EQ(Query("SELECT COUNT(*) FROM tKey"), (Rows{{SqlValue::Int(1)}}));
}

TEST_F(SqliteOdbcTest, BlankCommandTextIsRefusedBeforeTheDriver) {
  const std::string expected = "-2147217908||0|Command text was not set for the command object.";
  for (const std::string text : {"", " ", "\t\r\n ", "\f\v"}) {
    EXPECT_EQ(ErrorOf([&] { session_->Execute(text); }), expected);
    EXPECT_EQ(ErrorOf([&] { session_->Query(text); }), expected);
  }
}

TEST_F(SqliteOdbcTest, TextThatIsNotUtf8IsNotSent) {
  session_->Execute("CREATE TABLE tName (sName varchar(20))");
  EXPECT_EQ(ErrorOf([&] {
              session_->Execute(
                  "INSERT INTO tName VALUES ('Gr\xF6\xDF"
                  "e')");
            }),
            "-2147217900||0|SQL text not sent: text is not valid UTF-8 at byte 29");
  EXPECT_EQ(Query("SELECT COUNT(*) FROM tName"), (Rows{{SqlValue::Int(0)}}));
}

// This driver runs one statement per text and refuses a batch outright, before running any of
// it; batches of several statements are covered against SQL Server below.
TEST_F(SqliteOdbcTest, TheSqliteDriverRefusesBatchesOfSeveralStatements) {
  session_->Execute("CREATE TABLE tBatch (lId int)");
  EXPECT_EQ(ErrorOf([&] {
              session_->Execute("INSERT INTO tBatch VALUES (1); INSERT INTO tBatch VALUES (2)");
            }),
            "-2147217900|HY000|-1|[SQLite]only one SQL statement allowed "
            "(SQLSTATE HY000, native -1)");
  EXPECT_EQ(Query("SELECT COUNT(*) FROM tBatch"), (Rows{{SqlValue::Int(0)}}));
}

TEST_F(SqliteOdbcTest, QueryStopsAtMaxRowsAndLeavesTheConnectionReady) {
  session_->Execute("CREATE TABLE tMany (lId int)");
  session_->Execute(
      "INSERT INTO tMany WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE "
      "i < 500) SELECT i FROM n");
  EXPECT_EQ(Query("SELECT lId FROM tMany ORDER BY lId", 3),
            (Rows{{SqlValue::Int(1)}, {SqlValue::Int(2)}, {SqlValue::Int(3)}}));
  ResultSet none = session_->Query("SELECT lId AS lFirst FROM tMany", 0);
  EXPECT_EQ(none.columns, std::vector<std::string>{"lFirst"});
  EXPECT_TRUE(none.rows.empty());
  // Execute discards rows; statements that return none give an empty result to Query.
  session_->Execute("SELECT * FROM tMany");
  ResultSet empty = session_->Query("DELETE FROM tMany WHERE lId > 2");
  EXPECT_TRUE(empty.columns.empty());
  EXPECT_TRUE(empty.rows.empty());
  session_->Execute("DELETE FROM tMany WHERE lId > 1000");  // touches no row: not an error
  EXPECT_EQ(Query("SELECT COUNT(*) FROM tMany"), (Rows{{SqlValue::Int(2)}}));
}

size_t OpenDescriptors() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

TEST_F(SqliteOdbcTest, HandlesAreReleasedOnEveryPath) {
  session_.reset();
  OdbcSession warm(connection_);  // the driver manager loads the driver once
  warm.Execute("CREATE TABLE tLeak (lId int)");
  const size_t before = OpenDescriptors();
  for (int i = 0; i < 25; ++i) {
    OdbcSession s(connection_);
    s.Execute("INSERT INTO tLeak VALUES (1)");
    EXPECT_NE(ErrorOf([&] { s.Query("SELECT * FROM tMissing"); }), "no error");
    EXPECT_EQ(s.Query("SELECT lId FROM tLeak", 1).rows.size(), 1u);
    EXPECT_NE(ErrorOf([&] { OdbcSession bad("Driver=SQLite3;Database=/no/such/dir/x.db"); }),
              "no error");
  }
  EXPECT_EQ(OpenDescriptors(), before);
}

// A connection that cannot be made names its target and the driver's reasons, never the password:
// neither in the error nor in anything printed on the way.
struct ConnectCase {
  const char* name;
  std::string connection;
  std::string error;
};

class OdbcConnectFailure : public ::testing::TestWithParam<ConnectCase> {};

TEST_P(OdbcConnectFailure, NamesTargetAndReasonsButNoPassword) {
  ASSERT_EQ(testing::UsePrivateDrivers(), "");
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
    session_ = std::make_unique<OdbcSession>(connection_);
  }
  std::string connection_;
  std::unique_ptr<OdbcSession> session_;
};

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

TEST_F(MssqlOdbcTest, BatchRunsToTheEndAndReportsAnErrorInsideIt) {
  // The duplicate key does not stop the batch on the server; every result is drained, so the
  // last insert has run when the error comes back.
  const std::string error = ErrorOf([&] {
    session_->Execute(
        "CREATE TABLE #tBatch (lId int PRIMARY KEY); INSERT INTO #tBatch VALUES (1); "
        "INSERT INTO #tBatch VALUES (1); INSERT INTO #tBatch VALUES (2);");
  });
  EXPECT_EQ(error.rfind("-2147217900|23000|2627|", 0), 0u) << error;
  EXPECT_NE(error.find("(SQLSTATE 23000, native 2627)"), std::string::npos) << error;
  EXPECT_EQ(session_->Query("SELECT lId FROM #tBatch ORDER BY lId").rows,
            (Rows{{SqlValue::Int(1)}, {SqlValue::Int(2)}}));
  // Without row counts the failed insert has no result of its own; its error still comes back.
  const std::string quiet = ErrorOf([&] {
    session_->Query(
        "SET NOCOUNT ON; INSERT INTO #tBatch VALUES (1); SELECT lId FROM #tBatch ORDER BY lId;");
  });
  EXPECT_EQ(quiet.rfind("-2147217900|23000|2627|", 0), 0u) << quiet;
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

TEST_F(MssqlOdbcTest, UpdateLockIsExclusiveAndEndsWithItsHolder) {
  OdbcSession second(connection_);
  {
    auto lock = OdbcAppLock::TryAcquire(*session_);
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
