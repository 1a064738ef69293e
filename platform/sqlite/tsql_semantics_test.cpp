// Statements the layer must answer as SQL Server answers them: the result, or the error in SQL
// Server's words. One table of cases, each run through a session on a fresh database with the
// same few rows; a case that SQL Server refuses also shows what the batch left behind.
//
// The answers are SQL Server's documented behaviour: '+' by data type precedence (a text beside
// a number converts to the number), the implicit conversions of the CAST and CONVERT table, and
// the error texts of its message catalogue (245, 207, 544, 2714).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sqlite/sqlite_session.h"
#include "testing/session_rows.h"

namespace dbu::platform {
namespace {

using testing::Rows;

constexpr const char* kSchema =
    "CREATE TABLE t (id int IDENTITY(1,1) NOT NULL, name varchar(20) NULL, code nvarchar(10) "
    "NULL, n int NULL, m money NULL, flag bit NULL, CONSTRAINT PK_t PRIMARY KEY (id))\n"
    "INSERT INTO t (name, code, n, m, flag) VALUES ('Anna', N'A1', 5, 2.5, 1)\n"
    "INSERT INTO t (name, code, n, m, flag) VALUES ('12', NULL, NULL, NULL, 0)";

struct Case {
  const char* name;
  const char* batch;
  // The rows of the batch's first result set, each row's values joined by '|', rows by '\n';
  // or, for a refused batch, the error text the caller sees.
  const char* answer;
  bool refused = false;
  // What a query shows after the batch: that a refused batch left nothing behind, or where a
  // value was stored.
  const char* after = nullptr;
  const char* after_rows = nullptr;
};

std::string Lines(const std::vector<std::string>& rows) {
  std::string out;
  for (const auto& r : rows) out += (out.empty() ? "" : "\n") + r;
  return out;
}

const Case kCases[] = {
    // ---- '+': texts are joined, numbers added, a text beside a number converted ----
    {"TwoLiteralsAreJoined", "SELECT 'a' + 'b'", "ab"},
    {"TwoUnicodeLiteralsAreJoined", "SELECT N'a' + N'b'", "ab"},
    {"ChainOfTextsIsJoined", "SELECT 'a' + 'b' + 'c' + N'd'", "abcd"},
    {"TwoNumbersAreAdded", "SELECT 1 + 2, 1.5 + 1", "3|2.5"},
    {"TextOfAnIntegerBesideANumberIsConverted", "SELECT '1' + 1, 2 + ' 3'", "2|5"},
    {"TextBesideADecimalIsConverted", "SELECT '1.25' + 1.5", "2.75"},
    {"TextThatIsNoIntegerIsRefused", "SELECT 'a' + 1",
     "Conversion failed when converting the varchar value 'a' to data type int. (line 1)", true},
    // int comes first in the precedence: '1.5' is converted to int, which it is not.
    {"TextOfADecimalBesideAnIntegerIsRefused", "SELECT '1.5' + 1",
     "Conversion failed when converting the varchar value '1.5' to data type int. (line 1)", true},
    {"TextBesideADecimalThatIsNoNumberIsRefused", "SELECT 'x' + 1.5",
     "Error converting data type varchar to numeric. (line 1)", true},
    {"NullAndTextIsNull", "SELECT NULL + 'a', 'a' + NULL, NULL + 1", "NULL|NULL|NULL"},
    {"TextColumnsAreJoined", "SELECT name + '-' + code FROM t ORDER BY id", "Anna-A1\nNULL"},
    {"IntegerColumnAndNumberAreAdded", "SELECT n + 1, m + 1 FROM t WHERE id = 1", "6|3.5"},
    {"TextColumnOfAnIntegerBesideAnIntegerColumn", "SELECT name + 1 FROM t WHERE id = 2", "13"},
    {"TextColumnThatIsNoIntegerBesideAnInteger", "SELECT name + n FROM t WHERE id = 1",
     "Conversion failed when converting the varchar value 'Anna' to data type int. (line 1)", true},
    {"TextVariablesAreJoined",
     "DECLARE @a varchar(10) = 'x', @b nvarchar(10) = N'y'\nSELECT @a + @b + @a", "xyx"},
    {"NumberTextInAVariableIsStillText", "DECLARE @a varchar(10) = '1'\nSELECT @a + '1'", "11"},
    {"IntegerVariableAndTextOfAnInteger", "DECLARE @i int = 4\nSELECT @i + '1'", "5"},
    {"AddToAssignsJoinedText",
     "DECLARE @s varchar(20) = 'ab'\nSET @s += 'cd'\nSET @s = @s + 'e'\nSELECT @s", "abcde"},
    {"CastDecidesTheType", "SELECT CAST(1 AS varchar(5)) + '2', CAST('1' AS int) + 2", "12|3"},
    {"MultiplicationBindsBeforeAddition", "SELECT 2 * 3 + 4, 'a' + 'b' + CAST(2 * 3 AS varchar)",
     "10|ab6"},
    {"JoinedTextInCaseAndCondition",
     "SELECT CASE WHEN name + 'x' = 'Annax' THEN 'P' + 'Q' ELSE 'R' END FROM t WHERE id = 1", "PQ"},
    // datetime comes before the numbers: a number beside it is days.
    {"DaysAddedToADateTime",
     "SELECT CAST('2026-12-31 23:30:00' AS datetime) + 1, 1.5 + CAST('2024-02-28' AS datetime)",
     "2027-01-01 23:30:00.000|2024-02-29 12:00:00.000"},
    {"DaysAddedToADateTimeColumn",
     "CREATE TABLE d (at datetime NULL)\nINSERT INTO d (at) VALUES ('2026-03-01')\n"
     "SELECT at + -1 FROM d",
     "2026-02-28 00:00:00.000"},
    {"JoinedTextIsStored", "INSERT INTO t (name, n) VALUES ('P__' + 'X', 1)", "", false,
     "SELECT name FROM t WHERE n = 1", "P__X"},
    {"JoinedTextInAnUpdate", "UPDATE t SET name = name + '!' WHERE id = 1", "", false,
     "SELECT name FROM t WHERE id = 1", "Anna!"},
    {"RefusedTextStoresNothing", "INSERT INTO t (name, n) VALUES ('a', 'a' + 1)",
     "Conversion failed when converting the varchar value 'a' to data type int. (line 1)", true,
     "SELECT COUNT(*) FROM t", "2"},

    // ---- identity columns take a value only under SET IDENTITY_INSERT ... ON ----
    {"ExplicitIdentityValueIsRefused", "INSERT INTO t (id, name) VALUES (7, 'x')",
     "Cannot insert explicit value for identity column in table 't' when IDENTITY_INSERT is set "
     "to OFF. (line 1)",
     true, "SELECT COUNT(*) FROM t", "2"},
    {"ExplicitIdentityValueByAnotherSpelling", "INSERT dbo.[T] (name, [ID]) SELECT 'x', 8",
     "Cannot insert explicit value for identity column in table 'T' when IDENTITY_INSERT is set "
     "to OFF. (line 1)",
     true, "SELECT COUNT(*) FROM t", "2"},
    {"IdentityInsertOnTakesTheValue",
     "SET IDENTITY_INSERT dbo.t ON\nINSERT INTO t (id, name) VALUES (7, 'x')\n"
     "SET IDENTITY_INSERT dbo.t OFF\nINSERT INTO t (name) VALUES ('y')\n"
     "SELECT id, name FROM t WHERE id > 2 ORDER BY id",
     "7|x\n8|y"},
    {"IdentityInsertOffAgainRefuses",
     "SET IDENTITY_INSERT t ON\nSET IDENTITY_INSERT t OFF\nINSERT INTO t (id) VALUES (9)",
     "Cannot insert explicit value for identity column in table 't' when IDENTITY_INSERT is set "
     "to OFF. (line 3)",
     true},
    {"IdentityInsertOnATableWithoutIdentity",
     "CREATE TABLE u (k int NOT NULL)\nSET IDENTITY_INSERT u ON",
     "Table 'u' does not have the identity property. Cannot perform SET operation. (line 2)", true},
    {"IdentityIsNotUpdated", "UPDATE t SET name = 'x', id = 9 WHERE id = 1",
     "Cannot update identity column 'id'. (line 1)", true, "SELECT name FROM t WHERE id = 1",
     "Anna"},
    {"ValuesWithoutAColumnListLeaveTheIdentityOut",
     "INSERT INTO t VALUES ('v', N'c', 1, 1.5, 'true')\nSELECT id, name, flag FROM t WHERE name = "
     "'v'",
     "3|v|1"},
    {"SelectWithoutAColumnListLeavesTheIdentityOut",
     "INSERT t SELECT name, code, n, m, flag FROM t WHERE id = 1\n"
     "SELECT id FROM t WHERE name = 'Anna' ORDER BY id",
     "1\n3"},
    {"ValuesForTheIdentityWithoutAColumnList", "INSERT INTO t VALUES (9, 'v', N'c', 1, 1.5, 0)",
     "Column name or number of supplied values does not match table definition. (line 1)", true,
     "SELECT COUNT(*) FROM t", "2"},
    {"NoColumnListUnderIdentityInsert",
     "SET IDENTITY_INSERT t ON\nINSERT INTO t VALUES (5, 'v', NULL, NULL, NULL, NULL)",
     "An explicit value for the identity column in table 't' can only be specified when a column "
     "list is used and IDENTITY_INSERT is ON. (line 2)",
     true},
    {"OtherColumnsNeedNoIdentityInsert", "INSERT INTO t (name, n) VALUES ('z', 3)", "", false,
     "SELECT id, name FROM t WHERE n = 3", "3|z"},

    // ---- constraint names are unique in the schema ----
    {"KeyNameOfAnotherTable", "CREATE TABLE u (k int NOT NULL, CONSTRAINT PK_t PRIMARY KEY (k))",
     "There is already an object named 'PK_t' in the database. (line 1)", true,
     "SELECT COUNT(*) FROM sys.tables WHERE name = 'u'", "0"},
    {"KeyNameAddedToAnotherTable",
     "CREATE TABLE u (k int NOT NULL)\nALTER TABLE u ADD CONSTRAINT pk_T PRIMARY KEY (k)",
     "There is already an object named 'pk_T' in the database. (line 2)", true},
    {"TwoDefaultsOfOneName",
     "CREATE TABLE u (k int NOT NULL CONSTRAINT DF_u DEFAULT 0, j int NULL CONSTRAINT DF_u "
     "DEFAULT 1)",
     "There is already an object named 'DF_u' in the database. (line 1)", true,
     "SELECT COUNT(*) FROM sys.tables WHERE name = 'u'", "0"},
    {"ForeignKeyNamedAsATable",
     "CREATE TABLE u (k int NOT NULL, CONSTRAINT t FOREIGN KEY (k) REFERENCES t (id))",
     "There is already an object named 't' in the database. (line 1)", true},
    // The names follow the schema as the same batch changes it: what it makes is taken at once,
    // what it drops is free again.
    {"KeyNamedAsATableOfTheSameBatch",
     "CREATE TABLE u (k int NOT NULL)\nCREATE TABLE w (k int NOT NULL, CONSTRAINT U PRIMARY KEY "
     "(k))",
     "There is already an object named 'U' in the database. (line 2)", true,
     "SELECT name FROM sys.tables ORDER BY name", "t\nu"},
    {"DefaultNameFreeAgainAfterItsTableIsDropped",
     "CREATE TABLE u (k int NOT NULL CONSTRAINT DF_k DEFAULT 0)\nDROP TABLE u\n"
     "CREATE TABLE w (k int NOT NULL CONSTRAINT df_K DEFAULT 1)",
     "", false, "SELECT name FROM sys.default_constraints", "df_K"},
    {"KeyNamedAsAnIndexMadeBefore",
     "CREATE INDEX IX_n ON t (n)\nCREATE TABLE u (k int NOT NULL, CONSTRAINT ix_N PRIMARY KEY "
     "(k))",
     "There is already an object named 'ix_N' in the database. (line 2)", true,
     "SELECT COUNT(*) FROM sys.tables WHERE name = 'u'", "0"},
    // ---- 'true' and 'false' are bits where a bit is compared or assigned ----
    {"BitColumnEqualsTrue", "SELECT name FROM t WHERE flag = 'true'", "Anna"},
    {"FalseBeforeAQualifiedBitColumn", "SELECT name FROM t WHERE 'FALSE' = t.flag", "12"},
    {"BitColumnNotTrue", "SELECT name FROM t WHERE flag <> 'True'", "12"},
    {"BitColumnEqualsDigitText", "SELECT name FROM t WHERE flag = '1' OR flag = '0' ORDER BY id",
     "Anna\n12"},
    {"TextColumnComparesTheText",
     "INSERT INTO t (name) VALUES ('true')\nSELECT COUNT(*) FROM t WHERE name = 'true'", "1"},
    {"BitColumnSetToFalse", "UPDATE t SET flag = 'false' WHERE id = 1", "", false,
     "SELECT flag FROM t WHERE id = 1", "0"},
    {"InsertedWordsAreBits", "INSERT INTO t (name, flag) VALUES ('a', 'true'), ('b', 'FALSE')", "",
     false, "SELECT name, flag FROM t WHERE id > 2 ORDER BY id", "a|1\nb|0"},
    {"InsertedWordIsTextInATextColumn", "INSERT INTO t (name, flag) VALUES ('true', 'true')", "",
     false, "SELECT name, flag FROM t WHERE id = 3", "true|1"},
    {"UpdatedWordsAreBitsAlsoOverNull",
     "UPDATE t SET flag = NULL WHERE id = 2\nUPDATE t SET flag = 'TRUE', name = 'false' WHERE id = "
     "2",
     "", false, "SELECT name, flag FROM t WHERE id = 2", "false|1"},
    {"BitVariableTakesTheWords", "DECLARE @b bit = 'true', @c bit\nSET @c = 'False'\nSELECT @b, @c",
     "1|0"},
    {"BitVariableComparedWithTheWords",
     "DECLARE @b bit = 1, @s varchar(5) = 'true'\n"
     "IF @b = 'TRUE' AND 'false' <> @b AND @s = 'true' SELECT 'yes' ELSE SELECT 'no'",
     "yes"},
    {"BitVariableRefusesOtherText", "DECLARE @b bit = 'yes'",
     "Conversion failed when converting the varchar value 'yes' to data type bit. (line 1)", true},

    // ---- @@TRANCOUNT ----
    {"NoTransactionOpen", "SELECT @@TRANCOUNT", "0"},
    {"NestedTransactionsCount", "BEGIN TRAN\nBEGIN TRANSACTION\nSELECT @@TRANCOUNT", "2"},
    {"CommittedTransactionCountsNoMore",
     "BEGIN TRAN\nCOMMIT\nIF @@TRANCOUNT = 0 SELECT 'none' ELSE SELECT 'open'", "none"},
    {"RolledBackTransactionCountsNoMore", "BEGIN TRAN\nBEGIN TRAN\nROLLBACK\nSELECT @@trancount",
     "0"},
    // ---- a batch is bound before it runs: a column its table lacks stops all of it ----
    {"ColumnAddedAndUsedInOneBatch", "ALTER TABLE t ADD c int NULL\nUPDATE t SET c = 1",
     "Invalid column name 'c'. (line 2)", true,
     "SELECT COUNT(*) FROM sys.columns WHERE object_id = OBJECT_ID('t') AND name = 'c'", "0"},
    {"ColumnAddedThenUsedByTheNextBatch", "ALTER TABLE t ADD c int NULL", "", false,
     "UPDATE t SET c = 1\nSELECT COUNT(*) FROM t WHERE c = 1", "2"},
    {"MissingColumnInABranchNotTaken",
     "INSERT INTO t (name) VALUES ('ran')\nIF 1 = 0\nBEGIN\n  UPDATE t SET nosuch = 1\nEND",
     "Invalid column name 'nosuch'. (line 4)", true, "SELECT COUNT(*) FROM t", "2"},
    {"MissingColumnInAConditionNotReached",
     "DECLARE @n int = 0\nWHILE @n > 0 SET @n = (SELECT MAX(nosuch) FROM t)\nSELECT 1",
     "Invalid column name 'nosuch'. (line 2)", true},
    {"MissingQualifiedColumn", "SELECT x.id, x.nope FROM t x",
     "Invalid column name 'nope'. (line 1)", true},
    {"MissingBracketedColumn", "SELECT [nope] FROM dbo.[t]", "Invalid column name 'nope'. (line 1)",
     true},
    {"MissingColumnInAnInsertList", "INSERT INTO t (name, nope) VALUES ('a', 1)",
     "Invalid column name 'nope'. (line 1)", true},
    {"ProcedureOverAMissingColumn", "CREATE PROCEDURE p AS\nUPDATE t SET nosuch = 1",
     "Invalid column name 'nosuch'. (line 2)", true,
     "SELECT COUNT(*) FROM sys.procedures WHERE name = 'p'", "0"},
    {"ProcedureOverATableMadeLater", "CREATE PROCEDURE p AS SELECT k FROM later", "", false,
     "CREATE TABLE later (k int NULL)\nINSERT INTO later (k) VALUES (4)\nEXEC p", "4"},
    {"TableMadeByTheBatchIsBoundWhenItRuns",
     "CREATE TABLE u (k int NULL)\nINSERT INTO u (k) VALUES (1)\nSELECT k FROM u", "1"},
    {"TempTableMadeByTheBatch",
     "SELECT id, name INTO #copy FROM t\nSELECT name FROM #copy WHERE id = 2", "12"},
    {"ViewOverAMissingColumn", "CREATE VIEW v AS SELECT name, nope FROM t",
     "Invalid column name 'nope'. (line 1)", true,
     "SELECT COUNT(*) FROM sys.views WHERE name = 'v'", "0"},
    {"ViewOverAMissingTable", "CREATE VIEW v AS SELECT a FROM nosuch",
     "Invalid object name 'nosuch'. (line 1)", true,
     "SELECT COUNT(*) FROM sys.views WHERE name = 'v'", "0"},
    {"ViewOverExistingColumns",
     "CREATE VIEW v AS SELECT id, name + 'x' + 'y' AS nx, n + 1 AS n1, name + code AS nc FROM t",
     "", false, "SELECT nx, n1, nc FROM v ORDER BY id", "Annaxy|6|AnnaA1\n12xy|NULL|NULL"},
};

class SemanticsTest : public ::testing::TestWithParam<Case> {};

TEST_P(SemanticsTest, AnswersAsSqlServerDoes) {
  const Case& c = GetParam();
  SqliteSession db(":memory:");
  db.Execute(kSchema);
  try {
    const std::string rows = Lines(Rows(db, c.batch));
    EXPECT_FALSE(c.refused) << "accepted, answering " << rows;
    if (!c.refused) {
      EXPECT_EQ(rows, c.answer);
    }
  } catch (const SessionError& e) {
    EXPECT_TRUE(c.refused) << "refused: " << e.what();
    EXPECT_EQ(e.number, kErrStatementRefused);
    EXPECT_EQ(std::string(e.what()), c.answer);
  }
  if (c.after != nullptr) {
    EXPECT_EQ(Lines(Rows(db, c.after)), c.after_rows);
  }
}

// The session's own transaction counts as one, as it does on SQL Server.
TEST(SemanticsOfTheSession, TranCountSeesTheSessionsTransaction) {
  SqliteSession db(":memory:");
  db.BeginTransaction();
  EXPECT_EQ(Rows(db, "SELECT @@TRANCOUNT"), std::vector<std::string>{"1"});
  db.CommitTransaction();
  EXPECT_EQ(Rows(db, "SELECT @@TRANCOUNT"), std::vector<std::string>{"0"});
}

INSTANTIATE_TEST_SUITE_P(Statements, SemanticsTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) {
                           return std::string(i.param.name);
                         });

// ---- LIKE, held against SQL Server's rules and examples for its patterns ----

struct LikeCase {
  const char* value;
  const char* pattern;
  const char* escape;  // nullptr: no ESCAPE clause
  bool matches;
};

const LikeCase kLike[] = {
    // % is any text of zero or more characters, _ exactly one.
    {"computer science", "%computer%", nullptr, true},
    {"computer", "%computer%", nullptr, true},
    {"compute", "%computer%", nullptr, false},
    {"abc", "abc%", nullptr, true},
    {"xabc", "abc%", nullptr, false},
    {"xabc", "%abc", nullptr, true},
    {"", "%", nullptr, true},
    {"", "_", nullptr, false},
    {"Dean", "_ean", nullptr, true},
    {"ean", "_ean", nullptr, false},
    {"Dean", "ean", nullptr, false},
    // [] is one character of a range or a set, [^] one outside it.
    {"Carsen", "[C-P]arsen", nullptr, true},
    {"Larsen", "[C-P]arsen", nullptr, true},
    {"Sarsen", "[C-P]arsen", nullptr, false},
    {"d", "[a-cdf]", nullptr, true},
    {"e", "[a-cdf]", nullptr, false},
    {"-", "[-acdf]", nullptr, true},
    {"abce", "abc[def]", nullptr, true},
    {"abcg", "abc[def]", nullptr, false},
    {"deal", "de[^l]%", nullptr, true},
    {"delta", "de[^l]%", nullptr, false},
    // A wildcard in brackets is itself.
    {"5%", "5[%]", nullptr, true},
    {"50", "5[%]", nullptr, false},
    {"_n", "[_]n", nullptr, true},
    {"an", "[_]n", nullptr, false},
    {"abc_de", "abc[_]d%", nullptr, true},
    {"abcxde", "abc[_]d%", nullptr, false},
    {"[", "[[]", nullptr, true},
    {"]", "]", nullptr, true},
    // ESCAPE makes the character after it itself.
    {"10%", "10!%", "!", true},
    {"100", "10!%", "!", false},
    {"a_b", "a!_b", "!", true},
    {"axb", "a!_b", "!", false},
    // The default collation ignores case, of Latin letters beyond ASCII too.
    {"DEAN", "dean", nullptr, true},
    {"Ab", "[a-c]B", nullptr, true},
    {"MÜLLER", "müller", nullptr, true},
    {"Müller", "mu%", nullptr, false},
    // Blanks after the text do not count; blanks in the pattern do.
    {"abc  ", "abc", nullptr, true},
    {"abc", "abc ", nullptr, false},
    {" abc", "abc", nullptr, false},
};

class LikeTest : public ::testing::TestWithParam<LikeCase> {};

std::string Quoted(const char* text) {
  std::string out = "'";
  for (const char* c = text; *c != '\0'; ++c)
    out += *c == '\'' ? std::string("''") : std::string(1, *c);
  return out + "'";
}

// The same answer for a literal and for a varchar column holding the value.
TEST_P(LikeTest, MatchesAsSqlServerDoes) {
  const LikeCase& c = GetParam();
  SqliteSession db(":memory:");
  db.Execute("CREATE TABLE w (v varchar(30) NULL)\nINSERT INTO w (v) VALUES (" + Quoted(c.value) +
             ")");
  const std::string like = " LIKE " + Quoted(c.pattern) +
                           (c.escape != nullptr ? " ESCAPE " + Quoted(c.escape) : std::string());
  const std::string expected = c.matches ? "1|1" : "0|0";
  EXPECT_EQ(Lines(Rows(db, "SELECT CASE WHEN " + Quoted(c.value) + like +
                               " THEN 1 ELSE 0 END, (SELECT COUNT(*) FROM w WHERE v" + like + ")")),
            expected)
      << "'" << c.value << "' LIKE '" << c.pattern << "'";
}

INSTANTIATE_TEST_SUITE_P(Patterns, LikeTest, ::testing::ValuesIn(kLike));

}  // namespace
}  // namespace dbu::platform
