// A second process for the operation log's tests and benchmark.
//
//   hs_log_writer write LOG COUNT TAG GO [SIZEKB]
//       starts the log at LOG (size limit SIZEKB, default 4096), waits for the
//       named event GO (when not "-"), then writes COUNT information lines
//       "TAG <n> <filler>" of varying length, Japanese text included.
//   hold NAME READY MS [FILE]
//       takes the named mutex NAME, signals the named event READY, keeps the
//       mutex for MS milliseconds, appends the line "released" to FILE (when
//       given, sharing it with the log's writers, which keep it open),
//       releases the mutex and ends.
//   abandon NAME READY
//       takes the named mutex NAME, signals READY and ends without releasing it.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "support/TarnLog.h"

namespace {

void Signal(const char* name) {
  HANDLE event = OpenEventA(EVENT_MODIFY_STATE, FALSE, name);
  if (event == nullptr) return;
  SetEvent(event);
  CloseHandle(event);
}

int Write(const char* log, int count, const char* tag, const char* go, int sizeKb) {
  TARN_LOG.Start(log, sizeKb);
  if (std::strcmp(go, "-") != 0) {
    HANDLE event = OpenEventA(SYNCHRONIZE, FALSE, go);
    if (event == nullptr) return 3;
    WaitForSingleObject(event, 60000);
    CloseHandle(event);
  }
  for (int i = 0; i < count; ++i) {
    // 0 to 40 repetitions of "あいう-" (7 bytes each).
    std::string filler;
    for (int k = 0; k < i % 41; ++k) filler += "あいう-";
    LOG_INFO("%s %d %s", tag, i, filler.c_str());
  }
  return 0;
}

void AppendLine(const char* path, const char* line) {
  HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, line, static_cast<DWORD>(std::strlen(line)), &written, nullptr);
  CloseHandle(file);
}

int Hold(const char* name, const char* ready, DWORD ms, bool release, const char* file) {
  HANDLE mutex = CreateMutexA(nullptr, FALSE, name);
  if (mutex == nullptr) return 3;
  if (WaitForSingleObject(mutex, 60000) != WAIT_OBJECT_0) return 4;
  Signal(ready);
  if (!release) ExitProcess(0);
  Sleep(ms);
  if (file != nullptr) AppendLine(file, "released\r\n");
  ReleaseMutex(mutex);
  CloseHandle(mutex);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  constexpr int kDefaultSizeKb = 4096;
  if (mode == "write" && (argc == 6 || argc == 7)) {
    return Write(argv[2], std::atoi(argv[3]), argv[4], argv[5], argc == 7 ? std::atoi(argv[6]) : kDefaultSizeKb);
  }
  if (mode == "hold" && (argc == 5 || argc == 6)) {
    return Hold(argv[2], argv[3], std::strtoul(argv[4], nullptr, 10), true,
                argc == 6 ? argv[5] : nullptr);
  }
  if (mode == "abandon" && argc == 4) return Hold(argv[2], argv[3], 0, false, nullptr);
  return 2;
}
