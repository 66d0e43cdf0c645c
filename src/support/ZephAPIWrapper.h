// Logged access to the remote-update client library ("TandorZephC.dll").
#pragma once

#include <windows.h>

// Full path of the library: next to the executable, else below the
// "InstallPath" of SOFTWARE\Tandor Product\ZEPH\ClientService. Logs its steps;
// returns 0 or a system error code.
DWORD GetZephDllPath(char* buffer, DWORD size);

// Asks the library for one piece of product information (numbers 1 to 5:
// install path, version, treatment, product name, special). Logs its steps;
// returns 0 or an error code.
DWORD WrapGetProductInfo(const char* product, const char* component, int number, char* buffer,
                         DWORD size);
