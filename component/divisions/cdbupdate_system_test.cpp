// The System division's build plan: its members by name, the order of tasks, prefixes and steps.
#include "component/divisions/cdbupdate_system.h"

#include <gtest/gtest.h>

#include "platform/base/file_system.h"
#include "platform/base/ini_tools.h"
#include "testing/system_division_rig.h"
#include "testing/temp_dir.h"

namespace dbu::system_test {
namespace {

TEST(SystemBuildPlanTest, ServesBuilds3And21And22Only) {
  SystemFixture f(false);
  EXPECT_EQ(f.division->mvGetProperty("plTasksBuild3"), rt::Variant::Long(2));
  EXPECT_EQ(f.division->mvGetProperty("plTasksBuild21"), rt::Variant::Long(2));
  EXPECT_EQ(f.division->mvGetProperty("plTasksBuild22"), rt::Variant::Long(3));
}

TEST(SystemBuildPlanTest, BuildsRunTheirTasksWithOneStepEachAndTheirPrefixes) {
  testing::TempDir base;
  SystemFixture f;
  f.service->sBasePath = base.Str();
  f.platform->makeFileSystemObject = [] { return std::make_shared<platform::LocalFileSystem>(); };
  f.platform->makeBSTools = [] { return std::make_shared<platform::IniTools>(); };
  f.service->AddTable("tEMVReWeWJ", {"idEMVReWeWJ"});
  f.service->AddTable("tEMVReWePJ", {"idEMVReWePJ"});

  for (int n : {3, 21, 22}) {
    EXPECT_TRUE(f.Run(n)) << n << ": " << f.Triple();
  }
  EXPECT_EQ(f.events, (std::vector<std::string>{"3 Aktualisiere Daten - BRRecht", "1",
                                                "3 Aktualisiere Daten - BRRecht", "1",
                                                "3 Prüfen Einstellung Verzeichnisschutz", "1",
                                                "3 Erstelle Tabellen - PortalMsgStatus", "1",
                                                "3 Aktualisiere Tabellen - tEMVReWeWJ", "1",
                                                "3 Aktualisiere Daten - tEMVClientFields", "1",
                                                "3 Aktualisiere Daten - tUserSettings", "1"}));
  EXPECT_TRUE(f.service->HasTable("PortalMsgStatus"));
  EXPECT_TRUE(f.service->HasColumn("tEMVReWePJ", "WJ_ErweiterteKKE"));
  EXPECT_TRUE(testing::Filter(*f.log, "DBU.gSyncTableKeys").empty());
}

TEST(SystemBuildPlanTest, AnUnboundDivisionFailsItsBuildsInsteadOfCrashing) {
  SystemFixture f(false);
  for (int n : {3, 21, 22}) {
    EXPECT_FALSE(f.Run(n));
    EXPECT_EQ(f.vParam(0), rt::Variant::Long(rt::vbErrObjectNotSet)) << n;
  }
  EXPECT_TRUE(f.events.empty());
}

}  // namespace
}  // namespace dbu::system_test
