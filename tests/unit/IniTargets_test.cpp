/*
 * Runs the three INI rewriting rules of CCommand against a real file in a test folder and checks
 * the return code, the raw bytes left in the file and the log lines. A test stores a value, builds
 * a command line as an array of fields, and passes it to ChangeIni, ChangeIniKcn or ChangeIniKvp.
 * Failures are produced by replacing entries of the os::sys function table, while the helpers that
 * prepare and inspect files keep working. The later tests use a second fixture whose file has
 * content after the rewritten key, so that a damaged write can be told from a good one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Testbed.h"
#include "engine/Command.h"
#include "support/LogCapture.h"
#include "support/TargetFileTest.h"
#include "support/TestSupport.h"

namespace {

// The raw text after "key=" in the file, or "(none)".
std::string RawValue(const std::string& file, const std::string& key) {
  // An unreadable file becomes empty text and so gives "(none)", the same answer as a missing key.
  // The search starts at a line feed, so a key on the very first line of the file is not found.
  std::string text = testbed::ReadFileBytes(file).value_or("");
  std::size_t at = text.find("\n" + key + "=");
  if (at == std::string::npos) at = text.find("\n" + key + " =");
  if (at == std::string::npos) return "(none)";
  at = text.find('=', at) + 1;
  // Without a line end after the value this is npos, and substr then takes everything up to the
  // end of the text.
  std::size_t end = text.find_first_of("\r\n", at);
  std::string value = text.substr(at, end - at);
  // Only leading spaces go; quotes stay, because the tests compare them. A value of nothing but
  // spaces gives npos here, and the erase leaves an empty string.
  return value.erase(0, value.find_first_not_of(' '));
}

// Each test gets its own fixture object, so command_ starts fresh with NEWSV as the name to write.
class IniTargets : public hstest::TargetFileTest {
 protected:
  void SetUp() override {
    UseFile("ini", "target.ini");
    command_.SetServerName("NEWSV");
  }
  // The target file with `value` as the value of [Server] Name.
  void WriteName(const std::string& value) {
    // The second key is a neighbour that a rewrite of Name has to leave alone.
    Write("[Server]\r\nName=" + value + "\r\nOther=keep\r\n");
  }
  CStringArray Line(const std::string& kind, const std::string& field, const std::string& separator,
                    const std::string& token, const std::string& key = "Name") {
    // The order is fixed: rule, file, section, key, field number, separator, token number. Tests
    // overwrite index 1 to aim at another file. The separator carries its own quotes, so a colon
    // is passed as three characters.
    return {kind, file_, "Server", key, field, separator, token};
  }
  // Picks the method from the rule name in the first field; a name other than the two special ones
  // goes to ChangeIni.
  DWORD Change(CStringArray& fields) {
    if (fields[0] == "INI_KCN") return command_.ChangeIniKcn(fields);
    if (fields[0] == "INI_KVP") return command_.ChangeIniKvp(fields);
    return command_.ChangeIni(fields);
  }
  CCommand command_;
};

// The field number counts comma-separated parts from 0, and the token number counts pieces of that
// field cut at the separator. In "1,2,3,x,OLDSV:8080", field 4 is "OLDSV:8080" and token 0 at ":"
// is OLDSV; the whole field, port included, then goes back in quotes. In \\OLDSV\share\dir the two
// leading backslashes give two empty tokens, so the host is token 2.
TEST_F(IniTargets, FieldRuleRewritesTheSelectedPlace) {
  struct Case {
    std::string stored, field, separator, token;
    std::string expected;  // raw text in the file afterwards
  } cases[] = {
      {"OLDSV", "0", "\"\"", "0", "\"NEWSV\""},
      {"1,2,3,x,OLDSV:8080", "4", "\":\"", "0", "1,2,3,x,\"NEWSV:8080\""},
      {"\\\\OLDSV\\share\\dir", "0", "\"\\\"", "2", "\"\\\\NEWSV\\share\\dir\""},
      {"a, OLDSV,c", "1", "\"\"", "0", "a,\"NEWSV\",c"},
      {"NEWSV", "0", "\"\"", "0", "\"NEWSV\""},  // already the new name: written all the same
      {"x,OLDSV,", "1", "\"::\"", "0", "x,\"NEWSV\""},  // trailing comma lost, "::" acts as ":"
  };
  for (const Case& c : cases) {
    WriteName(c.stored);
    auto fields = Line("INI", c.field, c.separator, c.token);
    EXPECT_EQ(0u, command_.ChangeIni(fields)) << c.stored;
    EXPECT_EQ(c.expected, RawValue(file_, "Name")) << c.stored;
    EXPECT_EQ("keep", RawValue(file_, "Other"));
  }
  // Through the platform's reader the quotes of a whole value disappear.
  char back[64];
  WriteName("OLDSV");
  auto fields = Line("INI", "0", "\"\"", "0");
  command_.ChangeIni(fields);
  GetPrivateProfileStringA("Server", "Name", "", back, sizeof back, file_.c_str());
  EXPECT_STREQ("NEWSV", back);
}

TEST_F(IniTargets, LogsCurrentAndNewValue) {
  // The capture has to exist before the call. The complete list of ".." messages is compared, so
  // an additional progress line would fail the test as well.
  hstest::LogCapture log("ini-values");
  WriteName("1,2,3,x,OLDSV:8080");
  auto fields = Line("INI", "4", "\":\"", "0");
  ASSERT_EQ(0u, command_.ChangeIni(fields));
  std::vector<std::string> expected = {"INIファイル変更開始", "[現在値] 1,2,3,x,OLDSV:8080",
                                       "[置換後] 1,2,3,x,\"NEWSV:8080\""};
  EXPECT_EQ(expected, log.Messages(".."));
}

TEST_F(IniTargets, NothingToChangeAndBadCommands) {
  // Rows fall into two groups: values with nothing to replace, which end without an error line,
  // and commands whose numbers or field count do not fit, which log exactly one. The count is
  // checked against two minimums: a line of three fields is reported as needing 6, a line of six
  // as needing 7.
  struct Case {
    std::string stored;  // "(absent)": no key at all
    CStringArray fields;
    DWORD code;
    std::string errorLine;  // expected error line, "" for none
  };
  const std::string f = "(file)";
  std::vector<Case> cases = {
      {"(absent)", Line("INI", "0", "\"\"", "0"), kNothingToChange, ""},
      {"", Line("INI", "0", "\"\"", "0"), kNothingToChange, ""},
      {"FAULT", Line("INI", "0", "\"\"", "0"), kNothingToChange, ""},
      {"a,\"\",c", Line("INI", "1", "\"\"", "0"), kNothingToChange, ""},
      {"OLDSV", Line("INI", "0", "\":\"", "1"), kBadCommand,
       "コマンド不正(" + file_ + " Server Name) Replace:OLDSV"},
      {"OLDSV", Line("INI", "0", "\":\"", "-1"), kBadCommand,
       "コマンド不正(" + file_ + " Server Name) Replace:OLDSV"},
      {"OLDSV", Line("INI", "3", "\"\"", "0"), kBadCommand,
       "コマンド不正(" + file_ + " Server Name) Field:3"},
      {"OLDSV", Line("INI", "-1", "\"\"", "0"), kBadCommand,
       "コマンド不正(" + file_ + " Server Name) Field:-1"},
      {"OLDSV", {"INI", file_, "Server", "Name", "0", "\":\""}, kBadCommand,
       "コマンド不正 項目不足(INI 必要:7 指定:6)"},
      {"OLDSV", {"INI", file_, "Server"}, kBadCommand, "コマンド不正 項目不足(INI 必要:6 指定:3)"},
  };
  for (const Case& c : cases) {
    hstest::LogCapture log("ini-bad");
    if (c.stored == "(absent)") {
      // WriteName would create the key, so the row without one writes the file directly.
      ASSERT_TRUE(testbed::WriteFileBytes(file_, "[Server]\r\nOther=keep\r\n"));
    } else {
      WriteName(c.stored);
    }
    const std::string before = testbed::ReadFileBytes(file_).value_or("");
    CStringArray fields = c.fields;
    EXPECT_EQ(c.code, command_.ChangeIni(fields)) << c.stored << " " << fields.size();
    EXPECT_EQ(before, testbed::ReadFileBytes(file_).value_or("")) << "file must stay as it was";
    auto errors = log.Messages("!!");
    if (c.errorLine.empty()) {
      EXPECT_TRUE(errors.empty());
      EXPECT_TRUE(log.Has("..", "変更対象なし"));
    } else {
      // Stops the test before errors[0] is read from an empty list.
      ASSERT_EQ(1u, errors.size());
      EXPECT_EQ(c.errorLine, errors[0]);
    }
  }
  // A missing file is not created.
  auto fields = Line("INI", "0", "\"\"", "0");
  fields[1] = dir_ + "\\missing.ini";
  EXPECT_EQ(kNothingToChange, command_.ChangeIni(fields));
  EXPECT_FALSE(testbed::ReadFileBytes(fields[1]).has_value());
}

// The stored value is 411 characters long, 11 before the padding and 400 of padding, so a reader
// with a 256-byte buffer would lose its end.
TEST_F(IniTargets, LongValuesAreRewrittenWhole) {
  const std::string tail(400, 'z');
  WriteName("OLDSV:8080," + tail);
  auto fields = Line("INI", "0", "\":\"", "0");
  ASSERT_EQ(0u, command_.ChangeIni(fields));
  EXPECT_EQ("\"NEWSV:8080\"," + tail, RawValue(file_, "Name"));
}

// Stands in for the platform's profile writer: it touches nothing and leaves error 5, which the
// tests expect both as the return code and as 0x5 in the log.
BOOL WINAPI RefuseWrite(LPCSTR, LPCSTR, LPCSTR, LPCSTR) {
  SetLastError(ERROR_ACCESS_DENIED);
  return FALSE;
}

TEST_F(IniTargets, FailedWritesAreReported) {
  os::sys.WritePrivateProfileStringA = RefuseWrite;
  hstest::LogCapture log("ini-write");
  WriteName("OLDSV");
  auto ini = Line("INI", "0", "\"\"", "0");
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), command_.ChangeIni(ini));
  auto kcn = Line("INI_KCN", "0", "\"\"", "0");
  // Storing a new value still works here, since only the entry in os::sys was replaced.
  WriteName("http://OLDSV:8080/x");
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), command_.ChangeIniKcn(kcn));
  auto kvp = Line("INI_KVP", "0", "\"\"", "0");
  WriteName("\\\\OLDSV\\KORVANI11$");
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), command_.ChangeIniKvp(kvp));
  // The message puts quotes around the value. The plain rule's value already has its own pair,
  // hence the doubled quotes in the first line and single ones in the other two.
  std::vector<std::string> expected = {
      "INIファイル書込み失敗。::WritePrivateProfileString(Server,Name,\"\"NEWSV\"\"," + file_ + ") -> 0x5",
      "INIファイル書込み失敗。::WritePrivateProfileString(Server,Name,\"http://NEWSV:8080/kcnote/index2.php\"," +
          file_ + ") -> 0x5",
      "INIファイル書込み失敗。::WritePrivateProfileString(Server,Name,\"\\\\NEWSV\\KORVANI12$\"," + file_ +
          ") -> 0x5",
  };
  EXPECT_EQ(expected, log.Messages("!!"));
}

TEST_F(IniTargets, FileThatExistsButCannotBeReadFailsWithThePlatformsCode) {
  const std::string folder = dir_ + "\\folder.ini";
  ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
  for (const char* kind : {"INI", "INI_KCN", "INI_KVP"}) {
    SCOPED_TRACE(kind);
    WriteName("\\\\OLDSV\\share");
    const std::string before = testbed::ReadFileBytes(file_).value_or("");
    {
      // Another program holds the file without sharing it.
      hstest::LogCapture log("ini-locked");
      // Share mode 0 makes every other attempt to open the file fail with a sharing violation,
      // code 32, shown as 0x20 in the log.
      HANDLE held = CreateFileA(file_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
      ASSERT_NE(INVALID_HANDLE_VALUE, held);
      auto fields = Line(kind, "0", "\"\"", "0");
      const DWORD rc = Change(fields);
      // Closed before the checks, because the comparison of the file's bytes below has to open it
      // again.
      CloseHandle(held);
      EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), rc);
      EXPECT_EQ(std::vector<std::string>{"INIファイル読込み失敗。ファイルを読めません(" + file_ + ") -> 0x20"},
                log.Messages("!!"));
      EXPECT_EQ(before, testbed::ReadFileBytes(file_).value_or(""));
    }
    {
      // A folder where the file should be cannot be read either.
      hstest::LogCapture log("ini-folder");
      auto fields = Line(kind, "0", "\"\"", "0");
      fields[1] = folder;
      EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), Change(fields));
      EXPECT_EQ(std::vector<std::string>{"INIファイル読込み失敗。ファイルを読めません(" + folder + ") -> 0x5"},
                log.Messages("!!"));
    }
    {
      // Only a missing file or folder is nothing to change.
      hstest::LogCapture log("ini-missing");
      auto fields = Line(kind, "0", "\"\"", "0");
      fields[1] = dir_ + "\\no folder\\target.ini";
      // The share rule reports 0 where the other two report that there was nothing to change; for
      // all three a missing folder logs no error.
      EXPECT_EQ(std::string(kind) == "INI_KVP" ? 0u : kNothingToChange, Change(fields));
      EXPECT_TRUE(log.Messages("!!").empty());
    }
  }
}

// The limit applies to the new value, which is two characters longer than the old one because of
// the quotes. In the failing row the stored value has 32765 characters and would still fit; only
// the rewritten one, at 32767, passes the limit of 32766.
TEST_F(IniTargets, NewValueMustFitWhatTheFileCanGiveBack) {
  // "OLDSV," and the padding become "\"NEWSV\"," and the padding.
  struct Case {
    std::size_t newLength;
    DWORD code;
  } cases[] = {{32766, 0}, {32767, ERROR_INSUFFICIENT_BUFFER}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.newLength);
    // The 8 is the length of "NEWSV" with its two quotes and the comma, so the rewritten value
    // comes out at exactly newLength.
    const std::string padding(c.newLength - 8, 'z');
    WriteName("OLDSV," + padding);
    const std::string before = testbed::ReadFileBytes(file_).value_or("");
    auto fields = Line("INI", "0", "\"\"", "0");
    // A plan decides the line as the run does.
    CCommand plan;
    plan.SetServerName("NEWSV");
    plan.SetPlanOnly(true);
    EXPECT_EQ(c.code, plan.ChangeIni(fields));
    // Opened after the plan has run, so the single error line expected below comes from the real
    // run alone.
    hstest::LogCapture log("ini-long");
    EXPECT_EQ(c.code, command_.ChangeIni(fields));
    if (c.code == 0) {
      // Written, and the platform gives it back whole.
      std::string back(c.newLength + 2, '\0');
      back.resize(GetPrivateProfileStringA("Server", "Name", "", &back[0], back.size(), file_.c_str()));
      EXPECT_EQ("\"NEWSV\"," + padding, back);
      EXPECT_TRUE(log.Messages("!!").empty());
    } else {
      EXPECT_EQ(before, testbed::ReadFileBytes(file_).value_or(""));
      EXPECT_EQ(std::vector<std::string>{"INIファイル書込み中止。値が長すぎます(" + file_ +
                                         " Server Name) 長さ:32767 上限:32766"},
                log.Messages("!!"));
    }
  }
}

TEST_F(IniTargets, PortalUrlKeepsOnlyThePort) {
  struct Case {
    std::string stored;
    DWORD code;
    std::string expected;  // raw value afterwards, or the error line
  } cases[] = {
      {"http://OLDSV:8080/some/page", 0, "http://NEWSV:8080/kcnote/index2.php"},
      {"https://OLDSV/kcnote/", 0, "http://NEWSV/kcnote/index2.php"},
      {"http://OLDSV", kBadCommand, "設定内容不正[]"},
      {"http://a:1:2/x", kBadCommand, "設定内容不正[a:1:2]"},
      {"OLDSV/x", 0, "http://NEWSV/kcnote/index2.php"},  // no "//": the host starts at byte 2
  };
  for (const Case& c : cases) {
    hstest::LogCapture log("kcn");
    WriteName(c.stored);
    auto fields = Line("INI_KCN", "0", "\"\"", "0");
    EXPECT_EQ(c.code, command_.ChangeIniKcn(fields)) << c.stored;
    if (c.code == 0) {
      EXPECT_EQ(c.expected, RawValue(file_, "Name"));
      EXPECT_TRUE(log.Messages("!!").empty());
    } else {
      EXPECT_EQ(c.stored, RawValue(file_, "Name"));
      EXPECT_EQ(std::vector<std::string>{c.expected}, log.Messages("!!"));
    }
    // Checked for refused values as well: the current value is logged whether or not the rewrite
    // goes ahead.
    EXPECT_TRUE(log.Has("..", "[現在値] " + c.stored));
  }
}

// A matching share loses its folder too, as \dir in the first row shows. Values that are left
// alone still return 0, unlike the plain rule, which reports nothing to change for "FAULT".
TEST_F(IniTargets, ProductShareBecomesTheFixedShareSilently) {
  struct Case {
    std::string stored;
    std::string expected;
  } cases[] = {
      {"\\\\OLDSV\\KORVANI11$\\dir", "\\\\NEWSV\\KORVANI12$"},
      {"C:\\local\\path", "C:\\local\\path"},
      {"http://OLDSV/", "http://OLDSV/"},
      {"FAULT", "FAULT"},
  };
  for (const Case& c : cases) {
    hstest::LogCapture log("kvp");
    WriteName(c.stored);
    auto fields = Line("INI_KVP", "0", "\"\"", "0");
    EXPECT_EQ(0u, command_.ChangeIniKvp(fields)) << c.stored;
    EXPECT_EQ(c.expected, RawValue(file_, "Name"));
    EXPECT_TRUE(log.Messages("..").empty()) << "nothing but the start banner";
  }
}

// A profile writer on a full disk: it writes, then the file is cut before the
// first occurrence of g_cutBefore ("" cuts everything), and it reports
// g_writeResult (with g_writeError when that is FALSE).
std::string g_cutBefore;
// These settings are globals because the replacement is a plain function pointer and cannot carry
// state of its own.
BOOL g_writeResult = TRUE;
DWORD g_writeError = 0;
BOOL WINAPI CuttingWrite(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file) {
  // Calls the platform directly; going through os::sys would lead back into this function.
  WritePrivateProfileStringA(section, key, value, file);
  std::string text = testbed::ReadFileBytes(file).value_or("");
  // A marker that is not in the file would give npos and make resize throw, so g_cutBefore must be
  // empty or occur in the text.
  text.resize(g_cutBefore.empty() ? 0 : text.find(g_cutBefore));
  testbed::WriteFileBytes(file, text);
  // Set last, since the file calls above can overwrite the thread's error code.
  SetLastError(g_writeError);
  return g_writeResult;
}

// Fails each read with error 33, which appears as 0x21 in the log.
BOOL WINAPI LockedRead(HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED) {
  SetLastError(ERROR_LOCK_VIOLATION);
  return FALSE;
}
BOOL WINAPI RefuseMove(LPCSTR, LPCSTR, DWORD) {
  SetLastError(ERROR_ACCESS_DENIED);
  return FALSE;
}

class IniWrites : public IniTargets {
 protected:
  // The base goes first because it prepares file_, which is written here.
  void SetUp() override {
    IniTargets::SetUp();
    // Another key and another section follow Name, giving places where a cut loses content while
    // the new value itself survives.
    original_ = "[Server]\r\nName=OLDSV\r\nOther=\\\\OLDSV\\share\r\n[Later]\r\nA=1\r\n";
    ASSERT_TRUE(testbed::WriteFileBytes(file_, original_));
    // Globals outlive a test, so the result and error return to success here. g_cutBefore is not
    // reset; each test that installs CuttingWrite sets it.
    g_writeResult = TRUE;
    g_writeError = 0;
  }
  std::string original_;
};

// Success reported by the platform is not enough: the value must read back and the rest of the
// file must still be there. Cutting before "Other" keeps the new Name but loses what follows, and
// gives a write fault although the writer returned TRUE. When the writer itself fails, its own
// code, here disk full, is returned instead.
TEST_F(IniWrites, WriteThatLeavesTheFileCutPutsTheCopyBack) {
  struct Case {
    std::string cutBefore;
    BOOL reported;
    DWORD error;
    DWORD code;
    std::string errorLine;  // the line after the write
  } cases[] = {
      {"", TRUE, 0, ERROR_WRITE_FAULT, "INIファイル書込み確認失敗。値を読み戻せません(" + file_ + " Server Name)"},
      {"Other", TRUE, 0, ERROR_WRITE_FAULT, "INIファイル書込み確認失敗。他の内容が失われました(" + file_ + ")"},
      {"[Later]", TRUE, 0, ERROR_WRITE_FAULT, "INIファイル書込み確認失敗。他の内容が失われました(" + file_ + ")"},
      {"A=1", FALSE, ERROR_DISK_FULL, ERROR_DISK_FULL,
       "INIファイル書込み確認失敗。他の内容が失われました(" + file_ + ")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cutBefore);
    hstest::LogCapture log("ini-cut");
    // Every row starts from the same bytes, whatever the row before it left.
    ASSERT_TRUE(testbed::WriteFileBytes(file_, original_));
    g_cutBefore = c.cutBefore;
    g_writeResult = c.reported;
    g_writeError = c.error;
    os::sys.WritePrivateProfileStringA = CuttingWrite;
    auto fields = Line("INI", "0", "\"\"", "0");
    EXPECT_EQ(c.code, command_.ChangeIni(fields));
    os::sys.WritePrivateProfileStringA = WritePrivateProfileStringA;
    EXPECT_EQ(original_, testbed::ReadFileBytes(file_).value_or(""));
    EXPECT_EQ(std::vector<std::string>{"target.ini"}, hstest::FilesIn(dir_)) << "the copy went back into place";
    auto errors = log.Messages("!!");
    ASSERT_FALSE(errors.empty());
    // Only the last line is compared, as a write that reports failure may log a line of its own
    // first.
    EXPECT_EQ(c.errorLine, errors.back());
    EXPECT_TRUE(log.Has("..", "INIファイルを書込み前の内容に戻しました(" + file_ + ")"));
  }
}

// The copy has to hold the file as it was just before the failing write. One taken before the
// first command would bring OLDSV back into Name, although that change had already returned 0.
TEST_F(IniWrites, PuttingTheCopyBackUndoesOnlyTheWriteThatFailed) {
  auto name = Line("INI", "0", "\"\"", "0");
  ASSERT_EQ(0u, command_.ChangeIni(name));
  const std::string afterFirst = testbed::ReadFileBytes(file_).value_or("");
  g_cutBefore = "[Later]";
  os::sys.WritePrivateProfileStringA = CuttingWrite;
  auto other = Line("INI", "0", "\"\\\"", "2", "Other");
  EXPECT_EQ(static_cast<DWORD>(ERROR_WRITE_FAULT), command_.ChangeIni(other));
  EXPECT_EQ(afterFirst, testbed::ReadFileBytes(file_).value_or(""));
  EXPECT_EQ("\"NEWSV\"", RawValue(file_, "Name")) << "the first write was reported done and stays";
}

// Without the complete old content there would be nothing to restore or compare with, so the
// command stops before writing and leaves no copy behind.
TEST_F(IniWrites, FileThatCannotBeReadWholeIsNotWritten) {
  hstest::LogCapture log("ini-unread");
  os::sys.ReadFile = LockedRead;
  auto fields = Line("INI", "0", "\"\"", "0");
  EXPECT_EQ(static_cast<DWORD>(ERROR_LOCK_VIOLATION), command_.ChangeIni(fields));
  EXPECT_EQ(original_, testbed::ReadFileBytes(file_).value_or(""));
  EXPECT_EQ(std::vector<std::string>{"target.ini"}, hstest::FilesIn(dir_));
  EXPECT_EQ(std::vector<std::string>{"INIファイル読込み失敗。ファイルを読めません(" + file_ + ") -> 0x21"},
            log.Messages("!!"));
}

TEST_F(IniWrites, CopyThatCannotBePutBackStaysAndIsNamed) {
  hstest::LogCapture log("ini-norestore");
  g_cutBefore = "";
  os::sys.WritePrivateProfileStringA = CuttingWrite;
  os::sys.MoveFileExA = RefuseMove;
  {
    // Has its own scope so that the object is gone before the folder is listed: the copy must
    // outlive both the end of the run and the destructor, being the only intact version left.
    CCommand command;
    command.SetServerName("NEWSV");
    auto fields = Line("INI", "0", "\"\"", "0");
    EXPECT_EQ(static_cast<DWORD>(ERROR_WRITE_FAULT), command.ChangeIni(fields));
    command.ExecuteCommands();  // the end of a run
  }
  auto files = hstest::FilesIn(dir_);
  ASSERT_EQ(2u, files.size());
  // The copy's name is not fixed by the test, so it is whichever of the two files is not
  // target.ini.
  const std::string copy = dir_ + "\\" + (files[0] == "target.ini" ? files[1] : files[0]);
  EXPECT_EQ(original_, testbed::ReadFileBytes(copy).value_or(""));
  EXPECT_TRUE(log.Has("!!", "INIファイル復元失敗。::MoveFileEx(" + copy + "," + file_ + ") -> 0x5"));
}

TEST_F(IniWrites, RunLeavesNoCopyBehind) {
  const std::string second = dir_ + "\\second.ini";
  ASSERT_TRUE(testbed::WriteFileBytes(second, "[S]\r\nK=http://OLDSV:8080/x\r\n"));
  // Three numbered commands in the client section, two of them on the same file, so that copies
  // from repeated writes to one file would show up as well as those from a second file.
  const std::string text = "[CLIENT]\r\nCOUNT=3\r\n0=INI," + file_ + ",Server,Name,0,\"\",0\r\n1=INI_KVP," + file_ +
                           ",Server,Other,0,\"\",0\r\n2=INI_KCN," + second + ",S,K,0,\"\",0\r\n";
  CMemIniFile config;
  config.LoadFromMemory(text.data(), text.size());
  command_.LoadSections(kRoleClient, config);
  EXPECT_EQ(0u, command_.ExecuteCommands());
  // The full listing is compared, so a leftover copy under whatever name fails the test.
  EXPECT_EQ((std::vector<std::string>{"second.ini", "target.ini"}), hstest::FilesIn(dir_));
  EXPECT_EQ("\\\\NEWSV\\KORVANI12$", RawValue(file_, "Other"));
  EXPECT_EQ("http://NEWSV:8080/kcnote/index2.php", RawValue(second, "K"));
}

}  // namespace
