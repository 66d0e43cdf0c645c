// Time of the "CONF" rewrite of ServerName in httpd.conf files of 10 KB, 1 MB
// and 100 MB, next to `sed -i` doing the same rewrite on a copy of the same
// file in the same run; or the peak memory of one rewrite.
//
//   hs_httpd_bench SHELL [--runs N] [SIZE...]
//   hs_httpd_bench --memory SIZE
//
// SHELL is the Windows path of the build machine's sh (a Z: path under Wine);
// it runs sed and times it. SIZE in bytes, by default 10240,
// 1048576 and 104857600. Every file is a repeated block of a typical
// httpd.conf with one top-level ServerName line near its start and one inside
// a VirtualHost section. Prints one line per size: the medians of N runs
// (default 3) of both, their ratio, and HostSwitch's time per MB (the same for
// every size when the rewrite is linear). With --memory: how far the rewrite
// raised the process's peak working set above what it used before, in MB.
#include <windows.h>

#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "CoreDb.h"
#include "Shortcuts.h"
#include "Testbed.h"
#include "engine/Command.h"
#include "support/TarnLog.h"
#include "support/TestSupport.h"

namespace {

double Seconds(LARGE_INTEGER from, LARGE_INTEGER to) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

LARGE_INTEGER Now() {
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return t;
}

const char kHead[] =
    "# Apache configuration of the suite's web pages\n"
    "ServerRoot \"C:/Apache\"\n"
    "Listen 80\n"
    "ServerName OLDSV:80\n"
    "<VirtualHost *:8080>\n"
    "    ServerName inner.example:8080\n"
    "    DocumentRoot \"C:/Apache/htdocs2\"\n"
    "</VirtualHost>\n";

const char kBlock[] =
    "#\n"
    "# LoadModule foo_module modules/mod_foo.so\n"
    "LoadModule alias_module modules/mod_alias.so\n"
    "LoadModule dir_module modules/mod_dir.so\n"
    "<IfModule dir_module>\n"
    "    DirectoryIndex index.html index.php\n"
    "</IfModule>\n"
    "<Directory \"C:/Apache/htdocs\">\n"
    "    Options Indexes FollowSymLinks\n"
    "    AllowOverride None\n"
    "    Require all granted\n"
    "</Directory>\n"
    "ErrorLog \"logs/error.log\"\n"
    "LogLevel warn\n"
    "Alias /kcnote \"C:/KORVANI/kcnote\"\n";

// Writes the file in blocks, so that the bench's own memory stays small.
bool WriteText(const std::string& path, std::size_t size) {
  constexpr std::size_t kChunk = 1 << 20;
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  std::string chunk = kHead;
  std::size_t total = 0;
  bool ok = true;
  while (ok && total < size) {
    while (chunk.size() < kChunk && total + chunk.size() < size) chunk += kBlock;
    DWORD written = 0;
    ok = WriteFile(file, chunk.data(), static_cast<DWORD>(chunk.size()), &written, nullptr) && written == chunk.size();
    total += chunk.size();
    chunk.clear();
  }
  CloseHandle(file);
  return ok;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Seconds of one "CONF" rewrite of `path`; negative on failure.
double RewriteSeconds(const std::string& path) {
  CCommand command;
  command.SetServerName("NEWSV");
  if (command.ReadMachineFacts() != 0) return -1;
  CStringArray fields = {"CONF", path, "ServerName", "0", "\":\"", "0"};
  LARGE_INTEGER start = Now();
  const DWORD rc = command.ChangeConf(fields);
  const double seconds = Seconds(start, Now());
  if (rc != 0) {
    std::fprintf(stderr, "ChangeConf failed with %lu\n", rc);
    return -1;
  }
  return seconds;
}

// Seconds of `sed -i` on `path`, timed by the shell itself so that starting it
// from here does not count; negative on failure.
double SedSeconds(const std::string& shell, const std::string& path) {
  const std::string script =
      "s=$(date +%s%N); sed -i 's/^[ \t]*[Ss][Ee][Rr][Vv][Ee][Rr][Nn][Aa][Mm][Ee][ \t].*/"
      "ServerName NEWSV:80/' '" +
      testbed::UnixPath(path) + "'; e=$(date +%s%N); echo $((e - s))";
  auto output = testbed::RunInUnixShell(shell, script, 600000);
  const double seconds = output ? std::strtod(output->c_str(), nullptr) / 1e9 : 0;
  if (!output || seconds <= 0) {
    std::fprintf(stderr, "sed failed: %s\n", output ? output->c_str() : "(not started)");
    return -1;
  }
  return seconds;
}

// The process's memory in use (its working set), or the most it ever used.
std::size_t MemoryInUse(bool peak) {
  PROCESS_MEMORY_COUNTERS counters = {};
  counters.cb = sizeof counters;
  GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
  return peak ? counters.PeakWorkingSetSize : counters.WorkingSetSize;
}

int PeakMemory(const std::string& dir, std::size_t size) {
  const std::string path = dir + "\\httpd.conf";
  if (!WriteText(path, size)) return 1;
  const std::size_t before = MemoryInUse(false);
  if (RewriteSeconds(path) < 0) return 1;
  std::printf("httpd.conf rewrite of %zu bytes: peak memory %.1f MB above the start\n", size,
              static_cast<double>(MemoryInUse(true) - before) / 1048576.0);
  DeleteFileA(path.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = hstest::MakeScratchDir("httpd-bench");
  tarnlog::ResetForTests();
  TARN_LOG.Start((dir + "\\operation.log").c_str(), 4096);
  const hstest::InstalledWebServer webServer;
  if (argc == 3 && std::strcmp(argv[1], "--memory") == 0) return PeakMemory(dir, std::strtoull(argv[2], nullptr, 10));
  if (argc < 2) {
    std::fprintf(stderr, "usage: hs_httpd_bench SHELL [--runs N] [SIZE...] | --memory SIZE\n");
    return 2;
  }
  const std::string shell = argv[1];
  int runs = 3;
  std::vector<std::size_t> sizes;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else {
      sizes.push_back(std::strtoull(argv[i], nullptr, 10));
    }
  }
  if (sizes.empty()) sizes = {10240, 1048576, 104857600};

  std::printf("%12s %14s %12s %8s %12s   goal <= 2x sed at 100 MB, s/MB constant\n", "bytes", "HostSwitch s",
              "sed -i s", "ratio", "s per MB");
  const std::string ours = dir + "\\httpd.conf";
  const std::string theirs = dir + "\\httpd-sed.conf";
  for (std::size_t size : sizes) {
    std::vector<double> oursSeconds, sedSeconds;
    for (int run = 0; run < runs; ++run) {
      if (!WriteText(ours, size) || !WriteText(theirs, size)) return 1;
      oursSeconds.push_back(RewriteSeconds(ours));
      sedSeconds.push_back(SedSeconds(shell, theirs));
      if (oursSeconds.back() < 0 || sedSeconds.back() < 0) return 1;
    }
    const std::string sedResult = testbed::ReadFileBytes(theirs).value_or("");
    const std::string oursResult = testbed::ReadFileBytes(ours).value_or("");
    if (sedResult.find("\nServerName NEWSV:80\n") == std::string::npos ||
        oursResult.find("\r\nServerName NEWSV:80\r\n") == std::string::npos) {
      std::fprintf(stderr, "a rewrite did not change the file\n");
      return 1;
    }
    const double o = Median(oursSeconds), t = Median(sedSeconds);
    std::printf("%12zu %14.3f %12.3f %8.1f %12.3f\n", size, o, t, o / t, o / (static_cast<double>(size) / 1048576.0));
    DeleteFileA(ours.c_str());
    DeleteFileA(theirs.c_str());
  }
  return 0;
}
