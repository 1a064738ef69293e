// Names that the service pastes into the DDL it generates are checked and quoted, never pasted
// raw: a name is accepted when it is 1 to 128 characters of letters (any script), digits, '_',
// '#', '$' or '@' (SQL Server's regular identifier characters), and goes into the SQL in brackets.
#pragma once

#include <string>
#include <string_view>

namespace dbu::platform {

bool IsValidIdentifier(std::string_view name);

// "[name]"; raises RuntimeError 5 naming the offending text when the name is not valid.
std::string QuoteName(std::string_view name);

// "[dbo].[name]" for a table or view.
std::string QuoteTable(std::string_view name);

// N'text' with embedded quotes doubled: a Unicode string literal.
std::string NLiteral(std::string_view text);

}  // namespace dbu::platform
