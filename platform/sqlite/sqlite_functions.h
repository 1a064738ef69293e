// SQL Server's functions and comparison rules, registered on every SQLite connection.
//
// Text compares case-insensitively and ignores trailing blanks, as under the suite's default
// collation: the collation "dbu_ci" (declared on every text column) and LIKE fold ASCII, Latin-1
// and Latin Extended-A letters. GETDATE, NEWID, CHARINDEX, LEN, REPLACE, LEFT/RIGHT, YEAR/MONTH/
// DAY, OBJECT_ID, OBJECTPROPERTY keep their T-SQL meaning; dbu_datetime/dbu_date carry CAST to the
// date types; dbu_objid and the type helpers feed the catalogue views.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct sqlite3;

namespace dbu::platform::sqlite {

// Registers the collation and all functions on `db`. Returns an SQLite result code.
int RegisterFunctions(sqlite3* db);

// The object id the catalogue gives a name (stable, positive, case-insensitive).
int64_t ObjectId(std::string_view name);

// Normalises a date/time text to "YYYY-MM-DD HH:MM:SS.fff" (or "YYYY-MM-DD" when `date_only`).
// Accepts ISO forms (with blank or 'T'), "YYYYMMDD" and "DD.MM.YYYY", each with optional time.
bool NormaliseDateTime(std::string_view in, bool date_only, std::string* out);

// The current local time as "YYYY-MM-DD HH:MM:SS.fff".
std::string Now();

// Case-folds UTF-8 text (ASCII, Latin-1, Latin Extended-A); the byte length never changes.
std::string FoldCase(std::string_view s);

// Compares two UTF-8 texts as the "dbu_ci" collation does (<0, 0, >0).
int CompareCi(std::string_view a, std::string_view b);

// SQL Server's system type id and max_length for a declared column type.
int SystemTypeId(std::string_view decltype_text);
int MaxLength(std::string_view decltype_text);

}  // namespace dbu::platform::sqlite
