// Routines of the suite's setup library that HostSwitch uses.
#pragma once

#include <windows.h>

// Is the suite's web server installed (at its fixed place)? Sets `installed`
// and copies the version text into `version`; returns 0 or an error code.
DWORD CheckApacheInstalled(BOOL* installed, char* version, DWORD size);
