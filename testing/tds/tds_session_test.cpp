// The ODBC session through unixODBC and FreeTDS against the scripted TDS server: what the session
// sends (setup, batches, transaction requests) and how it reads every answer a server can give
// (rows, row counts, errors anywhere in a batch, informational messages, a lost connection,
// transactions the server ends, the update lock's results, a lock timeout).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <tuple>
#include <vector>

#include "component/runtime/error.h"
#include "platform/database/session_service.h"
#include "platform/odbc/odbc_app_lock.h"
#include "platform/odbc/odbc_session.h"
#include "platform/os/local_files.h"
#include "testing/error_of.h"
#include "testing/host_program.h"
#include "testing/odbc_test_drivers.h"
#include "testing/tds/scripted_server.h"
#include "testing/tds/transaction_cases.h"
#include "testing/temp_dir.h"

namespace dbu::platform {
namespace {

using dbu::testing::ErrorOf;

using json = nlohmann::json;
using dbu::testing::ScriptedTdsServer;
using dbu::testing::TransactionMode;
using Rows = std::vector<std::vector<SqlValue>>;
using Lines = std::vector<std::string>;

const std::string kSetup =
    "batch: SET XACT_ABORT ON; SET NOCOUNT ON; SET IMPLICIT_TRANSACTIONS OFF; SET LOCK_TIMEOUT "
    "30000;";

// Messages as one line each: "error 2627 23000 line 1: text".
Lines Show(const std::vector<OdbcMessage>& messages) {
  Lines out;
  for (const auto& m : messages) {
    out.push_back(std::string(m.error ? "error " : "info ") + std::to_string(m.native) + " " +
                  m.sqlstate + " line " + std::to_string(m.line) + ": " + m.text);
  }
  return out;
}

json Error(int number, int klass, const std::string& text, bool aborts, int line = 1) {
  return {{"error",
           {{"number", number},
            {"class", klass},
            {"message", text},
            {"aborts", aborts},
            {"line", line}}}};
}
json Info(int number, const std::string& text) {
  return {{"info", {{"number", number}, {"class", 0}, {"message", text}}}};
}
// EXEC of a stored procedure whose statements answer `items` (sent inside DONEINPROC, then
// RETURNSTATUS and DONEPROC).
json Proc(const json& items, int return_status = 0) {
  return {{"proc", "dbo.spWork"}, {"return", return_status}, {"reply", items}};
}
json ProcError(int number, const std::string& text, bool aborts, int line) {
  return {{"error",
           {{"number", number},
            {"class", 16},
            {"message", text},
            {"aborts", aborts},
            {"line", line},
            {"proc", "spWork"}}}};
}
json Count(int n) {
  return {{"count", n}};
}
json Print(const std::string& text) {
  return {{"print", text}};
}

// A reply is a list of items; one item alone is still a list.
json Reply(const json& items) {
  return items.is_array() ? items : json::array({items});
}

std::string Script(const std::string& batch, const json& reply) {
  return json{{"rules", json::array({{{"batch", batch}, {"reply", Reply(reply)}}})}}.dump();
}

using dbu::testing::kDriverBehindWine;

class TdsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(dbu::testing::UsePrivateDrivers(), ""); }
  void Start(const std::string& script, OdbcOptions options = {},
             TransactionMode mode = TransactionMode::Autocommit) {
    server_ = std::make_unique<ScriptedTdsServer>(script, mode);
    session_ = std::make_shared<OdbcSession>(server_->ConnectionString(), options);
  }
  std::unique_ptr<ScriptedTdsServer> server_;
  std::shared_ptr<OdbcSession> session_;
};

// ---------------------------------------------------------------------------------------------
// Batches: every message of a batch, wherever its errors stand.

struct BatchCase {
  const char* name;
  bool nocount_off;  // the batch runs after SET NOCOUNT OFF (row counts are results of their own)
  json reply;
  std::string error;  // "" or "number|sqlstate|native|description"
  Lines messages;
};

void PrintTo(const BatchCase& c, std::ostream* os) {
  *os << c.name;
}

class BatchTest : public TdsTest, public ::testing::WithParamInterface<BatchCase> {};

TEST_P(BatchTest, CollectsEveryMessageInOrder) {
  const BatchCase& c = GetParam();
  if (dbu::testing::UnderWine() && c.messages.size() > 1 &&
      c.messages.front().starts_with("error")) {
    GTEST_SKIP() << kDriverBehindWine;
  }
  Start(Script("EXEC dbo.spWork", c.reply));
  if (c.nocount_off) session_->Execute("SET NOCOUNT OFF");
  EXPECT_EQ(ErrorOf([&] { session_->Execute("EXEC dbo.spWork"); }), c.error);
  EXPECT_EQ(Show(session_->LastMessages()), c.messages);
  // Nothing of the batch was cancelled: the server saw no attention.
  Lines expected = {kSetup};
  if (c.nocount_off) expected.push_back("batch: SET NOCOUNT OFF");
  expected.push_back("batch: EXEC dbo.spWork");
  EXPECT_EQ(server_->Conversation(), expected);
  // The connection is ready for the next batch.
  EXPECT_EQ(ErrorOf([&] { session_->Execute("SET ANSI_WARNINGS ON"); }), "");
}

const std::string kDup = "Violation of PRIMARY KEY constraint 'PK_t'.";
const json kOneRow = {{"columns", {{{"name", "lId"}, {"type", "int"}}}}, {"rows", {{7}}}};
const std::string kDupError = "[FreeTDS][SQL Server]" + kDup + " (SQLSTATE 23000, native 2627)";

INSTANTIATE_TEST_SUITE_P(
    Cases, BatchTest,
    ::testing::Values(
        BatchCase{"ErrorInTheFirstStatement",
                  false,
                  {Error(2627, 14, kDup, false), Info(3621, "The statement has been terminated."),
                   json{{"done", true}}, Count(2), Error(50000, 16, "zweiter Fehler", false, 3),
                   Print("Ende")},
                  "-2147217900|23000|2627|" + kDupError +
                      "; [FreeTDS][SQL Server]zweiter Fehler (SQLSTATE 42000, native 50000)",
                  {"error 2627 23000 line 1: [FreeTDS][SQL Server]" + kDup,
                   "info 3621 01000 line 1: [FreeTDS][SQL Server]The statement has been "
                   "terminated.",
                   "error 50000 42000 line 3: [FreeTDS][SQL Server]zweiter Fehler",
                   "info 0 01000 line 1: [FreeTDS][SQL Server]Ende"}},
        BatchCase{"ErrorInTheFirstStatementEndsTheBatch",
                  false,
                  {Error(2627, 14, kDup, true)},
                  "-2147217900|23000|2627|" + kDupError,
                  {"error 2627 23000 line 1: [FreeTDS][SQL Server]" + kDup}},
        BatchCase{"ErrorInAMiddleStatement",
                  false,
                  {Count(1), Print("weiter"), Error(2627, 14, kDup, false, 2), Count(1)},
                  "-2147217900|23000|2627|" + kDupError,
                  {"info 0 01000 line 1: [FreeTDS][SQL Server]weiter",
                   "error 2627 23000 line 2: [FreeTDS][SQL Server]" + kDup}},
        BatchCase{"ErrorInAMiddleStatementWithRowCounts",
                  true,
                  {Count(1), Error(2627, 14, kDup, false, 2), Count(1)},
                  "-2147217900|23000|2627|" + kDupError,
                  {"error 2627 23000 line 2: [FreeTDS][SQL Server]" + kDup}},
        BatchCase{"ErrorInTheLastStatement",
                  false,
                  {Count(1), Count(1), Error(547, 16, "FK verletzt", false, 3)},
                  "-2147217900|23000|547|[FreeTDS][SQL Server]FK verletzt (SQLSTATE 23000, "
                  "native 547)",
                  {"error 547 23000 line 3: [FreeTDS][SQL Server]FK verletzt"}},
        BatchCase{"ErrorInTheLastStatementWithRowCounts",
                  true,
                  {Count(1), Count(1), Error(547, 16, "FK verletzt", false, 3)},
                  "-2147217900|23000|547|[FreeTDS][SQL Server]FK verletzt (SQLSTATE 23000, "
                  "native 547)",
                  {"error 547 23000 line 3: [FreeTDS][SQL Server]FK verletzt"}},
        BatchCase{"InformationalMessagesAreNoErrors",
                  false,
                  {Print("eins"), Info(5701, "Changed database context to 'x'."), Count(3),
                   Print("zwei")},
                  "",
                  {"info 0 01000 line 1: [FreeTDS][SQL Server]eins",
                   "info 5701 01000 line 1: [FreeTDS][SQL Server]Changed database context to "
                   "'x'.",
                   "info 0 01000 line 1: [FreeTDS][SQL Server]zwei"}},
        BatchCase{
            "SeverityTenIsInformational",
            true,
            {json{{"info", {{"number", 50000}, {"class", 10}, {"message", "Hinweis"}}}}, Count(1)},
            "",
            {"info 50000 01000 line 1: [FreeTDS][SQL Server]Hinweis"}},
        BatchCase{"ErrorsEverywhere",
                  true,
                  {Error(208, 16, "Invalid object name 'a'.", false, 1), Count(1),
                   Error(208, 16, "Invalid object name 'b'.", false, 2),
                   Error(208, 16, "Invalid object name 'c'.", false, 3)},
                  "-2147217900|42S02|208|[FreeTDS][SQL Server]Invalid object name 'a'. "
                  "(SQLSTATE 42S02, native 208); [FreeTDS][SQL Server]Invalid object name 'b'. "
                  "(SQLSTATE 42S02, native 208); [FreeTDS][SQL Server]Invalid object name 'c'. "
                  "(SQLSTATE 42S02, native 208)",
                  {"error 208 42S02 line 1: [FreeTDS][SQL Server]Invalid object name 'a'.",
                   "error 208 42S02 line 2: [FreeTDS][SQL Server]Invalid object name 'b'.",
                   "error 208 42S02 line 3: [FreeTDS][SQL Server]Invalid object name 'c'."}},
        // Inside a procedure: DONEINPROC for its statements (with NOCOUNT ON only for rows and
        // errors), RETURNSTATUS, DONEPROC.
        BatchCase{"ProcedureErrorsAndMessages",
                  false,
                  {Proc({Print("eins"), ProcError(50000, "zwei", false, 4), Count(2), kOneRow,
                         ProcError(547, "FK verletzt", false, 9), Print("drei")},
                        -4),
                   Print("danach")},
                  "-2147217900|42000|50000|[FreeTDS][SQL Server]zwei (SQLSTATE 42000, native "
                  "50000); [FreeTDS][SQL Server]FK verletzt (SQLSTATE 23000, native 547)",
                  // With NOCOUNT ON the PRINT and the error end in one DONEINPROC: the driver
                  // lists a result's errors before its informational messages (ODBC's order of
                  // diagnostic records), so "zwei" comes before "eins".
                  {"error 50000 42000 line 4: [FreeTDS][SQL Server]zwei",
                   "info 0 01000 line 1: [FreeTDS][SQL Server]eins",
                   "error 547 23000 line 9: [FreeTDS][SQL Server]FK verletzt",
                   "info 0 01000 line 1: [FreeTDS][SQL Server]drei",
                   "info 0 01000 line 1: [FreeTDS][SQL Server]danach"}},
        BatchCase{"ProcedureErrorsAndMessagesWithRowCounts",
                  true,
                  {Count(1),
                   Proc({Print("eins"), Count(2), ProcError(50000, "zwei", false, 4), kOneRow,
                         Print("drei")}),
                   Count(1)},
                  "-2147217900|42000|50000|[FreeTDS][SQL Server]zwei (SQLSTATE 42000, native "
                  "50000)",
                  {"info 0 01000 line 1: [FreeTDS][SQL Server]eins",
                   "error 50000 42000 line 4: [FreeTDS][SQL Server]zwei",
                   "info 0 01000 line 1: [FreeTDS][SQL Server]drei"}},
        BatchCase{"ProcedureErrorEndsTheBatch",
                  false,
                  {Proc({Print("eins"), kOneRow,
                         ProcError(1222,
                                   "Lock request time out period "
                                   "exceeded.",
                                   true, 6),
                         Print("nie")}),
                   Print("nie")},
                  "-2147217900|42000|1222|lock timeout: the statement at line 6 of the batch "
                  "waited longer than 30 s for a lock held by another session and was stopped; "
                  "the rest of the batch did not run: [FreeTDS][SQL Server]Lock request time out "
                  "period exceeded. (SQLSTATE 42000, native 1222)",
                  {"info 0 01000 line 1: [FreeTDS][SQL Server]eins",
                   "error 1222 42000 line 6: [FreeTDS][SQL Server]Lock request time out period "
                   "exceeded."}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TdsTest, SessionIsSetUpOnConnect) {
  OdbcOptions options;
  options.lock_timeout = std::chrono::seconds(5);
  Start("{}", options);
  EXPECT_EQ(server_->Conversation(), Lines{"batch: SET XACT_ABORT ON; SET NOCOUNT ON; SET "
                                           "IMPLICIT_TRANSACTIONS OFF; SET LOCK_TIMEOUT 5000;"});
  EXPECT_EQ(session_->Engine(), "mssql");
  EXPECT_EQ(session_->DbmsName(), "Microsoft SQL Server");
  EXPECT_EQ(session_->Display(),
            server_->ConnectionString().substr(0, server_->ConnectionString().size() - 7) + "***");
}

TEST_F(TdsTest, UnansweredBatchFailsWithTheServersError) {
  Start("{}");
  EXPECT_EQ(ErrorOf([&] { session_->Execute("SELECT 1"); }),
            "-2147217900|42000|50000|[FreeTDS][SQL Server]tds_server: no rule answers this "
            "batch: SELECT 1 (SQLSTATE 42000, native 50000)");
}

// The stand-in's backend runs batches through the T-SQL layer, which words its refusals as SQL
// Server does: they arrive through the driver with SQL Server's numbers (and the driver's
// SQLSTATE for them), as a real server sends them.
TEST_F(TdsTest, TheBackendsRefusalsArriveWithSqlServersNumbers) {
  const std::filesystem::path db =
      std::filesystem::temp_directory_path() / ("tds-numbers-" + std::to_string(getpid()) + ".db");
  std::filesystem::remove(db);
  Start(json{{"backend", dbu::testing::SqliteBackend(db.string())}}.dump());
  session_->Execute("CREATE TABLE t (id int IDENTITY(1,1) NOT NULL, a int NULL)");
  EXPECT_EQ(ErrorOf([&] { session_->Execute("ALTER TABLE t ADD b int\nUPDATE t SET b = 1"); }),
            "-2147217900|42S22|207|[FreeTDS][SQL Server]Invalid column name 'b'. (SQLSTATE 42S22, "
            "native 207)");
  EXPECT_EQ(
      ErrorOf([&] { session_->Execute("INSERT INTO t (id, a) VALUES (5, 1)"); }),
      "-2147217900|23000|544|[FreeTDS][SQL Server]Cannot insert explicit value for identity column "
      "in table 't' when IDENTITY_INSERT is set to OFF. (SQLSTATE 23000, native 544)");
  EXPECT_EQ(
      ErrorOf([&] { session_->Query("SELECT 'a' + 1"); }),
      "-2147217900|22018|245|[FreeTDS][SQL Server]Conversion failed when converting the varchar "
      "value 'a' to data type int. (SQLSTATE 22018, native 245)");
  EXPECT_EQ(
      ErrorOf([&] { session_->Execute("CREATE TABLE t (x int)"); }),
      "-2147217900|42S01|2714|[FreeTDS][SQL Server]There is already an object named 't' in the "
      "database. (SQLSTATE 42S01, native 2714)");
  session_.reset();
  server_.reset();
  std::filesystem::remove(db);
}

TEST_F(TdsTest, DroppedConnectionIsAnError) {
  if (dbu::testing::UnderWine()) GTEST_SKIP() << kDriverBehindWine;
  Start(Script("UPDATE t SET a = 1", {Count(1), json{{"drop", true}}}));
  // FreeTDS files the end of the stream as a warning (01000); the failed call makes it an error.
  EXPECT_EQ(ErrorOf([&] { session_->Execute("UPDATE t SET a = 1"); }),
            "-2147217900|01000|20017|the connection to the server was lost; run update again: "
            "[FreeTDS][SQL Server]Unexpected EOF from the server (SQLSTATE 01000, native 20017); "
            "[FreeTDS][SQL Server]Unknown error (SQLSTATE HY000, native 0)");
  EXPECT_EQ(ErrorOf([&] { session_->Execute("UPDATE t SET a = 1"); }),
            "-2147217900|08S01|0|the connection to the server was lost; run update again: "
            "[FreeTDS][SQL Server]Communication link failure (SQLSTATE 08S01, native 0); "
            "[FreeTDS][SQL Server]Unknown error (SQLSTATE HY000, native 0)");
  // A transaction cannot begin on a lost connection either; rolling back stays quiet.
  EXPECT_EQ(ErrorOf([&] { session_->BeginTransaction(); }),
            "-2147217900|08S01|0|cannot begin a transaction: the connection to the server was "
            "lost; run update again: [FreeTDS][SQL Server]Communication link failure (SQLSTATE "
            "08S01, native 0); [FreeTDS][SQL Server]Unknown error (SQLSTATE HY000, native 0)");
  session_->RollbackTransaction();
}

// ---------------------------------------------------------------------------------------------
// Rows.

TEST_F(TdsTest, ReadsTypedRowsAndNulls) {
  std::string long_text;
  for (int i = 0; i < 700; ++i) long_text += "Größe € " + std::to_string(i % 10);
  json columns = {{{"name", "lId"}, {"type", "int"}},
                  {{"name", "lBig"}, {"type", "bigint"}},
                  {{"name", "bFlag"}, {"type", "bit"}},
                  {{"name", "dRate"}, {"type", "float"}},
                  {{"name", "dtWhen"}, {"type", "datetime"}},
                  {{"name", "sName"}, {"type", "nvarchar"}},
                  {{"name", "ddAuthorisationGültigVon"}, {"type", "nvarchar"}}};
  json rows = {
      {2147483647, 9000000000LL, true, 1.5, json{{"datetime", "2024-01-02 03:04:05.677"}},
       "Größe €",
       "A\xF0\x9D\x84\x9E"
       "B"},
      {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
      {-3, -9000000000LL, false, -0.25, json{{"datetime", "1900-01-01 00:00:00"}}, "", long_text}};
  Start(Script("SELECT * FROM tTyped", {{{"columns", columns}, {"rows", rows}}}));
  ResultSet r = session_->Query("SELECT * FROM tTyped");
  EXPECT_EQ(r.columns, (Lines{"lId", "lBig", "bFlag", "dRate", "dtWhen", "sName",
                              "ddAuthorisationGültigVon"}));
  const SqlValue null = SqlValue::Null();
  EXPECT_EQ(r.rows, (Rows{{SqlValue::Int(2147483647), SqlValue::Int(9000000000LL), SqlValue::Int(1),
                           SqlValue::Real(1.5), SqlValue::Date("2024-01-02 03:04:05.677"),
                           SqlValue::Text("Größe €"),
                           SqlValue::Text("A\xF0\x9D\x84\x9E"
                                          "B")},
                          {null, null, null, null, null, null, null},
                          {SqlValue::Int(-3), SqlValue::Int(-9000000000LL), SqlValue::Int(0),
                           SqlValue::Real(-0.25), SqlValue::Date("1900-01-01 00:00:00.000"),
                           SqlValue::Text(""), SqlValue::Text(long_text)}}));
}

// The declared types of SQL Server's columns as TDS 7.4 sends them: char and varchar in the
// collation's code page, money, decimal, smallint, date and uniqueidentifier.
TEST_F(TdsTest, ReadsEveryDeclaredType) {
  json columns = {{{"name", "sCode"}, {"type", "varchar"}, {"length", 20}},
                  {{"name", "sKey"}, {"type", "char"}, {"length", 4}},
                  {{"name", "cAmount"}, {"type", "money"}},
                  {{"name", "dRate"}, {"type", "decimal"}, {"precision", 10}, {"scale", 3}},
                  {{"name", "iSmall"}, {"type", "smallint"}},
                  {{"name", "dDay"}, {"type", "date"}},
                  {{"name", "gId"}, {"type", "uniqueidentifier"}}};
  json rows = {{"Größe", "ab", "12.25", "-1234.567", -32768, "2024-02-29",
                "6F9619FF-8B86-D011-B42D-00C04FC964FF"},
               {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
               {"", "abcd", "-922337203685477.5808", "0.001", 32767, "0001-01-01",
                "00000000-0000-0000-0000-000000000001"}};
  Start(Script("SELECT * FROM tDeclared", {{{"columns", columns}, {"rows", rows}}}));
  ResultSet r = session_->Query("SELECT * FROM tDeclared");
  EXPECT_EQ(r.columns, (Lines{"sCode", "sKey", "cAmount", "dRate", "iSmall", "dDay", "gId"}));
  const SqlValue null = SqlValue::Null();
  EXPECT_EQ(r.rows, (Rows{{SqlValue::Text("Größe"), SqlValue::Text("ab  "), SqlValue::Real(12.25),
                           SqlValue::Real(-1234.567), SqlValue::Int(-32768),
                           SqlValue::Date("2024-02-29 00:00:00.000"),
                           SqlValue::Text("6F9619FF-8B86-D011-B42D-00C04FC964FF")},
                          {null, null, null, null, null, null, null},
                          {SqlValue::Text(""), SqlValue::Text("abcd"),
                           SqlValue::Real(-922337203685477.5808), SqlValue::Real(0.001),
                           SqlValue::Int(32767), SqlValue::Date("0001-01-01 00:00:00.000"),
                           SqlValue::Text("00000000-0000-0000-0000-000000000001")}}));
}

// Encryption: a server that offers it (a throwaway self-signed certificate) and FreeTDS's
// Encryption setting. "require" puts the whole session under TLS, "request" (FreeTDS's own
// default) the login packet only where the server has encryption off, "off" nothing; the
// handshake travels in PRELOGIN packets. The session then runs as without TLS.
TEST_F(TdsTest, EncryptedSessionsWhereTheServerOffersIt) {
  const json reply = {
      {{"columns", {{{"name", "sName"}, {"type", "nvarchar"}}}}, {"rows", {{"Größe €"}}}}};
  const std::vector<std::pair<std::string, Lines>> cases = {
      {"require", {"tls: full TLSv1.2"}}, {"request", {"tls: login TLSv1.2"}}, {"off", {}}};
  ScriptedTdsServer server(Script("SELECT sName FROM t", reply), TransactionMode::Autocommit, true);
  int conn = 0;
  for (const auto& [setting, tls] : cases) {
    SCOPED_TRACE(setting);
    {
      OdbcSession session(server.ConnectionString(";Encryption=" + setting));
      EXPECT_EQ(session.Query("SELECT sName FROM t").rows, (Rows{{SqlValue::Text("Größe €")}}));
    }
    ++conn;
    Lines expected = tls;
    expected.push_back(kSetup);
    expected.push_back("batch: SELECT sName FROM t");
    EXPECT_EQ(server.Conversation(conn), expected);
  }
}

// The drain reads from the driver's own library: found by the file name the driver reports, or,
// where that name is not the loaded one, as the only loaded library with a driver's functions.
TEST_F(TdsTest, DriverLibraryIsFoundByNameOrByItsFunctions) {
  Start("{}");  // FreeTDS is loaded now
  if (dbu::testing::UnderWine()) {
    // The driver is no module of this process there, and the driver manager (odbc32.dll, which
    // exports the same functions) is never taken for it.
    EXPECT_EQ(LoadedDriverLibrary("libtdsodbc.so"), "");
    EXPECT_EQ(LoadedDriverLibrary(""), "");
    return;
  }
  const std::string by_name = LoadedDriverLibrary("libtdsodbc.so");
  EXPECT_TRUE(by_name.ends_with("/libtdsodbc.so")) << by_name;
  EXPECT_EQ(LoadedDriverLibrary("libdbu-no-such-driver.so"), by_name);
  EXPECT_EQ(LoadedDriverLibrary(""), by_name);
}

TEST_F(TdsTest, QueryAnswersTheFirstResultSetAndDrainsTheRest) {
  json one = {{{"name", "lId"}, {"type", "int"}}};
  Start(json{{"rules",
              {{{"batch", "SELECT lId FROM t"},
                {"reply",
                 {Count(3),
                  {{"columns", one}, {"rows", {{1}, {2}, {3}}}},
                  {{"columns", one}, {"rows", {{99}}}},
                  Print("danach")}}},
               {{"batch", "DELETE FROM t"}, {"reply", Reply(Count(0))}}}}}
            .dump());
  ResultSet r = session_->Query("SELECT lId FROM t", 2);
  EXPECT_EQ(r.columns, Lines{"lId"});
  EXPECT_EQ(r.rows, (Rows{{SqlValue::Int(1)}, {SqlValue::Int(2)}}));
  EXPECT_EQ(Show(session_->LastMessages()),
            Lines{"info 0 01000 line 1: [FreeTDS][SQL Server]danach"});
  ResultSet none = session_->Query("DELETE FROM t");
  EXPECT_TRUE(none.columns.empty());
  EXPECT_TRUE(none.rows.empty());
  EXPECT_EQ(server_->Conversation(),
            (Lines{kSetup, "batch: SELECT lId FROM t", "batch: DELETE FROM t"}));
}

// A procedure's first result set is the query's answer; what follows it is drained.
TEST_F(TdsTest, QueryReadsTheRowsOfAProcedure) {
  json one = {{{"name", "lId"}, {"type", "int"}}};
  Start(Script("EXEC dbo.spRows", {Proc({Print("vorher"),
                                         {{"columns", one}, {"rows", {{1}, {2}}}},
                                         {{"columns", one}, {"rows", {{99}}}},
                                         Print("nachher")},
                                        1)}));
  ResultSet r = session_->Query("EXEC dbo.spRows");
  EXPECT_EQ(r.columns, Lines{"lId"});
  EXPECT_EQ(r.rows, (Rows{{SqlValue::Int(1)}, {SqlValue::Int(2)}}));
  EXPECT_EQ(Show(session_->LastMessages()),
            (Lines{"info 0 01000 line 1: [FreeTDS][SQL Server]vorher",
                   "info 0 01000 line 1: [FreeTDS][SQL Server]nachher"}));
  EXPECT_EQ(session_->Query("SELECT @@TRANCOUNT").rows, (Rows{{SqlValue::Int(0)}}));
}

TEST_F(TdsTest, BlankOrInvalidTextIsNotSent) {
  Start("{}");
  for (const std::string text : {"", " ", "\t\r\n ", "\f\v"}) {
    EXPECT_EQ(ErrorOf([&] { session_->Execute(text); }),
              "-2147217908||0|Command text was not set for the command object.");
    EXPECT_EQ(ErrorOf([&] { session_->Query(text); }),
              "-2147217908||0|Command text was not set for the command object.");
  }
  EXPECT_EQ(ErrorOf([&] {
              session_->Execute(
                  "INSERT INTO t VALUES ('Gr\xF6\xDF"
                  "e')");
            }),
            "-2147217900||0|SQL text not sent: text is not valid UTF-8 at byte 25");
  EXPECT_EQ(server_->Conversation(), Lines{kSetup});
}

size_t OpenDescriptors() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

TEST_F(TdsTest, HandlesAndSocketsAreReleasedOnEveryPath) {
  if (dbu::os::ThisSystem() == dbu::os::System::kWindows) {
    GTEST_SKIP() << "counts the descriptors in /proc/self/fd: Windows has none, and under wine "
                    "they are the wine process's, whose own (a connection to its server per "
                    "thread) come and go";
  }
  Start(json{
      {"rules",
       {{{"batch", "SELECT x"}, {"reply", Reply(Error(208, 16, "Invalid object name 'x'.", true))}},
        {{"batch", "UPDATE t SET a = 1"}, {"reply", Reply(Count(1))}}}}}
            .dump());
  session_.reset();
  const size_t before = OpenDescriptors();
  for (int i = 0; i < 10; ++i) {
    OdbcSession s(server_->ConnectionString());
    EXPECT_NE(ErrorOf([&] { s.Query("SELECT x"); }), "");
    s.BeginTransaction();
    s.RollbackTransaction();
    OdbcSession left_open(server_->ConnectionString());
    left_open.BeginTransaction();  // ended by the destructor
    left_open.Execute("UPDATE t SET a = 1");
  }
  EXPECT_EQ(OpenDescriptors(), before);
}

// ---------------------------------------------------------------------------------------------
// Transactions in T-SQL, autocommit on: the same on every driver.

const std::string kBegin = "batch: " + OdbcSession::BeginSql();
const std::string kCommit = "batch: " + OdbcSession::CommitSql("");
const std::string kRollback = "batch: " + OdbcSession::RollbackSql();

TEST_F(TdsTest, CommitChecksTheTransactionCountThenEndsTheTransaction) {
  EXPECT_EQ(OdbcSession::BeginSql(), "BEGIN TRANSACTION;");
  EXPECT_EQ(OdbcSession::CommitSql(""),
            "DECLARE @trancount int = @@TRANCOUNT, @lock nvarchar(32) = NULL; IF @trancount = 1 "
            "COMMIT TRANSACTION; IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION; SELECT @trancount AS "
            "trancount, @lock AS lock_mode;");
  EXPECT_EQ(OdbcSession::CommitSql("it's"),
            "DECLARE @trancount int = @@TRANCOUNT, @lock nvarchar(32) = APPLOCK_MODE('public', "
            "N'it''s', 'Session'); IF @trancount = 1 AND @lock = N'Exclusive' COMMIT "
            "TRANSACTION; IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION; SELECT @trancount AS "
            "trancount, @lock AS lock_mode;");
  EXPECT_EQ(OdbcSession::RollbackSql(), "IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION;");

  Start(Script("UPDATE t SET a = 1", {Count(1)}));
  session_->BeginTransaction();
  session_->Execute("UPDATE t SET a = 1");
  session_->CommitTransaction();
  EXPECT_EQ(server_->Conversation(), (Lines{kSetup, kBegin, "batch: UPDATE t SET a = 1", kCommit}));
  // The batches ran inside the transaction the server opened; nothing is open after the commit.
  auto received = server_->Received();
  ASSERT_EQ(received.size(), 5u);
  EXPECT_EQ(received[2].transaction, 0);
  EXPECT_NE(received[3].transaction, 0);
  EXPECT_EQ(received[3].text, "UPDATE t SET a = 1");
  EXPECT_EQ(session_->Query("SELECT @@TRANCOUNT").rows, (Rows{{SqlValue::Int(0)}}));
}

TEST_F(TdsTest, RollbackEndsTheTransaction) {
  Start(Script("UPDATE t SET a = 1", {Count(1)}));
  session_->BeginTransaction();
  session_->Execute("UPDATE t SET a = 1");
  session_->RollbackTransaction();
  session_->RollbackTransaction();  // none open: nothing happens
  EXPECT_EQ(server_->Conversation(),
            (Lines{kSetup, kBegin, "batch: UPDATE t SET a = 1", kRollback}));
  EXPECT_EQ(session_->Query("SELECT @@TRANCOUNT").rows, (Rows{{SqlValue::Int(0)}}));
}

TEST_F(TdsTest, SessionEndingInsideATransactionRollsBackFirst) {
  Start(Script("UPDATE t SET a = 1", Count(1)));
  session_->BeginTransaction();
  session_->Execute("UPDATE t SET a = 1");
  session_.reset();
  EXPECT_EQ(server_->Conversation(),
            (Lines{kSetup, kBegin, "batch: UPDATE t SET a = 1", kRollback}));
}

// A batch of the transaction that begins, commits or rolls back a transaction of its own: the
// commit finds a count other than 1, rolls back whatever is open, and fails. A script that rolls
// back and then writes must not have its later writes committed.
struct TranCountCase {
  const char* name;
  Lines batches;       // run inside the transaction (the server's built-in answers or "done")
  json commit_answer;  // a rule for the commit batch; null: the server's own answer
  std::string error;
};

void PrintTo(const TranCountCase& c, std::ostream* os) {
  *os << c.name;
}

// Each case also runs against a server whose sessions begin in implicit transaction mode (as
// Microsoft's driver with autocommit off, or a server's "user options"): the session's set-up
// turns it off, so the count is the same there.
class TranCountTest
    : public TdsTest,
      public ::testing::WithParamInterface<std::tuple<TranCountCase, TransactionMode>> {};

TEST_P(TranCountTest, AnUnexpectedCountRollsBack) {
  const auto& [c, mode] = GetParam();
  json rules = {{{"batch", "UPDATE t SET a = 1"}, {"reply", Reply(Count(1))}}};
  if (!c.commit_answer.is_null()) {
    rules.push_back(
        {{"batch", OdbcSession::CommitSql("")}, {"reply", Reply(c.commit_answer)}, {"once", true}});
  }
  Start(json{{"rules", rules}}.dump(), {}, mode);
  session_->BeginTransaction();
  for (const auto& batch : c.batches) session_->Execute(batch);
  EXPECT_EQ(ErrorOf([&] { session_->CommitTransaction(); }), c.error);
  Lines expected = {kSetup, kBegin};
  for (const auto& batch : c.batches) expected.push_back("batch: " + batch);
  // The commit batch has rolled back what was open; the session makes sure once more.
  expected.push_back(kCommit);
  expected.push_back(kRollback);
  EXPECT_EQ(server_->Conversation(), expected);
  // Nothing is left open, and the session can begin the next transaction.
  EXPECT_EQ(session_->Query("SELECT @@TRANCOUNT").rows, (Rows{{SqlValue::Int(0)}}));
  session_->BeginTransaction();
  session_->RollbackTransaction();
}

std::string ModeName(TransactionMode mode) {
  return mode == TransactionMode::Implicit ? "ImplicitTransactions" : "Autocommit";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TranCountTest,
    ::testing::Combine(
        ::testing::Values(
            TranCountCase{
                "RolledBackThenWrote",
                {"ROLLBACK TRANSACTION", "UPDATE t SET a = 1"},
                nullptr,
                "-2147217900||0|cannot commit: the server reports @@TRANCOUNT 0 where this "
                "session opened one transaction (a batch began or ended a transaction of its "
                "own); the transaction was rolled back"},
            TranCountCase{
                "Committed",
                {"UPDATE t SET a = 1", "COMMIT"},
                nullptr,
                "-2147217900||0|cannot commit: the server reports @@TRANCOUNT 0 where this "
                "session opened one transaction (a batch began or ended a transaction of its "
                "own); the transaction was rolled back"},
            TranCountCase{
                "BeganAnother",
                {"BEGIN TRANSACTION", "UPDATE t SET a = 1"},
                nullptr,
                "-2147217900||0|cannot commit: the server reports @@TRANCOUNT 2 where this "
                "session opened one transaction (a batch began or ended a transaction of its "
                "own); the transaction was rolled back"},
            TranCountCase{
                "None",
                {"UPDATE t SET a = 1"},
                {{{"columns", {{{"name", "trancount"}, {"type", "int"}}}},
                  {"rows", json::array()}}},
                "-2147217900||0|cannot commit: the server reports @@TRANCOUNT (none) where "
                "this session opened one transaction (a batch began or ended a transaction "
                "of its own); the transaction was rolled back"},
            TranCountCase{"Refused",
                          {"UPDATE t SET a = 1"},
                          {Error(3998, 16, "Uncommittable transaction.", true)},
                          "-2147217900|42000|3998|the server refused the commit: [FreeTDS][SQL "
                          "Server]Uncommittable transaction. (SQLSTATE 42000, native 3998); the "
                          "transaction was rolled back"}),
        ::testing::Values(TransactionMode::Autocommit, TransactionMode::Implicit)),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + "_" + ModeName(std::get<1>(info.param));
    });

// The database service's transactions in both modes: a batch that touches no table commits like
// one that writes, and every request carries the descriptor of the transaction it runs in (the
// server refuses a stale one).
class TransactionModeTest : public TdsTest,
                            public ::testing::WithParamInterface<TransactionMode> {};

TEST_P(TransactionModeTest, ServiceTransactionsCommitWithOrWithoutTables) {
  Start(json{{"rules",
              {{{"batch", "PRINT 'keine Tabelle'"}, {"reply", Reply(Print("keine Tabelle"))}},
               {{"batch", "UPDATE t SET a = 1"}, {"reply", Reply(Count(1))}}}}}
            .dump(),
        {}, GetParam());
  SessionDBUService service(session_, "/tmp");
  service.gExecute("PRINT 'keine Tabelle'");
  service.gExecute("UPDATE t SET a = 1");
  EXPECT_EQ(session_->Query("SELECT @@TRANCOUNT").rows, (Rows{{SqlValue::Int(0)}}));
  std::vector<std::string> seen;
  for (const auto& r : server_->Received()) {
    if (r.kind != "login") seen.push_back(std::to_string(r.transaction) + " " + r.text);
  }
  const std::string setup = kSetup.substr(7);
  EXPECT_EQ(seen, (Lines{"0 " + setup, "0 " + OdbcSession::BeginSql(), "1 PRINT 'keine Tabelle'",
                         "1 " + OdbcSession::CommitSql(""), "0 " + OdbcSession::BeginSql(),
                         "2 UPDATE t SET a = 1", "2 " + OdbcSession::CommitSql(""),
                         "0 SELECT @@TRANCOUNT"}));
}

INSTANTIATE_TEST_SUITE_P(Modes, TransactionModeTest,
                         ::testing::Values(TransactionMode::Autocommit, TransactionMode::Implicit),
                         [](const auto& info) { return ModeName(info.param); });

// The case the SQL Server suite runs (odbc_tests MssqlOdbcTest.*), here on the SQLite backend in
// both of the server's transaction modes.
class TransactionCaseTest : public TdsTest,
                            public ::testing::WithParamInterface<TransactionMode> {};

TEST_P(TransactionCaseTest, TransactionsWithoutTablesAndAScriptsOwnRollback) {
  dbu::testing::TempDir dir;
  Start(json{{"backend", dbu::testing::SqliteBackend((dir / "tran.db").string())}}.dump(), {},
        GetParam());
  dbu::testing::TransactionsWithoutTablesAndAScriptsOwnRollback(*session_,
                                                                server_->ConnectionString());
  session_.reset();
  server_.reset();
}

INSTANTIATE_TEST_SUITE_P(Modes, TransactionCaseTest,
                         ::testing::Values(TransactionMode::Autocommit, TransactionMode::Implicit),
                         [](const auto& info) { return ModeName(info.param); });

// Implicit mode is real on that server: with it switched on again, a write opens a transaction
// by itself, and BEGIN TRANSACTION opens two, so the commit refuses; this is why the set-up
// switches it off.
TEST_F(TdsTest, ImplicitTransactionsOpenAtTheFirstTableAndCountTwiceWithBegin) {
  Start(Script("UPDATE t SET a = 1", Count(1)), {}, TransactionMode::Implicit);
  session_->Execute("SET IMPLICIT_TRANSACTIONS ON");
  EXPECT_EQ(session_->Query("SELECT @@TRANCOUNT").rows, (Rows{{SqlValue::Int(0)}}));
  session_->Execute("UPDATE t SET a = 1");
  EXPECT_EQ(session_->Query("SELECT @@TRANCOUNT").rows, (Rows{{SqlValue::Int(1)}}));
  session_->Execute("ROLLBACK");
  session_->BeginTransaction();
  EXPECT_EQ(ErrorOf([&] { session_->CommitTransaction(); }),
            "-2147217900||0|cannot commit: the server reports @@TRANCOUNT 2 where this session "
            "opened one transaction (a batch began or ended a transaction of its own); the "
            "transaction was rolled back");
  EXPECT_EQ(session_->Query("SELECT @@TRANCOUNT").rows, (Rows{{SqlValue::Int(0)}}));
}

TEST_F(TdsTest, ConnectionLostDuringTheCommitLeavesTheOutcomeUnknown) {
  if (dbu::testing::UnderWine()) GTEST_SKIP() << kDriverBehindWine;
  Start(json{
      {"rules", {{{"batch", OdbcSession::CommitSql("")}, {"reply", Reply(json{{"drop", true}})}}}}}
            .dump());
  session_->BeginTransaction();
  EXPECT_EQ(ErrorOf([&] { session_->CommitTransaction(); }),
            "-2147217900|01000|20017|the connection to the server was lost while committing; "
            "whether the transaction was committed is unknown; run update again, it continues "
            "from the version the database records: [FreeTDS][SQL Server]Unexpected EOF from the "
            "server (SQLSTATE 01000, native 20017); [FreeTDS][SQL Server]Unknown error (SQLSTATE "
            "HY000, native 0)");
  EXPECT_EQ(server_->Conversation(), (Lines{kSetup, kBegin, kCommit}));
}

// A deadlock victim: the server has rolled the transaction back; the user runs update again.
TEST_F(TdsTest, DeadlockVictimIsToldToRunAgain) {
  const std::string batch = "UPDATE t SET a = 1";
  Start(Script(batch, Error(1205, 13,
                            "Transaction (Process ID 52) was deadlocked on lock resources with "
                            "another process and has been chosen as the deadlock victim. Rerun "
                            "the transaction.",
                            true)));
  session_->BeginTransaction();
  EXPECT_EQ(ErrorOf([&] { session_->Execute(batch); }),
            "-2147217900|42000|1205|deadlock: the server chose this session's work as the victim "
            "and rolled the transaction back; run update again: [FreeTDS][SQL Server]Transaction "
            "(Process ID 52) was deadlocked on lock resources with another process and has been "
            "chosen as the deadlock victim. Rerun the transaction. (SQLSTATE 42000, native "
            "1205)");
  session_->RollbackTransaction();
  EXPECT_EQ(ErrorOf([&] { session_->Execute(batch); }),
            "-2147217900|42000|1205|deadlock: the server chose this session's work as the victim "
            "and stopped the batch; run update again: [FreeTDS][SQL Server]Transaction (Process "
            "ID 52) was deadlocked on lock resources with another process and has been chosen as "
            "the deadlock victim. Rerun the transaction. (SQLSTATE 42000, native 1205)");
  EXPECT_EQ(server_->Conversation(),
            (Lines{kSetup, kBegin, "batch: " + batch, kRollback, "batch: " + batch}));
}

TEST_F(TdsTest, TransactionsDoNotNest) {
  Start("{}");
  EXPECT_EQ(ErrorOf([&] { session_->CommitTransaction(); }),
            "-2147217900||0|cannot commit: no transaction is open");
  session_->BeginTransaction();
  EXPECT_EQ(ErrorOf([&] { session_->BeginTransaction(); }),
            "-2147217900||0|cannot begin a transaction: one is open already (transactions do not "
            "nest)");
  session_->RollbackTransaction();
  EXPECT_EQ(server_->Conversation(), (Lines{kSetup, kBegin, kRollback}));
}

// ---------------------------------------------------------------------------------------------
// A lock timeout through the database service: the batch is rolled back and the error says what
// waited.

TEST_F(TdsTest, LockTimeoutRollsTheBatchBackAndNamesTheStatement) {
  const std::string batch =
      "UPDATE tSysMavoKeys SET lNext = lNext + 1\r\nUPDATE dbo.tAuftrag SET dlStatus = 60 WHERE "
      "dlStatus = 10";
  Start(Script(batch,
               {Count(1), Error(1222, 16, "Lock request time out period exceeded.", true, 2)}));
  SessionDBUService service(session_, "/tmp");
  try {
    service.gExecute(batch);
    ADD_FAILURE() << "";
  } catch (const rt::RuntimeError& e) {
    EXPECT_EQ(e.lNumber, kErrStatementRefused);
    EXPECT_EQ(e.sSource, "DBUService.gExecute");
    EXPECT_EQ(e.sDescription,
              "lock timeout: the statement at line 2 of the batch (UPDATE dbo.tAuftrag SET "
              "dlStatus = 60 WHERE dlStatus = 10) waited longer than 30 s for a lock held by "
              "another session and was stopped; the transaction was rolled back: [FreeTDS][SQL "
              "Server]Lock request time out period exceeded. (SQLSTATE 42000, native 1222)");
  }
  EXPECT_EQ(server_->Conversation(), (Lines{kSetup, kBegin, "batch: " + batch, kRollback}));
}

// ---------------------------------------------------------------------------------------------
// The update lock.

json LockAnswer(int result) {
  return {{{"columns", {{{"name", "result"}, {"type", "int"}}}}, {"rows", {{result}}}}};
}

struct LockCase {
  const char* name;
  int result;
  std::string outcome;  // "granted", "held elsewhere" or the error
};

void PrintTo(const LockCase& c, std::ostream* os) {
  *os << c.name;
}

class AppLockTest : public TdsTest, public ::testing::WithParamInterface<LockCase> {};

TEST_P(AppLockTest, AnswersEveryResultOfTheServer) {
  const std::string acquire = OdbcAppLock::AcquireSql(kUpdateLockResource);
  const std::string release = OdbcAppLock::ReleaseSql(kUpdateLockResource);
  Start(json{{"rules",
              {{{"batch", acquire}, {"reply", Reply(LockAnswer(GetParam().result))}},
               {{"batch", release}, {"reply", Reply(json{{"done", true}})}}}}}
            .dump());
  std::string outcome;
  try {
    auto lock = OdbcAppLock::TryAcquire(session_);
    outcome = lock ? "granted" : "held elsewhere";
  } catch (const SessionError& e) {
    outcome = e.what();
  }
  EXPECT_EQ(outcome, GetParam().outcome);
  Lines expected = {kSetup, "batch: " + acquire};
  if (outcome == "granted") expected.push_back("batch: " + release);
  EXPECT_EQ(server_->Conversation(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AppLockTest,
    ::testing::Values(
        LockCase{"Granted", 0, "granted"}, LockCase{"GrantedAfterWaiting", 1, "granted"},
        LockCase{"HeldElsewhere", -1, "held elsewhere"},
        LockCase{"Cancelled", -2,
                 "sp_getapplock refused the lock \"dbupdate\": the request was cancelled "
                 "(result -2)"},
        LockCase{"DeadlockVictim", -3,
                 "sp_getapplock refused the lock \"dbupdate\": the request was chosen as a "
                 "deadlock victim (result -3)"},
        LockCase{"Invalid", -999,
                 "sp_getapplock refused the lock \"dbupdate\": the request was invalid (result "
                 "-999)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TdsTest, LockKeepsItsConnectionUntilReleased) {
  const std::string acquire = OdbcAppLock::AcquireSql(kUpdateLockResource);
  const std::string release = OdbcAppLock::ReleaseSql(kUpdateLockResource);
  Start(json{{"rules",
              {{{"batch", acquire}, {"reply", Reply(LockAnswer(0))}},
               {{"batch", release}, {"reply", Reply(json{{"done", true}})}}}}}
            .dump());
  auto lock = OdbcAppLock::TryAcquire(session_);
  ASSERT_NE(lock, nullptr);
  // The host lets go of its session first; the lock still releases on the same connection.
  session_.reset();
  lock.reset();
  EXPECT_EQ(server_->Conversation(), (Lines{kSetup, "batch: " + acquire, "batch: " + release}));
}

// Every commit while the update lock lives checks that the session still holds it: a driver
// that re-established a broken connection by itself has a new session without the lock, and
// committing there could run beside another update.
TEST_F(TdsTest, CommitRequiresTheUpdateLockWhileItLives) {
  const std::string acquire = OdbcAppLock::AcquireSql(kUpdateLockResource);
  const std::string release = OdbcAppLock::ReleaseSql(kUpdateLockResource);
  const std::string commit = "batch: " + OdbcSession::CommitSql(kUpdateLockResource);
  Start(json{{"rules",
              {{{"batch", acquire}, {"reply", Reply(LockAnswer(0))}},
               {{"batch", release}, {"reply", Reply(json{{"done", true}})}},
               {{"batch", "UPDATE t SET a = 1"}, {"reply", Reply(Count(1))}},
               {{"batch", "UPDATE t SET a = 2"},
                {"reply", Reply({json{{"lose_locks", true}}, Count(1)})}}}}}
            .dump());
  auto lock = OdbcAppLock::TryAcquire(session_);
  ASSERT_NE(lock, nullptr);
  session_->BeginTransaction();
  session_->Execute("UPDATE t SET a = 1");
  session_->CommitTransaction();  // held: committed
  session_->BeginTransaction();
  session_->Execute("UPDATE t SET a = 2");  // the connection was reset underneath
  EXPECT_EQ(ErrorOf([&] { session_->CommitTransaction(); }),
            "-2147217900||0|cannot commit: this session no longer holds the update lock "
            "\"dbupdate\" (the server reports NoLock; the connection was probably reset), so "
            "another update may be running; the transaction was rolled back");
  EXPECT_EQ(session_->Query("SELECT @@TRANCOUNT").rows, (Rows{{SqlValue::Int(0)}}));
  lock.reset();
  // Without the lock, commits check the count alone.
  session_->BeginTransaction();
  session_->CommitTransaction();
  EXPECT_EQ(server_->Conversation(),
            (Lines{kSetup, "batch: " + acquire, kBegin, "batch: UPDATE t SET a = 1", commit, kBegin,
                   "batch: UPDATE t SET a = 2", commit, kRollback, "batch: SELECT @@TRANCOUNT",
                   "batch: " + release, kBegin, kCommit}));
}

TEST(OdbcAppLockText, ResourceNameIsAQuotedLiteral) {
  EXPECT_EQ(OdbcAppLock::AcquireSql("it's"),
            "DECLARE @result int; EXEC @result = sp_getapplock @Resource = N'it''s', @LockMode = "
            "'Exclusive', @LockOwner = 'Session', @LockTimeout = 0; SELECT @result AS result;");
  EXPECT_EQ(OdbcAppLock::ReleaseSql("it's; DROP TABLE x"),
            "EXEC sp_releaseapplock @Resource = N'it''s; DROP TABLE x', @LockOwner = 'Session';");
}

}  // namespace
}  // namespace dbu::platform
