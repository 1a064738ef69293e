// Translator: T-SQL statement -> the SQLite text (or table model) it becomes.
#include "platform/sqlite/tsql_translator.h"

#include <gtest/gtest.h>

#include <string>

namespace dbu::platform::tsql {
namespace {

// The SQLite statements of a step that runs SQL, joined by " ; ".
std::string SqlOf(const Step& s) {
  if (const auto* write = std::get_if<step::Write>(&s.node)) return write->sql;
  const auto* sql = std::get_if<step::Sql>(&s.node);
  if (sql == nullptr) return "(not SQL)";
  std::string out;
  for (const auto& q : sql->statements) out += (out.empty() ? "" : " ; ") + q;
  return out;
}

struct Case {
  const char* tsql;
  const char* sqlite;
};

const Case kStatements[] = {
    // '+' by the operands' types: texts joined, numbers added, the values decide otherwise.
    {"SELECT 'a' + N'b' + 'c', 1 + 2 * 3, x + 'c', CAST(n AS varchar(3)) + 'd', @@TRANCOUNT FROM t",
     "SELECT (('a' || 'b') || 'c'), 1 + 2 * 3, dbu_add(x, 'c'), (substr(CAST(n AS TEXT), 1, 3) || "
     "'d'), dbu_trancount() FROM t"},
    {"UPDATE t SET a = a + 1, b = 'x' + (c + d) WHERE e = 'true'",
     "UPDATE t SET a = dbu_add(a, 1), b = dbu_add('x', (dbu_add(c, d))) WHERE e = (CASE WHEN "
     "typeof(e) IN ('integer', 'real') THEN 1 ELSE 'true' END)"},
    {"SELECT TOP 5 [a] FROM [dbo].[t] WHERE b = N'x''y'",
     "SELECT \"a\" FROM \"t\" WHERE b = 'x''y' LIMIT 5"},
    {"SELECT a FROM dbo.t WHERE a IN (SELECT TOP (1) a FROM t ORDER BY a)",
     "SELECT a FROM t WHERE a IN(SELECT a FROM t ORDER BY a LIMIT 1)"},
    {"SELECT ISNULL(a, 0), LEFT(b, 2), RIGHT(b, 1), SUBSTRING(b, 1, 2) FROM t LEFT JOIN u ON 1 = 1",
     "SELECT ifnull(a, 0), dbu_left(b, 2), dbu_right(b, 1), substr(b, 1, 2) FROM t LEFT JOIN u ON "
     "1 = 1"},
    {"SELECT CAST(a AS datetime), CAST(b AS nvarchar(10)), CONVERT(money, c), CAST(d AS "
     "decimal(18, 2))",
     "SELECT dbu_datetime(a), substr(CAST(b AS TEXT), 1, 10), CAST(c AS REAL), round(CAST(d AS "
     "REAL), 2)"},
    {"SELECT 'dbo.t -- [x] N''y''' FROM sysobjects",
     "SELECT 'dbo.t -- [x] N''y''' FROM dbu_sysobjects"},
    {"SELECT * FROM sys.columns c JOIN sys.objects o ON o.object_id = c.object_id WHERE @Name = "
     "c.name",
     "SELECT * FROM dbu_sys_columns c JOIN dbu_sys_objects o ON o.object_id = c.object_id WHERE "
     "@name = c.name"},
    {"UPDATE [dbo].[t] SET t.a = o.b, [t].[c] = 1 FROM other o WHERE o.k = t.k",
     "UPDATE \"t\" SET a = o.b, \"c\" = 1 FROM other o WHERE o.k = t.k"},
    {"INSERT t (a) VALUES (1)", "INSERT INTO t(a) VALUES(1)"},
    {"DELETE t WHERE a = 1", "DELETE FROM t WHERE a = 1"},
    {"CREATE VIEW [dbo].[v] AS SELECT TOP 100 PERCENT a FROM t",
     "CREATE VIEW \"v\" AS SELECT a FROM t"},
    {"TRUNCATE TABLE #work", "DELETE FROM \"#work\""},
    // Statements that become more than one, or another one.
    {"ALTER VIEW v (x) AS SELECT a FROM tempdb..#t",
     "DROP VIEW \"v\" ; CREATE VIEW \"v\" (x) AS SELECT a FROM \"#t\""},
    {"DROP VIEW IF EXISTS a, [b]", "DROP VIEW IF EXISTS \"a\" ; DROP VIEW IF EXISTS \"b\""},
    {"SELECT a, b INTO #copy FROM t WHERE a > 5",
     "CREATE TEMP TABLE \"#copy\" AS SELECT a, b FROM t WHERE a > 5"},
    // T-SQL functions with an exact built-in form use it everywhere.
    {"INSERT INTO t (a, b, c) VALUES (GETDATE(), LEN(N'ab  '), GETUTCDATE())",
     "INSERT INTO t(a, b, c) VALUES(strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime'), "
     "length(rtrim('ab  ', ' ')), strftime('%Y-%m-%d %H:%M:%f', 'now'))"},
    // A view is kept in the file: built-in functions only.
    {"CREATE VIEW v AS SELECT LEFT(a, 2) AS l, RIGHT(a, 1) AS r, CHARINDEX('x', a) AS c, "
     "YEAR(d) AS y, CAST(d AS datetime) AS t, CAST(d AS date) AS e FROM t",
     "CREATE VIEW \"v\" AS SELECT substr(a, 1, 2) AS l, CASE WHEN 1 > 0 THEN substr(a, -(1)) "
     "WHEN 1 <= 0 THEN substr(a, 1, 0) END AS r, instr(lower(a), lower('x')) AS c, "
     "CAST(strftime('%Y', d) AS INTEGER) AS y, strftime('%Y-%m-%d %H:%M:%f', d) AS t, date(d) AS "
     "e FROM t"},
};

TEST(Translator, StatementsBecomeSqlite) {
  for (const auto& c : kStatements) {
    const auto program = CompileBatch(c.tsql);
    ASSERT_EQ(program->steps.size(), 1u) << c.tsql;
    EXPECT_EQ(SqlOf(program->steps[0]), c.sqlite) << c.tsql;
  }
}

TEST(Translator, ControlFlowAndVariablesBecomeQueries) {
  const auto p = CompileBatch(
      "DECLARE @n int = 2, @s varchar(10)\nSET @n += @n * 2\nIF @n > 3 SET @s = 'big'\n"
      "SELECT TOP 1 @s = name, @n = id FROM t ORDER BY id\nWHILE @n < 10 SET @n = @n + 1\nRETURN");
  ASSERT_EQ(p->steps.size(), 6u);
  const auto& declare = std::get<step::Declare>(p->steps[0].node);
  ASSERT_EQ(declare.vars.size(), 2u);
  EXPECT_EQ(declare.vars[0].init, "SELECT 2");
  EXPECT_EQ(declare.vars[1].type, "varchar(10)");
  EXPECT_EQ(declare.vars[1].init, "");
  EXPECT_EQ(std::get<step::Set>(p->steps[1].node).value, "SELECT dbu_add(@n, @n * 2)");
  const auto& cond = std::get<step::If>(p->steps[2].node);
  EXPECT_EQ(cond.condition, "SELECT CASE WHEN @n > 3 THEN 1 ELSE 0 END");
  EXPECT_EQ(std::get<step::Set>(cond.then_branch->node).value, "SELECT 'big'");
  EXPECT_EQ(cond.else_branch, nullptr);
  const auto& assign = std::get<step::SelectAssign>(p->steps[3].node);
  EXPECT_EQ(assign.vars, (std::vector<std::string>{"s", "n"}));
  EXPECT_EQ(assign.query, "SELECT name, id FROM t ORDER BY id LIMIT 1");
  EXPECT_EQ(std::get<step::While>(p->steps[4].node).condition,
            "SELECT CASE WHEN @n < 10 THEN 1 ELSE 0 END");
  EXPECT_EQ(std::get<step::Return>(p->steps[5].node).value, "");
  EXPECT_EQ(p->steps[5].source, "RETURN");
  EXPECT_EQ(p->steps[1].source, "SET @n += @n * 2");
}

TEST(Translator, StatementsAreSplitWithoutSemicolons) {
  const auto p = CompileBatch(
      "UPDATE t SET a = CASE WHEN b = 1 THEN 2 ELSE 3 END WHERE c = 1\n"
      "INSERT INTO t (a) SELECT a FROM u UNION ALL SELECT 1\n"
      "IF EXISTS (SELECT * FROM t) DELETE FROM t ELSE SELECT 1\n"
      "CREATE TABLE x (a int NOT NULL, CONSTRAINT FK_x FOREIGN KEY (a) REFERENCES y (b) ON DELETE "
      "SET NULL "
      "ON UPDATE CASCADE)\n"
      "ALTER TABLE x ALTER COLUMN a bigint NULL\n"
      "DROP TABLE IF EXISTS x; SELECT 2");
  ASSERT_EQ(p->steps.size(), 7u);
  EXPECT_EQ(SqlOf(p->steps[0]), "UPDATE t SET a = CASE WHEN b = 1 THEN 2 ELSE 3 END WHERE c = 1");
  EXPECT_EQ(SqlOf(p->steps[1]), "INSERT INTO t(a) SELECT a FROM u UNION ALL SELECT 1");
  const auto& cond = std::get<step::If>(p->steps[2].node);
  EXPECT_EQ(SqlOf(*cond.then_branch), "DELETE FROM t");
  ASSERT_NE(cond.else_branch, nullptr);
  EXPECT_EQ(SqlOf(*cond.else_branch), "SELECT 1");
  const auto& table = std::get<step::CreateTable>(p->steps[3].node).table;
  EXPECT_EQ(table.fks.at(0).on_delete, "SET NULL");
  EXPECT_EQ(table.fks.at(0).on_update, "CASCADE");
  const auto& alter = std::get<step::AlterTable>(p->steps[4].node).alter;
  EXPECT_EQ(std::get<AlterColumn>(alter.change).column.type, "bigint");
  const auto& drop = std::get<step::DropTables>(p->steps[5].node);
  EXPECT_EQ(drop.names, std::vector<std::string>{"x"});
  EXPECT_TRUE(drop.if_exists);
  EXPECT_EQ(SqlOf(p->steps[6]), "SELECT 2");
}

// Indexes are table operations of the catalogue, which keeps their included columns.
TEST(Translator, IndexesAreTableOperations) {
  const auto p = CompileBatch(
      "CREATE UNIQUE NONCLUSTERED INDEX [IX] ON [dbo].[t] ([a] ASC, [b]) INCLUDE ([c], d) WITH "
      "(FILLFACTOR = 90) ON [PRIMARY]\n"
      "CREATE INDEX i ON t (a DESC) WHERE b IS NOT NULL\n"
      "DROP INDEX [IX_a] ON [dbo].[t]\n"
      "DROP INDEX IF EXISTS t.i, j");
  ASSERT_EQ(p->steps.size(), 4u);
  const auto& unique = std::get<step::CreateIndex>(p->steps[0].node);
  EXPECT_EQ(unique.table, "t");
  EXPECT_EQ(unique.index.name, "IX");
  EXPECT_TRUE(unique.index.unique);
  ASSERT_EQ(unique.index.columns.size(), 2u);
  EXPECT_EQ(unique.index.columns[0].order, "ASC");
  EXPECT_EQ(unique.index.include, (std::vector<std::string>{"c", "d"}));
  EXPECT_EQ(unique.where, "");
  const auto& filtered = std::get<step::CreateIndex>(p->steps[1].node);
  EXPECT_FALSE(filtered.index.unique);
  EXPECT_EQ(filtered.where, "b IS NOT NULL");
  const auto& drop = std::get<step::DropIndexes>(p->steps[2].node);
  EXPECT_EQ(drop.names, std::vector<std::string>{"IX_a"});
  EXPECT_FALSE(drop.if_exists);
  const auto& drops = std::get<step::DropIndexes>(p->steps[3].node);
  EXPECT_EQ(drops.names, (std::vector<std::string>{"i", "j"}));
  EXPECT_TRUE(drops.if_exists);
}

// A literal default stays as it is (so ADD COLUMN can run in place); anything else is wrapped,
// in built-in SQL only (it is kept in the file). SQL Server's text of each is kept too.
TEST(Translator, DefaultsOfTheTableModel) {
  const auto p = CompileBatch(
      "CREATE TABLE t (a int DEFAULT ((0)), b nvarchar(5) DEFAULT (N'x'), c int DEFAULT -1, "
      "d datetime DEFAULT getdate(), e int DEFAULT (1 + 2), f int)\n"
      "ALTER TABLE t ADD g varchar(10) NOT NULL DEFAULT ('y')\n"
      "ALTER TABLE t ADD CONSTRAINT DF DEFAULT (newid()) FOR f");
  const auto& cols = std::get<step::CreateTable>(p->steps[0].node).table.columns;
  ASSERT_EQ(cols.size(), 6u);
  EXPECT_EQ(cols[0].default_value.sql, "0");
  EXPECT_EQ(cols[1].default_value.sql, "'x'");
  EXPECT_EQ(cols[2].default_value.sql, "- 1");
  EXPECT_EQ(cols[3].default_value.sql, "(strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime'))");
  EXPECT_EQ(cols[4].default_value.sql, "(1 + 2)");
  EXPECT_EQ(cols[5].default_value.sql, "");
  const std::vector<std::string> definitions = {"((0))",       "(N'x')", "((-1))",
                                                "(getdate())", "(1+2)",  ""};
  for (size_t i = 0; i < cols.size(); ++i) {
    EXPECT_EQ(cols[i].default_value.definition, definitions[i]) << cols[i].name;
  }
  const auto& add = std::get<AddColumns>(std::get<step::AlterTable>(p->steps[1].node).alter.change);
  EXPECT_EQ(add.columns.at(0).default_value.sql, "'y'");
  EXPECT_EQ(add.columns.at(0).default_value.definition, "('y')");
  const auto& dflt =
      std::get<AddDefault>(std::get<step::AlterTable>(p->steps[2].node).alter.change);
  EXPECT_EQ(dflt.name, "DF");
  EXPECT_EQ(dflt.value.definition, "(newid())");
  EXPECT_EQ(dflt.value.sql.rfind("((hex(randomblob(4)) || '-'", 0), 0u) << dflt.value.sql;
  EXPECT_EQ(dflt.value.sql.find("newid"), std::string::npos) << dflt.value.sql;
}

TEST(Translator, ProceduresCompileOnTheirOwn) {
  const auto p = CompileProcedure(
      "ALTER PROCEDURE dbo.p @a int, @b varchar(5) = 'x' OUTPUT\nAS\nSET @b = CAST(@a AS "
      "varchar(5))");
  EXPECT_EQ(p->name, "p");
  ASSERT_EQ(p->params.size(), 2u);
  EXPECT_EQ(p->params[1].default_value.text, "x");
  EXPECT_TRUE(p->params[1].output);
  ASSERT_EQ(p->body.steps.size(), 1u);
  EXPECT_EQ(p->body.steps[0].line, 3u);
  EXPECT_EQ(std::get<step::Set>(p->body.steps[0].node).value,
            "SELECT substr(CAST(@a AS TEXT), 1, 5)");
  const auto create = CompileBatch("CREATE PROCEDURE q AS SELECT 1");
  const auto& stored = std::get<step::CreateProcedure>(create->steps.at(0).node);
  EXPECT_EQ(stored.name, "q");
  EXPECT_EQ(stored.text, "CREATE PROCEDURE q AS SELECT 1");
  EXPECT_FALSE(stored.replace);
}

TEST(Translator, TokensAloneAsAnExpression) {
  const auto toks = Tokenize("ISNULL([a], N'b') + dbo.f(1)");
  EXPECT_EQ(TranslateTokens(toks, {0, static_cast<uint32_t>(toks.size() - 1)}),
            "dbu_add(ifnull(\"a\", 'b'), f(1))");
}

TEST(Translator, RefusalsNameConstructAndLine) {
  const Case cases[] = {
      // Refused while parsing.
      {"SELECT 1\nMERGE t USING u ON 1 = 1", "MERGE|2"},
      {"WITH c AS (SELECT 1 AS a) SELECT a FROM c", "common table expression (WITH)|1"},
      {"CREATE TABLE t (a int CHECK (a > 0))", "CHECK constraint|1"},
      {"CREATE TABLE t (a geography)", "data type 'geography'|1"},
      {"DECLARE @t TABLE (a int)", "table variable|1"},
      // Refused while translating.
      {"SELECT CONVERT(varchar(10), GETDATE(), 104)", "CONVERT with a style|1"},
      {"SELECT TOP 10 PERCENT a FROM t", "TOP ... PERCENT|1"},
      {"SELECT TOP 1 WITH TIES a FROM t", "TOP ... WITH TIES|1"},
      {"SELECT TOP x FROM t", "TOP without a number|1"},
      {"SELECT TOP 1 a FROM t UNION SELECT 2", "TOP in a union part|1"},
      {"SELECT\nCAST(a) FROM t", "CAST without AS|2"},
      {"SELECT CAST(a AS int 5)", "unexpected text after the CAST type|1"},
      {"SELECT CONVERT(int)", "CONVERT without a value|1"},
      {"SELECT CAST(a AS money(2))", "data type 'money' with a size|1"},
      {"SELECT a::b FROM t", "'::' qualifier|1"},
      {"IF @@ROWCOUNT = 0 SELECT 1", "system variable @@ROWCOUNT|1"},
      {"SELECT * FROM sys.sysobjects", "catalogue view sys.sysobjects|1"},
      {"SELECT * FROM sys.triggers", "catalogue view sys.triggers|1"},
      {"SELECT sys.sp_addextendedproperty('x')", "sys.sp_addextendedproperty outside EXEC|1"},
      {"SELECT * FROM OPENQUERY(s, 'x')", "openquery|1"},
      // What is kept in the file names nothing of the layer's.
      {"CREATE VIEW v AS\nSELECT OBJECT_ID('t') AS id",
       "function OBJECT_ID in a view or default|2"},
      {"CREATE VIEW v AS SELECT CHARINDEX('a', b, 2) AS c FROM t",
       "function CHARINDEX in a view or default|1"},
      {"CREATE VIEW v AS SELECT name FROM sysobjects", "catalogue view sysobjects in a view|1"},
      {"CREATE VIEW v AS SELECT name FROM sys.tables", "catalogue view sys.tables in a view|1"},
      {"CREATE TABLE t (a int DEFAULT (OBJECT_ID('t')))",
       "function OBJECT_ID in a view or default|1"},
      {"DECLARE @n int = 1\nSET @n = (SELECT a::b)", "'::' qualifier|2"},
      // A procedure's body is refused when it is created, on the procedure's own lines.
      {"SELECT 1\nCREATE PROCEDURE p AS\nSELECT @@SPID", "system variable @@SPID|2"},
  };
  for (const auto& c : cases) {
    try {
      CompileBatch(c.tsql);
      ADD_FAILURE() << c.tsql;
    } catch (const Refusal& r) {
      EXPECT_EQ(r.message + "|" + std::to_string(r.line), c.sqlite) << c.tsql;
      EXPECT_EQ(Describe(r), "Not supported by the SQLite T-SQL layer: " + r.message + " (line " +
                                 std::to_string(r.line) + ")");
    }
  }
}

}  // namespace
}  // namespace dbu::platform::tsql
