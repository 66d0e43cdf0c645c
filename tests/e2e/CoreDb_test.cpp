// Whole runs of HostSwitch.exe that change core-database entries through
// RIVazIV.dll and the real core service.
#include "CoreDb.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "Testbed.h"
#include "e2e/Scenario.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

namespace {

using ::testing::Contains;
using ::testing::ElementsAre;

// What RunOn gives for a run that did not end.
constexpr DWORD kNotEnded = 0xFFFFFFFF;

class CoreDb : public ::testing::Test {
 protected:
  void SetUp() override {
    hstest::ClearSuiteRegistry();
    _putenv_s("HS_SUITE_DIR", (hstest::BinDir() + "\\bin\\suite").c_str());
  }
  void TearDown() override {
    testbed::StopCoreServices(machine_);
    hstest::ClearSuiteRegistry();
  }

  // A client of the suite whose configuration (in the current folder) holds
  // the core-database lines and one INI line after them. The description is
  // written in code page 932 here and handed over in UTF-8.
  void MakeMachine(const hstest::Scenario& scenario, bool withLibrary) {
    const std::string dir = scenario.Dir();
    std::string escaped;  // for registry data, where backslashes are escapes
    for (char c : dir) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    std::string text =
        "reg HKLM32\\SOFTWARE\\Tandor Product\\ZEPH\\ClientService | InstallPath | sz | " +
        escaped +
        "\\Zeph\n"
        "suite TandorZephC.dll | " +
        dir +
        "\\Zeph\\TandorZephC\\TandorZephC.dll\n"
        "reg HKLM32\\SOFTWARE\\Tandor Product\\KORVANI\\TCN_Agent | Version | sz | 12.0\n"
        "reg HKLM32\\SOFTWARE\\Tandor Product\\KORVANI\\Common | InstallPath | sz | " +
        escaped +
        "\\Common\n"
        "dir " +
        dir + "\\Common\n" +
        (withLibrary ? "suite RIVazIV.dll | " + dir + "\\Common\\RIVazIV.dll\n" : "") +
        "coreservice " + dir +
        "\\CoreDb\\core.db\n"
        "dbentry 9 | Setting/ServerName | KVSERVER01:8080\n"
        "dbentry_utf7 22 | SYSTEM/SHAREFLDR/PATH | \\\\KVSERVER01\\共有\\教材\n"
        "dbentry_utf7 20 | CHARGE/PATH/ROOT | \\\\KVSERVER01\\charge\n"
        "file " +
        dir +
        "\\client.ini | [S]\\r\\nHost=KVSERVER01\\r\\n\n"
        "file " +
        dir +
        "\\HostSwitch.ini | [SYSTEM]\\r\\nVer=100\\r\\n[CLIENT]\\r\\nCOUNT=5\\r\\n"
        "0=DB,9,Setting/ServerName,\":\",0\\r\\n"
        "1=DB_UTF7,22,SYSTEM/SHAREFLDR/PATH,\"\\\",2\\r\\n"
        "2=DB_UTF7_ZUR,20,CHARGE/PATH/ROOT,\"\\\",2\\r\\n"
        "3=DB,5,Server/HostName,\"\",0\\r\\n"
        "4=INI," +
        escaped + "\\\\client.ini,S,Host,0,\"\",0\\r\\n\n";
    machine_ = testbed::Machine::Parse(testbed::AnsiToUtf8(text));
    machine_.Apply();
  }

  // The exit code of "C NEWSV" on that machine, or kNotEnded.
  DWORD RunOn(hstest::Scenario& scenario, bool withLibrary) {
    MakeMachine(scenario, withLibrary);
    const hstest::RunResult run = scenario.Run("C NEWSV");
    return run.ended ? run.exitCode : kNotEnded;
  }

  testbed::Machine machine_;
};

TEST_F(CoreDb, RunChangesTheEntriesInTheDatabase) {
  hstest::Scenario scenario("coredb");
  ASSERT_EQ(RunOn(scenario, true), 0u);

  auto dump = machine_.Dump();
  EXPECT_THAT(dump, Contains("dbentry 9 | Setting/ServerName = NEWSV:8080"));
  EXPECT_THAT(dump, Contains(testbed::AnsiToUtf8(
                        "dbentry_utf7 22 | SYSTEM/SHAREFLDR/PATH = \\\\NEWSV\\共有\\教材 "
                        "(UTF-7 +AFwAXA-NEWSV+AFxRcWcJAFxlWWdQ-)")));
  // "ZurSrv" is not installed, so its entry stays.
  EXPECT_THAT(dump, Contains("dbentry_utf7 20 | CHARGE/PATH/ROOT = \\\\KVSERVER01\\charge "
                             "(UTF-7 +AFwAXA-KVSERVER01+AFw-charge)"));

  std::vector<std::string> log;
  for (const auto& e : hstest::ParseLog(scenario.LogText())) log.push_back(e.message);
  EXPECT_THAT(log, Contains("[現在値] KVSERVER01:8080"));
  EXPECT_THAT(log, Contains("[置換後] NEWSV:8080"));
  EXPECT_THAT(log, Contains("[置換後] +AFwAXA-NEWSV+AFxRcWcJAFxlWWdQ-"));
  EXPECT_THAT(log, Contains("COperateHGU::QueryAppInfo(5,Server/HostName)失敗 -> "
                            "[データベースからの取得に失敗しました]"));
}

TEST_F(CoreDb, RunWithoutTheClientLibraryFailsThoseCommandsAndGoesOn) {
  hstest::Scenario scenario("coredb-nolib");
  ASSERT_EQ(RunOn(scenario, false), 13u);

  auto dump = machine_.Dump();
  EXPECT_THAT(dump, Contains("dbentry 9 | Setting/ServerName = KVSERVER01:8080"));
  char host[32];
  GetPrivateProfileStringA("S", "Host", "", host, sizeof host,
                           (scenario.Dir() + "\\client.ini").c_str());
  EXPECT_STREQ(host, "NEWSV");

  std::vector<std::string> errors;
  for (const auto& e : hstest::ParseLog(scenario.LogText())) {
    if (e.marker == "!!") errors.push_back(e.message);
  }
  EXPECT_THAT(errors, Contains("RIVazIV.dll読み込み失敗(ErrorCode:0x0000007E)"));
}

}  // namespace
