// BSErrorHandling: completes an error's source chain for the classes that have no error procedure
// of their own (the script runner, the EMV helper) and raises it again.
//
// The first line of the completed source carries the version stamp once:
// "002001021901|XPDyDBU2001|" followed by the source the failing operation set.
#pragma once

#include <string>

#include "component/runtime/error.h"

namespace dbu {

// Completes `err`: stamps its source (once), appends CR LF + "XPDyDBU2001.<class>.<proc>" (and
// " (Zeile n)" when a line is known), appends CR LF CR LF + sAddText to the description when
// sAddText is not empty. Raises the completed error when bRaise; otherwise returns it.
rt::RuntimeError BS_gRaiseError(rt::RuntimeError err, const std::string& sProcName,
                                const std::string& sClassName, bool bRaise,
                                const std::string& sAddText);

// The stamp itself: "<major:0000><minor:0000><revision:0000>|<file name>|".
std::string gsVersionStamp();

}  // namespace dbu
