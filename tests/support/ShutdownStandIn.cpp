// Stands in for the system's shutdown.exe in the roll-out tests, copied over
// %SystemRoot%\System32\shutdown.exe of a test machine: it restarts nothing,
// but appends one line to the file that HS_SHUTDOWN_CALLS names:
//
//   <its command line> | <what the file HS_SHUTDOWN_SEES names held then>
//
// (the file's lines joined by ';', or "(none)" when it is not there), so that
// a test sees both that a restart was asked for and what the PC's record said
// at that moment.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

constexpr DWORD kPathRoom = 32768;

std::string Variable(const char* name) {
  std::string value(kPathRoom, '\0');
  const DWORD length = GetEnvironmentVariableA(name, &value[0], kPathRoom);
  value.resize(length < kPathRoom ? length : 0);
  return value;
}

std::string LinesOf(const std::string& path) {
  FILE* file = path.empty() ? nullptr : std::fopen(path.c_str(), "rb");
  if (file == nullptr) return "(none)";
  std::string lines;
  for (int c; (c = std::fgetc(file)) != EOF;) {
    if (c == '\r') continue;
    lines += c == '\n' ? ';' : static_cast<char>(c);
  }
  std::fclose(file);
  return lines;
}

}  // namespace

int main() {
  const std::string calls = Variable("HS_SHUTDOWN_CALLS");
  FILE* file = calls.empty() ? nullptr : std::fopen(calls.c_str(), "ab");
  if (file == nullptr) return 1;
  std::fprintf(file, "%s | %s\r\n", GetCommandLineA(), LinesOf(Variable("HS_SHUTDOWN_SEES")).c_str());
  std::fclose(file);
  return 0;
}
