#include "support/ChangeLock.h"

#include "os/Sys.h"
#include "support/LastError.h"

namespace {

// Administrators and SYSTEM may take it; nobody else may even wait on it,
// since waiting on a mutex takes it.
constexpr char kLockDescriptor[] = "D:(A;;GA;;;SY)(A;;GA;;;BA)";

HANDLE MakeLock() {
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, nullptr, FALSE};
  if (!os::sys.ConvertStringSecurityDescriptorToSecurityDescriptorA(kLockDescriptor, SDDL_REVISION_1,
                                                                      &attributes.lpSecurityDescriptor, nullptr)) {
    return nullptr;
  }
  HANDLE mutex = os::sys.CreateMutexA(&attributes, FALSE, kChangeLockName);
  const DWORD error = GetLastError();
  LocalFree(attributes.lpSecurityDescriptor);
  SetLastError(error);
  return mutex;
}

}  // namespace

ChangeLock::~ChangeLock() {
  if (m_held) os::sys.ReleaseMutex(m_mutex);
  if (m_mutex != nullptr) CloseHandle(m_mutex);
}

DWORD ChangeLock::Take(DWORD waitMs) {
  if (m_held) return 0;
  if (m_mutex == nullptr && (m_mutex = MakeLock()) == nullptr) return LastErrorOr(ERROR_INVALID_HANDLE);
  switch (os::sys.WaitForSingleObject(m_mutex, waitMs)) {
    case WAIT_OBJECT_0:
    case WAIT_ABANDONED:  // its holder was killed: what it left is put right under the lock
      m_held = true;
      return 0;
    case WAIT_TIMEOUT: return kChangeInProgress;
    default: return LastErrorOr(ERROR_INVALID_HANDLE);
  }
}

bool ChangeInProgress() {
  ChangeLock probe;
  return probe.Take(0) == kChangeInProgress;
}
