// The embedded resources: the Windows-1252 decoder and every shipped update script.
#include "component/scripts/resources.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "component/runtime/convert.h"
#include "component/scripts/cdbupdate_sql.h"
#include "component/scripts/script_runner.h"
#include "testing/fake_dbu_service.h"
#include "testing/fakes.h"

namespace dbu {
namespace {

// Code points of a UTF-8 text (the decoder writes at most three bytes per character).
std::vector<char32_t> CodePoints(const std::string& s) {
  std::vector<char32_t> out;
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    auto cont = [&](size_t k) { return static_cast<char32_t>(s.at(i + k) & 0x3F); };
    if (b < 0x80) {
      out.push_back(b);
      i += 1;
    } else if (b < 0xE0) {
      out.push_back((static_cast<char32_t>(b & 0x1F) << 6) | cont(1));
      i += 2;
    } else {
      out.push_back((static_cast<char32_t>(b & 0x0F) << 12) | (cont(1) << 6) | cont(2));
      i += 3;
    }
  }
  return out;
}

TEST(Windows1252Test, DecodesEveryByteValue) {
  std::vector<uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
  const std::vector<char32_t> decoded = CodePoints(res::gsFromWindows1252(all));
  ASSERT_EQ(decoded.size(), 256u);
  // 0x80 to 0x9F after the Windows code page table (the undefined five map to themselves).
  const std::vector<char32_t> expectedHigh = {
      U'€', U'\x81', U'‚',    U'ƒ', U'„',    U'…',    U'†', U'‡',    U'ˆ', U'‰', U'Š',
      U'‹', U'Œ',    U'\x8D', U'Ž', U'\x8F', U'\x90', U'‘', U'’',    U'“', U'”', U'•',
      U'–', U'—',    U'˜',    U'™', U'š',    U'›',    U'œ', U'\x9D', U'ž', U'Ÿ'};
  for (int i = 0; i < 256; ++i) {
    const char32_t expected =
        i >= 0x80 && i <= 0x9F ? expectedHigh[static_cast<size_t>(i - 0x80)] : char32_t(i);
    EXPECT_EQ(decoded[static_cast<size_t>(i)], expected) << "byte " << i;
  }
  EXPECT_EQ(res::gsFromWindows1252(std::vector<uint8_t>{'G', 0xFC, 'l', 't', 0xDF}), "Gültß");
}

TEST(ResourceTableTest, FindsByTypeNameAndLanguage) {
  EXPECT_TRUE(res::gFindResource("CUSTOM", "DBU200103", 1033));
  EXPECT_TRUE(res::gFindResource("custom", "dbu200103", 1033)) << "names ignore case";
  EXPECT_FALSE(res::gFindResource("CUSTOM", "DBU200103", 1031));
  EXPECT_FALSE(res::gFindResource("RCDATA", "DBU200103", 1033));
  EXPECT_FALSE(res::gFindResource("CUSTOM", "DBU200107", 1033));
  EXPECT_FALSE(res::gFindResource("CUSTOM", "", 1033));
}

struct ShippedScript {
  const char* sName;
  int32_t lStatements;
  bool bEndsWithCrLf;
};

// The inventory of this release.
const ShippedScript kInventory[] = {
    {"DBU200101", 0, true},  {"DBU200102", 6, false}, {"DBU200103", 4, false},
    {"DBU200104", 3, false}, {"DBU200105", 1, false}, {"DBU200106", 4, true},
    {"DBU200121", 4, true},  {"DBU200122", 6, true},
};

TEST(ShippedScriptsTest, TheTableHoldsExactlyTheInventory) {
  std::vector<std::string> names;
  for (const res::Resource& r : res::gaResources()) {
    EXPECT_EQ(r.sType, "CUSTOM");
    EXPECT_EQ(r.lLanguage, 1033);
    names.emplace_back(r.sName);
  }
  std::vector<std::string> expected;
  for (const ShippedScript& s : kInventory) expected.emplace_back(s.sName);
  EXPECT_EQ(names, expected);
}

void PrintTo(const ShippedScript& s, std::ostream* os) {
  *os << s.sName;
}

class ShippedScriptTest : public ::testing::TestWithParam<ShippedScript> {};

TEST_P(ShippedScriptTest, IsWellFormedAndYieldsItsStatementCount) {
  const ShippedScript& s = GetParam();
  const auto bytes = res::gFindResource("CUSTOM", s.sName, 1033);
  ASSERT_TRUE(bytes);
  const std::span<const uint8_t> b = *bytes;
  ASSERT_FALSE(b.empty());

  // CR LF only, no byte-order mark.
  for (size_t i = 0; i < b.size(); ++i) {
    if (b[i] == '\n') {
      EXPECT_TRUE(i > 0 && b[i - 1] == '\r') << "bare LF at byte " << i;
    }
    if (b[i] == '\r') {
      EXPECT_TRUE(i + 1 < b.size() && b[i + 1] == '\n') << "bare CR at byte " << i;
    }
  }
  EXPECT_FALSE(b.size() >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF);
  EXPECT_FALSE(b.size() >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF)));
  const bool bEndsWithCrLf = b.size() >= 2 && b[b.size() - 2] == '\r' && b.back() == '\n';
  EXPECT_EQ(bEndsWithCrLf, s.bEndsWithCrLf);

  // Decodes to text without the replacement character, splits into its statements and keeps
  // the dbo rule.
  const std::string sText = res::gsFromWindows1252(b);
  EXPECT_EQ(sText.find("\xEF\xBF\xBD"), std::string::npos);
  CScriptRunner runner;
  runner.pbSaveStatementsInCollection(true);
  std::string sMessage;
  EXPECT_TRUE(runner.gbStart(sText, true, sMessage));
  EXPECT_EQ(sMessage, "");
  EXPECT_EQ(runner.poStatementsCollection()->Count(), s.lStatements);

  // The SQL division reports the same count for its build.
  auto log = std::make_shared<testing::CallLog>();
  CDBUpdate_SQL sql(std::make_shared<testing::FakePlatform>(log));
  sql.fConstructor(std::make_shared<testing::FakeDBUService>(log));
  const std::string sVersion = std::string(s.sName).substr(3);
  EXPECT_EQ(sql.plTasksBuild(sVersion, false), s.lStatements);
  EXPECT_EQ(sql.plTasksBuild(sVersion, true), 1);
}

TEST_P(ShippedScriptTest, KeepsToTheSqlBothEnginesRead) {
  const auto bytes = res::gFindResource("CUSTOM", GetParam().sName, 1033);
  ASSERT_TRUE(bytes);
  CScriptRunner runner;
  runner.pbSaveStatementsInCollection(true);
  std::string sMessage;
  runner.gbStart(res::gsFromWindows1252(*bytes), true, sMessage);
  // Constructs the scripts never use: they behave differently or not at all on one engine.
  const char* const forbidden[] = {"@@",     "CURSOR",   "BEGIN TRY",     "BEGIN TRAN",
                                   "COMMIT", "ROLLBACK", "SP_EXECUTESQL", "EXEC (",
                                   "EXEC(",  "' +",      "+ '",           "+ N'"};
  for (int32_t i = 1; i <= runner.poStatementsCollection()->Count(); ++i) {
    const std::string sUpper = rt::UCaseAscii(runner.poStatementsCollection()->Item(i));
    for (const char* f : forbidden) {
      EXPECT_EQ(sUpper.find(f), std::string::npos) << "statement " << i << " uses " << f;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Inventory, ShippedScriptTest, ::testing::ValuesIn(kInventory),
                         [](const auto& info) { return std::string(info.param.sName); });

TEST(ShippedScriptsTest, TheTemplateIsTheElevenLineChangeBlock) {
  const auto bytes = res::gFindResource("CUSTOM", "DBU200101", 1033);
  ASSERT_TRUE(bytes);
  const std::string sSeparator(86, '-');
  const std::string sTemplate = sSeparator + "\r\n--- START <Change + Beschreibung> \r\n" +
                                "--- <Name>, <Datum>, <DVD + Build>\r\n" + sSeparator +
                                "\r\n--- BEGIN\r\n--- END\r\n--- GO\r\n" + sSeparator +
                                "\r\n--- ENDE <Change + Beschreibung> \r\n" +
                                "--- <Name>, <Datum>, <DVD + Build>\r\n" + sSeparator + "\r\n";
  EXPECT_EQ(bytes->size(), 523u);
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), sTemplate);
}

TEST(ShippedScriptsTest, AuthorisationColumnArrivesWithItsUmlaut) {
  const auto bytes = res::gFindResource("CUSTOM", "DBU200102", 1033);
  ASSERT_TRUE(bytes);
  const std::string sRaw(bytes->begin(), bytes->end());
  EXPECT_NE(sRaw.find("ddAuthorisationG\xFCltigVon"), std::string::npos) << "one byte for ü";
  CScriptRunner runner;
  runner.pbSaveStatementsInCollection(true);
  std::string sMessage;
  runner.gbStart(res::gsFromWindows1252(*bytes), true, sMessage);
  // Both views name the column: the fourth and the sixth statement.
  for (int32_t i : {4, 6}) {
    EXPECT_NE(runner.poStatementsCollection()->Item(i).find("ddAuthorisationGültigVon"),
              std::string::npos)
        << "statement " << i;
  }
}

}  // namespace
}  // namespace dbu
