// Linked only into the test build of HostSwitch.exe. Before start-up it puts
// recorders into the platform seam, driven by the environment:
//   HS_TEST_DIR     folder for the records: messages.txt gets one line per
//                   message box ("flags|caption|text", line breaks as \n),
//                   restart.txt one line per restart request.
//   HS_TEST_ANSWER  what every message box answers (default IDOK / IDNO).
//   HS_TEST_FAIL    "Name=code[,Name=code]": that seam entry fails with code
//                   (SetEnvironmentVariableA, GetEnvironmentVariableA,
//                   CreateFileA), or "OpenSCManagerA": the export is hidden,
//                   or "WriteFile=code": a write fails with code while the
//                   file written is named in HS_TEST_DIR\failing-writes.txt
//                   (one path a line; the test writes it while the run goes
//                   on, as a disk that fills up half-way).
//   HS_TEST_FAIL_AT "N=code": the Nth platform call that can fail fails with code.
//   HS_TEST_KILL_AT "N": the process ends at once (exit code 99, as if killed)
//                   in place of its Nth platform call that can fail.
//   HS_TEST_COUNT   a file that gets, at the end, the number of platform calls
//                   that can fail the run made.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "os/Sys.h"
#include "support/FaultInjection.h"
#include "support/Framework.h"

namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

void Append(const char* file, const std::string& line) {
  const std::string dir = Env("HS_TEST_DIR");
  if (dir.empty()) return;
  FILE* f = std::fopen((dir + "\\" + file).c_str(), "ab");
  if (f == nullptr) return;
  std::fwrite(line.data(), 1, line.size(), f);
  std::fputc('\n', f);
  std::fclose(f);
}

std::string Escape(const char* text) {
  std::string out;
  for (const char* p = text; p != nullptr && *p; ++p) out += *p == '\n' ? std::string("\\n") : std::string(1, *p);
  return out;
}

int WINAPI RecordMessageBox(HWND, LPCSTR text, LPCSTR caption, UINT flags) {
  Append("messages.txt", std::to_string(flags) + "|" + Escape(caption) + "|" + Escape(text));
  const std::string answer = Env("HS_TEST_ANSWER");
  if (!answer.empty()) return std::atoi(answer.c_str());
  return (flags & MB_YESNO) ? IDNO : IDOK;
}

BOOL WINAPI RecordRestart(UINT flags, DWORD reason) {
  Append("restart.txt", "ExitWindowsEx " + std::to_string(flags));
  return TRUE;
}

DWORD g_failSetEnv = 0;
BOOL WINAPI FailingSetEnvironmentVariable(LPCSTR, LPCSTR) {
  SetLastError(g_failSetEnv);
  return FALSE;
}

DWORD g_failGetEnv = 0;
DWORD WINAPI FailingGetEnvironmentVariable(LPCSTR, LPSTR, DWORD) {
  SetLastError(g_failGetEnv);
  return 0;
}

DWORD g_failCreateFile = 0;
HANDLE WINAPI FailingCreateFile(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE) {
  SetLastError(g_failCreateFile);
  return INVALID_HANDLE_VALUE;
}

// Writes that fail while their file is listed in the test's file of failing
// writes.
DWORD g_failWrite = 0;
decltype(os::sys.WriteFile) g_realWriteFile = nullptr;

bool SamePath(std::string a, std::string b) {
  for (std::string* s : {&a, &b}) {
    if (s->compare(0, 4, "\\\\?\\") == 0) s->erase(0, 4);
  }
  return lstrcmpiA(a.c_str(), b.c_str()) == 0;
}

bool WriteIsListedToFail(HANDLE file) {
  FILE* list = std::fopen((Env("HS_TEST_DIR") + "\\failing-writes.txt").c_str(), "rb");
  if (list == nullptr) return false;
  char name[MAX_PATH * 2] = {};
  const DWORD length = GetFinalPathNameByHandleA(file, name, sizeof name, FILE_NAME_NORMALIZED);
  bool listed = false;
  char line[MAX_PATH * 2];
  while (!listed && length != 0 && length < sizeof name && std::fgets(line, sizeof line, list) != nullptr) {
    std::string path = line;
    while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
    listed = !path.empty() && SamePath(name, path);
  }
  std::fclose(list);
  return listed;
}

BOOL WINAPI SometimesFailingWriteFile(HANDLE file, LPCVOID data, DWORD size, LPDWORD written, LPOVERLAPPED overlapped) {
  if (WriteIsListedToFail(file)) {
    SetLastError(g_failWrite);
    return FALSE;
  }
  return g_realWriteFile(file, data, size, written, overlapped);
}

// Hides one export from the program, as on a system that lacks it.
std::string g_hiddenExport;
FARPROC WINAPI HidingGetProcAddress(HMODULE module, LPCSTR name) {
  if (reinterpret_cast<ULONG_PTR>(name) > 0xFFFF && g_hiddenExport == name) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return GetProcAddress(module, name);
}

void ApplyFailures(const std::string& spec) {
  std::size_t start = 0;
  while (start < spec.size()) {
    std::size_t comma = spec.find(',', start);
    std::string item = spec.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    start = comma == std::string::npos ? spec.size() : comma + 1;
    std::size_t eq = item.find('=');
    std::string name = item.substr(0, eq);
    DWORD code = eq == std::string::npos ? 1 : std::strtoul(item.c_str() + eq + 1, nullptr, 0);
    if (name == "SetEnvironmentVariableA") {
      g_failSetEnv = code;
      os::sys.SetEnvironmentVariableA = FailingSetEnvironmentVariable;
    } else if (name == "CreateFileA") {
      g_failCreateFile = code;
      os::sys.CreateFileA = FailingCreateFile;
    } else if (name == "OpenSCManagerA") {
      // No service manager to open: the administrator check fails.
      g_hiddenExport = name;
      os::sys.GetProcAddress = HidingGetProcAddress;
    } else if (name == "WriteFile") {
      g_failWrite = code;
      g_realWriteFile = os::sys.WriteFile;
      os::sys.WriteFile = SometimesFailingWriteFile;
    } else if (name == "GetEnvironmentVariableA") {
      g_failGetEnv = code;
      os::sys.GetEnvironmentVariableA = FailingGetEnvironmentVariable;
    }
  }
}

constexpr UINT kKilledExitCode = 99;

void WriteCallCount() {
  FILE* f = std::fopen(Env("HS_TEST_COUNT").c_str(), "wb");
  if (f == nullptr) return;
  std::fprintf(f, "%lu\n", fault::CallCount());
  std::fclose(f);
}

void PlanFaults() {
  const std::string failAt = Env("HS_TEST_FAIL_AT");
  const std::string killAt = Env("HS_TEST_KILL_AT");
  const std::string countFile = Env("HS_TEST_COUNT");
  if (failAt.empty() && killAt.empty() && countFile.empty()) return;
  fault::Install();
  if (!countFile.empty()) std::atexit(WriteCallCount);
  if (failAt.empty() && killAt.empty()) return;
  if (!failAt.empty()) {
    const std::size_t eq = failAt.find('=');
    const DWORD code = eq == std::string::npos ? ERROR_GEN_FAILURE : std::strtoul(failAt.c_str() + eq + 1, nullptr, 0);
    fault::FailNth(std::strtoul(failAt.c_str(), nullptr, 10), code);
  } else {
    fault::OnNth(std::strtoul(killAt.c_str(), nullptr, 10),
                 [] { TerminateProcess(GetCurrentProcess(), kKilledExitCode); });
  }
}

void Install() {
  os::sys.MessageBoxA = RecordMessageBox;
  os::sys.ExitWindowsEx = RecordRestart;
  ApplyFailures(Env("HS_TEST_FAIL"));
  PlanFaults();
}

struct Registrar {
  Registrar() { g_beforeStartHook = Install; }
} g_registrar;

}  // namespace
