// The thread's last-error code of a call that failed.
#pragma once

#include <windows.h>

// The last-error code, or `fallback` when the failed call left none: a
// failure is never reported as success.
inline DWORD LastErrorOr(DWORD fallback) {
  const DWORD error = GetLastError();
  return error != 0 ? error : fallback;
}
