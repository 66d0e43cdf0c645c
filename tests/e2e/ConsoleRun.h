// Runs a console program of the build as its own process in this prefix, with
// its output and error streams caught.
#pragma once

#include <windows.h>

#include <map>
#include <string>

namespace hstest {

struct ConsoleResult {
  bool ended = false;
  DWORD exitCode = 0;
  std::string out;  // what the program wrote, as bytes
  std::string err;
};

// Runs `exe` with `arguments` in `folder` (which also receives the caught
// streams), with `variables` added to the environment.
ConsoleResult RunConsole(const std::string& exe, const std::string& arguments, const std::string& folder,
                         const std::map<std::string, std::string>& variables = {});

}  // namespace hstest
