// Reading a whole file at once.
#pragma once

#include <windows.h>

#include <string>

// No limit on a file's size but the platform's (4 GiB less one byte).
constexpr DWORD kAnyFileSize = MAXDWORD - 1;

// Reads the whole file at `path` into `bytes`. 0, or a system error code:
// the platform's code of the failed step (ERROR_READ_FAULT when it gives
// none), ERROR_FILE_TOO_LARGE for a file of more than `largest` bytes. A
// file that is not there gives ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND.
DWORD ReadWholeFile(const std::string& path, std::string& bytes, DWORD largest = kAnyFileSize);
