// T-SQL data types: what each one is, in one table, and a type text read once into its parts.
//
// Everything that decides by a type's name asks here: the SQLite layer (its class on SQLite, what
// a column of it accepts, its place for '+', its catalogue id and size), the verifier reading the
// catalogue back. Header only, so the layer and the programs share it without a link between them.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace dbu::platform {

enum class TypeKind : uint8_t {
  Integer,     // int, smallint, tinyint, bigint
  Bit,         // bit
  Money,       // money, smallmoney
  Decimal,     // decimal, numeric
  Float,       // float, real
  DateTime,    // datetime, smalldatetime, datetime2
  Date,        // date
  Time,        // time
  Text,        // char, varchar, nchar, nvarchar, text, ntext, sysname, xml
  Guid,        // uniqueidentifier
  Binary,      // binary, varbinary, image
  RowVersion,  // timestamp
};

// What a column of the type checks of a value given to it.
enum class ColumnCheck : uint8_t {
  None,
  Length,   // a sized text: no longer than its size
  Integer,  // a whole number, within the range when the type has one
  Bit,      // 0, 1 or the words 'true' and 'false'
  Number,   // a number
};

// Which side a value of the type takes when '+' decides between joining texts and adding.
enum class PlusSide : uint8_t { Other, Text, Number };

struct TypeFacts {
  std::string_view name;
  uint8_t max_args;  // 0 none, 1 (n|max), 2 (p, s)
  TypeKind kind;
  bool text;                  // held as text and compared without case
  bool unicode;               // one character takes two bytes
  std::string_view affinity;  // SQLite's class: INTEGER, REAL, TEXT, BLOB; empty for the dates
  int system_type_id;         // the catalogue's id; 0 for a type it lists under another
  int fixed_bytes;            // max_length of a type without a size
  int char_bytes;             // max_length per unit of a sized type (n defaults to 1)
  ColumnCheck check;
  PlusSide plus;
  int64_t low = 0;  // range of a bounded integer type (low < high)
  int64_t high = 0;
  std::string_view written_as = {};  // another name for a type: the type the layer writes for it
};

inline constexpr std::array<TypeFacts, 30> kTypeFacts = {{
    // name, args, kind, text, unicode, affinity, id, fixed, per char, check, plus, range
    {"int", 0, TypeKind::Integer, false, false, "INTEGER", 56, 4, 0, ColumnCheck::Integer,
     PlusSide::Number, -2147483648LL, 2147483647LL},
    // "integer" is SQLite's own word, as a column it declares itself carries it: no range.
    {"integer", 0, TypeKind::Integer, false, false, "INTEGER", 56, 4, 0, ColumnCheck::None,
     PlusSide::Number, 0, 0, "int"},
    {"smallint", 0, TypeKind::Integer, false, false, "INTEGER", 52, 2, 0, ColumnCheck::Integer,
     PlusSide::Number, -32768, 32767},
    {"tinyint", 0, TypeKind::Integer, false, false, "INTEGER", 48, 1, 0, ColumnCheck::Integer,
     PlusSide::Number, 0, 255},
    {"bigint", 0, TypeKind::Integer, false, false, "INTEGER", 127, 8, 0, ColumnCheck::Integer,
     PlusSide::Number},
    {"bit", 0, TypeKind::Bit, false, false, "INTEGER", 104, 1, 0, ColumnCheck::Bit,
     PlusSide::Number},
    {"money", 0, TypeKind::Money, false, false, "REAL", 60, 8, 0, ColumnCheck::Number,
     PlusSide::Number},
    {"smallmoney", 0, TypeKind::Money, false, false, "REAL", 122, 4, 0, ColumnCheck::Number,
     PlusSide::Number},
    {"float", 1, TypeKind::Float, false, false, "REAL", 62, 8, 0, ColumnCheck::Number,
     PlusSide::Number},
    {"real", 0, TypeKind::Float, false, false, "REAL", 59, 4, 0, ColumnCheck::Number,
     PlusSide::Number},
    {"decimal", 2, TypeKind::Decimal, false, false, "REAL", 106, 9, 0, ColumnCheck::Number,
     PlusSide::Number},
    {"numeric", 2, TypeKind::Decimal, false, false, "REAL", 108, 9, 0, ColumnCheck::Number,
     PlusSide::Number},
    {"datetime", 0, TypeKind::DateTime, false, false, "", 61, 8, 0, ColumnCheck::None,
     PlusSide::Other},
    {"smalldatetime", 0, TypeKind::DateTime, false, false, "", 58, 4, 0, ColumnCheck::None,
     PlusSide::Other},
    {"datetime2", 1, TypeKind::DateTime, false, false, "", 42, 0, 0, ColumnCheck::None,
     PlusSide::Other},
    {"date", 0, TypeKind::Date, false, false, "", 40, 3, 0, ColumnCheck::None, PlusSide::Other},
    {"time", 1, TypeKind::Time, false, false, "TEXT", 41, 0, 0, ColumnCheck::None, PlusSide::Other},
    {"char", 1, TypeKind::Text, true, false, "TEXT", 175, 0, 1, ColumnCheck::Length,
     PlusSide::Text},
    {"varchar", 1, TypeKind::Text, true, false, "TEXT", 167, 0, 1, ColumnCheck::Length,
     PlusSide::Text},
    {"nchar", 1, TypeKind::Text, true, true, "TEXT", 239, 0, 2, ColumnCheck::Length,
     PlusSide::Text},
    {"nvarchar", 1, TypeKind::Text, true, true, "TEXT", 231, 0, 2, ColumnCheck::Length,
     PlusSide::Text},
    {"text", 0, TypeKind::Text, true, false, "TEXT", 35, 16, 0, ColumnCheck::None, PlusSide::Text},
    {"ntext", 0, TypeKind::Text, true, true, "TEXT", 99, 16, 0, ColumnCheck::None, PlusSide::Text},
    {"uniqueidentifier", 0, TypeKind::Guid, true, false, "TEXT", 36, 16, 0, ColumnCheck::None,
     PlusSide::Other},
    {"varbinary", 1, TypeKind::Binary, false, false, "BLOB", 165, 0, 1, ColumnCheck::None,
     PlusSide::Other},
    {"binary", 1, TypeKind::Binary, false, false, "BLOB", 173, 0, 1, ColumnCheck::None,
     PlusSide::Other},
    {"image", 0, TypeKind::Binary, false, false, "BLOB", 34, 16, 0, ColumnCheck::None,
     PlusSide::Other},
    {"xml", 0, TypeKind::Text, true, true, "TEXT", 241, 0, 0, ColumnCheck::None, PlusSide::Text},
    // sysname is read as nvarchar(128); the catalogue lists neither it nor timestamp by name.
    {"sysname", 0, TypeKind::Text, true, true, "TEXT", 0, 0, 0, ColumnCheck::None, PlusSide::Text,
     0, 0, "nvarchar(128)"},
    {"timestamp", 0, TypeKind::RowVersion, false, false, "TEXT", 0, 0, 0, ColumnCheck::None,
     PlusSide::Other},
}};

// The facts of a type's base name as the layer writes it (lower case); null for a name it does
// not know.
constexpr const TypeFacts* FactsOf(std::string_view base) {
  for (const TypeFacts& f : kTypeFacts) {
    if (f.name == base) return &f;
  }
  return nullptr;
}

constexpr bool IsBit(const TypeFacts* facts) {
  return facts != nullptr && facts->kind == TypeKind::Bit;
}

// The name the catalogue's id stands for (the first of the table's names with it).
constexpr const TypeFacts* FactsOfSystemTypeId(int64_t id) {
  for (const TypeFacts& f : kTypeFacts) {
    if (f.system_type_id != 0 && f.system_type_id == id) return &f;
  }
  return nullptr;
}

// A type text ("int", "varchar(50)", "nvarchar(max)", "decimal(18,2)") read into its parts.
struct SqlType {
  std::string base;        // as written, before any '('
  bool sized = false;      // written with a size: "(...)"
  bool max = false;        // the size is max (or -1, as SQLite's catalogue writes it)
  int64_t length = 0;      // the first number of the size (a text's length, a decimal's precision)
  bool has_scale = false;  // a second number follows a ','
  std::string args;        // the size as written, between the parentheses
  std::string first_arg;   // the size's first part as written
  std::string scale;       // the part after the ',', as written
  const TypeFacts* facts = nullptr;

  static SqlType Parse(std::string_view text) {
    SqlType t;
    const size_t open = text.find('(');
    t.base = std::string(text.substr(0, open));
    t.facts = FactsOf(t.base);
    if (open == std::string_view::npos) return t;
    t.sized = true;
    const size_t close = text.find(')', open);
    t.args = std::string(text.substr(
        open + 1, close == std::string_view::npos ? std::string_view::npos : close - open - 1));
    const size_t comma = t.args.find(',');
    t.first_arg = t.args.substr(0, comma);
    if (comma != std::string::npos) {
      t.has_scale = true;
      t.scale = t.args.substr(comma + 1);
    }
    t.max =
        t.first_arg == "-1" || (t.first_arg.size() == 3 && (t.first_arg[0] | 0x20) == 'm' &&
                                (t.first_arg[1] | 0x20) == 'a' && (t.first_arg[2] | 0x20) == 'x');
    if (!t.max) t.length = std::atoll(t.first_arg.c_str());
    return t;
  }

  bool Is(TypeKind kind) const { return facts != nullptr && facts->kind == kind; }
};

}  // namespace dbu::platform
