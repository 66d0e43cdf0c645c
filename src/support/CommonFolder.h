// The suite's Common folder on the process's search path, so that the suite's
// libraries loaded later (the core-service client library) are found. Both
// front ends do this once at start.
#pragma once

#include <windows.h>

// Appends the Common folder that the product registry names (current layout,
// else the older one) to the environment variable "Path", unless "Path"
// already holds it (letter case ignored). An unset or empty "Path" is taken
// as empty. False when "Path" cannot be read or set.
BOOL AddCommonFolderToPath();
