// The tests' helper program: another process that does one thing to a database file, as another
// program or a running update would, on every system. It says "ready" on standard output once it
// holds what it was asked to hold, then keeps it until its time is up or it is killed.
//
//   dbu_test_helper lock FILE               the update lock on FILE, as a running update holds it
//   dbu_test_helper open DB read|write SECS  a read or write transaction on DB for SECS seconds
//   dbu_test_helper commit-and-die DB SQL    commits SQL in WAL mode and ends without closing DB
//   dbu_test_helper tick DB                  inserts 0, 1, 2, ... into tTicker(n) until killed
//   dbu_test_helper exit                     ends at once (a process id that is no longer alive)
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

#include "platform/os/lock.h"

namespace {

void Ready() {
  std::fputs("ready\n", stdout);
  std::fflush(stdout);
}

void Sleep(int seconds) {
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
}

sqlite3* Open(const char* db) {
  sqlite3* raw = nullptr;
  if (sqlite3_open(db, &raw) != SQLITE_OK) std::exit(1);
  return raw;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  if (what == "exit") {
    Ready();
    return 0;
  }
  if (what == "lock" && argc == 3) {
    std::error_code error;
    const auto lock = dbu::os::FileLock::TryExclusive(argv[2], error);
    if (!lock) return 1;
    Ready();
    for (;;) Sleep(3600);
  }
  if (what == "open" && argc == 5) {
    sqlite3* raw = Open(argv[2]);
    const bool writing = std::string(argv[3]) == "write";
    if (sqlite3_exec(raw, writing ? "BEGIN IMMEDIATE" : "BEGIN; SELECT count(*) FROM sqlite_master",
                     nullptr, nullptr, nullptr) != SQLITE_OK) {
      return 1;
    }
    Ready();
    Sleep(std::atoi(argv[4]));
    sqlite3_exec(raw, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(raw);
    return 0;
  }
  if (what == "commit-and-die" && argc == 4) {
    sqlite3* raw = Open(argv[2]);
    if (sqlite3_exec(raw, "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0", nullptr,
                     nullptr, nullptr) != SQLITE_OK ||
        sqlite3_exec(raw, argv[3], nullptr, nullptr, nullptr) != SQLITE_OK) {
      return 2;
    }
    Ready();
    std::_Exit(0);  // never closed: nothing checkpointed
  }
  if (what == "tick" && argc == 3) {
    sqlite3* raw = Open(argv[2]);
    sqlite3_busy_timeout(raw, 60000);
    Ready();
    for (int n = 0;; ++n) {
      const std::string sql = "INSERT INTO tTicker VALUES (" + std::to_string(n) + ")";
      sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, nullptr);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  std::fputs("usage: dbu_test_helper lock|open|commit-and-die|tick|exit ...\n", stderr);
  return 2;
}
