// The holder of a log file's path (support/TarnLog.h).
#include "support/TarnLog.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "os/Sys.h"
#include "support/FixedText.h"

CTarnlogPathString::CTarnlogPathString() : m_set(0) { std::memset(m_path, 0, sizeof m_path); }

void CTarnlogPathString::Set(const char* path) { Store(path, false); }

void CTarnlogPathString::Replace(const char* path) { Store(path, true); }

void CTarnlogPathString::Store(const char* path, bool replace) {
  if (path == nullptr) return;
  char name[64];
  std::snprintf(name, sizeof name, "TarnLogPathStringMutex_%08X_%08X",
                static_cast<unsigned>(reinterpret_cast<uintptr_t>(this)),
                static_cast<unsigned>(GetCurrentProcessId()));
  // Without the mutex the holder is still set; only the guard against a
  // second thread setting it at the same moment is lost.
  HANDLE mutex = os::sys.CreateMutexA(nullptr, FALSE, name);
  bool owned = false;
  if (mutex != nullptr) {
    DWORD wait = os::sys.WaitForSingleObject(mutex, INFINITE);
    owned = wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
  }
  // A path that does not fit is not stored: a cut path would name another file.
  if ((replace || m_set == 0) && std::strlen(path) <= kMaxPathBytes) {
    std::memcpy(m_path, path, std::strlen(path) + 1);
    InterlockedExchange(&m_set, 1);
  }
  if (mutex != nullptr) {
    if (owned) os::sys.ReleaseMutex(mutex);
    CloseHandle(mutex);
  }
}

int CTarnlogPathString::Get(char* buffer, size_t size) const {
  if (buffer == nullptr || size == 0) return 0;
  if (m_set == 0) {
    buffer[0] = '\0';
    return 0;
  }
  return CopyWhole(buffer, size, m_path) ? 1 : 0;
}
