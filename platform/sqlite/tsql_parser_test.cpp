// Parser: T-SQL text -> the typed statement tree, and the constructs it refuses.
#include "platform/sqlite/tsql_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dbu::platform::tsql {
namespace {

// A compact text of a statement tree: kinds, names and the T-SQL of every token range.
class Printer {
 public:
  explicit Printer(const Batch& b) : b_(b) {}

  std::string All(const std::vector<Stmt>& stmts) const {
    std::string out;
    for (const auto& s : stmts) out += (out.empty() ? "" : " | ") + Show(s);
    return out;
  }

  std::string Show(const Stmt& s) const {
    return std::to_string(s.line) + ":" +
           std::visit([&](const auto& n) { return Node(n); }, s.node);
  }

 private:
  std::string Text(Span s) const {
    std::string out;
    for (uint32_t k = s.begin; k < s.end; ++k)
      out += (out.empty() ? "" : " ") + std::string(b_.tokens[k].text);
    return "[" + out + "]";
  }
  std::string Text(Span s, const std::vector<Span>& cuts) const {
    std::string out;
    for (uint32_t k = s.begin; k < s.end; ++k) {
      bool cut = false;
      for (const auto& c : cuts) cut = cut || (k >= c.begin && k < c.end);
      if (!cut) out += (out.empty() ? "" : " ") + std::string(b_.tokens[k].text);
    }
    return "[" + out + "]";
  }
  static std::string Join(const std::vector<std::string>& v) {
    std::string out;
    for (const auto& s : v) out += (out.empty() ? "" : ",") + s;
    return out;
  }
  static std::string Columns(const std::vector<IndexColumn>& v) {
    std::string out;
    for (const auto& c : v)
      out += (out.empty() ? "" : ",") + c.name + (c.order.empty() ? "" : " " + c.order);
    return out;
  }
  std::string Column(const ColumnDef& c) const {
    return c.name + " " + c.type + (c.identity ? " IDENTITY" : "") +
           (c.not_null ? " NOT NULL" : "") +
           (c.default_value.tokens.empty() ? "" : " DEFAULT " + Text(c.default_value.tokens)) +
           (c.binary ? " BINARY" : "");
  }
  static std::string Fk(const ForeignKeyDef& f) {
    return " FK " + f.name + "(" + Join(f.columns) + ")->" + f.ref_table + "(" +
           Join(f.ref_columns) + ")" + (f.on_delete.empty() ? "" : " ON DELETE " + f.on_delete) +
           (f.on_update.empty() ? "" : " ON UPDATE " + f.on_update) +
           (f.not_for_replication ? " NFR" : "") + (f.trusted ? "" : " UNTRUSTED");
  }
  static std::string Arg(const ExecArg& a) {
    std::string v = a.kind == ExecArg::Kind::Variable         ? "@" + a.var
                    : a.kind == ExecArg::Kind::Default        ? "DEFAULT"
                    : a.literal.kind == Literal::Kind::Null   ? "NULL"
                    : a.literal.kind == Literal::Kind::Number ? a.literal.text
                                                              : "'" + a.literal.text + "'";
    return (a.param.empty() ? "" : "@" + a.param + "=") + v + (a.output ? " OUTPUT" : "");
  }

  std::string Node(const IfStmt& n) const {
    return "IF " + Text(n.condition) + " {" + Show(*n.then_branch) + "}" +
           (n.else_branch ? " ELSE {" + Show(*n.else_branch) + "}" : "");
  }
  std::string Node(const WhileStmt& n) const {
    return "WHILE " + Text(n.condition) + " {" + Show(*n.body) + "}";
  }
  std::string Node(const BlockStmt& n) const { return "BLOCK {" + All(n.body) + "}"; }
  std::string Node(const DeclareStmt& n) const {
    std::string out = "DECLARE";
    for (const auto& v : n.vars)
      out += " @" + v.name + " " + v.type + (v.init.empty() ? "" : "=" + Text(v.init));
    return out;
  }
  std::string Node(const SetStmt& n) const {
    return "SET @" + n.var + " " + std::string(OpText(n.op)) + "= " + Text(n.value);
  }
  std::string Node(const SelectAssignStmt& n) const {
    return "ASSIGN " + Join(n.vars) + " " + Text(n.select, n.assignments);
  }
  std::string Node(const ReturnStmt& n) const { return "RETURN " + Text(n.value); }
  std::string Node(const ExecStmt& n) const {
    std::vector<std::string> args;
    for (const auto& a : n.call.args) args.push_back(Arg(a));
    return "EXEC " + (n.call.return_var.empty() ? "" : "@" + n.call.return_var + "=") +
           (n.call.schema.empty() ? "" : n.call.schema + ".") + n.call.proc + "(" + Join(args) +
           ")";
  }
  std::string Node(const CreateProcedureStmt& n) const {
    std::vector<std::string> params;
    for (const auto& p : n.procedure->params) {
      params.push_back("@" + p.name + " " + p.type +
                       (p.has_default ? "=" + p.default_value.text : "") +
                       (p.output ? " OUTPUT" : ""));
    }
    return std::string(n.replace ? "ALTER " : "") + "PROCEDURE " + n.procedure->name + "(" +
           Join(params) + ") {" + Printer(n.procedure->body).All(n.procedure->body.stmts) + "}";
  }
  std::string Node(const DropProcedureStmt& n) const {
    return std::string("DROP PROCEDURE ") + (n.if_exists ? "IF EXISTS " : "") + Join(n.names);
  }
  std::string Node(const TranStmt& n) const {
    return n.op == TranStmt::Op::Begin    ? "BEGIN TRAN"
           : n.op == TranStmt::Op::Commit ? "COMMIT"
                                          : "ROLLBACK";
  }
  std::string Node(const BreakStmt&) const { return "BREAK"; }
  std::string Node(const ContinueStmt&) const { return "CONTINUE"; }
  std::string Node(const NoopStmt&) const { return "NOOP"; }
  std::string Node(const IdentityInsertStmt& n) const {
    return "IDENTITY_INSERT " + n.table + (n.on ? " ON" : " OFF");
  }
  std::string Node(const SelectStmt& n) const { return "SELECT " + Text(n.query); }
  std::string Node(const SelectIntoStmt& n) const {
    return "SELECT INTO " + n.table + (n.temp ? " TEMP " : " ") + Text(n.list) + " " + Text(n.rest);
  }
  std::string Node(const InsertStmt& n) const {
    std::string columns;
    for (const auto& c : n.columns) columns += (columns.empty() ? "" : ",") + c;
    return std::string("INSERT") + (n.into ? " INTO " : " ") + Text(n.rest) + " {" + n.table +
           (columns.empty() ? "" : ":" + columns) + "}";
  }
  std::string Node(const UpdateStmt& n) const {
    return "UPDATE " + Text(n.target) + " " + Text(n.rest, n.qualifiers);
  }
  std::string Node(const DeleteStmt& n) const { return "DELETE " + Text(n.rest); }
  std::string Node(const TruncateStmt& n) const { return "TRUNCATE " + Text(n.table); }
  std::string Node(const CreateIndexStmt& n) const {
    return std::string("INDEX ") + (n.index.unique ? "UNIQUE " : "") + n.index.name + " ON " +
           n.table + "(" + Columns(n.index.columns) + ")" +
           (n.where ? " WHERE " + Text(*n.where) : "");
  }
  std::string Node(const CreateViewStmt& n) const {
    return std::string(n.replace ? "ALTER " : "") + "VIEW " + n.name + " " + Text(n.columns) +
           " AS " + Text(n.query);
  }
  std::string Node(const DropStmt& n) const {
    const char* what[] = {"TABLE", "VIEW", "INDEX"};
    return std::string("DROP ") + what[static_cast<int>(n.object)] +
           (n.if_exists ? " IF EXISTS " : " ") + Join(n.names);
  }
  std::string Node(const CreateTableStmt& n) const {
    const TableDef& t = n.table;
    std::vector<std::string> cols;
    for (const auto& c : t.columns) cols.push_back(Column(c));
    std::string out = "TABLE " + t.name + (t.temp ? " TEMP" : "") + "(" + Join(cols) + ")";
    if (!t.pk_columns.empty()) {
      out += " PK " + t.pk_name + "(" + Join(t.pk_columns) + ")" +
             (t.pk_clustered ? "" : " NONCLUSTERED");
    }
    for (const auto& u : t.unique_constraints)
      out += " UQ " + u.name + "(" + Columns(u.columns) + ")";
    for (const auto& f : t.fks) out += Fk(f);
    return out;
  }
  std::string Node(const AlterTableStmt& n) const {
    return "ALTER " + n.alter.table + " " +
           std::visit([&](const auto& c) { return Change(c); }, n.alter.change);
  }
  std::string Change(const AddColumns& c) const {
    std::vector<std::string> cols;
    for (const auto& col : c.columns) cols.push_back(Column(col));
    return "ADD " + Join(cols);
  }
  std::string Change(const AlterColumn& c) const { return "ALTER COLUMN " + Column(c.column); }
  std::string Change(const DropColumns& c) const { return "DROP COLUMN " + Join(c.names); }
  std::string Change(const AddForeignKey& c) const {
    return std::string("ADD") + (c.with_check ? "" : " NOCHECK") + Fk(c.fk);
  }
  std::string Change(const AddPrimaryKey& c) const {
    return "ADD PK " + c.name + "(" + Join(c.columns) + ")" + (c.clustered ? "" : " NONCLUSTERED");
  }
  std::string Change(const AddUnique& c) const {
    return "ADD UQ " + c.index.name + "(" + Columns(c.index.columns) + ")";
  }
  std::string Change(const AddDefault& c) const {
    return "ADD DEFAULT " + Text(c.value.tokens) + " FOR " + c.column;
  }
  std::string Change(const SetConstraints& c) const {
    return std::string(c.with_check ? "WITH CHECK " : "") + (c.enable ? "CHECK " : "NOCHECK ") +
           Join(c.names);
  }
  std::string Change(const DropConstraint& c) const { return "DROP CONSTRAINT " + c.name; }

  const Batch& b_;
};

std::string Parse(const std::string& tsql) {
  const auto batch = ParseBatch(tsql);
  return Printer(*batch).All(batch->stmts);
}

struct TreeCase {
  const char* tsql;
  const char* tree;
};

const TreeCase kTrees[] = {
    // Control flow and variables; statements end where the next begins.
    {"DECLARE @a int = 1, @b varchar(10)\nIF @a > 0 BEGIN SET @a += 2 PRINT 'x' END ELSE SET @b = "
     "'y'\nWHILE @a < 9 SET @a = @a * 2\nSELECT @b = v, @a = n FROM t WHERE k = 1\nRETURN @a",
     "1:DECLARE @a int=[1] @b varchar(10) | 2:IF [@a > 0] {2:BLOCK {2:SET @a += [2] | 2:NOOP}} "
     "ELSE {2:SET @b = ['y']} | 3:WHILE [@a < 9] {3:SET @a = [@a * 2]} | 4:ASSIGN b,a [SELECT v , "
     "n FROM t WHERE k = 1] | 5:RETURN [@a]"},
    {"BEGIN TRAN t1\nCOMMIT TRANSACTION\nBEGIN TRANSACTION ROLLBACK WORK\nWHILE 1 = 1 BEGIN BREAK "
     "CONTINUE END;;SET NOCOUNT ON SET IDENTITY_INSERT dbo.t OFF",
     "1:BEGIN TRAN | 2:COMMIT | 3:BEGIN TRAN | 3:ROLLBACK | 4:WHILE [1 = 1] {4:BLOCK {4:BREAK | "
     "4:CONTINUE}} | 4:NOOP | 4:IDENTITY_INSERT t OFF"},
    {"EXEC @rc = dbo.spMavo_get_id @tablename = N'Einstellungen', @newid = @id OUTPUT, "
     "@bStartTrans = NULL\nEXECUTE sys.sp_addextendedproperty N'MS_Description', -1, Tabelle, "
     "DEFAULT, @v OUT",
     "1:EXEC @rc=dbo.spMavo_get_id(@tablename='Einstellungen',@newid=@id OUTPUT,@bstarttrans=NULL) "
     "| 2:EXEC sys.sp_addextendedproperty('MS_Description',-1,'Tabelle',DEFAULT,@v OUTPUT)"},
    // A procedure is parsed on its own text: its lines count from its first.
    {"SELECT 1\nCREATE OR ALTER PROCEDURE [dbo].[p] (@a int = 5, @b varchar(50) OUTPUT) AS\nSET "
     "@b = 'x'\nGO\nDROP PROCEDURE IF EXISTS p, dbo.q",
     "1:SELECT [SELECT 1] | 2:ALTER PROCEDURE p(@a int=5,@b varchar(50) OUTPUT) {2:SET @b = "
     "['x']} | 5:DROP PROCEDURE IF EXISTS p,q"},
    // The plain statements SQLite runs, parsed down to the parts the translator rewrites.
    {"UPDATE [dbo].[t] SET t.a = o.b, [t].[c] = 1 FROM other o WHERE o.k = t.k\n"
     "INSERT t (a) SELECT a FROM u UNION ALL SELECT 1\nDELETE FROM dbo.t WHERE a = 1\n"
     "SELECT a INTO #copy FROM t\nTRUNCATE TABLE #work",
     "1:UPDATE [[dbo] . [t]] [SET a = o . b , [c] = 1 FROM other o WHERE o . k = t . k] | 2:INSERT "
     "[t ( a ) SELECT a FROM u UNION ALL SELECT 1] {t:a} | 3:DELETE [dbo . t WHERE a = 1] | "
     "4:SELECT "
     "INTO #copy TEMP [a] [FROM t] | 5:TRUNCATE [#work]"},
    {"CREATE UNIQUE NONCLUSTERED INDEX [IX] ON [dbo].[t] ([a] ASC, b) INCLUDE (c) WHERE a > 0 "
     "WITH (FILLFACTOR = 90) ON [PRIMARY]\nDROP INDEX t.IX, IX2 ON t\nALTER VIEW v (x) WITH "
     "SCHEMABINDING AS SELECT a FROM t WITH CHECK OPTION",
     "1:INDEX UNIQUE IX ON t(a ASC,b) WHERE [a > 0] | 2:DROP INDEX IX,IX2 | 3:ALTER VIEW v [( x )] "
     "AS [SELECT a FROM t]"},
    // Tables: the model of CREATE TABLE and one change per ALTER TABLE.
    {"CREATE TABLE [dbo].[tA] ([id] int IDENTITY(1,1) NOT NULL, [n] nvarchar(max) COLLATE "
     "Latin1_General_CS_AS NULL CONSTRAINT DF_n DEFAULT ((N'x')), d datetime DEFAULT (getdate()), "
     "f int REFERENCES DokumentInfo ON DELETE CASCADE, CONSTRAINT [PK_tA] PRIMARY KEY CLUSTERED "
     "([id] ASC), UNIQUE (n DESC), CONSTRAINT FK_x FOREIGN KEY (f) REFERENCES y (b) ON UPDATE "
     "SET NULL NOT FOR REPLICATION) ON [PRIMARY]",
     "1:TABLE tA(id int IDENTITY NOT NULL,n nvarchar(max) DEFAULT [N'x'] BINARY,d datetime "
     "DEFAULT [getdate ( )],f int) PK PK_tA(id) UQ UQ_tA_1(n DESC) FK FK_tA_f(f)->DokumentInfo() "
     "ON DELETE CASCADE FK FK_x(f)->y(b) ON UPDATE SET NULL NFR"},
    {"ALTER TABLE t ADD a int NULL, b bit NOT NULL DEFAULT 0\nALTER TABLE t ALTER COLUMN a "
     "bigint NOT NULL\nALTER TABLE t DROP COLUMN a, b\nALTER TABLE t WITH NOCHECK ADD CONSTRAINT "
     "FK_t FOREIGN KEY (a) REFERENCES u (b)\nALTER TABLE t ADD CONSTRAINT PK_t PRIMARY KEY "
     "NONCLUSTERED (a)\nALTER TABLE t ADD UNIQUE (a)\nALTER TABLE t ADD CONSTRAINT DF_t DEFAULT "
     "(-1) FOR a\nALTER TABLE t WITH CHECK CHECK CONSTRAINT ALL\nALTER TABLE t NOCHECK "
     "CONSTRAINT FK_t, FK_u\nALTER TABLE t DROP CONSTRAINT PK_t",
     "1:ALTER t ADD a int,b bit NOT NULL DEFAULT [0] | 2:ALTER t ALTER COLUMN a bigint NOT NULL | "
     "3:ALTER t DROP COLUMN a,b | 4:ALTER t ADD NOCHECK FK FK_t(a)->u(b) UNTRUSTED | 5:ALTER t ADD "
     "PK PK_t(a) NONCLUSTERED | 6:ALTER t ADD UQ UQ_t(a) | 7:ALTER t ADD DEFAULT [- 1] FOR a | "
     "8:ALTER t WITH CHECK CHECK ALL | 9:ALTER t NOCHECK FK_t,FK_u | 10:ALTER t DROP CONSTRAINT "
     "PK_t"},
};

TEST(Parser, StatementsBecomeTypedNodes) {
  for (const auto& c : kTrees) EXPECT_EQ(Parse(c.tsql), c.tree) << c.tsql;
}

TEST(Parser, TheTraceShowsEachStatementAsWritten) {
  const auto batch = ParseBatch("IF EXISTS (SELECT 1)\n  DELETE FROM t -- gone\nEXEC p 1");
  ASSERT_EQ(batch->stmts.size(), 2u);
  auto text = [&](Span s) { return SourceText(batch->text, batch->tokens, s); };
  EXPECT_EQ(text(batch->stmts[0].source), "IF EXISTS (SELECT 1)") << "an IF shows its header";
  const Stmt& then = *std::get<IfStmt>(batch->stmts[0].node).then_branch;
  EXPECT_EQ(text(then.source), "DELETE FROM t");
  EXPECT_EQ(then.line, 2u);
  EXPECT_EQ(text(batch->stmts[1].source), "EXEC p 1");
}

struct RefusalCase {
  const char* tsql;
  const char* construct;
  uint32_t line;
};

const RefusalCase kRefusals[] = {
    {"SELECT 1\nEND", "END without BEGIN", 2},
    {"BEGIN\nSELECT 1", "BEGIN without END", 1},
    {"SELECT 1\nELSE SELECT 2", "ELSE without IF", 2},
    {"IF 1 = 1\nEND", "'IF' without a statement", 1},
    {"while\nSELECT 1", "while without a condition", 1},
    {"BEGIN TRY\nSELECT 1\nEND TRY", "TRY/CATCH", 1},
    {"SELECT 1\nGOTO done", "GOTO", 2},
    {"done:\nSELECT 1", "label", 1},
    {"(SELECT 1)", "statement starting with '('", 1},
    {"SET NOEXEC ON", "SET NOEXEC", 1},
    {"SET ANSI_NULLS\nSELECT 1", "SET ANSI_NULLS without ON/OFF", 1},
    {"DECLARE @t TABLE (a int)", "table variable", 1},
    {"DECLARE c CURSOR FOR SELECT 1", "cursor (DECLARE CURSOR)", 1},
    {"\nFETCH NEXT FROM c", "cursor (fetch)", 2},
    {"EXEC('DELETE FROM t')", "dynamic SQL (EXEC of a string)", 1},
    {"EXEC p @a = 1, +", "procedure argument '+'", 1},
    {"INSERT INTO\n(a) VALUES (1)", "missing object name", 2},
    {"UPDATE t SET a = 2 FROM t INNER JOIN u ON u.a = t.a",
     "UPDATE ... FROM naming the target table again", 1},
    {"UPDATE t x SET a = 1", "UPDATE with an alias or table hint", 1},
    {"DELETE t FROM t JOIN u ON 1 = 1", "DELETE ... FROM with a join or alias", 1},
    {"DROP TABLE a b", "unexpected 'b' in DROP", 1},
    {"DROP TABLE dbo.", "incomplete object name", 1},
    {"CREATE TABLE t (a int CHECK (a > 0))", "CHECK constraint", 1},
    {"CREATE TABLE t\n(a geography)", "data type 'geography'", 2},
    {"CREATE TABLE t (a int(4))", "data type 'int' with a size", 1},
    {"CREATE TABLE t (a int, b int IDENTITY, CONSTRAINT PK PRIMARY KEY (a))",
     "IDENTITY column that is not the primary key", 1},
    {"CREATE TABLE t (a int FOREIGN KEY)", "column option 'FOREIGN'", 1},
    {"ALTER TABLE #t ADD a int", "ALTER TABLE on a temporary table", 1},
    {"ALTER TABLE t ALTER COLUMN a int IDENTITY", "ALTER COLUMN with DEFAULT or IDENTITY", 1},
    {"ALTER TABLE t ADD CONSTRAINT x FOREIGN KEY (a)\nREFERENCES u (b) ON DELETE RESTRICT",
     "referential action", 2},
    {"CREATE PROCEDURE p @t int READONLY AS SELECT 1", "table-valued parameter", 1},
    {"CREATE PROCEDURE p @t tvp AS SELECT 1", "data type 'tvp'", 1},
    {"SELECT 1\nCREATE PROCEDURE p AS\nMERGE t USING u ON 1 = 1", "MERGE", 2},
    {"SELECT 1\nMERGE t USING u ON 1 = 1", "MERGE", 2},
    {"WITH c AS (SELECT 1 AS a) SELECT a FROM c", "common table expression (WITH)", 1},
    {"SELECT (1))", "unbalanced parentheses", 1},
};

TEST(Parser, RefusalsNameConstructAndLine) {
  for (const auto& c : kRefusals) {
    try {
      ParseBatch(c.tsql);
      ADD_FAILURE() << c.tsql;
    } catch (const Refusal& r) {
      EXPECT_EQ(r.kind, Refusal::Kind::Unsupported) << c.tsql;
      EXPECT_EQ(r.message, c.construct) << c.tsql;
      EXPECT_EQ(r.line, c.line) << c.tsql;
    }
  }
}

// Nested blocks are parsed recursively; a batch nested deeper than any script is refused.
TEST(Parser, NestingIsBounded) {
  auto nested = [](int blocks) {
    std::string text;
    for (int i = 0; i < blocks; ++i) text += "BEGIN\n";
    text += "SELECT 1";
    for (int i = 0; i < blocks; ++i) text += " END";
    return text;
  };
  EXPECT_NO_THROW(ParseBatch(nested(127))) << "128 statements inside each other";
  try {
    ParseBatch(nested(128));
    ADD_FAILURE() << "129 levels";
  } catch (const Refusal& r) {
    EXPECT_EQ(r.message, "statements nested deeper than 128 levels");
    EXPECT_EQ(r.line, 129u);
  }
}

}  // namespace
}  // namespace dbu::platform::tsql
