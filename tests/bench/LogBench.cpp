// Entries per second of the operation log, next to its floor: the same bytes
// appended through one open handle.
//
//   hs_log_bench [ENTRIES] [PROCESSES] [RUNS]
//
// Writes ENTRIES (default 5000) information lines from this process and the
// floor, RUNS times each (default 5), and prints the medians and their ratio;
// then times the platform calls of one entry alone, and writes the same number
// spread over PROCESSES (default 4) writer processes started at once
// (hs_log_writer beside this program). Each run is on a fresh file in the
// temporary folder.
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

// The platform calls of one entry, each kind timed alone (microseconds per entry).
void Parts(const std::string& log, int entries) {
  LARGE_INTEGER a, b;
  QueryPerformanceCounter(&a);
  for (int i = 0; i < entries; ++i) {
    HANDLE mutex = CreateMutexA(nullptr, FALSE, "hs_log_bench_parts.log");
    WaitForSingleObject(mutex, 10000);
    ReleaseMutex(mutex);
    CloseHandle(mutex);
  }
  QueryPerformanceCounter(&b);
  std::printf("  lock create/wait/release/close: %.1f us\n", Seconds(a, b) * 1e6 / entries);
  QueryPerformanceCounter(&a);
  for (int i = 0; i < entries; ++i) {
    HANDLE file = CreateFileA(log.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    GetFileSize(file, nullptr);
    CloseHandle(file);
  }
  QueryPerformanceCounter(&b);
  std::printf("  size probe open/size/close:     %.1f us\n", Seconds(a, b) * 1e6 / entries);
  const char line[] =
      "2024/03/05 07:08:09:045\t..\tLogBench.cpp\t1\t1c\tbench entry with a value\r\n";
  QueryPerformanceCounter(&a);
  for (int i = 0; i < entries; ++i) {
    HANDLE file = CreateFileA(log.c_str(), FILE_APPEND_DATA | SYNCHRONIZE, FILE_SHARE_READ, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    WriteFile(file, line, sizeof line - 1, &written, nullptr);
    CloseHandle(file);
  }
  QueryPerformanceCounter(&b);
  std::printf("  append open/write/close:        %.1f us\n", Seconds(a, b) * 1e6 / entries);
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
