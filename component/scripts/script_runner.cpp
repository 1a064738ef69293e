// The script runner. Splitting is one pass over the text: lines are views into the script, and
// each character is copied at most twice (into the pending line, then into its statement), so the
// time is linear in the script's size.
#include "component/scripts/script_runner.h"

#include "component/errors/bs_error_handling.h"
#include "component/runtime/convert.h"
#include "component/runtime/error.h"

namespace dbu {
namespace {

constexpr std::string_view kClassName = "CScriptRunner";
constexpr std::string_view kNoBreakSpace = "\xC2\xA0";  // character 160 in UTF-8

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// Tabs and non-breaking spaces become blanks; nothing else changes.
void ReplaceBlanks(std::string_view sLine, std::string& sOut) {
  sOut.clear();
  sOut.reserve(sLine.size());
  for (size_t i = 0; i < sLine.size(); ++i) {
    char c = sLine[i];
    if (c == '\t') {
      sOut.push_back(' ');
    } else if (c == kNoBreakSpace[0] && sLine.substr(i, 2) == kNoBreakSpace) {
      sOut.push_back(' ');
      ++i;
    } else {
      sOut.push_back(c);
    }
  }
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && rt::EqualsNoCaseAscii(s.substr(0, prefix.size()), prefix);
}

// Finds ASCII text without regard to letter case.
bool ContainsNoCase(std::string_view s, std::string_view what) {
  if (what.size() > s.size()) return false;
  for (size_t i = 0; i + what.size() <= s.size(); ++i) {
    if (rt::EqualsNoCaseAscii(s.substr(i, what.size()), what)) return true;
  }
  return false;
}

}  // namespace

std::string_view CStatementCollection::Item(int32_t lIndex) const {
  if (lIndex < 1 || lIndex > Count()) rt::Raise(rt::vbErrSubscriptOutOfRange);
  const size_t i = static_cast<size_t>(lIndex - 1);
  const size_t begin = i == 0 ? 0 : mEnds[i - 1];
  return std::string_view(mText).substr(begin, mEnds[i] - begin);
}

bool CScriptRunner::gbStart(std::string_view sContent, bool bNurPruefen, std::string& sOutErrMsg) {
  try {
    if (mbSaveStatementsInCollection && !moStatements) {
      moStatements = std::make_shared<CStatementCollection>();
    }
    if (mbSaveStatementsInCollection) moStatements->Reserve(sContent.size());
    if (sContent.empty()) return true;

    std::string sPendingLine;
    std::string sStatement;
    std::string sMessage;
    bool bInComment = false;
    size_t pos = 0;
    bool bLast = false;
    while (!bLast) {
      size_t end = sContent.find(rt::CRLF, pos);
      bLast = end == std::string_view::npos;
      std::string_view sLine = bLast ? sContent.substr(pos) : sContent.substr(pos, end - pos);
      if (!bLast) pos = end + rt::CRLF.size();

      // The previous line is appended only now, after the decisions about it were made.
      if (!sPendingLine.empty()) {
        sStatement += sPendingLine;
        sStatement += rt::CRLF;
      }
      ReplaceBlanks(sLine, sPendingLine);
      if (StartsWith(rt::TrimBlanks(sPendingLine), "--")) sPendingLine.clear();

      if (bInComment) {
        bInComment = !mbIsCommentEnd(sPendingLine);
        sPendingLine.clear();
      } else {
        if (!mbCheckDBO(sPendingLine, sMessage)) {
          sOutErrMsg = sMessage;
          return false;
        }
        if (mbIsCommentStart(sPendingLine)) {
          sPendingLine.clear();
          bInComment = true;
        }
      }

      const bool bGO = mbIsGO(sPendingLine);
      if ((bGO && !bInComment) || bLast) {
        if (bLast && !bGO) sStatement += sPendingLine;
        sPendingLine.clear();
        if (!sStatement.empty()) {
          if (!bNurPruefen) {
            if (!moDBU) rt::Raise(rt::vbErrObjectNotSet);
            moDBU->gExecute(sStatement);
          }
          if (mbSaveStatementsInCollection) moStatements->Add(sStatement);
          sStatement.clear();  // keeps its capacity for the next statement
        }
      }
    }
    return true;
  } catch (...) {
    BS_gRaiseError(rt::CurrentError(), "gbStart", std::string(kClassName), true, "");
    throw;  // not reached: BS_gRaiseError raises when told to
  }
}

bool CScriptRunner::gbStartSingleScriptFromCollection(int32_t lStatementNumber,
                                                      std::string& sOutErrMsg) {
  sOutErrMsg.clear();
  bool bUpdateStatistics = false;
  std::string sStatement;
  try {
    if (!moStatements || lStatementNumber > moStatements->Count()) return false;
    sStatement = std::string(moStatements->Item(lStatementNumber));
    if (ContainsNoCase(sStatement, "UPDATE STATISTICS")) bUpdateStatistics = true;
    if (!moDBU) rt::Raise(rt::vbErrObjectNotSet);
    moDBU->gExecute(sStatement);
    return true;
  } catch (...) {
    const rt::RuntimeError err = rt::CurrentError();
    if (err.lNumber == kErrDbNoCommand) return true;
    sOutErrMsg = "Fehler: " + err.sDescription + "; Fehlernummer: " + std::to_string(err.lNumber);
    if (bUpdateStatistics) {
      sOutErrMsg += "; Statement: ";
      sOutErrMsg += rt::TrimBlanks(sStatement);
      return true;
    }
    return false;
  }
}

bool CScriptRunner::mbIsCommentStart(std::string_view sLine) {
  const size_t p = sLine.find("/*");
  if (p == std::string_view::npos) return false;
  const size_t d = sLine.find("--");
  if (d != std::string_view::npos && d < p) return false;
  return sLine.substr(p).find("*/") == std::string_view::npos;
}

bool CScriptRunner::mbIsCommentEnd(std::string_view sLine) {
  return sLine.find("*/") != std::string_view::npos;
}

bool CScriptRunner::mbCheckDBO(std::string_view sLine, std::string& sMessage) {
  sMessage.clear();
  if (!StartsWithNoCase(rt::TrimBlanks(sLine), "CREATE ")) return true;

  // The fields come from the untrimmed line split at single blanks, so an indented CREATE or two
  // blanks after CREATE give an empty second field, which passes.
  const size_t first = sLine.find(' ');
  if (first == std::string_view::npos) return false;
  const size_t second = sLine.find(' ', first + 1);
  const std::string sKind = rt::UCaseAscii(sLine.substr(
      first + 1, second == std::string_view::npos ? std::string_view::npos : second - first - 1));
  if (sKind != "PROCEDURE" && sKind != "FUNCTION" && sKind != "VIEW" && sKind != "TRIGGER") {
    return true;
  }
  if (ContainsNoCase(sLine, "DBO")) return true;

  sMessage = "In der Zeile ";
  sMessage += rt::CRLF;
  sMessage += sLine;
  sMessage += rt::CRLF;
  sMessage += "fehlt die DBO-Angabe!";
  sMessage += rt::CRLF;
  return false;
}

bool CScriptRunner::mbIsGO(std::string_view sLine) {
  const std::string_view t = rt::TrimBlanks(sLine);
  if (!StartsWithNoCase(t, "GO")) return false;
  if (t.size() == 2) return true;
  const char c = t[2];
  const bool bWordChar = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
  return !bWordChar;
}

}  // namespace dbu
