// Stand-in for the suite's Windows services: one program that the test bench
// registers under any number of service names (SERVICE_WIN32_OWN_PROCESS, one
// process per service).
//
// How it behaves is read at every start from DWORD values of the key
//   HKLM\SYSTEM\CurrentControlSet\Services\<service name>\Parameters
//   StartPendingMs      time spent in START_PENDING before RUNNING (default 0)
//   StopPendingMs       time spent in STOP_PENDING before it stops (default 0)
//   FailStart           non-zero: after StartPendingMs, report STOPPED with a
//                       service-specific exit code instead of RUNNING
//   ExitWithoutStopped  non-zero: end the process without ever reporting
//                       STOPPED: after StopPendingMs on a stop, or in place of
//                       the STOPPED of a failed start
// Missing values mean the default. While pending it raises its check point
// every 100 ms, as a well-behaved service does.
//
// Run outside the service control manager it prints how to use it and ends
// with 1063 (ERROR_FAILED_SERVICE_CONTROLLER_CONNECT).
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

constexpr DWORD kStep = 100;
constexpr DWORD kFailStartCode = 1;  // the service-specific exit code of a failed start

struct Behaviour {
  DWORD startPendingMs = 0;
  DWORD stopPendingMs = 0;
  DWORD failStart = 0;
  DWORD exitWithoutStopped = 0;
};

SERVICE_STATUS_HANDLE g_handle = nullptr;
SERVICE_STATUS g_status = {};
HANDLE g_stopRequested = nullptr;
CRITICAL_SECTION g_lock;

DWORD ReadDword(HKEY key, const char* name) {
  DWORD value = 0;
  DWORD size = sizeof value;
  DWORD type = 0;
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
          ERROR_SUCCESS ||
      type != REG_DWORD) {
    return 0;
  }
  return value;
}

Behaviour ReadBehaviour(const std::string& serviceName) {
  Behaviour b;
  const std::string path = "SYSTEM\\CurrentControlSet\\Services\\" + serviceName + "\\Parameters";
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return b;
  b.startPendingMs = ReadDword(key, "StartPendingMs");
  b.stopPendingMs = ReadDword(key, "StopPendingMs");
  b.failStart = ReadDword(key, "FailStart");
  b.exitWithoutStopped = ReadDword(key, "ExitWithoutStopped");
  RegCloseKey(key);
  return b;
}

void Report(DWORD state, DWORD waitHint = 0) {
  EnterCriticalSection(&g_lock);
  g_status.dwCurrentState = state;
  g_status.dwWaitHint = waitHint;
  bool pending = state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING;
  g_status.dwCheckPoint = pending ? g_status.dwCheckPoint + 1 : 0;
  g_status.dwControlsAccepted =
      state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
  SetServiceStatus(g_handle, &g_status);
  LeaveCriticalSection(&g_lock);
}

// Stays in a pending state for `ms`, raising the check point as it goes.
void Linger(DWORD state, DWORD ms) {
  for (DWORD spent = 0; spent < ms; spent += kStep) {
    Sleep(ms - spent < kStep ? ms - spent : kStep);
    Report(state, kStep * 2);
  }
}

DWORD WINAPI Handler(DWORD control, DWORD, void*, void*) {
  switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
      // STOP_PENDING is reported before the control returns, so the caller
      // sees it at once.
      Report(SERVICE_STOP_PENDING, kStep * 2);
      SetEvent(g_stopRequested);
      return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE: return NO_ERROR;
    default: return ERROR_CALL_NOT_IMPLEMENTED;
  }
}

void WINAPI ServiceMain(DWORD argc, char** argv) {
  const std::string name = argc > 0 && argv[0] != nullptr ? argv[0] : "";
  g_handle = RegisterServiceCtrlHandlerExA(name.c_str(), Handler, nullptr);
  if (g_handle == nullptr) return;
  g_stopRequested = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  g_status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  const Behaviour behaviour = ReadBehaviour(name);

  Report(SERVICE_START_PENDING, kStep * 2);
  Linger(SERVICE_START_PENDING, behaviour.startPendingMs);
  if (behaviour.failStart != 0 || g_stopRequested == nullptr) {
    if (behaviour.exitWithoutStopped != 0) TerminateProcess(GetCurrentProcess(), 0);
    g_status.dwWin32ExitCode = ERROR_SERVICE_SPECIFIC_ERROR;
    g_status.dwServiceSpecificExitCode = kFailStartCode;
    Report(SERVICE_STOPPED);
    return;
  }
  Report(SERVICE_RUNNING);

  WaitForSingleObject(g_stopRequested, INFINITE);
  Linger(SERVICE_STOP_PENDING, behaviour.stopPendingMs);
  if (behaviour.exitWithoutStopped != 0) TerminateProcess(GetCurrentProcess(), 0);
  Report(SERVICE_STOPPED);
}

}  // namespace

int main() {
  InitializeCriticalSection(&g_lock);
  char empty[] = "";
  SERVICE_TABLE_ENTRYA table[] = {{empty, ServiceMain}, {nullptr, nullptr}};
  if (!StartServiceCtrlDispatcherA(table)) {
    DWORD rc = GetLastError();
    std::fprintf(stderr,
                 "TestService: runs only as a service (register it with the test bench's "
                 "\"service\" item); error %lu\n",
                 static_cast<unsigned long>(rc));
    return static_cast<int>(rc);
  }
  return 0;
}
