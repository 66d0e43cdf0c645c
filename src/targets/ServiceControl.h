// Service control: state query, stop and start with waiting, and the check
// whether a service's process still exists, for "RESTARTSVC" lines
// (CCommand::RestartService), the recovery of a killed run and undo. They
// never log.
#pragma once

#include <windows.h>

#include "support/NoCopy.h"

// The waits poll every 250 ms and give up after 60 s of accumulated sleeping
// (240 polls). The sleep goes through os::sys.Sleep.
constexpr DWORD kServicePollMs = 250;
constexpr DWORD kServiceWaitLimitMs = 60000;
// The code of a service that could not be stopped or started again.
constexpr DWORD kServiceFailed = 1;

// Signature of QueryServiceStatusEx, looked up at run time: the call is
// missing on the oldest systems.
using QueryServiceStatusExFn = BOOL(WINAPI*)(SC_HANDLE, SC_STATUS_TYPE, LPBYTE, DWORD, LPDWORD);

// The service manager for a run: connected at the first service that needs
// it and kept until End() (or the end of the object), with QueryServiceStatusEx
// looked up once. A failed connection or look-up is tried again at the next use.
class ServiceManager : NoCopy {
 public:
  ServiceManager() = default;
  ~ServiceManager() { End(); }

  // The manager's handle, or nullptr with the thread's last error.
  SC_HANDLE Connect();
  // As IsServiceProcessAlive.
  DWORD IsProcessAlive(SC_HANDLE service, DWORD* alive);
  void End();

 private:
  SC_HANDLE m_manager = nullptr;
  HMODULE m_advapi = nullptr;
  QueryServiceStatusExFn m_queryEx = nullptr;
};

// One service, opened once for its state query, stop and start (with the
// rights of all three). When the manager refuses those rights together, each
// step opens the service with the rights of its own, so that a step is
// refused exactly where it would be alone.
class ServiceControl : NoCopy {
 public:
  ServiceControl(ServiceManager& manager, const char* serviceName);
  ~ServiceControl();

  // As QueryServiceState, StopServiceAndWait and StartServiceAndWait.
  DWORD QueryState(DWORD* state = nullptr);
  BOOL StopAndWait();
  BOOL StartAndWait();

 private:
  // The service's handle for a step that needs `rights`, or nullptr with the
  // thread's last error.
  SC_HANDLE Open(DWORD rights);
  BOOL WaitForState(SC_HANDLE service, DWORD target, DWORD pending, BOOL whenProcessGone);

  ServiceManager& m_manager;
  const char* m_name;
  SC_HANDLE m_service = nullptr;  // with every right of a restart
  SC_HANDLE m_step = nullptr;     // with the rights of the step in progress only
  bool m_stepRights = false;      // the rights of all steps together were refused
};

// Reads the current state of a service. Returns 0 or the system error code of
// the failing step (1060 when the service does not exist, 87 for a missing
// name). When `state` is given it receives the state, or 0 when reading failed.
DWORD QueryServiceState(const char* serviceName, DWORD* state = nullptr);

// Stops a service and waits until it has stopped. TRUE when it is stopped at
// the end, also when it does not exist or when its process has ended while the
// manager still reports STOP_PENDING.
BOOL StopServiceAndWait(const char* serviceName);

// Starts a service and waits until it runs. TRUE when it runs at the end
// (also when it already ran); FALSE otherwise, also when it does not exist.
BOOL StartServiceAndWait(const char* serviceName);

// Answers in `alive` whether the process of an open service (opened with
// SERVICE_QUERY_STATUS) still exists: 1 yes or assumed, 0 no. Returns 0 when
// the answer is valid, otherwise the system error code (`alive` untouched).
DWORD IsServiceProcessAlive(SC_HANDLE service, DWORD* alive);
