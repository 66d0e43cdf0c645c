/*
 * Runs ChangeConf on a web server configuration file written to disk and compares the return code,
 * the log lines and the exact bytes left behind. The fixture names the file, sets the new server
 * name and reads the machine facts while a web server counts as installed, because the command
 * consults those facts before it opens the file. Tests then write a starting text, send a command
 * line through one helper and read the file back. System failures are produced by replacing
 * entries in a shared table of calls, which has to be reset before the real ones are needed again.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Testbed.h"
#include "engine/Command.h"
#include "os/Sys.h"
#include "support/LogCapture.h"
#include "support/TargetFileTest.h"
#include "support/TestSupport.h"

namespace {

class ConfTarget : public hstest::TargetFileTest {
 protected:
  void SetUp() override {
    UseFile("conf", "httpd.conf");
    command_.SetServerName("NEWSV");
    // The command keeps what it read here, so a test that changes the installation has to read the
    // facts again before calling Change.
    ASSERT_EQ(0u, command_.ReadMachineFacts());
  }
  // The separator arrives with its quote marks, as on a command line: the two characters "" mean
  // no splitting, and then the token number is not used.
  DWORD Change(const std::string& field, const std::string& separator, const std::string& token) {
    CStringArray fields = {"CONF", file_, "ServerName", field, separator, token};
    return command_.ChangeConf(fields);
  }
  std::optional<hstest::InstalledWebServer> webServer_{std::in_place};
  CCommand command_;
};

TEST_F(ConfTarget, FieldRuleRewritesTheTopLevelDirective) {
  struct Case {
    std::string field, separator, token;
    std::string before, after;
  } cases[] = {
      {"0", "\"\"", "0", "ServerName OLDSV:80\n", "ServerName NEWSV\r\n"},  // the port goes with the field
      {"0", "\":\"", "0", "ServerName OLDSV:80\n", "ServerName NEWSV:80\r\n"},
      {"1", "\"\"", "0", "ServerName a,OLDSV\n", "ServerName a,NEWSV\r\n"},  // never quoted
      {"0", "\"\"", "0", "ServerName NEWSV\n", "ServerName NEWSV\r\n"},      // written all the same
      {"0", "\":\"", "0",
       "<VirtualHost *:80>\n ServerName IN:81\n</VirtualHost>\n  servername OLDSV:80 # x\n#ServerName C\n",
       "<VirtualHost *:80>\r\n ServerName IN:81\r\n</VirtualHost>\r\nServerName NEWSV:80 # x\r\n#ServerName C\r\n"},
  };
  // With separator ":" and token 0, OLDSV:80 splits into OLDSV and 80, the first piece is
  // exchanged and the result is NEWSV:80. In a,OLDSV field 1 selects the part after the comma, so
  // a stays.
  for (const Case& c : cases) {
    Write(c.before);
    EXPECT_EQ(0u, Change(c.field, c.separator, c.token)) << c.before;
    // A rewritten file ends with one NUL byte after the text. It is added as a counted string
    // because the literal "\0" would append nothing.
    EXPECT_EQ(c.after + std::string(1, '\0'), Bytes()) << c.before;
  }
}

TEST_F(ConfTarget, LogsCurrentAndNewValue) {
  hstest::LogCapture log("conf-values");
  // Both top-level directives receive the value worked out from the first one, so SECOND:81 ends
  // as NEWSV:80 and not NEWSV:81, and just one current value is logged.
  Write("ServerName OLDSV:80\r\nServerName SECOND:81\r\n");
  ASSERT_EQ(0u, Change("0", "\":\"", "0"));
  std::vector<std::string> expected = {"httpd.conf変更開始", "[現在値] OLDSV:80", "[置換後] NEWSV:80"};
  EXPECT_EQ(expected, log.Messages(".."));
  EXPECT_EQ(std::vector<std::string>{}, log.Messages("!!"));
  EXPECT_EQ("ServerName NEWSV:80\r\nServerName NEWSV:80\r\n" + std::string(1, '\0'), Bytes());
}

TEST_F(ConfTarget, RunningTwiceKeepsOneNulAfterTheText) {
  Write("Listen 80\rServerName OLDSV\r");
  ASSERT_EQ(0u, Change("0", "\"\"", "0"));
  // The second run starts from a file that already ends in NUL; that byte must neither count as
  // text nor be joined by another.
  command_.SetServerName("THIRD");
  ASSERT_EQ(0u, Change("0", "\"\"", "0"));
  EXPECT_EQ("Listen 80\r\nServerName THIRD\r\n" + std::string(1, '\0'), Bytes());
}

TEST_F(ConfTarget, WithoutTheWebServerTheFileIsNotOpened) {
  Write("ServerName OLDSV\r\n");
  webServer_.reset();
  ASSERT_EQ(0u, command_.ReadMachineFacts());
  hstest::LogCapture log("conf-no-apache");
  // Held open without sharing: opening it would fail with a sharing violation.
  HANDLE holder = CreateFileA(file_.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, holder);
  EXPECT_EQ(kNothingToChange, Change("0", "\"\"", "0"));
  CloseHandle(holder);
  std::vector<std::string> expected = {"httpd.conf変更開始", "Apacheがインストールされていないため変更なし(ServerName)",
                                       "変更対象なし"};
  EXPECT_EQ(expected, log.Messages(".."));
  EXPECT_EQ("ServerName OLDSV\r\n", Bytes());
}

TEST_F(ConfTarget, OpenFailureReturnsThePlatformsCode) {
  hstest::LogCapture log("conf-missing");
  EXPECT_EQ(2u, Change("0", "\"\"", "0"));
  EXPECT_EQ(std::vector<std::string>{"CHttpdConf::Initialize(" + file_ + ")失敗"}, log.Messages("!!"));
  EXPECT_EQ("(missing)", Bytes());

  Write("ServerName OLDSV\r\n");
  // This holder lets others read and write, so the sharing violation, code 32, comes from the
  // terms on which the command opens the file, which do not go together with an open writer.
  HANDLE writer =
      CreateFileA(file_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(32u, Change("0", "\"\"", "0"));
  CloseHandle(writer);
  EXPECT_EQ("ServerName OLDSV\r\n", Bytes());
}

// Lines that have nothing to rewrite, or name a place the value does not
// have: an error line, a failure code, and the file as it was.
TEST_F(ConfTarget, BadPlacesFailTheCommandAndLeaveTheFileAlone) {
  struct Case {
    std::string text, field, separator, token;
    DWORD expected;
    std::string error;  // the file's path stands for %F
  } cases[] = {
      {"Listen 80\r\n", "0", "\"\"", "0", 13, "コマンド不正(%F ServerName) Field:0 Value:"},
      {"<VirtualHost *>\nServerName IN\n</VirtualHost>\n", "0", "\"\"", "0", 13,
       "コマンド不正(%F ServerName) Field:0 Value:"},
      {"ServerName\t \r\n", "0", "\"\"", "0", 13, "コマンド不正(%F ServerName) Field:0 Value:"},
      {"ServerName OLDSV\r\n", "1", "\"\"", "0", 13, "コマンド不正(%F ServerName) Field:1 Value:OLDSV"},
      {"ServerName OLDSV\r\n", "-1", "\"\"", "0", 13, "コマンド不正(%F ServerName) Field:-1 Value:OLDSV"},
      {"ServerName OLDSV\r\n", "0", "\":\"", "1", 13, "コマンド不正(%F ServerName) Replace:OLDSV"},
      {"ServerName \"OLDSV\"\r\n", "0", "\":\"", "-1", 13, "コマンド不正(%F ServerName) Replace:OLDSV"},
  };
  for (const Case& c : cases) {
    hstest::LogCapture log("conf-bad");
    Write(c.text);
    EXPECT_EQ(c.expected, Change(c.field, c.separator, c.token)) << c.text;
    std::string error = c.error;
    error.replace(error.find("%F"), 2, file_);
    EXPECT_EQ(std::vector<std::string>{error}, log.Messages("!!")) << c.text;
    EXPECT_EQ(c.text, Bytes());
  }
}

TEST_F(ConfTarget, LinesWithoutTheFieldsTheyNeedFail) {
  Write("ServerName OLDSV\r\n");
  CStringArray shortLine = {"CONF", file_, "ServerName", "0"};
  CStringArray noToken = {"CONF", file_, "ServerName", "0", "\":\""};
  for (CStringArray* fields : {&shortLine, &noToken}) {
    hstest::LogCapture log("conf-fields");
    EXPECT_EQ(kBadCommand, command_.ChangeConf(*fields));
    EXPECT_EQ(1u, log.Messages("!!").size());
  }
  // An empty separator replaces the whole field, so five entries are enough; with ":" the same
  // count fails for want of a token.
  CStringArray noTokenNeeded = {"CONF", file_, "ServerName", "0", "\"\""};
  EXPECT_EQ(0u, command_.ChangeConf(noTokenNeeded));
  EXPECT_EQ("ServerName NEWSV\r\n" + std::string(1, '\0'), Bytes());
}

// INVALID_SET_FILE_POINTER can also be the low half of a real position, so the last error has to
// be set for the caller to tell a failure.
DWORD WINAPI SeekFails(HANDLE, LONG, PLONG, DWORD) {
  SetLastError(ERROR_NEGATIVE_SEEK);
  return INVALID_SET_FILE_POINTER;
}
void WINAPI NoSleep(DWORD) {}
BOOL WINAPI ReplaceFails(LPCSTR, LPCSTR, LPCSTR, DWORD, LPVOID, LPVOID) {
  SetLastError(ERROR_ACCESS_DENIED);
  return FALSE;
}

TEST_F(ConfTarget, ReadAndWriteFailuresAreLoggedAndLeaveTheFileAlone) {
  const std::string text = "ServerName OLDSV\n";
  {
    hstest::LogCapture log("conf-read-fails");
    Write(text);
    os::sys.SetFilePointer = SeekFails;
    // A file that cannot be read counts as nothing to change and not as a failure code, though an
    // error line is logged.
    EXPECT_EQ(kNothingToChange, Change("0", "\"\"", "0"));
    os::ResetSyscalls();
    EXPECT_EQ(std::vector<std::string>{"CHttpdConf::ReadGlobalKey(ServerName,)失敗"}, log.Messages("!!"));
    EXPECT_EQ("変更対象なし", log.Messages("..").back());
    EXPECT_EQ(text, Bytes());
  }
  {
    hstest::LogCapture log("conf-write-fails");
    os::sys.ReplaceFileA = ReplaceFails;
    os::sys.Sleep = NoSleep;  // access denied is tried again
    EXPECT_EQ(5u, Change("0", "\"\"", "0"));
    os::ResetSyscalls();
    EXPECT_EQ(std::vector<std::string>{"[SetHttpdConfData](ServerNameの設定失敗)"}, log.Messages("!!"));
    // The new value, then the episode of tries: its start and its end.
    const std::vector<std::string> info = log.Messages("..");
    // Guards the index size() - 3 below, which would wrap round on a shorter list.
    ASSERT_GE(info.size(), 3u);
    EXPECT_EQ("[置換後] NEWSV", info[info.size() - 3]);
    EXPECT_EQ("ファイル使用中の再試行終了。ReplaceFile(" + file_ + ") -> 0x5 試行回数:10", info.back());
    EXPECT_EQ(text, Bytes());
  }
}

}  // namespace

namespace {

// The new text is written beside the original, in its folder: for a file
// whose name holds "表" (its second byte is that of a backslash) the folder
// ends before the name, not inside it.
TEST_F(ConfTarget, FileNameWithADoubleByteCharacterEndingInBackslashByte) {
  file_ = dir_ + "\\httpd\x95\x5C.conf";
  Write("ServerName OLDSV:80\n");
  EXPECT_EQ(0u, Change("0", "\":\"", "0"));
  EXPECT_EQ("ServerName NEWSV:80\r\n" + std::string(1, '\0'), Bytes());
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((dir_ + "\\*").c_str(), &found);
  ASSERT_NE(INVALID_HANDLE_VALUE, search);
  int entries = 0;
  // FindFirstFileA has already delivered an entry, so it is counted before the next is fetched.
  do {
    if (std::string(found.cFileName) != "." && std::string(found.cFileName) != "..") ++entries;
  } while (FindNextFileA(search, &found));
  FindClose(search);
  EXPECT_EQ(1, entries) << "nothing may be left beside the file";
}

}  // namespace
