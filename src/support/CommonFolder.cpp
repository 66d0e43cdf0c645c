#include "support/CommonFolder.h"

#include <new>
#include <string>
#include <vector>

#include "os/Sys.h"
#include "support/Mbcs.h"
#include "support/ProductRegistry.h"

namespace {
// The length the platform asks for a variable that is set but empty: room for
// the terminator alone. Such a value reads as 0 characters, which is no failure.
constexpr DWORD kEmptyValueLength = 1;
}  // namespace

BOOL AddCommonFolderToPath() {
  DWORD length = os::sys.GetEnvironmentVariableA("Path", nullptr, 0);
  if (length == 0 && GetLastError() != ERROR_ENVVAR_NOT_FOUND) return FALSE;
  std::vector<char> buffer;
  try {
    buffer.assign(length + 1, '\0');
  } catch (const std::bad_alloc&) {
    return FALSE;
  }
  if (length > kEmptyValueLength) {
    DWORD read = os::sys.GetEnvironmentVariableA("Path", buffer.data(), length);
    if (read == 0 || read >= length) return FALSE;
  }
  const std::string path(buffer.data());

  const std::string folder = ReadCurrentOrOlder("Common", "InstallPath");

  if (mbcs::Find(mbcs::ToLower(path), mbcs::ToLower(folder)) != std::string::npos) return TRUE;
  const std::string changed = path + ";" + folder;
  return os::sys.SetEnvironmentVariableA("Path", changed.c_str());
}
