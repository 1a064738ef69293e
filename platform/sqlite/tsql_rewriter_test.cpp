// Rewriter: T-SQL statement -> the SQLite text it becomes.
#include "platform/sqlite/tsql_rewriter.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/sqlite/tsql_parser.h"

namespace dbu::platform::tsql {
namespace {

// Pairs a T-SQL input with its expected outcome; in the refusal test the second field holds
// "construct|line" rather than SQLite text.
struct Case {
  const char* tsql;
  const char* sqlite;
};

// Beyond plain renaming, the cases fix that a string literal's contents pass through untouched,
// that TOP 100 PERCENT in a view is dropped while TOP 10 PERCENT elsewhere is refused, and that
// index storage clauses (NONCLUSTERED, INCLUDE, WITH, ON [PRIMARY]) vanish.
const Case kCases[] = {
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
    {"DROP INDEX [IX_a] ON [dbo].[t]", "DROP INDEX \"IX_a\""},
    {"CREATE UNIQUE NONCLUSTERED INDEX [IX] ON [dbo].[t] ([a] ASC, [b]) INCLUDE ([c]) WITH "
     "(FILLFACTOR = 90) ON [PRIMARY]",
     "CREATE UNIQUE INDEX \"IX\" ON \"t\" (\"a\" ASC, \"b\")"},
    {"UPDATE [dbo].[t] SET t.a = o.b, [t].[c] = 1 FROM other o WHERE o.k = t.k",
     "UPDATE \"t\" SET a = o.b, \"c\" = 1 FROM other o WHERE o.k = t.k"},
    {"INSERT t (a) VALUES (1)", "INSERT INTO t(a) VALUES(1)"},
    {"DELETE t WHERE a = 1", "DELETE FROM t WHERE a = 1"},
    {"CREATE VIEW [dbo].[v] AS SELECT TOP 100 PERCENT a FROM t",
     "CREATE VIEW \"v\" AS SELECT a FROM t"},
    {"TRUNCATE TABLE #work", "DELETE FROM \"#work\""},
};

// Each case must parse to exactly one Plain statement carrying a single SQL string; the ASSERTs
// guard the later sql[0] access.
TEST(Rewriter, StatementsBecomeSqlite) {
  for (const auto& c : kCases) {
    const auto program = ParseBatch(c.tsql);
    ASSERT_EQ(program->stmts.size(), 1u) << c.tsql;
    const Stmt& s = *program->stmts[0];
    ASSERT_EQ(s.kind, StmtKind::Plain) << c.tsql;
    ASSERT_EQ(s.action.sql.size(), 1u) << c.tsql;
    EXPECT_EQ(s.action.sql[0], c.sqlite) << c.tsql;
  }
}

// Boundaries come from keywords alone, so CASE ... END and UNION ALL SELECT must stay inside their
// statements while a new leading keyword starts the next one.
TEST(Rewriter, StatementsAreSplitWithoutSemicolons) {
  const auto p = ParseBatch(
      "UPDATE t SET a = CASE WHEN b = 1 THEN 2 ELSE 3 END WHERE c = 1\n"
      "INSERT INTO t (a) SELECT a FROM u UNION ALL SELECT 1\n"
      "IF EXISTS (SELECT * FROM t) DELETE FROM t ELSE SELECT 1\n"
      "CREATE TABLE x (a int NOT NULL, CONSTRAINT FK_x FOREIGN KEY (a) REFERENCES y (b) ON DELETE "
      "SET NULL "
      "ON UPDATE CASCADE)\n"
      "ALTER TABLE x ALTER COLUMN a bigint NULL\n"
      "DROP TABLE IF EXISTS x; SELECT 2");
  // UPDATE, INSERT, IF, CREATE, ALTER, DROP and the SELECT after the semicolon make seven; the IF
  // with its DELETE and ELSE SELECT counts as one.
  ASSERT_EQ(p->stmts.size(), 7u);
  EXPECT_EQ(p->stmts[0]->action.sql[0],
            "UPDATE t SET a = CASE WHEN b = 1 THEN 2 ELSE 3 END WHERE c = 1");
  EXPECT_EQ(p->stmts[1]->action.sql[0], "INSERT INTO t(a) SELECT a FROM u UNION ALL SELECT 1");
  EXPECT_EQ(p->stmts[2]->kind, StmtKind::If);
  // The IF statement holds both branches, the DELETE and the ELSE SELECT, as its two body entries.
  EXPECT_EQ(p->stmts[2]->body.size(), 2u);
  // CREATE TABLE yields a table model instead of SQL text, so its parsed fields are checked rather
  // than sql.
  EXPECT_EQ(p->stmts[3]->action.kind, Action::Kind::CreateTable);
  EXPECT_EQ(p->stmts[3]->action.table.fks.at(0).on_delete, "SET NULL");
  EXPECT_EQ(p->stmts[3]->action.table.fks.at(0).on_update, "CASCADE");
  // ALTER COLUMN carries the normalised lower-case type.
  EXPECT_EQ(p->stmts[4]->action.alter.columns.at(0).type, "bigint");
  EXPECT_EQ(p->stmts[5]->action.kind, Action::Kind::DropTable);
  EXPECT_TRUE(p->stmts[5]->action.if_exists);
  EXPECT_EQ(p->stmts[6]->action.sql[0], "SELECT 2");
}

// Every input must throw Refusal; reaching ADD_FAILURE means it parsed. Lines count from 1, so
// MERGE on the batch's second line reports 2.
TEST(Rewriter, RefusalsNameConstructAndLine) {
  const Case cases[] = {
      {"SELECT 1\nMERGE t USING u ON 1 = 1", "MERGE|2"},
      {"WITH c AS (SELECT 1 AS a) SELECT a FROM c", "common table expression (WITH)|1"},
      {"CREATE TABLE t (a int CHECK (a > 0))", "CHECK constraint|1"},
      {"CREATE TABLE t (a geography)", "data type 'geography'|1"},
      {"SELECT CONVERT(varchar(10), GETDATE(), 104)", "CONVERT with a style|1"},
      {"DECLARE @t TABLE (a int)", "table variable|1"},
      {"SELECT TOP 10 PERCENT a FROM t", "TOP ... PERCENT|1"},
  };
  for (const auto& c : cases) {
    try {
      ParseBatch(c.tsql);
      ADD_FAILURE() << c.tsql;
    } catch (const Refusal& r) {
      // Construct and line are joined with "|" so one string comparison checks both.
      EXPECT_EQ(r.construct + "|" + std::to_string(r.line), c.sqlite) << c.tsql;
    }
  }
}

}  // namespace
}  // namespace dbu::platform::tsql
