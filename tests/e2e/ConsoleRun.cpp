#include "e2e/ConsoleRun.h"

#include "Testbed.h"

namespace hstest {

namespace {

constexpr DWORD kRunLimitMs = 300000;
constexpr UINT kKilledExitCode = 1;

HANDLE InheritableFile(const std::string& path) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  return CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                     nullptr);
}

}  // namespace

ConsoleProcess::~ConsoleProcess() {
  if (process_ != nullptr) {
    Kill();
    CloseHandle(process_);
  }
}

bool ConsoleProcess::Start(const std::string& exe, const std::string& arguments, const std::string& folder,
                           const std::map<std::string, std::string>& variables) {
  outPath_ = folder + "\\stdout.txt";
  errPath_ = folder + "\\stderr.txt";
  HANDLE out = InheritableFile(outPath_), err = InheritableFile(errPath_);
  for (const auto& [name, value] : variables) SetEnvironmentVariableA(name.c_str(), value.c_str());
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = out;
  si.hStdError = err;
  PROCESS_INFORMATION pi = {};
  std::string line = "\"" + exe + "\" " + arguments;
  const BOOL started =
      CreateProcessA(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, folder.c_str(), &si, &pi);
  for (const auto& [name, value] : variables) SetEnvironmentVariableA(name.c_str(), nullptr);
  CloseHandle(out);
  CloseHandle(err);
  if (!started) return false;
  CloseHandle(pi.hThread);
  process_ = pi.hProcess;
  processId_ = pi.dwProcessId;
  return true;
}

ConsoleResult ConsoleProcess::Finish() {
  ConsoleResult result;
  if (process_ != nullptr) {
    result.ended = WaitForSingleObject(process_, kRunLimitMs) == WAIT_OBJECT_0 &&
                   GetExitCodeProcess(process_, &result.exitCode);
    if (!result.ended) TerminateProcess(process_, kKilledExitCode);
    CloseHandle(process_);
    process_ = nullptr;
  }
  result.out = testbed::ReadFileBytes(outPath_).value_or("");
  result.err = testbed::ReadFileBytes(errPath_).value_or("");
  return result;
}

void ConsoleProcess::Kill() {
  if (process_ == nullptr) return;
  TerminateProcess(process_, kKilledExitCode);
  WaitForSingleObject(process_, kRunLimitMs);
}

ConsoleResult RunConsole(const std::string& exe, const std::string& arguments, const std::string& folder,
                         const std::map<std::string, std::string>& variables) {
  ConsoleProcess process;
  if (!process.Start(exe, arguments, folder, variables)) {
    ConsoleResult notStarted;
    return notStarted;
  }
  return process.Finish();
}

}  // namespace hstest
