// "RESTARTSVC": stops a service of the suite and starts it again, so that it
// reads the new server name.
#include "engine/ServiceTarget.h"

#include "engine/Command.h"
#include "os/Sys.h"
#include "support/ProductRegistry.h"
#include "support/TarnLog.h"

namespace {

constexpr DWORD kServiceFailed = 1;

using QueryServiceStatusExFn = BOOL(WINAPI*)(SC_HANDLE, SC_STATUS_TYPE, LPBYTE, DWORD, LPDWORD);
static_assert(sizeof(SERVICE_STATUS_PROCESS) == 36, "status-and-process buffer of 36 bytes");

// Closes a service or manager handle when it goes out of scope.
class ServiceHandle {
 public:
  explicit ServiceHandle(SC_HANDLE handle) : m_handle(handle) {}
  ~ServiceHandle() {
    if (m_handle != nullptr) CloseServiceHandle(m_handle);
  }
  ServiceHandle(const ServiceHandle&) = delete;
  ServiceHandle& operator=(const ServiceHandle&) = delete;
  SC_HANDLE Get() const { return m_handle; }
  explicit operator bool() const { return m_handle != nullptr; }

 private:
  SC_HANDLE m_handle;
};

// The code of a call that has just failed; never 0, so that a failure is
// never taken for success.
DWORD LastError() {
  DWORD rc = GetLastError();
  return rc != 0 ? rc : ERROR_GEN_FAILURE;
}

bool IsMissing(const char* name) { return name == nullptr || *name == '\0'; }

ServiceHandle OpenManager() {
  return ServiceHandle(os::sys.OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT));
}

// Polls while the service is in `pending`: TRUE once it reaches `target`,
// FALSE on any other state, a failed query or after the time limit. When its
// process is known to be gone while the manager still shows `pending`, the
// answer is `whenProcessGone`.
BOOL WaitForState(SC_HANDLE service, DWORD target, DWORD pending, BOOL whenProcessGone) {
  for (DWORD elapsed = 0; elapsed < kServiceWaitLimitMs; elapsed += kServicePollMs) {
    SERVICE_STATUS status = {};
    if (!os::sys.QueryServiceStatus(service, &status)) return FALSE;
    if (status.dwCurrentState == target) return TRUE;
    if (status.dwCurrentState != pending) return FALSE;
    DWORD alive = 1;
    if (IsServiceProcessAlive(service, &alive) == 0 && alive == 0) return whenProcessGone;
    os::sys.Sleep(kServicePollMs);
  }
  return FALSE;
}

}  // namespace

DWORD QueryServiceState(const char* serviceName, DWORD* state) {
  if (state != nullptr) *state = 0;
  if (IsMissing(serviceName)) return ERROR_INVALID_PARAMETER;
  ServiceHandle manager = OpenManager();
  if (!manager) return LastError();
  ServiceHandle service(os::sys.OpenServiceA(manager.Get(), serviceName, SERVICE_QUERY_STATUS));
  if (!service) return LastError();
  SERVICE_STATUS status = {};
  if (!os::sys.QueryServiceStatus(service.Get(), &status)) return LastError();
  if (state != nullptr) *state = status.dwCurrentState;
  return 0;
}

BOOL StopServiceAndWait(const char* serviceName) {
  if (IsMissing(serviceName)) return FALSE;
  ServiceHandle manager = OpenManager();
  if (!manager) return FALSE;
  ServiceHandle service(
      os::sys.OpenServiceA(manager.Get(), serviceName, SERVICE_STOP | SERVICE_QUERY_STATUS));
  if (!service) return GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST;
  SERVICE_STATUS status = {};
  if (!os::sys.QueryServiceStatus(service.Get(), &status)) return FALSE;
  if (status.dwCurrentState == SERVICE_STOPPED) return TRUE;
  if (status.dwCurrentState != SERVICE_STOP_PENDING &&
      !os::sys.ControlService(service.Get(), SERVICE_CONTROL_STOP, &status)) {
    return FALSE;
  }
  return WaitForState(service.Get(), SERVICE_STOPPED, SERVICE_STOP_PENDING, TRUE);
}

BOOL StartServiceAndWait(const char* serviceName) {
  if (IsMissing(serviceName)) return FALSE;
  ServiceHandle manager = OpenManager();
  if (!manager) return FALSE;
  ServiceHandle service(
      os::sys.OpenServiceA(manager.Get(), serviceName, SERVICE_START | SERVICE_QUERY_STATUS));
  if (!service) return FALSE;
  SERVICE_STATUS status = {};
  if (!os::sys.QueryServiceStatus(service.Get(), &status)) return FALSE;
  if (status.dwCurrentState == SERVICE_RUNNING) return TRUE;
  if (!os::sys.StartServiceA(service.Get(), 0, nullptr)) return FALSE;
  return WaitForState(service.Get(), SERVICE_RUNNING, SERVICE_START_PENDING, FALSE);
}

DWORD IsServiceProcessAlive(SC_HANDLE service, DWORD* alive) {
  if (alive == nullptr) return ERROR_INVALID_PARAMETER;
  // Looked up at run time: the call is missing on the oldest systems.
  HMODULE advapi = os::sys.LoadLibraryA("AdvApi32.DLL");
  if (advapi == nullptr) return LastError();
  auto query = reinterpret_cast<QueryServiceStatusExFn>(
      reinterpret_cast<void*>(os::sys.GetProcAddress(advapi, "QueryServiceStatusEx")));
  SERVICE_STATUS_PROCESS status = {};
  DWORD needed = 0;
  DWORD rc = 0;
  if (query == nullptr || !query(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                                 sizeof status, &needed)) {
    rc = LastError();
  }
  FreeLibrary(advapi);
  if (rc != 0) return rc;

  if (status.dwProcessId == 0) {
    *alive = 0;
    return 0;
  }
  HANDLE process = os::sys.OpenProcess(SYNCHRONIZE, FALSE, status.dwProcessId);
  if (process == nullptr) {
    *alive = 1;  // cannot look at it: assume it still runs
    return 0;
  }
  *alive = os::sys.WaitForSingleObject(process, 0) == WAIT_OBJECT_0 ? 0 : 1;
  CloseHandle(process);
  return 0;
}

DWORD CCommand::RestartService(CStringArray& fields) {
  LOG_INFO("サービスの再起動開始");
  if (!HasFields(fields, 2, "RESTARTSVC")) return kBadCommand;
  const CString& name = fields[1];
  ReportTarget(name);
  if (name.empty()) {
    LOG_ERROR("コマンド不正 サービス名なし(RESTARTSVC)");
    return kBadCommand;
  }

  // On the server the services need a restart only when it takes its own
  // computer name as the new server name.
  CKorvaniRegStrR serverDir("BaseSrv", "InstallPath");
  if (serverDir.Value()[0] != '\0' && !m_nameEqualsComputer) {
    LOG_INFO("コンピュータ名が変更されていないため、再起動なし Name:%s", name.c_str());
    return kNothingToChange;
  }

  DWORD rc = QueryServiceState(name.c_str());
  if (rc == ERROR_SERVICE_DOES_NOT_EXIST) {
    LOG_INFO("サービスが存在しないため、再起動なし Name:%s", name.c_str());
    return kNothingToChange;
  }
  if (rc != 0) {
    LOG_INFO("サービス状態取得失敗 0x%08X Name:%s", static_cast<unsigned>(rc), name.c_str());
    return rc;
  }
  if (!ShouldWrite("(restart)")) return kResultOk;
  if (DWORD rc = Mark(kMarkServiceStop, name)) return rc;
  if (!StopServiceAndWait(name.c_str())) {
    LOG_ERROR("サービスの停止失敗 Name:%s", name.c_str());
    return kServiceFailed;
  }
  if (!StartServiceAndWait(name.c_str())) {
    LOG_ERROR("サービスの開始失敗 Name:%s", name.c_str());
    return kServiceFailed;
  }
  Mark(kMarkServiceStarted, name);
  return kResultOk;
}
