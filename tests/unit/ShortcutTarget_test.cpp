#include <gtest/gtest.h>
#include <windows.h>

#include <commctrl.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "Shortcuts.h"
#include "Testbed.h"
#include "engine/Command.h"
#include "support/LogCapture.h"
#include "support/TargetFileTest.h"
#include "support/TestSupport.h"

namespace {

// The link of the suite's installer share, one property of each kind.
testbed::Shortcut InstallerLink() {
  testbed::Shortcut link;
  link.target = "\\\\OLDSV\\inst\\setup.exe";
  link.arguments = "/s \\\\OLDSV\\inst\\data";  // a share path further on stays
  link.workingDir = "\\\\OLDSV\\inst\\";
  link.description = "\\\\OLDSV\\インストーラ";
  link.iconFile = "\\\\OLDSV\\inst\\icon.ico";
  link.hotKey = MAKEWORD('K', HOTKEYF_CONTROL | HOTKEYF_ALT);
  link.iconIndex = 3;
  link.showCmd = SW_SHOWMINNOACTIVE;
  return link;
}

class ShortcutTarget : public hstest::TargetFileTest {
 protected:
  void SetUp() override {
    UseFile("shortcut", "クライアントソフトウェアインストーラ.lnk");
    command_.SetServerName("NEWSV");
  }
  void Save(const testbed::Shortcut& link) { ASSERT_EQ(S_OK, testbed::SaveShortcut(file_, link)); }
  DWORD Change() {
    CStringArray fields = {"SHORTCUT", file_};
    return command_.ChangeShortcut(fields);
  }
  CCommand command_;
};

int g_comStarts = 0;  // calls that started COM on the thread, not only counted it up
HRESULT WINAPI CountingCoInitialize(LPVOID reserved) {
  const HRESULT hr = CoInitialize(reserved);
  if (hr == S_OK) ++g_comStarts;
  return hr;
}

TEST_F(ShortcutTarget, ARunStartsComOnceForAllItsShortcutsAndEndsItWithTheRun) {
  Save(InstallerLink());
  const std::string second = dir_ + "\\second.lnk";
  ASSERT_EQ(S_OK, testbed::SaveShortcut(second, InstallerLink()));
  g_comStarts = 0;
  os::sys.CoInitialize = CountingCoInitialize;
  {
    CCommand run;
    run.SetServerName("NEWSV");
    CStringArray first = {"SHORTCUT", file_}, other = {"SHORTCUT", second};
    EXPECT_EQ(0u, run.ChangeShortcut(first));
    EXPECT_EQ(0u, run.ChangeShortcut(other));
  }
  EXPECT_EQ(1, g_comStarts);
  EXPECT_EQ("\\\\NEWSV\\inst\\setup.exe", testbed::LoadShortcut(second)->target);
  EXPECT_EQ(S_OK, CoInitialize(nullptr)) << "COM ended with the run";
  CoUninitialize();
}

TEST_F(ShortcutTarget, EveryUncTextGetsTheNewHostAndTheRestIsCarriedOver) {
  hstest::LogCapture log("shortcut-unc");
  Save(InstallerLink());
  // What the shell reports on reading is what gets carried over. Wine reads
  // the show command of every loaded link as SW_SHOWNORMAL (1), so here the
  // saved link has 1 where Windows would keep SW_SHOWMINNOACTIVE.
  ShortcutInfo read;
  ASSERT_TRUE(SUCCEEDED(command_.GetShortcutInfo(file_.c_str(), read)));

  EXPECT_EQ(0u, Change());
  auto link = testbed::LoadShortcut(file_);
  ASSERT_TRUE(link.has_value());
  EXPECT_EQ("\\\\NEWSV\\inst\\setup.exe", link->target);
  EXPECT_EQ("\\\\NEWSV\\inst", link->workingDir);  // the join drops the trailing backslash
  EXPECT_EQ("\\\\NEWSV\\インストーラ", link->description);
  EXPECT_EQ("\\\\NEWSV\\inst\\icon.ico", link->iconFile);
  EXPECT_EQ("/s \\\\OLDSV\\inst\\data", link->arguments);
  auto header = testbed::ReadLinkHeader(file_);
  ASSERT_TRUE(header.has_value());
  EXPECT_EQ(InstallerLink().hotKey, header->hotKey);
  EXPECT_EQ(3, header->iconIndex);
  EXPECT_EQ(read.showCmd, header->showCmd);
  EXPECT_EQ(std::vector<std::string>{"ショートカットリンク先変更開始"}, log.Messages(".."));
  EXPECT_EQ(std::vector<std::string>{}, log.Messages("!!"));
}

// lnkinfo's "name : value" lines, blanks around both trimmed.
std::map<std::string, std::string> ParseReport(const std::string& report) {
  std::map<std::string, std::string> fields;
  std::size_t start = 0;
  while (start < report.size()) {
    std::size_t end = report.find('\n', start);
    if (end == std::string::npos) end = report.size();
    const std::string line = report.substr(start, end - start);
    start = end + 1;
    const std::size_t colon = line.find(": ");
    if (colon == std::string::npos) continue;
    auto trim = [](const std::string& s) {
      const std::size_t b = s.find_first_not_of(" \t");
      return b == std::string::npos ? std::string() : s.substr(b, s.find_last_not_of(" \t") - b + 1);
    };
    fields.emplace(trim(line.substr(0, colon)), trim(line.substr(colon + 2)));
  }
  return fields;
}

// lnkinfo (liblnk) reads the saved file without Wine's shell.
TEST_F(ShortcutTarget, SavedLinksParseInAnIndependentReader) {
  const char* lnkinfo = std::getenv("HS_LNKINFO");
  const char* shell = std::getenv("HS_SH");
  ASSERT_TRUE(lnkinfo != nullptr && *lnkinfo != '\0') << "HS_LNKINFO names the lnkinfo program";
  ASSERT_TRUE(shell != nullptr && *shell != '\0') << "HS_SH names the build machine's shell";
  Save(InstallerLink());
  ASSERT_EQ(0u, Change());
  auto report = testbed::LnkInfo(hstest::WinePath(shell), lnkinfo, file_);
  ASSERT_TRUE(report.has_value()) << "lnkinfo could not read the link";
  auto fields = ParseReport(*report);
  EXPECT_EQ("\\\\NEWSV\\inst\\setup.exe", fields["Local path"]) << *report;
  EXPECT_EQ("\\\\NEWSV\\inst", fields["Working directory"]);
  EXPECT_EQ("/s \\\\OLDSV\\inst\\data", fields["Command line arguments"]);
  EXPECT_EQ("\\\\NEWSV\\inst\\icon.ico", fields["Icon location"]);
  EXPECT_EQ("3", fields["Icon index"]);
}

TEST_F(ShortcutTarget, ALinkWithoutUncTextsIsSavedAgainUnchanged) {
  testbed::Shortcut local;
  local.target = "C:\\windows\\notepad.exe";
  local.arguments = "\\\\x";  // begins with two backslashes: a host too
  local.workingDir = "C:\\windows";
  local.description = "ローカル";
  local.iconFile = "C:\\windows\\notepad.exe";
  local.iconIndex = 2;
  Save(local);
  EXPECT_EQ(0u, Change());
  auto link = testbed::LoadShortcut(file_);
  ASSERT_TRUE(link.has_value());
  EXPECT_EQ(local.target, link->target);
  EXPECT_EQ("\\\\NEWSV", link->arguments);
  EXPECT_EQ(local.workingDir, link->workingDir);
  EXPECT_EQ(local.description, link->description);
  EXPECT_EQ(local.iconFile, link->iconFile);
  EXPECT_EQ(2, link->iconIndex);
}

TEST_F(ShortcutTarget, FailuresLeaveTheFileAsItWas) {
  struct Case {
    const char* what;
    std::string description;  // the link's description; others as in InstallerLink
    DWORD expected;
    std::string error;  // %P stands for the shortcut's path
    bool beginning;     // `error` is the line's beginning (the log cuts long lines)
  } cases[] = {
      {"two backslashes only", "\\\\", 13, "コマンド不正(%P) Replace:\\\\", false},
      {"a description longer than it may be", std::string(1100, 'd'), ERROR_INSUFFICIENT_BUFFER,
       "ショートカット情報が長すぎるため変更しない(" + std::string(900, 'd'), true},
  };
  for (const Case& c : cases) {
    hstest::LogCapture log("shortcut-fails");
    testbed::Shortcut link = InstallerLink();
    link.description = c.description;
    Save(link);
    const std::string before = Bytes();
    EXPECT_EQ(c.expected, Change()) << c.what;
    std::string error = c.error;
    if (error.find("%P") != std::string::npos) error.replace(error.find("%P"), 2, file_);
    const std::vector<std::string> errors = log.Messages("!!");
    ASSERT_EQ(1u, errors.size()) << c.what;
    EXPECT_EQ(error, c.beginning ? errors[0].substr(0, error.size()) : errors[0]) << c.what;
    EXPECT_EQ(before, Bytes()) << c.what;
  }
}

// The new host makes each UNC text one character longer than its property
// takes (nothing is written), or exactly as long (written whole): paths take
// MAX_PATH - 1 characters, the description and the arguments INFOTIPSIZE - 1.
TEST_F(ShortcutTarget, NewTextsMustFitTheirProperty) {
  struct Case {
    const char* property;
    std::string testbed::Shortcut::*text;
    std::string old;  // the host takes the place of OLDSV
    std::size_t longest;
  } cases[] = {
      {"リンク先", &testbed::Shortcut::target, "\\\\OLDSV\\inst\\setup.exe", MAX_PATH - 1},
      {"作業フォルダ", &testbed::Shortcut::workingDir, "\\\\OLDSV\\inst", MAX_PATH - 1},
      {"アイコン", &testbed::Shortcut::iconFile, "\\\\OLDSV\\i.ico", MAX_PATH - 1},
      {"説明", &testbed::Shortcut::description, "\\\\OLDSV\\d", INFOTIPSIZE - 1},
      {"引数", &testbed::Shortcut::arguments, "\\\\OLDSV\\a", INFOTIPSIZE - 1},
  };
  for (const Case& c : cases) {
    testbed::Shortcut link;
    link.target = "C:\\windows\\notepad.exe";
    link.*c.text = c.old;
    const std::size_t rest = c.old.size() - std::string("OLDSV").size();
    for (std::size_t length : {c.longest + 1, c.longest}) {
      SCOPED_TRACE(std::string(c.property) + " of " + std::to_string(length));
      hstest::LogCapture log("shortcut-fit");
      Save(link);
      const std::string before = Bytes();
      const std::string name(length - rest, 'N');
      command_.SetServerName(name.c_str());
      if (length > c.longest) {
        EXPECT_EQ(ERROR_INSUFFICIENT_BUFFER, Change());
        EXPECT_EQ(std::vector<std::string>{"置換後の値が長すぎるため変更しない(SHORTCUT " + file_ + " " + c.property +
                                           ") 長さ:" + std::to_string(length) + " 上限:" + std::to_string(c.longest)},
                  log.Messages("!!"));
        EXPECT_EQ(before, Bytes());
      } else {
        EXPECT_EQ(0u, Change());
        auto saved = testbed::LoadShortcut(file_);
        ASSERT_TRUE(saved.has_value());
        EXPECT_EQ("\\\\" + name + c.old.substr(7), (*saved).*c.text);
      }
    }
  }
}

// The shell cannot give every target as a path (here a file name longer than
// a name may be; Wine then reads an empty or stale text): a target that gets
// no new host is left as the link has it, never set from what was read.
TEST_F(ShortcutTarget, ATargetWithoutANewHostIsKeptAsTheLinkHasIt) {
  testbed::Shortcut link = InstallerLink();
  link.target = "C:\\" + std::string(300, 't');
  Save(link);
  std::string item;  // the name's beginning in UTF-16, as an item of the target
  for (int i = 0; i < 200; ++i) item.append({'t', '\0'});
  ASSERT_NE(std::string::npos, Bytes().find(item));

  EXPECT_EQ(0u, Change());
  EXPECT_NE(std::string::npos, Bytes().find(item)) << "the target is still there";
  auto saved = testbed::LoadShortcut(file_);
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ("\\\\NEWSV\\inst", saved->workingDir) << "the other texts are rewritten";
}

// Texts outside code page 932 (Greek with an accent, "ß", an emoji) come back
// whole; only the host of a UNC text changes. (Wine keeps a network target in
// the ANSI code page only, so the target is left out here.)
TEST_F(ShortcutTarget, TextsOutsideTheAnsiCodePageSurvive) {
  const std::wstring greek = L"\u0395\u03BB\u03BB\u03B7\u03BD\u03B9\u03BA\u03AC \u00DF";
  const std::wstring emoji = L"\U0001F600";
  testbed::WideShortcut link;
  link.target = L"\\\\OLDSV\\inst\\setup.exe";
  link.description = L"\\\\OLDSV\\" + greek + L" " + emoji;
  link.arguments = L"/lang " + greek;
  link.workingDir = L"C:\\" + greek;
  ASSERT_EQ(S_OK, testbed::SaveShortcut(file_, link));

  EXPECT_EQ(0u, Change());
  auto saved = testbed::LoadWideShortcut(file_);
  ASSERT_TRUE(saved.has_value());
  const std::wstring description = L"\\\\NEWSV\\" + greek + L" " + emoji;
  EXPECT_TRUE(saved->description == description) << testbed::Narrow(saved->description, CP_UTF8);
  EXPECT_TRUE(saved->arguments == link.arguments) << testbed::Narrow(saved->arguments, CP_UTF8);
  EXPECT_TRUE(saved->workingDir == link.workingDir) << testbed::Narrow(saved->workingDir, CP_UTF8);

  // An independent reader sees the same characters in the file (it cannot
  // decode the emoji's surrogate pair, so that one is not compared).
  auto report = testbed::LnkInfo(hstest::WinePath(std::getenv("HS_SH")), std::getenv("HS_LNKINFO"), file_);
  ASSERT_TRUE(report.has_value());
  auto fields = ParseReport(*report);
  const std::string described = testbed::Narrow(L"\\\\NEWSV\\" + greek, CP_UTF8);
  EXPECT_EQ(described, fields["Description"].substr(0, described.size())) << *report;
  EXPECT_EQ(testbed::Narrow(link.arguments, CP_UTF8), fields["Command line arguments"]);
  EXPECT_EQ(testbed::Narrow(link.workingDir, CP_UTF8), fields["Working directory"]);
}

TEST_F(ShortcutTarget, NotALink) {
  hstest::LogCapture log("shortcut-garbage");
  ASSERT_TRUE(testbed::WriteFileBytes(file_, "not a shell link"));
  const DWORD rc = Change();
  EXPECT_TRUE(FAILED(static_cast<HRESULT>(rc))) << std::hex << rc;
  char expected[64];
  wsprintfA(expected, "ショートカット情報取得失敗 0x%08X path:", rc);
  EXPECT_EQ(std::vector<std::string>{expected + file_}, log.Messages("!!"));
  EXPECT_EQ("not a shell link", Bytes());
}

TEST_F(ShortcutTarget, ASaveThatFailsReturns1) {
  hstest::LogCapture log("shortcut-save-fails");
  Save(InstallerLink());
  const std::string before = Bytes();
  // Readers are let in, writers are not.
  HANDLE reader = CreateFileA(file_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, reader);
  EXPECT_EQ(1u, Change());
  CloseHandle(reader);
  EXPECT_EQ(std::vector<std::string>{"ショートカットリンク先設定失敗 path:" + file_}, log.Messages("!!"));
  EXPECT_EQ(before, Bytes());
}

TEST_F(ShortcutTarget, MissingShortcutOrFieldIsNotAChange) {
  hstest::LogCapture log("shortcut-missing");
  EXPECT_EQ(kNothingToChange, Change());
  std::vector<std::string> expected = {"ショートカットリンク先変更開始",
                                       "ショートカットパス(" + file_ + ")が存在しない", "変更対象なし"};
  EXPECT_EQ(expected, log.Messages(".."));
  EXPECT_EQ("(missing)", Bytes());
  CStringArray noPath = {"SHORTCUT"};
  EXPECT_EQ(kBadCommand, command_.ChangeShortcut(noPath));
}

// The bench's "shortcut" item makes the link through the same object, and its
// dump shows what the shell reads back.
TEST_F(ShortcutTarget, BenchItemMakesAndShowsTheLink) {
  const std::string utf8Path = testbed::AnsiToUtf8(file_);
  // Descriptions are UTF-8 texts.
  testbed::Machine machine = testbed::Machine::Parse(
      "shortcut " + utf8Path + u8" | \\\\OLDSV\\inst\\setup.exe | /q | \\\\OLDSV\\inst | 復元機能 | C:\\i.ico\n");
  machine.Apply();
  EXPECT_EQ(utf8Path + u8" -> \\\\OLDSV\\inst\\setup.exe | /q | \\\\OLDSV\\inst | 復元機能 | C:\\i.ico",
            machine.Dump()[0]);
  EXPECT_EQ(0u, Change());
  EXPECT_EQ(utf8Path + u8" -> \\\\NEWSV\\inst\\setup.exe | /q | \\\\NEWSV\\inst | 復元機能 | C:\\i.ico",
            machine.Dump()[0]);
}

}  // namespace
