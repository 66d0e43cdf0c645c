/*
 * Registers, starts, stops and queries services through the service control manager, and connects
 * them to the "service" item of a machine description. ApplyService parses the behaviour, installs
 * the service and starts it if asked; the behaviour itself reaches the service process only
 * through registry values under its Parameters key. Starting and stopping both rest on WaitWhile,
 * which polls the manager and also watches the process behind the service. InstallService and
 * RemoveService go through StopForcibly first when a service exists, so a running process does not
 * outlive the change.
 */
#include "Services.h"

#include <optional>
#include <stdexcept>
#include <vector>

#include "Testbed.h"

namespace testbed {

namespace {

constexpr DWORD kPollMs = 50;
constexpr int kStartAttempts = 3;
constexpr DWORD kRetryPauseMs = 500;

// Closes a service handle at the end of a scope.
struct ScHandle {
  SC_HANDLE h = nullptr;
  explicit ScHandle(SC_HANDLE handle) : h(handle) {}
  ~ScHandle() {
    if (h != nullptr) CloseServiceHandle(h);
  }
  // A copy would close the same handle twice.
  ScHandle(const ScHandle&) = delete;
  ScHandle& operator=(const ScHandle&) = delete;
  explicit operator bool() const { return h != nullptr; }
};

// SetServiceBehaviour and the temporary override in StopForcibly must both write to this key.
std::string ParametersKey(const std::string& name) {
  return "HKLM64\\SYSTEM\\CurrentControlSet\\Services\\" + name + "\\Parameters";
}

bool QueryProcessStatus(SC_HANDLE service, SERVICE_STATUS_PROCESS& status) {
  DWORD needed = 0;
  return QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                              sizeof status, &needed) != FALSE;
}

// A process that cannot be opened counts as ended. The wait of 0 ms only tests the handle and does
// not block.
bool ProcessEnded(DWORD processId) {
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, processId);
  if (process == nullptr) return true;
  bool ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
  CloseHandle(process);
  return ended;
}

// Polls until the service leaves `pending`, its process has gone or
// `timeoutMs` has passed; returns the last status read (state 0 when reading
// failed).
SERVICE_STATUS_PROCESS WaitWhile(SC_HANDLE service, DWORD pending, DWORD timeoutMs) {
  SERVICE_STATUS_PROCESS status = {};
  const DWORD start = GetTickCount();
  for (;;) {
    if (!QueryProcessStatus(service, status)) return SERVICE_STATUS_PROCESS{};
    // On a timeout the returned state is still `pending`, and the same holds when the process has
    // died without a report. StartOnce therefore gives ERROR_SERVICE_REQUEST_TIMEOUT for both. The
    // unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32
    // ms.
    if (status.dwCurrentState != pending || GetTickCount() - start >= timeoutMs) return status;
    if (status.dwProcessId != 0 && ProcessEnded(status.dwProcessId)) return status;
    Sleep(kPollMs);
  }
}

void EndProcess(DWORD processId) {
  HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, processId);
  if (process == nullptr) return;
  TerminateProcess(process, 1);
  // TerminateProcess only begins the end of a process, so this waits up to 5 seconds for it to be
  // complete.
  WaitForSingleObject(process, 5000);
  CloseHandle(process);
}

// Trims spaces around each word and keeps empty ones: "a, b" gives "a" and "b", "a," gives "a" and
// "", and an empty text gives one empty word.
std::vector<std::string> SplitAtCommas(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    std::size_t comma = text.find(',', start);
    std::string word =
        text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    std::size_t b = word.find_first_not_of(' ');
    std::size_t e = word.find_last_not_of(' ');
    out.push_back(b == std::string::npos ? std::string() : word.substr(b, e - b + 1));
    if (comma == std::string::npos) return out;
    start = comma + 1;
  }
}

void ApplyService(const Item& item) {
  const std::string& name = item.fields[0];
  const std::string& state = item.fields[2];
  // Checked before the service manager is touched, so a mistyped state is reported without
  // registering anything.
  if (state != "running" && state != "stopped") Fail(item, "state must be running or stopped");
  ServiceBehaviour behaviour;
  try {
    behaviour = ParseServiceBehaviour(item.fields[1]);
  } catch (const std::exception& e) {
    Fail(item, e.what());
  }
  DWORD rc = InstallService(Utf8ToAnsi(name), behaviour);
  if (rc != 0) Fail(item, "cannot register the service (" + std::to_string(rc) + ")");
  if (state == "running") {
    // The service's own delay is added to the normal 30 seconds: start-pending=5000 allows 35000
    // ms. Without it a long configured delay would count as a failed start.
    rc = StartAndWaitRunning(Utf8ToAnsi(name), behaviour.startPendingMs + 30000);
    if (rc != 0) Fail(item, "the service does not run (" + std::to_string(rc) + ")");
  }
}

std::string DumpService(const Item& item) {
  ServiceInfo info = QueryService(Utf8ToAnsi(item.fields[0]));
  if (!info.exists) return item.fields[0] + " = (missing)";
  return item.fields[0] + " = " + ServiceStateName(info.state) + " pid " +
         std::to_string(info.processId);
}

// One start of `service` and the wait for it to run; 0 or why it does not.
DWORD StartOnce(SC_HANDLE service, DWORD timeoutMs, bool again) {
  if (!StartServiceA(service, 0, nullptr)) {
    const DWORD error = GetLastError();
    // A start tried again may find the first one's process running after all.
    if (!(again && error == ERROR_SERVICE_ALREADY_RUNNING)) return error;
  }
  SERVICE_STATUS_PROCESS status = WaitWhile(service, SERVICE_START_PENDING, timeoutMs);
  if (status.dwCurrentState == SERVICE_RUNNING) return 0;
  if (status.dwCurrentState == SERVICE_START_PENDING) return ERROR_SERVICE_REQUEST_TIMEOUT;
  // The service left START_PENDING without running, so its exit code tells why. An exit code of 0
  // must not be passed on, because callers read 0 as success.
  return status.dwWin32ExitCode != 0 ? status.dwWin32ExitCode : ERROR_SERVICE_NOT_ACTIVE;
}

const ItemKind kServiceKind("service", 3, ApplyService, DumpService);

}  // namespace

ServiceBehaviour ParseServiceBehaviour(const std::string& text) {
  ServiceBehaviour b;
  if (text == "normal") return b;
  for (const std::string& word : SplitAtCommas(text)) {
    std::size_t eq = word.find('=');
    // Without '=' `eq` is npos and the key is the whole word, so "start-pending" alone gets an
    // empty value and is refused for lack of a time.
    const std::string key = word.substr(0, eq);
    const std::string value = eq == std::string::npos ? std::string() : word.substr(eq + 1);
    auto milliseconds = [&]() -> DWORD {
      if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos) {
        throw std::runtime_error("'" + key + "' needs a time in milliseconds");
      }
      // Digits too large for an unsigned long make stoul throw std::out_of_range, which is not a
      // std::runtime_error; ApplyService catches std::exception and so reports it too.
      return static_cast<DWORD>(std::stoul(value));
    };
    if (key == "start-pending") {
      b.startPendingMs = milliseconds();
    } else if (key == "stop-pending") {
      // The two flags below are compared with the whole word, so "fail-start=1" is an unknown
      // behaviour. So is "normal" within a list, as it is accepted only as the entire text.
      b.stopPendingMs = milliseconds();
    } else if (word == "fail-start") {
      b.failStart = true;
    } else if (word == "exit-without-stopped") {
      b.exitWithoutStopped = true;
    } else {
      throw std::runtime_error("unknown service behaviour '" + word + "'");
    }
  }
  return b;
}

std::string TestServiceImage() { return SuiteDir() + "\\TestService.exe"; }

// Writes all four values, also those at 0, so nothing of an earlier behaviour remains. It stops at
// the first failure, and the values before that one stay written.
DWORD SetServiceBehaviour(const std::string& name, const ServiceBehaviour& behaviour) {
  const RegPath key = ParseRegPath(ParametersKey(name));
  const std::pair<const char*, DWORD> values[] = {
      {"StartPendingMs", behaviour.startPendingMs},
      {"StopPendingMs", behaviour.stopPendingMs},
      {"FailStart", behaviour.failStart ? 1u : 0u},
      {"ExitWithoutStopped", behaviour.exitWithoutStopped ? 1u : 0u},
  };
  for (const auto& v : values) {
    LONG rc = SetRegDword(key, v.first, v.second);
    if (rc != ERROR_SUCCESS) return static_cast<DWORD>(rc);
  }
  return 0;
}

DWORD InstallService(const std::string& name, const ServiceBehaviour& behaviour,
                     const std::string& image) {
  // In these functions the error code is read before the handles close, since a return value is
  // computed before the destructors run.
  ScHandle manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  if (!manager) return GetLastError();
  // The quotes keep a path with spaces together as one program name.
  const std::string command = "\"" + image + "\"";
  ScHandle service(CreateServiceA(manager.h, name.c_str(), name.c_str(), SERVICE_ALL_ACCESS,
                                  SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                                  SERVICE_ERROR_NORMAL, command.c_str(), nullptr, nullptr, nullptr,
                                  nullptr, nullptr));
  if (!service) {
    DWORD rc = GetLastError();
    // Only an existing service goes on from here. It is stopped before its program is changed,
    // because a process already running would carry on with the old one.
    if (rc != ERROR_SERVICE_EXISTS) return rc;
    rc = StopForcibly(name);
    if (rc != 0) return rc;
    // The holder is empty at this point, so setting the handle directly loses nothing.
    service.h = OpenServiceA(manager.h, name.c_str(), SERVICE_ALL_ACCESS);
    if (!service) return GetLastError();
    if (!ChangeServiceConfigA(service.h, SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                              SERVICE_ERROR_NORMAL, command.c_str(), nullptr, nullptr, nullptr,
                              nullptr, nullptr, name.c_str())) {
      return GetLastError();
    }
  }
  return SetServiceBehaviour(name, behaviour);
}

DWORD StartAndWaitRunning(const std::string& name, DWORD timeoutMs) {
  ScHandle manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager) return GetLastError();
  ScHandle service(OpenServiceA(manager.h, name.c_str(), SERVICE_START | SERVICE_QUERY_STATUS));
  if (!service) return GetLastError();
  // Wine's service manager now and then fails a start with an internal error
  // when the machine is busy; the bench tries again, as an administrator would.
  DWORD rc = StartOnce(service.h, timeoutMs, false);
  // At most 3 starts with 500 ms between them, and only for ERROR_INTERNAL_ERROR; other errors are
  // returned at once. Each start gets the full `timeoutMs` again, so the whole call can take
  // longer than that.
  for (int attempt = 1; rc == ERROR_INTERNAL_ERROR && attempt < kStartAttempts; ++attempt) {
    Sleep(kRetryPauseMs);
    rc = StartOnce(service.h, timeoutMs, true);
  }
  return rc;
}

DWORD StopForcibly(const std::string& name, DWORD timeoutMs) {
  ScHandle manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager) return GetLastError();
  ScHandle service(
      OpenServiceA(manager.h, name.c_str(), SERVICE_STOP | SERVICE_START | SERVICE_QUERY_STATUS));
  if (!service) return GetLastError();
  SERVICE_STATUS_PROCESS status = {};
  if (!QueryProcessStatus(service.h, status)) return GetLastError();
  if (status.dwCurrentState == SERVICE_RUNNING) {
    SERVICE_STATUS ignored;
    ControlService(service.h, SERVICE_CONTROL_STOP, &ignored);
  }
  // Returns at once for a state other than STOP_PENDING. A service found in START_PENDING was sent
  // no stop, so it goes straight on to have its process ended.
  status = WaitWhile(service.h, SERVICE_STOP_PENDING, timeoutMs);
  if (status.dwCurrentState == SERVICE_STOPPED) return 0;

  // Still pending (or running): end its process.
  if (status.dwProcessId != 0) EndProcess(status.dwProcessId);
  // Gives the manager up to 10 polls, 500 ms in all, to notice that the process has gone.
  for (DWORD waited = 0; waited < 500; waited += kPollMs) {
    if (!QueryProcessStatus(service.h, status)) return GetLastError();
    if (status.dwCurrentState == SERVICE_STOPPED) return 0;
    Sleep(kPollMs);
  }

  // Wine's manager goes on showing the pending state of a process that has
  // gone, but lets the service start again: a start that fails at once ends
  // in STOPPED. The behaviour is put back afterwards.
  const RegPath key = ParseRegPath(ParametersKey(name));
  // ExitWithoutStopped has to be 0 here: together with FailStart it would end the process without
  // the STOPPED report that this start is meant to produce. The delay of 0 makes the failure come
  // at once.
  const std::pair<const char*, DWORD> forced[] = {
      {"FailStart", 1}, {"StartPendingMs", 0}, {"ExitWithoutStopped", 0}};
  std::vector<std::optional<RegData>> saved;
  for (const auto& v : forced) {
    // Each old value is read before it is overwritten, and saved[i] belongs to forced[i].
    saved.push_back(ReadRegValue(key, v.first));
    SetRegDword(key, v.first, v.second);
  }
  DWORD rc = 0;
  if (!StartServiceA(service.h, 0, nullptr)) {
    // Kept in `rc` instead of returned, so that the old behaviour is put back after a failure as
    // well.
    rc = GetLastError();
  } else {
    status = WaitWhile(service.h, SERVICE_START_PENDING, timeoutMs);
    if (status.dwCurrentState != SERVICE_STOPPED) rc = ERROR_SERVICE_REQUEST_TIMEOUT;
  }
  for (std::size_t i = 0; i < saved.size(); ++i) {
    if (saved[i]) {
      SetRegValue(key, forced[i].first, saved[i]->type, saved[i]->bytes);
    } else {
      // A value that did not exist before is written as 0, not deleted.
      SetRegDword(key, forced[i].first, 0);
    }
  }
  return rc;
}

void RemoveService(const std::string& name, DWORD timeoutMs) {
  // The result is not looked at: deletion is tried even if the stop failed. StopForcibly has
  // closed its own handles by then, which matters because the manager removes a service only once
  // its last handle is closed.
  StopForcibly(name, timeoutMs);
  ScHandle manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  if (!manager) return;
  ScHandle service(OpenServiceA(manager.h, name.c_str(), DELETE));
  if (service) DeleteService(service.h);
}

ServiceInfo QueryService(const std::string& name) {
  ServiceInfo info;
  ScHandle manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager) return info;
  ScHandle service(OpenServiceA(manager.h, name.c_str(), SERVICE_QUERY_STATUS));
  if (!service) return info;
  SERVICE_STATUS_PROCESS status = {};
  // Set as soon as the service can be opened. If its status then cannot be read, the state stays 0
  // and ServiceStateName shows "unknown(0)".
  info.exists = true;
  if (QueryProcessStatus(service.h, status)) {
    info.state = status.dwCurrentState;
    info.processId = status.dwProcessId;
  }
  return info;
}

std::string ServiceStateName(DWORD state) {
  switch (state) {
    case SERVICE_STOPPED: return "stopped";
    case SERVICE_START_PENDING: return "start-pending";
    case SERVICE_STOP_PENDING: return "stop-pending";
    case SERVICE_RUNNING: return "running";
    case SERVICE_CONTINUE_PENDING: return "continue-pending";
    case SERVICE_PAUSE_PENDING: return "pause-pending";
    case SERVICE_PAUSED: return "paused";
    default: return "unknown(" + std::to_string(state) + ")";
  }
}

}  // namespace testbed
