#pragma once

#include <map>
#include <string>

namespace QtUI {

// Test id to the name of the device configuration that set the test's best result. Signals
// and slots name it by this one type, since a comma cannot stand inside SIGNAL()/SLOT().
typedef std::map<std::string, std::string> BestConfigs;

} // namespace QtUI
