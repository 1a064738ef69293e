// The ini reader on real files, well-formed and not.
#include "platform/base/ini_tools.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

#include "platform/os/local_files.h"
#include "platform/os/paths.h"
#include "testing/temp_dir.h"

namespace dbu::platform {
namespace {

// One row of the parameterised test: the raw bytes of the ini file and the value expected for key
// NGPATH in section [RELATIV]. sName also becomes the test's name through the lambda at the end of
// INSTANTIATE_TEST_SUITE_P, so it must be a valid gtest parameter name.
struct IniCase {
  const char* sName;
  std::string sContent;
  std::string sExpected;
};

// gtest prints a failing parameter through PrintTo. Printing only the name keeps multi-kilobyte
// and binary contents out of the failure message.
void PrintTo(const IniCase& c, std::ostream* os) {
  *os << c.sName;
}

class IniToolsTest : public ::testing::TestWithParam<IniCase> {};

// Each case's bytes are written as daten.ini in a fresh temporary folder. The path is then handed
// over with a backslash before the file name, so it only resolves if gsReadIni's path handling
// accepts that separator on this system.
TEST_P(IniToolsTest, ReadsRelativNgPath) {
  testing::TempDir dir;
  dir.Write("daten.ini", GetParam().sContent);
  IniTools tools;
  // The suite hands the path over in its own notation.
  EXPECT_EQ(tools.gsReadIni(dir.Str() + "\\daten.ini", "RELATIV", "NGPATH"), GetParam().sExpected);
}

// The bytes are spelled out in a char array so that the embedded NULs survive. kBinary takes
// sizeof minus one to drop only the terminator that the literal adds; constructing the string from
// the pointer alone would stop at the first NUL. Whatever these bytes hold, the reader must give
// "".
constexpr char kBinaryBytes[] = "\x00\xff\xfe[\x01\x02=\x03\n\x00\x00]]]==\r\n\x7f";
const std::string kBinary(kBinaryBytes, sizeof kBinaryBytes - 1);

// The lambda names every instantiated test after its row's sName, so a failure reads, for example,
// Files/IniToolsTest.ReadsRelativNgPath/Quoted.
INSTANTIATE_TEST_SUITE_P(
    Files, IniToolsTest,
    ::testing::Values(
        IniCase{"Windows", "[ABSOLUT]\r\nNGPATH=C:\\falsch\r\n[RELATIV]\r\nNGPATH=Daten\\NG\r\n",
                "Daten\\NG"},
        IniCase{"NamesIgnoreCase", "[relativ]\nngpath = /srv/ng \n", "/srv/ng"},
        IniCase{"Quoted", "[RELATIV]\nNGPATH=\"/srv/mit blank\"\n", "/srv/mit blank"},
        IniCase{"FirstWins", "[RELATIV]\nNGPATH=eins\nNGPATH=zwei\n[RELATIV]\nNGPATH=drei\n",
                "eins"},
        IniCase{"Bom", "\xEF\xBB\xBF[RELATIV]\nNGPATH=NG2\n", "NG2"},
        IniCase{"GarbageLinesSkipped",
                "Unsinn ohne Gleichheitszeichen\n[kaputt\n\x01\x02\n"
                "[RELATIV]\nkein wert\nNGPATH=/ok\n",
                "/ok"},
        IniCase{"NoSection", "NGPATH=/ohne/abschnitt\n", ""},
        IniCase{"OtherSection", "[ABSOLUT]\nNGPATH=/x\n", ""},
        IniCase{"NoKey", "[RELATIV]\nANDERES=/x\n", ""},
        IniCase{"EmptyValue", "[RELATIV]\nNGPATH=\n", ""}, IniCase{"EmptyFile", "", ""},
        IniCase{"Binary", kBinary, ""},
        IniCase{"LongOtherLine",
                "[RELATIV]\nKOMMENTAR=" + std::string(500, 'x') + "\nNGPATH=/nach/langer/zeile\n",
                "/nach/langer/zeile"},
        IniCase{"LongValueReadWhole", "[RELATIV]\r\nNGPATH=/" + std::string(5000, 'y') + "\r\n",
                "/" + std::string(5000, 'y')},
        // No inline comments: a ';' in a value is part of it.
        IniCase{"SemicolonInValue", "[RELATIV]\r\nNGPATH=D:\\Daten ;alt\\NG\r\n",
                "D:\\Daten ;alt\\NG"},
        IniCase{"HashInValue", "[RELATIV]\nNGPATH=/srv/ng#2 # zwei\n", "/srv/ng#2 # zwei"},
        IniCase{"CommentLine", "[RELATIV]\n;NGPATH=/auskommentiert\n  ; NGPATH=/auch\nNGPATH=/ok\n",
                "/ok"},
        IniCase{"BlanksAroundNames", "[ Relativ ]\n\t NgPath\t=\t/mit/tab \t\n", "/mit/tab"},
        IniCase{"OnlyTheFirstSectionCounts", "[RELATIV]\nANDERES=1\n[RELATIV]\nNGPATH=/zweite\n",
                ""},
        IniCase{"TextAfterTheSectionBracket", "[RELATIV] alt\nNGPATH=/ok\n", "/ok"},
        IniCase{"Windows1252", "[RELATIV]\r\nNGPATH=D:\\B\xFCro\\NG\r\n", "D:\\B\u00FCro\\NG"},
        IniCase{"Utf8", "[RELATIV]\nNGPATH=/srv/B\u00FCro\n", "/srv/B\u00FCro"},
        IniCase{"Utf16WithMark",
                std::string("\xFF\xFE[\0R\0E\0L\0A\0T\0I\0V\0]\0\r\0\n\0N\0G\0P\0A\0T\0H\0=\0/"
                            "\0\xFC\0\r\0\n\0",
                            46),
                "/\u00FC"},
        IniCase{"QuotesOnlyAsAPair", "[RELATIV]\nNGPATH=\"/halb\n", "\"/halb"},
        // Single quotes are dropped like double quotes: a quoted drive path stays absolute.
        IniCase{"SingleQuoted", "[RELATIV]\r\nNGPATH='D:\\Daten\\NG'\r\n", "D:\\Daten\\NG"},
        IniCase{"SingleQuotedWithBlanksOutside", "[RELATIV]\nNGPATH=  '/srv/mit blank'  \n",
                "/srv/mit blank"},
        IniCase{"SingleQuoteOnlyAsAPair", "[RELATIV]\nNGPATH='/halb\n", "'/halb"},
        IniCase{"SingleQuoteOnlyAtTheEnd", "[RELATIV]\nNGPATH=/halb'\n", "/halb'"},
        IniCase{"MixedQuotesStay", "[RELATIV]\nNGPATH='/gemischt\"\n", "'/gemischt\""},
        IniCase{"MixedQuotesOtherWayStay", "[RELATIV]\nNGPATH=\"/gemischt'\n", "\"/gemischt'"},
        IniCase{"LoneSingleQuote", "[RELATIV]\nNGPATH='\n", "'"},
        IniCase{"LoneDoubleQuote", "[RELATIV]\nNGPATH=\"\n", "\""},
        IniCase{"EmptySingleQuotes", "[RELATIV]\nNGPATH=''\n", ""},
        IniCase{"EmptyDoubleQuotes", "[RELATIV]\nNGPATH=\"\"\n", ""},
        // Only the outer pair goes; quotes inside the value are part of it.
        IniCase{"SingleQuoteInside", "[RELATIV]\nNGPATH='/Peter's NG'\n", "/Peter's NG"},
        IniCase{"DoubleQuoteInside", "[RELATIV]\nNGPATH=\"/das \"NG\" hier\"\n",
                "/das \"NG\" hier"},
        IniCase{"SingleQuoteInsideUnquoted", "[RELATIV]\nNGPATH=/Peter's NG\n", "/Peter's NG"},
        IniCase{"TwoPairsLoseOnlyTheOuter", "[RELATIV]\nNGPATH=''/doppelt''\n", "'/doppelt'"},
        IniCase{"OtherQuoteInsidePair", "[RELATIV]\nNGPATH=\"'/innen'\"\n", "'/innen'"}),
    [](const auto& info) { return std::string(info.param.sName); });

// Four lookups that must all answer "" without throwing: a file that is absent, an existing folder
// (gsReadIni only opens regular files), an empty path, and a drive-letter path that does not exist
// here.
TEST(IniToolsFilesTest, MissingFilesAndFoldersGiveEmptyText) {
  testing::TempDir dir;
  IniTools tools;
  EXPECT_EQ(tools.gsReadIni(dir.Str() + "\\daten.ini", "RELATIV", "NGPATH"), "");
  EXPECT_EQ(tools.gsReadIni(dir.Str(), "RELATIV", "NGPATH"), "") << "a folder";
  EXPECT_EQ(tools.gsReadIni("", "RELATIV", "NGPATH"), "");
  EXPECT_EQ(tools.gsReadIni("D:\\Daten\\daten.ini", "RELATIV", "NGPATH"), "");
}

// One lookup below the temporary folder. The two expectations are the value read on POSIX and on
// Windows, where "" means the file was not found.
struct IniPathCase {
  const char* sPath;  // below the temporary folder
  const char* sPosix;
  const char* sWindows;
};

// The file is found through either separator and in a folder named with an umlaut on both
// systems; only Windows finds it under a name in other case.
TEST(IniToolsFilesTest, FindsTheFileAsThisSystemNamesIt) {
  testing::TempDir dir;
  // The folder name is built from UTF-8 text, so it carries the umlaut on both systems and is not
  // read in a narrow local code page.
  const std::filesystem::path folder = dir.Path() / os::PathFromUtf8("B\u00FCro");
  std::filesystem::create_directory(folder);
  // Binary mode writes the CR LF bytes unchanged on Windows too, so both systems read the same
  // file content.
  std::ofstream(folder / "daten.ini", std::ios::binary) << "[RELATIV]\r\nNGPATH=NG2\r\n";
  // The cases cover a backslash path, a forward slash in front, a forward slash before the file
  // name, a file name in upper case (found only by Windows' case-insensitive lookup), and a
  // spelling without the umlaut, which is never found.
  static const IniPathCase kCases[] = {
      {"\\B\u00FCro\\daten.ini", "NG2", "NG2"}, {"/B\u00FCro\\daten.ini", "NG2", "NG2"},
      {"\\B\u00FCro/daten.ini", "NG2", "NG2"},  {"\\B\u00FCro\\DATEN.INI", "", "NG2"},
      {"\\Buero\\daten.ini", "", ""},
  };
  IniTools tools;
  // Picks which expectation column applies for the system the test runs on.
  const bool windows = os::ThisSystem() == os::System::kWindows;
  for (const IniPathCase& c : kCases) {
    // The temporary folder is turned into UTF-8 text first, so the concatenated path is a plain
    // string in the notation gsReadIni receives from the suite.
    EXPECT_EQ(tools.gsReadIni(os::Utf8FromPath(dir.Path()) + c.sPath, "RELATIV", "NGPATH"),
              windows ? c.sWindows : c.sPosix)
        << c.sPath;
  }
}

}  // namespace
}  // namespace dbu::platform
