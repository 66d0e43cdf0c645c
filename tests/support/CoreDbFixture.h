// A core database for the tests of one suite: the real core service on a free
// loopback port, RIVazIV.dll in the suite's Common folder (its "InstallPath"
// in the registry, and on the search path as start-up puts it), and the
// library's call log.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <sstream>
#include <string>
#include <vector>

#include "CoreDb.h"
#include "Testbed.h"
#include "support/TestSupport.h"

namespace hstest {

class CoreDbTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = MakeScratchDir("coredb");
    common_ = dir_ + "\\Common";
    testbed::MakeDirectories(common_);
    ASSERT_TRUE(
        CopyFileA(SuitePart("RIVazIV.dll").c_str(), (common_ + "\\RIVazIV.dll").c_str(), FALSE));
    db_ = dir_ + "\\core.db";
    port_ = testbed::StartCoreService(db_, SuitePart("hs-coreservice"), 300);
    savedPath_ = Env("Path");
    SetEnvironmentVariableA("Path", (savedPath_ + ";" + common_).c_str());
  }

  static void TearDownTestSuite() {
    testbed::DeleteRegTree(CommonKey());
    SetEnvironmentVariableA("Path", savedPath_.c_str());
    testbed::StopCoreService(db_);
  }

  void SetUp() override {
    testbed::SetRegString(CommonKey(), "InstallPath", common_);
    testbed::RegisterCoreServicePort(port_);
    DeleteFileA(CallLogPath().c_str());
    testbed::SetRegString(testbed::ParseRegPath(testbed::kCoreServiceClientKey), "CallLog",
                          CallLogPath());
  }

  static std::string Env(const char* name) {
    char buffer[32768];
    DWORD n = GetEnvironmentVariableA(name, buffer, sizeof buffer);
    return n > 0 && n < sizeof buffer ? std::string(buffer, n) : std::string();
  }

  static std::string CallLogPath() { return dir_ + "\\calls.txt"; }
  static testbed::RegPath CommonKey() {
    return testbed::ParseRegPath("HKLM32\\SOFTWARE\\Tandor Product\\KORVANI\\Common");
  }

  // The library's calls so far, one line each.
  static std::vector<std::string> Calls() {
    std::vector<std::string> lines;
    std::istringstream in(testbed::ReadFileBytes(CallLogPath()).value_or(""));
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) lines.push_back(line);
    }
    return lines;
  }

  // The calls' names only ("HgcInitialize", "HgcFree", ...).
  static std::vector<std::string> CallNames() {
    std::vector<std::string> names;
    for (const std::string& line : Calls()) names.push_back(line.substr(0, line.find(' ')));
    return names;
  }

  static void Put(int appId, const std::string& key, const std::string& value,
                  const std::string& flags = "") {
    testbed::PutDbEntry(port_, appId, key, value, flags);
  }
  static std::optional<std::string> Get(int appId, const std::string& key) {
    return testbed::GetDbEntry(port_, appId, key);
  }

  // A loopback port where nothing listens.
  static int ClosedPort() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof addr;
    bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    getsockname(s, reinterpret_cast<sockaddr*>(&addr), &length);
    closesocket(s);
    WSACleanup();
    return ntohs(addr.sin_port);
  }

  static inline std::string dir_, common_, db_, savedPath_;
  static inline int port_ = 0;
};

}  // namespace hstest
