// A whole update over ODBC, answered from a recording: the update runs on SQLite through a
// recording session, the scripted TDS server replays what SQLite answered, and the same update
// through unixODBC, FreeTDS and the ODBC session must send the same batches and show the same
// console transcript. The recording is made here, from the product as it is now.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "component/driver/cdbupdate.h"
#include "component/runtime/app.h"
#include "platform/base/base_platform.h"
#include "platform/database/session_service.h"
#include "platform/odbc/odbc_session.h"
#include "platform/practice/practice_db.h"
#include "platform/sqlite/sqlite_session.h"
#include "testing/fakes.h"
#include "testing/odbc_test_drivers.h"
#include "testing/recording_session.h"
#include "testing/tds/scripted_server.h"
#include "testing/temp_dir.h"

namespace dbu::testing {
namespace {

struct UpdateRun {
  std::vector<std::string> console;
  std::string error;  // empty when the update completed
};

// The whole update from 20.01.0 to the last build, as the fault matrix drives it.
UpdateRun Update(std::shared_ptr<platform::Session> session, const std::string& data_dir) {
  auto service = std::make_shared<platform::SessionDBUService>(session, data_dir);
  auto platform = std::make_shared<platform::BasePlatform>(
      [] { return std::make_shared<platform::SessionDBUPublics>(std::string(app::EXEName)); }, 0);
  auto console = std::make_shared<RecordingConsole>();
  UpdateRun run;
  CDBUpdate dbu(platform);
  dbu.gConstructor(console, service);
  try {
    dbu.gDBU(200100, 200122);
  } catch (const rt::RuntimeError& e) {
    run.error = std::to_string(e.lNumber) + " " + e.sSource + " " + e.sDescription;
  }
  dbu.gDestructor();
  run.console = console->events;
  return run;
}

TEST(UpdateReplayTest, SameBatchesAndTranscriptOverOdbcAsOnSqlite) {
  ASSERT_EQ(dbu::testing::UsePrivateDrivers(), "");
  TempDir dir;
  practice::PrepareDataDirectory((dir / "sqlite").string());
  practice::PrepareDataDirectory((dir / "odbc").string());
  const std::string db = (dir / "practice.db").string();
  {
    platform::SqliteSession s(db);
    practice::PracticeOptions o;
    o.scale = 60;
    practice::CreatePracticeDatabase(s, o);
  }
  auto recorded = std::make_shared<RecordingSession>(std::make_shared<platform::SqliteSession>(db));
  const UpdateRun on_sqlite = Update(recorded, (dir / "sqlite").string());
  ASSERT_EQ(on_sqlite.error, "");
  ASSERT_GT(recorded->Batches().size(), 100u);

  ScriptedTdsServer server(ReplayScript(recorded->Calls()));
  auto odbc = std::make_shared<RecordingSession>(
      std::make_shared<platform::OdbcSession>(server.ConnectionString()));
  const UpdateRun over_odbc = Update(odbc, (dir / "odbc").string());
  EXPECT_EQ(over_odbc.error, "");
  EXPECT_EQ(over_odbc.console, on_sqlite.console);
  EXPECT_EQ(odbc->Batches(), recorded->Batches());

  // What reached the server: the session's set-up, then the product's batches, each
  // transaction begun and ended in T-SQL, the commit after the count check.
  std::vector<std::string> expected = {
      "batch: SET XACT_ABORT ON; SET NOCOUNT ON; SET IMPLICIT_TRANSACTIONS OFF; SET LOCK_TIMEOUT "
      "30000;"};
  for (const auto& call : recorded->Calls()) {
    switch (call.kind) {
      case RecordedCall::Kind::Execute:
      case RecordedCall::Kind::Query:
        expected.push_back("batch: " + call.sql);
        break;
      case RecordedCall::Kind::Begin:
        expected.push_back("batch: " + platform::OdbcSession::BeginSql());
        break;
      case RecordedCall::Kind::Commit:
        expected.push_back("batch: " + platform::OdbcSession::CommitSql(""));
        break;
      case RecordedCall::Kind::Rollback:
        expected.push_back("batch: " + platform::OdbcSession::RollbackSql());
        break;
    }
  }
  EXPECT_EQ(server.Conversation(), expected);
}

}  // namespace
}  // namespace dbu::testing
