// The ini reader on real files, well-formed and not.
#include "platform/base/ini_tools.h"

#include <gtest/gtest.h>

#include <string>

#include "component/runtime/error.h"
#include "testing/temp_dir.h"

namespace dbu::platform {
namespace {

struct IniCase {
  const char* sName;
  std::string sContent;
  std::string sExpected;
};

class IniToolsTest : public ::testing::TestWithParam<IniCase> {};

TEST_P(IniToolsTest, ReadsRelativNgPath) {
  testing::TempDir dir;
  dir.Write("daten.ini", GetParam().sContent);
  IniTools tools;
  // The suite hands the path over in its own notation.
  EXPECT_EQ(tools.gsReadIni(dir.Str() + "\\daten.ini", "RELATIV", "NGPATH"), GetParam().sExpected);
}

constexpr char kBinaryBytes[] = "\x00\xff\xfe[\x01\x02=\x03\n\x00\x00]]]==\r\n\x7f";
const std::string kBinary(kBinaryBytes, sizeof kBinaryBytes - 1);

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
        IniCase{"LineExactlyAtTheLimit",
                "[RELATIV]\r\nNGPATH=" + std::string(199 - 7, 'y') + "\r\n",
                std::string(199 - 7, 'y')}),
    [](const auto& info) { return std::string(info.param.sName); });

TEST(IniToolsFilesTest, MissingFilesAndFoldersGiveEmptyText) {
  testing::TempDir dir;
  IniTools tools;
  EXPECT_EQ(tools.gsReadIni(dir.Str() + "\\daten.ini", "RELATIV", "NGPATH"), "");
  EXPECT_EQ(tools.gsReadIni(dir.Str(), "RELATIV", "NGPATH"), "") << "a folder";
  EXPECT_EQ(tools.gsReadIni("", "RELATIV", "NGPATH"), "");
  EXPECT_EQ(tools.gsReadIni("D:\\Daten\\daten.ini", "RELATIV", "NGPATH"), "");
}

TEST(IniToolsFilesTest, AValueCutByTheLineLimitIsRefusedNotUsed) {
  testing::TempDir dir;
  dir.Write("daten.ini", "[RELATIV]\nNGPATH=/" + std::string(300, 'z') + "\n");
  IniTools tools;
  std::string file = dir.Str() + "\\daten.ini";
  try {
    tools.gsReadIni(file, "RELATIV", "NGPATH");
    FAIL() << "a cut value was returned";
  } catch (const rt::RuntimeError& e) {
    EXPECT_EQ(e.lNumber, 75);
    EXPECT_EQ(e.sSource, "BSToolsClass.gsReadIni");
    EXPECT_EQ(e.sDescription,
              "The value of [RELATIV] NGPATH in '" + file + "' is on a line too long to read");
  }
}

}  // namespace
}  // namespace dbu::platform
