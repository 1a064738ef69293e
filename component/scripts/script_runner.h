// CScriptRunner: splits an SQL Server script into its batches (the text between GO lines) and
// executes each batch through the database service, or keeps it in an ordered collection so that
// a caller can count the batches first and run them one by one with a progress step each.
//
// While splitting, comment lines ("--" first) and block comments spanning lines are dropped, and
// one authoring rule is enforced: a line that creates a procedure, function, view or trigger must
// name the owner dbo. Lines are separated by CR LF only; the runner changes no text except that
// tabs and non-breaking spaces become blanks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "component/services/dbu_service.h"

namespace dbu {

// The collected statements, in script order. Item is 1-based; a number outside 1..Count raises
// 9 (Subscript out of range).
class CStatementCollection {
 public:
  int32_t Count() const { return static_cast<int32_t>(mEnds.size()); }
  // The statement with that 1-based number; raises 9 outside 1..Count. The view stays valid
  // until the next Add.
  std::string_view Item(int32_t lIndex) const;
  void Add(std::string_view sStatement) {
    mText += sStatement;
    mEnds.push_back(mText.size());
  }
  // Room for about `bytes` more statement text (a script is never longer than its statements).
  void Reserve(size_t bytes) { mText.reserve(mText.size() + bytes); }

 private:
  // All statements back to back, with the end of each: one allocation for a whole script instead
  // of one per statement.
  std::string mText;
  std::vector<size_t> mEnds;
};

class CScriptRunner {
 public:
  CScriptRunner() = default;
  CScriptRunner(const CScriptRunner&) = delete;
  CScriptRunner& operator=(const CScriptRunner&) = delete;

  // The service whose gExecute runs the statements.
  void poDBU(std::shared_ptr<DBUService> oDBU) { moDBU = std::move(oDBU); }

  // When on, every statement gbStart completes is appended to the collection. Off at creation.
  bool pbSaveStatementsInCollection() const { return mbSaveStatementsInCollection; }
  void pbSaveStatementsInCollection(bool bSave) { mbSaveStatementsInCollection = bSave; }

  // The collection, or null while none exists (before the first collecting gbStart, after a
  // reset).
  std::shared_ptr<const CStatementCollection> poStatementsCollection() const {
    return moStatements;
  }

  // Drops the collection.
  void gResetStatementsCollection() { moStatements.reset(); }

  // Splits sContent into statements; executes each (unless bNurPruefen) and collects it (when
  // collecting is on). A line breaking the dbo rule stops the scan: sOutErrMsg then holds the
  // message and the result is False; the statement pending at that line is neither executed nor
  // collected. sOutErrMsg is not cleared otherwise. A failing execution stops the scan and is
  // raised again with this class's source line (the failing statement is not collected).
  bool gbStart(std::string_view sContent, bool bNurPruefen, std::string& sOutErrMsg);

  // Executes collected statement lStatementNumber (1-based). Never raises: True when the
  // statement ran, was empty for the server (no command text) or was a failing UPDATE STATISTICS
  // statement (then sOutErrMsg holds the warning); False with "Fehler: ..." in sOutErrMsg when it
  // failed otherwise, and False with an empty message without a collection or beyond its count.
  bool gbStartSingleScriptFromCollection(int32_t lStatementNumber, std::string& sOutErrMsg);

  // The line tests used while splitting; exposed for their own tests.
  static bool mbIsCommentStart(std::string_view sLine);
  static bool mbIsCommentEnd(std::string_view sLine);
  static bool mbCheckDBO(std::string_view sLine, std::string& sMessage);
  static bool mbIsGO(std::string_view sLine);

 private:
  bool mbSaveStatementsInCollection = false;
  std::shared_ptr<CStatementCollection> moStatements;
  std::shared_ptr<DBUService> moDBU;
};

}  // namespace dbu
