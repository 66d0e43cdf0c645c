// Runs a console program of the build as its own process in this prefix, with
// its output and error streams caught.
#pragma once

#include <windows.h>

#include <map>
#include <string>

#include "support/NoCopy.h"

namespace hstest {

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

}  // namespace hstest
