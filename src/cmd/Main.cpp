#include <windows.h>

#include <string>
#include <vector>

#include "cmd/Program.h"
#include "support/Framework.h"

// Arguments are taken as typed: no wildcard expansion by the C run-time.
int _dowildcard = 0;

int main(int argc, char** argv) {
  if (g_beforeStartHook != nullptr) g_beforeStartHook();
  const std::vector<std::string> args(argv + 1, argv + argc);
  cmd::ConsoleOutput output;
  return cmd::RunProgram(args, output, GetModuleHandleA(nullptr));
}
