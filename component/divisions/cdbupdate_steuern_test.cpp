// The tax division: build 1 is known and does nothing; no other build has members.
#include "component/divisions/cdbupdate_steuern.h"

#include <gtest/gtest.h>

#include "testing/fake_dbu_service.h"
#include "testing/fakes.h"

namespace dbu {
namespace {

TEST(SteuernTest, Build1IsKnownAndDoesNothing) {
  auto log = std::make_shared<testing::CallLog>();
  auto platform = std::make_shared<testing::FakePlatform>(log);
  auto service = std::make_shared<testing::FakeDBUService>(log);
  CDBUpdate_Steuern division(platform);
  // fConstructor binds the service. The log is then cleared so that only calls made by the build
  // are counted.
  division.fConstructor(service);
  log->clear();
  std::vector<std::string> events;
  // The subscription is kept in a variable so it stays active while the build runs.
  rt::Subscription sub = division.evSetStatusbar.Subscribe(
      [&events](int32_t eEvent, const rt::Variant&) { events.push_back(std::to_string(eEvent)); });

  EXPECT_EQ(division.mvGetProperty("plTasksBuild1"), rt::Variant::Long(0));
  rt::Variant vParam;
  // The build is reached by name through mbCallMethod, the same way a caller outside the class
  // would reach it.
  EXPECT_TRUE(division.mbCallMethod("gbUpdateBuild1", vParam));
  EXPECT_TRUE(vParam.IsEmpty());
  EXPECT_TRUE(events.empty());
  // An empty log proves build 1 made no service call.
  EXPECT_TRUE(log->empty());
}

}  // namespace
}  // namespace dbu
