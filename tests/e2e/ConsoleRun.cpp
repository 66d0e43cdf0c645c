/*
 * Runs console programs as child processes whose output and error streams go to files in their
 * working folder, and reads those files back once the wait is over. ConsoleProcess owns the
 * process handle from a successful Start until Finish closes it, or until the destructor kills a
 * process nobody waited for. RunConsole joins Start and Finish for the simple case, and RunCmdIn
 * builds on it.
 */
#include "e2e/ConsoleRun.h"

#include <gtest/gtest.h>

#include "Testbed.h"
#include "support/TestSupport.h"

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

bool StartProcess(std::string commandLine, const std::string& folder, STARTUPINFOA& startup, bool inheritHandles,
                  HANDLE& process, DWORD& processId) {
  PROCESS_INFORMATION pi = {};
  // The by-value parameter gives this call the writable buffer its signature asks for. On success
  // the caller owns the process handle and must close it.
  if (!CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, inheritHandles, 0, nullptr, folder.c_str(), &startup,
                      &pi)) {
    return false;
  }
  CloseHandle(pi.hThread);
  process = pi.hProcess;
  processId = pi.dwProcessId;
  return true;
}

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
  // The child copies this process's environment when it is created, so the variables need to be
  // set only around StartProcess.
  for (const auto& [name, value] : variables) SetEnvironmentVariableA(name.c_str(), value.c_str());
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = out;
  si.hStdError = err;
  const bool started = StartProcess("\"" + exe + "\" " + arguments, folder, si, true, process_, processId_);
  for (const auto& [name, value] : variables) SetEnvironmentVariableA(name.c_str(), nullptr);
  // The child holds its own inherited copies, so closing these does not cut off its output.
  CloseHandle(out);
  CloseHandle(err);
  return started;
}

ConsoleResult ConsoleProcess::Finish() {
  ConsoleResult result;
  if (process_ != nullptr) {
    // On a timeout exitCode stays 0, so callers must check ended before trusting it.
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
  // TerminateProcess returns before the process is gone, hence the wait. The handle stays open, so
  // a later Finish can still read the exit code.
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

ConsoleResult RunCmdIn(const std::string& dir, int& commands, const std::string& arguments) {
  // The counter rises first: with commands at 0, the folder is dir\1.
  const std::string folder = dir + "\\" + std::to_string(++commands);
  CreateDirectoryA(folder.c_str(), nullptr);
  ConsoleResult result = RunConsole(BinDir() + "\\testbin\\HostSwitchCmd.exe", "--lang en " + arguments, folder,
                                    {{"HS_TEST_DIR", dir}});
  EXPECT_TRUE(result.ended) << arguments;
  return result;
}

}  // namespace hstest
