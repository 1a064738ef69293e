// Where the host shows the phases that take their time before the builds (platform/console/
// phases.h): on stderr, live on a terminal as the update's live view decides, one plain line each
// otherwise, none when the run is quiet. Stdout stays for the results and the events.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/console/phases.h"

namespace dbu::host {

// The phases' display for a run; nullptr when `quiet`.
std::shared_ptr<platform::console::PhaseDisplay> PhasesOnStderr(bool quiet);

// A file's size for a person: "0.4 MB" below ten, "12 MB" above, in the language's numbers.
std::string Megabytes(int64_t bytes);

}  // namespace dbu::host
