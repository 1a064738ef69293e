// SQL Server's functions on SQLite, registered on the session's connection and never named in
// the file's schema.
//
// Text columns compare with SQLite's own NOCASE collation, so every tool reads and writes the
// file. What NOCASE does not fold (letters beyond ASCII) the functions a statement calls fold at
// query time: LIKE, CHARINDEX and REPLACE fold ASCII, Latin-1 and Latin Extended-A letters.
// LEFT/RIGHT, YEAR/MONTH/DAY, OBJECT_ID and OBJECTPROPERTY keep their T-SQL meaning;
// dbu_datetime/dbu_date carry CAST to the date types; dbu_objid and the type helpers feed the
// catalogue views. The collation "dbu_ci" of earlier versions is registered as well, only so that
// their files can be read and converted (sqlite_upgrade.h).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace dbu::platform::sqlite {

// The statements OBJECT_ID and OBJECTPROPERTY run, prepared once and reused for the connection's
// life. They read SQLite's schema and the layer's metadata tables directly; a file without those
// tables is answered from its schema alone. Finalizes its statements when it goes, so it must go
// before the connection closes.
class Lookups {
 public:
  explicit Lookups(sqlite3* db) : db_(db) {}
  ~Lookups() { Reset(); }
  Lookups(const Lookups&) = delete;
  Lookups& operator=(const Lookups&) = delete;

  // The catalogue type ("U", "V", "P", "F", "PK", "UQ", "D") of the object `name` (any case), of
  // the temporary table `name` ("U") when `temp`, or of the object with catalogue id `id`.
  std::optional<std::string> TypeOf(std::string_view name, bool temp);
  std::optional<std::string> TypeOfId(int64_t id);
  // Whether a new object may not be named `name` (any case): an object of the catalogue or an
  // index has it (NameTakenSql). Prepared once like the others: SQLite prepares it again by
  // itself after a schema change, so the answer follows the file's schema. Nothing when the
  // lookup could not be prepared or run (the caller asks in a way that reports the error).
  std::optional<bool> NameTaken(std::string_view name);

  // Forgets the prepared statements (after the metadata tables were created).
  void Reset();

  // The argument bound to `st` when it is one of these statements, for the trace (SQLite does not
  // expand the parameters of a statement run inside another one).
  std::optional<std::string> ArgumentOf(const sqlite3_stmt* st) const;

 private:
  enum Which { kByName, kTemp, kById, kTaken, kCount };
  sqlite3_stmt* Prepared(Which which);
  std::optional<std::string> One(Which which, const std::string& arg);

  sqlite3* db_;
  std::array<sqlite3_stmt*, kCount> statements_{};
  std::string argument_;  // the one bound last
};

// The start of an error text a function of the layer raises in SQL Server's words: the session
// passes the rest on as it stands, without SQLite's code.
inline constexpr const char* kLayerError = "[T-SQL] ";

// Registers the functions (and the legacy collation) on `db`; OBJECT_ID and OBJECTPROPERTY run
// their lookups through `lookups`, which must outlive the registration. Returns an SQLite result
// code.
int RegisterFunctions(sqlite3* db, Lookups* lookups);

// The object id the catalogue gives a name (stable, positive, case-insensitive).
int64_t ObjectId(std::string_view name);

// Normalises a date/time text to "YYYY-MM-DD HH:MM:SS.fff" (or "YYYY-MM-DD" when `date_only`).
// Accepts ISO forms (with blank or 'T'), "YYYYMMDD" and "DD.MM.YYYY", each with optional time.
bool NormaliseDateTime(std::string_view in, bool date_only, std::string* out);

// The current local time as "YYYY-MM-DD HH:MM:SS.fff".
std::string Now();

// Case-folds UTF-8 text (ASCII, Latin-1, Latin Extended-A); the byte length never changes.
std::string FoldCase(std::string_view s);

// Compares two UTF-8 texts as the collation "dbu_ci" of earlier versions did (<0, 0, >0):
// case-insensitive beyond ASCII, trailing blanks ignored.
int CompareCi(std::string_view a, std::string_view b);

// SQL Server's system type id and max_length for a declared column type.
int SystemTypeId(std::string_view decltype_text);
int MaxLength(std::string_view decltype_text);

}  // namespace dbu::platform::sqlite
