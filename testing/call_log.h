// A shared, ordered transcript of the calls the fakes receive, so that a test can compare the
// whole sequence across the service and the update helpers at once.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "component/runtime/variant.h"
#include "component/services/records.h"

namespace dbu::testing {

using CallLog = std::vector<std::string>;

// Text forms used in transcripts.
std::string Show(const rt::Variant& v);  // Empty "", Null "Null", arrays "[a|b|c]"
std::string Show(const std::vector<FieldDefinition>& fields);
std::string Show(const std::vector<IndexField>& fields);

// The entries of `log` that start with `prefix`.
CallLog Filter(const CallLog& log, const std::string& prefix);

}  // namespace dbu::testing
