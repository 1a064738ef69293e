// The one error type of the T-SQL layer.
//
// Every stage raises Refusal: the lexer for text that is no T-SQL, the parser and the translator
// for a construct outside the subset, the interpreter and the session for a statement that failed.
// The line of the batch the statement stands on travels as data, so a stage that does not know it
// (the table operations) leaves it 0 and the interpreter fills it in; the session turns a refusal
// into the text the user sees exactly once, with Describe.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace dbu::platform::tsql {

class Refusal : public std::runtime_error {
 public:
  enum class Kind : uint8_t {
    Unsupported,  // a construct outside the subset the layer runs
    Malformed,    // text that does not even tokenize: an unterminated literal, a stray character
    Failed,       // a statement that ran and failed: SQLite's error, a T-SQL run-time error
  };

  Refusal(Kind kind, std::string message, uint32_t line, int32_t native = 0)
      : std::runtime_error(message),
        kind(kind),
        message(std::move(message)),
        line(line),
        native(native) {}

  Kind kind;
  std::string message;  // without the line
  uint32_t line;        // 1-based line in the batch, 0 when not known (yet)
  int32_t native;       // SQLite's extended result code, 0 for the layer's own refusals
};

// A construct outside the subset ("dynamic SQL (EXEC of a string)").
inline Refusal Unsupported(std::string construct, uint32_t line) {
  return Refusal(Refusal::Kind::Unsupported, std::move(construct), line);
}

// A statement that failed while it ran.
inline Refusal Failure(std::string message, uint32_t line = 0, int32_t native = 0) {
  return Refusal(Refusal::Kind::Failed, std::move(message), line, native);
}

// The text the user sees: "Not supported by the SQLite T-SQL layer: <construct> (line 3)" for a
// construct, "... <what> at line 3" for malformed text, "<message> (line 3)" for a failure; no
// line part when the line is 0. Given a procedure, its name stands where the line would.
std::string Describe(const Refusal& refusal, std::string_view procedure = {});

// SQL Server's error number of a refusal that the layer words as SQL Server does, found by the
// start of its text ("Invalid column name 'c'." is 207); 0 for a text of the layer's own or of
// SQLite. A client that speaks to the layer as to SQL Server (the scripted server's backend)
// gets the number SQL Server would send with that text.
int32_t ServerErrorNumber(std::string_view message);

}  // namespace dbu::platform::tsql
