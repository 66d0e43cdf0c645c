// Time of the "CONF" rewrite of ServerName in httpd.conf files of 10 KB, 1 MB
// and 100 MB, next to `sed -i` doing the same rewrite on a copy of the same
// file in the same run.
//
//   hs_httpd_bench SHELL [SIZE...]
//
// SHELL is the Windows path of the build machine's sh (a Z: path under Wine);
// it runs sed and times it. SIZE in bytes, by default 10240,
// 1048576 and 104857600. Every file is a repeated block of a typical
// httpd.conf with one top-level ServerName line near its start and one inside
// a VirtualHost section. Prints one line per size: both times in seconds and
// their ratio.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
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

std::string MakeText(std::size_t size) {
  std::string text = kHead;
  while (text.size() < size) text += kBlock;
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: hs_httpd_bench SHELL [SIZE...]\n");
    return 2;
  }
  const std::string shell = argv[1];
  std::vector<std::size_t> sizes;
  for (int i = 2; i < argc; ++i) sizes.push_back(std::strtoull(argv[i], nullptr, 10));
  if (sizes.empty()) sizes = {10240, 1048576, 104857600};

  const std::string dir = hstest::MakeScratchDir("httpd-bench");
  tarnlog::ResetForTests();
  TARN_LOG.Start((dir + "\\operation.log").c_str(), 4096);
  const hstest::InstalledWebServer webServer;

  std::printf("%12s %12s %12s %8s\n", "bytes", "HostSwitch s", "sed -i s", "ratio");
  for (std::size_t size : sizes) {
    const std::string text = MakeText(size);
    const std::string ours = dir + "\\httpd.conf";
    const std::string theirs = dir + "\\httpd-sed.conf";
    if (!testbed::WriteFileBytes(ours, text) || !testbed::WriteFileBytes(theirs, text)) return 1;

    CCommand command;
    command.SetServerName("NEWSV");
    if (command.ReadMachineFacts() != 0) return 1;
    CStringArray fields = {"CONF", ours, "ServerName", "0", "\":\"", "0"};
    LARGE_INTEGER start = Now();
    const DWORD rc = command.ChangeConf(fields);
    const double oursSeconds = Seconds(start, Now());
    if (rc != 0) {
      std::fprintf(stderr, "ChangeConf failed with %lu\n", rc);
      return 1;
    }

    // The shell times sed itself, so that starting it from here does not count.
    const std::string script =
        "s=$(date +%s%N); sed -i 's/^[ \t]*[Ss][Ee][Rr][Vv][Ee][Rr][Nn][Aa][Mm][Ee][ \t].*/"
        "ServerName NEWSV:80/' '" +
        testbed::UnixPath(theirs) + "'; e=$(date +%s%N); echo $((e - s))";
    auto output = testbed::RunInUnixShell(shell, script, 600000);
    const double sedSeconds = output ? std::strtod(output->c_str(), nullptr) / 1e9 : 0;
    const std::string sedResult = testbed::ReadFileBytes(theirs).value_or("");
    if (!output || sedSeconds <= 0 || sedResult.find("\nServerName NEWSV:80\n") == std::string::npos) {
      std::fprintf(stderr, "sed failed: %s\n", output ? output->c_str() : "(not started)");
      return 1;
    }
    std::printf("%12zu %12.3f %12.3f %8.1f\n", text.size(), oursSeconds, sedSeconds, oursSeconds / sedSeconds);
    DeleteFileA(ours.c_str());
    DeleteFileA(theirs.c_str());
  }
  return 0;
}
