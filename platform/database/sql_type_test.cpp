// T-SQL type texts read into their parts, and the facts the table holds of each type.
#include "platform/database/sql_type.h"

#include <gtest/gtest.h>

namespace dbu::platform {
namespace {

// Each case gives a type text and the parts Parse must return. Sized, max, length and scale come
// from the parenthesised part, and facts from the base name alone.
TEST(SqlTypeTest, ReadsATypeTextIntoItsParts) {
  struct Case {
    std::string_view text;
    std::string base;
    bool sized, max;
    int64_t length;
    std::string scale;       // empty: none
    // The expected facts are named by the row's name, so an empty view stands for a null pointer.
    std::string_view facts;  // empty: a name the table does not know
  } cases[] = {
      {"int", "int", false, false, 0, "", "int"},
      {"varchar(50)", "varchar", true, false, 50, "", "varchar"},
      {"nvarchar(max)", "nvarchar", true, true, 0, "", "nvarchar"},
      {"nvarchar(MAX)", "nvarchar", true, true, 0, "", "nvarchar"},
      {"varbinary(-1)", "varbinary", true, true, 0, "", "varbinary"},
      {"decimal(18,2)", "decimal", true, false, 18, "2", "decimal"},
      {"char", "char", false, false, 0, "", "char"},
      {"geography", "geography", false, false, 0, "", ""},
      {"INT", "INT", false, false, 0, "", ""},  // the table's names are lower case
  };
  for (const auto& c : cases) {
    const SqlType t = SqlType::Parse(c.text);
    EXPECT_EQ(t.base, c.base) << c.text;
    EXPECT_EQ(t.sized, c.sized) << c.text;
    EXPECT_EQ(t.max, c.max) << c.text;
    EXPECT_EQ(t.length, c.length) << c.text;
    // has_scale is expected exactly when a scale text is given, so decimal(18,2) must report it
    // and varchar(50) must not.
    EXPECT_EQ(t.has_scale, !c.scale.empty()) << c.text;
    EXPECT_EQ(t.scale, c.scale) << c.text;
    // A null facts pointer is turned into an empty view here, so geography and the upper-case INT,
    // which FactsOf does not find, match their empty expectation.
    EXPECT_EQ(t.facts == nullptr ? std::string_view() : t.facts->name, c.facts) << c.text;
  }
}

// Checks single table rows by name. A low and high of 0 mean the row has no range, as for bigint,
// whose check is Integer but whose bounds are left unset.
TEST(SqlTypeTest, FactsOfEachTypeKind) {
  struct Case {
    std::string_view name;
    std::string_view affinity;
    bool text, unicode;
    ColumnCheck check;
    PlusSide plus;
    int id;
    int64_t low, high;
  } cases[] = {
      {"int", "INTEGER", false, false, ColumnCheck::Integer, PlusSide::Number, 56, -2147483648LL,
       2147483647LL},
      {"integer", "INTEGER", false, false, ColumnCheck::None, PlusSide::Number, 56, 0, 0},
      {"tinyint", "INTEGER", false, false, ColumnCheck::Integer, PlusSide::Number, 48, 0, 255},
      {"bigint", "INTEGER", false, false, ColumnCheck::Integer, PlusSide::Number, 127, 0, 0},
      {"bit", "INTEGER", false, false, ColumnCheck::Bit, PlusSide::Number, 104, 0, 0},
      {"money", "REAL", false, false, ColumnCheck::Number, PlusSide::Number, 60, 0, 0},
      {"datetime", "", false, false, ColumnCheck::None, PlusSide::Other, 61, 0, 0},
      {"date", "", false, false, ColumnCheck::None, PlusSide::Other, 40, 0, 0},
      {"time", "TEXT", false, false, ColumnCheck::None, PlusSide::Other, 41, 0, 0},
      {"varchar", "TEXT", true, false, ColumnCheck::Length, PlusSide::Text, 167, 0, 0},
      {"nchar", "TEXT", true, true, ColumnCheck::Length, PlusSide::Text, 239, 0, 0},
      {"ntext", "TEXT", true, true, ColumnCheck::None, PlusSide::Text, 99, 0, 0},
      {"uniqueidentifier", "TEXT", true, false, ColumnCheck::None, PlusSide::Other, 36, 0, 0},
      {"image", "BLOB", false, false, ColumnCheck::None, PlusSide::Other, 34, 0, 0},
      {"sysname", "TEXT", true, true, ColumnCheck::None, PlusSide::Text, 0, 0, 0},
  };
  for (const auto& c : cases) {
    const TypeFacts* f = FactsOf(c.name);
    // ASSERT ends this test on a missing name instead of reading through a null pointer below.
    ASSERT_NE(f, nullptr) << c.name;
    EXPECT_EQ(f->affinity, c.affinity) << c.name;
    EXPECT_EQ(f->text, c.text) << c.name;
    EXPECT_EQ(f->unicode, c.unicode) << c.name;
    EXPECT_EQ(f->check, c.check) << c.name;
    EXPECT_EQ(f->plus, c.plus) << c.name;
    EXPECT_EQ(f->system_type_id, c.id) << c.name;
    EXPECT_EQ(f->low, c.low) << c.name;
    EXPECT_EQ(f->high, c.high) << c.name;
  }
  // integer and sysname carry written_as, the name the layer writes in their place.
  EXPECT_EQ(FactsOf("integer")->written_as, "int");
  EXPECT_EQ(FactsOf("sysname")->written_as, "nvarchar(128)");
  // An id two names share stands for the type's own name, not SQLite's word for it.
  EXPECT_EQ(FactsOfSystemTypeId(56)->name, "int");
  // Zero marks rows the catalogue lists under another name (sysname, timestamp). The lookup skips
  // zero, so it finds nothing even though two rows hold it.
  EXPECT_EQ(FactsOfSystemTypeId(0), nullptr);
  // An id that no row has also yields null.
  EXPECT_EQ(FactsOfSystemTypeId(999), nullptr);
}

}  // namespace
}  // namespace dbu::platform
