// DBUService and DBUPublics over a Session.
#include "platform/database/session_service.h"

#include <algorithm>
#include <cctype>
#include <regex>

#include "component/runtime/convert.h"
#include "component/runtime/error.h"
#include "platform/database/identifiers.h"
#include "platform/database/sql_literal.h"
#include "platform/database/tsql_lexer.h"

namespace dbu::platform {
namespace {

// A session's error as the run-time error of the operation `source` ("DBUService.gExecute").
[[noreturn]] void Reraise(const SessionError& e, const std::string& source) {
  throw rt::RuntimeError(e.number, source, e.what());
}

void RunBatch(Session& session, const std::string& source, const std::string& sql) {
  try {
    session.Execute(sql);
  } catch (const SessionError& e) {
    Reraise(e, source);
  }
}

ResultSet RunQuery(Session& session, const std::string& source, const std::string& sql,
                   size_t max_rows) {
  try {
    return session.Query(sql, max_rows);
  } catch (const SessionError& e) {
    Reraise(e, source);
  }
}

// `work` as one transaction of the session: a failure or a crash inside it leaves nothing of it.
// An error of the transaction itself becomes the operation's error (`source`).
template <class Work>
void RunAtomic(Session& session, const std::string& source, Work&& work) {
  try {
    InTransaction(session, work);
  } catch (const SessionError& e) {
    Reraise(e, source);
  }
}

void RunAtomic(Session& session, const std::string& source, const std::string& sql) {
  RunAtomic(session, source, [&] { session.Execute(sql); });
}

// The batch's words, upper case, one blank between them: comments, string literals and quoted
// names left out, so that a word inside them never counts. The batch is read with the T-SQL
// layer's lexer; a character that begins no token only parts words, and a literal, name or
// comment left open hides the rest of the batch.
std::string Words(const std::string& sql) {
  std::string out;
  std::string_view rest = sql;
  while (!rest.empty()) {
    tsql::Lexer lexer(rest);
    try {
      for (tsql::Token t = lexer.Next(); t.kind != tsql::TokKind::End; t = lexer.Next()) {
        const bool word = t.kind == tsql::TokKind::Word || t.kind == tsql::TokKind::Number ||
                          t.kind == tsql::TokKind::Variable || t.kind == tsql::TokKind::SysVar;
        if (word) {
          out += ' ';
          for (const char c : t.text) {
            out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
          }
        }
      }
      break;
    } catch (const tsql::Refusal&) {
      if (lexer.offset() >= rest.size()) break;
      rest.remove_prefix(lexer.offset() + 1);
    }
  }
  return out;
}

}  // namespace

bool RefusedInTransaction(const std::string& sql) {
  static const char* const kStatements[] = {
      " ALTER DATABASE ",
      " CREATE DATABASE ",
      " DROP DATABASE ",
      " BACKUP DATABASE ",
      " BACKUP LOG ",
      " RESTORE DATABASE ",
      " RESTORE LOG ",
      " RECONFIGURE ",
      " CREATE FULLTEXT CATALOG ",
      " ALTER FULLTEXT CATALOG ",
      " DROP FULLTEXT CATALOG ",
      " CREATE FULLTEXT INDEX ",
      " ALTER FULLTEXT INDEX ",
      " DROP FULLTEXT INDEX ",
  };
  // Each of them has one of these words; most batches have none, and need no reading.
  static const char* const kTell[] = {"DATABASE", "BACKUP", "RESTORE", "RECONFIGURE", "FULLTEXT"};
  std::string upper(sql);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (std::none_of(std::begin(kTell), std::end(kTell),
                   [&upper](const char* word) { return upper.find(word) != std::string::npos; })) {
    return false;
  }
  const std::string words = Words(sql) + " ";
  for (const char* statement : kStatements) {
    if (words.find(statement) != std::string::npos) return true;
  }
  return false;
}

namespace {

[[noreturn]] void Fail(int32_t number, const char* op, const std::string& description) {
  throw rt::RuntimeError(number, std::string("DBUService.") + op, description);
}

bool IsNumberText(const std::string& s) {
  static const std::regex number(R"(^\s*[-+]?[0-9]+(\.[0-9]+)?\s*$)");
  return std::regex_match(s, number);
}

// The column's T-SQL type for the service's type codes.
std::string TypeSql(const FieldDefinition& f) {
  if (f.lAttribute == kAttrIdentityKey) return "int IDENTITY(1,1)";
  auto size = [&f] { return std::to_string(f.lSize > 0 ? f.lSize : 255); };
  switch (f.lType) {
    case kTypeSmallInt:
      return "smallint";
    case kTypeLong:
      return "int";
    case kTypeDateTime:
      return "datetime";
    case kTypeText:
      return "varchar(" + size() + ")";
    case kTypeWideText:
      return "nvarchar(" + size() + ")";
    case kTypeFlag:
      return "bit";
    default:
      throw rt::RuntimeError(
          rt::vbErrInvalidProcedureCall, "DBUService",
          "Unbekannter Feldtyp " + std::to_string(f.lType) + " für Spalte " + f.sName);
  }
}

rt::Variant RowsToVariant(const ResultSet& rs) {
  if (rs.rows.empty()) return {};
  int32_t cols = static_cast<int32_t>(rs.columns.size());
  int32_t recs = static_cast<int32_t>(rs.rows.size());
  rt::VArray a = rt::VArray::TwoD(0, cols - 1, 0, recs - 1);
  for (int32_t r = 0; r < recs; ++r) {
    const auto& row = rs.rows[static_cast<size_t>(r)];
    for (int32_t c = 0; c < cols && c < static_cast<int32_t>(row.size()); ++c) {
      a.At(c, r) = ToVariant(row[static_cast<size_t>(c)]);
    }
  }
  return rt::Variant::Array(std::move(a));
}

}  // namespace

rt::Variant ToVariant(const SqlValue& v) {
  switch (v.kind) {
    case SqlValue::Kind::Null:
      return rt::Variant::Null();
    case SqlValue::Kind::Integer:
      if (v.i >= INT32_MIN && v.i <= INT32_MAX) return rt::Variant::Long(static_cast<int32_t>(v.i));
      return rt::Variant::Dbl(static_cast<double>(v.i));
    case SqlValue::Kind::Real:
      return rt::Variant::Dbl(v.d);
    case SqlValue::Kind::DateTime:
      return rt::Variant::Date(v.s);
    case SqlValue::Kind::Text:
    case SqlValue::Kind::Blob:
      return rt::Variant(v.s);
  }
  return {};
}

// ---------------------------------------------------------------------------------------------
// SessionDBUService

SessionDBUService::SessionDBUService(std::shared_ptr<Session> session, std::string base_path)
    : session_(std::move(session)), base_path_(std::move(base_path)) {}

ResultSet SessionDBUService::Query(const char* op, const std::string& sql, size_t max_rows) {
  return RunQuery(*session_, std::string("DBUService.") + op, sql, max_rows);
}

void SessionDBUService::Exec(const char* op, const std::string& sql) {
  RunBatch(*session_, std::string("DBUService.") + op, sql);
}

// An operation that writes runs as one transaction, its checks included: a failure or a kill
// between its statements leaves nothing of it, and no other program writes between check and
// change.
void SessionDBUService::Atomic(const char* op, const std::function<void()>& work) {
  try {
    RunAtomic(*session_, std::string("DBUService.") + op, work);
  } catch (rt::RuntimeError& e) {
    // A refused name or type is found below the operation: the source names the operation.
    if (e.sSource == "DBUService") e.sSource += std::string(".") + op;
    throw;
  }
}

bool SessionDBUService::TableExists(const std::string& sTable) {
  return !Query("TableExists",
                "SELECT 1 FROM sys.tables WHERE object_id = OBJECT_ID(" +
                    NLiteral("[dbo]." + QuoteName(sTable)) + ")",
                1)
              .rows.empty();
}

bool SessionDBUService::ObjectExists(const std::string& sName) {
  return !Query("ObjectExists", "SELECT 1 FROM sys.objects WHERE name = " + NLiteral(sName), 1)
              .rows.empty();
}

std::string SessionDBUService::ColumnSql(const std::string& sTable, const FieldDefinition& f,
                                         bool for_alter) {
  std::string sql = QuoteName(f.sName) + " " + TypeSql(f);
  bool not_null = f.lAttribute == kAttrIdentityKey || f.lAttribute == kAttrNotNull;
  sql += not_null ? " NOT NULL" : " NULL";
  if (!for_alter && !f.sDefault.empty()) {
    std::string value =
        IsNumberText(f.sDefault) ? std::string(rt::TrimBlanks(f.sDefault)) : NLiteral(f.sDefault);
    sql += " CONSTRAINT " + QuoteName("DF_" + sTable + "_" + f.sName) + " DEFAULT (" + value + ")";
  }
  return sql;
}

void SessionDBUService::Describe(const std::string& sTable, const std::string& sColumn,
                                 const std::string& sDescription) {
  if (sDescription.empty()) return;
  std::string sql = "EXEC sys.sp_addextendedproperty @name = N'MS_Description', @value = " +
                    NLiteral(sDescription) +
                    ", @level0type = N'SCHEMA', @level0name = N'dbo', @level1type = N'TABLE', "
                    "@level1name = " +
                    NLiteral(sTable);
  if (!sColumn.empty()) sql += ", @level2type = N'COLUMN', @level2name = " + NLiteral(sColumn);
  Exec("Describe", sql);
}

void SessionDBUService::gExecute(const std::string& sSQL) {
  // A batch runs as one transaction: a failure or a crash inside it leaves nothing of it, so the
  // next run repeats it whole, and the guards of a script see the state before the batch.
  // Statements SQL Server refuses inside a transaction run as they stand, outside one.
  if (sSQL.find_first_not_of(" \t\r\n") == std::string::npos || RefusedInTransaction(sSQL)) {
    Exec("gExecute", sSQL);  // an empty text: the session reports the missing command text
    return;
  }
  RunAtomic(*session_, "DBUService.gExecute", sSQL);
}

void SessionDBUService::gDropTable(const std::string& sTable) {
  Atomic("gDropTable", [&] {
    if (!TableExists(sTable)) {
      Fail(kErrDbuNoSuchTable, "gDropTable", "Die Tabelle " + sTable + " existiert nicht.");
    }
    Exec("gDropTable", "DROP TABLE " + QuoteTable(sTable));
  });
}

void SessionDBUService::gCreateDbTable(const std::string& sTable, const std::string& sDescription,
                                       const std::vector<FieldDefinition>& aFields) {
  Atomic("gCreateDbTable", [&] {
    if (TableExists(sTable)) {
      Fail(kErrDbuObjectExists, "gCreateDbTable", "Die Tabelle " + sTable + " existiert bereits.");
    }
    if (aFields.empty()) {
      Fail(rt::vbErrInvalidProcedureCall, "gCreateDbTable", "Keine Spalten für " + sTable);
    }
    std::string sql = "CREATE TABLE " + QuoteTable(sTable) + " (";
    for (size_t i = 0; i < aFields.size(); ++i) {
      if (i > 0) sql += ", ";
      sql += ColumnSql(sTable, aFields[i], false);
    }
    sql += ")";
    Exec("gCreateDbTable", sql);
    Describe(sTable, "", sDescription);
    for (const auto& f : aFields) Describe(sTable, f.sName, f.sDescription);
  });
}

void SessionDBUService::gAddFields(const std::string& sTable,
                                   const std::vector<FieldDefinition>& aFields) {
  Atomic("gAddFields", [&] {
    if (!TableExists(sTable)) {
      Fail(kErrDbuNoSuchTable, "gAddFields", "Die Tabelle " + sTable + " existiert nicht.");
    }
    for (const auto& f : aFields) {
      if (gbFieldExists(sTable, f.sName)) {
        Fail(kErrDbuObjectExists, "gAddFields",
             "Die Spalte " + f.sName + " existiert bereits in " + sTable + ".");
      }
      Exec("gAddFields",
           "ALTER TABLE " + QuoteTable(sTable) + " ADD " + ColumnSql(sTable, f, false));
      Describe(sTable, f.sName, f.sDescription);
    }
  });
}

void SessionDBUService::gAlterFields(const std::string& sTable,
                                     const std::vector<FieldDefinition>& aFields) {
  Atomic("gAlterFields", [&] {
    if (!TableExists(sTable)) {
      Fail(kErrDbuNoSuchTable, "gAlterFields", "Die Tabelle " + sTable + " existiert nicht.");
    }
    for (const auto& f : aFields) {
      if (!gbFieldExists(sTable, f.sName)) {
        Fail(kErrDbuNoSuchColumn, "gAlterFields",
             "Die Spalte " + f.sName + " existiert nicht in " + sTable + ".");
      }
      Exec("gAlterFields",
           "ALTER TABLE " + QuoteTable(sTable) + " ALTER COLUMN " + ColumnSql(sTable, f, true));
    }
  });
}

std::string SessionDBUService::IndexName(const std::string& sTable,
                                         const std::vector<IndexField>& aFields, int32_t lKind) {
  if (lKind == kIndexPrimaryKey) return "PK_" + sTable;
  std::string name = "IX_" + sTable;
  for (const auto& f : aFields) name += "_" + f.sName;
  return name;
}

std::string SessionDBUService::ForeignKeyName(const std::string& sTable,
                                              const std::string& sColumn) {
  return "FK_" + sTable + "_" + sColumn;
}

void SessionDBUService::gCreateIndex(const std::string& sTable,
                                     const std::vector<IndexField>& aFields, int32_t lKind) {
  Atomic("gCreateIndex", [&] {
    if (aFields.empty()) Fail(rt::vbErrInvalidProcedureCall, "gCreateIndex", "Keine Indexspalten");
    if (!TableExists(sTable)) {
      Fail(kErrDbuNoSuchTable, "gCreateIndex", "Die Tabelle " + sTable + " existiert nicht.");
    }
    std::string name = IndexName(sTable, aFields, lKind);
    std::string table_id = "OBJECT_ID(" + NLiteral("[dbo]." + QuoteName(sTable)) + ")";
    std::string exists = "SELECT 1 FROM sys.indexes WHERE object_id = " + table_id +
                         " AND (name = " + NLiteral(name) +
                         (lKind == kIndexPrimaryKey ? " OR is_primary_key = 1)" : ")");
    if (!Query("gCreateIndex", exists, 1).rows.empty()) {
      Fail(kErrDbuIndexExists, "gCreateIndex", "Der Index " + name + " existiert bereits.");
    }
    std::string columns;
    for (size_t i = 0; i < aFields.size(); ++i) {
      if (i > 0) columns += ", ";
      columns += QuoteName(aFields[i].sName);
    }
    if (lKind == kIndexPrimaryKey) {
      Exec("gCreateIndex", "ALTER TABLE " + QuoteTable(sTable) + " ADD CONSTRAINT " +
                               QuoteName(name) + " PRIMARY KEY CLUSTERED (" + columns + ")");
    } else {
      Exec("gCreateIndex", "CREATE NONCLUSTERED INDEX " + QuoteName(name) + " ON " +
                               QuoteTable(sTable) + " (" + columns + ")");
    }
  });
}

void SessionDBUService::gCreateForeignKey(const std::string& sRefTable, const std::string& sTable,
                                          const std::string& sRefColumn, const std::string& sColumn,
                                          int32_t /*lKind*/) {
  Atomic("gCreateForeignKey", [&] {
    // Kind 4 (NOT NULL column) and 2 (nullable column) make the same relation; a NULL in a nullable
    // column simply refers to nothing.
    for (const auto* t : {&sTable, &sRefTable}) {
      if (!TableExists(*t)) {
        Fail(kErrDbuNoSuchTable, "gCreateForeignKey", "Die Tabelle " + *t + " existiert nicht.");
      }
    }
    std::string name = ForeignKeyName(sTable, sColumn);
    if (ObjectExists(name)) {
      Fail(kErrDbuIndexExists, "gCreateForeignKey",
           "Die Beziehung " + name + " existiert bereits.");
    }
    Exec("gCreateForeignKey", "ALTER TABLE " + QuoteTable(sTable) + " WITH CHECK ADD CONSTRAINT " +
                                  QuoteName(name) + " FOREIGN KEY (" + QuoteName(sColumn) +
                                  ") REFERENCES " + QuoteTable(sRefTable) + " (" +
                                  QuoteName(sRefColumn) + ")");
  });
}

bool SessionDBUService::gbRecordExists(const std::string& sSQL) {
  return !Query("gbRecordExists", sSQL, 1).rows.empty();
}

rt::Variant SessionDBUService::gvGetValue(const std::string& sSQL) {
  ResultSet rs = Query("gvGetValue", sSQL, 1);
  if (rs.rows.empty() || rs.rows.front().empty()) return {};
  return ToVariant(rs.rows.front().front());
}

void SessionDBUService::gSyncTableKeys(const std::string& sTable) {
  Atomic("gSyncTableKeys", [&] {
    std::string key_column;
    ResultSet rs = Query("gSyncTableKeys",
                         std::string("SELECT dcKeyColumn FROM ") + kKeyTable +
                             " WHERE dcTableName = " + NLiteral(sTable),
                         1);
    if (!rs.rows.empty() && rs.rows[0][0].kind == SqlValue::Kind::Text)
      key_column = rs.rows[0][0].s;
    if (key_column.empty()) {
      // The first column that is there: after a column was dropped, SQL Server's ids have gaps.
      ResultSet first = Query("gSyncTableKeys",
                              "SELECT TOP 1 name FROM sys.columns WHERE object_id = OBJECT_ID(" +
                                  NLiteral("[dbo]." + QuoteName(sTable)) + ") ORDER BY column_id",
                              1);
      if (first.rows.empty()) {
        Fail(kErrDbuNoSuchTable, "gSyncTableKeys", "Die Tabelle " + sTable + " existiert nicht.");
      }
      key_column = first.rows[0][0].s;
    }
    int32_t max_id = glGetMaxId(sTable, key_column);
    if (rs.rows.empty()) {
      Exec("gSyncTableKeys", std::string("INSERT INTO ") + kKeyTable +
                                 " (dcTableName, dcKeyColumn, dlLastId) VALUES (" +
                                 NLiteral(sTable) + ", " + NLiteral(key_column) + ", " +
                                 std::to_string(max_id) + ")");
    } else {
      Exec("gSyncTableKeys", std::string("UPDATE ") + kKeyTable +
                                 " SET dlLastId = " + std::to_string(max_id) +
                                 " WHERE dcTableName = " + NLiteral(sTable) + " AND dlLastId < " +
                                 std::to_string(max_id));
    }
  });
}

void SessionDBUService::gSetVersionInfo(const std::string& sVersion, const std::string& sFormat) {
  Exec("gSetVersionInfo", std::string("INSERT INTO ") + kVersionInfoTable +
                              " (dcVersion, dcFormat, ddtRecorded) VALUES (" + NLiteral(sVersion) +
                              ", " + NLiteral(sFormat) + ", GETDATE())");
}

rt::Variant SessionDBUService::gvGetRows(const std::string& sSQL) {
  return RowsToVariant(Query("gvGetRows", sSQL));
}

bool SessionDBUService::gbFieldExists(const std::string& sTable, const std::string& sColumn) {
  if (!IsValidIdentifier(sTable) || !IsValidIdentifier(sColumn)) return false;
  return !Query("gbFieldExists",
                "SELECT 1 FROM sys.columns WHERE object_id = OBJECT_ID(" +
                    NLiteral("[dbo]." + QuoteName(sTable)) + ") AND name = " + NLiteral(sColumn),
                1)
              .rows.empty();
}

rt::Variant SessionDBUService::gvGetRowsEx(const std::string& sSQL, bool /*bFlag*/) {
  return RowsToVariant(Query("gvGetRowsEx", sSQL));
}

int32_t SessionDBUService::glGetMaxId(const std::string& sTable, const std::string& sIdColumn) {
  rt::Variant v = gvGetValue("SELECT MAX(" + QuoteName(sIdColumn) + ") FROM " + QuoteTable(sTable));
  return v.IsNull() || v.IsEmpty() ? 0 : rt::CLng(v);
}

std::string SessionDBUService::gsGetBasePath() {
  return base_path_;
}

// ---------------------------------------------------------------------------------------------
// SessionDBUPublics

SessionDBUPublics::SessionDBUPublics(std::string component) : component_(std::move(component)) {}

void SessionDBUPublics::Exec(const char* op, const std::string& sql) {
  if (!session_) rt::Raise(rt::vbErrObjectNotSet);
  RunBatch(*session_, std::string("DBUPublics.") + op, sql);
}

ResultSet SessionDBUPublics::Query(const char* op, const std::string& sql, size_t max_rows) {
  if (!session_) rt::Raise(rt::vbErrObjectNotSet);
  return RunQuery(*session_, std::string("DBUPublics.") + op, sql, max_rows);
}

// A batch that takes an id from the key table and writes the row it belongs to runs as one
// transaction: a crash between the two would otherwise use up the id.
void SessionDBUPublics::ExecAtomic(const char* op, const std::string& sql) {
  if (!session_) rt::Raise(rt::vbErrObjectNotSet);
  RunAtomic(*session_, std::string("DBUPublics.") + op, sql);
}

void SessionDBUPublics::gConstructor(std::shared_ptr<DBUService> oDBU) {
  auto* service = dynamic_cast<SessionBound*>(oDBU.get());
  if (service == nullptr) {
    throw rt::RuntimeError(rt::vbErrInvalidProcedureCall, "DBUPublics.gConstructor",
                           "Der Datenbankdienst ist nicht an eine Datenbank gebunden.");
  }
  session_ = service->BoundSession();
  if (!session_) {
    throw rt::RuntimeError(rt::vbErrInvalidProcedureCall, "DBUPublics.gConstructor",
                           "Der Datenbankdienst ist nicht an eine Datenbank gebunden.");
  }
  service_ = std::move(oDBU);
}

void SessionDBUPublics::gDestructor() {
  service_.reset();
  session_.reset();
}

void SessionDBUPublics::gInsertFieldValues(const std::string& sTable,
                                           const NameValueArray& saData) {
  if (saData.asNames.empty() || saData.asNames.size() != saData.asValues.size()) {
    throw rt::RuntimeError(rt::vbErrSubscriptOutOfRange, "DBUPublics.gInsertFieldValues",
                           "Spalten und Werte passen nicht zusammen (" + sTable + ")");
  }
  std::string columns, values;
  for (size_t k = 0; k < saData.Count(); ++k) {
    if (k > 0) {
      columns += ", ";
      values += ", ";
    }
    columns += QuoteName(saData.asNames[k]);
    values += saData.asValues[k].empty() ? "NULL" : saData.asValues[k];
  }
  Exec("gInsertFieldValues",
       "INSERT INTO " + QuoteTable(sTable) + " (" + columns + ") VALUES (" + values + ")");
}

bool SessionDBUPublics::gbGetDokvorlageId(int32_t lArg1, int32_t /*lArg2*/, int16_t /*iArg3*/,
                                          const std::string& /*sCallerKey*/,
                                          const std::string& sName, int32_t& lId,
                                          const std::string& /*sExtra*/) {
  // The template of an application (lArg1) by its name.
  ResultSet rs =
      Query("gbGetDokvorlageId",
            "SELECT TOP 1 DokV_Id FROM Dokumentvorlagen WHERE App_Id = " + std::to_string(lArg1) +
                " AND DokV_Name = " + NLiteral(sName) + " ORDER BY DokV_Id",
            1);
  if (rs.rows.empty() || rs.rows[0][0].kind != SqlValue::Kind::Integer) return false;
  lId = static_cast<int32_t>(rs.rows[0][0].i);
  return true;
}

void SessionDBUPublics::gAddSQLValue(std::string& sList, const rt::Variant& vValue, bool bLast) {
  sList += SqlLiteral(vValue, session_ ? session_->Engine() : std::string());
  if (!bLast) sList += ", ";
}

void SessionDBUPublics::gSetDBVersion(int32_t lVersion, const std::string& sVersion) {
  // The current version and its history row change together.
  std::string v = std::to_string(lVersion);
  ExecAtomic("gSetDBVersion",
             std::string("IF EXISTS (SELECT * FROM ") + kVersionTable + ")\r\n  UPDATE " +
                 kVersionTable + " SET dlVersion = " + v + ", dcVersion = " + NLiteral(sVersion) +
                 "\r\nELSE\r\n  INSERT INTO " + kVersionTable + " (dlVersion, dcVersion) VALUES (" +
                 v + ", " + NLiteral(sVersion) + ")\r\nINSERT INTO " + kVersionHistoryTable +
                 " (dlVersion, dcVersion, ddtRecorded, dcComponent) VALUES (" + v + ", " +
                 NLiteral(sVersion) + ", GETDATE(), " + NLiteral(component_) + ")");
}

void SessionDBUPublics::gRegisterTable(const std::string& sModule, const std::string& sTable,
                                       int32_t /*lFlag*/) {
  // The table, then each of its columns, each only when not registered yet.
  ExecAtomic(
      "gRegisterTable",
      "DECLARE @id int\r\n"
      "IF NOT EXISTS (SELECT * FROM tSysMavoTables WHERE dcTableName = " +
          NLiteral(sTable) +
          ")\r\n"
          "BEGIN\r\n"
          "  EXEC spMavo_get_id @tablename = N'tSysMavoTables', @newid = @id OUTPUT, @bStartTrans "
          "= NULL\r\n"
          "  INSERT INTO tSysMavoTables (idSysMavoTables, dcTableName, dcModule) VALUES (@id, " +
          NLiteral(sTable) + ", " + NLiteral(sModule) +
          ")\r\n"
          "END");
  ResultSet cols =
      Query("gRegisterTable", "SELECT name FROM sys.columns WHERE object_id = OBJECT_ID(" +
                                  NLiteral("[dbo]." + QuoteName(sTable)) + ") ORDER BY column_id");
  for (const auto& row : cols.rows) {
    const std::string& column = row[0].s;
    ExecAtomic("gRegisterTable",
               "DECLARE @table int, @id int\r\n"
               "SELECT @table = idSysMavoTables FROM tSysMavoTables WHERE dcTableName = " +
                   NLiteral(sTable) +
                   "\r\n"
                   "IF NOT EXISTS (SELECT * FROM tSysMavoColumns WHERE flTable = @table AND "
                   "dcColumnName = " +
                   NLiteral(column) +
                   ")\r\n"
                   "BEGIN\r\n"
                   "  EXEC spMavo_get_id @tablename = N'tSysMavoColumns', @newid = @id OUTPUT, "
                   "@bStartTrans = NULL\r\n"
                   "  INSERT INTO tSysMavoColumns (idSysMavoColumns, flTable, dcColumnName) VALUES "
                   "(@id, @table, " +
                   NLiteral(column) +
                   ")\r\n"
                   "END");
  }
}

int32_t ReadDBVersion(Session& session) {
  ResultSet rs = session.Query(std::string("SELECT dlVersion FROM ") + kVersionTable, 1);
  if (rs.rows.empty() || rs.rows[0][0].kind != SqlValue::Kind::Integer) return 0;
  return static_cast<int32_t>(rs.rows[0][0].i);
}

}  // namespace dbu::platform
