// An old server name whose first character is "ソ" (0x83 0x5C in code page
// 932, the second byte that of '\') inside UNC paths and host parts: every
// handler that splits at '\' replaces the whole old name.
#include <gtest/gtest.h>

#include <string>

#include "CoreDb.h"
#include "Shortcuts.h"
#include "Testbed.h"
#include "engine/Command.h"
#include "support/CoreDbFixture.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

namespace {

const std::string kOldHost = "ソフト01";
// Backslash escapes halve here: the text holds two leading backslashes, then the host, so cutting
// it at '\' gives two empty parts before the host.
const std::string kOldShare = "\\\\" + kOldHost + "\\share\\表";  // "表" ends in 0x5C too
const std::string kNewShare = "\\\\NEWSV\\share\\表";

// Each test stores the old share in one kind of target, runs the matching handler of command_ on
// it and compares what is stored afterwards with the new share, so a host cut in half or a damaged
// "表" would show.
class DoubleByteHost : public hstest::CoreDbTest {
 protected:
  void SetUp() override {
    hstest::CoreDbTest::SetUp();
    folder_ = hstest::MakeScratchDir("double-byte-host");
    command_.SetServerName("NEWSV");
    // An ASSERT here keeps the test body from running when the facts cannot be read.
    ASSERT_EQ(0u, command_.ReadMachineFacts());
  }
  std::string File(const std::string& name) const { return folder_ + "\\" + name; }

  std::string folder_;
  // Members are constructed before SetUp runs, so the web server is already in place when
  // ReadMachineFacts is called.
  hstest::InstalledWebServer webServer_;
  CCommand command_;
  hstest::LogCapture log_{"double-byte-host"};
};

TEST_F(DoubleByteHost, IniFieldRule) {
  const std::string ini = File("target.ini");
  ASSERT_TRUE(testbed::WriteFileBytes(ini, "[Server]\r\nPath=a," + kOldShare + "\r\n"));
  // Item 1 of the value, counted from 0 at the commas, is the share; cut at '\', its part 2 is the
  // host.
  CStringArray fields = {"INI", ini, "Server", "Path", "1", "\"\\\"", "2"};
  EXPECT_EQ(0u, command_.ChangeIni(fields));
  // The item "a" stays as it was, and the changed item comes back in quotes although it had none
  // before.
  EXPECT_EQ("[Server]\r\nPath=a,\"" + kNewShare + "\"\r\n", testbed::ReadFileBytes(ini).value_or(""));
}

// The host part is cut at '/' and split at ':', neither of which can be the
// second byte of a character.
TEST_F(DoubleByteHost, IniKcnHostPart) {
  const std::string ini = File("kcn.ini");
  ASSERT_TRUE(testbed::WriteFileBytes(ini, "[Portal]\r\nUrl=http://" + kOldHost + ":8080/x\r\n"));
  CStringArray fields = {"INI_KCN", ini, "Portal", "Url", "0", "\"\"", "0"};
  EXPECT_EQ(0u, command_.ChangeIniKcn(fields));
  // The port 8080 is kept, while the path "/x" gives way to a fixed one.
  EXPECT_EQ("[Portal]\r\nUrl=http://NEWSV:8080/kcnote/index2.php\r\n", testbed::ReadFileBytes(ini).value_or(""));
}

TEST_F(DoubleByteHost, ConfTokenRule) {
  const std::string conf = File("httpd.conf");
  ASSERT_TRUE(testbed::WriteFileBytes(conf, "DocumentRoot " + kOldShare + "\r\n"));
  CStringArray fields = {"CONF", conf, "DocumentRoot", "0", "\"\\\"", "2"};
  EXPECT_EQ(0u, command_.ChangeConf(fields));
  // The rewrite of a conf file ends the text with one NUL byte.
  EXPECT_EQ("DocumentRoot " + kNewShare + "\r\n" + std::string(1, '\0'), testbed::ReadFileBytes(conf).value_or(""));
}

TEST_F(DoubleByteHost, ShortcutProperties) {
  const std::string lnk = File("インストーラ.lnk");
  testbed::Shortcut link;
  link.target = kOldShare + "\\setup.exe";
  link.workingDir = kOldShare;
  ASSERT_EQ(S_OK, testbed::SaveShortcut(lnk, link));
  CStringArray fields = {"SHORTCUT", lnk};
  EXPECT_EQ(0u, command_.ChangeShortcut(fields));
  auto saved = testbed::LoadShortcut(lnk);
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(kNewShare + "\\setup.exe", saved->target);
  EXPECT_EQ(kNewShare, saved->workingDir);
}

TEST_F(DoubleByteHost, CoreDatabaseEntries) {
  Put(9, "Setting/Share", kOldShare);
  CStringArray db = {"DB", "9", "Setting/Share", "\"\\\"", "2"};
  EXPECT_EQ(0u, command_.ChangeDb(db));
  EXPECT_EQ(kNewShare, Get(9, "Setting/Share").value_or("(missing)"));

  // This entry is stored as UTF-7, so the test encodes the share first and decodes the result
  // before comparing.
  Put(22, "SYSTEM/SHAREFLDR/PATH", testbed::AnsiToUtf7(kOldShare));
  CStringArray utf7 = {"DB_UTF7", "22", "SYSTEM/SHAREFLDR/PATH", "\"\\\"", "2"};
  EXPECT_EQ(0u, command_.ChangeDbUtf7(utf7));
  EXPECT_EQ(kNewShare, testbed::Utf7ToAnsi(Get(22, "SYSTEM/SHAREFLDR/PATH").value_or("")));
  EXPECT_EQ(std::vector<std::string>{}, log_.Messages("!!"));
}

}  // namespace
