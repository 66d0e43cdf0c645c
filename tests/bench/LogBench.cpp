// Entries per second of the operation log, next to its floor: the same bytes
// appended through one open handle.
//
//   hs_log_bench [ENTRIES] [PROCESSES] [RUNS]
//
// Writes ENTRIES (default 5000) information lines from this process and the
// floor, RUNS times each (default 5), and prints the medians and their ratio;
// then times the platform calls of one entry without the log's own code, and
// writes the same number spread over PROCESSES (default 4) writer processes
// started at once (hs_log_writer beside this program). Each run is on a fresh
// file in the temporary folder.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/TarnLog.h"

namespace {

double Seconds(LARGE_INTEGER from, LARGE_INTEGER to) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

std::string Folder() {
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  std::string dir = std::string(temp) + "hs_log_bench";
  CreateDirectoryA(dir.c_str(), nullptr);
  return dir;
}

std::string ProgramFolder() {
  char module[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, module, MAX_PATH);
  std::string path(module, n);
  return path.substr(0, path.find_last_of('\\') + 1);
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

const char kEntryLine[] = "2024/03/05 07:08:09:045\t..\tLogBench.cpp\t50\t1c\t[現在値] bench entry 1234 with a value of "
                          "ordinary length: C:\\KORVANI\\Common\r\n";

double OneProcess(const std::string& log, int entries) {
  DeleteFileA(log.c_str());
  tarnlog::ResetForTests();
  TARN_LOG.Start(log.c_str(), 4096);
  LARGE_INTEGER from, to;
  QueryPerformanceCounter(&from);
  for (int i = 0; i < entries; ++i) {
    LOG_INFO("[現在値] bench entry %d with a value of ordinary length: C:\\KORVANI\\Common", i);
  }
  QueryPerformanceCounter(&to);
  return Seconds(from, to);
}

// The floor: an entry's bytes appended through one handle kept open.
double Floor(const std::string& log, int entries) {
  DeleteFileA(log.c_str());
  LARGE_INTEGER from, to;
  QueryPerformanceCounter(&from);
  HANDLE file = CreateFileA(log.c_str(), FILE_APPEND_DATA | SYNCHRONIZE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  for (int i = 0; i < entries; ++i) {
    DWORD written = 0;
    WriteFile(file, kEntryLine, sizeof kEntryLine - 1, &written, nullptr);
  }
  CloseHandle(file);
  QueryPerformanceCounter(&to);
  return Seconds(from, to);
}

// The calls of an entry's path check: is the open file still the file at the
// path, and how large is it.
void CheckFileAtPath(const std::string& log, HANDLE file) {
  WIN32_FILE_ATTRIBUTE_DATA atPath = {};
  GetFileAttributesExA(log.c_str(), GetFileExInfoStandard, &atPath);
  DWORD high = 0;
  GetFileSize(file, &high);
  FILETIME written = {};
  GetFileTime(file, nullptr, nullptr, &written);
}

void Append(HANDLE file) {
  DWORD written = 0;
  WriteFile(file, kEntryLine, sizeof kEntryLine - 1, &written, nullptr);
}

// Microseconds per round of `step`, run `entries` times.
template <typename Step>
double MicrosecondsEach(int entries, Step step) {
  LARGE_INTEGER a, b;
  QueryPerformanceCounter(&a);
  for (int i = 0; i < entries; ++i) step();
  QueryPerformanceCounter(&b);
  return Seconds(a, b) * 1e6 / entries;
}

// The platform calls one entry makes, each kind timed alone and then all in
// their order, without the log's own code: the kept cross-process lock taken
// and given back, the check that the open file is still the file at the path
// (and under the size limit), and the append through the open handle. The
// calls in their order bound the entries per second any writer that keeps the
// lock and the path check can reach on this machine.
void Parts(const std::string& log, int entries) {
  HANDLE mutex = CreateMutexA(nullptr, FALSE, "hs_log_bench_parts.log");
  HANDLE file = CreateFileA(log.c_str(), FILE_APPEND_DATA | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  const double lock = MicrosecondsEach(entries, [&] {
    WaitForSingleObject(mutex, 10000);
    ReleaseMutex(mutex);
  });
  const double check = MicrosecondsEach(entries, [&] { CheckFileAtPath(log, file); });
  const double append = MicrosecondsEach(entries, [&] { Append(file); });
  const double all = MicrosecondsEach(entries, [&] {
    WaitForSingleObject(mutex, 10000);
    CheckFileAtPath(log, file);
    Append(file);
    ReleaseMutex(mutex);
  });
  CloseHandle(file);
  CloseHandle(mutex);
  std::printf("  lock wait/release (kept handle):            %6.1f us\n", lock);
  std::printf("  file at the path (attributes, size, time):  %6.1f us\n", check);
  std::printf("  append through the open handle:             %6.1f us\n", append);
  std::printf("  all of them in an entry's order:            %6.1f us = at most %.0f entries/s on this machine\n", all,
              1e6 / all);
}

// Seconds from the start signal until the last writer ended; negative on failure.
double ManyProcesses(const std::string& log, int entries, int processes) {
  DeleteFileA(log.c_str());
  const char goName[] = "hs_log_bench_go";
  HANDLE go = CreateEventA(nullptr, TRUE, FALSE, goName);
  std::vector<HANDLE> children;
  for (int p = 0; p < processes; ++p) {
    std::string line = "\"" + ProgramFolder() + "hs_log_writer.exe\" write \"" + log + "\" " +
                       std::to_string(entries / processes) + " w" + std::to_string(p) + " " +
                       goName;
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &pi)) {
      return -1;
    }
    CloseHandle(pi.hThread);
    children.push_back(pi.hProcess);
  }
  Sleep(2000);  // let every writer reach the start signal
  LARGE_INTEGER from, to;
  QueryPerformanceCounter(&from);
  SetEvent(go);
  WaitForMultipleObjects(static_cast<DWORD>(children.size()), children.data(), TRUE, INFINITE);
  QueryPerformanceCounter(&to);
  for (HANDLE h : children) CloseHandle(h);
  CloseHandle(go);
  return Seconds(from, to);
}

}  // namespace

int main(int argc, char** argv) {
  const int entries = argc > 1 ? std::atoi(argv[1]) : 5000;
  const int processes = argc > 2 ? std::atoi(argv[2]) : 4;
  const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
  const std::string dir = Folder();

  std::vector<double> ours, floors;
  for (int run = 0; run < runs; ++run) {
    ours.push_back(OneProcess(dir + "\\one.log", entries));
    floors.push_back(Floor(dir + "\\floor.log", entries));
  }
  const double one = Median(ours), floor = Median(floors);
  std::printf("log entry (median of %d runs of %d): %.1f us = %.0f entries/s; floor (one open handle) %.1f us; "
              "ratio %.1fx   goal >= 20000 entries/s\n",
              runs, entries, one * 1e6 / entries, entries / one, floor * 1e6 / entries, one / floor);

  Parts(dir + "\\parts.log", entries);

  double many = ManyProcesses(dir + "\\many.log", entries, processes);
  if (many < 0) {
    std::printf("could not start the writer processes\n");
    return 1;
  }
  const int written = entries / processes * processes;
  std::printf("%d processes:   %d entries in %.3f s = %.0f entries/s (including process exit)\n",
              processes, written, many, written / many);
  return 0;
}
