// UTF-8 <-> UTF-16: exact code units both ways, surrogate pairs, refusal of invalid UTF-8.
#include "platform/odbc/utf16.h"

#include <gtest/gtest.h>

namespace dbu::platform {
namespace {

struct RoundTrip {
  const char* name;
  std::string utf8;
  std::u16string utf16;
};

class Utf16RoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(Utf16RoundTrip, EncodesAndDecodesExactly) {
  const RoundTrip& c = GetParam();
  EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16);
  EXPECT_EQ(Utf16ToUtf8(c.utf16), c.utf8);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Utf16RoundTrip,
    ::testing::Values(RoundTrip{"Empty", "", u""}, RoundTrip{"Ascii", "SELECT 1", u"SELECT 1"},
                      RoundTrip{"Umlauts",
                                "Gr\xC3\xB6\xC3\x9F"
                                "e \xE2\x82\xAC",
                                u"Größe €"},
                      RoundTrip{"ColumnName", "ddAuthorisationG\xC3\xBCltigVon",
                                u"ddAuthorisationGültigVon"},
                      RoundTrip{"EmbeddedNul", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
                      RoundTrip{"LastBeforeSurrogates", "\xED\x9F\xBF", u"\uD7FF"},
                      RoundTrip{"FirstAfterSurrogates", "\xEE\x80\x80", u"\uE000"},
                      RoundTrip{"BmpEnd", "\xEF\xBF\xBF", u"\uFFFF"},
                      RoundTrip{"GClefPair", "\xF0\x9D\x84\x9E", u"\xD834\xDD1E"},
                      RoundTrip{"MaxCodePoint", "\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF"},
                      RoundTrip{"Mixed", "x\xF0\x9F\x98\x80y\xC3\xA4", u"x\xD83D\xDE00y\u00E4"}),
    [](const auto& info) { return std::string(info.param.name); });

struct Bad {
  const char* name;
  std::string utf8;
  size_t offset;
};

class Utf8Refused : public ::testing::TestWithParam<Bad> {};

TEST_P(Utf8Refused, NamesTheFirstBadByte) {
  const Bad& c = GetParam();
  try {
    Utf8ToUtf16(c.utf8);
    FAIL() << "accepted";
  } catch (const InvalidUtf8& e) {
    EXPECT_EQ(e.offset, c.offset);
    EXPECT_STREQ(e.what(), ("text is not valid UTF-8 at byte " + std::to_string(c.offset)).c_str());
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Utf8Refused,
                         ::testing::Values(Bad{"Windows1252Umlaut",
                                               "Gr\xF6\xDF"
                                               "e",
                                               2},
                                           Bad{"LoneContinuation", "a\x80", 1},
                                           Bad{"TruncatedAtEnd", "ab\xE2\x82", 2},
                                           Bad{"BadContinuation", "\xC3(", 0},
                                           Bad{"OverlongSlash", "x\xC0\xAF", 1},
                                           Bad{"OverlongThreeByte", "\xE0\x80\xAF", 0},
                                           Bad{"EncodedSurrogate", "ok\xED\xA0\x80", 2},
                                           Bad{"AboveUnicode", "\xF4\x90\x80\x80", 0},
                                           Bad{"FiveByteLead", "\xF8\x88\x80\x80\x80", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Utf16ToUtf8, UnpairedSurrogatesBecomeReplacementCharacters) {
  EXPECT_EQ(Utf16ToUtf8(u"a\xD800"
                        u"b"),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(Utf16ToUtf8(u"\xDC00\xD800"), "\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, u'\xD834')), "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace dbu::platform
