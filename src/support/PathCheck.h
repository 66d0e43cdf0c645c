// Whether a file or folder is there, telling "not there" apart from "cannot
// tell" (access denied, a device error): only the first may be taken as
// absent.
#pragma once

#include <windows.h>

// The longest path the ANSI calls take, without its terminating NUL (MAX_PATH
// less one: 259 bytes).
constexpr DWORD kLongestPath = MAX_PATH - 1;

enum class PathState {
  kPresent,
  kMissing,  // the path or a folder on it does not exist
  kUnknown,  // the lookup failed for another reason; the error code says why
};

// True for the error codes that mean only that the path does not exist.
bool IsNotFoundError(DWORD error);

// Looks the path up (GetFileAttributesA through the seam). `error` receives
// the lookup's error code for kMissing and kUnknown, 0 for kPresent; with
// `attributes` given, the attributes for kPresent.
PathState CheckPath(const char* path, DWORD* error = nullptr, DWORD* attributes = nullptr);
