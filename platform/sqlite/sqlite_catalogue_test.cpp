// Table changes: what ALTER TABLE keeps, enforces and undoes on failure, and the transaction
// control each kind of change runs under.
#include "platform/sqlite/sqlite_catalogue.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "platform/sqlite/sqlite_session.h"
#include "testing/error_of.h"
#include "testing/session_rows.h"
#include "testing/sqlite_raw.h"

namespace dbu::platform {
namespace {

using testing::ErrorOf;
using testing::Rows;
using testing::Show;

// Parent and child with data, an index, a view and a trigger on the child, and a relation from
// a grandchild to the child: everything a rebuild of the child must keep.
class RebuildTest : public ::testing::Test {
 protected:
  // Builds the shared fixture in one batch. DokumentInfo holds ids 1 and 2. tAuftrag hands out
  // identities 1, 2 and 3, and 3 is deleted again, so the highest id ever given (3) is above the
  // highest id present (2). tPos refers to tAuftrag with ON DELETE CASCADE, so tAuftrag is both a
  // child of DokumentInfo-style data and a parent that something refers to.
  void SetUp() override {
    db.Execute(
        "CREATE TABLE DokumentInfo (DI_Id int NOT NULL, CONSTRAINT PK_DokumentInfo PRIMARY KEY "
        "(DI_Id))\n"
        "CREATE TABLE tAuftrag (idAuftrag int IDENTITY(1,1) NOT NULL, dcName varchar(20) NULL, "
        "flDokumentInfo int NULL, CONSTRAINT PK_tAuftrag PRIMARY KEY CLUSTERED (idAuftrag))\n"
        "CREATE TABLE tPos (id int NOT NULL, flAuftrag int NOT NULL, "
        "CONSTRAINT FK_tPos_tAuftrag FOREIGN KEY (flAuftrag) REFERENCES tAuftrag (idAuftrag) ON "
        "DELETE CASCADE)\n"
        "CREATE INDEX IX_tAuftrag_dcName ON tAuftrag (dcName)\n"
        "INSERT INTO DokumentInfo VALUES (1), (2)\n"
        "INSERT INTO tAuftrag (dcName, flDokumentInfo) VALUES ('a', 1), ('b', 2), ('c', NULL)\n"
        "DELETE FROM tAuftrag WHERE dcName = 'c'\n"
        "INSERT INTO tPos VALUES (10, 1), (11, 2)");
    // A view over tAuftrag. A rebuild's drop and rename of the table must leave it reading the new
    // table; the rebuild tests query it afterwards.
    db.Execute("CREATE VIEW vAuftrag AS SELECT idAuftrag, dcName FROM tAuftrag");
  }
  // gtest makes a new fixture for each test, so every test starts from its own in-memory database
  // built by SetUp.
  SqliteSession db{":memory:"};
};

// Changing dcName from varchar(20) NULL to varchar(100) NOT NULL cannot be done in place. The
// existing rows 'a' and 'b' are not NULL, so the copy succeeds, and each check below looks at one
// thing the rebuild has to carry over.
TEST_F(RebuildTest, AlterColumnKeepsRowsIndexesViewsRelationsAndIdentity) {
  db.Execute("ALTER TABLE [dbo].[tAuftrag] ALTER COLUMN [dcName] varchar(100) NOT NULL");
  // The view still resolves after the drop and rename and sees both copied rows.
  EXPECT_EQ(Rows(db, "SELECT idAuftrag, dcName FROM vAuftrag ORDER BY idAuftrag"),
            (std::vector<std::string>{"1|a", "2|b"}));
  // The catalogue is read from the rebuilt table, so it shows the new length 100 and is_nullable
  // 0.
  EXPECT_EQ(Rows(db,
                 "SELECT c.max_length, c.is_nullable FROM sys.columns c WHERE c.object_id = "
                 "OBJECT_ID('tAuftrag') AND c.name = 'dcName'"),
            std::vector<std::string>{"100|0"});
  // Both the explicit index and the primary key's name survive; the key's name comes from the
  // layer's metadata.
  EXPECT_EQ(
      Rows(db,
           "SELECT name FROM sys.indexes WHERE object_id = OBJECT_ID('tAuftrag') ORDER BY name"),
      (std::vector<std::string>{"IX_tAuftrag_dcName", "PK_tAuftrag"}));
  // The identity goes on after the highest id ever handed out (3 was deleted).
  db.Execute("INSERT INTO tAuftrag (dcName) VALUES ('d')");
  // The result is 4, not 3: the identity's record was carried over from before the rebuild and was
  // not recomputed from the rows left (max 2).
  EXPECT_EQ(Rows(db, "SELECT MAX(idAuftrag) FROM tAuftrag"), std::vector<std::string>{"4"});
  // The grandchild's relation still cascades.
  db.Execute("DELETE FROM tAuftrag WHERE idAuftrag = 1");
  // Deleting parent 1 cascades to tPos row 10 (flAuftrag 1), leaving only 11, so the relation now
  // points at the rebuilt table.
  EXPECT_EQ(Rows(db, "SELECT id FROM tPos"), std::vector<std::string>{"11"});
}

// A table without rows is made anew instead of copied and renamed: it must end as a copied one
// does, definition, indexes, bit triggers and SQLite's record of its identity included.
TEST_F(RebuildTest, EmptyTableEndsAsACopiedOne) {
  // Two identical tables. Later only tF holds a row when it is altered, so the same changes go
  // once through the copy path and once through the empty-table path.
  for (const std::string t : {"tE", "tF"}) {
    db.Execute("CREATE TABLE " + t +
               " (id int IDENTITY(1,1) NOT NULL, dcName varchar(20) NULL, bFlag bit NULL, fl int "
               "NULL, CONSTRAINT PK_" +
               t + " PRIMARY KEY (id))\nCREATE INDEX IX_" + t + "_dcName ON " + t + " (dcName)");
  }
  // A row in tF only, so its rebuild has something to copy; it also moves tF's identity record to
  // 1.
  db.Execute("INSERT INTO tF (dcName, bFlag) VALUES ('a', 1)");
  for (const std::string t : {"tE", "tF"}) {
    // Two changes in one batch: a relation added and a column changed. Both are kinds that
    // AlwaysRebuilds names.
    db.Execute("ALTER TABLE " + t + " ADD CONSTRAINT FK_" + t +
               "_Doc FOREIGN KEY (fl) REFERENCES DokumentInfo (DI_Id)\nALTER TABLE " + t +
               " ALTER COLUMN dcName varchar(40) NULL");
  }
  // Emptying tF does not reset its sqlite_sequence entry, which is why the check below still
  // expects tF|1.
  db.Execute("DELETE FROM tF");
  // replace() rewrites tF to tE only inside the sql column, so the two tables' definitions compare
  // as text; the name columns are handled in C++ below.
  const std::string objects =
      "SELECT type, name, replace(sql, 'tF', 'tE') FROM sqlite_master WHERE tbl_name = ";
  const auto empty = Rows(db, objects + "'tE' ORDER BY type, name");
  EXPECT_EQ(empty.size(), 4u);  // the table, its index, the bit column's two triggers
  // Orders by the name as it would read for tE, so the rows line up with the tE list even where
  // renaming changes the sort order.
  std::vector<std::string> copied =
      Rows(db, objects + "'tF' ORDER BY type, replace(name, 'tF', 'tE')");
  // Rewrites every tF left in the joined row, including the name and tbl_name fields. Each search
  // starts from the beginning, and the loop ends because each replacement removes one occurrence
  // without adding another.
  for (auto& row : copied) {
    for (size_t at; (at = row.find("tF")) != std::string::npos;) row.replace(at, 2, "tE");
  }
  EXPECT_EQ(copied, empty);
  // The empty table made anew still has a sequence row, with 0, just as a table that once had rows
  // keeps its highest value (1 for tF).
  EXPECT_EQ(
      Rows(db, "SELECT name, seq FROM sqlite_sequence WHERE name IN ('tE', 'tF') ORDER BY name"),
      (std::vector<std::string>{"tE|0", "tF|1"}));
  // The next identity is seq 0 + 1 = 1.
  db.Execute("INSERT INTO tE (dcName) VALUES ('b')");
  EXPECT_EQ(Rows(db, "SELECT id FROM tE"), std::vector<std::string>{"1"});
}

// Adds a NULL dcName, so the fixture now has 3 rows and the NOT NULL change must fail while
// copying.
TEST_F(RebuildTest, FailingRebuildLeavesTheTableUnchanged) {
  db.Execute("INSERT INTO tAuftrag (dcName) VALUES (NULL)");
  const std::string before_schema =
      Rows(db, "SELECT sql FROM sqlite_master WHERE name = 'tAuftrag'")[0];
  const std::string err =
      ErrorOf([&] { db.Execute("ALTER TABLE tAuftrag ALTER COLUMN dcName varchar(20) NOT NULL"); });
  // The failure comes from the copy into the rebuild's temporary table, so SQLite's message names
  // dbu_rebuild_tAuftrag rather than tAuftrag.
  EXPECT_EQ(err,
            "-2147217900||1299|NOT NULL constraint failed: dbu_rebuild_tAuftrag.dcName (line 1)");
  // Nothing is left changed: the same DDL text, all 3 rows, no dbu_rebuild leftovers, and the view
  // still reading the table.
  EXPECT_EQ(Rows(db, "SELECT sql FROM sqlite_master WHERE name = 'tAuftrag'")[0], before_schema);
  EXPECT_EQ(Rows(db, "SELECT COUNT(*) FROM tAuftrag"), std::vector<std::string>{"3"});
  EXPECT_EQ(Rows(db, "SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'dbu_rebuild%'"),
            std::vector<std::string>{"0"});
  EXPECT_EQ(Rows(db, "SELECT COUNT(*) FROM vAuftrag"), std::vector<std::string>{"3"});
}

// Adds a relation WITH CHECK, then shows that NOCHECK switches enforcement off and that switching
// it on again validates the existing rows.
TEST_F(RebuildTest, CheckedRelationIsEnforcedAndNocheckIsNot) {
  // The existing rows refer to DokumentInfo 1 and 2, which exist, so validating them while adding
  // the relation passes.
  db.Execute(
      "ALTER TABLE [dbo].[tAuftrag] WITH CHECK ADD CONSTRAINT [FK_DokumentInfo_tAuftrag] FOREIGN "
      "KEY([flDokumentInfo])\n"
      "REFERENCES [dbo].[DokumentInfo] ([DI_Id]) ON DELETE CASCADE\n"
      "ALTER TABLE [dbo].[tAuftrag] CHECK CONSTRAINT [FK_DokumentInfo_tAuftrag]");
  // 99 is not a DokumentInfo id, so SQLite's own foreign key check refuses the row.
  EXPECT_EQ(ErrorOf([&] {
              db.Execute("INSERT INTO tAuftrag (dcName, flDokumentInfo) VALUES ('x', 99)");
            }),
            "-2147217900||787|[SQLite 787] FOREIGN KEY constraint failed (line 1)");
  // With the relation switched off, the same orphan row is accepted.
  db.Execute("ALTER TABLE [dbo].[tAuftrag] NOCHECK CONSTRAINT [FK_DokumentInfo_tAuftrag]");
  db.Execute("INSERT INTO tAuftrag (dcName, flDokumentInfo) VALUES ('x', 99)");
  // The metadata keeps the disabled state (is_disabled 1, is_not_trusted 1) and the ON DELETE
  // CASCADE action, which SQL Server lists as 1.
  EXPECT_EQ(Rows(db,
                 "SELECT name, is_disabled, is_not_trusted, delete_referential_action FROM "
                 "sys.foreign_keys "
                 "WHERE parent_object_id = OBJECT_ID('tAuftrag')"),
            std::vector<std::string>{"FK_DokumentInfo_tAuftrag|1|1|1"});
  // Switching it back on WITH CHECK validates the rows, fails, and changes nothing.
  EXPECT_EQ(
      ErrorOf([&] {
        // The row with 99 now violates the relation, so validation refuses with SQL Server's
        // conflict text rather than SQLite's.
        db.Execute("ALTER TABLE tAuftrag WITH CHECK CHECK CONSTRAINT FK_DokumentInfo_tAuftrag");
      }),
      "-2147217900||0|The ALTER TABLE statement conflicted with the FOREIGN KEY constraint "
      "\"FK_DokumentInfo_tAuftrag\". "
      "The conflict occurred in table \"dbo.DokumentInfo\", column 'DI_Id'. (line 1)");
  // The failed re-enable is all or nothing: the relation stays disabled.
  EXPECT_EQ(
      Rows(db, "SELECT is_disabled FROM sys.foreign_keys WHERE name = 'FK_DokumentInfo_tAuftrag'"),
      std::vector<std::string>{"1"});
  // Because it is still off, another orphan (98) is accepted.
  db.Execute("INSERT INTO tAuftrag (dcName, flDokumentInfo) VALUES ('y', 98)");
}

// Seeds an orphan (77) so that adding the relation with the default check has a row to refuse.
TEST_F(RebuildTest, RelationAddedWithNocheckSkipsExistingRowsAndIsSwitchedOff) {
  db.Execute("INSERT INTO tAuftrag (dcName, flDokumentInfo) VALUES ('orphan', 77)");
  EXPECT_EQ(ErrorOf([&] {
              db.Execute(
                  "ALTER TABLE tAuftrag ADD CONSTRAINT FK_x FOREIGN KEY (flDokumentInfo) "
                  "REFERENCES DokumentInfo (DI_Id)");
            }),
            "-2147217900||0|The ALTER TABLE statement conflicted with the FOREIGN KEY constraint "
            "\"FK_x\". "
            "The conflict occurred in table \"dbo.DokumentInfo\", column 'DI_Id'. (line 1)");
  // WITH NOCHECK ADD skips the existing orphan, NOT FOR REPLICATION is accepted, and the second
  // statement switches the relation off.
  db.Execute(
      "ALTER TABLE [dbo].[tAuftrag] WITH NOCHECK ADD CONSTRAINT [FK_x] FOREIGN "
      "KEY([flDokumentInfo])\n"
      "REFERENCES [dbo].[DokumentInfo] ([DI_Id])\nNOT FOR REPLICATION\n"
      "ALTER TABLE [dbo].[tAuftrag] NOCHECK CONSTRAINT [FK_x]");
  // The relation is off, so a new orphan (76) is accepted too.
  db.Execute("INSERT INTO tAuftrag (dcName, flDokumentInfo) VALUES ('another', 76)");
  // The relation is an object of the catalogue: sysobjects lists it with xtype 'F'.
  EXPECT_EQ(Rows(db, "SELECT COUNT(*) FROM sysobjects WHERE name = 'FK_x' AND xtype = 'F'"),
            std::vector<std::string>{"1"});
  // The name FK_x is taken, so a second relation with it is refused before any rows are looked at,
  // even under NOCHECK.
  EXPECT_EQ(
      ErrorOf([&] {
        db.Execute(
            "ALTER TABLE tAuftrag WITH NOCHECK ADD CONSTRAINT FK_x FOREIGN KEY (flDokumentInfo) "
            "REFERENCES DokumentInfo (DI_Id)");
      }),
      "-2147217900||0|There is already an object named 'FK_x' in the database. (line 1)");
}

// Adds columns without defaults, a NOT NULL column with a named default, and a nullable column
// with a function default, then checks values and refusals.
TEST_F(RebuildTest, AddColumnsInPlaceAndByRebuild) {
  db.Execute(
      "ALTER TABLE tAuftrag ADD Mit_Kurzname varchar(50) NULL, Mit_Nachname varchar(50) NULL");
  // The existing rows take 0 because the column is NOT NULL and has a default.
  db.Execute("ALTER TABLE tAuftrag ADD diFlag smallint NOT NULL CONSTRAINT DF_flag DEFAULT ((0))");
  // A nullable column with a default leaves existing rows NULL (the expected rows show NULL); only
  // new rows get getdate().
  db.Execute("ALTER TABLE tAuftrag ADD ddAngelegt datetime NULL DEFAULT (getdate())");
  EXPECT_EQ(
      Rows(db, "SELECT dcName, Mit_Kurzname, diFlag, ddAngelegt FROM tAuftrag ORDER BY idAuftrag"),
      (std::vector<std::string>{"a|NULL|0|NULL", "b|NULL|0|NULL"}));
  db.Execute("INSERT INTO tAuftrag (dcName) VALUES ('new')");
  // The new row has both defaults applied: a non-NULL ddAngelegt and diFlag 0, so the count is 1.
  EXPECT_EQ(Rows(db, "SELECT COUNT(*) FROM tAuftrag WHERE ddAngelegt IS NOT NULL AND diFlag = 0"),
            std::vector<std::string>{"1"});
  // dcName exists already, so the ADD is refused with SQL Server's duplicate-column message.
  EXPECT_EQ(ErrorOf([&] { db.Execute("ALTER TABLE tAuftrag ADD dcName varchar(5) NULL"); }),
            "-2147217900||0|Column names in each table must be unique. Column name 'dcName' in "
            "table 'tAuftrag' "
            "is specified "
            "more than once. (line 1)");
  // A missing table gives SQL Server's "Cannot find the object" message.
  EXPECT_EQ(ErrorOf([&] { db.Execute("ALTER TABLE tNope ADD x int NULL"); }),
            "-2147217900||0|Cannot find the object \"tNope\" because it does not exist or you do "
            "not have "
            "permissions. (line 1)");
}

// Everything the file holds: each schema object's SQL, then each table's rows in rowid order.
std::vector<std::string> FileContents(sqlite3* db) {
  // Lines of the form "type|name|tbl_name|sql" for schema rows, then "table X" and that table's
  // rows, so the files from two runs can be compared element by element.
  std::vector<std::string> out;
  // A lambda without captures converts to the plain callback sqlite3_exec needs. It joins the
  // column values with '|', writes SQL NULL as "NULL", and returns 0 so that reading goes on.
  auto collect = [](void* to, int n, char** values, char**) {
    std::string line;
    for (int i = 0; i < n; ++i)
      line += std::string(i ? "|" : "") + (values[i] ? values[i] : "NULL");
    static_cast<std::vector<std::string>*>(to)->push_back(line);
    return 0;
  };
  // Every schema object (tables, indexes, triggers, sqlite_sequence) ordered by name, with its
  // stored SQL.
  sqlite3_exec(db, "SELECT type, name, tbl_name, sql FROM main.sqlite_schema ORDER BY name",
               collect, &out, nullptr);
  std::vector<std::string> tables;
  // LIKE 'sqlite%' leaves out SQLite's internal tables such as sqlite_sequence; their content
  // already shows in the identity checks.
  sqlite3_exec(db,
               "SELECT name FROM main.sqlite_schema WHERE type = 'table' AND name NOT LIKE "
               "'sqlite%' ORDER BY name",
               collect, &tables, nullptr);
  // A "table X" marker before each table's rows keeps rows of different tables from running
  // together; rowid order makes the output independent of any index.
  for (const auto& t : tables) {
    out.push_back("table " + t);
    sqlite3_exec(db, ("SELECT * FROM main.\"" + t + "\" ORDER BY rowid").c_str(), collect, &out,
                 nullptr);
  }
  return out;
}

int IgnoreChecks(sqlite3* db) {
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "PRAGMA ignore_check_constraints", -1, &st, nullptr);
  const int on = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int(st, 0) : -1;
  sqlite3_finalize(st);
  return on;
}

// A column added in place is judged once, not by SQLite re-checking every CHECK of the table on
// every row: the file ends the same as with SQLite's own check, refusals included, and the
// connection's CHECK setting is back as it was.
TEST(AddColumn, ChecksTheAddedColumnOnceAndEndsAsWithSqlitesOwnCheck) {
  // Values sit at smallint's limits (-32768, 32767), 'bcdef' exactly fills varchar(5), and tLeer
  // has no rows, so each added CHECK is tested against edge values and against an empty table.
  const char* setup =
      "CREATE TABLE tAuftrag (idAuftrag int IDENTITY(1,1) NOT NULL, dcName varchar(5) NULL, "
      "diMenge smallint NOT NULL, dfBetrag decimal(10, 2) NULL, CONSTRAINT PK_tAuftrag PRIMARY "
      "KEY (idAuftrag))\n"
      "CREATE INDEX IX_tAuftrag_dcName ON tAuftrag (dcName)\n"
      "INSERT INTO tAuftrag (dcName, diMenge, dfBetrag) VALUES ('a', 1, 1.5), ('bcdef', -32768, "
      "NULL), (NULL, 32767, 2)\n"
      "CREATE TABLE tLeer (id int NOT NULL)";
  // Some changes fit. Others give existing rows a default that does not fit: 'abc' in varchar(2),
  // 40000 in smallint. The same too-long default is also added to the empty tLeer.
  const std::vector<std::string> changes = {
      "ALTER TABLE tAuftrag ADD dcKurz varchar(10) NULL",
      "ALTER TABLE tAuftrag ADD diFlag smallint NOT NULL CONSTRAINT DF_tAuftrag_diFlag DEFAULT "
      "((7))",
      "ALTER TABLE tAuftrag ADD blAktiv bit NULL, dlZahl int NULL, dcCode nvarchar(3) NOT NULL "
      "DEFAULT 'xyz'",
      "ALTER TABLE tAuftrag ADD dfNetto decimal(8, 2) NULL, ddtAm datetime NULL",
      "ALTER TABLE tAuftrag ADD dcZuLang varchar(2) NOT NULL DEFAULT 'abc'",
      "ALTER TABLE tAuftrag ADD diZuGross smallint NOT NULL DEFAULT 40000",
      "ALTER TABLE tLeer ADD dcZuLang varchar(2) NOT NULL DEFAULT 'abc'",
      "ALTER TABLE tAuftrag ADD dcMitVorgabe varchar(8) NULL DEFAULT 'v'",
  };
  // The setting is process-wide, so it is switched before the session is created. Each run starts
  // a fresh in-memory database, and raw.handle reads that same database directly.
  auto run = [&](bool recheck) {
    sqlite::SetRecheckRowsOnAddColumn(recheck);
    testing::RawConnection raw;
    SqliteSession db(":memory:", SqliteSession::Mode::ReadWrite, raw.Options());
    db.Execute(setup);
    std::vector<std::string> outcome;
    for (const auto& change : changes) {
      outcome.push_back(ErrorOf([&] { db.Execute(change); }));
      outcome.push_back("checks ignored: " + std::to_string(IgnoreChecks(raw.handle)));
    }
    // 'elf zeichen' is 11 characters against varchar(10), so the CHECK that came with dcKurz must
    // refuse it in both modes.
    outcome.push_back(ErrorOf([&] {
      db.Execute(
          "INSERT INTO tAuftrag (diMenge, dcKurz) VALUES (1, "
          "'elf zeichen')");
    }));
    // A connection that has CHECKs switched off keeps them off.
    sqlite3_exec(raw.handle, "PRAGMA ignore_check_constraints = ON", nullptr, nullptr, nullptr);
    outcome.push_back(
        ErrorOf([&] { db.Execute("ALTER TABLE tAuftrag ADD dcNoch varchar(4) NULL"); }));
    outcome.push_back("checks ignored: " + std::to_string(IgnoreChecks(raw.handle)));
    // Turns CHECKs back on before the file is dumped.
    sqlite3_exec(raw.handle, "PRAGMA ignore_check_constraints = OFF", nullptr, nullptr, nullptr);
    // Appends the whole file, so the schema text and every row take part in the comparison, not
    // only the error texts.
    for (auto& line : FileContents(raw.handle)) outcome.push_back(std::move(line));
    return outcome;
  };
  // The run with SQLite's own check gives the reference outcome; the run with the single check
  // must match it exactly.
  const std::vector<std::string> checked_by_sqlite = run(true);
  const std::vector<std::string> checked_once = run(false);
  // Puts the process-wide setting back to its default so that later tests do not run with it.
  sqlite::SetRecheckRowsOnAddColumn(false);
  EXPECT_EQ(checked_once, checked_by_sqlite);
  // The comparison has something to compare: the columns were added, the misfits refused.
  std::string all;
  for (const auto& line : checked_once) all += line + "\n";
  // Guards against an empty comparison: the last column was added, at least one truncation refusal
  // occurred, and the table dump is present.
  EXPECT_NE(all.find("dcMitVorgabe"), std::string::npos) << all;
  EXPECT_NE(all.find("String or binary data would be truncated"), std::string::npos) << all;
  EXPECT_NE(all.find("table tAuftrag"), std::string::npos) << all;
}

// Inside an explicit transaction a rebuild of tAuftrag is refused because tPos's relation refers
// to it, while tPos, which nothing refers to, is rebuilt.
TEST_F(RebuildTest, InsideATransactionOnlyATableNothingRefersToIsRebuilt) {
  db.Execute("BEGIN TRANSACTION");
  EXPECT_EQ(
      ErrorOf([&] { db.Execute("ALTER TABLE tAuftrag ALTER COLUMN dcName varchar(30) NULL"); }),
      "-2147217900||0|ALTER TABLE 'tAuftrag' needs a table rebuild, which cannot run inside an "
      "explicit "
      "transaction while relation 'FK_tPos_tAuftrag' refers to the table. (line 1)");
  // tPos is referred to by nothing: rebuilt, rows and relation kept, undone with the transaction.
  EXPECT_EQ(ErrorOf([&] { db.Execute("ALTER TABLE tPos ALTER COLUMN id bigint NOT NULL"); }), "");
  EXPECT_EQ(Rows(db, "SELECT id, flAuftrag FROM tPos ORDER BY id"),
            (std::vector<std::string>{"10|1", "11|2"}));
  // 99 is not an idAuftrag, so a refusal shows that the rebuilt tPos still enforces its relation.
  EXPECT_NE(ErrorOf([&] { db.Execute("INSERT INTO tPos VALUES (12, 99)"); }), "")
      << "relation still checked";
  // Rolling back undoes the rebuild together with the rest of the transaction.
  db.Execute("ROLLBACK TRANSACTION");
  EXPECT_EQ(Rows(db, "SELECT COUNT(*) FROM tPos"), (std::vector<std::string>{"2"}));
  // The parent's rows and its children survive the refused rebuild.
  EXPECT_EQ(Rows(db, "SELECT COUNT(*) FROM tAuftrag"), (std::vector<std::string>{"2"}));
}

// A scripted SQL Server CREATE TABLE, with storage options (WITH, ON [PRIMARY], TEXTIMAGE_ON) that
// must be accepted, read back through the catalogue.
TEST(Catalogue, CreateTableWithConstraintsDescribesItself) {
  SqliteSession db(":memory:");
  db.Execute(
      "CREATE TABLE DokumentInfo (DI_Id int NOT NULL PRIMARY KEY)\n"
      "CREATE TABLE [dbo].[tAuftragAuswertung](\n"
      "\t[idAuftragAuswertung] [int] IDENTITY(1,1) NOT NULL,\n"
      "\t[flDokumentInfo] [int] NOT NULL,\n"
      "\t[pcVerrechSummeInPeriode] [money] NULL,\n"
      "\t[dcNotiz] [nvarchar](max) NULL,\n"
      "\t[dgGuid] [uniqueidentifier] NOT NULL CONSTRAINT [DF_guid] DEFAULT (newid()),\n"
      " CONSTRAINT [PK_tAuftragAuswertung] PRIMARY KEY CLUSTERED ([idAuftragAuswertung] ASC)\n"
      "WITH (PAD_INDEX = OFF, STATISTICS_NORECOMPUTE = OFF) ON [PRIMARY]\n"
      ") ON [PRIMARY] TEXTIMAGE_ON [PRIMARY]\n"
      "CREATE UNIQUE NONCLUSTERED INDEX [IDX_UNIQUE_tAuftragAuswertung] ON "
      "[dbo].[tAuftragAuswertung] "
      "([flDokumentInfo] ASC)");
  // The sizes follow SQL Server: int 4, money 8, uniqueidentifier 16, and -1 for nvarchar(max).
  // is_identity is set only on the IDENTITY column.
  EXPECT_EQ(
      Rows(db,
           "SELECT name, system_type_id, max_length, is_nullable, is_identity FROM sys.columns "
           "WHERE object_id = OBJECT_ID(N'[dbo].[tAuftragAuswertung]') ORDER BY column_id"),
      (std::vector<std::string>{"idAuftragAuswertung|56|4|0|1", "flDokumentInfo|56|4|0|0",
                                "pcVerrechSummeInPeriode|60|8|1|0", "dcNotiz|231|-1|1|0",
                                "dgGuid|36|16|0|0"}));
  // The primary key gets the lower index_id and is listed first; both indexes are unique.
  EXPECT_EQ(
      Rows(db,
           "SELECT name, is_unique, is_primary_key FROM sys.indexes WHERE object_id = "
           "OBJECT_ID('tAuftragAuswertung') ORDER BY index_id"),
      (std::vector<std::string>{"PK_tAuftragAuswertung|1|1", "IDX_UNIQUE_tAuftragAuswertung|1|0"}));
  // IsUserTable is 1, an unknown name gives NULL, and the upper-case name still finds the table in
  // sys.tables, so name comparison ignores case.
  EXPECT_EQ(Rows(db,
                 "SELECT OBJECTPROPERTY(OBJECT_ID('tAuftragAuswertung'), 'IsUserTable'), "
                 "OBJECT_ID('nope'), COUNT(*) FROM sys.tables WHERE name = 'TAUFTRAGAUSWERTUNG'"),
            std::vector<std::string>{"1|NULL|1"});
  // dgGuid is not given, so newid() fills it; LEN 36 is the text form of a GUID.
  db.Execute("INSERT INTO tAuftragAuswertung (flDokumentInfo) VALUES (1)");
  EXPECT_EQ(Rows(db, "SELECT LEN(dgGuid) FROM tAuftragAuswertung"), std::vector<std::string>{"36"});
  // After the DROP, neither the table nor the objects whose names contain its name (key, unique
  // index) remain in sys.objects.
  db.Execute("DROP TABLE [dbo].[tAuftragAuswertung]");
  EXPECT_EQ(Rows(db, "SELECT COUNT(*) FROM sys.objects WHERE name LIKE '%tAuftragAuswertung%'"),
            std::vector<std::string>{"0"});
}

// The columns of indexes (key order, descending keys, included columns), of relations (in their
// order, a relation without referenced columns taking the primary key's) and the defaults, as
// SQL Server's catalogue lists them.
TEST(Catalogue, IndexRelationAndDefaultColumns) {
  // tPos's relation names no referenced columns, so it takes tKopf's key (a, b) in order: y pairs
  // with a, x with b. tRef refers to b alone. IX_tPos has a descending key and two included
  // columns.
  SqliteSession db(":memory:");
  db.Execute(
      "CREATE TABLE tKopf (a int NOT NULL, b int NOT NULL, CONSTRAINT PK_tKopf PRIMARY KEY (a, "
      "b))\n"
      "CREATE TABLE tPos (id int NOT NULL, x int NULL CONSTRAINT DF_tPos_x DEFAULT 0, "
      "y int NULL, name nvarchar(20) NULL CONSTRAINT DF_tPos_name DEFAULT N'neu', "
      "CONSTRAINT FK_tPos_tKopf FOREIGN KEY (y, x) REFERENCES tKopf)\n"
      "CREATE TABLE tRef (id int NOT NULL, p int NULL, CONSTRAINT FK_tRef_tKopf FOREIGN KEY (p) "
      "REFERENCES tKopf (b))\n"
      "CREATE INDEX IX_tPos ON tPos (y DESC, x) INCLUDE (name, id)");
  // Key columns get key_ordinal 1, 2, ... in key order, with y marked descending. Included columns
  // come after them with key_ordinal 0 and is_included_column 1, in declaration order (name, id).
  EXPECT_EQ(Rows(db,
                 "SELECT t.name, i.name, c.name, ic.key_ordinal, ic.is_descending_key, "
                 "ic.is_included_column FROM sys.index_columns ic JOIN sys.indexes i ON "
                 "i.object_id = ic.object_id AND i.index_id = ic.index_id JOIN sys.tables t ON "
                 "t.object_id = ic.object_id JOIN sys.columns c ON c.object_id = ic.object_id "
                 "AND c.column_id = ic.column_id ORDER BY t.name, i.name, ic.index_column_id"),
            (std::vector<std::string>{"tKopf|PK_tKopf|a|1|0|0", "tKopf|PK_tKopf|b|2|0|0",
                                      "tPos|IX_tPos|y|1|1|0", "tPos|IX_tPos|x|2|0|0",
                                      "tPos|IX_tPos|name|0|0|1", "tPos|IX_tPos|id|0|0|1"}));
  // constraint_column_id follows the order of the relation's own column list (y, x), not the
  // parent table's column order.
  EXPECT_EQ(Rows(db,
                 "SELECT f.name, k.constraint_column_id, pc.name, rc.name FROM sys.foreign_keys f "
                 "JOIN sys.foreign_key_columns k ON k.constraint_object_id = f.object_id JOIN "
                 "sys.columns pc ON pc.object_id = k.parent_object_id AND pc.column_id = "
                 "k.parent_column_id JOIN sys.columns rc ON rc.object_id = k.referenced_object_id "
                 "AND rc.column_id = k.referenced_column_id ORDER BY f.name, "
                 "k.constraint_column_id"),
            (std::vector<std::string>{"FK_tPos_tKopf|1|y|a", "FK_tPos_tKopf|2|x|b",
                                      "FK_tRef_tKopf|1|p|b"}));
  // definition is SQL Server's text: a number as ((0)), a string as (N'neu').
  EXPECT_EQ(Rows(db,
                 "SELECT d.name, c.name, d.definition FROM sys.default_constraints d JOIN "
                 "sys.columns c ON c.object_id = d.parent_object_id AND c.column_id = "
                 "d.parent_column_id ORDER BY d.name"),
            (std::vector<std::string>{"DF_tPos_name|name|(N'neu')", "DF_tPos_x|x|((0))"}));
}

// An IDENTITY column is no primary key until one is declared; declaring it later names the key
// (and a second declaration is refused, as on SQL Server).
TEST(Catalogue, PrimaryKeyDeclaredLaterOnAnIdentityColumn) {
  // An IDENTITY column without a declared key, with a primary key added later over existing data.
  SqliteSession db(":memory:");
  db.Execute(
      "CREATE TABLE [dbo].[PortalMsgStatus] ([idPortalMsgStatus] int IDENTITY(1,1) NOT NULL, "
      "[dlMsgTyp] int NOT NULL)");
  // No index is marked as primary key before one is declared.
  EXPECT_EQ(Rows(db,
                 "SELECT name FROM sys.indexes WHERE object_id = OBJECT_ID(N'PortalMsgStatus') "
                 "AND is_primary_key = 1"),
            std::vector<std::string>{});
  // Gets identity 1 before the key exists, so adding the key has a row to keep.
  db.Execute("INSERT INTO PortalMsgStatus (dlMsgTyp) VALUES (7)");
  // Declaring the key on the identity column records its name; the existing row and the identity
  // carry on, as checked below.
  db.Execute(
      "ALTER TABLE [dbo].[PortalMsgStatus] ADD CONSTRAINT [PK_PortalMsgStatus] PRIMARY KEY "
      "CLUSTERED ([idPortalMsgStatus])");
  EXPECT_EQ(Rows(db,
                 "SELECT name FROM sys.indexes WHERE object_id = OBJECT_ID(N'PortalMsgStatus') "
                 "AND is_primary_key = 1"),
            std::vector<std::string>{"PK_PortalMsgStatus"});
  // The identity carries on after the key is added: the new row gets 2.
  db.Execute("INSERT INTO PortalMsgStatus (dlMsgTyp) VALUES (8)");
  EXPECT_EQ(Rows(db, "SELECT idPortalMsgStatus, dlMsgTyp FROM PortalMsgStatus ORDER BY 1"),
            (std::vector<std::string>{"1|7", "2|8"}));
  EXPECT_EQ(
      ErrorOf([&] {
        // A second primary key on the same table is refused with SQL Server's message.
        db.Execute("ALTER TABLE PortalMsgStatus ADD CONSTRAINT PK_Zwei PRIMARY KEY (dlMsgTyp)");
      }),
      "-2147217900||0|Table 'PortalMsgStatus' already has a primary key defined on it. (line 1)");
}

// Trace callback for SQLITE_TRACE_STMT, where the last argument is the statement's SQL text.
// rfind(word, 0) == 0 is a prefix test, so "ROLLBACK TO ..." matches ROLLBACK. Returning 0 is what
// the trace interface expects.
int CollectTransactionControl(unsigned, void* seen, void*, void* sql_text) {
  const std::string sql = static_cast<const char*>(sql_text);
  for (const char* word : {"BEGIN", "COMMIT", "ROLLBACK", "SAVEPOINT", "RELEASE"}) {
    if (sql.rfind(word, 0) == 0) *static_cast<std::string*>(seen) += sql + "|";
  }
  return 0;
}

// The transaction control SQLite sees while `tsql` runs, succeeding or failing.
std::string TransactionControl(SqliteSession& db, sqlite3* raw, const std::string& tsql) {
  // Installs the trace only around this one statement. A SessionError from the failing case is
  // caught, so the trace is always removed and what was seen so far is still returned.
  std::string seen;
  sqlite3_trace_v2(raw, SQLITE_TRACE_STMT, CollectTransactionControl, &seen);
  try {
    db.Execute(tsql);
  } catch (const SessionError&) {
  }
  sqlite3_trace_v2(raw, 0, nullptr, nullptr);
  return seen;
}

// One kind of table change and the exact transaction control expected, as "|"-terminated
// statements.
struct TransactionCase {
  const char* name;
  const char* change;
  const char* alone;    // what SQLite sees when no transaction is open
  const char* in_tran;  // ... and inside a transaction
};

// Outside a transaction each change runs in BEGIN IMMEDIATE ... COMMIT. Inside one it uses a
// savepoint named for the kind of change. A failing rebuild (row a is NULL against NOT NULL) rolls
// back, or rolls back to the savepoint and then releases it.
const TransactionCase kTransactionCases[] = {
    {"CreateTable", "CREATE TABLE n (a int NOT NULL, CONSTRAINT PK_n PRIMARY KEY (a))",
     "BEGIN IMMEDIATE|COMMIT|", "SAVEPOINT dbu_create|RELEASE dbu_create|"},
    {"DropTable", "DROP TABLE u", "BEGIN IMMEDIATE|COMMIT|",
     "SAVEPOINT dbu_drop|RELEASE dbu_drop|"},
    {"AddColumnInPlace", "ALTER TABLE t ADD c int NULL", "BEGIN IMMEDIATE|COMMIT|",
     "SAVEPOINT dbu_add|RELEASE dbu_add|"},
    {"AlterColumnByRebuild", "ALTER TABLE t ALTER COLUMN b varchar(40) NULL",
     "BEGIN IMMEDIATE|COMMIT|", "SAVEPOINT dbu_rebuild|RELEASE dbu_rebuild|"},
    {"DropColumn", "ALTER TABLE t DROP COLUMN b", "BEGIN IMMEDIATE|COMMIT|",
     "SAVEPOINT dbu_dropcol|RELEASE dbu_dropcol|"},
    {"AddUnique", "ALTER TABLE t ADD CONSTRAINT UQ_t UNIQUE (b)", "BEGIN IMMEDIATE|COMMIT|",
     "SAVEPOINT dbu_unique|RELEASE dbu_unique|"},
    {"FailingRebuild", "ALTER TABLE t ALTER COLUMN a int NOT NULL", "BEGIN IMMEDIATE|ROLLBACK|",
     "SAVEPOINT dbu_rebuild|ROLLBACK TO dbu_rebuild|RELEASE dbu_rebuild|"},
};

// Parameterized over kTransactionCases; each case runs both outside and inside a transaction.
class TransactionTest : public ::testing::TestWithParam<TransactionCase> {};

// Outside a transaction a table change takes the write lock at its start: a deferred transaction
// that reads first could not wait for another program's writer. Inside one it is a savepoint.
TEST_P(TransactionTest, ATableChangeIsItsOwnWriteTransactionOrASavepoint) {
  // t has a row whose a is NULL, which makes the FailingRebuild case fail; u exists for DropTable.
  const char* setup =
      "CREATE TABLE t (a int NULL, b varchar(20) NULL)\nINSERT INTO t VALUES (NULL, 'x')\n"
      "CREATE TABLE u (a int NULL)";
  {
    // The first session lives in its own scope and is closed before the second starts fresh.
    testing::RawConnection raw;
    SqliteSession db(":memory:", SqliteSession::Mode::ReadWrite, raw.Options());
    db.Execute(setup);
    EXPECT_EQ(TransactionControl(db, raw.handle, GetParam().change), GetParam().alone);
  }
  testing::RawConnection raw;
  SqliteSession db(":memory:", SqliteSession::Mode::ReadWrite, raw.Options());
  db.Execute(setup);
  // The transaction is opened before tracing starts, so its own BEGIN is not in the expected text;
  // the rollback afterwards discards the change.
  db.BeginTransaction();
  EXPECT_EQ(TransactionControl(db, raw.handle, GetParam().change), GetParam().in_tran);
  db.RollbackTransaction();
}

// Each case's name becomes its test name.
INSTANTIATE_TEST_SUITE_P(Tables, TransactionTest, ::testing::ValuesIn(kTransactionCases),
                         [](const ::testing::TestParamInfo<TransactionCase>& i) {
                           return std::string(i.param.name);
                         });

}  // namespace
}  // namespace dbu::platform
