// Fuzz target: the script runner's splitting (gbStart in check-only mode, collecting).
//
// Any text must split without a crash or hang. A dbo-rule stop (False with a message) and a
// run-time error are answers, not failures. Splitting is a pure function of the text, so a second
// runner must collect exactly the same statements; a difference is reported as a crash.
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "component/runtime/error.h"
#include "component/scripts/script_runner.h"
#include "fuzz/fuzz_target.h"

namespace {

struct Split {
  bool bOk = false;
  bool bRaised = false;
  std::string sMessage;
  std::vector<std::string> aStatements;
  bool operator==(const Split&) const = default;
};

Split RunOnce(std::string_view sScript) {
  Split r;
  dbu::CScriptRunner runner;
  runner.pbSaveStatementsInCollection(true);
  try {
    r.bOk = runner.gbStart(sScript, /*bNurPruefen=*/true, r.sMessage);
  } catch (const dbu::rt::RuntimeError&) {
    r.bRaised = true;
  }
  if (auto c = runner.poStatementsCollection()) {
    for (int32_t i = 1; i <= c->Count(); ++i) r.aStatements.emplace_back(c->Item(i));
  }
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view sScript(reinterpret_cast<const char*>(data), size);
  const Split first = RunOnce(sScript);
  for (const auto& s : first.aStatements) {
    if (s.empty()) std::abort();  // an empty statement is never collected
  }
  if (!(RunOnce(sScript) == first)) std::abort();
  return 0;
}
