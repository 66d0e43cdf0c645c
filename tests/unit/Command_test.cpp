/*
 * Drives CCommand against a suite faked in the registry and a scratch folder, and checks the
 * return code, the INI files, the launcher's recorded calls and the log. The ChangeRun fixture
 * lays out roles, launcher, update client and configuration; this must be done before Run, which
 * finds the roles there. Where a system call has to fail, a test replaces it through os::sys. The
 * Sections fixture works below Run: LoadSections collects the command lines and ExecuteCommands
 * runs them. The last tests repeat a client run in a child process that sees another Windows
 * version.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "HsVersion.h"
#include "Testbed.h"
#include "engine/Command.h"
#include "support/LogCapture.h"
#include "support/SystemQueries.h"
#include "support/FreshSuiteTest.h"
#include "support/TestSupport.h"

using testbed::ParseRegPath;
using testbed::SetRegString;

namespace {

// Ends in a backslash because the component's name is appended directly.
const char kCurrent[] = "HKLM32\\SOFTWARE\\Tandor Product\\KORVANI\\";

// Splits at CR LF. A final CR LF adds no empty line, so "-remove\r\n-install\r\n" gives two
// entries, and an empty text gives none. Text after the last CR LF is kept: with end at npos,
// substr takes all that is left.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find("\r\n", start);
    out.push_back(text.substr(start, end - start));
    start = end == std::string::npos ? text.size() : end + 2;
  }
  return out;
}

// Messages from the first one equal to `from` on.
std::vector<std::string> After(const std::vector<std::string>& all, const std::string& from) {
  // When the message is missing, find returns the end and the result is empty, so the comparison
  // fails instead of reading past the list.
  auto at = std::find(all.begin(), all.end(), from);
  return std::vector<std::string>(at, all.end());
}

class ChangeRun : public hstest::FreshSuiteTest {
 protected:
  ChangeRun() : FreshSuiteTest("run") {}
  void SetUp() override {
    FreshSuiteTest::SetUp();
    // Only the member gets a name here. A test that makes its own CCommand has to call
    // SetServerName itself.
    command_.SetServerName("NEWSV");
  }

  // ASSERT leaves only this function; the caller goes on after a failed write, with the failure
  // recorded.
  void Install(const char* component, const char* value, const std::string& text) {
    ASSERT_EQ(ERROR_SUCCESS, SetRegString(ParseRegPath(std::string(kCurrent) + component), value, text));
  }
  // Versions are product information: the remote-update client library
  // answers them from the current layout.
  void InstallRoles(bool server, bool fileServer, bool client) {
    hstest::InstallZephLibrary(dir_ + "\\ZEPH");
    if (server) {
      Install("BaseSrv", "Version", "12.0");
      Install("BaseSrv", "InstallPath", dir_ + "\\BaseSrv");
    }
    if (fileServer) Install("FileSrv", "Version", "12.0");
    if (client) Install("TCN_Agent", "Version", "12.0");
  }
  // The agent's launcher in <VID>\bin, recording its calls beside itself.
  std::string InstallLauncher() {
    // Returns the path of the call record, not of the launcher. The record exists only once the
    // launcher has run, so its absence proves that no call was made. EXPECT is used because ASSERT
    // cannot return from a function with a result.
    std::string vid = dir_ + "\\VID";
    testbed::MakeDirectories(vid + "\\bin");
    EXPECT_TRUE(CopyFileA(hstest::SuitePart("ZephLch.exe").c_str(), (vid + "\\bin\\ZephLch.exe").c_str(), FALSE));
    EXPECT_EQ(ERROR_SUCCESS,
              SetRegString(ParseRegPath("HKLM32\\SOFTWARE\\KORVANI\\Remote Update\\VID"), "InstallFolder", vid));
    return vid + "\\bin\\ZephLch.calls.txt";
  }
  // The remote-update client library, answering the given state byte.
  void InstallZephClient(DWORD condition) {
    // The same folder that InstallRoles gives to the library, so both calls describe one
    // installation. Condition is the state that the check before a run gets to see.
    std::string folder = dir_ + "\\ZEPH";
    testbed::MakeDirectories(folder + "\\TandorZephC");
    ASSERT_TRUE(CopyFileA(hstest::SuitePart("TandorZephC.dll").c_str(),
                          (folder + "\\TandorZephC\\TandorZephC.dll").c_str(), FALSE));
    auto key = ParseRegPath("HKLM32\\SOFTWARE\\Tandor Product\\ZEPH\\ClientService");
    ASSERT_EQ(ERROR_SUCCESS, SetRegString(key, "InstallPath", folder));
    ASSERT_EQ(ERROR_SUCCESS, testbed::SetRegDword(key, "Condition", condition));
  }
  std::string Ini(const std::string& name, const std::string& value) {
    std::string path = dir_ + "\\" + name;
    EXPECT_TRUE(testbed::WriteFileBytes(path, "[S]\r\nHost=" + value + "\r\n"));
    return path;
  }
  std::string IniValue(const std::string& path) {
    // The default "(none)" tells a missing key or file from an unchanged "OLD". A value longer
    // than 255 characters would be cut.
    char buffer[256];
    GetPrivateProfileStringA("S", "Host", "(none)", buffer, sizeof buffer, path.c_str());
    return buffer;
  }
  // There is one configuration file per test folder: a second call overwrites the first, so a path
  // returned earlier then leads to the new text.
  std::string Config(const std::string& body, const std::string& version = "100") {
    std::string path = dir_ + "\\HostSwitch.ini";
    EXPECT_TRUE(testbed::WriteFileBytes(path, "[SYSTEM]\r\nVer=" + version + "\r\n" + body));
    return path;
  }
  // With the separator empty and the last number 0 the whole value is replaced, so "OLD" becomes
  // "NEWSV". Tests that need a failing line write their own with ":" as separator.
  static std::string IniLine(const std::string& file) { return "INI," + file + ",S,Host,0,\"\",0"; }

  CCommand command_;
};

TEST_F(ChangeRun, WholeRunOnAllRolesRunsTheSectionsInOrderInsideThePause) {
  InstallRoles(true, true, true);
  const std::string calls = InstallLauncher();
  InstallZephClient(1);
  std::string a = Ini("server.ini", "OLD"), b = Ini("pcroom.ini", "OLD"), c = Ini("server2.ini", "OLD"),
              d = Ini("client.ini", "OLD");
  // The sections stand in the file in the reverse of the order they must run in, so following the
  // file's order would fail the test.
  std::string config = Config("[CLIENT]\r\nCOUNT=1\r\n0=" + IniLine(d) + "\r\n[SERVER2]\r\nCOUNT=1\r\n0=" +
                              IniLine(c) + "\r\n[PC_ROOM]\r\nCOUNT=1\r\n0=" + IniLine(b) +
                              "\r\n[SERVER]\r\nCOUNT=1\r\n0=" + IniLine(a) + "\r\n");
  hstest::LogCapture log("run-all");
  ASSERT_EQ(0u, command_.Run(config.c_str()));

  for (const std::string& f : {a, b, c, d}) EXPECT_EQ("NEWSV", IniValue(f)) << f;
  EXPECT_EQ(std::vector<std::string>({"-remove", "-install"}),
            Lines(testbed::ReadFileBytes(calls).value_or("")));
  std::vector<std::string> targets;
  // The final values would be the same in any order; only the log shows which line ran first. Each
  // executed line is logged once with this prefix.
  for (const std::string& m : log.Messages("..")) {
    if (m.rfind("[処理対象] ", 0) == 0) targets.push_back(m);
  }
  EXPECT_EQ(std::vector<std::string>({"[処理対象] " + IniLine(a), "[処理対象] " + IniLine(b),
                                      "[処理対象] " + IniLine(c), "[処理対象] " + IniLine(d)}),
            targets);
  auto messages = log.Messages();
  EXPECT_TRUE(log.Has("..", "インストール情報取得(0x20600)"));
  EXPECT_EQ("サーバー名変更処理の終了(ErrCode:0x0)", messages.back());
  auto stop = std::find(messages.begin(), messages.end(), "リモートアップデート停止完了");
  auto first = std::find(messages.begin(), messages.end(), "HostSwitch.ini の処理開始");
  auto last = std::find(messages.begin(), messages.end(), "HostSwitch.ini の処理終了");
  auto resume = std::find(messages.begin(), messages.end(), "リモートアップデートの再開完了");
  // A message that was not found gives the end iterator. As each position must be smaller than the
  // next, the first four are proved found by the comparison; only the last needs its own test.
  EXPECT_TRUE(stop < first && first < last && last < resume && resume != messages.end());
  // The remote-update client's folder is asked of its library, each time
  // logged, for its placeholder, before the state check and by the check.
  EXPECT_EQ(3, std::count(messages.begin(), messages.end(), "WrapGetProductInfo() start"));
}

TEST_F(ChangeRun, PreChecksStopTheRunBeforeAnythingChanges) {
  struct Case {
    const char* name;
    std::string serverName;
    bool server, fileServer, client;
    std::string version;  // "(none)": no Ver key; "(nofile)": no configuration file
    DWORD code;
    std::string errorLine;
  } cases[] = {
      {"empty name", "", true, false, true, "100", 87, "変更対象名が未設定"},
      {"old configuration", "NEWSV", true, false, true, "99", 87, "HostSwitch.ini のバージョンが古い"},
      {"no version", "NEWSV", true, false, true, "(none)", 87, "HostSwitch.ini のバージョンが古い"},
      {"no configuration", "NEWSV", true, false, true, "(nofile)", 87, "HostSwitch.ini のバージョンが古い"},
      {"file server alone", "NEWSV", false, true, false, "100", 87,
       "KORVANI Pro Ver.12がインストールされていない"},
  };
  // Each row starts from an empty registry, or the roles of the row before would remain. The
  // target is named under both SERVER and CLIENT, so a run that got past the checks would change
  // it for either role.
  for (const Case& c : cases) {
    hstest::ClearSuiteRegistry();
    InstallRoles(c.server, c.fileServer, c.client);
    const std::string calls = InstallLauncher();
    // The scratch folder is shared by the rows; a record left by an earlier one would look like a
    // call.
    DeleteFileA(calls.c_str());
    std::string target = Ini("target.ini", "OLD");
    std::string body = "[SERVER]\r\nCOUNT=1\r\n0=" + IniLine(target) + "\r\n[CLIENT]\r\nCOUNT=1\r\n0=" +
                       IniLine(target) + "\r\n";
    std::string config = Config(body, c.version);
    // Config always writes a Ver key, so the file is written again with the sections alone.
    if (c.version == "(none)") testbed::WriteFileBytes(config, body);
    if (c.version == "(nofile)") DeleteFileA(config.c_str());

    hstest::LogCapture log("precheck");
    // The fixture's command already has a name, so the row with the empty name needs a new object.
    CCommand command;
    command.SetServerName(c.serverName.c_str());
    EXPECT_EQ(c.code, command.Run(config.c_str())) << c.name;
    EXPECT_EQ(std::vector<std::string>{c.errorLine}, log.Messages("!!")) << c.name;
    EXPECT_EQ("OLD", IniValue(target)) << c.name;
    EXPECT_FALSE(testbed::ReadFileBytes(calls).has_value()) << c.name << ": launcher must not run";
    EXPECT_FALSE(log.Has("..", "サーバー名変更処理の終了(ErrCode:0x0)"));
  }
  // The empty name is refused before anything else is looked at.
  hstest::LogCapture log("empty-name");
  // No name is set and the file does not exist. Both would end in 87, so the exact list of
  // messages shows which was looked at first.
  CCommand command;
  EXPECT_EQ(87u, command.Run("nowhere.ini"));
  EXPECT_EQ(std::vector<std::string>({"==========<開始>========== HostSwitch " HS_VERSION_STRING, "変更対象名が未設定"}), log.Messages(""));
}

// Sets the last error before it fails, as the real call does; the code 8 must come back from Run
// and appear in the log.
BOOL WINAPI NoComputerName(LPSTR, LPDWORD) {
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return FALSE;
}

TEST_F(ChangeRun, ComputerNameIsReadOnlyOnServers) {
  std::string config = Config("");
  os::sys.GetComputerNameA = NoComputerName;
  InstallRoles(false, false, true);
  {
    // The failing call is already in place here, so a result of 0 shows that a client alone never
    // needs the computer's name.
    hstest::LogCapture log("client-only");
    EXPECT_EQ(0u, command_.Run(config.c_str()));
    EXPECT_TRUE(log.Messages("!!").empty());
  }
  // The registry is not cleared in between, so the client role stays and the server role is added
  // to it.
  InstallRoles(true, false, false);
  hstest::LogCapture log("server");
  CCommand command;
  command.SetServerName("NEWSV");
  EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY), command.Run(config.c_str()));
  EXPECT_EQ(std::vector<std::string>{"コンピュータ名取得失敗 0x00000008"}, log.Messages("!!"));
}

TEST_F(ChangeRun, NameEqualToTheComputerIsNoticedWhateverTheCase) {
  const std::string computer = hstest::ComputerName();
  ASSERT_FALSE(computer.empty());
  std::string lower = computer;
  // tolower is undefined for negative values, which a plain char can hold, hence the cast to
  // unsigned char.
  for (char& ch : lower) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
  InstallRoles(true, false, false);
  hstest::LogCapture log("same-name");
  CCommand command;
  command.SetServerName(lower.c_str());
  // On a server a service restart goes ahead only for the computer's own name.
  EXPECT_EQ(0u, command.Run(Config("[SERVER]\r\nCOUNT=1\r\n0=RESTARTSVC,HsNoSuchService\r\n").c_str()));
  EXPECT_TRUE(log.Has("..", "サービスが存在しないため、再起動なし Name:HsNoSuchService"));
  EXPECT_TRUE(log.Has("..", "コンピュータ名(OS):" + computer + " 変更サーバ名:" + lower));
}

TEST_F(ChangeRun, BusyRemoteUpdateRefusesTheRun) {
  // States 0 and 2 both refuse the run with 170, ERROR_BUSY; the whole run above goes through with
  // state 1.
  for (DWORD state : {0u, 2u}) {
    hstest::ClearSuiteRegistry();
    InstallRoles(false, false, true);
    const std::string calls = InstallLauncher();
    DeleteFileA(calls.c_str());
    InstallZephClient(state);
    std::string target = Ini("busy.ini", "OLD");
    hstest::LogCapture log("busy");
    CCommand command;
    command.SetServerName("NEWSV");
    EXPECT_EQ(170u, command.Run(Config("[CLIENT]\r\nCOUNT=1\r\n0=" + IniLine(target) + "\r\n").c_str()));
    EXPECT_EQ(std::vector<std::string>{"リモートアップデートの状態により実施できません"}, log.Messages("!!"));
    EXPECT_EQ("OLD", IniValue(target));
    EXPECT_FALSE(testbed::ReadFileBytes(calls).has_value());
  }
}

TEST_F(ChangeRun, LauncherThatCannotStartStopsTheRunBeforeAnyCommand) {
  InstallRoles(false, false, true);
  InstallLauncher();
  // Not a program: the system refuses to start it.
  ASSERT_TRUE(testbed::WriteFileBytes(dir_ + "\\VID\\bin\\ZephLch.exe", "not a program"));
  std::string target = Ini("stop.ini", "OLD");
  hstest::LogCapture log("stop-fails");
  DWORD rc = command_.Run(Config("[CLIENT]\r\nCOUNT=1\r\n0=" + IniLine(target) + "\r\n").c_str());
  // The code comes from the system's refusal to start the file, so only a failure is expected and
  // no particular number.
  EXPECT_NE(0u, rc);
  EXPECT_EQ(std::vector<std::string>{"旧リモートアップデートの停止失敗"}, log.Messages("!!"));
  EXPECT_EQ("OLD", IniValue(target));
}

// Counts starts across the replaced calls; a test has to set it to 0 before it relies on the
// count.
int g_processStarts = 0;
BOOL WINAPI SecondStartFails(LPCSTR app, LPSTR line, LPSECURITY_ATTRIBUTES pa, LPSECURITY_ATTRIBUTES ta,
                             BOOL inherit, DWORD flags, LPVOID env, LPCSTR dir, LPSTARTUPINFOA si,
                             LPPROCESS_INFORMATION pi) {
  // The first start pauses the remote update and the second resumes it, so only the resume fails.
  // Later starts go through again, which the repeated resume at the end of the test needs.
  if (++g_processStarts == 2) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  return CreateProcessA(app, line, pa, ta, inherit, flags, env, dir, si, pi);
}

TEST_F(ChangeRun, FailedCommandsWinOverAFailedResume) {
  InstallRoles(false, false, true);
  const std::string calls = InstallLauncher();
  g_processStarts = 0;
  os::sys.CreateProcessA = SecondStartFails;
  std::string good = Ini("good.ini", "OLD");
  std::string body = "[CLIENT]\r\nCOUNT=4\r\n0=INI," + good + ",S,Host,0,\":\",5\r\n1=UNKNOWN,x\r\n2=" +
                     IniLine(good) + "\r\n3=INI," + dir_ + "\\missing.ini,S,Host,0,\"\",0\r\n";
  hstest::LogCapture log("resume-fails");
  EXPECT_EQ(160u, command_.Run(Config(body).c_str()));
  EXPECT_EQ("NEWSV", IniValue(good));
  EXPECT_EQ(std::vector<std::string>({"-remove"}), Lines(testbed::ReadFileBytes(calls).value_or("")));
  std::vector<std::string> errors = log.Messages("!!");
  // ASSERT and not EXPECT, because the entries are read by index below.
  ASSERT_EQ(6u, errors.size());
  EXPECT_EQ("[処理結果] 失敗 0xD", errors[1]);
  EXPECT_EQ("[処理結果] 失敗 0xA0", errors[2]);
  EXPECT_EQ("コマンドの実行中にエラー", errors[3]);
  EXPECT_EQ("リモートアップデート開始終了コード[0x2]", errors[4]);
  EXPECT_EQ("旧リモートアップデートの再開失敗", errors[5]);
  EXPECT_TRUE(log.Has("..", "[処理結果] 処理対象なし 0xE0000001"));
  EXPECT_EQ("サーバー名変更処理の終了(ErrCode:0xA0)", log.Messages().back());
  // Still paused: the next resume runs the launcher.
  EXPECT_EQ(0u, command_.ResumeRemoteUpdate());
  EXPECT_EQ(std::vector<std::string>({"-remove", "-install"}), Lines(testbed::ReadFileBytes(calls).value_or("")));
}

TEST(Dispatch, DottedAddresses) {
  struct Case {
    const char* text;
    BOOL dotted;
  } cases[] = {{"10.0.0.1", TRUE}, {"300.1.2.3x", TRUE}, {"10.0.1", FALSE},
               {"server01", FALSE}, {"", FALSE},       {nullptr, FALSE}};
  for (const Case& c : cases) EXPECT_EQ(c.dotted, CCommand::IsDottedAddress(c.text)) << (c.text ? c.text : "null");
}

class Sections : public ::testing::Test {
 protected:
  void SetUp() override {
    hstest::ClearSuiteRegistry();
    // PC_ROOM leaves out key 1, which is skipped without ending the section. SERVER has a COUNT
    // that is no number and gives no line. Keys are matched as plain decimals, so 070 is not taken
    // for 70.
    const std::string text =
        "[CLIENT]\r\nCOUNT=2\r\n0=C0\r\n1=C1\r\n"
        // A huge count reads the keys that exist, in numeric order.
        "[SERVER2]\r\nCOUNT=2147483647\r\n70=S70\r\n0=S2\r\n070=never\r\n"
        "[PC_ROOM]\r\nCOUNT=3\r\n0=P0\r\n2=P2 <KORVANIDIR>\\x <KORVANIDIR>\r\n"
        "[SERVER]\r\nCOUNT=x\r\n0=never\r\n";
    config_.LoadFromMemory(text.data(), text.size());
    // The value put in for <KORVANIDIR>; line P2 holds the placeholder twice and both must be
    // replaced.
    ASSERT_EQ(ERROR_SUCCESS, SetRegString(ParseRegPath(std::string(kCurrent) + "TandorInst"), "KORVANIDIR", "C:\\K"));
  }
  void TearDown() override { hstest::ClearSuiteRegistry(); }
  CMemIniFile config_;
};

TEST_F(Sections, RolesChooseSectionsInTheirFixedOrder) {
  struct Case {
    DWORD roles;
    std::vector<std::string> lines;
  } cases[] = {
      {kRoleClient, {"C0", "C1"}},
      {kRoleServer | kRoleSecondServer, {"P0", "P2 C:\\K\\x C:\\K", "S2", "S70"}},
      {kRoleServer | kRoleSecondServer | kRoleClient, {"P0", "P2 C:\\K\\x C:\\K", "S2", "S70", "C0", "C1"}},
      {0x1, {}},
  };
  // A new object for each row keeps the lines loaded for one set of roles out of the next
  // comparison.
  for (const Case& c : cases) {
    CCommand command;
    EXPECT_EQ(0u, command.LoadSections(c.roles, config_));
    EXPECT_EQ(c.lines, command.Commands()) << std::hex << c.roles;
  }
}

TEST_F(Sections, EveryLineRunsAndTheLastFailureWins) {
  std::string dir = hstest::MakeScratchDir("dispatch");
  const std::string text = "[CLIENT]\r\nCOUNT=6\r\n0=ini,x\r\n1=INI ,x\r\n2=INI," + dir +
                           "\\a.ini,S,K,0,\":\",1\r\n3=INI," + dir + "\\none.ini,S,K,0,\"\",0\r\n4=<QDXDIR>\r\n5=INI," +
                           dir + "\\none.ini,S,K,0,\"\",0\r\n";
  testbed::WriteFileBytes(dir + "\\a.ini", "[S]\r\nK=OLD\r\n");
  CMemIniFile config;
  config.LoadFromMemory(text.data(), text.size());
  CCommand command;
  command.SetServerName("NEWSV");
  command.LoadSections(kRoleClient, config);
  hstest::LogCapture log("dispatch");
  EXPECT_EQ(160u, command.ExecuteCommands());
  std::vector<std::string> expected = {
      "HostSwitch.ini の処理開始", "[処理対象] ini,x", "[処理結果] 失敗 0xA0", "[処理対象] INI ,x",
      "[処理結果] 失敗 0xA0", "[処理対象] INI," + dir + "\\a.ini,S,K,0,\":\",1",
      "INIファイル変更開始", "[現在値] OLD", "コマンド不正(" + dir + "\\a.ini S K) Replace:OLD",
      "[処理結果] 失敗 0xD", "[処理対象] INI," + dir + "\\none.ini,S,K,0,\"\",0", "INIファイル変更開始",
      "変更対象なし", "[処理結果] 処理対象なし 0xE0000001", "[処理対象] ", "コマンド不正 空の行です",
      "[処理結果] 失敗 0xA0", "[処理対象] INI," + dir + "\\none.ini,S,K,0,\"\",0", "INIファイル変更開始",
      "変更対象なし", "[処理結果] 処理対象なし 0xE0000001", "HostSwitch.ini の処理終了"};
  EXPECT_EQ(expected, After(log.Messages(), "HostSwitch.ini の処理開始"));

  CCommand empty;
  hstest::LogCapture none("dispatch-none");
  // Without any line the result is 0, and the start and end messages are still logged.
  EXPECT_EQ(0u, empty.ExecuteCommands());
  EXPECT_EQ(std::vector<std::string>({"HostSwitch.ini の処理開始", "HostSwitch.ini の処理終了"}),
            none.Messages(".."));
}

}  // namespace

namespace {

// The domain-controller guard needs Windows to report version 5.2, which Wine
// fixes per process at its start: the outer test runs the inner ones in a
// fresh process of this program under that version.
TEST(DomainControllerGuard, AppliesOnVersion52) {
  auto key = ParseRegPath("HKCU\\Software\\Wine\\AppDefaults\\hs_unit_tests.exe");
  ASSERT_EQ(ERROR_SUCCESS, SetRegString(key, "Version", "win2003"));
  // The child inherits this variable. In the child it turns a skip into a failure; otherwise a
  // wrong version would skip the inner tests and still exit with 0.
  SetEnvironmentVariableA("HS_EXPECT_VERSION_52", "1");
  auto code = testbed::RunAndWait("\"" + hstest::BinDir() +
                                  "\\testbin\\hs_unit_tests.exe\" --gtest_filter=DomainControllerGuardOn52.*");
  SetEnvironmentVariableA("HS_EXPECT_VERSION_52", nullptr);
  // The key and the variable are removed before the result is judged, since a failed ASSERT would
  // leave the function and keep the version setting for later runs.
  testbed::DeleteRegTree(key);
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(0u, *code) << "the inner tests failed; run them with HS_EXPECT_VERSION_52 set to see why";
}

BOOL WINAPI AnswerAsDomainController(const wchar_t*, const wchar_t*) { return TRUE; }
int g_keysDown = 0;  // bit 0 Shift, bit 1 Ctrl
SHORT WINAPI Keys(int key) {
  int bit = key == VK_SHIFT ? 1 : key == VK_CONTROL ? 2 : 0;
  // GetKeyState reports a pressed key in the high bit of its result, hence 0x8000.
  return (g_keysDown & bit) ? static_cast<SHORT>(0x8000) : 0;
}

class DomainControllerGuardOn52 : public ChangeRun {
 protected:
  void SetUp() override {
    if (!IsWindowsVersion52()) {
      if (GetEnvironmentVariableA("HS_EXPECT_VERSION_52", nullptr, 0) != 0) FAIL() << "not on version 5.2";
      GTEST_SKIP() << "runs only inside DomainControllerGuard.AppliesOnVersion52";
    }
    ChangeRun::SetUp();
    // Any probe now answers yes, so the machine counts as a domain controller wherever the tests
    // run.
    os::sys.DirectoryProbe = AnswerAsDomainController;
    os::sys.GetKeyState = Keys;
    InstallRoles(false, false, true);
  }
};

// Only Shift and Ctrl together (3) let a NetBIOS name through; either alone is refused with 87.
// The guard's line is logged even when the keys allow the name, while a dotted address passes
// without it.
TEST_F(DomainControllerGuardOn52, NetBiosNameNeedsShiftAndCtrl) {
  struct Case {
    const char* name;
    int keys;
    DWORD code;
    bool guardLine;
  } cases[] = {
      {"NEWSV", 0, 87, true},   {"NEWSV", 1, 87, true},       {"NEWSV", 2, 87, true},
      {"NEWSV", 3, 0, true},    {"192.168.0.10", 0, 0, false},
  };
  const std::string config = Config("");
  for (const Case& c : cases) {
    g_keysDown = c.keys;
    hstest::LogCapture log("dc-guard");
    CCommand command;
    command.SetServerName(c.name);
    EXPECT_EQ(c.code, command.Run(config.c_str())) << c.name << " keys " << c.keys;
    EXPECT_EQ(c.guardLine, log.Has("!!", "DCに対して、NetBIOS名を設定しようとしている")) << c.name;
  }
}

}  // namespace
