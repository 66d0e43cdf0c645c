// Where the process looks for a library loaded by name.
#pragma once

#include <windows.h>

// Restricts the search for libraries loaded by name to the system folder, so
// that neither the program's folder nor the current folder (a share, a
// stick, a folder users may write) can put a library in the way; libraries
// of the suite are loaded by their full path. Where the platform cannot
// restrict the search that far, at least the current folder leaves it.
// Call before the first library is loaded on demand. 0 or the platform's code.
DWORD RestrictLibrarySearch();
