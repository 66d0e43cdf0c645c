#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "HsVersion.h"
#include "Testbed.h"
#include "support/NoCopy.h"
#include "support/OwnFolder.h"
#include "e2e/Scenario.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

namespace {

const char kCaption[] = "KORVANI Pro Ver.12 サーバ名称変更ツール";
const char kCaptionWithoutBlank[] = "KORVANI Pro Ver.12サーバ名称変更ツール";
const char kBadCommand[] = "コマンドが不正です。処理を中止します。";

std::vector<std::string> Messages(const std::string& log) {
  std::vector<std::string> out;
  for (const auto& e : hstest::ParseLog(log)) out.push_back(e.message);
  return out;
}

bool Contains(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

class CommandLine : public ::testing::Test {
 protected:
  void SetUp() override { hstest::ClearSuiteRegistry(); }
  void TearDown() override { hstest::ClearSuiteRegistry(); }

  // A client with one INI target and a configuration in the current folder.
  std::string InstallClient(const hstest::Scenario& s) {
    const std::string dir = testbed::AnsiToUtf8(s.Dir());
    const std::string target = dir + "\\client.ini";
    const std::string config = "[SYSTEM]\r\nVer=100\r\n[CLIENT]\r\nCOUNT=1\r\n0=INI," + target + ",S,Host,0,\"\",0\r\n";
    testbed::Machine::Parse(
        "reg HKLM32\\SOFTWARE\\Tandor Product\\ZEPH\\ClientService | InstallPath | sz | " + dir + "\\zeph\n" +
        "suite TandorZephC.dll | " + dir + "\\zeph\\TandorZephC\\TandorZephC.dll\n" +
        "reg HKLM32\\SOFTWARE\\Tandor Product\\KORVANI\\TCN_Agent | Version | sz | 12.0\n" +
        "file " + target + " | " + testbed::Escape("[S]\r\nHost=OLDSV\r\n") + "\n" +
        "file " + dir + "\\HostSwitch.ini | " + testbed::Escape(config) + "\n")
        .Apply();
    return s.Dir() + "\\client.ini";
  }
};

TEST_F(CommandLine, FormsOfTheCommandLine) {
  struct Case {
    std::string arguments;
    DWORD exitCode;
    const char* caption;  // of the one message box
    std::string text;     // its text ("" for the result warning)
    std::string serverName;
  } cases[] = {
      {"C", 11, kCaption, kBadCommand, ""},
      {"C A B", 11, kCaption, kBadCommand, ""},
      {"X NEWSERVER", 11, kCaptionWithoutBlank, kBadCommand, ""},
      {"/c NEWSERVER", 87, kCaption, "", "NEWSERVER"},
      {"c NEWSERVER", 87, kCaption, "", "NEWSERVER"},
      {"-C -NEWSERVER", 87, kCaption, "", "NEWSERVER"},
      {"C \"\"", 87, kCaption, "", ""},
      {"C " + std::string(255, 'a'), 87, kCaption, "", std::string(255, 'a')},
  };
  for (const Case& c : cases) {
    hstest::Scenario scenario("forms");
    hstest::RunResult run = scenario.Run(c.arguments);
    ASSERT_TRUE(run.ended) << c.arguments;
    EXPECT_EQ(c.exitCode, run.exitCode) << c.arguments;
    ASSERT_EQ(1u, run.messages.size()) << c.arguments;
    EXPECT_EQ(c.caption, run.messages[0].caption) << c.arguments;
    EXPECT_EQ(0, run.restarts);
    auto log = Messages(scenario.LogText());
    EXPECT_EQ("==========<開始>========== HostSwitch " HS_VERSION_STRING, log.at(0)) << "the log is opened before the command line is read";
    if (c.exitCode == 11) {
      EXPECT_EQ(c.text, run.messages[0].text);
      EXPECT_EQ(static_cast<UINT>(MB_OK | MB_ICONERROR), run.messages[0].flags);
      EXPECT_EQ(1u, log.size()) << c.arguments;
    } else {
      // The machine has no suite, so the run is refused with its code.
      EXPECT_EQ(static_cast<UINT>(MB_OK | MB_ICONWARNING), run.messages[0].flags);
      EXPECT_EQ("サーバ名の変更ができなかった箇所があります。ログを確認してください。\n処理の結果は\n\n<.\\HostSwitchログ.TXT>\n\nに出力されています。",
                run.messages[0].text);
      EXPECT_TRUE(Contains(log, "コマンドラインモード起動"));
      EXPECT_TRUE(Contains(log, "引数から処理開始:" + c.serverName)) << c.arguments;
    }
  }
}

// The error line for a name whose character at `position` (1-based, in
// characters) the input field would refuse.
std::string RefusedAt(int position) {
  return "コマンドライン不正。サーバ名の先頭から" + std::to_string(position) + "文字目に使用できない文字があります";
}

TEST_F(CommandLine, NameTheInputFieldWouldRefuseEndsLikeAnInvalidCommandLine) {
  struct Case {
    std::string arguments;
    std::string errorLine;
  } cases[] = {
      {"C \"NEW\r\nInclude evil.conf\"", RefusedAt(4)},  // a line break would add lines to the targets
      {"C \"A B,:\"", RefusedAt(2)},
      {"C NEW,SV", RefusedAt(4)},
      {"C \"NEW\\\"SV\"", RefusedAt(4)},  // NEW"SV
      {"C AB名C", RefusedAt(3)},
      {"C " + std::string(300, 'a') + ":", RefusedAt(301)},
      {"C " + std::string(256, 'a'), "コマンドライン不正。サーバ名が長すぎます(256文字 上限:255文字)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    hstest::Scenario scenario("refused-name");
    const std::string target = InstallClient(scenario);
    const std::string before = testbed::ReadFileBytes(target).value_or("");
    hstest::RunResult run = scenario.Run(c.arguments);
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(11u, run.exitCode);
    ASSERT_EQ(1u, run.messages.size());
    EXPECT_EQ(kBadCommand, run.messages[0].text);
    EXPECT_EQ(kCaption, run.messages[0].caption);
    EXPECT_EQ(static_cast<UINT>(MB_OK | MB_ICONERROR), run.messages[0].flags);
    EXPECT_EQ(0, run.restarts);
    // Nothing ran: the log holds the start banner and the reason only.
    EXPECT_EQ(std::vector<std::string>({"==========<開始>========== HostSwitch " HS_VERSION_STRING, c.errorLine}),
              Messages(scenario.LogText()));
    EXPECT_EQ(before, testbed::ReadFileBytes(target).value_or(""));
  }
}

TEST_F(CommandLine, SuccessfulRunRestartsWithoutAskingAndKeepsTheLocalConfiguration) {
  hstest::Scenario scenario("success");
  const std::string target = InstallClient(scenario);
  hstest::RunResult run = scenario.Run("C NEWSV");
  ASSERT_TRUE(run.ended);
  EXPECT_EQ(0u, run.exitCode);
  EXPECT_TRUE(run.messages.empty());
  EXPECT_EQ(1, run.restarts);
  char value[32];
  GetPrivateProfileStringA("S", "Host", "", value, sizeof value, target.c_str());
  EXPECT_STREQ("NEWSV", value);
  EXPECT_TRUE(testbed::ReadFileBytes(scenario.Dir() + "\\HostSwitch.ini").has_value());
  auto log = Messages(scenario.LogText());
  EXPECT_TRUE(Contains(log, "同階層に HostSwitch.ini あり"));
  EXPECT_EQ("サーバー名変更処理の終了(ErrCode:0x0)", log.back());
}

// Holds a file open without sharing, as another program may.
class HeldFile : NoCopy {
 public:
  explicit HeldFile(const std::string& path)
      : handle_(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr)) {}
  ~HeldFile() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  bool Held() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

class CommandLineLog : public CommandLine {
 protected:
  void SetUp() override {
    CommandLine::SetUp();
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    tempLog_ = std::string(temp) + "HostSwitchログ.TXT";
    DeleteFileA(tempLog_.c_str());
  }
  void TearDown() override {
    DeleteFileA(tempLog_.c_str());
    CommandLine::TearDown();
  }
  // A remote-update launcher that takes its time, so that the log's files can
  // be taken away while the run is under way; returns its record of calls.
  std::string InstallSlowLauncher(const hstest::Scenario& s) {
    const std::string vid = testbed::AnsiToUtf8(s.Dir()) + "\\VID";
    testbed::Machine::Parse("suite ZephLch.exe | " + vid + "\\bin\\ZephLch.exe\n" +
                            "file " + vid + "\\bin\\ZephLch.ini | [Behaviour]\\r\\nDelayMs=2000\\r\\n\n" +
                            "reg HKLM32\\SOFTWARE\\KORVANI\\Remote Update\\VID | InstallFolder | sz | " + vid + "\n")
        .Apply();
    return s.Dir() + "\\VID\\bin\\ZephLch.calls.txt";
  }
  // Starts "C NEWSV" on a client with the slow launcher and waits until the
  // run has paused remote update; returns the client's INI target.
  std::string StartSlowRun(hstest::Scenario& s) {
    const std::string target = InstallClient(s);
    StartRun(s, InstallSlowLauncher(s));
    return target;
  }
  // Starts "C NEWSV" and waits until the run has paused remote update.
  void StartRun(hstest::Scenario& s, const std::string& calls) {
    ASSERT_TRUE(s.Start("C NEWSV"));
    for (int i = 0; i < 1200 && testbed::ReadFileBytes(calls).value_or("").find("-remove") == std::string::npos; ++i) {
      Sleep(50);
    }
    ASSERT_NE(std::string::npos, testbed::ReadFileBytes(calls).value_or("").find("-remove"));
  }
  std::string tempLog_;
};

// The run keeps its log open from its first entry on, sharing it for reading,
// writing and removal only: another program cannot take the file away from it
// half-way, and the whole record stays in the one file. (A log that cannot be
// written half-way, a full disk, moves on to the next folder: the log's own
// tests.)
TEST_F(CommandLineLog, LogCannotBeTakenAwayFromARunHalfWay) {
  hstest::Scenario scenario("log-kept");
  StartSlowRun(scenario);
  hstest::RunResult run;
  {
    HeldFile log(scenario.Dir() + "\\HostSwitchログ.TXT");
    EXPECT_FALSE(log.Held());
    run = scenario.Finish();
  }
  ASSERT_TRUE(run.ended);
  EXPECT_EQ(0u, run.exitCode);
  EXPECT_TRUE(run.messages.empty());
  EXPECT_EQ(1, run.restarts);
  auto log = Messages(scenario.LogText());
  EXPECT_TRUE(Contains(log, "コマンドラインモード起動"));
  EXPECT_EQ("サーバー名変更処理の終了(ErrCode:0x0)", log.back());
  EXPECT_FALSE(testbed::ReadFileBytes(tempLog_).has_value());
}

// A disk that fills up half-way: from the moment the test names them, writes
// to the listed log files fail with ERROR_DISK_FULL.
void FailWritesTo(const hstest::Scenario& s, const std::vector<std::string>& paths) {
  std::string list;
  for (const std::string& path : paths) list += path + "\r\n";
  ASSERT_TRUE(testbed::WriteFileBytes(s.Dir() + "\\failing-writes.txt", list));
}

TEST_F(CommandLineLog, LogThatCannotBeWrittenGoesOnInTheTemporaryFolder) {
  hstest::Scenario scenario("log-moves");
  scenario.FailCalls("WriteFile=112");
  StartSlowRun(scenario);
  FailWritesTo(scenario, {scenario.Dir() + "\\HostSwitchログ.TXT"});
  const hstest::RunResult run = scenario.Finish();
  ASSERT_TRUE(run.ended);
  EXPECT_EQ(0u, run.exitCode);
  EXPECT_TRUE(run.messages.empty());
  EXPECT_EQ(1, run.restarts);
  auto first = Messages(scenario.LogText());
  EXPECT_TRUE(Contains(first, "コマンドラインモード起動")) << "what was written stays";
  auto moved = Messages(testbed::ReadFileBytes(tempLog_).value_or(""));
  ASSERT_FALSE(moved.empty());
  EXPECT_EQ("動作ログ .\\HostSwitchログ.TXT に書き込めません(GetLastError[112])。出力先を " + tempLog_ + " に変更します",
            moved.front());
  EXPECT_EQ("サーバー名変更処理の終了(ErrCode:0x0)", moved.back());
}

TEST_F(CommandLineLog, LogThatCanBeWrittenNowhereIsShownAndFailsTheCommandLine) {
  hstest::Scenario scenario("log-lost");
  scenario.FailCalls("WriteFile=112");
  const std::string target = StartSlowRun(scenario);
  FailWritesTo(scenario, {scenario.Dir() + "\\HostSwitchログ.TXT", tempLog_});
  const hstest::RunResult run = scenario.Finish();
  ASSERT_TRUE(run.ended);
  EXPECT_EQ(10u, run.exitCode);
  EXPECT_EQ(0, run.restarts) << "a run without its whole record does not restart";
  ASSERT_EQ(1u, run.messages.size());
  EXPECT_EQ(static_cast<UINT>(MB_OK | MB_ICONERROR), run.messages[0].flags);
  EXPECT_EQ(kCaption, run.messages[0].caption);
  EXPECT_EQ(
      "動作ログを出力できませんでした。処理の記録の一部が失われています。\n出力できた記録は\n\n<.\\HostSwitchログ.TXT>"
      "\n\nにあります。",
      run.messages[0].text);
  EXPECT_TRUE(Contains(Messages(scenario.LogText()), "コマンドラインモード起動")) << "what was written stays";
  char value[32];
  GetPrivateProfileStringA("S", "Host", "", value, sizeof value, target.c_str());
  EXPECT_STREQ("NEWSV", value) << "the run itself did its work";
}

// A full disk before the run: neither the log nor the run's note can be
// written, so the request is refused before its run; the lost record is
// still told, and the refusal keeps its own code.
TEST_F(CommandLineLog, LogLostBeforeARefusedRunIsStillShown) {
  hstest::Scenario scenario("log-lost-refused");
  scenario.FailCalls("WriteFile=112");
  const std::string target = InstallClient(scenario);
  const std::string before = testbed::ReadFileBytes(target).value_or("");
  std::string records;
  ASSERT_EQ(0u, OwnFolderPath(records));
  FailWritesTo(scenario, {scenario.Dir() + "\\HostSwitchログ.TXT", tempLog_, records + "HostSwitch.run"});
  const hstest::RunResult run = scenario.Run("C NEWSV");
  ASSERT_TRUE(run.ended);
  EXPECT_EQ(112u, run.exitCode);
  EXPECT_EQ(0, run.restarts);
  ASSERT_EQ(1u, run.messages.size());
  EXPECT_EQ(
      "動作ログを出力できませんでした。処理の記録の一部が失われています。\n出力できた記録は\n\n<.\\HostSwitchログ.TXT>"
      "\n\nにあります。",
      run.messages[0].text);
  EXPECT_EQ(before, testbed::ReadFileBytes(target).value_or(""));
}

// No administrator, or no folder for the log: one box, its code, and no log.
TEST_F(CommandLine, RefusalsBeforeTheLogShowOneBoxAndEndWithTheirCode) {
  struct Case {
    const char* scenario;
    const char* failing;  // the calls that fail
    DWORD code;
    const char* text;
  } const cases[] = {
      {"no-admin", "OpenSCManagerA", 1322,
       "現在ログオンをしているユーザにはAdministrator権限がないので、処理を続行できません。\nAdministrator権限を持つユーザでログオンしてください。"},
      {"no-log", "CreateFileA=5", 10, "動作ログを出力することが出来ません。処理を中止します。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scenario);
    hstest::Scenario scenario(c.scenario);
    scenario.FailCalls(c.failing);
    const hstest::RunResult run = scenario.Run("C NEWSV");
    EXPECT_EQ(c.code, run.exitCode);
    ASSERT_EQ(1u, run.messages.size());
    EXPECT_EQ(c.text, run.messages[0].text);
    EXPECT_EQ(kCaption, run.messages[0].caption);
    EXPECT_EQ(0, run.restarts);
    EXPECT_FALSE(testbed::ReadFileBytes(scenario.Dir() + "\\HostSwitchログ.TXT").has_value());
  }
}

TEST_F(CommandLine, LogGoesToTheSuiteLogFolderWhenItExists) {
  hstest::Scenario scenario("logdir");
  const std::string logDir = scenario.Dir() + "\\suite-log";
  testbed::Machine::Parse("dir " + testbed::AnsiToUtf8(logDir) + "\\TandorInst\n" +
                          "reg HKLM32\\SOFTWARE\\Tandor Product\\KORVANI\\TandorInst | LOGDIR | sz | " +
                          testbed::AnsiToUtf8(logDir) + "\n")
      .Apply();
  hstest::RunResult run = scenario.Run("C");
  EXPECT_EQ(11u, run.exitCode);
  EXPECT_TRUE(testbed::ReadFileBytes(logDir + "\\TandorInst\\HostSwitchログ.TXT").has_value());
  EXPECT_FALSE(testbed::ReadFileBytes(scenario.Dir() + "\\HostSwitchログ.TXT").has_value());
}

// Window mode, driven from outside as a user would.
void Type(HWND edit, const std::string& text) {
  for (unsigned char ch : text) SendMessageA(edit, WM_CHAR, ch, 0);
}
// Asked with WM_GETTEXT: GetWindowText does not read controls of another process.
std::string Text(HWND window) {
  char buffer[512] = {};
  SendMessageA(window, WM_GETTEXT, sizeof buffer, reinterpret_cast<LPARAM>(buffer));
  return buffer;
}

TEST_F(CommandLine, WindowModeFiltersTypingAndRunsTwiceIntoOneLog) {
  hstest::Scenario scenario("window");
  InstallClient(scenario);
  const std::string config = testbed::ReadFileBytes(scenario.Dir() + "\\HostSwitch.ini").value_or("");
  // The first run fails on a line of an unknown kind.
  testbed::WriteFileBytes(scenario.Dir() + "\\HostSwitch.ini",
                          "[SYSTEM]\r\nVer=100\r\n[CLIENT]\r\nCOUNT=1\r\n0=BOGUS,x\r\n");
  scenario.AnswerMessageBoxes(IDNO);
  ASSERT_TRUE(scenario.Start());
  HWND window = scenario.MainWindow();
  ASSERT_NE(nullptr, window);
  EXPECT_EQ("KORVANI Ver.12 サーバ名称変更", Text(window));
  HWND edit = GetDlgItem(window, 1001);
  EXPECT_EQ("サーバ名", Text(GetDlgItem(window, 1002)));

  Type(edit, "NEW");
  Type(edit, " ");   // a blank is refused
  Type(edit, "あ");  // so is a double-byte character
  Type(edit, ":");
  Type(edit, "SV");
  EXPECT_EQ("NEWSV", Text(edit));
  EXPECT_EQ(255, static_cast<int>(SendMessageA(edit, EM_GETLIMITTEXT, 0, 0)));

  SendMessageA(window, WM_COMMAND, MAKEWPARAM(1000, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(window, 1000)));
  EXPECT_EQ("サーバ名 （現在値 ： NEWSV）", Text(GetDlgItem(window, 1002)));
  testbed::WriteFileBytes(scenario.Dir() + "\\HostSwitch.ini", config);
  SendMessageA(window, WM_COMMAND, MAKEWPARAM(1000, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(window, 1000)));
  PostMessageA(window, WM_CLOSE, 0, 0);
  hstest::RunResult run = scenario.Finish();
  ASSERT_TRUE(run.ended);
  EXPECT_EQ(static_cast<DWORD>(IDCANCEL), run.exitCode);
  EXPECT_EQ(0, run.restarts) << "the restart question was answered No";
  ASSERT_EQ(2u, run.messages.size());
  EXPECT_EQ(static_cast<UINT>(MB_OK | MB_ICONWARNING), run.messages[0].flags);
  EXPECT_EQ(static_cast<UINT>(MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2), run.messages[1].flags);
  auto log = Messages(scenario.LogText());
  EXPECT_EQ(1, std::count(log.begin(), log.end(), "==========<開始>========== HostSwitch " HS_VERSION_STRING));
  EXPECT_EQ(2, std::count(log.begin(), log.end(), "エディットボックス入力から処理開始:NEWSV"));
}

TEST_F(CommandLine, WindowModeYesRestartsAtExit) {
  hstest::Scenario scenario("window-yes");
  InstallClient(scenario);
  scenario.AnswerMessageBoxes(IDYES);
  ASSERT_TRUE(scenario.Start());
  HWND window = scenario.MainWindow();
  ASSERT_NE(nullptr, window);
  // An empty field does nothing.
  SendMessageA(window, WM_COMMAND, MAKEWPARAM(1000, BN_CLICKED), 0);
  Type(GetDlgItem(window, 1001), "NEWSV");
  PostMessageA(window, WM_COMMAND, MAKEWPARAM(1000, BN_CLICKED), 0);
  hstest::RunResult run = scenario.Finish();
  EXPECT_EQ(0u, run.exitCode);
  EXPECT_EQ(1, run.restarts);
  ASSERT_EQ(1u, run.messages.size());
}

}  // namespace
