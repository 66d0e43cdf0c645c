// The service functions behind "RESTARTSVC" lines (CCommand::RestartService):
// state query, stop and start with waiting, and the check whether a service's
// process still exists. They never log.
#pragma once

#include <windows.h>

// The waits poll every 250 ms and give up after 60 s of accumulated sleeping
// (240 polls). The sleep goes through os::sys.Sleep.
constexpr DWORD kServicePollMs = 250;
constexpr DWORD kServiceWaitLimitMs = 60000;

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
