// The text types HostSwitch is written against: byte strings in the ANSI code
// page and growable arrays of them. Comparisons and splits work on bytes.
#pragma once

#include <string>
#include <vector>

using CString = std::string;
using CStringArray = std::vector<std::string>;
