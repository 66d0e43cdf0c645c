/*
 * Classifies a path by one attribute lookup and, when that fails, by sorting its error code into
 * "not there" or "cannot tell".
 */
#include "support/PathCheck.h"

#include "os/Sys.h"

bool IsNotFoundError(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_BAD_NETPATH ||
         error == ERROR_BAD_NET_NAME || error == ERROR_INVALID_NAME;
}

PathState CheckPath(const char* path, DWORD* error, DWORD* attributes) {
  const DWORD found = os::sys.GetFileAttributesA(path);
  // Taken right after the lookup, before another call can replace the thread's last error.
  const DWORD code = found == INVALID_FILE_ATTRIBUTES ? GetLastError() : 0;
  if (error != nullptr) *error = code;
  if (found != INVALID_FILE_ATTRIBUTES) {
    if (attributes != nullptr) *attributes = found;
    return PathState::kPresent;
  }
  return IsNotFoundError(code) ? PathState::kMissing : PathState::kUnknown;
}
