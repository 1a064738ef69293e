// Where the system has no pseudo-terminals: a child asked for on one is not started.
#include "testing/child_process.h"

namespace dbu::testing {

ChildResult RunOnTerminal(std::vector<std::string> /*argv*/, std::vector<std::string> /*vars*/,
                          const ChildOptions& /*options*/) {
  ChildResult result;
  result.err = "no pseudo-terminal on this system: the child was not started";
  return result;
}

}  // namespace dbu::testing
