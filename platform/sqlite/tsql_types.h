// T-SQL data types: reading one from tokens, and what it is on SQLite.
//
// A type is read into its normalised T-SQL form ("int", "varchar(50)", "nvarchar(max)",
// "decimal(18,2)"), which the table model, variables and CAST carry. SQLite stores every value in
// one of four classes; CastTarget names the class a T-SQL type maps to, and the value conversion,
// the translator's CAST and the catalogue's column declarations all go by it.
#pragma once

#include <string>

#include "platform/database/sql_type.h"
#include "platform/database/tsql_lexer.h"

namespace dbu::platform::tsql {

// Reads a data type at the cursor, which moves past it. Raises Refusal for an unknown type or a
// size the type does not take.
std::string ParseType(Cursor& cursor);

// SQLite's class for a normalised T-SQL type: "INTEGER", "REAL", "TEXT", "BLOB"; empty for the
// date types (they go through dbu_datetime).
std::string CastTarget(const std::string& type);

// Is the normalised type a text type?
bool IsTextType(const std::string& type);

}  // namespace dbu::platform::tsql
