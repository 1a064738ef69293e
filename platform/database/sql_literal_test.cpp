// SQL literals of the update helper.
#include "platform/database/sql_literal.h"

#include <gtest/gtest.h>

namespace dbu::platform {
namespace {

TEST(SqlLiteralTest, RendersEveryKindSafely) {
  using rt::Variant;
  struct Case {
    Variant v;
    std::string sql;
  } cases[] = {
      {Variant::Null(), "NULL"},
      {Variant(), "NULL"},
      {Variant::Integer(105), "105"},
      {Variant::Long(-7), "-7"},
      {Variant::Bool(true), "-1"},
      {Variant::Bool(false), "0"},
      {Variant::Dbl(0.24), "0.24"},
      {Variant("TAVERON SV-Meldewesen"), "N'TAVERON SV-Meldewesen'"},
      {Variant(""), "N''"},
      {Variant("O'Brien"), "N'O''Brien'"},
      {Variant("'); DROP TABLE x; --"), "N'''); DROP TABLE x; --'"},
      {Variant("Größe €"), "N'Größe €'"},
      {Variant::Date("2026-12-12 10:11:12"), "'2026-12-12T10:11:12'"},
  };
  for (const auto& c : cases) EXPECT_EQ(SqlLiteral(c.v), c.sql) << c.sql;
}

// On SQL Server a date-only 'YYYY-MM-DD' is year-day-month for datetime under a dmy login; the
// other engines keep the ISO text they store.
TEST(SqlLiteralTest, DatesAreReadAlikeUnderEveryDateFormatOnSqlServer) {
  using rt::Variant;
  struct Case {
    Variant v;
    std::string mssql, sqlite;
  } cases[] = {
      {Variant::Date("2026-12-03"), "'20261203'", "'2026-12-03'"},
      {Variant::Date("2026-12-03 10:11:12"), "'2026-12-03T10:11:12'", "'2026-12-03T10:11:12'"},
      {Variant::Date("2026-12-03 00:00:00"), "'2026-12-03T00:00:00'", "'2026-12-03T00:00:00'"},
      {Variant("2026-12-03"), "N'2026-12-03'", "N'2026-12-03'"},  // text stays text
      {Variant::Integer(3), "3", "3"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SqlLiteral(c.v, "mssql"), c.mssql) << c.mssql;
    EXPECT_EQ(SqlLiteral(c.v, "sqlite"), c.sqlite) << c.sqlite;
  }
}

}  // namespace
}  // namespace dbu::platform
