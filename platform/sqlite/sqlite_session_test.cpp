// Behaviour of the SQLite session: T-SQL statements -> effects, typed rows, errors, trace.
#include "platform/sqlite/sqlite_session.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testing/session_rows.h"
#include "testing/temp_dir.h"

namespace dbu::platform {
namespace {

using testing::Rows;
using testing::Show;

// One parameterised case. Its batches run in order on a fresh in-memory session, and then its
// query's rows must equal `rows`. Each row is one string from testing::Rows, with values joined by
// '|' and NULL written as "NULL", as in "kept|three|7|NULL".
struct EffectCase {
  const char* name;
  std::vector<std::string> batches;  // run in order with Execute
  const char* query;
  std::vector<std::string> rows;
};

// Worked traces from the cases below. In IfElseWithBlocksAndWhile, @i=1 inserts, 2 continues, 3
// inserts and 4 breaks, so the IF adds 100, giving 1, 3, 100. In
// ProcedureWithOutputDefaultsAndReturn, 41 becomes 42 with @rc 7, then the positional EXEC with
// lowercase 'einstellungen' still matches and makes 43. In TopInSubqueryAndOuter, the inner TOP
// (2) DESC picks 4 and 3, and the outer TOP 1 ascending gives 3. In StringFunctions, LEN drops
// trailing blanks, LEN and RIGHT count characters rather than bytes, and CHARINDEX and REPLACE
// ignore case.
const EffectCase kEffects[] = {
    {"IfNotExistsColumnAddsOnce",
     {"CREATE TABLE [dbo].[tElsterBRM]([idElsterBRM] [int] IDENTITY(1,1) NOT NULL, [flPerson] "
      "[int] NULL, "
      "CONSTRAINT [PK_tElsterBRM] PRIMARY KEY CLUSTERED ([idElsterBRM] ASC)) ON [PRIMARY]",
      "IF NOT EXISTS (SELECT * FROM sys.columns WHERE object_id = OBJECT_ID(N'[dbo].[tElsterBRM]') "
      "AND "
      "name = N'ddAuthorisationSignatureDateAtt')\r\n"
      "ALTER TABLE [dbo].[tElsterBRM] ADD [ddAuthorisationSignatureDateAtt] [datetime] NULL",
      "IF NOT EXISTS (SELECT * FROM sys.columns WHERE object_id = OBJECT_ID(N'[dbo].[tElsterBRM]') "
      "AND "
      "name = N'ddAuthorisationSignatureDateAtt')\r\n"
      "ALTER TABLE [dbo].[tElsterBRM] ADD [ddAuthorisationSignatureDateAtt] [datetime] NULL"},
     "SELECT name, system_type_id, is_nullable, is_identity FROM sys.columns "
     "WHERE object_id = OBJECT_ID('tElsterBRM') ORDER BY column_id",
     {"idElsterBRM|56|0|1", "flPerson|56|1|0", "ddAuthorisationSignatureDateAtt|61|1|0"}},
    {"SyscolumnsJoinSysobjects",
     {"CREATE TABLE Rechnung_v4 (Re_Id int NOT NULL, Mit_Kurzname varchar(50) NULL)"},
     "SELECT c.name, c.length FROM syscolumns c INNER JOIN sysobjects o ON o.id = c.id "
     "WHERE o.name = 'rechnung_v4' AND o.xtype = 'U' ORDER BY c.colid",
     {"Re_Id|4", "Mit_Kurzname|50"}},
    {"ViewDroppedAndCreatedUnderGuard",
     {"CREATE TABLE t (a int NOT NULL, b int NULL)", "INSERT INTO t (a, b) VALUES (1, 10), (2, 20)",
      "IF EXISTS (SELECT * FROM sysobjects WHERE name = 'v' AND type = 'V') DROP VIEW v",
      "CREATE VIEW v AS SELECT a FROM t",
      "IF EXISTS (SELECT * FROM sysobjects WHERE name = 'v' AND type = 'V') DROP VIEW v",
      "CREATE VIEW [dbo].[v] AS SELECT a, b FROM [dbo].[t] WHERE b > 10"},
     "SELECT a, b, OBJECTPROPERTY(OBJECT_ID('v'), 'IsView') FROM v",
     {"2|20|1"}},
    {"IndexDroppedAndCreatedUnderGuard",
     {"CREATE TABLE KTX_Taxonomie (Id int NOT NULL, ParentId int NULL, KTXKey varchar(20) NULL)",
      "IF EXISTS (SELECT * FROM sys.indexes WHERE name = N'UD_IDX_KTX' AND object_id = "
      "OBJECT_ID(N'[dbo].[KTX_Taxonomie]')) DROP INDEX [UD_IDX_KTX] ON [dbo].[KTX_Taxonomie]",
      "CREATE NONCLUSTERED INDEX [UD_IDX_KTX] ON [dbo].[KTX_Taxonomie] ([Id] ASC, [ParentId] ASC) "
      "INCLUDE ([KTXKey]) WITH (SORT_IN_TEMPDB = OFF, DROP_EXISTING = OFF) ON [PRIMARY]",
      "IF EXISTS (SELECT * FROM sys.indexes WHERE name = N'UD_IDX_KTX' AND object_id = "
      "OBJECT_ID(N'[dbo].[KTX_Taxonomie]')) DROP INDEX [UD_IDX_KTX] ON [dbo].[KTX_Taxonomie]",
      "CREATE NONCLUSTERED INDEX [UD_IDX_KTX] ON [dbo].[KTX_Taxonomie] ([Id] ASC, [ParentId] ASC)"},
     "SELECT name, is_unique, is_primary_key FROM sys.indexes WHERE object_id = "
     "OBJECT_ID('KTX_Taxonomie')",
     {"UD_IDX_KTX|0|0"}},
    {"DeclareSetAndSelectAssign",
     {"CREATE TABLE t (k int NOT NULL, v varchar(10) NULL)",
      "INSERT INTO t VALUES (1, 'one'), (2, 'two'), (3, 'three')",
      "DECLARE @none varchar(10), @last varchar(10), @n int = 5, @unset int\n"
      "SET @none = 'kept'\n"
      "SELECT @none = v FROM t WHERE k = 99\n"
      "SELECT @last = v FROM t ORDER BY k\n"
      "SET @n += 2\n"
      "CREATE TABLE r (a varchar(10), b varchar(10), n int, u int)\n"
      "INSERT INTO r VALUES (@NONE, @Last, @n, @unset)"},
     "SELECT a, b, n, u FROM r",
     {"kept|three|7|NULL"}},
    {"VariableTakesDeclaredType",
     {"DECLARE @i int, @s varchar(3), @d datetime\n"
      "SET @i = '42'\nSET @s = 'abcdef'\nSET @d = '2021-02-03'\n"
      "CREATE TABLE r (i int, s varchar(10), d datetime)\nINSERT INTO r VALUES (@i, @s, @d)"},
     "SELECT i, s, d FROM r",
     {"42|abc|2021-02-03 00:00:00.000"}},
    {"IfElseWithBlocksAndWhile",
     {"CREATE TABLE r (n int)",
      "DECLARE @i int\nSET @i = 0\nWHILE @i < 5\nBEGIN\n  SET @i = @i + 1\n  IF @i = 2 CONTINUE\n"
      "  IF @i = 4 BREAK\n  INSERT INTO r VALUES (@i)\nEND\n"
      "IF @i = 4 BEGIN INSERT INTO r VALUES (100) END ELSE INSERT INTO r VALUES (-1)"},
     "SELECT n FROM r ORDER BY n",
     {"1", "3", "100"}},
    {"ProcedureWithOutputDefaultsAndReturn",
     {"CREATE TABLE tKeys (dcTable varchar(50) NOT NULL, dlLastId int NOT NULL)",
      "INSERT INTO tKeys VALUES ('Einstellungen', 41)",
      "CREATE PROCEDURE [dbo].[spMavo_get_id] @tablename varchar(50), @newid int OUTPUT, "
      "@bStartTrans bit = NULL\n"
      "AS\nBEGIN\n  SET NOCOUNT ON\n  UPDATE tKeys SET dlLastId = dlLastId + 1 WHERE dcTable = "
      "@tablename\n"
      "  SELECT @newid = dlLastId FROM tKeys WHERE dcTable = @tablename\n  RETURN 7\nEND",
      "DECLARE @id int, @rc int\n"
      "EXEC @rc = spMavo_get_id @tablename = N'Einstellungen', @newid = @id OUTPUT, @bStartTrans = "
      "NULL\n"
      "EXEC dbo.spMavo_get_id 'einstellungen', @id OUTPUT\n"
      "CREATE TABLE r (id int, rc int)\nINSERT INTO r VALUES (@id, @rc)"},
     "SELECT id, rc FROM r",
     {"43|7"}},
    {"TempTableLivesForTheConnection",
     {"CREATE TABLE #work (id int NOT NULL, name nvarchar(20) NULL)",
      "INSERT INTO #work (id, name) VALUES (1, N'a'), (2, N'b')",
      "IF OBJECT_ID('tempdb..#work') IS NOT NULL INSERT INTO #work VALUES (3, N'c')"},
     "SELECT COUNT(*), MAX(name) FROM #work",
     {"3|c"}},
    {"SelectIntoTempTable",
     {"CREATE TABLE t (a int)", "INSERT INTO t VALUES (5), (6)",
      "SELECT a INTO #copy FROM t WHERE a > 5"},
     "SELECT a FROM #copy",
     {"6"}},
    {"TopInSubqueryAndOuter",
     {"CREATE TABLE t (a int, g int)", "INSERT INTO t VALUES (1, 1), (2, 1), (3, 2), (4, 2)"},
     "SELECT TOP 1 a FROM t WHERE a IN (SELECT TOP (2) a FROM t ORDER BY a DESC) ORDER BY a",
     {"3"}},
    {"NLiteralsBracketsAndQuotes",
     {"CREATE TABLE [dbo].[tOdd Name] ([Order] int NOT NULL, [Text] nvarchar(100) NULL)",
      "INSERT INTO [dbo].[tOdd Name] ([Order], [Text]) VALUES (1, N'O''Brien -- not a comment "
      "[dbo].x /* no */')"},
     "SELECT [Order], [Text] FROM dbo.[tOdd Name] WHERE [Text] LIKE N'%o''brien%'",
     {"1|O'Brien -- not a comment [dbo].x /* no */"}},
    {"UmlautColumnName",
     {"CREATE TABLE tElsterBrm (id int NOT NULL, [ddAuthorisationGültigVon] datetime NULL)",
      "INSERT INTO tElsterBrm (id, ddAuthorisationGültigVon) VALUES (1, '2020-05-06 07:08:09')"},
     "SELECT ddAuthorisationGültigVon FROM tElsterBrm WHERE [ddAuthorisationGültigVon] IS NOT NULL",
     {"2020-05-06 07:08:09.000"}},
    {"UpdateFromOtherTable",
     {"CREATE TABLE tReminder (id int, dcReminderType varchar(20), dcApplicationData varchar(20), "
      "flClerkId int)",
      "CREATE TABLE tAuftrag (idAuftrag int, flMitarbeiter int, flRechnung int, diZustand int)",
      "INSERT INTO tReminder VALUES (1, 'Auftrag', '10', 5), (2, 'Auftrag', '11', 5), (3, 'Other', "
      "'10', 5)",
      "INSERT INTO tAuftrag VALUES (10, 7, NULL, 10), (11, 8, 99, 10)",
      "UPDATE tReminder SET tReminder.flClerkId = tAuftrag.flMitarbeiter FROM tAuftrag "
      "WHERE tAuftrag.idAuftrag = tReminder.dcApplicationData AND tReminder.dcReminderType = "
      "'AUFTRAG' "
      "AND tAuftrag.flRechnung IS NULL AND tAuftrag.diZustand < 50 AND tAuftrag.flMitarbeiter <> "
      "tReminder.flClerkId"},
     "SELECT id, flClerkId FROM tReminder ORDER BY id",
     {"1|7", "2|5", "3|5"}},
    {"StringFunctions",
     {},
     "SELECT CHARINDEX('b', 'abcb'), CHARINDEX('B', 'abcb', 3), CHARINDEX('x', 'abc'), LEN('ab  "
     "'), "
     "LEN(N'Gültig'), REPLACE('versusacht and 0)', 'VERSUSACHT', 'verursacht'), ISNULL(NULL, 'd'), "
     "LEFT('abcdef', 2), RIGHT(N'straße', 3), SUBSTRING('abcdef', 2, 3), CAST('12' AS int) + 1, "
     "CAST(12 AS varchar(1)), CONVERT(int, '7')",
     {"2|4|0|2|6|verursacht and 0)|d|ab|aße|bcd|13|1|7"}},
    {"MultiRowInsertInTransaction",
     {"CREATE TABLE t (a int, b varchar(10))",
      "BEGIN TRANSACTION\nINSERT INTO t (a, b) VALUES (1, 'x'), (2, 'y')\nCOMMIT TRANSACTION",
      "BEGIN TRAN\nINSERT INTO t (a, b) VALUES (3, 'z')\nROLLBACK",
      "BEGIN TRAN\nBEGIN TRAN\nINSERT INTO t VALUES (4, 'w')\nCOMMIT\nCOMMIT TRAN"},
     "SELECT a, b FROM t ORDER BY a",
     {"1|x", "2|y", "4|w"}},
    {"ProcedureDroppedIfItExists",
     {"CREATE PROCEDURE p AS SELECT 1", "CREATE PROCEDURE q AS SELECT 2",
      "DROP PROCEDURE IF EXISTS p, nope\nDROP PROCEDURE IF EXISTS nope"},
     "SELECT name FROM sys.procedures",
     {"q"}},
    {"NullsSortFirst",
     {"CREATE TABLE t (a int)", "INSERT INTO t VALUES (2), (NULL), (1)"},
     "SELECT ISNULL(CAST(a AS varchar(5)), 'null') FROM t ORDER BY a",
     {"null", "1", "2"}},
    {"CaseExpressionsAndUnion",
     {"CREATE TABLE t (a int)", "INSERT INTO t VALUES (1), (2)",
      "IF EXISTS (SELECT CASE WHEN a = 1 THEN 'one' ELSE 'other' END FROM t) "
      "SELECT a FROM t UNION SELECT 3 ELSE SELECT 0"},
     "SELECT CASE WHEN a = 1 THEN 'one' ELSE 'other' END FROM t UNION SELECT 'x' ORDER BY 1",
     {"one", "other", "x"}},
};

// No fixture state of its own; each test body builds its own session.
class EffectTest : public ::testing::TestWithParam<EffectCase> {};

// A fresh ":memory:" session per case keeps cases from seeing each other's tables. SCOPED_TRACE
// labels any failure with the batch text that was running.
TEST_P(EffectTest, StatementsHaveTheirTsqlEffect) {
  SqliteSession db(":memory:");
  for (const auto& batch : GetParam().batches) {
    SCOPED_TRACE(batch);
    // Each batch is its own Execute call. TempTableLivesForTheConnection relies on a #temp table
    // made in one batch being visible to the later ones on the same session.
    db.Execute(batch);
  }
  // Comparing whole vectors makes row count and row order part of the expectation. Cases whose
  // query returns several rows therefore use ORDER BY.
  EXPECT_EQ(Rows(db, GetParam().query), GetParam().rows);
}

// The generator returns the case's name as the test name. GoogleTest needs each name to be unique
// and made only of letters, digits and underscores, so a new case must follow that.
INSTANTIATE_TEST_SUITE_P(Tsql, EffectTest, ::testing::ValuesIn(kEffects),
                         [](const ::testing::TestParamInfo<EffectCase>& i) {
                           return std::string(i.param.name);
                         });

// The declared column types decide the SqlValue kind that comes back. int, smallint and bit give
// Int; money and float give Real; nvarchar gives Text; datetime gives a value padded to
// milliseconds.
TEST(SqliteSession, TypedRowsFollowDeclaredTypes) {
  SqliteSession db(":memory:");
  db.Execute(
      "CREATE TABLE t (i int NULL, s smallint NULL, b bit NULL, m money NULL, f float NULL, "
      "t nvarchar(20) NULL, d datetime NULL, g uniqueidentifier NULL)");
  db.Execute(
      "INSERT INTO t VALUES (1, 2, 1, 12, 1.5, N'x', '2020-01-02', NEWID()), "
      "(NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)");
  const ResultSet r =
      db.Query("SELECT i, s, b, m, f, t, d, GETDATE() AS now FROM t ORDER BY i DESC");
  ASSERT_EQ(r.columns, (std::vector<std::string>{"i", "s", "b", "m", "f", "t", "d", "now"}));
  ASSERT_EQ(r.rows.size(), 2u);
  const auto& row = r.rows[0];
  EXPECT_EQ(row[0], SqlValue::Int(1));
  EXPECT_EQ(row[1], SqlValue::Int(2));
  EXPECT_EQ(row[2], SqlValue::Int(1));
  EXPECT_EQ(row[3], SqlValue::Real(12.0));
  EXPECT_EQ(row[4], SqlValue::Real(1.5));
  EXPECT_EQ(row[5], SqlValue::Text("x"));
  EXPECT_EQ(row[6], SqlValue::Date("2020-01-02 00:00:00.000"));
  // GETDATE() changes from run to run, so only its kind and its 23 characters ("YYYY-MM-DD
  // hh:mm:ss.fff") are checked.
  EXPECT_EQ(row[7].kind, SqlValue::Kind::DateTime);
  EXPECT_EQ(row[7].s.size(), 23u);
  // Only the first seven columns are checked for NULL; the eighth is GETDATE(), which has a value
  // in every row.
  for (size_t c = 0; c < 7; ++c) EXPECT_TRUE(r.rows[1][c].IsNull()) << c;
}

// Fifty NEWID() values are made by one WHILE loop inside a single batch; comparing the size of the
// set with 50 proves that no two are the same.
TEST(SqliteSession, NewIdIsUniqueAndGuidShaped) {
  SqliteSession db(":memory:");
  db.Execute("CREATE TABLE g (id uniqueidentifier NOT NULL)");
  db.Execute(
      "DECLARE @i int = 0\nWHILE @i < 50 BEGIN INSERT INTO g VALUES (NEWID()) SET @i = @i + 1 END");
  const auto ids = Rows(db, "SELECT id FROM g");
  ASSERT_EQ(ids.size(), 50u);
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 50u);
  for (const auto& id : ids) {
    // The expected shape is the 8-4-4-4-12 text form of a UUID. Index 8 is the first dash, and
    // index 14, the first digit of the third group, holds the version digit '4' of a random UUID.
    ASSERT_EQ(id.size(), 36u) << id;
    EXPECT_EQ(id[8], '-');
    EXPECT_EQ(id[14], '4');
  }
}

// Query runs the whole batch, so the INSERT takes effect. It returns only the first result set, so
// SELECT 99 is dropped, and max_rows=2 cuts rows 1, 2, 3 down to 1 and 2.
TEST(SqliteSession, QueryReturnsFirstResultSetAndHonoursMaxRows) {
  SqliteSession db(":memory:");
  db.Execute("CREATE TABLE t (a int)");
  const ResultSet r =
      db.Query("INSERT INTO t VALUES (1), (2), (3)\nSELECT a FROM t ORDER BY a\nSELECT 99", 2);
  EXPECT_EQ(r.columns, std::vector<std::string>{"a"});
  ASSERT_EQ(r.rows.size(), 2u);
  EXPECT_EQ(r.rows[1][0], SqlValue::Int(2));
  // A batch with no result set still runs, so every a grows by one, and it yields no columns at
  // all. A SELECT that finds no rows, as below, keeps its column names.
  const ResultSet none = db.Query("UPDATE t SET a = a + 1");
  EXPECT_TRUE(none.columns.empty());
  EXPECT_TRUE(none.rows.empty());
  const ResultSet empty = db.Query("SELECT a FROM t WHERE a > 100");
  EXPECT_EQ(empty.columns, std::vector<std::string>{"a"});
  EXPECT_TRUE(empty.rows.empty());
}

// sp_addextendedproperty is accepted in named form and stored. Adding the same property twice is
// refused, a positional call naming a column that does not exist is refused, and neither refusal
// leaves a row behind.
TEST(SqliteSession, ExtendedPropertiesAreKeptAndDuplicatesRefused) {
  SqliteSession db(":memory:");
  db.Execute("CREATE TABLE tAuftragAuswertung (idAuftragAuswertung int NOT NULL)");
  const std::string add =
      "EXEC sys.sp_addextendedproperty @name=N'MS_Description', @value=N'eindeutige Id für Tabelle "
      "tAuftragAuswertung' , @level0type=N'SCHEMA',@level0name=N'dbo', @level1type=N'TABLE',"
      "@level1name=N'tAuftragAuswertung', @level2type=N'COLUMN',@level2name=N'idAuftragAuswertung'";
  db.Execute(add);
  const std::vector<SqliteSession::ExtendedProperty> expected = {
      {"MS_Description", "eindeutige Id für Tabelle tAuftragAuswertung", "SCHEMA", "dbo", "TABLE",
       "tAuftragAuswertung", "COLUMN", "idAuftragAuswertung"}};
  EXPECT_EQ(db.ExtendedProperties(), expected);
  try {
    db.Execute(add);
    FAIL() << "duplicate accepted";
  } catch (const SessionError& e) {
    EXPECT_EQ(e.number, kErrStatementRefused);
    // The message names the property and the object as level0.level1.level2, followed by the batch
    // line of the failing statement.
    EXPECT_STREQ(e.what(),
                 "Property cannot be added. Property 'MS_Description' already exists for "
                 "'dbo.tAuftragAuswertung.idAuftragAuswertung'. (line 1)");
  }
  // Only the exception type is checked for the unknown column 'nope'; its number and text are left
  // open.
  EXPECT_THROW(
      db.Execute("EXEC sys.sp_addextendedproperty N'MS_Description', N'x', N'SCHEMA', N'dbo', "
                 "N'TABLE', N'tAuftragAuswertung', N'COLUMN', N'nope'"),
      SessionError);
  EXPECT_EQ(db.ExtendedProperties(), expected);
  // minor_id 1 is the column's id: idAuftragAuswertung is the table's first column. CAST to
  // nvarchar(9) keeps nine characters, giving "eindeutig".
  EXPECT_EQ(Rows(db,
                 "SELECT minor_id, CAST(value AS nvarchar(9)) FROM sys.extended_properties "
                 "WHERE major_id = OBJECT_ID('tAuftragAuswertung')"),
            std::vector<std::string>{"1|eindeutig"});
}

// A batch expected to raise SessionError with exactly this number and this what() text.
struct ErrorCase {
  const char* name;
  const char* batch;
  int32_t number;
  const char* description;
};

// Returns s concatenated n times; an n of zero or less gives an empty string.
std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}
// Blocks nested deeper than any script would exhaust the stack of a recursive parser.
const std::string kDeepNesting =
    "INSERT INTO t VALUES (2)\n" + Repeat("BEGIN ", 5000) + "SELECT 1" + Repeat(" END", 5000);

const ErrorCase kErrors[] = {
    {"DeepNesting", kDeepNesting.c_str(), kErrStatementRefused,
     "Not supported by the SQLite T-SQL layer: statements nested deeper than 128 levels (line 2)"},
    {"Empty", "", kErrNoCommand, "Command text was not set for the command object."},
    {"Blank", " \r\n\t ", kErrNoCommand, "Command text was not set for the command object."},
    {"DynamicExecString", "INSERT INTO t VALUES (1)\nEXEC('DELETE FROM t')", kErrStatementRefused,
     "Not supported by the SQLite T-SQL layer: dynamic SQL (EXEC of a string) (line 2)"},
    {"DynamicExecVariable", "DECLARE @s nvarchar(100)\nSET @s = N'DELETE FROM t'\nEXECUTE @s",
     kErrStatementRefused,
     "Not supported by the SQLite T-SQL layer: dynamic SQL (EXEC of a variable or string) (line "
     "3)"},
    {"SpExecuteSql", "INSERT INTO t VALUES (1)\nEXEC sp_executesql N'DELETE FROM t'",
     kErrStatementRefused,
     "Not supported by the SQLite T-SQL layer: dynamic SQL (sp_executesql) (line 2)"},
    {"Cursor", "INSERT INTO t VALUES (1)\nDECLARE c CURSOR FOR SELECT a FROM t\nOPEN c",
     kErrStatementRefused,
     "Not supported by the SQLite T-SQL layer: cursor (DECLARE CURSOR) (line 2)"},
    {"TryCatch", "BEGIN TRY\n DELETE FROM t\nEND TRY\nBEGIN CATCH\nEND CATCH", kErrStatementRefused,
     "Not supported by the SQLite T-SQL layer: TRY/CATCH (line 1)"},
    {"SystemVariable", "DELETE FROM t\nIF @@ROWCOUNT = 0 INSERT INTO t VALUES (2)",
     kErrStatementRefused,
     "Not supported by the SQLite T-SQL layer: system variable @@ROWCOUNT (line 2)"},
    {"UpdateFromRepeatingTarget", "UPDATE t SET a = 2 FROM t INNER JOIN u ON u.a = t.a",
     kErrStatementRefused,
     "Not supported by the SQLite T-SQL layer: UPDATE ... FROM naming the target table again (line "
     "1)"},
    {"EngineRefusal", "INSERT INTO t VALUES (5)\nINSERT INTO nosuch VALUES (1)",
     kErrStatementRefused, "[SQLite 1] no such table: nosuch (line 2)"},
    {"UndeclaredVariable", "INSERT INTO t VALUES (@x)", kErrStatementRefused,
     "Must declare the scalar variable \"@x\". (line 1)"},
    {"CommitWithoutBegin", "COMMIT", kErrStatementRefused,
     "The COMMIT TRANSACTION request has no corresponding BEGIN TRANSACTION. (line 1)"},
    {"MissingProcedure", "EXEC spNope 1", kErrStatementRefused,
     "Could not find stored procedure 'spNope'. (line 1)"},
    {"DropMissingProcedure", "\nDROP PROCEDURE spNope", kErrStatementRefused,
     "Cannot drop the procedure 'spNope', because it does not exist or you do not have "
     "permission. (line 2)"},
};

class ErrorTest : public ::testing::TestWithParam<ErrorCase> {};

// Each case starts with t holding 1 and u empty. After the error, t is read back to see what, if
// anything, ran.
TEST_P(ErrorTest, RefusedBatchesNameTheConstructAndChangeNothingTheyRefuse) {
  SqliteSession db(":memory:");
  // u gives the join in UpdateFromRepeatingTarget a real table to name.
  db.Execute("CREATE TABLE t (a int)\nCREATE TABLE u (a int)\nINSERT INTO t VALUES (1)");
  try {
    db.Execute(GetParam().batch);
    FAIL() << "no error";
  } catch (const SessionError& e) {
    EXPECT_EQ(e.number, GetParam().number);
    EXPECT_STREQ(e.what(), GetParam().description);
  }
  // Refusals happen before anything of the batch runs; an engine error keeps what ran before it.
  const bool engine = std::string(GetParam().name) == "EngineRefusal";
  const std::vector<std::string> expected =
      engine ? std::vector<std::string>{"1", "5"} : std::vector<std::string>{"1"};
  // Several refused batches begin with INSERT INTO t VALUES (1) or (2), and two begin with DELETE
  // FROM t. Had anything before the refused construct run, t would differ from {"1"}.
  EXPECT_EQ(Rows(db, "SELECT a FROM t ORDER BY a"), expected);
}

INSTANTIATE_TEST_SUITE_P(Tsql, ErrorTest, ::testing::ValuesIn(kErrors),
                         [](const ::testing::TestParamInfo<ErrorCase>& i) {
                           return std::string(i.param.name);
                         });

// A script written like a deployment file: CRLF line endings, tabs, [varchar](50)-style types, and
// a procedure whose parameter list is in parentheses. It is run twice to show that its guards make
// it repeatable.
TEST(SqliteSession, ScriptShapedBatch) {
  SqliteSession db(":memory:");
  db.Execute(
      "CREATE TABLE [dbo].[Einstellungen]([Ein_Id] [int] NOT NULL, [Ein_Schluessel] [varchar](50) "
      "NULL, "
      "[Ein_String] [varchar](255) NULL, [Ein_Long] [int] NULL, [Ein_Datum] [datetime] NULL, "
      "CONSTRAINT [PK_Einstellungen] PRIMARY KEY CLUSTERED ([Ein_Id] ASC))\r\n"
      "CREATE TABLE [dbo].[tKeys]([dcTable] [varchar](50) NOT NULL, [dlLastId] [int] NOT NULL)\r\n"
      "INSERT INTO tKeys VALUES ('Einstellungen', 0)\r\n"
      "INSERT INTO Einstellungen (Ein_Id, Ein_Schluessel, Ein_String) VALUES (-1, 'InfoSetupTyp', "
      "'2')");
  // This procedure has no RETURN and no SET NOCOUNT. It raises tKeys' counter for Einstellungen
  // from 0 to 1 and hands 1 back through @newid.
  db.Execute(
      "CREATE PROCEDURE spMavo_get_id (@tablename varchar(50), @newid int OUTPUT, @bStartTrans bit "
      "= NULL) AS\r\n"
      "BEGIN\r\n\tUPDATE tKeys SET dlLastId = dlLastId + 1 WHERE dcTable = @tablename\r\n"
      "\tSELECT @newid = dlLastId FROM tKeys WHERE dcTable = @tablename\r\nEND");
  // First run: Ein_String is '2', not '1', so @sBeschreibung stays 'Mitarbeiter'. No
  // P__Mitarbeiter row exists, so @lId becomes 1 and the row is inserted as 'P__X' and then
  // renamed. After that, Ein_Neu is added and the unique index is made. On the second run every
  // guard finds its object, so nothing is added.
  const std::string script =
      "DECLARE @lId int\r\n"
      "DECLARE @sBeschreibung varchar(50)\r\n"
      "SET @sBeschreibung = 'Mitarbeiter'\r\n"
      "IF EXISTS (SELECT * FROM Einstellungen WHERE Ein_Schluessel = 'InfoSetupTyp' AND Ein_String "
      "= '1')\r\n"
      "\tSET @sBeschreibung = 'Benutzer'\r\n"
      "IF NOT EXISTS (SELECT * FROM Einstellungen WHERE Ein_Schluessel = 'P__Mitarbeiter')\r\n"
      "BEGIN\r\n"
      "\tEXEC spMavo_get_id @tablename = 'Einstellungen', @newid = @lId OUTPUT, @bStartTrans = "
      "NULL\r\n"
      "\tINSERT INTO Einstellungen (Ein_Id, Ein_Long, Ein_Datum, Ein_Schluessel, Ein_String)\r\n"
      "\tVALUES (@lId, 0, GETDATE(), 'P__' + 'X', @sBeschreibung)\r\n"
      "\tUPDATE Einstellungen SET Ein_Schluessel = 'P__Mitarbeiter' WHERE Ein_Id = @lId\r\n"
      "END\r\n"
      "IF NOT EXISTS (SELECT * FROM sys.columns WHERE object_id = "
      "OBJECT_ID(N'[dbo].[Einstellungen]') AND "
      "name = N'Ein_Neu')\r\n"
      "\tALTER TABLE [dbo].[Einstellungen] ADD [Ein_Neu] [varchar](50) NULL\r\n"
      "IF NOT EXISTS (SELECT * FROM sys.indexes WHERE name = N'IX_Ein_Schluessel' AND object_id = "
      "OBJECT_ID(N'[dbo].[Einstellungen]'))\r\n"
      "\tCREATE UNIQUE NONCLUSTERED INDEX [IX_Ein_Schluessel] ON [dbo].[Einstellungen] "
      "([Ein_Schluessel])\r\n";
  db.Execute(script);
  db.Execute(script);  // a second run changes nothing
  // Ein_Neu is NULL in both rows because it was added after they were written and never set. A
  // single row with Ein_Id 1 shows that the procedure ran only once.
  EXPECT_EQ(
      Rows(db,
           "SELECT Ein_Id, Ein_Schluessel, Ein_String, Ein_Neu FROM Einstellungen ORDER BY Ein_Id"),
      (std::vector<std::string>{"-1|InfoSetupTyp|2|NULL", "1|P__Mitarbeiter|Mitarbeiter|NULL"}));
  // The guarded CREATE UNIQUE INDEX ran once across the two runs.
  EXPECT_EQ(Rows(db, "SELECT COUNT(*) FROM sys.indexes WHERE name = 'IX_Ein_Schluessel'"),
            std::vector<std::string>{"1"});
  // The view does not exist yet, so the guard skips the DROP; running it shows that the guard
  // itself is accepted.
  db.Execute(
      "IF EXISTS (SELECT * FROM sysobjects WHERE name = 'XPD_View' AND type = 'V') DROP VIEW "
      "XPD_View");
  // TOP 100 PERCENT inside a view definition is accepted. The view's Ein_Id > 0 filter leaves only
  // the row added by the script.
  db.Execute(
      "CREATE VIEW XPD_View AS SELECT TOP 100 PERCENT Ein_Id, Ein_Schluessel FROM "
      "dbo.Einstellungen "
      "WHERE Ein_Id > 0");
  EXPECT_EQ(Rows(db, "SELECT Ein_Schluessel FROM XPD_View"),
            std::vector<std::string>{"P__Mitarbeiter"});
}

// Every statement handed to SQLite shows with its bound values, so that a run can be replayed:
// the translation of each T-SQL statement, the lookups of OBJECT_ID and a table's rebuild.
TEST(SqliteSession, TraceShowsEveryStatementHandedToSqliteWithItsValues) {
  SqliteSession db(":memory:");
  db.Execute("CREATE TABLE t (a varchar(5) NULL)");
  // Running this before the sink and trace are set keeps whatever the first catalogue use runs out
  // of the exact lists compared below.
  db.Query("SELECT COUNT(*) FROM sys.objects");  // the catalogue views are there already
  std::vector<std::string> lines;
  // The sink is set before tracing is switched on, so every line of the next batch goes to
  // `lines`.
  db.SetTraceSink([&](const std::string& l) { lines.push_back(l); });
  db.SetTrace(true);
  // The DECLARE's initial value is computed by SQLite as "SELECT 2". The trace shows @n in place
  // as LIMIT 2, maps [dbo].sysobjects to dbu_sysobjects, and writes N'x' as 'x'.
  db.Execute("DECLARE @n int = 2\nSELECT TOP (@n) name FROM [dbo].sysobjects WHERE name = N'x'");
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "T-SQL: DECLARE @n int = 2",
                       "SQLite: SELECT 2",
                       "T-SQL: SELECT TOP (@n) name FROM [dbo].sysobjects WHERE name = N'x'",
                       "SQLite: SELECT name FROM dbu_sysobjects WHERE name = 'x' LIMIT 2",
                   }));
  lines.clear();
  // The bound text appears with its quote doubled ('it''s'), so the traced line stays valid SQL
  // and can be replayed as it stands.
  db.Execute("DECLARE @v varchar(5) = 'it''s'\nINSERT INTO t (a) VALUES (@v)");
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "T-SQL: DECLARE @v varchar(5) = 'it''s'",
                       "SQLite: SELECT 'it''s'",
                       "T-SQL: INSERT INTO t (a) VALUES (@v)",
                       "SQLite: INSERT INTO t(a) VALUES('it''s')",
                   }));
  lines.clear();
  // Widening a varchar column rebuilds the table, which runs many statements. Only some lines are
  // looked for, with no check of their order or of the other lines.
  db.Execute("IF OBJECT_ID(N'[dbo].[t]') IS NOT NULL ALTER TABLE t ALTER COLUMN a varchar(9) NULL");
  const auto has = [&](const std::string& wanted) {
    return std::find(lines.begin(), lines.end(), wanted) != lines.end();
  };
  // The IF's condition is handed to SQLite as a SELECT that yields 1 or 0.
  EXPECT_TRUE(has("SQLite: SELECT CASE WHEN OBJECT_ID('[dbo].[t]') IS NOT NULL THEN 1 ELSE 0 END"));
  // The OBJECT_ID lookup is long, so only its opening and the trailing listing of its bound
  // parameter, "-- ?1 = 't'", are checked.
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.starts_with("SQLite: -- SELECT CASE type WHEN 'table' THEN 'U'") &&
           l.ends_with(" -- ?1 = 't'");
  })) << "the lookup of OBJECT_ID";
  // The rebuilt column keeps NOCASE collation and gets a named CHECK limiting length to the new 9;
  // the rows are then copied over from the old table.
  EXPECT_TRUE(
      has("SQLite: CREATE TABLE main.\"dbu_rebuild_t\" (\"a\" varchar(9) COLLATE NOCASE CONSTRAINT "
          "\"t.a: varchar(9)\" CHECK (length((\"a\")) <= 9))"));
  EXPECT_TRUE(
      has("SQLite: INSERT INTO main.\"dbu_rebuild_t\" (\"a\") SELECT \"a\" FROM main.\"t\""));
  EXPECT_TRUE(has("SQLite: COMMIT"));
  // A delete that cascades to several rows (a subprogram per row) shows once, as it is replayed.
  db.Execute(
      "CREATE TABLE p (id int NOT NULL PRIMARY KEY)\nCREATE TABLE c (id int NOT NULL, pid int NOT "
      "NULL)\nALTER TABLE c ADD CONSTRAINT FK_c_p FOREIGN KEY (pid) REFERENCES p (id) ON DELETE "
      "CASCADE\nINSERT INTO p VALUES (1), (2)\nINSERT INTO c VALUES (1, 1), (2, 1), (3, 2)");
  lines.clear();
  // The cascade removes all three rows of c, yet the trace holds only the one DELETE, because
  // replaying it cascades the same way.
  db.Execute("DELETE FROM p WHERE id > 0");
  EXPECT_EQ(lines, (std::vector<std::string>{"T-SQL: DELETE FROM p WHERE id > 0",
                                             "SQLite: DELETE FROM p WHERE id > 0"}));
  // Once tracing is off, nothing reaches the sink, even though the sink is still set.
  db.SetTrace(false);
  lines.clear();
  db.Execute("SELECT 1");
  EXPECT_TRUE(lines.empty());
}

// A reader's session reads the file, the catalogue and its own #temp tables, and SQLite refuses
// every statement that would change the file; the file stays as it was, byte for byte, and no
// write-ahead log is left beside it.
TEST(SqliteSession, AReadersSessionNeverChangesTheFile) {
  namespace fs = std::filesystem;
  const testing::TempDir folder;
  const std::string path = folder.Str() + "/r.db";
  {
    // The writer sits in its own scope, so its session is closed before the file's bytes are
    // taken.
    SqliteSession db(path);
    db.Execute("CREATE TABLE t (a int NOT NULL, b varchar(5) NULL)\nINSERT INTO t VALUES (1, 'x')");
  }
  // Reads the whole file in binary mode, so the comparison after the reader's session covers every
  // byte.
  const auto bytes = [&] {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  };
  const std::string before = bytes();
  {
    // In ReadOnly mode the catalogue views and OBJECT_ID still answer. A #temp table can be made
    // and filled, yet the file must stay byte for byte the same.
    SqliteSession db(path, SqliteSession::Mode::ReadOnly);
    EXPECT_EQ(Rows(db,
                   "SELECT name FROM sys.columns WHERE object_id = OBJECT_ID('t') ORDER BY "
                   "column_id"),
              (std::vector<std::string>{"a", "b"}));
    db.Execute("SELECT a INTO #copy FROM t\nINSERT INTO #copy (a) VALUES (2)");
    EXPECT_EQ(Rows(db, "SELECT COUNT(*) FROM #copy"), std::vector<std::string>{"2"});
    struct Write {
      const char* sql;
      const char* refusal;
    };
    // Data changes come back prefixed "[SQLite 23]", SQLite's result code for an authorisation
    // refusal, while schema changes carry no prefix. ALTER TABLE fails even earlier: opening
    // writes nothing, and only a writer makes the metadata table it needs.
    for (const Write& write : std::vector<Write>{
             {"INSERT INTO t (a) VALUES (2)", "[SQLite 23] not authorized (line 1)"},
             {"UPDATE t SET b = 'y'", "[SQLite 23] not authorized (line 1)"},
             {"DELETE FROM t", "[SQLite 23] not authorized (line 1)"},
             {"CREATE TABLE u (a int)", "not authorized (line 1)"},
             {"DROP TABLE t", "not authorized (line 1)"},
             {"CREATE INDEX i ON t (b)", "not authorized (line 1)"},
             // The metadata table a table change reads is not made on a reader's connection.
             {"ALTER TABLE t ADD c int NULL", "no such table: main.dbu_meta_foreign_keys (line 1)"},
         }) {
      try {
        db.Execute(write.sql);
        // ADD_FAILURE rather than FAIL, so one accepted write does not end the loop before the
        // remaining writes are tried.
        ADD_FAILURE() << "accepted: " << write.sql;
      } catch (const SessionError& e) {
        EXPECT_EQ(e.number, kErrStatementRefused) << write.sql;
        EXPECT_STREQ(e.what(), write.refusal) << write.sql;
      }
    }
  }
  // The reader's session has been closed by now, so no -wal file left beside the database means it
  // never switched the write-ahead log on.
  EXPECT_EQ(bytes(), before);
  EXPECT_FALSE(fs::exists(path + "-wal"));
}

// A held write lock keeps every other program's write out, not its reads, until the session's
// first write, which takes the held transaction over: by itself (committed with it), inside a
// transaction (committed with that), as a table change or a rebuild (which ends the hold first, to
// switch foreign keys off). A read keeps it; a failing write gives it back with nothing written.
struct HoldCase {
  // Shown in each test's name.
  const char* name;
  // Run while the lock is held; it must end the hold, and it must be the session's first write.
  std::function<void(SqliteSession&)> first_write;
  std::vector<std::string> rows;     // t's rows afterwards, read by another connection
  std::vector<std::string> columns;  // t's columns afterwards
};

class HoldTest : public ::testing::TestWithParam<HoldCase> {};

// The file starts with t = {1}, written by a session that is then closed. The second connection
// uses the plain C API with no busy timeout, so a write blocked by the hold returns SQLITE_BUSY at
// once instead of waiting.
TEST_P(HoldTest, AHeldWriteLockPassesToTheFirstWriteWithoutAGap) {
  namespace fs = std::filesystem;
  const testing::TempDir folder;
  const std::string path = folder.Str() + "/h.db";
  {
    SqliteSession db(path);
    db.Execute("CREATE TABLE t (a int NOT NULL)\nINSERT INTO t VALUES (1)");
  }
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
  // Returns the insert's code. When the insert succeeds, its row is deleted again, so the row
  // checks that follow see only the session's own writes.
  const auto other_writes = [&] {
    const int rc = sqlite3_exec(other, "INSERT INTO t (a) VALUES (100)", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
      sqlite3_exec(other, "DELETE FROM t WHERE a = 100", nullptr, nullptr, nullptr);
    return rc;
  };
  // Collects the first column of each row as text, with NULL written as "NULL"; a failed prepare
  // is reported with SQLite's message.
  const auto other_reads = [&](const char* sql) {
    std::vector<std::string> out;
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(other, sql, -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(other);
    while (sqlite3_step(st) == SQLITE_ROW) {
      const auto* text = sqlite3_column_text(st, 0);
      out.emplace_back(text != nullptr ? reinterpret_cast<const char*>(text) : "NULL");
    }
    sqlite3_finalize(st);
    return out;
  };
  {
    SqliteSession db(path);
    // While the hold lasts, the other connection's write is refused but its read still sees the
    // committed row 1.
    db.HoldWriteLock();
    EXPECT_TRUE(db.HoldsWriteLock());
    EXPECT_EQ(other_writes(), SQLITE_BUSY);
    EXPECT_EQ(other_reads("SELECT a FROM t ORDER BY a"), std::vector<std::string>{"1"});
    // A read by the holding session itself does not end the hold.
    EXPECT_EQ(Rows(db, "SELECT COUNT(*) FROM t"), std::vector<std::string>{"1"});
    EXPECT_TRUE(db.HoldsWriteLock()) << "a read keeps it";
    EXPECT_EQ(other_writes(), SQLITE_BUSY);
    // After the case's first write, the hold must be gone and the other connection must be able to
    // write again.
    GetParam().first_write(db);
    EXPECT_FALSE(db.HoldsWriteLock());
    EXPECT_EQ(other_writes(), SQLITE_OK) << "given back with the first write";
    // The other connection sees only what was committed. ARolledBackTransactionLeavesNothing and
    // AFailingWriteGivesItBack leave {"1"}, and ATableChangeTakesItOver adds column b.
    EXPECT_EQ(other_reads("SELECT a FROM t ORDER BY a"), GetParam().rows);
    EXPECT_EQ(other_reads("SELECT name FROM pragma_table_info('t') ORDER BY cid"),
              GetParam().columns);
    // Later writes are ordinary ones.
    db.Execute("DELETE FROM t WHERE a = 0");
    EXPECT_EQ(other_writes(), SQLITE_OK);
  }
  // The other connection is closed only after the session's scope has ended.
  sqlite3_close(other);
}

// ARebuildEndsItFirst changes a's type and leaves the column list at {"a"}.
// AFailingWriteGivesItBack breaks NOT NULL, so Execute raises and the hold is released with
// nothing written.
const HoldCase kHoldCases[] = {
    {"AWriteAloneCommitsIt",
     [](SqliteSession& db) { db.Execute("INSERT INTO t VALUES (2)"); },
     {"1", "2"},
     {"a"}},
    {"ATransactionTakesItOver",
     [](SqliteSession& db) {
       db.BeginTransaction();
       // BeginTransaction alone takes the hold over, before any write runs.
       EXPECT_FALSE(db.HoldsWriteLock());
       db.Execute("INSERT INTO t VALUES (2)\nINSERT INTO t VALUES (3)");
       db.CommitTransaction();
     },
     {"1", "2", "3"},
     {"a"}},
    {"ARolledBackTransactionLeavesNothing",
     [](SqliteSession& db) {
       db.BeginTransaction();
       db.Execute("INSERT INTO t VALUES (2)");
       // The rollback discards 2, so the other connection still reads {"1"}.
       db.RollbackTransaction();
     },
     {"1"},
     {"a"}},
    {"BeginTranTakesItOver",
     [](SqliteSession& db) { db.Execute("BEGIN TRAN\nINSERT INTO t VALUES (2)\nCOMMIT TRAN"); },
     {"1", "2"},
     {"a"}},
    {"ATableChangeTakesItOver",
     [](SqliteSession& db) { db.Execute("ALTER TABLE t ADD b int NULL"); },
     {"1"},
     {"a", "b"}},
    {"ARebuildEndsItFirst",
     [](SqliteSession& db) { db.Execute("ALTER TABLE t ALTER COLUMN a smallint NOT NULL"); },
     {"1"},
     {"a"}},
    {"AFailingWriteGivesItBack",
     [](SqliteSession& db) {
       // a is NOT NULL, so this insert is refused.
       EXPECT_THROW(db.Execute("INSERT INTO t VALUES (NULL)"), SessionError);
     },
     {"1"},
     {"a"}},
};

// Named cases give each run its own test name.
INSTANTIATE_TEST_SUITE_P(SqliteSession, HoldTest, ::testing::ValuesIn(kHoldCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SqliteSession, StatementObserverHearsOfEveryStatementThatRanToItsEnd) {
  int statements = 0;
  bool counting = false;
  SqliteSession::Options options;
  // Counts only while `counting` is true, so the table creation in the setup batch adds nothing.
  options.after_each_statement = [&] { statements += counting ? 1 : 0; };
  SqliteSession db(":memory:", SqliteSession::Mode::ReadWrite, options);
  db.Execute("CREATE TABLE t (a int)");
  EXPECT_EQ(statements, 0);
  counting = true;
  db.Execute("INSERT INTO t VALUES (1)\nDECLARE @n int = 2\nIF @n > 1 INSERT INTO t VALUES (@n)");
  // The two inserts are joined by two statements the interpreter runs itself: SELECT 2 for the
  // DECLARE's value, and the IF's condition.
  EXPECT_EQ(statements, 4) << "two inserts, the DECLARE's value, the IF's condition";
  // INSERT (3) ran to its end and is counted; the insert into nosuch fails and is not.
  EXPECT_THROW(db.Execute("INSERT INTO t VALUES (3)\nINSERT INTO nosuch VALUES (1)"), SessionError);
  EXPECT_EQ(statements, 5) << "not the statement that failed";
  // This single-statement Query is reported once, with max_rows set to 1.
  db.Query("SELECT a FROM t", 1);
  EXPECT_EQ(statements, 6);
  // The layer's own statements are reported too: a table change is several.
  db.Execute("ALTER TABLE t ADD b int NULL");
  // Greater than 8 means the ALTER TABLE reported at least three statements of its own.
  EXPECT_GT(statements, 8);
}

// An observer that stops the session after any statement (as a kill does) leaves every table
// change whole: the table is as before or as after, never half rebuilt.
TEST(SqliteSession, StoppedAfterAnyStatementATableChangeIsWholeOrAbsent) {
  // Thrown from the observer to stop Execute mid-change; catching it here lets the session be
  // inspected afterwards.
  struct Stop {};
  const char* setup =
      "CREATE TABLE p (id int NOT NULL PRIMARY KEY)\nCREATE TABLE c (id int IDENTITY(1,1) NOT "
      "NULL, name varchar(10) NULL, fp int NULL)\nINSERT INTO p VALUES (1)\nINSERT INTO c "
      "(name, fp) VALUES ('a', 1), ('b', NULL)";
  const char* change =
      "ALTER TABLE c WITH CHECK ADD CONSTRAINT FK_c_p FOREIGN KEY (fp) REFERENCES p (id)";
  const std::vector<std::string> before = {"0"}, after = {"1"};
  // Each round stops one statement later on a fresh session. The first round not stopped has
  // passed every statement the change runs, and it ends the loop.
  for (int stop_at = 1;; ++stop_at) {
    SCOPED_TRACE("stopped after statement " + std::to_string(stop_at));
    int n = 0;
    bool watching = false;
    SqliteSession::Options options;
    options.after_each_statement = [&] {
      // `watching` keeps the setup batch from counting, so stop_at counts only the change's
      // statements.
      if (watching && ++n == stop_at) throw Stop{};
    };
    SqliteSession db(":memory:", SqliteSession::Mode::ReadWrite, options);
    db.Execute(setup);
    watching = true;
    bool stopped = false;
    try {
      db.Execute(change);
    } catch (const Stop&) {
      stopped = true;
    }
    watching = false;
    // FK_c_p must be wholly absent or wholly present, c's rows must be unchanged, and no
    // dbu_rebuild table may be left behind.
    const auto fks = Rows(db, "SELECT COUNT(*) FROM sys.foreign_keys WHERE name = 'FK_c_p'");
    EXPECT_TRUE(fks == before || fks == after);
    EXPECT_EQ(Rows(db, "SELECT id, name, fp FROM c ORDER BY id"),
              (std::vector<std::string>{"1|a|1", "2|b|NULL"}));
    EXPECT_EQ(Rows(db, "SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'dbu_rebuild%'"),
              std::vector<std::string>{"0"});
    if (!stopped) {
      EXPECT_EQ(fks, after);
      // If the change runs N statements, the first unstopped round has stop_at = N + 1. Above 5
      // therefore means at least five statements.
      EXPECT_GT(stop_at, 5) << "the change runs several statements";
      break;
    }
  }
}

// One explicit transaction spans twenty Execute calls of 500 rows each, 10000 rows in all with ids
// 0 to 9999. MIN(name) compares text, so "Name 0" comes first.
TEST(SqliteSession, BulkInsertThroughMultiRowValuesInATransaction) {
  SqliteSession db(":memory:");
  db.Execute(
      "CREATE TABLE big (id int NOT NULL, name nvarchar(50) NULL, d datetime NULL, "
      "CONSTRAINT PK_big PRIMARY KEY (id))");
  db.Execute("BEGIN TRANSACTION");
  int id = 0;
  for (int batch = 0; batch < 20; ++batch) {
    std::string sql = "INSERT INTO big (id, name, d) VALUES ";
    // The first row of each batch gets no leading comma; the id keeps counting across batches, so
    // the primary key never repeats.
    for (int r = 0; r < 500; ++r, ++id) {
      sql += (r ? ", (" : "(") + std::to_string(id) + ", N'Name " + std::to_string(id) +
             "', '2020-01-01')";
    }
    db.Execute(sql);
  }
  db.Execute("COMMIT TRANSACTION");
  EXPECT_EQ(Rows(db, "SELECT COUNT(*), MAX(id), MIN(name) FROM big"),
            std::vector<std::string>{"10000|9999|Name 0"});
}

}  // namespace
}  // namespace dbu::platform
