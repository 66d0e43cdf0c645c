/*
 * Tries the stricter search setting first and falls back to the older call, so 0 means that one of
 * them succeeded.
 */
#include "support/LibrarySearch.h"

#include "os/Sys.h"
#include "support/LastError.h"

namespace {

// Windows 8 and later, and Windows 7 with its library-search update.
using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD directoryFlags);
constexpr DWORD kSystemFolderOnly = LOAD_LIBRARY_SEARCH_SYSTEM32;

}  // namespace

DWORD RestrictLibrarySearch() {
  // Looked up at run time, because a direct import would keep the program from starting where the
  // function is absent.
  const auto setDefault = reinterpret_cast<SetDefaultDllDirectoriesFn>(
      reinterpret_cast<void*>(os::sys.GetProcAddress(GetModuleHandleA("kernel32.dll"), "SetDefaultDllDirectories")));
  if (setDefault != nullptr && setDefault(kSystemFolderOnly)) return 0;
  return os::sys.SetDllDirectoryA("") ? 0 : LastErrorOr(ERROR_INVALID_FUNCTION);
}
