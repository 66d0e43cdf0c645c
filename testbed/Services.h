// The suite's services in a test machine: the stand-in service program
// (suite/TestService) registered with the service control manager under the
// names the suite uses.
//
// Item of a machine description:
//
//   service NAME | BEHAVIOUR | STATE
//
// BEHAVIOUR is "normal" or a comma-separated list of
//   start-pending=MS        stays START_PENDING that long before RUNNING
//   stop-pending=MS         stays STOP_PENDING that long before it stops
//   fail-start              reports STOPPED with an error instead of RUNNING
//   exit-without-stopped    ends its process without reporting STOPPED: on a
//                           stop, or (with fail-start) while starting
// STATE is "running" (started, and waited for until it runs) or "stopped".
// The dump shows "NAME = <state> pid N" or "NAME = (missing)".
//
// The service processes live as long as the prefix's wineserver: keep one
// running (`wineserver -p`) while services are to run.
#pragma once

#include <windows.h>

#include <string>

namespace testbed {

struct ServiceBehaviour {
  DWORD startPendingMs = 0;
  DWORD stopPendingMs = 0;
  bool failStart = false;
  bool exitWithoutStopped = false;
};

// Parses a BEHAVIOUR text; throws std::runtime_error on an unknown word.
ServiceBehaviour ParseServiceBehaviour(const std::string& text);

// The stand-in service program of the build (SuiteDir()\TestService.exe).
std::string TestServiceImage();

// Registers `name` as a demand-start service running `image` (re-pointing an
// existing one, which is stopped first) and stores its behaviour. Returns 0
// or a Win32 error code.
DWORD InstallService(const std::string& name, const ServiceBehaviour& behaviour,
                     const std::string& image = TestServiceImage());

// Rewrites the behaviour the service reads at its next start.
DWORD SetServiceBehaviour(const std::string& name, const ServiceBehaviour& behaviour);

// Starts the service and waits until it runs (at most `timeoutMs`). Returns 0,
// the error of StartServiceA, ERROR_SERVICE_REQUEST_TIMEOUT when it is still
// starting, or the exit code it stopped with (ERROR_SERVICE_NOT_ACTIVE when
// it gave none).
DWORD StartAndWaitRunning(const std::string& name, DWORD timeoutMs = 30000);

// Stops the service and waits until the manager shows it stopped; when it
// does not stop within `timeoutMs` its process is ended. Returns 0 or a Win32
// error code.
DWORD StopForcibly(const std::string& name, DWORD timeoutMs = 10000);

// Stops (forcibly) and deletes the service; a missing one is fine.
void RemoveService(const std::string& name, DWORD timeoutMs = 10000);

struct ServiceInfo {
  bool exists = false;
  DWORD state = 0;      // SERVICE_STOPPED ... SERVICE_PAUSED
  DWORD processId = 0;  // 0 when no process runs it
};
ServiceInfo QueryService(const std::string& name);

// "stopped", "start-pending", "stop-pending", "running", ... for a state.
std::string ServiceStateName(DWORD state);

}  // namespace testbed
