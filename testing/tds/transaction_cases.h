// Cases of the ODBC session's transactions that run the same against SQL Server (odbc_tests
// MssqlOdbcTest, with DBUPDATE_TEST_MSSQL) and against the scripted TDS server with its SQLite
// backend (tds_tests, in both of its transaction modes).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/odbc/odbc_session.h"
#include "testing/error_of.h"

namespace dbu::testing {

// A transaction that touches no table commits; a script's own ROLLBACK followed by a write fails
// the commit (the count is 0, not 1); with implicit transactions switched on (as a server's
// "user options" can), a write opens a transaction by itself and BEGIN TRANSACTION counts two,
// which the commit refuses; a new session is in autocommit mode whatever the server's default.
inline void TransactionsWithoutTablesAndAScriptsOwnRollback(platform::OdbcSession& session,
                                                            const std::string& connection) {
  using platform::SqlValue;
  using Rows = std::vector<std::vector<SqlValue>>;
  session.Execute("CREATE TABLE #tTran (lId int)");
  session.BeginTransaction();
  session.Execute("PRINT 'keine Tabelle'");
  session.Execute("DECLARE @a int = 1; SET @a = @a + 1;");
  session.CommitTransaction();

  session.BeginTransaction();
  session.Execute("ROLLBACK TRANSACTION");
  session.Execute("INSERT INTO #tTran VALUES (1)");
  EXPECT_EQ(ErrorOf([&] { session.CommitTransaction(); }),
            "-2147217900||0|cannot commit: the server reports @@TRANCOUNT 0 where this session "
            "opened one transaction (a batch began or ended a transaction of its own); the "
            "transaction was rolled back");
  EXPECT_EQ(session.Query("SELECT @@TRANCOUNT").rows, (Rows{{SqlValue::Int(0)}}));
  // The write after the script's ROLLBACK ran outside any transaction: it stays.
  EXPECT_EQ(session.Query("SELECT COUNT(*) FROM #tTran").rows, (Rows{{SqlValue::Int(1)}}));

  session.Execute("SET IMPLICIT_TRANSACTIONS ON");
  EXPECT_EQ(session.Query("SELECT @@TRANCOUNT").rows, (Rows{{SqlValue::Int(0)}}));
  session.Execute("INSERT INTO #tTran VALUES (2)");
  EXPECT_EQ(session.Query("SELECT @@TRANCOUNT").rows, (Rows{{SqlValue::Int(1)}}));
  session.Execute("ROLLBACK");
  EXPECT_EQ(session.Query("SELECT COUNT(*) FROM #tTran").rows, (Rows{{SqlValue::Int(1)}}));
  session.BeginTransaction();
  EXPECT_EQ(ErrorOf([&] { session.CommitTransaction(); }),
            "-2147217900||0|cannot commit: the server reports @@TRANCOUNT 2 where this session "
            "opened one transaction (a batch began or ended a transaction of its own); the "
            "transaction was rolled back");
  EXPECT_EQ(session.Query("SELECT @@TRANCOUNT").rows, (Rows{{SqlValue::Int(0)}}));
  session.Execute("SET IMPLICIT_TRANSACTIONS OFF");

  platform::OdbcSession fresh(connection);
  fresh.BeginTransaction();
  fresh.Execute("PRINT 'keine Tabelle'");
  fresh.CommitTransaction();
  EXPECT_EQ(fresh.Query("SELECT @@TRANCOUNT").rows, (Rows{{SqlValue::Int(0)}}));
}

}  // namespace dbu::testing
