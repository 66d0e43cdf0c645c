// Stand-in for the suite's remote-update launcher.
//
//   ZephLch.exe -remove    stops the old remote-update agent
//   ZephLch.exe -install   starts it again
//
// Each call appends its argument as one line to "ZephLch.calls.txt" beside
// the program, so tests can read the calls in order. "ZephLch.ini" beside it
// can make it slow or fail:
//   [Behaviour]
//   DelayMs=<milliseconds to wait before ending>
//   ExitCode=<exit code>
// Any other argument, or none, ends with exit code 87 and is recorded too.
#include <windows.h>

#include <string>

#include "StandIn.h"

namespace {

std::string Beside(const char* name) {
  char module[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, module, MAX_PATH);
  std::string path = module;
  return path.substr(0, path.find_last_of('\\') + 1) + name;
}

void Record(const std::string& line) { standin::AppendLine(Beside("ZephLch.calls.txt"), line); }

}  // namespace

int main(int argc, char** argv) {
  const std::string argument = argc == 2 ? argv[1] : "";
  Record(argc == 2 ? argument : "(" + std::to_string(argc - 1) + " arguments)");
  const std::string ini = Beside("ZephLch.ini");
  const UINT delay = GetPrivateProfileIntA("Behaviour", "DelayMs", 0, ini.c_str());
  if (delay > 0) Sleep(delay);
  if (argument != "-remove" && argument != "-install") return ERROR_INVALID_PARAMETER;
  return static_cast<int>(GetPrivateProfileIntA("Behaviour", "ExitCode", 0, ini.c_str()));
}
