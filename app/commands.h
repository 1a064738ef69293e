// The host's commands and their arguments. Each returns the exit code or raises HostError
// (host_error.h); the command line (host.cpp) maps everything else to an exit code.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/database_target.h"

namespace dbu::host {

// The upper bound of --scale: far beyond any practice, and a file of a few gigabytes.
inline constexpr int64_t kMaxScale = 10'000'000;

struct CreateArgs {
  std::string db;
  std::string version = "200100";
  std::string scale = "1000";
  std::string setup_type = "2";
  std::string data_dir;
  bool force = false;
  bool quiet = false;
  int64_t wait_seconds = 30;  // for another program's use of a file to be replaced
  HostOptions host;           // from the program running the host
};

struct UpdateArgs {
  std::string db;
  std::string data_dir;
  int32_t update_mode = 0;
  std::string log;
  std::string events;
  bool quiet = false;
  int64_t wait_seconds = 30;
  int64_t lock_timeout = 30;  // SQL Server: how long a statement waits for a lock
  bool skip_check = false;
  BackupOptions backup;
  bool dry_run = false;  // a rehearsal on a copy (DryRun)
  std::string sql;       // with dry_run: every statement sent, to this file
  HostOptions host;      // from the program running the host
};

struct StatusArgs {
  std::string db;
  bool json = false;
  bool with_db = false;          // the JSON names the database (several at once)
  bool fail_if_pending = false;  // builds pending end with kExitPending (for monitoring)
  HostOptions host;              // from the program running the host
};

struct HistoryArgs {
  std::string db;
  bool json = false;
  HostOptions host;  // from the program running the host
};

struct VerifyArgs {
  std::string db;
  bool json = false;
  HostOptions host;  // from the program running the host
};

struct RestoreArgs {
  std::string db;
  std::string from;
  std::string backup_dir;
  int64_t wait_seconds = 30;  // for another program's use of the file
  HostOptions host;           // from the program running the host
};

int Create(const CreateArgs& a);
int Status(const StatusArgs& a);
int Update(const UpdateArgs& a);
// The target's settings from the update's options; raises HostError(2) for a bad one.
TargetOptions TargetOptionsOf(const UpdateArgs& a);
int DryRun(const UpdateArgs& a);
int Restore(const RestoreArgs& a);
// The target's settings of a command that replaces the file (create, restore): the wait.
TargetOptions ReplacingOptions(int64_t wait_seconds, const HostOptions& host);

// Several databases (many.cpp): --db given more than once and the lines of --db-list FILE
// (blank lines and lines starting with '#' skipped).
std::vector<std::string> DatabasesOf(const std::vector<std::string>& given,
                                     const std::string& list);
// Each database updated by a dbupdate of its own, at most `jobs` at a time; the worst exit code.
int UpdateMany(const UpdateArgs& a, const std::vector<std::string>& dbs, int jobs, int32_t last);
int StatusMany(const StatusArgs& a, const std::vector<std::string>& dbs);
int History(const HistoryArgs& a);
// Exit 0 when every object the builds touch is as they leave it, 1 listing each difference.
int Verify(const VerifyArgs& a);

}  // namespace dbu::host
