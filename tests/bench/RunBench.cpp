// Time of the whole default run on the sample server, and of its steps, each
// next to the floor of the same writes made with the platform's own calls
// alone, in the same process and on the same targets.
//
//   hs_run_bench [RUNS]
//
// Installs the sample server (as the fault loop does), then RUNS times
// (default 5): puts the machine back and makes the default run inside this
// process, timing each configuration line by kind, the waits and every
// platform call through the seam, by the kind of line that made it. The floors, each measured
// RUNS times on the lines the run read:
//   DB        the client library loaded once, Winsock started once, one
//             connection; per line one query and one write of the value read
//             with the new name;
//   INI       per line the platform's get, and its set of the value read with
//             the new name;
//   SHORTCUT  COM started once and one shell-link object; per line its load
//             and save;
//   CONF      httpd.conf read whole, written to a new file, flushed, moved
//             over the original;
//   log       the run's entries appended through one open handle.
// Prints medians: each step, its floor and their ratio; the run's own work
// (all but the waits: sleeps, the wait for the launcher's process and the
// service manager's start of each service) against the sum of the floors;
// the whole run against the fixed waits plus that sum, and against all the
// waits plus that sum; and the time spent in each platform call.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/HostSwitchApp.h"
#include "app/HostSwitchDlg.h"
#include "engine/Command.h"
#include "os/Sys.h"
#include "records/RunNote.h"
#include "support/FaultInjection.h"
#include "support/InProcessRun.h"
#include "support/SampleServer.h"
#include "support/SeamTimer.h"
#include "support/TarnLog.h"
#include "support/TestSupport.h"
#include "targets/OperateHGU.h"

namespace {

constexpr char kLineStart[] = "[処理対象] ";
constexpr char kLinesEnd[] = "HostSwitch.ini の処理終了";
constexpr char kOldName[] = "KVSERVER01";  // the sample server's name before the run
constexpr char kClientLibrary[] = "C:\\Program Files\\KORVANI\\Common\\RIVazIV.dll";
constexpr char kStepRun[] = "whole run";
constexpr char kStepWaits[] = "fixed waits";
constexpr char kStepStarts[] = "service starts";
constexpr char kStepLog[] = "log";
constexpr int kDefaultRuns = 5;
constexpr DWORD kValueBufferSize = 4096;

LARGE_INTEGER Now() {
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return t;
}

double Seconds(LARGE_INTEGER from, LARGE_INTEGER to) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

double SecondsOf(const std::function<void()>& step) {
  const LARGE_INTEGER start = Now();
  step();
  return Seconds(start, Now());
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = line.find(',', start);
    fields.push_back(line.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) return fields;
    start = comma + 1;
  }
}

std::string KindOf(const std::string& line) { return Fields(line).front(); }
bool IsDbKind(const std::string& kind) { return kind.compare(0, 2, "DB") == 0; }
bool IsIniKind(const std::string& kind) { return kind.compare(0, 3, "INI") == 0; }

// --- The waits: every Sleep, the wait for the launcher's process, and the
// service manager starting each service -------------------------------------

double g_waitSeconds = 0;
double g_startSeconds = 0;

VOID WINAPI TimedSleep(DWORD ms) {
  const LARGE_INTEGER start = Now();
  ::Sleep(ms);
  g_waitSeconds += Seconds(start, Now());
}

// Only a wait for a process counts: the log's lock is the run's own work.
DWORD WINAPI TimedWait(HANDLE handle, DWORD ms) {
  const LARGE_INTEGER start = Now();
  const DWORD rc = ::WaitForSingleObject(handle, ms);
  if (ms != 0 && GetProcessId(handle) != 0) g_waitSeconds += Seconds(start, Now());
  return rc;
}

// The service manager returns once the service's process has started and
// connected to it: a wait for the service, as the polls after it are.
BOOL WINAPI TimedStartService(SC_HANDLE service, DWORD count, LPCSTR* arguments) {
  const LARGE_INTEGER start = Now();
  const BOOL ok = ::StartServiceA(service, count, arguments);
  g_startSeconds += Seconds(start, Now());
  return ok;
}

// --- Where the run's time goes: every call through the seam, by place -------

constexpr std::size_t kPlacesShown = 25;
constexpr std::size_t kCallsShown = 12;

void PrintPlatformTime(int runs) {
  const std::map<fault::Site, timer::SiteTime> times = timer::Times();
  std::map<fault::Entry, timer::SiteTime> byCall;
  double total = 0;
  std::vector<std::pair<fault::Site, timer::SiteTime>> places(times.begin(), times.end());
  for (const auto& place : places) {
    timer::SiteTime& call = byCall[place.first.entry];
    call.calls += place.second.calls;
    call.seconds += place.second.seconds;
    total += place.second.seconds;
  }
  const auto slowestFirst = [](const auto& a, const auto& b) { return a.second.seconds > b.second.seconds; };
  std::vector<std::pair<fault::Entry, timer::SiteTime>> calls(byCall.begin(), byCall.end());
  std::sort(calls.begin(), calls.end(), slowestFirst);
  std::sort(places.begin(), places.end(), slowestFirst);
  std::printf("time in platform calls through the seam, per run: %.1f ms\n", total * 1e3 / runs);
  for (std::size_t i = 0; i < calls.size() && i < kCallsShown; ++i) {
    std::printf("  %-28s %5lu calls %8.1f ms\n", fault::EntryName(calls[i].first), calls[i].second.calls / runs,
                calls[i].second.seconds * 1e3 / runs);
  }
  std::printf("slowest places, per run (and the time spent since the call before each: the code's own work and calls outside the seam):\n");
  for (std::size_t i = 0; i < places.size() && i < kPlacesShown; ++i) {
    std::printf("  %-60s %5lu calls %8.1f ms %8.1f ms before\n", fault::Describe(places[i].first).c_str(),
                places[i].second.calls / runs, places[i].second.seconds * 1e3 / runs,
                places[i].second.secondsBefore * 1e3 / runs);
  }
  std::map<std::pair<fault::Site, fault::Site>, timer::SiteTime> gaps;
  for (const timer::Gap& gap : timer::LongGaps()) {
    timer::SiteTime& between = gaps[{gap.after, gap.before}];
    ++between.calls;
    between.seconds += gap.seconds;
  }
  std::vector<std::pair<std::pair<fault::Site, fault::Site>, timer::SiteTime>> longest(gaps.begin(), gaps.end());
  std::sort(longest.begin(), longest.end(), slowestFirst);
  std::printf("longest stretches between two calls (a millisecond or more), per run:\n");
  for (std::size_t i = 0; i < longest.size() && i < kPlacesShown / 2; ++i) {
    std::printf("  %5.1f times %8.1f ms  after %s, before %s\n", static_cast<double>(longest[i].second.calls) / runs,
                longest[i].second.seconds * 1e3 / runs, fault::Describe(longest[i].first.first).c_str(),
                fault::Describe(longest[i].first.second).c_str());
  }
}

// --- One run, its lines timed by kind ----------------------------------------

struct RunTimes {
  std::map<std::string, double> seconds;  // by step
  std::vector<std::string> lines;         // the configuration lines, expanded
  std::size_t logBytes = 0;
  std::size_t logEntries = 0;
};

// Hears the entries outside the lines: each line starts with its "[処理対象]"
// entry and ends where the next starts or the lines end.
struct LineClock {
  RunTimes* times;
  std::string kind;
  LARGE_INTEGER start;

  void Close(LARGE_INTEGER at) {
    if (!kind.empty()) times->seconds[kind] += Seconds(start, at);
    timer::TimeUnder("");
    kind.clear();
  }
  static void Hear(void* context, int, const char* message) {
    LineClock& clock = *static_cast<LineClock*>(context);
    const LARGE_INTEGER at = Now();
    const std::string text = message;
    if (text.compare(0, sizeof kLineStart - 1, kLineStart) == 0) {
      clock.Close(at);
      const std::string line = text.substr(sizeof kLineStart - 1);
      clock.times->lines.push_back(line);
      clock.kind = KindOf(line);
      timer::TimeUnder(clock.kind);
      clock.start = at;
    } else if (text == kLinesEnd) {
      clock.Close(at);
    }
  }
};

bool TimedRun(hstest::SampleServer& server, RunTimes& times) {
  server.PutBack();
  const std::size_t logBefore = server.LogText().size();
  LineClock clock{&times, std::string(), {}};
  g_waitSeconds = 0;
  g_startSeconds = 0;
  os::sys.Sleep = TimedSleep;
  os::sys.WaitForSingleObject = TimedWait;
  os::sys.StartServiceA = TimedStartService;
  timer::Install();
  DWORD rc = 0;
  {
    tarnlog::Listen listen(&LineClock::Hear, &clock);
    times.seconds[kStepRun] = SecondsOf([&] { rc = hstest::RunCommandLineInProcess(hstest::SampleServer::kNewName); });
  }
  timer::Remove();
  os::ResetSyscalls();
  times.seconds[kStepWaits] = g_waitSeconds;
  times.seconds[kStepStarts] = g_startSeconds;
  const std::string log = server.LogText();
  times.logBytes = log.size() - std::min(logBefore, log.size());
  for (std::size_t at = logBefore; (at = log.find("\r\n", at)) != std::string::npos; at += 2) ++times.logEntries;
  if (rc != 0) std::fprintf(stderr, "the run failed with 0x%lX\n", static_cast<unsigned long>(rc));
  return rc == 0;
}

// --- Floors --------------------------------------------------------------------

// `value` with the sample server's old name replaced by the new one: the
// floors write what the run writes (a profile writer skips an unchanged value).
std::string Renamed(std::string value) {
  const std::string from = kOldName, to = hstest::SampleServer::kNewName;
  for (std::size_t at = 0; (at = value.find(from, at)) != std::string::npos; at += to.size()) {
    value.replace(at, from.size(), to);
  }
  return value;
}

double DbFloor(const std::vector<std::string>& lines) {
  return SecondsOf([&] {
    HMODULE library = LoadLibraryA(kClientLibrary);
    if (library == nullptr) return;
    auto initialize = reinterpret_cast<HgcInitializeFn>(reinterpret_cast<void*>(GetProcAddress(library, "HgcInitialize")));
    auto query = reinterpret_cast<HgcQueryAppInfoFn>(reinterpret_cast<void*>(GetProcAddress(library, "HgcQueryAppInfo")));
    auto modify = reinterpret_cast<HgcModifyAppInfoFn>(reinterpret_cast<void*>(GetProcAddress(library, "HgcModifyAppInfo")));
    auto release = reinterpret_cast<HgcFreeFn>(reinterpret_cast<void*>(GetProcAddress(library, "HgcFree")));
    auto cleanup = reinterpret_cast<HgcCleanupFn>(reinterpret_cast<void*>(GetProcAddress(library, "HgcCleanup")));
    WSADATA data;
    WSAStartup(MAKEWORD(2, 0), &data);
    initialize();
    for (const std::string& line : lines) {
      const std::vector<std::string> f = Fields(line);
      const int appId = std::atoi(f[1].c_str());
      tagHGCAPPINFO* records = nullptr;
      DWORD count = 0;
      if (query(appId, 1, f[2].c_str(), "", "", &records, &count) != HGC_RESULT_SUCCESS || records == nullptr) continue;
      modify(appId, f[2].c_str(), "", "", nullptr, Renamed(records->szValue).c_str());
      release(records);
    }
    cleanup();
    WSACleanup();
    FreeLibrary(library);
  });
}

double IniFloor(const std::vector<std::string>& lines) {
  return SecondsOf([&] {
    for (const std::string& line : lines) {
      const std::vector<std::string> f = Fields(line);
      char value[kValueBufferSize];
      GetPrivateProfileStringA(f[2].c_str(), f[3].c_str(), "\x01", value, sizeof value, f[1].c_str());
      if (std::string(value) != "\x01") {
        WritePrivateProfileStringA(f[2].c_str(), f[3].c_str(), Renamed(value).c_str(), f[1].c_str());
      }
    }
  });
}

std::wstring Wide(const std::string& text) {
  wchar_t wide[MAX_PATH] = {};
  MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide, MAX_PATH);
  return wide;
}

double ShortcutFloor(const std::vector<std::string>& lines) {
  return SecondsOf([&] {
    CoInitialize(nullptr);
    IShellLinkW* link = nullptr;
    IPersistFile* file = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                   reinterpret_cast<void**>(&link))) &&
        SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
      for (const std::string& line : lines) {
        const std::wstring path = Wide(Fields(line)[1]);
        if (SUCCEEDED(file->Load(path.c_str(), STGM_READWRITE))) file->Save(path.c_str(), TRUE);
      }
    }
    if (file != nullptr) file->Release();
    if (link != nullptr) link->Release();
    CoUninitialize();
  });
}

double ConfFloor(const std::vector<std::string>& lines) {
  return SecondsOf([&] {
    for (const std::string& line : lines) {
      const std::string path = Fields(line)[1];
      HANDLE in = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
      if (in == INVALID_HANDLE_VALUE) continue;
      std::string text(GetFileSize(in, nullptr), '\0');
      DWORD got = 0;
      ReadFile(in, &text[0], static_cast<DWORD>(text.size()), &got, nullptr);
      CloseHandle(in);
      const std::string copy = path + ".floor";
      HANDLE out = CreateFileA(copy.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
      DWORD written = 0;
      WriteFile(out, text.data(), got, &written, nullptr);
      FlushFileBuffers(out);
      CloseHandle(out);
      MoveFileExA(copy.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
    }
  });
}

// The run's log bytes, in entries of the run's average length, through one handle.
double LogFloor(std::size_t entries, std::size_t bytes) {
  if (entries == 0) return 0;
  const std::string entry(bytes / entries, 'x');
  const std::string path = hstest::MakeScratchDir("run-bench-log") + "\\floor.log";
  return SecondsOf([&] {
    HANDLE file = CreateFileA(path.c_str(), FILE_APPEND_DATA | SYNCHRONIZE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    for (std::size_t i = 0; i < entries; ++i) WriteFile(file, entry.data(), static_cast<DWORD>(entry.size()), &written, nullptr);
    CloseHandle(file);
  });
}

std::vector<std::string> LinesOf(const std::vector<std::string>& lines, bool (*wanted)(const std::string&)) {
  std::vector<std::string> chosen;
  for (const std::string& line : lines) {
    if (wanted(KindOf(line))) chosen.push_back(line);
  }
  return chosen;
}

bool IsShortcutKind(const std::string& kind) { return kind == "SHORTCUT"; }
bool IsConfKind(const std::string& kind) { return kind == "CONF"; }

void PrintStep(const char* step, double ours, double floor, const char* goal) {
  std::printf("%-34s %10.1f ms %10.1f ms %8.2fx   %s\n", step, ours * 1e3, floor * 1e3, floor > 0 ? ours / floor : 0.0,
              goal);
}

// True for a call the operation log makes.
bool IsLogPlace(const fault::Site& site) {
  static std::map<const void*, bool> known;
  const auto found = known.find(site.caller);
  if (found != known.end()) return found->second;
  const std::string function = fault::CallerFunction(site);
  return known[site.caller] = function.compare(0, 8, "CTarnLog") == 0 || function == "IsFileAtPath";
}

// Seconds the operation log's platform calls took in the lines of the kinds
// `wanted`, over every run so far.
double LogSecondsOfKinds(const std::vector<std::string>& lines, bool (*wanted)(const std::string&)) {
  std::set<std::string> kinds;
  for (const std::string& line : lines) {
    if (wanted(KindOf(line))) kinds.insert(KindOf(line));
  }
  double sum = 0;
  for (const std::string& kind : kinds) {
    for (const auto& place : timer::Times(kind)) {
      if (IsLogPlace(place.first)) sum += place.second.seconds;
    }
  }
  return sum;
}

// A step, and the same step without the platform calls of its log entries
// (the log has a goal and a floor of its own).
void PrintStepAndLog(const char* step, const std::vector<double>& ours, const std::vector<double>& log,
                     double floor, const char* goal) {
  PrintStep(step, Median(ours), floor, goal);
  std::vector<double> withoutLog;
  for (std::size_t i = 0; i < ours.size() && i < log.size(); ++i) withoutLog.push_back(ours[i] - log[i]);
  std::printf("  %-32s %10.1f ms %10.1f ms %8.2fx   (its log entries: %.1f ms)\n", "without its log entries",
              Median(withoutLog) * 1e3, floor * 1e3, floor > 0 ? Median(withoutLog) / floor : 0.0, Median(log) * 1e3);
}

double SumOfKinds(const std::map<std::string, double>& seconds, bool (*wanted)(const std::string&)) {
  double sum = 0;
  for (const auto& step : seconds) {
    if (step.first != kStepRun && step.first != kStepWaits && step.first != kStepStarts && wanted(step.first)) {
      sum += step.second;
    }
  }
  return sum;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : kDefaultRuns;
  if (GetEnvironmentVariableA("HS_SUITE_DIR", nullptr, 0) == 0) {
    SetEnvironmentVariableA("HS_SUITE_DIR", (hstest::BinDir() + "\\bin\\suite").c_str());
  }
  hstest::SampleServer server;
  server.Install();

  // Each run is followed by its floors, so that both see the same load.
  std::map<std::string, std::vector<double>> samples, floors, logSamples;
  std::map<std::string, double> logSoFar;
  std::vector<std::string> lines, db, ini, shortcuts, conf;
  for (int run = 0; run < runs; ++run) {
    RunTimes times;
    if (!TimedRun(server, times)) return 1;
    samples["DB"].push_back(SumOfKinds(times.seconds, IsDbKind));
    samples["INI"].push_back(SumOfKinds(times.seconds, IsIniKind));
    samples["SHORTCUT"].push_back(SumOfKinds(times.seconds, IsShortcutKind));
    samples["CONF"].push_back(SumOfKinds(times.seconds, IsConfKind));
    samples[kStepRun].push_back(times.seconds[kStepRun]);
    samples[kStepWaits].push_back(times.seconds[kStepWaits]);
    samples[kStepStarts].push_back(times.seconds[kStepStarts]);
    lines = times.lines;
    db = LinesOf(lines, IsDbKind), ini = LinesOf(lines, IsIniKind);
    shortcuts = LinesOf(lines, IsShortcutKind), conf = LinesOf(lines, IsConfKind);
    for (const auto& step : std::map<std::string, bool (*)(const std::string&)>{
             {"DB", IsDbKind}, {"INI", IsIniKind}, {"SHORTCUT", IsShortcutKind}, {"CONF", IsConfKind}}) {
      const double log = LogSecondsOfKinds(lines, step.second);
      logSamples[step.first].push_back(log - logSoFar[step.first]);
      logSoFar[step.first] = log;
    }

    server.PutBack();
    floors["DB"].push_back(DbFloor(db));
    floors["INI"].push_back(IniFloor(ini));
    floors["SHORTCUT"].push_back(ShortcutFloor(shortcuts));
    floors["CONF"].push_back(ConfFloor(conf));
    floors[kStepLog].push_back(LogFloor(times.logEntries, times.logBytes));
  }

  std::printf("medians of %d runs on the sample server; %zu lines\n", runs, lines.size());
  std::printf("%-34s %13s %13s %9s   %s\n", "step", "HostSwitch", "floor", "ratio", "goal");
  char label[64];
  std::snprintf(label, sizeof label, "core database (%zu commands)", db.size());
  PrintStepAndLog(label, samples["DB"], logSamples["DB"], Median(floors["DB"]), "<= 2x");
  std::snprintf(label, sizeof label, "INI (%zu commands)", ini.size());
  PrintStepAndLog(label, samples["INI"], logSamples["INI"], Median(floors["INI"]), "<= 2x");
  std::snprintf(label, sizeof label, "shortcuts (%zu)", shortcuts.size());
  PrintStepAndLog(label, samples["SHORTCUT"], logSamples["SHORTCUT"], Median(floors["SHORTCUT"]), "<= 2x");
  std::snprintf(label, sizeof label, "httpd.conf (%zu)", conf.size());
  PrintStepAndLog(label, samples["CONF"], logSamples["CONF"], Median(floors["CONF"]), "-");

  double floorSum = 0;
  for (const auto& floor : floors) floorSum += Median(floor.second);
  const double run = Median(samples[kStepRun]);
  const double waits = Median(samples[kStepWaits]);
  const double starts = Median(samples[kStepStarts]);
  std::vector<double> ownWork;
  for (std::size_t i = 0; i < samples[kStepRun].size(); ++i) {
    ownWork.push_back(samples[kStepRun][i] - samples[kStepWaits][i] - samples[kStepStarts][i]);
  }
  PrintStep("own work (run less waits, starts)", Median(ownWork), floorSum, "<= 2x");
  std::printf("%-34s %10.1f ms   (sleeps and the wait for the launcher)\n", "fixed waits", waits * 1e3);
  std::printf("%-34s %10.1f ms   (the service manager starting each service)\n", "service starts", starts * 1e3);
  PrintStep("whole run (vs fixed waits + floor)", run, waits + floorSum, "<= 1.25x");
  PrintStep("whole run (vs all waits + floor)", run, waits + starts + floorSum, "");
  PrintPlatformTime(runs);
  return 0;
}
