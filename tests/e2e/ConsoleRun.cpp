#include "e2e/ConsoleRun.h"

#include "Testbed.h"

namespace hstest {

namespace {

constexpr DWORD kRunLimitMs = 300000;

HANDLE InheritableFile(const std::string& path) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  return CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                     nullptr);
}

}  // namespace

ConsoleResult RunConsole(const std::string& exe, const std::string& arguments, const std::string& folder,
                         const std::map<std::string, std::string>& variables) {
  ConsoleResult result;
  const std::string outPath = folder + "\\stdout.txt", errPath = folder + "\\stderr.txt";
  HANDLE out = InheritableFile(outPath), err = InheritableFile(errPath);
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
  if (started) {
    result.ended = WaitForSingleObject(pi.hProcess, kRunLimitMs) == WAIT_OBJECT_0 &&
                   GetExitCodeProcess(pi.hProcess, &result.exitCode);
    if (!result.ended) TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
  result.out = testbed::ReadFileBytes(outPath).value_or("");
  result.err = testbed::ReadFileBytes(errPath).value_or("");
  return result;
}

}  // namespace hstest
