// Runs a console program of the build as its own process in this prefix, with
// its output and error streams caught.
#pragma once

#include <windows.h>

#include <map>
#include <string>

#include "support/NoCopy.h"

namespace hstest {

// Starts `commandLine` in `folder` with `startup` (its handles inherited when
// `inheritHandles`): the process's handle and id, or false.
bool StartProcess(std::string commandLine, const std::string& folder, STARTUPINFOA& startup, bool inheritHandles,
                  HANDLE& process, DWORD& processId);

// What HostSwitchCmd ends with.
constexpr DWORD kDone = 0, kFailed = 1, kBadUsage = 2, kNothingToDo = 3, kConflicts = 4;

struct ConsoleResult {
  bool ended = false;
  DWORD exitCode = 0;
  std::string out;  // what the program wrote, as bytes
  std::string err;
};

// A console program started and not yet waited for.
class ConsoleProcess : NoCopy {
 public:
  ConsoleProcess() = default;
  ~ConsoleProcess();

  // Starts `exe` with `arguments` in `folder` (which also receives the caught
  // streams), with `variables` added to the environment; false when it
  // cannot be started.
  bool Start(const std::string& exe, const std::string& arguments, const std::string& folder,
             const std::map<std::string, std::string>& variables = {});
  DWORD Id() const { return processId_; }
  // Waits for its end (its process is ended after five minutes) and reads
  // the caught streams.
  ConsoleResult Finish();
  // Ends its process at once, as a kill would.
  void Kill();

 private:
  HANDLE process_ = nullptr;
  DWORD processId_ = 0;
  std::string outPath_, errPath_;
};

// Runs `exe` with `arguments` in `folder` (which also receives the caught
// streams), with `variables` added to the environment.
ConsoleResult RunConsole(const std::string& exe, const std::string& arguments, const std::string& folder,
                         const std::map<std::string, std::string>& variables = {});

// The test build of HostSwitchCmd run in English (whatever the display
// language: the checks read its words) with HS_TEST_DIR set to `dir`, each
// command in a new folder below `dir` numbered by `commands`: a service the
// run starts may keep the streams of the command that started it open.
ConsoleResult RunCmdIn(const std::string& dir, int& commands, const std::string& arguments);

}  // namespace hstest
