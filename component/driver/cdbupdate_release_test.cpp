// The driver with the release's real divisions and embedded scripts, against the recording fake
// service: discovery, the step counts and log entries of a whole run.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "component/driver/cdbupdate.h"
#include "component/driver/division_factory.h"
#include "component/runtime/convert.h"
#include "component/runtime/error.h"
#include "platform/base/file_system.h"
#include "platform/base/ini_tools.h"
#include "testing/error_of.h"
#include "testing/fake_dbu_service.h"
#include "testing/fakes.h"
#include "testing/temp_dir.h"

namespace dbu {
namespace {

TEST(ReleaseTest, PlTasksFromTheRealDivisionsAndScripts) {
  struct Case {
    int32_t source;
    int32_t steps;
  } cases[] = {{190500, 22}, {200100, 22}, {200103, 19}, {200122, 0}, {200150, 0}, {200200, 0}};
  for (const auto& c : cases) {
    CDBUpdate dbu(std::make_shared<testing::FakePlatform>());
    EXPECT_EQ(dbu.plTasks(c.source), c.steps) << c.source;
  }
  CDBUpdate dbu(std::make_shared<testing::FakePlatform>());
  (void)dbu.plTasks(200100);
  EXPECT_EQ(dbu.MaxBuildVersion(), 200122);
  EXPECT_EQ(dbu.msDBVersion(200106), "20.01.6");
  EXPECT_EQ(dbu.msDBVersion(200121), "20.01.21");
}

// Every real division's members by name over the release's builds: a build it serves answers its
// task count and runs; any other build's members are missing (438), which the driver takes as no
// work for that division.
TEST(ReleaseTest, EachDivisionServesItsBuildsAndLacksEveryOther) {
  struct Case {
    DivisionKind kind;
    const char* name;
    std::map<int, int32_t> tasks;  // build -> plTasksBuild<build>
  } cases[] = {
      {DivisionKind::System, "System", {{3, 2}, {21, 2}, {22, 3}}},
      {DivisionKind::Rewe, "Rewe", {{1, 0}, {2, 1}, {3, 1}, {21, 1}}},
      {DivisionKind::Steuern, "Steuern", {{1, 0}}},
      {DivisionKind::KOrg, "KOrg", {{1, 0}, {3, 1}, {22, 1}}},
  };
  for (const Case& c : cases) {
    auto division =
        StandardDivisionFactory()->NewDivision(c.kind, std::make_shared<testing::FakePlatform>());
    std::map<int, int32_t> served;
    for (int n = 0; n <= 23; ++n) {
      const std::string count = "plTasksBuild" + std::to_string(n);
      const std::string build = "gbUpdateBuild" + std::to_string(n);
      rt::Variant v;
      const int32_t countError =
          testing::ErrorNumberOf([&] { v = division->mvGetProperty(count); });
      rt::Variant vParam;
      const int32_t buildError = testing::ErrorNumberOf([&] {
        try {
          (void)division->mbCallMethod(build, vParam);
        } catch (const rt::RuntimeError& e) {
          // The member exists when calling it gets past the lookup (an unbound division then
          // raises 91 from inside its build).
          if (e.lNumber != rt::vbErrNoSuchMember) return;
          throw;
        }
      });
      if (countError == 0) {
        served[n] = rt::CLng(v);
        EXPECT_EQ(buildError, 0) << c.name << " has " << count << " but no " << build;
      } else {
        EXPECT_EQ(countError, rt::vbErrNoSuchMember) << c.name << " " << count;
        EXPECT_EQ(buildError, rt::vbErrNoSuchMember) << c.name << " " << build;
      }
    }
    EXPECT_EQ(served, c.tasks) << c.name;
  }
}

TEST(ReleaseTest, AWholeRunCountsEveryBuildsSteps) {
  testing::TempDir data;
  data.Write("daten.ini", "[RELATIV]\r\nNGPATH=NG\r\n");
  std::filesystem::create_directories(data / "NG");

  auto log = std::make_shared<testing::CallLog>();
  auto platform = std::make_shared<testing::FakePlatform>(log);
  platform->makeFileSystemObject = [] { return std::make_shared<platform::LocalFileSystem>(); };
  platform->makeBSTools = [] { return std::make_shared<platform::IniTools>(); };
  auto service = std::make_shared<testing::FakeDBUService>(log);
  service->sBasePath = data.Str();
  // What the tasks read: the fee schedule and the delivery order type, the staff and the central
  // file, tables that exist.
  service->AnswerValue("FROM GebuehrenVerordnung_v4", rt::Variant::Long(5));
  service->AnswerExists("FROM dbo.AuftragsArt_v4", true);
  service->AnswerValue("FROM dbo.AuftragsArt_v4", rt::Variant::Long(7));
  for (const char* t : {"AfA_Konten", "tAbgrenzungen", "Rechnung_v4", "tEMVReWeWJ", "tEMVReWePJ"}) {
    service->AddTable(t, {"id"});
  }
  service->AddColumn("tAbgrenzungen", "dcBezeichnung");
  service->FailAt("gbRecordExists", 1, -2147217900, "Ungültiger Spaltenname",
                  "AfAKonten_KeineKalkAfA");

  auto console = std::make_shared<testing::RecordingConsole>();
  CDBUpdate dbu(platform);
  dbu.gConstructor(console, service);
  ASSERT_EQ(dbu.plTasks(200100), 22);
  dbu.gDBU(200100, 200122);

  std::vector<std::string> counts, logs;
  for (const auto& e : console->events) {
    if (e.rfind("0 ", 0) == 0) counts.push_back(e.substr(2));
    if (e.rfind("5 [Datenbankupdate|", 0) == 0) logs.push_back(e);
  }
  std::vector<std::string> expected = {"1", "8", "9", "4", "2", "5"};
  for (int b = 7; b <= 20; ++b) expected.push_back("1");
  expected.push_back("8");
  expected.push_back("11");
  EXPECT_EQ(counts, expected);
  ASSERT_EQ(logs.size(), 22u);
  for (size_t i = 0; i < logs.size(); ++i) {
    std::string n = expected[i];
    EXPECT_EQ(logs[i], "5 [Datenbankupdate|Datenbankupdate '20.01." + std::to_string(i + 1) +
                           "' abgeschlossen - " + n + " Aufgabe" + (n == "1" ? "" : "n") +
                           "|--> OK]");
  }
  // Every step announced was taken: as many step events as the counts add up to.
  size_t steps = std::count(console->events.begin(), console->events.end(), "1");
  EXPECT_EQ(steps, 1u + 8 + 9 + 4 + 2 + 5 + 14 + 8 + 11);
  EXPECT_EQ(testing::Filter(*log, "DBUPublics.gSetDBVersion").size(), 21u);
}

// A division whose build procedure is called before fConstructor bound it to the database
// service fails that build with 91 (object variable not set) and reaches no outside object:
// never a crash.
TEST(ReleaseTest, EveryDivisionUsedBeforeItIsBoundFailsItsBuildsWith91) {
  struct Case {
    DivisionKind kind;
    std::vector<int> builds;
  } cases[] = {{DivisionKind::System, {3, 21, 22}},
               {DivisionKind::KOrg, {3, 22}},
               {DivisionKind::Rewe, {2, 3, 21}}};
  for (const auto& c : cases) {
    auto log = std::make_shared<testing::CallLog>();
    auto division = StandardDivisionFactory()->NewDivision(
        c.kind, std::make_shared<testing::FakePlatform>(log));
    for (int n : c.builds) {
      SCOPED_TRACE(division->TypeName() + " build " + std::to_string(n));
      rt::Variant vParam;
      EXPECT_FALSE(division->mbCallMethod("gbUpdateBuild" + std::to_string(n), vParam));
      ASSERT_TRUE(vParam.IsArray());
      EXPECT_EQ(vParam(0), rt::Variant::Long(rt::vbErrObjectNotSet));
    }
    EXPECT_TRUE(log->empty());
  }
}

}  // namespace
}  // namespace dbu
