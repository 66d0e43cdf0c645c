// testbed.exe apply FILE   makes the machine of a description true
// testbed.exe dump FILE    prints what the machine holds for each item
// testbed.exe run [--timeout SECONDS] CMDLINE
//                          runs a program, waits (two minutes unless told),
//                          answers its message boxes with their default
//                          buttons, prints what each said and the program's
//                          full exit code
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "MessageBoxes.h"
#include "Testbed.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: testbed apply|dump FILE | testbed run [--timeout SECONDS] COMMAND-LINE\n");
    return 2;
  }
  const std::string verb = argv[1];
  try {
    if (verb == "apply" || verb == "dump") {
      testbed::Machine machine = testbed::Machine::Load(argv[2]);
      if (verb == "apply") {
        machine.Apply();
      } else {
        for (const std::string& line : machine.Dump()) std::printf("%s\n", line.c_str());
      }
      return 0;
    }
    if (verb == "run") {
      int first = 2;
      DWORD timeoutMs = testbed::kDefaultRunTimeoutMs;
      if (std::string(argv[first]) == "--timeout" && argc > first + 2) {
        timeoutMs = static_cast<DWORD>(std::strtoul(argv[first + 1], nullptr, 10)) * 1000;
        first += 2;
      }
      std::string line;
      for (int i = first; i < argc; ++i) line += (i > first ? " " : "") + std::string(argv[i]);
      const testbed::AnsweredRun run = testbed::RunAnsweringBoxes(line, timeoutMs);
      for (const std::string& box : run.boxes) std::printf("message box: %s\n", box.c_str());
      const auto& code = run.exitCode;
      if (!code) {
        std::printf("exit code: (not started or did not end)\n");
        return 1;
      }
      std::printf("exit code: %lu (0x%08lX)\n", static_cast<unsigned long>(*code),
                  static_cast<unsigned long>(*code));
      return 0;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "testbed: %s\n", e.what());
    return 1;
  }
  std::fprintf(stderr, "testbed: unknown verb %s\n", verb.c_str());
  return 2;
}
