// dbupdate, the console host: create, status, update and demo. Exit codes: 0 success or nothing
// to do; 1 the update failed; 2 usage or input error; 3 another update holds the database.
#pragma once

namespace dbu::host {

int Main(int argc, char** argv);

}  // namespace dbu::host
