// Starting and stopping the scripted TDS server; reading its log.
#include "testing/tds/scripted_server.h"

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "testing/odbc_test_drivers.h"
#include "testing/tds/tds_reply.h"

namespace dbu::testing {

ScriptedTdsServer::ScriptedTdsServer(const std::string& script, TransactionMode mode, bool tls) {
  dir_.Write("script.json", script);
  // The server is a program of the host system: it names our files by the host's paths.
  std::vector<std::string> argv = {DBU_PYTHON3, DBU_TDS_SERVER_PY, "--script",
                                   HostPath(dir_ / "script.json"), "--log",
                                   HostPath(dir_ / "log.jsonl"), "--port-file",
                                   HostPath(dir_ / "port"), "--stop-file", HostPath(dir_ / "stop"),
                                   // It ends by itself should a test never stop it.
                                   "--idle-timeout", "900"};
  if (mode == TransactionMode::Implicit) argv.push_back("--implicit-transactions");
  if (tls) {
    const std::string cert = HostPath(dir_ / "cert.pem"), key = HostPath(dir_ / "key.pem");
    if (RunHostProgram({DBU_OPENSSL, "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                        "-subj", "/CN=127.0.0.1", "-keyout", key, "-out", cert},
                       std::chrono::seconds(60))
            .code != 0) {
      throw std::runtime_error("openssl did not make the test certificate");
    }
    argv.insert(argv.end(), {"--tls-cert", cert, "--tls-key", key});
  }
  server_ = std::make_unique<HostServer>(argv, dir_ / "stop");
  // Bounded: 10 s for python to start and listen.
  for (int i = 0; i < 1000 && port_ == 0; ++i) {
    std::ifstream in(dir_ / "port");
    if (!(in >> port_)) {
      port_ = 0;
      std::string err;
      if (server_->Ended(&err)) {
        server_.reset();
        throw std::runtime_error("the scripted TDS server ended at its start" +
                                 (err.empty() ? std::string() : ": " + err));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  if (port_ == 0) throw std::runtime_error("the scripted TDS server did not start listening");
}

ScriptedTdsServer::~ScriptedTdsServer() = default;

namespace {

nlohmann::json Answer(const RecordedCall& call) {
  if (call.failed) return ErrorReply(call.error_description);
  if (call.kind != RecordedCall::Kind::Query) return nlohmann::json::array({{{"done", true}}});
  return ReplyOf(call.result, call.sql);
}

}  // namespace

std::string ReplayScript(const std::vector<RecordedCall>& calls) {
  nlohmann::json sequence = nlohmann::json::array();
  for (const auto& call : calls) {
    if (call.kind != RecordedCall::Kind::Execute && call.kind != RecordedCall::Kind::Query) {
      continue;
    }
    sequence.push_back({{"batch", call.sql}, {"reply", Answer(call)}});
  }
  return nlohmann::json{{"sequence", sequence}}.dump();
}

std::vector<std::string> SqliteBackend(const std::string& db) {
  return HostCommandFor({DBU_TDS_SQLITE_BACKEND, db});
}

std::string ScriptedTdsServer::ConnectionString(const std::string& extra) const {
  return ConnectionStringWithoutPassword(std::string(";Pwd=") + kPassword + extra);
}

std::string ScriptedTdsServer::ConnectionStringWithoutPassword(const std::string& extra) const {
  return "Driver=" + TdsDriver() + ";Server=127.0.0.1;Port=" + std::to_string(port_) +
         ";TDS_Version=7.4;Uid=dbupdate" + extra;
}

std::vector<TdsRequest> ScriptedTdsServer::Received() const {
  std::vector<TdsRequest> out;
  std::ifstream in(dir_ / "log.jsonl");
  std::string line;
  while (std::getline(in, line)) {
    auto j = nlohmann::json::parse(line);
    out.push_back({j["conn"].get<int>(), j["kind"].get<std::string>(), j["text"].get<std::string>(),
                   j["transaction"].get<long long>()});
  }
  return out;
}

std::vector<std::string> ScriptedTdsServer::Conversation(int conn) const {
  std::vector<std::string> out;
  for (const auto& r : Received()) {
    if (r.conn == conn && r.kind != "login") out.push_back(r.kind + ": " + r.text);
  }
  return out;
}

}  // namespace dbu::testing
