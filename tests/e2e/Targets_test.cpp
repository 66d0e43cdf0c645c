// A server with the web server, a registry value and the installer shortcut:
// one command-line run of HostSwitch.exe rewrites all three.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Shortcuts.h"
#include "Testbed.h"
#include "e2e/Scenario.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

namespace {

bool Contains(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

class Targets : public ::testing::Test {
 protected:
  void SetUp() override { hstest::ClearSuiteRegistry(); }
  void TearDown() override {
    hstest::ClearSuiteRegistry();
    // This tree lies outside the scenario's scratch folder, so the test has to remove it itself.
    testbed::RemoveTree("C:\\Apache");
  }
};

// The starting values are chosen to show what must stay as well as what must change: a port behind
// the server name, a second ServerName inside a VirtualHost block, and a registry value that is a
// dword before the run.
TEST_F(Targets, OneRunRewritesHttpdConfRegistryAndShortcut) {
  hstest::Scenario scenario("targets");
  // The machine description is UTF-8, while the scenario's folder name is in the ANSI code page.
  const std::string dir = testbed::AnsiToUtf8(scenario.Dir());
  const std::string link = dir + u8"\\SHORTCUT\\クライアントソフトウェアインストーラ.lnk";
  testbed::Machine machine = testbed::Machine::Parse(
      u8"reg HKLM32\\SOFTWARE\\Tandor Product\\KORVANI\\BaseSrv | Version | sz | 12.0.0\n"
      u8"reg HKLM32\\SOFTWARE\\Tandor Product\\KORVANI\\BaseSrv | InstallPath | sz | " +
      dir + "\n" +
      u8"reg HKLM32\\SOFTWARE\\Tandor Product\\KORVANI\\TandorInst | APACHEDIR | sz | C:\\Apache\n"
      u8"reg HKLM32\\SOFTWARE\\Tandor Product\\KORVANI\\TandorInst | KORVANIINSTDIR | sz | " +
      dir + "\n" +
      u8"reg HKLM32\\SOFTWARE\\KORVANI\\Agent | Host | dword | 7\n"
      u8"file C:\\Apache\\bin\\httpd.exe | MZ\n"
      u8"file C:\\Apache\\conf\\httpd.conf | ServerRoot C:/Apache\\nServerName OLDSV:80\\n"
      u8"<VirtualHost *:81>\\nServerName inner:81\\n</VirtualHost>\\n\n"
      u8"shortcut " +
      link + u8" | \\\\OLDSV\\inst\\setup.exe | /q | \\\\OLDSV\\inst\\ | インストーラ | C:\\i.ico\n");
  machine.Apply();
  // Versions are product information: the remote-update client answers them.
  testbed::Machine::Parse(
      "reg HKLM32\\SOFTWARE\\Tandor Product\\ZEPH\\ClientService | InstallPath | sz | C:\\hstest-zeph\n"
      "suite TandorZephC.dll | C:\\hstest-zeph\\TandorZephC\\TandorZephC.dll\n")
      .Apply();
  // The configuration in the current folder, as the suite's installer lays
  // out the server section (placeholders and all).
  testbed::WriteFileBytes(scenario.Dir() + "\\HostSwitch.ini",
                          "[SYSTEM]\r\nVer=100\r\n[SERVER]\r\nCOUNT=4\r\n"
                          "0=CONF,<APACHEDIR>\\conf\\httpd.conf,ServerName,0,\":\",0\r\n"
                          "1=REG,Agent,Host\r\n"
                          "2=SHORTCUT,<KORVANIINSTDIR>\\SHORTCUT\\クライアントソフトウェアインストーラ.lnk\r\n"
                          "3=SHORTCUT,<KORVANIINSTDIR>\\SHORTCUT\\復元機能インストーラ.lnk\r\n");

  hstest::RunResult run = scenario.Run("C NEWSV");
  ASSERT_TRUE(run.ended);
  EXPECT_EQ(0u, run.exitCode);
  EXPECT_TRUE(run.messages.empty());
  EXPECT_EQ(1, run.restarts);

  // The dump follows the order of the description above, counted from 0: four registry values come
  // before Agent | Host at 4, and the two Apache files put the shortcut at 7. An entry added in
  // between shifts these indexes.
  const std::vector<std::string> after = machine.Dump();
  // The dword 7 has become a string holding the new name; the old type is not kept.
  EXPECT_EQ(u8"HKLM32\\SOFTWARE\\KORVANI\\Agent | Host = sz NEWSV", after[4]);
  // Compared byte for byte. Only the host part of the first ServerName changes, so OLDSV:80
  // becomes NEWSV:80 and inner:81 stays. The file ends in a null byte, which is appended as a
  // separate string because a plain literal would be cut off there.
  EXPECT_EQ(
      "ServerRoot C:/Apache\r\nServerName NEWSV:80\r\n<VirtualHost *:81>\r\nServerName inner:81\r\n"
      "</VirtualHost>\r\n" +
          std::string(1, '\0'),
      testbed::ReadFileBytes("C:\\Apache\\conf\\httpd.conf").value_or(""));
  // The server name changes in both the target and the working folder, and the latter comes back
  // without its last backslash. Arguments, description and icon stay as they were.
  EXPECT_EQ(link + u8" -> \\\\NEWSV\\inst\\setup.exe | /q | \\\\NEWSV\\inst | インストーラ | C:\\i.ico", after[7]);

  std::vector<std::string> log;
  for (const auto& e : hstest::ParseLog(scenario.LogText())) log.push_back(e.marker + " " + e.message);
  // Three of the four configured lines succeed. The fourth names a shortcut that was not created;
  // it is logged as having no target, and the exit code is still 0.
  EXPECT_EQ(3, std::count(log.begin(), log.end(), ".. [処理結果] 成功 0x0"));
  // The log shows the values found before the change: the whole host and port for the
  // configuration file, and the dword as plain decimal.
  EXPECT_TRUE(Contains(log, ".. [現在値] OLDSV:80"));
  EXPECT_TRUE(Contains(log, ".. [現在値] 7"));
  EXPECT_TRUE(Contains(log, ".. [処理結果] 処理対象なし 0xE0000001")) << "the restore shortcut is not there";
}

}  // namespace
