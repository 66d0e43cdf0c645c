/*
 * Queries, stops and starts Windows services through the service control manager, and waits by
 * polling until a stop or start has settled. A ServiceManager owns the manager connection and the
 * looked-up status call; a ServiceControl borrows it by reference, so the manager must outlive it.
 * Each step connects first, then opens the service, reads its state and acts only if that state
 * calls for it. The free functions at the end do the same for a single service with a manager of
 * their own.
 */
#include "targets/ServiceControl.h"

#include "os/Sys.h"
#include "support/LastError.h"

namespace {

constexpr DWORD kQueryRights = SERVICE_QUERY_STATUS;
constexpr DWORD kStopRights = SERVICE_STOP | SERVICE_QUERY_STATUS;
constexpr DWORD kStartRights = SERVICE_START | SERVICE_QUERY_STATUS;
// The union of the three sets: 0x04 for query, 0x20 for stop and 0x10 for start give 0x34.
constexpr DWORD kRestartRights = kQueryRights | kStopRights | kStartRights;

// Nine DWORD fields of 4 bytes make 36.
static_assert(sizeof(SERVICE_STATUS_PROCESS) == 36, "status-and-process buffer of 36 bytes");

// The code of a call that has just failed.
DWORD LastError() { return LastErrorOr(ERROR_GEN_FAILURE); }

bool IsMissing(const char* name) { return name == nullptr || *name == '\0'; }

// Takes the handle by reference and nulls it, so closing twice does nothing the second time; End()
// may therefore run before the destructor calls it again.
void Close(SC_HANDLE& handle) {
  if (handle != nullptr) CloseServiceHandle(handle);
  handle = nullptr;
}

// Whether the process `processId` (0: none) still exists, as IsServiceProcessAlive answers.
DWORD IsProcessRunning(DWORD processId) {
  if (processId == 0) return 0;
  HANDLE process = os::sys.OpenProcess(SYNCHRONIZE, FALSE, processId);
  if (process == nullptr) return 1;  // cannot look at it: assume it still runs
  // A zero timeout only peeks: a process handle is signalled once the process has ended. Any other
  // result, a failed wait included, counts as alive.
  const DWORD alive = os::sys.WaitForSingleObject(process, 0) == WAIT_OBJECT_0 ? 0 : 1;
  CloseHandle(process);
  return alive;
}

}  // namespace

// ServiceManager ---------------------------------------------------------------

SC_HANDLE ServiceManager::Connect() {
  if (m_manager == nullptr) m_manager = os::sys.OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
  return m_manager;
}

DWORD ServiceManager::IsProcessAlive(SC_HANDLE service, DWORD* alive) {
  if (alive == nullptr) return ERROR_INVALID_PARAMETER;
  if (m_queryEx == nullptr) {
    if (m_advapi == nullptr) m_advapi = os::sys.LoadLibraryA("AdvApi32.DLL");
    if (m_advapi == nullptr) return LastError();
    m_queryEx = reinterpret_cast<QueryServiceStatusExFn>(
        reinterpret_cast<void*>(os::sys.GetProcAddress(m_advapi, "QueryServiceStatusEx")));
    if (m_queryEx == nullptr) return LastError();
  }
  SERVICE_STATUS_PROCESS status = {};
  DWORD needed = 0;
  if (!m_queryEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status), sizeof status, &needed)) {
    return LastError();
  }
  *alive = IsProcessRunning(status.dwProcessId);
  return 0;
}

void ServiceManager::End() {
  Close(m_manager);
  // The pointer leads into the library released next, so it must be dropped too; a later
  // IsProcessAlive then looks it up afresh.
  m_queryEx = nullptr;
  if (m_advapi != nullptr) FreeLibrary(m_advapi);
  m_advapi = nullptr;
}

// ServiceControl ---------------------------------------------------------------

ServiceControl::ServiceControl(ServiceManager& manager, const char* serviceName)
    : m_manager(manager), m_name(serviceName) {}

ServiceControl::~ServiceControl() {
  Close(m_step);
  Close(m_service);
}

SC_HANDLE ServiceControl::Open(DWORD rights) {
  if (m_service != nullptr) return m_service;
  SC_HANDLE manager = m_manager.Connect();
  if (manager == nullptr) return nullptr;
  if (!m_stepRights) {
    m_service = os::sys.OpenServiceA(manager, m_name, kRestartRights);
    // Only a refusal for access switches to separate rights, and that holds for the rest of this
    // object's life. Another error, such as 1060 for an unknown service, goes back to the caller
    // as the thread's last error.
    if (m_service != nullptr || GetLastError() != ERROR_ACCESS_DENIED) return m_service;
    m_stepRights = true;
  }
  // Closes the previous step's handle before opening the next, so a handle from an earlier Open
  // must not be used after this. Closing first also leaves the last error to the open itself.
  Close(m_step);
  m_step = os::sys.OpenServiceA(manager, m_name, rights);
  return m_step;
}

// Polls while the service is in `pending`: TRUE once it reaches `target`,
// FALSE on any other state, a failed query or after the time limit. When its
// process is known to be gone while the manager still shows `pending`, the
// answer is `whenProcessGone`.
BOOL ServiceControl::WaitForState(SC_HANDLE service, DWORD target, DWORD pending, BOOL whenProcessGone) {
  for (DWORD elapsed = 0; elapsed < kServiceWaitLimitMs; elapsed += kServicePollMs) {
    SERVICE_STATUS status = {};
    if (!os::sys.QueryServiceStatus(service, &status)) return FALSE;
    if (status.dwCurrentState == target) return TRUE;
    if (status.dwCurrentState != pending) return FALSE;
    DWORD alive = 1;
    // A failed process check does not end the wait; polling goes on. With a stop that shows
    // STOP_PENDING twice and then STOPPED, the answer is TRUE after two sleeps, 500 ms.
    if (m_manager.IsProcessAlive(service, &alive) == 0 && alive == 0) return whenProcessGone;
    os::sys.Sleep(kServicePollMs);
  }
  return FALSE;
}

DWORD ServiceControl::QueryState(DWORD* state) {
  if (state != nullptr) *state = 0;
  if (IsMissing(m_name)) return ERROR_INVALID_PARAMETER;
  if (m_manager.Connect() == nullptr) return LastError();
  SC_HANDLE service = Open(kQueryRights);
  if (service == nullptr) return LastError();
  SERVICE_STATUS status = {};
  if (!os::sys.QueryServiceStatus(service, &status)) return LastError();
  if (state != nullptr) *state = status.dwCurrentState;
  return 0;
}

BOOL ServiceControl::StopAndWait() {
  if (IsMissing(m_name) || m_manager.Connect() == nullptr) return FALSE;
  SC_HANDLE service = Open(kStopRights);
  // The connection was checked above, so this error comes from opening the service; one that does
  // not exist counts as stopped.
  if (service == nullptr) return GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST;
  SERVICE_STATUS status = {};
  if (!os::sys.QueryServiceStatus(service, &status)) return FALSE;
  if (status.dwCurrentState == SERVICE_STOPPED) return TRUE;
  // A service already stopping gets no second stop request and is only waited for.
  if (status.dwCurrentState != SERVICE_STOP_PENDING &&
      !os::sys.ControlService(service, SERVICE_CONTROL_STOP, &status)) {
    return FALSE;
  }
  return WaitForState(service, SERVICE_STOPPED, SERVICE_STOP_PENDING, TRUE);
}

BOOL ServiceControl::StartAndWait() {
  if (IsMissing(m_name) || m_manager.Connect() == nullptr) return FALSE;
  SC_HANDLE service = Open(kStartRights);
  if (service == nullptr) return FALSE;
  SERVICE_STATUS status = {};
  if (!os::sys.QueryServiceStatus(service, &status)) return FALSE;
  if (status.dwCurrentState == SERVICE_RUNNING) return TRUE;
  if (!os::sys.StartServiceA(service, 0, nullptr)) return FALSE;
  // A process that ends while the start is pending means the service did not come up, hence FALSE
  // here where a stop passes TRUE.
  return WaitForState(service, SERVICE_RUNNING, SERVICE_START_PENDING, FALSE);
}

// One service alone ------------------------------------------------------------

DWORD QueryServiceState(const char* serviceName, DWORD* state) {
  ServiceManager manager;
  // The temporary is destroyed at the end of this statement, before the manager it refers to.
  return ServiceControl(manager, serviceName).QueryState(state);
}

BOOL StopServiceAndWait(const char* serviceName) {
  ServiceManager manager;
  return ServiceControl(manager, serviceName).StopAndWait();
}

BOOL StartServiceAndWait(const char* serviceName) {
  ServiceManager manager;
  return ServiceControl(manager, serviceName).StartAndWait();
}

DWORD IsServiceProcessAlive(SC_HANDLE service, DWORD* alive) {
  ServiceManager manager;
  return manager.IsProcessAlive(service, alive);
}
