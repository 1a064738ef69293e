// tds_sqlite_backend DATABASE: the engine behind the scripted TDS server's backend mode. The
// server starts one per connection and hands it, one JSON line each, the batches no rule answers
// ({"batch": "..."}) and the transaction changes ({"tm": "begin" | "commit" | "rollback"}); each
// runs on the SQLite practice database through the T-SQL layer, as the embedded engine runs it,
// and the answer goes back as one JSON line in the server's reply format (tds_reply.h). So an
// ODBC client sees what SQLite returns, and a rollback the server reports is a real one.
#include <exception>
#include <iostream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "platform/database/tsql_refusal.h"
#include "platform/sqlite/sqlite_session.h"
#include "testing/tds/tds_reply.h"

namespace {

using json = nlohmann::json;

json Run(dbu::platform::SqliteSession& session, const json& request) {
  try {
    if (request.contains("batch")) {
      const std::string sql = request["batch"].get<std::string>();
      return dbu::testing::ReplyOf(session.Query(sql), sql);
    }
    const std::string tm = request.at("tm").get<std::string>();
    if (tm == "begin") {
      session.BeginTransaction();
    } else if (tm == "commit") {
      session.CommitTransaction();
    } else if (tm == "rollback") {
      session.RollbackTransaction();
    } else {
      return dbu::testing::ErrorReply("tds_sqlite_backend: unknown transaction request " + tm);
    }
    return json::array();
  } catch (const dbu::platform::SessionError& e) {
    // With the number SQL Server sends with that text, where the layer words it as SQL Server.
    const int32_t number = dbu::platform::tsql::ServerErrorNumber(e.what());
    return dbu::testing::ErrorReply(e.what(), number != 0 ? number : 50000);
  } catch (const std::invalid_argument& e) {
    // An answer TDS cannot carry fails the batch visibly instead of changing its values.
    return dbu::testing::ErrorReply(std::string("tds_sqlite_backend: ") + e.what());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: tds_sqlite_backend DATABASE\n";
    return 2;
  }
  try {
    dbu::platform::SqliteSession session(argv[1]);
    for (std::string line; std::getline(std::cin, line);) {
      const json reply = Run(session, json::parse(line));
      std::cout << reply.dump(-1, ' ', false, json::error_handler_t::replace) << "\n" << std::flush;
    }
  } catch (const std::exception& e) {
    std::cerr << "tds_sqlite_backend: " << e.what() << "\n";
    return 1;
  }
  return 0;  // the connection ended: an open transaction rolls back with the session
}
